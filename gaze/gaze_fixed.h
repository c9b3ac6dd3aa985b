// Fixed-device detection: internals the tests reach.
#ifndef LYNFACE_GAZE_GAZE_FIXED_H
#define LYNFACE_GAZE_GAZE_FIXED_H

#include <cstdio>
#include <string>

#include "lynface/gaze.h"

namespace lynface {

// Seed of the POSIX 48-bit generator that builds the row order. Fixed for
// good: reference files written by one build are compared by the next.
constexpr long kHashingSeed = 0x4C594E46L;  // "LYNF"

// Rows of g_hashingorder (valid while it is not null).
int GazeHashingRows();

// Whether the last caApp_DetermineFixedDevice stored its picture as the new
// reference (false when it refused the frame or could not write the file).
bool GazeReferenceStored();

// Name of the temporary file the reference is written to before the rename.
std::string GazeReferenceTempPath(const std::string& path);

// Replaces a file whole: the bytes go to the temporary file, are flushed to
// disk, and the temporary file is renamed over the target. Until Commit
// succeeds the target is untouched; a failed or abandoned write removes the
// temporary file.
class GazeWholeFileWriter {
 public:
  explicit GazeWholeFileWriter(std::string path);
  ~GazeWholeFileWriter();
  bool Open();
  bool Commit(const unsigned char* data, size_t n);

 private:
  std::string path_, tmp_;
  std::FILE* file_ = nullptr;
};

}  // namespace lynface

#endif

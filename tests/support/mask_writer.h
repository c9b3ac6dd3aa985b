// Writes small mask packages (configuration and data files) for tests.
#ifndef LYNFACE_TESTS_SUPPORT_MASK_WRITER_H
#define LYNFACE_TESTS_SUPPORT_MASK_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace lftest {

struct TestMask {
  std::string base;  // data file path without extension
  int w = 16, h = 16;
  int lx = 4, ly = 6, rx = 12, ry = 6, mx = 8, my = 12;
  int frames = 1;
  std::string start = "A", repeat = "A", end = "A";
  int repeatCount = 1;
};

// Fresh empty folder under the system temp folder.
std::string TempDir(const std::string& tag);
// Text ("...conf") or binary ("...bnry") configuration of the masks.
void WriteTextConf(const std::string& path, const std::vector<TestMask>& masks);
void WriteBinaryConf(const std::string& path, const std::vector<TestMask>& masks);
// Bytes of one frame of a w x h mask in format.
size_t FrameBytes(int format, int w, int h);
// Data file of frames, each of FrameBytes bytes: alpha plane, luminance,
// chroma. fill(frame, plane offset) gives each byte.
void WriteData(const std::string& base, int format, int w, int h, int frames,
               uint8_t alpha, const std::vector<uint8_t>& lumaPerFrame, uint8_t chroma0,
               uint8_t chroma1);
std::string DataPath(const std::string& base, int format);

}  // namespace lftest

#endif

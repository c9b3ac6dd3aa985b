// Fuzzes the still-device check's reader of the reference file: the input
// chooses the frame size (and so how much of the file is read, and whether
// the row order is built afresh or a size is refused against it), and the
// rest of the input is the reference file's content (short, long, empty).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gaze/gaze_buffers.h"
#include "gaze/gaze_fixed.h"
#include "lynface/gaze.h"

namespace {

// The file of this process (parallel jobs each have their own). The names
// live in plain arrays so that the exit handler, which runs after the
// static strings are gone, can still remove the files.
char g_refPath[512];
char g_tmpPath[560];

const char* RefPath() {
  if (!g_refPath[0]) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/lynface_fuzz_still_" +
                          std::to_string(getpid()) + ".ref";
    std::snprintf(g_refPath, sizeof g_refPath, "%s", p.c_str());
    std::snprintf(g_tmpPath, sizeof g_tmpPath, "%s", lynface::GazeReferenceTempPath(p).c_str());
    std::atexit([] {
      std::remove(g_refPath);
      std::remove(g_tmpPath);
    });
  }
  return g_refPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Frames from 0 x 0 to 127 x 127 pixels (small pictures up to 31 x 31);
  // bit 7 of the third byte keeps the previous call's row order, so a frame
  // of another height is refused against it.
  const int width = data[0] & 127, height = data[1] & 127;
  const bool keepOrder = (data[2] & 128) != 0;
  if (!keepOrder) gaze_FreeWorkingBuffers();
  const bool refuse = keepOrder && g_hashingorder && (height >> 2) != lynface::GazeHashingRows();
  data += 3;
  size -= 3;
  FILE* f = std::fopen(RefPath(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::vector<unsigned char> frame(size_t(width) * height + 1);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 37);
  const double d = caApp_DetermineFixedDevice(RefPath(), frame.data(), width, height);
  const int w = width >> 2, h = height >> 2;
  if (w < 1 || h < 1 || refuse) {
    if (d != -1.0) std::abort();
    return 0;
  }
  // Each squared difference is at most 255^2; the sum starts at -1.
  const double n = double(w) * h;
  if (!(d >= -1.0 / n - 1e-12 && d <= 65025.0)) std::abort();
  return 0;
}

// Fuzzes the still-device reference file: any bytes (short, long, empty) as
// the stored picture of the previous call.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lynface/gaze.h"

namespace {

const std::string& RefPath() {
  static const std::string path = [] {
    std::string p = "/tmp/lynface_fuzz_still_" + std::to_string(getpid()) + ".ref";
    std::atexit([] { std::remove(RefPath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(RefPath().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // 32 x 24 frame: a 8 x 6 small picture, N = 48 bytes compared.
  static const std::vector<unsigned char> frame = [] {
    std::vector<unsigned char> v(32 * 24);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 37);
    return v;
  }();
  const double d = caApp_DetermineFixedDevice(RefPath().c_str(), frame.data(), 32, 24);
  // Each squared difference is at most 255^2.
  if (!(d >= -1.0 / 48 - 1e-12 && d <= 65025.0)) std::abort();
  return 0;
}

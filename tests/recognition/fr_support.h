// Shared by the recognition tests: the shipped model files, copies of them
// to spoil, a clean module per test, and a drawn face-like picture.
#ifndef LYNFACE_TESTS_RECOGNITION_FR_SUPPORT_H
#define LYNFACE_TESTS_RECOGNITION_FR_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lynface/recognition.h"
#include "recognition/fr_model.h"

namespace frtest {

// The shipped model files, with the trailing separator.
inline std::string ModelDir() { return LYNFACE_SOURCE_DIR "/tables/"; }

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// A folder (trailing separator included) holding the two model files,
// possibly altered; removed at the end of the test.
struct ModelCopy {
  std::string dir;
  std::vector<uint8_t> kernels = ReadAll(ModelDir() + LYNFACE_FR_KERNEL_FILE);
  std::vector<uint8_t> basis = ReadAll(ModelDir() + LYNFACE_FR_BASIS_FILE);
  ModelCopy() {
    char tmpl[] = "/tmp/lynface_fr_XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  std::string Write() const {
    WriteAll(dir + LYNFACE_FR_KERNEL_FILE, kernels);
    WriteAll(dir + LYNFACE_FR_BASIS_FILE, basis);
    return dir;
  }
  ~ModelCopy() {
    std::remove((dir + LYNFACE_FR_KERNEL_FILE).c_str());
    std::remove((dir + LYNFACE_FR_BASIS_FILE).c_str());
    rmdir(dir.c_str());
  }
};

// Releases the module and puts the mode back to its load-time value.
inline void ResetModule() {
  caIF_ReleaseFtsEx();
  g_FRMode = 3;
}

// A 160 x 180 picture with a smooth background, two dark eyes at (60, 80)
// and (100, 82), a nose and a mouth; seed varies the details.
inline std::vector<uint8_t> DrawFace(int seed, int* w, int* h) {
  *w = 160;
  *h = 180;
  std::vector<uint8_t> p(static_cast<size_t>(*w) * *h);
  uint32_t s = 12345u + 7919u * seed;
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      s = s * 1103515245u + 12345u;
      int v = 90 + (x + 2 * y) / 6 + static_cast<int>((s >> 16) % 9);
      const int dl = (x - 60) * (x - 60) + (y - 80) * (y - 80);
      const int dr = (x - 100) * (x - 100) + (y - 82) * (y - 82);
      if (dl < 40 + seed || dr < 40) v = 30;
      if (x > 76 && x < 84 + seed % 3 && y > 85 && y < 115) v -= 25;
      if (x > 62 && x < 98 && y > 125 + seed % 4 && y < 133) v = 50;
      p[y * *w + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  return p;
}

}  // namespace frtest

#endif

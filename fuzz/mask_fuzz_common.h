// Shared set-up of the mask package fuzzers: a scratch folder with one
// valid data file (16 x 16, 4 frames, format 512) the configurations can
// name, and a drawing pass over every mask.
#ifndef LYNFACE_FUZZ_MASK_FUZZ_COMMON_H
#define LYNFACE_FUZZ_MASK_FUZZ_COMMON_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "effects/mask/mask_package.h"
#include "effects/mask/mask_render.h"

namespace lffuzz {

inline std::string Scratch(const char* tag) {
  std::string dir = std::string("/tmp/lffuzz_") + tag;
  mkdir(dir.c_str(), 0755);
  std::string data = dir + "/d.yuv420sp";
  if (FILE* f = std::fopen(data.c_str(), "wb")) {
    std::vector<unsigned char> bytes(4 * 640);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return dir;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// Loads every mask, asks for many animation steps and draws each mask on a
// small frame with a face, then releases everything.
inline void Exercise() {
  static std::vector<unsigned char> frame(96 * 64 * 3 / 2);
  for (int i = 0; i < getMaxMask() && i < 64; ++i) {
    loadMask(i);
    for (int t = 0; t < 300; ++t) getMask(i, t);
    buildMaskList(40, 30, 56, 30, 48, 44, 0, i, 2);
    int last = 0;
    coverMask(96, 64, frame.data(), &last);
    // The per-face drawing of the same entry, then the end of its frame.
    buildMaskList(40, 30, 56, 30, 48, 44, 0, i, 2);
    coverMaskFace(0, 96, 64, frame.data(), &last);
    endMaskFaceFrame();
  }
  int flags[64];
  if (getMaxMask() <= 64) {
    getAniTheme(flags);
    setAniRepeat(flags, 3);
    getAniRepeat(flags);
  }
  releaseRenderingMask();
}

}  // namespace lffuzz

#endif

// Shared set-up of the mask package fuzzers: a scratch folder with one
// valid data file (16 x 16, 4 frames, format 512) the configurations can
// name, and a drawing pass over every mask.
#ifndef LYNFACE_FUZZ_MASK_FUZZ_COMMON_H
#define LYNFACE_FUZZ_MASK_FUZZ_COMMON_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/mask/mask_package.h"
#include "effects/mask/mask_render.h"

namespace lffuzz {

// A fresh folder of this process (parallel fuzz jobs each get their own),
// removed with its files at exit.
inline std::string Scratch(const char* tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lffuzz_" + tag + "_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  // A plain array: the exit handler runs after static strings are gone.
  static char made[512];
  std::snprintf(made, sizeof made, "%s", buf.data());
  std::atexit([] {
    // The files the fuzzer wrote, then the folder.
    if (DIR* d = opendir(made)) {
      char file[800];
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::snprintf(file, sizeof file, "%s/%s", made, e->d_name);
        std::remove(file);
      }
      closedir(d);
    }
    rmdir(made);
  });
  std::string dir = made;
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

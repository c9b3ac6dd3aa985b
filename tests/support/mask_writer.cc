/*
 * Writes mask packages to disk: a configuration in text or binary form, and one data file per mask
 * holding its frames back to back. Both configuration writers take the same mask list, and the
 * data writer derives file name and frame size from the format number through shared helpers. A
 * test has to pass the same base, size and frame count to both sides for the package to agree.
 */
#include "support/mask_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lftest {

std::string TempDir(const std::string& tag) {
  std::string d = (std::filesystem::temp_directory_path() /
                   ("lynface_" + tag + "_" + std::to_string(getpid()))).string();
  // The name depends only on tag and process id, so a second call with the same tag in one process
  // wipes the first folder.
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

void WriteTextConf(const std::string& path, const std::vector<TestMask>& masks) {
  FILE* f = std::fopen(path.c_str(), "w");
  for (const TestMask& m : masks) {
    std::fprintf(f,
                 "%s pngFileCount[%d] ImageSize[%d %d] LeftEye[%d %d] RightEye[%d %d] Mouth[%d %d] "
                 "Animation[Start: %s /Repeat(%d): %s /End: %s ]",
                 m.base.c_str(), m.frames, m.w, m.h, m.lx, m.ly, m.rx, m.ry, m.mx, m.my,
                 m.start.c_str(), m.repeatCount, m.repeat.c_str(), m.end.c_str());
    // At most 64 file names are listed, though pngFileCount still gives the full number of frames.
    for (int k = 0; k < std::min(m.frames, 64); ++k) std::fprintf(f, " +f%d.png", k);
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

static void Put32(FILE* f, int32_t v) {
  // Shifting the bytes out makes the file little-endian on any host.
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

static void PutText(FILE* f, const std::string& s) {
  char b[256] = {0};
  // Copying at most 255 bytes leaves a terminating zero in the fixed 256-byte field.
  std::memcpy(b, s.data(), std::min<size_t>(s.size(), 255));
  std::fwrite(b, 1, 256, f);
}

void WriteBinaryConf(const std::string& path, const std::vector<TestMask>& masks) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Put32(f, static_cast<int32_t>(masks.size()));
  // Each record takes 4 texts of 256 bytes and 10 integers, 1064 bytes in all, so two masks make a
  // file of 4 + 2128 = 2132 bytes.
  for (const TestMask& m : masks) {
    PutText(f, m.base);
    for (int v : {m.frames, m.w, m.h, m.lx, m.ly, m.rx, m.ry, m.mx, m.my}) Put32(f, v);
    PutText(f, m.start);
    Put32(f, m.repeatCount);
    PutText(f, m.repeat);
    PutText(f, m.end);
  }
  std::fclose(f);
}

size_t FrameBytes(int format, int w, int h) {
  // Alpha takes w * h bytes in either case; a 16 x 16 frame has 768 bytes in format 16 and 640 in
  // the others.
  return format == 16 ? 3u * w * h : (5u * w * h) / 2;
}

std::string DataPath(const std::string& base, int format) {
  switch (format) {
    case 16: return base + ".yuv422";
    case 256: return base + ".yuv420p";
    case 512: return base + ".yuv420sp";
    default: return base + ".yvu420sp";
  }
}

void WriteData(const std::string& base, int format, int w, int h, int frames, uint8_t alpha,
               const std::vector<uint8_t>& luma, uint8_t c0, uint8_t c1) {
  FILE* f = std::fopen(DataPath(base, format).c_str(), "wb");
  const size_t wh = static_cast<size_t>(w) * h;
  for (int k = 0; k < frames; ++k) {
    std::vector<uint8_t> fr(FrameBytes(format, w, h));
    std::memset(fr.data(), alpha, wh);
    const uint8_t y = luma.empty() ? 128 : luma[k % luma.size()];
    if (format == 16) {
      // Two pixels share four bytes, so w * h must be even or the last group would pass the end of
      // the frame.
      for (size_t p = 0; p < wh; p += 2) {
        uint8_t* q = fr.data() + wh + 2 * p;
        q[0] = y; q[1] = c0; q[2] = y; q[3] = c1;
      }
    } else {
      std::memset(fr.data() + wh, y, wh);
      for (size_t i = 2 * wh; i < fr.size(); ++i) {
        // For 16 x 16 in format 256, bytes 512..575 hold c0 and 576..639 hold c1; the other
        // formats alternate them, c0 first.
        if (format == 256) fr[i] = i < 2 * wh + wh / 4 ? c0 : c1;
        else fr[i] = ((i - 2 * wh) & 1) ? c1 : c0;
      }
    }
    std::fwrite(fr.data(), 1, fr.size(), f);
  }
  std::fclose(f);
}

}  // namespace lftest

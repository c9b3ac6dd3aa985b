// Resize of a caByteImage into a new one, sampling at pixel centres: the
// position of output column i is half a source pixel plus i whole steps (Q15).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "lynface/imaging.h"

namespace {

// Positions are Q15 fixed point: the bits above 15 select the source pixel, the low 15 bits are
// the blend fraction.
constexpr int kQ15Shift = 15;
constexpr int64_t kQ15One = 1 << kQ15Shift;  // 32768
constexpr int64_t kQ15Half = kQ15One / 2;    // 16384: half a source pixel

}  // namespace

extern "C" {

caByteImage* smResize(const caByteImage* src, int newWidth, int newHeight, int mode) {
  if (src == nullptr || src->data == nullptr || src->width <= 0 || src->height <= 0 ||
      src->channels <= 0 || newWidth <= 0 || newHeight <= 0)
    return nullptr;
  caByteImage* out = smAllocByteImage(newWidth, newHeight, src->channels, nullptr);
  if (out == nullptr) return nullptr;
  // No pixel buffer is attached here, so freeing the record alone releases everything.
  if (out->data == nullptr) {
    std::free(out);
    return nullptr;
  }
  const int sw = src->width, sh = src->height, ch = src->channels;
  // Rows are taken as tightly packed, without padding, in source and result alike.
  const int64_t sstride = static_cast<int64_t>(sw) * ch;
  const int64_t dstride = static_cast<int64_t>(newWidth) * ch;
  // The product is formed in 64 bits because a side of 65536 or more would overflow 32. The
  // division rounds down: 5 columns to 3 gives 163840 / 3 = 54613.
  const int64_t xstep = (static_cast<int64_t>(sw) * kQ15One) / newWidth;
  const int64_t ystep = (static_cast<int64_t>(sh) * kQ15One) / newHeight;
  const unsigned char* s = src->data;
  unsigned char* d = out->data;

  if (mode == 1) {
    int64_t py = kQ15Half;
    for (int j = 0; j < newHeight; ++j, py += ystep) {
      const int64_t yw = py >> kQ15Shift;
      const int64_t y0 = std::min<int64_t>(sh - 1, yw);
      const int64_t y1 = yw < sh - 1 ? y0 + 1 : y0;
      const int64_t fy = py & (kQ15One - 1);
      const unsigned char* r0 = s + y0 * sstride;
      const unsigned char* r1 = s + y1 * sstride;
      unsigned char* o = d + j * dstride;
      int64_t px = kQ15Half;
      for (int i = 0; i < newWidth; ++i, px += xstep) {
        const int64_t xw = px >> kQ15Shift;
        // Enlarging can step past the last pixel: 2 columns to 4 gives positions 16384, 32768,
        // 49152, 65536, so the last has xw = 2 and is clamped to 1.
        const int64_t x0 = std::min<int64_t>(sw - 1, xw);
        // At the last column both samples are the same pixel, so fx has no effect and no read
        // leaves the row.
        const int64_t x1 = xw < sw - 1 ? x0 + 1 : x0;
        const int64_t fx = px & (kQ15One - 1);
        for (int k = 0; k < ch; ++k) {
          const int64_t a = r0[x0 * ch + k], b = r0[x1 * ch + k];
          const int64_t c = r1[x0 * ch + k], e = r1[x1 * ch + k];
          // The weights sum to 32768, so results stay within 0..255. Each shift truncates: a = 10,
          // b = 13, fx = 16384 gives 11, not 11.5.
          const int64_t top = ((kQ15One - fx) * a + fx * b) >> kQ15Shift;
          const int64_t bottom = ((kQ15One - fx) * c + fx * e) >> kQ15Shift;
          o[i * ch + k] = static_cast<unsigned char>((top * (kQ15One - fy) + bottom * fy) >>
                                                     kQ15Shift);
        }
      }
    }
  } else if (mode < 1 || mode > 3) {
    // Nearest neighbour, also for zero and negative modes: the fraction is dropped, so 4 columns
    // to 2 reads columns 0 and 2.
    int64_t py = kQ15Half;
    for (int j = 0; j < newHeight; ++j, py += ystep) {
      const unsigned char* row = s + std::min<int64_t>(sh - 1, py >> kQ15Shift) * sstride;
      unsigned char* o = d + j * dstride;
      int64_t px = kQ15Half;
      for (int i = 0; i < newWidth; ++i, px += xstep) {
        const unsigned char* p = row + std::min<int64_t>(sw - 1, px >> kQ15Shift) * ch;
        for (int k = 0; k < ch; ++k) o[i * ch + k] = p[k];
      }
    }
  }
  // Modes 2 and 3 are accepted and leave the new pixels unwritten.
  return out;
}

}  // extern "C"

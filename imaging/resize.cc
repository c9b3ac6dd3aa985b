// Resizes of 8-bit planes, YUV420SP frames and 32-bit pixels, and the choice
// of a reduced working size for a frame.
//
// Positions are fixed point: the bilinear resize steps in Q10 (1024 = one
// source pixel), the nearest-neighbour resizes in Q15. Each step is one
// integer division per axis and call; positions are multiples of the
// truncated step. Steps and positions are held in 64 bits so that wide
// planes (a width of 65536 already overflows width * 32768 in 32 bits) give
// the same positions as narrow ones would.
#include "imaging/resize.h"

#include <cstdint>

#include "engine/cpu.h"
#include "engine/log.h"
#include "lynface/imaging.h"

namespace {

constexpr int kQ10Shift = 10;
constexpr int64_t kQ10One = 1 << kQ10Shift;  // 1024
constexpr int kQ15Shift = 15;
constexpr int64_t kQ15One = 1 << kQ15Shift;  // 32768

// Logs and returns false when one side of a resize is unusable. Sizes below 1
// are rejected as well as zero ones: a negative size would make the steps
// negative and the positions leave the plane.
bool CheckResizeArgs(const char* fn, const void* src, int sw, int sh, const void* dst, int dw,
                     int dh) {
  if (src == nullptr || sw <= 0 || sh <= 0) {
    LOGE("%s : error : src_data - NULL point, %d x %d ", fn, sw, sh);
    return false;
  }
  if (dst == nullptr || dw <= 0 || dh <= 0) {
    LOGE("%s : error : des_data - NULL point, %d x %d ", fn, dw, dh);
    return false;
  }
  return true;
}

// Nearest neighbour over elements of type T (bytes or 32-bit words).
template <typename T>
void NearestPlane(const T* src, int sw, int sh, T* dst, int dw, int dh) {
  const int64_t xstep = (static_cast<int64_t>(sw) * kQ15One) / dw;
  const int64_t ystep = (static_cast<int64_t>(sh) * kQ15One) / dh;
  int64_t y = 0;
  for (int j = 0; j < dh; ++j, y += ystep) {
    const T* row = src + static_cast<int64_t>(y >> kQ15Shift) * sw;
    T* out = dst + static_cast<int64_t>(j) * dw;
    int64_t x = 0;
    for (int i = 0; i < dw; ++i, x += xstep) out[i] = row[x >> kQ15Shift];
  }
}

}  // namespace

extern "C" {

void Resize_BI(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
  if (!CheckResizeArgs("Resize_BI", src, sw, sh, dst, dw, dh)) return;
  const int cpu = lf_cpu_flags();
  (void)cpu;
#if defined(LYNFACE_HAVE_AVX2)
  if (cpu & LF_CPU_AVX2) return Resize_BI_AVX2(src, sw, sh, dst, dw, dh);
#endif
  Resize_BI_C(src, sw, sh, dst, dw, dh);
}

int resize_bi_bodies(const ResizeBIBody** bodies) {
  static const ResizeBIBody kBodies[] = {
      {"C", 0, Resize_BI_C},
#if defined(LYNFACE_HAVE_AVX2)
      {"AVX2", LF_CPU_AVX2, Resize_BI_AVX2},
#endif
  };
  *bodies = kBodies;
  return static_cast<int>(sizeof kBodies / sizeof kBodies[0]);
}

void Resize_BI_C(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
  const int64_t xstep = (static_cast<int64_t>(sw) * kQ10One) / dw;
  const int64_t ystep = (static_cast<int64_t>(sh) * kQ10One) / dh;
  int64_t y = 0;
  for (int j = 0; j < dh; ++j, y += ystep) {
    const int64_t yi = y >> kQ10Shift;
    const int yf = static_cast<int>(y & (kQ10One - 1));
    const unsigned char* r0 = src + yi * sw;
    // In the last output row, or when the row below would leave the source,
    // interpolate horizontally only (c = a, d = b).
    const bool lastRow = j == dh - 1 || yi + 1 > sh - 1;
    const unsigned char* r1 = lastRow ? r0 : r0 + sw;
    unsigned char* out = dst + static_cast<int64_t>(j) * dw;
    int64_t x = 0;
    for (int i = 0; i < dw; ++i, x += xstep) {
      const int64_t xi = x >> kQ10Shift;
      const int xf = static_cast<int>(x & (kQ10One - 1));
      // Likewise in the last column: vertical interpolation only (b = a, d = c).
      const bool lastCol = i == dw - 1 || xi + 1 > sw - 1;
      const int a = r0[xi];
      const int c = r1[xi];
      const int b = lastCol ? a : r0[xi + 1];
      const int d = lastCol ? c : r1[xi + 1];
      // Every term fits in 32 bits and the sum is the interpolated value
      // times 2^20, never negative.
      const int v = (a << 20) + xf * 1024 * (b - a) + yf * 1024 * (c - a) +
                    xf * yf * (a - b - c + d);
      out[i] = static_cast<unsigned char>(v >> 20);
    }
  }
}

void Resize_NN(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
  if (!CheckResizeArgs("Resize_NN", src, sw, sh, dst, dw, dh)) return;
  NearestPlane(src, sw, sh, dst, dw, dh);
}

void Resize_NN_YUV420sp(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                        int dh) {
  if (!CheckResizeArgs("Resize_NN_YUV420sp", src, sw, sh, dst, dw, dh)) return;
  NearestPlane(src, sw, sh, dst, dw, dh);

  // Chroma pairs at half resolution; a side that halves to nothing has no
  // chroma plane to read or write.
  const int sw2 = sw / 2, sh2 = sh / 2, dw2 = dw / 2, dh2 = dh / 2;
  if (sw2 <= 0 || sh2 <= 0 || dw2 <= 0 || dh2 <= 0) return;
  const unsigned char* sc = src + static_cast<int64_t>(sw) * sh;
  unsigned char* dc = dst + static_cast<int64_t>(dw) * dh;
  const int64_t sstride = sw & ~1;
  const int64_t dstride = 2 * static_cast<int64_t>(dw2);
  const int64_t cxstep = (static_cast<int64_t>(sw2) * kQ15One) / dw2;
  const int64_t cystep = (static_cast<int64_t>(sh2) * kQ15One) / dh2;
  int64_t y = 0;
  for (int j = 0; j < dh2; ++j, y += cystep) {
    const unsigned char* row = sc + (y >> kQ15Shift) * sstride;
    unsigned char* out = dc + j * dstride;
    int64_t x = 0;
    for (int i = 0; i < dw2; ++i, x += cxstep) {
      const unsigned char* pair = row + 2 * (x >> kQ15Shift);
      out[2 * i] = pair[0];
      out[2 * i + 1] = pair[1];
    }
  }
}

void Resize_NN_ARGB(const unsigned int* src, int sw, int sh, unsigned int* dst, int dw,
                    int dh) {
  // Callers pass valid sizes; anything else is ignored silently rather than
  // dividing by zero.
  if (src == nullptr || dst == nullptr || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  NearestPlane(src, sw, sh, dst, dw, dh);
}

int setResizeFactor(int width, int height, int target, int* ratio, int* newWidth,
                    int* newHeight) {
  int64_t nw = 0, nh = 0;
  if (width > 0 && height > 0 && target > 0) {
    if (width <= height) {
      const int64_t r = (static_cast<int64_t>(width) * kQ15One) / height;
      nh = target;
      nw = (target * r) >> kQ15Shift;
    } else {
      const int64_t r = (static_cast<int64_t>(height) * kQ15One) / width;
      nw = target;
      nh = (target * r) >> kQ15Shift;
    }
    if (nw & 1) ++nw;
    if (nh & 1) ++nh;
  }
  // A side that shrinks to nothing (or unusable input) has no ratio.
  const int r = nw > 0 ? static_cast<int>((static_cast<int64_t>(width) * kQ15One) / nw) : 0;
  if (ratio) *ratio = r;
  if (newWidth) *newWidth = static_cast<int>(nw);
  if (newHeight) *newHeight = static_cast<int>(nh);
  return r;
}

}  // extern "C"

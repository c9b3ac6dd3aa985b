/*
 * Turns an 8-bit plane into 3x3 comparison codes, one per pixel, for the face search and for the
 * other MCT and LBP variants. The full-plane transforms check their arguments and run one code
 * function over the interior as a single run of linear indices. Those with a border rule apply it
 * afterwards, because that run also writes wrapped codes into the edge columns of the inner rows.
 * The face transform hands this work to a vector or plain body, while the sweep computes the same
 * codes pixel by pixel for the edge strips.
 */
#include "detect/face/mct.h"

#include <cstddef>

#include "engine/cpu.h"

namespace {

// 9 * p > S, with S the sum of the neighbourhood: p strictly above the mean.
inline unsigned Above(int p, int s) { return 9 * p > s ? 1u : 0u; }

// With a centre of 9 and eight zeros, S is 9 and 81 > 9 sets only bit 4, code 16. A flat patch of
// 10s tests 90 > 90 and gives 0.
inline unsigned short CodeRaster(const unsigned char* q, std::ptrdiff_t w) {
  const int tl = q[-w - 1], t = q[-w], tr = q[-w + 1];
  const int l = q[-1], c = q[0], r = q[1];
  const int bl = q[w - 1], b = q[w], br = q[w + 1];
  const int s = tl + t + tr + l + c + r + bl + b + br;
  return static_cast<unsigned short>(
      Above(tl, s) | Above(t, s) << 1 | Above(tr, s) << 2 | Above(l, s) << 3 |
      Above(c, s) << 4 | Above(r, s) << 5 | Above(bl, s) << 6 | Above(b, s) << 7 |
      Above(br, s) << 8);
}

// Same nine tests as CodeRaster with the bits placed differently: the lone bright centre gives 256
// here, not 16.
inline unsigned short CodeClockwise(const unsigned char* q, std::ptrdiff_t w) {
  const int tl = q[-w - 1], t = q[-w], tr = q[-w + 1];
  const int l = q[-1], c = q[0], r = q[1];
  const int bl = q[w - 1], b = q[w], br = q[w + 1];
  const int s = tl + t + tr + l + c + r + bl + b + br;
  return static_cast<unsigned short>(
      Above(tl, s) | Above(t, s) << 1 | Above(tr, s) << 2 | Above(r, s) << 3 |
      Above(br, s) << 4 | Above(b, s) << 5 | Above(bl, s) << 6 | Above(l, s) << 7 |
      Above(c, s) << 8);
}

// Compares with the centre, not the mean, so no sum is needed; an equal neighbour leaves its bit
// clear.
inline unsigned char CodeLbp(const unsigned char* q, std::ptrdiff_t w) {
  const int c = q[0];
  return static_cast<unsigned char>(
      (q[-w - 1] > c) | (q[-w] > c) << 1 | (q[-w + 1] > c) << 2 | (q[1] > c) << 3 |
      (q[w + 1] > c) << 4 | (q[w] > c) << 5 | (q[w - 1] > c) << 6 | (q[-1] > c) << 7);
}

// A 3 x 3 plane has one interior index, 4 (First is 3 + 1, Last is 3 * 2 - 2). Anything smaller
// has no pixel with a full neighbourhood.
bool Legal(const unsigned char* img, int w, int h, const void* out) {
  return img && out && w >= 3 && h >= 3;
}

// First and last linear index of the interior.
inline std::ptrdiff_t First(int w) { return static_cast<std::ptrdiff_t>(w) + 1; }
// Row h-2, column w-2. Its bottom right neighbour is index w * h - 1, the last byte of the plane,
// so a larger end would read past it.
inline std::ptrdiff_t Last(int w, int h) {
  return static_cast<std::ptrdiff_t>(w) * (h - 1) - 2;
}

// Code is a template argument so that it can be inlined into the loop. A 4 x 4 plane runs from 5
// to 10, which includes the edge pixels 7 and 8.
template <typename Out, Out (*Code)(const unsigned char*, std::ptrdiff_t)>
void Interior(const unsigned char* img, int w, int h, Out* out) {
  const std::ptrdiff_t end = Last(w, h);
  for (std::ptrdiff_t k = First(w); k <= end; ++k) out[k] = Code(img + k, w);
}

// On a 4 x 4 plane the loops clear 0..4, then 11..15, then the pair 7 and 8 (one row's end and the
// next row's start), leaving 5, 6, 9 and 10.
template <typename Out>
void ZeroBorder(Out* out, int w, int h) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(w) * h;
  for (std::ptrdiff_t i = 0; i <= w; ++i) out[i] = 0;
  for (std::ptrdiff_t i = n - w - 1; i < n; ++i) out[i] = 0;
  for (int r = 1; r <= h - 3; ++r) {
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(r) * w + (w - 1);
    out[end] = 0;
    out[end + 1] = 0;
  }
}

// Code of the face transform at any pixel: the nearest interior pixel's.
unsigned short FdCodeAt(const unsigned char* img, int w, int h, int x, int y) {
  // The clamps need w and h of at least 3. They match mct_fd_replicate_border: pixel (0, 0) takes
  // the code of (1, 1).
  if (x < 1) x = 1;
  if (x > w - 2) x = w - 2;
  if (y < 1) y = 1;
  if (y > h - 2) y = h - 2;
  return CodeRaster(img + static_cast<std::ptrdiff_t>(y) * w + x, w);
}

}  // namespace

extern "C" {

// The vector bodies use this for the tail after their last full step, or for the whole interior
// when no step fits. An empty range (k0 > k1) writes nothing; the range is not checked.
void mct_fd_interior_C(const unsigned char* img, int w, long k0, long k1,
                       unsigned short* mct) {
  for (long k = k0; k <= k1; ++k) mct[k] = CodeRaster(img + k, w);
}

void mct_fd_replicate_border(unsigned short* mct, int w, int h) {
  // Side columns go before the top and bottom rows: those rows are copied whole from rows 1 and
  // h-2, so the corners receive the diagonal interior code only if the row ends are already
  // replaced.
  for (int r = 1; r <= h - 2; ++r) {
    unsigned short* row = mct + static_cast<std::ptrdiff_t>(r) * w;
    row[0] = row[1];
    row[w - 1] = row[w - 2];
  }
  const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(w) * (h - 1) - 1;
  mct[k] = mct[k - 1];
  unsigned short* last = mct + static_cast<std::ptrdiff_t>(w) * (h - 1);
  for (int x = 0; x < w; ++x) {
    mct[x] = mct[w + x];
    last[x] = last[x - w];
  }
}

void image2MCT_FD_asm_C(const unsigned char* img, int w, int h, unsigned short* mct) {
  if (!Legal(img, w, h, mct)) return;
  mct_fd_interior_C(img, w, First(w), Last(w, h), mct);
  mct_fd_replicate_border(mct, w, h);
}

// The face search transforms every pyramid level of every call, so this is
// the one transform with vector bodies. The choice of body is made here only.
void image2MCT_FD_asm(const unsigned char* img, int w, int h, unsigned short* mct) {
  const int cpu = lf_cpu_flags();
  (void)cpu;
#if defined(LYNFACE_HAVE_AVX2)
  // The wider body is tested first, since a CPU with AVX2 also has SSE2 and would otherwise stop
  // at the narrower one.
  if (cpu & LF_CPU_AVX2) return image2MCT_FD_asm_AVX2(img, w, h, mct);
#endif
#if defined(LYNFACE_HAVE_SSE2)
  if (cpu & LF_CPU_SSE2) return image2MCT_FD_asm_SSE2(img, w, h, mct);
#endif
#if defined(LYNFACE_HAVE_NEON)
  if (cpu & LF_CPU_NEON) return image2MCT_FD_asm_NEON(img, w, h, mct);
#endif
  image2MCT_FD_asm_C(img, w, h, mct);
}

// The table is static: the caller gets a pointer that stays valid and must not free it.
int mct_fd_bodies(const MctFdBody** bodies) {
  static const MctFdBody kBodies[] = {
      {"C", 0, image2MCT_FD_asm_C},
#if defined(LYNFACE_HAVE_SSE2)
      {"SSE2", LF_CPU_SSE2, image2MCT_FD_asm_SSE2},
#endif
#if defined(LYNFACE_HAVE_AVX2)
      {"AVX2", LF_CPU_AVX2, image2MCT_FD_asm_AVX2},
#endif
#if defined(LYNFACE_HAVE_NEON)
      {"NEON", LF_CPU_NEON, image2MCT_FD_asm_NEON},
#endif
  };
  *bodies = kBodies;
  return static_cast<int>(sizeof kBodies / sizeof kBodies[0]);
}

// The strips are taken pixel by pixel from the plane rather than from a full
// transform: the partial search needs only 2 x sw columns of each level.
void image2MCT_FD_Sweep(const unsigned char* img, int w, int h, unsigned short* left,
                        unsigned short* right, int sw) {
  if (!Legal(img, w, h, left) || !right || sw < 1) return;
  for (int r = 0; r < h; ++r) {
    unsigned short* lrow = left + static_cast<std::ptrdiff_t>(r) * sw;
    unsigned short* rrow = right + static_cast<std::ptrdiff_t>(r) * sw;
    for (int j = 0; j < sw; ++j) {
      // FdCodeAt clamps columns outside the plane: with w = 10 and sw = 22, j = 0 asks for column
      // 21 on the left and gets the code of column 8.
      lrow[j] = FdCodeAt(img, w, h, sw - 1 - j, r);
      rrow[j] = FdCodeAt(img, w, h, w - 1 - j, r);
    }
  }
}

void image2MCT9_1(const unsigned char* img, int w, int h, unsigned short* mct) {
  if (!Legal(img, w, h, mct)) return;
  Interior<unsigned short, CodeClockwise>(img, w, h, mct);
}

void image2MCT9_1_Zero(const unsigned char* img, int w, int h, unsigned short* mct) {
  if (!Legal(img, w, h, mct)) return;
  Interior<unsigned short, CodeClockwise>(img, w, h, mct);
  // Must follow Interior, which has just written wrapped codes at the row ends.
  ZeroBorder(mct, w, h);
}

void image2MCT9_1_BD(const unsigned char* img, int w, int h, unsigned short* mct) {
  image2MCT9_1_Zero(img, w, h, mct);
}

void image2MCT9_ND(const unsigned char* img, int w, int h, unsigned short* mct) {
  if (!Legal(img, w, h, mct)) return;
  Interior<unsigned short, CodeRaster>(img, w, h, mct);
}

void image2LBP8_1(const unsigned char* img, int w, int h, unsigned char* lbp) {
  if (!Legal(img, w, h, lbp)) return;
  Interior<unsigned char, CodeLbp>(img, w, h, lbp);
}

void image2LBP8_1_gc(const unsigned char* img, int w, int h, unsigned char* lbp) {
  if (!Legal(img, w, h, lbp)) return;
  Interior<unsigned char, CodeLbp>(img, w, h, lbp);
  // Clears the wrapped codes at the row ends. The rest of rows 0 and h-1, including the first and
  // last index of the plane, keeps what the output held.
  for (int r = 0; r <= h - 2; ++r) {
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(r) * w + (w - 1);
    lbp[end] = 0;
    lbp[end + 1] = 0;
  }
}

}  // extern "C"

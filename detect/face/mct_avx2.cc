// AVX2 body of the face census transform: 32 pixels per step, as two runs of
// 16 bytes widened to 16-bit lanes (vpmovzxbw keeps the pixel order, so no
// lane shuffles are needed before the stores). See mct_sse2.cc for the
// layout of the computation.
#include <immintrin.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

inline __m256i Codes16(const __m256i x[9]) {
  __m256i s = _mm256_add_epi16(x[0], x[1]);
  for (int i = 2; i < 9; ++i) s = _mm256_add_epi16(s, x[i]);
  __m256i code = _mm256_setzero_si256();
  for (int i = 0; i < 9; ++i) {
    const __m256i nine = _mm256_add_epi16(_mm256_slli_epi16(x[i], 3), x[i]);
    const __m256i gt = _mm256_cmpgt_epi16(nine, s);
    code = _mm256_or_si256(code,
                           _mm256_and_si256(gt, _mm256_set1_epi16(static_cast<short>(1 << i))));
  }
  return code;
}

inline void Step16(const unsigned char* p, const std::ptrdiff_t off[9], unsigned short* out) {
  __m256i x[9];
  for (int i = 0; i < 9; ++i)
    x[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off[i])));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Codes16(x));
}

}  // namespace

extern "C" void image2MCT_FD_asm_AVX2(const unsigned char* img, int w, int h,
                                      unsigned short* mct) {
  if (!img || !mct || w < 3 || h < 3) return;
  const std::ptrdiff_t W = w;
  const std::ptrdiff_t off[9] = {-W - 1, -W, -W + 1, -1, 0, 1, W - 1, W, W + 1};
  const long first = static_cast<long>(w) + 1;
  const long last = static_cast<long>(w) * (h - 1) - 2;
  long k = first;
  // The last byte a step reads is k + 31 + w + 1 <= last + w + 1 = w*h - 1.
  for (; k + 31 <= last; k += 32) {
    Step16(img + k, off, mct + k);
    Step16(img + k + 16, off, mct + k + 16);
  }
  if (k + 15 <= last) {
    Step16(img + k, off, mct + k);
    k += 16;
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

// AVX2 body of the face census transform: 32 pixels per step. The method is
// that of mct_sse2.cc (the sum divided by 9 once, then byte comparisons);
// unpack and pack work within 128-bit lanes and undo each other, so only the
// final 16-bit codes need a lane permutation before they are stored.
#include <immintrin.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

constexpr short kDiv9 = 7282;  // floor(S / 9) = (S * 7282) >> 16, S <= 2295

inline __m256i Greater(__m256i p, __m256i m, __m256i bit) {
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(p, m), m), bit);
}

}  // namespace

extern "C" void image2MCT_FD_asm_AVX2(const unsigned char* img, int w, int h,
                                      unsigned short* mct) {
  if (!img || !mct || w < 3 || h < 3) return;
  const std::ptrdiff_t W = w;
  const std::ptrdiff_t off[9] = {-W - 1, -W, -W + 1, -1, 0, 1, W - 1, W, W + 1};
  const long first = static_cast<long>(w) + 1;
  const long last = static_cast<long>(w) * (h - 1) - 2;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i div9 = _mm256_set1_epi16(kDiv9);
  long k = first;
  // The last byte a step reads is k + 31 + w + 1 <= last + w + 1 = w*h - 1.
  for (; k + 31 <= last; k += 32) {
    __m256i v[9];
    for (int i = 0; i < 9; ++i)
      v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(img + k + off[i]));
    __m256i slo = _mm256_unpacklo_epi8(v[0], zero), shi = _mm256_unpackhi_epi8(v[0], zero);
    for (int i = 1; i < 9; ++i) {
      slo = _mm256_add_epi16(slo, _mm256_unpacklo_epi8(v[i], zero));
      shi = _mm256_add_epi16(shi, _mm256_unpackhi_epi8(v[i], zero));
    }
    const __m256i m =
        _mm256_packus_epi16(_mm256_mulhi_epu16(slo, div9), _mm256_mulhi_epu16(shi, div9));
    __m256i low = zero;
    for (int i = 0; i < 8; ++i)
      low = _mm256_or_si256(low,
                            Greater(v[i], m, _mm256_set1_epi8(static_cast<char>(1 << i))));
    const __m256i high = Greater(v[8], m, _mm256_set1_epi8(1));
    const __m256i a = _mm256_unpacklo_epi8(low, high);  // codes 0-7 | 16-23
    const __m256i b = _mm256_unpackhi_epi8(low, high);  // codes 8-15 | 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mct + k), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mct + k + 16),
                        _mm256_permute2x128_si256(a, b, 0x31));
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

// SSE2 body of the face census transform: 16 pixels per step.
//
// The interior is one long run of linear indices, so every step loads the
// nine neighbour vectors at fixed offsets (-w-1 .. w+1) with no row handling;
// the border columns computed with wrapped neighbours are replaced by the
// border rule afterwards, exactly as in the plain body.
//
// For integer p, 9p > S holds exactly when p > floor(S / 9), so the sum is
// formed once in 16-bit lanes, divided by 9, packed back to bytes, and the
// nine comparisons run on 16 bytes at a time. floor(S / 9) is computed as
// (S * 7282) >> 16, which is exact for every S <= 2295 (nine bytes):
// 7282 / 65536 exceeds 1/9 by less than 1/589824 per unit of S.
#include <emmintrin.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

constexpr short kDiv9 = 7282;  // floor(S / 9) = (S * 7282) >> 16, S <= 2295

// Bit "p > m" for unsigned bytes: not (max(p, m) == m).
inline __m128i Greater(__m128i p, __m128i m, __m128i bit) {
  return _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(p, m), m), bit);
}

}  // namespace

extern "C" void image2MCT_FD_asm_SSE2(const unsigned char* img, int w, int h,
                                      unsigned short* mct) {
  if (!img || !mct || w < 3 || h < 3) return;
  const std::ptrdiff_t W = w;
  // Raster order of the neighbours, bit 0 first.
  const std::ptrdiff_t off[9] = {-W - 1, -W, -W + 1, -1, 0, 1, W - 1, W, W + 1};
  const long first = static_cast<long>(w) + 1;
  const long last = static_cast<long>(w) * (h - 1) - 2;
  const __m128i zero = _mm_setzero_si128();
  const __m128i div9 = _mm_set1_epi16(kDiv9);
  long k = first;
  // The last byte a step reads is k + 15 + w + 1 <= last + w + 1 = w*h - 1.
  for (; k + 15 <= last; k += 16) {
    __m128i v[9];
    for (int i = 0; i < 9; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(img + k + off[i]));
    __m128i slo = _mm_unpacklo_epi8(v[0], zero), shi = _mm_unpackhi_epi8(v[0], zero);
    for (int i = 1; i < 9; ++i) {
      slo = _mm_add_epi16(slo, _mm_unpacklo_epi8(v[i], zero));
      shi = _mm_add_epi16(shi, _mm_unpackhi_epi8(v[i], zero));
    }
    const __m128i m = _mm_packus_epi16(_mm_mulhi_epu16(slo, div9), _mm_mulhi_epu16(shi, div9));
    __m128i low = zero;
    for (int i = 0; i < 8; ++i)
      low = _mm_or_si128(low, Greater(v[i], m, _mm_set1_epi8(static_cast<char>(1 << i))));
    const __m128i high = Greater(v[8], m, _mm_set1_epi8(1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mct + k), _mm_unpacklo_epi8(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mct + k + 8), _mm_unpackhi_epi8(low, high));
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

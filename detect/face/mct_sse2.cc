// SSE2 body of the face census transform: 16 pixels per step.
//
// The interior is one long run of linear indices, so every step loads the
// nine neighbour vectors at fixed offsets (-w-1 .. w+1) with no row handling;
// the border columns computed with wrapped neighbours are replaced by the
// border rule afterwards, exactly as in the plain body.
#include <emmintrin.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

// Codes of eight pixels from the nine neighbour vectors widened to 16 bits.
// 9 * p <= 2295 and S <= 2295 fit signed 16-bit lanes, so a signed compare
// gives the bit "9 * p > S".
inline __m128i Codes8(const __m128i x[9]) {
  __m128i s = _mm_add_epi16(x[0], x[1]);
  for (int i = 2; i < 9; ++i) s = _mm_add_epi16(s, x[i]);
  __m128i code = _mm_setzero_si128();
  for (int i = 0; i < 9; ++i) {
    const __m128i nine = _mm_add_epi16(_mm_slli_epi16(x[i], 3), x[i]);
    const __m128i gt = _mm_cmpgt_epi16(nine, s);
    code = _mm_or_si128(code, _mm_and_si128(gt, _mm_set1_epi16(static_cast<short>(1 << i))));
  }
  return code;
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
  long k = first;
  // The last byte a step reads is k + 15 + w + 1 <= last + w + 1 = w*h - 1.
  for (; k + 15 <= last; k += 16) {
    __m128i lo[9], hi[9];
    for (int i = 0; i < 9; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(img + k + off[i]));
      lo[i] = _mm_unpacklo_epi8(v, zero);
      hi[i] = _mm_unpackhi_epi8(v, zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mct + k), Codes8(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mct + k + 8), Codes8(hi));
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

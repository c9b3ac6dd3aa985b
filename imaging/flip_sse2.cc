// SSE2 body of the FlipX row mirror: 16 bytes per step. SSE2 has no byte
// shuffle, so the reversal is done in three moves: dwords reversed, then the
// 16-bit words inside each dword swapped, then the bytes inside each word.
#include <emmintrin.h>

#include "imaging/flip.h"

namespace {

inline __m128i Reverse16(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

extern "C" void FlipX_Row_SSE2(const unsigned char* src, unsigned char* dst, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + width - 16 - x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Reverse16(v));
  }
  for (; x < width; ++x) dst[x] = src[width - 1 - x];
}

// AVX2 body of the FlipX row mirror: 32 bytes per step, reversed inside each
// 128-bit lane by a byte shuffle and then the two lanes swapped.
#include <immintrin.h>

#include "imaging/flip.h"

extern "C" void FlipX_Row_AVX2(const unsigned char* src, unsigned char* dst, int width) {
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + width - 32 - x));
    v = _mm256_shuffle_epi8(v, reverse);
    v = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(1, 0, 3, 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), v);
  }
  for (; x < width; ++x) dst[x] = src[width - 1 - x];
}

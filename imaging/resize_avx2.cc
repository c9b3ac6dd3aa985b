// AVX2 body of the bilinear resize, giving the reference's bytes.
//
// The reference sums four 32-bit terms per pixel,
//   2^20 a + 1024 xf (b - a) + 1024 yf (c - a) + xf yf (a - b - c + d),
// which is exactly (1024 - yf) h0 + yf h1 with the horizontal terms
// h0 = (1024 - xf) a + xf b and h1 = (1024 - xf) c + xf d (all integers, no
// rounding in between), so the vector steps compute h0 and h1 with one
// multiply-add of byte pairs each and blend them with 32-bit products.
//
// Column positions are tabulated once per call, in groups of 8 output
// columns. A group whose source bytes xi .. xi + 1 fit in 16 bytes is
// fetched with one load and one byte shuffle per row; a wider group (strong
// reductions) with 32-bit gathers (each reads four bytes from xi). Groups
// near the right edge, where a read would leave the row or the edge rule
// applies, use the scalar formula.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/resize.h"

namespace {

// Planes at most this wide or high keep every position below 2^31 in Q10.
constexpr int kMaxSide = 1 << 20;

enum GroupKind : uint8_t { kScalar, kShuffle, kGather };

struct alignas(32) Group {
  int16_t weights[16];  // (1024 - xf, xf) per column
  uint8_t shuffle[16];  // (xi - base, xi + 1 - base) per column
  int32_t base;
  uint8_t kind;
};

inline unsigned char Pixel(const unsigned char* r0, const unsigned char* r1, int64_t xi, int xf,
                           int yf, bool lastCol) {
  const int a = r0[xi], c = r1[xi];
  const int b = lastCol ? a : r0[xi + 1];
  const int d = lastCol ? c : r1[xi + 1];
  const int v = (a << 20) + xf * 1024 * (b - a) + yf * 1024 * (c - a) + xf * yf * (a - b - c + d);
  return static_cast<unsigned char>(v >> 20);
}

// Horizontal terms of 8 columns from interleaved (a, b) byte pairs.
inline void Horizontal(__m128i pairs, const Group& g, __m128i* lo, __m128i* hi) {
  const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(g.weights));
  const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(g.weights + 8));
  *lo = _mm_madd_epi16(_mm_cvtepu8_epi16(pairs), w0);
  *hi = _mm_madd_epi16(_mm_cvtepu8_epi16(_mm_srli_si128(pairs, 8)), w1);
}

// (1024 - yf) h0 + yf h1 >> 20 for 8 columns, stored as 8 bytes.
inline void Blend(__m128i h0lo, __m128i h0hi, __m128i h1lo, __m128i h1hi, __m128i wy0,
                  __m128i wy1, unsigned char* out) {
  const __m128i lo = _mm_srli_epi32(
      _mm_add_epi32(_mm_mullo_epi32(h0lo, wy0), _mm_mullo_epi32(h1lo, wy1)), 20);
  const __m128i hi = _mm_srli_epi32(
      _mm_add_epi32(_mm_mullo_epi32(h0hi, wy0), _mm_mullo_epi32(h1hi, wy1)), 20);
  const __m128i w16 = _mm_packus_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w16, w16));
}

// Interleaved (a, b) byte pairs of 8 columns by 32-bit gathers at xi.
inline __m128i GatherPairs(const unsigned char* row, const int32_t* xi) {
  const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xi));
  const __m256i g = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), idx, 1);
  // Keep the low 16 bits (bytes xi, xi + 1) of every lane, then pack the
  // eight 16-bit values into one 128-bit register.
  const __m256i low = _mm256_and_si256(g, _mm256_set1_epi32(0xFFFF));
  const __m256i packed = _mm256_packus_epi32(low, low);
  const __m256i ordered = _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
  return _mm256_castsi256_si128(ordered);
}

}  // namespace

extern "C" void Resize_BI_AVX2(const unsigned char* src, int sw, int sh, unsigned char* dst,
                               int dw, int dh) {
  if (sw < 4 || sw > kMaxSide || sh > kMaxSide || dw < 8) {
    Resize_BI_C(src, sw, sh, dst, dw, dh);
    return;
  }
  const int groups = dw / 8;
  // One block: the groups (32-byte aligned), then xi and xf per column.
  const size_t groupBytes = sizeof(Group) * static_cast<size_t>(groups);
  void* block = std::aligned_alloc(32, (groupBytes + 8 * static_cast<size_t>(dw) + 31) & ~size_t{31});
  if (block == nullptr) {
    Resize_BI_C(src, sw, sh, dst, dw, dh);
    return;
  }
  Group* grp = static_cast<Group*>(block);
  int32_t* xiTab = reinterpret_cast<int32_t*>(static_cast<char*>(block) + groupBytes);
  int32_t* xfTab = xiTab + dw;

  const int64_t xstep = (static_cast<int64_t>(sw) * 1024) / dw;
  const int64_t ystep = (static_cast<int64_t>(sh) * 1024) / dh;
  int64_t x = 0;
  for (int i = 0; i < dw; ++i, x += xstep) {
    xiTab[i] = static_cast<int32_t>(x >> 10);
    xfTab[i] = static_cast<int32_t>(x & 1023);
  }
  for (int g = 0; g < groups; ++g) {
    Group& G = grp[g];
    std::memset(&G, 0, sizeof G);
    const int first = 8 * g, last = first + 7;
    G.base = xiTab[first];
    // Every column must interpolate both ways (not the last output column,
    // xi + 1 inside the row) and every read must stay inside the row.
    const bool interior = last < dw - 1 && xiTab[last] + 1 <= sw - 1;
    if (interior && xiTab[first] + 15 <= sw - 1 && xiTab[last] + 1 - G.base <= 15)
      G.kind = kShuffle;
    else if (interior && xiTab[last] + 3 <= sw - 1)
      G.kind = kGather;
    else
      G.kind = kScalar;
    for (int k = 0; k < 8; ++k) {
      const int xf = xfTab[first + k];
      G.weights[2 * k] = static_cast<int16_t>(1024 - xf);
      G.weights[2 * k + 1] = static_cast<int16_t>(xf);
      if (G.kind == kShuffle) {
        G.shuffle[2 * k] = static_cast<uint8_t>(xiTab[first + k] - G.base);
        G.shuffle[2 * k + 1] = static_cast<uint8_t>(xiTab[first + k] + 1 - G.base);
      }
    }
  }

  int64_t y = 0;
  for (int j = 0; j < dh; ++j, y += ystep) {
    const int64_t yi = y >> 10;
    const int yf = static_cast<int>(y & 1023);
    const unsigned char* r0 = src + yi * sw;
    const unsigned char* r1 = (j == dh - 1 || yi + 1 > sh - 1) ? r0 : r0 + sw;
    unsigned char* out = dst + static_cast<int64_t>(j) * dw;
    const __m128i wy0 = _mm_set1_epi32(1024 - yf);
    const __m128i wy1 = _mm_set1_epi32(yf);
    for (int g = 0; g < groups; ++g) {
      const Group& G = grp[g];
      const int first = 8 * g;
      __m128i p0, p1;
      if (G.kind == kShuffle) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(G.shuffle));
        p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + G.base)), mask);
        p1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + G.base)), mask);
      } else if (G.kind == kGather) {
        p0 = GatherPairs(r0, xiTab + first);
        p1 = GatherPairs(r1, xiTab + first);
      } else {
        for (int i = first; i < first + 8; ++i)
          out[i] = Pixel(r0, r1, xiTab[i], xfTab[i], yf, i == dw - 1 || xiTab[i] + 1 > sw - 1);
        continue;
      }
      __m128i h0lo, h0hi, h1lo, h1hi;
      Horizontal(p0, G, &h0lo, &h0hi);
      Horizontal(p1, G, &h1lo, &h1hi);
      Blend(h0lo, h0hi, h1lo, h1hi, wy0, wy1, out + first);
    }
    for (int i = 8 * groups; i < dw; ++i)
      out[i] = Pixel(r0, r1, xiTab[i], xfTab[i], yf, i == dw - 1 || xiTab[i] + 1 > sw - 1);
  }
  std::free(block);
}

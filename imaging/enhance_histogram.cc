// Histogram equalisation variants.
#include <cstdint>
#include <cstring>

#include "lynface/imaging.h"

namespace {

void EqualizeFull(const unsigned char* src, unsigned char* dst, int n) {
  if (!src || !dst || n < 1) return;
  int64_t cdf[256] = {0};
  for (int i = 0; i < n; ++i) ++cdf[src[i]];
  for (int v = 1; v < 256; ++v) cdf[v] += cdf[v - 1];
  unsigned char map[256];
  for (int v = 0; v < 256; ++v) map[v] = static_cast<unsigned char>((cdf[v] * 255) / n);
  for (int i = 0; i < n; ++i) dst[i] = map[src[i]];
}

}  // namespace

extern "C" {

void __Histo_equalize(const unsigned char* src, unsigned char* dst, int n) {
  EqualizeFull(src, dst, n);
}

void __Histo_equalizeDark(const unsigned char* src, unsigned char* dst, int n) {
  EqualizeFull(src, dst, n);
}

void __Histo_equalizeBack(const unsigned char* src, unsigned char* dst, int n) {
  // Bright values (a lit background) keep their grey; the darker rest is
  // spread over 0..150. When every value is bright no division happens.
  if (!src || !dst || n < 1) return;
  const int kLimit = 150;
  int64_t cdf[kLimit] = {0};
  int64_t bright = 0;
  for (int i = 0; i < n; ++i) {
    if (src[i] < kLimit)
      ++cdf[src[i]];
    else
      ++bright;
  }
  for (int v = 1; v < kLimit; ++v) cdf[v] += cdf[v - 1];
  const int64_t dark = n - bright;
  for (int i = 0; i < n; ++i) {
    const int v = src[i];
    dst[i] = v < kLimit ? static_cast<unsigned char>((kLimit * cdf[v]) / dark)
                        : static_cast<unsigned char>(v);
  }
}

void he_small(unsigned char* plane, int width, int height) {
  // 16-bit counts, as for the small planes this is meant for; the total
  // c[255] is the pixel count modulo 65536.
  if (!plane || width < 1 || height < 1) return;
  const int64_t n = static_cast<int64_t>(width) * height;
  uint16_t cdf[256] = {0};
  for (int64_t i = 0; i < n; ++i) ++cdf[plane[i]];
  for (int v = 1; v < 256; ++v) cdf[v] = static_cast<uint16_t>(cdf[v] + cdf[v - 1]);
  if (cdf[255] == 0) return;  // 65536 k pixels: the wrapped total would divide by zero
  const int64_t f = (static_cast<int64_t>(255) << 18) / cdf[255];  // Q18
  unsigned char map[256];
  for (int v = 0; v < 256; ++v) map[v] = static_cast<unsigned char>((cdf[v] * f) >> 18);
  for (int64_t i = 0; i < n; ++i) plane[i] = map[plane[i]];
}

}  // extern "C"

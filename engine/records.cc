// Small helpers on the shared records.
#include <cstdint>
#include <cstdlib>

#include "lynface/engine.h"

extern "C" {

caByteImage* smAllocByteImage(int width, int height, int channels, unsigned char* data) {
  caByteImage* img = static_cast<caByteImage*>(std::malloc(sizeof(caByteImage)));
  if (!img) return nullptr;
  img->width = width;
  img->height = height;
  img->channels = channels;
  if (data) {
    img->data = data;  // borrowed
  } else {
    // Widened before multiplying; a size that does not fit gives no pixels.
    long long n = static_cast<long long>(width) * height * channels;
    img->data = (n > 0 && static_cast<unsigned long long>(n) <= SIZE_MAX)
                    ? static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)))
                    : nullptr;
  }
  return img;
}

void getCaImg(unsigned char* data, caByteImage* img, int height, int width) {
  img->width = width;
  img->height = height;
  img->channels = 3;
  img->data = data;
}

void sfVec2iSetValue(int* v, int index, int value) { v[index != 0 ? 1 : 0] = value; }

void sfVec4iSetValues(int* dst, const int* src) {
  for (int i = 0; i < 4; ++i) dst[i] = src[i];
}

void sfSetVec4i(int* dst, int a, int b, int c, int d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

// Integer square root: a table-free first estimate from the position of the
// leading bits, then two Newton steps. Small inputs are pre-scaled by 2^16
// so that the result keeps 8 fractional bits before the final rounding.
unsigned int sfSQRTul(unsigned int v) {
  if (v == 0) return 0;
  unsigned int t = v < 32768u ? v * 65536u : v;
  unsigned int u = t >> 8;
  unsigned int s, base;
  if (u >= 4194304u) {
    s = 13;
    base = 22528;
  } else {
    int k = 8;
    unsigned int limit = 4194304u;
    while (u < limit) {
      limit >>= 2;
      --k;
    }
    s = static_cast<unsigned int>(k + 5);
    base = 88u << k;
  }
  unsigned int e0 = base + ((22u * u) >> s);
  unsigned int e1 = (t / e0 + e0) >> 1;
  unsigned int e2 = t / e1 + e1;
  if (v >= 32768u) return e2 >> 1;
  return ((e2 >> 1) + 127u) >> 8;
}

}  // extern "C"

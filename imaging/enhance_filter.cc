// Box mean and median filters.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "lynface/imaging.h"

extern "C" {

void __Mean_filter(const unsigned char* src, unsigned char* dst, int width, int height, int k) {
  // The window needs a radius of at least 1 (k >= 3) and the plane two rows
  // and columns: otherwise the output at row or column 0 has y1 = y0 or
  // x1 = x0 (the lower bound is clamped to 0 as well), a window of zero area.
  const int r = (k - 1) / 2;
  if (!src || !dst || width < 2 || height < 2 || r < 1) return;
  const size_t w = static_cast<size_t>(width);
  // Unsigned 32-bit sums: a window sum is recovered exactly modulo 2^32 even
  // when the running total of a large plane wraps.
  std::vector<uint32_t> integral(w * height);
  for (int y = 0; y < height; ++y) {
    uint32_t row = 0;
    for (int x = 0; x < width; ++x) {
      row += src[y * w + x];
      integral[y * w + x] = row + (y > 0 ? integral[(y - 1) * w + x] : 0u);
    }
  }
  for (int y = 0; y < height; ++y) {
    const int y1 = std::min(y + r, height - 1), y0 = std::max(y - r - 1, 0);
    for (int x = 0; x < width; ++x) {
      const int x1 = std::min(x + r, width - 1), x0 = std::max(x - r - 1, 0);
      const uint32_t sum = integral[y1 * w + x1] - integral[y0 * w + x1] +
                           integral[y0 * w + x0] - integral[y1 * w + x0];
      const uint32_t area = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
      dst[y * w + x] = static_cast<unsigned char>(sum / area);
    }
  }
}

void __Median_filter(const unsigned char* src, unsigned char* dst, int width, int height,
                     int k) {
  if (!src || !dst || width < 1 || height < 1 || k < 1) return;
  const int r = (k - 1) / 2;
  const int after = k - 1 - r;  // r for odd k; one more for even k
  const size_t w = static_cast<size_t>(width);
  std::vector<unsigned char> win(static_cast<size_t>(k) * k);
  const size_t mid = win.size() / 2;
  // The element at index k*k/2 of the ascending window does not depend on the
  // sorting method, so a selection replaces the full sort.
  for (int y = r; y < height - after; ++y)
    for (int x = r; x < width - after; ++x) {
      size_t n = 0;
      for (int dy = -r; dy <= after; ++dy)
        for (int dx = -r; dx <= after; ++dx) win[n++] = src[(y + dy) * w + (x + dx)];
      std::nth_element(win.begin(), win.begin() + mid, win.end());
      dst[y * w + x] = win[mid];
    }
}

}  // extern "C"

// Copy of a rectangular region out of a plane, packed into the destination.
// Rectangles are left, top, right, bottom with right and bottom exclusive.
#include <cstdint>
#include <cstring>

#include "engine/log.h"
#include "lynface/imaging.h"

namespace {

void CopyRows(const unsigned char* src, int64_t srcStride, unsigned char* dst, int64_t rowBytes,
              int rows) {
  for (int r = 0; r < rows; ++r) std::memcpy(dst + r * rowBytes, src + r * srcStride, rowBytes);
}

}  // namespace

extern "C" {

int Region(const unsigned char* src, int sw, int sh, unsigned char* dst, int left, int top,
           int right, int bottom) {
  if (left < 0) {
    LOGD("Region : roi_x<0, top %d, left %d, right %d, bottom %d", top, left, right, bottom);
    return 0;
  }
  if (top < 0) {
    LOGD("Region : roi_y<0, top %d, left %d, right %d, bottom %d", top, left, right, bottom);
    return 0;
  }
  if (right > sw || bottom > sh) return 0;
  const int64_t rows = static_cast<int64_t>(bottom) - top;
  const int64_t cols = static_cast<int64_t>(right) - left;
  if (rows <= 0) {
    const int64_t area = cols * rows;
    if (area != 0) LOGD("Region : region_index %d of %lld", 0, static_cast<long long>(area));
    return 1;
  }
  // A region with rows but no columns is empty as well: nothing to copy.
  if (cols <= 0) return 1;
  CopyRows(src + static_cast<int64_t>(top) * sw + left, sw, dst, cols, static_cast<int>(rows));
  return 1;
}

int Region_RGB(const unsigned char* src, int sw, int sh, unsigned char* dst, int left, int top,
               int right, int bottom) {
  if (right > sw || bottom > sh) return 0;
  // Negative corners would start the copy before the plane.
  if (left < 0 || top < 0) return 0;
  const int64_t rows = static_cast<int64_t>(bottom) - top;
  const int64_t cols = static_cast<int64_t>(right) - left;
  if (rows <= 0 || cols <= 0) return 1;
  CopyRows(src + 3 * (static_cast<int64_t>(top) * sw + left), 3 * static_cast<int64_t>(sw), dst,
           3 * cols, static_cast<int>(rows));
  return 1;
}

}  // extern "C"

// Horizontal mirror of an 8-bit plane. Each row passes through a scratch row,
// so the destination may be the source itself (in-place mirror).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lynface/imaging.h"

extern "C" {

void FlipX(const unsigned char* src, int width, int height, unsigned char* dst) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  // Rows up to the usual frame widths fit on the stack; wider ones take the
  // heap, and without memory nothing is written.
  unsigned char stackRow[4096];
  unsigned char* scratch = stackRow;
  if (width > static_cast<int>(sizeof stackRow)) {
    scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width)));
    if (scratch == nullptr) return;
  }
  for (int y = 0; y < height; ++y) {
    const int64_t off = static_cast<int64_t>(y) * width;
    std::memcpy(scratch, src + off, static_cast<size_t>(width));
    unsigned char* out = dst + off;
    for (int x = 0; x < width; ++x) out[x] = scratch[width - 1 - x];
  }
  if (scratch != stackRow) std::free(scratch);
}

}  // extern "C"

// Horizontal mirror of an 8-bit plane. Each row passes through a scratch row,
// so the destination may be the source itself (in-place mirror).
#include "imaging/flip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/cpu.h"
#include "lynface/imaging.h"

extern "C" {

void FlipX_Row_C(const unsigned char* src, unsigned char* dst, int width) {
  for (int x = 0; x < width; ++x) dst[x] = src[width - 1 - x];
}

int flipx_row_bodies(const FlipXRowBody** bodies) {
  static const FlipXRowBody kBodies[] = {
      {"C", 0, FlipX_Row_C},
#if defined(LYNFACE_HAVE_SSE2)
      {"SSE2", LF_CPU_SSE2, FlipX_Row_SSE2},
#endif
#if defined(LYNFACE_HAVE_AVX2)
      {"AVX2", LF_CPU_AVX2, FlipX_Row_AVX2},
#endif
  };
  *bodies = kBodies;
  return static_cast<int>(sizeof kBodies / sizeof kBodies[0]);
}

void FlipX(const unsigned char* src, int width, int height, unsigned char* dst) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  void (*row)(const unsigned char*, unsigned char*, int) = FlipX_Row_C;
  const int cpu = lf_cpu_flags();
  (void)cpu;
#if defined(LYNFACE_HAVE_SSE2)
  if (cpu & LF_CPU_SSE2) row = FlipX_Row_SSE2;
#endif
#if defined(LYNFACE_HAVE_AVX2)
  if (cpu & LF_CPU_AVX2) row = FlipX_Row_AVX2;
#endif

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
    row(scratch, dst + off, width);
  }
  if (scratch != stackRow) std::free(scratch);
}

}  // extern "C"

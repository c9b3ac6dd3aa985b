// Row bodies of FlipX. Each mirrors one row: dst[x] = src[width - 1 - x];
// src and dst must not overlap (FlipX hands them a scratch copy). _C is the
// reference; the entry point picks the body once per call.
#ifndef LYNFACE_IMAGING_FLIP_H
#define LYNFACE_IMAGING_FLIP_H

#ifdef __cplusplus
extern "C" {
#endif

void FlipX_Row_C(const unsigned char* src, unsigned char* dst, int width);
void FlipX_Row_SSE2(const unsigned char* src, unsigned char* dst, int width);
void FlipX_Row_AVX2(const unsigned char* src, unsigned char* dst, int width);

// The bodies this build carries, the reference first (for tests and benches).
typedef struct FlipXRowBody {
  const char* name;
  int cpu_flag;  // LF_CPU_* the body needs, 0 for the reference
  void (*fn)(const unsigned char* src, unsigned char* dst, int width);
} FlipXRowBody;
int flipx_row_bodies(const FlipXRowBody** bodies);

#ifdef __cplusplus
}
#endif

#endif

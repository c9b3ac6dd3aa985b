// Bodies of the bilinear resize. The entry point Resize_BI checks its
// arguments and picks one body; _C is the reference, and every other body
// gives the same bytes for every size. Bodies expect checked arguments
// (non-null planes, sizes of at least 1).
#ifndef LYNFACE_IMAGING_RESIZE_H
#define LYNFACE_IMAGING_RESIZE_H

#ifdef __cplusplus
extern "C" {
#endif

void Resize_BI_C(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh);
void Resize_BI_AVX2(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh);

typedef struct ResizeBIBody {
  const char* name;
  int cpu_flag;  // LF_CPU_* the body needs, 0 for the reference
  void (*fn)(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh);
} ResizeBIBody;
int resize_bi_bodies(const ResizeBIBody** bodies);

#ifdef __cplusplus
}
#endif

#endif

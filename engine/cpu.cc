#include "engine/cpu.h"

#include <cstdlib>

namespace {

int DetectAvailable() {
  int f = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#if defined(LYNFACE_HAVE_SSE2)
  if (__builtin_cpu_supports("sse2")) f |= LF_CPU_SSE2;
#endif
#if defined(LYNFACE_HAVE_AVX2)
  if (__builtin_cpu_supports("avx2")) f |= LF_CPU_AVX2;
#endif
#endif
#if defined(LYNFACE_HAVE_NEON) && (defined(__aarch64__) || defined(__ARM_NEON))
  f |= LF_CPU_NEON;  // Advanced SIMD is mandatory on AArch64
#endif
  return f;
}

int MaskFromEnv() {
  const char* v = std::getenv("LYNFACE_CPU_MASK");
  if (!v || !*v) return -1;
  return static_cast<int>(std::strtol(v, nullptr, 10));
}

int g_available = -1;
int g_mask = -2;  // -2: not read from the environment yet

}  // namespace

extern "C" {

int lf_cpu_available(void) {
  if (g_available < 0) g_available = DetectAvailable();
  return g_available;
}

int lf_cpu_flags(void) {
  if (g_mask == -2) g_mask = MaskFromEnv();
  return lf_cpu_available() & g_mask;
}

int lf_cpu_set_mask(int mask) {
  if (g_mask == -2) g_mask = MaskFromEnv();
  int old = g_mask;
  g_mask = mask;
  return old;
}

}  // extern "C"

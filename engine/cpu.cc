#include "engine/cpu.h"

#include <atomic>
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
#if defined(LYNFACE_HAVE_NEON) && defined(__aarch64__)
  f |= LF_CPU_NEON;  // Advanced SIMD is mandatory on AArch64 (the only ARM build with NEON)
#endif
  return f;
}

int MaskFromEnv() {
  const char* v = std::getenv("LYNFACE_CPU_MASK");
  if (!v || !*v) return -1;
  return static_cast<int>(std::strtol(v, nullptr, 10));
}

// The face search calls the dispatching kernels from several threads at once,
// so the lazily filled values must not race: the processor's flags are a
// function-local static (initialised once, thread-safe), the mask an atomic
// that every thread finding it unset fills with the same environment value.
std::atomic<int> g_mask{-2};  // -2: not read from the environment yet

int Mask() {
  int m = g_mask.load(std::memory_order_relaxed);
  if (m == -2) {
    int expected = -2;
    const int env = MaskFromEnv();
    g_mask.compare_exchange_strong(expected, env, std::memory_order_relaxed);
    m = g_mask.load(std::memory_order_relaxed);
  }
  return m;
}

}  // namespace

extern "C" {

int lf_cpu_available(void) {
  static const int available = DetectAvailable();
  return available;
}

int lf_cpu_flags(void) { return lf_cpu_available() & Mask(); }

int lf_cpu_set_mask(int mask) {
  const int old = Mask();
  g_mask.store(mask, std::memory_order_relaxed);
  return old;
}

}  // extern "C"

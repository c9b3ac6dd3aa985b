// Which vector bodies the running machine may use.
//
// Every fast kernel picks its body at its entry point from lf_cpu_flags().
// The flags are the intersection of what was compiled in (LYNFACE_HAVE_*),
// what the processor reports, and a mask that tests (or the environment
// variable LYNFACE_CPU_MASK, a decimal bit mask) can narrow, so that the plain
// C bodies can be forced and compared with the fast ones.
#ifndef LYNFACE_ENGINE_CPU_H
#define LYNFACE_ENGINE_CPU_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LF_CPU_SSE2 = 1,
  LF_CPU_AVX2 = 2,
  LF_CPU_NEON = 4
};

// Usable vector extensions (bits of LF_CPU_*), after the mask.
int lf_cpu_flags(void);

// Vector extensions compiled in and reported by the processor, ignoring the
// mask: what a test can ask a specific body to run on.
int lf_cpu_available(void);

// Keep only the flags in mask (0: plain C everywhere, -1: everything).
// Returns the previous mask. Test-only; not thread-safe.
int lf_cpu_set_mask(int mask);

#ifdef __cplusplus
}
#endif

#endif

// 16.16 fixed-point conversions of the mask renderer. With Allegro 4 they
// are Allegro's ftofix/fixtoi; without it, built-in conversions with the
// same results.
#ifndef LYNFACE_EFFECTS_MASK_MASK_FIXED_H
#define LYNFACE_EFFECTS_MASK_MASK_FIXED_H

#include <cstdint>

// Nearest 16.16 value, halves away from zero, clamped to +-0x7FFFFFFF
// outside +-32767.0.
int32_t mask_ftofix(double x);
// Rounded integer part: (v >> 16) + ((v >> 15) & 1).
int mask_fixtoi(int32_t v);

// The built-in bodies (always compiled, so the two can be compared).
int32_t mask_ftofix_builtin(double x);
int mask_fixtoi_builtin(int32_t v);

#endif

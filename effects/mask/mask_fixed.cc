#include "effects/mask/mask_fixed.h"

#if defined(LYNFACE_USE_ALLEGRO)
#include <allegro/base.h>
#include <allegro/fixed.h>
#include <allegro/fmaths.h>
#endif

int32_t mask_ftofix_builtin(double x) {
  if (x > 32767.0) return 0x7FFFFFFF;
  if (x < -32767.0) return -0x7FFFFFFF;
  return static_cast<int32_t>(x * 65536.0 + (x < 0 ? -0.5 : 0.5));
}

int mask_fixtoi_builtin(int32_t v) { return (v >> 16) + ((v >> 15) & 1); }

#if defined(LYNFACE_USE_ALLEGRO)
namespace {
// Allegro's ftofix reports clamping through allegro_errno, which stays null
// until Allegro itself is initialised; the renderer never initialises it.
int g_allegroErrno = 0;
inline void EnsureAllegroErrno() {
  if (!allegro_errno) allegro_errno = &g_allegroErrno;
}
}  // namespace

int32_t mask_ftofix(double x) {
  EnsureAllegroErrno();
  return ftofix(x);
}
int mask_fixtoi(int32_t v) { return fixtoi(v); }
#else
int32_t mask_ftofix(double x) { return mask_ftofix_builtin(x); }
int mask_fixtoi(int32_t v) { return mask_fixtoi_builtin(v); }
#endif

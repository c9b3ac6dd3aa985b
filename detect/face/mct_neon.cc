// NEON body of the face census transform: 16 pixels per step. See
// mct_sse2.cc for the layout of the computation; here the bit "9 * p > S" is
// an unsigned compare of the widened lanes.
#include <arm_neon.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

inline uint16x8_t Codes8(const uint16x8_t x[9]) {
  uint16x8_t s = vaddq_u16(x[0], x[1]);
  for (int i = 2; i < 9; ++i) s = vaddq_u16(s, x[i]);
  uint16x8_t code = vdupq_n_u16(0);
  for (int i = 0; i < 9; ++i) {
    const uint16x8_t nine = vaddq_u16(vshlq_n_u16(x[i], 3), x[i]);
    const uint16x8_t gt = vcgtq_u16(nine, s);
    code = vorrq_u16(code, vandq_u16(gt, vdupq_n_u16(static_cast<uint16_t>(1u << i))));
  }
  return code;
}

}  // namespace

extern "C" void image2MCT_FD_asm_NEON(const unsigned char* img, int w, int h,
                                      unsigned short* mct) {
  if (!img || !mct || w < 3 || h < 3) return;
  const std::ptrdiff_t W = w;
  const std::ptrdiff_t off[9] = {-W - 1, -W, -W + 1, -1, 0, 1, W - 1, W, W + 1};
  const long first = static_cast<long>(w) + 1;
  const long last = static_cast<long>(w) * (h - 1) - 2;
  long k = first;
  // The last byte a step reads is k + 15 + w + 1 <= last + w + 1 = w*h - 1.
  for (; k + 15 <= last; k += 16) {
    uint16x8_t lo[9], hi[9];
    for (int i = 0; i < 9; ++i) {
      const uint8x16_t v = vld1q_u8(img + k + off[i]);
      lo[i] = vmovl_u8(vget_low_u8(v));
      hi[i] = vmovl_u8(vget_high_u8(v));
    }
    vst1q_u16(mct + k, Codes8(lo));
    vst1q_u16(mct + k + 8, Codes8(hi));
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

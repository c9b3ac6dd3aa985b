// NEON body of the face census transform: 16 pixels per step. The method is
// that of mct_sse2.cc: the neighbourhood sum is divided by 9 once in 16-bit
// lanes, and the nine comparisons run on bytes (9p > S exactly when
// p > floor(S / 9)). vqdmulh computes (2 * S * 3641) >> 16 = (S * 7282) >> 16,
// exact for S <= 2295 and far from saturation.
#include <arm_neon.h>

#include <cstddef>

#include "detect/face/mct.h"

namespace {

constexpr int16_t kHalfDiv9 = 3641;  // 2 * 3641 = 7282; see above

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
    uint8x16_t v[9];
    for (int i = 0; i < 9; ++i) v[i] = vld1q_u8(img + k + off[i]);
    uint16x8_t slo = vaddl_u8(vget_low_u8(v[0]), vget_low_u8(v[1]));
    uint16x8_t shi = vaddl_u8(vget_high_u8(v[0]), vget_high_u8(v[1]));
    for (int i = 2; i < 9; ++i) {
      slo = vaddw_u8(slo, vget_low_u8(v[i]));
      shi = vaddw_u8(shi, vget_high_u8(v[i]));
    }
    const int16x8_t mlo = vqdmulhq_n_s16(vreinterpretq_s16_u16(slo), kHalfDiv9);
    const int16x8_t mhi = vqdmulhq_n_s16(vreinterpretq_s16_u16(shi), kHalfDiv9);
    const uint8x16_t m = vcombine_u8(vqmovun_s16(mlo), vqmovun_s16(mhi));
    uint8x16_t low = vdupq_n_u8(0);
    for (int i = 0; i < 8; ++i)
      low = vorrq_u8(low, vandq_u8(vcgtq_u8(v[i], m), vdupq_n_u8(static_cast<uint8_t>(1u << i))));
    uint8x16x2_t codes;
    codes.val[0] = low;
    codes.val[1] = vandq_u8(vcgtq_u8(v[8], m), vdupq_n_u8(1));
    // Interleaved low and high bytes are the 16-bit codes (little-endian).
    vst2q_u8(reinterpret_cast<uint8_t*>(mct + k), codes);
  }
  mct_fd_interior_C(img, w, k, last, mct);
  mct_fd_replicate_border(mct, w, h);
}

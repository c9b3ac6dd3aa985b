// Sphere warping of a circle around a face, an eye or the mouth. The warp
// is computed backwards: each output pixel in the circle samples the source
// at a displaced position (units of 2^-18 pixel) with an 11-bit bilinear
// blend. Intermediate products are 64-bit: at full strength the bulge gain
// (strength * 75 * e) and positions times 2^18 leave the 32-bit range.
#include <algorithm>

#include "effects/warp/mi_warp.h"

// The weights on each axis add up to 2048, so the four products carry a factor of 2^22, which the
// shift removes. With fx = 1024, fy = 0, tl = 100 and tr = 200 the sum is 307200 * 2048, giving
// 150. Four samples of 255 still fit a 32-bit int.
int Bilinear_Fixed(int fx, int fy, int tl, int tr, int bl, int br) {
  return (((fx * br + (2048 - fx) * bl) * fy + (fx * tr + (2048 - fx) * tl) * (2048 - fy)) >> 22) &
         255;
}

void mi_unpack_rgb888(uint32_t v, int* r, int* g, int* b) {
  *r = (v >> 16) & 255;
  *g = (v >> 8) & 255;
  *b = v & 255;
}

// The parts are ORed without masking, so each must already be 0..255. Alpha is forced to 255.
uint32_t mi_pack_rgb888(int r, int g, int b) {
  return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

// Blends each colour channel separately so that no carry crosses channels; the alpha of the four
// sources is dropped.
uint32_t Bilinear_Fixed_ARGB(int fx, int fy, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
  int c[4][3];
  mi_unpack_rgb888(tl, &c[0][0], &c[0][1], &c[0][2]);
  mi_unpack_rgb888(tr, &c[1][0], &c[1][1], &c[1][2]);
  mi_unpack_rgb888(bl, &c[2][0], &c[2][1], &c[2][2]);
  mi_unpack_rgb888(br, &c[3][0], &c[3][1], &c[3][2]);
  int o[3];
  for (int k = 0; k < 3; ++k) o[k] = Bilinear_Fixed(fx, fy, c[0][k], c[1][k], c[2][k], c[3][k]);
  return mi_pack_rgb888(o[0], o[1], o[2]);
}

namespace {

// Source sample of output pixel (px, py): integer position and fractions.
struct Sample {
  int x0, y0, x1, y1;  // clamped neighbour columns/rows
  int fx, fy;
};

// Walks the clip rectangle and calls put(px, py, sample) for every pixel of
// the circle.
template <typename Put>
void WarpCircle(int W, int H, int cx, int cy, int r, int s, caFaceROI clip, Put put) {
  // A rejected call leaves the output untouched. The radius check also keeps R2 above zero for the
  // division below, and a centre inside the image keeps cx and cy non-negative.
  if (cx < 0 || cx >= W || cy < 0 || cy >= H || r < 1 || s < -100 || s > 100 || clip.height < 0)
    return;
  // The circle reaches about 1.4 times r: r = 100 gives R2 = 19531, a distance of almost 140. A
  // clip square of half-width r therefore loses only its extreme corners.
  const int64_t R2 = (static_cast<int64_t>(r) * r * 500 + 128) >> 8;
  const int64_t inv = (int64_t{1} << 30) / R2;
  const int xb = std::max(clip.x, 0);
  const int xe = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(clip.x) + clip.width, W - 1));
  const int yb = std::max(clip.y, 0);
  const int ye = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(clip.y) + clip.height, H - 1));
  for (int py = yb; py <= ye; ++py) {
    const int64_t dy = py - cy;
    for (int px = xb; px <= xe; ++px) {
      const int64_t dx = px - cx;
      const int64_t q = dx * dx + dy * dy;
      if (q > R2) continue;
      // Scales q from 0..R2 to a table index without a division per pixel. For R2 = 19531, inv is
      // 54976 and q = 10000 gives index 131. The cap matters when R2 divides 2^30 exactly: r = 1
      // gives R2 = 2, and q = 2 would yield 256.
      const int t = static_cast<int>(std::min<int64_t>((q * inv) >> 22, 255));
      const int64_t e = EXP_n7[t] >> 7;
      int64_t sx, sy;
      int fx, fy;
      if (s >= 0) {
        const int64_t k = (s * 75 * e) >> 12;
        const int64_t D = k + (1 << 18);
        // X / D is the mean of px and cx weighted 2^18 to k, so sampling moves towards the centre
        // and the content grows. With k = 2^18, px = 110 and cx = 100 the source column is 105.
        const int64_t X = static_cast<int64_t>(px) * (1 << 18) + cx * k;
        const int64_t Y = static_cast<int64_t>(py) * (1 << 18) + cy * k;
        sx = X / D;
        sy = Y / D;
        // Turns the remainder into an 11-bit fraction through one reciprocal shared by both axes.
        // The remainder is below D, so the result stays below 2048.
        const int64_t invD = (int64_t{1} << 30) / D;
        fx = static_cast<int>(((X - sx * D) * invD) >> 19);
        fy = static_cast<int>(((Y - sy * D) * invD) >> 19);
      } else {
        // The factor -30 cancels the sign of s. The offset is added away from the centre, so
        // content shrinks: k = 65536 and dx = 10 sample 2.5 pixels further out.
        const int64_t k = (s * -30 * e) >> 12;
        const int64_t X = static_cast<int64_t>(px) * (1 << 18) + dx * k;
        const int64_t Y = static_cast<int64_t>(py) * (1 << 18) + dy * k;
        // X can be negative here; shift and mask agree on rounding down, so -0.5 pixel becomes
        // column -1 with fraction 1024.
        sx = X >> 18;
        sy = Y >> 18;
        fx = static_cast<int>((X >> 7) & 2047);
        fy = static_cast<int>((Y >> 7) & 2047);
      }
      // Samples beyond the border repeat the edge pixel.
      auto cl = [](int64_t v, int hi) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, 0), hi)); };
      Sample smp{cl(sx, W - 1), cl(sy, H - 1), cl(sx + 1, W - 1), cl(sy + 1, H - 1), fx, fy};
      put(px, py, smp);
    }
  }
}

}  // namespace

// Only pixels inside the circle are written, so dst must already hold the picture. It must not
// share memory with src, because later pixels would sample warped ones.
void mi_sphericity_PLANAR(const unsigned char* src, unsigned char* dst, int W, int H, int cx,
                          int cy, int r, int strength, caFaceROI clip, int) {
  if (!src || !dst || W <= 0 || H <= 0) return;
  const int64_t plane = static_cast<int64_t>(W) * H;
  WarpCircle(W, H, cx, cy, r, strength, clip, [&](int px, int py, const Sample& m) {
    const int64_t o = static_cast<int64_t>(py) * W + px;
    const int64_t tl = static_cast<int64_t>(m.y0) * W + m.x0, tr = static_cast<int64_t>(m.y0) * W + m.x1;
    const int64_t bl = static_cast<int64_t>(m.y1) * W + m.x0, br = static_cast<int64_t>(m.y1) * W + m.x1;
    for (int c = 0; c < 3; ++c) {
      const unsigned char* p = src + c * plane;
      dst[c * plane + o] = static_cast<unsigned char>(Bilinear_Fixed(m.fx, m.fy, p[tl], p[tr], p[bl], p[br]));
    }
  });
}

void mi_sphericity_PACK(const unsigned char* src, unsigned char* dst, int W, int H, int cx,
                        int cy, int r, int strength, caFaceROI clip, int) {
  if (!src || !dst || W <= 0 || H <= 0) return;
  WarpCircle(W, H, cx, cy, r, strength, clip, [&](int px, int py, const Sample& m) {
    const int64_t o = 3 * (static_cast<int64_t>(py) * W + px);
    const int64_t tl = 3 * (static_cast<int64_t>(m.y0) * W + m.x0), tr = 3 * (static_cast<int64_t>(m.y0) * W + m.x1);
    const int64_t bl = 3 * (static_cast<int64_t>(m.y1) * W + m.x0), br = 3 * (static_cast<int64_t>(m.y1) * W + m.x1);
    for (int c = 0; c < 3; ++c)
      dst[o + c] = static_cast<unsigned char>(
          Bilinear_Fixed(m.fx, m.fy, src[tl + c], src[tr + c], src[bl + c], src[br + c]));
  });
}

void mi_sphericity_ARGB(const uint32_t* src, uint32_t* dst, int W, int H, int cx, int cy, int r,
                        int strength, caFaceROI clip, int) {
  if (!src || !dst || W <= 0 || H <= 0) return;
  WarpCircle(W, H, cx, cy, r, strength, clip, [&](int px, int py, const Sample& m) {
    dst[static_cast<int64_t>(py) * W + px] = Bilinear_Fixed_ARGB(
        m.fx, m.fy, src[static_cast<int64_t>(m.y0) * W + m.x0], src[static_cast<int64_t>(m.y0) * W + m.x1],
        src[static_cast<int64_t>(m.y1) * W + m.x0], src[static_cast<int64_t>(m.y1) * W + m.x1]);
  });
}

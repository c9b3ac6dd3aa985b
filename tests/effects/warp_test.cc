/*
 * Checks the fixed-point circular warp from the inside out: first its fall-off table and bilinear
 * sampler against known values, then whole pictures through the planar, packed and ARGB calls, and
 * last the calls that take a face record. Tests on random pictures fill the destination with other
 * data than the source and keep a copy, so a pixel written outside the circle, or by a rejected
 * call, shows up as a difference.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/warp/mi_warp.h"

TEST(MiWarp, FallOffCurve) {
  EXPECT_EQ(EXP_n7[0], 66974646);
  EXPECT_EQ(EXP_n7[32], 27972792);
  EXPECT_EQ(EXP_n7[128], 2019149);
  EXPECT_EQ(EXP_n7[192], 339560);
  EXPECT_EQ(EXP_n7[240], 56214);
  EXPECT_EQ(EXP_n7[255], 18969);
  for (int t = 0; t < 256; ++t) {
    if (t < 255) {
      ASSERT_GT(EXP_n7[t], EXP_n7[t + 1]) << t;
    }
    // The table has 26 fractional bits (67108864 = 2^26). At t = 128 the ideal is about 2022459
    // against the stored 2019149, a ratio of 0.9984, which only just fits the 0.002 tolerance.
    double ideal = 0.998 * 67108864.0 * std::exp(-7.0 * t / 256.0);
    if (t <= 128) {
      ASSERT_NEAR(EXP_n7[t] / ideal, 1.0, 0.002) << t;
    }
    if (t >= 160) {
      ASSERT_LT(EXP_n7[t], ideal) << t;  // faster toward the rim
    }
  }
}

TEST(MiWarp, BilinearFixed) {
  EXPECT_EQ(Bilinear_Fixed(0, 0, 17, 200, 201, 202), 17);
  // Fractions count in 2048ths and the result is cut, not rounded: 255 * 2047 / 2048 = 254.87
  // gives 254, and the half-way case below, 255 * 3 / 4 = 191.25, gives 191.
  EXPECT_EQ(Bilinear_Fixed(2047, 0, 0, 255, 0, 0), 254);
  EXPECT_EQ(Bilinear_Fixed(1024, 1024, 0, 255, 255, 255), 191);
  EXPECT_EQ(Bilinear_Fixed_ARGB(0, 0, 0x00123456u, 0, 0, 0), 0xFF123456u);
}

namespace {

struct Pics {
  int W, H;
  std::vector<unsigned char> planar, packed;
  std::vector<uint32_t> argb;
};

Pics Random(int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  Pics p{W, H, std::vector<unsigned char>(3 * W * H), std::vector<unsigned char>(3 * W * H),
         std::vector<uint32_t>(W * H)};
  for (int i = 0; i < W * H; ++i) {
    int c[3] = {static_cast<int>(rng() & 255), static_cast<int>(rng() & 255),
                static_cast<int>(rng() & 255)};
    for (int k = 0; k < 3; ++k) {
      p.planar[k * W * H + i] = static_cast<unsigned char>(c[k]);
      p.packed[3 * i + k] = static_cast<unsigned char>(c[k]);
    }
    // Alpha 0x40 marks a pixel the warp has not written, because written pixels come out with
    // alpha 255.
    p.argb[i] = (0x40u << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
  }
  return p;
}

}  // namespace

TEST(MiWarp, LayoutsAgreeAndOnlyTheCircleChanges) {
  const int W = 61, H = 47, cx = 30, cy = 22, r = 12;
  const caFaceROI clip{cx - 20, cy - 20, 40, 40};
  // The warp reaches past r: 500 / 256 is about 1.95, so the radius grows by about 1.4. For r = 12
  // this is 72128 >> 8 = 281, a reach of 16 whole pixels along an axis.
  const int R2 = (r * r * 500 + 128) >> 8;
  Pics src = Random(W, H, 3);
  for (int s : {100, 37, -1, -100}) {
    Pics dst = Random(W, H, 99);  // differs from src everywhere it is kept
    Pics before = dst;
    mi_sphericity_PLANAR(src.planar.data(), dst.planar.data(), W, H, cx, cy, r, s, clip, 0);
    mi_sphericity_PACK(src.packed.data(), dst.packed.data(), W, H, cx, cy, r, s, clip, 0);
    mi_sphericity_ARGB(src.argb.data(), dst.argb.data(), W, H, cx, cy, r, s, clip, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        // Both clip edges are inclusive, so a clip of width 40 spans 41 columns.
        const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= R2 &&
                            x >= clip.x && x <= clip.x + clip.width && y >= clip.y &&
                            y <= clip.y + clip.height;
        const uint32_t a = dst.argb[i];
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(dst.planar[k * W * H + i], dst.packed[3 * i + k]) << s << " " << x << "," << y;
          ASSERT_EQ(dst.planar[k * W * H + i], (a >> (16 - 8 * k)) & 255) << s;
        }
        if (!inside) {
          ASSERT_EQ(a, before.argb[i]) << s << " " << x << "," << y;
          ASSERT_EQ(dst.packed[3 * i], before.packed[3 * i]);
        } else {
          ASSERT_EQ(a >> 24, 255u);
        }
      }
    // The centre samples itself.
    EXPECT_EQ(dst.argb[cy * W + cx] & 0xFFFFFF, src.argb[cy * W + cx] & 0xFFFFFF) << s;
  }
}

TEST(MiWarp, BulgePullsTowardCentrePinchPushesOut) {
  const int W = 100, H = 60, cx = 50, cy = 30, r = 20;
  std::vector<unsigned char> src(3 * W * H);
  // The value is twice the column, at most 198, so it fits a byte and tells which column was
  // sampled. Right of the centre, a smaller value means a sample taken nearer to the centre.
  for (int i = 0; i < W * H; ++i)
    for (int k = 0; k < 3; ++k) src[3 * i + k] = static_cast<unsigned char>(2 * (i % W));
  auto run = [&](int s) {
    std::vector<unsigned char> dst = src;
    mi_sphericity_PACK(src.data(), dst.data(), W, H, cx, cy, r, s, caFaceROI{0, 0, W, H}, 0);
    return dst;
  };
  auto bulge = run(80), pinch = run(-80), none = run(0);
  EXPECT_EQ(none, src);
  for (int x = cx + 1; x < cx + r; ++x) {
    const int i = 3 * (cy * W + x);
    EXPECT_LT(bulge[i], src[i]) << x;
    EXPECT_GT(pinch[i], src[i]) << x;
  }
  // Hand-evaluated bulge pixel (60, 30), s = 80: q = 100, R2 = 781,
  // t = (100 * 1374839) >> 22 = 32, e = 27972792 >> 7 = 218537,
  // k = (80 * 75 * 218537) >> 12 = 320122, D = 582266,
  // X = 60 * 2^18 + 50 * 320122 = 31734740 -> sx = 54,
  // fx = ((X - 54 D) * (2^30 / D)) >> 19 = (292376 * 1844) >> 19 = 1028,
  // Y = 30 D -> fy = 0; value = (1028 * 110 + 1020 * 108) >> 11 = 109.
  EXPECT_EQ(bulge[3 * (cy * W + 60)], 109);
}

TEST(MiWarp, InvalidArgumentsDrawNothing) {
  const int W = 32, H = 32;
  Pics src = Random(W, H, 1), dst = Random(W, H, 2);
  const Pics before = dst;
  const caFaceROI clip{0, 0, 31, 31};
  // Each row breaks one rule: strength beyond 100 either way, radius 0, a centre left of the
  // picture, a centre at y = 32 = H, and a negative clip height.
  const struct { int cx, cy, r, s; caFaceROI clip; } cases[] = {
      {16, 16, 8, 101, clip}, {16, 16, 8, -101, clip}, {16, 16, 0, 50, clip},
      {-1, 16, 8, 50, clip},  {16, 32, 8, 50, clip},   {16, 16, 8, 50, {0, 0, 31, -1}}};
  for (const auto& c : cases) {
    mi_sphericity_PLANAR(src.planar.data(), dst.planar.data(), W, H, c.cx, c.cy, c.r, c.s, c.clip, 0);
    mi_sphericity_ARGB(src.argb.data(), dst.argb.data(), W, H, c.cx, c.cy, c.r, c.s, c.clip, 0);
  }
  EXPECT_EQ(dst.planar, before.planar);
  EXPECT_EQ(dst.argb, before.argb);

  // Engine-record entry points: eyes with rightX <= leftX give radius 0;
  // a face index beyond the arrays and an unknown layout do nothing.
  caFaceROI face{8, 8, 16, 16}, mouth{10, 20, 8, 4};
  caEyeROI eye{20, 12, 12, 12};
  SMyPoint2 mp{16, 22};
  FaceEngineInfo info{};
  info.nMaxFace = 1;
  info.nFaceNum = 1;
  info.prcFace = &face;
  info.pEye = &eye;
  info.prcMouth = &mouth;
  info.pptMouth = &mp;
  RunEyeWarping(src.planar.data(), W, H, info, 0, dst.planar.data(), 100, 0);
  RunFaceWarping(src.planar.data(), W, H, info, 1, dst.planar.data(), 100, 0);
  RunFaceWarping(src.planar.data(), W, H, info, 0, dst.planar.data(), 100, 2);
  RunEyeWarping_ARGB(src.argb.data(), W, H, info, 0, dst.argb.data(), 100);
  EXPECT_EQ(dst.planar, before.planar);
  EXPECT_EQ(dst.argb, before.argb);
  RunMouthWarping_ARGB(src.argb.data(), W, H, info, 0, dst.argb.data(), 100);
  // The mouth call is the valid one of the group, which shows that the record itself is usable and
  // that the earlier calls were refused for their own arguments.
  EXPECT_NE(dst.argb[22 * W + 16], before.argb[22 * W + 16]);
  EXPECT_EQ(dst.argb[22 * W + 10], before.argb[22 * W + 10]);  // 6 > 1.4 * 4
}

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "effects/beauty/FBT_beauty.h"
#include "support/bitexact.h"

namespace {

// NV12-style frame (format 512) with uniform chroma.
std::vector<unsigned char> Frame420(int W, int H, int y, int cb, int cr, int fmt = 512) {
  std::vector<unsigned char> f(W * H + 2 * (W / 2) * ((H + 1) / 2), static_cast<unsigned char>(y));
  for (size_t i = W * H; i + 1 < f.size(); i += 2) {
    f[i] = static_cast<unsigned char>(fmt == 512 ? cb : cr);
    f[i + 1] = static_cast<unsigned char>(fmt == 512 ? cr : cb);
  }
  return f;
}

std::vector<unsigned char> Frame422(int W, int H, int y, int cb, int cr, int fmt) {
  std::vector<unsigned char> f(2 * W * H);
  for (int p = 0; p < W * H; p += 2) {
    f[2 * p] = f[2 * p + 2] = static_cast<unsigned char>(y);
    f[2 * p + 1] = static_cast<unsigned char>(fmt == 16 ? cb : cr);
    f[2 * p + 3] = static_cast<unsigned char>(fmt == 16 ? cr : cb);
  }
  return f;
}

std::vector<unsigned char> FrameOf(int fmt, int W, int H, int y, int cb, int cr) {
  return fmt == 16 || fmt == 32 ? Frame422(W, H, y, cb, cr, fmt) : Frame420(W, H, y, cb, cr, fmt);
}

}  // namespace

TEST(FbtSkin, ChromaBoundsInclusiveInEveryLayout) {
  struct Case { int cb, cr, skin; } cases[] = {
      {77, 173, 1}, {127, 133, 1}, {100, 150, 1}, {76, 150, 0},
      {128, 150, 0}, {100, 132, 0}, {100, 174, 0}};
  for (int fmt : {16, 32, 512, 768}) {
    for (const Case& c : cases) {
      auto f = FrameOf(fmt, 8, 4, 50, c.cb, c.cr);
      for (int p : {0, 1, 5, 8 + 3, 31})
        EXPECT_EQ(FBT_IsSkin(f.data(), p, 8, 4, fmt), c.skin)
            << "fmt " << fmt << " cb " << c.cb << " cr " << c.cr << " p " << p;
    }
  }
  // Pixels of one 2x2 block share the answer; the next block does not.
  auto f = Frame420(8, 4, 50, 0, 0);
  f[8 * 4 + 2] = 100;  // block (1, 0): Cb
  f[8 * 4 + 3] = 150;  //               Cr
  for (int p : {2, 3, 10, 11}) EXPECT_EQ(FBT_IsSkin(f.data(), p, 8, 4, 512), 1) << p;
  for (int p : {1, 4, 18}) EXPECT_EQ(FBT_IsSkin(f.data(), p, 8, 4, 512), 0) << p;
}

TEST(FbtSkin, OddSizedFramesReadOnlyTheirOwnChroma) {
  // The frame ends at a page boundary: a 4:2:0 frame has W * H luminance
  // bytes and (H / 2) rows of (W / 2) chroma pairs, a packed 4:2:2 frame
  // 2 * W * H bytes. The last row or column of an odd size, and the lone
  // last pixel of a packed frame, take the chroma of the block before.
  struct Size { int w, h; } sizes[] = {{7, 5}, {8, 5}, {7, 4}, {64, 47}, {3, 2}, {2, 3}, {1, 3}};
  for (int fmt : {16, 32, 512, 768})
    for (const Size& z : sizes) {
      const size_t wh = size_t(z.w) * z.h;
      const bool packed = fmt == 16 || fmt == 32;
      const size_t bytes = packed ? 2 * wh : wh + 2 * size_t(z.w / 2) * (z.h / 2);
      lftest::GuardedBuffer f(bytes);
      std::memset(f.data(), 60, bytes);
      // Skin chroma everywhere (Cb 100, Cr 150), in the layout's order.
      if (packed) {
        for (size_t k = 0; 4 * k + 3 < bytes; ++k) {
          f.data()[4 * k + 1] = fmt == 16 ? 100 : 150;
          f.data()[4 * k + 3] = fmt == 16 ? 150 : 100;
        }
      } else {
        for (size_t i = wh; i + 1 < bytes; i += 2) {
          f.data()[i] = fmt == 512 ? 100 : 150;
          f.data()[i + 1] = fmt == 512 ? 150 : 100;
        }
      }
      const bool hasChroma = packed ? wh >= 2 : (z.w >= 2 && z.h >= 2);
      for (int p = 0; p < int(wh); ++p)
        ASSERT_EQ(FBT_IsSkin(f.data(), p, z.w, z.h, fmt), hasChroma ? 1 : 0)
            << "fmt " << fmt << " " << z.w << "x" << z.h << " p " << p;
    }
}

TEST(FbtRun, OddHeightSemiPlanarFrameWidensToTheLastRowInsideTheFrame) {
  // 64 x 47, all skin: the downward scan of the one face reaches the last
  // row, whose chroma row does not exist (23 chroma rows).
  const int W = 64, H = 47;
  const size_t bytes = size_t(W) * H + 2 * size_t(W / 2) * (H / 2);
  for (int fmt : {512, 768}) {
    lftest::GuardedBuffer f(bytes);
    std::memset(f.data(), 120, W * H);
    for (size_t i = size_t(W) * H; i + 1 < bytes; i += 2) {
      f.data()[i] = fmt == 512 ? 100 : 150;
      f.data()[i + 1] = fmt == 512 ? 150 : 100;
    }
    int eyeFound = 1;
    // The box made from the eyes is (20, 13, 20, 20), enlarged to rows
    // 9..36: one step of 10 reaches row 46.
    caFaceROI face{0, 0, 0, 0};
    caEyeROI eye{25, 15, 35, 15};
    FaceEngineInfo info{};
    info.nFaceNum = 1;
    info.pbEyeFound = &eyeFound;
    info.prcFace = &face;
    info.pEye = &eye;
    caApp_InitFaceBeautyPlus(&info, 1, 3);
    ASSERT_EQ(caApp_RunFaceBeautyPlus(f.data(), f.data(), W, H, &info, fmt), 1);
    // Skin all the way down: the filter region reaches the frame's last row.
    EXPECT_EQ(g_FBTCandidateROI.y + g_FBTCandidateROI.height, H - 1) << fmt;
  }
}

TEST(FbtWiden, CoverageRules) {
  struct Case {
    int W, H, skin;
    caFaceROI in, out;
  } cases[] = {
      // No skin: enlarged by w/5, then one last step of 10 on each side.
      {200, 200, 0, {80, 80, 40, 40}, {62, 62, 76, 76}},
      // All skin: each side stops at the largest multiple of 10 <= w (20).
      {400, 400, 1, {100, 100, 25, 25}, {75, 75, 75, 75}},
      // Left edge: x stays 0 with the full enlarged width, no step left.
      {100, 200, 0, {0, 50, 40, 40}, {0, 32, 66, 76}},
      {80, 200, 0, {0, 50, 40, 40}, {0, 32, 66, 76}},
      // ... and is cut to W - 1 - x only within 10 pixels of the right edge.
      {75, 200, 0, {0, 50, 40, 40}, {0, 32, 74, 76}},
  };
  for (const Case& c : cases) {
    auto f = Frame420(c.W, c.H, 90, c.skin ? 100 : 30, c.skin ? 150 : 30);
    caFaceROI b = c.in;
    FBT_GetMoreWideFaceRange(&b, 1, c.H, c.W, 2, f.data(), 512);
    EXPECT_EQ(b.x, c.out.x) << c.W;
    EXPECT_EQ(b.y, c.out.y) << c.W;
    EXPECT_EQ(b.width, c.out.width) << c.W;
    EXPECT_EQ(b.height, c.out.height) << c.W;
  }
  auto f = Frame420(64, 48, 90, 100, 150);
  caFaceROI two[2] = {{10, 10, 8, 8}, {30, 30, 8, 8}};
  FBT_GetMoreWideFaceRange(two, 2, 48, 64, 3, f.data(), 512);
  EXPECT_EQ(two[0].width, 64);
  EXPECT_EQ(two[0].height, 48);
  EXPECT_EQ(two[1].x, 30);
  FBT_GetMoreWideFaceRange(two, 2, 48, 64, 1, f.data(), 512);
  EXPECT_EQ(two[1].width, 8);
}

TEST(FbtWiden, SkinStopsWhereItEnds) {
  // Skin in rows 20..79, columns 70..139 (a neck above the box): the
  // upward scan follows it, the sideways scans stop after one last step.
  const int W = 200, H = 200;
  auto f = Frame420(W, H, 90, 30, 30);
  for (int y = 20; y < 80; y += 2)
    for (int x = 70; x < 140; x += 2) {
      size_t c = W * H + 2 * ((x >> 1) + (y >> 1) * (W / 2));
      f[c] = 100;
      f[c + 1] = 150;
    }
  caFaceROI b{80, 80, 50, 50};  // enlarged: (70, 70, 70, 70)
  FBT_GetMoreWideFaceRange(&b, 1, H, W, 2, f.data(), 512);
  // Rows 70, 60, ..., 20 are skin; the extension stops at 50 = the face
  // width although row 20 is still skin.
  EXPECT_EQ(b.y, 20);
  EXPECT_EQ(b.x, 50);
  EXPECT_EQ(b.width, 110);
}

namespace {

// Direct evaluation of the filter for one region: window counts from the
// sampled bins without any integral histogram or tiling.
void ReferenceFilter(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                     caFaceROI b, int r, int seg, int fmt) {
  const int* L = RangeLUT1024 + seg + 255;
  const int s = ((40 * b.width) >> 13) + 1, D = DIV_LUT[s];
  const int nr = (((b.height - 1) * D) >> 13) + 1, nc = (((b.width - 1) * D) >> 13) + 1;
  std::vector<int> S(nr * nc);
  for (int i = 0; i < nr; ++i)
    for (int j = 0; j < nc; ++j) S[i * nc + j] = yPlane[(b.y + i * s) * W + b.x + j * s] >> 3;
  const int cx = b.x + (b.width >> 1), cy = b.y + (b.height >> 1);
  const long long dim = 1LL * b.width * b.height;
  const long long hh = b.height >> 1;
  const long long wmin = (7 * ((hh * hh * 256) / dim)) >> 3;
  std::vector<unsigned char> out(frame, frame + (fmt == 16 || fmt == 32 ? 2 : 1) * W * H);
  for (int row = r; row < b.height - r; row += s)
    for (int col = r; col < b.width - r; col += s) {
      int r1 = ((row - r) * D) >> 13, r2 = ((row + r) * D) >> 13;
      int c1 = ((col - r) * D) >> 13, c2 = ((col + r) * D) >> 13;
      long long hw[32] = {0};
      for (int i = r1 + 1; i <= r2; ++i)
        for (int j = c1 + 1; j <= c2; ++j) hw[S[i * nc + j]]++;
      for (int ry = row; ry < std::min(row + s, b.height - r); ++ry)
        for (int rx = col; rx < std::min(col + s, b.width - r); ++rx) {
          int px = b.x + rx, py = b.y + ry, p = py * W + px;
          if (!FBT_IsSkin(frame, p, W, H, fmt)) continue;
          int Y = yPlane[p];
          long long num = 0, den = 0;
          for (int k = 0; k < 32; ++k) {
            num += L[Y - 8 * k] * hw[k] * 8 * k;
            den += L[Y - 8 * k] * hw[k];
          }
          int F = den ? static_cast<int>(num / den) : Y;
          long long d2 = ((1LL * (py - cy) * (py - cy) + 1LL * (px - cx) * (px - cx)) * 256) / dim;
          long long a = ((wmin - ((7 * d2) >> 3)) * 256) / wmin;
          if (a < 0) a = 0;
          int v = (Y + static_cast<int>((a * (F - Y)) >> 8)) & 255;
          if (std::abs(v - Y) > 30) v = static_cast<int>(Y * 0.91);
          out[fmt == 16 || fmt == 32 ? 2 * p : p] = static_cast<unsigned char>(v);
        }
    }
  std::memcpy(frame, out.data(), out.size());
}

size_t FirstDiff(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size();
}

}  // namespace

TEST(FbtFilter, MatchesDirectWindowCountsForEveryTiling) {
  std::mt19937 rng(7);
  struct Case { int W, H; caFaceROI box; int r, seg, fmt; } cases[] = {
      {160, 120, {10, 8, 130, 100}, 2, 0, 512},     // s = 1
      {640, 480, {20, 30, 600, 420}, 11, 1533, 768},  // s = 3, several tiles
      {320, 200, {5, 5, 300, 181}, 6, 511, 16},     // s = 2, packed
      {90, 64, {3, 3, 80, 57}, 1, 1022, 32},
  };
  for (const Case& c : cases) {
    const bool packed = c.fmt == 16 || c.fmt == 32;
    std::vector<unsigned char> base = FrameOf(c.fmt, c.W, c.H, 0, 100, 150);
    std::vector<unsigned char> yp(c.W * c.H);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        // Smooth shading plus noise and a few non-skin blocks.
        yp[y * c.W + x] = static_cast<unsigned char>(60 + (x + y) % 120 + rng() % 24);
        size_t p = y * c.W + x;
        if (packed) base[2 * p] = yp[p];
        else base[p] = yp[p];
      }
    for (int k = 0; k < 40; ++k) {
      int p = static_cast<int>(rng() % (c.W * c.H)) & ~1;
      if (packed) base[2 * p + 1] = 20;
      else base[c.W * c.H + 2 * (((p % c.W) >> 1) + ((p / c.W) >> 1) * (c.W / 2))] = 20;
    }
    std::vector<unsigned char> want = base;
    ReferenceFilter(want.data(), yp.data(), c.W, c.H, c.box, c.r, c.seg, c.fmt);
    ASSERT_NE(FirstDiff(want, base), base.size()) << "reference changed nothing";
    for (int maxw : {400, 37, 1000}) {
      MAXW = maxw;
      MAXH = maxw == 37 ? 45 : 560;
      std::vector<unsigned char> got = base;
      FBT_ApplySoftenFilter(got.data(), yp.data(), c.H, c.W, c.r, c.seg, 32, &c.box, 1, c.fmt);
      EXPECT_EQ(FirstDiff(got, want), want.size()) << "W " << c.W << " MAXW " << maxw;
    }
    MAXW = 400;
    MAXH = 560;
  }
}

TEST(FbtFilter, UniformSkinMovesToBinValueNearCentreOnly) {
  const int W = 120, H = 120;
  for (int Y : {100, 96}) {
    auto f = Frame420(W, H, Y, 100, 150);
    auto orig = f;
    caFaceROI b{10, 10, 100, 100};
    FBT_ApplySoftenFilter(f.data(), orig.data(), H, W, 3, 0, 32, &b, 1, 512);
    EXPECT_EQ(f[60 * W + 60], 8 * (Y >> 3)) << Y;  // centre, alpha 256
    EXPECT_EQ(f[96 * W + 96], Y);                  // past half the height
    EXPECT_EQ(f[12 * W + 60], Y);                  // within r of the border
    EXPECT_EQ(0, std::memcmp(f.data() + W * H, orig.data() + W * H, f.size() - W * H));
    for (int p = 0; p < W * H; ++p) ASSERT_LE(orig[p] - f[p], 7) << p;
  }
}

TEST(FbtFilter, RadiusAndWeightsPerLevel) {
  caFaceROI b{0, 0, 520, 10};  // r0 = 10
  int r = -5;
  EXPECT_EQ(FBT_SetFilterRadius(&b, &r, 0), -1);
  EXPECT_EQ(r, -5);
  const int offs[] = {0, 511, 1022, 1533, 1533}, radii[] = {10, 10, 10, 10, 15};
  for (int level = 1; level <= 5; ++level) {
    EXPECT_EQ(FBT_SetFilterRadius(&b, &r, level), offs[level - 1]);
    EXPECT_EQ(r, radii[level - 1]);
  }
  b.width = 30;  // r0 = max(1, 0)
  FBT_SetFilterRadius(&b, &r, 5);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(RangeLUT1024[255], 1024);
  EXPECT_EQ(RangeLUT1024[0], 1);
  EXPECT_EQ(RangeLUT1024[1533 + 255 + 13], 609);  // round(1024 exp(-169 / 325.125))
  EXPECT_EQ(DIV_LUT[0], 8192);
  EXPECT_EQ(DIV_LUT[3], 2730);
  EXPECT_EQ(DIV_LUT[400], 20);
}

TEST(FbtRun, EyeRegionsNoseAndModeGate) {
  const int W = 400, H = 400;
  int eyeFound = 1;
  caFaceROI face{0, 0, 10, 10};
  caEyeROI eye{100, 100, 160, 100};
  FaceEngineInfo info{};
  info.nFaceNum = 1;
  info.pbEyeFound = &eyeFound;
  info.prcFace = &face;
  info.pEye = &eye;
  auto f = Frame420(W, H, 100, 30, 30);
  caApp_InitFaceBeautyPlus(&info, 2, 1);
  caApp_RunFaceBeautyPlus(f.data(), f.data(), W, H, &info, 512);
  EXPECT_EQ(face.width, 10);  // mode 2 does nothing
  caApp_InitFaceBeautyPlus(&info, 1, 1);
  EXPECT_EQ(info.nBeautyLevel, 1);
  EXPECT_EQ(caApp_RunFaceBeautyPlus(f.data(), f.data(), W, H, &info, 512), 1);
  EXPECT_EQ(face.x, 70);
  EXPECT_EQ(face.y, 85);
  EXPECT_EQ(face.width, 120);
  EXPECT_EQ(face.height, 120);
  EXPECT_EQ(g_BeautyNoseX, 130);
  EXPECT_EQ(g_BeautyNoseY, 138);
  // Widened over no skin: 120 / 5 = 24 and one step of 10 on each side.
  EXPECT_EQ(g_FBTCandidateROI.x, 36);
  EXPECT_EQ(g_FBTCandidateROI.width, 188);
  // The other eye directions (upside down, quarter turns).
  struct Case { caEyeROI eye; caFaceROI region; } cases[] = {
      {{160, 100, 100, 100}, {70, -5, 120, 120}},  // may start above the frame
      {{100, 160, 100, 100}, {85, 70, 120, 120}},
      {{100, 100, 100, 160}, {2, 70, 113, 120}},
  };
  for (const Case& c : cases) {
    eye = c.eye;
    caApp_RunFaceBeautyPlus(f.data(), f.data(), W, H, &info, 512);
    EXPECT_EQ(face.x, c.region.x) << c.eye.leftX << "," << c.eye.leftY;
    EXPECT_EQ(face.y, c.region.y) << c.eye.leftX << "," << c.eye.leftY;
    EXPECT_EQ(face.width, c.region.width) << c.eye.leftX << "," << c.eye.leftY;
    EXPECT_EQ(face.height, c.region.height) << c.eye.leftX << "," << c.eye.leftY;
  }
  // Last case: dx = 0, dy = 60: (3 * (100 + trunc(-51.96)) + 100) / 4.
  EXPECT_EQ(g_BeautyNoseX, 61);
  EXPECT_EQ(g_BeautyNoseY, 130);
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/fd_geometry.h"
#include "imaging/enhance_lbp.h"
#include "lynface/imaging.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Plane(int w, int h, int (*f)(int x, int y)) {
  Bytes p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<unsigned char>(f(x, y));
  return p;
}

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes p(n);
  for (auto& v : p) v = static_cast<unsigned char>(rng());
  return p;
}

}  // namespace

TEST(EnhanceHistogram, EqualisationsByHand) {
  const unsigned char src[4] = {0, 0, 1, 3};
  unsigned char a[4], b[4], c[4] = {0, 0, 1, 3};
  __Histo_equalize(src, a, 4);
  __Histo_equalizeDark(src, b, 4);
  he_small(c, 2, 2);
  const unsigned char want[4] = {127, 127, 191, 255};  // cdf 2, 2, 3, 4 of 4
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i], want[i]);
    EXPECT_EQ(b[i], want[i]);
    EXPECT_EQ(c[i], want[i]);
  }
  const Bytes flat(50, 77);
  Bytes out(50);
  __Histo_equalize(flat.data(), out.data(), 50);
  EXPECT_EQ(out, Bytes(50, 255));
}

TEST(EnhanceHistogram, BackEqualisesOnlyDarkValues) {
  // Three values below 150 (cdf 2 at 10, 3 at 20) spread over 0..150.
  const unsigned char src[5] = {10, 10, 20, 200, 150};
  unsigned char dst[5];
  __Histo_equalizeBack(src, dst, 5);
  const unsigned char want[5] = {100, 100, 150, 200, 150};
  EXPECT_EQ(0, std::memcmp(dst, want, 5));
  const unsigned char bright[3] = {150, 151, 255};  // nothing to equalise, no division
  __Histo_equalizeBack(bright, dst, 3);
  EXPECT_EQ(0, std::memcmp(dst, bright, 3));
}

TEST(EnhanceHistogram, HeSmallLeavesWrappedCountAlone) {
  Bytes p = Random(256 * 256, 1);  // 65536 pixels: the 16-bit total is 0
  const Bytes before = p;
  he_small(p.data(), 256, 256);
  EXPECT_EQ(p, before);
}

TEST(EnhanceFilter, MeanWindowsAtBordersAndTruncation) {
  // 10x + 50y, plus 8 at (3, 3) so the centre mean is 120 + 8/9, truncated.
  Bytes src = Plane(5, 5, [](int x, int y) { return 10 * x + 50 * y; });
  src[3 * 5 + 3] += 8;
  Bytes dst(25, 0);
  __Mean_filter(src.data(), dst.data(), 5, 5, 3);
  const struct { int x, y, want; } cases[] = {
      {2, 2, 120},  // full 3x3 window
      {0, 0, 60},   // only (1, 1): row 0 and column 0 never enter
      {1, 1, 90},   // rows 1..2, columns 1..2
      {4, 4, 212},  // rows 3..4, columns 3..4: (210 * 4 + 8) / 4
      {4, 0, 85},   // row 1, columns 3..4
  };
  for (const auto& c : cases) EXPECT_EQ(dst[c.y * 5 + c.x], c.want) << c.x << "," << c.y;
  Bytes row(4, 9), untouched(4, 0xAA);
  __Mean_filter(row.data(), untouched.data(), 4, 1, 3);  // one row: no window
  EXPECT_EQ(untouched, Bytes(4, 0xAA));
  // Radius 0 (k 0, 1, 2): the output at (0, 0) would divide by a window of
  // zero rows and columns; refused like a one-row plane.
  for (int k : {0, 1, 2, -1}) {
    Bytes keep(25, 0xAA);
    __Mean_filter(src.data(), keep.data(), 5, 5, k);
    EXPECT_EQ(keep, Bytes(25, 0xAA)) << "k=" << k;
  }
}

TEST(EnhanceFilter, MedianWritesInteriorOnly) {
  const unsigned char src[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
  unsigned char dst[9];
  std::memset(dst, 0xAA, 9);
  __Median_filter(src, dst, 3, 3, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], i == 4 ? 5 : 0xAA) << i;

  Bytes p = Random(7 * 6, 2), out(7 * 6, 0xAA);
  __Median_filter(p.data(), out.data(), 7, 6, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      if (x < 2 || x > 4 || y < 2 || y > 3) {
        EXPECT_EQ(out[y * 7 + x], 0xAA);
        continue;
      }
      Bytes w;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) w.push_back(p[(y + dy) * 7 + x + dx]);
      std::sort(w.begin(), w.end());
      EXPECT_EQ(out[y * 7 + x], w[12]);
    }
}

// Level eyes 20 apart at (10, 20), (30, 20): origin (0, 5), one source pixel
// per column and about 1.0005 per row.
TEST(EnhanceAlign, AffineTransLevelEyes) {
  Bytes out(2000);
  const Bytes rows = Plane(60, 60, [](int, int y) { return 3 * y; });
  EXPECT_EQ(affine_trans(rows.data(), out.data(), 60, 60, 10, 20, 30, 20), 3600);
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 40; ++j) ASSERT_EQ(out[i * 40 + j], 15 + 3 * i) << i << "," << j;
  const Bytes cols = Plane(60, 60, [](int x, int) { return 3 * x; });
  affine_trans(cols.data(), out.data(), 60, 60, 10, 20, 30, 20);
  for (int i = 1; i < 50; ++i)
    for (int j = 0; j < 40; ++j) ASSERT_EQ(out[i * 40 + j], 3 * j) << i << "," << j;
}

// Eyes (20, 40), (30 further right): origin (5, 18), row 0 steps 1.5 source
// pixels per column over a plane of value 255 - 2x, so column j holds
// 245 - 3j. The column term is j * 0.05, then times dx: at j = 39 that is
// 58.50000000000001 (39 * 1.5 would be 58.5), just past the half pixel between
// 129 and 127, and the blend truncates to 127 rather than 128.
TEST(EnhanceAlign, AffineTransColumnTermRoundsAsWritten) {
  const Bytes p = Plane(100, 100, [](int x, int) { return 255 - 2 * x; });
  Bytes out(2000);
  affine_trans(p.data(), out.data(), 100, 100, 20, 40, 50, 40);
  for (int j = 0; j < 39; ++j) EXPECT_EQ(out[j], 245 - 3 * j) << j;
  EXPECT_EQ(out[39], 127);
}

TEST(EnhanceAlign, AffineTransOriginFollowsTilt) {
  const Bytes p = Plane(64, 40, [](int x, int y) { return x + 4 * y; });
  Bytes out(2000);
  affine_trans(p.data(), out.data(), 64, 40, 20, 24, 40, 20);  // left eye lower
  EXPECT_EQ(out[0], 7 + 4 * 11);
  affine_trans(p.data(), out.data(), 64, 40, 20, 20, 40, 24);  // left eye higher
  EXPECT_EQ(out[0], 13 + 4 * 3);
  Bytes cleared(2000, 0xAA);
  EXPECT_EQ(affine_trans(p.data(), cleared.data(), 64, 40, 20, 20, 20, 30), 64 * 40);
  EXPECT_EQ(cleared, Bytes(2000, 0));
}

// On a 60 x 40 plane rows 34.. of the level-eye crop sample the last row, whose
// lower neighbour lies past the plane: those 16 rows are skipped and the 1360
// written values are packed at the front.
TEST(EnhanceAlign, AffineTransSkipsPositionsPastThePlane) {
  const Bytes flat(60 * 40, 200);
  Bytes out(2000, 0xAA);
  affine_trans(flat.data(), out.data(), 60, 40, 10, 20, 30, 20);
  for (int k = 0; k < 2000; ++k) ASSERT_EQ(out[k], k < 1360 ? 200 : 0) << k;

  std::vector<int> mask(2000, 0);
  mask[0] = mask[5] = mask[49 * 40 + 39] = 1;  // the last one is skipped
  Bytes m(10, 0xAA);
  affine_trans_fr_with_mask(flat.data(), m.data(), 60, 40, 10, 20, 30, 20, 10, mask.data());
  EXPECT_EQ(m, Bytes({200, 200, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<int> all(2000, 1);
  Bytes bounded(8, 0x77);
  affine_trans_fr_with_mask(flat.data(), bounded.data(), 60, 40, 10, 20, 30, 20, 5, all.data());
  EXPECT_EQ(bounded, Bytes({200, 200, 200, 200, 200, 0x77, 0x77, 0x77}));
}

// The fixed-point crop with the detector's placement (columns n/4, row n/5)
// must give exactly the detector's patch.
TEST(EnhanceAlign, QuorMatchesDetectorPatch) {
  const struct { int w, h, n, x1, y1, x2, y2; } cases[] = {
      {80, 90, 110, 10, 20, 65, 20}, {64, 48, 40, 20, 30, 41, 24}, {33, 17, 21, 3, 2, 29, 15},
      {50, 50, 64, 40, 10, 12, 30},  {50, 50, 24, 25, 5, 25, 40},  {97, 61, 45, -5, 70, 120, -9},
  };
  unsigned seed = 10;
  for (const auto& c : cases) {
    const Bytes src = Random(static_cast<size_t>(c.w) * c.h, seed++);
    int pts[4] = {c.x1, c.y1, c.x2, c.y2};
    Bytes a(c.n * c.n), b(c.n * c.n, 0xAA);
    ASSERT_EQ(compen_geometry_fd(src.data(), c.w, c.h, pts, a.data(), c.n), 1);
    quor_affine_trans(src.data(), c.w, c.h, 1, b.data(), c.n, c.n, c.x1, c.y1, c.x2, c.y2,
                      c.n / 4, c.n / 5, 0, 0, nullptr, nullptr);
    EXPECT_EQ(a, b) << "n=" << c.n << " points " << c.x1 << "," << c.y1;
  }
}

TEST(EnhanceAlign, QuorChannelsCornersAndFraction) {
  const int W = 30, H = 20;
  Bytes planes[3], rgb(W * H * 3);
  for (int k = 0; k < 3; ++k) {
    planes[k] = Random(W * H, 20 + k);
    for (int i = 0; i < W * H; ++i) rgb[i * 3 + k] = planes[k][i];
  }
  const int ow = 24, oh = 30;
  Bytes c3(ow * oh * 3), c1(ow * oh);
  quor_affine_trans(rgb.data(), W, H, 3, c3.data(), ow, oh, 9, 8, 20, 11, 6, 9, 0, 0, nullptr,
                    nullptr);
  for (int k = 0; k < 3; ++k) {
    quor_affine_trans(planes[k].data(), W, H, 1, c1.data(), ow, oh, 9, 8, 20, 11, 6, 9, 0, 0,
                      nullptr, nullptr);
    for (int i = 0; i < ow * oh; ++i) ASSERT_EQ(c3[i * 3 + k], c1[i]) << "channel " << k;
  }

  // Unit step from (-17, -3): corner samples at x -17 and 92, y -3 and 106.
  const Bytes big = Random(200 * 200, 30);
  Bytes out(110 * 110), age(110 * 110), age2(110 * 110);
  int cx[4], cy[4];
  EXPECT_EQ(quor_affine_trans(big.data(), 200, 200, 1, out.data(), 110, 110, 10, 20, 65, 20, 27,
                              22, 0, 0, cx, cy),
            0);
  EXPECT_EQ(std::vector<int>(cx, cx + 4), std::vector<int>({0, 92, 0, 92}));
  EXPECT_EQ(std::vector<int>(cy, cy + 4), std::vector<int>({0, 0, 106, 106}));
  quor_affine_trans(big.data(), 80, 90, 1, out.data(), 110, 110, 10, 20, 65, 20, 27, 22, 0, 0, cx,
                    cy);  // same plane read as 80 x 90: clamped at the far edges
  EXPECT_EQ(std::vector<int>(cx, cx + 4), std::vector<int>({0, 79, 0, 79}));
  EXPECT_EQ(std::vector<int>(cy, cy + 4), std::vector<int>({0, 0, 89, 89}));

  // One output row: its first and last pixels are all four corners. Unit
  // step, point row 0 (offset a = 0), v = -512: rows 19 and 20 (y 19.5).
  int hx[4] = {-7, -7, -7, -7}, hy[4] = {-7, -7, -7, -7};
  quor_affine_trans(big.data(), 200, 200, 1, out.data(), 110, 1, 10, 20, 65, 20, 27, 0, 0, 0, hx,
                    hy);
  EXPECT_EQ(std::vector<int>(hx, hx + 4), std::vector<int>({0, 92, 0, 92}));
  EXPECT_EQ(std::vector<int>(hy, hy + 4), std::vector<int>({19, 19, 19, 19}));

  // Half-pixel step: the last sample lies at y 3.75, fraction 768.
  const Bytes small = Random(10 * 6, 31);
  unsigned char five[25];
  EXPECT_EQ(quor_affine_trans(small.data(), 10, 6, 1, five, 5, 5, 4, 3, 5, 3, 1, 1, 0, 0, nullptr,
                              nullptr),
            768);

  quor_affine_transAge(big.data(), 200, 200, 1, age.data(), 110, 110, 30, 40, 80, 45, 0, 0,
                       nullptr, nullptr);
  quor_affine_trans(big.data(), 200, 200, 1, age2.data(), 110, 110, 30, 40, 80, 45, 11, 15, 0, 0,
                    nullptr, nullptr);
  EXPECT_EQ(age, age2);
  EXPECT_EQ(quor_affine_trans(big.data(), 200, 200, 4, out.data(), 110, 110, 30, 40, 80, 45, 11,
                              15, 0, 0, nullptr, nullptr),
            0);
}

TEST(EnhanceDraw, FaceFrameEyesAndMouth) {
  const int W = 11, H = 11;
  Bytes img(W * H * 3, 0);
  const SMyRect2 r{1, 1, 9, 9};
  DrawRoiForFace(1, img.data(), W, H, &r);
  const char* want[11] = {"...........", ".YYYYYYYYY.", ".YYYYYYYYY.", ".YYYYYYYYY.",
                          ".YYY...YYY.", ".YYY...YYY.", ".YYY...YYY.", ".YYYYYYYYY.",
                          ".YYYYYYYYY.", ".YYYYYYYYY.", "..........."};
  for (int y = 0; y < H; ++y) {
    std::string got;
    for (int x = 0; x < W; ++x) {
      const unsigned char* p = &img[(y * W + x) * 3];
      got += (p[0] == 0 && p[1] == 255 && p[2] == 255) ? 'Y' : (p[0] | p[1] | p[2]) ? '?' : '.';
    }
    EXPECT_EQ(got, want[y]) << "row " << y;
  }
  DrawRoiForFaceRed(img.data(), W, H, r);
  EXPECT_EQ(img[(1 * W + 1) * 3 + 0], 0);
  EXPECT_EQ(img[(1 * W + 1) * 3 + 1], 0);
  EXPECT_EQ(img[(1 * W + 1) * 3 + 2], 255);

  auto magenta = [&](const Bytes& b) {
    int n = 0;
    for (int i = 0; i < W * H; ++i) n += b[i * 3] == 255 && b[i * 3 + 1] == 0 && b[i * 3 + 2] == 255;
    return n;
  };
  Bytes eyes(W * H * 3, 0);
  DrawRoiForEye(eyes.data(), W, H, SMyPoint2{3, 3}, SMyPoint2{3, 3});
  EXPECT_EQ(magenta(eyes), 36);  // columns and rows 1..6
  EXPECT_EQ(eyes[(6 * W + 6) * 3], 255);
  EXPECT_EQ(eyes[(7 * W + 7) * 3], 0);
  Bytes mouth(13 * 13 * 3, 0);
  DrawRoiForMouth(mouth.data(), 13, 13, SMyPoint2{6, 6});
  int n = 0;
  for (int i = 0; i < 13 * 13; ++i) n += mouth[i * 3] == 255;
  EXPECT_EQ(n, 33 + 33 - 9);  // two 11 x 3 bars sharing a 3 x 3 square
  DrawRoiForEye(eyes.data(), W, H, SMyPoint2{0, 0}, SMyPoint2{10, 10});  // clipped at the edges

  // A box reaching to the largest coordinates: clipped, only its left and top
  // bars (columns and rows 1..3) fall inside; nothing wraps or runs on.
  Bytes far(W * H * 3, 0);
  const SMyRect2 huge{1, 1, INT_MAX, INT_MAX};
  DrawRoiForFace(1, far.data(), W, H, &huge);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool in = x >= 1 && y >= 1 && (x <= 3 || y <= 3);
      ASSERT_EQ(far[(y * W + x) * 3 + 1], in ? 255 : 0) << x << "," << y;
    }
}

TEST(EnhanceLbp, UniformTableAndBlockHistograms) {
  // The table is literal data: check it against the rule it encodes.
  int next = 0;
  for (int c = 0; c < 256; ++c) {
    int changes = 0;
    for (int b = 0; b < 8; ++b) changes += ((c >> b) & 1) != ((c >> ((b + 1) % 8)) & 1);
    ASSERT_EQ(m_nFRULBPIndex[c], changes <= 2 ? next++ : 58) << "code " << c;
  }
  ASSERT_EQ(next, 58);

  Bytes lbp(40 * 50, 0);
  for (int y = 10; y < 20; ++y)
    for (int x = 20; x < 30; ++x) lbp[y * 40 + x] = 255;  // block 6: band 1, column 2
  lbp[27 * 40 + 13] = 5;                                  // block 9: 00000101, four changes
  lbp[45 * 40 + 39] = 0x0F;                               // block 19: uniform
  Bytes out(20 * 59, 0xAA);
  ASSERT_EQ(getULBPHistogram(lbp.data(), out.data()), 1);
  for (int b = 0; b < 20; ++b) {
    Bytes want(59, 0);
    if (b == 6) {
      want[57] = 100;
    } else if (b == 9) {
      want[0] = 99;
      want[58] = 1;
    } else if (b == 19) {
      want[0] = 99;
      want[m_nFRULBPIndex[0x0F]] = 1;
    } else {
      want[0] = 100;
    }
    EXPECT_EQ(Bytes(out.begin() + b * 59, out.begin() + (b + 1) * 59), want) << "block " << b;
  }
}

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "detect/face/fd_geometry.h"
#include "lynface/fd_geometry.h"

namespace {

std::vector<unsigned char> Pattern(int w, int h) {
  std::vector<unsigned char> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<unsigned char>((x * 7 + y * 13) & 255);
  return p;
}

// The distance search done the slow way: count upward from 256 dx.
int64_t CountUp(int dx, int dy) {
  const int64_t t = 65536LL * dx * dx + 65536LL * dy * dy;
  int64_t d = 256LL * dx;
  while (d * d < t) ++d;
  return d;
}

}  // namespace

TEST(FdGeometry, DistanceMatchesCountingUp) {
  for (int dx = -40; dx <= 40; ++dx)
    for (int dy = -40; dy <= 40; ++dy) {
      if (dx == 0) continue;
      ASSERT_EQ(lynface::PairDistanceQ8(dx, dy), CountUp(dx, dy)) << dx << "," << dy;
    }
  EXPECT_EQ(lynface::PairDistanceQ8(3, 4), 1280);     // exact root
  EXPECT_EQ(lynface::PairDistanceQ8(1, 1), 363);      // 362.04 rounded up
  EXPECT_EQ(lynface::PairDistanceQ8(-55, 0), -14080);  // the start already satisfies it
}

// Points 55 apart on one row, n = 110: the step is exactly one source pixel,
// a = -8, b = -7, and the patch is the block starting at (-17, -3), clamped.
TEST(FdGeometry, UprightUnitStepCopiesClampedBlock) {
  const int W = 80, H = 90;
  const auto src = Pattern(W, H);
  int pts[4] = {10, 20, 65, 20};
  std::vector<unsigned char> out(110 * 110, 0xEE);
  ASSERT_EQ(compen_geometry_fd(src.data(), W, H, pts, out.data(), 110), 1);
  for (int i = 0; i < 110; ++i)
    for (int j = 0; j < 110; ++j) {
      const int x = std::clamp(j - 17, 0, W - 1), y = std::clamp(i - 3, 0, H - 1);
      ASSERT_EQ(out[i * 110 + j], src[y * W + x]) << "row " << i << " col " << j;
    }
  lynface::PairTransform t;
  ASSERT_TRUE(lynface::PairTransformInit(10, 20, 65, 20, 110, 110, 27, 22, &t));
  EXPECT_EQ(t.step, 4096);
  EXPECT_EQ(t.a, -8);
  EXPECT_EQ(t.b, -7);
}

// Step of half a pixel (n = 5, points one column apart) on the plane
// 2x + 40y: samples fall on x = 2.75 + j/2, y = 1.75 + i/2, so the rows
// round 2x half up and the vertical blend adds 30 exactly.
TEST(FdGeometry, FractionalSamplesRoundHalfUp) {
  const int W = 10, H = 6;
  std::vector<unsigned char> src(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) src[y * W + x] = static_cast<unsigned char>(2 * x + 40 * y);
  int pts[4] = {4, 3, 5, 3};
  unsigned char out[25];
  ASSERT_EQ(compen_geometry_fd(src.data(), W, H, pts, out, 5), 1);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(out[i * 5 + j], 6 + j + 70 + 20 * i) << i << "," << j;
}

TEST(FdGeometry, EqualColumnsMoveSecondPointAndBadSizesRefuse) {
  const auto src = Pattern(16, 16);
  int pts[4] = {5, 5, 5, 9};
  std::vector<unsigned char> out(8 * 8);
  EXPECT_EQ(compen_geometry_fd(src.data(), 16, 16, pts, out.data(), 8), 1);
  EXPECT_EQ(pts[2], 6);
  int pts2[4] = {5, 5, 9, 5};
  unsigned char one = 0x55;
  EXPECT_EQ(compen_geometry_fd(src.data(), 16, 16, pts2, &one, 1), 0);  // no step for n = 1
  EXPECT_EQ(one, 0x55);
  EXPECT_EQ(compen_geometry_fd(nullptr, 16, 16, pts2, out.data(), 8), 0);
  EXPECT_EQ(compen_geometry_fd(src.data(), 0, 16, pts2, out.data(), 8), 0);
}

// A one-row plane: "rows 0 and 1" above the plane must not read past it.
TEST(FdGeometry, OnePixelHighPlaneStaysInside) {
  const unsigned char src[4] = {10, 20, 30, 40};
  int pts[4] = {1, 0, 2, 0};
  std::vector<unsigned char> out(8 * 8);
  ASSERT_EQ(compen_geometry_fd(src, 4, 1, pts, out.data(), 8), 1);
  for (int i = 1; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[i * 8 + j], out[j]);  // every row the same
}

// Scale two: the patch starts at (-44, -26) and its outer corner (110, 110)
// lies at (176, 194); mapping back a patch rectangle doubles and shifts it.
TEST(FdGeometry, CornersAndMappingBack) {
  const auto src = Pattern(64, 64);
  std::vector<unsigned char> out(110 * 110);
  int pts[4] = {10, 20, 120, 20};
  int box[4];
  ASSERT_EQ(compen_geometry_fd_ref(src.data(), 64, 64, pts, out.data(), 110, box), 1);
  EXPECT_EQ(box[0], -44);
  EXPECT_EQ(box[1], -26);
  EXPECT_EQ(box[2], 176);
  EXPECT_EQ(box[3], 194);
  int rect[4] = {27, 22, 82, 77};
  EXPECT_EQ(recompen_geometry_partial_fd(rect, box, 110), 128);
  EXPECT_EQ(rect[0], 10);
  EXPECT_EQ(rect[1], 18);
  EXPECT_EQ(rect[2], 120);
  EXPECT_EQ(rect[3], 128);

  int same[4] = {1, 2, 3, 4};
  const int empty[4] = {5, 5, 5, 9};
  EXPECT_EQ(recompen_geometry_partial_fd(same, empty, 110), 4);
  EXPECT_EQ(same[0], 1);
}

// (n * 6554) >> 15 equals n / 5 below n = 16384, so the partial variant
// gives the same patch and box as the reference variant at usual sizes.
TEST(FdGeometry, PartialVariantMatchesAtUsualSizes) {
  const auto src = Pattern(50, 50);
  for (int n : {20, 37, 110}) {
    int p1[4] = {12, 15, 31, 19}, p2[4] = {12, 15, 31, 19};
    std::vector<unsigned char> a(n * n), b(n * n);
    int c1[4], c2[4];
    ASSERT_EQ(compen_geometry_fd_ref(src.data(), 50, 50, p1, a.data(), n, c1), 1);
    ASSERT_EQ(compen_geometry_partial_fd(src.data(), 50, 50, p2, b.data(), n, c2), 1);
    EXPECT_EQ(a, b) << "n=" << n;
    EXPECT_TRUE(std::equal(c1, c1 + 4, c2)) << "n=" << n;
  }
}

// The 140 x 140 geometry-normalised face (eyes on row 25 at columns 40 and
// 99) is the same transform: eyes (100, 100) and (159, 100) give scale 1,
// offsets -11 and -7, and output (40, 25) samples the source at (98, 99).
TEST(FdGeometry, NormalisedFacePlacement) {
  lynface::PairTransform t;
  ASSERT_TRUE(lynface::PairTransformInit(100, 100, 159, 100, 140, 140, 40, 25, &t));
  EXPECT_EQ(lynface::PairDistanceQ8(59, 0), 15104);
  EXPECT_EQ(t.step, 4096);
  EXPECT_EQ(t.a, -11);
  EXPECT_EQ(t.b, -7);
  int64_t X, Y;
  lynface::PairTransformAt(t, 25, 40, &X, &Y);
  EXPECT_EQ(X, 98 * 1024);
  EXPECT_EQ(Y, 99 * 1024);
}

// The normalised face: integer square root, eye-vector length, resampling and
// the conversions between normalised and image coordinates.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/mpd_corner.h"
#include "lynface/features.h"

namespace {

// Plane whose every pixel tells its position: value = (7x + 13y) mod 251.
std::vector<unsigned char> PositionPlane(int w, int h) {
  std::vector<unsigned char> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = (7 * x + 13 * y) % 251;
  return p;
}

TEST(MouthSqrt, WorkedValuesAndCloseToTheRoot) {
  EXPECT_EQ(mpd_sqrt_ull(0), 0u);
  EXPECT_EQ(mpd_sqrt_ull(2), 1u);  // small-input path
  EXPECT_EQ(mpd_sqrt_ull(10000), 100u);
  EXPECT_EQ(mpd_sqrt_ull(3600), 60u);
  // Two Newton steps from the first estimate: close to the root for the
  // squared eye distances the conversions take (up to 4096 pixels apart).
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t x = std::uniform_int_distribution<uint64_t>(1, uint64_t{1} << 24)(rng);
    const double r = std::sqrt(static_cast<double>(x));
    EXPECT_NEAR(static_cast<double>(mpd_sqrt_ull(x)), r, 1.0 + 0.01 * r) << x;
  }
}

// The length of the eye vector equals counting up from 256 dx.
TEST(MouthNormalise, EyeLengthEqualsCountingUp) {
  auto counted = [](int64_t dx, int64_t dy) {
    const int64_t target = 65536 * (dx * dx + dy * dy);
    int64_t l = 256 * dx;
    while (l * l < target) ++l;
    return l;
  };
  EXPECT_EQ(mpd_eyeLength(59, 0), 15104);
  for (int dx = -40; dx <= 120; dx += 3)
    for (int dy = -60; dy <= 60; dy += 7) {
      if (dx == 0) continue;
      EXPECT_EQ(mpd_eyeLength(dx, dy), counted(dx, dy)) << dx << "," << dy;
    }
}

TEST(MouthNormalise, LevelEyesAtNormalDistanceSampleExactPixels) {
  const int W = 320, H = 240;
  const std::vector<unsigned char> img = PositionPlane(W, H);
  std::vector<unsigned char> out(140 * 140);
  caEyeROI e = {100, 100, 159, 100};
  EXPECT_EQ(mpd_compen_geometry_pre(img.data(), W, H, out.data(), &e), 1);
  // Scale 1, no turn: normalised (40, 25) samples (98, 99) exactly, and every
  // pixel is the source pixel at the same offset.
  EXPECT_EQ(out[25 * 140 + 40], img[99 * W + 98]);
  for (int r = 0; r < 140; r += 13)
    for (int c = 0; c < 140; c += 11)
      EXPECT_EQ(out[r * 140 + c], img[(r + 74) * W + (c + 58)]) << r << "," << c;
}

TEST(MouthNormalise, EqualEyeColumnsMoveOneEyeByOnePixel) {
  const int W = 200, H = 200;
  const std::vector<unsigned char> img = PositionPlane(W, H);
  std::vector<unsigned char> a(140 * 140), b(140 * 140);
  // Direct call: the right eye moves, in the caller's record too.
  caEyeROI e = {100, 60, 100, 120};
  mpd_compen_geometry_pre(img.data(), W, H, a.data(), &e);
  EXPECT_EQ(e.rightX, 101);
  caEyeROI moved = {100, 60, 101, 120};
  mpd_compen_geometry_pre(img.data(), W, H, b.data(), &moved);
  EXPECT_EQ(a, b);
  // Buffer call: the left eye moves (on a copy).
  caEyeROI g = {100, 60, 100, 120};
  EXPECT_EQ(caGetNormalizedBuffer(img.data(), W, H, g, a.data()), 1);
  caEyeROI left = {101, 60, 100, 120};
  mpd_compen_geometry_pre(img.data(), W, H, b.data(), &left);
  EXPECT_EQ(a, b);
}

// Faces reaching past the plane, turned, tiny or huge: the output is always
// complete and only border pixels are repeated (the sanitizer build checks
// that nothing outside the plane is read).
TEST(MouthNormalise, SamplingBeyondThePlaneRepeatsItsBorder) {
  const int W = 64, H = 48;
  std::vector<unsigned char> img(static_cast<size_t>(W) * H, 77);
  std::vector<unsigned char> out(140 * 140);
  const caEyeROI cases[] = {{2, 2, 20, 3},       {-50, -40, 500, 300}, {60, 46, 63, 47},
                            {30, 20, 10, 40},     {0, 0, 1, 200},       {10, 10, 4000, 10}};
  for (caEyeROI e : cases) {
    std::fill(out.begin(), out.end(), 0);
    mpd_compen_geometry_pre(img.data(), W, H, out.data(), &e);
    for (unsigned char v : out) ASSERT_EQ(v, 77) << e.leftX << "," << e.rightX;
  }
}

TEST(MouthConvert, EyesMapToTheirNormalisedPoints) {
  SMyPoint2 p;
  const caEyeROI level = {100, 100, 159, 100};
  mpd_convert_pre_2_origin3(40, 25, &p, level);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 100);
  mpd_convert_pre_2_origin3(99, 25, &p, level);
  EXPECT_EQ(p.x, 159);
  EXPECT_EQ(p.y, 100);
  const caEyeROI tilted[] = {{100, 100, 150, 130}, {100, 130, 150, 100}, {80, 90, 200, 91}};
  for (const caEyeROI& e : tilted) {
    mpd_convert_origin_2_pre(e.leftX, e.leftY, &p, e);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 25);
    mpd_convert_pre_2_origin3(40, 25, &p, e);
    EXPECT_EQ(p.x, e.leftX);
    EXPECT_EQ(p.y, e.leftY);
  }
  // Both eyes on one point: no scale, everything maps to the left eye's spot.
  mpd_convert_origin_2_pre(10, 10, &p, caEyeROI{50, 50, 50, 50});
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 25);
}

// Image -> normalised -> image comes back within the truncations' reach, and
// the two-point form equals two one-point calls.
TEST(MouthConvert, RoundTripAndTwoPointForm) {
  const caEyeROI eyes[] = {{100, 100, 159, 100}, {120, 80, 220, 120}, {300, 200, 240, 150},
                           {50, 60, 80, 58}};
  for (const caEyeROI& e : eyes) {
    const double d = std::hypot(e.rightX - e.leftX, e.rightY - e.leftY);
    for (int px = 20; px <= 120; px += 25)
      for (int py = 30; py <= 130; py += 25) {
        SMyPoint2 q, back, a, b;
        mpd_convert_pre_2_origin3(px, py, &q, e);
        mpd_convert_origin_2_pre(q.x, q.y, &back, e);
        const double tol = 2 + 2 * 59.0 / d;
        EXPECT_NEAR(back.x, px, tol) << e.leftX << " " << px << "," << py;
        EXPECT_NEAR(back.y, py, tol) << e.leftX << " " << px << "," << py;
        mpd_convert_pre_2_origin2(px, py, &a, py, px, &b, e);
        SMyPoint2 b1;
        mpd_convert_pre_2_origin3(py, px, &b1, e);
        EXPECT_EQ(a.x, q.x);
        EXPECT_EQ(a.y, q.y);
        EXPECT_EQ(b.x, b1.x);
        EXPECT_EQ(b.y, b1.y);
      }
  }
}

}  // namespace

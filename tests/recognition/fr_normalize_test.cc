#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "recognition/fr_model.h"
#include "recognition/fr_support.h"

namespace {

class FrNormalize : public ::testing::Test {
 protected:
  void SetUp() override {
    frtest::ResetModule();
    ASSERT_EQ(caIF_InitFtsEx(3, nullptr), 140);
  }
  void TearDown() override { frtest::ResetModule(); }
};

TEST(FrSqrt, WorkedValuesAndCloseToTheRoot) {
  const struct { uint32_t x, r; } cases[] = {
      {0, 0}, {1, 1}, {3, 2}, {1000, 32}, {65536, 256}, {4294967295u, 65536}};
  for (const auto& c : cases) EXPECT_EQ(_SQRTul(c.x), c.r) << c.x;
  uint32_t s = 1;
  for (int i = 0; i < 20000; ++i) {
    s = s * 1664525u + 1013904223u;
    const uint32_t x = i % 2 ? s : s >> (s % 31);
    const double r = std::sqrt(static_cast<double>(x));
    EXPECT_NEAR(static_cast<double>(_SQRTul(x)), r, 1.0 + r * 1e-3) << x;
  }
}

TEST_F(FrNormalize, HistogramEqualisation) {
  std::vector<uint8_t> flat(2000, 77), out(2000, 1);
  _Histo_equalize(flat.data(), out.data(), 2000);
  for (uint8_t v : out) ASSERT_EQ(v, 255);
  // Two levels: the lower half maps to 255 * 1000 / 2000.
  for (int i = 0; i < 2000; ++i) flat[i] = i < 1000 ? 10 : 200;
  _Histo_equalize(flat.data(), out.data(), 2000);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1999], 255);
  std::fill(out.begin(), out.end(), 9);
  _Histo_equalize(flat.data(), out.data(), 0);
  EXPECT_EQ(out[0], 9);
}

// Eyes on one row exactly 23 pixels apart: scale 4096, no turn; with the
// origin's fixed-point rounding the first eye lands on crop (18, 36), so the
// crop is the picture shifted by (x1 - 18, y1 - 36).
TEST_F(FrNormalize, UnscaledEyesGiveAShiftedCopy) {
  const int W = 120, H = 140;
  std::vector<uint8_t> img(W * H);
  for (int i = 0; i < W * H; ++i) img[i] = static_cast<uint8_t>((i * 37) ^ (i / W * 11));
  int32_t src[4] = {50, 60, 73, 60};
  static const int32_t target[4] = {18, 34, 41, 34};
  std::vector<uint8_t> crop(4800);
  fr_geometry_into(img.data(), W, H, 60, 80, src, target, crop.data());
  for (int i = 0; i < 80; ++i)
    for (int j = 0; j < 60; ++j)
      ASSERT_EQ(crop[i * 60 + j], img[(60 + i - 36) * W + 50 + j - 18]) << i << "," << j;
}

TEST_F(FrNormalize, SameColumnEyesAndBorders) {
  // x2 = x1 is taken as one pixel apart and written back.
  std::vector<uint8_t> img(30 * 20, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) img[y * 30 + x] = static_cast<uint8_t>(8 * x + y);
  int32_t src[4] = {10, 10, 10, 10};
  static const int32_t target[4] = {11, 18, 28, 18};
  std::vector<uint8_t> crop(2000);
  fr_geometry_into(img.data(), 30, 20, 40, 50, src, target, crop.data());
  EXPECT_EQ(src[2], 11);
  // Eyes far right of and below the picture: every crop pixel maps beyond
  // its last column and row, which are repeated.
  int32_t far[4] = {1000, 1000, 1017, 1000};
  fr_geometry_into(img.data(), 30, 20, 40, 50, far, target, crop.data());
  for (uint8_t v : crop) ASSERT_EQ(v, img[19 * 30 + 29]);
  // Far left and above: columns 0 and 1, rows 0 and 1, with the computed
  // fractions, so every value lies between those four pixels (0, 8, 1, 9).
  int32_t left[4] = {-1000, -1000, -983, -1000};
  fr_geometry_into(img.data(), 30, 20, 40, 50, left, target, crop.data());
  for (uint8_t v : crop) ASSERT_LE(v, 9);
  // A one-pixel picture has no second row or column: every pixel is it.
  const uint8_t one = 99;
  int32_t e[4] = {0, 0, 17, 0};
  fr_geometry_into(&one, 1, 1, 40, 50, e, target, crop.data());
  for (uint8_t v : crop) ASSERT_EQ(v, 99);
}

TEST_F(FrNormalize, LargeEyeDistancesStayExact) {
  // 400 pixels apart: beyond 32-bit squares in the transform. A picture
  // whose value is x / 4 shows where the eyes were sampled.
  const int W = 800, H = 600;
  std::vector<uint8_t> img(W * H);
  for (int i = 0; i < W * H; ++i) img[i] = static_cast<uint8_t>((i % W) / 4);
  int32_t src[4] = {200, 300, 600, 300};
  static const int32_t target[4] = {18, 34, 41, 34};
  std::vector<uint8_t> crop(4800);
  fr_geometry_into(img.data(), W, H, 60, 80, src, target, crop.data());
  EXPECT_NEAR(crop[35 * 60 + 18], 50, 2);
  EXPECT_NEAR(crop[35 * 60 + 41], 150, 2);
}

TEST_F(FrNormalize, IlluminationOfAUniformCropIsMidGrey) {
  std::vector<uint8_t> flat(4800, 100), out(4800, 0);
  _compen_NG(flat.data(), out.data());
  for (int i = 8; i < 72; ++i)
    for (int j = 0; j < 60; ++j) ASSERT_EQ(out[i * 60 + j], 128) << i << "," << j;
  std::vector<uint8_t> flat40(2000, 40), out40(2000, 0);
  _compen_NG_4050(flat40.data(), out40.data());
  for (int i = 8; i < 42; ++i) ASSERT_EQ(out40[i * 40 + 20], 128) << i;
}

TEST_F(FrNormalize, TreatmentsOfTheCompensation) {
  int w, h;
  const std::vector<uint8_t> face = frtest::DrawFace(0, &w, &h);
  const uint8_t* eq = lib_Compensation4050(face.data(), w, h, 60, 80, 100, 82, 0, 0);
  std::vector<uint8_t> a(eq, eq + 2000), geo(m_pGeoCompByte4050, m_pGeoCompByte4050 + 2000);
  std::vector<uint8_t> want(2000), ng(2000);
  _Histo_equalize(geo.data(), want.data(), 2000);
  EXPECT_EQ(a, want);
  const uint8_t* n1 = lib_Compensation4050(face.data(), w, h, 60, 80, 100, 82, 1, 0);
  _compen_NG_4050(geo.data(), ng.data());
  EXPECT_EQ(std::vector<uint8_t>(n1, n1 + 2000), ng);
  const uint8_t* n2 = lib_Compensation4050(face.data(), w, h, 60, 80, 100, 82, 2, 0);
  _Histo_equalize(ng.data(), want.data(), 2000);
  EXPECT_EQ(std::vector<uint8_t>(n2, n2 + 2000), want);
  // The offset moves all four coordinates.
  const uint8_t* off = lib_Compensation4050(face.data(), w, h, 55, 75, 95, 77, 0, 5);
  EXPECT_EQ(std::vector<uint8_t>(off, off + 2000), a);
}

}  // namespace

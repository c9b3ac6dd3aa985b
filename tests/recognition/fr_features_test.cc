/*
 * Checks feature extraction step by step and then as a whole. The compiled tables are tested for
 * consistency, the image pyramid, the scaling and the filter responses against direct formulas,
 * and the projection with an all-zero crop whose result is known. The last tests run the public
 * path, initialise then extract, on drawn faces: mode 4 must equal modes 1 and 3 joined, and a
 * stored result must be met bit for bit. Tests that initialise the global module use the fixture,
 * which resets it.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "recognition/fr_model.h"
#include "recognition/fr_support.h"

namespace {

class FrFeatures : public ::testing::Test {
 protected:
  void SetUp() override { frtest::ResetModule(); }
  void TearDown() override { frtest::ResetModule(); }
};

TEST(FrTables, WindowTableFollowsThePointsAndSides) {
  const int32_t* r = _ParamForCGL_m_gf_rect_info;
  // A row is window x, y in the crop, x, y in the kernel, then width and height. Point 0 is (18,
  // 34): a kernel of side 21 reaches 10 each way and starts at (8, 24). At half size the point is
  // (9, 17), so the kernel would start at column -1; its first column is dropped, leaving 20 from
  // kernel column 1.
  const int32_t first0[6] = {8, 24, 0, 0, 21, 21}, first2[6] = {0, 7, 1, 0, 20, 21};
  EXPECT_EQ(std::vector<int32_t>(r, r + 6), std::vector<int32_t>(first0, first0 + 6));
  EXPECT_EQ(std::vector<int32_t>(r + 2 * 124 * 6, r + 2 * 124 * 6 + 6),
            std::vector<int32_t>(first2, first2 + 6));
  for (int g = 0; g < 3; ++g) {
    const int L = _ParamForCGL_m_mr_idx[g], W = 60 >> L, H = 80 >> L, S = kFrGroupSide[g];
    for (int n = 0; n < 124; ++n) {
      const int32_t* w = r + (g * 124 + n) * 6;
      // The limits below keep each window inside both the crop and the kernel, so code that walks
      // the table needs no bounds check of its own.
      ASSERT_GE(w[0], 0);
      ASSERT_LE(w[0] + w[4], W);
      ASSERT_LE(w[1] + w[5], H);
      ASSERT_LE(w[2] + w[4], S);
      ASSERT_LE(w[3] + w[5], S);
      // The window's kernel centre is the point.
      ASSERT_EQ(w[0] - w[2] + (S - 1) / 2, CGL_FeaturePoints[2 * n] >> L);
      ASSERT_EQ(w[1] - w[3] + (S - 1) / 2, CGL_FeaturePoints[2 * n + 1] >> L);
    }
  }
}

TEST(FrTables, KplTablesHold240SelectedFeaturesEach) {
  for (int s = 1; s <= 2; ++s) {
    CSLKernels k;
    CSLTables t;
    ASSERT_TRUE(CSL_GetTables(s, &k, &t));
    EXPECT_EQ(k.nSize, s == 1 ? 13 : 19);
    int ones = 0;
    // 544 is 68 locations times 8 orientations; the mask must pick 240 of them, one for each pStd
    // entry checked below.
    for (int i = 0; i < 544; ++i) {
      ASSERT_TRUE(t.pMask[i] == 0 || t.pMask[i] == 1);
      ones += t.pMask[i];
    }
    EXPECT_EQ(ones, 240);
    for (int i = 0; i < 240; ++i) ASSERT_GE(t.pStd[i], 1);
  }
  CSLKernels k;
  CSLTables t;
  EXPECT_FALSE(CSL_GetTables(3, &k, &t));
}

TEST(FrCgl, PyramidBordersAndInterior) {
  std::vector<uint8_t> src(4800), dst(1200);
  for (int i = 0; i < 4800; ++i) src[i] = static_cast<uint8_t>((i * 7) % 256);
  _CGL_MakeMRImages(src.data(), dst.data());
  auto P = [&](int r, int c) { return static_cast<int>(src[r * 60 + c]); };
  // The weights are 1 2 1, 2 4 2, 1 2 1. Terms outside the picture are dropped and the divisor
  // shrinks with them: 9 in a corner, 12 on an edge, 16 inside.
  EXPECT_EQ(dst[0], (4 * P(0, 0) + 2 * P(0, 1) + 2 * P(1, 0) + P(1, 1)) / 9);
  EXPECT_EQ(dst[5], (2 * P(0, 9) + 4 * P(0, 10) + 2 * P(0, 11) + P(1, 9) + 2 * P(1, 10) + P(1, 11)) / 12);
  EXPECT_EQ(dst[3 * 30], (2 * P(5, 0) + P(5, 1) + 4 * P(6, 0) + 2 * P(6, 1) + 2 * P(7, 0) + P(7, 1)) / 12);
  // The last destination pixel maps to source (78, 58), which still has neighbours in row 79 and
  // column 59, so the bottom and right need no border case.
  const int r = 39, c = 29, R = 78, C = 58;
  EXPECT_EQ(dst[r * 30 + c], (P(R - 1, C - 1) + 2 * P(R - 1, C) + P(R - 1, C + 1) + 2 * P(R, C - 1) +
                              4 * P(R, C) + 2 * P(R, C + 1) + P(R + 1, C - 1) + 2 * P(R + 1, C) +
                              P(R + 1, C + 1)) >> 4);
}

// Each block of 72 values is scaled separately to length 4096. The first block is left at zero to
// exercise the case where the length is 0 and cannot be divided by.
TEST(FrCgl, UnitVectorScaling) {
  std::vector<int32_t> v(144, 0);
  for (int i = 0; i < 72; ++i) v[72 + i] = (i % 5 - 2) * 300 + i;
  _CGL_MakeUnitVector(v.data(), 144);
  for (int i = 0; i < 72; ++i) ASSERT_EQ(v[i], 0);  // an all-zero block keeps 0
  double len = 0;
  for (int i = 0; i < 72; ++i) len += static_cast<double>(v[72 + i]) * v[72 + i];
  // The tolerance of about one percent leaves room for integer rounding.
  EXPECT_NEAR(std::sqrt(len), 4096, 40);
}

TEST_F(FrFeatures, ZeroCropProjectsToMinusTheOffsets) {
  ASSERT_EQ(caIF_InitFtsEx(1, frtest::ModelDir().c_str()), 432);
  std::vector<uint8_t> zero(4800, 0);
  _CGL_MakeMRImages(zero.data(), m_CGLParam->pMR[1]);
  std::memcpy(m_CGLParam->pMR[0], zero.data(), 4800);
  // Filled with 7 so that zeros afterwards prove that the 6 * 992 = 48 kernels * 124 points were
  // really written.
  std::vector<int32_t> rows(6 * 992, 7), out(432);
  _CGL_ProjectGaborKerneln(m_CGLParam, rows.data());
  for (int32_t v : rows) ASSERT_EQ(v, 0);
  _CGL_ProjectLDABasis(m_CGLParam, rows.data(), out.data());
  // With zero input the basis contributes nothing, so what remains is the offset, subtracted once
  // per output value.
  for (int i = 0; i < 432; ++i) ASSERT_EQ(out[i], -m_CGLParam->pOffset[i]);
}

// The landmark responses leave out the kernel terms outside the crop: the
// same as on a zero-padded copy of the crop.
TEST(FrKpl, MagnitudesMatchAZeroPaddedReference) {
  std::vector<uint8_t> crop(2000);
  for (int i = 0; i < 2000; ++i) crop[i] = static_cast<uint8_t>((i * 31 + i / 40 * 17) % 256);
  for (int s = 1; s <= 2; ++s) {
    CSLKernels k;
    CSLTables t;
    ASSERT_TRUE(CSL_GetTables(s, &k, &t));
    std::vector<int64_t> got(544);
    CSL_GaborMagnitudes(crop.data(), &k, nullptr, got.data());
    // The larger kernel has side 19 and reaches 9 pixels, so a zero border of 10 covers it even
    // for a location on the crop's edge.
    const int S = k.nSize, h = (S - 1) / 2, pad = 10;
    std::vector<int> big((40 + 2 * pad) * (50 + 2 * pad), 0);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 40; ++x) big[(y + pad) * (40 + 2 * pad) + x + pad] = crop[y * 40 + x];
    for (int L = 0; L < 68; ++L)
      for (int o = 0; o < 8; ++o) {
        int64_t re = 0, im = 0;
        for (int i = 0; i < S; ++i)
          for (int j = 0; j < S; ++j) {
            const int v = big[(CSL_Locations[2 * L + 1] - h + i + pad) * (40 + 2 * pad) +
                              CSL_Locations[2 * L] - h + j + pad];
            re += static_cast<int64_t>(k.pCos[o * S * S + i * S + j]) * v;
            im += static_cast<int64_t>(k.pSin[o * S * S + i * S + j]) * v;
          }
        // The magnitude is rounded to a whole number before the factor 32 is applied, so the
        // result is a multiple of 32: re = 3, im = 4 gives 5 and then 160. Scaling first would
        // keep fraction bits and differ.
        const int64_t want =
            static_cast<int64_t>(static_cast<int32_t>(std::sqrt(static_cast<double>(re * re + im * im)) + 0.5)) * 32;
        ASSERT_EQ(got[8 * L + o], want) << "scale " << s << " location " << L << " orientation " << o;
      }
  }
}

// Mode 4 is mode 1 followed by mode 3 on the same face; the crop copy has
// the size of the mode's crop.
TEST_F(FrFeatures, ModeFourJoinsModesOneAndThree) {
  int w, h;
  const std::vector<uint8_t> face = frtest::DrawFace(1, &w, &h);
  std::vector<int32_t> v1, v3, v4;
  // One byte longer than the largest crop, 60 * 80 = 4800, to hold a marker behind it.
  std::vector<uint8_t> crop(4801, 0xAB);
  for (int mode : {1, 3, 4}) {
    // Without the reset the next initialisation would keep the previous mode.
    frtest::ResetModule();
    ASSERT_GT(caIF_InitFtsEx(mode, frtest::ModelDir().c_str()), 0);
    std::fill(crop.begin(), crop.end(), 0xAB);
    const int* v = caIF_Extract_FeatureVector(face.data(), w, h, 60, 80, 100, 82, 0, 0, crop.data());
    ASSERT_NE(v, nullptr);
    (mode == 1 ? v1 : mode == 3 ? v3 : v4).assign(v, v + REF_FR_FEATURE_DIM);
    const size_t size = mode == 3 ? 2000 : 4800;
    // The byte after the crop must be untouched. Mode 3 copies 40 * 50 = 2000 bytes; mode 4
    // delivers the 4800-byte crop.
    EXPECT_EQ(crop[size], 0xAB);
    // If the last three bytes still added up to 513, the fill value three times over, the copy
    // would have ended early.
    EXPECT_NE(crop[size - 1] + crop[size - 2] + crop[size - 3], 3 * 0xAB);
  }
  EXPECT_EQ(std::vector<int32_t>(v4.begin(), v4.begin() + 432), v1);
  EXPECT_EQ(std::vector<int32_t>(v4.begin() + 432, v4.end()), v3);
}

}  // namespace

namespace {

// The values at 0, 431, 432 and 571 are the first and last of each part, so a failure shows which
// part moved.
const int kGolden[4] = {713, -179, -4908196, 59310714};
const uint64_t kGoldenHash = 0x3c61be33ecf8f98aull;

// FNV-1a over the vector's bytes.
uint64_t Hash(const int* v, int n) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(v);
  // Hashes the ints as they lie in memory, 4 bytes each, so the stored value also depends on the
  // byte order.
  for (int i = 0; i < 4 * n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// The shipped model files and compiled tables on a drawn face: a table or
// model regenerated by mistake (or a changed extraction step) shows here.
// Regenerate the expected values only together with the artefacts.
TEST_F(FrFeatures, GoldenVectorOfTheShippedArtefacts) {
  int w, h;
  const std::vector<uint8_t> face = frtest::DrawFace(5, &w, &h);
  ASSERT_EQ(caIF_InitFtsEx(4, frtest::ModelDir().c_str()), 572);
  const int* v = caIF_Extract_FeatureVector(face.data(), w, h, 60, 80, 100, 82, 0, 0, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], kGolden[0]);
  EXPECT_EQ(v[431], kGolden[1]);
  EXPECT_EQ(v[432], kGolden[2]);
  EXPECT_EQ(v[571], kGolden[3]);
  // Covers all 572 values, including those between the four checked above.
  EXPECT_EQ(Hash(v, 572), kGoldenHash);
}

}  // namespace

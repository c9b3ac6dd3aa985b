/*
 * Checks how two feature vectors become one score and how that score is turned into a same-person
 * decision. The integer parts are tested alone with worked numbers, then the whole path from a
 * drawn face through extraction to comparison. In mode 4 a vector holds 432 values of one part
 * followed by 140 of another; the test scores each part itself and fuses them to predict the
 * public result.
 */
#include <vector>

#include <gtest/gtest.h>

#include "recognition/fr_model.h"
#include "recognition/fr_support.h"

namespace {

// Initialisation leaves global state behind, so the module is reset on both sides of each test.
class FrCompare : public ::testing::Test {
 protected:
  void SetUp() override { frtest::ResetModule(); }
  void TearDown() override { frtest::ResetModule(); }
};

TEST(FrFusion, WorkedValues) {
  const struct { int c, k, want; } cases[] = {
      {512, 512, 274}, {700, 700, 500}, {800, 800, 767}, {1024, 1024, 1023}, {1024, 0, 0}};
  for (const auto& t : cases)
    EXPECT_EQ(static_cast<int>(_compare_fusion(t.c, t.k)), t.want) << t.c << "," << t.k;
}

// The published thresholds are percentages of the score range: 58 -> 594,
// 75 -> 768 (where the fusion puts (800, 800)), with no overflow at the ends.
TEST(FrDecision, ThresholdIsAPercentOfTheRange) {
  // The limit is compared without rounding it first: 58 percent of 1024 is 593.92, so 593 fails
  // and 594 passes. The two rows with 2147483647 would overflow a 32-bit product.
  const struct { int score, percent, same; } cases[] = {
      {593, 58, 0}, {594, 58, 1}, {767, 75, 0}, {768, 75, 1}, {0, 0, 1},     {1023, 100, 0},
      {1024, 100, 1}, {1024, 101, 0}, {58, 58, 0}, {75, 75, 0}, {2147483647, 100, 1}, {0, 2147483647, 0}};
  for (const auto& t : cases)
    EXPECT_EQ(lynface_fr_same_person(t.score, t.percent), t.same) << t.score << " at " << t.percent;
  // The fusion gives 767 here, one point short of the 768 needed at 75 percent.
  EXPECT_EQ(lynface_fr_same_person(static_cast<int>(_compare_fusion(800, 800)), 75), 0);
}

TEST(FrCorrelation, ShiftAndWrap) {
  std::vector<int32_t> a(72, 4096), b(72, 4096);
  EXPECT_EQ(_CGL_CalcCorrelation(a.data(), b.data(), 0), 0);
  // The third argument is the element count. 4096 stands for 1.0 on each side, so shifting the sum
  // by 12 brings it back to that scale.
  EXPECT_EQ(_CGL_CalcCorrelation(a.data(), b.data(), 8), 8 * 4096);
  // 72 * 2^24 wraps in 32 bits.
  EXPECT_EQ(_CGL_CalcCorrelation(a.data(), b.data(), 72),
            static_cast<int32_t>(72u * 4096u * 4096u) >> 12);
}

TEST_F(FrCompare, SelfAndNegation) {
  int w, h;
  const std::vector<uint8_t> face = frtest::DrawFace(2, &w, &h);
  ASSERT_EQ(caIF_InitFtsEx(1, frtest::ModelDir().c_str()), 432);
  const int* v = caIF_Extract_FeatureVector(face.data(), w, h, 60, 80, 100, 82, 0, 0, nullptr);
  // Copied out, because the module is reset and extracts again before the test ends.
  std::vector<int32_t> a(v, v + 432), neg(432);
  for (int i = 0; i < 432; ++i) neg[i] = -a[i];
  EXPECT_NEAR(caIF_CompareFeatureVector(a.data(), a.data()), 1024, 8);
  EXPECT_EQ(caIF_CompareFeatureVector(a.data(), neg.data()), 0);
  // Needed before changing mode: an initialised module keeps its first mode.
  frtest::ResetModule();
  ASSERT_EQ(caIF_InitFtsEx(3, nullptr), 140);
  v = caIF_Extract_FeatureVector(face.data(), w, h, 60, 80, 100, 82, 0, 0, nullptr);
  std::vector<int32_t> k(v, v + 140);
  const int self = caIF_CompareFeatureVector(k.data(), k.data());
  EXPECT_GE(self, 1024);
  EXPECT_LE(self, 1030);
  // A half shorter than 32 counts as cosine 0.
  std::vector<int32_t> tiny(140, 0);
  // 512 is the middle of the 0 to 1024 range, which is where cosine 0 lies.
  EXPECT_EQ(CSL_CosDist(tiny.data(), k.data()), 512.0f);
}

TEST_F(FrCompare, ModeFourFusesTheTwoParts) {
  int w, h;
  ASSERT_EQ(caIF_InitFtsEx(4, frtest::ModelDir().c_str()), 572);
  const std::vector<uint8_t> f1 = frtest::DrawFace(3, &w, &h), f2 = frtest::DrawFace(4, &w, &h);
  const int* v = caIF_Extract_FeatureVector(f1.data(), w, h, 60, 80, 100, 82, 0, 0, nullptr);
  std::vector<int32_t> a(v, v + 572);
  v = caIF_Extract_FeatureVector(f2.data(), w, h, 61, 80, 100, 83, 0, 0, nullptr);
  std::vector<int32_t> b(v, v + 572);
  // Maps -1024..1024 onto 0..1024, e.g. 0 to 512; what is still negative is cut to 0, as for the
  // second part.
  int c = (_compareCGL(a.data(), b.data()) + 1024) >> 1;
  if (c < 0) c = 0;
  int k = _compareKPL(a.data() + 432, b.data() + 432);
  if (k < 0) k = 0;
  EXPECT_EQ(caIF_CompareFeatureVector(a.data(), b.data()), static_cast<int>(_compare_fusion(c, k)));
  // Identical vectors stop at 1023, the value the fusion gives for (1024, 1024).
  EXPECT_EQ(caApp_FtsExCompareFeatureVector(a.data(), a.data()), 1023);
}

}  // namespace

// Mouth-corner search: localisation from the hits below the mean cost, the
// mirrored right half, the one-side searches and the three entry points.
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "lynface/features.h"
#include "support/eye_support.h"
#include "support/mouth_support.h"

namespace {

class CornerEnrol : public ::testing::Test {
 protected:
  void SetUp() override {
    mpd_resetCandidates();
    mpd_resetHitLogs();
  }
  void TearDown() override { mpd_freeHitLogs(); }
};

TEST_F(CornerEnrol, LocalisationAveragesHitsStrictlyBelowTheMean) {
  mpd_enrollLeft(10, 10, 13, 13, 5000);
  mpd_enrollLeft(12, 10, 13, 13, 3000);
  mpd_enrollLeft(11, 12, 13, 13, 4000);
  ASSERT_EQ(m_nMouthPointLeftCandidateCount, 1);
  // Mean 4000: only the 3000 hit is strictly below it.
  EXPECT_EQ(mpd_localizeLeft(0), 1);
  EXPECT_EQ(m_mpd_rcLeft.left, 12);
  EXPECT_EQ(m_mpd_rcLeft.top, 10);
  // Equal costs: nothing below the mean, the box is cleared.
  mpd_enrollRight(0, 0, 13, 13, 5000);
  mpd_enrollRight(1, 1, 13, 13, 5000);
  m_mpd_rcRight = {1, 2, 3, 4};
  EXPECT_EQ(mpd_localizeRight(0), 0);
  EXPECT_EQ(m_mpd_rcRight.right, 0);
}

// Normalised face with two flat patches inside the mouth box, found by a
// classifier that accepts windows with a flat centre.
std::vector<unsigned char> TwoCorners(int y) {
  return eyetest::NoisePlane(140, 140, {{48, y, 5, 40}, {92, y, 5, 40}});
}

TEST(CornerFind, BothHalvesAndTheMirroredRightCorner) {
  auto flat = mouthtest::FlatCornerClassifier({{6, 6}}, {{1, 6}, {11, 6}, {6, 1}, {6, 11}});
  mouthtest::ScopedMouthTables t(nullptr, flat.get());
  std::vector<unsigned char> norm = TwoCorners(90);
  ASSERT_EQ(mpd_find(norm.data(), 140, 140, 30, 75, 109, 105), 1);
  EXPECT_EQ(m_mpd_rcMouthPointCandidateLeft.right, 70);  // half width trunc(0.5 + 39.5)
  SMyPoint2 l, r;
  mpd_where(&l, &r);
  EXPECT_NEAR(l.x, 48, 3);
  EXPECT_NEAR(l.y, 90, 3);
  EXPECT_NEAR(r.x, 92, 3);
  EXPECT_NEAR(r.y, 90, 3);
  SMyRect2 lb, rb;
  mpd_whereBox(&lb, &rb);
  EXPECT_LT(rb.left, rb.right);
  EXPECT_EQ(rb.right, 109 - m_mpd_rcRight.left);

  // One side each: the left patch alone in an unmirrored box, the right one
  // in a mirrored box.
  ASSERT_EQ(mpd_findleft(norm.data(), 140, 140, 30, 75, 70, 105), 1);
  SMyPoint2 l1, r1;
  mpd_where(&l1, &r1);
  EXPECT_NEAR(l1.x, 48, 3);
  ASSERT_EQ(mpd_findright(norm.data(), 140, 140, 70, 75, 109, 105), 1);
  mpd_where(&l1, &r1);
  EXPECT_NEAR(r1.x, 92, 3);

  // One corner missing: no result. A half more than twice as wide as high
  // is not scanned at all.
  std::vector<unsigned char> one = eyetest::NoisePlane(140, 140, {{48, 90, 5, 40}});
  EXPECT_EQ(mpd_find(one.data(), 140, 140, 30, 75, 109, 105), 0);
  EXPECT_EQ(mpd_find(norm.data(), 140, 140, 0, 85, 140, 100), 0);
  EXPECT_EQ(m_nMouthPointLeftCandidateCount, 0);
}

TEST(CornerEntry, FixedBoxesMapCornersToTheImage) {
  auto flat = mouthtest::FlatCornerClassifier({{6, 6}}, {{1, 6}, {11, 6}, {6, 1}, {6, 11}});
  mouthtest::ScopedMouthTables t(nullptr, flat.get());
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  rec.info.pEye[0] = {200, 100, 318, 100};  // twice the normalised scale
  std::vector<unsigned char> norm = TwoCorners(90);
  ASSERT_EQ(caIF_RunMouthPointDetectionAlign(0, 0, norm.data(), 0, &rec.info), 1);
  SMyPoint2 l, r;
  mpd_where(&l, &r);
  const caEyeROI c = rec.info.pMouthCorner[0];
  EXPECT_EQ(c.leftX, 200 + 2 * (l.x - 40));
  EXPECT_EQ(c.leftY, 100 + 2 * (l.y - 25));
  EXPECT_EQ(c.rightX, 200 + 2 * (r.x - 40));
  EXPECT_EQ(c.rightY, 100 + 2 * (r.y - 25));
  std::vector<unsigned char> noise = eyetest::NoisePlane(140, 140, {});
  EXPECT_EQ(caIF_RunMouthPointDetectionAlign(0, 0, noise.data(), 0, &rec.info), 0);
  EXPECT_EQ(rec.info.pMouthCorner[0].leftX, 0);
}

// The point search normalises the face itself and shows the normalised face
// in the plane's corner; a plane smaller than 140 x 140 gets it clipped.
TEST(CornerEntry, PointDetectionShowsTheNormalisedFaceClipped) {
  auto reject = mouthtest::RejectCornerClassifier();
  mouthtest::ScopedMouthTables t(nullptr, reject.get());
  for (int size : {100, 300}) {
    std::vector<unsigned char> plane = eyetest::NoisePlane(size, size, {});
    const std::vector<unsigned char> before = plane;
    eyetest::Record rec(1);
    rec.info.nFaceNum = 1;
    rec.info.pEye[0] = {size / 3, size / 3, 2 * size / 3, size / 3};
    rec.info.pMouthCorner[0] = {1, 1, 1, 1};
    std::vector<unsigned char> norm(140 * 140);
    caGetNormalizedBuffer(before.data(), size, size, rec.info.pEye[0], norm.data());
    caEyeROI ne{};
    EXPECT_EQ(caIF_RunMouthPointDetection(plane.data(), size, size, 0, &ne, nullptr, &rec.info), 0);
    EXPECT_EQ(ne.leftX, 40);
    EXPECT_EQ(ne.rightX, 99);
    EXPECT_EQ(ne.rightY, 25);
    EXPECT_EQ(rec.info.pMouthCorner[0].leftX, 0);
    const int n = size < 140 ? size : 140;
    for (int y = 0; y < n; y += 7)
      for (int x = 0; x < n; x += 5)
        ASSERT_EQ(plane[y * size + x], norm[y * 140 + x]) << size << ": " << x << "," << y;
    if (size > 140) {
      EXPECT_EQ(plane[10 * size + 141], before[10 * size + 141]);
    }
  }
}

// Rectangle, then corners inside it: a mouth classifier that wants flat
// patches at both ends of its window finds the pair, the corner classifier
// finds each patch in its half.
TEST(CornerEntry, MouthDetectionFindsRectangleThenCorners) {
  auto mouth = mouthtest::FlatMouthClassifier({{4, 2}, {4, 12}});
  auto corner = mouthtest::FlatCornerClassifier({{6, 6}}, {{1, 6}, {11, 6}, {6, 1}, {6, 11}});
  mouthtest::ScopedMouthTables t(mouth.get(), corner.get());
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  rec.info.pEye[0] = {40, 25, 99, 25};  // image = normalised face
  std::vector<unsigned char> norm = eyetest::NoisePlane(140, 140, {{50, 95, 12, 40}, {90, 95, 12, 40}});
  ASSERT_EQ(caIF_RunMouthDetection(0, 0, norm.data(), 0, &rec.info), 1);
  const caEyeROI c = rec.info.pMouthCorner[0];
  EXPECT_NEAR(c.leftX, 50, 4);
  EXPECT_NEAR(c.leftY, 95, 4);
  EXPECT_NEAR(c.rightX, 90, 4);
  EXPECT_NEAR(c.rightY, 95, 4);
  EXPECT_NEAR(rec.info.pptMouth[0].x, 70, 4);

  // No mouth: 0, corners cleared by the rectangle step.
  auto reject = mouthtest::RejectMouthClassifier();
  md_setClassifier(reject.get());
  EXPECT_EQ(caIF_RunMouthDetection(0, 0, norm.data(), 0, &rec.info), 0);
  EXPECT_EQ(rec.info.pMouthCorner[0].leftX, 0);
  EXPECT_EQ(rec.info.prcMouth[0].width, 0);
}

}  // namespace

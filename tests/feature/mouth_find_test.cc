// Mouth rectangle search: search region, enrolment and winner, the whole
// search on drawn pictures, and the two entry points with their codes.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/md_mouth.h"
#include "detect/feature/ct_vote.h"
#include "lynface/features.h"
#include "lynface/tracking.h"
#include "support/eye_support.h"
#include "support/mouth_support.h"
#include "track/track_orient.h"

using eyetest::Disc;

namespace {

class MouthEnrol : public ::testing::Test {
 protected:
  void SetUp() override {
    md_resetCandidates();
    md_resetHitLog();
  }
  void TearDown() override { md_freeHitLog(); }
};

ct_vote::Side Mouth() {
  return {kMdMaxCandidates,        m_md_rcCandidate,      m_nMouthCandidateIntersectionCount,
          m_bMouthCandidateValid,  m_nMouthCandidateConfidence, m_nMouthCandidateCount,
          m_nMouthPosition_Left,   m_nMouthPosition_Top,  m_nMouthPosition_Right,
          m_nMouthPosition_Bottom, m_nMouthClass,         m_nMouthConfidence,
          m_nMouthTotal,           m_nMouthTotalLimit};
}

// Two overlapping hits (6000, then 5000) form one candidate with the second
// hit's rectangle; a separate single hit of cost 4000 wins: cost alone counts.
TEST_F(MouthEnrol, CheapestCandidateWinsWhateverItsVotes) {
  md_enroll(10, 10, 15, 9, 6000);
  md_enroll(11, 10, 15, 9, 5000);
  md_enroll(60, 10, 15, 9, 4000);
  ASSERT_EQ(m_nMouthCandidateCount, 2);
  EXPECT_EQ(m_nMouthCandidateIntersectionCount[0], 2);
  EXPECT_EQ(m_md_rcCandidate[0].left, 11);
  EXPECT_EQ(m_nMouthCandidateConfidence[0], 5000);
  EXPECT_EQ(ct_vote::WinnerByCost(Mouth()), 1);
  // Mean cost 5500 over candidate 0; only the 5000 hit is at or below it.
  EXPECT_EQ(md_localize(0), 5500);
  EXPECT_EQ(m_md_rcMouth.left, 11);
  EXPECT_EQ(m_md_rcMouth.right, 26);
}

TEST_F(MouthEnrol, TableHoldsTenCandidates) {
  for (int i = 0; i < 11; ++i) md_enroll(40 * i, 0, 15, 9, 5000 + i);
  EXPECT_EQ(m_nMouthCandidateCount, 10);
  EXPECT_EQ(m_nMouthTotal, 10);  // the eleventh hit was dropped
  // A hit joining a candidate of the full table still votes.
  md_enroll(1, 0, 15, 9, 4000);
  EXPECT_EQ(m_nMouthCandidateIntersectionCount[0], 2);
  EXPECT_EQ(m_nMouthCandidateConfidence[0], 4000);
}

// A face box of height 100: margin 5, region from the middle row to five rows
// below the bottom; clamped to the last row near the bottom of the plane.
TEST(MouthFind, SearchRegionOfTheFaceBox) {
  auto reject = mouthtest::RejectMouthClassifier();
  mouthtest::ScopedMouthTables t(reject.get(), nullptr);
  std::vector<unsigned char> img(300 * 240, 128);
  EXPECT_EQ(md_find(img.data(), 300, 240, 50, 20, 150, 120), 0);
  EXPECT_EQ(m_md_rcMouthCandidate.left, 55);
  EXPECT_EQ(m_md_rcMouthCandidate.top, 70);
  EXPECT_EQ(m_md_rcMouthCandidate.right, 145);
  EXPECT_EQ(m_md_rcMouthCandidate.bottom, 125);
  EXPECT_EQ(md_find(img.data(), 300, 240, 50, 138, 150, 238), 0);
  EXPECT_EQ(m_md_rcMouthCandidate.bottom, 239);
  // A box leaving the plane is refused.
  EXPECT_EQ(md_find(img.data(), 300, 240, -10, 20, 90, 120), 0);
}

// A flat dark patch on noise, found by a classifier that accepts windows with
// a flat centre: the mouth centre lands on the patch.
TEST(MouthFind, FindsTheFlatPatchInTheLowerFace) {
  auto flat = mouthtest::FlatMouthClassifier({{4, 7}});
  mouthtest::ScopedMouthTables t(flat.get(), nullptr);
  const int W = 240, H = 240;
  // Face box (40, 20)-(180, 160): region (47, 90)-(173, 167).
  std::vector<unsigned char> img = eyetest::NoisePlane(W, H, {{112, 128, 9, 40}});
  ASSERT_EQ(md_find(img.data(), W, H, 40, 20, 180, 160), 1);
  SMyPoint2 c;
  md_where(&c);
  EXPECT_NEAR(c.x, 112, 4);
  EXPECT_NEAR(c.y, 128, 4);
  SMyRect2 b;
  md_whereBox(&b);
  EXPECT_EQ((b.left + b.right) >> 1, c.x);
  EXPECT_GT(b.right - b.left, b.bottom - b.top);  // 15 x 9 hits

  eyetest::Record rec(2);
  rec.info.nFaceNum = 2;
  rec.info.prcFace[1] = {40, 20, 140, 140};
  EXPECT_EQ(caIF_RunMouthRectDetection(img.data(), W, H, 1, &rec.info), 64);
  EXPECT_EQ(rec.info.pptMouth[1].x, c.x);
  EXPECT_EQ(rec.info.pptMouth[1].y, (b.top + b.bottom) >> 1);
  EXPECT_EQ(rec.info.prcMouth[1].x, b.left);
  EXPECT_EQ(rec.info.prcMouth[1].width, b.right - b.left);

  // Nothing found: 5 and the mouth entries and corners cleared.
  std::vector<unsigned char> noise = eyetest::NoisePlane(W, H, {});
  rec.info.pMouthCorner[1] = {1, 2, 3, 4};
  EXPECT_EQ(caIF_RunMouthRectDetection(noise.data(), W, H, 1, &rec.info), 5);
  EXPECT_EQ(rec.info.prcMouth[1].width, 0);
  EXPECT_EQ(rec.info.pptMouth[1].x, 0);
  EXPECT_EQ(rec.info.pMouthCorner[1].rightY, 0);
}

TEST(MouthAlign, GeometricPlacementFromTheEyes) {
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  // Face on its side: eyes one above the other, 60 apart.
  rec.info.pEye[0] = {100, 80, 100, 140};
  rec.info.pnAngle[0] = 90;
  EXPECT_EQ(caIF_RunMouthRectDetectionAlign(0, 0, nullptr, 0, &rec.info, 1, nullptr), 64);
  SMyPoint2 c;
  mpd_convert_pre_2_origin3(70, 90, &c, rec.info.pEye[0]);
  EXPECT_EQ(rec.info.pptMouth[0].x, c.x);
  EXPECT_EQ(rec.info.pptMouth[0].y, c.y);
  EXPECT_EQ(rec.info.prcMouth[0].width, 15);
  EXPECT_EQ(rec.info.prcMouth[0].height, 30);
  EXPECT_EQ(rec.info.prcMouth[0].x, c.x - 7);
  EXPECT_EQ(rec.info.prcMouth[0].y, c.y - 15);
  // Upright: half the eye distance wide, a quarter high, below the eyes.
  rec.info.pEye[0] = {100, 100, 160, 100};
  rec.info.pnAngle[0] = 0;
  caIF_RunMouthRectDetectionAlign(0, 0, nullptr, 0, &rec.info, 2, nullptr);
  EXPECT_EQ(rec.info.pptMouth[0].x, 100 + (60 * 30) / 59);
  EXPECT_EQ(rec.info.pptMouth[0].y, 100 + (int)(60.0f / 59 * 65));
  EXPECT_EQ(rec.info.prcMouth[0].width, 30);
  EXPECT_EQ(rec.info.prcMouth[0].height, 15);
}

// Mode 0 on a drawn normalised face: the normalised box is reported, its
// centre mapped to the image, the size scaled by the eye distance / 59.
TEST(MouthAlign, SearchOnTheNormalisedFaceMapsBack) {
  auto flat = mouthtest::FlatMouthClassifier({{4, 7}});
  mouthtest::ScopedMouthTables t(flat.get(), nullptr);
  std::vector<unsigned char> norm = eyetest::NoisePlane(140, 140, {{70, 92, 8, 40}});
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  rec.info.pEye[0] = {200, 100, 318, 100};  // twice the normalised scale
  caFaceROI nr = {0, 0, 0, 0};
  ASSERT_EQ(caIF_RunMouthRectDetectionAlign(0, 0, norm.data(), 0, &rec.info, 0, &nr), 64);
  EXPECT_NEAR(nr.x + nr.width / 2, 70, 4);
  EXPECT_NEAR(nr.y + nr.height / 2, 92, 4);
  const SMyPoint2 c = rec.info.pptMouth[0];
  EXPECT_EQ(c.x, 200 + 2 * (((2 * nr.x + nr.width) >> 1) - 40));
  EXPECT_EQ(c.y, 100 + 2 * (((2 * nr.y + nr.height) >> 1) - 25));
  EXPECT_EQ(rec.info.prcMouth[0].x, 200 + 2 * (nr.x - 40));
  EXPECT_EQ(rec.info.prcMouth[0].width, (int)(nr.width * (118 * 0.016949153f)));

  std::vector<unsigned char> noise = eyetest::NoisePlane(140, 140, {});
  rec.info.pMouthCorner[0] = {1, 1, 1, 1};
  EXPECT_EQ(caIF_RunMouthRectDetectionAlign(0, 0, noise.data(), 0, &rec.info, 0, &nr), 5);
  EXPECT_EQ(rec.info.prcMouth[0].x, 0);
  EXPECT_EQ(rec.info.pMouthCorner[0].leftX, 0);
}

// The application layer's mouth call normalises the face from its eyes and
// runs the aligned search in the mode the mask animation sets (here the
// geometric placement, which needs no table).
TEST(MouthAlign, ApplicationCallNormalisesAndPlaces) {
  const int saved = g_VTAnamationMD;
  g_VTAnamationMD = 1;
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  std::vector<unsigned char> img(320 * 240, 100);
  rec.info.pEye[0] = {100, 100, 160, 100};
  EXPECT_EQ(caApp_RunMouthDetection(img.data(), 320, 240, &rec.info, 0), 0);  // no eye flag
  rec.info.pbEyeFound[0] = 1;
  EXPECT_EQ(caApp_RunMouthDetection(img.data(), 320, 240, &rec.info, 0), 1);
  EXPECT_EQ(rec.info.prcMouth[0].width, 30);
  EXPECT_EQ(rec.info.pptMouth[0].x, 130);
  // Mode 0 on a flat picture: nothing found.
  g_VTAnamationMD = 0;
  auto reject = mouthtest::RejectMouthClassifier();
  mouthtest::ScopedMouthTables t(reject.get(), nullptr);
  EXPECT_EQ(caApp_RunMouthDetection(img.data(), 320, 240, &rec.info, 0), 0);
  EXPECT_EQ(rec.info.prcMouth[0].width, 0);
  g_VTAnamationMD = saved;
}

}  // namespace

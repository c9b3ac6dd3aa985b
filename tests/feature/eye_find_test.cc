// Eye search inside a face box: overlap test, enrolment and merging,
// localisation, the mirrored right eye, and the whole search on drawn faces.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/ed_eye.h"
#include "lynface/features.h"
#include "support/eye_support.h"

using eyetest::Disc;

namespace {

// Fresh candidate tables and hit logs, freed at the end of the test.
class EyeEnrol : public ::testing::Test {
 protected:
  void SetUp() override {
    ed_resetCandidates();
    ed_resetHitLogs();
  }
  void TearDown() override { ed_freeHitLogs(); }
};

TEST(EyeOverlap, ShrinksEachRectangleByAnEighthOfItsWidth) {
  struct Case {
    SMyRect2 a, b;
    int overlap;
  } cases[] = {
      {{0, 0, 16, 16}, {0, 0, 16, 16}, 1},
      // Shrunken by 2: [2,14] and [14,26] touch: touching counts.
      {{0, 0, 16, 16}, {12, 0, 28, 16}, 1},
      {{0, 0, 16, 16}, {13, 0, 29, 16}, 0},
      // The vertical shrink uses the width too.
      {{0, 0, 16, 40}, {0, 36, 16, 76}, 1},
      {{0, 0, 16, 40}, {0, 39, 16, 79}, 0},
      // Width 7: shift by 3 gives 0, raw rectangles compare.
      {{0, 0, 7, 7}, {7, 7, 14, 14}, 1},
      {{0, 0, 7, 7}, {8, 0, 15, 7}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ed_isintersection(c.a, c.b), c.overlap) << c.b.left << "," << c.b.top;
    EXPECT_EQ(ed_isintersection(c.b, c.a), c.overlap);
  }
}

TEST_F(EyeEnrol, OverlappingHitJoinsAndTheCheaperRectangleWins) {
  ed_enrollLeft(10, 10, 16, 16, 5000);
  ed_enrollLeft(12, 11, 16, 16, 4000);
  ASSERT_EQ(m_nEyeLeftCandidateCount, 1);
  EXPECT_EQ(m_nEyeLeftCandidateIntersectionCount[0], 2);
  EXPECT_EQ(m_nEyeLeftCandidateConfidence[0], 4000);
  EXPECT_EQ(m_ed_rcLeftCandidate[0].left, 12);
  EXPECT_EQ(m_ed_rcLeftCandidate[0].bottom, 27);
  // A costlier third hit votes but does not move the rectangle.
  ed_enrollLeft(11, 10, 16, 16, 6000);
  EXPECT_EQ(m_nEyeLeftCandidateIntersectionCount[0], 3);
  EXPECT_EQ(m_ed_rcLeftCandidate[0].left, 12);
  EXPECT_EQ(m_nEyeLeftTotal, 3);
  EXPECT_EQ(m_nEyeRightCandidateCount, 0);
}

TEST_F(EyeEnrol, HitBridgingTwoCandidatesMergesThemIntoTheCheaper) {
  ed_enrollRight(0, 0, 16, 16, 5000);   // A
  ed_enrollRight(16, 0, 16, 16, 6000);  // B, apart from A
  ASSERT_EQ(m_nEyeRightCandidateCount, 2);
  // Overlaps A only; A moves onto it (cheaper), and now overlaps B.
  ed_enrollRight(8, 0, 16, 16, 3000);
  EXPECT_EQ(m_nEyeRightCandidateCount, 2);
  EXPECT_EQ(m_bEyeRightCandidateValid[0], 1);
  EXPECT_EQ(m_bEyeRightCandidateValid[1], 0);
  EXPECT_EQ(m_nEyeRightCandidateIntersectionCount[0], 3);
  for (int t = 0; t < m_nEyeRightTotal; ++t) EXPECT_EQ(m_nEyeClassRight[t], 0) << t;
  // Mean cost 4666: only the 3000 hit is at or below it.
  EXPECT_EQ(ed_localizeRight(0), 4666);
  EXPECT_EQ(m_ed_rcRight.left, 8);
  EXPECT_EQ(m_ed_rcRight.right, 24);
}

TEST_F(EyeEnrol, CostlierEarlierCandidateIsMergedIntoTheLater) {
  ed_enrollLeft(0, 0, 16, 16, 7000);
  ed_enrollLeft(26, 0, 16, 16, 2000);
  // A wide hit overlapping both joins candidate 0 (the first overlap) and
  // moves it onto itself; 0 is still costlier than 1, so the merge pass
  // folds 0 into 1.
  ed_enrollLeft(0, 0, 32, 16, 6000);
  EXPECT_EQ(m_bEyeLeftCandidateValid[0], 0);
  EXPECT_EQ(m_bEyeLeftCandidateValid[1], 1);
  EXPECT_EQ(m_nEyeLeftCandidateIntersectionCount[1], 3);
  EXPECT_EQ(m_ed_rcLeftCandidate[1].left, 26);  // the survivor keeps its rectangle
}

TEST_F(EyeEnrol, FullTableDropsNewHitsButStillCountsVotes) {
  for (int i = 0; i < kEdMaxCandidates; ++i) ed_enrollLeft(i * 40, 0, 16, 16, 5000);
  ASSERT_EQ(m_nEyeLeftCandidateCount, kEdMaxCandidates);
  ed_enrollLeft(1000, 0, 16, 16, 100);  // overlaps nothing: dropped
  EXPECT_EQ(m_nEyeLeftCandidateCount, kEdMaxCandidates);
  EXPECT_EQ(m_nEyeLeftTotal, kEdMaxCandidates);
  ed_enrollLeft(41, 1, 16, 16, 100);  // overlaps candidate 1
  EXPECT_EQ(m_nEyeLeftCandidateIntersectionCount[1], 2);
  EXPECT_EQ(m_nEyeLeftCandidateConfidence[1], 100);
}

TEST_F(EyeEnrol, HitLogGrowsPastItsFirstCapacity) {
  for (int i = 0; i < 450; ++i) ed_enrollLeft(20 + (i % 3), 20, 16, 16, 1000 + (i % 7));
  EXPECT_EQ(m_nEyeLeftTotal, 450);
  EXPECT_GE(m_nEyeLeftTotalLimit, 450);
  EXPECT_EQ(m_nEyeLeftCandidateIntersectionCount[0], 450);
  // Mean of costs 1000..1006 cycling: hits at or below the mean decide.
  EXPECT_EQ(ed_localizeLeft(0), 1002);
  EXPECT_EQ(m_ed_rcLeft.top, 20);
  EXPECT_EQ(m_ed_rcLeft.left, 21);
}

TEST_F(EyeEnrol, LocalizeRoundsTheMeanOfTheBetterHits) {
  ed_enrollLeft(10, 10, 16, 16, 1000);
  ed_enrollLeft(11, 11, 16, 16, 1000);
  ed_enrollLeft(13, 10, 16, 16, 9000);
  // Mean 3666: the two 1000 hits; left (10 + 11) / 2 = 10.5 rounds to 11.
  EXPECT_EQ(ed_localizeLeft(0), 3666);
  EXPECT_EQ(m_ed_rcLeft.left, 11);
  EXPECT_EQ(m_ed_rcLeft.top, 11);
  EXPECT_EQ(m_ed_rcLeft.right, 27);
}

TEST(EyeWhere, RightEyeIsMirroredBackFromTheQuarterEdge) {
  m_ed_rcEyeCandidateLeft = {100, 50, 150, 100};
  m_ed_rcEyeCandidateRight = {150, 50, 200, 100};
  m_ed_rcLeft = {4, 6, 20, 22};
  m_ed_rcRight = {2, 8, 18, 24};  // centred at mirrored x = 10
  SMyPoint2 l, r;
  EXPECT_EQ(ed_where(&l, &r), 0);
  EXPECT_EQ(l.x, 112);
  EXPECT_EQ(l.y, 64);
  EXPECT_EQ(r.x, 190);
  EXPECT_EQ(r.y, 66);
  SMyRect2 bl, br;
  ed_whereBox(&bl, &br);
  EXPECT_EQ(bl.left, 104);
  EXPECT_EQ(bl.bottom, 72);
  EXPECT_EQ(br.left, 182);
  EXPECT_EQ(br.right, 198);
  EXPECT_EQ(br.top, 58);
}

TEST(EyeScan, EnrolsAcceptedWindowsScaledToTheQuarter) {
  ed_resetCandidates();
  ed_resetHitLogs();
  auto c = eyetest::CodeClassifier({{7, 7}}, {77}, 10);
  eyetest::ScopedClassifier use(c.get());
  const int w = 30, h = 30;
  std::vector<uint16_t> mct(w * h, 0);
  mct[(5 + 7) * w + (9 + 7)] = 77;  // only the window at (9, 5) passes
  ed_scan(w, h, 60, 60, mct.data(), 1);
  ASSERT_EQ(m_nEyeRightCandidateCount, 1);
  EXPECT_EQ(m_nEyeLeftCandidateCount, 0);
  // Scale 2 (Q15 65536): origin (18, 10), box 30; cost = stage 3 sum.
  EXPECT_EQ(m_ed_rcRightCandidate[0].left, 18);
  EXPECT_EQ(m_ed_rcRightCandidate[0].top, 10);
  EXPECT_EQ(m_ed_rcRightCandidate[0].right, 48);
  EXPECT_EQ(m_nEyeRightCandidateConfidence[0], 100 * 10);
  // Windows start at most at w - 16: a code under the last origin is unseen.
  ed_resetCandidates();
  std::fill(mct.begin(), mct.end(), 0);
  mct[(15 + 7) * w + (15 + 7)] = 77;
  ed_scan(w, h, 60, 60, mct.data(), 0);
  EXPECT_EQ(m_nEyeLeftCandidateCount, 0);
  ed_freeHitLogs();
}

TEST(EyeScan, StageSumAboveThresholdRejects) {
  ed_resetCandidates();
  ed_resetHitLogs();
  // Stage 3 sums 100 x 176 = 17600 > 17510; 175 passes (17500).
  for (int cost : {175, 176}) {
    auto c = eyetest::CodeClassifier({{7, 7}}, {5}, cost);
    eyetest::ScopedClassifier use(c.get());
    ed_resetCandidates();
    std::vector<uint16_t> mct(16 * 16, 5);
    ed_scan(16, 16, 16, 16, mct.data(), 0);
    EXPECT_EQ(m_nEyeLeftCandidateCount, cost == 175 ? 1 : 0) << cost;
  }
  ed_freeHitLogs();
}

// A drawn "face": noise with two flat dark discs where the eyes are.
struct DrawnFace {
  int w = 200, h = 200;
  int L = 40, T = 30, R = 160, B = 150;  // face box 120 x 120
  Disc le{70, 60, 10, 40}, re{128, 62, 10, 40};
  std::vector<unsigned char> plane = eyetest::NoisePlane(w, h, {le, re});
};

TEST(EyeFind, FindsBothDrawnEyesAndReportsThemThroughTheRecord) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  DrawnFace f;
  eyetest::Record rec(2);
  rec.info.nFaceNum = 2;
  rec.info.prcFace[1] = {f.L, f.T, f.R - f.L, f.B - f.T};
  eyetest::LogCapture log;
  ASSERT_EQ(caIF_RunEyeDetection_MCT(f.plane.data(), f.w, f.h, 1, &rec.info), 1);
  // Box given as left, right, top, bottom.
  EXPECT_EQ(log.Count("caIF_RunEyeDetection_MCT : Eye Detection Start width 200, height 200, "
                      "rcFace 40 160 30 150"),
            1);
  EXPECT_EQ(log.Count("caIF_RunEyeDetection_MCT : Eye Detection End 1"), 1);
  EXPECT_EQ(rec.info.pbEyeFound[1], 1);
  const caEyeROI& e = rec.info.pEye[1];
  EXPECT_NEAR(e.leftX, f.le.cx, 3);
  EXPECT_NEAR(e.leftY, f.le.cy, 3);
  EXPECT_NEAR(e.rightX, f.re.cx, 3);
  EXPECT_NEAR(e.rightY, f.re.cy, 3);
}

TEST(EyeFind, OneMissingEyeGivesNoResultAtAll) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  DrawnFace f;
  f.plane = eyetest::NoisePlane(f.w, f.h, {f.le});
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  rec.info.prcFace[0] = {f.L, f.T, f.R - f.L, f.B - f.T};
  rec.info.pEye[0] = {1, 2, 3, 4};
  rec.info.pbEyeFound[0] = 1;
  EXPECT_EQ(caIF_RunEyeDetection_MCT(f.plane.data(), f.w, f.h, 0, &rec.info), 0);
  EXPECT_EQ(rec.info.pbEyeFound[0], 0);
  EXPECT_EQ(rec.info.pEye[0].leftX, 0);
  EXPECT_EQ(rec.info.pEye[0].rightY, 0);
}

TEST(EyeFind, BoxesTouchingTheImageEdgeAreRefused) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  DrawnFace f;
  eyetest::Record rec(1);
  rec.info.nFaceNum = 1;
  const caFaceROI boxes[] = {{-1, 30, 120, 120}, {40, -1, 120, 120}, {80, 30, 120, 120},
                             {40, 80, 120, 120}};
  for (const caFaceROI& b : boxes) {
    rec.info.prcFace[0] = b;
    rec.info.pEye[0] = {1, 1, 1, 1};
    EXPECT_EQ(caIF_RunEyeDetection_MCT(f.plane.data(), f.w, f.h, 0, &rec.info), 0);
    EXPECT_EQ(rec.info.pEye[0].leftX, 0);
  }
}

TEST(EyeFind, OddWidthIsWidenedUnlessTheBoxEndsAtTheLastColumn) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  std::vector<unsigned char> plane = eyetest::NoisePlane(100, 100, {});
  ed_find(plane.data(), 100, 100, 10, 10, 61, 70, 0);
  EXPECT_EQ(m_ed_rcEyeCandidateLeft.right, 36);
  EXPECT_EQ(m_ed_rcEyeCandidateRight.right, 62);
  EXPECT_EQ(m_ed_rcEyeCandidateLeft.bottom, 40);
  // Ending at the last column (99): split 26 / 25, the left quarter larger.
  ed_find(plane.data(), 100, 100, 48, 10, 99, 70, 0);
  EXPECT_EQ(m_ed_rcEyeCandidateLeft.right - m_ed_rcEyeCandidateLeft.left, 26);
  EXPECT_EQ(m_ed_rcEyeCandidateRight.right - m_ed_rcEyeCandidateRight.left, 25);
}

TEST(EyeFind, FlatBoxIsNotScanned) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  DrawnFace f;
  // Half height 22 against half width 60: first working height 13 < 22.
  EXPECT_EQ(ed_find(f.plane.data(), f.w, f.h, f.L, 40, f.R, 84, 0), 0);
  EXPECT_EQ(m_nEyeLeftCandidateCount, 0);
}

TEST(EyeFind, AlternativeSearchUsesItsOwnSizesAndVoteMinimum) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  DrawnFace f;
  EXPECT_EQ(ed_find_another(f.plane.data(), f.w, f.h, f.L, f.T, f.R, f.B, 36, 3, 2), 1);
  EXPECT_EQ(tmp_SetAnother, 1);
  // No candidate reaches a thousand votes.
  EXPECT_EQ(ed_find_another(f.plane.data(), f.w, f.h, f.L, f.T, f.R, f.B, 36, 3, 1000), 0);
  // A step that would never end the size loop is refused.
  EXPECT_EQ(ed_find_another(f.plane.data(), f.w, f.h, f.L, f.T, f.R, f.B, 36, 0, 2), 0);
  EXPECT_EQ(ed_find(f.plane.data(), f.w, f.h, f.L, f.T, f.R, f.B, 0), 1);
  EXPECT_EQ(tmp_SetAnother, 0);
}

TEST(EyeClassifierTable, DecodesTheFileLayoutAndRejectsBadTables) {
  std::vector<unsigned char> bytes(kEdClassifierBytes, 0);
  auto put16 = [&](size_t at, int v) { bytes[at] = v & 255; bytes[at + 1] = (v >> 8) & 255; };
  auto put32 = [&](size_t at, int v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (static_cast<unsigned>(v) >> (8 * i)) & 255;
  };
  for (int j = 0; j < kEdFeatures; ++j) {
    put16(2 * j, 1 + j % 13);
    put16(2 * kEdFeatures + 2 * j, 13 - j % 13);
  }
  const size_t stages = 4 * kEdFeatures, lut = stages + 12, thr = lut + 4 * kEdFeatures * kEdCodes;
  put32(stages, 22); put32(stages + 4, 36); put32(stages + 8, 100);
  put32(lut + 4 * (3 * kEdCodes + 510), 980);
  put32(thr, 7270); put32(thr + 4, 10956); put32(thr + 8, 17510);
  auto c = std::make_unique<ed_EyeClassifier>();
  ASSERT_EQ(ed_classifierFromBytes(bytes.data(), bytes.size(), c.get()), 1);
  EXPECT_EQ(c->row[14], 2);
  EXPECT_EQ(c->col[14], 12);
  EXPECT_EQ(c->lut[3 * kEdCodes + 510], 980);
  EXPECT_EQ(c->threshold[2], 17510);
  EXPECT_EQ(ed_classifierFromBytes(bytes.data(), bytes.size() - 1, c.get()), 0);
  put16(2 * 5, 14);  // a row outside the window's inner 13 x 13
  EXPECT_EQ(ed_classifierFromBytes(bytes.data(), bytes.size(), c.get()), 0);
  put16(2 * 5, 1);
  put32(stages, 21);
  EXPECT_EQ(ed_classifierFromBytes(bytes.data(), bytes.size(), c.get()), 0);
}

}  // namespace

namespace {

TEST(EyeFind, FindEyesOnAPlaneWithoutFacesSucceeds) {
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 4, 1);
  std::vector<unsigned char> plane(160 * 120, 128);
  EXPECT_EQ(caIF_FindEyes_GC(plane.data(), 160, 120, &info, 0), 1);
  EXPECT_EQ(info.nFaceNum, 0);
  caIF_FaceEngineRelease(&info);
}

}  // namespace

// Enrolment, merging, vote thresholds, final selection and the record-level
// placement of second-pass boxes.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "detect/face/fd_scan.h"
#include "detect/face/fd_entry.h"
#include "detect/face/fd_rotate.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_select.h"
#include "detect/face/fd_state.h"
#include "lynface/detection.h"

namespace {

// The enrolment, merge, acceptance and final selection steps pass their data through global lists,
// so the state is cleared before and after each test. The helpers plant entries straight into
// those lists, which lets a test start at a later step without running a search.
class FdLists : public ::testing::Test {
 protected:
  void SetUp() override { fd_reset_state(); }
  void TearDown() override { fd_reset_state(); }
  // Puts one merged candidate into the global list.
  static void Candidate(SMyRect2 r, int votes, int conf = 100) {
    // Claims the next slot without merging or a capacity check. Overlapping candidates can
    // therefore sit side by side, as the cleanup test needs, but a test must stay within the
    // list's 20 entries.
    const int n = m_nFaceCandidateCountFrontal++;
    m_rcFaceCandidateFrontal[n] = r;
    m_nFaceCandidateIntersectionCountFrontal[n] = votes;
    m_nFaceCandidateConfidenceFrontal[n] = conf;
    m_bFaceCandidateValidFrontal[n] = 1;
  }
  // Adds one detected window to the slice of thread t and level l. Slices are ordered by thread,
  // then level, each FD_SLICE_CAP entries long: thread 2, level 1 starts at FD_SLICE_CAP * (2 *
  // FD_MAX_LEVELS + 1). Every window brings one vote. Nothing stops a slice from running into the
  // next one.
  static void SliceWindow(int t, int l, SMyRect2 r, int conf) {
    // Must be a reference: the n++ below has to advance the global counter that the merge reads.
    int& n = m_nFaceCandidateCountFrontal_omp[FD_MAX_LEVELS * t + l];
    const int e = FD_MAX_LEVELS * FD_SLICE_CAP * t + FD_SLICE_CAP * l + n++;
    m_rcFaceCandidateFrontal_omp[e] = r;
    m_nFaceCandidateConfidenceFrontal_omp[e] = conf;
    m_nFaceCandidateIntersectionCountFrontal_omp[e] = 1;
    m_bFaceCandidateValidFrontal_omp[e] = 1;
  }
};

bool Same(const SMyRect2& a, const SMyRect2& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Two fifths of the width come off every side, 22 * 2 / 5 = 8, and touching remainders still
// count: a shift of 6 gives columns 8..14 and 14..20, which meet at 14. Vertically, a shift of 8
// meets at row 16; shrinking by the height (24 * 2 / 5 = 9) would leave a gap there. For the final
// test, one centre strictly inside the other box is enough.
TEST(FdIntersection, CentralFifthsAndCentres) {
  struct Case { SMyRect2 a, b; int central, centre; } cases[] = {
      {{0, 0, 22, 24}, {8, 0, 30, 24}, 0, 1},   // shrunk (8,8,14,16) vs (16,8,22,16)
      {{0, 0, 22, 24}, {6, 0, 28, 24}, 1, 1},
      {{0, 0, 22, 24}, {0, 9, 22, 33}, 0, 1},   // the vertical shrink uses the width
      {{0, 0, 22, 24}, {0, 8, 22, 32}, 1, 1},
      {{0, 0, 10, 10}, {5, 0, 15, 10}, 0, 0},   // centre on the other's edge: not inside
      {{0, 0, 40, 40}, {30, 30, 36, 36}, 0, 1}, // small box: only its centre is inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fd_isintersection(c.a, c.b), c.central) << c.a.left << " " << c.b.left;
    // Both tests must give the same answer with the arguments swapped, or the result would depend
    // on the order in which windows arrive.
    EXPECT_EQ(fd_isintersection(c.b, c.a), c.central);
    EXPECT_EQ(fd_isintersectionfinal(c.a, c.b), c.centre);
    EXPECT_EQ(fd_isintersectionfinal(c.b, c.a), c.centre);
  }
}

TEST_F(FdLists, SerialEnrolmentAveragesAbsorbedWindowsOnly) {
  fd_enroll_Frontal(0, 0, 22, 24, 50, -1, -1);
  fd_enroll_Frontal(2, 1, 22, 24, 80, -1, -1);
  ASSERT_EQ(m_nFaceCandidateCountFrontal, 1);
  // The first window does not seed the sums: the second replaces it exactly,
  // and the confidence keeps the smaller one.
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0], SMyRect2{2, 1, 24, 25}));
  EXPECT_EQ(m_nFaceCandidateConfidenceFrontal[0], 50);
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[0], 2);
  // A third window: confidence-weighted mean of the absorbed two.
  fd_enroll_Frontal(5, 4, 22, 24, 20, -1, -1);
  // Integer division cuts the means down: left 260 / 100 = 2, top 160 / 100 = 1, right 2460 / 100
  // = 24, bottom 2560 / 100 = 25. The first window's 50 is not part of the weight.
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0],
                   SMyRect2{(2 * 80 + 5 * 20) / 100, (1 * 80 + 4 * 20) / 100,
                            (24 * 80 + 27 * 20) / 100, (25 * 80 + 28 * 20) / 100}));
  EXPECT_EQ(m_nFaceCandidateConfidenceFrontal[0], 20);
  // A far window is appended; a full list drops further windows.
  fd_enroll_Frontal(100, 100, 22, 24, 10, -1, -1);
  EXPECT_EQ(m_nFaceCandidateCountFrontal, 2);
  for (int i = 0; i < 30; ++i) fd_enroll_Frontal(200 + 40 * i, 0, 22, 24, 10, -1, -1);
  EXPECT_EQ(m_nFaceCandidateCountFrontal, 20);
  // Two entries were already in the list, so the windows i = 0..17 fill the other 18 slots. The
  // windows are 40 apart and 22 wide, too far apart to merge.
  EXPECT_EQ(m_rcFaceCandidateFrontal[19].left, 200 + 40 * 17);
}

// The only absorbed window has confidence 0, so the sum of weights is 0 and no mean can be formed.
// The vote and the smaller confidence are still recorded. The parallel merge decides this case
// differently.
TEST_F(FdLists, SerialEnrolmentKeepsTheRectangleWhileTheWeightIsZero) {
  fd_enroll_Frontal(0, 0, 22, 24, 50, -1, -1);
  fd_enroll_Frontal(3, 0, 22, 24, 0, -1, -1);
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0], SMyRect2{0, 0, 22, 24}));
  EXPECT_EQ(m_nFaceCandidateConfidenceFrontal[0], 0);  // the smaller confidence
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[0], 2);
}

// Unlike the frontal list, nothing is averaged here: the window with the lowest confidence
// supplies the rectangle, and the others only add votes.
TEST_F(FdLists, ProfileEnrolmentKeepsTheBestWindow) {
  fd_enroll_ProfileL(0, 0, 22, 24, 50);
  fd_enroll_ProfileL(2, 0, 22, 24, 80);  // worse: counted, not taken
  EXPECT_TRUE(Same(m_rcFaceCandidateProfileL[0], SMyRect2{0, 0, 22, 24}));
  fd_enroll_ProfileL(3, 1, 22, 24, 20);  // better: its rectangle and confidence
  EXPECT_TRUE(Same(m_rcFaceCandidateProfileL[0], SMyRect2{3, 1, 25, 25}));
  EXPECT_EQ(m_nFaceCandidateConfidenceProfileL[0], 20);
  EXPECT_EQ(m_nFaceCandidateIntersectionCountProfileL[0], 3);
  fd_enroll_ProfileR(100, 0, 22, 24, 5);
  EXPECT_EQ(m_nFaceCandidateCountProfileR, 1);
  EXPECT_EQ(m_nFaceCandidateCountProfileL, 1);
}

// The two pairs lie 40 columns apart and do not affect each other. A loser keeps its slot with its
// valid flag cleared, so indices stay stable, and its votes go to the winner: 3 + 5 = 8 and 4 + 6
// = 10.
TEST_F(FdLists, CleanupKeepsTheLowerConfidenceAndPassesVotesOn) {
  Candidate({0, 0, 22, 24}, 3, 300);
  Candidate({40, 0, 62, 24}, 4, 100);
  Candidate({2, 0, 24, 24}, 5, 200);   // overlaps 0, lower confidence
  Candidate({42, 0, 64, 24}, 6, 100);  // overlaps 1, equal confidence
  fd_frontal_cleanup();
  EXPECT_EQ(m_bFaceCandidateValidFrontal[0], 0);
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[2], 8);
  EXPECT_EQ(m_bFaceCandidateValidFrontal[1], 1);  // ties keep the earlier
  EXPECT_EQ(m_bFaceCandidateValidFrontal[3], 0);
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[1], 10);
}

TEST_F(FdLists, ParallelMergeOrderAndRules) {
  // Level 1 of thread 2 and level 0 of thread 1: level order first.
  SliceWindow(2, 1, {4, 0, 26, 24}, 30);
  SliceWindow(1, 0, {0, 0, 22, 24}, 40);
  SliceWindow(1, 0, {2, 0, 24, 24}, 60);
  SliceWindow(2, 1, {1, 1, 23, 25}, 0);   // weight unchanged by a zero confidence
  // If this slice were read, the window at 300 would be too far away to merge and would raise the
  // candidate count to 2.
  SliceWindow(3, 5, {300, 0, 322, 24}, 7);  // thread 3 is outside a group of 3
  fd_Frontal_Merge_OMP(3);
  ASSERT_EQ(m_nFaceCandidateCountFrontal, 1);
  // Absorbed: 60 at (2..), 30 at (4..), 0 at (1,1): mean of the first two,
  // the confidence of the last absorbed window.
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[0], 4);
  // The first window (40) only starts the candidate. The weights 60 and 30 give left 240 / 90 = 2
  // and right 2220 / 90 = 24 after truncation, while the window with confidence 0 moves nothing
  // but still adds its vote.
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0],
                   SMyRect2{(2 * 60 + 4 * 30) / 90, 0, (24 * 60 + 26 * 30) / 90, 24}));
  EXPECT_EQ(m_nFaceCandidateConfidenceFrontal[0], 0);
}

// With a zero weight the absorbed window's rectangle replaces the first one, whereas serial
// enrolment keeps the first.
TEST_F(FdLists, ParallelMergeTakesTheWindowWhenTheWeightIsZero) {
  SliceWindow(0, 0, {0, 0, 22, 24}, 40);
  SliceWindow(0, 0, {3, 0, 25, 24}, 0);
  fd_Frontal_Merge_OMP(1);
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0], SMyRect2{3, 0, 25, 24}));
  // More than 20 separate windows: the first 20 are kept.
  fd_reset_state();
  // All 25 windows go into a single slice, so FD_SLICE_CAP must be at least 25 for this loop.
  for (int i = 0; i < 25; ++i) SliceWindow(0, 0, {40 * i, 0, 40 * i + 22, 24}, 10);
  fd_Frontal_Merge_OMP(1);
  EXPECT_EQ(m_nFaceCandidateCountFrontal, 20);
  EXPECT_EQ(m_rcFaceCandidateFrontal[19].left, 40 * 19);
}

TEST_F(FdLists, VoteThresholds) {
  const int W = 320, H = 240;
  // Each row holds one candidate and its expected outcome. The rows bracket the votes needed: 8
  // plainly, 5 in mode 10 with vd set, 11 for a partial search and 26 when the box reaches the
  // picture's edge, where right == W already counts. Modes -2 and -1 need 15 and 6, and a
  // rejection there leaves no low mark. A box in the matching orientation band needs 5 when it
  // spans over nine tenths of the picture, or 7 at 0.85.
  struct Case {
    const char* what;
    int partial, mode, vd, orientation;
    SMyRect2 r;
    int votes, accepted, low;
  } cases[] = {
      {"plain, 7 votes", 0, 1, 0, -1, {100, 100, 140, 140}, 7, 0, 1},
      {"plain, 8 votes", 0, 1, 0, -1, {100, 100, 140, 140}, 8, 1, 0},
      {"mode 10, 5 votes", 0, 10, 1, -1, {100, 100, 140, 140}, 5, 1, 0},
      {"mode 10, 4 votes", 0, 10, 1, -1, {100, 100, 140, 140}, 4, 0, 1},
      {"partial inside, 10", 1, 1, 0, -1, {100, 100, 140, 140}, 10, 0, 1},
      {"partial inside, 11", 1, 1, 0, -1, {100, 100, 140, 140}, 11, 1, 0},
      {"partial past the right edge, 25", 1, 1, 0, -1, {290, 100, 320, 130}, 25, 0, 1},
      {"partial past the right edge, 26", 1, 1, 0, -1, {290, 100, 320, 130}, 26, 1, 0},
      {"partial above the top, 26", 1, 1, 0, -1, {100, -2, 130, 28}, 26, 1, 0},
      {"mode -2 needs 15", 0, -2, 0, -1, {100, 100, 140, 140}, 14, 0, 0},
      {"mode -2, 15", 0, -2, 0, -1, {100, 100, 140, 140}, 15, 1, 0},
      {"mode -1 needs 6", 0, -1, 0, -1, {100, 100, 140, 140}, 5, 0, 0},
      {"mode -1, 6", 1, -1, 0, -1, {290, 100, 320, 130}, 6, 1, 0},
      {"no windows: no mark", 0, 1, 0, -1, {100, 100, 140, 140}, 0, 0, 0},
      // Bottom band (orientation 0): centre row 170 > 160, 220 rows high.
      {"band 0, large, 5", 0, 1, 0, 0, {100, 60, 320, 280}, 5, 1, 0},
      {"band 0, large, 4", 0, 1, 0, 0, {100, 60, 320, 280}, 4, 0, 1},
      {"band 0, 0.85 high, 7", 0, 1, 0, 0, {100, 70, 305, 275}, 7, 1, 0},
      {"band 0, 0.85 high, 6", 0, 1, 0, 0, {100, 70, 305, 275}, 6, 0, 1},
      {"band 2 does not cover the bottom", 0, 1, 0, 2, {100, 60, 320, 280}, 5, 0, 1},
      {"band 1, right third, wide", 0, 1, 0, 1, {150, 0, 470, 30}, 5, 1, 0},
      {"band 3, left third, wide", 0, 1, 0, 3, {-100, 0, 200, 30}, 5, 1, 0},
  };
  for (const Case& c : cases) {
    // Every row needs empty lists: its candidate must land at index 0, because the low mark is
    // read there, and m_nFaceCount must be 0 or 1.
    fd_reset_state();
    m_nSUPPORT_VD_FD = c.vd;
    m_nPauseOrientation = c.orientation;
    Candidate(c.r, c.votes);
    fd_accept_candidates(W, H, 0, 0, c.mode, c.partial);
    EXPECT_EQ(m_nFaceCount, c.accepted) << c.what;
    EXPECT_EQ(m_nFaceLowCandidateID[0], c.low) << c.what;
  }
}

// The box is found in the turned picture, so it is mapped back around the picture's centre, (160,
// 120) for 320 x 240, before it is stored. Readers of the candidate list then see upright
// coordinates as well.
TEST_F(FdLists, AcceptedFaceRecordsAngleAndMapsRotatedBoxesBack) {
  Candidate({150, 110, 170, 130}, 9, 321);
  fd_accept_candidates(320, 240, 1, 18, 1, 0);
  ASSERT_EQ(m_nFaceCount, 1);
  SMyRect2 back;
  InvRotate(SMyRect2{150, 110, 170, 130}, 160, 120, 18, &back);
  EXPECT_TRUE(Same(m_rcFace[0], back));
  EXPECT_TRUE(Same(m_rcFaceCandidateFrontal[0], back));  // written back too
  EXPECT_EQ(m_nFaceRIP[0], 18);
  EXPECT_EQ(m_nFaceROP[0], 0);
  EXPECT_EQ(m_nFaceConfidence[0], 321);
  EXPECT_EQ(m_nFaceIntersection[0], 9);
}

TEST_F(FdLists, FaceListKeepsTheFirst20AcceptedOverSeveralPasses) {
  // Three passes of 12 accepted candidates each: passes one and two fill
  // the list's 20 entries; later faces are ignored.
  for (int pass = 0; pass < 3; ++pass) {
    // Clears only the candidates; the accepted faces stay and add up over the passes. Pass 0
    // stores 12 and pass 1 the next 8, so entry 19 is its candidate i = 7.
    fd_clear_candidates();
    for (int i = 0; i < 12; ++i) Candidate({30 * i, 50 * pass, 30 * i + 25, 50 * pass + 25}, 8);
    fd_accept_candidates(400, 400, 0, 0, 1, 0);
  }
  ASSERT_EQ(m_nFaceCount, 20);
  EXPECT_EQ(m_rcFace[19].top, 50);
  EXPECT_EQ(m_rcFace[19].left, 30 * 7);
  fd_final();
  EXPECT_EQ(fd_copy_final(), 20);
}

// More votes win, then the lower confidence, then the earlier face. In the row with three faces,
// the centre of face 0 (20, 20) lies inside face 2, but faces 1 and 2 do not contain each other's
// centres. Only the already beaten face 0 can therefore remove face 2.
TEST_F(FdLists, FinalSelectionPrefersVotesThenConfidence) {
  struct Face { SMyRect2 r; int votes, conf; };
  struct Case { std::vector<Face> faces; std::vector<int> valid; } cases[] = {
      {{{{0, 0, 40, 40}, 9, 100}, {{5, 5, 45, 45}, 12, 300}}, {0, 1}},
      {{{{0, 0, 40, 40}, 12, 300}, {{5, 5, 45, 45}, 9, 100}}, {1, 0}},
      {{{{0, 0, 40, 40}, 10, 300}, {{5, 5, 45, 45}, 10, 280}}, {0, 1}},
      {{{{0, 0, 40, 40}, 10, 280}, {{5, 5, 45, 45}, 10, 280}}, {1, 0}},
      // Face 0 loses to face 1 but still removes face 2 afterwards.
      {{{{0, 0, 40, 40}, 10, 0}, {{10, 10, 50, 50}, 11, 0}, {{-10, -10, 25, 25}, 5, 0}},
       {0, 1, 0}},
      {{{{0, 0, 40, 40}, 10, 0}, {{100, 0, 140, 40}, 1, 0}}, {1, 1}},
  };
  for (const Case& c : cases) {
    fd_reset_state();
    // fd_add_face takes the confidence right after the rectangle and the votes last, the reverse
    // of the order in the table.
    for (const Face& f : c.faces) fd_add_face(f.r, f.conf, 0, 0, f.votes);
    fd_final();
    for (size_t i = 0; i < c.valid.size(); ++i) EXPECT_EQ(m_bFaceValid[i], c.valid[i]) << i;
  }
}

TEST_F(FdLists, WhereAndLowCandidates) {
  SMyRect2 r[20];
  int conf[20], ang[20];
  EXPECT_EQ(fd_where(r, conf, ang), 0);
  fd_add_face({1, 2, 3, 4}, 50, -18, 0, 9);
  fd_add_face({5, 6, 7, 8}, 60, 0, 0, 9);
  m_bFaceValid[0] = 0;
  // fd_where reads the final list, which stays empty until this copy. The copy leaves out invalid
  // faces and closes the gap, so the second face becomes entry 0.
  EXPECT_EQ(fd_copy_final(), 1);
  EXPECT_EQ(fd_where(r, nullptr, nullptr), 1);
  EXPECT_TRUE(Same(r[0], SMyRect2{5, 6, 7, 8}));
  EXPECT_EQ(fd_where(r, conf, ang), 1);
  EXPECT_EQ(conf[0], 60);

  caFaceROI boxes[20];
  int n = -1;
  fd_getlowcandidatebox(boxes, conf, &n);
  EXPECT_EQ(n, 0);
  // With 3 votes this candidate misses the 8 needed and is marked low; the next one, with 9, is
  // accepted and must not be reported. Corners become sizes: 50 - 10 = 40 and 70 - 20 = 50.
  Candidate({10, 20, 50, 70}, 3, 77);
  Candidate({100, 20, 150, 70}, 9, 88);
  fd_accept_candidates(320, 240, 0, 0, 1, 0);
  fd_getlowcandidatebox(boxes, conf, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(boxes[0].x, 10);
  EXPECT_EQ(boxes[0].y, 20);
  EXPECT_EQ(boxes[0].width, 40);
  EXPECT_EQ(boxes[0].height, 50);
  EXPECT_EQ(conf[0], 77);
}

TEST(FdSecondPass, PatchFaceQualification) {
  struct Case { SMyRect2 r; bool ok; } cases[] = {
      {{30, 30, 80, 80}, true},    // 50 wide centred at (55, 55)
      {{35, 35, 75, 75}, false},   // 40 wide (0.36)
      {{28, 28, 72, 72}, false},   // 44 wide: 13107 in Q15, just below 0.4
      {{27, 27, 72, 72}, true},    // 45 wide
      {{22, 22, 88, 88}, true},    // 66 wide: 0.6
      {{22, 22, 89, 89}, false},   // 67 wide
      {{40, 40, 90, 90}, false},   // centre 65
      {{21, 21, 71, 71}, true},    // centre 46
      {{20, 20, 70, 70}, false},   // centre 45
  };
  for (const Case& c : cases)
    EXPECT_EQ(fd_second_qualifies(c.r), c.ok) << c.r.left << " " << c.r.right;
}

TEST(FdSecondPass, ConfirmedBoxPlacement) {
  caFaceROI faces[4] = {};
  // The angles start at 9 so that a slot rewritten with 0 can be told from an untouched one.
  int conf[4] = {}, angle[4] = {9, 9, 9, 9};
  FaceEngineInfo info{};
  info.nMaxFace = 4;
  info.prcFace = faces;
  info.pnConfidence = conf;
  info.pnAngle = angle;
  info.nFaceNum = 2;
  faces[0] = {0, 0, 40, 40};
  faces[1] = {100, 0, 30, 30};
  conf[0] = 10, conf[1] = 11;
  // Centre inside a stored face: skipped.
  EXPECT_FALSE(fd_place_second_box(&info, {10, 10, 50, 50}, 5));
  // The new box's centre is (35, 35), inside the 40 x 40 face at the origin.
  EXPECT_EQ(info.nFaceNum, 2);
  // Wider than both stored faces: takes slot 1, the face of width 30 moves on.
  EXPECT_TRUE(fd_place_second_box(&info, {200, 0, 60, 60}, 7));
  // At 60 wide the box also beats the 40 of slot 0, yet that face keeps its place; insertion
  // starts at slot 1.
  ASSERT_EQ(info.nFaceNum, 3);
  EXPECT_EQ(faces[1].x, 200);
  EXPECT_EQ(conf[1], 7);
  EXPECT_EQ(faces[2].x, 100);
  EXPECT_EQ(conf[2], 11);
  EXPECT_EQ(angle[1], 0);
  // The moved face does not bring its old angle of 9 along: its new slot is set to 0 too.
  EXPECT_EQ(angle[2], 0);
  // Narrower than every stored face: appended.
  EXPECT_TRUE(fd_place_second_box(&info, {300, 0, 20, 20}, 8));
  // This fills the fourth and last slot that nMaxFace allows.
  EXPECT_EQ(faces[3].x, 300);
}

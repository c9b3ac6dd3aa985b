/*
 * Tests the closed-eye classifier, the stillness and voting rules behind it, and the blink entry
 * points that join them. The low-level tests sample patches from planes with known pixels or score
 * them against an installed table, so each expected number can be worked out by hand. The
 * application tests then follow a picture through both eye scores to a code (0 open, 3 both
 * closed), which video mode puts to a seven-frame vote kept in the face record. The installed
 * table and the confidence values are process-wide, so a fixture or test that changes such state
 * puts it back when it ends.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/bd_blink.h"
#include "gaze/gaze_trace.h"
#include "lynface/analysis.h"
#include "lynface/engine.h"
#include "lynface/imaging.h"

namespace {

// A table scoring every patch the same: 49 features of `each`, the last of
// `last` (positions all at row 4, column 5).
struct FlatTable {
  bd_ClosedEyeTable t;
  // Within a feature all kBdCodes entries are equal, so the patch contents do not matter and the
  // score is the plain sum over features. Giving the last feature its own value lets a test move
  // the total by one.
  FlatTable(int each, int last) {
    for (int j = 0; j < kBdFeatures; ++j) {
      t.row[j] = 4;
      t.col[j] = 5;
      for (int c = 0; c < kBdCodes; ++c) t.lut[j * kBdCodes + c] = j + 1 < kBdFeatures ? each : last;
    }
    bd_setTable(&t);
  }
  // Uninstalls the table before t goes away, so tests without a FlatTable run on whatever a null
  // table selects.
  ~FlatTable() { bd_setTable(nullptr); }
};

// A fixed seed gives the same bytes on every run, because the standard defines the mt19937
// sequence exactly.
std::vector<unsigned char> RandomPlane(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> p(static_cast<size_t>(w) * h);
  for (auto& v : p) v = static_cast<unsigned char>(rng() & 255);
  return p;
}

}  // namespace

TEST(ClosedEye, ThresholdIsInclusive) {
  unsigned char patch[kBdPatchW * kBdPatchH] = {0};
  int score = -1;
  {
    FlatTable t(320, 319);  // 49 * 320 + 319 = 15999
    EXPECT_EQ(bed_detection(patch, &score), 0);
    EXPECT_EQ(score, 15999);
  }
  {
    FlatTable t(320, 320);
    EXPECT_EQ(bed_detection(patch, &score), 1);
    EXPECT_EQ(score, 16000);
  }
}

// The pairs pin the limits from both sides. 14001 twice gives 3 but 14000 twice gives 0. An eye at
// 13000 is a wink against 9000 but not against 10000. Swapped pairs check that code 1 belongs to
// the first score and code 2 to the second.
TEST(ClosedEye, WinkRule) {
  struct Case {
    int cl, cr, wink;
  } cases[] = {
      {12999, 12999, 0}, {13000, 9000, 1},  {13000, 10000, 0}, {15000, 14500, 3},
      {9000, 13000, 2},  {10000, 13000, 0}, {14500, 15000, 3}, {16000, 16000, 3},
      {16000, 5000, 1},  {5000, 16000, 2},  {13000, 0, 1},     {0, 13000, 2},
      {14001, 14001, 3}, {14000, 14000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bd_winkFromScores(c.cl, c.cr), c.wink) << c.cl << " " << c.cr;
}

TEST(ClosedEye, PatchGeometryOnRamps) {
  // Level eyes 40 apart: origin (92, 95), columns step 1.3333 along x (a hair
  // less: column 3 lands just short of x = 96), rows step 1.25 down.
  const int w = 200, h = 200;
  // Each pixel holds its own x or y, and 199 still fits in a byte, so a patch value is directly
  // the source coordinate that was sampled.
  std::vector<unsigned char> px(w * h), py(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = static_cast<unsigned char>(x), py[y * w + x] = y;
  unsigned char patch[kBdPatchW * kBdPatchH];
  affine_trans_left_eye_blink(px.data(), patch, w, h, 100, 100, 140, 100);
  EXPECT_EQ(patch[0], 92);
  EXPECT_EQ(patch[3], 95);
  // With an exact step this would be 92 + 16 = 108; the slightly short step truncates to 107.
  EXPECT_EQ(patch[12], 107);
  EXPECT_EQ(patch[8 * kBdPatchW], 92);  // rows do not move along x
  affine_trans_left_eye_blink(py.data(), patch, w, h, 100, 100, 140, 100);
  for (int r = 0; r < kBdPatchH; ++r) EXPECT_EQ(patch[r * kBdPatchW + 5], 95 + r * 5 / 4) << r;
}

TEST(ClosedEye, EqualXTakesTheOtherEyeOnePixelRight) {
  const auto p = RandomPlane(64, 48, 1);
  unsigned char a[kBdPatchW * kBdPatchH], b[kBdPatchW * kBdPatchH];
  affine_trans_left_eye_blink(p.data(), a, 64, 48, 30, 20, 30, 26);
  affine_trans_left_eye_blink(p.data(), b, 64, 48, 30, 20, 31, 26);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(ClosedEye, MirroredSamplerEqualsFlippedPlane) {
  std::mt19937 rng(7);
  for (int w : {1, 2, 13, 31, 64, 97}) {
    for (int h : {1, 3, 9, 40}) {
      const auto p = RandomPlane(w, h, static_cast<unsigned>(w * 131 + h));
      std::vector<unsigned char> flipped(p.size());
      FlipX(p.data(), w, h, flipped.data());
      for (int k = 0; k < 20; ++k) {
        // Eyes inside, at and beyond the borders.
        auto coord = [&](int n) { return static_cast<int>(rng() % (n + 20)) - 10; };
        // Coordinates run from -10 to n + 9. Both samplers get the same numbers, which are
        // positions in the flipped plane.
        const int x1 = coord(w), y1 = coord(h), x2 = coord(w), y2 = coord(h);
        unsigned char a[kBdPatchW * kBdPatchH], b[kBdPatchW * kBdPatchH];
        // The two fills differ, so a byte that neither sampler writes fails the comparison instead
        // of matching by accident.
        std::memset(a, 1, sizeof a);
        std::memset(b, 2, sizeof b);
        affine_trans_left_eye_blink(flipped.data(), a, w, h, x1, y1, x2, y2);
        bd_samplePatchMirrored(p.data(), b, w, h, x1, y1, x2, y2);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << w << "x" << h << " " << x1 << "," << y1;
      }
    }
  }
}

TEST(ClosedEye, ClassifiersScoreLeftPatchAndMirroredRightPatch) {
  const int w = 160, h = 120;
  const auto p = RandomPlane(w, h, 3);
  std::vector<unsigned char> flipped(p.size());
  FlipX(p.data(), w, h, flipped.data());
  unsigned char left[kBdPatchW * kBdPatchH], right[kBdPatchW * kBdPatchH];
  affine_trans_left_eye_blink(p.data(), left, w, h, 60, 50, 100, 54);
  // Flipping sends x to w - 1 - x and reverses the order of the eyes, so the right eye goes first:
  // 100 becomes 59 and 60 becomes 99, each keeping its own y.
  affine_trans_left_eye_blink(flipped.data(), right, w, h, w - 1 - 100, 54, w - 1 - 60, 50);
  int sl, sr;
  const int bl = bed_detection(left, &sl), br = bed_detection(right, &sr);
  EXPECT_EQ(classifyBlink_mct(p.data(), w, h, 60, 50, 100, 54), bl + 2 * br);  // 3 when both
  EXPECT_EQ(g_BDConfidenceLeft, sl);
  EXPECT_EQ(g_BDConfidenceRight, sr);
  EXPECT_EQ(classifyWink_mct(p.data(), w, h, 60, 50, 100, 54), bd_winkFromScores(sl, sr));
  EXPECT_EQ(classifyBlink_mct(nullptr, w, h, 60, 50, 100, 54), 0);
}

TEST(ClosedEye, CompiledInTable) {
  bd_ClosedEyeTable t;
  ASSERT_EQ(bd_tableFromBytes(g_bd_closedEyeData, g_bd_closedEyeSize, &t), 1);
  // Spot check of the first six feature positions, as row and column; swapped or shifted decoding
  // would fail here.
  const int first[6][2] = {{4, 5}, {4, 10}, {4, 8}, {5, 11}, {4, 3}, {4, 1}};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(t.row[j], first[j][0]) << j;
    EXPECT_EQ(t.col[j], first[j][1]) << j;
  }
  for (int i = 0; i < kBdFeatures * kBdCodes; ++i) {
    ASSERT_GE(t.lut[i], 0);
    ASSERT_LE(t.lut[i], 1905);
  }
  // A short or malformed file is refused.
  EXPECT_EQ(bd_tableFromBytes(g_bd_closedEyeData, g_bd_closedEyeSize - 1, &t), 0);
  std::vector<unsigned char> bad(g_bd_closedEyeData, g_bd_closedEyeData + g_bd_closedEyeSize);
  bad[0] = 8;  // row 8 is the zero border
  EXPECT_EQ(bd_tableFromBytes(bad.data(), bad.size(), &t), 0);
}

TEST(FixedEye, StillnessAgainstTheOldestEntry) {
  caEyeROI e[7] = {};
  EyeHistory h{7, e, 7, 0};
  // Eye distance 40: d = 1600 >> 6 = 25.
  for (auto& x : e) x = {100, 100, 140, 100};
  EXPECT_EQ(caIF_IsFixedEye(&h), 1);
  e[0] = {104, 103, 140, 100};  // 16 + 9 = 25: exactly an eighth, not still
  EXPECT_EQ(caIF_IsFixedEye(&h), 0);
  // Both eyes are measured, each as a squared distance that must stay below d: 16 + 4 = 20 for the
  // left and 9 + 4 = 13 for the right.
  e[0] = {104, 102, 143, 102};  // 20 and 13
  EXPECT_EQ(caIF_IsFixedEye(&h), 1);
  h.nCount = 6;
  EXPECT_EQ(caIF_IsFixedEye(&h), 0);
  h.nCount = 7;
  e[6].leftX = 0;
  EXPECT_EQ(caIF_IsFixedEye(&h), 0);
  EXPECT_EQ(caIF_IsFixedEye(nullptr), 0);
}

// Slots 1 to 7 hold the latest codes, newest first. The new code enters at slot 1 and the old slot
// 7 falls out before counting, so 3, 3, 3, 0, 0, 0, 0 with a new 3 becomes four 3s against three
// 0s. The call rewrites the array, hence the fresh copies.
TEST(FixedEye, SevenFrameVote) {
  int r[8] = {0, 3, 3, 3, 0, 0, 0, 0};
  int s[8];
  std::memcpy(s, r, sizeof r);
  EXPECT_EQ(bd_voteSeven(s, 3), 3);  // four 3s
  EXPECT_EQ(s[1], 3);
  EXPECT_EQ(s[7], 0);
  std::memcpy(s, r, sizeof r);
  EXPECT_EQ(bd_voteSeven(s, 0), 0);  // four 0s
  int t[8] = {0, 2, 2, 1, 1, 1, 1, 9};
  EXPECT_EQ(bd_voteSeven(t, 2), 1);  // three 2s, four 1s (the 9 drops out)
  int u[8] = {0, -1, -1, -1, 2, 2, 2, 0};
  EXPECT_EQ(bd_voteSeven(u, 2), 2);  // negative entries do not count
}

namespace {

// A core-form record with one face whose eye history is full and still.
struct CoreRecord {
  FaceEngineInfo info{};
  CoreRecord() {
    caIF_FaceEngineCoreInit(&info, 1);
    info.nFaceNum = 2;
    info.pEye[0] = {60, 50, 100, 50};
    info.pEye[1] = {0, 0, 0, 0};
    // Seven identical entries mean no movement at all, so face 0 passes the stillness test; face 1
    // has all-zero eyes.
    for (int k = 0; k < 7; ++k) info.pEyeHistory[0].pEntry[k] = info.pEye[0];
    info.pEyeHistory[0].nCount = 7;
  }
  ~CoreRecord() { caIF_FaceEngineCoreRelease(&info); }
};

}  // namespace

TEST(BlinkApp, StillAndVideoModes) {
  const int w = 160, h = 120;
  const std::vector<unsigned char> p(w * h, 90);
  FlatTable closed(400, 400);  // every patch scores 20000: both closed
  CoreRecord r;
  // Nonzero marks, so that a reset to 0 can be told from a slot left alone.
  r.info.ppnBlink[1][0] = 7;
  r.info.ppnBlink[1][3] = 5;
  EXPECT_EQ(caApp_RunBlinkDetection(p.data(), w, h, &r.info, 1), 1);
  EXPECT_EQ(r.info.ppnBlink[0][0], 3);
  EXPECT_EQ(r.info.ppnBlink[1][0], 0);  // no eyes: 0, history untouched
  EXPECT_EQ(r.info.ppnBlink[1][3], 5);
  // Video: three still frames are not yet four of seven.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(caApp_RunBlinkDetection(p.data(), w, h, &r.info, 0), 1);
  EXPECT_EQ(r.info.ppnBlink[0][0], 0);
  // The wink pass votes in the same history as the blink pass, so its 3 is the fourth and turns
  // the vote.
  EXPECT_EQ(caApp_RunWinkDetection(p.data(), w, h, &r.info, 0), 1);
  EXPECT_EQ(r.info.ppnBlink[0][0], 3);
  EXPECT_EQ(r.info.ppnBlink[1][3], 5);
  // Moving eyes contribute open frames.
  r.info.pEyeHistory[0].pEntry[0] = {70, 50, 110, 50};
  EXPECT_EQ(caApp_RunBlinkDetectionSingleFace(p.data(), w, h, &r.info, 0, 0), 0);
  EXPECT_EQ(r.info.ppnBlink[0][1], 0);
  EXPECT_EQ(r.info.ppnBlink[0][0], 3);  // still four 3s among the seven
  EXPECT_EQ(caApp_RunBlinkDetectionSingleFace(p.data(), w, h, &r.info, 0, 1), 0);
  EXPECT_EQ(r.info.ppnBlink[0][0], 3);
  EXPECT_EQ(caApp_RunBlinkDetectionSingleFace(p.data(), w, h, &r.info, 5, 1), 0);
}

TEST(BlinkApp, BaseRecordHasNoStillFrames) {
  const int w = 160, h = 120;
  const std::vector<unsigned char> p(w * h, 90);
  FlatTable closed(400, 400);
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 2, 1);
  info.nFaceNum = 1;
  info.pEye[0] = {60, 50, 100, 50};
  int l = 0, rs = 0;
  // The direct call classifies this one picture and reports both eyes closed. The video pass below
  // finds no stillness in such a record and enters 0 in the history instead.
  EXPECT_EQ(caIF_RunBlinkDetection(p.data(), w, h, 0, &info, &l, &rs), 3);
  EXPECT_EQ(l, 20000);
  EXPECT_EQ(rs, 20000);
  EXPECT_EQ(caApp_RunBlinkDetection(p.data(), w, h, &info, 0), 0);
  EXPECT_EQ(info.ppnBlink[0][1], 0);
  EXPECT_EQ(info.ppnBlink[0][0], 0);
  caIF_FaceEngineRelease(&info);
}

TEST(BlinkApp, IsBlinkReadsTheGazeResult) {
  // The gaze result is a global, so it is saved here and put back for other tests.
  const int saved = g_isBlink;
  g_isBlink = 3;
  EXPECT_EQ(caApp_IsBlink(), 1);
  g_isBlink = 1;
  EXPECT_EQ(caApp_IsBlink(), 0);
  g_isBlink = saved;
}

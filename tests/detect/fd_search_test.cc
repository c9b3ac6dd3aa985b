// Pyramid sizes, rotation, the search passes, thread-count independence and
// the entry points, on pictures drawn here and small hand-built cascades.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <cstring>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "detect/face/fd_rotate.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_state.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "tests/support/fd_test_cascade.h"

using namespace fdtest;

namespace {

// Accepts the windows whose feature (11, 12) lies on the top interior row of
// a bright rectangle: a rectangle with a top edge at least 7 pixels long
// gives a row of accepted windows, which merge into one candidate with
// enough votes to become a face.
std::unique_ptr<FdCascade> EdgeCascade() { return MakeSingleCodeCascade(11, 12, kTopEdgeCode); }

bool Covers(const SMyRect2& face, const Box& b) {
  const int cx = (face.left + face.right) / 2, cy = (face.top + face.bottom) / 2;
  return cx >= b.x - 12 && cx <= b.x + b.w + 12 && cy >= b.y - 16 && cy <= b.y + b.h + 16;
}

}  // namespace

TEST(FdPyramid, ModeSizeLists) {
  struct Case { int mode, count, first, last; } cases[] = {
      {0, 6, 26, 60},   {1, 11, 26, 164}, {2, 14, 26, 300}, {3, 19, 26, 792},
      {4, 19, 26, 110}, {6, 19, 26, 110}, {7, 19, 26, 110}, {5, 17, 26, 85},
      {9, 10, 26, 46},  {8, 12, 43, 110}, {10, 17, 45, 501}, {-1, 11, 39, 49},
      {-2, 11, 39, 49}, {11, 10, 26, 46}, {-3, 10, 39, 48},
  };
  for (const Case& c : cases) {
    const int* s;
    ASSERT_EQ(fd_mode_sizes(c.mode, &s), c.count) << c.mode;
    EXPECT_EQ(s[0], c.first) << c.mode;
    EXPECT_EQ(s[c.count - 1], c.last) << c.mode;
  }
  // 320 x 240 in mode 3: 14 sizes (367 exceeds 320); level sizes keep the
  // aspect ratio, and the smallest two are below the window.
  EXPECT_EQ(fd_level_count(3, 320, 240), 14);
  EXPECT_EQ(fd_level_count(3, 240, 320), 14);
  EXPECT_EQ(fd_level_count(0, 25, 20), 0);
  struct Level { int W, H, size, w, h; } levels[] = {
      {320, 240, 26, 26, 19}, {320, 240, 32, 32, 24}, {320, 240, 40, 40, 30},
      {240, 320, 40, 30, 40}, {100, 100, 49, 49, 49},
  };
  for (const Level& l : levels) {
    int w, h;
    fd_level_size(l.W, l.H, l.size, &w, &h);
    EXPECT_EQ(w, l.w);
    EXPECT_EQ(h, l.h);
  }
}

TEST(FdPyramid, HelperFunctions) {
  EXPECT_EQ(fd_getPyramidLevel(100, 100), 2);
  EXPECT_EQ(fd_getPyramidLevel(100, 144), 3);
  EXPECT_EQ(fd_getPyramidLevel(100, 50), 2);
  EXPECT_EQ(fd_getPyramidLevel(0, 10), 2);  // never grows: stops at once
  struct Case { int W, H, fmin, fmax; std::vector<int> sizes; } cases[] = {
      // The last size (25) lies below the bottom (29) but above the window.
      {320, 240, 22, 240, {320, 272, 231, 196, 166, 141, 119, 101, 85, 72, 61, 51, 43, 36, 30, 25}},
      {100, 100, 44, 100, {50, 42, 35, 29, 24}},
      {100, 100, 0, 0, {}},
  };
  for (const Case& c : cases) {
    int* list = nullptr;
    int n = -1;
    EXPECT_EQ(vell_get_pyramid(c.W, c.H, c.fmin, c.fmax, &list, &n), 1);
    EXPECT_EQ(std::vector<int>(list, list + n), c.sizes);
    std::free(list);
  }
}

TEST(FdRotate, TurnAndMapBackAgree) {
  const int W = 120, H = 90;
  std::vector<uint8_t> p(W * H), out(W * H, 1);
  for (int i = 0; i < W * H; ++i) p[i] = static_cast<uint8_t>(i * 7);
  Rotate(p.data(), W, H, 0, out.data());
  EXPECT_EQ(p, out);
  // A small bright square off the centre: after the turn its centroid,
  // mapped back with InvRotate, returns to where it was drawn.
  for (int angle : {18, -18, 25, -30}) {
    std::vector<uint8_t> sq = DrawBoxes(W, H, {{80, 20, 5, 5}});
    Rotate(sq.data(), W, H, angle, out.data());
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (out[y * W + x] > 100) sx += x, sy += y, ++n;
    ASSERT_GT(n, 0);
    const int cx = int(sx / n), cy = int(sy / n);
    SMyRect2 back;
    InvRotate(SMyRect2{cx - 10, cy - 10, cx + 10, cy + 10}, W >> 1, H >> 1, angle, &back);
    EXPECT_NEAR((back.left + back.right) / 2, 82, 2) << angle;
    EXPECT_NEAR((back.top + back.bottom) / 2, 22, 2) << angle;
    EXPECT_EQ(back.right - back.left, 20);
    EXPECT_EQ(back.bottom - back.top, 20);  // a square of the box's width
  }
  // A box at the centre stays there.
  SMyRect2 back;
  InvRotate(SMyRect2{50, 35, 70, 55}, 60, 45, 18, &back);
  EXPECT_EQ(back.left, 50);
  EXPECT_EQ(back.top, 35);
  // Outside the turned picture is black.
  std::vector<uint8_t> white(W * H, 255);
  Rotate(white.data(), W, H, 30, out.data());
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[(H / 2) * W + W / 2], 255);
}

TEST(FdRotate, RunBasedTurnEqualsPlainTurn) {
  std::mt19937 rng(17);
  const int sizes[][2] = {{1, 1}, {2, 3}, {23, 25}, {33, 17}, {64, 48}, {65, 49}, {160, 120}, {121, 301}};
  for (auto sz : sizes) {
    const int W = sz[0], H = sz[1];
    std::vector<uint8_t> p(W * H);
    for (auto& v : p) v = static_cast<uint8_t>(1 + rng() % 255);
    for (int angle : {18, -18, 25, -25, 30, -30, 45, -90, 7, 180}) {
      std::vector<uint8_t> a(W * H, 0xAA), b(W * H, 0x55);
      Rotate(p.data(), W, H, angle, a.data());
      Rotate_C(p.data(), W, H, angle, b.data());
      const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
      EXPECT_TRUE(diff.first == a.end())
          << W << "x" << H << " angle " << angle << " first difference at "
          << (diff.first - a.begin());
    }
  }
}

TEST(FdFind, DrawnRectanglesAreFoundAtTheirPlaces) {
  auto cas = EdgeCascade();
  ScopedCascade use(cas.get());
  const int W = 160, H = 120;
  const std::vector<Box> boxes = {{20, 30, 14, 14}, {100, 60, 14, 14}};
  std::vector<uint8_t> p = DrawBoxes(W, H, boxes);
  const int n = fd_find(p.data(), W, H, 0, 0, 1, 0);
  ASSERT_GE(n, 2);
  std::vector<SMyRect2> r(n);
  ASSERT_EQ(fd_where(r.data(), nullptr, nullptr), 1);
  for (const Box& b : boxes) {
    bool found = false;
    for (const SMyRect2& f : r) found = found || Covers(f, b);
    EXPECT_TRUE(found) << b.x << "," << b.y;
  }
  // A flat picture has no edges and no faces; a plane shorter than the
  // smallest level gives no levels.
  std::vector<uint8_t> flat(W * H, 90);
  EXPECT_EQ(fd_find(flat.data(), W, H, 1, 0, 1, 0), 0);
  EXPECT_EQ(fd_where(r.data(), nullptr, nullptr), 0);
  EXPECT_EQ(fd_find(flat.data(), 25, 20, 0, 0, 0, 0), 0);
}

TEST(FdFind, ResultDoesNotDependOnTheThreadCount) {
  auto cas = EdgeCascade();
  ScopedCascade use(cas.get());
  const int W = 200, H = 150;
  std::vector<uint8_t> p = DrawBoxes(
      W, H, {{10, 10, 30, 30}, {60, 20, 14, 16}, {120, 40, 50, 40}, {30, 90, 20, 9}, {150, 110, 40, 30}});
  struct Case { int angle, mode, partial; } cases[] = {
      {0, 0, 0}, {0, 1, 0}, {1, 3, 0}, {0, 1, 1}, {1, 5, 1}, {0, 10, 0}};
  for (const Case& c : cases) {
    Final ref;
    int ref_n = 0;
    for (int threads : {1, 2, 4, 8}) {
      fd_set_num_threads(threads);
      const int n = fd_find(p.data(), W, H, c.angle, 0, c.mode, c.partial);
      if (threads == 1) {
        ref = FinalList();
        ref_n = n;
        EXPECT_GT(n, 0) << "mode " << c.mode;
      } else {
        EXPECT_EQ(n, ref_n) << threads << " threads, mode " << c.mode;
        EXPECT_EQ(FinalList(), ref) << threads << " threads, mode " << c.mode;
      }
    }
  }
  fd_set_num_threads(4);
}

TEST(FdFind, AdaptiveModesTurnOnlyWithoutUprightFaces) {
  auto cas = EdgeCascade();
  ScopedCascade use(cas.get());
  const int W = 160, H = 120;
  std::vector<uint8_t> upright = DrawBoxes(W, H, {{70, 50, 20, 20}});
  EXPECT_GT(fd_find(upright.data(), W, H, 0, 0, 5, 1), 0);
  EXPECT_EQ(m_nOutFDAngle, 0);
  // The same square turned by -30 degrees: its staircase edges hold too few
  // horizontal runs upright, the +18 pass of mode 5 straightens it enough
  // and reports its angle.
  std::vector<uint8_t> tilted(W * H);
  Rotate(upright.data(), W, H, -30, tilted.data());
  std::vector<uint8_t> nothing(W * H, 20);
  const int n = fd_find(tilted.data(), W, H, 0, 0, 5, 1);
  EXPECT_GT(n, 0);
  EXPECT_EQ(m_nOutFDAngle, 18);
  for (int i = 0; i < n; ++i) EXPECT_EQ(m_nFaceFinalRIP[i], 18);
  EXPECT_EQ(fd_find(nothing.data(), W, H, 0, 0, 5, 1), 0);
  EXPECT_EQ(m_nOutFDAngle, 0);
}

class FdEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    cas_ = EdgeCascade();
    fd_cascade_use(cas_.get());
    fd_reset_state();
    std::memset(&info_, 0, sizeof(info_));
    caIF_FaceEngineInit(&info_, 1, 1, 3, 1);
  }
  void TearDown() override {
    caIF_FaceEngineRelease(&info_);
    fd_cascade_use(nullptr);
    fd_reset_state();
  }
  std::unique_ptr<FdCascade> cas_;
  FaceEngineInfo info_;
};

TEST_F(FdEntry, StoresAtMostTheFaceLimitInFinalOrder) {
  const int W = 320, H = 120;
  std::vector<Box> boxes;
  for (int i = 0; i < 5; ++i) boxes.push_back({30 + 58 * i, 40, 16, 16});
  std::vector<uint8_t> p = DrawBoxes(W, H, boxes);
  ASSERT_EQ(caIF_RunFaceDetection(p.data(), W, H, &info_, 0), 1);
  const int n = m_nFaceFinalCount;
  ASSERT_GE(n, 5);
  EXPECT_EQ(info_.nFaceNum, 3);
  for (int i = 0; i < 3; ++i) {
    const SMyRect2& r = m_rcFinalFace[i];
    EXPECT_EQ(info_.prcFace[i].x, r.left);
    EXPECT_EQ(info_.prcFace[i].y, r.top);
    EXPECT_EQ(info_.prcFace[i].width, r.right - r.left);
    EXPECT_EQ(info_.prcFace[i].height, r.bottom - r.top);
    EXPECT_EQ(info_.pnConfidence[i], m_nFinalFaceConfidence[i]);
  }
  // A plane whose longer side is 25 gives no levels and no faces.
  caIF_FaceEngineReInit(&info_);
  info_.nCoverage = 0;
  EXPECT_EQ(caIF_RunFaceDetection(p.data(), 25, 20, &info_, 1), 1);
  EXPECT_EQ(info_.nFaceNum, 0);
}

TEST_F(FdEntry, LookholdRotationReportsTheAngleThatFoundTheFace) {
  const int W = 160, H = 120;
  std::vector<uint8_t> upright = DrawBoxes(W, H, {{70, 50, 20, 20}}), tilted(W * H);
  // Turned by +30: only the -30 pass of mode 4 straightens it.
  Rotate(upright.data(), W, H, 30, tilted.data());
  g_isTurnsense = 0;
  EXPECT_EQ(caIF_RunFaceDetection_LookholdRotation(tilted.data(), W, H, &info_), -30);
  ASSERT_GT(info_.nFaceNum, 0);
  EXPECT_EQ(info_.pnAngle[0], -30);
  EXPECT_TRUE(Covers(SMyRect2{info_.prcFace[0].x, info_.prcFace[0].y,
                              info_.prcFace[0].x + info_.prcFace[0].width,
                              info_.prcFace[0].y + info_.prcFace[0].height},
                     {70, 50, 20, 20}));
  EXPECT_EQ(caIF_RunFaceDetection_LookholdRotation(upright.data(), W, H, &info_), 0);
  EXPECT_GT(info_.nFaceNum, 0);
}

TEST_F(FdEntry, RegionSearchLooksAroundThePreviousFace) {
  // The region search scales the previous box with a margin to 32..40
  // pixels, so it finds faces of about 100 pixels.
  const int W = 320, H = 240;
  const Box face{120, 90, 70, 70};
  std::vector<uint8_t> p = DrawBoxes(W, H, {face});
  // No previous face yet: the region search finds nothing and the full
  // search runs; the first face becomes the previous rectangle.
  ASSERT_EQ(gc_caIF_RunFaceDetection(p.data(), W, H, &info_, 1), 1);
  ASSERT_GT(info_.nFaceNum, 0);
  const SMyRect2 prev = gc_prevRect;
  EXPECT_EQ(prev.left, info_.prcFace[0].x);
  // Around it, the region search alone finds the face again.
  const int n = fd_find_region(p.data(), W, H, 0, 0, &prev, 1);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(Covers(m_rcFinalFace[0], face));
  // A region covering the whole plane is skipped.
  const SMyRect2 all{0, 0, W, H};
  EXPECT_EQ(fd_find_region(p.data(), W, H, 0, 0, &all, 1), 0);
}

TEST_F(FdEntry, RegionSearchWaitsForAPreviousFace) {
  // Before any face was found the previous rectangle is empty: the first
  // region call searches the whole plane, not the 30-pixel corner around
  // (0, 0). The box in that corner is too close to the top for the whole
  // search, which finds only the other one; the corner crop, enlarged to
  // 32..40 pixels, would find only the corner box.
  const int W = 320, H = 240;
  const Box corner{10, 14, 14, 14}, other{200, 150, 14, 14};
  std::vector<uint8_t> p = DrawBoxes(W, H, {corner, other});
  ASSERT_EQ(gc_caIF_RunFaceDetection(p.data(), W, H, &info_, 0), 1);
  ASSERT_EQ(info_.nFaceNum, 1);
  const caFaceROI whole = info_.prcFace[0];
  ASSERT_TRUE(Covers(SMyRect2{whole.x, whole.y, whole.x + whole.width, whole.y + whole.height},
                     other));
  fd_reset_state();
  caIF_FaceEngineReInit(&info_);
  ASSERT_EQ(gc_caIF_RunFaceDetection(p.data(), W, H, &info_, 1), 1);
  ASSERT_EQ(info_.nFaceNum, 1);
  EXPECT_EQ(std::make_tuple(info_.prcFace[0].x, info_.prcFace[0].y, info_.prcFace[0].width),
            std::make_tuple(whole.x, whole.y, whole.width));
}

TEST_F(FdEntry, SecondPassConfirmsALowCandidate) {
  // A 6-pixel square gives one merged candidate with too few votes; cut out
  // and searched again on the fine pyramid it is confirmed.
  const int W = 200, H = 160;
  std::vector<uint8_t> p = DrawBoxes(W, H, {{80, 60, 6, 6}});
  ASSERT_EQ(caIF_RunFaceDetection(p.data(), W, H, &info_, 0), 1);
  EXPECT_EQ(info_.nFaceNum, 0);
  caFaceROI low[20];
  int lowConf[20], nlow = 0;
  fd_getlowcandidatebox(low, lowConf, &nlow);
  ASSERT_EQ(nlow, 1);
  const caFaceROI want = low[0];
  const int wantConf = lowConf[0];

  caIF_FaceEngineReInit(&info_);
  ASSERT_EQ(caIF_RunFaceDetection(p.data(), W, H, &info_, 1), 1);
  ASSERT_EQ(info_.nFaceNum, 1);
  EXPECT_EQ(info_.prcFace[0].x, want.x);
  EXPECT_EQ(info_.prcFace[0].y, want.y);
  EXPECT_EQ(info_.prcFace[0].width, want.width);
  EXPECT_EQ(info_.pnConfidence[0], wantConf);
  EXPECT_EQ(info_.pnAngle[0], 0);

  // Without low candidates the second pass confirms nothing.
  std::vector<uint8_t> flat(W * H, 20);
  fd_find(flat.data(), W, H, 0, 0, 1, 0);
  caFaceROI boxes[20];
  int conf[20], count = -1;
  EXPECT_EQ(fd_find_second(flat.data(), W, H, boxes, conf, &count, 1), 1);
  EXPECT_EQ(count, 0);
}

TEST_F(FdEntry, PartialSearchesAndTheirSecondLook) {
  const int W = 200, H = 160;
  std::vector<uint8_t> p = DrawBoxes(W, H, {{80, 60, 20, 20}});
  ASSERT_EQ(caIF_RunFaceDetection_Partial(p.data(), W, H, &info_), 1);
  EXPECT_GT(info_.nFaceNum, 0);
  EXPECT_EQ(info_.pnAngle[0], 0);
  // Orientation-banded flavour: mode 8 is stored in the record.
  caIF_FaceEngineReInit(&info_);
  ASSERT_EQ(caIF_RunFaceDetection_PartialPelora(p.data(), W, H, &info_, 0, 2), 1);
  EXPECT_EQ(info_.nCoverage, 8);
  EXPECT_EQ(m_nPauseOrientation, 2);
  caIF_FaceEngineReInit(&info_);
  ASSERT_EQ(caIF_RunFaceDetection_PartialPelora(p.data(), W, H, &info_, 1, -1), 1);
  EXPECT_EQ(info_.nCoverage, 7);
  EXPECT_GT(info_.nFaceNum, 0);
  // Nothing to find: orientation 2 returns at once; orientation 0 looks at
  // the low candidates again (none here), both with no face.
  std::vector<uint8_t> flat(W * H, 20);
  for (int orientation : {2, 0}) {
    caIF_FaceEngineReInit(&info_);
    EXPECT_EQ(caIF_RunFaceDetection_PartialPelora(flat.data(), W, H, &info_, 0, orientation), 1);
    EXPECT_EQ(info_.nFaceNum, 0);
  }
  EXPECT_EQ(caIF_RunFaceDetection(p.data(), W, H, nullptr, 0), -1);
}

TEST(FdFindVariants, DividedAndSizeListSearchesFindTheDrawnRectangles) {
  auto cas = EdgeCascade();
  ScopedCascade use(cas.get());
  const int W = 240, H = 160;
  const std::vector<Box> boxes = {{30, 40, 16, 16}, {180, 100, 16, 16}};
  std::vector<uint8_t> p = DrawBoxes(W, H, boxes);
  for (int variant = 0; variant < 2; ++variant) {
    const int n = variant == 0 ? fd_find_div(p.data(), W, H, 0, 0, 1, 0)
                               : fd_find_pyr(p.data(), W, H, 0, 0, 30, 120, 0);
    ASSERT_GE(n, 2) << variant;
    std::vector<SMyRect2> r(n);
    fd_where(r.data(), nullptr, nullptr);
    for (const Box& b : boxes) {
      bool found = false;
      for (const SMyRect2& f : r) found = found || Covers(f, b);
      EXPECT_TRUE(found) << "variant " << variant << " box " << b.x;
    }
  }
}

TEST(FdRobustness, TinyOddAndThinPlanesInEveryFlavour) {
  fd_cascade_use(nullptr);
  fd_reset_state();
  std::mt19937 rng(23);
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 3, 3, 5, 1);
  const int sizes[][2] = {{1, 1}, {3, 3}, {22, 24}, {23, 25}, {24, 200}, {200, 24}, {61, 47}, {130, 97}};
  for (auto sz : sizes) {
    const int W = sz[0], H = sz[1];
    std::vector<uint8_t> p(W * H);
    for (auto& v : p) v = static_cast<uint8_t>(rng() % 256);
    SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
    for (int mode : {-3, -2, -1, 0, 1, 3, 4, 5, 8, 9, 10, 12})
      for (int partial : {0, 1}) {
        const int n = fd_find(p.data(), W, H, 1, 1, mode, partial);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 20);
      }
    const SMyRect2 prev{W / 4, H / 4, W / 2, H / 2};
    EXPECT_GE(fd_find_region(p.data(), W, H, 1, 1, &prev, 1), 0);
    EXPECT_GE(fd_find_div(p.data(), W, H, 1, 0, 1, 1), 0);
    EXPECT_GE(fd_find_pyr(p.data(), W, H, 0, 0, 22, 200, 0), 0);
    caIF_FaceEngineReInit(&info);
    EXPECT_EQ(caIF_RunFaceDetection(p.data(), W, H, &info, 1), 1);
    EXPECT_LE(info.nFaceNum, info.nMaxFace);
    EXPECT_EQ(caIF_RunFaceDetection_Partial(p.data(), W, H, &info), 1);
    EXPECT_GE(caIF_RunFaceDetection_LookholdRotation(p.data(), W, H, &info), -30);
    for (int orientation : {-1, 0, 1, 2, 3})
      EXPECT_EQ(caIF_RunFaceDetection_PartialPelora(p.data(), W, H, &info, 1, orientation), 1);
    EXPECT_EQ(gc_caIF_RunFaceDetection(p.data(), W, H, &info, 1), 1);
    EXPECT_LE(info.nFaceNum, info.nMaxFace);
  }
  caIF_FaceEngineRelease(&info);
  fd_reset_state();
}

TEST(FdFind, BandedSearchReportsOnlyItsOwnLowCandidates) {
  // The low-candidate marks belong to one search: a banded search over a
  // second picture must not report the candidate an earlier picture marked.
  auto cas = EdgeCascade();
  ScopedCascade use(cas.get());
  const int W = 160, H = 120;
  const std::vector<uint8_t> first = DrawBoxes(W, H, {{20, 30, 14, 14}, {100, 60, 14, 14}});
  const std::vector<uint8_t> second =
      DrawBoxes(W, H, {{10, 10, 30, 30}, {60, 20, 14, 16}, {120, 40, 30, 30}});
  auto low = [] {
    int n = -1;
    fd_getlowcandidatebox(nullptr, nullptr, &n);
    return n;
  };
  fd_find_viewhalt(first.data(), W, H, 0, 0, 8, 0);
  ASSERT_EQ(low(), 1);  // its second candidate has 10 of the 11 votes needed
  EXPECT_EQ(fd_find_viewhalt(second.data(), W, H, 0, 0, 8, 0), 2);
  EXPECT_EQ(low(), 0);
}

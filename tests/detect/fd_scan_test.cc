// Window evaluation, the full scanner and the partial scanner's families.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_scan.h"
#include "detect/face/fd_state.h"
#include "detect/face/mct.h"
#include "tests/support/fd_test_cascade.h"

using namespace fdtest;

namespace {

using Win = std::tuple<int, int, int, int, int>;  // l, t, r, b, confidence

std::vector<Win> Slice(int t, int l) {
  std::vector<Win> v;
  const int n = m_nFaceCandidateCountFrontal_omp[FD_MAX_LEVELS * t + l];
  const int e0 = FD_MAX_LEVELS * FD_SLICE_CAP * t + FD_SLICE_CAP * l;
  for (int k = 0; k < n; ++k) {
    const SMyRect2& r = m_rcFaceCandidateFrontal_omp[e0 + k];
    v.emplace_back(r.left, r.top, r.right, r.bottom, m_nFaceCandidateConfidenceFrontal_omp[e0 + k]);
  }
  return v;
}

std::set<std::pair<int, int>> Origins(int t, int l) {
  std::set<std::pair<int, int>> s;
  for (const Win& w : Slice(t, l)) s.insert({std::get<0>(w), std::get<1>(w)});
  return s;
}

std::vector<uint16_t> RandomCodes(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> v(size_t(w) * h);
  for (auto& c : v) c = static_cast<uint16_t>(rng() % 511);
  return v;
}

}  // namespace

TEST(FdEval, StageThresholdIsInclusiveAndConfidenceIsHalfTheLastStage) {
  // Four one-feature stages with constant costs: the sum of a stage equals
  // its cost, so the outcome depends only on cost versus threshold.
  struct Case { int cost0, thr0, cost3, want_stages, want_score; } cases[] = {
      {100, 100, 77, 4, 77},   // equal to the threshold passes
      {101, 100, 77, 0, 101},  // one more is rejected in the first stage
      {0, 0, 201, 3, 201},     // failing the last stage reports its sum
  };
  for (const Case& c : cases) {
    const int sizes[4] = {1, 1, 1, 1}, thr[4] = {c.thr0, 255, 255, 200};
    auto cas = MakeCascade({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, sizes, thr, 0);
    std::memset(cas->cost[0], c.cost0, 512);
    std::memset(cas->cost[3], c.cost3, 512);
    std::vector<uint16_t> win(FD_WIN_W * FD_WIN_H, 7);
    int off[FD_NFEATURE], score = -1;
    fd_feature_offsets(cas.get(), FD_WIN_W, off);
    EXPECT_EQ(fd_eval_window_C(cas.get(), win.data(), off, &score), c.want_stages);
    EXPECT_EQ(score, c.want_score);
  }
}

TEST(FdEval, PairEvaluationEqualsSingleWindows) {
  for (double pass : {0.3, 0.6, 0.9}) {
    auto cas = MakeRandomCascade(11, pass);
    const int w = 61;
    std::vector<uint16_t> codes = RandomCodes(w, 30, 5);
    int off[FD_NFEATURE];
    fd_feature_offsets(cas.get(), w, off);
    int outcomes[5] = {};
    for (int y = 0; y + FD_WIN_H <= 30; ++y)
      for (int x = 0; x + 1 + FD_WIN_W <= w; ++x) {
        const uint16_t* b = codes.data() + y * w + x;
        int st[2], sc[2], s0, s1;
        fd_eval_window_pair(cas.get(), b, off, st, sc);
        const int r0 = fd_eval_window_C(cas.get(), b, off, &s0);
        const int r1 = fd_eval_window_C(cas.get(), b + 1, off, &s1);
        ASSERT_EQ(st[0], r0) << x << "," << y;
        ASSERT_EQ(st[1], r1) << x << "," << y;
        ASSERT_EQ(sc[0], s0);
        ASSERT_EQ(sc[1], s1);
        ++outcomes[r0];
      }
    // The random cascade reaches several outcomes, so both branches of the
    // pair evaluation are exercised.
    EXPECT_GT(std::count_if(outcomes, outcomes + 5, [](int n) { return n > 0; }), 1);
  }
}

TEST(FdScan, FullScannerEqualsPlainScanOnRandomLevels) {
  // Each cascade lets a different share of windows through each stage, so
  // both windows of a pair, either one alone and the odd last column occur.
  const int sizes[][2] = {{23, 25}, {24, 25}, {25, 26}, {30, 25}, {31, 26}, {40, 30},
                          {57, 41}, {64, 33}, {101, 27}};
  for (double pass : {0.3, 0.9}) {
    auto cas = MakeRandomCascade(3, pass);
    ScopedCascade use(cas.get());
    for (auto sz : sizes) {
      std::vector<uint16_t> codes = RandomCodes(sz[0], sz[1], sz[0] * 100 + sz[1]);
      fd_reset_thread_slices(0);
      fd_reset_thread_slices(1);
      fd_scan_frontal_asm(sz[0], sz[1], 3 * sz[0], 3 * sz[1], codes.data(), 2, 0);
      fd_scan_frontal_C(sz[0], sz[1], 3 * sz[0], 3 * sz[1], codes.data(), 2, 1);
      EXPECT_EQ(Slice(0, 2), Slice(1, 2)) << sz[0] << "x" << sz[1] << " pass " << pass;
    }
  }
}

TEST(FdScan, FullScannerPositionsAndMapping) {
  const int sizes[4] = {1, 0, 0, 0}, thr[4] = {0, 0, 0, 0};
  auto all = MakeCascade({{5, 5}}, sizes, thr, 0);  // accepts every window
  ScopedCascade use(all.get());
  // A 23 x 25 level holds the single position (0, 0).
  std::vector<uint16_t> codes(40 * 40, 0);
  fd_scan_frontal_asm(23, 25, 23, 25, codes.data(), 0, 0);
  EXPECT_EQ(Slice(0, 0), (std::vector<Win>{{0, 0, 22, 24, 0}}));
  // W = 2 w': position (10, 5) maps to (20, 10) with size 44 x 48; rows top
  // down, x ascending; x stops before w' - 22 and y before h' - 24.
  fd_scan_frontal_asm(34, 31, 68, 62, codes.data(), 1, 0);
  std::vector<Win> got = Slice(0, 1);
  ASSERT_EQ(got.size(), 12u * 7u);
  EXPECT_EQ(got[5 * 12 + 10], Win(20, 10, 64, 58, 0));
  EXPECT_EQ(got.back(), Win(22, 12, 66, 60, 0));
}

TEST(FdScan, SliceKeepsAtMost200Windows) {
  const int sizes[4] = {1, 0, 0, 0}, thr[4] = {0, 0, 0, 0};
  auto all = MakeCascade({{5, 5}}, sizes, thr, 0);
  ScopedCascade use(all.get());
  std::vector<uint16_t> codes(60 * 40, 0);
  fd_scan_frontal_asm(60, 40, 60, 40, codes.data(), 3, 2);
  std::vector<Win> got = Slice(2, 3);
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got.back(), Win(199 % 38, 199 / 38, 199 % 38 + 22, 199 / 38 + 24, 0));
}

TEST(FdScan, PatternCascadeAcceptsOnlyTheDrawnPattern) {
  std::mt19937 rng(9);
  const int W = 90, H = 70, px = 37, py = 21;
  std::vector<uint8_t> plane(W * H);
  for (auto& p : plane) p = static_cast<uint8_t>(rng() % 256);
  std::vector<uint16_t> codes(W * H);
  image2MCT_FD_asm(plane.data(), W, H, codes.data());
  std::vector<uint16_t> win(FD_WIN_W * FD_WIN_H);
  for (int y = 0; y < FD_WIN_H; ++y)
    for (int x = 0; x < FD_WIN_W; ++x) win[y * FD_WIN_W + x] = codes[(py + y) * W + px + x];
  auto cas = MakePatternCascade(win.data());
  ScopedCascade use(cas.get());
  fd_scan_frontal_asm(W, H, W, H, codes.data(), 0, 0);
  EXPECT_EQ(Slice(0, 0), (std::vector<Win>{{px, py, px + 22, py + 24, 0}}));
  // Serial enrolment of the same scan leaves one global candidate.
  fd_scan_frontal_asm(W, H, W, H, codes.data(), -1, -1);
  ASSERT_EQ(m_nFaceCandidateCountFrontal, 1);
  EXPECT_EQ(m_rcFaceCandidateFrontal[0].left, px);
  EXPECT_EQ(m_nFaceCandidateIntersectionCountFrontal[0], 1);
}

// The partial scanner on a 26 x 26 level (W = w', so row step 2 and image
// coordinates equal level coordinates). Every code source carries its own
// values: level codes 10 + column, left strip 100 + strip column, right strip
// 200 + strip column, mean face 300 + window column. A one-feature cascade
// accepting one code then tells where each window read its feature.
class FdPartial : public ::testing::Test {
 protected:
  static constexpr int kW = 26, kH = 26;
  void Run(int fx, int fy, int code) {
    auto cas = MakeSingleCodeCascade(fx, fy, code);
    for (int i = 0; i < FD_WIN_W * FD_WIN_H; ++i) cas->mean[i] = 300 + i % FD_WIN_W;
    ScopedCascade use(cas.get());
    std::vector<uint16_t> mct(kW * kH), left(FD_WIN_W * kH), right(FD_WIN_W * kH);
    for (int i = 0; i < kW * kH; ++i) mct[i] = 10 + i % kW;
    for (int i = 0; i < FD_WIN_W * kH; ++i) {
      left[i] = 100 + i % FD_WIN_W;
      right[i] = 200 + i % FD_WIN_W;
    }
    fd_scan_frontal_partial(1, kW, kH, kW, kH, mct.data(), left.data(), right.data(), 0, 0);
    got_ = Origins(0, 0);
  }
  std::set<std::pair<int, int>> got_;
};

TEST_F(FdPartial, EachFamilyReadsItsDefinedSource) {
  struct Case { const char* what; int fx, fy, wx, wy, code; } cases[] = {
      {"inside", 5, 5, 0, 0, 15},
      {"bottom, row h'-2 from the level", 5, 21, 0, 3, 15},
      {"bottom, row h'-1 from the mean", 5, 22, 0, 3, 305},
      {"top, row 0 from the mean", 5, 1, 0, -1, 305},
      {"top, row 1 from the level", 5, 2, 0, -1, 15},
      {"right, column w'-2 from the level", 19, 5, 5, 0, 34},
      {"right, column w'-1 from the mean", 20, 5, 5, 0, 320},
      {"right, column w' from the mean", 20, 5, 6, 0, 320},
      {"right, past w' mirrored from the strip", 20, 5, 7, 0, 217},
      {"left, column 1 from the level", 2, 5, -1, 0, 11},
      {"left, column 0 from the mean", 1, 5, -1, 0, 301},
      {"left, column -1 from the mean", 1, 5, -2, 0, 301},
      {"left, before -1 mirrored from the strip", 1, 5, -3, 0, 104},
      {"bottom-right, row h'-1 follows the right rule", 20, 22, 7, 3, 217},
      {"bottom-right, row h' from the mean", 20, 22, 7, 5, 320},
      {"bottom-left, row h'-1 follows the left rule", 1, 22, -3, 3, 104},
      {"bottom-left, row h' from the mean", 1, 22, -3, 5, 301},
  };
  for (const Case& c : cases) {
    Run(c.fx, c.fy, c.code);
    EXPECT_TRUE(got_.count({c.wx, c.wy})) << c.what;
  }
}

TEST_F(FdPartial, FamiliesCoverTheirRowsAndColumns) {
  // Accept-all: the set of windows is the union of the seven families.
  const int sizes[4] = {1, 0, 0, 0}, thr[4] = {0, 0, 0, 0};
  auto all = MakeCascade({{5, 5}}, sizes, thr, 0);
  ScopedCascade use(all.get());
  std::vector<uint16_t> mct(kW * kH, 0), strip(FD_WIN_W * kH, 0);
  fd_scan_frontal_partial(1, kW, kH, kW, kH, mct.data(), strip.data(), strip.data(), 0, 0);
  std::set<std::pair<int, int>> want;
  for (int x = 0; x <= 3; ++x) {
    want.insert({x, 0});                                  // inside (y < 2)
    for (int y = 3; y <= 13; y += 2) want.insert({x, y});  // bottom
    want.insert({x, -1});
    want.insert({x, -3});                                 // top
  }
  for (int k = 0; k <= 10; ++k) {
    want.insert({5 + k, 0});   // right
    want.insert({-1 - k, 0});  // left
    for (int y = 3; y <= 10; y += 2) {
      want.insert({5 + k, y});   // bottom-right
      want.insert({-1 - k, y});  // bottom-left
    }
  }
  EXPECT_EQ(Origins(0, 0), want);
}

TEST_F(FdPartial, FirstStageRejectionSkipsTheNextInsidePosition) {
  // Inside windows of a 26 x 30 level: rows 0, 2, 4 and columns 0..3. The
  // feature at window column 5 reads level column x + 5.
  struct Case { int rejected_column; std::set<std::pair<int, int>> inside; } cases[] = {
      // Column 1 rejected: column 2 is skipped, column 3 evaluated again.
      {1, {{0, 0}, {3, 0}, {0, 2}, {3, 2}, {0, 4}, {3, 4}}},
      // The last column rejected: the skip carries into the next row.
      {3, {{0, 0}, {1, 0}, {2, 0}, {1, 2}, {2, 2}, {1, 4}, {2, 4}}},
  };
  for (const Case& c : cases) {
    auto cas = MakeSingleCodeCascade(5, 5, 0);
    std::memset(cas->cost[0], 0, 512);
    cas->cost[0][10 + c.rejected_column + 5] = 255;
    ScopedCascade use(cas.get());
    const int w = 26, h = 30;
    std::vector<uint16_t> mct(w * h), strip(FD_WIN_W * h, 0);
    for (int i = 0; i < w * h; ++i) mct[i] = 10 + i % w;
    fd_scan_frontal_partial(1, w, h, w, h, mct.data(), strip.data(), strip.data(), 0, 0);
    std::set<std::pair<int, int>> inside;
    for (auto o : Origins(0, 0))
      if (o.first >= 0 && o.first <= 3 && o.second >= 0 && o.second <= 4) inside.insert(o);
    EXPECT_EQ(inside, c.inside) << "rejected column " << c.rejected_column;
  }
}

TEST(FdPartialScan, RowStepAndArgumentChecks) {
  const int sizes[4] = {1, 0, 0, 0}, thr[4] = {0, 0, 0, 0};
  auto all = MakeCascade({{5, 5}}, sizes, thr, 0);
  ScopedCascade use(all.get());
  std::vector<uint16_t> mct(40 * 30, 0), strip(FD_WIN_W * 30, 0);
  // 40 x 30 at s >= 98305 (W = 121): every row; the window count of the seven
  // families is inside 6 x 18, bottom 11 x 18, top 3 x 18, right and left
  // 6 x 11 each, the corners 8 x 11 each.
  fd_scan_count_reset();
  fd_scan_frontal_partial(1, 40, 30, 121, 91, mct.data(), strip.data(), strip.data(), 0, 0);
  EXPECT_EQ(fd_scan_count(), 6 * 18 + 11 * 18 + 3 * 18 + 2 * 6 * 11 + 2 * 8 * 11);
  // Negative level positions round down in image coordinates: with W = 2 w'
  // the windows at -1 land at -2.
  fd_reset_thread_slices(0);
  fd_scan_frontal_partial(1, 26, 26, 52, 52, mct.data(), strip.data(), strip.data(), 0, 0);
  std::set<std::pair<int, int>> o = Origins(0, 0);
  EXPECT_TRUE(o.count({0, -2}));
  EXPECT_TRUE(o.count({-2, 0}));
  EXPECT_TRUE(o.count({-22, 0}));  // m = 11
  // Null buffers, too small levels and a zero scan flag scan nothing.
  fd_reset_thread_slices(0);
  fd_scan_count_reset();
  fd_scan_frontal_partial(1, 40, 30, 40, 30, nullptr, strip.data(), strip.data(), 0, 0);
  fd_scan_frontal_partial(1, 40, 30, 40, 30, mct.data(), nullptr, strip.data(), 0, 0);
  fd_scan_frontal_partial(1, 22, 30, 22, 30, mct.data(), strip.data(), strip.data(), 0, 0);
  fd_scan_frontal_partial(1, 40, 24, 40, 24, mct.data(), strip.data(), strip.data(), 0, 0);
  fd_scan_frontal_partial(0, 40, 30, 40, 30, mct.data(), strip.data(), strip.data(), 0, 0);
  EXPECT_EQ(fd_scan_count(), 0);
  EXPECT_TRUE(Slice(0, 0).empty());
}

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/log.h"
#include "lynface/tracking.h"
#include "track/track_region.h"

namespace {

using Plane = std::vector<unsigned char>;

// Smooth texture (a bright blob on a gentle slope) whose SAD surface has a
// single basin, so a diamond search must reach the true displacement.
Plane Blob(int W, int H, int cx, int cy) {
  Plane p((size_t)W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      p[(size_t)y * W + x] = (unsigned char)(40 + x / 4 + 180 * std::exp(-d2 / (2 * 12.0 * 12.0)));
    }
  return p;
}

void CollectLog(int, const char*, const char* text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

}  // namespace

TEST(TraceRegion, FindsShiftOfTexturedRegion) {
  const int W = 96, H = 80;
  struct Case { int mx, my; };
  for (Case c : {Case{0, 0}, Case{3, -1}, Case{-4, 2}, Case{5, 5}, Case{-7, -3}}) {
    Plane prev = Blob(W, H, 40, 36), cur = Blob(W, H, 40 + c.mx, 36 + c.my);
    int dx = 99, dy = 99;
    EXPECT_EQ(caIF_TraceRegion(prev.data(), cur.data(), 24, 20, 32, 32, W, H, &dx, &dy), 1);
    EXPECT_EQ(dx, c.mx);
    EXPECT_EQ(dy, c.my);
  }
}

TEST(TraceRegion, RejectsRegionsBeforeSearching) {
  const int W = 64, H = 48;
  Plane a = Blob(W, H, 30, 20);
  int dx = 7, dy = 7;
  // Negative coordinates and regions past the frame leave dx, dy alone.
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), -1, 0, 8, 8, W, H, &dx, &dy), -1);
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), 0, 0, 8, -2, W, H, &dx, &dy), -1);
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), 0, 45, 8, 8, W, H, &dx, &dy), -1);
  // Sizes whose last pixel lies far past the frame (x + w - 1 beyond 32 bits).
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), 10, 0, INT_MAX - 5, 1, W, H, &dx, &dy), -1);
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), 0, 10, 1, INT_MAX - 5, W, H, &dx, &dy), -1);
  EXPECT_EQ(dx, 7);
  EXPECT_EQ(dy, 7);
  // Touching the last column is refused too, with zero motion and a log line.
  std::vector<std::string> lines;
  lynface_log_set_callback(CollectLog, &lines);
  EXPECT_EQ(caIF_TraceRegion(a.data(), a.data(), 56, 4, 8, 8, W, H, &dx, &dy), -1);
  lynface_log_set_callback(nullptr, nullptr);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "caIF_TraceRegion : Return MV Zero Because of left 56, right 64, top 4, bottom 12 "
            "with img wd 64, ht 48\n");
  // A null previous frame is "no match" at the application layer.
  dx = dy = 5;
  EXPECT_EQ(caApp_TraceRegion(nullptr, a.data(), 4, 4, 8, 8, W, H, &dx, &dy), 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST(TraceRegion, AcceptsUpToThirtyTwoPerPixel) {
  const int W = 40, H = 40;
  Plane prev((size_t)W * H, 100), cur((size_t)W * H, 132);
  int dx = 9, dy = 9;
  // Every displacement costs the same: the zero one wins and 32/pixel passes.
  EXPECT_EQ(caIF_TraceRegion(prev.data(), cur.data(), 10, 10, 8, 6, W, H, &dx, &dy), 1);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  for (auto& v : cur) v = 133;
  dx = dy = 9;
  EXPECT_EQ(caIF_TraceRegion(prev.data(), cur.data(), 10, 10, 8, 6, W, H, &dx, &dy), 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST(TraceRegion, EqualCostsPreferTheSmallerDisplacement) {
  // A vertical bar on flat ground: every vertical shift matches equally well
  // once the bar is found, so the one nearest to zero must win.
  const int W = 60, H = 60;
  Plane prev((size_t)W * H, 50), cur((size_t)W * H, 50);
  for (int y = 0; y < H; ++y) {
    prev[(size_t)y * W + 30] = 200;
    cur[(size_t)y * W + 32] = 200;
  }
  int dx = 0, dy = 0;
  EXPECT_EQ(caIF_TraceRegion(prev.data(), cur.data(), 20, 20, 20, 10, W, H, &dx, &dy), 1);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dy, 0);
}

TEST(TraceRegion, SearchStaysInsideTheFrame) {
  struct Case { int x, y, w, h, W, H, minDx, maxDx, minDy, maxDy; };
  const Case cases[] = {
      {0, 10, 8, 8, 64, 64, 0, 7, -8, 7},     // left border: no move to the left
      {10, 0, 8, 8, 64, 64, -8, 7, 0, 7},     // top border
      {50, 47, 8, 8, 64, 56, -8, 6, -8, 1},   // y + h = H - 1: down by at most 1
  };
  for (const Case& c : cases) {
    int a = -c.w, b = c.w - 1, d = -c.h, e = c.h - 1;
    EXPECT_EQ(RangeInSearchArea(c.x, c.y, c.w, c.h, c.W, c.H, &a, &b, &d, &e), 0);
    EXPECT_EQ(a, c.minDx);
    EXPECT_EQ(b, c.maxDx);
    EXPECT_EQ(d, c.minDy);
    EXPECT_EQ(e, c.maxDy);
  }
  // A region on the left border whose content moved left cannot follow it.
  const int W = 64, H = 64;
  Plane prev = Blob(W, H, 8, 30), cur = Blob(W, H, 5, 30);
  int dx = 1, dy = 1;
  const int r = caIF_TraceRegion(prev.data(), cur.data(), 0, 20, 20, 20, W, H, &dx, &dy);
  if (r == 1) {
    EXPECT_GE(dx, 0);
  }
}

TEST(TraceRegion, BlockHelpers) {
  const unsigned char frame[] = {10, 20, 30, 0, 40, 50, 60, 0};  // stride 4
  const unsigned char block[] = {12, 18, 30, 40, 55, 60};
  EXPECT_EQ(SAD_Macroblock(frame, block, 3, 2, 4, 1 << 25), 2 + 2 + 0 + 0 + 5 + 0);
  EXPECT_EQ(SAD_Macroblock(frame, block, 3, 2, 4, 9), 9);        // equal to limit: kept
  EXPECT_EQ(SAD_Macroblock(frame, block, 3, 2, 4, 8), 1 << 25);  // over after the last row
  EXPECT_EQ(SAD_Macroblock(frame, block, 3, 2, 4, 3), 1 << 25);  // over after the first row
  EXPECT_EQ(SAD_Macroblock(frame, block, 3, 0, 4, 0), 0);
  unsigned char packed[6] = {};
  LoadArea(frame, packed, 0, 0, 3, 2, 4);
  EXPECT_EQ(std::vector<unsigned char>(packed, packed + 6),
            (std::vector<unsigned char>{10, 20, 30, 40, 50, 60}));
  // mean 35 (210 / 6); deviations 25 15 5 5 15 25 -> 90 / 6 = 15
  EXPECT_EQ(BlockVariance(packed, 3, 2), 15);
  int a, b, c, d;
  EXPECT_EQ(Obtain_Range(4, -4, 3, &a, &b, &c, &d), 1);
  EXPECT_EQ(a, -4);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(Obtain_Range(4, 4, 0, &a, &b, &c, &d), 0);
}

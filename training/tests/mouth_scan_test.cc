// The trainer's and the evaluation's picture of the mouth searches (working
// sizes, reported hit positions, cascade costs) against the searches
// themselves: every window of random planes passes a table of random costs,
// and the logged hits must be the ones the geometry predicts.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "training/common/mouth_scan.h"

namespace lynface_train {
namespace {

TEST(MouthScanLevels, WorkingSizesOfTheSearches) {
  struct Case {
    bool corner;
    int rw, rh;
    std::vector<std::pair<int, int>> sizes;  // working width, height
  };
  // The working sizes are listed largest first and compared index by index, so the order of the
  // levels is checked along with their values. An empty list expects that the region yields no
  // level.
  const Case cases[] = {
      {false, 90, 55, {{33, 20}, {30, 18}, {27, 17}, {24, 15}}},  // 100 x 100 face box
      {false, 126, 69, {{33, 18}, {30, 16}, {27, 15}}},           // the normalised face
      {true, 30, 30, {{30, 30}, {26, 26}, {22, 22}, {18, 18}}},   // square half
      {true, 61, 30, {}},                                          // too flat: not scanned
  };
  for (const Case& c : cases) {
    std::vector<ScanLevel> v = c.corner ? CornerScanLevels(c.rw, c.rh) : MouthScanLevels(c.rw, c.rh);
    // The counts must agree before the loop below, because i runs over v and also indexes c.sizes.
    // A fatal check stops here instead of reading past the shorter list.
    ASSERT_EQ(v.size(), c.sizes.size()) << c.rw << " x " << c.rh;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].w, c.sizes[i].first);
      EXPECT_EQ(v[i].h, c.sizes[i].second);
    }
  }
  int rl, rt, rr, rb;
  // The expected region leaves a margin of 7 on the left and, with right at 133, the same 7 on the
  // right of 140. Its top is half way down, at 70.
  MouthSearchRegion(0, 0, 140, 140, 140, &rl, &rt, &rr, &rb);
  EXPECT_EQ(rl, 7);
  EXPECT_EQ(rt, 70);
  EXPECT_EQ(rr, 133);
  EXPECT_EQ(rb, 139);  // clamped to the last row
}

// Every window passes (large thresholds) with a cost from random entries.
template <typename Table>
void FillRandom(Table* t, int features, int stages, const int* sizes, int maxRow, int maxCol,
                std::mt19937* rng) {
  // The modulo plus one keeps offsets within 1 to maxRow and 1 to maxCol, so none is zero; with 7
  // and 13 the mouth offsets are rows 1 to 7 and columns 1 to 13.
  for (int f = 0; f < features; ++f) {
    t->row[f] = (uint16_t)(1 + (*rng)() % maxRow);
    t->col[f] = (uint16_t)(1 + (*rng)() % maxCol);
  }
  for (int s = 0; s < stages; ++s) {
    t->stageSize[s] = sizes[s];
    t->threshold[s] = 1 << 30;
  }
  // Entries are 0 to 99. Even 22 + 40 + 70 = 132 lookups add up to at most 13068, far below the
  // thresholds and small enough for the uint16_t confidence log.
  for (int i = 0; i < features * 511; ++i) t->lut[i] = (int32_t)((*rng)() % 100);
}

TEST(MouthScanHits, PredictedHitsAreTheLoggedOnes) {
  // The fixed seed makes tables and planes the same on every run. Both draw from this one
  // generator, so adding or moving a draw changes all later values.
  std::mt19937 rng(3);
  auto mouth = std::make_unique<md_MouthClassifier>();
  const int ms[3] = {10, 20, 30};
  FillRandom(mouth.get(), kMdFeatures, kMdStages, ms, 7, 13, &rng);
  auto corner = std::make_unique<mpd_CornerClassifier>();
  const int cs[3] = {22, 40, 70};
  FillRandom(corner.get(), kMpdFeatures, kMpdStages, cs, 11, 11, &rng);
  md_setClassifier(mouth.get());
  mpd_setClassifier(corner.get());
  // Built from the same tables that the searches were given, so a difference in cost comes from
  // the evaluation and not from the data.
  const CensusCascade mc = {mouth->row, mouth->col, mouth->stageSize, kMdStages, mouth->lut,
                            mouth->threshold};
  const CensusCascade cc = {corner->row, corner->col, corner->stageSize, kMpdStages, corner->lut,
                            corner->threshold};
  const std::pair<int, int> regions[] = {{126, 69}, {90, 55}, {57, 40}, {31, 37}, {35, 42}};
  for (const auto& r : regions) {
    const int rw = r.first, rh = r.second;
    std::vector<uint8_t> px((size_t)rw * rh);
    for (auto& p : px) p = (uint8_t)rng();
    for (int side = 0; side < 3; ++side) {  // 0, 1: corner sides; 2: mouth
      const bool isMouth = side == 2;
      std::vector<ScanLevel> levels = isMouth ? MouthScanLevels(rw, rh) : CornerScanLevels(rw, rh);
      // Reset once per region and side, before the level loop, because the hits of all levels
      // gather in one log.
      if (isMouth) {
        md_resetCandidates();
        md_resetHitLog();
      } else {
        mpd_resetCandidates();
        mpd_resetHitLogs();
      }
      struct Hit { int x, y, w, h, cost; };
      std::vector<Hit> want;
      std::vector<uint16_t> mct;
      for (const ScanLevel& lv : levels) {
        WorkingCodes(px.data(), rw, rh, lv, &mct);
        if (isMouth) md_scan(lv.w, lv.h, rw, rh, mct.data());
        else mpd_scan(lv.w, lv.h, rw, rh, mct.data(), side);
        // Predictions are added level by level, then row by row, which is the order the matching
        // below expects of the log.
        for (int y = 0; y < lv.ny; ++y)
          for (int x = 0; x < lv.nx; ++x) {
            // The pointer is the window's first code and lv.w the row stride: at width 33, x = 2
            // and y = 1 start at code 35.
            const int cost = CascadeCost(isMouth ? mc : cc, mct.data() + (size_t)y * lv.w + x, lv.w);
            want.push_back({lv.HitX(x), lv.HitY(y), lv.hitW, lv.hitH, cost});
          }
      }
      const int32_t total = isMouth ? m_nMouthTotal : side ? m_nMouthPointRightTotal : m_nMouthPointLeftTotal;
      const uint16_t* hl = isMouth ? m_nMouthPosition_Left : side ? m_nMouthPointPositionRight_Left : m_nMouthPointPositionLeft_Left;
      const uint16_t* ht = isMouth ? m_nMouthPosition_Top : side ? m_nMouthPointPositionRight_Top : m_nMouthPointPositionLeft_Top;
      const uint16_t* hr = isMouth ? m_nMouthPosition_Right : side ? m_nMouthPointPositionRight_Right : m_nMouthPointPositionLeft_Right;
      const uint16_t* hb = isMouth ? m_nMouthPosition_Bottom : side ? m_nMouthPointPositionRight_Bottom : m_nMouthPointPositionLeft_Bottom;
      const uint16_t* hc = isMouth ? m_nMouthConfidence : side ? m_nMouthPointConfidenceRight : m_nMouthPointConfidenceLeft;
      // A full candidate table drops non-overlapping hits; compare the
      // logged ones in order against the predicted sequence.
      ASSERT_GT(total, 0) << rw << " x " << rh << " side " << side;
      // k only moves forward and steps past each match, so a prediction serves one logged hit at
      // most and a hit logged out of order runs k to the end and fails.
      size_t k = 0;
      for (int32_t t = 0; t < total; ++t) {
        while (k < want.size() && !(want[k].x == hl[t] && want[k].y == ht[t] &&
                                    want[k].x + want[k].w == hr[t] && want[k].y + want[k].h == hb[t]))
          ++k;
        ASSERT_LT(k, want.size()) << "logged hit " << t << " not predicted, " << rw << " x " << rh;
        EXPECT_EQ(hc[t], want[k].cost);
        ++k;
      }
      if (isMouth) md_freeHitLog();
      else mpd_freeHitLogs();
    }
  }
  // Cleared while the tables still exist, since the unique_ptrs free them when the test returns.
  md_setClassifier(nullptr);
  mpd_setClassifier(nullptr);
}

}  // namespace
}  // namespace lynface_train

/*
 * Trains boosted stages on small synthetic code windows and checks how the results become integer
 * cascades and table files. The toy sets plant one informative position among random codes, so the
 * right answer of training is known beforehand. Real stages from TrainStage go on to quantisation,
 * either for a wanted share of kept positives or for a given real threshold, and their decisions
 * are compared with pass rates or real sums. The threshold searches, the forced positions and the
 * table format are checked on hand-made input without training. Sums at or below a threshold count
 * as accepted throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "training/boost/mct_boost.h"

namespace lynface_train {
namespace {

// 5 x 5 windows: positives carry code 16 at (2, 2) nine times in ten,
// negatives random codes everywhere.
void MakeToySets(SampleSet* pos, SampleSet* neg, size_t n) {
  // The fixed seed gives every test the same windows for the same n, so the exact positions
  // expected after training are repeatable.
  Rng rng(7);
  *pos = SampleSet(5, 5);
  *neg = SampleSet(5, 5);
  std::vector<uint16_t> w(25);
  for (size_t i = 0; i < n; ++i) {
    for (auto& c : w) c = (uint16_t)rng.Below(kCodes);
    // Windows are row-major, so (2, 2) is index 12. The remaining tenth of the positives keep a
    // random code there, so this position separates the sets well but not perfectly.
    if (rng.Uniform() < 0.9) w[2 * 5 + 2] = 16;
    pos->Add(w.data(), 5);
    for (auto& c : w) c = (uint16_t)rng.Below(kCodes);
    neg->Add(w.data(), 5);
  }
}

// Features may lie at 1..3 in both directions, nine positions with the informative (2, 2) in the
// middle. The two stages of 3 and 4 features are what the forced-position test counts on.
CascadeConfig ToyConfig() {
  CascadeConfig s;
  s.win_w = 5, s.win_h = 5;
  s.min_x = 1, s.max_x = 3, s.min_y = 1, s.max_y = 3;
  s.stage_sizes = {3, 4};
  s.thresholds = {200, 300};
  s.cost_min = 0, s.cost_max = 254;
  return s;
}

TEST(BoostTest, PicksTheInformativePositionUnlessForced) {
  SampleSet pos, neg;
  MakeToySets(&pos, &neg, 2000);
  CascadeConfig config = ToyConfig();
  BoostOptions opt;
  opt.threads = 2;
  // The empty list forces nothing, so the first round has to find (2, 2) by itself.
  RealStage st = TrainStage(config, pos, neg, 2, {}, opt);
  ASSERT_EQ(st.pos.size(), 2u);
  EXPECT_EQ(st.pos[0].x, 2);
  EXPECT_EQ(st.pos[0].y, 2);
  // Lower cost = more positive-like.
  EXPECT_LT(st.cost[0][16], st.cost[0][17]);

  // The list has one entry per round, and negative coordinates leave a round free. Round 0 must
  // take (1, 3) although its codes are random in both sets.
  RealStage f = TrainStage(config, pos, neg, 2, {{1, 3}, {-1, -1}}, opt);
  EXPECT_EQ(f.pos[0].x, 1);
  EXPECT_EQ(f.pos[0].y, 3);
  EXPECT_EQ(f.pos[1].x, 2);  // the free round still finds it
  EXPECT_EQ(f.pos[1].y, 2);
}

TEST(BoostTest, QuantisedStageRealisesTheKeptShareAtTheFixedThreshold) {
  SampleSet pos, neg;
  MakeToySets(&pos, &neg, 3000);
  CascadeConfig config = ToyConfig();
  BoostOptions opt;
  RealStage st = TrainStage(config, pos, neg, 3, {}, opt);
  for (double keep : {0.8, 0.9}) {
    QuantizeReport r;
    IntStage q = QuantizeStage(config, st, 200, pos, neg, keep, &r);
    EXPECT_EQ(q.threshold, 200);
    EXPECT_GE(PassRate(q, pos), keep);
    // The reported share has to be the one the rounded integer table reaches on these positives,
    // not an estimate from the real sums.
    EXPECT_DOUBLE_EQ(r.keep_pos, PassRate(q, pos));
    EXPECT_LT(r.pass_neg, 0.5);
    for (const auto& t : q.cost)
      for (int32_t v : t) {
        ASSERT_GE(v, config.cost_min);
        ASSERT_LE(v, config.cost_max);
      }
  }
}

TEST(BoostTest, BalancedRealThresholdCutsAtTheBestBalancedPoint) {
  using Sums = std::vector<std::pair<double, int>>;  // (sum, positive?)
  struct Case {
    Sums sums;
    double want;
  } cases[] = {
      {{{1, 1}, {2, 1}, {3, 0}, {4, 0}}, 2.5},           // separable: the gap's midpoint
      {{{4, 0}, {3, 1}, {1, 1}, {3.5, 0}, {2, 1}}, 3.25},  // order of the pairs does not matter
      // Nine positives, two negatives: accuracy would keep everything below
      // 10, the balanced cut drops four positives to reject both negatives.
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {5.5, 0}, {10, 0}},
       5.25},
      {{{2, 1}, {2, 0}, {1, 1}, {3, 0}}, 1.5},  // equal sums are never split
      {{{1, 1}, {5, 1}}, 5},                    // only positives: keep all
      {{}, 0},
  };
  // In the nine-to-two case a cut at 5.25 keeps 5/9 of the positives and rejects 2/2 negatives,
  // 1.56 together, against 1 + 1/2 = 1.5 at 9.5. With the equal sums, 1.5 and 2.5 both score 1.5,
  // and the lower cut is expected.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(BalancedRealThreshold(c.sums), c.want);
}

TEST(BoostTest, AccurateRealThresholdCutsAtTheMostRightPairs) {
  using Sums = std::vector<std::pair<double, int>>;  // (sum, positive?)
  struct Case {
    Sums sums;
    double want;
  } cases[] = {
      {{{1, 1}, {2, 1}, {3, 0}, {4, 0}}, 2.5},
      {{{4, 0}, {3, 1}, {1, 1}, {3.5, 0}, {2, 1}}, 3.25},
      // The balanced cut's case: accuracy keeps the nine positives and
      // loses one negative (10 of 11 right against 7 of 11).
      {{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {5.5, 0}, {10, 0}},
       9.5},
      {{{2, 1}, {2, 0}, {1, 1}, {3, 0}}, 1.5},
      {{{1, 1}, {5, 1}}, 5},
      {{{1, 0}, {3, 0}, {2, 1}}, 0},  // rejecting everything beats any cut
      {{}, 0},
  };
  // Ties go to the lower threshold here too. With sums 1, 2 and 3, where only 2 is positive, a cut
  // at 2.5 gets two of three right, and so does rejecting everything, which is the expected 0.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AccurateRealThreshold(c.sums), c.want);
}

TEST(BoostTest, ScaleForRealThresholdPutsTheFixedThresholdOnTheRealOne) {
  SampleSet pos, neg;
  MakeToySets(&pos, &neg, 2000);
  CascadeConfig config = ToyConfig();
  config.cost_max = 1 << 20;  // no clipping: only rounding separates the two sums
  RealStage st = TrainStage(config, pos, neg, 3, {}, BoostOptions{});
  std::vector<double> sums;
  for (size_t i = 0; i < neg.size(); ++i) sums.push_back(st.Sum(neg, i));
  std::sort(sums.begin(), sums.end());
  for (double share : {0.2, 0.5, 0.8}) {
    // The threshold is itself one of the negatives' sums: share 0.2 takes index 400 of the 2000
    // sorted values. The three shares try a strict, a middling and a loose cut.
    const double t = sums[(size_t)(share * sums.size())];
    const double a = ScaleForRealThreshold(config, st, 200, t);
    IntStage q = QuantizeStageWithScale(config, st, 200, a, nullptr);
    // Dividing by the scale turns integer units back into real sums: at a scale of 10 the margin
    // would be 0.15. Closer to t than this, rounding alone may flip a decision, so those samples
    // are left out.
    const double margin = 3 * 0.5 / a;  // three features, each rounded by at most half a unit
    size_t checked = 0;
    for (const SampleSet* s : {&pos, &neg})
      for (size_t i = 0; i < s->size(); ++i) {
        const double r = st.Sum(*s, i);
        if (std::fabs(r - t) <= margin) continue;
        ++checked;
        ASSERT_EQ(q.Sum(*s, i) <= 200, r <= t) << "share " << share << ", real sum " << r;
      }
    // More than half of the 4000 samples must lie outside the margin, or the loop could pass by
    // skipping nearly everything.
    EXPECT_GT(checked, pos.size());
  }
}

TEST(BoostTest, ForcedPositionsMapToTheirStages) {
  CascadeConfig config = ToyConfig();  // stages of 3 and 4 features
  config.forced_first = {{1, 1}, {2, 1}};
  // The last list is aligned to the end of the final stage: two entries in a stage of four
  // features land at indices 2 and 3, in the order given. Slots that neither list reaches hold -1.
  config.forced_last = {{3, 3}, {3, 2}};  // the last feature is (3, 2)
  std::vector<Pos> a = ForcedForStage(config, 0), b = ForcedForStage(config, 1);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(a[0].x, 1);
  EXPECT_EQ(a[1].x, 2);
  EXPECT_EQ(a[2].x, -1);
  EXPECT_EQ(b[1].x, -1);
  EXPECT_EQ(b[2].x, 3);
  EXPECT_EQ(b[2].y, 3);
  EXPECT_EQ(b[3].x, 3);
  EXPECT_EQ(b[3].y, 2);
}

TEST(BoostTest, TableRoundTripAndWrongSizeRejected) {
  Cascade c;
  c.win_w = 5, c.win_h = 5;
  for (int s = 0; s < 2; ++s) {
    IntStage st;
    st.threshold = 100 + s;
    for (int k = 0; k < 2 + s; ++k) {
      st.pos.push_back({1 + k, 3 - k});
      std::vector<int32_t> t(kCodes);
      // Costs stay within 0..254, so the same cascade can be written with one byte per cost as
      // well as four. Adding k and s makes the tables differ, so a mix-up of features or stages
      // would show.
      for (int i = 0; i < kCodes; ++i) t[i] = (i * 7 + k + s) % 255;
      st.cost.push_back(t);
    }
    c.stages.push_back(st);
  }
  const std::string path = testing::TempDir() + "/boost_table.bin";
  std::string err;
  for (int cost_bytes : {1, 4}) {
    TableLayout L{cost_bytes == 1 ? 1 : 2, cost_bytes};
    ASSERT_TRUE(WriteTable(path, c, L, {9, 8, 7}, &err)) << err;
    Cascade r;
    std::vector<uint16_t> extra;
    ASSERT_TRUE(ReadTable(path, L, {2, 3}, 5, 5, &r, &extra, 3, &err)) << err;
    ASSERT_EQ(r.stages.size(), 2u);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(r.stages[s].threshold, c.stages[s].threshold);
      for (size_t k = 0; k < c.stages[s].pos.size(); ++k) {
        EXPECT_EQ(r.stages[s].pos[k].x, c.stages[s].pos[k].x);
        EXPECT_EQ(r.stages[s].pos[k].y, c.stages[s].pos[k].y);
        EXPECT_EQ(r.stages[s].cost[k], c.stages[s].cost[k]);
      }
    }
    EXPECT_EQ(extra, (std::vector<uint16_t>{9, 8, 7}));
    // One uint16 more than the file holds: refused.
    EXPECT_FALSE(ReadTable(path, L, {2, 3}, 5, 5, &r, &extra, 4, &err));
    // The swapped sizes still add up to five features, so the total alone cannot tell this request
    // from the right one.
    EXPECT_FALSE(ReadTable(path, L, {3, 2}, 5, 5, &r, &extra, 3, &err));
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lynface_train

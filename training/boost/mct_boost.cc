/*
 * Trains a cascade of lookup-table stages on windows of integer codes, turns the trained stages
 * into integer tables, and runs, writes and reads them. ForcedForStage hands TrainStage the fixed
 * positions of a stage, and TrainStage boosts one table per feature into a RealStage. The Quantize
 * functions then scale those real costs so that a threshold given in advance separates the
 * classes. Throughout, a low sum speaks for a positive, and a window passes a stage when its sum
 * is at most the threshold. SampleSet stores the codes by window position, which lets training
 * scan one position over all samples in one run of memory.
 */
#include "training/boost/mct_boost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace lynface_train {

// ---------------------------------------------------------------- config
int CascadeConfig::total_features() const {
  int n = 0;
  for (int s : stage_sizes) n += s;
  return n;
}

// The first failed check decides the reason, and why may be null. The column and row ranges are
// inclusive, so max_x can be at most win_w - 1.
bool CascadeConfig::valid(std::string* why) const {
  auto fail = [&](const char* m) {
    if (why) *why = m;
    return false;
  };
  if (win_w < 3 || win_h < 3) return fail("window too small");
  if (min_x < 0 || max_x >= win_w || min_x > max_x) return fail("bad column range");
  if (min_y < 0 || max_y >= win_h || min_y > max_y) return fail("bad row range");
  if (stage_sizes.empty() || stage_sizes.size() != thresholds.size())
    return fail("stage sizes and thresholds differ in count");
  for (int s : stage_sizes)
    if (s <= 0) return fail("empty stage");
  if (cost_min < 0 || cost_max <= cost_min) return fail("bad cost range");
  if ((int)(forced_first.size() + forced_last.size()) > total_features())
    return fail("more forced positions than features");
  for (const auto* v : {&forced_first, &forced_last})
    for (const Pos& p : *v)
      if (p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y)
        return fail("forced position outside the allowed range");
  return true;
}

// Maps the cascade-wide forced lists onto one stage; {-1, -1} leaves the choice to TrainStage.
// With stage sizes {2, 3} and two entries in forced_last, stage 1 has base 2: k = 1 is feature 3,
// one from the end, and takes forced_last[0], while k = 2 takes forced_last[1]. The lists cannot
// overlap in a config that passes valid().
std::vector<Pos> ForcedForStage(const CascadeConfig& config, int stage) {
  int base = 0;
  for (int s = 0; s < stage; ++s) base += config.stage_sizes[s];
  const int n = config.stage_sizes[stage], total = config.total_features();
  std::vector<Pos> f(n, Pos{-1, -1});
  for (int k = 0; k < n; ++k) {
    int g = base + k;
    if (g < (int)config.forced_first.size()) f[k] = config.forced_first[g];
    int from_end = total - 1 - g;  // 0 for the last feature
    int nl = (int)config.forced_last.size();
    if (from_end < nl) f[k] = config.forced_last[nl - 1 - from_end];
  }
  return f;
}

// ---------------------------------------------------------------- samples
void SampleSet::Reserve(size_t n) {
  if ((int)cols_.size() != w_ * h_) cols_.resize((size_t)w_ * h_);
  for (auto& c : cols_) c.reserve(n);
}

// The stride counts codes, not bytes. Each window position has its own column, and sample i is
// entry i in all of them, so every change must touch all columns alike.
void SampleSet::Add(const uint16_t* window, int stride) {
  if ((int)cols_.size() != w_ * h_) cols_.resize((size_t)w_ * h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) cols_[(size_t)y * w_ + x].push_back(window[(size_t)y * stride + x]);
  ++n_;
}

void SampleSet::Append(const SampleSet& o) {
  // An empty set may not have allocated its columns yet, so they must not be indexed below.
  // Otherwise both sets need the same window size.
  if (o.n_ == 0) return;
  if ((int)cols_.size() != w_ * h_) cols_.resize((size_t)w_ * h_);
  for (size_t p = 0; p < cols_.size(); ++p)
    cols_[p].insert(cols_[p].end(), o.cols_[p].begin(), o.cols_[p].end());
  n_ += o.n_;
}

// Compacts each column in place and keeps the sample order. The write index m never passes the
// read index i, so no entry is overwritten before it is read. keep needs one flag per sample.
void SampleSet::Filter(const std::vector<char>& keep) {
  size_t m = 0;
  for (auto& c : cols_) {
    m = 0;
    for (size_t i = 0; i < n_; ++i)
      if (keep[i]) c[m++] = c[i];
    c.resize(m);
  }
  // Without columns nothing was compacted and m is still 0, so the flags themselves are counted.
  if (cols_.empty())
    for (size_t i = 0; i < n_; ++i) m += keep[i] ? 1 : 0;
  n_ = m;
}

// Writes the codes row by row without padding, so out needs room for one code per window position.
void SampleSet::Window(size_t i, uint16_t* out) const {
  for (size_t p = 0; p < cols_.size(); ++p) out[p] = cols_[p][i];
}

// ---------------------------------------------------------------- threads
void ParallelFor(size_t n, int threads, const std::function<void(size_t, int)>& fn) {
  // Never more threads than items, and at least one, so n = 0 takes the serial path and makes no
  // call.
  threads = std::max(1, std::min<int>(threads, (int)std::max<size_t>(n, 1)));
  if (threads == 1) {
    for (size_t i = 0; i < n; ++i) fn(i, 0);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Contiguous blocks that cover the range without gaps: 10 items on 3 threads give 0-2, 3-5
      // and 6-9. The second argument of fn stays below the thread count, so callers can use it to
      // pick a private buffer.
      size_t a = n * t / threads, b = n * (t + 1) / threads;
      for (size_t i = a; i < b; ++i) fn(i, t);
    });
  }
  for (auto& th : pool) th.join();
}

// ---------------------------------------------------------------- stages
double RealStage::Sum(const SampleSet& s, size_t i) const {
  // The code at each feature position is the index into that feature's table, so codes must be
  // below kCodes.
  double sum = 0;
  for (size_t k = 0; k < pos.size(); ++k) sum += cost[k][s.code(i, pos[k].x, pos[k].y)];
  return sum;
}

int64_t IntStage::Sum(const SampleSet& s, size_t i) const {
  int64_t sum = 0;
  for (size_t k = 0; k < pos.size(); ++k) sum += cost[k][s.code(i, pos[k].x, pos[k].y)];
  return sum;
}

// Same sum as the SampleSet version, read straight from a code image with w at the window's top
// left corner.
int64_t IntStage::Sum(const uint16_t* w, int stride) const {
  int64_t sum = 0;
  for (size_t k = 0; k < pos.size(); ++k) sum += cost[k][w[(size_t)pos[k].y * stride + pos[k].x]];
  return sum;
}

// Stops at the first stage whose sum exceeds its threshold; a sum equal to it passes. last, if
// given, ends up with the sum of the last stage evaluated and stays untouched when there are no
// stages, in which case every window is accepted.
bool Cascade::Accept(const uint16_t* w, int stride, int64_t* last) const {
  for (const IntStage& st : stages) {
    int64_t s = st.Sum(w, stride);
    if (last) *last = s;
    if (s > st.threshold) return false;
  }
  return true;
}

bool Cascade::Accept(const SampleSet& set, size_t i, int64_t* last) const {
  for (const IntStage& st : stages) {
    int64_t s = st.Sum(set, i);
    if (last) *last = s;
    if (s > st.threshold) return false;
  }
  return true;
}

double PassRate(const IntStage& st, const SampleSet& s) {
  if (s.size() == 0) return 0;
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) n += st.Sum(s, i) <= st.threshold ? 1 : 0;
  return (double)n / s.size();
}

std::vector<char> PassFlags(const Cascade& c, const SampleSet& s, int threads) {
  // One char per sample gives each thread its own memory location to write, which the packed bits
  // of vector<bool> would not. The result can go straight to SampleSet::Filter.
  std::vector<char> f(s.size());
  ParallelFor(s.size(), threads, [&](size_t i, int) { f[i] = c.Accept(s, i) ? 1 : 0; });
  return f;
}

// ---------------------------------------------------------------- boosting
RealStage TrainStage(const CascadeConfig& config, const SampleSet& pos, const SampleSet& neg,
                     int n_features, const std::vector<Pos>& forced, const BoostOptions& opt) {
  RealStage st;
  const size_t np = pos.size(), nn = neg.size();
  // The positives share positive_weight evenly and the negatives share the rest, whatever the
  // class sizes: at 0.5, each of 1000 positives starts at 0.0005.
  std::vector<double> wp(np, np ? opt.positive_weight / np : 0);
  std::vector<double> wn(nn, nn ? (1 - opt.positive_weight) / nn : 0);
  std::vector<Pos> cand;
  for (int y = config.min_y; y <= config.max_y; ++y)
    for (int x = config.min_x; x <= config.max_x; ++x) cand.push_back({x, y});
  std::vector<char> used(cand.size(), 0);
  const int threads = std::max(1, opt.threads);
  // Added to both sides of the ratio below, so that with a positive smoothing a code missing from
  // one class still has a finite logarithm.
  const double eps = opt.smoothing / kCodes;
  std::vector<double> z(cand.size());

  // Sums the current sample weights per code at one position, separately for each class. It sees
  // the weights by reference, so each round works with those left by the round before.
  auto histogram = [&](const Pos& p, double* hp, double* hn) {
    std::fill(hp, hp + kCodes, 0.0);
    std::fill(hn, hn + kCodes, 0.0);
    const uint16_t* cp = pos.at(p.y * config.win_w + p.x);
    const uint16_t* cn = neg.at(p.y * config.win_w + p.x);
    for (size_t i = 0; i < np; ++i) hp[cp[i]] += wp[i];
    for (size_t i = 0; i < nn; ++i) hn[cn[i]] += wn[i];
  };

  // One buffer per worker, positives in the first half and negatives in the second, so the
  // parallel search neither shares nor reallocates histograms.
  std::vector<std::vector<double>> hbuf(threads, std::vector<double>(2 * kCodes));
  for (int round = 0; round < n_features; ++round) {
    Pos chosen{-1, -1};
    // A forced position skips the search and the used test, so it may repeat an earlier one.
    // Rounds past the end of forced are free.
    if (round < (int)forced.size() && forced[round].x >= 0) {
      chosen = forced[round];
    } else {
      ParallelFor(cand.size(), threads, [&](size_t c, int t) {
        if (used[c] && !config.allow_repeat) {
          // Far above any real score, which stays near 1 at most because the weights sum to 1.
          z[c] = 1e300;
          return;
        }
        double* hp = hbuf[t].data();
        double* hn = hp + kCodes;
        histogram(cand[c], hp, hn);
        double zz = 0;
        for (int k = 0; k < kCodes; ++k) zz += std::sqrt(hp[k] * hn[k]);
        // The Real AdaBoost normaliser, where smaller is better. Two codes holding 0.25 of each
        // class give 2 * (0.25 + 0.25) = 1, no separation; if one code holds all positives and the
        // other all negatives, it is 0.
        z[c] = 2 * zz;
      });
      size_t best = 0;
      for (size_t c = 1; c < cand.size(); ++c)
        if (z[c] < z[best]) best = c;  // ties: the first position in raster order
      chosen = cand[best];
    }
    // Forced choices are marked too, which keeps later free rounds off them unless repeats are
    // allowed.
    for (size_t c = 0; c < cand.size(); ++c)
      if (cand[c].x == chosen.x && cand[c].y == chosen.y) used[c] = 1;

    std::vector<double> hp(kCodes), hn(kCodes), h(kCodes);
    // Computed again because the worker buffers hold whichever candidate each worker handled last,
    // and a forced round fills none.
    histogram(chosen, hp.data(), hn.data());
    for (int k = 0; k < kCodes; ++k) {
      // Half the log ratio of the class weights: 0.03 against 0.01 gives about 0.55 with a
      // negligible eps. A code seen in neither class gets 0, and the clamp stops a rare code from
      // dominating the sum.
      double v = 0.5 * std::log((hp[k] + eps) / (hn[k] + eps));
      h[k] = std::max(-opt.max_confidence, std::min(opt.max_confidence, v));
    }
    // Reweight: positives with a low confidence and negatives with a high one
    // gain weight.
    const uint16_t* cp = pos.at(chosen.y * config.win_w + chosen.x);
    const uint16_t* cn = neg.at(chosen.y * config.win_w + chosen.x);
    double sp = 0, sn = 0;
    for (size_t i = 0; i < np; ++i) sp += (wp[i] *= std::exp(-h[cp[i]]));
    for (size_t i = 0; i < nn; ++i) sn += (wn[i] *= std::exp(h[cn[i]]));
    // Back to a total of 1, so eps keeps the same relative influence in every round. The split
    // between the classes is free to drift.
    double tot = sp + sn;
    if (tot > 0) {
      for (auto& w : wp) w /= tot;
      for (auto& w : wn) w /= tot;
    }
    std::vector<double> cost(kCodes);
    // The sign flips here: confidence grows for positives, cost falls for them, which is what the
    // at-most test of the stages relies on.
    for (int k = 0; k < kCodes; ++k) cost[k] = -h[k];
    st.pos.push_back(chosen);
    st.cost.push_back(std::move(cost));
    if (opt.progress) opt.progress(round + 1, n_features);
  }
  return st;
}

// Returns the smallest positive sum that, used as an inclusive threshold, keeps at least the share
// asked for. With 10 positives and keep 0.75, ceil(7.5) = 8 selects s[7]; ties at that value can
// only keep more. The clamp keeps at least one sample.
double ThresholdForKeep(const RealStage& st, const SampleSet& pos, double keep) {
  if (pos.size() == 0) return 0;
  std::vector<double> s(pos.size());
  for (size_t i = 0; i < pos.size(); ++i) s[i] = st.Sum(pos, i);
  std::sort(s.begin(), s.end());
  size_t k = (size_t)std::ceil(keep * pos.size());
  k = std::min(std::max<size_t>(k, 1), pos.size());
  return s[k - 1];
}

IntStage QuantizeStage(const CascadeConfig& config, const RealStage& st, int64_t T,
                       const SampleSet& pos, const SampleSet& neg, double keep,
                       QuantizeReport* rep) {
  const size_t nf = st.pos.size();
  std::vector<double> mins(nf);
  double summin = 0;
  for (size_t k = 0; k < nf; ++k) {
    mins[k] = *std::min_element(st.cost[k].begin(), st.cost[k].end());
    summin += mins[k];
  }
  double t = ThresholdForKeep(st, pos, keep);
  double span = std::max(1e-9, t - summin);
  // Each table is shifted so its minimum lands on cost_min, so a real sum r maps to about nf *
  // cost_min + a * (r - summin). Solving for T at r = t gives this scale: nf = 10, cost_min = 0, T
  // = 500 and a span of 5 give 100. The floor on span avoids division by zero when t is the lowest
  // possible sum.
  double a0 = (double)(T - (int64_t)nf * config.cost_min) / span;

  auto build = [&](double a, int* clipped) {
    IntStage q;
    q.pos = st.pos;
    q.threshold = T;
    q.cost.assign(nf, std::vector<int32_t>(kCodes));
    int cl = 0;
    for (size_t k = 0; k < nf; ++k)
      for (int c = 0; c < kCodes; ++c) {
        // Rounds to the nearest integer. The shifted cost is never negative, so with a positive
        // scale only the upper limit needs a clamp.
        double v = config.cost_min + std::floor(a * (st.cost[k][c] - mins[k]) + 0.5);
        if (v > config.cost_max) {
          v = config.cost_max;
          ++cl;
        }
        q.cost[k][c] = (int32_t)v;
      }
    if (clipped) *clipped = cl;
    return q;
  };
  auto keep_of = [&](const IntStage& q) { return PassRate(q, pos); };

  // keep(a) falls as a grows (sums grow against a fixed threshold); find the
  // largest scale that still keeps the share asked for.
  double lo = a0 * 0.25, hi = a0 * 4;
  if (keep_of(build(lo, nullptr)) < keep) lo = a0 * 1e-3;
  for (int it = 0; it < 40; ++it) {
    // The geometric mean halves the ratio hi / lo on a log scale, which suits a bracket given as
    // factors of a0. lo moves only to scales that keep enough positives, so the final stage is
    // built from lo and not from hi.
    double mid = std::sqrt(lo * hi);
    if (keep_of(build(mid, nullptr)) >= keep)
      lo = mid;
    else
      hi = mid;
  }
  int clipped = 0;
  IntStage q = build(lo, &clipped);
  if (rep) {
    rep->scale = lo;
    // Measured on the rounded and clipped tables, not on the real stage.
    rep->keep_pos = keep_of(q);
    rep->pass_neg = PassRate(q, neg);
    rep->clipped_entries = clipped;
  }
  return q;
}

// Applies the same shift, rounding and clamp as build in QuantizeStage, but with a scale the
// caller has chosen. The two must stay in step, or equal scales would give different tables.
IntStage QuantizeStageWithScale(const CascadeConfig& config, const RealStage& st, int64_t T,
                                double a, int* clipped) {
  const size_t nf = st.pos.size();
  IntStage q;
  q.pos = st.pos;
  q.threshold = T;
  q.cost.assign(nf, std::vector<int32_t>(kCodes));
  int cl = 0;
  for (size_t k = 0; k < nf; ++k) {
    double mn = *std::min_element(st.cost[k].begin(), st.cost[k].end());
    for (int c = 0; c < kCodes; ++c) {
      double v = config.cost_min + std::floor(a * (st.cost[k][c] - mn) + 0.5);
      if (v > config.cost_max) {
        v = config.cost_max;
        ++cl;
      }
      q.cost[k][c] = (int32_t)v;
    }
  }
  if (clipped) *clipped = cl;
  return q;
}

namespace {
// The best cut of the sorted (sum, positive?) pairs by score(kept positives,
// kept negatives), starting from (best, bestT): the midpoint after the best
// cut, the largest sum when keeping everything wins. Equal sums are never split.
template <class Score>
double BestRealCut(const std::vector<std::pair<double, int>>& v, double best, double bestT,
                   Score score) {
  size_t kp = 0, kn = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    (v[i].second ? kp : kn) += 1;
    if (i + 1 < v.size() && v[i + 1].first == v[i].first) continue;
    const double s = score(kp, kn);
    // Strictly greater, so among equal scores the starting value or the lowest cut stays.
    if (s > best) {
      best = s;
      bestT = i + 1 < v.size() ? (v[i].first + v[i + 1].first) / 2 : v[i].first;
    }
  }
  return bestT;
}
}  // namespace

double BalancedRealThreshold(std::vector<std::pair<double, int>> v) {
  std::sort(v.begin(), v.end());
  double np = 0, nn = 0;
  for (const auto& p : v) (p.second ? np : nn) += 1;
  // A missing class would divide by zero; a count of 1 gives it a constant share instead.
  np = std::max(np, 1.0), nn = std::max(nn, 1.0);
  // Averages the share of positives kept and of negatives rejected: 3 of 4 kept and 8 of 10
  // rejected score (0.75 + 0.8) / 2 = 0.775. The start of -1 lets any cut win.
  return BestRealCut(v, -1, v.empty() ? 0 : v.back().first,
                     [&](size_t kp, size_t kn) { return (kp / np + (nn - kn) / nn) / 2; });
}

// Maximises the plain number of right decisions, so the larger class weighs more. For a negative
// at 1, a positive at 2 and a negative at 3, rejecting everything scores 2 and the cuts score 1, 2
// and 1; none beats the start, so the threshold is 0.
double AccurateRealThreshold(std::vector<std::pair<double, int>> v) {
  std::sort(v.begin(), v.end());
  size_t nn = 0;
  for (const auto& p : v) nn += !p.second;
  // Below every sum: the negatives right.
  return BestRealCut(v, (double)nn, v.empty() ? 0 : v.front().first - 1,
                     [&](size_t kp, size_t kn) { return (double)(kp + nn - kn); });
}

// Gives the scale at which a real sum equal to real_threshold lands on about T, by the relation
// QuantizeStage uses for its first guess.
double ScaleForRealThreshold(const CascadeConfig& config, const RealStage& st, int64_t T,
                             double real_threshold) {
  double summin = 0;
  for (const auto& c : st.cost) summin += *std::min_element(c.begin(), c.end());
  return (double)(T - (int64_t)st.pos.size() * config.cost_min) /
         std::max(1e-9, real_threshold - summin);
}

IntStage QuantizeStageBalanced(const CascadeConfig& config, const RealStage& st, int64_t T,
                               const SampleSet& pos, const SampleSet& neg, QuantizeReport* rep) {
  // Best real threshold for balanced accuracy over the sorted real sums.
  std::vector<std::pair<double, int>> v;
  for (size_t i = 0; i < pos.size(); ++i) v.push_back({st.Sum(pos, i), 1});
  for (size_t i = 0; i < neg.size(); ++i) v.push_back({st.Sum(neg, i), 0});
  const double a0 = ScaleForRealThreshold(config, st, T, BalancedRealThreshold(std::move(v)));
  auto score = [&](const IntStage& q, double* kpos, double* pneg) {
    *kpos = PassRate(q, pos);
    *pneg = PassRate(q, neg);
    return (*kpos + 1 - *pneg) / 2;
  };
  double bestA = a0, bestS = -1, bk = 0, bn = 0;
  for (int i = 0; i <= 80; ++i) {
    // Rounding and clipping shift the integer sums, so the computed scale need not be the best
    // one. The 81 tries run from about 0.82 to 1.22 times a0, with a0 itself in the middle at i =
    // 40.
    double a = a0 * std::exp(-0.2 + 0.4 * i / 80.0);
    double k1, n1;
    double s = score(QuantizeStageWithScale(config, st, T, a, nullptr), &k1, &n1);
    // The rates are saved with the scale, since rebuilding at bestA gives the same stage. On equal
    // scores the smaller scale stays.
    if (s > bestS) bestS = s, bestA = a, bk = k1, bn = n1;
  }
  int clipped = 0;
  IntStage q = QuantizeStageWithScale(config, st, T, bestA, &clipped);
  if (rep) {
    rep->scale = bestA;
    rep->keep_pos = bk;
    rep->pass_neg = bn;
    rep->clipped_entries = clipped;
  }
  return q;
}

// ---------------------------------------------------------------- files
namespace {
// Least significant byte first, whatever the machine: 0x0102 in two bytes becomes 02 01. Higher
// bytes are dropped, so a value must fit its width; get reverses this.
void put(std::vector<uint8_t>* b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back((uint8_t)(v >> (8 * i)));
}
uint64_t get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= (uint64_t)p[i] << (8 * i);
  return v;
}
}  // namespace

// The order is all rows, all columns, the stage sizes, the cost tables, the thresholds and then
// extra, each running through the stages in turn. ReadTable relies on exactly this order, so both
// must change together.
bool WriteTable(const std::string& path, const Cascade& c, const TableLayout& L,
                const std::vector<uint16_t>& extra, std::string* err) {
  std::vector<uint8_t> b;
  std::vector<const Pos*> all;
  for (const auto& st : c.stages)
    for (const auto& p : st.pos) all.push_back(&p);
  for (const Pos* p : all) put(&b, p->y, L.pos_bytes);
  for (const Pos* p : all) put(&b, p->x, L.pos_bytes);
  for (const auto& st : c.stages) put(&b, (uint32_t)st.pos.size(), 4);
  for (const auto& st : c.stages)
    for (const auto& t : st.cost)
      for (int32_t v : t) put(&b, (uint32_t)v, L.cost_bytes);
  for (const auto& st : c.stages) put(&b, (uint32_t)(int32_t)st.threshold, 4);
  for (uint16_t v : extra) put(&b, v, 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
    if (f) std::fclose(f);
    if (err) *err = "cannot write " + path;
    return false;
  }
  // Buffered data may reach the disk only on closing, so a failure here also means an incomplete
  // file.
  if (std::fclose(f) != 0) {
    if (err) *err = "cannot write " + path;
    return false;
  }
  return true;
}

bool ReadTable(const std::string& path, const TableLayout& L, const std::vector<int>& sizes,
               int win_w, int win_h, Cascade* c, std::vector<uint16_t>* extra,
               size_t extra_count, std::string* err) {
  uint64_t nf = 0;
  for (int s : sizes) nf += (uint64_t)s;
  const uint64_t ns = sizes.size();
  // The length follows entirely from the layout and the expected stage sizes. Once the file
  // matches it, the reads below cannot run past the buffer.
  const uint64_t want = nf * 2 * L.pos_bytes + ns * 4 + nf * kCodes * L.cost_bytes + ns * 4 +
                        extra_count * 2;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  // Reading ends soon after the length exceeds want, so an oversized file is not loaded whole and
  // the reported size is then only what was read.
  size_t r;
  while ((r = std::fread(buf, 1, sizeof buf, f)) > 0 && b.size() <= want) b.insert(b.end(), buf, buf + r);
  std::fclose(f);
  if (b.size() != want) {
    if (err) *err = path + ": size " + std::to_string(b.size()) + ", expected " + std::to_string(want);
    return false;
  }
  const uint8_t* p = b.data();
  std::vector<Pos> all(nf);
  for (auto& q : all) q.y = (int)get(p, L.pos_bytes), p += L.pos_bytes;
  for (auto& q : all) q.x = (int)get(p, L.pos_bytes), p += L.pos_bytes;
  for (uint64_t s = 0; s < ns; ++s, p += 4)
    if ((int)get(p, 4) != sizes[s]) {
      if (err) *err = path + ": stage sizes differ";
      return false;
    }
  for (const Pos& q : all)
    if (q.x < 0 || q.x >= win_w || q.y < 0 || q.y >= win_h) {
      if (err) *err = path + ": feature outside the window";
      return false;
    }
  // All checks come before this point, so a failed read leaves the caller's cascade and extra
  // unchanged.
  c->win_w = win_w;
  c->win_h = win_h;
  c->stages.assign(ns, IntStage());
  // Runs on across stages, because the positions are stored as one flat list.
  size_t k = 0;
  for (uint64_t s = 0; s < ns; ++s)
    for (int j = 0; j < sizes[s]; ++j, ++k) {
      c->stages[s].pos.push_back(all[k]);
      std::vector<int32_t> t(kCodes);
      // Costs narrower than 4 bytes come back unsigned; only the 4-byte width restores a negative
      // value.
      for (int cc = 0; cc < kCodes; ++cc, p += L.cost_bytes)
        t[cc] = L.cost_bytes == 1 ? (int32_t)p[0] : (int32_t)(uint32_t)get(p, L.cost_bytes);
      c->stages[s].cost.push_back(std::move(t));
    }
  for (uint64_t s = 0; s < ns; ++s, p += 4) c->stages[s].threshold = (int32_t)(uint32_t)get(p, 4);
  // A null extra drops the trailing values, though they still count towards the required length.
  if (extra) {
    extra->resize(extra_count);
    for (auto& v : *extra) v = (uint16_t)get(p, 2), p += 2;
  }
  return true;
}

// ---------------------------------------------------------------- random
uint64_t Rng::Next() {
  // SplitMix64: the state advances by an odd constant, so it takes all 2^64 values before
  // repeating, and the shifts and multiplications mix it into the output. Unsigned wraparound is
  // intended, and equal states give equal sequences.
  uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// The top 53 bits fill a double's precision exactly; divided by 2^53 they give 0 up to 1 - 2^-53,
// never 1.
double Rng::Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
double Rng::Uniform(double a, double b) { return a + (b - a) * Uniform(); }
// Below(6) yields 0 to 5; zero is handled apart because the remainder would divide by it.
uint64_t Rng::Below(uint64_t n) { return n ? Next() % n : 0; }

}  // namespace lynface_train

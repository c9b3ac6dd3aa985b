// Boosting of census-transform cascades.
//
// Every detector of the library classifies fixed-size windows of a 9-bit
// census (MCT) image with a cascade of stages; a feature is one window
// position with a cost per code (511 entries), a stage sums the costs of its
// features and rejects the window when the sum exceeds the stage threshold.
// Lower costs are more object-like.
//
// This library trains such cascades with real AdaBoost: each round picks the
// position whose per-code histogram of positive and negative weight gives the
// smallest normaliser Z = 2 * sum_c sqrt(W+(c) W-(c)), and its confidence per
// code is h(c) = 0.5 ln((W+(c) + eps) / (W-(c) + eps)). The cost of a code is
// -h(c). A trained stage is then mapped to integers so that its fixed
// integer threshold keeps a chosen share of the positives.
//
// Nothing here knows about faces: window size, allowed positions, stage
// sizes, thresholds, the integer cost range and forced positions are all
// parameters (CascadeConfig).
#ifndef LYNFACE_TRAINING_MCT_BOOST_H
#define LYNFACE_TRAINING_MCT_BOOST_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lynface_train {

constexpr int kCodes = 511;  // census codes 0..510

struct Pos {
  int x = 0;  // window column
  int y = 0;  // window row
};

// Layout of the cascade to train.
struct CascadeConfig {
  int win_w = 22, win_h = 24;
  int min_x = 1, max_x = 20, min_y = 1, max_y = 22;  // allowed feature positions, inclusive
  std::vector<int> stage_sizes;                      // features per stage
  std::vector<int64_t> thresholds;                   // reject when stage sum > threshold
  int cost_min = 0, cost_max = 254;                  // integer cost range
  // Positions of the first features of the whole cascade (feature 0, 1, ...)
  // and of its last features (the final entry is the last feature). The
  // boosting round that adds such a feature uses the forced position and
  // learns only its costs.
  std::vector<Pos> forced_first;
  std::vector<Pos> forced_last;
  bool allow_repeat = true;  // a position may serve more than once in a stage

  int total_features() const;
  bool valid(std::string* why) const;
};

// A set of training windows: count windows of win_w * win_h codes, stored
// position-major (codes[p * count + i] is the code of window i at position p,
// p = y * win_w + x) so that a boosting round streams through memory.
class SampleSet {
 public:
  SampleSet() = default;
  SampleSet(int win_w, int win_h) : w_(win_w), h_(win_h) {}
  int win_w() const { return w_; }
  int win_h() const { return h_; }
  size_t size() const { return n_; }
  // Appends one window read from a code image (stride in codes).
  void Add(const uint16_t* window, int stride);
  // Adds every window of another set (same window size).
  void Append(const SampleSet& other);
  // Keeps the windows whose flag is set.
  void Filter(const std::vector<char>& keep);
  uint16_t code(size_t i, int x, int y) const { return at(y * w_ + x)[i]; }
  const uint16_t* at(int p) const { return cols_[p].data(); }
  // Copies window i into out (win_w * win_h codes, row-major).
  void Window(size_t i, uint16_t* out) const;
  void Reserve(size_t n);

 private:
  int w_ = 0, h_ = 0;
  size_t n_ = 0;
  std::vector<std::vector<uint16_t>> cols_;
};

struct BoostOptions {
  double smoothing = 1e-3;  // eps of h(c), relative to the mean weight per code
  double max_confidence = 4.0;  // |h(c)| is clipped here
  double positive_weight = 0.5;  // share of the initial weight on the positives
  int threads = 4;
  // Optional progress callback: (features done, features in the stage).
  std::function<void(int, int)> progress;
};

// One stage before quantisation: real-valued costs (-h).
struct RealStage {
  std::vector<Pos> pos;
  std::vector<std::vector<double>> cost;  // [feature][code]
  double threshold = 0;                   // real threshold: reject when sum > threshold
  double Sum(const SampleSet& s, size_t i) const;
};

// One stage after quantisation.
struct IntStage {
  std::vector<Pos> pos;
  std::vector<std::vector<int32_t>> cost;  // [feature][code]
  int64_t threshold = 0;
  int64_t Sum(const SampleSet& s, size_t i) const;
  int64_t Sum(const uint16_t* window, int stride) const;  // window: codes, row stride
};

struct Cascade {
  int win_w = 0, win_h = 0;
  std::vector<IntStage> stages;
  // True when every stage passes; *last_sum gets the last evaluated stage's sum.
  bool Accept(const uint16_t* window, int stride, int64_t* last_sum = nullptr) const;
  bool Accept(const SampleSet& s, size_t i, int64_t* last_sum = nullptr) const;
};

// Forced positions of the rounds of stage `stage` (x = -1 where the round is
// free), from config.forced_first and config.forced_last.
std::vector<Pos> ForcedForStage(const CascadeConfig& config, int stage);

// Trains n_features rounds of real AdaBoost on pos vs neg. forced[k], when
// its x is >= 0, fixes the position of round k.
RealStage TrainStage(const CascadeConfig& config, const SampleSet& pos, const SampleSet& neg,
                     int n_features, const std::vector<Pos>& forced, const BoostOptions& opt);

// The real threshold that keeps at least `keep` of the positives.
double ThresholdForKeep(const RealStage& st, const SampleSet& pos, double keep);

struct QuantizeReport {
  double scale = 0;        // integer cost per unit of real cost
  double keep_pos = 0;     // share of positives the integer stage keeps
  double pass_neg = 0;     // share of negatives it passes
  int clipped_entries = 0; // table entries clipped at cost_max
};

// Maps a real stage to integers in [cost_min, cost_max]: cost_k(c) =
// cost_min + round(a (h_k(c) - min_c h_k)), with the scale a chosen as
// large as possible while the fixed threshold still keeps `keep` of the
// positives (checked on the integer sums themselves).
IntStage QuantizeStage(const CascadeConfig& config, const RealStage& st, int64_t fixed_threshold,
                       const SampleSet& pos, const SampleSet& neg, double keep,
                       QuantizeReport* report);

// Maps a real stage to integers with a given scale a (as QuantizeStage).
IntStage QuantizeStageWithScale(const CascadeConfig& config, const RealStage& st,
                                int64_t fixed_threshold, double a, int* clipped_entries);

// As QuantizeStage, but the scale is the one at which the fixed threshold
// separates pos (kept: sum <= threshold) from neg (rejected) at the best
// balanced accuracy, (kept share of pos + rejected share of neg) / 2, on the
// given sets (the first best scale of a fine scan around the real optimum).
// report->keep_pos and pass_neg are measured on those sets.
IntStage QuantizeStageBalanced(const CascadeConfig& config, const RealStage& st,
                               int64_t fixed_threshold, const SampleSet& pos,
                               const SampleSet& neg, QuantizeReport* report);

// The real threshold (a window is rejected when its sum exceeds it) with the
// best balanced accuracy over (sum, 1 for a positive / 0 for a negative)
// pairs: the midpoint after the best cut of the sorted sums (the largest sum
// when keeping everything is best; 0 without pairs).
double BalancedRealThreshold(std::vector<std::pair<double, int>> sums);
// The same with the best accuracy (count of right pairs) instead; the
// smallest sum less one when rejecting everything is best.
double AccurateRealThreshold(std::vector<std::pair<double, int>> sums);

// The integer cost per unit of real cost at which the fixed threshold of a
// quantised stage (QuantizeStageWithScale) falls on the real threshold.
double ScaleForRealThreshold(const CascadeConfig& config, const RealStage& st,
                             int64_t fixed_threshold, double real_threshold);

// Share of windows of s that pass the stage / the cascade.
double PassRate(const IntStage& st, const SampleSet& s);
std::vector<char> PassFlags(const Cascade& c, const SampleSet& s, int threads);

// Runs fn(i) for i in [0, n) on `threads` threads (static blocks, so that
// any per-index result is deterministic).
void ParallelFor(size_t n, int threads, const std::function<void(size_t, int)>& fn);

// Table files. Layout "rows first": feature rows, then feature columns (each
// as pos_bytes little-endian unsigned), stage sizes (int32), costs
// ([feature][511] as cost_bytes little-endian, unsigned for 1 byte, signed
// int32 for 4), thresholds (int32), then the optional extra uint16 block
// (for example a mean-window code table).
struct TableLayout {
  int pos_bytes = 1;
  int cost_bytes = 1;
};
bool WriteTable(const std::string& path, const Cascade& c, const TableLayout& layout,
                const std::vector<uint16_t>& extra, std::string* err);
bool ReadTable(const std::string& path, const TableLayout& layout,
               const std::vector<int>& stage_sizes, int win_w, int win_h, Cascade* c,
               std::vector<uint16_t>* extra, size_t extra_count, std::string* err);

// Deterministic random numbers (splitmix64), independent of the standard
// library's distributions so that a seed gives the same table everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next();
  double Uniform();                    // [0, 1)
  double Uniform(double a, double b);  // [a, b)
  uint64_t Below(uint64_t n);          // [0, n)
 private:
  uint64_t s_;
};

}  // namespace lynface_train

#endif

// Training of a census cascade on every window of a set of code images, as
// the eye and mouth trainers cut them: the positives are sampled once, each
// later stage trains on the negatives the stages before it still pass.
#ifndef LYNFACE_TRAINING_WINDOW_CASCADE_H
#define LYNFACE_TRAINING_WINDOW_CASCADE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "training/boost/mct_boost.h"

namespace lynface_train {

// A census-code image (row-major, w x h codes).
struct CodeImage {
  const uint16_t* mct = nullptr;
  int w = 0, h = 0;
};

struct WindowCascadeOptions {
  // Log lines start with "NAME: " and "NAME stage K: " ("stage K: " when empty).
  std::string name;
  // Windows at the origins x + scan_w <= w, y + scan_h <= h of each image
  // (at least the cascade's window; at most 128 x 512 codes per image).
  int scan_w = 0, scan_h = 0;
  uint64_t seed = 1;
  size_t max_pos = 0;        // positives sampled evenly up to about this many
  size_t max_neg = 0;        // negatives per stage, likewise
  std::vector<double> keep;  // share of the positives each stage keeps
  int threads = 4;
  // A stage that no negative passes trains on the previous stage's
  // negatives (else the training fails).
  bool reuse_negatives = false;
  // Share of each stage's negatives drawn from the windows `near` marks
  // (0: all drawn alike).
  double near_share = 0;
};

// Label of window (x, y) of images[group][image]: 1 positive, 0 negative,
// -1 ignored. `near` (with near_share > 0) tells the negatives near a target.
using WindowLabel = std::function<int(size_t group, size_t image, int x, int y)>;

// The stages of `config` (stage sizes, thresholds, forced positions) trained
// on those windows; false (with the reason on stderr) when no positives or
// no negatives are left for a stage.
bool TrainWindowCascade(const CascadeConfig& config,
                        const std::vector<std::vector<CodeImage>>& images, const WindowLabel& label,
                        const WindowLabel& near, const WindowCascadeOptions& opt, Cascade* out);

}  // namespace lynface_train

#endif

/*
 * Builds mouth and corner classifiers from one template, since both share the same table layout
 * and differ in stage sizes, thresholds and highest cost. A window passes or fails by how many
 * features see a code other than 0.
 */
#include "support/mouth_support.h"

namespace mouthtest {

namespace {

template <typename C>
std::unique_ptr<C> Build(const std::vector<std::pair<int, int>>& positions,
                         const std::vector<std::pair<int, int>>& texture, const int* sizes,
                         const int* thr, int features, int high, bool reject) {
  auto c = std::make_unique<C>();
  for (int s = 0; s < 3; ++s) {
    c->stageSize[s] = sizes[s];
    c->threshold[s] = thr[s];
  }
  for (int j = 0; j < features; ++j) {
    const bool tex = !texture.empty() && (j & 1);
    // Halving j lets each list be walked without gaps when texture takes the odd features; without
    // texture, neighbouring features share a position.
    const auto& p = tex ? texture[(j / 2) % texture.size()] : positions[(j / 2) % positions.size()];
    c->row[j] = static_cast<uint16_t>(p.first);
    c->col[j] = static_cast<uint16_t>(p.second);
    for (int k = 0; k < 511; ++k) c->lut[j * 511 + k] = tex ? (k * 7) % 100 : high;
    // With reject set, code 0 keeps the high cost too, so no code is cheap.
    if (!reject && !tex) c->lut[j * 511] = 0;
  }
  return c;
}

const int kMdSizes[3] = {10, 20, 30}, kMdThr[3] = {5836, 8499, 12390};
const int kMpdSizes[3] = {22, 40, 70}, kMpdThr[3] = {7270, 9318, 15257};

}  // namespace

std::unique_ptr<md_MouthClassifier> FlatMouthClassifier(
    const std::vector<std::pair<int, int>>& positions,
    const std::vector<std::pair<int, int>>& texture) {
  // Three features at 1520 make 4560, still under the first threshold of 5836; a fourth makes
  // 6080.
  return Build<md_MouthClassifier>(positions, texture, kMdSizes, kMdThr, kMdFeatures, 1520, false);
}
std::unique_ptr<mpd_CornerClassifier> FlatCornerClassifier(
    const std::vector<std::pair<int, int>>& positions,
    const std::vector<std::pair<int, int>>& texture) {
  return Build<mpd_CornerClassifier>(positions, texture, kMpdSizes, kMpdThr, kMpdFeatures, 1436, false);
}
std::unique_ptr<md_MouthClassifier> RejectMouthClassifier() {
  // The position has no influence on the costs, but the list must not be empty because Build
  // divides by its size.
  return Build<md_MouthClassifier>({{4, 7}}, {}, kMdSizes, kMdThr, kMdFeatures, 1520, true);
}
std::unique_ptr<mpd_CornerClassifier> RejectCornerClassifier() {
  return Build<mpd_CornerClassifier>({{6, 6}}, {}, kMpdSizes, kMpdThr, kMpdFeatures, 1436, true);
}

}  // namespace mouthtest

// Helpers for the mouth and mouth-corner tests: hand-built classifiers that
// accept windows by the census codes at a few positions.
#ifndef LYNFACE_TESTS_SUPPORT_MOUTH_SUPPORT_H
#define LYNFACE_TESTS_SUPPORT_MOUTH_SUPPORT_H

#include <memory>
#include <utility>
#include <vector>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"

namespace mouthtest {

// Features at `positions` ((row, column), cycled) cost 0 for code 0 (a flat
// neighbourhood) and the largest trained cost for every other code, so that
// one non-flat position rejects the window in the first stage. With
// `texture` positions, every second feature sits there instead and costs a
// little per code (0..99), so that hits differ in cost.
std::unique_ptr<md_MouthClassifier> FlatMouthClassifier(
    const std::vector<std::pair<int, int>>& positions,
    const std::vector<std::pair<int, int>>& texture = {});
std::unique_ptr<mpd_CornerClassifier> FlatCornerClassifier(
    const std::vector<std::pair<int, int>>& positions,
    const std::vector<std::pair<int, int>>& texture = {});
// Tables that reject every window.
std::unique_ptr<md_MouthClassifier> RejectMouthClassifier();
std::unique_ptr<mpd_CornerClassifier> RejectCornerClassifier();

// Installs classifiers for the lifetime of the object (null: compiled-in).
class ScopedMouthTables {
 public:
  ScopedMouthTables(const md_MouthClassifier* m, const mpd_CornerClassifier* c) {
    md_setClassifier(m);
    mpd_setClassifier(c);
  }
  ~ScopedMouthTables() {
    md_setClassifier(nullptr);
    mpd_setClassifier(nullptr);
  }
};

}  // namespace mouthtest

#endif

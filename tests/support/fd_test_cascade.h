// Small hand-built face cascades for the detection tests.
#ifndef LYNFACE_TESTS_SUPPORT_FD_TEST_CASCADE_H
#define LYNFACE_TESTS_SUPPORT_FD_TEST_CASCADE_H

#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "detect/face/fd_cascade.h"

namespace fdtest {

struct Feature {
  int x, y;
};

// A cascade with the given stage sizes and thresholds, features at the given
// positions (stage by stage, in order) and every cost `fill`.
std::unique_ptr<FdCascade> MakeCascade(const std::vector<Feature>& features,
                                       const int stage_size[4], const int threshold[4],
                                       int fill);

// One feature at (x, y) in stage 0 (the other stages empty): accepts the
// windows whose code there equals `code` (cost 0 against 255, threshold 0).
std::unique_ptr<FdCascade> MakeSingleCodeCascade(int x, int y, int code);

// Accepts exactly the windows whose codes at 24 spread feature positions
// equal those of `window` (22 x 24 codes, row stride 22); confidence 0.
std::unique_ptr<FdCascade> MakePatternCascade(const uint16_t* window);

// Random positions and costs; thresholds chosen so that each stage passes
// about `pass` of random windows.
std::unique_ptr<FdCascade> MakeRandomCascade(uint32_t seed, double pass);

// Installs a cascade for the lifetime of the object and clears the search
// state before and after.
class ScopedCascade {
 public:
  explicit ScopedCascade(const FdCascade* c);
  ~ScopedCascade();
};

// A dark plane (value 20) with bright (220) filled rectangles; x, y, w, h.
struct Box {
  int x, y, w, h;
};
std::vector<uint8_t> DrawBoxes(int W, int H, const std::vector<Box>& boxes);

// The search's final faces (left, top, right, bottom, confidence, angle).
using Final = std::vector<std::tuple<int, int, int, int, int, int>>;
Final FinalList();

// Census code of the top interior row of a bright rectangle on dark ground
// (bright L, C, R and the row below): bits 3..8.
constexpr int kTopEdgeCode = 8 | 16 | 32 | 64 | 128 | 256;

}  // namespace fdtest

#endif

#include <gtest/gtest.h>

#include "training/common/windows.h"

namespace lynface_train {
namespace {

// Windows of face pictures left out of the negatives: only those that could
// count as the face (centre less than half a box off, width half to twice
// the face's). A window shifted half a box, or of another size, is a
// negative.
TEST(WindowsTest, NearFaceLeavesOutOnlyWindowsThatCouldBeTheFace) {
  const FaceBox f{100, 200, 40, 40};  // centre (120, 220)
  struct Case {
    double x, y, w, h;
    bool near;
  } cases[] = {
      {100, 200, 40, 40, true},    // the face itself
      {119, 200, 40, 40, true},    // 19 px right
      {120, 200, 40, 40, false},   // half a box right
      {80, 200, 40, 40, false},    // half a box left
      {100, 181, 40, 40, true},    // 19 px up
      {100, 220, 40, 40, false},   // half a box down (below the face)
      {90, 190, 60, 60, true},     // larger, same centre
      {80, 180, 80, 80, true},     // twice the width
      {79, 179, 82, 82, false},    // more than twice
      {110, 210, 20, 20, true},    // half the width
      {111, 211, 19, 19, false},   // less than half
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearFace(f, c.x, c.y, c.w, c.h), c.near) << c.x << "," << c.y << " " << c.w;
}

}  // namespace
}  // namespace lynface_train

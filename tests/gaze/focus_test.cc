#include <vector>

#include <gtest/gtest.h>

#include "lynface/gaze.h"

namespace {

// A core-form record with only the fields the focus choice reads.
struct Faces {
  std::vector<caFaceROI> boxes;
  std::vector<int> ids;
  FaceEngineInfo info{};
  Faces(std::vector<caFaceROI> b, std::vector<int> i) : boxes(std::move(b)), ids(std::move(i)) {
    info.nFaceNum = static_cast<int>(boxes.size());
    info.prcFace = boxes.data();
    info.pnFaceID = ids.data();
  }
};

// Square box of the given size ((w + h) / 2) whose centre is (x + s/2, y + s/2).
caFaceROI Box(int x, int y, int size) { return caFaceROI{x, y, size, size}; }

}  // namespace

TEST(Focus, LargestFaceWhenNoneInFocus) {
  Faces f({Box(0, 0, 40), Box(100, 10, 50), Box(200, 0, 50)}, {3, 7, 9});
  g_FocusFaceIdx = -1;
  SMyPoint2 p{};
  EXPECT_EQ(caApp_GetFocus(&f.info, &p, 0), 1);
  EXPECT_EQ(g_FocusFaceIdx, 7);  // first of the two largest
  EXPECT_EQ(p.x, 125);
  EXPECT_EQ(p.y, 35);
}

TEST(Focus, StaysUntilAnotherFaceIsMoreThanQuarterLarger) {
  const struct { int other, want_id; } cases[] = {{50, 3}, {51, 7}};  // 50/40 = 1.25 exactly
  for (const auto& c : cases) {
    Faces f({Box(0, 0, 40), Box(100, 0, c.other)}, {3, 7});
    g_FocusFaceIdx = 3;
    SMyPoint2 p{};
    EXPECT_EQ(caApp_GetFocus(&f.info, &p, 0), 1);
    EXPECT_EQ(g_FocusFaceIdx, c.want_id) << "other size " << c.other;
    EXPECT_EQ(p.x, c.want_id == 3 ? 20 : 100 + c.other / 2);
  }
  // Every face is compared with the focus face, not with a new winner: the
  // last larger one in index order takes the focus.
  Faces f({Box(0, 0, 40), Box(100, 0, 80), Box(200, 0, 60)}, {3, 7, 9});
  g_FocusFaceIdx = 3;
  SMyPoint2 p{};
  caApp_GetFocus(&f.info, &p, 0);
  EXPECT_EQ(g_FocusFaceIdx, 9);
}

TEST(Focus, LostIdentifierAndEmptyRecord) {
  Faces f({Box(0, 0, 60), Box(100, 0, 30)}, {4, 5});
  g_FocusFaceIdx = 8;  // no longer held
  SMyPoint2 p{};
  EXPECT_EQ(caApp_GetFocus(&f.info, &p, 0), 1);
  EXPECT_EQ(g_FocusFaceIdx, 4);

  Faces none({}, {});
  p = SMyPoint2{5, 5};
  EXPECT_EQ(caApp_GetFocus(&none.info, &p, 0), 0);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(g_FocusFaceIdx, -1);

  Faces tiny({caFaceROI{0, 0, -150, -150}}, {2});  // size -150 never qualifies
  EXPECT_EQ(caApp_GetFocus(&tiny.info, &p, 0), 0);
  EXPECT_EQ(g_FocusFaceIdx, -1);
}

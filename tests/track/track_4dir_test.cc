// Four-direction detection: mappings of every turn checked on drawn pictures
// (markers found in the turned copy must come back where they were drawn),
// the automatic direction, the merge of four searches, the wrappers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "support/orient_fakes.h"
#include "support/track_scene.h"
#include "track/track_orient.h"

namespace {

using Plane = std::vector<unsigned char>;
using lftest::DrawnFace;

Plane Turn(const Plane& src, int w, int h, int angle) {
  Plane d(src.size(), 0);
  ipf_RotateImg(const_cast<unsigned char*>(src.data()), w, h, angle, d.data());
  return d;
}

// Where a value sits in a plane: bounding box of its pixels (inclusive).
struct Where {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Where Find(const Plane& p, int w, int h, unsigned char v) {
  Where r;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (p[(size_t)y * w + x] == v) {
        r.x0 = std::min(r.x0, x); r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x); r.y1 = std::max(r.y1, y);
      }
  return r;
}

struct Record {
  explicit Record(int faces) {
    std::memset(&info, 0, sizeof info);
    caIF_FaceEngineInit(&info, 1, 1, faces, 10);
  }
  ~Record() { caIF_FaceEngineRelease(&info); }
  FaceEngineInfo info;
};

int DirOfAngle(int a) { return a == 90 ? 2 : a == 270 ? 3 : a == 180 ? 4 : 1; }

}  // namespace

// A block, two marker points and a second block drawn on an upright picture
// are found in each turned copy; mapped back they land exactly where they
// were drawn (boxes cover x..x+w, as the crops of the trackers do).
TEST(ArrangeFaceBox, EveryTurnMapsBackToTheDrawnCoordinates) {
  const int W = 64, H = 48;
  Plane up((size_t)W * H, 100);
  auto fill = [&](int x0, int y0, int x1, int y1, unsigned char v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) up[(size_t)y * W + x] = v;
  };
  fill(10, 5, 29, 30, 200);   // face box: not square, so w and h must swap
  fill(14, 22, 21, 25, 150);  // mouth rectangle
  fill(0, 40, 3, 47, 120);    // a block on the picture's corner
  up[(size_t)12 * W + 15] = 1;  // left eye, left corner
  up[(size_t)13 * W + 24] = 2;  // right eye, right corner
  up[(size_t)24 * W + 18] = 3;  // mouth anchor
  up[(size_t)1 * W + 63] = 4;   // on the last column
  for (int angle : {0, 90, 270, 180}) {
    SCOPED_TRACE(angle);
    const bool side = angle == 90 || angle == 270;
    const int tw = side ? H : W, th = side ? W : H;
    const Plane t = angle ? Turn(up, W, H, angle) : up;
    Record rec(4);
    FaceEngineInfo& r = rec.info;
    r.nFaceNum = 3;
    auto box = [&](unsigned char v) {
      const Where f = Find(t, tw, th, v);
      return caFaceROI{f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0};
    };
    auto pt = [&](unsigned char v) {
      const Where f = Find(t, tw, th, v);
      return SMyPoint2{f.x0, f.y0};
    };
    const SMyPoint2 l = pt(1), rt = pt(2), a = pt(3), c = pt(4);
    r.prcFace[0] = box(200);
    r.prcMouth[0] = box(150);
    r.pEye[0] = {l.x, l.y, rt.x, rt.y};
    r.pMouthCorner[0] = {l.x, l.y, rt.x, rt.y};
    r.pptMouth[0] = a;
    r.prcFace[1] = box(120);
    r.pEye[1] = {c.x, c.y, c.x, c.y};
    r.prcFace[2] = {0, 0, tw - 1, th - 1};  // the whole copy, with nothing found in it
    EXPECT_EQ(caArrangeFaceBox(W, H, &r, DirOfAngle(angle), 512), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.pnAngle[i], angle);
    auto eqBox = [](caFaceROI b, int x, int y, int w, int h) {
      EXPECT_EQ(b.x, x); EXPECT_EQ(b.y, y); EXPECT_EQ(b.width, w); EXPECT_EQ(b.height, h);
    };
    eqBox(r.prcFace[0], 10, 5, 19, 25);
    eqBox(r.prcMouth[0], 14, 22, 7, 3);
    eqBox(r.prcFace[1], 0, 40, 3, 7);
    eqBox(r.prcFace[2], 0, 0, W - 1, H - 1);
    EXPECT_EQ(r.pEye[0].leftX, 15); EXPECT_EQ(r.pEye[0].leftY, 12);
    EXPECT_EQ(r.pEye[0].rightX, 24); EXPECT_EQ(r.pEye[0].rightY, 13);
    EXPECT_EQ(r.pMouthCorner[0].leftX, 15); EXPECT_EQ(r.pMouthCorner[0].rightY, 13);
    EXPECT_EQ(r.pptMouth[0].x, 18); EXPECT_EQ(r.pptMouth[0].y, 24);
    // Points stay inside the picture, also on its last column.
    EXPECT_EQ(r.pEye[1].leftX, 63); EXPECT_EQ(r.pEye[1].leftY, 1);
    // Results not found (all zero) stay zero instead of landing on a border.
    EXPECT_EQ(r.pEye[2].leftX, 0); EXPECT_EQ(r.pEye[2].rightY, 0);
    EXPECT_EQ(r.prcMouth[2].x, 0); EXPECT_EQ(r.prcMouth[2].width, 0);
    EXPECT_EQ(r.pptMouth[2].x, 0); EXPECT_EQ(r.pMouthCorner[2].leftX, 0);
  }
}

TEST(ArrangeFaceBox, DetailCodeChoosesWhatIsMappedAndOtherDirectionsChangeNothing) {
  Record rec(2);
  FaceEngineInfo& r = rec.info;
  r.nFaceNum = 1;
  r.prcFace[0] = {10, 20, 50, 50};
  r.pEye[0] = {20, 30, 40, 30};
  r.prcMouth[0] = {25, 50, 10, 5};
  r.pnAngle[0] = 45;
  // The worked case: a face at (10, 20, 50, 50) of the 90 copy of 640 x 480.
  caArrangeFaceBox(640, 480, &r, 2, 16);
  EXPECT_EQ(r.prcFace[0].x, 569);
  EXPECT_EQ(r.prcFace[0].y, 10);
  EXPECT_EQ(r.pnAngle[0], 90);
  EXPECT_EQ(r.pEye[0].leftX, 640 - 1 - 30);
  EXPECT_EQ(r.prcMouth[0].x, 25);  // dt 16: mouths untouched
  for (int dir : {0, 5, -1}) {
    const caFaceROI before = r.prcFace[0];
    caArrangeFaceBox(640, 480, &r, dir, 512);
    EXPECT_EQ(r.prcFace[0].x, before.x);
    EXPECT_EQ(r.pnAngle[0], 90);
  }
}

class FourDirections : public ::testing::Test {
 protected:
  lftest::OrientFakes fakes_;
  static constexpr int W = 240, H = 180;
};

// A face drawn in each turn is found by the automatic search in the matching
// direction, with box and eyes in the coordinates of the picture as given.
TEST_F(FourDirections, AutomaticSearchFindsEachTurnAndMapsItBack) {
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    const DrawnFace f{130, 85, 26, 38, (double)angle};
    Plane pic = lftest::DrawScene(W, H, {f});
    Plane work((size_t)W * H);
    Record rec(4);
    const int dir = caApp_DetectFace4D(pic.data(), W, H, &rec.info, work.data(), 0, 16);
    EXPECT_EQ(dir, DirOfAngle(angle));
    ASSERT_EQ(rec.info.nFaceNum, 1);
    EXPECT_EQ(rec.info.pnAngle[0], angle);
    const caFaceROI truth = lftest::BrightBox(pic, W, H);
    const caFaceROI& b = rec.info.prcFace[0];
    EXPECT_NEAR(b.x, truth.x, 1);
    EXPECT_NEAR(b.y, truth.y, 1);
    EXPECT_NEAR(b.width, truth.width, 1);
    EXPECT_NEAR(b.height, truth.height, 1);
    ASSERT_EQ(rec.info.pbEyeFound[0], 1);
    SMyPoint2 le, re;
    lftest::DrawnEyes(f, &le, &re);
    EXPECT_NEAR(rec.info.pEye[0].leftX, le.x, 1.5);
    EXPECT_NEAR(rec.info.pEye[0].leftY, le.y, 1.5);
    EXPECT_NEAR(rec.info.pEye[0].rightX, re.x, 1.5);
    EXPECT_NEAR(rec.info.pEye[0].rightY, re.y, 1.5);
    // The same face with the direction given.
    Record again(4);
    EXPECT_EQ(caApp_DetectFace4D(pic.data(), W, H, &again.info, nullptr, dir, 1), dir);
    EXPECT_EQ(again.info.prcFace[0].x, b.x);
    EXPECT_EQ(again.info.pbEyeFound[0], 0);
  }
}

TEST_F(FourDirections, EmptyPictureRunsFourSearchesAndNarrowFacesAreDropped) {
  Plane empty = lftest::DrawScene(W, H, {});
  Record rec(4);
  lftest::g_fakeDetections = 0;
  EXPECT_EQ(caApp_DetectFace4D(empty.data(), W, H, &rec.info, nullptr, 0, 16), 0);
  EXPECT_EQ(lftest::g_fakeDetections, 4);
  EXPECT_EQ(g_bMemoryAllocSuccess, 1);
  // Direction above 4: nothing searched.
  EXPECT_EQ(caApp_DetectFace4D(empty.data(), W, H, &rec.info, nullptr, 7, 16), 7);
  EXPECT_EQ(lftest::g_fakeDetections, 4);
  // Faces 20, 25 and 80 wide: the eye mode keeps the widest only.
  Plane three = lftest::DrawScene(W, H, {{30, 60, 10, 16, 0}, {80, 60, 12.5, 19, 0},
                                         {170, 90, 40, 60, 0}});
  EXPECT_EQ(caApp_DetectFace4D(three.data(), W, H, &rec.info, nullptr, 1, 16), 1);
  ASSERT_EQ(rec.info.nFaceNum, 1);
  EXPECT_GE(rec.info.prcFace[0].width, 78);
  EXPECT_EQ(rec.info.pbEyeFound[0], 1);
  // Faces only: all three stay, angles 0, coordinates as found.
  EXPECT_EQ(caApp_DetectFace4D(three.data(), W, H, &rec.info, nullptr, 1, 256), 1);
  EXPECT_EQ(rec.info.nFaceNum, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rec.info.pnAngle[i], 0);
}

// All four directions in one call: a sideways and an upright face are both
// kept with their angles; a blob found upright and upside down is one face.
TEST_F(FourDirections, AllDirectionsMergeFacesFoundHalfATurnApart) {
  Plane pic = lftest::DrawScene(W, H, {{60, 90, 22, 32, 0}, {170, 90, 22, 32, 90}});
  Record rec(4);
  ASSERT_EQ(caApp_DetectFaceEye4D(pic.data(), W, H, &rec.info, 1), 2);
  std::vector<int> angles{rec.info.pnAngle[0], rec.info.pnAngle[1]};
  EXPECT_EQ(angles, (std::vector<int>{0, 90}));
  EXPECT_EQ(rec.info.pbEyeFound[0] + rec.info.pbEyeFound[1], 2);
  EXPECT_GT(rec.info.prcFace[1].x, 120);
  // An eyeless blob looks the same upright and upside down.
  Plane blob = lftest::DrawScene(W, H, {});
  for (int y = 50; y < 110; ++y)
    for (int x = 100; x < 140; ++x) blob[(size_t)y * W + x] = 230;
  EXPECT_EQ(caApp_DetectFaceEye4D(blob.data(), W, H, &rec.info, 0), 1);
  EXPECT_EQ(rec.info.pnAngle[0], 0);
  EXPECT_EQ(rec.info.prcFace[0].x, 100);
  // No room at all.
  Record none(1);
  none.info.nMaxFace = 0;
  EXPECT_EQ(caApp_DetectFaceEye4D(blob.data(), W, H, &none.info, 0), 0);
  none.info.nMaxFace = 1;
}

TEST_F(FourDirections, WrappersCheckTheFaceIndex) {
  Plane pic = lftest::DrawScene(W, H, {{120, 90, 26, 38, 0}});
  Record rec(2);
  EXPECT_EQ(caApp_RunFaceDetection(pic.data(), W, H, &rec.info), 1);
  EXPECT_EQ(rec.info.nFaceNum, 1);
  EXPECT_EQ(caApp_RunEyeDetection(pic.data(), W, H, &rec.info, 1), 0);
  EXPECT_EQ(caApp_RunEyeDetection(pic.data(), W, H, &rec.info, -1), 0);
  EXPECT_EQ(caApp_RunEyeDetection(pic.data(), W, H, &rec.info, 0), 1);
  EXPECT_EQ(caApp_RunMouthDetection(pic.data(), W, H, &rec.info, 1), 0);
  Plane empty = lftest::DrawScene(W, H, {});
  EXPECT_EQ(caApp_RunFaceDetection(empty.data(), W, H, &rec.info), 0);
  EXPECT_EQ(caApp_RunEyeDetection(empty.data(), W, H, &rec.info, 0), 0);
}

// Display compensation: each mapped box is the box of its mapped corners, so
// boxes and points agree for every orientation and mirror (boxes not square).
TEST(OrientationCompensation, BoxesFollowTheirCornerPoints) {
  const int W = 100, H = 80;
  for (int mirror : {0, 1})
    for (int o : {0, 1, 2, 3}) {
      SCOPED_TRACE(mirror * 10 + o);
      Record rec(1);
      FaceEngineInfo& r = rec.info;
      r.nFaceNum = 1;
      r.prcFace[0] = {10, 20, 30, 12};
      r.pEye[0] = {10, 20, 40, 32};  // the two corners
      r.prcMouth[0] = {50, 5, 4, 20};
      r.pptMouth[0] = {54, 25};
      caApp_FaceEngine_Orientation_Compensation(&r, W, H, mirror, o);
      const caFaceROI b = r.prcFace[0];
      EXPECT_EQ(b.x, std::min(r.pEye[0].leftX, r.pEye[0].rightX));
      EXPECT_EQ(b.y, std::min(r.pEye[0].leftY, r.pEye[0].rightY));
      EXPECT_EQ(b.x + b.width, std::max(r.pEye[0].leftX, r.pEye[0].rightX));
      EXPECT_EQ(b.y + b.height, std::max(r.pEye[0].leftY, r.pEye[0].rightY));
      const caFaceROI m = r.prcMouth[0];
      const bool xEdge = r.pptMouth[0].x == m.x || r.pptMouth[0].x == m.x + m.width;
      const bool yEdge = r.pptMouth[0].y == m.y || r.pptMouth[0].y == m.y + m.height;
      EXPECT_TRUE(xEdge && yEdge);
    }
  Record rec(1);
  rec.info.nFaceNum = 1;
  rec.info.prcFace[0] = {10, 20, 30, 12};
  caApp_FaceEngine_Orientation_Compensation(&rec.info, W, H, 0, 4);  // unknown: unchanged
  EXPECT_EQ(rec.info.prcFace[0].x, 10);
}

// Mouths are placed in the copy in which the face stands upright and mapped
// back with it: in the mask animation's mode (placement from the eyes, no
// search) the mouth lies below the eyes in the face's own frame, whatever
// the turn.
TEST_F(FourDirections, MouthFollowsTheFaceInEveryTurn) {
  const int saved = g_VTAnamationMD;
  g_VTAnamationMD = 1;
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    const DrawnFace f{120, 90, 30, 42, (double)angle};
    Plane pic = lftest::DrawScene(W, H, {f});
    Record rec(2);
    ASSERT_EQ(caApp_DetectFace4D(pic.data(), W, H, &rec.info, nullptr, 0, 256), DirOfAngle(angle));
    ASSERT_EQ(rec.info.pbEyeFound[0], 1);
    const SMyPoint2 m = rec.info.pptMouth[0];
    const caFaceROI r = rec.info.prcMouth[0];
    ASSERT_GT(r.width, 0);
    EXPECT_TRUE(m.x >= r.x && m.x <= r.x + r.width && m.y >= r.y && m.y <= r.y + r.height);
    // Eye centre to mouth in the face's frame (undo the clockwise turn).
    const caEyeROI& e = rec.info.pEye[0];
    const double ex = (e.leftX + e.rightX) / 2.0, ey = (e.leftY + e.rightY) / 2.0;
    const double a = angle * M_PI / 180;
    const double u = (m.x - ex) * std::cos(a) + (m.y - ey) * std::sin(a);
    const double v = -(m.x - ex) * std::sin(a) + (m.y - ey) * std::cos(a);
    const double d = std::hypot(e.rightX - e.leftX, e.rightY - e.leftY);
    EXPECT_GT(v, 0.6 * d);
    EXPECT_LT(std::abs(u), 0.2 * d);
    // The rectangle is wider than tall in the face's frame.
    const bool side = angle == 90 || angle == 270;
    EXPECT_GT(side ? r.height : r.width, side ? r.width : r.height);
  }
  g_VTAnamationMD = saved;
}

// Rotation-aware tracker: the four-position cycle, faces found in turned
// copies held in upright coordinates, eyes re-found in turned crops, the
// keep rules of the held-face eye search, size changes.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "support/eye_support.h"
#include "support/orient_fakes.h"
#include "support/track_scene.h"
#include "track/track_orient.h"
#include "track/track_partial.h"

namespace {

using lftest::DrawnFace;
using Frame = std::vector<uint8_t>;

class RotationAwareTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    orient_ResetTracer();
    track_ResetPartialTracker();
    std::memset(&det_, 0, sizeof det_);
    std::memset(&core_, 0, sizeof core_);
    caIF_FaceEngineInit(&det_, 1, 1, 2, 10);
    caIF_FaceEngineCoreInit(&core_, 2);
  }
  void TearDown() override {
    caIF_FaceEngineCoreRelease(&core_);
    caIF_FaceEngineRelease(&det_);
    orient_ResetTracer();
  }
  int Step(const Frame& f, int lastPos = 3, int dt = 16, int w = W, int h = H) {
    prev_ = cur_;
    cur_ = f;
    return caApp_TraceFace(frameNo_++, prev_.size() == cur_.size() ? prev_.data() : nullptr,
                           cur_.data(), w, h, &det_, &core_, lastPos, dt);
  }
  static constexpr int W = 240, H = 180;
  lftest::OrientFakes fakes_;
  FaceEngineInfo det_, core_;
  Frame prev_, cur_;
  int frameNo_ = 0;
};

}  // namespace

TEST_F(RotationAwareTracker, CycleOfFourPositionsThenTracing) {
  const Frame empty = lftest::DrawScene(W, H, {});
  std::vector<int> codes;
  lftest::g_fakeDetections = 0;
  for (int k = 0; k < 11; ++k) codes.push_back(Step(empty));
  EXPECT_EQ(codes, (std::vector<int>{20, 20, 20, 19, 2, 2, 2, 2, 2, 2, 20}));
  EXPECT_EQ(lftest::g_fakeDetections, 5);
  // With a face: the cycle ends with it held, tracing follows.
  const DrawnFace f{120, 90, 24, 34, 0};
  codes.clear();
  frameNo_ = 0;
  orient_ResetTracer();
  for (int k = 0; k < 6; ++k) codes.push_back(Step(lftest::DrawScene(W, H, {f})));
  EXPECT_EQ(codes, (std::vector<int>{20, 20, 20, 18, 1, 1}));
  ASSERT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(core_.pnFaceID[0], 1);
  EXPECT_EQ(core_.pnAngle[0], 0);
}

// A face shown sideways is found only in the 90 copy, held with angle 90 in
// upright coordinates, and followed while it moves with its eyes found in a
// crop turned by 90.
TEST_F(RotationAwareTracker, SidewaysFaceIsHeldAndTracedUpright) {
  for (int angle : {90, 270, 180}) {
    SCOPED_TRACE(angle);
    if (angle != 90) {
      TearDown();
      SetUp();
    }
    frameNo_ = 0;
    prev_.clear();
    cur_.clear();
    int last = 0;
    DrawnFace f{110, 90, 24, 34, (double)angle};
    for (int k = 0; k < 10; ++k) {
      f.cx = 110 + 2 * k;
      const Frame pic = lftest::DrawScene(W, H, {f});
      last = Step(pic);
      if (k < 3) {
        EXPECT_EQ(last, 20);
      } else if (k == 3) {
        EXPECT_EQ(last, 18);
      }
      if (k < 3) continue;
      ASSERT_EQ(core_.nFaceNum, 1) << k;
      EXPECT_EQ(core_.pnAngle[0], angle);
      const caFaceROI& b = core_.prcFace[0];
      EXPECT_TRUE(lftest::Covers(f, b.x + b.width / 2, b.y + b.height / 2)) << k;
      if (k > 3) {
        EXPECT_EQ(last, 1) << k;
        ASSERT_EQ(core_.pbEyeFound[0], 1) << k;
        SMyPoint2 le, re;
        lftest::DrawnEyes(f, &le, &re);
        EXPECT_NEAR(core_.pEye[0].leftX, le.x, 3) << k;
        EXPECT_NEAR(core_.pEye[0].leftY, le.y, 3) << k;
        EXPECT_NEAR(core_.pEye[0].rightX, re.x, 3) << k;
        EXPECT_NEAR(core_.pEye[0].rightY, re.y, 3) << k;
      }
    }
    EXPECT_EQ(core_.pnFaceID[0], 1);
  }
}

// The held-face eye search: a wobble of 2 pixels at an unchanged distance of
// 40 keeps the held eyes (the 270 turn takes the new ones) and the box; a
// larger move rebuilds the box from the eyes.
TEST_F(RotationAwareTracker, HeldEyesKeepTheirPlaceForSmallMoves) {
  struct Case {
    int angle;
    int shift;  // of the drawn eyes, pixels
    bool keepEyes, keepBox;
  };
  const Case cases[] = {{0, 2, true, true},    {90, 2, true, true},  {180, 2, true, true},
                        {270, 2, false, true}, {0, 9, false, false}, {90, 9, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle * 100 + c.shift);
    // Two eye dots 40 apart on a grey face box, turned with the face.
    const int bx = 60, by = 40, bw = 100, bh = 100;
    Frame pic((size_t)W * H, 120);
    const double ca = std::cos(c.angle * M_PI / 180), sa = std::sin(c.angle * M_PI / 180);
    const double cx = bx + bw / 2.0, cy = by + bh / 2.0;
    SMyPoint2 eyes[2];
    for (int k = 0; k < 2; ++k) {
      const double u = (k ? 20 : -20) + c.shift, v = -15;
      const double ex = cx + u * ca - v * sa, ey = cy + u * sa + v * ca;
      eyes[k] = {(int)std::lround(ex), (int)std::lround(ey)};
      for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) pic[(size_t)(eyes[k].y + y) * W + eyes[k].x + x] = 20;
    }
    FaceEngineInfo& r = core_;
    r.nFaceNum = 1;
    r.prcFace[0] = {bx, by, bw, bh};
    r.pnAngle[0] = c.angle;
    const caEyeROI held{eyes[0].x - (int)std::lround(c.shift * ca),
                        eyes[0].y - (int)std::lround(c.shift * sa),
                        eyes[1].x - (int)std::lround(c.shift * ca),
                        eyes[1].y - (int)std::lround(c.shift * sa)};
    r.pEye[0] = held;
    r.pEyeHistory[0].nCount = 0;
    EXPECT_EQ(caRunEyeDetection_MCT_4RotTrk(pic.data(), W, H, 0, &r, c.angle), 1);
    EXPECT_EQ(r.pbEyeFound[0], 1);
    const caEyeROI& e = r.pEye[0];
    if (c.keepEyes) {
      EXPECT_EQ(e.leftX, held.leftX);
      EXPECT_EQ(e.rightY, held.rightY);
    } else {
      EXPECT_NEAR(e.leftX, eyes[0].x, 1);
      EXPECT_NEAR(e.leftY, eyes[0].y, 1);
      EXPECT_NEAR(e.rightX, eyes[1].x, 1);
      EXPECT_NEAR(e.rightY, eyes[1].y, 1);
    }
    const caFaceROI& b = r.prcFace[0];
    if (c.keepBox) {
      EXPECT_EQ(b.x, bx);
      EXPECT_EQ(b.width, bw);
    } else {
      EXPECT_EQ(b.width, 80);  // trunc5(2 * 40)
      EXPECT_EQ(b.x % 5, 0);
    }
    EXPECT_EQ(r.pEyeHistory[0].nCount, 1);
  }
}

TEST_F(RotationAwareTracker, SizeChangeNegativeBoxAndShortCycles) {
  const DrawnFace f{120, 90, 24, 34, 0};
  const Frame pic = lftest::DrawScene(W, H, {f});
  // lastPos 1: the cycle ends on its second frame with the faces confirmed.
  EXPECT_EQ(Step(pic, 1), 20);
  EXPECT_EQ(Step(pic, 1), 18);
  ASSERT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(core_.pnFaceID[0], 1);
  // A held box with a negative width is made positive before tracing.
  core_.prcFace[0].width = -core_.prcFace[0].width;
  eyetest::LogCapture logs;
  EXPECT_EQ(Step(pic, 1), 1);
  EXPECT_GT(core_.prcFace[0].width, 0);
  EXPECT_EQ(logs.Count("===============================> caApp_TraceFace : width modification"), 1);
  // A new frame size clears the core and starts a cycle as frame 0.
  const Frame turned = lftest::DrawScene(H, W, {{90, 120, 24, 34, 0}});
  frameNo_ = 5;
  cur_.clear();
  EXPECT_EQ(Step(turned, 0, 16, H, W), 18);
  ASSERT_EQ(core_.nFaceNum, 1);
  EXPECT_GT(core_.prcFace[0].y, 60);
  // Without a frame: nothing runs.
  EXPECT_EQ(caApp_TraceFace(0, nullptr, nullptr, W, H, &det_, &core_, 3, 16), 2);
}

TEST_F(RotationAwareTracker, MouthForOneExpressionClearsTheOthers) {
  FaceEngineInfo& r = core_;
  r.nFaceNum = 2;
  for (int i = 0; i < 2; ++i) {
    r.prcMouth[i] = {10, 10, 8, 4};
    r.pptMouth[i] = {14, 12};
    r.ppnExpression[i][0] = i == 0 ? 2 : 3;
  }
  Frame pic((size_t)W * H, 100);
  EXPECT_EQ(caApp_SetMouthForFER(pic.data(), W, H, &r, 2), 1);
  EXPECT_EQ(r.prcMouth[1].width, 0);
  EXPECT_EQ(r.pptMouth[1].x, 0);
  EXPECT_NE(r.pptMouth[0].x, 0);
}

// Eyes in the searched picture: a box that reaches past the last column and
// row reads only inside the picture (the missing crop bytes are 0); an empty
// box stores zeros and reports 0.
TEST_F(RotationAwareTracker, EyesInTheSearchedPictureStayInsideIt) {
  const DrawnFace f{W - 30, H - 40, 24, 34, 0};
  const Frame pic = lftest::DrawScene(W, H, {f});
  FaceEngineInfo& r = det_;
  r.nFaceNum = 1;
  const caFaceROI t = lftest::TruthBox(f);
  r.prcFace[0] = {t.x, t.y, W - t.x + 10, H - t.y + 10};
  EXPECT_EQ(caRunEyeDetection_MCT_4RotDet(const_cast<unsigned char*>(pic.data()), W, H, 0, &r, 0), 1);
  ASSERT_EQ(r.pbEyeFound[0], 1);
  SMyPoint2 le, re;
  lftest::DrawnEyes(f, &le, &re);
  EXPECT_NEAR(r.pEye[0].leftX, le.x, 1.5);
  EXPECT_NEAR(r.pEye[0].rightY, re.y, 1.5);
  r.prcFace[0] = {10, 10, -1, 5};
  EXPECT_EQ(caRunEyeDetection_MCT_4RotDet(const_cast<unsigned char*>(pic.data()), W, H, 0, &r, 0), 0);
  EXPECT_EQ(r.pbEyeFound[0], 0);
  EXPECT_EQ(r.pEye[0].leftX, 0);
}

// Mouths of held faces while tracing (mask animation mode: placed from the
// eyes): below the eyes in the face's own frame for every turn, with a
// rectangle of positive size around the anchor.
TEST_F(RotationAwareTracker, TracedMouthStaysBelowTheEyes) {
  const int saved = g_VTAnamationMD;
  g_VTAnamationMD = 1;
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    if (angle != 0) {
      TearDown();
      SetUp();
    }
    frameNo_ = 0;
    prev_.clear();
    cur_.clear();
    DrawnFace f{110, 90, 26, 38, (double)angle};
    for (int k = 0; k < 6; ++k) {
      f.cx = 110 + 2 * k;
      Step(lftest::DrawScene(W, H, {f}), 3, 256);
    }
    ASSERT_EQ(core_.nFaceNum, 1);
    ASSERT_EQ(core_.pbEyeFound[0], 1);
    const SMyPoint2 m = core_.pptMouth[0];
    const caFaceROI r = core_.prcMouth[0];
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    EXPECT_TRUE(m.x >= r.x && m.x <= r.x + r.width && m.y >= r.y && m.y <= r.y + r.height);
    const caEyeROI& e = core_.pEye[0];
    const double ex = (e.leftX + e.rightX) / 2.0, ey = (e.leftY + e.rightY) / 2.0;
    const double a = angle * M_PI / 180;
    const double v = -(m.x - ex) * std::sin(a) + (m.y - ey) * std::cos(a);
    EXPECT_GT(v, 0.5 * std::hypot(e.rightX - e.leftX, e.rightY - e.leftY));
  }
  g_VTAnamationMD = saved;
}

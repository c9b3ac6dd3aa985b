#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "support/track_scene.h"
#include "track/track_shared.h"
#include "track/track_partial.h"

namespace {

using lftest::DrawnFace;
using Frame = std::vector<uint8_t>;

class PartialTracker : public ::testing::Test {
 protected:
  void SetUp() override { Init(2, 5); }
  void TearDown() override { Release(); }
  void Init(int maxFace, int interval) {
    track_ResetPartialTracker();
    std::memset(&det_, 0, sizeof det_);
    std::memset(&core_, 0, sizeof core_);
    caIF_FaceEngineInit(&det_, 1, 1, maxFace, interval);
    caIF_FaceEngineCoreInit(&core_, maxFace);
  }
  void Release() {
    caIF_FaceEngineCoreRelease(&core_);
    caIF_FaceEngineRelease(&det_);  // also frees the rotation tables
  }
  // One frame, with the frame counter handled as the tracking service does.
  int Step(const Frame& frame) {
    prev_ = cur_;
    cur_ = frame;
    const int r = caApp_TraceFacePartial(frameNo_, prev_.empty() ? nullptr : prev_.data(),
                                         cur_.data(), W, H, &det_, &core_, 0, 16, 0);
    if (r == 2 || r == 19)
      frameNo_ = 0;
    else if (r != 20)
      ++frameNo_;
    return r;
  }
  // Centre of held face k.
  void Centre(int k, int* x, int* y) const {
    const caFaceROI& b = core_.prcFace[k];
    *x = b.x + b.width / 2;
    *y = b.y + b.height / 2;
  }
  static constexpr int W = 240, H = 180;
  FaceEngineInfo det_, core_;
  Frame prev_, cur_;
  int frameNo_ = 0;
};

}  // namespace

TEST_F(PartialTracker, CycleWithoutFacesEndsEmpty) {
  const Frame empty = lftest::DrawScene(W, H, {});
  // The library's own detectors on a face-free picture.
  for (int k = 0; k < 3; ++k) Step(empty);
  EXPECT_EQ(core_.nFaceNum, 0);
  EXPECT_EQ(frameNo_, 0);
  lftest::FakeDetectors fakes;
  std::vector<int> codes, positions;
  for (int k = 0; k < 5; ++k) {
    codes.push_back(Step(empty));
    positions.push_back(g_FD_RIPAngleMode1);
  }
  // 20, 20, 19 (counter restarts), then detection again from frame 0.
  EXPECT_EQ(codes, (std::vector<int>{20, 20, 19, 20, 20}));
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 0, 1}));
  EXPECT_EQ(core_.nFaceNum, 0);
  EXPECT_EQ(src_w, W);  // tables built for the frame size
  EXPECT_EQ(dst_w > W, true);
  // A tracing frame with nothing held.
  EXPECT_EQ(caApp_TraceFacePartial(1, cur_.data(), cur_.data(), W, H, &det_, &core_, 0, 16, 0), 2);
  // A detection interval of 0 detects on every frame instead of dividing by 0.
  det_.nDetectInterval = 0;
  EXPECT_EQ(caApp_TraceFacePartial(7, cur_.data(), cur_.data(), W, H, &det_, &core_, 0, 16, 0), 20);
  // A negative interval detects on the multiples of its magnitude.
  det_.nDetectInterval = -3;
  EXPECT_EQ(caApp_TraceFacePartial(4, cur_.data(), cur_.data(), W, H, &det_, &core_, 0, 16, 0), 2);
  EXPECT_EQ(caApp_TraceFacePartial(6, cur_.data(), cur_.data(), W, H, &det_, &core_, 0, 16, 0), 20);
}

TEST_F(PartialTracker, MovingFaceIsDetectedConfirmedAndFollowed) {
  lftest::FakeDetectors fakes;
  std::vector<int> codes;
  for (int t = 0; t < 30; ++t) {
    const DrawnFace face{60.0 + 2 * t, 70.0 + t, 18, 26};
    const int r = Step(lftest::DrawScene(W, H, {face}));
    codes.push_back(r);
    if (t == 0) {
      ASSERT_EQ(core_.nFaceNum, 1);
      EXPECT_EQ(core_.pnFaceID[0], 101);  // enrolled, not yet confirmed
      EXPECT_EQ(core_.pbEyeFound[0], 1);
    }
    if (t < 2) continue;
    ASSERT_EQ(core_.nFaceNum, 1) << "frame " << t;
    EXPECT_EQ(core_.pnFaceID[0], 1) << "frame " << t;
    int x, y;
    Centre(0, &x, &y);
    EXPECT_TRUE(lftest::Covers(face, x, y)) << "frame " << t << " centre " << x << "," << y;
    // Eyes found again on tracing frames lie on the face too.
    if (r == 1) {
      EXPECT_TRUE(lftest::Covers(face, core_.pEye[0].leftX, core_.pEye[0].leftY)) << t;
    }
  }
  const std::vector<int> want = {20, 20, 18, 1, 1, 1, 1, 20, 20, 18, 1, 1, 1, 1, 20,
                                 20, 18, 1, 1, 1, 1, 20, 20, 18, 1, 1, 1, 1, 20, 20};
  EXPECT_EQ(codes, want);
}

TEST_F(PartialTracker, TiltedFaceIsFoundInTurnedPictureAndMappedBack) {
  lftest::FakeDetectors fakes;
  for (double tilt : {45.0, -45.0}) {
    track_ResetPartialTracker();
    caIF_FaceEngineCoreReInit(&core_);
    frameNo_ = 0;
    prev_.clear();
    cur_.clear();
    for (int t = 0; t < 8; ++t) {
      const DrawnFace face{110.0 + t, 90.0, 18, 28, tilt};
      const int r = Step(lftest::DrawScene(W, H, {face}));
      if (t == 2) {
        EXPECT_EQ(r, 18) << tilt;
      }
      if (t < 2) continue;
      ASSERT_EQ(core_.nFaceNum, 1) << tilt << " frame " << t;
      // A face that leans clockwise is upright in the counter-clockwise turn.
      EXPECT_EQ(core_.pnAngle[0], tilt > 0 ? -45 : 45);
      int x, y;
      Centre(0, &x, &y);
      EXPECT_TRUE(lftest::Covers(face, x, y)) << tilt << " frame " << t << ": " << x << "," << y;
      EXPECT_EQ(core_.pbEyeFound[0], 1) << tilt << " frame " << t;
      EXPECT_TRUE(lftest::Covers(face, core_.pEye[0].rightX, core_.pEye[0].rightY)) << t;
    }
  }
}

TEST_F(PartialTracker, FaceLeavingTheFrameIsDroppedAndTheOtherKept) {
  lftest::FakeDetectors fakes;
  std::vector<int> codes;
  bool sawPartialLoss = false;
  int stayId = -1;
  for (int t = 0; t < 14; ++t) {
    const DrawnFace stay{60, 90, 18, 26};
    const DrawnFace leave{170.0 + 9 * t, 80, 18, 26};
    const int r = Step(lftest::DrawScene(W, H, {stay, leave}));
    codes.push_back(r);
    if (t == 2) {
      ASSERT_EQ(core_.nFaceNum, 2);
      for (int k = 0; k < 2; ++k) {
        int x, y;
        Centre(k, &x, &y);
        if (lftest::Covers(stay, x, y)) stayId = core_.pnFaceID[k];
      }
      EXPECT_GE(stayId, 1);
    }
    if (r == 3) {
      sawPartialLoss = true;
      ASSERT_EQ(core_.nFaceNum, 1);
      int x, y;
      Centre(0, &x, &y);
      EXPECT_TRUE(lftest::Covers(stay, x, y));
      EXPECT_EQ(g_FocusFaceIdx, -1);
      EXPECT_EQ(core_.pbActive[0], 0);  // must be found again by the next cycle
    }
  }
  EXPECT_TRUE(sawPartialLoss) << ::testing::PrintToString(codes);
  EXPECT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(core_.pnFaceID[0], stayId);  // no identifier switch
}

TEST_F(PartialTracker, NewFaceFarAwayWaitsUntilHeldFacesAreLost) {
  lftest::FakeDetectors fakes;
  for (int t = 0; t < 20; ++t) {
    std::vector<DrawnFace> faces{{60, 90, 18, 26}};
    if (t >= 3) faces.push_back({180, 90, 18, 26});
    Step(lftest::DrawScene(W, H, faces));
    EXPECT_EQ(core_.nFaceNum, 1) << "frame " << t;
  }
  // Once the held face is gone, the next cycles find the other one.
  for (int t = 0; t < 12; ++t) Step(lftest::DrawScene(W, H, {{180, 90, 18, 26}}));
  ASSERT_EQ(core_.nFaceNum, 1);
  int x, y;
  Centre(0, &x, &y);
  EXPECT_TRUE(lftest::Covers({180, 90, 18, 26}, x, y));
}

TEST_F(PartialTracker, TracedBlockAvoidsTheBorders) {
  const Frame f = lftest::DrawScene(W, H, {});
  struct Case { caFaceROI box; int bx, by, bw, bh; };
  const Case cases[] = {
      {{3, 40, 40, 60}, 21, 40, 20, 30},       // cut by the left border: right half
      {{100, 40, 40, 60}, 100, 40, 40, 30},    // inside: upper half
      {{W - 45, 40, 40, 60}, W - 45, 40, 20, 30},  // within 9 px of the right border
      {{100, 160, 40, 60}, 100, 160, 40, H - 1 - 160},  // lower half beyond the bottom
  };
  for (const Case& c : cases) {
    caIF_FaceEngineCoreReInit(&core_);
    core_.nFaceNum = 1;
    core_.prcFace[0] = c.box;
    core_.pnFaceID[0] = 1;
    caApp_TraceFacePartial(1, const_cast<uint8_t*>(f.data()), const_cast<uint8_t*>(f.data()), W,
                           H, &det_, &core_, 0, 0, 0);
    EXPECT_EQ(g_TrackingROIPartial[0], c.bx) << c.box.x;
    EXPECT_EQ(g_TrackingROIPartial[1], c.by) << c.box.x;
    EXPECT_EQ(g_TrackingROIPartial[2], c.bw) << c.box.x;
    EXPECT_EQ(g_TrackingROIPartial[3], c.bh) << c.box.x;
  }
  // The shortened block ends on the row before the last one, so it is traced.
  EXPECT_EQ(core_.nFaceNum, 1);
}

TEST_F(PartialTracker, PackedCallTurnsTheFrameAndRestartsOnNewSize) {
  lftest::FakeDetectors fakes;
  Frame f = lftest::DrawScene(W, H, {});
  core_.nFaceNum = 1;
  core_.prcFace[0] = {10, 10, 30, 30};
  Frame turned(f.size());
  HPR_rotate_flip_Y(f.data(), turned.data(), W, H, 2, 1);
  Frame a = f;
  EXPECT_EQ(caApp_Pack_TraceFacePartial(0, nullptr, a.data(), W, H, &det_, &core_, 0, 0, 1, 2), 19);
  EXPECT_EQ(a, turned);  // turned in place
  EXPECT_EQ(core_.nFaceNum, 0);
  EXPECT_EQ(preW, H);
  EXPECT_EQ(preH, W);
  Frame b = f;
  EXPECT_EQ(caApp_Pack_TraceFacePartial(0, a.data(), b.data(), W, H, &det_, &core_, 0, 0, 1, 2), 20);
  EXPECT_EQ(src_w, H);  // the tracker ran on the turned size
}

TEST_F(PartialTracker, PackWorksOnTheTurnedSizeForEveryOrientationCode) {
  // Codes other than 1, 2 and 3 are turned as 4 is: the tracker works on
  // the turned size, H wide, not on a sheared W-wide reading of it.
  for (int orient : {4, 5, 0, -1}) {
    track_ResetPartialTracker();
    Frame a = lftest::DrawScene(W, H, {{100, 95, 30, 40}});
    caApp_Pack_TraceFacePartial(0, nullptr, a.data(), W, H, &det_, &core_, 0, 0, 0, orient);
    EXPECT_EQ(preW, H) << orient;
    EXPECT_EQ(preH, W) << orient;
  }
}

TEST_F(PartialTracker, AnimationSmoothingKeepsEyesAndEstimatesTheMouth) {
  // Face search unused here; the eye check finds nothing.
  track_SetDetectors(lftest::FakeFaceDetect,
                     [](int, unsigned char*, int, int, int, int, int, int, int, int, SMyPoint2* l,
                        SMyPoint2* r, int*, int*, int, int) {
                       l->x = l->y = r->x = r->y = 0;
                       return 0;
                     });
  const Frame a = lftest::DrawScene(W, H, {{100, 95, 30, 40}});
  const Frame b = lftest::DrawScene(W, H, {{103, 95, 30, 40}});
  core_.nFaceNum = 1;
  core_.prcFace[0] = {70, 55, 60, 80};
  core_.pnFaceID[0] = 1;
  core_.pEye[0] = {80, 70, 120, 70};
  core_.pbEyeFound[0] = 1;
  EXPECT_EQ(caApp_TraceFacePartial(1, const_cast<uint8_t*>(a.data()), const_cast<uint8_t*>(b.data()),
                                   W, H, &det_, &core_, 1, 16, 0),
            1);
  EXPECT_EQ(core_.prcFace[0].x, 73);
  // The eyes moved by (3, 0), less than 1/8 of their distance: kept where they were.
  EXPECT_EQ(core_.pEye[0].leftX, 80);
  EXPECT_EQ(core_.pEye[0].rightX, 120);
  EXPECT_EQ(core_.pbEyeFound[0], 1);
  // Mouth 0.4167 along and 0.909 across 1.2 eye distances: (100, 113.6).
  EXPECT_EQ(core_.pptMouth[0].x, 100);
  EXPECT_EQ(core_.pptMouth[0].y, 113);
  EXPECT_EQ(core_.prcMouth[0].x, 93);
  EXPECT_EQ(core_.prcMouth[0].y, 110);
  EXPECT_EQ(core_.prcMouth[0].width, 13);
  EXPECT_EQ(core_.prcMouth[0].height, 6);
  // Without eyes before and now, eyes and mouth are cleared.
  core_.pbEyeFound[0] = 0;
  caApp_TraceFacePartial(2, const_cast<uint8_t*>(b.data()), const_cast<uint8_t*>(b.data()), W, H,
                         &det_, &core_, 1, 16, 0);
  EXPECT_EQ(core_.pEye[0].leftX, 0);
  EXPECT_EQ(core_.pptMouth[0].x, 0);
  EXPECT_EQ(core_.prcMouth[0].width, 0);
  // Smoothing without an eye search (eye mode 0): the held eyes follow the
  // traced motion (6 px, more than 1/8 of their distance) and the mouth is
  // estimated from them: (86 + 0.4167 * 48, 70 + 0.909 * 48) = (106, 113.6).
  const Frame c = lftest::DrawScene(W, H, {{109, 95, 30, 40}});
  core_.prcFace[0] = {73, 55, 60, 80};
  core_.pEye[0] = {80, 70, 120, 70};
  core_.pbEyeFound[0] = 1;
  EXPECT_EQ(caApp_TraceFacePartial(3, const_cast<uint8_t*>(b.data()), const_cast<uint8_t*>(c.data()),
                                   W, H, &det_, &core_, 1, 0, 0),
            1);
  EXPECT_EQ(core_.prcFace[0].x, 79);
  EXPECT_EQ(core_.pEye[0].leftX, 86);
  EXPECT_EQ(core_.pEye[0].rightX, 126);
  EXPECT_EQ(core_.pEye[0].leftY, 70);
  EXPECT_EQ(core_.pbEyeFound[0], 1);
  EXPECT_EQ(core_.pptMouth[0].x, 106);
  EXPECT_EQ(core_.pptMouth[0].y, 113);
  track_SetDetectors(nullptr, nullptr);
}

#include <cstring>

#include <gtest/gtest.h>

#include "lynface/engine.h"
#include "lynface/tracking.h"

namespace {

// A detection record and a core record for a face limit of `limit`.
class FaceInfo : public ::testing::Test {
 protected:
  void SetUp() override { Make(2); }
  void TearDown() override { Drop(); }
  void Make(int limit) {
    std::memset(&det_, 0, sizeof det_);
    std::memset(&core_, 0, sizeof core_);
    std::memset(&fin_, 0, sizeof fin_);
    ASSERT_EQ(caIF_FaceEngineCoreInit(&det_, limit), 1);
    det_cap_ = det_.nMaxFace;
    det_.nMaxFace = limit;  // the detection record's capacity is the face limit
    ASSERT_EQ(caIF_FaceEngineCoreInit(&core_, limit), 1);
    ASSERT_EQ(caIF_FaceEngineCoreInit(&fin_, limit), 1);
  }
  void Drop() {
    det_.nMaxFace = det_cap_;
    caIF_FaceEngineCoreRelease(&det_);
    caIF_FaceEngineCoreRelease(&core_);
    caIF_FaceEngineCoreRelease(&fin_);
  }
  // Puts one detected face into slot 0 of det and adds it to the core.
  int Add(caFaceROI box, int angle, int conf = 10, const caEyeROI* eyes = nullptr, int W = 320,
          int H = 240) {
    det_.nFaceNum = 1;
    det_.prcFace[0] = box;
    det_.pnConfidence[0] = conf;
    det_.pbEyeFound[0] = eyes ? 1 : 0;
    det_.pEye[0] = eyes ? *eyes : caEyeROI{0, 0, 0, 0};
    return caRotAddFaceInfo(W, H, &det_, 0, &core_, angle);
  }
  FaceEngineInfo det_, core_, fin_;
  int det_cap_ = 0;
};

}  // namespace

TEST_F(FaceInfo, MergesNearbyFaceAndEnrolsDistantOne) {
  EXPECT_EQ(Add({100, 80, 40, 40}, 0), 1);
  EXPECT_EQ(core_.pnFaceID[0], 101);
  EXPECT_EQ(Add({115, 90, 40, 40}, 0), 0);  // shifted by less than half its size
  EXPECT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(Add({115, 90, 40, 40}, 45), 1);  // same place, other angle: another face
  EXPECT_EQ(Add({10, 10, 30, 30}, 0), 1);
  EXPECT_EQ(core_.nFaceNum, 3);
  EXPECT_EQ(core_.pnFaceID[1], 102);
  EXPECT_EQ(core_.pnFaceID[2], 103);
  EXPECT_EQ(core_.pnAngle[1], 45);
  EXPECT_EQ(core_.pbActive[2], 1);
}

TEST_F(FaceInfo, HeldBoxStaysForSmallMovesOnly) {
  // 0.15 w: kept at angle 0 (limit 0.2 w), replaced at 90 (limit 0.1 w).
  Add({100, 80, 40, 40}, 0);
  Add({106, 80, 40, 40}, 0);
  EXPECT_EQ(core_.prcFace[0].x, 100);
  Add({100, 80, 44, 44}, 0);  // size ratio 0.91: still kept
  EXPECT_EQ(core_.prcFace[0].width, 40);
  Add({100, 80, 52, 52}, 0);  // 0.77: replaced
  EXPECT_EQ(core_.prcFace[0].width, 52);

  caIF_FaceEngineCoreReInit(&core_);
  // In a picture turned by 90 (W x H = 240 x 320), x of the found box is the
  // upright y, and the upright x is H - 1 - (y + h).
  Add({60, 100, 40, 40}, 90, 10, nullptr, 240, 320);
  EXPECT_EQ(core_.prcFace[0].x, 320 - 1 - 140);
  EXPECT_EQ(core_.prcFace[0].y, 60);
  Add({66, 100, 40, 40}, 90, 10, nullptr, 240, 320);
  EXPECT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(core_.prcFace[0].y, 66);
}

TEST_F(FaceInfo, BoxIsRebuiltFromEyesThatMoved) {
  Add({70, 70, 90, 90}, 0);
  const caEyeROI eyes{100, 100, 140, 100};
  // d = 40: x = 120 - 40, y = trunc5(100 - 16) = 80, side 80.
  Add({78, 78, 82, 82}, 0, 10, &eyes);
  EXPECT_EQ(core_.prcFace[0].x, 80);
  EXPECT_EQ(core_.prcFace[0].y, 80);
  EXPECT_EQ(core_.prcFace[0].width, 80);
  EXPECT_EQ(core_.prcFace[0].height, 80);
  EXPECT_EQ(core_.pbEyeFound[0], 1);
  // Same eyes again: the eye centre did not move, the box stays.
  Add({78, 78, 82, 82}, 0, 10, &eyes);
  EXPECT_EQ(core_.prcFace[0].x, 80);
  // Eyes far off, detected box much larger than the rebuilt one: the detected
  // box wins.
  const caEyeROI far{150, 120, 190, 120};
  Add({110, 80, 130, 130}, 0, 10, &far);
  EXPECT_EQ(core_.prcFace[0].x, 110);
  EXPECT_EQ(core_.prcFace[0].width, 130);
}

TEST_F(FaceInfo, IdentifiersReuseTheSmallestFreeNumberAndAreConfirmed) {
  Add({10, 10, 30, 30}, 0);
  Add({100, 10, 30, 30}, 0);
  Add({200, 10, 30, 30}, 0);
  core_.pnFaceID[1] = 103;
  core_.pnFaceID[2] = 104;
  Add({10, 150, 30, 30}, 0);
  EXPECT_EQ(core_.pnFaceID[3], 102);
  caRotUpdateCoreFaceEngineInfo(&core_, &det_);  // face limit 2: lowest slots win
  EXPECT_EQ(core_.nFaceNum, 2);
  EXPECT_EQ(core_.pnFaceID[0], 1);
  EXPECT_EQ(core_.pnFaceID[1], 3);
  EXPECT_EQ(core_.pnFaceID[2], 0);  // slots behind the kept faces are cleared
  EXPECT_EQ(core_.prcFace[2].width, 0);
  Add({10, 150, 30, 30}, 0);
  EXPECT_EQ(core_.pnFaceID[2], 102);
}

TEST_F(FaceInfo, OverlapCheckKeepsOneOfTwoAngles) {
  // Upright (index 0) and +45 overlapping, neither with eyes: both dropped.
  Add({100, 80, 40, 40}, 0);
  Add({110, 90, 40, 40}, 45);
  caRotIntersectionCheck(&core_);
  EXPECT_EQ(core_.pbActive[0], 0);
  EXPECT_EQ(core_.pbActive[1], 0);
  // The one with eyes wins.
  caIF_FaceEngineCoreReInit(&core_);
  Add({100, 80, 40, 40}, 0);
  Add({110, 90, 40, 40}, -45);
  core_.pbEyeFound[1] = 1;
  caRotIntersectionCheck(&core_);
  EXPECT_EQ(core_.pbActive[0], 0);
  EXPECT_EQ(core_.pbActive[1], 1);
  // 180 apart: the lower (more face-like) confidence stays.
  caIF_FaceEngineCoreReInit(&core_);
  Add({100, 80, 40, 40}, 0, 50);
  core_.pnAngle[0] = 180;
  Add({105, 85, 40, 40}, 0, 20);
  caRotIntersectionCheck(&core_);
  EXPECT_EQ(core_.pbActive[0], 0);
  EXPECT_EQ(core_.pbActive[1], 1);
  caRotUpdateCoreFaceEngineInfo(&core_, &det_);
  EXPECT_EQ(core_.nFaceNum, 1);
  EXPECT_EQ(core_.prcFace[0].x, 105);
  // Corners count inclusively, and only a's corners are tested.
  SMyRect2 a{0, 0, 10, 10}, b{10, 10, 20, 20}, big{-5, -5, 30, 30}, in{2, 2, 4, 4};
  EXPECT_EQ(rotIntersection(&a, &b), 1);
  EXPECT_EQ(rotIntersection(&big, &in), 0);
  EXPECT_EQ(rotIntersection(&in, &big), 1);
}

TEST_F(FaceInfo, EyeHistoryKeepsTheLastSeven) {
  for (int k = 1; k <= 8; ++k) {
    const caEyeROI e{100 + k, 100, 140 + k, 100};
    Add({80, 80, 80, 80}, 0, 10, &e);
  }
  const EyeHistory& h = core_.pEyeHistory[0];
  EXPECT_EQ(h.nCount, 7);
  EXPECT_EQ(h.pEntry[0].leftX, 102);
  EXPECT_EQ(h.pEntry[6].leftX, 108);
  // Update carries the history; the final record gets it with the face.
  caRotUpdateCoreFaceEngineInfo(&core_, &det_);
  EXPECT_EQ(core_.pEyeHistory[0].nCount, 7);
  EXPECT_EQ(core_.pbEyeFound[0], 1);
  EXPECT_EQ(caApp_FinalArrageFaceEngineInfo(&core_, 32768, &fin_), 1);
  EXPECT_EQ(fin_.pEyeHistory[0].nCount, 7);
  EXPECT_EQ(fin_.pEyeHistory[0].pEntry[6].leftX, 108);
}

TEST_F(FaceInfo, FinalRecordHoldsConfirmedFacesScaled) {
  Add({3, 81, 40, 40}, 0);
  EXPECT_EQ(caApp_FinalArrageFaceEngineInfo(&core_, 16384, &fin_), 1);
  EXPECT_EQ(fin_.nFaceNum, 0);  // identifier 101: not confirmed yet
  caRotUpdateCoreFaceEngineInfo(&core_, &det_);
  Add({200, 100, 30, 30}, 0);  // enrolled after the cycle end
  EXPECT_EQ(caApp_FinalArrageFaceEngineInfo(&core_, 16384, &fin_), 1);
  ASSERT_EQ(fin_.nFaceNum, 1);
  EXPECT_EQ(fin_.prcFace[0].x, 1);
  EXPECT_EQ(fin_.prcFace[0].y, 40);
  EXPECT_EQ(fin_.prcFace[0].width, 20);
  EXPECT_EQ(fin_.pnFaceID[0], 1);
  core_.nFaceNum = 0;
  EXPECT_EQ(caApp_FinalArrageFaceEngineInfo(&core_, 16384, &fin_), 1);
  EXPECT_EQ(fin_.nFaceNum, 0);
  EXPECT_EQ(fin_.prcFace[0].x, 0);  // cleared
}

TEST_F(FaceInfo, QuarterTurnMappings) {
  FaceEngineInfo r = fin_;
  r.nFaceNum = 1;
  struct Case { int angle, x, y, w, h; };
  const int W = 100, H = 80;
  for (Case c : {Case{90, H - 1 - (20 + 40), 10, 40, 30}, Case{180, W - 1 - 40, H - 1 - 60, 30, 40},
                 Case{270, 20, W - 1 - 40, 40, 30}, Case{0, 10, 20, 30, 40}}) {
    r.prcFace[0] = {10, 20, 30, 40};
    caIF_RotFaceBoxInfo(&r, W, H, c.angle);
    EXPECT_EQ(r.prcFace[0].x, c.x) << c.angle;
    EXPECT_EQ(r.prcFace[0].y, c.y) << c.angle;
    EXPECT_EQ(r.prcFace[0].width, c.w) << c.angle;
    EXPECT_EQ(r.prcFace[0].height, c.h) << c.angle;
  }
}

// A face found turned with eyes but without a mouth: the mouth entries stay
// zero (not found) instead of being mapped onto the picture's border.
TEST_F(FaceInfo, MouthNotFoundStaysZeroAtEveryTurn) {
  for (int angle : {90, 180, 270}) {
    SCOPED_TRACE(angle);
    caIF_FaceEngineCoreReInit(&core_);
    const caEyeROI eyes{70, 110, 90, 110};
    det_.prcMouth[0] = {0, 0, 0, 0};
    det_.pMouthCorner[0] = {0, 0, 0, 0};
    det_.pptMouth[0] = {0, 0};
    Add({60, 100, 40, 40}, angle, 10, &eyes, 240, 320);
    EXPECT_EQ(core_.prcMouth[0].x, 0);
    EXPECT_EQ(core_.prcMouth[0].y, 0);
    EXPECT_EQ(core_.pptMouth[0].x, 0);
    EXPECT_EQ(core_.pMouthCorner[0].leftX, 0);
    EXPECT_EQ(core_.pMouthCorner[0].rightY, 0);
    EXPECT_GT(core_.pEye[0].leftX, 0);  // the eyes are mapped
  }
}

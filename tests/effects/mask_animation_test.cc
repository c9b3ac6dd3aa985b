#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/mask/mask_render.h"
#include "engine/log.h"
#include "lynface/effects.h"
#include "support/mask_writer.h"

using lftest::TestMask;

namespace {

// One face with eyes (104, 56), (112, 56) and mouth (108, 62) in a
// 160 x 120 frame; the masks' anchors match it, so mask pixels land at
// (100, 50) + (u, v).
// Arrays for up to 8 faces; nMaxFace says how many the record has.
struct Face {
  int eyeFound[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  caEyeROI eye[8] = {{104, 56, 112, 56}, {104, 56, 112, 56}};
  SMyPoint2 mouth[8] = {{108, 62}, {108, 62}};
  int expr[8][8];
  int* exprRows[8] = {expr[0], expr[1], expr[2], expr[3], expr[4], expr[5], expr[6], expr[7]};
  FaceEngineInfo info{};
  Face() {
    std::memset(expr, 1, sizeof expr);
    info.nMaxFace = 4;
    info.nFaceNum = 1;
    info.pbEyeFound = eyeFound;
    info.pEye = eye;
    info.pptMouth = mouth;
    info.ppnExpression = exprRows;
  }
};

class MaskAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = lftest::TempDir("maskanim");
    frame.assign(160 * 120 * 3 / 2, 7);
  }
  void TearDown() override {
    caApp_ReleaseVTAnimation();
    std::filesystem::remove_all(dir);
  }
  // Masks: 0 = still (Y 40), 1 = animation "AB" endless (Y 40, 90),
  // 2 = still (Y 40), 3 = animation A then B once.
  std::string Package() {
    std::vector<TestMask> ms(4);
    for (int i = 0; i < 4; ++i) ms[i].base = dir + "/m" + std::to_string(i);
    ms[1].frames = 2;
    ms[1].start = "-";
    ms[1].repeat = "AB";
    ms[1].repeatCount = 0;
    ms[3].frames = 2;
    ms[3].start = "A";
    ms[3].repeat = "B";
    ms[3].end = "-";
    for (const TestMask& m : ms)
      lftest::WriteData(m.base, 512, m.w, m.h, m.frames, 255, {40, 90}, 128, 128);
    lftest::WriteTextConf(dir + "/p.conf", ms);
    return dir + "/p.conf";
  }
  int Run(Face& f, float rate = 5) {
    frame[56 * 160 + 108] = 7;
    return caApp_RunVTAnimationt(frame.data(), 160, 120, &f.info, rate);
  }
  int Shown() const { return frame[56 * 160 + 108]; }
  std::string dir;
  std::vector<unsigned char> frame;
};

}  // namespace

TEST_F(MaskAnimation, NotReadyCallsReturnZero) {
  Face f;
  std::vector<std::string> lines;
  lynface_log_set_callback(
      [](int, const char*, const char* t, void* u) {
        static_cast<std::vector<std::string>*>(u)->push_back(t);
      },
      &lines);
  EXPECT_EQ(caApp_GetMaxMaskIndex(), 0);
  EXPECT_EQ(caApp_SetMaskTrigger(0, &f.info), 0);
  EXPECT_EQ(caApp_RunVTAnimationt(frame.data(), 160, 120, &f.info, 30), 0);
  EXPECT_EQ(caApp_SetMaskRepeat(3, &f.info), 0);
  EXPECT_EQ(caApp_SetMaskZero(&f.info), 0);
  EXPECT_EQ(caApp_IsDisplayedMask(), 0);
  EXPECT_EQ(caApp_InitVTAnimation((dir + "/none.conf").c_str(), 512), 0);
  EXPECT_EQ(caApp_GetMaskTrigger(0), 0);
  lynface_log_set_callback(nullptr, nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Not Ready Masks\n");
  EXPECT_EQ(lines.back(), "Not Ready Masks\n");
}

TEST_F(MaskAnimation, TriggersSwitchAnimationsAndStills) {
  Face f;
  ASSERT_EQ(itf_theme_Init(Package().c_str()), 1);
  EXPECT_EQ(caApp_GetMaxMaskIndex(), 4);
  EXPECT_EQ(caApp_SetMaskTrigger(4, &f.info), 0);
  EXPECT_EQ(caApp_SetMaskTrigger(1, &f.info), 1);  // animation on
  EXPECT_EQ(caApp_GetMaskTrigger(1), 1);
  EXPECT_EQ(caApp_SetMaskTrigger(1, &f.info), 1);  // and off
  EXPECT_EQ(caApp_GetMaskTrigger(1), 0);
  caApp_SetMaskTrigger(1, &f.info);
  caApp_SetMaskTrigger(0, &f.info);  // a still switches the animation off
  EXPECT_EQ(caApp_GetMaskTrigger(1), 0);
  caApp_SetMaskTrigger(2, &f.info);  // stills combine
  EXPECT_EQ(caApp_GetMaskTrigger(0), 1);
  EXPECT_EQ(caApp_GetMaskTrigger(2), 1);
  EXPECT_EQ(caApp_IsDisplayedMask(), 1);
  caApp_SetMaskTrigger(3, &f.info);  // an animation switches everything off
  EXPECT_EQ(caApp_GetMaskTrigger(0) + caApp_GetMaskTrigger(2), 0);
  EXPECT_EQ(caApp_SetMaskZero(&f.info), 1);
  EXPECT_EQ(caApp_IsDisplayedMask(), 0);
  EXPECT_EQ(f.expr[3][6], 0);
  EXPECT_EQ(f.expr[3][7], 0x01010101);
  int flags[4] = {0, 1, 0, 1};
  EXPECT_EQ(caApp_SetMaskRepeat(0, &f.info), 1);
  EXPECT_EQ(caGetMaskRepeat(flags), 1);
  EXPECT_EQ(caApp_SetMaskRepeat(4, &f.info), 4);
  EXPECT_EQ(caGetMaskRepeat(flags), 4);
  EXPECT_EQ(itf_theme_Release(), 1);
  EXPECT_EQ(caApp_GetMaxMaskIndex(), 0);
}

TEST_F(MaskAnimation, DisplayStatesAndStepLength) {
  Face f;
  ASSERT_EQ(caApp_InitVTAnimation(Package().c_str(), 512), 1);
  EXPECT_EQ(Run(f), 0);  // idle
  // Still masks: shown, then -2 once they stop, then idle.
  caApp_SetMaskTrigger(0, &f.info);
  caApp_SetMaskTrigger(2, &f.info);
  EXPECT_EQ(Run(f), 2);
  EXPECT_EQ(Shown(), 40);
  caApp_SetMaskZero(&f.info);
  EXPECT_EQ(Run(f), -2);
  EXPECT_EQ(Run(f), 0);
  // 15 frames per second: three calls per animation step.
  caApp_SetMaskTrigger(1, &f.info);
  std::vector<int> shown;
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(Run(f, 15), 1);
    shown.push_back(Shown());
  }
  EXPECT_EQ(shown, (std::vector<int>{40, 40, 40, 90, 90, 90, 40}));
  // 30 frames per second: six calls per step. The face keeps its entry, so
  // the restarted counter is counted up before the first drawing.
  caApp_SetMaskTrigger(1, &f.info);
  caApp_SetMaskTrigger(1, &f.info);
  shown.clear();
  for (int k = 0; k < 7; ++k) {
    Run(f, 30);
    shown.push_back(Shown());
  }
  EXPECT_EQ(shown, (std::vector<int>{40, 40, 40, 40, 40, 90, 90}));
  // An animation that plays to its end (two steps; the switched entry
  // starts at step 1): -1 once, then idle; its trigger and the faces'
  // expressions are cleared.
  caApp_SetMaskTrigger(3, &f.info);
  std::memset(f.expr, 1, sizeof f.expr);
  EXPECT_EQ(Run(f), 1);
  EXPECT_EQ(Shown(), 90);
  EXPECT_EQ(Run(f), -1);
  EXPECT_EQ(caApp_GetMaskTrigger(3), 0);
  EXPECT_EQ(f.expr[0][0], 0);
  EXPECT_EQ(Run(f), 0);
}

TEST_F(MaskAnimation, FacesWithoutMouthOrEyesGetNoMask) {
  Face f;
  ASSERT_EQ(caApp_InitVTAnimation(Package().c_str(), 512), 1);
  caApp_SetMaskTrigger(0, &f.info);
  f.mouth[0].y = 0;
  EXPECT_EQ(Run(f), 0);
  EXPECT_EQ(Shown(), 7);
  f.mouth[0].y = 62;
  f.eyeFound[0] = 0;
  EXPECT_EQ(Run(f), 0);
  f.eyeFound[0] = 1;
  EXPECT_EQ(Run(f), 1);
}

TEST_F(MaskAnimation, PerFaceThemes) {
  Face f;
  f.info.nMaxFace = 8;  // faces 0 and 1 take part in themes
  f.info.nFaceNum = 2;
  f.eye[1] = caEyeROI{24, 56, 32, 56};
  f.mouth[1] = SMyPoint2{28, 62};
  // Two themes of two masks: theme 0 = masks 0, 1; theme 1 = masks 2, 3.
  ASSERT_EQ(caApp_InitVTAnimation_Multi(Package().c_str(), 512, 8, 2, 2), 1);
  EXPECT_EQ(caApp_SetMaskTrigger_Multi(2, &f.info), 0);
  EXPECT_EQ(caApp_SetMaskTrigger_Multi(1, &f.info), 1);
  EXPECT_EQ(caApp_GetMaskTrigger_Multi(2, 0), 1);
  EXPECT_EQ(caApp_GetMaskTrigger_Multi(3, 1), 1);
  EXPECT_EQ(caApp_IsDisplayedMask_Multi(1), 1);
  EXPECT_EQ(caApp_IsDisplayedMask_Multi(2), 0);
  EXPECT_EQ(caApp_RunVTAnimationt_Multi(frame.data(), 160, 120, &f.info), 2);
  EXPECT_EQ(Shown(), 40);
  EXPECT_EQ(frame[56 * 160 + 28], 40);
  EXPECT_EQ(caApp_SetMaskZero_Multi(&f.info), 1);
  EXPECT_EQ(caApp_IsDisplayedMask_Multi(0), 0);
  EXPECT_EQ(caApp_RunVTAnimationt_Multi(frame.data(), 160, 120, &f.info), -1);
  EXPECT_EQ(caApp_ReleaseVTAnimation_Multi(8), 1);
  EXPECT_EQ(caApp_GetMaskTrigger_Multi(0, 0), 0);
}

// Every face of the per-face variant keeps its entry across frames, so an
// animation advances on each face (three calls per step), not only on the
// face drawn last.
TEST_F(MaskAnimation, PerFaceAnimationsAdvanceOnEveryFace) {
  Face f;
  f.info.nMaxFace = 8;
  f.info.nFaceNum = 2;
  f.eye[1] = caEyeROI{24, 56, 32, 56};
  f.mouth[1] = SMyPoint2{28, 62};
  // Four themes of one mask each: theme 1 puts the endless AB mask on faces 0 and 1.
  ASSERT_EQ(caApp_InitVTAnimation_Multi(Package().c_str(), 512, 8, 4, 1), 1);
  ASSERT_EQ(caApp_SetMaskTrigger_Multi(1, &f.info), 1);
  std::vector<int> face0, face1;
  for (int k = 0; k < 7; ++k) {
    frame[56 * 160 + 108] = frame[56 * 160 + 28] = 7;
    EXPECT_EQ(caApp_RunVTAnimationt_Multi(frame.data(), 160, 120, &f.info), 2);
    face0.push_back(frame[56 * 160 + 108]);
    face1.push_back(frame[56 * 160 + 28]);
  }
  const std::vector<int> steps{40, 40, 40, 90, 90, 90, 40};
  EXPECT_EQ(face0, steps);
  EXPECT_EQ(face1, steps);
  // A face that leaves loses its entry; the other one goes on.
  f.info.nFaceNum = 1;
  frame[56 * 160 + 108] = 7;
  EXPECT_EQ(caApp_RunVTAnimationt_Multi(frame.data(), 160, 120, &f.info), 1);
  EXPECT_EQ(Shown(), 40);
  EXPECT_EQ(getMaskIndex(1), -1);
  EXPECT_EQ(caApp_ReleaseVTAnimation_Multi(8), 1);
}

// Both variants draw through one renderer, so an initialisation of one may
// load a package with more masks than the other's trigger arrays were made
// for. Calls of the other variant then address only the masks they have
// triggers for.
TEST_F(MaskAnimation, VariantsKeepToTheirOwnTriggerArrays) {
  Face f;
  TestMask one;
  one.base = dir + "/one";
  lftest::WriteData(one.base, 512, one.w, one.h, 1, 255, {40}, 128, 128);
  lftest::WriteTextConf(dir + "/one.conf", {one});
  const std::string four = Package();

  ASSERT_EQ(caApp_InitVTAnimation((dir + "/one.conf").c_str(), 512), 1);
  ASSERT_EQ(caApp_InitVTAnimation_Multi(four.c_str(), 512, 8, 2, 2), 1);
  EXPECT_EQ(caApp_SetMaskTrigger(3, &f.info), 0);  // no single trigger for mask 3
  EXPECT_EQ(caApp_GetMaskTrigger(3), 0);
  EXPECT_EQ(caApp_SetMaskTrigger(0, &f.info), 1);
  EXPECT_EQ(Run(f), 1);
  EXPECT_EQ(Shown(), 40);
  EXPECT_EQ(caApp_SetMaskRepeat(2, &f.info), 2);
  EXPECT_EQ(caApp_SetMaskZero(&f.info), 1);
  EXPECT_EQ(caApp_ReleaseVTAnimation_Multi(8), 1);
  EXPECT_EQ(caApp_ReleaseVTAnimation(), 1);

  // The other way round: per-face triggers for one mask, four masks loaded.
  f.info.nMaxFace = 8;
  ASSERT_EQ(caApp_InitVTAnimation_Multi((dir + "/one.conf").c_str(), 512, 8, 2, 1), 1);
  ASSERT_EQ(caApp_InitVTAnimation(four.c_str(), 512), 1);
  EXPECT_EQ(caApp_SetMaskTrigger_Multi(1, &f.info), 1);  // mask 1: past the arrays
  EXPECT_EQ(caApp_GetMaskTrigger_Multi(1, 0), 0);
  EXPECT_EQ(caApp_SetMaskTrigger_Multi(0, &f.info), 1);
  EXPECT_EQ(caApp_GetMaskTrigger_Multi(0, 0), 1);
  EXPECT_EQ(caApp_IsDisplayedMask_Multi(0), 1);
  frame[56 * 160 + 108] = 7;
  EXPECT_EQ(caApp_RunVTAnimationt_Multi(frame.data(), 160, 120, &f.info), 1);
  EXPECT_EQ(Shown(), 40);
  EXPECT_EQ(caApp_SetMaskZero_Multi(&f.info), 1);
  EXPECT_EQ(caApp_ReleaseVTAnimation_Multi(8), 1);
}

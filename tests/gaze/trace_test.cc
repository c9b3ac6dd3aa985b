// Gaze eye trace: location codes, back-mapping, the direction order, eye
// checks of cut faces, the eye-only fallback and the turned-frame buffers.
// The detectors are replaced by drawn-truth ones: a "face" is the block of
// 255-valued pixels of the searched frame, accepted only when its chin (a
// block of 200) lies below it, so it is found in the turn that sets it upright.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/face/fd_state.h"
#include "gaze/gaze_trace.h"
#include "lynface/analysis.h"
#include "lynface/engine.h"
#include "lynface/gaze.h"
#include "track/track_shared.h"
#include "track/track_partial.h"

namespace {

struct Bounds {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

Bounds Find(const unsigned char* p, int W, int H, int value) {
  Bounds b;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (p[y * W + x] == value) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

struct Call {
  int w, h;
};
std::vector<Call> g_calls;
// Offset added to the found box, to place it across a frame border.
int g_shiftX = 0, g_shiftY = 0;

int FakeDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info) {
  g_calls.push_back({W, H});
  info->nFaceNum = 0;
  const Bounds face = Find(plane, W, H, 255), chin = Find(plane, W, H, 200);
  if (face.empty() || chin.empty() || chin.y0 <= face.y1) return 0;
  info->nFaceNum = 1;
  info->prcFace[0] = caFaceROI{face.x0 + g_shiftX, face.y0 + g_shiftY, face.x1 - face.x0 + 1,
                               face.y1 - face.y0 + 1};
  return 0;
}

struct Check {
  int l, t, r, b, sides;
};
std::vector<Check> g_checks;
int g_checkResult = 0;

int FakeCheck(int, const unsigned char*, int, int, int, int, int l, int t, int r, int b,
              SMyPoint2* le, SMyPoint2* re, int*, int*, int sides, int mode) {
  EXPECT_EQ(mode, 1);
  g_checks.push_back({l, t, r, b, sides});
  if (g_checkResult > 0) {
    *le = SMyPoint2{l + 10, t + 20};
    *re = SMyPoint2{l + 30, t + 20};
  }
  return g_checkResult;
}

// Eye pair: the two 150-valued pixels of the frame, found only in a frame of
// width g_eyeWidth (the turn where they lie side by side).
int g_eyeWidth = 0;
int FakeSearch(int, const unsigned char* frame, int W, int H, FaceEngineInfo* info, int,
               int* lv, int* rv, int yuv) {
  EXPECT_EQ(yuv, 1);
  const Bounds e = Find(frame, W, H, 150);
  if (W != g_eyeWidth || e.empty() || e.y0 != e.y1) return 48;
  info->pEye[0] = caEyeROI{e.x0, e.y0, e.x1, e.y1};
  info->pbEyeFound[0] = 1;
  *lv = 21;
  *rv = 17;
  return 32;
}

class Trace : public ::testing::Test {
 protected:
  static constexpr int W = 64, H = 48;
  FaceEngineInfo rec{};
  std::vector<unsigned char> frame;
  caFaceROI f_{};
  caEyeROI e_{};

  void SetUp() override {
    caApp_FaceEngineInit(&rec, 1, 1, 3, 0);
    gaze_SetDetectors(FakeDetect, FakeCheck, FakeSearch);
    gaze_ResetTrace();
    g_calls.clear();
    g_checks.clear();
    g_checkResult = 0;
    g_shiftX = g_shiftY = 0;
    g_eyeWidth = 0;
    Blank();
  }
  void TearDown() override {
    gaze_SetDetectors(nullptr, nullptr, nullptr);
    gaze_ResetTrace();
    caApp_FaceEngineRelease(&rec);
  }
  void Blank(int w = W, int h = H) {
    frame.assign(static_cast<size_t>(w) * h * 3 / 2, 60);
    std::memset(frame.data() + w * h, 128, static_cast<size_t>(w) * h / 2);
  }
  void Fill(int x, int y, int w, int h, int v, int fw = W) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) frame[j * fw + i] = static_cast<unsigned char>(v);
  }
  // Face block at (x, y, w, h) with its chin on the side the turn `angle`
  // brings below it.
  void DrawFace(int x, int y, int w, int h, int angle) {
    Fill(x, y, w, h, 255);
    switch (angle) {
      case 0: Fill(x + w / 2, y + h + 2, 2, 2, 200); break;
      case 90: Fill(x - 4, y + h / 2, 2, 2, 200); break;     // left turns to below
      case 270: Fill(x + w + 2, y + h / 2, 2, 2, 200); break;
      case 180: Fill(x + w / 2, y - 4, 2, 2, 200); break;
    }
  }
  int Run(int orientation, caFaceROI* f, caEyeROI* e, int strict = 0) {
    return caApp_TraceEye(strict, frame.data(), W, H, &rec, orientation, f, e);
  }
};

TEST(TraceGeometry, LocationCodes) {
  const struct { int x, y, w, h, code; } cases[] = {
      {10, 10, 20, 20, 0},   {10, -1, 20, 20, 6},  {-5, -1, 20, 20, 6}, {-1, 10, 20, 20, 1},
      {-1, 40, 20, 20, 2},   {-1, 28, 20, 20, 2},  {-1, 27, 20, 20, 1}, {10, 28, 20, 20, 0},
      {10, 29, 20, 20, 5},   {44, 10, 20, 20, 3},  {43, 10, 20, 20, 0}, {44, 28, 20, 20, 4},
      {44, 27, 20, 20, 3},   {0, 0, 64, 48, 4},    {0, 0, 63, 48, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(caDetermineRectLocation(c.x, c.y, c.w, c.h, 64, 48), c.code)
        << c.x << "," << c.y << "," << c.w << "," << c.h;
}

TEST(TraceGeometry, ArrangeEyeEachTurn) {
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 1, 0);
  const struct { int code; caFaceROI in, out; caEyeROI eyesIn, eyesOut; } cases[] = {
      {4, {100, 50, 80, 80}, {459, 349, 80, 80}, {120, 70, 160, 72}, {520, 410, 480, 408}},
      {2, {10, 20, 50, 40}, {579, 10, 40, 50}, {20, 30, 40, 31}, {610, 20, 609, 40}},
      {3, {10, 20, 50, 40}, {20, 419, 40, 50}, {20, 30, 40, 31}, {30, 460, 31, 440}},
      {1, {10, 20, 50, 40}, {10, 20, 50, 40}, {20, 30, 40, 31}, {20, 30, 40, 31}},
      {0, {10, 20, 50, 40}, {10, 20, 50, 40}, {20, 30, 40, 31}, {20, 30, 40, 31}},
      {2, {10, 20, 50, 40}, {579, 10, 40, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // no eyes stay none
  };
  for (const auto& c : cases) {
    rec.prcFace[0] = c.in;
    rec.pEye[0] = c.eyesIn;
    EXPECT_EQ(caArrangeEye(640, 480, &rec, c.code), 1);
    const caFaceROI& f = rec.prcFace[0];
    const caEyeROI& e = rec.pEye[0];
    EXPECT_EQ((std::vector<int>{f.x, f.y, f.width, f.height}),
              (std::vector<int>{c.out.x, c.out.y, c.out.width, c.out.height}))
        << "code " << c.code;
    EXPECT_EQ((std::vector<int>{e.leftX, e.leftY, e.rightX, e.rightY}),
              (std::vector<int>{c.eyesOut.leftX, c.eyesOut.leftY, c.eyesOut.rightX,
                                c.eyesOut.rightY}))
        << "code " << c.code;
  }
  caApp_FaceEngineRelease(&rec);
}

// A face drawn in each turn is found in that turn and mapped back onto the
// drawn box (the turned boxes come back one pixel before the exact mirror,
// x for 90 and 180, y for 270 and 180).
TEST_F(Trace, DrawnFaceFoundInItsTurnAndMappedBack) {
  const struct { int angle, dx, dy; } cases[] = {{0, 0, 0}, {90, -1, 0}, {270, 0, -1}, {180, -1, -1}};
  for (const auto& c : cases) {
    for (int orientation : {0, 90, 180, 270}) {
      Blank();
      gaze_ResetTrace();
      DrawFace(20, 14, 12, 16, c.angle);
      caFaceROI f{};
      caEyeROI e{1, 1, 1, 1};
      ASSERT_EQ(Run(orientation, &f, &e), c.angle) << "orientation " << orientation;
      EXPECT_EQ(f.x, 20 + c.dx);
      EXPECT_EQ(f.y, 14 + c.dy);
      EXPECT_EQ(f.width, 12);
      EXPECT_EQ(f.height, 16);
      EXPECT_EQ(e.leftX | e.leftY | e.rightX | e.rightY, 0) << "inside: no eye check";
      EXPECT_TRUE(g_checks.empty());
      EXPECT_EQ(g_ETM_FaceDetected, c.angle);
      EXPECT_EQ(g_ETM_EyeDetected, -1);
    }
  }
}

TEST_F(Trace, DirectionOrderAndPreferredDirection) {
  caFaceROI f{};
  caEyeROI e{};
  // Nothing drawn: 270 tries directions 2, 0, 1, 3 (sizes follow the turns).
  EXPECT_EQ(Run(270, &f, &e), -1);
  ASSERT_EQ(g_calls.size(), 4u);
  const int widths[4] = {H, W, H, W};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g_calls[k].w, widths[k]) << k;
  // Success upright: while the device orientation stays 270, the next call
  // starts with direction 0; a new orientation starts with its own.
  DrawFace(20, 14, 12, 16, 0);
  g_calls.clear();
  EXPECT_EQ(Run(270, &f, &e), 0);
  EXPECT_EQ(g_calls.size(), 2u);
  g_calls.clear();
  EXPECT_EQ(Run(270, &f, &e), 0);
  EXPECT_EQ(g_calls.size(), 1u);
  g_calls.clear();
  EXPECT_EQ(Run(180, &f, &e), 0);
  EXPECT_EQ(g_calls.size(), 2u);  // 3, then 0
  EXPECT_EQ(g_previous_direction, 0);
}

TEST_F(Trace, CutFacesNeedTheirEyes) {
  const struct { int shiftX, shiftY, sides, top; } cases[] = {
      {-21, 0, 0, 14},   // cut at the left: the right eye is checked
      {33, 0, 1, 14},    // cut at the right: the left eye
      {0, 20, 2, 34},    // cut at the bottom: both
      {0, -15, 2, 0},    // cut at the top: moved to y = 0 first
  };
  for (const auto& c : cases) {
    for (int result : {0, 1, 2}) {
      gaze_ResetTrace();
      Blank();
      DrawFace(20, 14, 12, 16, 0);
      g_shiftX = c.shiftX;
      g_shiftY = c.shiftY;
      g_checks.clear();
      g_checkResult = result;
      caFaceROI f{7, 7, 7, 7};
      caEyeROI e{7, 7, 7, 7};
      const int angle = Run(0, &f, &e);
      // Only the upright turn shows the face, so a failed check fails all.
      ASSERT_EQ(g_checks.size(), 1u);
      EXPECT_EQ(g_checks[0].sides, c.sides);
      EXPECT_EQ(g_checks[0].l, 20 + c.shiftX);
      EXPECT_EQ(g_checks[0].t, c.top);
      EXPECT_EQ(g_checks[0].r, 20 + c.shiftX + 12);
      EXPECT_EQ(g_checks[0].b, c.top + 16);
      if (result == 0) {
        EXPECT_EQ(angle, -1);
        EXPECT_EQ(f.x, 7);  // left as it was
        EXPECT_EQ(rec.pEye[0].leftX, 0);
      } else {
        EXPECT_EQ(angle, 0);
        EXPECT_EQ(f.y, c.top);
        EXPECT_EQ(e.leftX, f.x + 10);
        EXPECT_EQ(e.rightX, f.x + 30);
      }
    }
  }
}

int g_blinkCode = 0;
int FakeBlink(const unsigned char*, int, int, int face, FaceEngineInfo* info, int*, int*) {
  EXPECT_EQ(face, 0);
  EXPECT_NE(info->pEye[0].leftX, 0);
  return g_blinkCode;
}

// The blink state is the code of the two eyes the search located; one eye or
// a face without an eye check leaves it 0.
TEST_F(Trace, BlinkOfTheLocatedEyes) {
  gaze_SetBlinkClassifier(FakeBlink);
  g_blinkCode = 3;
  const struct { int shiftY, checkResult, blink; } cases[] = {
      {20, 2, 1},  // cut at the bottom, both eyes confirmed: closed
      {20, 1, 0},  // one eye only
      {0, 0, 0},   // inside: no eye check
  };
  for (const auto& c : cases) {
    gaze_ResetTrace();
    Blank();
    DrawFace(20, 14, 12, 16, 0);
    g_shiftY = c.shiftY;
    g_checkResult = c.checkResult;
    caFaceROI f;
    caEyeROI e;
    EXPECT_EQ(Run(0, &f, &e), 0);
    EXPECT_EQ(caApp_IsBlink(), c.blink) << c.shiftY << "/" << c.checkResult;
  }
  // The next search starts cleared.
  Blank();
  EXPECT_EQ(Run(0, &f_, &e_), -1);
  EXPECT_EQ(caApp_IsBlink(), 0);
  gaze_SetBlinkClassifier(nullptr);
}

TEST_F(Trace, EyePairAloneInATurnedFrame) {
  // Two eye pixels one above the other: side by side only after a quarter turn.
  frame[10 * W + 30] = 150;
  frame[20 * W + 30] = 150;
  g_eyeWidth = H;  // quarter-turned frames are H wide
  caFaceROI f{5, 5, 5, 5};
  caEyeROI e{};
  const int angle = Run(90, &f, &e);
  EXPECT_EQ(angle, 90);
  EXPECT_EQ(g_ETM_EyeDetected, 90);
  EXPECT_EQ(g_ETM_FaceDetected, -1);
  EXPECT_EQ(g_cand_left, 21);
  EXPECT_EQ(g_cand_right, 17);
  EXPECT_EQ(f.width, 0);
  // Mapped back onto the drawn points (x one past the exact column, as the
  // box mapping).
  EXPECT_EQ(e.leftY, 10);
  EXPECT_EQ(e.rightY, 20);
  EXPECT_EQ(e.leftX, 31);
  EXPECT_EQ(e.rightX, 31);
  EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(Trace, OneDirection) {
  const struct { int direction, drawn, result; } cases[] = {
      {1, 0, 1}, {0, 90, 1}, {2, 270, 1}, {3, 180, 1}, {7, 0, 1}, {-3, 0, 1}, {1, 90, -1}};
  for (const auto& c : cases) {
    Blank();
    DrawFace(20, 14, 12, 16, c.drawn);
    g_calls.clear();
    rec.nFDMode = 1;
    caFaceROI f{9, 9, 9, 9};
    caEyeROI e{9, 9, 9, 9};
    EXPECT_EQ(caApp_TraceEye_1Direction(0, frame.data(), W, H, &rec, &f, &e, c.direction),
              c.result)
        << c.direction;
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(rec.nFDMode, 1);
    EXPECT_EQ(g_isTurnsense, 1);
    if (c.result == 1) {
      EXPECT_EQ(g_ETM_FaceDetected, c.drawn);
      EXPECT_NEAR(f.x, 20, 1);
      EXPECT_NEAR(f.y, 14, 1);
    } else {
      EXPECT_EQ(f.width, 0);  // cleared
      EXPECT_EQ(e.leftX, 0);
    }
  }
}

TEST_F(Trace, TurnedFramesPerSizeUntilRelease) {
  caFaceROI f{};
  caEyeROI e{};
  Run(0, &f, &e);
  int w = 0, h = 0;
  gaze_TurnedFrameSize(&w, &h);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  // A smaller frame: new buffers of its size (the sanitizer build catches
  // any write past the old ones).
  Blank(32, 24);
  for (int y = 4; y < 12; ++y)
    for (int x = 10; x < 16; ++x) frame[y * 32 + x] = 255;
  frame[14 * 32 + 12] = 200;
  EXPECT_EQ(caApp_TraceEye(0, frame.data(), 32, 24, &rec, 0, &f, &e), 0);
  gaze_TurnedFrameSize(&w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  caApp_FaceEngineRelease(&rec);
  EXPECT_EQ(g_ppRotYUV420, nullptr);
  gaze_TurnedFrameSize(&w, &h);
  EXPECT_EQ(w, 0);
  caApp_FaceEngineInit(&rec, 1, 1, 3, 0);
  Blank();
  DrawFace(20, 14, 12, 16, 270);
  EXPECT_EQ(Run(0, &f, &e), 270);  // made again after the release
}

TEST_F(Trace, RefusedInput) {
  caFaceROI f{};
  caEyeROI e{};
  EXPECT_EQ(caApp_TraceEye(0, nullptr, W, H, &rec, 0, &f, &e), -1);
  EXPECT_EQ(caApp_TraceEye(0, frame.data(), 0, H, &rec, 0, &f, &e), -1);
  FaceEngineInfo empty{};
  EXPECT_EQ(caApp_TraceEye(0, frame.data(), W, H, &empty, 0, &f, &e), -1);
  EXPECT_EQ(caApp_TraceEye_1Direction(0, frame.data(), W, H, &empty, &f, &e, 1), -1);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace

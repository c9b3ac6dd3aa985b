#include <cstdio>
#include <cstdlib>
#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "lynface/imaging.h"
#include "lynface/tracking.h"
#include "support/track_scene.h"
#include "track/itf_trackft.h"
#include "track/track_shared.h"
#include "track/track_partial.h"

namespace {

using lftest::DrawnFace;
using Frame = std::vector<uint8_t>;

class TrackService : public ::testing::Test {
 protected:
  void SetUp() override {
    track_ResetPartialTracker();
    itf_trackFT_ResetForTesting();
  }
  void TearDown() override {
    itf_trackFT_Release();
    itf_trackFT_ResetForTesting();
  }
  int Run(const Frame& f, int cam, int orient) {
    Frame copy = f;
    return itf_trackFT_Run(copy.data(), PW, PH, cam, orient);
  }
  // Centre of published face i.
  void Centre(int i, int* x, int* y) {
    caFaceROI b;
    itf_trackFT_getFaceROI(&b, i);
    *x = b.x + b.width / 2;
    *y = b.y + b.height / 2;
  }
  static constexpr int PW = 640, PH = 480;
};

}  // namespace

TEST_F(TrackService, PublishesConfirmedFacesInPreviewCoordinates) {
  lftest::FakeDetectors fakes;
  ASSERT_EQ(itf_trackFT_Init(2, 5), 1);
  std::vector<int> counts;
  for (int t = 0; t < 12; ++t) {
    const DrawnFace face{200.0 + 3 * t, 220.0, 27, 39};
    counts.push_back(Run(lftest::DrawScene(PW, PH, {face}), 0, 1));
    if (t == 0) {
      EXPECT_EQ(RszWidth, 480);
      EXPECT_EQ(RszHeight, 360);
      EXPECT_EQ(nRatioSrcPerRsz, 43690);
      EXPECT_EQ(src_w, 480);  // orientation 1: the reduced frame as it is
    }
    if (t < 2) continue;
    EXPECT_EQ(bIsInitFrame, 1);
    ASSERT_EQ(itf_trackFT_getFaceNum(), 1) << t;
    int x, y;
    Centre(0, &x, &y);
    EXPECT_TRUE(lftest::Covers(face, x, y)) << t << ": " << x << "," << y;
    // Boxes are the core's, scaled by the Q15 ratio.
    EXPECT_EQ(final_FaceEngineInfo->prcFace[0].x, (core_FaceEngineInfo->prcFace[0].x * 43690) >> 15);
    caEyeROI e;
    itf_trackFT_getEyeROI(&e, 0);
    if (final_FaceEngineInfo->pbEyeFound[0]) {
      EXPECT_TRUE(lftest::Covers(face, e.leftX, e.leftY)) << t;
      EXPECT_LT(e.leftX, e.rightX);
    }
  }
  // The faces found by the first cycle are not published before its end.
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[2], 1);
}

TEST_F(TrackService, MirrorsAndTurnsForCameraAndOrientation) {
  lftest::FakeDetectors fakes;
  // The sensor sees the face lying on its side for the even (quarter-turn)
  // orientation codes; the service turns it upright.
  const Frame upright = lftest::DrawScene(PW, PH, {{180, 200, 27, 39}});
  const Frame sideways = lftest::DrawScene(PW, PH, {{180, 200, 27, 39, 90}});
  struct Case { int cam, orient, workW, cx, cy; };
  const Case cases[] = {
      {1, 1, 480, PW - 1 - 180, 200},       // mirrored
      {0, 2, 360, 200, PW - 1 - 180},       // 90 turn: (y, w - 1 - x)
      {0, 3, 480, PW - 1 - 180, PH - 1 - 200},
      {1, 4, 360, PH - 1 - 200, PW - 1 - 180},  // mirrored, then the 270 turn
  };
  for (const Case& c : cases) {
    itf_trackFT_Init(1, 10);
    int n = 0;
    const Frame& frame = c.orient % 2 ? upright : sideways;
    for (int t = 0; t < 3; ++t) n = Run(frame, c.cam, c.orient);
    EXPECT_EQ(src_w, c.workW) << c.orient;
    ASSERT_EQ(n, 1) << "camera " << c.cam << " orientation " << c.orient;
    caFaceROI b;
    itf_trackFT_getFaceROI(&b, 0);
    EXPECT_NEAR(b.x + b.width / 2, c.cx, 6) << c.orient;
    EXPECT_NEAR(b.y + b.height / 2, c.cy, 6) << c.orient;
    itf_trackFT_Release();
  }
}

TEST_F(TrackService, OrientationCodesOutsideOneToFourTurnAsFourDoes) {
  // The turn takes every code but 1, 2 and 3 as the 270 turn (a result as
  // wide as the frame is tall); the working size follows the same rule, so
  // the stored start value -1 and codes such as 0, 5 or 7 track what 4 does.
  lftest::FakeDetectors fakes;
  const Frame sideways = lftest::DrawScene(PW, PH, {{180, 200, 27, 39, 90}});
  auto boxes = [&](int orient) {
    itf_trackFT_Init(1, 10);
    for (int t = 0; t < 3; ++t) Run(sideways, 0, orient);
    std::vector<int> b = {src_w, itf_trackFT_getFaceNum()};
    for (int i = 0; i < itf_trackFT_getFaceNum(); ++i) {
      caFaceROI r;
      itf_trackFT_getFaceROI(&r, i);
      b.insert(b.end(), {r.x, r.y, r.width, r.height});
    }
    itf_trackFT_Release();
    return b;
  };
  const std::vector<int> four = boxes(4);
  ASSERT_EQ(four[0], 360);
  ASSERT_EQ(four[1], 1);
  for (int orient : {5, 7, 0, -1, 6}) EXPECT_EQ(boxes(orient), four) << "orientation " << orient;
}

TEST_F(TrackService, OrientationChangeRestartsTracking) {
  lftest::FakeDetectors fakes;
  itf_trackFT_Init(1, 10);
  const Frame frame = lftest::DrawScene(PW, PH, {{300, 240, 27, 39}});
  for (int t = 0; t < 6; ++t) Run(frame, 0, 1);
  EXPECT_EQ(itf_trackFT_getFaceNum(), 1);
  EXPECT_EQ(iFrmCnt, 4);
  // New orientation: records cleared, a fresh cycle before faces come back.
  EXPECT_EQ(Run(frame, 0, 3), 0);
  EXPECT_EQ(core_FaceEngineInfo->pnFaceID[0], 101);
  EXPECT_EQ(Run(frame, 0, 3), 0);
  EXPECT_EQ(Run(frame, 0, 3), 1);
  EXPECT_EQ(final_FaceEngineInfo->pnFaceID[0], 1);
  int x, y;
  Centre(0, &x, &y);
  EXPECT_NEAR(x, PW - 1 - 300, 6);
  EXPECT_NEAR(y, PH - 1 - 240, 6);
}

TEST_F(TrackService, UnusableCallsDoNothing) {
  Frame f(PW * PH, 90);
  EXPECT_EQ(itf_trackFT_Run(f.data(), PW, PH, 0, 1), 0);  // before Init
  EXPECT_EQ(preview_width, 0);
  itf_trackFT_Init(0, 0);  // keeps the stored limit and interval
  EXPECT_EQ(maxface, 1);
  EXPECT_EQ(intervals, 10);
  itf_trackFT_Init(-2, -3);  // a negative limit is ignored; any other interval is taken
  EXPECT_EQ(maxface, 1);
  EXPECT_EQ(intervals, -3);
  EXPECT_EQ(itf_trackFT_Run(nullptr, PW, PH, 0, 1), 0);
  EXPECT_EQ(itf_trackFT_Run(f.data(), 0, PH, 0, 1), 0);
  caFaceROI b{9, 9, 9, 9};
  caEyeROI e{9, 9, 9, 9};
  itf_trackFT_getFaceROI(&b, 5);
  itf_trackFT_getEyeROI(&e, -1);
  EXPECT_EQ(b.x + b.y + b.width + b.height, 0);
  EXPECT_EQ(e.leftX + e.rightY, 0);
  EXPECT_EQ(itf_trackFT_Release(), 1);
  EXPECT_EQ(itf_trackFT_getFaceNum(), 0);
  EXPECT_EQ(itf_trackFT_Release(), 1);  // twice is harmless
}

TEST_F(TrackService, PreviewDumpAppendsWholeFramesAndRefusesLongNames) {
  char dir[] = "/tmp/lynface_dump_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string longDir(600, 'd');
  EXPECT_EQ(dumpPreviewInit(longDir.c_str()), 0);
  EXPECT_EQ(dumppreviewInitFilename(longDir.c_str()), 0);
  const std::string path = std::string(dir) + "/frames.raw";
  ASSERT_EQ(dumppreviewInitFilename(path.c_str()), 1);
  EXPECT_EQ(dumpPreviewInit(dir), 1);  // one file at a time: still the first
  std::vector<unsigned char> yuv(11 * 6 * 3 / 2 + 8, 7);
  EXPECT_EQ(dumpPreviewRun(yuv.data(), 11, 6, 40961), 99);  // trunc(1.5 * 66)
  EXPECT_EQ(dumpPreviewRun(yuv.data(), 11, 6, 17), 0);
  EXPECT_EQ(dumpPreviewRun(yuv.data(), 11, 6, 40961), 99);
  EXPECT_EQ(dumpPreviewRelease(), 1);
  EXPECT_EQ(dumpPreviewRun(yuv.data(), 11, 6, 40961), 0);  // closed
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 198);
  std::fclose(f);
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(TrackService, CoordinateHelpers) {
  caFaceROI out;
  HPR_Upscale_FaceROI(&out, {120, 3, 40, -7}, 43690);
  EXPECT_EQ(out.x, 159);
  EXPECT_EQ(out.y, 3);
  EXPECT_EQ(out.width, 53);
  EXPECT_EQ(out.height, -10);  // arithmetic shift rounds toward minus infinity
  caEyeROI eo;
  HPR_Upscale_EyeROI(&eo, {10, 20, 30, 40}, 16384);
  EXPECT_EQ(eo.rightY, 20);
  std::mt19937 rng(3);
  for (auto [sw, sh, dw, dh] : {std::array<int, 4>{640, 480, 480, 360}, {37, 21, 16, 9}, {5, 5, 5, 5}}) {
    std::vector<unsigned char> src((size_t)sw * sh), a((size_t)dw * dh), b((size_t)dw * dh);
    for (auto& v : src) v = (unsigned char)rng();
    EXPECT_EQ(HPR_resize_NN(src.data(), sw, sh, a.data(), dw, dh), (sh << 15) / dh);
    Resize_NN(src.data(), sw, sh, b.data(), dw, dh);
    EXPECT_EQ(a, b) << sw << "x" << sh;
  }
  FaceEngineInfo rec{};
  caIF_FaceEngineCoreInit(&rec, 1);
  EXPECT_EQ(HPR_setFaceROI(&rec, 5, 6, 7, 8, 1), 5);
  EXPECT_EQ(HPR_setEyeROI(&rec, 1, 2, 3, 4, 1), 1);
  EXPECT_EQ(rec.nFaceNum, 1);
  EXPECT_EQ(rec.prcFace[1].height, 8);
  EXPECT_EQ(rec.pEye[1].rightY, 4);
  caIF_FaceEngineCoreRelease(&rec);
}

// The tracking service on a sequence built from a real face picture moving
// and growing over a drawn background, with the library's own detectors.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/tracking.h"
#include "support/track_scene.h"
#include "track/itf_trackft.h"
#include "track/track_partial.h"

TEST(TrackSequence, FacePictureMovingOverBackground) {
  const std::string path =
      std::string(LYNFACE_SHARED_DIR) + "/datasets/lfw/faces/George_W_Bush/George_W_Bush_0001.jpg";
  int pw = 0, ph = 0;
  const std::vector<uint8_t> pic = lftest::LoadGrayPicture(path, &pw, &ph);
  if (pic.empty()) GTEST_SKIP() << "dataset picture not available: " << path;
  const int W = 640, H = 480;
  track_ResetPartialTracker();
  itf_trackFT_ResetForTesting();
  itf_trackFT_Init(2, 5);
  int published = 0, onFace = 0, lastId = -1, switches = 0;
  for (int t = 0; t < 40; ++t) {
    std::vector<uint8_t> frame = lftest::DrawScene(W, H, {});
    const double cx = 220 + 4 * t, cy = 240, side = 170 + t;
    lftest::PastePicture(&frame, W, H, pic, pw, ph, cx, cy, side);
    const int n = itf_trackFT_Run(frame.data(), W, H, 0, 1);
    ASSERT_GE(n, 0);
    ASSERT_EQ(n, itf_trackFT_getFaceNum());
    if (t < 2) {
      EXPECT_EQ(n, 0) << "faces are confirmed at the end of the first cycle";
    }
    for (int i = 0; i < n; ++i) {
      caFaceROI b;
      itf_trackFT_getFaceROI(&b, i);
      EXPECT_GT(b.width, 0);
      ++published;
      const int x = b.x + b.width / 2, y = b.y + b.height / 2;
      if (x >= cx - 0.375 * side && x < cx + 0.375 * side && y >= cy - 0.375 * side &&
          y < cy + 0.375 * side) {
        ++onFace;
        const int id = final_FaceEngineInfo->pnFaceID[i];
        if (lastId >= 0 && id != lastId) ++switches;
        lastId = id;
      }
    }
  }
  itf_trackFT_Release();
  itf_trackFT_ResetForTesting();
  std::printf("published boxes %d, on the face %d, identifier switches %d\n", published, onFace,
              switches);
  // Faces are published from the end of the first cycle (frame 2) on; the
  // face must be held on most of the 38 frames, every box on it, one identity.
  EXPECT_GE(onFace, 30);
  EXPECT_EQ(onFace, published);
  EXPECT_EQ(switches, 0);
}

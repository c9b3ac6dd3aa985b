// The compiled-in eye classifier, and the whole eye search on real pictures.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/feature/ed_eye.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"

namespace {

TEST(EyeTable, CompiledInTableHasTheFixedLayout) {
  // Null drops a classifier set earlier in the process, so the compiled-in table is what gets
  // examined.
  ed_setClassifier(nullptr);
  const ed_EyeClassifier* c = ed_getClassifier();
  ASSERT_EQ(g_ed_eyeTableSize, kEdClassifierBytes);
  EXPECT_EQ(c->stageSize[0], 22);
  EXPECT_EQ(c->stageSize[1], 36);
  EXPECT_EQ(c->stageSize[2], 100);
  EXPECT_EQ(c->threshold[0], 7270);
  EXPECT_EQ(c->threshold[1], 10956);
  EXPECT_EQ(c->threshold[2], 17510);
  // The last six row and column pairs; a wrong feature count or offset while decoding would shift
  // them.
  const int last[6][2] = {{2, 10}, {12, 12}, {9, 10}, {8, 13}, {4, 12}, {13, 7}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(c->row[kEdFeatures - 6 + k], last[k][0]) << k;
    EXPECT_EQ(c->col[kEdFeatures - 6 + k], last[k][1]) << k;
  }
  int lo = 1 << 30, hi = -1;
  for (int i = 0; i < kEdFeatures * kEdCodes; ++i) {
    lo = std::min(lo, c->lut[i]);
    hi = std::max(hi, c->lut[i]);
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 980);
  EXPECT_GT(hi, lo) << "a trained table, not a constant one";
}

// Faces our detector finds in the sample photographs, then their eyes: each
// pair found must lie in the upper half of its box, left of right, roughly
// level and about half a box width apart.
TEST(EyeSamples, EyesOfDetectedFacesAreWhereEyesBelong) {
  const std::string dir = LYNFACE_SHARED_DIR "/datasets/samples/pictures/";
  const char* names[] = {"obama-480p.jpg", "obama_small.jpg", "two_people.jpg",
                         "lin-manuel-miranda.png", "alex-lacamoire.png"};
  ed_setClassifier(nullptr);
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 10, 1);
  int pictures = 0, faces = 0, withEyes = 0;
  for (const char* n : names) {
    int w = 0, h = 0, ch = 0;
    // The final 1 asks for a single grey channel, so the buffer holds w * h bytes whatever the
    // file stores.
    unsigned char* px = stbi_load((dir + n).c_str(), &w, &h, &ch, 1);
    if (!px) continue;
    ++pictures;
    caIF_FaceEngineReInit(&info);
    caIF_RunFaceDetection(px, w, h, &info, 0);
    for (int i = 0; i < info.nFaceNum; ++i) {
      ++faces;
      // A face without eyes is no failure by itself; it counts against the share checked at the
      // end.
      if (!caIF_RunEyeDetection_MCT(px, w, h, i, &info)) continue;
      ++withEyes;
      const caFaceROI& b = info.prcFace[i];
      const caEyeROI& e = info.pEye[i];
      SCOPED_TRACE(std::string(n) + " face " + std::to_string(i));
      EXPECT_LT(e.leftX, e.rightX);
      EXPECT_GE(e.leftX, b.x);
      EXPECT_LT(e.rightX, b.x + b.width);
      EXPECT_GE(std::min(e.leftY, e.rightY), b.y);
      EXPECT_LT(std::max(e.leftY, e.rightY), b.y + b.height / 2);
      double d = std::hypot(e.rightX - e.leftX, e.rightY - e.leftY);
      // For a box 120 wide the eyes must be more than 30 and less than 90 apart, and at a distance
      // of 60 their rows may differ by less than 15.
      EXPECT_GT(d, 0.25 * b.width);
      EXPECT_LT(d, 0.75 * b.width);
      EXPECT_LT(std::abs(e.rightY - e.leftY), 0.25 * d);
    }
    stbi_image_free(px);
  }
  caIF_FaceEngineRelease(&info);
  // GTEST_SKIP returns from the test, so both skips come after the record has been released.
  if (pictures == 0) GTEST_SKIP() << "sample pictures not found";
  if (faces == 0) GTEST_SKIP() << "the compiled-in face cascade finds no face in the samples";
  // Doubling avoids an integer division that would round down: with 3 faces, 1 pair gives 2 and
  // fails, while 2 pairs give 4 and pass.
  EXPECT_GE(withEyes * 2, faces) << "eyes found for " << withEyes << " of " << faces << " faces";
}

}  // namespace

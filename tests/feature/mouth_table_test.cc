// The compiled-in mouth and mouth-corner tables, and the whole path (face,
// eyes, normalised face, mouth, corners) on real photographs.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"

namespace {

template <typename C>
void ExpectTrained(const C* c, int features, int maxCost) {
  // lo starts above and hi below the expected entries, so the first entry replaces both. With
  // features 0 the loop does not run, hi stays below lo and the last check fails, so an empty scan
  // cannot pass. The lut must hold int, as std::min and std::max need both arguments of one type.
  int lo = 1 << 30, hi = -1;
  for (int i = 0; i < features * 511; ++i) {
    lo = std::min(lo, c->lut[i]);
    hi = std::max(hi, c->lut[i]);
  }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, maxCost);
  EXPECT_GT(hi, lo) << "a trained table, not a constant one";
}

TEST(MouthTables, CompiledInTablesHaveTheFixedLayout) {
  // The chosen classifiers are process-wide state; clearing them first keeps one set earlier in
  // the same run from being checked here.
  md_setClassifier(nullptr);
  mpd_setClassifier(nullptr);
  // The sizes are asserted, so a wrong one ends the test before fields are read through m and c.
  ASSERT_EQ(g_md_mouthTableSize, kMdClassifierBytes);
  ASSERT_EQ(g_mpd_cornerTableSize, kMpdClassifierBytes);
  const md_MouthClassifier* m = md_getClassifier();
  const int ms[3] = {10, 20, 30}, mt[3] = {5836, 8499, 12390};
  const mpd_CornerClassifier* c = mpd_getClassifier();
  const int cs[3] = {22, 40, 70}, ct[3] = {7270, 9318, 15257};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(m->stageSize[s], ms[s]);
    EXPECT_EQ(m->threshold[s], mt[s]);
    EXPECT_EQ(c->stageSize[s], cs[s]);
    EXPECT_EQ(c->threshold[s], ct[s]);
  }
  // Pinning the first mouth features and the last corner features catches a decoder that reads the
  // position arrays from a shifted offset.
  const int first[3][2] = {{5, 13}, {5, 1}, {4, 7}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m->row[k], first[k][0]) << k;
    EXPECT_EQ(m->col[k], first[k][1]) << k;
  }
  const int last[4][2] = {{9, 4}, {9, 7}, {4, 2}, {7, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c->row[kMpdFeatures - 4 + k], last[k][0]) << k;
    EXPECT_EQ(c->col[kMpdFeatures - 4 + k], last[k][1]) << k;
  }
  ExpectTrained(m, kMdFeatures, 1520);
  ExpectTrained(c, kMpdFeatures, 1436);
  EXPECT_EQ(md_classifierBuiltinOk(), 1);
  EXPECT_EQ(mpd_classifierBuiltinOk(), 1);
  EXPECT_EQ(caFaceEngine_TablesUsable(), 1);
}

TEST(MouthTables, DecodersRefuseMalformedTables) {
  std::vector<unsigned char> m(g_md_mouthTableData, g_md_mouthTableData + g_md_mouthTableSize);
  // Static storage keeps the classifier off the test's stack.
  static md_MouthClassifier out;
  EXPECT_EQ(md_classifierFromBytes(m.data(), m.size(), &out), 1);
  EXPECT_EQ(md_classifierFromBytes(m.data(), m.size() - 1, &out), 0);
  std::vector<unsigned char> bad = m;
  // Row 8 is still inside a 9-row window, so the refusal shows that a feature may not start in the
  // last row. Each case changes a fresh copy, so only one fault is present at a time.
  bad[0] = 8;  // first feature in row 8 of a 9-row window
  EXPECT_EQ(md_classifierFromBytes(bad.data(), bad.size(), &out), 0);
  bad = m;
  bad[4 * kMdFeatures] = 11;  // first stage of 11 features
  EXPECT_EQ(md_classifierFromBytes(bad.data(), bad.size(), &out), 0);
  bad = m;
  // The + 3 selects the top byte of a little-endian 32-bit value, where 0x80 sets the sign bit.
  bad[4 * kMdFeatures + 12 + 3] = 0x80;  // negative cost
  EXPECT_EQ(md_classifierFromBytes(bad.data(), bad.size(), &out), 0);

  std::vector<unsigned char> c(g_mpd_cornerTableData, g_mpd_cornerTableData + g_mpd_cornerTableSize);
  static mpd_CornerClassifier cout_;
  EXPECT_EQ(mpd_classifierFromBytes(c.data(), c.size(), &cout_), 1);
  bad = c;
  bad[2 * kMpdFeatures] = 12;  // first feature in column 12 of a 13-wide window
  EXPECT_EQ(mpd_classifierFromBytes(bad.data(), bad.size(), &cout_), 0);
  // The length is the valid one, so only the null pointer can cause the refusal.
  EXPECT_EQ(mpd_classifierFromBytes(nullptr, c.size(), &cout_), 0);
}

// Faces and eyes our detectors find in the sample photographs, then mouth and
// corners on the normalised face: the mouth lies below the eyes, between
// them, inside the face box; the left corner left of the right one.
TEST(MouthSamples, MouthsOfDetectedFacesAreWhereMouthsBelong) {
  const std::string dir = LYNFACE_SHARED_DIR "/datasets/samples/pictures/";
  const char* names[] = {"obama-480p.jpg", "obama_small.jpg", "two_people.jpg",
                         "lin-manuel-miranda.png", "alex-lacamoire.png"};
  md_setClassifier(nullptr);
  mpd_setClassifier(nullptr);
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 10, 1);
  int pictures = 0, mouths = 0, corners = 0;
  // One buffer serves all faces: it is refilled before each mouth search. caGetNormalizedBuffer is
  // given no length, so the size here must cover all it writes.
  std::vector<unsigned char> norm(140 * 140);
  for (const char* n : names) {
    int w = 0, h = 0, ch = 0;
    unsigned char* px = stbi_load((dir + n).c_str(), &w, &h, &ch, 1);
    if (!px) continue;
    ++pictures;
    caIF_FaceEngineReInit(&info);
    caIF_RunFaceDetection(px, w, h, &info, 0);
    for (int i = 0; i < info.nFaceNum; ++i) {
      // The order matters: the eye search fills pEye[i], the normalised face is cut from those
      // eyes, and the mouth search reads that face.
      if (!caIF_RunEyeDetection_MCT(px, w, h, i, &info)) continue;
      caGetNormalizedBuffer(px, w, h, info.pEye[i], norm.data());
      const int rc = caIF_RunMouthDetection(w, h, norm.data(), i, &info);
      const caFaceROI& b = info.prcFace[i];
      const caEyeROI& e = info.pEye[i];
      const caFaceROI& m = info.prcMouth[i];
      // A zero width means no mouth. The return code cannot tell this, since a mouth found without
      // its corners also gives something other than 1.
      if (m.width == 0) continue;
      ++mouths;
      SCOPED_TRACE(std::string(n) + " face " + std::to_string(i));
      const SMyPoint2 c = info.pptMouth[i];
      EXPECT_GT(c.y, std::max(e.leftY, e.rightY));
      EXPECT_GT(c.x, e.leftX);
      EXPECT_LT(c.x, e.rightX);
      // The mouth centre may lie up to a quarter of the box height below the box: for y 100 and
      // height 80 it must stay under 200.
      EXPECT_LT(c.y, b.y + b.height + b.height / 4);
      if (rc != 1) continue;
      ++corners;
      const caEyeROI& k = info.pMouthCorner[i];
      EXPECT_LT(k.leftX, k.rightX);
      EXPECT_GT(std::min(k.leftY, k.rightY), std::max(e.leftY, e.rightY));
    }
    stbi_image_free(px);
  }
  // Release comes before GTEST_SKIP, which returns from the test at once.
  caIF_FaceEngineRelease(&info);
  if (pictures == 0) GTEST_SKIP() << "sample pictures not found";
  EXPECT_GE(mouths, 3);
  EXPECT_GE(corners, 2);
}

}  // namespace

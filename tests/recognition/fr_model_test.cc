/*
 * Checks the life cycle of the recognition module: initialise in a mode, use, release.
 * Initialisation fills global state such as the mode, vector length, threshold and crop buffers,
 * and modes 1 and 4 also read a kernel and a basis file found through a directory prefix. The
 * tests cover each accepted mode, repeated initialisation and release, and model files spoilt in
 * one way at a time. A failed start must leave the module uninitialised, and extraction and
 * comparison must then refuse to work.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/log.h"
#include "lynface/recognition.h"
#include "recognition/fr_model.h"
#include "recognition/fr_support.h"

namespace {

// Stores each line as "tag|text", so one string comparison covers both; the priority is not kept.
struct LogCapture {
  std::vector<std::string> lines;
  static void Sink(int, const char* tag, const char* text, void* user) {
    static_cast<LogCapture*>(user)->lines.push_back(std::string(tag) + "|" + text);
  }
  LogCapture() { lynface_log_set_callback(Sink, this); }
  ~LogCapture() { lynface_log_set_callback(nullptr, nullptr); }
};

class FrModel : public ::testing::Test {
 protected:
  void SetUp() override { frtest::ResetModule(); }
  void TearDown() override { frtest::ResetModule(); }
};

TEST_F(FrModel, ModeTableLengthsThresholdsAndCrops) {
  // The mode 4 length is the sum of the other two: 432 + 140 = 572.
  const struct {
    int mode, dim, threshold, crop;
  } rows[] = {{1, 432, 58, CROP_6080}, {3, 140, 75, CROP_4050}, {4, 572, 75, CROP_BOTH}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    ASSERT_EQ(caIF_InitFtsEx(r.mode, frtest::ModelDir().c_str()), r.dim);
    EXPECT_EQ(caIF_GetFtsVecLength(), r.dim);
    EXPECT_EQ(caApp_FtsExVecLength(), r.dim);
    EXPECT_EQ(REF_FR_THRESHOLD, r.threshold);
    EXPECT_EQ(m_nFRThreshold, r.threshold);
    EXPECT_EQ(m_CROPSIZE, r.crop);
    // A crop buffer exists only when the mode needs that size; CROP_BOTH satisfies both of these
    // conditions.
    EXPECT_EQ(m_pNormByte6080 != nullptr, r.crop != CROP_4050);
    EXPECT_EQ(m_pNormByte4050 != nullptr, r.crop != CROP_6080);
    EXPECT_EQ(m_CGLParam != nullptr, r.mode != 3);
    caFtsVec* v = caIF_AllocFtsVec();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->nDim, r.dim);
    caIF_ReleaseFtsVec(v);
    caIF_ReleaseFtsEx();
    EXPECT_EQ(m_bInitialize, 0);
    caIF_ReleaseFtsEx();  // twice is harmless
  }
  caIF_ReleaseFtsVec(nullptr);
}

// A second call neither switches mode nor fails: it returns the length of the mode already active,
// so callers must release first to change it.
TEST_F(FrModel, SecondInitialisationKeepsTheFirstMode) {
  ASSERT_EQ(caApp_FtsExInit(4, frtest::ModelDir().c_str()), 572);
  EXPECT_EQ(caIF_InitFtsEx(1, frtest::ModelDir().c_str()), 572);
  EXPECT_EQ(g_FRMode, 4);
}

TEST_F(FrModel, ModeThreeReadsNoFile) {
  EXPECT_EQ(caIF_InitFtsEx(3, nullptr), 140);
  caIF_ReleaseFtsEx();
  EXPECT_EQ(caIF_InitFtsEx(3, "/nonexistent/"), 140);
}

TEST_F(FrModel, RejectedModeIsRecordedAndLogged) {
  LogCapture log;
  EXPECT_EQ(caIF_InitFtsEx(2, "dir/"), 0);
  // The requested mode is recorded even though the start failed, so g_FRMode alone does not tell
  // whether the module is ready; m_bInitialize does.
  EXPECT_EQ(g_FRMode, 2);
  EXPECT_EQ(m_bInitialize, 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "caFR_interface|caIF_InitFtsEx : Fail to Initialize Bin File dir/");
  // Sized for the longest vector, 572 values; the comparison must return 0 because no mode is
  // active.
  const int a[572] = {1}, b[572] = {1};
  EXPECT_EQ(caIF_CompareFeatureVector(a, b), 0);
}

TEST_F(FrModel, DirectoryIsAPrefixNotAFolder) {
  frtest::ModelCopy copy;
  // Files named "<prefix>QUOR_..." are found with the bare prefix.
  const std::string prefix = copy.dir + "models_";
  frtest::WriteAll(prefix + LYNFACE_FR_KERNEL_FILE, copy.kernels);
  frtest::WriteAll(prefix + LYNFACE_FR_BASIS_FILE, copy.basis);
  EXPECT_EQ(caIF_InitFtsEx(1, prefix.c_str()), 432);
  caIF_ReleaseFtsEx();
  std::string bare = copy.dir;
  bare.pop_back();  // no trailing separator: looks for "<dir>QUOR_..."
  EXPECT_EQ(caIF_InitFtsEx(1, bare.c_str()), 0);
  // These two were written under names chosen in this test, so they are removed here.
  std::remove((prefix + LYNFACE_FR_KERNEL_FILE).c_str());
  std::remove((prefix + LYNFACE_FR_BASIS_FILE).c_str());
}

TEST_F(FrModel, DirectoryBeyondThePathLimitIsRefused) {
  frtest::ModelCopy copy;
  std::string dir = copy.Write();
  while (dir.size() < 237) dir += "/";  // repeated separators name the same folder
  // One character more than the 237 that are accepted below. The limit concerns the modes that
  // open files, so mode 3 takes the same string.
  EXPECT_EQ(caIF_InitFtsEx(4, (dir + "/").c_str()), 0);
  EXPECT_EQ(caIF_InitFtsEx(3, (dir + "/").c_str()), 140);  // reads no file
  // Otherwise the last call would return 140 from the still active mode 3.
  caIF_ReleaseFtsEx();
  EXPECT_EQ(caIF_InitFtsEx(4, dir.c_str()), 572);
}

// Spoilt model files: each fails initialisation of modes 1 and 4 with the
// message, and the module stays uninitialised.
TEST_F(FrModel, BrokenModelFilesFailInitialisation) {
  frtest::ModelCopy good;
  // A 2-byte count is followed by 48 records, each with a header of 7 16-bit values and side *
  // side coefficients: 32 records of side 21 and 16 of side 15, in all 36098 bytes.
  ASSERT_EQ(good.kernels.size(), 2u + 32u * (7 + 441) * 2 + 16u * (7 + 225) * 2);
  ASSERT_EQ(good.basis.size(), static_cast<size_t>(FR_BASIS_FILE_SIZE));
  // Byte 10 of a record is the low byte of its side and byte 11 the high byte, so 0x80 there makes
  // the side negative. Sides 15 and 21 are both valid sizes but are put into the wrong group,
  // which must be refused too.
  struct Case {
    const char* what;
    void (*spoil)(frtest::ModelCopy*);
  } cases[] = {
      {"count 47", [](frtest::ModelCopy* c) { c->kernels[0] = 47; }},
      {"kernel file cut in a header", [](frtest::ModelCopy* c) { c->kernels.resize(2 + 10); }},
      {"kernel file one value short",
       [](frtest::ModelCopy* c) { c->kernels.resize(c->kernels.size() - 2); }},
      {"a group-0 kernel of side 15",
       [](frtest::ModelCopy* c) { c->kernels[2 + (7 + 441) * 2 + 10] = 15; }},
      {"a group-1 kernel of side 21",
       [](frtest::ModelCopy* c) { c->kernels[2 + 16 * (7 + 441) * 2 + 10] = 21; }},
      {"a negative side", [](frtest::ModelCopy* c) { c->kernels[2 + 11] = 0x80; }},
      {"basis one value short", [](frtest::ModelCopy* c) { c->basis.resize(c->basis.size() - 2); }},
      {"basis odd byte short", [](frtest::ModelCopy* c) { c->basis.resize(c->basis.size() - 1); }},
      {"empty basis", [](frtest::ModelCopy* c) { c->basis.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that damage does not add up.
    frtest::ModelCopy copy;
    c.spoil(&copy);
    const std::string dir = copy.Write();
    LogCapture log;
    EXPECT_EQ(caIF_InitFtsEx(1, dir.c_str()), 0);
    EXPECT_EQ(caIF_InitFtsEx(4, dir.c_str()), 0);
    EXPECT_EQ(m_bInitialize, 0);
    EXPECT_EQ(m_CGLParam, nullptr);
    // One line for each of the two attempts.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "caFR_interface|caIF_InitFtsEx : Fail to Initialize Bin File " + dir);
  }
  // Data after the sixth block is ignored.
  frtest::ModelCopy longer;
  // Two bytes make one whole extra 16-bit value.
  longer.basis.push_back(1);
  longer.basis.push_back(2);
  EXPECT_EQ(caIF_InitFtsEx(1, longer.Write().c_str()), 432);
}

TEST_F(FrModel, KernelRecordsKeepSideAndAuxiliaryValue) {
  ASSERT_EQ(caIF_InitFtsEx(1, frtest::ModelDir().c_str()), 432);
  for (int i = 0; i < FR_CGL_KERNELS; ++i) {
    // The 48 kernels lie in groups of 16 with one side per group; kernel 20, for instance, belongs
    // to group 1.
    EXPECT_EQ(m_CGLParam->kernel[i].nSize, kFrGroupSide[i / 16]);
    ASSERT_NE(m_CGLParam->kernel[i].pCoef, nullptr);
  }
  // The parameter block points at the compiled table itself rather than at a copy.
  EXPECT_EQ(m_CGLParam->pRectInfo, _ParamForCGL_m_gf_rect_info);
  EXPECT_EQ(m_CGLParam->pWeights[0], 36);
  EXPECT_EQ(std::string(m_CGLParam->szKernelPath), frtest::ModelDir() + LYNFACE_FR_KERNEL_FILE);
}

TEST_F(FrModel, ExtractionNeedsTheModuleAndAPicture) {
  uint8_t px[16] = {0};
  // The picture is valid here; the call must fail because no mode has been initialised.
  EXPECT_EQ(caIF_Extract_FeatureVector(px, 4, 4, 1, 1, 3, 1, 0, 0, nullptr), nullptr);
  ASSERT_EQ(caIF_InitFtsEx(3, nullptr), 140);
  EXPECT_EQ(caIF_Extract_FeatureVector(nullptr, 4, 4, 1, 1, 3, 1, 0, 0, nullptr), nullptr);
  EXPECT_EQ(caIF_Extract_FeatureVector(px, 0, 4, 1, 1, 3, 1, 0, 0, nullptr), nullptr);
  // A picture smaller than the crop is accepted as long as its sides are positive.
  EXPECT_NE(caIF_Extract_FeatureVector(px, 4, 4, 1, 1, 3, 1, 0, 0, nullptr), nullptr);
  // The application wrapper reads the eyes of an existing face only.
  FaceEngineInfo info{};
  caEyeROI eye{1, 1, 3, 1};
  info.nMaxFace = 1;
  info.nFaceNum = 1;
  info.pEye = &eye;
  EXPECT_NE(caApp_FtsExGetFeatureVector(px, 4, 4, &info, 0), nullptr);
  // With one face the valid index is 0; index 1 equals nFaceNum and would read behind the single
  // eye record.
  EXPECT_EQ(caApp_FtsExGetFeatureVector(px, 4, 4, &info, 1), nullptr);
  EXPECT_EQ(caApp_FtsExGetFeatureVector(px, 4, 4, &info, -1), nullptr);
}

}  // namespace

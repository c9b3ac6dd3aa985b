/*
 * Tests how an engine record is set up, emptied, resized and released through three layers of
 * calls: caFaceEngine works on the record alone, while caIF and caApp also manage process-wide
 * state such as the expression network and the working buffers. A record takes either a base form
 * or a core form, and the core form adds face identifiers, active flags and eye histories. The
 * last tests copy a core record into a final one with scaling. Since the network and buffers are
 * shared by the whole process, tests that depend on the network clear it first.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/fer_nn.h"
#include "engine/face_engine.h"
#include "engine/log.h"
#include "gaze/gaze_buffers.h"
#include "lynface/engine.h"
#include "track/track_shared.h"

namespace {

// A record as a caller provides it; the two closing fields carry values no
// lifecycle call may touch.
FaceEngineInfo Blank() {
  FaceEngineInfo info;
  // Release and re-init look at the pointers in the record, so they must start as null. memset
  // also clears padding bytes, which the memcmp in CoreInitCountsAndHistories reads.
  std::memset(&info, 0, sizeof info);
  info.nBeautyMode = 71;
  info.nBeautyLevel = 72;
  return info;
}

// Collects log lines for as long as it lives. The object registers its own address as the user
// pointer, so the destructor has to unregister it, or a later log call would write into a dead
// object.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() { lynface_log_set_callback(Collect, this); }
  ~LogCapture() { lynface_log_set_callback(nullptr, nullptr); }
  static void Collect(int prio, const char* tag, const char* text, void* user) {
    EXPECT_EQ(prio, LYNFACE_LOG_DEBUG) << text;
    EXPECT_STREQ(tag, "LYNFaceEngine");
    static_cast<LogCapture*>(user)->lines.push_back(text);
  }
};

// Each slot holds 8 ints, and the slot pointers must be valid before the call.
bool AllSlotsZero(int** slots, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 8; ++j)
      if (slots[i][j] != 0) return false;
  return true;
}

// Expects a record that came from Blank, because of the values 71 and 72, and that holds no faces
// yet. The two slot tables are checked with ASSERT because the loop below reads through them; a
// failed ASSERT leaves only this helper, not the calling test.
void ExpectBaseForm(const FaceEngineInfo& info) {
  EXPECT_NE(info.prcFace, nullptr);
  EXPECT_NE(info.pnAngle, nullptr);
  EXPECT_NE(info.pnConfidence, nullptr);
  EXPECT_NE(info.pnReserved, nullptr);
  EXPECT_NE(info.pEye, nullptr);
  EXPECT_NE(info.pbEyeFound, nullptr);
  EXPECT_NE(info.pMouthCorner, nullptr);
  EXPECT_NE(info.prcMouth, nullptr);
  EXPECT_NE(info.pptMouth, nullptr);
  ASSERT_NE(info.ppnExpression, nullptr);
  ASSERT_NE(info.ppnBlink, nullptr);
  for (int i = 0; i < info.nMaxFace; ++i) {
    EXPECT_NE(info.ppnExpression[i], nullptr) << i;
    EXPECT_NE(info.ppnBlink[i], nullptr) << i;
  }
  EXPECT_TRUE(AllSlotsZero(info.ppnExpression, info.nMaxFace));
  EXPECT_TRUE(AllSlotsZero(info.ppnBlink, info.nMaxFace));
  // These three belong to the core form and stay null in a base record.
  EXPECT_EQ(info.pbActive, nullptr);
  EXPECT_EQ(info.pnFaceID, nullptr);
  EXPECT_EQ(info.pEyeHistory, nullptr);
  EXPECT_EQ(info.nFaceNum, 0);
  EXPECT_EQ(info.nBeautyMode, 71);
  EXPECT_EQ(info.nBeautyLevel, 72);
}

// Looks at the pointers only; counts and settings may keep their values after a release.
void ExpectReleased(const FaceEngineInfo& info) {
  const void* ptrs[] = {info.prcFace,       info.pnAngle,  info.pnConfidence, info.pnReserved,
                        info.pEye,          info.pbEyeFound, info.pMouthCorner, info.prcMouth,
                        info.pptMouth,      info.ppnExpression, info.ppnBlink, info.pbActive,
                        info.pnFaceID,      info.pEyeHistory};
  for (size_t i = 0; i < sizeof ptrs / sizeof ptrs[0]; ++i) EXPECT_EQ(ptrs[i], nullptr) << i;
}

// The expression network is process-wide: start from a cleared one whatever
// ran before in this process.
void ClearNetwork() {
  if (g_FER_Init) caFER_NN_Clear();
}

using InitFn = int (*)(FaceEngineInfo*, int, int, int, int);
using ReleaseFn = int (*)(FaceEngineInfo*);

TEST(EngineLifecycle, BaseInitLimitsAndCoverage) {
  ClearNetwork();
  struct Case {
    const char* layer;
    InitFn init;
    ReleaseFn release;
    int maxFace, coverage, wantMax, wantCoverage;
  };
  // A face limit of zero or less becomes 3. The caFaceEngine layer cuts 50 down to 20, while caIF
  // keeps 50. Coverage 10 survives only in caFaceEngine and becomes 1 in the other two; 7 and -2
  // also become 1.
  const Case cases[] = {
      {"caIF", caIF_FaceEngineInit, caIF_FaceEngineRelease, 0, 0, 3, 0},
      {"caIF", caIF_FaceEngineInit, caIF_FaceEngineRelease, -5, 2, 3, 2},
      {"caIF", caIF_FaceEngineInit, caIF_FaceEngineRelease, 50, 3, 50, 3},
      {"caIF", caIF_FaceEngineInit, caIF_FaceEngineRelease, 1, 10, 1, 1},
      {"caIF", caIF_FaceEngineInit, caIF_FaceEngineRelease, 5, 7, 5, 1},
      {"caApp", caApp_FaceEngineInit, caApp_FaceEngineRelease, -1, 1, 3, 1},
      {"caApp", caApp_FaceEngineInit, caApp_FaceEngineRelease, 30, 10, 30, 1},
      {"caFaceEngine", caFaceEngine_Init, caFaceEngine_Release, 50, 10, 20, 10},
      {"caFaceEngine", caFaceEngine_Init, caFaceEngine_Release, 20, 7, 20, 1},
      {"caFaceEngine", caFaceEngine_Init, caFaceEngine_Release, 0, 3, 3, 3},
      {"caFaceEngine", caFaceEngine_Init, caFaceEngine_Release, 4, -2, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + " maxFace " + std::to_string(c.maxFace) +
                 " coverage " + std::to_string(c.coverage));
    FaceEngineInfo info = Blank();
    EXPECT_EQ(c.init(&info, 2, c.coverage, c.maxFace, 6), 1);
    EXPECT_EQ(info.nMaxFace, c.wantMax);
    EXPECT_EQ(info.nCoverage, c.wantCoverage);
    EXPECT_EQ(info.nFDMode, 2);
    EXPECT_EQ(info.nDetectInterval, 6);
    ExpectBaseForm(info);
    EXPECT_EQ(c.release(&info), 1);
    ExpectReleased(info);
    // Holds for all three layers: caIF and caApp clear the network they started, and caFaceEngine
    // never starts it.
    EXPECT_EQ(g_FER_Init, 0);
  }
}

TEST(EngineLifecycle, ExpressionNetworkFollowsTheInterfaceLayerOnly) {
  ClearNetwork();
  FaceEngineInfo info = Blank();
  caFaceEngine_Init(&info, 1, 0, 3, 1);
  EXPECT_EQ(g_FER_Init, 0);
  caFaceEngine_Release(&info);

  caIF_FaceEngineInit(&info, 1, 0, 3, 1);
  EXPECT_EQ(g_FER_Init, 1);
  EXPECT_EQ(g_w1_size, 50);
  EXPECT_EQ(g_w2_size, 20);
  EXPECT_EQ(g_w3_size, 4);
  EXPECT_NE(g_w1_int, nullptr);
  EXPECT_NE(g_w2_int, nullptr);
  EXPECT_NE(g_w3_int, nullptr);
  EXPECT_NE(g_pMaskedFT, nullptr);
  // The lower release leaves the shared network alone.
  FaceEngineInfo lower = Blank();
  // A second record goes through the lower layer while the first one still needs the network, so a
  // release that cleared shared state would be caught by the next check.
  caFaceEngine_Init(&lower, 1, 0, 3, 1);
  caFaceEngine_Release(&lower);
  EXPECT_EQ(g_FER_Init, 1);
  caIF_FaceEngineRelease(&info);
  EXPECT_EQ(g_FER_Init, 0);
  EXPECT_EQ(g_w1_int, nullptr);
  EXPECT_EQ(g_pMaskedFT, nullptr);
}

TEST(EngineLifecycle, LogLinesOfInitAndRelease) {
  // Clearing comes before the capture starts, so its own log line stays out of the list compared
  // below.
  ClearNetwork();
  FaceEngineInfo a = Blank(), b = Blank();
  LogCapture log;
  caApp_FaceEngineInit(&a, 1, 0, -5, 1);
  // The global keeps the limit as requested, -5, although the record itself falls back to 3.
  EXPECT_EQ(g_InitFaceMaxLimit, -5);
  caIF_FaceEngineInit(&b, 1, 0, 4, 1);  // the network is shared: already up
  // The network has no count of its users: releasing b clears it while a is still set up, which is
  // why the release of a then logs a failure.
  caIF_FaceEngineRelease(&b);
  caApp_FaceEngineRelease(&a);  // second clear of the shared network
  caIF_FaceEngineCoreInit(&b, 0);
  caIF_FaceEngineCoreInit(&b, 3);
  caIF_FaceEngineCoreRelease(&b);
  // The lower layer writes no log lines.
  caFaceEngine_Init(&b, 1, 0, 4, 1);
  caFaceEngine_CoreInit(&a, 1);
  caFaceEngine_Release(&b);
  caFaceEngine_CoreRelease(&a);
  // The caApp init passes through caIF, so its lines carry the caIF name. The core init with count
  // 0 stops after its start line, and the one with count 3 ends with 12, four faces for each unit.
  const std::vector<std::string> want = {
      "__CA__TRACK__INFO : v1.3.01, 2016.07.29",
      "caIF_FaceEngineInit : start\n",
      "caFER_NN_Init : INIT FER Engine SUCCESS",
      "caIF_FaceEngineInit : FE INIT with iFacemaxNum -5 ",
      "caIF_FaceEngineInit : start\n",
      "caFER_NN_Init : INIT FER Engine FAIL, Already initialized",
      "caIF_FaceEngineInit : FE INIT with iFacemaxNum 4 ",
      "caFER_NN_Clear : Clear FER Engine SUCCESS",
      "caFER_NN_Clear : Clear FER Engine FAIL, Already released",
      "caIF_FaceEngineCoreInit : start\n",
      "caIF_FaceEngineCoreInit : start\n",
      "caIF_FaceEngineCoreInit : END 12\n",
  };
  EXPECT_EQ(log.lines, want);
}

TEST(EngineLifecycle, CoreInitCountsAndHistories) {
  FaceEngineInfo info = Blank();
  info.nDetectInterval = 9;
  info.nCoverage = 2;
  info.nFDMode = 3;
  const FaceEngineInfo before = info;
  EXPECT_EQ(caIF_FaceEngineCoreInit(&info, 0), 0);
  EXPECT_EQ(caFaceEngine_CoreInit(&info, -1), 0);
  // A refused count must leave the record as it was, byte for byte, so a caller can go on using
  // what it held before.
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(caApp_FaceEngineCoreInit(&info, 0), 1);  // the application layer always says 1

  EXPECT_EQ(caIF_FaceEngineCoreInit(&info, 2), 1);
  // The count is in units of four faces, so 2 gives 8 slots. Interval, coverage and mode are not
  // arguments of this call and keep the values set above.
  EXPECT_EQ(info.nMaxFace, 8);
  EXPECT_EQ(info.nFaceNum, 0);
  EXPECT_EQ(info.nDetectInterval, 9);
  EXPECT_EQ(info.nCoverage, 2);
  EXPECT_EQ(info.nFDMode, 3);
  EXPECT_EQ(info.pnReserved, nullptr);
  ASSERT_NE(info.pEyeHistory, nullptr);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(info.pEyeHistory[i].nCapacity, 7);
    EXPECT_EQ(info.pEyeHistory[i].nCount, 0);
    ASSERT_NE(info.pEyeHistory[i].pEntry, nullptr);
    // Writing the last entry makes AddressSanitizer report a history allocated with fewer than 7
    // entries.
    info.pEyeHistory[i].pEntry[6].rightY = i;  // all seven entries are there
    EXPECT_NE(info.ppnBlink[i], nullptr);
    EXPECT_NE(info.ppnExpression[i], nullptr);
  }
  EXPECT_NE(info.pbActive, nullptr);
  EXPECT_NE(info.pnFaceID, nullptr);
  EXPECT_EQ(caIF_FaceEngineCoreRelease(&info), 1);
  ExpectReleased(info);
  EXPECT_EQ(caIF_FaceEngineCoreRelease(&info), 1);
  EXPECT_EQ(info.nBeautyMode, 71);
}

TEST(EngineLifecycle, ReInitEmptiesButKeepsTheBuffers) {
  FaceEngineInfo base = Blank();
  caIF_FaceEngineInit(&base, 1, 0, 4, 1);
  // The addresses are kept to show that re-init clears the buffers in place; a caller may hold on
  // to these pointers across the call.
  int* blink2 = base.ppnBlink[2];
  int* expr3 = base.ppnExpression[3];
  caFaceROI* faces = base.prcFace;
  base.nFaceNum = 4;
  base.prcFace[3] = {1, 2, 3, 4};
  base.pnReserved[0] = 5;
  base.pEye[1].rightY = 6;
  base.pMouthCorner[2].leftX = 7;
  base.pptMouth[3].y = 8;
  base.ppnBlink[2][7] = 9;
  base.ppnExpression[3][0] = 10;
  EXPECT_EQ(caApp_FaceEngineReInit(&base), 1);
  EXPECT_EQ(g_InitFaceMaxLimit, 0);
  EXPECT_EQ(base.nFaceNum, 0);
  EXPECT_EQ(base.ppnBlink[2], blink2);
  EXPECT_EQ(base.ppnExpression[3], expr3);
  EXPECT_EQ(base.prcFace, faces);
  EXPECT_EQ(base.prcFace[3].height, 0);
  EXPECT_EQ(base.pnReserved[0], 0);
  EXPECT_EQ(base.pEye[1].rightY, 0);
  EXPECT_EQ(base.pMouthCorner[2].leftX, 0);
  EXPECT_EQ(base.pptMouth[3].y, 0);
  EXPECT_TRUE(AllSlotsZero(base.ppnBlink, 4));
  EXPECT_TRUE(AllSlotsZero(base.ppnExpression, 4));
  caIF_FaceEngineRelease(&base);

  FaceEngineInfo core = Blank();
  caFaceEngine_CoreInit(&core, 1);
  caEyeROI* entries = core.pEyeHistory[1].pEntry;
  core.nFaceNum = 2;
  core.pnFaceID[1] = 12;
  core.pbActive[0] = 1;
  // Damages the history header but keeps the entry pointer, which the release still has to free.
  // Re-init must write the capacity back to 7, not just zero the counters.
  core.pEyeHistory[1] = {3, entries, 5, 6};
  entries[6].leftX = 13;
  // Slot 3 lies beyond the face count of 2, so this checks that clearing covers the whole capacity
  // and not only the faces in use.
  core.ppnBlink[3][1] = 14;
  EXPECT_EQ(caApp_FaceEngineCoreReInit(&core), 1);
  EXPECT_EQ(core.nFaceNum, 0);
  EXPECT_EQ(core.pnFaceID[1], 0);
  EXPECT_EQ(core.pbActive[0], 0);
  EXPECT_EQ(core.pEyeHistory[1].pEntry, entries);
  EXPECT_EQ(core.pEyeHistory[1].nCapacity, 7);
  EXPECT_EQ(core.pEyeHistory[1].nCount, 0);
  EXPECT_EQ(core.pEyeHistory[1].nUnused, 0);
  EXPECT_EQ(entries[6].leftX, 0);
  EXPECT_TRUE(AllSlotsZero(core.ppnBlink, 4));
  caFaceEngine_CoreRelease(&core);
}

TEST(EngineLifecycle, ReInitLimitFaceReallocatesEverySlot) {
  EXPECT_EQ(caIF_FaceEngineReInitLimitFace(nullptr, 5), 0);
  struct Case {
    int limit, want;
  };
  // The sizes go 6, 3, 3, 1, 12, 2, so the buffers both shrink and grow. The step to 12 cannot be
  // served by the buffers of any earlier size.
  const Case cases[] = {{0, 3}, {-4, 3}, {1, 1}, {12, 12}, {2, 2}};
  FaceEngineInfo info = Blank();
  caIF_FaceEngineInit(&info, 1, 0, 6, 1);
  // A count above zero lets the first pass show that resizing also drops the faces, since
  // ExpectBaseForm wants 0.
  info.nFaceNum = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(caIF_FaceEngineReInitLimitFace(&info, c.limit), 1);
    EXPECT_EQ(info.nMaxFace, c.want);
    ExpectBaseForm(info);
    // Every slot of the new size is usable (AddressSanitizer checks the end).
    info.prcFace[c.want - 1].height = 1;
    info.pptMouth[c.want - 1].y = 1;
    info.ppnExpression[c.want - 1][7] = 1;
    info.ppnBlink[c.want - 1][7] = 1;
  }
  caIF_FaceEngineRelease(&info);
  ExpectReleased(info);
}

TEST(EngineLifecycle, ReleaseFreesTheWorkingBuffersAndIsHarmlessTwice) {
  FaceEngineInfo info = Blank();
  caApp_FaceEngineInit(&info, 1, 0, 3, 1);
  // Stands in for the buffers that detection and tracking would leave behind. They come from
  // malloc because the caApp release takes them over and frees them; the sizes are set to non-zero
  // values so that their reset can be seen.
  g_pRotGray = static_cast<unsigned char*>(std::malloc(16));
  g_ppRotYUV420 = static_cast<unsigned char**>(std::malloc(3 * sizeof(unsigned char*)));
  for (int i = 0; i < 3; ++i) g_ppRotYUV420[i] = static_cast<unsigned char*>(std::malloc(24));
  g_pExtendedY = static_cast<unsigned char*>(std::malloc(16));
  Left_Rotation_LUT = static_cast<int*>(std::malloc(8 * sizeof(int)));
  Right_Rotation_LUT = static_cast<int*>(std::malloc(8 * sizeof(int)));
  g_hashingorder = static_cast<int*>(std::malloc(4 * sizeof(int)));
  src_w = 4;
  src_h = 4;
  dst_w = 5;
  dst_h = 6;
  g_InitImageSize = 16;

  // The lower release frees only the record.
  FaceEngineInfo lower = Blank();
  caFaceEngine_Init(&lower, 1, 0, 3, 1);
  caFaceEngine_Release(&lower);
  ExpectReleased(lower);
  EXPECT_NE(g_pRotGray, nullptr);
  EXPECT_EQ(dst_w, 5);

  EXPECT_EQ(caApp_FaceEngineRelease(&info), 1);
  ExpectReleased(info);
  EXPECT_EQ(g_pRotGray, nullptr);
  EXPECT_EQ(g_ppRotYUV420, nullptr);
  EXPECT_EQ(g_pExtendedY, nullptr);
  EXPECT_EQ(Left_Rotation_LUT, nullptr);
  EXPECT_EQ(Right_Rotation_LUT, nullptr);
  EXPECT_EQ(g_hashingorder, nullptr);
  EXPECT_EQ(src_w + src_h + dst_w + dst_h, 0);
  EXPECT_EQ(g_InitImageSize, 0);

  // Repeated releases run on null pointers and still return 1, in each layer and also through the
  // core call on a record that had the base form.
  EXPECT_EQ(caApp_FaceEngineRelease(&info), 1);
  EXPECT_EQ(caIF_FaceEngineRelease(&info), 1);
  EXPECT_EQ(caFaceEngine_Release(&info), 1);
  EXPECT_EQ(caApp_FaceEngineCoreRelease(&info), 1);
  ExpectReleased(info);
}

// A core record with faces whose fields are all distinct, for the final
// arrangement.
struct CoreFixture {
  FaceEngineInfo core = Blank(), final = Blank();
  CoreFixture(int coreCount, int finalCount) {
    caFaceEngine_CoreInit(&core, coreCount);
    caFaceEngine_CoreInit(&final, finalCount);
  }
  ~CoreFixture() {
    caFaceEngine_CoreRelease(&core);
    caFaceEngine_CoreRelease(&final);
  }
  // Appends a face without checking the capacity, so a test may add at most four times the count
  // given for core. Odd and negative values are mixed in so that rounding while scaling becomes
  // visible.
  void AddFace(int id, int base) {
    const int i = core.nFaceNum++;
    core.prcFace[i] = {base, -base - 1, 2 * base, 3};
    core.pEye[i] = {base + 1, -7, base + 2, 9};
    core.pptMouth[i] = {-1, base + 3};
    core.prcMouth[i] = {base + 4, 5, -6, 7};
    core.pMouthCorner[i] = {base + 5, 11, -13, base};
    core.pnAngle[i] = 45;
    core.pnConfidence[i] = -base;
    core.pnFaceID[i] = id;
    core.pbEyeFound[i] = 1;
    core.pbActive[i] = 1;
    core.pEyeHistory[i].nCount = 3;
    for (int e = 0; e < 7; ++e) core.pEyeHistory[i].pEntry[e] = {id, e, base, -e};
  }
};

// Multiplies by 16384 / 32768 and rounds down: -13 becomes -6.5 and then -7, where a division by 2
// would give -6. The product is formed in 64 bits so that large coordinates do not overflow.
int Half(int v) { return static_cast<int>((static_cast<long long>(v) * 16384) >> 15); }

TEST(EngineFinalArrange, CopiesPublishedFacesScaled) {
  CoreFixture f(1, 1);
  f.AddFace(5, 101);
  f.AddFace(101, 20);  // identifiers above 99 are not published
  f.AddFace(99, -33);
  // A stale count, which the arrangement must replace rather than add to.
  f.final.nFaceNum = 4;
  EXPECT_EQ(caFaceEngine_FinalArrange(&f.core, 16384, &f.final), 1);
  ASSERT_EQ(f.final.nFaceNum, 2);
  // Final slot 1 comes from core slot 2, because the face with identifier 101 is skipped and the
  // gap is closed.
  const int from[2] = {0, 2};
  for (int k = 0; k < 2; ++k) {
    const int i = from[k];
    SCOPED_TRACE(k);
    const caFaceROI& a = f.core.prcFace[i];
    const caFaceROI& b = f.final.prcFace[k];
    EXPECT_EQ(b.x, Half(a.x));
    EXPECT_EQ(b.y, Half(a.y));
    EXPECT_EQ(b.width, Half(a.width));
    EXPECT_EQ(b.height, Half(a.height));
    EXPECT_EQ(f.final.pEye[k].leftX, Half(f.core.pEye[i].leftX));
    EXPECT_EQ(f.final.pEye[k].leftY, Half(f.core.pEye[i].leftY));
    EXPECT_EQ(f.final.pEye[k].rightY, Half(f.core.pEye[i].rightY));
    EXPECT_EQ(f.final.pptMouth[k].x, -1);  // halved towards minus infinity
    EXPECT_EQ(f.final.pptMouth[k].y, Half(f.core.pptMouth[i].y));
    EXPECT_EQ(f.final.prcMouth[k].width, -3);
    EXPECT_EQ(f.final.prcMouth[k].x, Half(f.core.prcMouth[i].x));
    EXPECT_EQ(f.final.pMouthCorner[k].rightX, -7);
    EXPECT_EQ(f.final.pMouthCorner[k].rightY, Half(f.core.pMouthCorner[i].rightY));
    // Angle, confidence and identifier are no coordinates and pass through unscaled.
    EXPECT_EQ(f.final.pnAngle[k], 45);
    EXPECT_EQ(f.final.pnConfidence[k], f.core.pnConfidence[i]);
    EXPECT_EQ(f.final.pnFaceID[k], f.core.pnFaceID[i]);
    EXPECT_EQ(f.final.pbEyeFound[k], 1);
    EXPECT_EQ(f.final.pbActive[k], 0);  // not copied
    EXPECT_EQ(f.final.pEyeHistory[k].nCount, 3);
    EXPECT_EQ(f.final.pEyeHistory[k].nCapacity, 7);
    // The entries are copied into the final record's own buffer, so each record can free its own.
    // They keep core coordinates: the comparison below expects them unscaled.
    EXPECT_NE(f.final.pEyeHistory[k].pEntry, f.core.pEyeHistory[i].pEntry);
    EXPECT_EQ(std::memcmp(f.final.pEyeHistory[k].pEntry, f.core.pEyeHistory[i].pEntry,
                          7 * sizeof(caEyeROI)),
              0);
  }
  // Scale 1.0 copies unchanged, including negative and large coordinates.
  f.core.prcFace[0].x = 40000;
  // The value 40000 lies outside the signed 16-bit range, so a coordinate narrowed on the way
  // would show. Scale 32768 stands for 1.0.
  f.core.prcFace[0].y = -40000;
  caFaceEngine_FinalArrange(&f.core, 32768, &f.final);
  EXPECT_EQ(f.final.prcFace[0].x, 40000);
  EXPECT_EQ(f.final.prcFace[0].y, -40000);
}

TEST(EngineFinalArrange, EmptyCoreClearsFinal) {
  CoreFixture f(1, 1);
  f.AddFace(3, 10);
  // Fills the final record first, with x = 10 and identifier 3, so that the zeros expected later
  // prove a clearing and not just untouched memory.
  caFaceEngine_FinalArrange(&f.core, 32768, &f.final);
  ASSERT_EQ(f.final.nFaceNum, 1);
  f.core.nFaceNum = 0;
  EXPECT_EQ(caFaceEngine_FinalArrange(&f.core, 32768, &f.final), 1);
  EXPECT_EQ(f.final.nFaceNum, 0);
  EXPECT_EQ(f.final.prcFace[0].x, 0);
  EXPECT_EQ(f.final.pnFaceID[0], 0);
  EXPECT_EQ(f.final.pEyeHistory[0].nCount, 0);
  EXPECT_EQ(f.final.pEyeHistory[0].pEntry[6].leftX, 0);
}

TEST(EngineFinalArrange, SmallerFinalKeepsTheFirstFaces) {
  CoreFixture f(2, 1);  // 8 core slots, 4 final slots
  for (int i = 0; i < 6; ++i) f.AddFace(10 + i, i);
  EXPECT_EQ(caFaceEngine_FinalArrange(&f.core, 32768, &f.final), 1);
  ASSERT_EQ(f.final.nFaceNum, 4);
  // Identifiers 10 to 13 arrive in core order; the faces with 14 and 15 find no slot and are
  // dropped, while the call still returns 1.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.final.pnFaceID[k], 10 + k);
}

}  // namespace

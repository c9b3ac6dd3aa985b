// The compiled-in face table, the file layout and the window check.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/face/fd_cascade.h"
#include "detect/feature/ed_eye.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/log.h"
#include "tests/support/fd_test_cascade.h"

using namespace fdtest;

TEST(FdCascadeTable, BuiltInTableHasTheDetectorShape) {
  ASSERT_EQ(g_fd_face_cascade_size, FD_FILE_SIZE);
  EXPECT_EQ(FD_FILE_SIZE, 351980u);
  const FdCascade* c = fd_cascade_builtin();
  const int sizes[4] = {24, 50, 170, 440}, thr[4] = {1609, 1942, 2904, 7122};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(c->stage_size[s], sizes[s]);
    EXPECT_EQ(c->threshold[s], thr[s]);
  }
  for (int k = 0; k < FD_NFEATURE; ++k) {
    EXPECT_GE(c->col[k], 1);
    EXPECT_LE(c->col[k], 20);
    EXPECT_GE(c->row[k], 1);
    EXPECT_LE(c->row[k], 22);
  }
  EXPECT_EQ(0, std::memcmp(g_FaceMeanMCT, c->mean, sizeof(g_FaceMeanMCT)));
}

TEST(FdCascadeTable, ParseChecksSizeStagesAndPositions) {
  std::vector<uint8_t> file(g_fd_face_cascade_data, g_fd_face_cascade_data + g_fd_face_cascade_size);
  FdCascade c;
  ASSERT_EQ(fd_cascade_parse(file.data(), file.size(), &c), 1);
  // Written back in the file layout, the bytes are the same.
  std::vector<uint8_t> again(FD_FILE_SIZE, 0xEE);
  fd_cascade_serialize(&c, again.data());
  EXPECT_EQ(again, file);

  EXPECT_EQ(fd_cascade_parse(file.data(), file.size() - 1, &c), 0);
  EXPECT_EQ(fd_cascade_parse(nullptr, file.size(), &c), 0);
  struct Corrupt { size_t at; uint8_t value; } bad[] = {
      {FD_FILE_ROWS + 5, 24},            // row outside the window
      {FD_FILE_COLS + 683, 22},          // column outside the window
      {FD_FILE_STAGES + 3, 0x80},        // negative stage size
      {FD_FILE_STAGES + 4 * 3 + 1, 2},   // last stage of 696 features: too many in all
      {FD_FILE_MEAN + 2 * 527 + 1, 2},   // mean-face code of 512 or more: past every cost table
  };
  for (const Corrupt& b : bad) {
    std::vector<uint8_t> f = file;
    f[b.at] = b.value;
    EXPECT_EQ(fd_cascade_parse(f.data(), f.size(), &c), 0) << b.at;
  }
  // Mean-face codes: 510 is the largest census code, 511 is none.
  for (int code : {510, 511}) {
    std::vector<uint8_t> f = file;
    f[FD_FILE_MEAN + 2 * 300] = code & 255;
    f[FD_FILE_MEAN + 2 * 300 + 1] = code >> 8;
    EXPECT_EQ(fd_cascade_parse(f.data(), f.size(), &c), code == 510 ? 1 : 0) << code;
  }
}

TEST(FdCascadeTable, WindowCheckReportsTheStageReached) {
  const int sizes[4] = {1, 1, 1, 1}, thr[4] = {10, 10, 10, 10};
  auto c = MakeCascade({{1, 1}, {2, 1}, {3, 1}, {4, 1}}, sizes, thr, 5);
  ScopedCascade use(c.get());
  std::vector<uint16_t> win(FD_WIN_W * FD_WIN_H, 3);
  EXPECT_EQ(fd_clip(win.data()), 5);  // all stages pass: the last stage's sum
  c->cost[2][3] = 11;
  EXPECT_EQ(fd_clip(win.data()), 11);  // stage 2 fails: its sum
  c->cost[0][3] = 11;
  EXPECT_EQ(fd_clip(win.data()), 0);  // the first stage fails
  EXPECT_EQ(fd_clip(nullptr), 0);
}

namespace {

// Collects the error lines of the log while alive.
struct LogLines {
  LogLines() { lynface_log_set_callback(&LogLines::Take, this); }
  ~LogLines() { lynface_log_set_callback(nullptr, nullptr); }
  static void Take(int priority, const char*, const char* text, void* user) {
    if (priority >= LYNFACE_LOG_ERROR) static_cast<LogLines*>(user)->text += std::string(text) + "\n";
  }
  std::string text;
};

}  // namespace

TEST(BuiltInTables, AFailedCheckIsNamedAndTheDetectorRejectsEverything) {
  // The table is loaded as the built-in one is: the log line names the check
  // that failed (not the size, which is right), and the stand-in cascade
  // rejects every window.
  const std::vector<uint8_t> file(g_fd_face_cascade_data,
                                  g_fd_face_cascade_data + g_fd_face_cascade_size);
  struct Corrupt { size_t at; uint8_t value; const char* says; } bad[] = {
      {FD_FILE_ROWS + 5, 24, "feature 5 at row 24, column"},
      {FD_FILE_STAGES + 4 * 2 + 3, 0x80, "stage 2 has -2147483478 features (0..684 allowed)"},
      {FD_FILE_STAGES + 4 * 3 + 1, 2, "stage 3 has 696 features (0..684 allowed)"},
      {FD_FILE_STAGES, 255, "the stages have 915 features in all, more than 684"},
      {FD_FILE_MEAN + 2 * 527 + 1, 2, "mean-face code"},
  };
  for (const Corrupt& b : bad) {
    std::vector<uint8_t> f = file;
    f[b.at] = b.value;
    FdCascade c;
    LogLines log;
    EXPECT_EQ(fd_cascade_load(f.data(), f.size(), "built-in", &c), 0) << b.says;
    EXPECT_NE(log.text.find("fd_cascade : built-in face table is invalid: "), std::string::npos)
        << log.text;
    EXPECT_NE(log.text.find(b.says), std::string::npos) << log.text;
    EXPECT_EQ(c.stage_size[0], 1);
    EXPECT_EQ(c.threshold[0], -1);
  }
  {
    FdCascade c;
    LogLines log;
    EXPECT_EQ(fd_cascade_load(file.data(), file.size() - 20, "built-in", &c), 0);
    EXPECT_NE(log.text.find("351960 bytes, expected 351980"), std::string::npos) << log.text;
  }
  // The eye table likewise, where it used to fall back without a word.
  const std::vector<unsigned char> eyes(g_ed_eyeTableData, g_ed_eyeTableData + g_ed_eyeTableSize);
  struct EyeCorrupt { size_t at; unsigned char value; const char* says; } eyeBad[] = {
      {0, 14, "feature 0 at row 14"},
      {2 * 2 * kEdFeatures, 23, "stage sizes 23, 36, 100, expected 22, 36, 100"},
  };
  for (const EyeCorrupt& b : eyeBad) {
    std::vector<unsigned char> f = eyes;
    f[b.at] = b.value;
    ed_EyeClassifier c;
    LogLines log;
    EXPECT_EQ(ed_classifierLoad(f.data(), f.size(), "built-in", &c), 0);
    EXPECT_NE(log.text.find("ed_classifier : built-in eye table is invalid: "), std::string::npos)
        << log.text;
    EXPECT_NE(log.text.find(b.says), std::string::npos) << log.text;
  }
  // The shipped tables pass, and the engine says so.
  LogLines log;
  EXPECT_EQ(fd_cascade_builtin_ok(), 1);
  EXPECT_EQ(ed_classifierBuiltinOk(), 1);
  EXPECT_EQ(caFaceEngine_TablesUsable(), 1);
  EXPECT_EQ(log.text, "");
}

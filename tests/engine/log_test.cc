/*
 * Two tests compare the exact output of the log macros, first as delivered to a callback and then
 * as printed on stderr. The callback and the stderr threshold are process-wide, so each test
 * resets what it changed before the next one runs.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace {
struct Line {
  int prio;
  std::string tag, text;
};
void Collect(int prio, const char* tag, const char* text, void* user) {
  static_cast<std::vector<Line>*>(user)->push_back({prio, tag, text});
}
}  // namespace

TEST(Log, CallbackReceivesEveryLineFormatted) {
  std::vector<Line> lines;
  lynface_log_set_callback(Collect, &lines);
  LOGD("fd_find : Memory Alloc Fail");
  LOGE_TAG("itf_trackFT", "%s : %d faces\n", "itf_trackFT_Run", 3);
  // The callback still points at the local vector, so it is removed before the vector goes away.
  lynface_log_set_callback(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].prio, LYNFACE_LOG_DEBUG);
  EXPECT_EQ(lines[0].tag, "LYNFaceEngine");
  EXPECT_EQ(lines[0].text, "fd_find : Memory Alloc Fail");
  EXPECT_EQ(lines[1].prio, LYNFACE_LOG_ERROR);
  EXPECT_EQ(lines[1].tag, "itf_trackFT");
  EXPECT_EQ(lines[1].text, "itf_trackFT_Run : 3 faces\n");
}

TEST(Log, StderrThresholdFiltersByPriority) {
  int old = lynface_log_set_priority(LYNFACE_LOG_ERROR);
  EXPECT_FALSE(lf_log_enabled(LYNFACE_LOG_DEBUG));
  EXPECT_TRUE(lf_log_enabled(LYNFACE_LOG_ERROR));
  testing::internal::CaptureStderr();
  LOGD("hidden : x");
  LOGE("shown : %d", 5);
  std::string err = testing::internal::GetCapturedStderr();
  // The stderr line ends in a newline although the format string has none; callback text gets no
  // such addition.
  EXPECT_EQ(err, "E/LYNFaceEngine: shown : 5\n");
  lynface_log_set_priority(LYNFACE_LOG_DEBUG);
  EXPECT_TRUE(lf_log_enabled(LYNFACE_LOG_DEBUG));
  lynface_log_set_priority(old);
}

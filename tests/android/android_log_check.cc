// Runs the log layer's Android branch (built with -D__ANDROID__ and the
// stand-in <android/log.h> of this folder): lines reach __android_log_write
// with the Android priority numbers, the tag and the text; the threshold and
// an installed callback act as elsewhere; the version record says android.
// Exit status 0 when all holds (scripts/test_arm.sh runs it under emulation).
#include <android/log.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/log.h"
#include "lynface/engine.h"

namespace {
struct Line {
  int prio;
  std::string tag, text;
};
std::vector<Line> g_lines;
int g_failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++g_failures;
  }
}
}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  g_lines.push_back({prio, tag, text});
  return 1;
}

int main() {
  lynface_log_set_priority(LYNFACE_LOG_ERROR);
  lf_log(LYNFACE_LOG_ERROR, LF_TAG_ENGINE, "%s : %s", "fd_find", "Memory Alloc Fail");
  lf_log(LYNFACE_LOG_DEBUG, LF_TAG_ENGINE, "below the threshold");
  Expect(g_lines.size() == 1, "one line at the default threshold");
  Expect(!g_lines.empty() && g_lines[0].prio == ANDROID_LOG_ERROR, "error priority is ANDROID_LOG_ERROR");
  Expect(!g_lines.empty() && g_lines[0].tag == "LYNFaceEngine", "engine tag");
  Expect(!g_lines.empty() && g_lines[0].text == "fd_find : Memory Alloc Fail", "text as formatted");

  lynface_log_set_priority(LYNFACE_LOG_DEBUG);
  lf_log(LYNFACE_LOG_DEBUG, "itf_trackFT", "debug %d", 3);
  lf_log(LYNFACE_LOG_WARN, "trace_JNI", "warn");
  Expect(g_lines.size() == 3, "debug and warn lines after lowering the threshold");
  Expect(g_lines.size() == 3 && g_lines[1].prio == ANDROID_LOG_DEBUG && g_lines[1].tag == "itf_trackFT" &&
             g_lines[1].text == "debug 3",
         "debug line");
  Expect(g_lines.size() == 3 && g_lines[2].prio == ANDROID_LOG_WARN, "warn priority");

  static int called = 0;
  lynface_log_set_callback([](int, const char*, const char*, void*) { ++called; }, nullptr);
  lf_log(LYNFACE_LOG_ERROR, LF_TAG_ENGINE, "to the callback");
  lynface_log_set_callback(nullptr, nullptr);
  Expect(called == 1 && g_lines.size() == 3, "a callback takes the line instead of the Android log");

  Expect(std::strcmp(caFaceEngine_Platform, "android") == 0, "version record names the android platform");
  std::printf("android log branch: %s (%zu lines)\n", g_failures ? "FAILED" : "ok", g_lines.size());
  return g_failures ? 1 : 0;
}

#include "engine/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#if defined(__ANDROID__)
#include <android/log.h>
#endif

namespace {

// Lines may come from the face search's worker threads, so the lazily read
// threshold is an atomic (every thread that finds it unset reads the same
// environment value).
std::atomic<int> g_threshold{-1};  // -1: not read from the environment yet
// The callback pair is set by the application while lines may come from any
// thread: it is read and written under its own small lock (never the API
// lock, which the face search's caller holds while its workers log).
std::mutex g_callback_mutex;
lynface_log_callback g_callback = nullptr;
void* g_callback_user = nullptr;
std::atomic<bool> g_have_callback{false};

int ThresholdFromEnv() {
  const char* v = std::getenv("LYNFACE_LOG");
  if (!v || !*v) return LYNFACE_LOG_ERROR;
  struct { const char* name; int prio; } names[] = {
      {"debug", LYNFACE_LOG_DEBUG}, {"info", LYNFACE_LOG_INFO},
      {"warn", LYNFACE_LOG_WARN},   {"error", LYNFACE_LOG_ERROR},
      {"silent", LYNFACE_LOG_SILENT}};
  for (const auto& n : names)
    if (strcasecmp(v, n.name) == 0) return n.prio;
  return LYNFACE_LOG_ERROR;
}

int Threshold() {
  int t = g_threshold.load(std::memory_order_relaxed);
  if (t < 0) {
    int expected = -1;
    g_threshold.compare_exchange_strong(expected, ThresholdFromEnv(), std::memory_order_relaxed);
    t = g_threshold.load(std::memory_order_relaxed);
  }
  return t;
}

#if !defined(__ANDROID__)
char Letter(int prio) {
  if (prio <= LYNFACE_LOG_DEBUG) return 'D';
  if (prio == LYNFACE_LOG_INFO) return 'I';
  if (prio == LYNFACE_LOG_WARN) return 'W';
  return 'E';
}
#endif

}  // namespace

extern "C" {

int lf_fail_reason(char* why, size_t why_size, const char* fmt, ...) {
  if (why && why_size > 0) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, why_size, fmt, ap);
    va_end(ap);
  }
  return 0;
}

int lf_log_enabled(int priority) {
  return g_have_callback.load(std::memory_order_relaxed) || priority >= Threshold();
}

void lf_log(int priority, const char* tag, const char* fmt, ...) {
  if (!lf_log_enabled(priority)) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  lynface_log_callback cb = nullptr;
  void* user = nullptr;
  if (g_have_callback.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_callback_mutex);
    cb = g_callback;
    user = g_callback_user;
  }
  if (cb) {
    cb(priority, tag, buf, user);
    return;
  }
#if defined(__ANDROID__)
  __android_log_write(priority, tag, buf);
#else
  size_t n = std::strlen(buf);
  bool nl = n > 0 && buf[n - 1] == '\n';
  std::fprintf(stderr, "%c/%s: %s%s", Letter(priority), tag, buf, nl ? "" : "\n");
#endif
}

int lynface_log_set_priority(int priority) {
  const int old = Threshold();
  g_threshold.store(priority, std::memory_order_relaxed);
  return old;
}

int lynface_log_get_priority(void) { return Threshold(); }

void lynface_log_set_callback(lynface_log_callback cb, void* user) {
  std::lock_guard<std::mutex> lock(g_callback_mutex);
  g_callback = cb;
  g_callback_user = user;
  g_have_callback.store(cb != nullptr, std::memory_order_release);
}

}  // extern "C"

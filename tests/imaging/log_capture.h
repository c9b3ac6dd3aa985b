// Collects the log lines written while an object of LogCapture lives.
#ifndef LYNFACE_TESTS_IMAGING_LOG_CAPTURE_H
#define LYNFACE_TESTS_IMAGING_LOG_CAPTURE_H

#include <string>
#include <vector>

#include "lynface/log.h"

struct LogLine {
  int prio;
  std::string text;
};

class LogCapture {
 public:
  // The callback holds this object's address, hence the deleted copies. The destructor sets a null
  // callback instead of an earlier one, so captures must not overlap.
  LogCapture() { lynface_log_set_callback(&LogCapture::Collect, this); }
  ~LogCapture() { lynface_log_set_callback(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<LogLine>& lines() const { return lines_; }

 private:
  static void Collect(int prio, const char*, const char* text, void* self) {
    // Storing into a std::string copies the text, so the line outlives the call.
    static_cast<LogCapture*>(self)->lines_.push_back({prio, text});
  }
  std::vector<LogLine> lines_;
};

#endif

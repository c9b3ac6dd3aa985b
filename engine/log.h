// Internal logging entry point. Every message of the engine is written as
// "function : text", exactly as the module defines it, through lf_log.
#ifndef LYNFACE_ENGINE_LOG_H
#define LYNFACE_ENGINE_LOG_H

#include <stddef.h>

#include "lynface/log.h"

#ifdef __cplusplus
extern "C" {
#endif

// printf-style; the text is formatted once and handed to the sink.
void lf_log(int priority, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Cheap test so that callers can skip building expensive messages.
int lf_log_enabled(int priority);

// Writes why a parse failed into why[0..why_size) (printf-style; nothing
// when why is null or why_size 0) and returns 0, so that a parser can
// `return lf_fail_reason(why, why_size, ...);`.
int lf_fail_reason(char* why, size_t why_size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#define LF_TAG_ENGINE "LYNFaceEngine"

#define LOGD(...) lf_log(LYNFACE_LOG_DEBUG, LF_TAG_ENGINE, __VA_ARGS__)
#define LOGI(...) lf_log(LYNFACE_LOG_INFO, LF_TAG_ENGINE, __VA_ARGS__)
#define LOGW(...) lf_log(LYNFACE_LOG_WARN, LF_TAG_ENGINE, __VA_ARGS__)
#define LOGE(...) lf_log(LYNFACE_LOG_ERROR, LF_TAG_ENGINE, __VA_ARGS__)

#define LOGD_TAG(tag, ...) lf_log(LYNFACE_LOG_DEBUG, tag, __VA_ARGS__)
#define LOGE_TAG(tag, ...) lf_log(LYNFACE_LOG_ERROR, tag, __VA_ARGS__)

#endif

/* Log layer: every line of the engine goes through here.
 *
 * On Android the lines go to the Android log. Elsewhere they go to stderr as
 * "<letter>/<tag>: <text>" (letters D, I, W, E); by default only error lines
 * are shown. LYNFACE_LOG=debug (or info, warn, error, silent) in the
 * environment, or lynface_log_set_priority(), changes the threshold. An
 * installed callback receives every line, whatever the threshold.
 * Lines may come from any thread (the face search's workers too); the
 * callback and the threshold may be changed while other threads call the
 * engine. The log layer has its own small lock, not the engine's. */
#ifndef LYNFACE_LOG_H
#define LYNFACE_LOG_H

#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Priorities, numbered as the Android log numbers them. */
enum {
  LYNFACE_LOG_DEBUG = 3,
  LYNFACE_LOG_INFO = 4,
  LYNFACE_LOG_WARN = 5,
  LYNFACE_LOG_ERROR = 6,
  LYNFACE_LOG_SILENT = 8
};

/* Receives priority, tag and the formatted text (as given, newline included). */
typedef void (*lynface_log_callback)(int priority, const char* tag, const char* text,
                                     void* user);

/* Lowest priority written to stderr; returns the previous threshold. */
LYNFACE_API int lynface_log_set_priority(int priority);
/* Current stderr threshold (after reading LYNFACE_LOG once). */
LYNFACE_API int lynface_log_get_priority(void);
/* Install (or, with null, remove) a callback that receives every line
 * instead of stderr. */
LYNFACE_API void lynface_log_set_callback(lynface_log_callback cb, void* user);

LYNFACE_END_DECLS

#endif /* LYNFACE_LOG_H */

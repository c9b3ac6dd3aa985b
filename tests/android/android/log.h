/* Stand-in for the Android NDK's <android/log.h>, enough to compile and run
 * the log layer's Android branch off Android (scripts/test_arm.sh). The
 * priorities and the signature are those of the NDK header. */
#ifndef LYNFACE_STANDIN_ANDROID_LOG_H
#define LYNFACE_STANDIN_ANDROID_LOG_H
#ifdef __cplusplus
extern "C" {
#endif
typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT
} android_LogPriority;
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...);
#ifdef __cplusplus
}
#endif
#endif

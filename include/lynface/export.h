/* Symbol export and C linkage for the public lynFaceEngine headers. */
#ifndef LYNFACE_EXPORT_H
#define LYNFACE_EXPORT_H

#if defined(_WIN32)
#  if defined(LYNFACE_BUILDING)
#    define LYNFACE_API __declspec(dllexport)
#  else
#    define LYNFACE_API __declspec(dllimport)
#  endif
#else
#  define LYNFACE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define LYNFACE_BEGIN_DECLS extern "C" {
#  define LYNFACE_END_DECLS }
#else
#  define LYNFACE_BEGIN_DECLS
#  define LYNFACE_END_DECLS
#endif

#endif /* LYNFACE_EXPORT_H */

/* Desktop stand-in of the NDK's <android/bitmap.h>: the declarations the
 * best-photo binding uses, as the NDK gives them. Implemented over the Java
 * stand-in class android.graphics.Bitmap by jni/desktop/jnigraphics.c, which
 * only desktop builds compile. */
#ifndef LYNFACE_JNI_DESKTOP_ANDROID_BITMAP_H
#define LYNFACE_JNI_DESKTOP_ANDROID_BITMAP_H

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum AndroidBitmapFormat {
  ANDROID_BITMAP_FORMAT_NONE = 0,
  ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
  ANDROID_BITMAP_FORMAT_RGB_565 = 4,
  ANDROID_BITMAP_FORMAT_RGBA_4444 = 7,
  ANDROID_BITMAP_FORMAT_A_8 = 8,
};

#define ANDROID_BITMAP_RESULT_SUCCESS 0
#define ANDROID_BITMAP_RESULT_BAD_PARAMETER (-1)
#define ANDROID_BITMAP_RESULT_JNI_EXCEPTION (-2)
#define ANDROID_BITMAP_RESULT_ALLOCATION_FAILED (-3)

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t stride; /* bytes per row */
  int32_t format;  /* enum AndroidBitmapFormat */
  uint32_t flags;
} AndroidBitmapInfo;

int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info);
int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr);
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap);

#ifdef __cplusplus
}
#endif

#endif

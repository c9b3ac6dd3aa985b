// Java binding of best photo: com.kiv.android.lyn.face.bestphoto.bestphotoEngine.
// Pixels are read through the Android bitmap calls (jnigraphics on Android,
// the desktop stand-in in jni/desktop elsewhere).
#include <android/bitmap.h>
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "bestphoto/bp_state.h"
#include "engine/log.h"
#include "engine/api_lock.h"
#include "lynface/bestphoto.h"
#include "lynface/engine.h"

#define LF_TAG_BESTPHOTO_JNI "bestphoto_JNI"

namespace {

// Face limit of the engine record and of each picture's face arrays.
int best_maxface = 10;
// Coverage handed to the engine initialiser.
int best_coverage = 1;
// Burst size of the last Init.
int maxPic = 0;
FaceEngineInfo* g_bestEngine = nullptr;
BestPicInfo* g_bestPic = nullptr;

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_kiv_android_lyn_face_bestphoto_bestphotoEngine_Init(JNIEnv*,
                                                                                   jobject,
                                                                                   jint n) {
  LYNFACE_API_LOCK();
  maxPic = n;
  if (!g_bestEngine) {
    g_bestEngine = static_cast<FaceEngineInfo*>(std::calloc(1, sizeof(FaceEngineInfo)));
    if (g_bestEngine) caApp_FaceEngineInit(g_bestEngine, 1, best_coverage, best_maxface, 0);
  }
  if (!g_bestPic) {
    g_bestPic = static_cast<BestPicInfo*>(std::calloc(1, sizeof(BestPicInfo)));
    if (g_bestPic && !caApp_InitBestPic(best_maxface, n, g_bestPic)) {
      std::free(g_bestPic);  // no burst (n < 1 or no memory): nothing to score into
      g_bestPic = nullptr;
    }
  }
}

JNIEXPORT void JNICALL Java_com_kiv_android_lyn_face_bestphoto_bestphotoEngine_Run(
    JNIEnv* env, jobject, jobject bitmap, jint width, jint height, jint pic) {
  LYNFACE_API_LOCK();
  int rw = 0, rh = 0;
  if (!bp_ReducedSize(width, height, &rw, &rh, LF_TAG_BESTPHOTO_JNI)) return;
  if (!bitmap || !g_bestEngine || !g_bestPic || pic < 0 || pic >= g_bestPic->nMaxPic) {
    LOGE_TAG(LF_TAG_BESTPHOTO_JNI, "bestphotoEngine_jni_Run : no burst for picture %d", pic);
    return;
  }
  AndroidBitmapInfo info;
  if (AndroidBitmap_getInfo(env, bitmap, &info) < 0) {
    LOGD_TAG(LF_TAG_BESTPHOTO_JNI, "AndroidBitmap_getInfo");
    return;
  }
  if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) {
    LOGE_TAG(LF_TAG_BESTPHOTO_JNI, "Bitmap format is not RGBA_8888 !");
    return;
  }
  // The pixels read are width x height words at the bitmap's row stride:
  // a bitmap smaller than that is refused before it is locked.
  if (static_cast<int64_t>(info.width) < width || static_cast<int64_t>(info.height) < height ||
      static_cast<int64_t>(info.stride) < 4 * static_cast<int64_t>(width)) {
    LOGE_TAG(LF_TAG_BESTPHOTO_JNI, "bestphotoEngine_jni_Run : bitmap %ux%u smaller than %dx%d",
             info.width, info.height, width, height);
    return;
  }
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(env, bitmap, &pixels) < 0 || !pixels) {
    LOGD_TAG(LF_TAG_BESTPHOTO_JNI, "AndroidBitmap_lockPixels");
    return;
  }
  unsigned int* words = bp_ReduceBitmap(static_cast<const unsigned char*>(pixels), width, height,
                                        info.stride, rw, rh, LF_TAG_BESTPHOTO_JNI);
  AndroidBitmap_unlockPixels(env, bitmap);
  if (!words) {
    LOGE_TAG(LF_TAG_BESTPHOTO_JNI, "bestphotoEngine_jni_Run : Memory Alloc Fail");
    return;
  }
  bp_ScoreReduced(words, rw, rh, pic, g_bestEngine, g_bestPic, LF_TAG_BESTPHOTO_JNI);
  std::free(words);
}

JNIEXPORT jintArray JNICALL
Java_com_kiv_android_lyn_face_bestphoto_bestphotoEngine_getBestphotoOrder(JNIEnv* env, jobject) {
  LYNFACE_API_LOCK();
  // The ranking covers the pictures of the burst record; a later Init with a
  // larger count does not grow it, so the array never reads past the order.
  int n = maxPic;
  if (!g_bestPic) n = 0;
  if (g_bestPic && n > g_bestPic->nMaxPic) n = g_bestPic->nMaxPic;
  if (n < 0) n = 0;
  jintArray result = env->NewIntArray(n);
  if (!result) {
    env->ExceptionClear();
    return nullptr;
  }
  if (n == 0) return result;
  jint* elements = env->GetIntArrayElements(result, nullptr);
  if (!elements) {
    env->ExceptionClear();
    return result;
  }
  const clock_t start = clock();
  int* order = caApp_OrderPics_BestPic(g_bestPic, 70);
  if (order) {
    for (int i = 0; i < n; ++i) elements[i] = order[i];
    std::free(order);
  }
  LOGE_TAG(LF_TAG_BESTPHOTO_JNI, "bestphotoEngine_jni_getBestphotoOrder : function time [ %ld ]",
           (long)(clock() - start));
  env->ReleaseIntArrayElements(result, elements, 0);
  return result;
}

JNIEXPORT void JNICALL Java_com_kiv_android_lyn_face_bestphoto_bestphotoEngine_Release(JNIEnv*,
                                                                                      jobject) {
  LYNFACE_API_LOCK();
  if (g_bestEngine) {
    caApp_FaceEngineRelease(g_bestEngine);
    std::free(g_bestEngine);
    g_bestEngine = nullptr;
  }
  if (g_bestPic) {
    caApp_ReleaseBestPic(g_bestPic);
    std::free(g_bestPic);
    g_bestPic = nullptr;
  }
}

}  // extern "C"

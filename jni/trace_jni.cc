// Java binding of the tracking service:
// com.kiv.android.lyn.face.trace.traceFaceEngine and its FaceROI / EyeROI
// records. Each native method forwards to one service call.
#include <jni.h>

#include <ctime>

#include "engine/log.h"
#include "lynface/tracking.h"
#include "engine/api_lock.h"

#define LF_TAG_TRACE_JNI "trace_JNI"

namespace {

// FindClass wants slashes between packages and a $ before a nested class name.
const char kFaceRoiClass[] = "com/kiv/android/lyn/face/trace/traceFaceEngine$FaceROI";
const char kEyeRoiClass[] = "com/kiv/android/lyn/face/trace/traceFaceEngine$EyeROI";

// Allocates an instance of cls (no constructor) and sets four int fields.
// Null, with any pending exception cleared, when a step fails.
jobject NewRecord(JNIEnv* env, const char* className, const char* missing,
                  const char* const names[4], const int values[4]) {
  jclass cls = env->FindClass(className);
  if (!cls) {
    env->ExceptionClear();
    LOGD_TAG(LF_TAG_TRACE_JNI, "%s", missing);
    return nullptr;
  }
  // AllocObject runs no constructor, so the record class needs no particular one, and fields not
  // set below keep Java's zero defaults.
  jobject obj = env->AllocObject(cls);
  if (!obj) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return nullptr;
  }
  // names[k] and values[k] belong together by index. The "I" signature means the field must be
  // declared int; if one lookup fails the object is dropped, so Java gets null and not a
  // half-filled record.
  for (int k = 0; k < 4; ++k) {
    jfieldID id = env->GetFieldID(cls, names[k], "I");
    if (!id) {
      env->ExceptionClear();
      env->DeleteLocalRef(obj);
      env->DeleteLocalRef(cls);
      return nullptr;
    }
    env->SetIntField(obj, id, values[k]);
  }
  env->DeleteLocalRef(cls);
  return obj;
}

}  // namespace

extern "C" {

// Returns 1 in every case, so the result carries no information about the service.
JNIEXPORT jint JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_Init(JNIEnv*, jobject,
                                                                              jint maxFace,
                                                                              jint interval) {
  LYNFACE_API_LOCK();
  itf_trackFT_Init(maxFace, interval);
  return 1;
}

JNIEXPORT jint JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_Release(JNIEnv*,
                                                                                 jobject) {
  LYNFACE_API_LOCK();
  itf_trackFT_Release();
  return 1;
}

JNIEXPORT jint JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_Run(
    JNIEnv* env, jobject, jbyteArray data, jint width, jint height, jint cameraCode,
    jint orientationCode) {
  LYNFACE_API_LOCK();
  // clock() counts processor time in CLOCKS_PER_SEC units, so the logged figure is neither
  // milliseconds nor elapsed wall time.
  const clock_t start = clock();
  // The luminance plane is width x height bytes: a null or short array, or a
  // size without pixels, is refused before anything is read.
  if (!data || width < 1 || height < 1) return -1;
  const jsize length = env->GetArrayLength(data);
  // The product is formed in 64 bits: 65536 x 65536 would not fit an int. A longer array is
  // accepted, so a 640x480 NV21 frame of 460800 bytes passes although only 307200 are required
  // here.
  if ((long long)length < (long long)width * (long long)height) return -1;
  jbyte* bytes = env->GetByteArrayElements(data, nullptr);
  // A null result comes with a pending OutOfMemoryError, which is cleared so that Java sees -1 and
  // no exception.
  if (!bytes) {
    env->ExceptionClear();
    return -1;
  }
  const int faces = itf_trackFT_Run(reinterpret_cast<unsigned char*>(bytes), width, height,
                                    cameraCode, orientationCode);
  // Mode 0 copies changes back if the JVM handed out a copy, and frees that copy. It has to follow
  // each successful GetByteArrayElements, so a new early return between the two must release as
  // well.
  env->ReleaseByteArrayElements(data, bytes, 0);
  LOGE_TAG(LF_TAG_TRACE_JNI, "traceFaceEngine_jni_Run end : function time [ %ld ]",
           (long)(clock() - start));
  return faces;
}

JNIEXPORT jobject JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_getFaceROI(
    JNIEnv* env, jobject, jint index) {
  LYNFACE_API_LOCK();
  caFaceROI box;
  itf_trackFT_getFaceROI(&box, index);
  static const char* const kNames[4] = {"Left", "Top", "Right", "Bottom"};
  // Turns position and size into edges, with Right and Bottom one past the last pixel: x = 10 and
  // width = 50 give Right = 60.
  const int values[4] = {box.x, box.y, box.x + box.width, box.y + box.height};
  return NewRecord(env, kFaceRoiClass, "Can't find 'FaceROI' class!!", kNames, values);
}

JNIEXPORT jobject JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_getEyeROI(
    JNIEnv* env, jobject, jint index) {
  LYNFACE_API_LOCK();
  caEyeROI eyes;
  itf_trackFT_getEyeROI(&eyes, index);
  static const char* const kNames[4] = {"leftX", "leftY", "rightX", "rightY"};
  // The order must match kNames above, since NewRecord pairs the two arrays by position.
  const int values[4] = {eyes.leftX, eyes.leftY, eyes.rightX, eyes.rightY};
  return NewRecord(env, kEyeRoiClass, "Can't find 'EyeROI' class!!", kNames, values);
}

JNIEXPORT jint JNICALL Java_com_kiv_android_lyn_face_trace_traceFaceEngine_getFaceNum(JNIEnv*,
                                                                                    jobject) {
  LYNFACE_API_LOCK();
  return itf_trackFT_getFaceNum();
}

}  // extern "C"

// Best photo: the whole scoring of one bitmap picture, shared by the Java
// binding and the lynface tool so that both rank a burst the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bestphoto/bp_state.h"
#include "engine/log.h"
#include "lynface/imaging.h"
#include "lynface/tracking.h"

namespace {

// Automatic direction (upright, 90, 270, 180: the first that finds faces),
// faces and eyes, faces narrower than 30 pixels dropped.
int DetectAnyTurn(unsigned char* img, int W, int H, FaceEngineInfo* rec, unsigned char* work) {
  return caApp_DetectFace4D(img, W, H, rec, work, 0, 16);
}

BpDetectFn g_detectFn = DetectAnyTurn;

}  // namespace

void bp_SetDetector(BpDetectFn detect) { g_detectFn = detect ? detect : DetectAnyTurn; }

bool bp_ReducedSize(int width, int height, int* rw, int* rh, const char* tag) {
  int ratio = 0;
  *rw = *rh = 0;
  setResizeFactor(width, height, kBpResizeLength, &ratio, rw, rh);
  if (tag) LOGD_TAG(tag, "bestphotoEngine_jni_Run : setResizeFactor : W[%d] H[%d]", *rw, *rh);
  return *rw >= 1 && *rh >= 1;
}

unsigned int* bp_ReduceBitmap(const unsigned char* pixels, int width, int height,
                              int64_t strideBytes, int rw, int rh, const char* tag) {
  if (!pixels || width < 1 || height < 1 || rw < 1 || rh < 1 ||
      strideBytes < 4 * int64_t{width})
    return nullptr;
  const clock_t start = clock();
  // Rows wider than the picture (padding, or a wider bitmap) are packed
  // first so that the resize reads width words per row.
  const unsigned int* src = reinterpret_cast<const unsigned int*>(pixels);
  unsigned int* packed = nullptr;
  if (strideBytes != 4 * int64_t{width} ||
      reinterpret_cast<uintptr_t>(pixels) % alignof(unsigned int) != 0) {
    packed = static_cast<unsigned int*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!packed) return nullptr;
    for (int y = 0; y < height; ++y) {
      std::memcpy(packed + static_cast<size_t>(y) * width, pixels + y * strideBytes,
                  static_cast<size_t>(width) * 4);
    }
    src = packed;
  }
  unsigned int* words =
      static_cast<unsigned int*>(std::malloc(static_cast<size_t>(rw) * static_cast<size_t>(rh) * 4));
  if (words) Resize_NN_ARGB(src, width, height, words, rw, rh);
  std::free(packed);
  if (tag) LOGE_TAG(tag, "bestphotoEngine_jni_Run : resize time [ %ld ]", (long)(clock() - start));
  return words;
}

int bp_ScoreReduced(unsigned int* words, int rw, int rh, int pic, FaceEngineInfo* rec,
                    BestPicInfo* bp, const char* tag) {
  if (!words || !rec || rw < 1 || rh < 1) return 0;
  if (!bp_IsLive(bp) || pic < 0 || pic >= bp->nMaxPic) {
    LOGE_TAG(tag ? tag : LF_TAG_ENGINE, "bestphotoEngine_jni_Run : picture %d outside the burst", pic);
    return 0;
  }
  const size_t n = static_cast<size_t>(rw) * static_cast<size_t>(rh);
  unsigned char* bgr = static_cast<unsigned char*>(std::malloc(n * 3));
  unsigned char* luma = static_cast<unsigned char*>(std::malloc(n));
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  const int ok = bgr && luma && work;
  if (ok) {
    // Bytes 0, 1, 2 of each word (R, G, B of an RGBA_8888 bitmap) become the
    // three bytes the luminance conversion weighs as B, G, R.
    CSC_ARGB_to_BGR24(words, rw, rh, 1, bgr);
    CSC_BGR24_to_Y(bgr, rw, rh, luma);
    std::free(bgr);
    bgr = nullptr;

    clock_t start = clock();
    g_detectFn(luma, rw, rh, rec, work);
    caApp_GetFaceScore_BestPic(luma, rw, rh, pic, rec, bp);
    if (tag) LOGE_TAG(tag, "bestphotoEngine_jni_Run : face time [ %ld ]", (long)(clock() - start));

    start = clock();
    caApp_GetBlurScore_BestPic(luma, rw, rh, pic, bp);
    if (tag) LOGE_TAG(tag, "bestphotoEngine_jni_Run : blur time [ %ld ]", (long)(clock() - start));
  } else {
    LOGE_TAG(tag ? tag : LF_TAG_ENGINE, "bestphotoEngine_jni_Run : Memory Alloc Fail");
  }
  std::free(bgr);
  std::free(luma);
  std::free(work);
  return ok;
}

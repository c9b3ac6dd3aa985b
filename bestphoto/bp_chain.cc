// Best photo: the whole scoring of one bitmap picture, shared by the Java
// binding and the lynface tool so that both rank a burst the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bestphoto/bp_state.h"
#include "engine/log.h"
#include "lynface/imaging.h"

namespace {

BpDetectFn g_detectFn = nullptr;

}  // namespace

void bp_SetDetector(BpDetectFn detect) { g_detectFn = detect; }

int bp_ScorePicture(const unsigned char* pixels, int width, int height, int64_t strideBytes,
                    int pic, FaceEngineInfo* rec, BestPicInfo* bp, const char* tag) {
  if (!pixels || !rec || width < 1 || height < 1 || strideBytes < 4 * int64_t{width}) return 0;
  if (!bp_IsLive(bp) || pic < 0 || pic >= bp->nMaxPic) {
    LOGE_TAG(tag, "bestphotoEngine_jni_Run : picture %d outside the burst", pic);
    return 0;
  }
  int ratio = 0, rw = 0, rh = 0;
  setResizeFactor(width, height, kBpResizeLength, &ratio, &rw, &rh);
  LOGD_TAG(tag, "bestphotoEngine_jni_Run : setResizeFactor : W[%d] H[%d]", rw, rh);
  if (rw < 1 || rh < 1) return 0;
  const size_t n = static_cast<size_t>(rw) * static_cast<size_t>(rh);

  clock_t start = clock();
  // Rows wider than the picture (a bitmap row padded, or a wider bitmap)
  // are packed first so the resize reads width words per row.
  const unsigned int* src = reinterpret_cast<const unsigned int*>(pixels);
  unsigned int* packed = nullptr;
  if (strideBytes != 4 * int64_t{width} ||
      reinterpret_cast<uintptr_t>(pixels) % alignof(unsigned int) != 0) {
    packed = static_cast<unsigned int*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (!packed) return 0;
    for (int y = 0; y < height; ++y) {
      std::memcpy(packed + static_cast<size_t>(y) * width, pixels + y * strideBytes,
                  static_cast<size_t>(width) * 4);
    }
    src = packed;
  }
  unsigned int* words = static_cast<unsigned int*>(std::malloc(n * 4));
  unsigned char* bgr = static_cast<unsigned char*>(std::malloc(n * 3));
  unsigned char* luma = static_cast<unsigned char*>(std::malloc(n));
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  int ok = words && bgr && luma && work;
  if (ok) {
    Resize_NN_ARGB(src, width, height, words, rw, rh);
    LOGE_TAG(tag, "bestphotoEngine_jni_Run : resize time [ %ld ]", (long)(clock() - start));
    // Bytes 0, 1, 2 of each word (R, G, B of an RGBA_8888 bitmap) become the
    // three bytes the luminance conversion weighs as B, G, R.
    CSC_ARGB_to_BGR24(words, rw, rh, 1, bgr);
    CSC_BGR24_to_Y(bgr, rw, rh, luma);

    start = clock();
    if (g_detectFn) {
      g_detectFn(luma, rw, rh, rec, work);
    } else {
      caApp_FaceEngineReInit(rec);  // no detector: no face
    }
    caApp_GetFaceScore_BestPic(luma, rw, rh, pic, rec, bp);
    LOGE_TAG(tag, "bestphotoEngine_jni_Run : face time [ %ld ]", (long)(clock() - start));

    start = clock();
    caApp_GetBlurScore_BestPic(luma, rw, rh, pic, bp);
    LOGE_TAG(tag, "bestphotoEngine_jni_Run : blur time [ %ld ]", (long)(clock() - start));
  }
  std::free(packed);
  std::free(words);
  std::free(bgr);
  std::free(luma);
  std::free(work);
  return ok;
}

// Best photo: face score and sharpness score of one picture, and the edge
// sum behind the sharpness.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bestphoto/bp_state.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/analysis.h"
#include "lynface/imaging.h"

namespace {

// Longer side of the plane the sharpness is measured on.
constexpr int kBlurLength = 320;
// Gradient magnitudes below this add nothing to the edge sum.
constexpr int kEdgeThreshold = 300;

// Both classifiers are process-wide and can be replaced through bp_SetClassifiers; a null argument
// there puts the library's own function back.
BpBlinkFn g_blinkFn = caIF_RunBlinkDetection;
BpExpressionFn g_expressionFn = caIF_RunFERDetection_BestPic;

// Reads nMaxPic only after the liveness test, since an uninitialised record holds no meaningful
// count. Valid pictures run from 0 to nMaxPic - 1.
bool PictureInBurst(const char* fn, int pic, const BestPicInfo* bp) {
  if (!bp_IsLive(bp)) {
    LOGE("%s : best-photo record not initialised", fn);
    return false;
  }
  if (pic < 0 || pic >= bp->nMaxPic) {
    LOGE("%s : picture %d outside the burst of %d", fn, pic, bp->nMaxPic);
    return false;
  }
  return true;
}

}  // namespace

void bp_SetClassifiers(BpBlinkFn blink, BpExpressionFn expression) {
  g_blinkFn = blink ? blink : caIF_RunBlinkDetection;
  g_expressionFn = expression ? expression : caIF_RunFERDetection_BestPic;
}

extern "C" {

// Sums Sobel magnitudes, |gx| + |gy|, over the picture. A straight vertical step of 75 grey levels
// gives 4 x 75 = 300 and counts in full; a step of 74 gives 296 and adds nothing.
int ipf_ApplyFilter(const unsigned char* img, int w, int h, int mode) {
  if (!img || w < 1 || h < 1) return 0;
  int64_t sum = 0;
  for (int y = 0; y < h; ++y) {
    // Border pixels reuse the nearest edge row or column: at y = 0 the row above is row 0 itself,
    // so no read leaves the picture.
    const unsigned char* t = img + static_cast<int64_t>(y > 0 ? y - 1 : 0) * w;
    const unsigned char* m = img + static_cast<int64_t>(y) * w;
    const unsigned char* b = img + static_cast<int64_t>(y + 1 < h ? y + 1 : h - 1) * w;
    for (int x = 0; x < w; ++x) {
      const int l = x > 0 ? x - 1 : 0;
      const int r = x + 1 < w ? x + 1 : w - 1;
      const int gx = (t[r] + 2 * m[r] + b[r]) - (t[l] + 2 * m[l] + b[l]);
      const int gy = (b[l] + 2 * b[x] + b[r]) - (t[l] + 2 * t[x] + t[r]);
      const int mag = (gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy);
      if (mag >= kEdgeThreshold) sum += mag;
    }
  }
  // The 64-bit total is clamped, so a large picture full of strong edges saturates instead of
  // wrapping to a negative score.
  return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

int caApp_GetFaceScore_BestPic(const unsigned char* img, int W, int H, int pic,
                               FaceEngineInfo* rec, BestPicInfo* bp) {
  LYNFACE_API_LOCK();
  if (!img || !rec || !PictureInBurst("caApp_GetFaceScore_BestPic", pic, bp)) return 0;
  bp->iValidFaceNum[pic] = 0;
  LOGD("caApp_GetFaceScore_BestPic : IMG size : %d x %d", W, H);
  if (rec->nFaceNum <= 0) LOGD("caApp_GetFaceScore_BestPic : BESTPIC's Face NUM : 0");
  int k = 0;
  const int faces = rec->nFaceNum < rec->nMaxFace ? rec->nFaceNum : rec->nMaxFace;
  if (rec->pbEyeFound) {
    // The per-picture arrays hold nMaxFace faces; further faces are not scored.
    for (int i = 0; i < faces && k < bp->nMaxFace; ++i) {
      // Faces without eyes take no slot: with eyes on faces 0 and 2 only, the results go to slots
      // 0 and 1, and the stored count is 2, which the ranking divides by.
      if (!rec->pbEyeFound[i]) continue;
      const int e = g_expressionFn(img, W, H, i, rec);
      int left = 0, right = 0;
      const int b = g_blinkFn(img, W, H, i, rec, &left, &right);
      bp->bp_Blink[pic][k] = b;
      bp->bp_Exp[pic][k] = e;
      ++k;
    }
  }
  bp->iValidFaceNum[pic] = k;
  ++g_CountFaceAnalysis;
  return 1;
}

int caApp_GetBlurScore_BestPic(const unsigned char* img, int W, int H, int pic,
                               BestPicInfo* bp) {
  LYNFACE_API_LOCK();
  if (!img || W < 1 || H < 1 || !PictureInBurst("caApp_GetBlurScore_BestPic", pic, bp)) return 0;
  const int64_t L = W > H ? W : H;
  const int64_t S = W > H ? H : W;
  // For 640 x 480, r = (480 << 15) / 640 = 24576, and 320 * r >> 15 = 240, so the plane is 320 x
  // 240; a 480 x 640 picture gives 240 x 320. For 10000 x 10, r is 32 and the shorter side comes
  // out as 0, hence the minimum of 1 below.
  const int64_t r = (S << 15) / L;             // shorter over longer side, Q15
  int s = static_cast<int>(((4 * r + r) << 6) >> 15);  // 320 * r >> 15
  if (s < 1) s = 1;  // an extreme strip keeps one row
  const int rw = W > H ? kBlurLength : (W < H ? s : kBlurLength);
  const int rh = W > H ? s : kBlurLength;
  unsigned char* reduced =
      static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rw) * static_cast<size_t>(rh)));
  if (!reduced) {
    LOGE("caApp_GetBlurScore_BestPic : Memory Alloc Fail");
    return 0;
  }
  Resize_NN(img, W, H, reduced, rw, rh);
  // The sum is not divided by the area, so scores compare best between pictures of the same shape,
  // which the fixed longer side brings to the same size. A failed allocation returns earlier and
  // leaves the previous score in place.
  bp->bp_Blur[pic] = ipf_ApplyFilter(reduced, rw, rh, 1);
  std::free(reduced);
  LOGD("caApp_GetBlurScore_BestPic : END Img ID : %d", pic);
  ++g_CountBlurAnalysis;
  return 1;
}

}  // extern "C"

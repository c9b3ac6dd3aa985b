// Focus face: one tracked face the application focuses on, kept stable from
// frame to frame until another face is clearly larger.
#include <cmath>

#include "engine/api_lock.h"
#include "lynface/gaze.h"
#include "track/track_shared.h"  // g_FocusFaceIdx, the trackers' focus face

namespace {

// A face must exceed the current focus by this factor to take it over.
constexpr float kTakeOverRatio = 1.25f;

int Size(const caFaceROI& r) { return (r.width + r.height) >> 1; }

SMyPoint2 Centre(const caFaceROI& r) {
  return SMyPoint2{(2 * r.x + r.width) >> 1, (2 * r.y + r.height) >> 1};
}

int NoFocus(SMyPoint2* p) {
  *p = SMyPoint2{0, 0};
  g_FocusFaceIdx = -1;
  return 0;
}

}  // namespace

extern "C" int caApp_GetFocus(const FaceEngineInfo* core, SMyPoint2* focusPoint, int reserved) {
  LYNFACE_API_LOCK();
  (void)reserved;
  if (!focusPoint) return 0;
  if (!core || core->nFaceNum < 1 || !core->prcFace || !core->pnFaceID) return NoFocus(focusPoint);
  const int n = core->nFaceNum;
  if (g_FocusFaceIdx > 0) {
    int k = -1;
    for (int i = 0; i < n && k < 0; ++i)
      if (core->pnFaceID[i] == g_FocusFaceIdx) k = i;
    if (k >= 0) {
      *focusPoint = Centre(core->prcFace[k]);
      // Single precision, size_j * (1 / size_k), as the ratio has always been
      // taken; every face is compared with face k, so the last larger one wins.
      const int sk = Size(core->prcFace[k]);
      const float inv = sk != 0 ? 1.0f / static_cast<float>(sk) : HUGE_VALF;
      for (int j = 0; j < n; ++j) {
        if (j == k) continue;
        if (static_cast<float>(Size(core->prcFace[j])) * inv > kTakeOverRatio) {
          g_FocusFaceIdx = core->pnFaceID[j];
          *focusPoint = Centre(core->prcFace[j]);
        }
      }
      return 1;
    }
  }
  int best = -1, best_size = -100;  // a size must exceed -100 to be chosen
  for (int i = 0; i < n; ++i) {
    const int s = Size(core->prcFace[i]);
    if (s > best_size) {
      best_size = s;
      best = i;
    }
  }
  if (best < 0) return NoFocus(focusPoint);
  *focusPoint = Centre(core->prcFace[best]);
  g_FocusFaceIdx = core->pnFaceID[best];
  return 1;
}

// Best photo: ranking of a burst by sharpness, then face score.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bestphoto/bp_state.h"
#include "engine/log.h"
#include "engine/api_lock.h"

namespace {

// Only pictures at least this share of the best sharpness compete on faces.
constexpr double kCandidateShare = 0.7;

int PictureFaceScore(const BestPicInfo* bp, int p) {
  const int n = bp->iValidFaceNum[p];
  if (n <= 0) return 0;
  int sum = 0;
  for (int k = 0; k < n; ++k) sum += computeFaceScore(bp->bp_Exp[p][k], bp->bp_Blink[p][k]);
  return sum / n;
}

}  // namespace

extern "C" int* caApp_OrderPics_BestPic(BestPicInfo* bp, int reserved) {
  LYNFACE_API_LOCK();
  LOGD("caApp_OrderPics_BestPic : allocation");
  if (!bp_IsLive(bp)) {
    LOGE("caApp_OrderPics_BestPic : best-photo record not initialised");
    return nullptr;
  }
  const int n = bp->nMaxPic;
  int* order = static_cast<int*>(std::malloc(sizeof(int) * n));
  int* sharp = static_cast<int*>(std::malloc(sizeof(int) * n));
  int* face = static_cast<int*>(std::malloc(sizeof(int) * n));
  if (!order || !sharp || !face) {
    LOGE("caApp_OrderPics_BestPic : Memory Alloc Fail");
    std::free(order);
    std::free(sharp);
    std::free(face);
    return nullptr;
  }
  for (int p = 0; p < n; ++p) {
    order[p] = p;
    sharp[p] = bp->bp_Blur[p];
    face[p] = PictureFaceScore(bp, p);
  }
  auto swap = [&](int i, int j) {
    int t = order[i]; order[i] = order[j]; order[j] = t;
    t = sharp[i]; sharp[i] = sharp[j]; sharp[j] = t;
    t = face[i]; face[i] = face[j]; face[j] = t;
  };
  // Stable insertion sort, sharpest first: an entry passes its predecessor
  // only when strictly sharper.
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0 && sharp[j] > sharp[j - 1]; --j) swap(j, j - 1);
  }
  int best = -1;
  for (int p = 0; p < n; ++p) {
    if (bp->bp_Blur[p] > best) best = bp->bp_Blur[p];
  }
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (static_cast<double>(sharp[i]) >= kCandidateShare * best) k = i;
  }
  if (k > 0) {
    for (int i = 0; i < k; ++i) {
      for (int j = i; j <= k; ++j) {
        if (face[i] < face[j]) swap(i, j);
      }
    }
  }
  std::free(sharp);
  std::free(face);
  // The line names the first eight places; shorter bursts name what exists.
  char line[160] = "caApp_OrderPics_BestPic : rank";
  size_t used = std::strlen(line);
  for (int i = 0; i < n && i < 8; ++i) {
    used += std::snprintf(line + used, sizeof line - used, " %d", order[i]);
  }
  LOGD("%s", line);
  g_CountFaceAnalysis = 0;
  g_CountBlurAnalysis = 0;
  return order;
}

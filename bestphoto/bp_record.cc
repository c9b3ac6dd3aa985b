// Best-photo record: initialisation, release and the set of live records.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bestphoto/bp_state.h"
#include "engine/log.h"
#include "engine/api_lock.h"

namespace {

// Keeps the addresses of the records whose arrays the library owns. Initialisation adds an address
// once all arrays exist, release frees the arrays and removes it, and scoring and ranking ask
// bp_IsLive before they use a record. The address is the identity: a struct copy of a live record
// is not live, and a record has to stay in place until it is released. Initialisation and release
// take the API lock before they touch the set.
std::vector<const BestPicInfo*>& LiveRecords() {
  static std::vector<const BestPicInfo*> live;
  return live;
}

void Forget(const BestPicInfo* bp) {
  auto& live = LiveRecords();
  live.erase(std::remove(live.begin(), live.end(), bp), live.end());
}

// Frees nothing: on a live record FreeArrays has to come first, or the arrays are lost.
void Empty(BestPicInfo* bp) {
  bp->nMaxPic = 0;
  bp->nMaxFace = 0;
  bp->iValidFaceNum = nullptr;
  bp->bp_Blur = nullptr;
  bp->bp_Blink = nullptr;
  bp->bp_Exp = nullptr;
}

// Frees what a (possibly partly) initialised record holds.
void FreeArrays(BestPicInfo* bp, bool log) {
  for (int p = 0; p < bp->nMaxPic; ++p) {
    if (log) LOGD("caApp_ReleaseBestPic : FOR %d of %d", p, bp->nMaxPic);
    if (bp->bp_Blink) {
      std::free(bp->bp_Blink[p]);
      bp->bp_Blink[p] = nullptr;
    }
    if (bp->bp_Exp) {
      std::free(bp->bp_Exp[p]);
      bp->bp_Exp[p] = nullptr;
    }
  }
  if (log) LOGD("caApp_ReleaseBestPic : Free bp_Blink");
  std::free(bp->bp_Blink);
  bp->bp_Blink = nullptr;
  if (log) LOGD("caApp_ReleaseBestPic : Free bp_Blur");
  std::free(bp->bp_Blur);
  bp->bp_Blur = nullptr;
  if (log) LOGD("caApp_ReleaseBestPic : Free bp_Exp");
  std::free(bp->bp_Exp);
  bp->bp_Exp = nullptr;
  if (log) LOGD("caApp_ReleaseBestPic : Free iValidFaceNum");
  std::free(bp->iValidFaceNum);
  bp->iValidFaceNum = nullptr;
  Empty(bp);
}

}  // namespace

// Compares the address and reads nothing through it, so even a record with unset fields can be
// asked about; null gives false.
bool bp_IsLive(const BestPicInfo* bp) {
  const auto& live = LiveRecords();
  return bp && std::find(live.begin(), live.end(), bp) != live.end();
}

extern "C" {

int g_CountFaceAnalysis = 0;
int g_CountBlurAnalysis = 0;

int caApp_InitBestPic(int maxFace, int maxPic, BestPicInfo* bp) {
  LYNFACE_API_LOCK();
  LOGD("caApp_InitBestPic : START");
  if (!bp) return 0;
  if (bp_IsLive(bp)) {
    // Initialising a record twice would lose its arrays: they are freed.
    LOGD("caApp_InitBestPic : record already initialised, released first");
    FreeArrays(bp, false);
    Forget(bp);
  }
  Empty(bp);
  if (maxFace < 1 || maxPic < 1) {
    LOGE("caApp_InitBestPic : invalid size MaxFace %d, MaxPic %d", maxFace, maxPic);
    return 0;
  }
  // Zeroed, so a picture that was never scored ranks with sharpness 0 and no faces.
  bp->iValidFaceNum = static_cast<int*>(std::calloc(maxPic, sizeof(int)));
  bp->bp_Blur = static_cast<int*>(std::calloc(maxPic, sizeof(int)));
  bp->bp_Blink = static_cast<int**>(std::calloc(maxPic, sizeof(int*)));
  bp->bp_Exp = static_cast<int**>(std::calloc(maxPic, sizeof(int*)));
  bool ok = bp->iValidFaceNum && bp->bp_Blur && bp->bp_Blink && bp->bp_Exp;
  // Set before the rows exist so that FreeArrays can walk them after a failure. If row 2 of 5
  // fails, rows 0 and 1 are freed, and rows 3 and 4 are still null from calloc.
  bp->nMaxPic = ok ? maxPic : 0;
  for (int p = 0; ok && p < maxPic; ++p) {
    bp->bp_Blink[p] = static_cast<int*>(std::calloc(maxFace, sizeof(int)));
    bp->bp_Exp[p] = static_cast<int*>(std::calloc(maxFace, sizeof(int)));
    ok = bp->bp_Blink[p] && bp->bp_Exp[p];
  }
  if (!ok) {
    LOGE("caApp_InitBestPic : Memory Alloc Fail");
    FreeArrays(bp, false);
    return 0;
  }
  bp->nMaxFace = maxFace;
  LiveRecords().push_back(bp);
  LOGD("caApp_InitBestPic : INIT MaxFace %d, MaxPic %d ", maxFace, maxPic);
  return 1;
}

int caApp_ReleaseBestPic(BestPicInfo* bp) {
  LYNFACE_API_LOCK();
  LOGD("caApp_ReleaseBestPic : START");
  // Only a live record's pointers are the library's to free; a record
  // released before (or never initialised) is left as it is.
  if (bp_IsLive(bp)) {
    FreeArrays(bp, true);
    Forget(bp);
  }
  LOGD("caApp_ReleaseBestPic : END");
  return 1;
}

// Blink 0 is worth 60 and expression 2 is worth 40, added together: 100, 60, 40 or 0. The ranking
// calls this with the API lock already held, so the lock must allow nesting within one thread.
int computeFaceScore(int expression, int blink) {
  LYNFACE_API_LOCK();
  if (blink == 0) return expression == 2 ? 100 : 60;
  return expression == 2 ? 40 : 0;
}

}  // extern "C"

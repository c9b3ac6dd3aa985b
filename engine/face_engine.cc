// Engine records: the per-detector initialisers and releases of the record
// arrays, the core form, the re-initialisers, and the lower layer
// (caFaceEngine_), which writes the same operations out in single functions
// for other native callers. Nothing here knows the modules above the engine;
// the base-form initialisation and release, which also set up and free what
// those modules own, and the application layer are in
// engine/lifecycle/face_engine_lifecycle.cc.
#include "engine/face_engine.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/log.h"

extern "C" {
int g_InitFaceMaxLimit = 0;
int g_InitImageSize = 0;
}

namespace {

// Result buffers behind ppnExpression and ppnBlink: one int[8] per slot.
constexpr int kResultInts = 8;
// Entries of an eye history.
constexpr int kEyeHistory = 7;
// Largest face limit of the lower layer's initialiser.
constexpr int kLowerMaxFace = 20;
// Faces with a larger identifier are not published by the final arrangement.
constexpr int kMaxPublishedId = 99;

// Returns null for a count of zero or less as well as for a failed allocation, so callers test
// both with one check. The memory comes from calloc and must go back through std::free.
template <typename T>
T* Zeroed(int n) {
  return n > 0 ? static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T))) : nullptr;
}

// Takes the pointer by reference and nulls it, so that releasing a record twice frees null the
// second time, which does nothing.
template <typename T>
void Free(T*& p) {
  std::free(p);
  p = nullptr;
}

// Skips null arrays, so re-initialising a partly allocated record works.
template <typename T>
void Clear(T* p, int n) {
  if (p && n > 0) std::memset(p, 0, static_cast<size_t>(n) * sizeof(T));
}

// A pointer array with a zeroed int[8] per slot; false when any part of it
// cannot be allocated (what was allocated stays, the rest is null).
bool AllocResults(int**& slots, int n) {
  // Overwrites slots without freeing it, so an array still held must be released first. The zeroed
  // pointer array is what lets FreeResults walk all n slots after a failure midway.
  slots = Zeroed<int*>(n);
  if (!slots) return false;
  for (int i = 0; i < n; ++i) {
    slots[i] = Zeroed<int>(kResultInts);
    if (!slots[i]) return false;
  }
  return true;
}

// n must be the count the array was allocated with: a smaller one leaks buffers and a larger one
// reads past the pointer array.
void FreeResults(int**& slots, int n) {
  if (!slots) return;
  for (int i = 0; i < n; ++i) std::free(slots[i]);
  Free(slots);
}

// Zeroes the values but keeps every buffer, so pointers to them stay valid.
void ClearResults(int** slots, int n) {
  if (!slots) return;
  for (int i = 0; i < n; ++i) Clear(slots[i], kResultInts);
}

// Allocates n histories with seven entries each. When an entry buffer fails, the histories after
// it are still zeroed with a null pEntry, so FreeHistories can take the result as it is.
bool AllocHistories(EyeHistory*& h, int n) {
  h = Zeroed<EyeHistory>(n);
  if (!h) return false;
  for (int i = 0; i < n; ++i) {
    h[i].nCapacity = kEyeHistory;
    h[i].pEntry = Zeroed<caEyeROI>(kEyeHistory);
    h[i].nCount = 0;
    h[i].nUnused = 0;
    if (!h[i].pEntry) return false;
  }
  return true;
}

// The entry buffers must go before the array that holds their pointers; n must match the
// allocation.
void FreeHistories(EyeHistory*& h, int n) {
  if (!h) return;
  for (int i = 0; i < n; ++i) std::free(h[i].pEntry);
  Free(h);
}

void ClearHistories(EyeHistory* h, int n) {
  if (!h) return;
  for (int i = 0; i < n; ++i) {
    h[i].nCapacity = kEyeHistory;
    Clear(h[i].pEntry, kEyeHistory);
    h[i].nCount = 0;
    h[i].nUnused = 0;
  }
}

// The record's storage belongs to the caller and may hold anything: the
// arrays a form owns start null, so that a failed initialisation leaves a
// record the release can free.
void NullBaseArrays(FaceEngineInfo* info) {
  // pbActive, pnFaceID and pEyeHistory are not part of the base form and stay as found, so a base
  // record must not be passed to the core release or re-initialiser, which would use them.
  info->prcFace = nullptr;
  info->pnAngle = nullptr;
  info->pnConfidence = nullptr;
  info->pnReserved = nullptr;
  info->pEye = nullptr;
  info->pbEyeFound = nullptr;
  info->ppnBlink = nullptr;
  info->pMouthCorner = nullptr;
  info->prcMouth = nullptr;
  info->pptMouth = nullptr;
  info->ppnExpression = nullptr;
}

// pnReserved is not part of the core form and is left as found. The base functions free or clear
// it, so a core record needs the core ones.
void NullCoreArrays(FaceEngineInfo* info) {
  info->prcFace = nullptr;
  info->pnAngle = nullptr;
  info->pnConfidence = nullptr;
  info->pEye = nullptr;
  info->pMouthCorner = nullptr;
  info->prcMouth = nullptr;
  info->pptMouth = nullptr;
  info->ppnExpression = nullptr;
  info->ppnBlink = nullptr;
  info->pbActive = nullptr;
  info->pnFaceID = nullptr;
  info->pbEyeFound = nullptr;
  info->pEyeHistory = nullptr;
}

// Sets up four face slots per unit of coreCount, so 2 gives 8. A count that is rejected returns
// before the record is touched, and such a record must not be released unless it was valid before.
// A failure after that leaves a partial record for CoreRelease.
int CoreInit(FaceEngineInfo* info, int coreCount) {
  if (coreCount < 1) return 0;
  // The largest accepted count is 536870911, whose product 2147483644 still fits an int.
  if (coreCount > INT_MAX / 4) return 0;  // no slot count to allocate
  const int n = 4 * coreCount;
  // Stored before the first allocation because the release walks the nested arrays by this count,
  // also after a failure.
  info->nMaxFace = n;
  info->nFaceNum = 0;
  NullCoreArrays(info);
  if (!(info->prcFace = Zeroed<caFaceROI>(n))) return 0;
  if (!(info->pnAngle = Zeroed<int>(n))) return 0;
  if (!(info->pnConfidence = Zeroed<int>(n))) return 0;
  if (!(info->pEye = Zeroed<caEyeROI>(n))) return 0;
  if (!(info->pMouthCorner = Zeroed<caEyeROI>(n))) return 0;
  if (!(info->prcMouth = Zeroed<caFaceROI>(n))) return 0;
  if (!(info->pptMouth = Zeroed<SMyPoint2>(n))) return 0;
  if (!AllocResults(info->ppnExpression, n)) return 0;
  if (!AllocResults(info->ppnBlink, n)) return 0;
  if (!(info->pbActive = Zeroed<int>(n))) return 0;
  if (!(info->pnFaceID = Zeroed<int>(n))) return 0;
  if (!(info->pbEyeFound = Zeroed<int>(n))) return 0;
  if (!AllocHistories(info->pEyeHistory, n)) return 0;
  return 1;
}

// Empties the results while keeping the arrays and nMaxFace, so the record can be reused without
// allocating. Mode, coverage and interval are kept too.
int BaseReInit(FaceEngineInfo* info) {
  const int n = info->nMaxFace;
  Clear(info->prcFace, n);
  Clear(info->pnAngle, n);
  Clear(info->pnConfidence, n);
  Clear(info->pnReserved, n);
  Clear(info->pEye, n);
  Clear(info->pbEyeFound, n);
  Clear(info->pMouthCorner, n);
  Clear(info->prcMouth, n);
  Clear(info->pptMouth, n);
  ClearResults(info->ppnExpression, n);
  ClearResults(info->ppnBlink, n);
  info->nFaceNum = 0;
  return 1;
}

// Beyond the results, this also clears the active flags, the face identifiers and the eye
// histories, so nothing carries over from earlier faces.
int CoreReInit(FaceEngineInfo* info) {
  const int n = info->nMaxFace;
  Clear(info->prcFace, n);
  Clear(info->pnAngle, n);
  Clear(info->pnConfidence, n);
  Clear(info->pEye, n);
  Clear(info->pMouthCorner, n);
  Clear(info->prcMouth, n);
  Clear(info->pptMouth, n);
  ClearResults(info->ppnExpression, n);
  ClearResults(info->ppnBlink, n);
  Clear(info->pbActive, n);
  Clear(info->pnFaceID, n);
  Clear(info->pbEyeFound, n);
  ClearHistories(info->pEyeHistory, n);
  info->nFaceNum = 0;
  return 1;
}

// The result buffers are freed by nMaxFace, which the detector releases leave unchanged, so their
// order does not matter.
void BaseRelease(FaceEngineInfo* info) {
  caReleaseFD(info);
  caReleaseED(info);
  FreeResults(info->ppnBlink, info->nMaxFace);
  caReleaseMD(info);
  FreeResults(info->ppnExpression, info->nMaxFace);
}

// The pointers end up null, but nMaxFace and nFaceNum keep their old values; a caller must not
// index the arrays by them afterwards.
int CoreRelease(FaceEngineInfo* info) {
  const int n = info->nMaxFace;
  Free(info->prcFace);
  Free(info->pnAngle);
  Free(info->pnConfidence);
  Free(info->pEye);
  Free(info->pMouthCorner);
  Free(info->prcMouth);
  Free(info->pptMouth);
  FreeResults(info->ppnExpression, n);
  FreeResults(info->ppnBlink, n);
  Free(info->pbActive);
  Free(info->pnFaceID);
  Free(info->pbEyeFound);
  FreeHistories(info->pEyeHistory, n);
  return 1;
}

// Q15 scaling with an arithmetic shift, computed wide so that large
// coordinates cannot overflow.
inline int Scale(int v, int scale) {
  // A scale of 32768 means 1.0. The shift rounds down, also below zero: at 16384, 101 becomes 50
  // and -101 becomes -51.
  return static_cast<int>((static_cast<int64_t>(v) * scale) >> 15);
}

}  // namespace

extern "C" {

// --- per-detector initialisers and releases --------------------------------

int caInitFD(FaceEngineInfo* info, int fdMode, int coverage, int maxFace) {
  // Must run before the other per-detector initialisers, which size their arrays by the nMaxFace
  // set here. A limit of zero or less becomes 3. Existing arrays are overwritten, not freed, so a
  // record in use has to be released first.
  const int n = maxFace > 0 ? maxFace : 3;
  info->nMaxFace = n;
  info->prcFace = Zeroed<caFaceROI>(n);
  info->pnAngle = Zeroed<int>(n);
  info->pnConfidence = Zeroed<int>(n);
  info->pnReserved = Zeroed<int>(n);
  // The later initialisers allocate these; null until then, also when this
  // one fails, so that a release never frees a stale pointer.
  info->pEye = nullptr;
  info->prcMouth = nullptr;
  info->pMouthCorner = nullptr;
  info->pptMouth = nullptr;
  info->ppnBlink = nullptr;
  info->ppnExpression = nullptr;
  info->pbEyeFound = nullptr;
  if (!info->prcFace) return 0;
  info->nFaceNum = 0;
  // Values other than 0, 2 and 3 fall back to 1. That includes 10, which caFaceEngine_Init
  // accepts.
  info->nCoverage = (coverage == 0 || coverage == 2 || coverage == 3) ? coverage : 1;
  info->nFDMode = fdMode;
  return 1;
}

// Needs a successful caInitFD. When only one of the two arrays can be allocated it returns 0 and
// keeps that one for caReleaseED.
int caInitED(FaceEngineInfo* info) {
  if (!info->prcFace) return 0;
  info->pEye = Zeroed<caEyeROI>(info->nMaxFace);
  info->pbEyeFound = Zeroed<int>(info->nMaxFace);
  return info->pEye && info->pbEyeFound ? 1 : 0;
}

// On failure the slots allocated so far stay in the record until caReleaseJustBD.
int caInitJustBD(FaceEngineInfo* info) {
  return AllocResults(info->ppnBlink, info->nMaxFace) ? 1 : 0;
}

// Tries all three arrays before checking, so after a return of 0 caReleaseMD still has to free
// those that succeeded.
int caInitMD(FaceEngineInfo* info) {
  info->pMouthCorner = Zeroed<caEyeROI>(info->nMaxFace);
  info->prcMouth = Zeroed<caFaceROI>(info->nMaxFace);
  info->pptMouth = Zeroed<SMyPoint2>(info->nMaxFace);
  return info->pMouthCorner && info->prcMouth && info->pptMouth ? 1 : 0;
}

// Leaves nMaxFace in place, since the releases of the nested result arrays still need it.
void caReleaseFD(FaceEngineInfo* info) {
  Free(info->prcFace);
  Free(info->pnAngle);
  Free(info->pnConfidence);
  Free(info->pnReserved);
}

void caReleaseED(FaceEngineInfo* info) {
  Free(info->pEye);
  Free(info->pbEyeFound);
}

void caReleaseJustBD(FaceEngineInfo* info) { FreeResults(info->ppnBlink, info->nMaxFace); }

void caReleaseMD(FaceEngineInfo* info) {
  Free(info->pMouthCorner);
  Free(info->prcMouth);
  Free(info->pptMouth);
}

// Sized by nMaxFace, so it has to follow caInitFD, which also nulls ppnExpression.
int caInitFERResults(FaceEngineInfo* info) {
  return AllocResults(info->ppnExpression, info->nMaxFace) ? 1 : 0;
}

void caReleaseFERResults(FaceEngineInfo* info) {
  FreeResults(info->ppnExpression, info->nMaxFace);
}

// --- interface layer ---------------------------------------------------------

int caIF_FaceEngineCoreInit(FaceEngineInfo* info, int coreCount) {
  LOGD("caIF_FaceEngineCoreInit : start\n");
  if (!CoreInit(info, coreCount)) return 0;
  LOGD("caIF_FaceEngineCoreInit : END %d\n", info->nMaxFace);
  return 1;
}

int caIF_FaceEngineReInit(FaceEngineInfo* info) { return BaseReInit(info); }

// Replaces every base-form array with an empty one for the new limit, so earlier results are lost
// and pointers into the old arrays become invalid. A limit below 1 becomes 3. The identifiers and
// histories of the core form are not resized, so this is for base records only.
int caIF_FaceEngineReInitLimitFace(FaceEngineInfo* info, int limit) {
  if (!info) return 0;
  const int n = limit >= 1 ? limit : 3;
  // The nested arrays must be freed by the count they were built with. Going from 5 slots to 2,
  // the new count would leave three buffers behind, which is why nMaxFace changes only at the end.
  const int old = info->nMaxFace;
  Free(info->prcFace);
  info->prcFace = Zeroed<caFaceROI>(n);
  Free(info->pnAngle);
  info->pnAngle = Zeroed<int>(n);
  Free(info->pnConfidence);
  info->pnConfidence = Zeroed<int>(n);
  Free(info->pnReserved);
  info->pnReserved = Zeroed<int>(n);
  Free(info->pEye);
  info->pEye = Zeroed<caEyeROI>(n);
  Free(info->pbEyeFound);
  info->pbEyeFound = Zeroed<int>(n);
  FreeResults(info->ppnBlink, old);
  AllocResults(info->ppnBlink, n);
  Free(info->pMouthCorner);
  info->pMouthCorner = Zeroed<caEyeROI>(n);
  Free(info->prcMouth);
  info->prcMouth = Zeroed<caFaceROI>(n);
  Free(info->pptMouth);
  info->pptMouth = Zeroed<SMyPoint2>(n);
  FreeResults(info->ppnExpression, old);
  AllocResults(info->ppnExpression, n);
  info->nMaxFace = n;
  info->nFaceNum = 0;
  return 1;
}

int caIF_FaceEngineCoreReInit(FaceEngineInfo* info) { return CoreReInit(info); }

int caIF_FaceEngineCoreRelease(FaceEngineInfo* info) { return CoreRelease(info); }

// --- lower layer -------------------------------------------------------------

int caFaceEngine_Init(FaceEngineInfo* info, int fdMode, int coverage, int maxFace,
                      int interval) {
  // Zero or a negative limit gives 3, 7 stays 7 and 50 is cut to 20.
  const int n = maxFace < 1 ? 3 : (maxFace < kLowerMaxFace ? maxFace : kLowerMaxFace);
  info->nDetectInterval = interval;
  info->nFDMode = fdMode;
  info->nMaxFace = n;
  info->nFaceNum = 0;
  info->nCoverage =
      (coverage == 0 || coverage == 2 || coverage == 3 || coverage == 10) ? coverage : 1;
  NullBaseArrays(info);
  if (!(info->prcFace = Zeroed<caFaceROI>(n))) return 0;
  if (!(info->pnAngle = Zeroed<int>(n))) return 0;
  if (!(info->pnConfidence = Zeroed<int>(n))) return 0;
  if (!(info->pnReserved = Zeroed<int>(n))) return 0;
  if (!(info->pEye = Zeroed<caEyeROI>(n))) return 0;
  if (!(info->pbEyeFound = Zeroed<int>(n))) return 0;
  if (!AllocResults(info->ppnBlink, n)) return 0;
  if (!(info->pMouthCorner = Zeroed<caEyeROI>(n))) return 0;
  if (!(info->prcMouth = Zeroed<caFaceROI>(n))) return 0;
  if (!(info->pptMouth = Zeroed<SMyPoint2>(n))) return 0;
  if (!AllocResults(info->ppnExpression, n)) return 0;
  return 1;
}

int caFaceEngine_CoreInit(FaceEngineInfo* info, int coreCount) {
  return CoreInit(info, coreCount);
}

int caFaceEngine_ReInit(FaceEngineInfo* info) { return BaseReInit(info); }

int caFaceEngine_CoreReInit(FaceEngineInfo* info) { return CoreReInit(info); }

// Unlike the core release, this leaves pbActive, pnFaceID and pEyeHistory alone, as the base form
// does not own them.
int caFaceEngine_Release(FaceEngineInfo* info) {
  BaseRelease(info);
  return 1;
}

int caFaceEngine_CoreRelease(FaceEngineInfo* info) { return CoreRelease(info); }

// Copies the publishable faces of core into consecutive slots of final, scaling their coordinates
// by a Q15 factor. Both records must be in core form, because identifiers and eye histories are
// read and written. Expression, blink and active values are not transferred.
int caFaceEngine_FinalArrange(const FaceEngineInfo* core, int scale, FaceEngineInfo* final) {
  final->nFaceNum = 0;
  // With no faces at all, final is wiped completely. If faces exist but none is published, only
  // its count becomes 0 and old slot contents remain, so readers must go by nFaceNum.
  if (core->nFaceNum == 0) {
    caFaceEngine_CoreReInit(final);
    return 1;
  }
  for (int i = 0; i < core->nFaceNum; ++i) {
    // Skipping makes the target slot lag behind i: identifiers 3, 120 and 7 put core faces 0 and 2
    // into final slots 0 and 1.
    if (core->pnFaceID[i] > kMaxPublishedId) continue;
    const int k = final->nFaceNum;
    // A final record with fewer slots than the core keeps the first faces.
    if (k >= final->nMaxFace) break;
    const caFaceROI& f = core->prcFace[i];
    // Position and size are rounded down separately, so a scaled right edge can fall one pixel
    // short: at half scale x = 1 and width = 1 both become 0, although the edge at 2 maps to 1.
    final->prcFace[k] = {Scale(f.x, scale), Scale(f.y, scale), Scale(f.width, scale),
                         Scale(f.height, scale)};
    const caEyeROI& e = core->pEye[i];
    final->pEye[k] = {Scale(e.leftX, scale), Scale(e.leftY, scale), Scale(e.rightX, scale),
                      Scale(e.rightY, scale)};
    const SMyPoint2& p = core->pptMouth[i];
    final->pptMouth[k] = {Scale(p.x, scale), Scale(p.y, scale)};
    const caFaceROI& m = core->prcMouth[i];
    final->prcMouth[k] = {Scale(m.x, scale), Scale(m.y, scale), Scale(m.width, scale),
                          Scale(m.height, scale)};
    const caEyeROI& c = core->pMouthCorner[i];
    final->pMouthCorner[k] = {Scale(c.leftX, scale), Scale(c.leftY, scale),
                              Scale(c.rightX, scale), Scale(c.rightY, scale)};
    // Angle, confidence, identifier and eye flag are not coordinates and are copied unscaled.
    final->pnAngle[k] = core->pnAngle[i];
    final->pnConfidence[k] = core->pnConfidence[i];
    final->pnFaceID[k] = core->pnFaceID[i];
    final->pbEyeFound[k] = core->pbEyeFound[i];
    const EyeHistory& src = core->pEyeHistory[i];
    EyeHistory& dst = final->pEyeHistory[k];
    dst.nCapacity = src.nCapacity;
    dst.nCount = src.nCount;
    // Copies the entries into final's own buffer instead of sharing the pointer, because each
    // record frees its own. All seven entries are copied whatever nCount says, so both buffers
    // must hold that many. The entries keep core coordinates.
    std::memcpy(dst.pEntry, src.pEntry, kEyeHistory * sizeof(caEyeROI));
    // Advanced only once the slot is filled, so a skipped face leaves no gap.
    final->nFaceNum = k + 1;
  }
  return 1;
}

}  // extern "C"

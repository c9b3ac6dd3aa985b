// Face detection entry points: choose the search flavour, run it and copy
// the final list into the engine record.
#include "detect/face/fd_entry.h"

#include <cstdlib>
#include <vector>

#include "detect/face/fd_geometry.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_select.h"
#include "detect/face/fd_state.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/detection.h"

namespace {

// Runs a face search on a picture plane and writes the faces found into the caller's record, under
// the API lock. The entry points call fd_find or fd_find_viewhalt, and CopyFaces then fetches the
// result through fd_where. That final list is shared detector state and fd_where does not name a
// search, so faces must be copied out before the next search starts. The second passes depend on
// this order: they warp low-vote candidates into small patches and search each patch. Entry points
// also call one another with the lock held, so the lock has to be re-entrant.
constexpr int kPatch = 110;  // second-pass patch side

// SearchFlags fills this by position, so {0, 1} means upright with the profile pass.
struct Flags {
  int angle;
  int profile;
};

// nFDMode: 1 upright only, 2 upright with the profile pass, 3 angles with the
// profile pass, anything else angles without it.
Flags SearchFlags(const FaceEngineInfo* info) {
  switch (info->nFDMode) {
    case 1: return {0, 0};
    case 2: return {0, 1};
    case 3: return {1, 1};
    default: return {1, 0};
  }
}

bool Usable(const FaceEngineInfo* info) { return info && info->prcFace; }

// Copies the first min(n, nMaxFace) faces of the final list.
void CopyFaces(FaceEngineInfo* info, int n, bool conf, bool angle) {
  info->nFaceNum = n < info->nMaxFace ? n : info->nMaxFace;
  if (info->nFaceNum <= 0) {
    info->nFaceNum = 0;
    return;
  }
  // Sized for all n faces, not for the clamped nFaceNum, because fd_where is given no count to
  // stop at.
  std::vector<SMyRect2> r(n);
  std::vector<int> c(n), a(n);
  fd_where(r.data(), c.data(), a.data());
  for (int i = 0; i < info->nFaceNum; ++i) {
    info->prcFace[i] = caFaceROI{r[i].left, r[i].top, r[i].right - r[i].left,
                                 r[i].bottom - r[i].top};
    // The confidence and angle arrays are optional; a null one is skipped.
    if (conf && info->pnConfidence) info->pnConfidence[i] = c[i];
    if (angle && info->pnAngle) info->pnAngle[i] = a[i];
  }
}

// Reverses the conversion in CopyFaces: x 10, y 20, width 30, height 40 becomes edges 10, 20, 40,
// 60.
SMyRect2 Edges(const caFaceROI& b) { return SMyRect2{b.x, b.y, b.x + b.width, b.y + b.height}; }

void SetFace(FaceEngineInfo* info, int k, const caFaceROI& box, int conf) {
  info->prcFace[k] = box;
  if (info->pnConfidence) info->pnConfidence[k] = conf;
  if (info->pnAngle) info->pnAngle[k] = 0;
}

}  // namespace

bool fd_place_second_box(FaceEngineInfo* info, const caFaceROI& box, int confidence) {
  const SMyRect2 b = Edges(box);
  for (int j = 0; j < info->nFaceNum; ++j)
    if (fd_isintersectionfinal(b, Edges(info->prcFace[j]))) return false;
  // A wider box goes before the narrower faces: it takes the slot of the
  // last stored face narrower than itself, and that face moves to the end.
  int k = -1;
  // There is no break, so the last narrower face wins. With stored widths 90 and 50, a box of
  // width 70 gives k = 1 and the order 90, 70, 50.
  for (int j = 0; j < info->nFaceNum; ++j)
    if (info->prcFace[j].width < box.width) k = j;
  const int end = info->nFaceNum;
  if (k < 0) {
    SetFace(info, end, box, confidence);
  } else {
    // Saved before SetFace overwrites slot k.
    const caFaceROI moved = info->prcFace[k];
    const int movedConf = info->pnConfidence ? info->pnConfidence[k] : 0;
    SetFace(info, k, box, confidence);
    SetFace(info, end, moved, movedConf);
  }
  ++info->nFaceNum;
  return true;
}

extern "C" int caIF_RunFaceDetection(const unsigned char* plane, int W, int H,
                                     FaceEngineInfo* info, int second) {
  LYNFACE_API_LOCK();
  if (!Usable(info)) return -1;
  const Flags f = SearchFlags(info);
  // Cleared before the search, so a return of -1 leaves an empty record.
  info->nFaceNum = 0;
  const int n = fd_find(plane, W, H, f.angle, f.profile, info->nCoverage, 0);
  if (n == -1) return -1;
  CopyFaces(info, n, true, false);
  if (!second) return 1;

  // fd_find_second can confirm every low candidate, hence room for FD_MAX_CAND entries.
  caFaceROI boxes[FD_MAX_CAND];
  int conf[FD_MAX_CAND];
  int count = 0;
  fd_find_second(plane, W, H, boxes, conf, &count, -2);
  // The bound on nFaceNum is the precondition of fd_place_second_box, and it is tested again after
  // each box because a box may be skipped.
  for (int i = 0; i < count && info->nFaceNum < info->nMaxFace; ++i)
    fd_place_second_box(info, boxes[i], conf[i]);
  return 1;
}

extern "C" int caIF_RunFaceDetection_Partial(const unsigned char* plane, int W, int H,
                                             FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!Usable(info)) return -1;
  const Flags f = SearchFlags(info);
  info->nFaceNum = 0;
  const int n = fd_find(plane, W, H, f.angle, f.profile, info->nCoverage, 1);
  if (n == -1) return -1;
  CopyFaces(info, n, true, true);
  return 1;
}

// Returns the detected angle m_nOutFDAngle rather than a status, even when no face was found; -1
// still means an unusable record or a failed search. The record's nFDMode and nCoverage are not
// consulted.
extern "C" int caIF_RunFaceDetection_LookholdRotation(const unsigned char* plane, int W, int H,
                                                      FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!Usable(info)) return -1;
  info->nFaceNum = 0;
  const int n = g_isTurnsense ? fd_find(plane, W, H, 1, 0, 5, 1)
                              : fd_find(plane, W, H, 0, 0, 4, 1);
  if (n == -1) return -1;
  if (n > 0)
    CopyFaces(info, n, true, true);
  else
    LOGD("caIF_RunFaceDetection_LookholdRotation : Detected No Face");
  return m_nOutFDAngle;
}

extern "C" int caIF_RunFaceDetection_PartialPelora(const unsigned char* plane, int W, int H,
                                                   FaceEngineInfo* info, int sensitive,
                                                   int orientation) {
  LYNFACE_API_LOCK();
  if (!Usable(info)) return -1;
  const Flags f = SearchFlags(info);
  info->nFaceNum = 0;
  // This overwrites the caller's nCoverage, and the new value stays in the record after the call.
  info->nCoverage = sensitive ? 7 : 6;
  int n;
  if (orientation >= 0) {
    info->nCoverage = 8;
    n = fd_find_viewhalt(plane, W, H, f.angle, f.profile, 8, orientation);
  } else {
    n = fd_find(plane, W, H, f.angle, f.profile, info->nCoverage, 1);
  }
  if (n == -1) return -1;
  if (n > 0) {
    CopyFaces(info, n, true, true);
    return 1;
  }
  if (orientation != 0 || !plane || W <= 0 || H <= 0) return 1;

  // No face at the natural orientation: look again at the candidates that
  // lie wholly inside the picture but had too few votes.
  caFaceROI low[FD_MAX_CAND];
  int lowConf[FD_MAX_CAND];
  int nlow = 0;
  fd_getlowcandidatebox(low, lowConf, &nlow);
  std::vector<unsigned char> patch(110 * 110);
  for (int i = 0; i < nlow && info->nFaceNum < info->nMaxFace; ++i) {
    const caFaceROI& b = low[i];
    // The comparisons are strict, so a box that touches the picture's border is skipped as well.
    if (!(b.x > 0 && b.y > 0 && b.x + b.width < W && b.y + b.height < H)) continue;
    // The top corners of the box. In a 110-pixel patch compen_geometry_fd puts them on row 22 at
    // columns 27 and 82, so the candidate should appear 55 pixels wide, half the patch.
    int pts[4] = {b.x, b.y, b.x + b.width, b.y};
    compen_geometry_fd(const_cast<unsigned char*>(plane), W, H, pts, patch.data(), 110);
    const int m = fd_find(patch.data(), 110, 110, 0, 0, -2, 0);
    if (m <= 0) continue;
    std::vector<SMyRect2> r(m);
    fd_where(r.data(), nullptr, nullptr);
    bool ok = false;
    for (const SMyRect2& q : r) {
      const double rel = (q.right - q.left) * 0.00909090909090909;  // 1 / 110
      const int cx = (q.left + q.right) / 2, cy = (q.top + q.bottom) / 2;
      // A face from (27, 22) to (82, 77) has rel 0.5 and centre (54, 49) and passes. One such face
      // is enough, and it shows that the candidate fills the place it was warped to.
      ok = ok || (rel > 0.4 && rel < 0.6 && cx >= 46 && cx <= 64 && cy >= 46 && cy <= 64);
    }
    if (!ok) continue;
    // The candidate's box in picture coordinates is stored; the face found in the patch only
    // confirms it.
    SetFace(info, info->nFaceNum, b, lowConf[i]);
    ++info->nFaceNum;
  }
  return 1;
}

extern "C" int fd_find_viewhalt(const unsigned char* plane, int W, int H, int angleFlag,
                                int profileFlag, int mode, int orientation) {
  LYNFACE_API_LOCK();
  m_nPauseOrientation = orientation;
  // Cleared ahead of the argument check, so that unusable input leaves no faces of an earlier
  // search behind.
  fd_clear_faces();
  if (!plane || W <= 0 || H <= 0) return 0;
  // The banded search always uses the fine pyramid of mode 8 and the partial
  // scanner, upright only.
  if (fd_find_run(plane, W, H, profileFlag, 0, 0, 8, 1) == -1) return -1;
  fd_final();
  return fd_copy_final();
}

extern "C" int gc_caIF_RunFaceDetection(const unsigned char* plane, int W, int H,
                                        FaceEngineInfo* info, int useRegion) {
  LYNFACE_API_LOCK();
  if (!Usable(info)) return 1;
  const Flags f = SearchFlags(info);
  int n = 0;
  // gc_prevRect is empty until a call has found a face; a region around it
  // would be the picture's top-left corner, not a previous face.
  const bool havePrev =
      gc_prevRect.right > gc_prevRect.left && gc_prevRect.bottom > gc_prevRect.top;
  if (useRegion && havePrev)
    n = fd_find_region(plane, W, H, f.angle, f.profile, &gc_prevRect, 1);
  // Reached without a region search, or when that one failed or found nothing; the whole picture
  // is then searched.
  if (n <= 0) n = fd_find(plane, W, H, f.angle, f.profile, info->nCoverage, 0);
  // A failed search leaves no faces rather than a negative count.
  if (n < 0) n = 0;
  info->nFaceNum = n;
  if (n == 0) return 1;
  CopyFaces(info, n, false, false);
  // Kept for the next call's region search. A call without faces returns earlier and leaves the
  // previous rectangle in place.
  gc_prevRect = m_rcFinalFace[0];
  return 1;
}

// Works on the low candidates left by the search before it, so it must follow a search of the same
// plane. Confirmed boxes are packed from index 0, and each output pointer may be null. The result
// is 1 even when nothing is confirmed or the patch cannot be allocated; count is then 0.
extern "C" int fd_find_second(const unsigned char* plane, int W, int H, caFaceROI* boxes,
                              int* confidences, int* count, int mode) {
  LYNFACE_API_LOCK();
  if (mode != -1 && mode != -2) mode = -2;
  caFaceROI low[FD_MAX_CAND];
  int lowConf[FD_MAX_CAND];
  int nlow = 0;
  // Copied to local arrays before the loop, whose own calls to fd_find start new searches.
  fd_getlowcandidatebox(low, lowConf, &nlow);
  unsigned char* patch = static_cast<unsigned char*>(std::malloc(kPatch * kPatch));
  int confirmed = 0;
  if (patch && plane && W > 0 && H > 0) {
    for (int i = 0; i < nlow; ++i) {
      const caFaceROI& b = low[i];
      // A fresh array for each box, since compen_geometry_fd changes the points when both have the
      // same x.
      int pts[4] = {b.x, b.y, b.x + b.width, b.y};
      compen_geometry_fd(const_cast<unsigned char*>(plane), W, H, pts, patch, kPatch);
      const int n = fd_find(patch, kPatch, kPatch, 0, 0, mode, 0);
      if (n <= 0) continue;
      std::vector<SMyRect2> found(n);
      fd_where(found.data(), nullptr, nullptr);
      bool ok = false;
      for (const SMyRect2& r : found) ok = ok || fd_second_qualifies(r);
      if (!ok) continue;
      if (boxes) boxes[confirmed] = b;
      if (confidences) confidences[confirmed] = lowConf[i];
      ++confirmed;
    }
  }
  std::free(patch);
  if (count) *count = confirmed;
  return 1;
}

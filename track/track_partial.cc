// Partial-face tracker: detection spread over a three-frame cycle (upright,
// +45 and -45 degrees) on every detection-interval frame, block-matching
// tracing with an eye search on all other frames.
#include "track/track_partial.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/feature/ed_eye.h"
#include "detect/feature/md_estimate.h"
#include "engine/api_lock.h"
#include "engine/face_engine.h"
#include "engine/log.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "track/track_rotate.h"
#include "track/track_shared.h"

extern "C" {
// Despite its name, the position in the detection cycle: 0 upright, 1 for +45, 2 for -45. It
// advances after each detection frame whether or not a face was found.
int fd_countNoFace = 0;
// Position used by the current detection frame, copied before fd_countNoFace advances.
int g_FD_RIPAngleMode1 = 0;
// Detection frames without a face since the last cycle end; 3 makes DetectPath drop the held
// faces.
int fd_nocount = 0;
// Block traced last, as x, y, width, height.
int g_TrackingROIPartial[4] = {0, 0, 0, 0};
// Frame size after turning, as seen by the last packed call; a change restarts the core.
int preW = 0;
int preH = 0;
int g_cand_left = 0;
int g_cand_right = 0;
}

namespace {

constexpr int kTiltAngle = 45;
// The eyeMode value that switches the eye search on; with another value no search runs.
constexpr int kFindEyes = 16;
// A box whose x is at most this is cut by the left border: only its right
// half is traced.
constexpr int kLeftBorderLimit = 4;
// A block reaching within this many pixels of the right border is halved.
constexpr int kRightBorderMargin = 9;

// Replacements installed by track_SetDetectors; while null, the built-in detectors run.
TrackDetectFn g_detect = nullptr;
TrackEyeFn g_eyes = nullptr;

int RunDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int second) {
  return g_detect ? g_detect(plane, W, H, info, second)
                  : caIF_RunFaceDetection(plane, W, H, info, second);
}

int RunEyes(unsigned char* crop, int cw, int ch, SMyPoint2* l, SMyPoint2* r) {
  int lv = 0, rv = 0;
  // Callers read x > 0 as found, so the points must be zero before a search that may write
  // nothing.
  l->x = l->y = r->x = r->y = 0;
  // Strict flag 0, both sides (2), no verification (0).
  return g_eyes ? g_eyes(0, crop, 0, 0, cw, ch, 0, 0, cw, ch, l, r, &lv, &rv, 2, 0)
                : check_PFD_Eye_IRS(0, crop, 0, 0, cw, ch, 0, 0, cw, ch, l, r, &lv, &rv, 2, 0);
}

// Encodes the result as bits: 1 left, 2 right, 3 both. The record's flag is stricter and is set
// just for a full pair.
int EyeResult(FaceEngineInfo* rec, int i, bool left, bool right) {
  rec->pbEyeFound[i] = (left && right) ? 1 : 0;
  return (left ? 1 : 0) + (right ? 2 : 0);
}

void StoreMouth(FaceEngineInfo* rec, int k, const MdMouthEstimate& m) {
  md_EstimatePointAndRect(m, &rec->pptMouth[k], &rec->prcMouth[k]);
}

void ClearMouth(FaceEngineInfo* rec, int k) {
  rec->pptMouth[k] = {0, 0};
  rec->prcMouth[k] = {0, 0, 0, 0};
}

float PointDistance(int ax, int ay, int bx, int by) {
  const float dx = (float)(ax - bx), dy = (float)(ay - by);
  return std::sqrt(dx * dx + dy * dy);
}

// Eye and mouth smoothing of a traced face (animation callers).
void SmoothTraced(FaceEngineInfo* core, int k, int eyeResult, const caEyeROI& oldEyes,
                  int oldFlag, int dx, int dy) {
  // Without a full pair from the search, previously known eyes are shifted by the traced motion.
  // If none were known, eyes and mouth are cleared.
  if (eyeResult != 3) {
    if (oldFlag == 0) {
      core->pEye[k] = {0, 0, 0, 0};
      core->pbEyeFound[k] = 0;
      ClearMouth(core, k);
      return;
    }
    core->pEye[k] = {oldEyes.leftX + dx, oldEyes.leftY + dy, oldEyes.rightX + dx,
                     oldEyes.rightY + dy};
    core->pbEyeFound[k] = 1;
  } else if (core->pbEyeFound[k] == 0) {
    ClearMouth(core, k);
    return;
  }
  const caEyeROI& e = core->pEye[k];
  const float nd = PointDistance(e.leftX, e.leftY, e.rightX, e.rightY);
  // Suppresses jitter: with eyes 40 apart, a left eye less than 5 pixels from its old place brings
  // back the whole old pair. This also applies to a pair that was just shifted by the motion.
  if (PointDistance(e.leftX, e.leftY, oldEyes.leftX, oldEyes.leftY) < nd / 8.0f)
    core->pEye[k] = oldEyes;
  const MdMouthEstimate m = md_EstimateFromEyes(core->pEye[k]);
  const SMyPoint2 a = core->pptMouth[k];
  const float dm = std::sqrt((m.mx - a.x) * (m.mx - a.x) + (m.my - a.y) * (m.my - a.y));
  // The mouth follows the same idea: it is replaced when the estimate from the eyes is more than
  // m.d / 8 away, or when no mouth was set.
  if (dm > m.d / 8.0f || (a.x == 0 && a.y == 0)) StoreMouth(core, k, m);
}

// Survivors of a tracing frame, carried through a core re-initialisation.
struct HeldFace {
  caFaceROI box;
  caEyeROI eyes;
  int id, angle, conf;
  SMyPoint2 mouthPt;
  caFaceROI mouth;
  caEyeROI corners;
  int eyeFlag;
  int histCount, histCapacity;
  // Copied as a block of sizeof hist both ways, so each pEntry buffer must hold seven entries.
  caEyeROI hist[7];
};

}  // namespace

// Removes the faces flagged in lost, which needs one flag per held face. Survivors keep their
// order and identifiers but may move to a lower index.
void track_CompactCore(FaceEngineInfo* core, const std::vector<char>& lost) {
  std::vector<HeldFace> keep;
  for (int k = 0; k < core->nFaceNum; ++k) {
    if (lost[k]) continue;
    HeldFace f;
    f.box = core->prcFace[k];
    f.eyes = core->pEye[k];
    f.id = core->pnFaceID[k];
    f.angle = core->pnAngle[k];
    f.conf = core->pnConfidence[k];
    f.mouthPt = core->pptMouth[k];
    f.mouth = core->prcMouth[k];
    f.corners = core->pMouthCorner[k];
    f.eyeFlag = core->pbEyeFound[k];
    f.histCount = core->pEyeHistory[k].nCount;
    f.histCapacity = core->pEyeHistory[k].nCapacity;
    // Saves the entries rather than the pointer, because the buffer stays with its slot and is
    // filled again after the re-initialisation.
    std::memcpy(f.hist, core->pEyeHistory[k].pEntry, sizeof f.hist);
    keep.push_back(f);
  }
  // Active flags and expression/blink results are not carried: a face that
  // survived tracing must be found again by the next detection cycle.
  caIF_FaceEngineCoreReInit(core);
  for (size_t n = 0; n < keep.size(); ++n) {
    const HeldFace& f = keep[n];
    core->prcFace[n] = f.box;
    core->pEye[n] = f.eyes;
    core->pnFaceID[n] = f.id;
    core->pnAngle[n] = f.angle;
    core->pnConfidence[n] = f.conf;
    core->pptMouth[n] = f.mouthPt;
    core->prcMouth[n] = f.mouth;
    core->pMouthCorner[n] = f.corners;
    core->pbEyeFound[n] = f.eyeFlag;
    core->pEyeHistory[n].nCount = f.histCount;
    core->pEyeHistory[n].nCapacity = f.histCapacity;
    std::memcpy(core->pEyeHistory[n].pEntry, f.hist, sizeof f.hist);
  }
  core->nFaceNum = (int)keep.size();
}

namespace {

// Follows each held face by matching a block between the two frames. Returns 1 when all were
// traced, 3 when some were lost, and 2 when none is left or none was held.
int TracePath(unsigned char* prev, unsigned char* cur, int W, int H, FaceEngineInfo* core,
              int animation, int eyeMode) {
  // Tracing abandons an unfinished cycle, so the next detection frame starts upright again.
  fd_countNoFace = 0;
  LOGD("TEMPCHECK ==============>tracking");
  const int n = core->nFaceNum;
  std::memset(g_TrackingROIPartial, 0, sizeof g_TrackingROIPartial);
  std::vector<char> lost((size_t)(n > 0 ? n : 0), 0);
  int traced = 0;
  bool anyLost = false;
  for (int k = 0; k < n; ++k) {
    caFaceROI& b = core->prcFace[k];
    int bx = b.x, bw = b.width;
    // For a box at x = 2 with width 80, the block starts at 41 and is 40 wide.
    if (b.x <= kLeftBorderLimit) {
      bx = (b.x + b.width) / 2;
      if (bx < 0) bx = 0;
      bw = b.width / 2;
    }
    const int by = b.y > 0 ? b.y : 0;
    // With W = 640, a block from 560 to 640 reaches past 631 and is cut to 40 wide, keeping its
    // left half.
    const int tw = bx + bw >= W - kRightBorderMargin ? bw / 2 : bw;
    // Just the upper half of the face is matched, shortened at the bottom of the frame: H = 480,
    // by = 450 and height 80 give 29 rows instead of 40.
    const int th = by + b.height / 2 < H ? b.height / 2 : H - 1 - by;
    g_TrackingROIPartial[0] = bx;
    g_TrackingROIPartial[1] = by;
    g_TrackingROIPartial[2] = tw;
    g_TrackingROIPartial[3] = th;
    int dx = 0, dy = 0;
    if (caApp_TraceRegion(prev, cur, bx, by, tw, th, W, H, &dx, &dy) != 1) {
      // The slot is emptied and marked but stays in place, since the loop still relies on the
      // indices; compaction follows after the last face.
      core->pEye[k] = {0, 0, 0, 0};
      b = {0, 0, 0, 0};
      lost[k] = 1;
      anyLost = true;
      continue;
    }
    // The whole box moves by the motion of the block. It has to happen before the eye search,
    // which looks inside the moved box.
    b.x += dx;
    b.y += dy;
    // Kept for smoothing, because the eye search overwrites both values.
    const caEyeROI oldEyes = core->pEye[k];
    const int oldFlag = core->pbEyeFound[k];
    int r = 0;  // no eye search: the held eyes follow the motion when smoothing
    if (eyeMode == kFindEyes)
      r = core->pnAngle[k] != 0
              ? caDetectEyesWithPartialFaceRegion(cur, W, H, core, k)
              : caDetectEyesWithPartialFace(cur, W, H, core, k, b.x, b.y, b.width, b.height);
    if (animation) SmoothTraced(core, k, r, oldEyes, oldFlag, dx, dy);
    ++traced;
  }
  if (anyLost) track_CompactCore(core, lost);
  if (traced >= n && traced != 0) return 1;
  // Compaction may have renumbered the slots, so a stored focus index could name another face.
  g_FocusFaceIdx = -1;
  return traced > 0 ? 3 : 2;
}

// Runs one step of the cycle and merges its faces into the core. The first two steps return 20;
// the last returns 18 with faces held, or 19 after clearing the core.
int DetectPath(unsigned char* cur, int W, int H, FaceEngineInfo* det, FaceEngineInfo* core,
               int animation, int eyeMode) {
  g_FD_RIPAngleMode1 = fd_countNoFace;
  const int pos = g_FD_RIPAngleMode1;
  // Debug log rather than standard output: the library never writes to the
  // caller's stdout (the lynface tool prints its results there).
  LOGD("----------> %d TEMPCHECK ==============>detecting with g_FD_RIPAngleMode1 %d \n",
       core->nFaceNum, pos);

  const size_t frameBytes = (size_t)W * (size_t)H;
  // Starts black, so areas not copied in below offer the detector nothing to find.
  unsigned char* search = (unsigned char*)std::calloc(frameBytes ? frameBytes : 1, 1);
  if (!search) {
    // Out of memory: this position counts as a detection that found nothing,
    // so the cycle still ends.
    det->nFaceNum = 0;
  } else if (core->nFaceNum == 0) {
    std::memcpy(search, cur, frameBytes);
  } else {
    // While faces are held, new faces are only searched around them.
    for (int k = 0; k < core->nFaceNum; ++k) {
      const caFaceROI& b = core->prcFace[k];
      // The area is the box grown by a third on each side and clipped to the frame: x = 90 with
      // width 60 covers columns 70 up to 170.
      int x0 = b.x - b.width / 3, y0 = b.y - b.height / 3;
      int x1 = b.x + b.width + b.width / 3, y1 = b.y + b.height + b.height / 3;
      if (x0 < 0) x0 = 0;
      if (y0 < 0) y0 = 0;
      if (x1 > W - 1) x1 = W - 1;
      if (y1 > H - 1) y1 = H - 1;
      for (int y = y0; y < y1; ++y)
        std::memcpy(search + (size_t)y * W + x0, cur + (size_t)y * W + x0, (size_t)(x1 - x0 > 0 ? x1 - x0 : 0));
    }
  }
  LOGD("TEMPCHECK ==============>detecting with g_FD_RIPAngleMode1 %d", pos);
  if (pos == 0 && core->nFaceNum == 0)
    for (int k = 0; k < core->nMaxFace; ++k) core->pbActive[k] = 0;
  LOGD("==================>g_FD_RIPAngleMode1 : %d, width %d, height %d, bUsedInVTAnimation %d",
       pos, W, H, animation);

  unsigned char* turned = nullptr;
  // Picture for the eye search. Upright it is the full frame, not the masked copy given to the
  // face detector; in tilted steps it is the turned copy.
  unsigned char* pic = cur;
  int pw = W, ph = H;
  const int theta = pos == 1 ? kTiltAngle : pos == 2 ? -kTiltAngle : 0;
  if (!search) {
    // nothing to search
  } else if (pos == 0) {
    RunDetect(search, W, H, det, 1);
    // The eye search reads this angle to choose its crop, so it has to be set first.
    for (int i = 0; i < det->nFaceNum; ++i) det->pnAngle[i] = 0;
  } else {
    turned = RotateAllRegion(search, W, H, theta);
    if (turned) {
      pic = turned;
      // dst_w and dst_h give the size of the turned picture, which differs from the frame.
      pw = dst_w;
      ph = dst_h;
      RunDetect(turned, pw, ph, det, 1);
    } else {
      det->nFaceNum = 0;
    }
  }
  if (det->nFaceNum <= 0) ++fd_nocount;

  for (int i = 0; i < det->nFaceNum; ++i) {
    // A copy, because the record's box is replaced further down while the turned coordinates are
    // still needed.
    const caFaceROI b = det->prcFace[i];
    int er = 0;
    if (eyeMode == kFindEyes) {
      er = caDetectEyesWithPartialFace(pic, pw, ph, det, i, b.x, b.y, b.width, b.height);
      if (pos != 0) {
        caEyeROI& e = det->pEye[i];
        // Only eyes that were found are turned back to the frame, so a missing one keeps its zero
        // mark.
        if (er == 1 || er == 3) RotatePoint(e.leftX, e.leftY, &e.leftX, &e.leftY, W, H, theta, 0);
        if (er == 2 || er == 3) RotatePoint(e.rightX, e.rightY, &e.rightX, &e.rightY, W, H, theta, 0);
      }
    }
    if (animation) {
      // Compares with the core's eyes at the same index, which are in frame coordinates, so the
      // new eyes must have been turned back by now. A left eye closer than an eighth of the held
      // eye distance keeps the held pair.
      if (i < core->nMaxFace && core->pbEyeFound[i]) {
        const caEyeROI& ce = core->pEye[i];
        const float cd = PointDistance(ce.leftX, ce.leftY, ce.rightX, ce.rightY);
        const caEyeROI& de = det->pEye[i];
        if (PointDistance(de.leftX, de.leftY, ce.leftX, ce.leftY) < cd / 8.0f) det->pEye[i] = ce;
      }
      // Smoothing callers get a full pair with a mouth estimated from it, or no eyes and mouth at
      // all.
      if (er != 3) {
        det->pbEyeFound[i] = 0;
        det->pEye[i] = {0, 0, 0, 0};
        ClearMouth(det, i);
      } else {
        StoreMouth(det, i, md_EstimateFromEyes(det->pEye[i]));
      }
    }
    if (pos != 0) {
      // Set after the eye search on purpose: the face stands upright in the turned picture, and
      // caDetectEyesWithPartialFace refuses an angle of 45 or -45.
      det->pnAngle[i] = theta;
      int out[4];
      RotateFaceBox(b.x, b.y, b.width, b.height, out, W, H, theta, 0);
      det->prcFace[i] = {out[0], out[1], out[2], out[3]};
    }
    caRotAddFaceInfo(W, H, det, i, core, theta);
  }
  std::free(turned);
  std::free(search);
  // Advances even when memory ran out, so the cycle still reaches its end; the code below uses the
  // saved pos.
  ++fd_countNoFace;
  if (pos == 0 || pos == 1) return 20;

  // With fewer than three misses there is something to tidy up. Held faces that are not active are
  // dropped by the update, which may still leave the core empty.
  if (fd_nocount != 3) {
    LOGD("TEMPCHECK ==============>corefe prev face : %d", core->nFaceNum);
    caRotUpdateCoreFaceEngineInfo(core, det);
    LOGD("TEMPCHECK ==============>corefe next face : %d", core->nFaceNum);
    if (core->nFaceNum > 0) {
      fd_nocount = 0;
      return 18;
    }
  }
  // Reached after three misses or when no face survived the update; the next cycle then searches
  // the full frame.
  caIF_FaceEngineCoreReInit(core);
  fd_nocount = 0;
  g_FocusFaceIdx = -1;
  return 19;
}

}  // namespace

int track_RunFaceDetection(const unsigned char* plane, int W, int H, FaceEngineInfo* info,
                           int second) {
  return RunDetect(plane, W, H, info, second);
}

void track_SetDetectors(TrackDetectFn detect, TrackEyeFn eyes) {
  g_detect = detect;
  g_eyes = eyes;
}

// Resets the cycle, focus and size state, but leaves the rotation tables and src_w, src_h in
// place, as they depend on the frame size alone.
void track_ResetPartialTracker() {
  fd_countNoFace = 0;
  g_FD_RIPAngleMode1 = 0;
  fd_nocount = 0;
  std::memset(g_TrackingROIPartial, 0, sizeof g_TrackingROIPartial);
  g_FocusFaceIdx = -1;
  preW = preH = 0;
  g_cand_left = g_cand_right = 0;
}

// Cuts the box out of the picture, turned upright by the face's quarter-turn angle, searches it
// for eyes and maps them back to picture coordinates. Returns the bits of EyeResult; a refused box
// or angle returns 0 and clears the flag but not the positions.
int caDetectEyesWithPartialFace(unsigned char* picture, int pw, int ph, FaceEngineInfo* rec,
                                int i, int x, int y, int w, int h) {
  LYNFACE_API_LOCK();
  LOGD("caDetectEyesWithPartialFace : Face Input BOX : %d %d %d %d\n", x, y, w, h);
  const int angle = rec->pnAngle[i];
  if (w < 0 || h < 0 || (angle != 0 && angle != 90 && angle != 180 && angle != 270)) {
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  // The crop includes both corner pixels, so w = 79 needs 80 columns.
  const int cw = w + 1, ch = h + 1;
  // Cleared: pixels of the window outside the picture are not written by the
  // crop and must not reach the eye search as stale heap bytes.
  unsigned char* crop = (unsigned char*)std::calloc((size_t)cw * (size_t)ch, 1);
  if (!crop) {
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  caGetRotatedCropBufferPartial(picture, pw, ph, x, y, x + w, y + h, crop, cw, ch, angle);
  SMyPoint2 l, r;
  if (angle == 0) {
    LOGD("caDetectEyesWithPartialFace : EYE Candidate BOX : %d %d %d %d\n", 0, cw, 0, ch);
    RunEyes(crop, cw, ch, &l, &r);
  } else if (angle == 90 || angle == 270) {
    // A quarter turn swaps the sides, so the crop is read as ch wide and cw high.
    RunEyes(crop, ch, cw, &l, &r);
  } else {
    RunEyes(crop, cw, ch, &l, &r);
  }
  std::free(crop);
  const bool hasL = l.x > 0, hasR = r.x > 0;
  // Undoes the turn of the crop. For angle 90 with x = 100, y = 50 and cw = 80, crop point (20,
  // 30) becomes (150, 70).
  auto back = [&](SMyPoint2 p, bool isRight) -> SMyPoint2 {
    switch (angle) {
      case 0: {
        SMyPoint2 q{x + p.x, y + p.y};
        if (q.x < 0) q.x = 1;
        if (isRight && q.x >= pw) q.x = pw - 2;
        if (q.y > ph - 1) q.y = ph - 3;
        return q;
      }
      case 90: return {x + cw - p.y, y + p.x};
      case 180: return {x + cw - p.x, y + ch - p.y};
      default: return {x + p.y, y + ch - p.x};
    }
  };
  const SMyPoint2 L = hasL ? back(l, false) : SMyPoint2{0, 0};
  const SMyPoint2 R = hasR ? back(r, true) : SMyPoint2{0, 0};
  rec->pEye[i] = {L.x, L.y, R.x, R.y};
  return EyeResult(rec, i, hasL, hasR);
}

// Eye search for a tilted face held in frame coordinates: its region is turned upright, searched,
// and the eyes are turned back.
int caDetectEyesWithPartialFaceRegion(unsigned char* picture, int W, int H, FaceEngineInfo* rec,
                                      int i) {
  LYNFACE_API_LOCK();
  const int theta = rec->pnAngle[i];
  const caFaceROI b = rec->prcFace[i];
  int tb[4];
  // The last argument picks the direction: 1 goes from the frame to the turned picture, 0 goes
  // back.
  RotateFaceBox(b.x, b.y, b.width, b.height, tb, W, H, theta, 1);
  // Cleared ahead of the early returns, so a failed search leaves no old eyes behind.
  rec->pEye[i] = {0, 0, 0, 0};
  if (b.width <= 0 || b.height <= 0) {
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  unsigned char* crop = RotatePartialRegion(picture, b.x, b.y, b.width, b.height, W, H, theta);
  if (!crop) {
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  SMyPoint2 l, r;
  RunEyes(crop, tb[2], tb[3], &l, &r);
  std::free(crop);
  auto back = [&](SMyPoint2 p) -> SMyPoint2 {
    // Crop positions become turned-picture positions first: point (12, 9) with tb starting at
    // (200, 150) gives (212, 159). They are then held near the picture's limits before being
    // rotated back.
    int u = p.x + tb[0], v = p.y + tb[1];
    if (u < 0) u = 1;
    if (u > dst_w) u = dst_w - 1;
    if (v < 0) v = 1;
    if (v >= dst_h) v = dst_h - 3;
    SMyPoint2 q;
    RotatePoint(u, v, &q.x, &q.y, W, H, theta, 0);
    return q;
  };
  const bool hasL = l.x > 0, hasR = r.x > 0;
  const SMyPoint2 L = hasL ? back(l) : SMyPoint2{0, 0};
  const SMyPoint2 R = hasR ? back(r) : SMyPoint2{0, 0};
  rec->pEye[i] = {L.x, L.y, R.x, R.y};
  return EyeResult(rec, i, hasL, hasR);
}

// Chooses between a detection step and tracing by frame number, after renewing what depends on the
// frame size. Results 18, 19 and 20 come from detection; 1, 2 and 3 from tracing.
int caApp_TraceFacePartial(int frameNo, unsigned char* prev, unsigned char* cur, int W, int H,
                           FaceEngineInfo* det, FaceEngineInfo* core, int animation, int eyeMode,
                           int reserved) {
  // Taken again by the eye searches called below, so the lock must allow re-entry by the same
  // thread.
  LYNFACE_API_LOCK();
  if (W != src_w || H != src_h) {
    std::free(g_pRotGray);
    g_pRotGray = (unsigned char*)std::malloc((size_t)W * (size_t)H);
    g_InitImageSize = W * H;
    std::free(Left_Rotation_LUT);
    std::free(Right_Rotation_LUT);
    // Nulled before the rebuild so that no pointer to the freed tables remains.
    Left_Rotation_LUT = Right_Rotation_LUT = nullptr;
    Make_LUT(W, H, kTiltAngle);
    src_w = W;
    src_h = H;
  }
  g_cand_left = 0;
  g_cand_right = 0;
  caIF_FaceEngineReInit(det);
  if (core->nFaceNum == 0) g_FD_RIPAngleMode1 = 0;
  // After the -45 step the counter stands at 3 and wraps to the upright position.
  if (fd_countNoFace > 2) fd_countNoFace = 0;
  // An interval of 0 would divide by zero: detect on every frame instead, as
  // with 1 and -1 (x % -1 is always 0, and INT_MIN % -1 traps). Other
  // negative intervals select the multiples of their magnitude.
  const int interval = det->nDetectInterval;
  const bool every = interval == 0 || interval == 1 || interval == -1;
  // An interval of 5 detects on frames 0, 5 and 10 and traces on those between.
  if (every || frameNo % interval == 0) return DetectPath(cur, W, H, det, core, animation, eyeMode);
  return TracePath(prev, cur, W, H, core, animation, eyeMode);
}

// Turns cur in place and then tracks in it. prev is not turned here, so it must already have the
// same orientation and size as the turned cur.
int caApp_Pack_TraceFacePartial(int frameNo, unsigned char* prev, unsigned char* cur, int W,
                                int H, FaceEngineInfo* det, FaceEngineInfo* core, int animation,
                                int reserved, int flip, int orientation) {
  LYNFACE_API_LOCK();
  LOGD("<==========TIME START===========>caApp_Pack_TraceFacePartial : START with orientation %d %d",
       orientation, flip);
  const size_t n = (size_t)W * (size_t)H;
  // The turn writes into cur, so it needs an untouched copy to read from.
  unsigned char* tmp = (unsigned char*)std::malloc(n ? n : 1);
  if (tmp) {
    std::memcpy(tmp, cur, n);
    HPR_rotate_flip_Y(tmp, cur, W, H, orientation, flip);
    std::free(tmp);
  }
  const bool keeps = track_TurnKeepsWidth(orientation);
  // A turn that does not keep the width makes a 640 x 480 frame 480 x 640.
  const int width = keeps ? W : H, height = keeps ? H : W;
  int r;
  // After a size change prev and the held boxes no longer fit the frame, so the core is emptied
  // and this frame is neither detected nor traced. The first call after a reset normally ends here
  // too, as preW and preH are 0.
  if (width != preW || height != preH) {
    preW = width;
    preH = height;
    caIF_FaceEngineCoreReInit(core);
    r = 19;
  } else {
    r = caApp_TraceFacePartial(frameNo, prev, cur, width, height, det, core, animation, kFindEyes, 0);
  }
  LOGD("<========== TIME END===========>caApp_Pack_TraceFacePartial : END with face number %d",
       core->nFaceNum);
  return r;
}

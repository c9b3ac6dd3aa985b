// Face-info accumulation: faces found in turned copies of a frame and over
// consecutive frames are merged into the tracker's core record, cleaned up at
// the end of a detection cycle, and published in the final record.
#include <cmath>
#include <cstring>

#include "lynface/engine.h"
#include "lynface/tracking.h"

namespace {

// Faces enrolled since the last cycle end carry identifier 100 + n; the end
// of the cycle confirms them as n.
constexpr int kIdOffset = 100;
// Entries the copy, shift and clear steps below move at once; nCapacity is not consulted, so each
// pEntry buffer must have room for seven.
constexpr int kHistoryCapacity = 7;

struct Pt {
  int x, y;
};

// Cuts toward zero to a multiple of five, so small shifts of the eyes mostly give the same box: 47
// gives 45, -7 gives -5.
int Trunc5(int v) { return (v / 5) * 5; }

// Box (x, y, w, h) of a face found in a W x H picture of the given angle
// code, in upright coordinates.
// An all-zero entry marks a result that was not found and stays zero.
caFaceROI MapBox(const caFaceROI& b, int W, int H, int angle) {
  if (b.x == 0 && b.y == 0 && b.width == 0 && b.height == 0) return b;
  switch (angle) {
    // With H = 480, box (100, 50, 80, 60) becomes (369, 100, 60, 80): x is 479 - (50 + 60), and
    // the sides swap along with the axes.
    case 90: return {H - 1 - (b.y + b.height), b.x, b.height, b.width};
    case 180: return {W - 1 - (b.x + b.width), H - 1 - (b.y + b.height), b.width, b.height};
    case 270: return {b.y, W - 1 - (b.x + b.width), b.height, b.width};
    default: return b;
  }
}

// Eye positions and mouth anchor points.
Pt MapPoint(int x, int y, int W, int H, int angle) {
  if (x == 0 && y == 0) return {0, 0};  // not found
  switch (angle) {
    case 90: return {H - y, x};
    case 180: return {W - 1 - x, H - 1 - y};
    case 270: return {y, W - 1 - x};
    default: return {x, y};
  }
}

// Mouth corners differ from eyes by one pixel for 180 and 270.
Pt MapCorner(int x, int y, int W, int H, int angle) {
  if (x == 0 && y == 0) return {0, 0};  // not found
  switch (angle) {
    case 90: return {H - y, x};
    case 180: return {W - x, H - y};
    case 270: return {y, W - x};
    default: return {x, y};
  }
}

// The two points are mapped independently, so a missing one stays (0, 0) while the other is moved.
// Left and right are not exchanged for a turned face.
caEyeROI MapEyes(const caEyeROI& e, int W, int H, int angle, bool corner) {
  const Pt l = corner ? MapCorner(e.leftX, e.leftY, W, H, angle) : MapPoint(e.leftX, e.leftY, W, H, angle);
  const Pt r = corner ? MapCorner(e.rightX, e.rightY, W, H, angle)
                      : MapPoint(e.rightX, e.rightY, W, H, angle);
  return {l.x, l.y, r.x, r.y};
}

// Tests held / now against inclusive bounds. With 0.8 to 1.25, 90 against 100 passes and 130
// against 100 fails; a size of zero or less is refused before the division.
bool InRatio(int held, int now, float lo, float hi) {
  if (now <= 0) return false;
  const float r = (float)held / (float)now;
  return r >= lo && r <= hi;
}

float CentreDistance(const caFaceROI& a, const caFaceROI& b) {
  // Centres are whole pixels: x = 10 with width 5 gives 25 >> 1 = 12.
  const int ax = (2 * a.x + a.width) >> 1, ay = (2 * a.y + a.height) >> 1;
  const int bx = (2 * b.x + b.width) >> 1, by = (2 * b.y + b.height) >> 1;
  const float dx = (float)(ax - bx), dy = (float)(ay - by);
  return std::sqrt(dx * dx + dy * dy);
}

// Copies the entries, not the pointer, so each record keeps its own buffer. The count is taken
// over even when one of the buffers is null.
void CopyHistory(const EyeHistory& from, EyeHistory* to) {
  to->nCount = from.nCount;
  if (to->pEntry && from.pEntry)
    std::memcpy(to->pEntry, from.pEntry, sizeof(caEyeROI) * kHistoryCapacity);
}

// Entries run from oldest to newest. A full buffer drops index 0 and puts the new pair at index 6;
// a negative count is treated as empty.
void PushHistory(EyeHistory* h, const caEyeROI& e) {
  if (!h->pEntry) return;
  if (h->nCount >= kHistoryCapacity) {
    std::memmove(h->pEntry, h->pEntry + 1, sizeof(caEyeROI) * (kHistoryCapacity - 1));
    h->pEntry[kHistoryCapacity - 1] = e;
    h->nCount = kHistoryCapacity;
  } else {
    h->pEntry[h->nCount < 0 ? 0 : h->nCount] = e;
    h->nCount = (h->nCount < 0 ? 0 : h->nCount) + 1;
  }
}

SMyRect2 Edges(const caFaceROI& b) { return {b.x, b.y, b.x + b.width, b.y + b.height}; }

}  // namespace

// Merges face i of det into the core, either into a matching slot or a new one. Returns 1 when a
// slot was enrolled, and 0 when a held face was updated or the core is full.
int caRotAddFaceInfo(int W, int H, FaceEngineInfo* det, int i, FaceEngineInfo* core, int angle) {
  const caFaceROI nb = MapBox(det->prcFace[i], W, H, angle);
  const int x = nb.x, y = nb.y, w = nb.width, h = nb.height;

  int slot = -1;
  for (int k = 0; k < core->nFaceNum; ++k) {
    // Detections at different angles never share a slot here, so one face may be held twice until
    // caRotIntersectionCheck settles the overlap.
    if (core->pnAngle[k] != angle) continue;
    const caFaceROI& b = core->prcFace[k];
    const int cx = (2 * b.x + b.width) >> 1, cy = (2 * b.y + b.height) >> 1;
    // The held centre must fall in a window twice the size of the new box. For x = 100 and w = 40
    // that means 80 < cx < 160.
    if (cx > x - w / 2 && cx < x + 3 * w / 2 && cy > y - h / 2 && cy < y + 3 * h / 2) {
      slot = k;
      break;
    }
  }
  const bool enrolled = slot < 0;
  if (enrolled) {
    // A full core has no slot to write: the face is left out rather than
    // written past the arrays.
    if (core->nFaceNum >= core->nMaxFace) return 0;
    slot = core->nFaceNum++;
    int id = kIdOffset;
    // Takes the smallest free number, counting n and 100 + n as the same one. With 1 and 103 held,
    // the new face gets 102. At most nMaxFace - 1 slots are filled before this one, so a number is
    // always free.
    for (int m = 1; m <= core->nMaxFace; ++m) {
      bool used = false;
      for (int k = 0; k < slot && !used; ++k) {
        const int held = core->pnFaceID[k] > kIdOffset ? core->pnFaceID[k] - kIdOffset : core->pnFaceID[k];
        used = held == m;
      }
      if (!used) {
        id = kIdOffset + m;
        break;
      }
    }
    core->pnFaceID[slot] = id;
  }

  core->pbActive[slot] = 1;
  core->pnConfidence[slot] = det->pnConfidence[i];
  core->pnAngle[slot] = angle;
  const bool quarter = angle == 90 || angle == 180 || angle == 270;
  // A quarter-turn face leaves the slot's old flag in place here; caRotUpdateCoreFaceEngineInfo
  // derives it again from the eye positions.
  if (!quarter) core->pbEyeFound[slot] = det->pbEyeFound[i];

  caFaceROI& held = core->prcFace[slot];
  // Tilted faces (45 and -45) take the first branch even with eyes found: the partial tracker has
  // already brought their box and eyes back to frame coordinates, so they are copied as they
  // stand.
  const bool withEyes = det->pbEyeFound[i] != 0 && (angle == 0 || quarter);
  if (!withEyes) {
    const float dist = CentreDistance(held, nb);
    bool keep;
    if (quarter)
      keep = dist <= 0.1f * (float)w && InRatio(held.width, w, 0.7f, 1.3f);
    else
      keep = dist <= 0.2f * (float)w && InRatio(held.width, w, 0.8f, 1.25f) &&
             InRatio(held.height, h, 0.8f, 1.25f);
    // A held box close to the new one in place and size is kept, which steadies the output. For an
    // upright face with w = 100, that needs centres within 20 pixels and a held width of 80 to
    // 125.
    if (!keep) held = nb;
    core->pEye[slot] = det->pEye[i];
    core->prcMouth[slot] = det->prcMouth[i];
    core->pMouthCorner[slot] = det->pMouthCorner[i];
  } else {
    // The old eyes must be read before the slot is overwritten, because their midpoint decides
    // below whether the box moves.
    const caEyeROI old = core->pEye[slot];
    const int oex = (old.leftX + old.rightX) >> 1, oey = (old.leftY + old.rightY) >> 1;
    const caEyeROI e = MapEyes(det->pEye[i], W, H, angle, false);
    core->pEye[slot] = e;
    core->prcMouth[slot] = MapBox(det->prcMouth[i], W, H, angle);
    core->pMouthCorner[slot] = MapEyes(det->pMouthCorner[i], W, H, angle, true);
    const Pt m = MapPoint(det->pptMouth[i].x, det->pptMouth[i].y, W, H, angle);
    core->pptMouth[slot] = {m.x, m.y};
    const int ex = (e.leftX + e.rightX) >> 1, ey = (e.leftY + e.rightY) >> 1;
    const float mdx = (float)(ex - oex), mdy = (float)(ey - oey);
    // The box stays put until the eye midpoint has moved more than an eighth of its width, for
    // example more than 10 pixels for a width of 80.
    if (std::sqrt(mdx * mdx + mdy * mdy) > (float)(held.width >> 3)) {
      const float fx = (float)(e.rightX - e.leftX), fy = (float)(e.rightY - e.leftY);
      const int d = (int)std::sqrt(fx * fx + fy * fy);
      // The new box is a square about twice the eye distance d, placed with the eyes 2d/5 from the
      // forehead side, which depends on the angle. Upright eyes at (100, 100) and (140, 100) give
      // d = 40 and the box (80, 80, 80, 80), the top being 84 cut to 80.
      const int s = Trunc5(2 * d);
      int bx, by;
      switch (angle) {
        case 90: bx = Trunc5(ex - 8 * d / 5); by = Trunc5(ey - d); break;
        case 180: bx = Trunc5(ex - d); by = Trunc5(ey - 8 * d / 5); break;
        case 270: bx = Trunc5(ex - 2 * d / 5); by = Trunc5(ey - d); break;
        default: bx = Trunc5(ex - d); by = Trunc5(ey - 2 * d / 5); break;
      }
      held = {bx, by, s, s};
      // For upright faces the detector's size has the last word: a square of side 80 stands only
      // if the detected width and height are each between 64 and 100, otherwise the detected box
      // is used.
      if (angle == 0 && !(InRatio(held.width, w, 0.8f, 1.25f) && InRatio(held.height, h, 0.8f, 1.25f)))
        held = nb;
    }
  }

  EyeHistory* hist = &core->pEyeHistory[slot];
  // A new face must not inherit results from the slot's previous owner. The clearing has to come
  // before the push, so that its history starts with the eyes of this frame.
  if (enrolled) {
    if (core->ppnExpression && core->ppnExpression[slot]) std::memset(core->ppnExpression[slot], 0, 8 * sizeof(int));
    if (core->ppnBlink && core->ppnBlink[slot]) std::memset(core->ppnBlink[slot], 0, 8 * sizeof(int));
    if (hist->pEntry) std::memset(hist->pEntry, 0, sizeof(caEyeROI) * kHistoryCapacity);
    hist->nCount = 0;
  }
  PushHistory(hist, core->pEye[slot]);
  return enrolled ? 1 : 0;
}

// Looks for a corner of a inside b, borders included. If b lies wholly inside a the answer is 0,
// but the caller tries both orders of a pair and the swapped call finds it.
int rotIntersection(SMyRect2* a, SMyRect2* b) {
  const int xs[2] = {a->left, a->right}, ys[2] = {a->top, a->bottom};
  for (int px : xs)
    for (int py : ys)
      if (px >= b->left && px <= b->right && py >= b->top && py <= b->bottom) return 1;
  return 0;
}

// Decides between overlapping detections at conflicting angles by clearing active flags. Nothing
// is moved or removed here; a face that loses takes no part in later pairs.
void caRotIntersectionCheck(FaceEngineInfo* core) {
  const int n = core->nFaceNum;
  int* act = core->pbActive;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j || !act[i] || !act[j]) continue;
      SMyRect2 bi = Edges(core->prcFace[i]), bj = Edges(core->prcFace[j]);
      const int diff = core->pnAngle[i] - core->pnAngle[j];
      // Opposite directions cannot both be right for one face, so the lower confidence loses; on a
      // tie face i stays.
      if ((diff == 180 || diff == -180) && rotIntersection(&bi, &bj)) {
        if (core->pnConfidence[i] <= core->pnConfidence[j])
          act[j] = 0;
        else
          act[i] = 0;
      }
      if ((diff == 45 || diff == -45) && act[i] && act[j] && rotIntersection(&bi, &bj)) {
        const bool ei = core->pbEyeFound[i] != 0, ej = core->pbEyeFound[j] != 0;
        // Between a tilted and a neighbouring detection, found eyes decide. If j has eyes, or
        // neither has, the tilted face i gives way.
        if (core->pnAngle[i] != 0) {
          if (ej)
            act[i] = 0;
          else if (ei)
            act[j] = 0;
          else
            act[i] = 0;
        } else {
          // Here i is upright, so it wins when both show eyes. A tilted face wins only by being
          // the one with eyes.
          if (ei && ej) {
            act[j] = 0;
          } else if (ej) {
            act[i] = 0;
          } else if (ei) {
            act[j] = 0;
          } else {
            act[i] = 0;
            act[j] = 0;
          }
        }
      }
    }
  }
}

// Ends a detection cycle: overlaps are settled, active faces are packed to the front through a
// temporary record, and new identifiers are confirmed. If the temporary record cannot be set up,
// the core keeps its slots and identifiers, with just the active flags changed.
void caRotUpdateCoreFaceEngineInfo(FaceEngineInfo* core, FaceEngineInfo* det) {
  caRotIntersectionCheck(core);
  FaceEngineInfo tmp;
  // The failure path releases tmp too, so its pointers must not be indeterminate.
  std::memset(&tmp, 0, sizeof(tmp));
  if (caIF_FaceEngineCoreInit(&tmp, det->nMaxFace) != 1) {
    caIF_FaceEngineCoreRelease(&tmp);
    return;
  }
  const int limit = det->nMaxFace;
  int kept = 0;
  for (int k = 0; k < core->nFaceNum && kept < limit && kept < tmp.nMaxFace; ++k) {
    if (!core->pbActive[k]) continue;
    // Turns a provisional 103 into 3; a face confirmed in an earlier cycle is below 100 and keeps
    // its number.
    if (core->pnFaceID[k] > 99) core->pnFaceID[k] -= kIdOffset;
    tmp.prcFace[kept] = core->prcFace[k];
    tmp.pEye[kept] = core->pEye[k];
    tmp.pMouthCorner[kept] = core->pMouthCorner[k];
    tmp.prcMouth[kept] = core->prcMouth[k];
    tmp.pnAngle[kept] = core->pnAngle[k];
    tmp.pnConfidence[kept] = core->pnConfidence[k];
    tmp.pbActive[kept] = core->pbActive[k];
    std::memcpy(tmp.ppnExpression[kept], core->ppnExpression[k], 8 * sizeof(int));
    std::memcpy(tmp.ppnBlink[kept], core->ppnBlink[k], 8 * sizeof(int));
    tmp.pnFaceID[kept] = core->pnFaceID[k];
    CopyHistory(core->pEyeHistory[k], &tmp.pEyeHistory[kept]);
    ++kept;
  }
  core->nFaceNum = kept;
  // Every slot comes back, so the ones behind the kept faces read as empty.
  // Both records normally have the same capacity; never copy past the smaller.
  const int n = tmp.nMaxFace < core->nMaxFace ? tmp.nMaxFace : core->nMaxFace;
  for (int k = 0; k < n; ++k) {
    core->prcFace[k] = tmp.prcFace[k];
    core->pEye[k] = tmp.pEye[k];
    core->pMouthCorner[k] = tmp.pMouthCorner[k];
    core->prcMouth[k] = tmp.prcMouth[k];
    core->pptMouth[k] = tmp.pptMouth[k];
    core->pnAngle[k] = tmp.pnAngle[k];
    core->pnConfidence[k] = tmp.pnConfidence[k];
    core->pbActive[k] = tmp.pbActive[k];
    std::memcpy(core->ppnExpression[k], tmp.ppnExpression[k], 8 * sizeof(int));
    std::memcpy(core->ppnBlink[k], tmp.ppnBlink[k], 8 * sizeof(int));
    core->pnFaceID[k] = tmp.pnFaceID[k];
    CopyHistory(tmp.pEyeHistory[k], &core->pEyeHistory[k]);
    const caEyeROI& e = core->pEye[k];
    // Both eyes need coordinates of at least 1, so an eye on row or column 0 counts as not found.
    core->pbEyeFound[k] = (e.leftX >= 1 && e.leftY >= 1 && e.rightX >= 1 && e.rightY >= 1) ? 1 : 0;
  }
  caIF_FaceEngineCoreRelease(&tmp);
}

int caApp_FinalArrageFaceEngineInfo(FaceEngineInfo* core, int scale, FaceEngineInfo* final_) {
  return caFaceEngine_FinalArrange(core, scale, final_);
}

// Rewrites the boxes in place, so a second call would turn them again. Eyes and mouth are not
// touched, and angles other than the three quarter turns change nothing.
void caIF_RotFaceBoxInfo(FaceEngineInfo* info, int W, int H, int angle) {
  if (angle != 90 && angle != 180 && angle != 270) return;
  for (int k = 0; k < info->nFaceNum; ++k) info->prcFace[k] = MapBox(info->prcFace[k], W, H, angle);
}

// Rotation-aware face tracker: a detection cycle over up to four consecutive
// frames (upright, turned by 90, 270 and 180 degrees), block-matching tracing
// in between, and eyes and mouths found again in crops turned so that each
// face stands upright.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/face_engine.h"
#include "engine/log.h"
#include "engine/api_lock.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "track/track_shared.h"
#include "track/track_orient.h"
#include "track/track_partial.h"

extern "C" {
int g_InitImageWidth = 0;
int g_InitImageHeight = 0;
}

namespace {

constexpr int kEyes = 16;
constexpr int kMouthRect = 256;
constexpr int kMouthCorners = 512;
constexpr int kHistoryCapacity = 7;

// Cycle state: 1 while a detection cycle runs; 1 when the last decision
// chose tracing.
int g_cycleRunning = 0;
int g_tracing = 0;

bool WantsEyes(int dt) { return dt == kEyes || dt == kMouthRect || dt == kMouthCorners; }
bool WantsMouth(int dt) { return dt == kMouthRect || dt == kMouthCorners; }
bool QuarterTurn(int a) { return a == 0 || a == 90 || a == 180 || a == 270; }

int Trunc5(int v) { return (v / 5) * 5; }

float EyeDistance(const caEyeROI& e) {
  const float dx = (float)(e.rightX - e.leftX), dy = (float)(e.rightY - e.leftY);
  return std::sqrt(dx * dx + dy * dy);
}

void PushHistory(EyeHistory* h, const caEyeROI& e) {
  if (!h || !h->pEntry) return;
  if (h->nCount >= kHistoryCapacity) {
    std::memmove(h->pEntry, h->pEntry + 1, sizeof(caEyeROI) * (kHistoryCapacity - 1));
    h->pEntry[kHistoryCapacity - 1] = e;
    h->nCount = kHistoryCapacity;
  } else {
    const int n = h->nCount < 0 ? 0 : h->nCount;
    h->pEntry[n] = e;
    h->nCount = n + 1;
  }
}

// Box rebuilt from an eye pair for a face of the given angle code: side
// trunc5(2d), placed as the accumulation step places it.
caFaceROI BoxFromEyes(const caEyeROI& e, int angle) {
  const int d = (int)EyeDistance(e);
  const int ex = (e.leftX + e.rightX) >> 1, ey = (e.leftY + e.rightY) >> 1;
  const int s = Trunc5(2 * d);
  int x, y;
  switch (angle) {
    case 90: x = Trunc5(ex - 8 * d / 5); y = Trunc5(ey - d); break;
    case 180: x = Trunc5(ex - d); y = Trunc5(ey - 8 * d / 5); break;
    case 270: x = Trunc5(ex - 2 * d / 5); y = Trunc5(ey - d); break;
    default: x = Trunc5(ex - d); y = Trunc5(ey - 2 * d / 5); break;
  }
  return {x, y, s, s};
}

void ClampBox(caFaceROI* b, int W, int H) {
  if (b->x < 0) b->x = 0;
  if (b->x >= W) b->x = W - 1;
  if (b->y < 0) b->y = 0;
  if (b->y >= H) b->y = H - 1;
  if (b->x + b->width >= W) b->width = W - b->x - 1;
  if (b->y + b->height >= H) b->height = H - b->y - 1;
}

// The (w+1) x (h+1) window at the box, turned by angle, zero where the
// window leaves the plane. Null for an empty window or no memory.
unsigned char* TurnedCrop(const unsigned char* img, int W, int H, const caFaceROI& b, int angle) {
  if (b.width < 0 || b.height < 0) return nullptr;
  const size_t n = (size_t)(b.width + 1) * (size_t)(b.height + 1);
  unsigned char* crop = (unsigned char*)std::calloc(n, 1);
  if (!crop) return nullptr;
  caGetRotatedCropBufferPartial(const_cast<unsigned char*>(img), W, H, b.x, b.y, b.x + b.width,
                                b.y + b.height, crop, b.width + 1, b.height + 1, angle);
  return crop;
}

void ClearMouth(FaceEngineInfo* rec, int i) {
  rec->prcMouth[i] = {0, 0, 0, 0};
  rec->pptMouth[i] = {0, 0};
}

// One position of the detection cycle.
void DetectAt(int m, unsigned char* cur, int W, int H, FaceEngineInfo* det, FaceEngineInfo* core,
              int dt) {
  if (m < 0 || m > 3) return;
  if (m == 0)
    for (int k = 0; k < core->nMaxFace; ++k) core->pbActive[k] = 0;
  static const int kAngle[4] = {0, 90, 270, 180};
  const int angle = kAngle[m];
  unsigned char* pic = cur;
  int pw = W, ph = H;
  if (m > 0) {
    ipf_RotateImg(cur, W, H, angle, g_pRotGray);
    pic = g_pRotGray;
    if (angle != 180) {
      pw = H;
      ph = W;
    }
  }
  // A clean record: results of the previous detection must not follow a
  // face found now.
  caIF_FaceEngineReInit(det);
  track_RunFaceDetection(pic, pw, ph, det, 0);
  for (int i = 0; i < det->nFaceNum; ++i) {
    if (WantsEyes(dt)) {
      caRunEyeDetection_MCT_4RotDet(pic, pw, ph, i, det, angle);
      if (WantsMouth(dt) && det->pbEyeFound[i])
        caRunMouthDetection_MCT_4RotDet(pic, pw, ph, i, det, angle, dt, g_VTAnamationMD);
      if (!det->pbEyeFound[i]) det->prcMouth[i] = {0, 0, 0, 0};
    }
    caRotAddFaceInfo(pw, ph, det, i, core, angle);
  }
}

int TraceFrame(unsigned char* prev, unsigned char* cur, int W, int H, FaceEngineInfo* det,
               FaceEngineInfo* core, int dt) {
  const int n = core->nFaceNum;
  std::vector<char> lost((size_t)(n > 0 ? n : 0), 0);
  int traced = 0;
  bool anyLost = false;
  for (int k = 0; k < n; ++k) {
    caFaceROI& b = core->prcFace[k];
    if (b.width < 0) {
      LOGD("===============================> caApp_TraceFace : width modification %d", b.width);
      b.width = -b.width;
    }
    if (b.height < 0) {
      LOGD("===============================> caApp_TraceFace : height modification %d", b.height);
      b.height = -b.height;
    }
    int dx = 0, dy = 0;
    if (caApp_TraceRegion(prev, cur, b.x, b.y, b.width, b.height, W, H, &dx, &dy) != 1) {
      core->pEye[k] = k < det->nMaxFace ? det->pEye[k] : caEyeROI{0, 0, 0, 0};
      b = {0, 0, 0, 0};
      lost[k] = 1;
      anyLost = true;
      continue;
    }
    b.x += dx;
    b.y += dy;
    if (b.x < 0) b.x = 0;
    if (b.y < 0) b.y = 0;
    if (b.x + b.width >= W) b.width = W - b.x - 1;
    if (b.y + b.height >= H) b.height = H - b.y - 1;
    if (WantsEyes(dt)) {
      const int angle = core->pnAngle[k];
      caRunEyeDetection_MCT_4RotTrk(cur, W, H, k, core, angle);
      if (core->pEye[k].leftX < 1 || core->pEye[k].leftY < 1)
        ClearMouth(core, k);
      else if (WantsMouth(dt))
        caRunMouthDetection_MCT_4RotTrk(cur, W, H, k, core, angle, dt, g_VTAnamationMD);
    }
    ++traced;
  }
  if (anyLost) track_CompactCore(core, lost);
  if (traced >= n && traced != 0) return 1;
  g_FocusFaceIdx = -1;
  return traced > 0 ? 3 : 2;
}

}  // namespace

void orient_ResetTracer() {
  g_cycleRunning = 0;
  g_tracing = 0;
  g_InitImageWidth = g_InitImageHeight = 0;
  g_InitImageSize = 0;
}

int caRunEyeDetection_MCT_4RotDet(unsigned char* picture, int pw, int ph, int i,
                                  FaceEngineInfo* rec, int angle) {
  LYNFACE_API_LOCK();
  const caFaceROI b = rec->prcFace[i];
  if (b.width < 0 || b.height < 0 || (long long)(b.width + 1) * (b.height + 1) <= 0) {
    rec->pEye[i] = {0, 0, 0, 0};
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  // The window unturned; it may reach past the picture's last column or row
  // (those bytes stay 0).
  unsigned char* crop = TurnedCrop(picture, pw, ph, b, 0);
  if (!crop) {
    rec->pEye[i] = {0, 0, 0, 0};
    rec->pbEyeFound[i] = 0;
    return 0;
  }
  SMyPoint2 l{0, 0}, r{0, 0};
  const int found = orient_FindEyes(crop, b.width + 1, b.height + 1, 0, 0, b.width, b.height, &l, &r);
  std::free(crop);
  if (found) {
    if (QuarterTurn(angle)) {
      rec->pEye[i] = {b.x + l.x, b.y + l.y, b.x + r.x, b.y + r.y};
      rec->pbEyeFound[i] = 1;
    }
  } else {
    rec->pEye[i] = {0, 0, 0, 0};
    rec->pbEyeFound[i] = 0;
  }
  return 1;
}

int caRunEyeDetection_MCT_4RotTrk(unsigned char* img, int W, int H, int i, FaceEngineInfo* rec,
                                  int angle) {
  LYNFACE_API_LOCK();
  if (!QuarterTurn(angle)) return 1;
  caFaceROI& b = rec->prcFace[i];
  const caEyeROI old = rec->pEye[i];
  const float d0 = EyeDistance(old);
  const int ocx = (old.leftX + old.rightX) >> 1, ocy = (old.leftY + old.rightY) >> 1;

  unsigned char* crop = TurnedCrop(img, W, H, b, angle);
  const bool side = angle == 90 || angle == 270;
  const int cw = side ? b.height + 1 : b.width + 1, ch = side ? b.width + 1 : b.height + 1;
  SMyPoint2 l{0, 0}, r{0, 0};
  const int found = crop ? orient_FindEyes(crop, cw, ch, 0, 0, cw - 1, ch - 1, &l, &r) : 0;
  std::free(crop);
  if (!found) {
    rec->pEye[i] = {0, 0, 0, 0};
    rec->pbEyeFound[i] = 0;
  } else {
    auto back = [&](SMyPoint2 p) -> SMyPoint2 {
      switch (angle) {
        case 180: return {b.x + b.width - p.x, b.y + b.height - p.y};
        case 270: return {b.x + p.y, b.y + b.height - p.x};
        case 90: return {b.x + b.width - p.y, b.y + p.x};
        default: return {b.x + p.x, b.y + p.y};
      }
    };
    const SMyPoint2 L = back(l), R = back(r);
    const caEyeROI now{L.x, L.y, R.x, R.y};
    rec->pEye[i] = now;
    rec->pbEyeFound[i] = 1;
    const float d = EyeDistance(now);
    const int cx = (now.leftX + now.rightX) >> 1, cy = (now.leftY + now.rightY) >> 1;
    const float move = std::sqrt((float)((cx - ocx) * (cx - ocx) + (cy - ocy) * (cy - ocy)));
    // Without an earlier eye pair there is no ratio: the eyes place the box.
    const float ratio = d0 > 0 ? d / d0 : 0.0f;
    if (ratio <= 0.85f || ratio >= 1.15f || move >= 0.1f * d) {
      b = BoxFromEyes(now, angle);
    } else if (angle != 270) {
      rec->pEye[i] = old;  // a small wobble: keep the eyes held
    }
  }
  ClampBox(&b, W, H);
  if (rec->pEyeHistory) PushHistory(&rec->pEyeHistory[i], rec->pEye[i]);
  return 1;
}

int caRunMouthDetection_MCT_4RotDet(unsigned char* picture, int pw, int ph, int i,
                                    FaceEngineInfo* rec, int angle, int dt, int vtFlag) {
  LYNFACE_API_LOCK();
  orient_MouthOfFace(picture, pw, ph, i, rec, dt, vtFlag);
  return 1;
}

int caRunMouthDetection_MCT_4RotTrk(unsigned char* img, int W, int H, int i, FaceEngineInfo* rec,
                                    int angle, int dt, int vtFlag) {
  LYNFACE_API_LOCK();
  const caFaceROI oldRect = rec->prcMouth[i];
  const SMyPoint2 oldPt = rec->pptMouth[i];
  float m = 0;
  if (dt == kMouthRect || dt == kMouthCorners) {
    if (!orient_MouthOfFace(img, W, H, i, rec, dt, vtFlag)) return 1;
    const SMyPoint2 p = rec->pptMouth[i];
    m = std::sqrt((float)((p.x - oldPt.x) * (p.x - oldPt.x) + (p.y - oldPt.y) * (p.y - oldPt.y)));
  }
  // The detector reports the rectangle of the normalised (upright) face;
  // for a turned face it is re-expressed around the anchor.
  const SMyPoint2 p = rec->pptMouth[i];
  caFaceROI& r = rec->prcMouth[i];
  const caFaceROI q = r;
  switch (angle) {
    case 180: r = {2 * p.x - q.x, 2 * p.y - q.y, 2 * (q.x - p.x), 2 * (q.y - p.y)}; break;
    case 270: r = {q.x, 2 * p.y - q.y, 2 * (p.x - q.x), 2 * (q.y - p.y)}; break;
    case 90: r = {2 * p.x - q.x, q.y, 2 * (q.x - p.x), 2 * (p.y - q.y)}; break;
    default: break;
  }
  // The search reports the normalised box's top-left corner, which the lines
  // above put back around the anchor; a box placed from the eyes (the mask
  // animation's mode) is already in image orientation and comes out of them
  // mirrored, with a negative size: the same box with positive sizes.
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  // A mouth that moved less than an eighth of its width stays put.
  if (oldRect.x > 0 && oldRect.y > 0 && (float)(r.width >> 3) > m) {
    r = oldRect;
    rec->pptMouth[i] = oldPt;
  }
  if (r.x == 0 && r.y == 0 && oldPt.x != 0 && oldPt.y != 0) {
    r = oldRect;
    rec->pptMouth[i] = oldPt;
  }
  return 1;
}

int caApp_SetMouthForFER(unsigned char* plane, int width, int height, FaceEngineInfo* rec,
                         int code) {
  LYNFACE_API_LOCK();
  if (!plane || !rec || width <= 0 || height <= 0) return 1;
  for (int i = 0; i < rec->nFaceNum; ++i) {
    if (rec->ppnExpression && rec->ppnExpression[i] && rec->ppnExpression[i][0] == code)
      caRunMouthDetection_MCT_4RotTrk(plane, width, height, i, rec, rec->pnAngle[i], kMouthRect,
                                      g_VTAnamationMD);
    else
      ClearMouth(rec, i);
  }
  return 1;
}

int caApp_TraceFace(int frameNo, unsigned char* prev, unsigned char* cur, int W, int H,
                    FaceEngineInfo* det, FaceEngineInfo* core, int lastPos, int dt) {
  LYNFACE_API_LOCK();
  if (!cur || !det || !core || !det->prcFace || !core->prcFace || W <= 0 || H <= 0 ||
      (long long)W * H > (1LL << 30))
    return 2;
  // A new frame size (also a turn of the same area) starts from scratch.
  if (W * H != g_InitImageSize || W != g_InitImageWidth || H != g_InitImageHeight) {
    LOGD("caApp_TraceFace : Information is changed, %d %d==> %d %d", g_InitImageWidth,
         g_InitImageHeight, W, H);
    std::free(g_pRotGray);
    g_pRotGray = (unsigned char*)std::malloc((size_t)W * (size_t)H);
    g_InitImageSize = W * H;
    g_InitImageWidth = W;
    g_InitImageHeight = H;
    caIF_FaceEngineCoreReInit(core);
    g_cycleRunning = 0;
    g_tracing = 0;
    frameNo = 0;
  }
  g_cand_left = 0;
  g_cand_right = 0;
  // An interval of 0 would divide by zero: it detects on every frame, as 1
  // does; a negative one counts by its magnitude.
  int interval = det->nDetectInterval;
  if (interval < 0) interval = interval == -2147483647 - 1 ? 1 : -interval;
  if (interval == 0) interval = 1;
  int m = frameNo % interval;
  if (m < 0) m += interval;

  bool trace = false;
  if (!g_cycleRunning) {
    if (m == 0) {
      g_cycleRunning = 1;
      g_tracing = 0;
    } else {
      g_tracing = 1;
      trace = true;
    }
  } else {
    if (m == lastPos) g_cycleRunning = 0;
    if (g_tracing) trace = true;
  }
  if (trace) return TraceFrame(prev, cur, W, H, det, core, dt);

  if (m <= 3) {
    if (!g_pRotGray && m > 0) {
      // No turned-frame buffer: this position finds nothing.
      det->nFaceNum = 0;
    } else {
      DetectAt(m, cur, W, H, det, core, dt);
    }
    // The cycle's last position confirms the faces it found.
    if (m == lastPos || m == 3) {
      caRotUpdateCoreFaceEngineInfo(core, det);
      if (core->nFaceNum == 0) caIF_FaceEngineCoreReInit(core);
    }
  }
  if (m != lastPos) return 20;
  g_cycleRunning = 0;
  if (core->nFaceNum > 0) return 18;
  g_FocusFaceIdx = -1;
  return 19;
}

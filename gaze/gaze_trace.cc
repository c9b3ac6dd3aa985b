// Gaze eye trace: is a user facing the screen, and in which of the four
// device orientations? The frame is tried in the four quarter turns, the
// orientation that succeeded last first; a face cut by the frame border must
// also show its eyes, and without any face the turns are searched for a pair
// of eyes alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detect/face/fd_state.h"
#include "detect/feature/ed_eye.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "gaze/gaze_buffers.h"
#include "gaze/gaze_trace.h"
#include "lynface/analysis.h"
#include "lynface/detection.h"
#include "lynface/features.h"
#include "lynface/tracking.h"
#include "track/track_shared.h"
#include "track/track_partial.h"

extern "C" {

const int g_lookholdangle[4] = {0, 90, 270, 180};
const int g_lookholddirection[4][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 0, 1, 3}, {3, 0, 1, 2}};
int g_previous_direction = 0;
int g_ETM_FaceDetected = -1;
int g_ETM_EyeDetected = -1;
int g_isBlink = 0;

int caApp_IsBlink(void) {
  LYNFACE_API_LOCK();
  return g_isBlink == 3 ? 1 : 0;
}

}  // extern "C"

namespace {

// Size the three turned frames of g_ppRotYUV420 were made for. The engine
// release frees the frames (and the tracker keeps its own size in
// g_InitImageSize), so the frames themselves are checked too.
int g_turnedWidth = 0;
int g_turnedHeight = 0;
// Device orientation of the previous full search (-1: none yet).
int g_previousOrientation = -1;

int DefaultCheck(int strict, const unsigned char* frame, int u1, int u2, int width, int height,
                 int left, int top, int right, int bottom, SMyPoint2* le, SMyPoint2* re, int* lv,
                 int* rv, int sides, int mode) {
  return check_PFD_Eye_IRS(strict, frame, u1, u2, width, height, left, top, right, bottom, le, re,
                           lv, rv, sides, mode);
}

GazeDetectFn g_detect = caIF_RunFaceDetection_LookholdRotation;
GazeEyeCheckFn g_check = DefaultCheck;
GazeEyeSearchFn g_search = caIF_FindEyes_IRS;
GazeBlinkFn g_blink = caIF_RunBlinkDetection;

// Blink code of face 0 of info when both its eyes are located in the
// searched frame (whose luminance plane comes first); 0 otherwise.
int BlinkOf(const unsigned char* frame, int w, int h, FaceEngineInfo* info) {
  const caEyeROI& e = info->pEye[0];
  if (!(e.leftX || e.leftY) || !(e.rightX || e.rightY) || !info->ppnBlink) return 0;
  int l = 0, r = 0;
  return g_blink(frame, w, h, 0, info, &l, &r);
}

bool EnsureTurnedFrames(int W, int H) {
  const bool present = g_ppRotYUV420 && g_ppRotYUV420[0] && g_ppRotYUV420[1] && g_ppRotYUV420[2];
  if (present && g_turnedWidth == W && g_turnedHeight == H) return true;
  if (g_ppRotYUV420) {
    for (int i = 0; i < 3; ++i) std::free(g_ppRotYUV420[i]);
  } else {
    g_ppRotYUV420 = static_cast<unsigned char**>(std::calloc(3, sizeof(unsigned char*)));
    if (!g_ppRotYUV420) return false;
  }
  g_turnedWidth = g_turnedHeight = 0;
  const size_t bytes = static_cast<size_t>(W) * static_cast<size_t>(H) * 3 / 2;
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    g_ppRotYUV420[i] = static_cast<unsigned char*>(std::malloc(bytes));
    ok = ok && g_ppRotYUV420[i];
  }
  if (!ok) {
    for (int i = 0; i < 3; ++i) {
      std::free(g_ppRotYUV420[i]);
      g_ppRotYUV420[i] = nullptr;
    }
    return false;
  }
  g_turnedWidth = W;
  g_turnedHeight = H;
  return true;
}

bool Usable(const char* fn, const unsigned char* frame, int W, int H, const FaceEngineInfo* info) {
  if (frame && W >= 2 && H >= 2 && info && info->nMaxFace >= 1 && info->prcFace && info->pEye &&
      info->pbEyeFound && info->pnConfidence)
    return true;
  LOGE("%s : invalid input", fn);
  return false;
}

// Location code of a face box in a W x H frame.
int Side(int code) {
  if (code == 1 || code == 2) return 0;  // cut at the left: the right eye
  if (code == 3 || code == 4) return 1;  // cut at the right: the left eye
  return 2;
}

int ArrangeCode(int angle) {
  switch (angle) {
    case 90: return 2;
    case 270: return 3;
    case 180: return 4;
    case 0: return 1;
    default: return 0;
  }
}

void ClearFace0(FaceEngineInfo* info) {
  info->prcFace[0] = caFaceROI{0, 0, 0, 0};
  info->pEye[0] = caEyeROI{0, 0, 0, 0};
}

}  // namespace

void gaze_SetDetectors(GazeDetectFn detect, GazeEyeCheckFn check, GazeEyeSearchFn search) {
  g_detect = detect ? detect : caIF_RunFaceDetection_LookholdRotation;
  g_check = check ? check : DefaultCheck;
  g_search = search ? search : caIF_FindEyes_IRS;
}

void gaze_SetBlinkClassifier(GazeBlinkFn blink) {
  g_blink = blink ? blink : caIF_RunBlinkDetection;
}

void gaze_TurnedFrameSize(int* width, int* height) {
  const bool present = g_ppRotYUV420 && g_ppRotYUV420[0];
  *width = present ? g_turnedWidth : 0;
  *height = present ? g_turnedHeight : 0;
}

void gaze_ResetTrace() {
  g_previous_direction = 0;
  g_previousOrientation = -1;
  g_ETM_FaceDetected = -1;
  g_ETM_EyeDetected = -1;
  g_isTurnsense = 0;
}

extern "C" {

int caDetermineRectLocation(int x, int y, int w, int h, int W, int H) {
  LYNFACE_API_LOCK();
  if (y < 0) return 6;
  if (x < 0) return y + h < H ? 1 : 2;
  if (x + w < W) return y + h <= H ? 0 : 5;
  return y + h < H ? 3 : 4;
}

int caArrangeEye(int W, int H, FaceEngineInfo* info, int code) {
  LYNFACE_API_LOCK();
  if (!info || info->nMaxFace < 1 || !info->prcFace || !info->pEye) return 1;
  caFaceROI& f = info->prcFace[0];
  caEyeROI& e = info->pEye[0];
  const caFaceROI r = f;
  // An eye at (0, 0) is an eye that was not found: it stays (0, 0).
  auto point = [&](int& px, int& py) {
    if (px == 0 && py == 0) return;
    const int x = px, y = py;
    if (code == 2) { px = W - y; py = x; }
    if (code == 3) { px = y; py = H - x; }
    if (code == 4) { px = W - x; py = H - y; }
  };
  if (code == 2) f = caFaceROI{W - (r.y + r.height) - 1, r.x, r.height, r.width};
  if (code == 3) f = caFaceROI{r.y, H - (r.x + r.width) - 1, r.height, r.width};
  if (code == 4) f = caFaceROI{W - (r.x + r.width) - 1, H - (r.y + r.height) - 1, r.width, r.height};
  point(e.leftX, e.leftY);
  point(e.rightX, e.rightY);
  return 1;
}

int caApp_TraceEye(int strict, unsigned char* frame, int W, int H, FaceEngineInfo* info,
                   int orientation, caFaceROI* outFace, caEyeROI* outEyes) {
  LYNFACE_API_LOCK();
  g_isTurnsense = 0;
  g_ETM_FaceDetected = -1;
  g_ETM_EyeDetected = -1;
  g_isBlink = 0;
  g_cand_left = g_cand_right = 0;
  LOGD("caApp_TraceEye : img width %d, height %d", W, H);
  if (!Usable("caApp_TraceEye", frame, W, H, info) || !outFace || !outEyes) return -1;
  if (!EnsureTurnedFrames(W, H)) {
    LOGE("caApp_TraceEye : Memory Alloc Fail");
    return -1;
  }
  // The device orientation picks the first direction when it is new; while
  // it stays the same, the direction that succeeded last goes first, so a
  // steadily held device costs one face search per frame.
  if (orientation != g_previousOrientation) {
    g_previous_direction =
        orientation == 90 ? 1 : orientation == 270 ? 2 : orientation == 180 ? 3 : 0;
    g_previousOrientation = orientation;
  }
  const int first = g_previous_direction;

  // Frame and size searched in each direction; filled as the search turns them.
  unsigned char* frames[4] = {frame, g_ppRotYUV420[0], g_ppRotYUV420[1], g_ppRotYUV420[2]};
  auto searchWidth = [&](int d) { return d == 1 || d == 2 ? H : W; };
  auto searchHeight = [&](int d) { return d == 1 || d == 2 ? W : H; };

  bool face = false;
  for (int k = 0; k < 4 && !face; ++k) {
    const int d = g_lookholddirection[first][k];
    const int sw = searchWidth(d), sh = searchHeight(d);
    LOGD("caApp_TraceEye : FD Start with dir %d, width %d and heighe %d", d, sw, sh);
    if (d != 0) ipf_RotateImgYUV420sp(frame, W, H, g_lookholdangle[d], frames[d]);
    const int r = g_detect(frames[d], sw, sh, info);
    SMyPoint2 le{0, 0}, re{0, 0};
    if (r < 0 || info->nFaceNum < 1) {
      LOGD("caApp_TraceEye : FD FAIL with dir %d", d);
      continue;
    }
    LOGD("caApp_TraceEye : FD SUCCESS with dir %d", d);
    caFaceROI& f = info->prcFace[0];
    const int code = caDetermineRectLocation(f.x, f.y, f.width, f.height, sw, sh);
    int found = 0;
    if (code != 0) {
      if (code == 6) f.y = 0;
      int lv = 0, rv = 0;
      found = g_check(0, frames[d], 0, 0, sw, sh, f.x, f.y, f.x + f.width, f.y + f.height, &le,
                      &re, &lv, &rv, Side(code), 1);
      if (found < 1) {
        info->pEye[0] = caEyeROI{0, 0, 0, 0};
        continue;
      }
    }
    g_previous_direction = d;
    g_ETM_EyeDetected = -1;
    g_ETM_FaceDetected = g_lookholdangle[d];
    info->pEye[0] = caEyeROI{le.x, le.y, re.x, re.y};
    // Both eyes confirmed: their blink code is the gaze check's blink state.
    if (found == 2) g_isBlink = BlinkOf(frames[d], sw, sh, info);
    face = true;
  }

  bool eyes = false;
  if (!face) {
    for (int k = 0; k < 4 && !eyes; ++k) {
      const int d = g_lookholddirection[first][k];
      LOGD("caApp_TraceEye : single eye detection loop start _ dir %d", d);
      int lv = 0, rv = 0;
      g_cand_left = g_cand_right = 0;
      if (g_search(strict, frames[d], searchWidth(d), searchHeight(d), info, 0, &lv, &rv, 1) ==
          32) {
        *outFace = caFaceROI{0, 0, 0, 0};
        *outEyes = info->pEye[0];
        g_isBlink = BlinkOf(frames[d], searchWidth(d), searchHeight(d), info);
        g_ETM_FaceDetected = -1;
        g_previous_direction = d;
        g_cand_left = lv;
        g_cand_right = rv;
        g_ETM_EyeDetected = g_lookholdangle[d];
        LOGD("caApp_TraceEye : Single Eye Detection Success dir %d", d);
        eyes = true;
      } else {
        LOGD("caApp_TraceEye : Single Eye Detection Fail dir %d", d);
      }
    }
  }
  if (!face && !eyes) {
    LOGD("caApp_TraceEye : Detection Fail");
    return -1;
  }
  caArrangeEye(W, H, info, ArrangeCode(face ? g_ETM_FaceDetected : g_ETM_EyeDetected));
  if (face) {
    *outFace = info->prcFace[0];
    *outEyes = info->pEye[0];
    LOGD("caApp_TraceEye : Face Detected");
    return g_ETM_FaceDetected;
  }
  *outFace = caFaceROI{0, 0, 0, 0};
  *outEyes = info->pEye[0];
  LOGD("caApp_TraceEye : Eye Detected");
  return g_ETM_EyeDetected;
}

int caApp_TraceEye_1Direction(int strict, unsigned char* frame, int W, int H,
                              FaceEngineInfo* info, caFaceROI* outFace, caEyeROI* outEyes,
                              int direction) {
  LYNFACE_API_LOCK();
  if (!Usable("caApp_TraceEye_1Direction", frame, W, H, info) || !outFace || !outEyes) return -1;
  const int mode = info->nFDMode;
  info->nFDMode = 4;
  g_isTurnsense = 1;
  g_ETM_FaceDetected = -1;
  g_ETM_EyeDetected = -1;
  *outFace = caFaceROI{0, 0, 0, 0};
  *outEyes = caEyeROI{0, 0, 0, 0};
  info->nFaceNum = 0;
  ClearFace0(info);
  auto finish = [&](int result) {
    info->nFDMode = mode;
    return result;
  };
  if (!EnsureTurnedFrames(W, H)) {
    LOGE("caApp_TraceEye_1Direction : Memory Alloc Fail");
    return finish(-1);
  }
  static const int kAngle[4] = {90, 0, 270, 180};
  const int angle = direction >= 0 && direction <= 3 ? kAngle[direction] : 0;
  unsigned char* f = frame;
  int sw = W, sh = H;
  if (angle != 0) {
    f = g_ppRotYUV420[0];
    ipf_RotateImgYUV420sp(frame, W, H, angle, f);
    if (angle != 180) {
      sw = H;
      sh = W;
    }
  }
  bool face = false;
  const int r = g_detect(f, sw, sh, info);
  if (r >= 0 && info->nFaceNum >= 1) {
    caFaceROI& box = info->prcFace[0];
    const int code = caDetermineRectLocation(box.x, box.y, box.width, box.height, sw, sh);
    if (code == 6) box.y = 0;
    if (code == 0 || code == 6) {
      face = true;
    } else {
      SMyPoint2 le{0, 0}, re{0, 0};
      int lv = 0, rv = 0;
      if (g_check(0, f, 0, 0, sw, sh, box.x, box.y, box.x + box.width, box.y + box.height, &le,
                  &re, &lv, &rv, Side(code), 1) > 0) {
        info->pEye[0] = caEyeROI{le.x, le.y, re.x, re.y};
        face = true;
      }
    }
    if (face) g_ETM_FaceDetected = angle;
  }
  if (!face) {
    int lv = 0, rv = 0;
    if (g_search(strict, f, sw, sh, info, 0, &lv, &rv, 1) == 32) {
      g_ETM_EyeDetected = angle;
      g_cand_left = lv;
      g_cand_right = rv;
    } else {
      g_cand_left = g_cand_right = 0;
      LOGD("caApp_TraceEye_1Direction : Detected Fail");
      return finish(-1);
    }
  }
  caArrangeEye(W, H, info, ArrangeCode(angle));
  if (face) *outFace = info->prcFace[0];
  *outEyes = info->pEye[0];
  LOGD("caApp_TraceEye_1Direction : Detected Success");
  return finish(1);
}

}  // extern "C"

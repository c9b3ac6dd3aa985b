// Four-direction detection: faces of a still picture held in any quarter
// turn are searched in the picture and in copies turned by 90, 270 and 180
// degrees; eyes and mouths are searched in the copy in which each face was
// found, and every result is mapped back to the picture as given.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/feature/ed_eye.h"
#include "detect/feature/mpd_corner.h"
#include "engine/log.h"
#include "engine/api_lock.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/tracking.h"
#include "track/track_orient.h"
#include "track/track_partial.h"

extern "C" {
int g_bMemoryAllocSuccess = 1;
int g_CountFaceDetect = 0;
}

namespace {

constexpr int kEyes = 16;
constexpr int kMouthRect = 256;
constexpr int kMouthCorners = 512;
// Faces narrower than this are dropped by the eye mode of
// caApp_DetectFace4D.
constexpr int kMinEyeFaceWidth = 30;

OrientEyeFn g_eyeFinder = nullptr;

bool WantsEyes(int dt) { return dt == kEyes || dt == kMouthRect || dt == kMouthCorners; }
bool WantsMouth(int dt) { return dt == kMouthRect || dt == kMouthCorners; }

// Angle code and turn of each direction code (1 upright, 2 the 90 turn, 3
// the 270 turn, 4 the 180 turn).
int DirAngle(int dir) { return dir == 2 ? 90 : dir == 3 ? 270 : dir == 4 ? 180 : 0; }

// A point of the copy turned for `dir` back in the W x H picture. The turns
// move pixel (u, v) of the copy to (W-1-v, u) (90), (v, H-1-u) (270) and
// (W-1-u, H-1-v) (180), so points map pixel for pixel.
SMyPoint2 PointBack(int x, int y, int W, int H, int dir) {
  if (x == 0 && y == 0) return {0, 0};  // (0, 0) marks a point not found
  switch (dir) {
    case 2: return {W - 1 - y, x};
    case 3: return {y, H - 1 - x};
    case 4: return {W - 1 - x, H - 1 - y};
    default: return {x, y};
  }
}

// A box (x, y, w, h) covering columns x..x+w and rows y..y+h of the copy,
// back in the picture (the mapping of ipf_InvRotateROI).
caFaceROI BoxBack(const caFaceROI& b, int W, int H, int dir) {
  if (b.x == 0 && b.y == 0 && b.width == 0 && b.height == 0) return b;  // not found
  switch (dir) {
    case 2: return {W - (b.y + b.height) - 1, b.x, b.height, b.width};
    case 3: return {b.y, H - (b.x + b.width) - 1, b.height, b.width};
    case 4: return {W - (b.x + b.width) - 1, H - (b.y + b.height) - 1, b.width, b.height};
    default: return b;
  }
}

caEyeROI PairBack(const caEyeROI& e, int W, int H, int dir) {
  const SMyPoint2 l = PointBack(e.leftX, e.leftY, W, H, dir);
  const SMyPoint2 r = PointBack(e.rightX, e.rightY, W, H, dir);
  return {l.x, l.y, r.x, r.y};
}

// Picture searched for a direction: the input itself (1) or the input
// turned into work; its size in *pw x *ph.
const unsigned char* TurnFor(unsigned char* img, int W, int H, int dir, unsigned char* work,
                             int* pw, int* ph) {
  if (dir == 1) {
    *pw = W;
    *ph = H;
    return img;
  }
  ipf_RotateImg(img, W, H, DirAngle(dir), work);
  const bool side = dir == 2 || dir == 3;
  *pw = side ? H : W;
  *ph = side ? W : H;
  return work;
}

// Eyes (dt 16, 256, 512) and mouths (256, 512) of every face of rec in the
// picture they were found in.
void FeaturesOfFaces(const unsigned char* pic, int pw, int ph, FaceEngineInfo* rec, int dt) {
  if (!WantsEyes(dt)) return;
  for (int i = 0; i < rec->nFaceNum; ++i) {
    // Upright in the searched copy: the mouth search reads the angle.
    if (rec->pnAngle) rec->pnAngle[i] = 0;
    orient_EyesOfFace(pic, pw, ph, i, rec);
    if (WantsMouth(dt) && rec->pbEyeFound[i])
      orient_MouthOfFace(pic, pw, ph, i, rec, dt, g_VTAnamationMD);
  }
}

// Removes the faces narrower than kMinEyeFaceWidth; later faces move up with
// their box, eyes and eye flag.
void DropNarrowFaces(FaceEngineInfo* rec) {
  int n = 0;
  for (int i = 0; i < rec->nFaceNum; ++i) {
    if (rec->prcFace[i].width < kMinEyeFaceWidth) continue;
    if (n != i) {
      rec->prcFace[n] = rec->prcFace[i];
      rec->pEye[n] = rec->pEye[i];
      rec->pbEyeFound[n] = rec->pbEyeFound[i];
    }
    ++n;
  }
  rec->nFaceNum = n;
}

bool Valid(const unsigned char* img, int W, int H, const FaceEngineInfo* rec) {
  return img && rec && rec->prcFace && W > 0 && H > 0 && (long long)W * H <= (1LL << 30);
}

}  // namespace

void orient_SetEyeFinder(OrientEyeFn eyes) { g_eyeFinder = eyes; }

int orient_FindEyes(const unsigned char* plane, int w, int h, int left, int top, int right,
                    int bottom, SMyPoint2* leftEye, SMyPoint2* rightEye) {
  if (g_eyeFinder) return g_eyeFinder(plane, w, h, left, top, right, bottom, leftEye, rightEye);
  if (!ed_find(plane, w, h, left, top, right, bottom, 0)) return 0;
  ed_where(leftEye, rightEye);
  return 1;
}

int orient_EyesOfFace(const unsigned char* plane, int w, int h, int i, FaceEngineInfo* rec) {
  if (!g_eyeFinder) return caIF_RunEyeDetection_MCT(plane, w, h, i, rec);
  const caFaceROI& f = rec->prcFace[i];
  SMyPoint2 l{0, 0}, r{0, 0};
  const bool inside = f.x >= 0 && f.y >= 0 && f.x + f.width < w && f.y + f.height < h;
  if (inside && orient_FindEyes(plane, w, h, f.x, f.y, f.x + f.width, f.y + f.height, &l, &r)) {
    rec->pEye[i] = {l.x, l.y, r.x, r.y};
    rec->pbEyeFound[i] = 1;
    return 1;
  }
  rec->pEye[i] = {0, 0, 0, 0};
  rec->pbEyeFound[i] = 0;
  return 0;
}

int caArrangeFaceBox(int W, int H, FaceEngineInfo* rec, int dir, int dt) {
  LYNFACE_API_LOCK();
  if (!rec || rec->nFaceNum <= 0) return 1;
  if (dir < 1 || dir > 4) return 1;
  const int angle = DirAngle(dir);
  for (int i = 0; i < rec->nFaceNum; ++i) {
    rec->prcFace[i] = BoxBack(rec->prcFace[i], W, H, dir);
    if (rec->pnAngle) rec->pnAngle[i] = angle;
    if (WantsEyes(dt)) rec->pEye[i] = PairBack(rec->pEye[i], W, H, dir);
    if (WantsMouth(dt)) {
      rec->prcMouth[i] = BoxBack(rec->prcMouth[i], W, H, dir);
      const SMyPoint2 p = rec->pptMouth[i];
      rec->pptMouth[i] = PointBack(p.x, p.y, W, H, dir);
    }
    if (dt == kMouthCorners) rec->pMouthCorner[i] = PairBack(rec->pMouthCorner[i], W, H, dir);
  }
  return 1;
}

int caApp_DetectFace4D(unsigned char* img, int W, int H, FaceEngineInfo* rec, unsigned char* work,
                       int dir, int dt) {
  LYNFACE_API_LOCK();
  g_bMemoryAllocSuccess = 1;
  LOGD("caApp_DetectFace4D : IMG size : %d x %d", W, H);
  LOGD("caApp_DetectFace4D : Start with DIR %d", dir);
  if (dir > 4 || dir < 0) return dir;  // nothing searched
  if (!Valid(img, W, H, rec)) {
    LOGE("caApp_DetectFace4D : invalid input");
    return 0;
  }
  // A caller without a work buffer gets one for this call instead of a
  // write through a null pointer.
  unsigned char* own = nullptr;
  if (!work) {
    own = (unsigned char*)std::malloc((size_t)W * (size_t)H);
    if (!own) {
      g_bMemoryAllocSuccess = 0;
      LOGE("caApp_DetectFace4D : Memory alloc Fail");
      return 0;
    }
    work = own;
  }

  int direction = dir;
  const unsigned char* pic = img;
  int pw = W, ph = H;
  if (dir == 0) {
    // Upright first, then 90, 270 and 180 until one finds a face.
    static const int kOrder[4] = {1, 2, 3, 4};
    for (int k = 0; k < 4; ++k) {
      const int d = kOrder[k];
      if (d == 2) LOGD("caApp_DetectFace4D : Start FD2 w %d, h %d", H, W);
      if (d == 3) LOGD("caApp_DetectFace4D : Start FD3 w %d, h %d", H, W);
      pic = TurnFor(img, W, H, d, work, &pw, &ph);
      if (track_RunFaceDetection(pic, pw, ph, rec, 0) == -1) {
        if (d != 3) LOGE("caApp_DetectFace4D : Memory alloc Fail");
        g_bMemoryAllocSuccess = 0;
        std::free(own);
        return 0;
      }
      if (rec->nFaceNum > 0) {
        direction = d;
        break;
      }
    }
  } else {
    pic = TurnFor(img, W, H, dir, work, &pw, &ph);
    if (track_RunFaceDetection(pic, pw, ph, rec, 0) == -1) g_bMemoryAllocSuccess = 0;
  }

  if (rec->nFaceNum > 0) FeaturesOfFaces(pic, pw, ph, rec, dt);
  caArrangeFaceBox(W, H, rec, direction, dt);
  LOGD("caApp_DetectFace4D : end");
  ++g_CountFaceDetect;
  if (dt == kEyes) DropNarrowFaces(rec);
  std::free(own);
  return direction;
}

int caApp_DetectFaceEye4D(unsigned char* img, int W, int H, FaceEngineInfo* rec, int withEyes) {
  LYNFACE_API_LOCK();
  g_bMemoryAllocSuccess = 1;
  if (!Valid(img, W, H, rec)) return 0;
  const int cap = rec->nMaxFace;
  if (cap < 1) return 0;
  FaceEngineInfo all;
  std::memset(&all, 0, sizeof all);
  unsigned char* work = (unsigned char*)std::malloc((size_t)W * (size_t)H);
  if (!work || !caIF_FaceEngineCoreInit(&all, cap)) {
    g_bMemoryAllocSuccess = 0;
    caIF_FaceEngineCoreRelease(&all);
    std::free(work);
    return 0;
  }
  const int dt = withEyes ? kEyes : 1;
  bool failed = false;
  for (int dir = 1; dir <= 4 && !failed; ++dir) {
    int pw = W, ph = H;
    const unsigned char* pic = TurnFor(img, W, H, dir, work, &pw, &ph);
    if (track_RunFaceDetection(pic, pw, ph, rec, 0) == -1) {
      failed = true;
      break;
    }
    if (withEyes)
      for (int i = 0; i < rec->nFaceNum; ++i) orient_EyesOfFace(pic, pw, ph, i, rec);
    caArrangeFaceBox(W, H, rec, dir, dt);
    for (int i = 0; i < rec->nFaceNum; ++i) {
      // Four directions of at most cap faces each fit the 4 * cap slots.
      if (all.nFaceNum >= all.nMaxFace) break;
      const int k = all.nFaceNum++;
      all.prcFace[k] = rec->prcFace[i];
      all.pnConfidence[k] = rec->pnConfidence[i];
      all.pbActive[k] = 1;
      all.pnAngle[k] = DirAngle(dir);
      all.pEye[k] = withEyes ? rec->pEye[i] : caEyeROI{0, 0, 0, 0};
      all.pbEyeFound[k] = withEyes ? rec->pbEyeFound[i] : 0;
    }
  }
  int n = 0;
  if (!failed) {
    // Faces found 180 degrees apart that overlap are one face.
    caRotIntersectionCheck(&all);
    caIF_FaceEngineReInit(rec);
    for (int k = 0; k < all.nFaceNum && k < cap; ++k) {
      if (!all.pbActive[k]) continue;
      rec->prcFace[n] = all.prcFace[k];
      rec->pEye[n] = all.pEye[k];
      rec->pbEyeFound[n] = all.pbEyeFound[k];
      rec->pnAngle[n] = all.pnAngle[k];
      rec->pnConfidence[n] = all.pnConfidence[k];
      ++n;
    }
    rec->nFaceNum = n;
  } else {
    g_bMemoryAllocSuccess = 0;
  }
  caIF_FaceEngineCoreRelease(&all);
  std::free(work);
  return n;
}

int caApp_FaceEngine_Orientation_Compensation(FaceEngineInfo* rec, int W, int H, int mirror,
                                              int orientation) {
  LYNFACE_API_LOCK();
  if (!rec || orientation < 0 || orientation > 3 || (orientation == 1 && !mirror)) return 1;
  const bool m = mirror != 0;
  auto point = [&](int& x, int& y) {
    const int px = x, py = y;
    switch (orientation) {
      case 0: x = m ? W - 1 - py : py; y = H - 1 - px; break;
      case 1: x = W - 1 - px; break;  // mirrored only
      case 2: x = m ? py : W - 1 - py; y = px; break;
      default: x = m ? px : W - 1 - px; y = H - 1 - py; break;
    }
  };
  // Boxes turn with their points: a mirrored box keeps its turned width.
  auto box = [&](caFaceROI& b) {
    const int x = b.x, y = b.y, w = b.width, h = b.height;
    switch (orientation) {
      case 0: b = {m ? W - y - h - 1 : y, H - x - w - 1, h, w}; break;
      case 1: b = {W - x - w - 1, y, w, h}; break;
      case 2: b = {m ? y : W - y - h - 1, x, h, w}; break;
      default: b = {m ? x : W - (x + w) - 1, H - (y + h) - 1, w, h}; break;
    }
  };
  for (int i = 0; i < rec->nFaceNum; ++i) {
    box(rec->prcFace[i]);
    box(rec->prcMouth[i]);
    point(rec->pEye[i].leftX, rec->pEye[i].leftY);
    point(rec->pEye[i].rightX, rec->pEye[i].rightY);
    point(rec->pptMouth[i].x, rec->pptMouth[i].y);
  }
  if (rec->nFaceNum > 0)
    LOGD("caApp_FaceEngine_Orientation_Compensation : FACE %d %d %d %d", rec->prcFace[0].x,
         rec->prcFace[0].y, rec->prcFace[0].width, rec->prcFace[0].height);
  return 1;
}

int caApp_RunFaceDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec) {
  LYNFACE_API_LOCK();
  g_bMemoryAllocSuccess = 1;
  if (!Valid(img, W, H, rec)) return 0;
  caIF_FaceEngineReInit(rec);
  if (track_RunFaceDetection(img, W, H, rec, 0) == -1) {
    g_bMemoryAllocSuccess = 0;
    return 0;
  }
  return rec->nFaceNum > 0 ? 1 : 0;
}

int caApp_RunEyeDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec, int i) {
  LYNFACE_API_LOCK();
  if (!Valid(img, W, H, rec) || rec->nFaceNum <= 0 || i < 0 || i >= rec->nFaceNum) return 0;
  orient_EyesOfFace(img, W, H, i, rec);
  return rec->pbEyeFound[i] ? 1 : 0;
}

int caApp_RunMouthDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec, int i) {
  LYNFACE_API_LOCK();
  if (!Valid(img, W, H, rec) || i < 0 || i >= rec->nFaceNum || !rec->pbEyeFound[i]) return 0;
  if (!orient_MouthOfFace(img, W, H, i, rec, kMouthRect, g_VTAnamationMD)) return 0;
  return rec->prcMouth[i].x >= 1 && rec->prcMouth[i].y > 0 ? 1 : 0;
}

int orient_MouthOfFace(const unsigned char* picture, int pw, int ph, int i, FaceEngineInfo* rec,
                       int dt, int vtFlag) {
  // The normalised face is always 140 x 140, whatever the size variables say.
  const size_t want = static_cast<size_t>(g_NormalizeWidth) * g_NormalizeHeight;
  const size_t n = want > kMpdNormSize * kMpdNormSize ? want : kMpdNormSize * kMpdNormSize;
  unsigned char* norm = static_cast<unsigned char*>(std::malloc(n));
  if (!norm) return 0;
  caGetNormalizedBuffer(picture, pw, ph, rec->pEye[i], norm);
  if (dt == kMouthCorners)
    caIF_RunMouthDetection(pw, ph, norm, i, rec);
  else
    caIF_RunMouthRectDetectionAlign(pw, ph, norm, i, rec, vtFlag, nullptr);
  std::free(norm);
  return 1;
}

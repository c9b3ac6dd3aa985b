// Warp circles of the face, the eyes and the mouth of one face of an engine
// record.
#include <cstdlib>

#include "effects/warp/mi_warp.h"

namespace {

struct Circle {
  int cx, cy, r;
  caFaceROI clip;
};

// A face index outside the record's arrays names no face.
bool HasFace(const FaceEngineInfo& info, int i) { return i >= 0 && i < info.nMaxFace; }

// The width alone sets the radius; the height only places the centre. A face at (40, 30) of 100 x
// 120 gives centre (90, 90), radius 50 and a clip square starting at (40, 40).
int FaceCircle(const FaceEngineInfo& info, int i, Circle* c) {
  if (!HasFace(info, i) || !info.prcFace) return 0;
  const caFaceROI& f = info.prcFace[i];
  c[0].cx = f.x + (f.width >> 1);
  c[0].cy = f.y + (f.height >> 1);
  c[0].r = f.width >> 1;
  c[0].clip = caFaceROI{f.x, c[0].cy - c[0].r, 2 * c[0].r, 2 * c[0].r};
  return 1;
}

int EyeCircles(const FaceEngineInfo& info, int i, Circle* c) {
  if (!HasFace(info, i) || !info.pEye) return 0;
  const caEyeROI& e = info.pEye[i];
  const int d = e.rightX - e.leftX;
  // This is two fifths of the horizontal eye distance, or 0 when the right eye is not to the right
  // of the left one; WarpCircle then rejects the circle. A distance of 60 gives r = 24, so the two
  // clip squares stay apart.
  const int r = (d + std::abs(d)) / 5;
  c[0] = Circle{e.leftX, e.leftY, r, caFaceROI{e.leftX - r, e.leftY - r, 2 * r, 2 * r}};
  c[1] = Circle{e.rightX, e.rightY, r, caFaceROI{e.rightX - r, e.rightY - r, 2 * r, 2 * r}};
  return 2;
}

// Centres on the mouth point rather than on the middle of the mouth rectangle, from which only the
// width is used.
int MouthCircle(const FaceEngineInfo& info, int i, Circle* c) {
  if (!HasFace(info, i) || !info.pptMouth || !info.prcMouth) return 0;
  const int mx = info.pptMouth[i].x, my = info.pptMouth[i].y;
  const int r = info.prcMouth[i].width >> 1;
  c[0] = Circle{mx, my, r, caFaceROI{mx - r, my - r, 2 * r, 2 * r}};
  return 1;
}

using CircleFn = int (*)(const FaceEngineInfo&, int, Circle*);

// Layout 0 is planar and 1 is packed; another value draws nothing. fn fills at most two circles,
// the size of c, and returns how many are valid. Zero, for a bad index or a missing array, leaves
// dst as it was.
void Warp3(CircleFn fn, const unsigned char* src, int W, int H, const FaceEngineInfo& info, int i,
           unsigned char* dst, int s, int layout) {
  if (layout != 0 && layout != 1) return;
  Circle c[2];
  const int n = fn(info, i, c);
  // Each circle samples src, not the result of the circle before it, so src must stay unchanged
  // throughout.
  for (int k = 0; k < n; ++k) {
    if (layout == 0)
      mi_sphericity_PLANAR(src, dst, W, H, c[k].cx, c[k].cy, c[k].r, s, c[k].clip, 0);
    else
      mi_sphericity_PACK(src, dst, W, H, c[k].cx, c[k].cy, c[k].r, s, c[k].clip, 0);
  }
}

// Same flow as Warp3 for 32-bit pixels, where no layout has to be chosen.
void WarpArgb(CircleFn fn, const unsigned int* src, int W, int H, const FaceEngineInfo& info,
              int i, unsigned int* dst, int s) {
  Circle c[2];
  const int n = fn(info, i, c);
  for (int k = 0; k < n; ++k)
    mi_sphericity_ARGB(src, dst, W, H, c[k].cx, c[k].cy, c[k].r, s, c[k].clip, 0);
}

}  // namespace

// The record is copied, but its array pointers still refer to the caller's storage, which must
// stay allocated during the call. The other entry points below work alike and differ in the circle
// function and pixel type.
void RunFaceWarping(const unsigned char* src, int W, int H, FaceEngineInfo info, int faceIndex,
                    unsigned char* dst, int strength, int layout) {
  Warp3(FaceCircle, src, W, H, info, faceIndex, dst, strength, layout);
}
void RunEyeWarping(const unsigned char* src, int W, int H, FaceEngineInfo info, int faceIndex,
                   unsigned char* dst, int strength, int layout) {
  Warp3(EyeCircles, src, W, H, info, faceIndex, dst, strength, layout);
}
void RunMouthWarping(const unsigned char* src, int W, int H, FaceEngineInfo info, int faceIndex,
                     unsigned char* dst, int strength, int layout) {
  Warp3(MouthCircle, src, W, H, info, faceIndex, dst, strength, layout);
}
void RunFaceWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info, int faceIndex,
                         unsigned int* dst, int strength) {
  WarpArgb(FaceCircle, src, W, H, info, faceIndex, dst, strength);
}
void RunEyeWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info, int faceIndex,
                        unsigned int* dst, int strength) {
  WarpArgb(EyeCircles, src, W, H, info, faceIndex, dst, strength);
}
void RunMouthWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info,
                          int faceIndex, unsigned int* dst, int strength) {
  WarpArgb(MouthCircle, src, W, H, info, faceIndex, dst, strength);
}

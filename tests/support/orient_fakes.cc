/*
 * Finds drawn faces and eyes by pixel value alone, so tests know which turn of a picture gives a
 * result. The face search filters the blobs of FakeFaceDetect by the height of their dark dots;
 * the eye search averages dots on each side of a box. Both are registered while an OrientFakes
 * object lives.
 */
#include "support/orient_fakes.h"

#include <algorithm>
#include <cmath>

#include "track/track_orient.h"
#include "track/track_partial.h"

namespace lftest {

int g_fakeDetections = 0;

namespace {
bool EyeDot(int v) { return v >= 10 && v <= 27; }
}  // namespace

int UprightFaceDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int second) {
  ++g_fakeDetections;
  FakeFaceDetect(plane, W, H, info, second);
  int n = 0;
  for (int i = 0; i < info->nFaceNum; ++i) {
    const caFaceROI b = info->prcFace[i];
    long sy = 0, cnt = 0;
    for (int y = b.y; y < b.y + b.height; ++y)
      for (int x = b.x; x < b.x + b.width; ++x)
        if (EyeDot(plane[(size_t)y * W + x])) {
          sy += y;
          ++cnt;
        }
    if (cnt > 0 && sy / cnt >= b.y + b.height / 2) continue;  // upside down or sideways
    // n is at most i, so packing the kept faces in place overwrites no entry still to be read.
    info->prcFace[n] = b;
    info->pnConfidence[n] = info->pnConfidence[i];
    ++n;
  }
  info->nFaceNum = n;
  return 1;
}

int FakeEyeFind(const unsigned char* plane, int w, int h, int left, int top, int right, int bottom,
                SMyPoint2* leftEye, SMyPoint2* rightEye) {
  long sx[2] = {0, 0}, sy[2] = {0, 0}, n[2] = {0, 0};
  const int mid = (left + right) / 2;
  for (int y = std::max(top, 0); y <= std::min(bottom, h - 1); ++y)
    for (int x = std::max(left, 0); x <= std::min(right, w - 1); ++x) {
      if (!EyeDot(plane[(size_t)y * w + x])) continue;
      const int side = x < mid ? 0 : 1;
      sx[side] += x;
      sy[side] += y;
      ++n[side];
    }
  // Fewer than three dot pixels on either side fails the whole search and leaves both outputs as
  // they were.
  if (n[0] < 3 || n[1] < 3) return 0;
  *leftEye = {(int)(sx[0] / n[0]), (int)(sy[0] / n[0])};
  *rightEye = {(int)(sx[1] / n[1]), (int)(sy[1] / n[1])};
  return 1;
}

caFaceROI BrightBox(const std::vector<unsigned char>& p, int W, int H) {
  int x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (p[(size_t)y * W + x] >= 200) {
        x0 = std::min(x0, x); y0 = std::min(y0, y);
        x1 = std::max(x1, x); y1 = std::max(y1, y);
      }
  // Without a bright pixel the start values survive and the size is -W by -H.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void DrawnEyes(const DrawnFace& f, SMyPoint2* left, SMyPoint2* right) {
  const double a = f.angle * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  SMyPoint2* out[2] = {left, right};
  for (int k = 0; k < 2; ++k) {
    // These offsets must match DrawScene. Centre (130, 85), rx 26, ry 38 and angle 90 give u =
    // -11.7, v = -11.4 for the left eye, which lands on (141, 73).
    const double u = (k == 0 ? -1 : 1) * 0.45 * f.rx, v = -0.3 * f.ry;
    *out[k] = {(int)std::lround(f.cx + u * c - v * s), (int)std::lround(f.cy + u * s + v * c)};
  }
}

OrientFakes::OrientFakes() {
  track_SetDetectors(UprightFaceDetect, FakeEyeCheck);
  orient_SetEyeFinder(FakeEyeFind);
}
OrientFakes::~OrientFakes() {
  track_SetDetectors(nullptr, nullptr);
  orient_SetEyeFinder(nullptr);
}

}  // namespace lftest

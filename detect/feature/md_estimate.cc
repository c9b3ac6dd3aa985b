/*
 * Projects a mouth position from two eye points by plain vector arithmetic, then truncates it to
 * an integer point and box.
 */
#include "detect/feature/md_estimate.h"

#include <cmath>

namespace {

// 0.41666666 and 0.90905935 are the face model's fractions along and across
// the eye line, 1.2 the eye-to-mouth scale.
constexpr float kMouthScale = 1.2f;
constexpr float kMouthAlong = 0.41666666f;
constexpr float kMouthAcross = 0.90905935f;

}  // namespace

MdMouthEstimate md_EstimateFromEyes(const caEyeROI& e) {
  const float lx = (float)e.leftX, ly = (float)e.leftY, rx = (float)e.rightX, ry = (float)e.rightY;
  const float ex = (rx - lx) * kMouthScale, ey = (ry - ly) * kMouthScale;
  MdMouthEstimate m;
  // (-ey, ex) is the eye line turned by 90 degrees, so the estimate follows a tilted head. Eyes at
  // (100, 100) and (160, 100) give about (130, 165.5) with d = 60, hence a 20 x 10 box.
  m.mx = lx + kMouthAlong * ex - kMouthAcross * ey;
  m.my = ly + kMouthAlong * ey + kMouthAcross * ex;
  m.d = std::sqrt((lx - rx) * (lx - rx) + (ly - ry) * (ly - ry));
  return m;
}

void md_EstimatePointAndRect(const MdMouthEstimate& m, SMyPoint2* point, caFaceROI* rect) {
  *point = {(int)m.mx, (int)m.my};
  *rect = {(int)(m.mx - m.d / 6.0f), (int)(m.my - m.d / 12.0f), (int)(m.d / 3.0f),
           (int)(m.d / 6.0f)};
}

void md_EstimateMouth(const caEyeROI& eyes, SMyPoint2* point, caFaceROI* rect) {
  md_EstimatePointAndRect(md_EstimateFromEyes(eyes), point, rect);
}

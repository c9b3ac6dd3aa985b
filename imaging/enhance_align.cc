// Eye-based alignment crops: a floating-point 40 x 50 crop, its masked form,
// and the fixed-point crop built on the face detector's point-pair transform.
#include <cmath>
#include <cstring>

#include "detect/face/fd_geometry.h"
#include "lynface/imaging.h"

namespace {

constexpr int kCropW = 40;
constexpr int kCropH = 50;

// The floating-point eye mapping: output (i, j) -> source (X, Y). The row
// steps mix both eyes and the origin so that the eye line sits near row 15
// of the 50 rows; 0.0333, 0.1 and 0.0667 are the mapping's own constants.
struct EyeMap {
  double x0, y0;        // origin, already truncated to whole pixels
  double rowx, rowy;    // source step per output row
  double dx, dy;        // eye offset; a column adds 0.05 of it
};

bool MakeEyeMap(int lx, int ly, int rx, int ry, EyeMap* m) {
  const double dx = rx - lx, dy = ry - ly;
  if (dx == 0) return false;  // the tilt terms divide by dx and by dx / 2
  const double a = dx / 2, b = 1.5 * a;
  const double s = std::fabs(a * dy / dx), t = s * b / a;
  int X0, Y0;
  if (ly > ry) {
    X0 = static_cast<int>(lx + 0.5 - a - t);
    Y0 = static_cast<int>(ly + 0.5 - b + s);
  } else {
    X0 = static_cast<int>(lx + 0.5 - a + t);
    Y0 = static_cast<int>(ly + 0.5 - b - s);
  }
  m->x0 = X0;
  m->y0 = Y0;
  m->rowx = -0.0333 * rx + 0.1 * lx - 0.0667 * X0;
  m->rowy = -0.0333 * ry + 0.1 * ly - 0.0667 * Y0;
  m->dx = dx;
  m->dy = dy;
  return true;
}

// Samples output (i, j); false when the lower-right neighbour's index falls
// past the plane (that position is then skipped, not written).
bool SampleEye(const unsigned char* src, int width, int height, const EyeMap& m, int i, int j,
               unsigned char* out) {
  // Evaluated as j * 0.05 first, then times dx: grouping 0.05 * dx instead
  // rounds differently (39 * 0.05 * 30 is 58.50000000000001, 39 * 1.5 is
  // 58.5), and a position just past half a pixel can truncate the blend of
  // two neighbours to the lower byte.
  double X = m.x0 + i * m.rowx + j * 0.05 * m.dx;
  double Y = m.y0 + i * m.rowy + j * 0.05 * m.dy;
  X = X < 0 ? 0 : (X > width - 1 ? width - 1 : X);
  Y = Y < 0 ? 0 : (Y > height - 1 ? height - 1 : Y);
  const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
  const double fx = X - ix, fy = Y - iy;
  const size_t a = static_cast<size_t>(iy) * width + ix;
  const size_t total = static_cast<size_t>(width) * height;
  // B and D are taken at a + 1 (wrapping to the next row at the right edge);
  // only the index of D is checked.
  if (a + width + 1 >= total) return false;
  const double A = src[a], B = src[a + 1], C = src[a + width], D = src[a + width + 1];
  const double v = A + (C - A) * fy + ((B - A) + (A + D - B - C) * fy) * fx;
  *out = static_cast<unsigned char>(static_cast<int>(v));
  return true;
}

}  // namespace

extern "C" {

int affine_trans(const unsigned char* src, unsigned char* dst, int width, int height, int lx,
                 int ly, int rx, int ry) {
  if (!dst) return width * height;
  std::memset(dst, 0, kCropW * kCropH);
  EyeMap m;
  if (!src || width < 1 || height < 1 || !MakeEyeMap(lx, ly, rx, ry, &m)) return width * height;
  unsigned char* o = dst;
  for (int i = 0; i < kCropH; ++i)
    for (int j = 0; j < kCropW; ++j)
      if (SampleEye(src, width, height, m, i, j, o)) ++o;
  return width * height;
}

int affine_trans_fr_with_mask(const unsigned char* src, unsigned char* dst, int width,
                              int height, int lx, int ly, int rx, int ry, int dstBytes,
                              const int* mask) {
  if (!dst || dstBytes < 1) return width * height;
  std::memset(dst, 0, static_cast<size_t>(dstBytes));
  EyeMap m;
  if (!src || !mask || width < 1 || height < 1 || !MakeEyeMap(lx, ly, rx, ry, &m))
    return width * height;
  int written = 0;
  for (int i = 0; i < kCropH && written < dstBytes; ++i)
    for (int j = 0; j < kCropW && written < dstBytes; ++j)
      if (mask[i * kCropW + j] == 1 && SampleEye(src, width, height, m, i, j, dst + written))
        ++written;
  return width * height;
}

int quor_affine_trans(const unsigned char* src, int width, int height, int channels,
                      unsigned char* dst, int ow, int oh, int lx, int ly, int rx, int ry, int mx,
                      int ey, int unused1, int unused2, int* cornerX, int* cornerY) {
  (void)unused1;
  (void)unused2;
  if (!src || !dst || width < 1 || height < 1 || ow < 1 || oh < 1) return 0;
  if (channels != 1 && channels != 3) return 0;
  if (rx == lx) ++rx;
  lynface::PairTransform t;
  if (!lynface::PairTransformInit(lx, ly, rx, ry, ow, oh, mx, ey, &t)) return 0;
  lynface::PairCorners c;
  const int last = lynface::PairTransformSample(src, width, height, channels, t, dst, ow, oh, &c);
  for (int k = 0; k < 4; ++k) {
    if (cornerX) cornerX[k] = (c.col0[k] + c.col1[k]) / 2;
    if (cornerY) cornerY[k] = (c.row0[k] + c.row1[k]) / 2;
  }
  return last;
}

int quor_affine_transAge(const unsigned char* src, int width, int height, int channels,
                         unsigned char* dst, int ow, int oh, int lx, int ly, int rx, int ry,
                         int unused1, int unused2, int* cornerX, int* cornerY) {
  return quor_affine_trans(src, width, height, channels, dst, ow, oh, lx, ly, rx, ry, 11, 15,
                           unused1, unused2, cornerX, cornerY);
}

}  // extern "C"

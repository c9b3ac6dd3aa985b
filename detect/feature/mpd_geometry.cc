// The geometry-normalised face: resampling of the face so that its eyes land
// on (40, 25) and (99, 25) of a 140 x 140 image (integer only: Q12 rotation
// and scale, Q10 positions, one bilinear sample per pixel), the conversions
// between its coordinates and the image's (single precision around an
// integer square root), and the normalised face the corner search expects.
#include <cmath>

#include "detect/feature/mpd_corner.h"

int g_NormalizeWidth = kMpdNormSize, g_NormalizeHeight = kMpdNormSize;

namespace {

// Single-precision truncation toward zero, as every conversion rounds.
inline int Trunc(float v) { return static_cast<int>(v); }

struct EyeFrame {
  float dx, dy, cos, sin;
  bool level;  // both eyes on one row
};

EyeFrame Frame(const caEyeROI& e) {
  EyeFrame f;
  const int64_t dx = static_cast<int64_t>(e.rightX) - e.leftX;
  const int64_t dy = static_cast<int64_t>(e.rightY) - e.leftY;
  f.dx = static_cast<float>(dx);
  f.dy = static_cast<float>(dy);
  f.level = e.leftY == e.rightY;
  const float dist = static_cast<float>(mpd_sqrt_ull(static_cast<uint64_t>(dx * dx + dy * dy)));
  f.cos = dist > 0 ? f.dx / dist : 0.0f;
  f.sin = dist > 0 ? f.dy / dist : 0.0f;
  return f;
}

SMyPoint2 ToImage(int px, int py, const caEyeROI& e, const EyeFrame& f) {
  if (f.level) {
    const float k = f.dx / static_cast<float>(kMpdEyeDistance);
    return {e.leftX + Trunc(k * static_cast<float>(px - kMpdLeftEyeX)),
            e.leftY + Trunc(k * static_cast<float>(py - kMpdEyeY))};
  }
  const float k = static_cast<float>(Trunc(f.cos * f.dx + f.sin * f.dy)) /
                  static_cast<float>(kMpdEyeDistance);
  const float b = static_cast<float>(Trunc(k * static_cast<float>(px - kMpdLeftEyeX)));
  const float a = static_cast<float>(Trunc(k * static_cast<float>(py - kMpdEyeY)));
  return {e.leftX + Trunc(b * f.cos - a * f.sin), e.leftY + Trunc(b * f.sin + a * f.cos)};
}

}  // namespace

uint64_t mpd_sqrt_ull(uint64_t x) {
  if (x == 0) return 0;
  const bool small = x < 32768;
  if (small) x *= 65536;  // scaled up for precision, scaled back below
  const uint64_t t = x >> 8;
  int k = 8;
  while (k > 0 && t < (uint64_t{1} << (2 * k + 6))) --k;
  uint64_t y = 88 * (uint64_t{1} << k) + ((22 * t) >> (k + 5));
  y = (y + x / y) >> 1;
  y = (y + x / y) >> 1;
  return small ? (y + 127) >> 8 : y;
}

int64_t mpd_eyeLength(int64_t dx, int64_t dy) {
  // Closed form of "count up from 256 dx until L^2 reaches 65536 (dx^2 +
  // dy^2)": 256 dx itself qualifies exactly when dy = 0 (for dx < 0 every
  // value up to zero is too short otherwise), else the rounded-up root.
  const int64_t start = 256 * dx;
  const int64_t target = 65536 * (dx * dx + dy * dy);
  if (start * start >= target) return start;
  int64_t l = static_cast<int64_t>(std::sqrt(static_cast<double>(target)));
  while (l > 0 && (l - 1) * (l - 1) >= target) --l;
  while (l * l < target) ++l;
  return l > start ? l : start;
}

int mpd_compen_geometry_pre(const unsigned char* img, int width, int height, unsigned char* out,
                            caEyeROI* eyes) {
  if (eyes->rightX == eyes->leftX) eyes->rightX += 1;
  const int64_t lx = eyes->leftX, ly = eyes->leftY;
  const int64_t dx = static_cast<int64_t>(eyes->rightX) - lx;
  const int64_t dy = static_cast<int64_t>(eyes->rightY) - ly;
  const int64_t L = mpd_eyeLength(dx, dy);
  const int64_t cs = (dx * (int64_t{1} << 20)) / L;  // Q12
  const int64_t sn = (dy * (int64_t{1} << 20)) / L;  // Q12
  const int64_t s = (16 * L) / kMpdEyeDistance;      // Q12 source pixels per output pixel
  const int64_t h = (kMpdNormSize * s) >> 1;
  const int64_t oy = (kMpdEyeY * s - h + 8192) >> 14;
  const int64_t ox = (kMpdLeftEyeX * s - h + 8192) >> 14;
  const int64_t baseX = lx * 1024 + (sn * oy - cs * ox);
  const int64_t baseY = ly * 1024 - (cs * oy + sn * ox);
  const int lastCol = width - 1, lastRow = height - 1;
  // The running offsets u (columns) and v (rows) and their products with the
  // rotation, once per column; each pixel then adds two of them.
  int64_t ucs[kMpdNormSize], usn[kMpdNormSize];
  for (int c = 0; c < kMpdNormSize; ++c) {
    const int64_t u = (c * s - h) >> 2;
    ucs[c] = u * cs;
    usn[c] = u * sn;
  }
  for (int r = 0; r < kMpdNormSize; ++r) {
    const int64_t v = (r * s - h) >> 2;
    const int64_t vsn = v * sn, vcs = v * cs;
    unsigned char* row = out + r * kMpdNormSize;
    for (int c = 0; c < kMpdNormSize; ++c) {
      const int64_t sx = baseX + ((ucs[c] - vsn) >> 12);
      const int64_t sy = baseY + ((vcs + usn[c]) >> 12);
      const int64_t ix = sx >> 10, iy = sy >> 10;
      const int fx = static_cast<int>(sx & 1023), fy = static_cast<int>(sy & 1023);
      int c0, c1, r0, r1;
      if (ix < 0) { c0 = 0; c1 = 1; }
      else if (ix >= lastCol) { c0 = c1 = lastCol; }
      else { c0 = static_cast<int>(ix); c1 = c0 + 1; }
      if (iy < 0) { r0 = 0; r1 = 1; }
      else if (iy >= lastRow) { r0 = r1 = lastRow; }
      else { r0 = static_cast<int>(iy); r1 = r0 + 1; }
      // A plane one pixel wide or high has no second column or row.
      if (c1 > lastCol) c1 = lastCol;
      if (r1 > lastRow) r1 = lastRow;
      const unsigned char* up = img + static_cast<size_t>(r0) * width;
      const unsigned char* lo = img + static_cast<size_t>(r1) * width;
      const int top = (fx * up[c1] + (1024 - fx) * up[c0] + 512) >> 10;
      const int bot = (fx * lo[c1] + (1024 - fx) * lo[c0] + 512) >> 10;
      row[c] = static_cast<unsigned char>((fy * bot + (1024 - fy) * top + 512) >> 10);
    }
  }
  return 1;
}

extern "C" int caGetNormalizedBuffer(const unsigned char* plane, int width, int height,
                                     caEyeROI eyes, unsigned char* normalized) {
  if (eyes.leftX == eyes.rightX) eyes.leftX += 1;
  return mpd_compen_geometry_pre(plane, width, height, normalized, &eyes);
}

void mpd_convert_pre_2_origin3(int px, int py, SMyPoint2* out, caEyeROI eyes) {
  *out = ToImage(px, py, eyes, Frame(eyes));
}

void mpd_convert_pre_2_origin2(int p1x, int p1y, SMyPoint2* out1, int p2x, int p2y,
                               SMyPoint2* out2, caEyeROI eyes) {
  const EyeFrame f = Frame(eyes);
  *out1 = ToImage(p1x, p1y, eyes, f);
  *out2 = ToImage(p2x, p2y, eyes, f);
}

void mpd_convert_origin_2_pre(int qx, int qy, SMyPoint2* out, caEyeROI eyes) {
  const EyeFrame f = Frame(eyes);
  const int d = f.level ? static_cast<int>(f.dx) : Trunc(f.cos * f.dx + f.sin * f.dy);
  // Both eyes on one point give no scale: everything maps to the left eye.
  if (d == 0) {
    *out = {kMpdLeftEyeX, kMpdEyeY};
    return;
  }
  const float k = static_cast<float>(kMpdEyeDistance) / static_cast<float>(d);
  const float X = static_cast<float>(qx - eyes.leftX), Y = static_cast<float>(qy - eyes.leftY);
  out->x = Trunc(k * static_cast<float>(Trunc(f.cos * X + f.sin * Y))) + kMpdLeftEyeX;
  out->y = Trunc(k * static_cast<float>(Trunc(f.cos * Y - f.sin * X))) + kMpdEyeY;
}

#include "detect/face/fd_geometry.h"

#include <cmath>
#include <cstring>

namespace lynface {

namespace {

// Smallest r >= 0 with r * r >= v.
int64_t CeilSqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<long double>(v)));
  while (r * r < v) ++r;
  while (r > 0 && (r - 1) * (r - 1) >= v) --r;
  return r;
}

}  // namespace

int64_t PairDistanceQ8(int dx, int dy) {
  // Counting upward from 256 dx: when 256 dx already satisfies the bound it is
  // the answer (only possible with dy = 0); otherwise every candidate below
  // the positive root fails, so the answer is the rounded-up root.
  const int64_t start = 256 * static_cast<int64_t>(dx);
  const int64_t target = start * start + 65536 * static_cast<int64_t>(dy) * dy;
  if (start * start >= target) return start;
  const int64_t r = CeilSqrt(target);
  return r > start ? r : start;
}

bool PairTransformInit(int x1, int y1, int x2, int y2, int ow, int oh, int col, int row,
                       PairTransform* t) {
  const int64_t denom = static_cast<int64_t>(ow) - 2 * static_cast<int64_t>(col) - 1;
  if (denom == 0) return false;
  const int dx = x2 - x1, dy = y2 - y1;
  const int64_t d = PairDistanceQ8(dx, dy);
  if (d == 0) return false;  // only when both points coincide
  PairTransform r;
  r.x1 = x1;
  r.y1 = y1;
  r.cos = (static_cast<int64_t>(dx) * (1 << 20)) / d;
  r.sin = (static_cast<int64_t>(dy) * (1 << 20)) / d;
  // The two points lie ow - 2 col - 1 output columns apart.
  r.step = (d * 16) / denom;
  r.half_x = (r.step * ow) >> 1;
  r.half_y = (r.step * oh) >> 1;
  // Offsets of point 1's output row and column from the output centre; 8192
  // rounds the >> 14.
  r.a = (r.step * row - r.half_y + 8192) >> 14;
  r.b = (r.step * col - r.half_x + 8192) >> 14;
  *t = r;
  return true;
}

void PairTransformAt(const PairTransform& t, int64_t i, int64_t j, int64_t* X, int64_t* Y) {
  const int64_t u = (j * t.step - t.half_x) >> 2;  // Q10
  const int64_t v = (i * t.step - t.half_y) >> 2;
  *X = t.x1 * 1024 + (t.sin * t.a - t.b * t.cos) + ((u * t.cos - v * t.sin) >> 12);
  *Y = t.y1 * 1024 - (t.a * t.cos + t.b * t.sin) + ((v * t.cos + u * t.sin) >> 12);
}

void PairClampAxis(int64_t p, int len, int* c0, int* c1) {
  if (p < 0) {
    *c0 = 0;
    *c1 = len > 1 ? 1 : 0;  // a one-pixel axis has no second sample
  } else if (p < len - 1) {
    *c0 = static_cast<int>(p);
    *c1 = static_cast<int>(p) + 1;
  } else {
    *c0 = *c1 = len - 1;
  }
}

int PairTransformSample(const unsigned char* src, int width, int height, int channels,
                        const PairTransform& t, unsigned char* out, int ow, int oh,
                        PairCorners* corners) {
  const size_t stride = static_cast<size_t>(width) * channels;
  int last_fy = 0;
  unsigned char* o = out;
  for (int i = 0; i < oh; ++i) {
    for (int j = 0; j < ow; ++j) {
      int64_t X, Y;
      PairTransformAt(t, i, j, &X, &Y);
      const int fx = static_cast<int>(X & 1023), fy = static_cast<int>(Y & 1023);
      int c0, c1, r0, r1;
      PairClampAxis(X >> 10, width, &c0, &c1);
      PairClampAxis(Y >> 10, height, &r0, &r1);
      const unsigned char* up = src + static_cast<size_t>(r0) * stride;
      const unsigned char* lo = src + static_cast<size_t>(r1) * stride;
      for (int k = 0; k < channels; ++k) {
        const int A = up[static_cast<size_t>(c0) * channels + k];
        const int B = up[static_cast<size_t>(c1) * channels + k];
        const int C = lo[static_cast<size_t>(c0) * channels + k];
        const int D = lo[static_cast<size_t>(c1) * channels + k];
        *o++ = static_cast<unsigned char>(PairBilinear(A, B, C, D, fx, fy));
      }
      last_fy = fy;
      // An output one pixel wide or high has corners that share a pixel, so
      // every corner this pixel is gets it.
      if (corners && (i == 0 || i == oh - 1) && (j == 0 || j == ow - 1)) {
        for (int k = 0; k < 4; ++k) {
          if (i != (k < 2 ? 0 : oh - 1) || j != ((k & 1) ? ow - 1 : 0)) continue;
          corners->col0[k] = c0;
          corners->col1[k] = c1;
          corners->row0[k] = r0;
          corners->row1[k] = r1;
        }
      }
    }
  }
  return last_fy;
}

}  // namespace lynface

namespace {

// Shared body of the three square-patch normalisations; row is the output
// row of both points.
int CompenSquare(const unsigned char* plane, int width, int height, int* points,
                 unsigned char* out, int n, int row, int* corners) {
  if (!plane || !points || !out || width < 1 || height < 1 || n < 2) return 0;
  std::memset(out, 0, static_cast<size_t>(n) * n);
  if (points[2] == points[0]) points[2] += 1;
  lynface::PairTransform t;
  if (!lynface::PairTransformInit(points[0], points[1], points[2], points[3], n, n, n / 4, row,
                                  &t))
    return 0;
  lynface::PairTransformSample(plane, width, height, 1, t, out, n, n, nullptr);
  if (corners) {
    int64_t X0, Y0, X1, Y1;
    lynface::PairTransformAt(t, 0, 0, &X0, &Y0);
    lynface::PairTransformAt(t, n, n, &X1, &Y1);
    corners[0] = static_cast<int>(X0 >> 10);
    corners[1] = static_cast<int>(Y0 >> 10);
    corners[2] = static_cast<int>(X1 >> 10);
    corners[3] = static_cast<int>(Y1 >> 10);
  }
  return 1;
}

}  // namespace

extern "C" {

int compen_geometry_fd(const unsigned char* plane, int width, int height, int* points,
                       unsigned char* out, int n) {
  return CompenSquare(plane, width, height, points, out, n, n / 5, nullptr);
}

int compen_geometry_fd_ref(const unsigned char* plane, int width, int height, int* points,
                           unsigned char* out, int n, int* corners) {
  return CompenSquare(plane, width, height, points, out, n, n / 5, corners);
}

int compen_geometry_partial_fd(const unsigned char* plane, int width, int height, int* points,
                               unsigned char* out, int n, int* corners) {
  // 6554 / 32768 = 0.2 (rounded up).
  const int row = static_cast<int>((static_cast<int64_t>(n) * 6554) >> 15);
  return CompenSquare(plane, width, height, points, out, n, row, corners);
}

int recompen_geometry_partial_fd(int* rect, const int* box, int n) {
  if (!rect || !box) return 0;
  const int64_t bw = static_cast<int64_t>(box[2]) - box[0];
  if (bw == 0) return rect[3];
  // k: patch pixels per source pixel in Q15.
  const int64_t k = (static_cast<int64_t>(n) << 15) / bw;
  if (k == 0) return rect[3];
  for (int c = 0; c < 4; ++c) {
    const int64_t v = (static_cast<int64_t>(rect[c]) * 32768) / k;
    rect[c] = static_cast<int>(v + ((c & 1) ? box[1] : box[0]));
  }
  return rect[3];
}

}  // extern "C"

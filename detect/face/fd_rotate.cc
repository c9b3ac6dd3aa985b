// In-plane rotation of a luminance plane about its centre, and the mapping of
// a rectangle found in the turned plane back into the plane.
#include "detect/face/fd_rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Q20 steps of the turn: per output column (C, S), per output row (-S, C),
// and the source position of output pixel (0, 0).
struct TurnSteps {
  int64_t C, S, X0, Y0;
};

TurnSteps Steps(int W, int H, int angle) {
  const double th = -angle * 0.0174532889;
  TurnSteps t;
  t.C = static_cast<int64_t>(static_cast<int>(std::cos(th) * 1024)) * 1024;  // Q10 -> Q20
  t.S = static_cast<int64_t>(static_cast<int>(std::sin(th) * 1024)) * 1024;
  const int64_t half = int64_t(1) << 19;
  t.X0 = (int64_t(W) << 19) - t.C * (W >> 1) + t.S * (H >> 1) + half;
  t.Y0 = (int64_t(H) << 19) - t.S * (W >> 1) - t.C * (H >> 1) + half;
  return t;
}

}  // namespace

void Rotate_C(const unsigned char* plane, int W, int H, int angle, unsigned char* out) {
  if (!plane || !out || W <= 0 || H <= 0) return;
  if (angle == 0) {
    std::memcpy(out, plane, size_t(W) * H);
    return;
  }
  const TurnSteps t = Steps(W, H, angle);
  int64_t rx = t.X0, ry = t.Y0;
  for (int j = 0; j < H; ++j) {
    int64_t X = rx, Y = ry;
    unsigned char* o = out + size_t(j) * W;
    for (int i = 0; i < W; ++i) {
      const int64_t x = X >> 20, y = Y >> 20;
      o[i] = (x >= 0 && x < W && y >= 0 && y < H) ? plane[size_t(y) * W + size_t(x)] : 0;
      X += t.C;
      Y += t.S;
    }
    rx -= t.S;
    ry += t.C;
  }
}

void Rotate(const unsigned char* plane, int W, int H, int angle, unsigned char* out) {
  if (!plane || !out || W <= 0 || H <= 0) return;
  if (angle == 0) {
    // The general resampler with unit steps is an exact copy.
    std::memcpy(out, plane, size_t(W) * H);
    return;
  }
  // Every other angle, the quarter and 45-degree turns included, through the
  // Q20 nearest-neighbour mapping about the centre. Along an output row the
  // source position moves on a straight line, so the columns that land
  // inside the source form one run: find it, then copy without checks.
  const TurnSteps t = Steps(W, H, angle);
  const int64_t MW = int64_t(W) << 20, MH = int64_t(H) << 20;
  int64_t rx = t.X0, ry = t.Y0;
  for (int j = 0; j < H; ++j) {
    auto inside = [&](int i) {
      const int64_t X = rx + t.C * i, Y = ry + t.S * i;
      return X >= 0 && X < MW && Y >= 0 && Y < MH;
    };
    // A run that certainly contains the inside columns, from the two
    // linear conditions in floating point, widened by two columns ...
    double lo = 0, hi = W;
    auto clip = [&](int64_t a, int64_t b, int64_t m) {
      if (b == 0) {
        if (a < 0 || a >= m) hi = lo - 1;
        return;
      }
      double t1 = double(-a) / double(b), t2 = double(m - a) / double(b);
      if (t1 > t2) std::swap(t1, t2);
      lo = std::max(lo, std::floor(t1) - 2);
      hi = std::min(hi, std::ceil(t2) + 2);
    };
    clip(rx, t.C, MW);
    clip(ry, t.S, MH);
    int i0 = 0, i1 = 0;
    if (hi > lo) {
      i0 = static_cast<int>(std::max(0.0, lo));
      i1 = static_cast<int>(std::min(double(W), hi));
      // ... then shrunk to the exact run (the inside columns are contiguous).
      while (i0 < i1 && !inside(i0)) ++i0;
      while (i1 > i0 && !inside(i1 - 1)) --i1;
    }
    unsigned char* o = out + size_t(j) * W;
    if (i0 >= i1) {
      std::memset(o, 0, size_t(W));
    } else {
      std::memset(o, 0, size_t(i0));
      int64_t X = rx + t.C * i0, Y = ry + t.S * i0;
      for (int i = i0; i < i1; ++i) {
        o[i] = plane[size_t(Y >> 20) * W + size_t(X >> 20)];
        X += t.C;
        Y += t.S;
      }
      std::memset(o + i1, 0, size_t(W - i1));
    }
    rx -= t.S;
    ry += t.C;
  }
}

void InvRotate(SMyRect2 r, int cx, int cy, int angle, SMyRect2* out) {
  const double th = angle * 0.0174532889;
  const int dx = ((r.left + r.right) >> 1) - cx;
  const int dy = cy - ((r.top + r.bottom) >> 1);
  const int u = static_cast<int>(std::cos(th) * dx - std::sin(th) * dy);
  const int v = static_cast<int>(std::sin(th) * dx + std::cos(th) * dy);
  const int w = r.right - r.left, half = w >> 1;
  out->left = cx + u - half;
  out->top = cy - v - half;
  out->right = cx + u - half + w;
  out->bottom = cy - v - half + w;
}


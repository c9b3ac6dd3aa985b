// The point-pair similarity transform shared by the detector's patch
// normalisation and the fixed-point alignment crops of the imaging utilities.
// One copy of the arithmetic lives in fd_geometry.cc; the exported
// compen_geometry_* functions and quor_affine_trans are thin callers.
#ifndef LYNFACE_DETECT_FACE_FD_GEOMETRY_H
#define LYNFACE_DETECT_FACE_FD_GEOMETRY_H

#include <cstdint>

#include "lynface/fd_geometry.h"

namespace lynface {

// Transform from output pixel (row i, column j) to a Q10 source position.
// Built so that (x1, y1) lands near output (row, col) and (x2, y2) near
// (row, ow - 1 - col), up to the coarse rounding of the offsets a and b.
struct PairTransform {
  int64_t x1 = 0, y1 = 0;
  int64_t cos = 0, sin = 0;  // Q12
  int64_t step = 0;          // Q12 source pixels per output pixel
  int64_t half_x = 0, half_y = 0;
  int64_t a = 0, b = 0;      // row and column offsets of point 1
};

// 256 x the distance of (dx, dy), rounded up: the smallest integer D counted
// upward from 256 dx with D^2 >= (256 dx)^2 + 65536 dy^2 (so D is 256 dx
// itself when dy = 0, even for dx < 0).
int64_t PairDistanceQ8(int dx, int dy);

// Sets up the transform for an ow x oh output; x2 must already differ from
// x1. False (t untouched) when ow - 2 col - 1 is 0 (no step can be derived).
bool PairTransformInit(int x1, int y1, int x2, int y2, int ow, int oh, int col, int row,
                       PairTransform* t);

// Q10 source position of output (i, j); i and j may lie outside the output.
void PairTransformAt(const PairTransform& t, int64_t i, int64_t j, int64_t* X, int64_t* Y);

// Source rows or columns (c0, c1) used for integer position p on an axis of
// length len: p < 0 -> (0, 1), 0 <= p < len-1 -> (p, p+1), else (len-1, len-1).
// With len 1 the pair is (0, 0).
void PairClampAxis(int64_t p, int len, int* c0, int* c1);

// Bilinear blend in Q10 of the four neighbours A (top-left), B (top-right),
// C (bottom-left), D (bottom-right): each row rounded, then the column.
inline int PairBilinear(int A, int B, int C, int D, int fx, int fy) {
  const int top = (fx * B + (1024 - fx) * A + 512) >> 10;
  const int bottom = (fx * D + (1024 - fx) * C + 512) >> 10;
  return (fy * bottom + (1024 - fy) * top + 512) >> 10;
}

// Source columns and rows used at the four output corners, in the order
// top-left, top-right, bottom-left, bottom-right.
struct PairCorners {
  int col0[4], col1[4], row0[4], row1[4];
};

// Bilinear resampling of every output pixel (row-major, ow * channels bytes
// per row) from a width x height plane of `channels` interleaved bytes.
// Returns the vertical fraction of the last output pixel. corners may be null.
int PairTransformSample(const unsigned char* src, int width, int height, int channels,
                        const PairTransform& t, unsigned char* out, int ow, int oh,
                        PairCorners* corners);

}  // namespace lynface

#endif

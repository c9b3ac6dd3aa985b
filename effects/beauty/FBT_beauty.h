// Skin test, face-region widening and the skin-softening filter.
#ifndef LYNFACE_EFFECTS_BEAUTY_FBT_BEAUTY_H
#define LYNFACE_EFFECTS_BEAUTY_FBT_BEAUTY_H

#include <cstdint>

#include "lynface/effects.h"

// Coverage rules of FBT_GetMoreWideFaceRange.
enum { FBT_FILTER_COVERAGE_KEEP = 1, FBT_FILTER_COVERAGE = 2, FBT_FILTER_COVERAGE_FRAME = 3 };

// Histogram bins of the filter: value v falls into bin v >> 3.
constexpr int FBT_BINS = 32;

// Reciprocals in units of 1/8192: DIV_LUT[i] = 8192 / i, DIV_LUT[0] = 8192.
extern const int DIV_LUT[401];
// Four segments of 511 range weights (see FBT_range_table.cc).
extern const int RangeLUT1024[4 * 511];
// Inner-weight factor 7/8 as multiplier and shift.
extern const int zonal_para[2];
// Largest tile (margins included) of the integral histogram.
extern int MAXW;
extern int MAXH;

// 1 when pixel p (index x + y*W) of the frame is skin by its chroma.
int FBT_IsSkin(const unsigned char* frame, int p, int W, int H, int pixelFormat);
// Applies the coverage rule to count boxes in place.
void FBT_GetMoreWideFaceRange(caFaceROI* boxes, int count, int H, int W, int coverage,
                              const unsigned char* frame, int pixelFormat);

// Widening, radius/weights from the first box and filtering. Returns 1.
int Face_BeautifierRGB(int flag, unsigned char* frame, const unsigned char* yPlane, int H, int W,
                       int level, caFaceROI* boxes, int count, int pixelFormat, int extra);
// Sets *radius from the first box for level 1..5 and returns the range
// weight segment offset (0, 511, 1022, 1533); -1 (radius untouched) for
// level 0.
int FBT_SetFilterRadius(const caFaceROI* boxes, int* radius, int level);
// Filters every region.
void FBT_ApplySoftenFilter(unsigned char* frame, const unsigned char* yPlane, int H, int W,
                           int radius, int segmentOffset, int bins, const caFaceROI* boxes,
                           int count, int pixelFormat);

// Subsampled bins of one region: out[i * nc + j] = yPlane[(y + i*s) * W +
// x + j*s] >> 3 for i < nr, j < nc.
void FBT_GetSampledY(const unsigned char* yPlane, int W, caFaceROI region, int step, int nr,
                     int nc, uint8_t* out);
// Integral histogram of rows r0..r0+rows-1, columns c0..c0+cols-1 of the
// sampled bins S (stride nc): ih[(i * cols + j) * 32 + b] counts the samples
// of bin b in rows r0..r0+i and columns c0..c0+j.
void FBT_GetIntegralHistogram(const uint8_t* S, int nc, int r0, int c0, int rows, int cols,
                              int32_t* ih);

// Per-region constants of the filter.
struct FBT_Region {
  caFaceROI box;
  int step;        // sampling step s
  int div;         // DIV_LUT[s]
  int nr, nc;      // sampled rows and columns
  int cx, cy;      // face centre
  int64_t dim;     // w * h
  int64_t wmin;    // inner weight at the centre
};

// Filters the pixels of the cells with top-left (row, col) relative to the
// region, rows rowBegin..rowEnd-1 and columns colBegin..colEnd-1 (cell
// starts, multiples of s from r), using an integral histogram whose origin
// is sampled row ihR0, column ihC0, of ihCols columns.
void FBT_RunMainFilter(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                       const FBT_Region& rg, int radius, const int* weights, int rowBegin,
                       int rowEnd, int colBegin, int colEnd, const int32_t* ih, int ihR0,
                       int ihC0, int ihCols, int pixelFormat);
// Filters one region tile by tile (tiles of at most MAXW x MAXH pixels with
// their margins).
void FBT_ApplyInDividedBlock(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                             caFaceROI region, int radius, const int* weights, int pixelFormat);

#endif

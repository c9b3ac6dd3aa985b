// Block-matching helpers of the region tracer (internal).
#ifndef LYNFACE_TRACK_TRACK_REGION_H
#define LYNFACE_TRACK_TRACK_REGION_H

#include <cstdint>

// Cost of an unusable candidate and result of an abandoned SAD (2^25).
constexpr int kTraceCostCap = 1 << 25;

// Copies the w x h block at (x, y) of src (row stride `stride`) to dst as
// packed rows of w bytes.
void LoadArea(const unsigned char* src, unsigned char* dst, int x, int y, int w, int h,
              int stride);
// Sum of absolute differences between h rows of w frame pixels (stride
// `stride`) and a packed block; returns kTraceCostCap as soon as the running
// sum after a complete row exceeds limit.
int SAD_Macroblock(const unsigned char* frame, const unsigned char* block, int w, int h,
                   int stride, int limit);
// Narrows an inclusive displacement range so that the displaced w x h block
// stays inside a W x H frame. Always 0.
int RangeInSearchArea(int x, int y, int w, int h, int W, int H, int* minDx, int* maxDx,
                      int* minDy, int* maxDy);
// Mean absolute deviation of a packed w x h block (w*h > 0).
int BlockVariance(const unsigned char* block, int w, int h);
// Range [-r, r-1] in both directions; 1 when (a, b) lies inside it.
int Obtain_Range(int r, int a, int b, int* minDx, int* maxDx, int* minDy, int* maxDy);

#endif

/* lynFaceEngine: enhancement and alignment utilities.
 *
 * Stand-alone helpers on 8-bit planes and 24-bit (blue-first) images, stride
 * = width (x 3): histogram equalisation, mean and median filters, eye-based
 * alignment crops, a uniform-LBP block histogram and overlay marks for visual
 * checks. None of the engine's own operations calls them. No state. */
#ifndef LYNFACE_IMAGING_ENHANCE_H
#define LYNFACE_IMAGING_ENHANCE_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Histogram equalisation of n bytes: dst[i] = 255 * cdf(src[i]) / n. */
LYNFACE_API void __Histo_equalize(const unsigned char* src, unsigned char* dst, int n);
/* Same as __Histo_equalize. */
LYNFACE_API void __Histo_equalizeDark(const unsigned char* src, unsigned char* dst, int n);
/* Equalises only the values below 150, into 0..150; values >= 150 are copied. */
LYNFACE_API void __Histo_equalizeBack(const unsigned char* src, unsigned char* dst, int n);
/* In-place equalisation of a plane of at most 65535 pixels (16-bit counts). */
LYNFACE_API void he_small(unsigned char* plane, int width, int height);
/* k x k box mean through a 32-bit integral image (k odd, >= 3); near the top
 * and left borders row 0 and column 0 do not enter the mean. Planes narrower
 * or lower than 2 pixels, or k < 1, leave dst untouched. */
LYNFACE_API void __Mean_filter(const unsigned char* src, unsigned char* dst, int width,
                               int height, int k);
/* k x k median; pixels within (k - 1) / 2 of the border are not written. */
LYNFACE_API void __Median_filter(const unsigned char* src, unsigned char* dst, int width,
                                 int height, int k);

/* Eye-aligned 40 x 50 crop (floating point, cleared first). Returns
 * width * height; with lx == rx only the cleared crop. */
LYNFACE_API int affine_trans(const unsigned char* src, unsigned char* dst, int width,
                             int height, int lx, int ly, int rx, int ry);
/* As affine_trans, evaluated only where mask (40 x 50 ints) holds 1 and
 * written in mask order into dst after clearing dstBytes bytes; never writes
 * more than dstBytes. Returns width * height. */
LYNFACE_API int affine_trans_fr_with_mask(const unsigned char* src, unsigned char* dst,
                                          int width, int height, int lx, int ly, int rx,
                                          int ry, int dstBytes, const int* mask);
/* Fixed-point eye-aligned crop of ow x oh pixels with 1 or 3 interleaved
 * channels: the eyes land on row ey at columns mx and ow - 1 - mx (the
 * detector's point-pair transform). cornerX/cornerY (4 each, may be null)
 * receive the source column and row midpoints used at the output corners
 * (top-left, top-right, bottom-left, bottom-right). Returns the last vertical
 * fraction (Q10); 0 without writing when channels is not 1 or 3 or
 * ow - 2 mx - 1 is 0. unused1 and unused2 are not read. */
LYNFACE_API int quor_affine_trans(const unsigned char* src, int width, int height, int channels,
                                  unsigned char* dst, int ow, int oh, int lx, int ly, int rx,
                                  int ry, int mx, int ey, int unused1, int unused2,
                                  int* cornerX, int* cornerY);
/* quor_affine_trans with mx = 11 and ey = 15. */
LYNFACE_API int quor_affine_transAge(const unsigned char* src, int width, int height,
                                     int channels, unsigned char* dst, int ow, int oh, int lx,
                                     int ly, int rx, int ry, int unused1, int unused2,
                                     int* cornerX, int* cornerY);

/* Three-pixel yellow frames inside each of count rectangles. Marks are
 * clipped to the image. */
LYNFACE_API void DrawRoiForFace(int count, unsigned char* bgr, int width, int height,
                                const SMyRect2* rects);
/* One three-pixel red frame. */
LYNFACE_API void DrawRoiForFaceRed(unsigned char* bgr, int width, int height, SMyRect2 rect);
/* Filled magenta 6 x 6 squares on both eyes (columns x-2..x+3, rows y-2..y+3). */
LYNFACE_API void DrawRoiForEye(unsigned char* bgr, int width, int height, SMyPoint2 leftEye,
                               SMyPoint2 rightEye);
/* Magenta cross on the mouth point: 11 x 3 bar on rows y..y+2, 3 x 11 bar on
 * columns x..x+2. */
LYNFACE_API void DrawRoiForMouth(unsigned char* bgr, int width, int height, SMyPoint2 mouth);

LYNFACE_END_DECLS

#endif /* LYNFACE_IMAGING_ENHANCE_H */

// Census transforms (MCT and LBP) of 8-bit luminance planes.
//
// A modified census transform code holds, for each pixel, one bit per pixel
// of its 3x3 neighbourhood: set when 9 * p > S, S the sum of the nine bytes
// (p strictly above the mean). Codes are 0..510 (all nine bits cannot be set).
// The variants differ in the neighbour-to-bit order, which the trained
// cascades depend on, and in what they write at the border:
//
//   raster order    bit 0..8 = TL T TR L C R BL B BR
//   clockwise order bit 0..8 = TL T TR R BR B BL L C
//
// The interior is computed for every linear index k in [w + 1, w(h-1) - 2],
// the plane being treated as one long row (so columns 0 and w-1 of the inner
// rows see neighbours from the adjacent row ends); the border rule of each
// variant then decides what remains of those codes. Planes must be at least
// 3 x 3; smaller planes are left alone (nothing is written).
#ifndef LYNFACE_DETECT_FACE_MCT_H
#define LYNFACE_DETECT_FACE_MCT_H

#include "lynface/detection.h"

#ifdef __cplusplus
extern "C" {
#endif

// Face detector transform: raster order, border replicated from the nearest
// interior pixel (corners from the diagonal one). w * h codes.
void image2MCT_FD_asm(const unsigned char* img, int w, int h, unsigned short* mct);

// Bodies of image2MCT_FD_asm; the entry point picks one. _C is the reference.
void image2MCT_FD_asm_C(const unsigned char* img, int w, int h, unsigned short* mct);
void image2MCT_FD_asm_SSE2(const unsigned char* img, int w, int h, unsigned short* mct);
void image2MCT_FD_asm_AVX2(const unsigned char* img, int w, int h, unsigned short* mct);
void image2MCT_FD_asm_NEON(const unsigned char* img, int w, int h, unsigned short* mct);

// Edge strips of the face transform: left and right are sw x h arrays (row
// stride sw, sw is 22 in the face search) holding the face detector's codes
// of the sw leftmost and sw rightmost pixel columns, each row reversed:
// left[r*sw + j] = code(sw-1-j, r), right[r*sw + j] = code(w-1-j, r).
// Columns a narrow plane lacks take the code of the nearest pixel column.
void image2MCT_FD_Sweep(const unsigned char* img, int w, int h, unsigned short* left,
                        unsigned short* right, int sw);

// Clockwise order, border not written (row 0, row h-1, index w and index
// w(h-1)-1 keep what the output held). Eye, mouth and mouth-corner search.
void image2MCT9_1(const unsigned char* img, int w, int h, unsigned short* mct);
// Clockwise order, every border code 0. Blink classifier.
void image2MCT9_1_Zero(const unsigned char* img, int w, int h, unsigned short* mct);
// image2MCT9_1_BD (same output as image2MCT9_1_Zero), image2MCT9_ND (raster
// order, border not written), image2LBP8_1 and image2LBP8_1_gc (8-bit LBP:
// clockwise order without the centre, TL T TR R BR B BL L in bits 0..7, a bit
// set when the neighbour is strictly brighter than the centre; _gc then zeroes
// row r column w-1 and row r+1 column 0, r = 0..h-2) serve no detector and are
// part of the public interface: see lynface/detection.h.

// Pieces shared by the bodies of image2MCT_FD_asm (defined in the plain C
// translation unit so the vector files need no inline scalar code).
// Raster codes of the linear indices k0..k1 inclusive.
void mct_fd_interior_C(const unsigned char* img, int w, long k0, long k1,
                       unsigned short* mct);
// Applies the replicated border rule to a plane whose interior is computed.
void mct_fd_replicate_border(unsigned short* mct, int w, int h);

// The bodies of image2MCT_FD_asm compiled into this build, plain C first.
// cpu_flag is the LF_CPU_* bit a body needs (0 for plain C); run a body only
// when lf_cpu_available() has that bit.
typedef struct MctFdBody {
  const char* name;
  int cpu_flag;
  void (*fn)(const unsigned char* img, int w, int h, unsigned short* mct);
} MctFdBody;
int mct_fd_bodies(const MctFdBody** bodies);

#ifdef __cplusplus
}
#endif

#endif

/* lynFaceEngine: facial feature detection (eyes, mouth, mouth corners) and
 * mouth cropping. Not thread-safe: callers serialise their calls. */
#ifndef LYNFACE_FEATURES_H
#define LYNFACE_FEATURES_H

#include "lynface/engine.h"

LYNFACE_BEGIN_DECLS

/* --- mouth cropping ----------------------------------------------------- */

/* Cuts an upright planar YUV 4:2:0 picture of the mouth band below the eyes
 * out of a frame: cropWidth x cropHeight luminance bytes (cropHeight =
 * 3 * cropWidth / 4, reported through cropHeight), then two cropWidth/2 x
 * cropHeight/2 chroma planes. *crop is the caller's buffer: allocated here
 * (malloc, caller frees) when null, reused while the width stays the same,
 * freed and replaced when it changes. imageFormat: 256 planar 4:2:0, 512
 * semi-planar (first chroma byte first), 768 semi-planar (second byte first).
 * Returns 1, or 0 for a zero eye coordinate, a crop width below 2 or another
 * format. */
LYNFACE_API int caApp_CroppingMouth(const unsigned char* frame, int width, int height, int leftX,
                                    int leftY, int rightX, int rightY, unsigned char** crop,
                                    int cropWidth, int* cropHeight, int imageFormat);
/* Fills crop (cropWidth x 3*cropWidth/4, planar 4:2:0) from a planar 4:2:0
 * frame. When both eyes share x, eyes->rightX is increased by 1. Returns 1; 0
 * for a crop width below 2. */
LYNFACE_API int compen_geometry_420p(const unsigned char* frame, int width, int height,
                                     caEyeROI* eyes, unsigned char* crop, int cropWidth);
/* As compen_geometry_420p from a semi-planar frame; swapChroma = 1 takes the
 * first output chroma plane from the second byte of each pair. */
LYNFACE_API int compen_geometry_420sp(const unsigned char* frame, int width, int height,
                                      caEyeROI* eyes, unsigned char* crop, int cropWidth,
                                      int swapChroma);

LYNFACE_END_DECLS

#endif /* LYNFACE_FEATURES_H */

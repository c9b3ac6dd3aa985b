/* lynFaceEngine: picture effects around detected faces.
 *
 * Skin softening of YUV frames, sphere warping (bulge/pinch) of the face,
 * the eyes or the mouth, and animated mask overlays read from mask packages.
 * Every effect keeps process-wide state (published results, the mask table,
 * triggers); calls must be serialised by the caller. */
#ifndef LYNFACE_EFFECTS_H
#define LYNFACE_EFFECTS_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* --- skin softening ------------------------------------------------------ */

/* Frame layouts (IMAGE_DATE_FORMAT codes): 16 packed 4:2:2 Y0 Cb Y1 Cr,
 * 32 packed 4:2:2 Y0 Cr Y1 Cb, 256 planar 4:2:0, 512 semi-planar 4:2:0 with
 * Cb Cr pairs, 768 semi-planar 4:2:0 with Cr Cb pairs. */

/* Stores the beauty mode (1 or 3 enable the filter) and level (1..5) in
 * info; returns 1. */
LYNFACE_API int caApp_InitFaceBeautyPlus(FaceEngineInfo* info, int mode, int level);
/* Softens the skin of every face of info in frame (W x H, pixelFormat 16,
 * 32, 512 or 768), reading luminance from yPlane (W*H bytes; may be the
 * frame's own plane for 512/768). Rewrites the box of faces with both eyes.
 * Returns 1. */
LYNFACE_API int caApp_RunFaceBeautyPlus(unsigned char* frame, const unsigned char* yPlane,
                                        int W, int H, FaceEngineInfo* info, int pixelFormat);
/* Nose estimate of the last face with both eyes, and the first face's final
 * filter region, written by caApp_RunFaceBeautyPlus. */
LYNFACE_API extern int g_BeautyNoseX;
LYNFACE_API extern int g_BeautyNoseY;
LYNFACE_API extern caFaceROI g_FBTCandidateROI;

/* --- sphere warping ------------------------------------------------------ */

/* Warp the face, both eyes or the mouth of face faceIndex of info from src
 * into dst (W x H; layout 0 = three planes, 1 = packed 3-byte pixels; other
 * values do nothing). strength -100..100: positive bulges, negative pinches.
 * Only pixels inside the warp circles are written; copy src to dst first. */
LYNFACE_API void RunFaceWarping(const unsigned char* src, int W, int H, FaceEngineInfo info,
                                int faceIndex, unsigned char* dst, int strength, int layout);
LYNFACE_API void RunEyeWarping(const unsigned char* src, int W, int H, FaceEngineInfo info,
                               int faceIndex, unsigned char* dst, int strength, int layout);
LYNFACE_API void RunMouthWarping(const unsigned char* src, int W, int H, FaceEngineInfo info,
                                 int faceIndex, unsigned char* dst, int strength, int layout);
/* The same on 32-bit ARGB words (colour in bits 16-23, 8-15, 0-7); written
 * pixels get alpha 255. */
LYNFACE_API void RunFaceWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info,
                                     int faceIndex, unsigned int* dst, int strength);
LYNFACE_API void RunEyeWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info,
                                    int faceIndex, unsigned int* dst, int strength);
LYNFACE_API void RunMouthWarping_ARGB(const unsigned int* src, int W, int H, FaceEngineInfo info,
                                      int faceIndex, unsigned int* dst, int strength);

LYNFACE_END_DECLS

#endif /* LYNFACE_EFFECTS_H */

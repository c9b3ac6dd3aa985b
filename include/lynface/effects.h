/* lynFaceEngine: picture effects around detected faces.
 *
 * Skin softening of YUV frames, sphere warping (bulge/pinch) of the face,
 * the eyes or the mouth, and animated mask overlays read from mask packages.
 * Skin softening and the masks keep process-wide state (published results,
 * the mask table, triggers); their calls take the engine's lock (see
 * lynface/engine.h). */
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

/* --- mask animation (single-trigger variant) ----------------------------- */

/* Loads the mask package configPath ("...conf" text or "...bnry" binary)
 * for frames of the given format (16, 256, 512 or 768). 1 when every mask's
 * data file exists (the module is then ready), else 0. */
LYNFACE_API int caApp_InitVTAnimation(const char* configPath, int format);
/* Frees triggers and the package; the module is no longer ready. Returns 1. */
LYNFACE_API int caApp_ReleaseVTAnimation(void);
/* Number of masks / themes; 0 when not ready. */
LYNFACE_API int caApp_GetMaxMaskIndex(void);
LYNFACE_API int caApp_GetMaxThemeIndex(void);
/* Repeat count of the first mask whose flag (one int per mask) is set;
 * -1 without masks, 0 when no flag is set or the module is not ready. */
LYNFACE_API int caGetMaskRepeat(const int* flags);
/* Trigger of mask i (0/1); 0 when not ready or i is out of range. */
LYNFACE_API int caApp_GetMaskTrigger(int i);
/* 1 when some mask is switched on. */
LYNFACE_API int caApp_IsDisplayedMask(void);
/* Toggles mask i (an animation switches everything else off); 1, or 0 when
 * not ready or i is out of range. */
LYNFACE_API int caApp_SetMaskTrigger(int i, FaceEngineInfo* info);
/* Sets the repeat count (at least 1) of every animation mask and restarts
 * the faces' sequences; returns the count set, 0 when not ready. */
LYNFACE_API int caApp_SetMaskRepeat(int n, FaceEngineInfo* info);
/* Switches every mask off and restarts the faces' sequences; 1, or 0. */
LYNFACE_API int caApp_SetMaskZero(FaceEngineInfo* info);
/* Sets the animation step counter of a face's mask; 1, or 0 without entry. */
LYNFACE_API int caSetMaskSequence(int face, int n);
/* Draws the triggered masks on the faces of info into frame (W x H in the
 * package's format); rate is the preview rate in frames per second.
 * Returns the number of masks drawn, 0 when idle or not ready, -1 in the
 * first frame after an animation ended, -2 after still masks stopped. */
LYNFACE_API int caApp_RunVTAnimationt(unsigned char* frame, int W, int H, FaceEngineInfo* info,
                                      float rate);

/* --- mask animation (per-face variant with themes) ----------------------- */

/* As caApp_InitVTAnimation with faceCount trigger arrays and themes of
 * masksPerTheme masks (mask m of theme t is t * masksPerTheme + m). */
LYNFACE_API int caApp_InitVTAnimation_Multi(const char* configPath, int format, int faceCount,
                                            int themes, int masksPerTheme);
LYNFACE_API int caApp_ReleaseVTAnimation_Multi(int faceCount);
LYNFACE_API int caApp_GetMaskTrigger_Multi(int i, int face);
LYNFACE_API int caApp_IsDisplayedMask_Multi(int face);
/* Toggles a theme's masks on the faces 0..(nMaxFace >> 2) - 1; 0 when the
 * theme is out of range, else 1. */
LYNFACE_API int caApp_SetMaskTrigger_Multi(int theme, FaceEngineInfo* info);
LYNFACE_API int caApp_SetMaskZero_Multi(FaceEngineInfo* info);
LYNFACE_API int caApp_RunVTAnimationt_Multi(unsigned char* frame, int W, int H,
                                            FaceEngineInfo* info);

/* Tracking-service names: a package for semi-planar Cb Cr frames. */
LYNFACE_API int itf_theme_Init(const char* configPath);
LYNFACE_API int itf_theme_Release(void);

LYNFACE_END_DECLS

#endif /* LYNFACE_EFFECTS_H */

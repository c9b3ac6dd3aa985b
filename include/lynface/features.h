/* lynFaceEngine: facial feature detection (eyes, mouth, mouth corners) and
 * mouth cropping. The eye searches share process-wide detector state
 * (including those the trackers run), and so do the mouth and the corner
 * searches; all of them take the engine's lock (see lynface/engine.h).
 * Planes are 8-bit luminance, stride = width; YUV420SP frames are the
 * luminance plane followed by interleaved chroma pairs. */
#ifndef LYNFACE_FEATURES_H
#define LYNFACE_FEATURES_H

#include "lynface/engine.h"

LYNFACE_BEGIN_DECLS

/* --- eyes inside a face box -------------------------------------------- */

/* Finds both eyes of face `faceIndex` of info (its prcFace box) and writes
 * the centres (image pixels) to info->pEye[faceIndex], pbEyeFound = 1.
 * Returns 1 when both were found, else 0 (pEye zeroed, pbEyeFound 0). */
LYNFACE_API int caIF_RunEyeDetection_MCT(const unsigned char* plane, int width, int height,
                                         int faceIndex, FaceEngineInfo* info);

/* Detects faces (gc_caIF_RunFaceDetection; useRegion: look around the
 * previous face first) and runs caIF_RunEyeDetection_MCT on each. 1 when
 * every stored face has both eyes (also when there is no face), else 0. */
LYNFACE_API int caIF_FindEyes_GC(const unsigned char* plane, int width, int height,
                                 FaceEngineInfo* info, int useRegion);

/* --- eyes without a reliable face box ----------------------------------- */

/* Searches the whole frame (reduced for large frames) for an eye pair and
 * writes it to face `faceIndex` of info. strict: both eyes required and
 * verified. leftVotes/rightVotes receive the winners' votes when accepted.
 * isYUV420SP: the frame carries chroma (enables the skin test). Returns 1. */
LYNFACE_API int caIF_RunEyeDetection_MCT_IRS(int strict, const unsigned char* frame, int width,
                                             int height, int faceIndex, FaceEngineInfo* info,
                                             int* leftVotes, int* rightVotes, int isYUV420SP);
/* The frame search above for face 0: 32 when face 0's eyes were found, else 48. */
LYNFACE_API int caIF_FindEyes_IRS(int strict, const unsigned char* frame, int width, int height,
                                  FaceEngineInfo* info, int unused, int* leftVotes,
                                  int* rightVotes, int isYUV420SP);

/* Search box for the eyes of a partly visible face (x, y, width, height in
 * *box). An eye is present when both its coordinates are >= 1; prev* is the
 * previous box (prevW 0 = none). Both eyes absent leaves *box unchanged.
 * Returns 1. */
LYNFACE_API int caGetEyeDetectionBox(int imageWidth, int unused, int faceX, int faceY, int faceW,
                                     int faceH, int eyeAX, int eyeAY, int eyeBX, int eyeBY,
                                     caFaceROI* box, int prevX, int prevY, int prevW, int prevH);

/* Distance level of face `faceIndex` from its width relative to the shorter
 * image side: 1 (far) .. 3 (near); 0 when info holds no face. */
LYNFACE_API int caIF_getDistance(FaceEngineInfo* info, int faceIndex, int width, int height);
/* As caIF_getDistance with five levels: 1 (far) .. 5 (near). */
LYNFACE_API int caIF_getDistance_lev5(FaceEngineInfo* info, int faceIndex, int width, int height);

/* Paints a white 20 x 20 square on each eye of face 0 (clipped to the plane). */
LYNFACE_API void Eye_Draw_IRS(unsigned char* plane, int width, int height, FaceEngineInfo* info);

/* --- mouth rectangle and mouth corners ----------------------------------- */

/* Finds the mouth in the lower part of face `faceIndex`'s prcFace box and
 * writes its box to prcMouth and its centre to pptMouth. Returns 64 when a
 * mouth was found, else 5 (prcMouth, pptMouth and pMouthCorner cleared). */
LYNFACE_API int caIF_RunMouthRectDetection(const unsigned char* plane, int width, int height,
                                           int faceIndex, FaceEngineInfo* info);
/* The mouth of face `faceIndex` on its 140 x 140 normalised face
 * (caGetNormalizedBuffer from the face's pEye), mapped back to the image with
 * the face's eyes. mode 0 searches; any other mode places the mouth from the
 * eyes alone (no search; turned for pnAngle 90 and 270). normalizedRect
 * (optional, mode 0) receives the box in normalised coordinates. width and
 * height are not used. Returns 64, or 5 when mode 0 finds nothing (mouth
 * entries and corners cleared). */
LYNFACE_API int caIF_RunMouthRectDetectionAlign(int width, int height,
                                                const unsigned char* normalized, int faceIndex,
                                                FaceEngineInfo* info, int mode,
                                                caFaceROI* normalizedRect);
/* Resamples the face with the given eyes (image pixels) into normalized, 140 x
 * 140 bytes, with the left eye at (40, 25) and the right eye at (99, 25).
 * When both eyes share x the left one is moved one pixel right first. Pixels
 * beyond the plane repeat its border. Returns 1. */
LYNFACE_API int caGetNormalizedBuffer(const unsigned char* plane, int width, int height,
                                      caEyeROI eyes, unsigned char* normalized);
/* Mouth rectangle (caIF_RunMouthRectDetectionAlign, mode 0) and both mouth
 * corners of face `faceIndex` on its normalised face; corners (image pixels)
 * go to pMouthCorner (left corner x, y, right corner x, y). Returns 1 when
 * both corners were found, else 0 (corners cleared, except when the found
 * rectangle's x or y is below 1, which leaves them as they were). */
LYNFACE_API int caIF_RunMouthDetection(int width, int height, const unsigned char* normalized,
                                       int faceIndex, FaceEngineInfo* info);
/* Normalises face `faceIndex` from its pEye entry, shows the normalised face
 * in the top-left 140 x 140 pixels of plane (clipped to the plane), and
 * searches both corners in the fixed normalised box (30, 70)-(109, 100).
 * normEyes (optional) receives (40, 25, 99, 25), normCorners (optional) the
 * corners in normalised coordinates. Returns 1 (pMouthCorner set) or 0
 * (pMouthCorner cleared). */
LYNFACE_API int caIF_RunMouthPointDetection(unsigned char* plane, int width, int height,
                                            int faceIndex, caEyeROI* normEyes,
                                            caEyeROI* normCorners, FaceEngineInfo* info);
/* Both corners of face `faceIndex` in the fixed box (30, 75)-(109, 105) of
 * its normalised face. width and height are not used. Returns 1
 * (pMouthCorner set) or 0 (cleared). */
LYNFACE_API int caIF_RunMouthPointDetectionAlign(int width, int height,
                                                 const unsigned char* normalized, int faceIndex,
                                                 FaceEngineInfo* info);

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

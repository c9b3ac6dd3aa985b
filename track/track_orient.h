// Four-direction detection and the rotation-aware tracker: shared helpers
// and the seams tests use to put drawn-truth detectors in place of the
// trained ones (internal).
#ifndef LYNFACE_TRACK_TRACK_ORIENT_H
#define LYNFACE_TRACK_TRACK_ORIENT_H

#include "lynface/engine.h"

extern "C" {
// g_bMemoryAllocSuccess (the failure flag of the four-direction calls) is
// declared in lynface/tracking.h.
// Number of finished caApp_DetectFace4D calls.
extern int g_CountFaceDetect;
}

// Mouth setting of the mask animation, handed to the mouth detectors.
extern int g_VTAnamationMD;

// Eye pair inside the box [left, right] x [top, bottom] of a w x h plane:
// 1 and both centres (plane coordinates) when found, else 0. The default
// is the eye detector's ed_find (mode 0) followed by ed_where.
using OrientEyeFn = int (*)(const unsigned char* plane, int w, int h, int left, int top,
                            int right, int bottom, SMyPoint2* leftEye, SMyPoint2* rightEye);
// Null restores the default.
void orient_SetEyeFinder(OrientEyeFn eyes);
int orient_FindEyes(const unsigned char* plane, int w, int h, int left, int top, int right,
                    int bottom, SMyPoint2* leftEye, SMyPoint2* rightEye);

// caIF_RunEyeDetection_MCT through the seam above: eyes of face i of rec in
// the w x h plane, eye flag and positions written; 1 when found.
int orient_EyesOfFace(const unsigned char* plane, int w, int h, int i, FaceEngineInfo* rec);

// Mouth of face i (eyes known) in the pw x ph picture it was found in:
// normalised from the eyes, then the mouth rectangle (dt 256) or rectangle,
// anchor and corners (dt 512). Returns 1 when a detector ran.
int orient_MouthOfFace(const unsigned char* picture, int pw, int ph, int i, FaceEngineInfo* rec,
                       int dt, int vtFlag);

// Rotation-aware tracker state back to that of a fresh process (cycle
// flags, stored frame size; g_pRotGray belongs to the working buffers).
void orient_ResetTracer();

#endif

// Partial-face tracker: process-wide state and the seams tests use to put a
// drawn-truth detector in place of the trained ones (internal).
#ifndef LYNFACE_TRACK_TRACK_PARTIAL_H
#define LYNFACE_TRACK_TRACK_PARTIAL_H

#include <vector>

#include "lynface/engine.h"
#include "track/track_shared.h"  // g_FocusFaceIdx

extern "C" {
// Position in the three-frame detection cycle (0 upright, 1 +45, 2 -45).
extern int fd_countNoFace;
// Cycle position used by the current detection frame.
extern int g_FD_RIPAngleMode1;
// Detection frames of the current cycle that found no face.
extern int fd_nocount;
// x, y, w, h of the block last handed to the region tracer.
extern int g_TrackingROIPartial[4];
// Frame size of the previous caApp_Pack_TraceFacePartial call.
extern int preW;
extern int preH;
// Vote counts of the eye-only search; cleared by the tracker on every frame.
extern int g_cand_left;
extern int g_cand_right;
}

// Drops the faces flagged in lost from core (box, eyes, identifier, angle,
// confidence, mouth, eye flag and history move up; active flags and the
// expression and blink results are cleared).
void track_CompactCore(FaceEngineInfo* core, const std::vector<char>& lost);

// Face search and eye check the tracker calls; the defaults are the
// library's detectors.
using TrackDetectFn = int (*)(const unsigned char* plane, int W, int H, FaceEngineInfo* info,
                              int second);
using TrackEyeFn = int (*)(int strict, unsigned char* frame, int unused1, int unused2, int width,
                           int height, int left, int top, int right, int bottom,
                           SMyPoint2* leftEye, SMyPoint2* rightEye, int* leftVotes,
                           int* rightVotes, int sides, int verifyMode);
// Null restores the default.
void track_SetDetectors(TrackDetectFn detect, TrackEyeFn eyes);
// caIF_RunFaceDetection, or the detector installed above.
int track_RunFaceDetection(const unsigned char* plane, int W, int H, FaceEngineInfo* info,
                           int second);

// Back to the state of a fresh process: counters, cycle position, the
// previous Pack size (the rotation tables are the engine release's).
void track_ResetPartialTracker();

#endif

// Gaze eye trace: process-wide state and the seams tests use to put
// drawn-truth detectors in place of the trained ones (internal).
#ifndef LYNFACE_GAZE_GAZE_TRACE_H
#define LYNFACE_GAZE_GAZE_TRACE_H

#include "lynface/engine.h"
#include "lynface/gaze.h"

extern "C" {
// Angle of each direction index: 0, 90, 270, 180 degrees.
extern const int g_lookholdangle[4];
// Order of the directions tried, one row per preferred direction.
extern const int g_lookholddirection[4][4];
// Preferred direction index, kept across calls.
extern int g_previous_direction;
// Angle at which the last call found a face, or eyes alone; -1 for none.
extern int g_ETM_FaceDetected;
extern int g_ETM_EyeDetected;
// Blink code of the last full search: that of the two eyes it located, 0
// when it located fewer (cleared at the start of every full search).
extern int g_isBlink;
}

// Face search, eye check of a cut face and frame-wide eye search of the
// trace; the defaults are caIF_RunFaceDetection_LookholdRotation,
// check_PFD_Eye_IRS and caIF_FindEyes_IRS.
using GazeDetectFn = int (*)(const unsigned char* plane, int W, int H, FaceEngineInfo* info);
using GazeEyeCheckFn = int (*)(int strict, const unsigned char* frame, int unused1, int unused2,
                               int width, int height, int left, int top, int right, int bottom,
                               SMyPoint2* leftEye, SMyPoint2* rightEye, int* leftVotes,
                               int* rightVotes, int sides, int verifyMode);
using GazeEyeSearchFn = int (*)(int strict, const unsigned char* frame, int width, int height,
                                FaceEngineInfo* info, int unused, int* leftVotes,
                                int* rightVotes, int isYUV420SP);
// Null restores a default.
void gaze_SetDetectors(GazeDetectFn detect, GazeEyeCheckFn check, GazeEyeSearchFn search);
// Blink classifier of a face whose two eyes the full search located (default
// caIF_RunBlinkDetection); its code becomes g_isBlink. Null restores it.
using GazeBlinkFn = int (*)(const unsigned char* plane, int W, int H, int face,
                            FaceEngineInfo* info, int* left, int* right);
void gaze_SetBlinkClassifier(GazeBlinkFn blink);

// Frame size the turned-frame buffers were made for (0 x 0: none).
void gaze_TurnedFrameSize(int* width, int* height);

// Back to the state of a fresh process: preferred direction 0, results -1.
void gaze_ResetTrace();

#endif

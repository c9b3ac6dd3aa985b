// Engine record internals: the per-detector initialisers and releases the
// base-form initialisation and release are made of, and the process-wide
// bookkeeping values. The initialisers and releases that also reach modules
// above the engine (the expression network, the trackers' and gaze's working
// buffers) are in engine/lifecycle/face_engine_lifecycle.h.
#ifndef LYNFACE_ENGINE_FACE_ENGINE_H
#define LYNFACE_ENGINE_FACE_ENGINE_H

#include "lynface/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Face limit given to the last caApp_FaceEngineInit (0 after
// caApp_FaceEngineReInit). Read by nothing; kept for diagnostics.
extern int g_InitFaceMaxLimit;
// Frame size (pixels) the trackers' buffers were made for; 0 after
// caApp_FaceEngineRelease so that they are reallocated on the next frame.
extern int g_InitImageSize;

// Face boxes, angles, confidences and the reserved array; sets nMaxFace
// (maxFace, or 3 when < 1), nCoverage, nFDMode, nFaceNum = 0. 0 when the face
// boxes cannot be allocated.
int caInitFD(FaceEngineInfo* info, int fdMode, int coverage, int maxFace);
// Eye centres and eye flags; 0 without face boxes or memory.
int caInitED(FaceEngineInfo* info);
// Mouth corners, rectangles and anchor points; 0 without memory.
int caInitMD(FaceEngineInfo* info);
// Blink result buffers (an int[8] per slot); 0 without memory.
int caInitJustBD(FaceEngineInfo* info);
// Expression result buffers (an int[8] per slot, the record part of
// caInitFER); 0 without memory.
int caInitFERResults(FaceEngineInfo* info);

// Each frees what its initialiser allocated, skips null pointers and sets the
// freed ones to null.
void caReleaseFD(FaceEngineInfo* info);
void caReleaseED(FaceEngineInfo* info);
void caReleaseMD(FaceEngineInfo* info);
void caReleaseJustBD(FaceEngineInfo* info);
void caReleaseFERResults(FaceEngineInfo* info);

#ifdef __cplusplus
}
#endif

#endif

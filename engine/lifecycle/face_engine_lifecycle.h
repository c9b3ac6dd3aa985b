// Base-form initialisation and release and the application layer: the part
// of the engine lifecycle that also sets up and frees what the modules above
// the engine records own (the expression network, the trackers' rotation and
// frame buffers, gaze's row order). It sits above analysis/, track/ and
// gaze/; the record arrays themselves are engine/face_engine.h's.
#ifndef LYNFACE_ENGINE_LIFECYCLE_FACE_ENGINE_LIFECYCLE_H
#define LYNFACE_ENGINE_LIFECYCLE_FACE_ENGINE_LIFECYCLE_H

#include "engine/face_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Expression result buffers (an int[8] per slot), then the expression
// network; 0 without memory.
int caInitFER(FaceEngineInfo* info);
// Frees the expression result buffers and clears the expression network.
void caReleaseFER(FaceEngineInfo* info);

// (caFaceEngine_TablesUsable, declared in lynface/engine.h, also lives here:
// it asks the detectors above the engine records.)

// Frees the process-wide working buffers of the rotation, tracking and gaze
// modules (each module frees its own) and resets the rotation table sizes.
void caFaceEngine_FreeWorkingBuffers(void);

#ifdef __cplusplus
}
#endif

#endif

// Process-wide buffers of the gaze functions.
#ifndef LYNFACE_GAZE_GAZE_BUFFERS_H
#define LYNFACE_GAZE_GAZE_BUFFERS_H

// The public declaration carries the export attribute.
#include "lynface/gaze.h"

#ifdef __cplusplus
extern "C" {
#endif

// Row order of the shuffled reference picture of the still-device check:
// element j is the source row of stored row j. Null until first needed, then
// one int per row (malloc).
extern int* g_hashingorder;

// Frees g_hashingorder and sets it to null (the next still-device check
// builds it again). Called by the engine release.
void gaze_FreeWorkingBuffers(void);

#ifdef __cplusplus
}
#endif

#endif

// Process-wide state of the trackers that modules above track/ read or free:
// the focus face identifier (read and moved by gaze's focus face) and the
// working buffers of the rotation and tracking paths.
//
// The buffers live for the whole process, are (re)allocated by the trackers
// and the rotation tables when the frame size changes, and are all freed by
// one call, track_FreeWorkingBuffers(), which the engine release makes. One
// caller thread at a time (see include/lynface/engine.h).
#ifndef LYNFACE_TRACK_TRACK_SHARED_H
#define LYNFACE_TRACK_TRACK_SHARED_H

// g_FocusFaceIdx is exported: its declaration, with the export attribute, is
// the public one.
#include "lynface/tracking.h"

#ifdef __cplusplus
extern "C" {
#endif

// g_FocusFaceIdx (lynface/tracking.h): identifier (pnFaceID) of the face in
// focus; -1 at load time and whenever a tracker loses faces. Defined in
// track_shared.cc, read and moved by caApp_GetFocus.


// Turned luminance plane of the trackers (W * H bytes, malloc).
extern unsigned char* g_pRotGray;
// Three turned YUV420SP frames (pointer array of 3, each W * H * 3/2 bytes;
// all malloc).
extern unsigned char** g_ppRotYUV420;
// Extended luminance plane of the tracking service (malloc).
extern unsigned char* g_pExtendedY;
// Rotation lookup tables: dst_w * dst_h entries of two ints (source x, then
// source y; both -1 where the turned pixel has no source), row-major, malloc.
// Left: counter-clockwise turn; Right: clockwise turn.
extern int* Left_Rotation_LUT;
extern int* Right_Rotation_LUT;
// Size of the turned picture the tables describe.
extern int dst_w;
extern int dst_h;
// Source frame size the tables were built for.
extern int src_w;
extern int src_h;

// Frees every buffer above (the three YUV planes before their array), sets
// the pointers to null and the four sizes to 0. Harmless when nothing is
// allocated.
void track_FreeWorkingBuffers(void);

#ifdef __cplusplus
}
#endif

#endif

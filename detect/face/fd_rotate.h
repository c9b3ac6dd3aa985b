// In-plane rotation of the face search (fd_rotate.cc): the plane turned about
// its centre for the angle passes, and a rectangle found in the turned plane
// mapped back.
#ifndef LYNFACE_DETECT_FACE_FD_ROTATE_H
#define LYNFACE_DETECT_FACE_FD_ROTATE_H

#include "lynface/engine.h"

// In-plane rotation about the plane centre (nearest neighbour, black
// outside) into out (W x H bytes).
void Rotate(const unsigned char* plane, int W, int H, int angle, unsigned char* out);
// Plain per-pixel body of Rotate (reference of its run-based fast path).
void Rotate_C(const unsigned char* plane, int W, int H, int angle, unsigned char* out);
// A square of r's width about r's centre, turned by angle about (cx, cy)
// back into the unturned plane.
void InvRotate(SMyRect2 r, int cx, int cy, int angle, SMyRect2* out);

#endif

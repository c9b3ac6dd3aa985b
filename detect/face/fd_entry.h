// Face detection entry points (fd_entry.cc; the entry points themselves,
// caIF_RunFaceDetection and its variants, fd_find_viewhalt and the second
// pass fd_find_second, are declared in lynface/detection.h).
#ifndef LYNFACE_DETECT_FACE_FD_ENTRY_H
#define LYNFACE_DETECT_FACE_FD_ENTRY_H

#include "lynface/engine.h"

// Adds a confirmed second-pass box to the record (nFaceNum < nMaxFace):
// skipped when it lies inside a stored face (centre test), else it takes the
// slot of the last stored face narrower than itself, which moves to the end.
// Returns whether the box was added.
bool fd_place_second_box(FaceEngineInfo* info, const caFaceROI& box, int confidence);

#endif

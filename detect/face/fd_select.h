// Face acceptance and final selection (fd_select.cc): merged candidates with
// enough votes become faces of the face list, the final selection keeps one
// face per place, and the final list is handed out. fd_where,
// fd_getlowcandidatebox and fd_isintersectionfinal are declared in
// lynface/detection.h.
#ifndef LYNFACE_DETECT_FACE_FD_SELECT_H
#define LYNFACE_DETECT_FACE_FD_SELECT_H

#include "lynface/engine.h"

// Acceptance of the merged candidates at the end of a pass (appends to the
// face list, at most 20 faces).
void fd_accept_candidates(int W, int H, int rotated, int angle, int mode, int partial);
// Appends a face to the face list unless it holds 20 already.
bool fd_add_face(const SMyRect2& r, int confidence, int rip, int rop, int intersections);
// Final selection over the face list.
void fd_final();
// Copies the valid faces of the face list to the final list; returns their number.
int fd_copy_final();
// Whether a face found in a 110 x 110 second-pass patch confirms the low
// candidate the patch was cut around.
bool fd_second_qualifies(const SMyRect2& r);

#endif

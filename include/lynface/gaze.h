/* lynFaceEngine: gaze presence — whether the device lies still and which
 * tracked face is in focus.
 *
 * All state is process-wide and unguarded: one call at a time, and
 * caApp_GetFocus not concurrently with the tracker that owns the record. */
#ifndef LYNFACE_GAZE_H
#define LYNFACE_GAZE_H

#include "lynface/engine.h"
#include "lynface/export.h"
/* g_FocusFaceIdx, the focus face identifier, belongs to the trackers. */
#include "lynface/tracking.h"

LYNFACE_BEGIN_DECLS

/* --- fixed-device detection ---------------------------------------------- */

/* Row order of the stored picture: element j is the source row of stored
 * row j. Null until the first caApp_DetermineFixedDevice, then one int per
 * row of that call's small picture (height >> 2), the same in every process.
 * Freed by caIF_FaceEngineRelease. */
LYNFACE_API extern int* g_hashingorder;
/* Difference computed by the last successful caApp_DetermineFixedDevice. */
LYNFACE_API extern double g_DiffValue;

/* Compares the frame's small edge picture ((width >> 2) x (height >> 2), rows
 * shuffled) with the one stored at path by the previous call and stores the
 * new one there (written to a temporary file in the same folder, then renamed
 * over the old one). Returns the mean squared difference (the sum starts at
 * -1.0, so equal pictures give -1 / N), or -1.0 when the frame is smaller than
 * 4 x 4, its height >> 2 differs from the first call's, or memory is short. */
LYNFACE_API double caApp_DetermineFixedDevice(const char* path, const unsigned char* frame,
                                              int width, int height);
/* In place: each pixel becomes |p(x, y) - p(x + 1, y)|, the last column 0. */
LYNFACE_API void image2diffimage(unsigned char* image, int width, int height);
/* Destination row j = source row g_hashingorder[j] (rows of width bytes).
 * Does nothing unless the row order exists with exactly height rows. */
LYNFACE_API void caHashingImage(const unsigned char* source, unsigned char* destination,
                                int width, int height);

/* --- focus face ---------------------------------------------------------- */

/* Picks the face of a core-form record to focus on and writes its centre to
 * focusPoint. The focus stays on the same identifier until another face is
 * more than 1.25 times its size ((width + height) / 2); without a focus face
 * the largest face is taken. reserved is not read. Returns 1, or 0 (point
 * (0, 0), focus -1) when the record holds no face. */
LYNFACE_API int caApp_GetFocus(const FaceEngineInfo* core, SMyPoint2* focusPoint, int reserved);

LYNFACE_END_DECLS

#endif /* LYNFACE_GAZE_H */

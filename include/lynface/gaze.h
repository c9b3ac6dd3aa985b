/* lynFaceEngine: gaze presence — whether the device lies still and which
 * tracked face is in focus.
 *
 * All state is process-wide; the calls take the engine's lock
 * (lynface/engine.h). */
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

/* --- eye trace ---------------------------------------------------------- */

/* Is a user facing the screen? Searches the YUV420SP frame (width x height,
 * chroma pairs after the luminance plane) for a face upright and turned by
 * 90, 270 and 180 degrees, starting with the turn that succeeded last (at
 * first the one of the device orientation, 0/90/180/270); a face cut by the
 * frame border must show its eyes. Without a face the turns are searched for
 * an eye pair alone (strict: both eyes verified). Writes face 0 of info and
 * outFace / outEyes in input-frame coordinates (outFace zero for eyes alone;
 * eyes (0, 0) where none were located). Returns the angle of the turn that
 * succeeded (0, 90, 180, 270), or -1 (out records untouched). The three
 * turned frames are kept per frame size until caIF_FaceEngineRelease. */
LYNFACE_API int caApp_TraceEye(int strict, unsigned char* frame, int width, int height,
                               FaceEngineInfo* info, int orientation, caFaceROI* outFace,
                               caEyeROI* outEyes);
/* The same search in one turn only: direction 0 = 90 degrees, 1 = upright,
 * 2 = 270, 3 = 180, anything else upright; the tilted passes are +-18
 * degrees. A face cut at the top is taken without an eye check. Returns 1
 * when a face or an eye pair was found, else -1 (out records cleared). */
LYNFACE_API int caApp_TraceEye_1Direction(int strict, unsigned char* frame, int width,
                                          int height, FaceEngineInfo* info,
                                          caFaceROI* outFace, caEyeROI* outEyes,
                                          int direction);
/* Where a box lies in a W x H frame: 6 cut at the top; 1 cut at the left,
 * 2 left and bottom; 0 inside; 5 cut at the bottom; 3 cut at the right,
 * 4 right and bottom (tested in this order). */
LYNFACE_API int caDetermineRectLocation(int x, int y, int w, int h, int W, int H);
/* Maps face 0's box and eyes of info from a turned frame back to the W x H
 * input: code 2 from the 90 turn, 3 from 270, 4 from 180, other codes leave
 * them. Eyes at (0, 0) (not found) stay there. Returns 1. */
LYNFACE_API int caArrangeEye(int W, int H, FaceEngineInfo* info, int code);

/* --- focus face ---------------------------------------------------------- */

/* Picks the face of a core-form record to focus on and writes its centre to
 * focusPoint. The focus stays on the same identifier until another face is
 * more than 1.25 times its size ((width + height) / 2); without a focus face
 * the largest face is taken. reserved is not read. Returns 1, or 0 (point
 * (0, 0), focus -1) when the record holds no face. */
LYNFACE_API int caApp_GetFocus(const FaceEngineInfo* core, SMyPoint2* focusPoint, int reserved);

LYNFACE_END_DECLS

#endif /* LYNFACE_GAZE_H */

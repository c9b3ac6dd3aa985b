/* lynFaceEngine: face state analysis (blink, wink, expression, glasses).
 * Not thread-safe: callers serialise their calls (see lynface/engine.h). */
#ifndef LYNFACE_ANALYSIS_H
#define LYNFACE_ANALYSIS_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* --- glasses -------------------------------------------------------------- */

/* 1 when the square over the nose bridge (side (rightX - leftX) / 2, centred
 * between the eyes) holds at least ratioThreshold / 1024 of pixels with Sobel
 * strength (|gx| + |gy|) / 2 >= edgeThreshold; with useDirection the edge
 * must also run along the eye line (within pi/16). height is not used and no
 * bounds are checked: the square and a one-pixel border must lie inside the
 * plane. */
LYNFACE_API int caIF_HaveGlasses(const unsigned char* plane, int width, int height, int leftX,
                                 int leftY, int rightX, int rightY, int edgeThreshold,
                                 int ratioThreshold, int useDirection);

LYNFACE_END_DECLS

#endif /* LYNFACE_ANALYSIS_H */

/* lynFaceEngine: point-pair normalisation of the face detector.
 *
 * A similarity transform that maps two points of a luminance plane (a face
 * box's top corners, or two eye centres) onto fixed positions of an n x n
 * patch, with bilinear sampling in Q10 and clamping at the plane's edges.
 * Included by lynface/detection.h. Point and rectangle arguments are arrays of
 * four ints: points (x1, y1, x2, y2), rectangles (left, top, right, bottom).
 * Not thread-safe only in the sense that the caller's arrays are written. */
#ifndef LYNFACE_FD_GEOMETRY_H
#define LYNFACE_FD_GEOMETRY_H

#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Fills out (n x n bytes) so that point 1 lands near column n/4, row n/5 and
 * point 2 near column n-1-n/4 of that row. When x2 == x1, points[2] is
 * increased by 1 in the caller's array. Returns 1; 0 (nothing written) for a
 * null buffer, an empty plane or n < 2. */
LYNFACE_API int compen_geometry_fd(const unsigned char* plane, int width, int height,
                                   int* points, unsigned char* out, int n);
/* As compen_geometry_fd; also stores in corners (left, top, right, bottom) the
 * integer source position of the patch's outer corners (0, 0) and (n, n), the
 * box that recompen_geometry_partial_fd maps back through. */
LYNFACE_API int compen_geometry_fd_ref(const unsigned char* plane, int width, int height,
                                       int* points, unsigned char* out, int n, int* corners);
/* As compen_geometry_fd_ref with the points on row (n * 6554) >> 15 (0.2 n). */
LYNFACE_API int compen_geometry_partial_fd(const unsigned char* plane, int width, int height,
                                           int* points, unsigned char* out, int n,
                                           int* corners);
/* Maps rect (patch coordinates, changed in place) back to source coordinates
 * through box, the source box of an n x n patch. Returns the new rect[3]; an
 * empty or too wide box leaves rect unchanged. */
LYNFACE_API int recompen_geometry_partial_fd(int* rect, const int* box, int n);

LYNFACE_END_DECLS

#endif /* LYNFACE_FD_GEOMETRY_H */

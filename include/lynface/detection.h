/* lynFaceEngine: face detection.
 *
 * Faces are found in an 8-bit luminance plane (row-major, stride = width)
 * and written into an engine record (FaceEngineInfo, see engine.h). The
 * search keeps its candidate and result lists in process-wide storage: every
 * search and entry point takes the engine's lock (lynface/engine.h), so one
 * detection runs at a time in the process, whatever record it uses, and the
 * caIF_ entry points, which copy the faces into the caller's record, are
 * safe from several threads.
 * The pyramid scan inside one search runs on worker threads of the OpenMP
 * runtime; its result does not depend on the number of threads.
 *
 * Rectangles of the fd_ layer are SMyRect2 (left, top, right, bottom, right
 * and bottom exclusive); the records receive caFaceROI (x, y, width, height).
 * Confidences are cascade scores: lower is more face-like. Angles are in
 * degrees. */
#ifndef LYNFACE_DETECTION_H
#define LYNFACE_DETECTION_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* --- entry points ------------------------------------------------------- */

/* Searches the plane with the record's nFDMode and nCoverage and stores the
 * faces (prcFace, pnConfidence; at most nMaxFace). With second != 0 the
 * candidates that had too few votes are re-examined and confirmed ones are
 * added. 1, or -1 when the search could not allocate its buffers. */
LYNFACE_API int caIF_RunFaceDetection(const unsigned char* plane, int width, int height,
                                      FaceEngineInfo* info, int second);
/* As caIF_RunFaceDetection without second pass, with the partial scanner
 * (faces cut by the picture edge); also stores pnAngle. 1 or -1. */
LYNFACE_API int caIF_RunFaceDetection_Partial(const unsigned char* plane, int width,
                                              int height, FaceEngineInfo* info);
/* Partial search that tries tilted passes only until one finds a face: +-30
 * degrees, or +-18 inside the gaze trace's one-direction search, which sets
 * the library's internal turn-sense flag. Returns the angle of the pass that
 * found the faces (0 for the upright pass or no face), or -1. */
LYNFACE_API int caIF_RunFaceDetection_LookholdRotation(const unsigned char* plane, int width,
                                                       int height, FaceEngineInfo* info);
/* Partial search with the fine pyramids (nCoverage becomes 7 when sensitive,
 * else 6); orientation >= 0 searches the orientation-banded flavour
 * (nCoverage 8). Without faces and with orientation 0 the low candidates are
 * re-examined. 1 or -1. */
LYNFACE_API int caIF_RunFaceDetection_PartialPelora(const unsigned char* plane, int width,
                                                    int height, FaceEngineInfo* info,
                                                    int sensitive, int orientation);
/* Face boxes only (prcFace). With useRegion != 0 looks first around the face
 * of the previous successful call, then over the whole plane. Returns 1. */
LYNFACE_API int gc_caIF_RunFaceDetection(const unsigned char* plane, int width, int height,
                                         FaceEngineInfo* info, int useRegion);

/* --- searches (results in the process-wide final list, read with fd_where) */

/* Full search: pyramid of the given detection mode (coverage), upright pass
 * and, with angleFlag, passes at +18 and -18 degrees (+-30 for mode 4;
 * modes 4 and 5 stop at the first pass that finds a face). Number of faces
 * in the final list (at most 20), or -1 on allocation failure. */
LYNFACE_API int fd_find(const unsigned char* plane, int width, int height, int angleFlag,
                        int profileFlag, int mode, int partial);
/* Search around previous face rectangles (count of them) at three small
 * pyramid sizes; with angleFlag also at +-25 degrees. Number of faces. */
LYNFACE_API int fd_find_region(const unsigned char* plane, int width, int height, int angleFlag,
                               int profileFlag, const SMyRect2* previous, int count);
/* Orientation-banded partial search (fine pyramid 43..110): large faces in
 * the edge band of the orientation (0 bottom, 1 right, 2 top, 3 left third)
 * need fewer votes. Number of faces, or -1. */
LYNFACE_API int fd_find_viewhalt(const unsigned char* plane, int width, int height,
                                 int angleFlag, int profileFlag, int mode, int orientation);
/* fd_find scanning the plane as two overlapping halves along its longer side
 * (each 5/8 of it), one pass each; the final selection removes the faces
 * found twice in the overlap. Number of faces, or -1. */
LYNFACE_API int fd_find_div(const unsigned char* plane, int width, int height, int angleFlag,
                            int profileFlag, int mode, int partial);
/* fd_find over the pyramid of vell_get_pyramid(width, height, minFace,
 * maxFace) instead of a mode's size list (vote threshold of mode 1). Number
 * of faces, or -1. */
LYNFACE_API int fd_find_pyr(const unsigned char* plane, int width, int height, int angleFlag,
                            int profileFlag, int minFace, int maxFace, int partial);

/* --- results ------------------------------------------------------------ */

/* Copies the final list: rectangles, confidences and in-plane angles (the
 * last two may be null). The caller sizes the arrays from the search's
 * result. 0 when the final list is empty, else 1. */
LYNFACE_API int fd_where(SMyRect2* rects, int* confidences, int* angles);
/* Boxes and confidences of the last pass's candidates that had windows but
 * too few votes (at most 20); their number goes to *count. */
LYNFACE_API void fd_getlowcandidatebox(caFaceROI* boxes, int* confidences, int* count);
/* Re-examines the low candidates of the last search, each cut out to a
 * 110 x 110 patch and searched again; confirmed boxes and confidences go to
 * the outputs (room for 20), their number to *count. Overwrites the final
 * list. Returns 1. */
LYNFACE_API int fd_find_second(const unsigned char* plane, int width, int height,
                               caFaceROI* boxes, int* confidences, int* count, int mode);
/* 1 when the centre of either rectangle lies strictly inside the other. */
LYNFACE_API int fd_isintersectionfinal(SMyRect2 a, SMyRect2 b);
/* Evaluates the face cascade on one 22 x 24 window of face census codes
 * (row stride 22): the last stage's sum when all stages pass, the failing
 * stage's sum when a later stage fails, 0 when the first stage fails. */
LYNFACE_API int fd_clip(const unsigned short* codes);

/* --- pyramid helpers ---------------------------------------------------- */

/* Longer-side sizes of a pyramid for faces of minFace..maxFace pixels, from
 * the largest level (smallest faces) down; *list is malloc'ed for the caller (free it),
 * *count receives the number of sizes. Returns 1. */
LYNFACE_API int vell_get_pyramid(int width, int height, int minFace, int maxFace, int** list,
                                 int* count);
/* Number of 1.2-fold steps from start to reach target, plus 1 (at least 2). */
LYNFACE_API int fd_getPyramidLevel(int start, int target);

/* --- census transforms without a detector of their own ------------------ */

/* Clockwise-order census codes, every border code 0 (w, h >= 3; w*h codes). */
LYNFACE_API void image2MCT9_1_BD(const unsigned char* img, int w, int h, unsigned short* mct);
/* Raster-order census codes; border codes are not written (w, h >= 3). */
LYNFACE_API void image2MCT9_ND(const unsigned char* img, int w, int h, unsigned short* mct);
/* 8-bit LBP codes (neighbour strictly brighter than the centre, clockwise
 * from the top-left); border codes are not written (w, h >= 3). */
LYNFACE_API void image2LBP8_1(const unsigned char* img, int w, int h, unsigned char* lbp);
/* As image2LBP8_1, with the codes where one row ends and the next begins set to 0. */
LYNFACE_API void image2LBP8_1_gc(const unsigned char* img, int w, int h, unsigned char* lbp);

LYNFACE_END_DECLS

#endif /* LYNFACE_DETECTION_H */

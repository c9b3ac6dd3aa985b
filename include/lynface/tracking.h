/* lynFaceEngine: region tracing, rotation geometry, face accumulation and the
 * face trackers with their frame-in, faces-out tracking service.
 *
 * Frames are 8-bit luminance planes, row-major, stride equal to the width.
 * The rotation tables, the tracker counters and the tracking service keep
 * process-wide state: the calls take the engine's lock (lynface/engine.h),
 * so they run one at a time; two trackers on two threads share that state. */
#ifndef LYNFACE_TRACKING_H
#define LYNFACE_TRACKING_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Identifier (pnFaceID) of the face in focus; -1 at load time, <= 0 means
 * none. The trackers reset it to -1 when they lose faces; caApp_GetFocus
 * (lynface/gaze.h) reads and moves it. */
LYNFACE_API extern int g_FocusFaceIdx;

/* --- block-matching region tracer ---------------------------------------- */

/* Finds the displacement (dx, dy) that carries the w x h region at (x, y) of
 * prev onto cur (both W x H): 1 found, 0 no acceptable match (dx = dy = 0),
 * -1 region rejected (negative or outside the frame; dx, dy untouched unless
 * the region merely touches the last column or row, then 0). */
LYNFACE_API int caIF_TraceRegion(unsigned char* prev, unsigned char* cur, int x, int y, int w,
                                 int h, int W, int H, int* dx, int* dy);
/* caIF_TraceRegion, except that a null prev gives 0 with dx = dy = 0. */
LYNFACE_API int caApp_TraceRegion(unsigned char* prev, unsigned char* cur, int x, int y, int w,
                                  int h, int W, int H, int* dx, int* dy);

/* --- quarter turns and crops ---------------------------------------------- */

/* Turns a w x h plane counter-clockwise by angle 90, 180 or 270 into dst
 * (w*h bytes); other angles write nothing. */
LYNFACE_API void ipf_RotateImg(unsigned char* src, int w, int h, int angle, unsigned char* dst);
/* Same as ipf_RotateImg. */
LYNFACE_API void HPR_rotate_Y(unsigned char* src, int w, int h, int angle, unsigned char* dst);
/* Turns a YUV420SP frame (w*h*3/2 bytes); chroma pairs move as units. Other
 * angles copy the frame unchanged. */
LYNFACE_API void ipf_RotateImgYUV420sp(unsigned char* src, int w, int h, int angle,
                                       unsigned char* dst);
/* Preview frame to upright: mirrored left-right first when flip is 1, then
 * orientation 1 none, 2 the 90 turn, 3 the 180 turn, other the 270 turn. */
LYNFACE_API void HPR_rotate_flip_Y(unsigned char* src, unsigned char* dst, int w, int h,
                                   int orientation, int flip);
/* Copies the cw x ch window at (left, top) of a plane of width W into dst,
 * turned by 0, 90, 180 or 270; the window must lie inside the plane. */
LYNFACE_API void caGetRotatedCropBuffer(unsigned char* img, int W, int H, int left, int top,
                                        int right, int bottom, unsigned char* dst, int cw,
                                        int ch, int angle);
/* The inclusive window [left, right] x [top, bottom], turned by 0, 90, 180 or
 * 270; pixels outside the W x H plane leave their dst bytes unwritten. */
LYNFACE_API void caGetRotatedCropBufferPartial(unsigned char* img, int W, int H, int left,
                                               int top, int right, int bottom,
                                               unsigned char* dst, int cw, int ch, int angle);
/* Maps a box (x, y, w, h) found in a picture turned by ipf_RotateImg back to
 * the W x H source; out receives x, y, w, h. */
LYNFACE_API void ipf_InvRotateROI(int x, int y, int w, int h, int* out, int angle, int W, int H);

/* --- arbitrary turns through the lookup tables ---------------------------- */

/* Builds Left_Rotation_LUT / Right_Rotation_LUT (entries: source x, y or -1)
 * for a W x H source and |angle| degrees; sets dst_w, dst_h. Old tables must
 * have been freed by the caller. */
LYNFACE_API void Make_LUT(int W, int H, int angle);
/* New dst_w x dst_h picture (malloc, caller frees): img turned clockwise for
 * angle >= 0, counter-clockwise otherwise. Null when out of memory. */
LYNFACE_API unsigned char* RotateAllRegion(unsigned char* img, int W, int H, int angle);
/* Box (x, y, w, h) into out[4]: mode 0 from the turned picture back to the
 * W x H source (through the tables), mode 1 from the source into the turned
 * picture. */
LYNFACE_API void RotateFaceBox(int x, int y, int w, int h, int* out, int W, int H, int angle,
                               int mode);
/* Point: mode 0 from the turned picture back to the source (tables); mode 1
 * the turned offset from the source centre. */
LYNFACE_API void RotatePoint(int x, int y, int* ox, int* oy, int W, int H, int angle, int mode);
/* The w x h part of the turned picture that covers the source box (x, y, w,
 * h), without turning the whole picture (malloc, caller frees). */
LYNFACE_API unsigned char* RotatePartialRegion(unsigned char* img, int x, int y, int w, int h,
                                               int W, int H, int angle);

/* --- fixed 25-degree turns ------------------------------------------------ */

/* Turns a w x h plane by 25 degrees about its centre into dst (w*h bytes):
 * counter-clockwise for dir <= 0, clockwise for dir >= 1. */
LYNFACE_API void Rotate_25(unsigned char* src, int w, int h, int dir, unsigned char* dst);
/* rect[4] = left, top, right, bottom found in a picture turned by 25 degrees
 * counter-clockwise (L) or clockwise (R), moved back about (cx, cy). */
LYNFACE_API void Position_25L2Org(int* rect, int cx, int cy);
LYNFACE_API void Position_25R2Org(int* rect, int cx, int cy);
/* Square of side right-left around the rectangle's centre turned about
 * (cx, cy) by angle degrees; out[4] = left, top, right, bottom. */
LYNFACE_API void RotateRect(int left, int top, int right, int bottom, int cx, int cy, int angle,
                            int* out);

/* --- face accumulation across rotations ---------------------------------- */

/* Merges face i of det, found in a W x H picture of angle code angle (0, 90,
 * 180, 270, 45, -45), into the core record: 1 enrolled as a new face
 * (identifier 101, 102, ...), 0 merged into a held face. */
LYNFACE_API int caRotAddFaceInfo(int W, int H, FaceEngineInfo* det, int i, FaceEngineInfo* core,
                                 int angle);
/* 1 when a corner of a lies inside b (bounds inclusive). */
LYNFACE_API int rotIntersection(SMyRect2* a, SMyRect2* b);
/* Deactivates one of two overlapping faces found 180 or 45 degrees apart. */
LYNFACE_API void caRotIntersectionCheck(FaceEngineInfo* core);
/* Ends a detection cycle: overlap check, compaction of the active faces up
 * to det's face limit, and confirmation of their identifiers (101 -> 1). */
LYNFACE_API void caRotUpdateCoreFaceEngineInfo(FaceEngineInfo* core, FaceEngineInfo* det);
/* Copies the confirmed faces of core into final_, every coordinate scaled by
 * scale (Q15, 32768 = 1.0). Returns 1. */
LYNFACE_API int caApp_FinalArrageFaceEngineInfo(FaceEngineInfo* core, int scale,
                                                FaceEngineInfo* final_);
/* Maps every face box of info, found in a W x H picture turned by 90, 180 or
 * 270, to upright coordinates in place. */
LYNFACE_API void caIF_RotFaceBoxInfo(FaceEngineInfo* info, int W, int H, int angle);

/* --- partial-face tracker ------------------------------------------------- */

/* One frame of the partial-face tracker on W x H luminance frames (prev may
 * be null on the first frame). Frames whose number is a multiple of det's
 * detection interval run one position of a three-frame detection cycle
 * (upright, +45, -45 degrees); the others trace the held faces. eyeMode 16
 * searches eyes. Returns 20 (cycle continues, do not advance frameNo), 18
 * (cycle ended with faces), 19 (cycle ended, no face), 1 (all faces traced),
 * 3 (some lost), 2 (none held or all lost). Faces stay in core. */
LYNFACE_API int caApp_TraceFacePartial(int frameNo, unsigned char* prev, unsigned char* cur, int W,
                                       int H, FaceEngineInfo* det, FaceEngineInfo* core,
                                       int animation, int eyeMode, int reserved);
/* Turns cur in place (flip 1 mirrors first; orientation 1 none, 2 the 90
 * turn, 3 the 180 turn, other the 270 turn) and tracks it; a new working size
 * clears core and returns 19. prev must already be turned. */
LYNFACE_API int caApp_Pack_TraceFacePartial(int frameNo, unsigned char* prev, unsigned char* cur,
                                            int W, int H, FaceEngineInfo* det,
                                            FaceEngineInfo* core, int animation, int reserved,
                                            int flip, int orientation);
/* Eyes of face i of rec (angle 0, 90, 180 or 270) inside the box (x, y, w, h)
 * of a pw x ph picture: 0 none, 1 left only, 2 right only, 3 both (eye flag
 * set). */
LYNFACE_API int caDetectEyesWithPartialFace(unsigned char* picture, int pw, int ph,
                                            FaceEngineInfo* rec, int i, int x, int y, int w,
                                            int h);
/* Eyes of a face turned by +-45 degrees, searched in the turned picture
 * through the rotation tables; codes as caDetectEyesWithPartialFace. */
LYNFACE_API int caDetectEyesWithPartialFaceRegion(unsigned char* picture, int W, int H,
                                                  FaceEngineInfo* rec, int i);

/* --- four-direction detection ------------------------------------------- */

/* Direction codes: 0 automatic (1, 2, 3, 4 in this order until one finds a
 * face), 1 upright, 2 the picture turned by 90, 3 turned by 270, 4 turned by
 * 180. Detail codes: 16 faces and eyes, 256 also the mouth rectangle, 512
 * also the mouth anchor point and corners, other values faces only. Results
 * are always in the coordinates of the W x H picture as given; a face's
 * angle is the turn of the copy it was found in (0, 90, 270, 180), and its
 * eye pair keeps the face's own left and right. */

/* Set to 1 by every four-direction detection call (caApp_DetectFace4D,
 * caApp_DetectFaceEye4D), 0 when its face search failed for want of memory. */
LYNFACE_API extern int g_bMemoryAllocSuccess;

/* Faces of img (W x H) in direction dir with the features of dt; work is a
 * W*H scratch buffer for the turned copy (null: allocated for the call). With
 * dt 16 faces narrower than 30 pixels are dropped. Returns the direction that
 * found the faces (1..4), 0 when the automatic search found none or the
 * search failed (g_bMemoryAllocSuccess 0), dir itself for a dir outside
 * 0..4 (nothing searched). */
LYNFACE_API int caApp_DetectFace4D(unsigned char* img, int W, int H, FaceEngineInfo* rec,
                                   unsigned char* work, int dir, int dt);
/* Faces of all four directions (eyes too when withEyes), overlapping faces
 * found 180 degrees apart merged; at most rec's face limit are kept. Returns
 * their number, 0 on failure. */
LYNFACE_API int caApp_DetectFaceEye4D(unsigned char* img, int W, int H, FaceEngineInfo* rec,
                                      int withEyes);
/* Maps the results of rec, found in the copy of direction dir of a W x H
 * picture, back to the picture (boxes and angles always; eyes for dt 16,
 * 256, 512; mouth rectangle and anchor for 256, 512; corners for 512).
 * Returns 1. */
LYNFACE_API int caArrangeFaceBox(int W, int H, FaceEngineInfo* rec, int dir, int dt);
/* Remaps boxes, eyes, mouth rectangles and anchors of all faces for a display
 * orientation (0..3; 1 is upright) and a left-right mirror. Returns 1. */
LYNFACE_API int caApp_FaceEngine_Orientation_Compensation(FaceEngineInfo* rec, int W, int H,
                                                          int mirror, int orientation);
/* Clears rec and searches upright faces: 1 when at least one was found. */
LYNFACE_API int caApp_RunFaceDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec);
/* Eyes of face i: 1 when both were found, 0 also for an i outside the faces. */
LYNFACE_API int caApp_RunEyeDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec,
                                      int i);
/* Mouth rectangle of face i (its eyes known): 1 when one was found. */
LYNFACE_API int caApp_RunMouthDetection(unsigned char* img, int W, int H, FaceEngineInfo* rec,
                                        int i);

/* --- rotation-aware tracker ----------------------------------------------- */

/* One frame of the rotation-aware tracker on W x H luminance frames (prev
 * may be null on the first frame); frameNo advances by one on every call.
 * A detection cycle starts on frames whose number is a multiple of det's
 * detection interval and runs positions 0 (upright), 1 (turned by 90), 2
 * (270), 3 (180) on consecutive frames up to lastPos; the other frames trace
 * the held faces. dt as caApp_DetectFace4D. Returns 20 (cycle continues), 18
 * (cycle ended with faces), 19 (ended, no face), 1 (all traced), 3 (some
 * lost), 2 (none held or all lost). Faces stay in core, upright coordinates,
 * with their angle code. */
LYNFACE_API int caApp_TraceFace(int frameNo, unsigned char* prev, unsigned char* cur, int W,
                                int H, FaceEngineInfo* det, FaceEngineInfo* core, int lastPos,
                                int dt);
/* Eyes of face i of rec inside the pw x ph picture it was found in (angle the
 * picture's code). 1, or 0 for an empty face box. */
LYNFACE_API int caRunEyeDetection_MCT_4RotDet(unsigned char* picture, int pw, int ph, int i,
                                              FaceEngineInfo* rec, int angle);
/* Mouth of face i in the picture it was found in (dt 256 rectangle, 512 with
 * corners). Returns 1. */
LYNFACE_API int caRunMouthDetection_MCT_4RotDet(unsigned char* picture, int pw, int ph, int i,
                                                FaceEngineInfo* rec, int angle, int dt,
                                                int vtFlag);
/* Eyes of held face i of a W x H frame, searched in its box turned upright
 * for angle; the box follows the eyes when they moved. Returns 1. */
LYNFACE_API int caRunEyeDetection_MCT_4RotTrk(unsigned char* img, int W, int H, int i,
                                              FaceEngineInfo* rec, int angle);
/* Mouth of held face i (its eyes known); a mouth that moved less than an
 * eighth of its width keeps its place. Returns 1. */
LYNFACE_API int caRunMouthDetection_MCT_4RotTrk(unsigned char* img, int W, int H, int i,
                                                FaceEngineInfo* rec, int angle, int dt,
                                                int vtFlag);
/* Mouths only for the faces whose expression code (ppnExpression[i][0]) is
 * code; the others' mouth rectangle and anchor are cleared. Returns 1. */
LYNFACE_API int caApp_SetMouthForFER(unsigned char* plane, int width, int height,
                                     FaceEngineInfo* rec, int code);

/* --- tracking service ---------------------------------------------------- */

/* Creates the service's records once (face limit, detection interval; 0, or
 * a negative face limit, keeps the stored value, initially 1 and 10).
 * Returns 1. */
LYNFACE_API int itf_trackFT_Init(int maxFace, int interval);
/* Releases the records. Returns 1. */
LYNFACE_API int itf_trackFT_Release(void);
/* Tracks one preview frame (its luminance plane, width x height, is read):
 * reduced to a longer side of 480, mirrored when camera is 1, turned upright
 * for orientation (1 none, 2 the 90 turn, 3 the 180 turn, other the 270
 * turn). Returns the number of confirmed faces, in preview coordinates of
 * the turned frame; 0 before Init or for a null frame. */
LYNFACE_API int itf_trackFT_Run(unsigned char* frame, int width, int height, int camera,
                                int orientation);
/* Same as itf_trackFT_Run. */
LYNFACE_API int itf_trackFT_Pack_Run(unsigned char* frame, int width, int height, int camera,
                                     int orientation);
/* Face box i (x, y, w, h) of the last frame into out; zeros for an index
 * outside the faces. Returns out. */
LYNFACE_API caFaceROI* itf_trackFT_getFaceROI(caFaceROI* out, int i);
/* Eye centres of face i into out; zeros for an index outside the faces. */
LYNFACE_API caEyeROI* itf_trackFT_getEyeROI(caEyeROI* out, int i);
/* Number of faces of the last frame. */
LYNFACE_API int itf_trackFT_getFaceNum(void);

/* Raw preview dump (one file open at a time). Opens "<dumpDir>/dump-<clock>.raw";
 * a directory name that does not fit the 512-byte path is refused. 1 when a
 * dump file is open, else 0. */
LYNFACE_API int dumpPreviewInit(const char* dumpDir);
/* As dumpPreviewInit with a complete path (shorter than 512 bytes). */
LYNFACE_API int dumppreviewInitFilename(const char* path);
/* Appends one YUV 4:2:0 frame (1.5 * width * height bytes) when format is
 * 40961 and a dump is open; returns the bytes written, else 0. */
LYNFACE_API int dumpPreviewRun(unsigned char* buf, int width, int height, int format);
/* Closes the dump file. Returns 1. */
LYNFACE_API int dumpPreviewRelease(void);

/* out = roi with every value multiplied by scale (Q15) and shifted right by 15. */
LYNFACE_API void HPR_Upscale_FaceROI(caFaceROI* out, caFaceROI roi, int scale);
LYNFACE_API void HPR_Upscale_EyeROI(caEyeROI* out, caEyeROI eyes, int scale);
/* Face box i of rec = (a, b, c, d); the face count grows by one. Returns a. */
LYNFACE_API int HPR_setFaceROI(FaceEngineInfo* rec, int a, int b, int c, int d, int i);
/* Eye pair i of rec = (a, b, c, d). Returns a. */
LYNFACE_API int HPR_setEyeROI(FaceEngineInfo* rec, int a, int b, int c, int d, int i);
/* Nearest-neighbour resize with Q15 steps (the sampling of Resize_NN, without
 * its checks); returns the vertical step. */
LYNFACE_API int HPR_resize_NN(unsigned char* src, int sw, int sh, unsigned char* dst, int dw,
                              int dh);
/* Resize_NN_ARGB and setResizeFactor under the service's names. */
LYNFACE_API void HPR_resize_NN_ARGB(unsigned int* src, int sw, int sh, unsigned int* dst, int dw,
                                    int dh);
LYNFACE_API int HPR_setResizeFactor(int width, int height, int targetLength, int* ratio,
                                    int* newWidth, int* newHeight);

LYNFACE_END_DECLS

#endif /* LYNFACE_TRACKING_H */

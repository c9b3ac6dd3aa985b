// Face cascade scanners and candidate enrolment.
//
// A scanner visits the 22 x 24 windows of one pyramid level's MCT image
// (w' x h' codes, raster bit order) and enrols every accepted window in the
// coordinates of the W x H image the level was reduced from (Q15 factor
// s = (W << 15) / w' on both axes). Thread index -1 (with level -1) merges
// serially into the global candidate list; thread t >= 0 appends to the
// per-thread slice [t][level].
#ifndef LYNFACE_DETECT_FACE_FD_SCAN_H
#define LYNFACE_DETECT_FACE_FD_SCAN_H

#include <cstdint>

#include "lynface/engine.h"

// Full scanner: every position 0 <= x < w' - 22, 0 <= y < h' - 24. The first
// stage (where most windows end) runs on eight horizontally adjacent windows
// at a time; each later stage then runs on the row's survivors, four at a
// time. Enrols exactly what fd_scan_frontal_C enrols, in the same order.
void fd_scan_frontal_asm(int wl, int hl, int W, int H, const uint16_t* mct, int level,
                         int thread);
// The same positions, one window at a time (the reference of the above).
void fd_scan_frontal_C(int wl, int hl, int W, int H, const uint16_t* mct, int level, int thread);

// Partial scanner: sparser inside positions plus windows hanging 1..11 rows
// or columns over each edge (codes outside the level from the mean face or
// mirrored from the 22-column edge strips of image2MCT_FD_Sweep).
void fd_scan_frontal_partial(int scan, int wl, int hl, int W, int H, const uint16_t* mct,
                             const uint16_t* left_strip, const uint16_t* right_strip, int level,
                             int thread);

// Test switch: with plain set, both scanners evaluate every window in full
// (the full scanner runs fd_scan_frontal_C). Not to be changed during a
// search.
void fd_scan_set_plain(int plain);

// Profile scan: finds nothing (the profile lists stay empty).
void fd_scan_profile(int wl, int hl, int W, int H, const uint16_t* mct, int side);

void fd_enroll_Frontal(int x, int y, int w, int h, int confidence, int level, int thread);
void fd_enroll_ProfileL(int x, int y, int w, int h, int confidence);
void fd_enroll_ProfileR(int x, int y, int w, int h, int confidence);

// 1 when the central parts of a and b touch (each shrunk on all sides by two
// fifths of its own width).
int fd_isintersection(SMyRect2 a, SMyRect2 b);

// Clean-up of the global frontal list: of two valid intersecting entries the
// one with the larger confidence is invalidated and its count added to the
// other.
void fd_frontal_cleanup();

// Resets the 30 level slices of thread t.
void fd_reset_thread_slices(int t);

// Windows evaluated by the scanners since the last reset (benchmarks).
void fd_scan_count_reset();
long long fd_scan_count();

#endif

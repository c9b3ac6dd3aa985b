// The multi-scale, multi-angle face search (internal parts of fd_search.cc):
// pyramid sizes, the passes of the searches and the merge of the per-thread
// slices. The searches themselves (fd_find, fd_find_div, fd_find_pyr,
// fd_find_region) are declared in lynface/detection.h.
#ifndef LYNFACE_DETECT_FACE_FD_SEARCH_H
#define LYNFACE_DETECT_FACE_FD_SEARCH_H

#include <cstdint>

#include "lynface/engine.h"

// Longer-side sizes of the pyramid levels of a detection mode, smallest
// image (largest faces) first. Returns the number of sizes (at most 19) and
// points *sizes at a constant list.
int fd_mode_sizes(int mode, const int** sizes);
// Number of levels of the mode used on a W x H plane (leading sizes not
// larger than the longer side).
int fd_level_count(int mode, int W, int H);
// Level image size for a longer-side size (the shorter side keeps the
// plane's aspect ratio).
void fd_level_size(int W, int H, int size, int* wl, int* hl);

// One pass of the search over a mode's pyramid; returns m_nFaceCount, or -1
// when a buffer cannot be allocated.
int fd_find_run(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                int angle, int mode, int partial);
// Passes of the two alternative searches: the plane as two overlapping
// halves (fd_find_div), and an explicit size list (fd_find_pyr).
int fd_find_run_div(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                    int angle, int mode, int partial);
int fd_find_run_pyramid(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                        int angle, const int* sizes, int count, int partial);
// Merges the per-thread slices of a pass into the global candidate list,
// in the order level, thread, enrolment.
void fd_Frontal_Merge_OMP(int nthreads);
// One region pass around previous rectangles.
void fd_find_run_region(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                        int angle, const SMyRect2* previous, int count);

// Threads requested for the pyramid scan (default 4; clamped to 1..8).
void fd_set_num_threads(int n);
int fd_get_num_threads();



#endif

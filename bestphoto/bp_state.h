// Best photo: the records currently initialised, the classifier seams and
// the scoring chain the Java binding and the lynface tool share (internal).
#ifndef LYNFACE_BESTPHOTO_BP_STATE_H
#define LYNFACE_BESTPHOTO_BP_STATE_H

#include <cstdint>

#include "lynface/bestphoto.h"

// True while bp lies between caApp_InitBestPic and caApp_ReleaseBestPic.
// Records are told apart by address, so a record that was never initialised
// (whatever its fields hold) is never read through its pointers.
bool bp_IsLive(const BestPicInfo* bp);

// Blink and best-photo expression classifiers of one face; the defaults are
// the library's. Tests put drawn-truth ones in place; null restores them.
using BpBlinkFn = int (*)(const unsigned char* img, int W, int H, int face,
                          FaceEngineInfo* rec, int* left, int* right);
using BpExpressionFn = int (*)(const unsigned char* img, int W, int H, int face,
                               FaceEngineInfo* rec);
void bp_SetClassifiers(BpBlinkFn blink, BpExpressionFn expression);

// Faces and eyes of a luminance picture in any quarter turn, results in
// upright coordinates of rec; the default is the four-direction detector with
// eyes. Null restores it.
using BpDetectFn = int (*)(unsigned char* img, int W, int H, FaceEngineInfo* rec,
                           unsigned char* work);
void bp_SetDetector(BpDetectFn detect);

// Longer side of the picture the chain scores.
constexpr int kBpResizeLength = 512;

// Size of the reduced picture (longer side 512, both even, setResizeFactor);
// logs it at debug priority with tag (null tag: the size and timing lines
// of these calls are not written). False when no such size exists.
bool bp_ReducedSize(int width, int height, int* rw, int* rh, const char* tag);

// Reduces width x height 32-bit pixels (row stride strideBytes, at least
// 4 * width) to rw x rh words by nearest neighbour; logs the time at error
// priority with tag. New array (malloc, caller frees), null when memory is
// short or an argument is unusable.
unsigned int* bp_ReduceBitmap(const unsigned char* pixels, int width, int height,
                              int64_t strideBytes, int rw, int rh, const char* tag);

// Scores picture pic from the reduced words as an RGBA_8888 bitmap holds
// them (bytes R, G, B, A): luminance (117 R + 601 G + 306 B) >> 10, faces and
// eyes in any orientation (rec keeps them, coordinates of the reduced
// picture), face score, sharpness; timing lines at error priority with tag.
// Returns 1; 0 when pic lies outside the burst, an argument is unusable or
// memory is short (bp untouched).
int bp_ScoreReduced(unsigned int* words, int rw, int rh, int pic, FaceEngineInfo* rec,
                    BestPicInfo* bp, const char* tag);

#endif

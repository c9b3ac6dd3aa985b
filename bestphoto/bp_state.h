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

// Scores picture pic from width x height 32-bit pixels as an RGBA_8888
// bitmap holds them (bytes R, G, B, A; row stride strideBytes): reduced to a
// longer side of 512, luminance (117 R + 601 G + 306 B) >> 10, faces and
// eyes in any orientation, face score, sharpness; the faces stay in rec
// (coordinates of the reduced picture, whose size setResizeFactor gives).
// Timing lines go to tag at error priority. Returns 1; 0 when an argument is unusable or memory is short (bp untouched).
int bp_ScorePicture(const unsigned char* pixels, int width, int height, int64_t strideBytes,
                    int pic, FaceEngineInfo* rec, BestPicInfo* bp, const char* tag);

#endif

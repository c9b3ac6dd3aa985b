// Mouth-corner detector: the geometry-normalised face (140 x 140, eyes at
// (40, 25) and (99, 25)), the conversions between its coordinates and the
// image's, and the corner search in the two halves of a mouth rectangle (the
// right half mirrored so that one classifier serves both corners).
//
// All detector state is process-wide; nothing here is re-entrant and callers
// serialise every corner search.
#ifndef LYNFACE_DETECT_FEATURE_MPD_CORNER_H
#define LYNFACE_DETECT_FEATURE_MPD_CORNER_H

#include <cstddef>
#include <cstdint>

#include "lynface/engine.h"
#include "lynface/features.h"

// --- normalised face ------------------------------------------------------

constexpr int kMpdNormSize = 140;
constexpr int kMpdLeftEyeX = 40, kMpdRightEyeX = 99, kMpdEyeY = 25;
constexpr int kMpdEyeDistance = 59;
// Size of the normalised face buffers callers allocate (140 x 140).
extern int g_NormalizeWidth, g_NormalizeHeight;

// Resamples the face with eyes *eyes into out (140 x 140). When both eyes
// share x, eyes->rightX is increased by 1 first. Returns 1.
int mpd_compen_geometry_pre(const unsigned char* img, int width, int height, unsigned char* out,
                            caEyeROI* eyes);
// The Q20 length L of the eye vector (dx, dy) scaled by 256: the smallest
// integer >= 256 dx with L^2 >= 65536 (dx^2 + dy^2).
int64_t mpd_eyeLength(int64_t dx, int64_t dy);
// Integer square root of the normalisation and the conversions.
uint64_t mpd_sqrt_ull(uint64_t x);
// Normalised point (px, py) to the image.
void mpd_convert_pre_2_origin3(int px, int py, SMyPoint2* out, caEyeROI eyes);
void mpd_convert_pre_2_origin2(int p1x, int p1y, SMyPoint2* out1, int p2x, int p2y,
                               SMyPoint2* out2, caEyeROI eyes);
// Image point (qx, qy) to the normalised face.
void mpd_convert_origin_2_pre(int qx, int qy, SMyPoint2* out, caEyeROI eyes);

// --- classifier ------------------------------------------------------------

constexpr int kMpdWindow = 13;
constexpr int kMpdFeatures = 132;  // 22 + 40 + 70
constexpr int kMpdStages = 3;
constexpr int kMpdCodes = 511;
constexpr int kMpdMaxCandidates = 10;

struct mpd_CornerClassifier {
  uint16_t row[kMpdFeatures];
  uint16_t col[kMpdFeatures];
  int32_t stageSize[kMpdStages];
  int32_t lut[kMpdFeatures * kMpdCodes];
  int32_t threshold[kMpdStages];
};
constexpr size_t kMpdClassifierBytes = 2 * 2 * kMpdFeatures + 4 * kMpdStages +
                                       4 * kMpdFeatures * kMpdCodes + 4 * kMpdStages;
static_assert(sizeof(mpd_CornerClassifier) == kMpdClassifierBytes, "packed table layout");

// Returns 1, or 0 when the size is wrong, the stage sizes are not 22/40/70
// or a feature lies outside rows/columns 1..11 of the window or a cost
// outside 0..65535.
int mpd_classifierFromBytes(const unsigned char* bytes, size_t size, mpd_CornerClassifier* out);
const mpd_CornerClassifier* mpd_getClassifier();
void mpd_setClassifier(const mpd_CornerClassifier* c);
// 1 when the compiled-in table decoded (else it was logged and replaced by
// a table that rejects every window).
int mpd_classifierBuiltinOk();

extern "C" const unsigned char g_mpd_cornerTableData[];
extern "C" const unsigned int g_mpd_cornerTableSize;

// --- process-wide detector state -------------------------------------------

extern SMyRect2 m_mpd_rcMouthPointCandidateLeft, m_mpd_rcMouthPointCandidateRight;
extern SMyRect2 m_mpd_rcLeft, m_mpd_rcRight;
extern int m_nMouthPointLowerW, m_nMouthPointLowerH;

extern SMyRect2 m_mpd_rcLeftCandidate[kMpdMaxCandidates];
extern int32_t m_nMouthPointLeftCandidateIntersectionCount[kMpdMaxCandidates];
extern int32_t m_bMouthPointLeftCandidateValid[kMpdMaxCandidates];
extern int32_t m_nMouthPointLeftCandidateConfidence[kMpdMaxCandidates];
extern int32_t m_nMouthPointLeftCandidateCount;
extern SMyRect2 m_mpd_rcRightCandidate[kMpdMaxCandidates];
extern int32_t m_nMouthPointRightCandidateIntersectionCount[kMpdMaxCandidates];
extern int32_t m_bMouthPointRightCandidateValid[kMpdMaxCandidates];
extern int32_t m_nMouthPointRightCandidateConfidence[kMpdMaxCandidates];
extern int32_t m_nMouthPointRightCandidateCount;

extern uint16_t *m_nMouthPointPositionLeft_Left, *m_nMouthPointPositionLeft_Top,
    *m_nMouthPointPositionLeft_Right, *m_nMouthPointPositionLeft_Bottom;
extern uint8_t* m_nMouthPointClassLeft;
extern uint16_t* m_nMouthPointConfidenceLeft;
extern int32_t m_nMouthPointLeftTotal, m_nMouthPointLeftTotalLimit;
extern uint16_t *m_nMouthPointPositionRight_Left, *m_nMouthPointPositionRight_Top,
    *m_nMouthPointPositionRight_Right, *m_nMouthPointPositionRight_Bottom;
extern uint8_t* m_nMouthPointClassRight;
extern uint16_t* m_nMouthPointConfidenceRight;
extern int32_t m_nMouthPointRightTotal, m_nMouthPointRightTotalLimit;

void mpd_resetCandidates();
void mpd_resetHitLogs();
void mpd_freeHitLogs();

// --- search -------------------------------------------------------------------

// Box (left, top, right, bottom) of a width x height plane, split in two
// halves. 1 when both corners were localised, else 0.
int mpd_find(const unsigned char* img, int width, int height, int left, int top, int right,
             int bottom);
// One-side searches: the whole box as the left (unmirrored) or the right
// (mirrored) search area. 1 when that corner was localised.
int mpd_findleft(const unsigned char* img, int width, int height, int left, int top, int right,
                 int bottom);
int mpd_findright(const unsigned char* img, int width, int height, int left, int top, int right,
                  int bottom);
void mpd_scan(int w, int h, int hw, int hh, const uint16_t* mct, int side);
void mpd_enrollLeft(int x, int y, int width, int height, int cost);
void mpd_enrollRight(int x, int y, int width, int height, int cost);
int mpd_isintersection(SMyRect2 a, SMyRect2 b);
// Refines the side's box from the hits strictly below the candidate's mean
// cost: 1, or 0 (box cleared) when no hit is below it.
int mpd_localizeLeft(uint8_t k);
int mpd_localizeRight(uint8_t k);
int mpd_where(SMyPoint2* leftCorner, SMyPoint2* rightCorner);
int mpd_whereBox(SMyRect2* leftBox, SMyRect2* rightBox);

#endif

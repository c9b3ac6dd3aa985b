// Mouth detector: the mouth classifier and the search for the mouth
// rectangle in the lower part of a face box (or of the 140 x 140
// eye-normalised face).
//
// All detector state is process-wide (candidate table, hit log, the chosen
// box); nothing here is re-entrant and callers serialise every mouth search.
#ifndef LYNFACE_DETECT_FEATURE_MD_MOUTH_H
#define LYNFACE_DETECT_FEATURE_MD_MOUTH_H

#include <cstddef>
#include <cstdint>

#include "lynface/engine.h"
#include "lynface/features.h"

// --- classifier ------------------------------------------------------------

constexpr int kMdWindowW = 15;  // window width, pixels of the working image
constexpr int kMdWindowH = 9;
constexpr int kMdFeatures = 60;  // 10 + 20 + 30
constexpr int kMdStages = 3;
constexpr int kMdCodes = 511;
constexpr int kMdMaxCandidates = 10;

// In memory exactly as the table file is laid out (little-endian on disk):
// rows, columns, stage sizes, 60 cost tables of 511 entries, thresholds.
struct md_MouthClassifier {
  uint16_t row[kMdFeatures];
  uint16_t col[kMdFeatures];
  int32_t stageSize[kMdStages];
  int32_t lut[kMdFeatures * kMdCodes];
  int32_t threshold[kMdStages];
};
constexpr size_t kMdClassifierBytes = 2 * 2 * kMdFeatures + 4 * kMdStages +
                                      4 * kMdFeatures * kMdCodes + 4 * kMdStages;
static_assert(sizeof(md_MouthClassifier) == kMdClassifierBytes, "packed table layout");

// Decodes a table file image. Returns 1, or 0 when the size is not exactly
// the table size, the stage sizes are not 10/20/30 or a feature lies outside
// rows 1..7 / columns 1..13 of the window or a cost outside 0..65535 (out is
// then unspecified).
int md_classifierFromBytes(const unsigned char* bytes, size_t size, md_MouthClassifier* out);
// The classifier every search uses: the one installed by md_setClassifier,
// else the compiled-in table (decoded once; a table that rejects every window
// if the compiled-in bytes do not decode).
const md_MouthClassifier* md_getClassifier();
// Installs a classifier (borrowed; null restores the compiled-in one).
void md_setClassifier(const md_MouthClassifier* c);
// 1 when the compiled-in table decoded (else it was logged and replaced by
// a table that rejects every window).
int md_classifierBuiltinOk();

extern "C" const unsigned char g_md_mouthTableData[];
extern "C" const unsigned int g_md_mouthTableSize;

// --- process-wide detector state -------------------------------------------

extern SMyRect2 m_md_rcMouthCandidate;  // search region, image coordinates
extern SMyRect2 m_md_rcMouth;           // chosen box, region coordinates
extern int m_nMouthLowerW, m_nMouthLowerH;

extern SMyRect2 m_md_rcCandidate[kMdMaxCandidates];
extern int32_t m_nMouthCandidateIntersectionCount[kMdMaxCandidates];
extern int32_t m_bMouthCandidateValid[kMdMaxCandidates];
extern int32_t m_nMouthCandidateConfidence[kMdMaxCandidates];
extern int32_t m_nMouthCandidateCount;

extern uint16_t *m_nMouthPosition_Left, *m_nMouthPosition_Top, *m_nMouthPosition_Right,
    *m_nMouthPosition_Bottom;
extern uint8_t* m_nMouthClass;
extern uint16_t* m_nMouthConfidence;
extern int32_t m_nMouthTotal, m_nMouthTotalLimit;

// Clears the candidate table, votes, flags and the chosen box.
void md_resetCandidates();
// Allocates the hit log with 200 entries (count 0) / frees it.
void md_resetHitLog();
void md_freeHitLog();

// --- search -------------------------------------------------------------------

// Face box (left, top, right, bottom) of a width x height plane. 1 when a
// mouth was found and localised, else 0.
int md_find(const unsigned char* img, int width, int height, int left, int top, int right,
            int bottom);
// Scans one working image (w x h) of the region (rw x rh).
void md_scan(int w, int h, int rw, int rh, const uint16_t* mct);
void md_enroll(int x, int y, int width, int height, int cost);
int md_isintersection(SMyRect2 a, SMyRect2 b);
// Mean cost of candidate k's hits; m_md_rcMouth becomes the rounded mean of
// the hits not above it.
int md_localize(uint8_t k);
// Mouth centre / box of the last successful md_find, image coordinates.
int md_where(SMyPoint2* centre);
int md_whereBox(SMyRect2* box);

#endif

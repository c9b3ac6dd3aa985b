// Eye detector: the eye classifier, the quarter search inside a face box and
// the frame-wide search with pixel verification used by tracking and gaze.
//
// All detector state is process-wide (candidate tables, hit logs, the chosen
// boxes); nothing here is re-entrant and callers serialise every eye search.
#ifndef LYNFACE_DETECT_FEATURE_ED_EYE_H
#define LYNFACE_DETECT_FEATURE_ED_EYE_H

#include <cstddef>
#include <cstdint>

#include "lynface/engine.h"
#include "lynface/features.h"

// --- classifier ------------------------------------------------------------

constexpr int kEdWindow = 15;        // window side, pixels of the working image
constexpr int kEdFeatures = 158;     // 22 + 36 + 100
constexpr int kEdStages = 3;
constexpr int kEdCodes = 511;        // census codes 0..510
constexpr int kEdMaxCandidates = 15;

// In memory exactly as the table file is laid out (little-endian on disk):
// rows, columns, stage sizes, 158 cost tables of 511 entries, thresholds.
struct ed_EyeClassifier {
  uint16_t row[kEdFeatures];
  uint16_t col[kEdFeatures];
  int32_t stageSize[kEdStages];
  int32_t lut[kEdFeatures * kEdCodes];
  int32_t threshold[kEdStages];
};
constexpr size_t kEdClassifierBytes = 2 * 2 * kEdFeatures + 4 * kEdStages +
                                      4 * kEdFeatures * kEdCodes + 4 * kEdStages;
static_assert(sizeof(ed_EyeClassifier) == kEdClassifierBytes, "packed table layout");

// Decodes a table file image into out. Returns 1, or 0 when the size is not
// exactly the table size, the stage sizes are not 22/36/100 or a feature lies
// outside rows/columns 1..13 of the window (out is then unspecified); why
// (when not null, why_size bytes) then names the check that failed.
int ed_classifierFromBytes(const unsigned char* bytes, size_t size, ed_EyeClassifier* out,
                           char* why = nullptr, size_t why_size = 0);
// Decodes a table as the compiled-in one is loaded: on failure logs
// "ed_classifier : <what> eye table is invalid: <check>", fills out with a
// table that rejects every window and returns 0; 1 when the table is good.
int ed_classifierLoad(const unsigned char* bytes, size_t size, const char* what,
                      ed_EyeClassifier* out);
// The classifier every search uses: the one installed by ed_setClassifier,
// else the compiled-in table (decoded once). A compiled-in table that fails
// its checks gives a table that rejects every window, an error line in the
// log and ed_classifierBuiltinOk() == 0.
const ed_EyeClassifier* ed_getClassifier();
// Whether the compiled-in table passed its checks (decodes it on first use).
int ed_classifierBuiltinOk();
// Installs a classifier (borrowed; null restores the compiled-in one).
void ed_setClassifier(const ed_EyeClassifier* c);

// Compiled-in table image (tables/ed_eye_cascade.bin, generated source).
extern "C" const unsigned char g_ed_eyeTableData[];
extern "C" const unsigned int g_ed_eyeTableSize;

// --- process-wide detector state -------------------------------------------

extern SMyRect2 m_ed_rcEyeCandidateLeft, m_ed_rcEyeCandidateRight;
extern SMyRect2 m_ed_rcLeft, m_ed_rcRight;
extern int m_nEyeLowerW, m_nEyeLowerH;
extern int m_nSUPPORT_VD_ED;

extern SMyRect2 m_ed_rcLeftCandidate[kEdMaxCandidates];
extern int32_t m_nEyeLeftCandidateIntersectionCount[kEdMaxCandidates];
extern int32_t m_bEyeLeftCandidateValid[kEdMaxCandidates];
extern int32_t m_nEyeLeftCandidateConfidence[kEdMaxCandidates];
extern int32_t m_nEyeLeftCandidateCount;
extern SMyRect2 m_ed_rcRightCandidate[kEdMaxCandidates];
extern int32_t m_nEyeRightCandidateIntersectionCount[kEdMaxCandidates];
extern int32_t m_bEyeRightCandidateValid[kEdMaxCandidates];
extern int32_t m_nEyeRightCandidateConfidence[kEdMaxCandidates];
extern int32_t m_nEyeRightCandidateCount;

extern uint16_t *m_nEyePositionLeft_Left, *m_nEyePositionLeft_Top, *m_nEyePositionLeft_Right,
    *m_nEyePositionLeft_Bottom;
extern uint8_t* m_nEyeClassLeft;
extern uint16_t* m_nEyeConfidenceLeft;
extern int32_t m_nEyeLeftTotal, m_nEyeLeftTotalLimit;
extern uint16_t *m_nEyePositionRight_Left, *m_nEyePositionRight_Top, *m_nEyePositionRight_Right,
    *m_nEyePositionRight_Bottom;
extern uint8_t* m_nEyeClassRight;
extern uint16_t* m_nEyeConfidenceRight;
extern int32_t m_nEyeRightTotal, m_nEyeRightTotalLimit;

// Settings of the alternative search (ed_find_another).
extern int tmp_BEST_SIZE, tmp_PYRAMID_STEP, tmp_MINCANDIDATE, tmp_SetAnother;

// Verification state.
extern int Leye, Reye;
extern int m_nEyeLowerW_IRS, m_nEyeLowerH_IRS;
extern int im_cnt;

// Clears candidate tables, votes, flags and the chosen boxes of both sides.
void ed_resetCandidates();
// Allocates both hit logs with 200 entries each (count 0) / frees them.
void ed_resetHitLogs();
void ed_freeHitLogs();

// --- quarter search ---------------------------------------------------------

int ed_find(const unsigned char* img, int width, int height, int left, int top, int right, int bottom,
            int mode);
int ed_find_another(const unsigned char* img, int width, int height, int left, int top, int right,
                    int bottom, int startWidth, int widthStep, int minVotes);
int ed_where(SMyPoint2* leftEye, SMyPoint2* rightEye);
int ed_whereBox(SMyRect2* leftBox, SMyRect2* rightBox);
// Scans one working image; w, h working size, qw, qh quarter size, side 0/1.
void ed_scan(int w, int h, int qw, int qh, const uint16_t* mct, int side);
void ed_enrollLeft(int x, int y, int width, int height, int cost);
void ed_enrollRight(int x, int y, int width, int height, int cost);
int ed_isintersection(SMyRect2 a, SMyRect2 b);
int ed_localizeLeft(uint8_t k);
int ed_localizeRight(uint8_t k);

// --- frame-wide search and verification -----------------------------------

int ed_find_IRS(int strict, const unsigned char* img, int width, int height, int left, int top,
                int right, int bottom, int* leftVotes, int* rightVotes, int sides, int highVotes);
int ed_where_IRS(SMyPoint2* leftEye, SMyPoint2* rightEye, int* leftFound, int* rightFound);
int ed_whereBox_IRS(SMyRect2* leftBox, SMyRect2* rightBox);
int check_EyeBox_IRS(int strict, const unsigned char* frame, int width, int height, SMyRect2 leftBox,
                     SMyRect2 rightBox, int* leftFound, int* rightFound, int isYUV420SP);
void check_SkinColor_IRS(const unsigned char* frame, int width, int height, int left, int top,
                         int right, int bottom, int patchW, int patchH, int* found);
void check_Restriction_IRS(const unsigned char* box, int w, int h, int dark, int* found, int mode);
// Keeps only the 255-region of mask (w x h) 8-connected to the 3x3 around the seed.
void grassFire(unsigned char* mask, int seedX, int seedY, int w, int h);
// One fill from (x, y) of in into out (explicit stack; no recursion).
void grass(unsigned char* out, const unsigned char* in, int x, int y, int w, int h);
int borderFollow(unsigned char* mask, int startX, int startY, int w, int h, int* maxColumnHeight,
                 int mode);
int check_PFD_Eye_IRS(int strict, const unsigned char* frame, int unused1, int unused2, int width,
                      int height, int left, int top, int right, int bottom, SMyPoint2* leftEye,
                      SMyPoint2* rightEye, int* leftVotes, int* rightVotes, int sides,
                      int verifyMode);
void check_PFD_EyeBox_IRS(const unsigned char* frame, int width, int height, int left, int top,
                          int right, int bottom, int patchW, int patchH, int* found);

// Skin chroma pair: first byte 131..184, second 77..134.
inline bool ed_isSkinPair(unsigned char a, unsigned char b) {
  return a >= 131 && a <= 184 && b >= 77 && b <= 134;
}

#endif

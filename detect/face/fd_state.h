// Process-wide lists of the face search: per-thread candidate slices, the
// merged candidate lists, the face list of the current search, the final
// list and the search flags. One search at a time may run in the process.
#ifndef LYNFACE_DETECT_FACE_FD_STATE_H
#define LYNFACE_DETECT_FACE_FD_STATE_H

#include <cstdint>

#include "lynface/engine.h"

constexpr int FD_MAX_THREADS = 8;   // per-thread slices
constexpr int FD_MAX_LEVELS = 30;   // pyramid levels per slice set
constexpr int FD_SLICE_CAP = 200;   // windows per slice
constexpr int FD_MAX_CAND = 20;     // merged candidates per list
constexpr int FD_MAX_FACE = 20;     // face list and final list

// Per-thread slices: slice [t][l] is index 30 t + l, its entries
// 6000 t + 200 l + n.
extern SMyRect2 m_rcFaceCandidateFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
extern int m_nFaceCandidateIntersectionCountFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
extern int m_nFaceCandidateConfidenceFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
extern int m_bFaceCandidateValidFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
extern int m_nFaceCandidateCountFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS];

// Merged frontal candidates and their confidence-weighted accumulators.
extern SMyRect2 m_rcFaceCandidateFrontal[FD_MAX_CAND];
extern int m_nFaceCandidateIntersectionCountFrontal[FD_MAX_CAND];
extern int m_nFaceCandidateConfidenceFrontal[FD_MAX_CAND];
extern int m_bFaceCandidateValidFrontal[FD_MAX_CAND];
extern int m_nFaceCandidateCountFrontal;
// Sums of -confidence x (left, top, right, bottom) and of -confidence over
// the windows absorbed by each candidate (64-bit: a candidate absorbs up to
// thousands of windows of confidences up to 56 000).
extern int64_t fd_cand_sum[FD_MAX_CAND][4];
extern int64_t fd_cand_weight[FD_MAX_CAND];

// Profile candidates (the profile scan finds none; the lists stay empty).
extern SMyRect2 m_rcFaceCandidateProfileL[FD_MAX_CAND];
extern int m_nFaceCandidateIntersectionCountProfileL[FD_MAX_CAND];
extern int m_nFaceCandidateConfidenceProfileL[FD_MAX_CAND];
extern int m_bFaceCandidateValidProfileL[FD_MAX_CAND];
extern int m_nFaceCandidateCountProfileL;
extern SMyRect2 m_rcFaceCandidateProfileR[FD_MAX_CAND];
extern int m_nFaceCandidateIntersectionCountProfileR[FD_MAX_CAND];
extern int m_nFaceCandidateConfidenceProfileR[FD_MAX_CAND];
extern int m_bFaceCandidateValidProfileR[FD_MAX_CAND];
extern int m_nFaceCandidateCountProfileR;

// Face list of the current search.
extern SMyRect2 m_rcFace[FD_MAX_FACE];
extern int m_nFaceConfidence[FD_MAX_FACE];
extern int m_nFaceRIP[FD_MAX_FACE];  // in-plane angle
extern int m_nFaceROP[FD_MAX_FACE];  // out-of-plane angle: 0, -90, 90
extern int m_bFaceValid[FD_MAX_FACE];
extern int m_nFaceIntersection[FD_MAX_FACE];
extern int m_nFaceLowCandidateID[FD_MAX_CAND];  // per candidate index
extern int m_nFaceCount;

// Final list (valid faces after the final selection).
extern SMyRect2 m_rcFinalFace[FD_MAX_FACE];
extern int m_nFinalFaceConfidence[FD_MAX_FACE];
extern int m_nFaceFinalRIP[FD_MAX_FACE];
extern int m_nFaceFinalROP[FD_MAX_FACE];
extern int m_nFaceFinalCount;

extern int m_nSUPPORT_VD_FD;      // 1 during a search in mode 10
extern int m_nOutFDAngle;         // angle that found faces in modes 4 and 5
extern int m_nPauseOrientation;   // edge band of the acceptance, -1 = none
extern int candFaceNum;

extern SMyRect2 gc_prevRect;      // first face of the last gc_ detection
extern int g_isTurnsense;         // set by the gaze traces

// Clears the merged frontal and profile lists with their accumulators.
void fd_clear_candidates();
// Clears the face list (count, per-face arrays, the low-candidate marks) and
// the final count: the start of every search.
void fd_clear_faces();
// Back to the state of a fresh process (tests).
void fd_reset_state();

#endif

// Storage of the face search's process-wide lists.
#include "detect/face/fd_state.h"

#include <cstring>

// Windows found by the parallel scan, stored so that threads need no lock: level l of thread t
// owns FD_SLICE_CAP entries from FD_SLICE_CAP * (FD_MAX_LEVELS * t + l). fd_Frontal_Merge_OMP
// reads them into the lists below.
SMyRect2 m_rcFaceCandidateFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
int m_nFaceCandidateIntersectionCountFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
int m_nFaceCandidateConfidenceFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
int m_bFaceCandidateValidFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS * FD_SLICE_CAP];
// Entries at or past a slice's count are not read by the merge, so resetting the counts is enough
// to empty the slices.
int m_nFaceCandidateCountFrontal_omp[FD_MAX_THREADS * FD_MAX_LEVELS];

SMyRect2 m_rcFaceCandidateFrontal[FD_MAX_CAND];
int m_nFaceCandidateIntersectionCountFrontal[FD_MAX_CAND];
int m_nFaceCandidateConfidenceFrontal[FD_MAX_CAND];
int m_bFaceCandidateValidFrontal[FD_MAX_CAND];
int m_nFaceCandidateCountFrontal;
// Left, top, right and bottom, each weighted by the negated confidence, from which the merge
// computes a candidate's box.
int64_t fd_cand_sum[FD_MAX_CAND][4];
int64_t fd_cand_weight[FD_MAX_CAND];

SMyRect2 m_rcFaceCandidateProfileL[FD_MAX_CAND];
int m_nFaceCandidateIntersectionCountProfileL[FD_MAX_CAND];
int m_nFaceCandidateConfidenceProfileL[FD_MAX_CAND];
int m_bFaceCandidateValidProfileL[FD_MAX_CAND];
int m_nFaceCandidateCountProfileL;
SMyRect2 m_rcFaceCandidateProfileR[FD_MAX_CAND];
int m_nFaceCandidateIntersectionCountProfileR[FD_MAX_CAND];
int m_nFaceCandidateConfidenceProfileR[FD_MAX_CAND];
int m_bFaceCandidateValidProfileR[FD_MAX_CAND];
int m_nFaceCandidateCountProfileR;

// Faces accepted so far in all passes of a search, as parallel arrays sharing one index.
SMyRect2 m_rcFace[FD_MAX_FACE];
int m_nFaceConfidence[FD_MAX_FACE];
int m_nFaceRIP[FD_MAX_FACE];
// 0 for frontal faces, -90 and 90 for the two profile lists.
int m_nFaceROP[FD_MAX_FACE];
int m_bFaceValid[FD_MAX_FACE];
int m_nFaceIntersection[FD_MAX_FACE];
// Indexed by frontal candidate, not by face, hence the different length.
int m_nFaceLowCandidateID[FD_MAX_CAND];
int m_nFaceCount;

SMyRect2 m_rcFinalFace[FD_MAX_FACE];
int m_nFinalFaceConfidence[FD_MAX_FACE];
int m_nFaceFinalRIP[FD_MAX_FACE];
int m_nFaceFinalROP[FD_MAX_FACE];
int m_nFaceFinalCount;

int m_nSUPPORT_VD_FD;
int m_nOutFDAngle;
// 0 to 3 ease the vote limits for large faces near the bottom, right, top or left edge; -1 turns
// this off.
int m_nPauseOrientation = -1;
int candFaceNum;

SMyRect2 gc_prevRect;
int g_isTurnsense;

// Works on real arrays only; for a pointer, sizeof would give the pointer's size.
#define FD_ZERO(a) std::memset(a, 0, sizeof(a))

// Run at the start of each pass, while fd_clear_faces runs once per search.
void fd_clear_candidates() {
  FD_ZERO(m_rcFaceCandidateFrontal);
  FD_ZERO(m_nFaceCandidateIntersectionCountFrontal);
  FD_ZERO(m_nFaceCandidateConfidenceFrontal);
  FD_ZERO(m_bFaceCandidateValidFrontal);
  m_nFaceCandidateCountFrontal = 0;
  FD_ZERO(fd_cand_sum);
  FD_ZERO(fd_cand_weight);
  FD_ZERO(m_rcFaceCandidateProfileL);
  FD_ZERO(m_nFaceCandidateIntersectionCountProfileL);
  FD_ZERO(m_nFaceCandidateConfidenceProfileL);
  FD_ZERO(m_bFaceCandidateValidProfileL);
  m_nFaceCandidateCountProfileL = 0;
  FD_ZERO(m_rcFaceCandidateProfileR);
  FD_ZERO(m_nFaceCandidateIntersectionCountProfileR);
  FD_ZERO(m_nFaceCandidateConfidenceProfileR);
  FD_ZERO(m_bFaceCandidateValidProfileR);
  m_nFaceCandidateCountProfileR = 0;
}

void fd_clear_faces() {
  m_nFaceCount = 0;
  FD_ZERO(m_nFaceConfidence);
  FD_ZERO(m_nFaceRIP);
  FD_ZERO(m_nFaceROP);
  FD_ZERO(m_bFaceValid);
  FD_ZERO(m_nFaceIntersection);
  // The low-candidate marks name candidates of this search: a banded or
  // region search must not hand on the marks of an earlier picture.
  FD_ZERO(m_nFaceLowCandidateID);
  // Makes fd_where report nothing until the next fd_copy_final.
  m_nFaceFinalCount = 0;
}

void fd_reset_state() {
  fd_clear_candidates();
  fd_clear_faces();
  FD_ZERO(m_rcFace);
  FD_ZERO(m_rcFinalFace);
  FD_ZERO(m_nFinalFaceConfidence);
  FD_ZERO(m_nFaceFinalRIP);
  FD_ZERO(m_nFaceFinalROP);
  FD_ZERO(m_nFaceCandidateCountFrontal_omp);
  m_nSUPPORT_VD_FD = 0;
  m_nOutFDAngle = 0;
  m_nPauseOrientation = -1;
  candFaceNum = 0;
  gc_prevRect = SMyRect2{0, 0, 0, 0};
  g_isTurnsense = 0;
}

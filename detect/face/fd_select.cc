// Face acceptance (vote thresholds), final selection, hand-out of the final
// list and of the low candidates (the second pass over them is an entry
// point, in fd_entry.cc).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/face/fd_select.h"

#include "detect/face/fd_rotate.h"
#include "detect/face/fd_state.h"
#include "engine/api_lock.h"
#include "lynface/detection.h"

namespace {

constexpr int kPatch = 110;  // second-pass patch side

// Appends the candidates of one list with at least `min_votes` windows.
void AcceptProfile(const SMyRect2* rc, const int* count, const int* conf, const int* valid,
                   int n, int W, int H, int rotated, int angle, int rop) {
  for (int i = 0; i < n; ++i) {
    if (!valid[i] || count[i] < 8) continue;
    SMyRect2 r = rc[i];
    if (rotated) InvRotate(r, W >> 1, H >> 1, angle, &r);
    fd_add_face(r, conf[i], angle, rop, count[i]);
  }
}

// A face of the patch confirms the low candidate when it is about as wide
// as the box was made (0.4 to 0.6 of the patch) and centred where the box
// centre lands.
}  // namespace

bool fd_second_qualifies(const SMyRect2& r) {
  const int64_t rel = int64_t(r.right - r.left) * 32768 / kPatch;  // Q15 share of the patch
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  return rel >= 13108 && rel <= 19660 && cx >= 46 && cx <= 64 && cy >= 46 && cy <= 64;
}

bool fd_add_face(const SMyRect2& r, int confidence, int rip, int rop, int intersections) {
  // The list holds 20 faces; an angle search can accept up to 20 per pass,
  // and the faces accepted first (earlier passes, lower candidate indices)
  // are kept.
  if (m_nFaceCount >= FD_MAX_FACE) return false;
  const int n = m_nFaceCount++;
  m_rcFace[n] = r;
  m_nFaceConfidence[n] = confidence;
  m_nFaceRIP[n] = rip;
  m_nFaceROP[n] = rop;
  m_bFaceValid[n] = 1;
  m_nFaceIntersection[n] = intersections;
  return true;
}

void fd_accept_candidates(int W, int H, int rotated, int angle, int mode, int partial) {
  for (int i = 0; i < m_nFaceCandidateCountFrontal; ++i) {
    if (!m_bFaceCandidateValidFrontal[i]) continue;
    const int c = m_nFaceCandidateIntersectionCountFrontal[i];
    const SMyRect2 rc = m_rcFaceCandidateFrontal[i];
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    int T;
    if (!partial)
      T = m_nSUPPORT_VD_FD ? 4 : 7;
    else
      T = (rc.left < 0 || rc.top < 0 || rc.right >= W || rc.bottom >= H) ? 25 : 10;
    if (mode == -2) T = 14;
    if (mode == -1) T = 5;
    bool accept = c > T;
    if (!accept) {
      bool band;
      switch (m_nPauseOrientation) {
        case 0: band = cy > (2 * H) / 3; break;
        case 1: band = cx > (2 * W) / 3; break;
        case 2: band = cy < H / 3; break;
        case 3: band = cx < W / 3; break;
        default: band = false;
      }
      // Large faces at the edge the device points to gather fewer windows.
      if (band) {
        if ((h > (9 * H) / 10 || w > (9 * W) / 10) && c > 4)
          accept = true;
        else if ((h > (8 * H) / 10 || w > (8 * W) / 10) && c > 6)
          accept = true;
      }
    }
    if (!accept) {
      if (c > 0 && mode >= 0) m_nFaceLowCandidateID[i] = 1;
      continue;
    }
    SMyRect2 r = rc;
    if (rotated) {
      InvRotate(rc, W >> 1, H >> 1, angle, &r);
      m_rcFaceCandidateFrontal[i] = r;
    }
    fd_add_face(r, m_nFaceCandidateConfidenceFrontal[i], angle, 0, c);
  }
  AcceptProfile(m_rcFaceCandidateProfileL, m_nFaceCandidateIntersectionCountProfileL,
                m_nFaceCandidateConfidenceProfileL, m_bFaceCandidateValidProfileL,
                m_nFaceCandidateCountProfileL, W, H, rotated, angle, -90);
  AcceptProfile(m_rcFaceCandidateProfileR, m_nFaceCandidateIntersectionCountProfileR,
                m_nFaceCandidateConfidenceProfileR, m_bFaceCandidateValidProfileR,
                m_nFaceCandidateCountProfileR, W, H, rotated, angle, 90);
}

extern "C" int fd_isintersectionfinal(SMyRect2 a, SMyRect2 b) {
  const int ax = (a.left + a.right) / 2, ay = (a.top + a.bottom) / 2;
  const int bx = (b.left + b.right) / 2, by = (b.top + b.bottom) / 2;
  if (b.left < ax && ax < b.right && b.top < ay && ay < b.bottom) return 1;
  if (a.left < bx && bx < a.right && a.top < by && by < a.bottom) return 1;
  return 0;
}

void fd_final() {
  for (int i = 0; i < m_nFaceCount; ++i) {
    if (!m_bFaceValid[i]) continue;
    for (int j = i + 1; j < m_nFaceCount; ++j) {
      if (!m_bFaceValid[j] || !fd_isintersectionfinal(m_rcFace[i], m_rcFace[j])) continue;
      if (m_nFaceIntersection[i] < m_nFaceIntersection[j])
        m_bFaceValid[i] = 0;
      else if (m_nFaceIntersection[i] > m_nFaceIntersection[j])
        m_bFaceValid[j] = 0;
      else if (m_nFaceConfidence[i] > m_nFaceConfidence[j])
        m_bFaceValid[i] = 0;
      else
        m_bFaceValid[j] = 0;
    }
  }
}

int fd_copy_final() {
  int n = 0;
  for (int i = 0; i < m_nFaceCount && n < FD_MAX_FACE; ++i) {
    if (!m_bFaceValid[i]) continue;
    m_rcFinalFace[n] = m_rcFace[i];
    m_nFinalFaceConfidence[n] = m_nFaceConfidence[i];
    m_nFaceFinalRIP[n] = m_nFaceRIP[i];
    m_nFaceFinalROP[n] = m_nFaceROP[i];
    ++n;
  }
  m_nFaceFinalCount = n;
  return n;
}

extern "C" int fd_where(SMyRect2* rects, int* confidences, int* angles) {
  LYNFACE_API_LOCK();
  if (m_nFaceFinalCount == 0) return 0;
  for (int i = 0; i < m_nFaceFinalCount; ++i) {
    if (rects) rects[i] = m_rcFinalFace[i];
    if (confidences) confidences[i] = m_nFinalFaceConfidence[i];
    if (angles) angles[i] = m_nFaceFinalRIP[i];
  }
  return 1;
}

extern "C" void fd_getlowcandidatebox(caFaceROI* boxes, int* confidences, int* count) {
  LYNFACE_API_LOCK();
  int n = 0;
  for (int i = 0; i < m_nFaceCandidateCountFrontal && i < FD_MAX_CAND; ++i) {
    if (m_nFaceLowCandidateID[i] != 1) continue;
    const SMyRect2& r = m_rcFaceCandidateFrontal[i];
    if (boxes) boxes[n] = caFaceROI{r.left, r.top, r.right - r.left, r.bottom - r.top};
    if (confidences) confidences[n] = m_nFaceCandidateConfidenceFrontal[i];
    ++n;
  }
  if (count) *count = n;
}

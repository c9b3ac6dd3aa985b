// Eye search inside a face box: the upper half of the box is split into two
// quarters, the right one mirrored, each scanned at several working sizes by
// the eye classifier; hits are merged into at most 15 candidates by overlap
// voting and the winner's box is refined from its better-than-average hits.
#include <cstdlib>

#include "detect/feature/ct_vote.h"
#include "detect/feature/ed_deps.h"
#include "detect/feature/ed_eye.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/detection.h"

// Finds one eye in each upper quarter of a face box and leaves the result in process-wide
// variables. FindCore crops the quarters, mirrors the right one and lets ScanQuarter run ed_scan
// over shrinking copies; each passing window is enrolled in its side's table and hit log. The
// most-voted candidate of each side is then refined from the log, which lives only during the
// search. ed_where and ed_whereBox turn the stored boxes into image coordinates, so they must
// follow a successful search and precede the next one. The C entry points hold the API lock across
// both steps.
SMyRect2 m_ed_rcEyeCandidateLeft, m_ed_rcEyeCandidateRight;
SMyRect2 m_ed_rcLeft, m_ed_rcRight;
// Exclusive limits: a working image with a side of 22 is no longer scanned.
int m_nEyeLowerW = 22, m_nEyeLowerH = 22;
int m_nSUPPORT_VD_ED = 0;

// Index k means the same candidate in all arrays of a side. Boxes are in quarter pixels, and those
// of the right side are mirrored.
SMyRect2 m_ed_rcLeftCandidate[kEdMaxCandidates];
int32_t m_nEyeLeftCandidateIntersectionCount[kEdMaxCandidates];
int32_t m_bEyeLeftCandidateValid[kEdMaxCandidates];
int32_t m_nEyeLeftCandidateConfidence[kEdMaxCandidates];
int32_t m_nEyeLeftCandidateCount;
SMyRect2 m_ed_rcRightCandidate[kEdMaxCandidates];
int32_t m_nEyeRightCandidateIntersectionCount[kEdMaxCandidates];
int32_t m_bEyeRightCandidateValid[kEdMaxCandidates];
int32_t m_nEyeRightCandidateConfidence[kEdMaxCandidates];
int32_t m_nEyeRightCandidateCount;

// The log arrays are parallel as well. They are allocated by ed_resetHitLogs and released by
// ed_freeHitLogs, so enrolling or localizing has to happen between the two.
uint16_t *m_nEyePositionLeft_Left, *m_nEyePositionLeft_Top, *m_nEyePositionLeft_Right,
    *m_nEyePositionLeft_Bottom;
uint8_t* m_nEyeClassLeft;
uint16_t* m_nEyeConfidenceLeft;
int32_t m_nEyeLeftTotal, m_nEyeLeftTotalLimit;
uint16_t *m_nEyePositionRight_Left, *m_nEyePositionRight_Top, *m_nEyePositionRight_Right,
    *m_nEyePositionRight_Bottom;
uint8_t* m_nEyeClassRight;
uint16_t* m_nEyeConfidenceRight;
int32_t m_nEyeRightTotal, m_nEyeRightTotalLimit;

// ed_find_another records its arguments here; FindCore receives the same values as parameters.
int tmp_BEST_SIZE = 36, tmp_PYRAMID_STEP = 3, tmp_MINCANDIDATE = 2, tmp_SetAnother = 0;

namespace {

ct_vote::Side LeftSide() {
  // The initialisers follow the field order of ct_vote::Side. Since the log pointers are bound by
  // reference, an allocation made through this temporary object ends up in the globals.
  return {kEdMaxCandidates, m_ed_rcLeftCandidate, m_nEyeLeftCandidateIntersectionCount,
          m_bEyeLeftCandidateValid, m_nEyeLeftCandidateConfidence, m_nEyeLeftCandidateCount,
          m_nEyePositionLeft_Left, m_nEyePositionLeft_Top, m_nEyePositionLeft_Right,
          m_nEyePositionLeft_Bottom, m_nEyeClassLeft, m_nEyeConfidenceLeft, m_nEyeLeftTotal,
          m_nEyeLeftTotalLimit};
}
ct_vote::Side RightSide() {
  return {kEdMaxCandidates, m_ed_rcRightCandidate, m_nEyeRightCandidateIntersectionCount,
          m_bEyeRightCandidateValid, m_nEyeRightCandidateConfidence, m_nEyeRightCandidateCount,
          m_nEyePositionRight_Left, m_nEyePositionRight_Top, m_nEyePositionRight_Right,
          m_nEyePositionRight_Bottom, m_nEyeClassRight, m_nEyeConfidenceRight, m_nEyeRightTotal,
          m_nEyeRightTotalLimit};
}

// Mean cost of candidate k's hits; the side's box becomes the rounded mean of
// the hits whose cost is not above that mean.
int Localize(const ct_vote::Side& s, uint8_t k, SMyRect2* chosen) {
  uint32_t n = 0, mean = 0;
  ct_vote::HitStats(s, k, &n, &mean);
  // A winner can be left without logged hits only through the merge pass'
  // relabelling; its candidate rectangle (already chosen) then stands.
  if (n == 0) return 0;
  // Costs of 100, 200 and 600 have the mean 300, so only the first two boxes are averaged. The
  // lowest cost cannot exceed the mean, so at least one hit remains.
  ct_vote::MeanBox(s, k, mean, false, chosen);
  return static_cast<int>(mean);
}

// Scans one quarter (qw x qh, already mirrored for the right side) at
// working widths start, start - step, ... while both sides stay above the
// lower limits.
void ScanQuarter(unsigned char* quarter, int qw, int qh, int start, int step, int side,
                 unsigned char* work, uint16_t* mct) {
  double ratio = static_cast<double>(qh) / qw;
  // The height follows the quarter's aspect ratio, which lets ed_scan use a single scale for both
  // axes. From 36 in steps of 3, widths 36, 33, 30, 27 and 24 are scanned if the height stays
  // above its limit.
  int w = start;
  int h = static_cast<int>(0.5 + w * ratio);
  while (w > m_nEyeLowerW && h > m_nEyeLowerH) {
    Resize_BI(quarter, qw, qh, work, w, h);
    image2MCT9_1(work, w, h, mct);
    ed_scan(w, h, qw, qh, mct, side);
    w -= step;
    h = static_cast<int>(0.5 + w * ratio);
  }
}

int FindCore(const unsigned char* img, int width, int height, int L, int T, int R, int B, int start,
             int step, int minVotes) {
  ed_resetCandidates();
  int fw = R - L;
  // An odd width grows by one column when the frame has room, so that both quarters match: 10..61
  // becomes 10..62 with quarters of 26. At the frame edge the right quarter stays one column
  // narrower.
  if ((fw & 1) && R < width - 1) { ++R; ++fw; }
  int hw = static_cast<int>(0.5 + fw * 0.5);
  int hh = static_cast<int>(0.5 + (B - T) * 0.5);
  int mx = L + hw, my = T + hh, rw = R - mx;
  // The quarters are stored before any early return because ed_where and ed_whereBox add their
  // origins to the chosen boxes.
  m_ed_rcEyeCandidateLeft = {L, T, mx, my};
  m_ed_rcEyeCandidateRight = {mx, T, R, my};
  // A box without room for two quarters has nothing to scan.
  if (hw <= 0 || hh <= 0 || rw <= 0 || start <= 0 || step <= 0) return 0;

  unsigned char* ql = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(hw) * hh));
  unsigned char* qr = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rw) * hh));
  // The hit logs do not exist yet at this point, so a failed crop or allocation has only the two
  // quarters to free.
  if (!ql || !qr || !Region(img, width, height, ql, L, T, mx, my) ||
      !Region(img, width, height, qr, mx, T, R, my)) {
    std::free(ql);
    std::free(qr);
    return 0;
  }
  // Mirroring lets one classifier serve both eyes. From here on, x on the right side counts
  // leftwards from R.
  FlipX(qr, rw, hh, qr);
  ed_resetHitLogs();

  // Working buffers for the largest working size of either side.
  int hmax = static_cast<int>(0.5 + start * (static_cast<double>(hh) / (hw < rw ? hw : rw)));
  // The narrower quarter gives the greater height: widths 26 and 25 with hh = 30 and start 36 give
  // 43. Later sizes are smaller, so both sides can share the buffers.
  size_t n = static_cast<size_t>(start) * (hmax > 0 ? hmax : 1);
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  uint16_t* mct = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  // If a buffer is missing, no window is enrolled, the counts stay 0 and the search ends as not
  // found after the usual cleanup.
  if (work && mct) {
    ScanQuarter(ql, hw, hh, start, step, 0, work, mct);
    ScanQuarter(qr, rw, hh, start, step, 1, work, mct);
  }
  std::free(work);
  std::free(mct);
  std::free(ql);
  std::free(qr);

  int result = 0;
  if (m_nEyeLeftCandidateCount > 0 && m_nEyeRightCandidateCount > 0) {
    int wl = ct_vote::WinnerByVotes(LeftSide());
    int wr = ct_vote::WinnerByVotes(RightSide());
    // The raw winners are stored before the vote test, so after a failed search the chosen boxes
    // may be filled although the result is 0.
    m_ed_rcLeft = m_ed_rcLeftCandidate[wl];
    m_ed_rcRight = m_ed_rcRightCandidate[wr];
    // Both sides need minVotes. The right box is refined only once the left has passed, and both
    // refinements read the hit log, so it is freed after them.
    if (m_nEyeLeftCandidateIntersectionCount[wl] >= minVotes) {
      ed_localizeLeft(static_cast<uint8_t>(wl));
      if (m_nEyeRightCandidateIntersectionCount[wr] >= minVotes) {
        ed_localizeRight(static_cast<uint8_t>(wr));
        result = 1;
      }
    }
  }
  ed_freeHitLogs();
  return result;
}

}  // namespace

void ed_resetCandidates() {
  m_ed_rcLeft = {0, 0, 0, 0};
  m_ed_rcRight = {0, 0, 0, 0};
  ct_vote::ClearTable(LeftSide());
  ct_vote::ClearTable(RightSide());
}

void ed_resetHitLogs() {
  ct_vote::ResetLog(LeftSide());
  ct_vote::ResetLog(RightSide());
}

void ed_freeHitLogs() {
  ct_vote::FreeLog(LeftSide());
  ct_vote::FreeLog(RightSide());
}

int ed_isintersection(SMyRect2 a, SMyRect2 b) { return ct_vote::Overlap(a, b); }

void ed_enrollLeft(int x, int y, int width, int height, int cost) {
  ct_vote::Enroll(LeftSide(), x, y, width, height, cost);
}
void ed_enrollRight(int x, int y, int width, int height, int cost) {
  ct_vote::Enroll(RightSide(), x, y, width, height, cost);
}
int ed_localizeLeft(uint8_t k) { return Localize(LeftSide(), k, &m_ed_rcLeft); }
int ed_localizeRight(uint8_t k) { return Localize(RightSide(), k, &m_ed_rcRight); }

void ed_scan(int w, int h, int qw, int qh, const uint16_t* mct, int side) {
  const ed_EyeClassifier* c = ed_getClassifier();
  // Scale example: a quarter 72 wide scanned at w = 36 gives s = 65536, a factor of 2, so the box
  // side is 30 and window x = 5 maps to 10.
  int s = (qw * 32768) / w;  // Q15 quarter pixels per working pixel
  int box = (kEdWindow * s) >> 15;
  int off[kEdFeatures];
  // Feature offsets depend on the row length w, so they are computed anew for each working size.
  for (int j = 0; j < kEdFeatures; ++j) off[j] = c->row[j] * w + c->col[j];
  if (h < 16 || w < 16) return;
  const int32_t* lut = c->lut;
  for (int y = 0; y <= h - 16; ++y) {
    // A width of 36 gives window positions 0..20; the 15-pixel window at 20 ends in column 34.
    for (int x = 0; x <= w - 16; ++x) {
      const uint16_t* p = mct + y * w + x;
      int f = 0, sum = 0;
      bool pass = true;
      // The feature index f runs on through the stages while the sum restarts. The enrolled cost
      // is therefore that of the last stage alone, and a sum equal to the threshold passes.
      for (int st = 0; st < kEdStages && pass; ++st) {
        sum = 0;
        int end = f + c->stageSize[st];
        // Two features per step; every stage size is even.
        for (; f + 1 < end; f += 2)
          sum += lut[f * kEdCodes + p[off[f]]] + lut[(f + 1) * kEdCodes + p[off[f + 1]]];
        if (f < end) { sum += lut[f * kEdCodes + p[off[f]]]; ++f; }
        if (sum > c->threshold[st]) pass = false;
      }
      if (!pass) continue;
      int ex = (x * s) >> 15, ey = (y * s) >> 15;
      if (side == 0)
        ed_enrollLeft(ex, ey, box, box, sum);
      else
        ed_enrollRight(ex, ey, box, box, sum);
    }
  }
}

int ed_find(const unsigned char* img, int width, int height, int left, int top, int right, int bottom,
            int mode) {
  m_nSUPPORT_VD_ED = mode;
  tmp_SetAnother = 0;
  // Mode 1 starts with a larger working image, where the 15-pixel window covers 15/42 of the
  // quarter width instead of 15/36, so it also finds smaller eyes, but it asks for 9 votes instead
  // of 2.
  return FindCore(img, width, height, left, top, right, bottom, mode == 1 ? 42 : 36, 3,
                  mode == 1 ? 9 : 2);
}

int ed_find_another(const unsigned char* img, int width, int height, int left, int top, int right,
                    int bottom, int startWidth, int widthStep, int minVotes) {
  m_nSUPPORT_VD_ED = 0;
  tmp_BEST_SIZE = startWidth;
  tmp_PYRAMID_STEP = widthStep;
  tmp_MINCANDIDATE = minVotes;
  tmp_SetAnother = 1;
  // A start width of 22 or less scans nothing under the default limits, and a step of 0 or below
  // is turned away by FindCore; both return 0.
  return FindCore(img, width, height, left, top, right, bottom, startWidth, widthStep, minVotes);
}

int ed_where(SMyPoint2* leftEye, SMyPoint2* rightEye) {
  const SMyRect2& ql = m_ed_rcEyeCandidateLeft;
  const SMyRect2& qr = m_ed_rcEyeCandidateRight;
  leftEye->x = ql.left + m_ed_rcLeft.left + ((m_ed_rcLeft.right - m_ed_rcLeft.left) >> 1);
  leftEye->y = ql.top + m_ed_rcLeft.top + ((m_ed_rcLeft.bottom - m_ed_rcLeft.top) >> 1);
  // Undoes the mirroring: with the quarter's right edge at 62, a box 8..18 has its centre at 13
  // and the eye at x = 49.
  rightEye->x = qr.right - (m_ed_rcRight.left + ((m_ed_rcRight.right - m_ed_rcRight.left) >> 1));
  rightEye->y = qr.top + m_ed_rcRight.top + ((m_ed_rcRight.bottom - m_ed_rcRight.top) >> 1);
  return 0;
}

int ed_whereBox(SMyRect2* leftBox, SMyRect2* rightBox) {
  // For the right eye the edges swap as well: 8..18 in a quarter ending at 62 becomes 44..54.
  const SMyRect2& ql = m_ed_rcEyeCandidateLeft;
  const SMyRect2& qr = m_ed_rcEyeCandidateRight;
  *leftBox = {ql.left + m_ed_rcLeft.left, ql.top + m_ed_rcLeft.top, ql.left + m_ed_rcLeft.right,
              ql.top + m_ed_rcLeft.bottom};
  *rightBox = {qr.right - m_ed_rcRight.right, qr.top + m_ed_rcRight.top,
               qr.right - m_ed_rcRight.left, qr.top + m_ed_rcRight.bottom};
  return 0;
}

extern "C" int caIF_RunEyeDetection_MCT(const unsigned char* plane, int width, int height,
                                        int faceIndex, FaceEngineInfo* info) {
  // Held until return, because ed_where reads the variables that ed_find has just written.
  LYNFACE_API_LOCK();
  const caFaceROI& f = info->prcFace[faceIndex];
  int left = f.x, top = f.y, right = f.x + f.width, bottom = f.y + f.height;
  caEyeROI& eye = info->pEye[faceIndex];
  // The far edges must stay below the frame size, so a box that ends exactly at the width or
  // height is refused. The eye entry is zeroed to keep no result from an earlier call.
  if (left < 0 || right >= width || top < 0 || bottom >= height) {
    eye = {0, 0, 0, 0};
    info->pbEyeFound[faceIndex] = 0;
    return 0;
  }
  LOGD("caIF_RunEyeDetection_MCT : Eye Detection Start width %d, height %d, rcFace %d %d %d %d",
       width, height, left, right, top, bottom);
  int r = ed_find(plane, width, height, left, top, right, bottom, 0);
  LOGD("caIF_RunEyeDetection_MCT : Eye Detection End %d", r);
  if (r) {
    SMyPoint2 l, rt;
    ed_where(&l, &rt);
    eye = {l.x, l.y, rt.x, rt.y};
    info->pbEyeFound[faceIndex] = 1;
    return 1;
  }
  eye = {0, 0, 0, 0};
  info->pbEyeFound[faceIndex] = 0;
  return 0;
}

extern "C" int caIF_FindEyes_GC(const unsigned char* plane, int width, int height, FaceEngineInfo* info,
                                int useRegion) {
  // caIF_RunEyeDetection_MCT takes this lock again on the same thread, so it must allow nesting.
  LYNFACE_API_LOCK();
  gc_caIF_RunFaceDetection(plane, width, height, info, useRegion);
  int withEyes = 0;
  for (int i = 0; i < info->nFaceNum; ++i) {
    caIF_RunEyeDetection_MCT(plane, width, height, i, info);
    if (info->pbEyeFound[i]) ++withEyes;
  }
  // No faces also gives 1, since 0 equals 0; callers need nFaceNum to tell the cases apart.
  return withEyes == info->nFaceNum ? 1 : 0;
}

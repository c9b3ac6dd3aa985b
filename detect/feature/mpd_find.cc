// Mouth-corner search: a mouth rectangle on the normalised face is split into
// halves, the right one mirrored, each scanned at four working sizes by the
// corner classifier; hits are merged into at most 10 candidates per side, the
// cheapest wins and its box is refined from the hits below its mean cost.
#include <cstdlib>
#include <cstring>

#include "detect/feature/ed_deps.h"
#include "engine/api_lock.h"
#include "detect/feature/ct_vote.h"
#include "detect/feature/mpd_corner.h"

// The two halves of the searched box, in the coordinates of the plane handed to the search. They
// hold the origins that mpd_where and mpd_whereBox need to turn a side's result back into plane
// coordinates.
SMyRect2 m_mpd_rcMouthPointCandidateLeft, m_mpd_rcMouthPointCandidateRight;
// The result boxes, relative to their own half; the right one is measured in the mirrored half, so
// its x runs leftwards from the half's right edge.
SMyRect2 m_mpd_rcLeft, m_mpd_rcRight;
// Exclusive lower limits: a working image is scanned only while both its sides are at least 16.
int m_nMouthPointLowerW = 15, m_nMouthPointLowerH = 15;

// Candidate tables, one set per side: the entries at one index of the four arrays describe the
// same candidate, and the count tells how many are in use.
SMyRect2 m_mpd_rcLeftCandidate[kMpdMaxCandidates];
int32_t m_nMouthPointLeftCandidateIntersectionCount[kMpdMaxCandidates];
int32_t m_bMouthPointLeftCandidateValid[kMpdMaxCandidates];
int32_t m_nMouthPointLeftCandidateConfidence[kMpdMaxCandidates];
int32_t m_nMouthPointLeftCandidateCount;
SMyRect2 m_mpd_rcRightCandidate[kMpdMaxCandidates];
int32_t m_nMouthPointRightCandidateIntersectionCount[kMpdMaxCandidates];
int32_t m_bMouthPointRightCandidateValid[kMpdMaxCandidates];
int32_t m_nMouthPointRightCandidateConfidence[kMpdMaxCandidates];
int32_t m_nMouthPointRightCandidateCount;

// Hit logs, one set per side, again parallel arrays. Localisation reads them after the scan, so
// they must outlive the choice of the winner.
uint16_t *m_nMouthPointPositionLeft_Left, *m_nMouthPointPositionLeft_Top,
    *m_nMouthPointPositionLeft_Right, *m_nMouthPointPositionLeft_Bottom;
uint8_t* m_nMouthPointClassLeft;
uint16_t* m_nMouthPointConfidenceLeft;
int32_t m_nMouthPointLeftTotal, m_nMouthPointLeftTotalLimit;
uint16_t *m_nMouthPointPositionRight_Left, *m_nMouthPointPositionRight_Top,
    *m_nMouthPointPositionRight_Right, *m_nMouthPointPositionRight_Bottom;
uint8_t* m_nMouthPointClassRight;
uint16_t* m_nMouthPointConfidenceRight;
int32_t m_nMouthPointRightTotal, m_nMouthPointRightTotalLimit;

namespace {

constexpr int kStartWidth = 30;
constexpr int kWidthStep = 4;
// Fixed corner search boxes on the normalised face (left, top, right,
// bottom) of the two direct entry points.
constexpr SMyRect2 kPointBox = {30, 70, 109, 100};
// Same 79 x 30 size as the box above, five rows lower.
constexpr SMyRect2 kPointBoxAlign = {30, 75, 109, 105};

// Binds the left side's globals in the order of the members of ct_vote::Side, so that one set of
// voting routines serves both sides. The order here and in RightSide must stay in step with that
// struct.
ct_vote::Side LeftSide() {
  return {kMpdMaxCandidates,
          m_mpd_rcLeftCandidate,
          m_nMouthPointLeftCandidateIntersectionCount,
          m_bMouthPointLeftCandidateValid,
          m_nMouthPointLeftCandidateConfidence,
          m_nMouthPointLeftCandidateCount,
          m_nMouthPointPositionLeft_Left,
          m_nMouthPointPositionLeft_Top,
          m_nMouthPointPositionLeft_Right,
          m_nMouthPointPositionLeft_Bottom,
          m_nMouthPointClassLeft,
          m_nMouthPointConfidenceLeft,
          m_nMouthPointLeftTotal,
          m_nMouthPointLeftTotalLimit};
}

ct_vote::Side RightSide() {
  return {kMpdMaxCandidates,
          m_mpd_rcRightCandidate,
          m_nMouthPointRightCandidateIntersectionCount,
          m_bMouthPointRightCandidateValid,
          m_nMouthPointRightCandidateConfidence,
          m_nMouthPointRightCandidateCount,
          m_nMouthPointPositionRight_Left,
          m_nMouthPointPositionRight_Top,
          m_nMouthPointPositionRight_Right,
          m_nMouthPointPositionRight_Bottom,
          m_nMouthPointClassRight,
          m_nMouthPointConfidenceRight,
          m_nMouthPointRightTotal,
          m_nMouthPointRightTotalLimit};
}

// Averages only the hits of candidate k that cost strictly less than their mean. A lone hit, or
// hits of equal cost, leave none below the mean, so such a candidate ends with a cleared box and
// 0.
int Localize(const ct_vote::Side& s, uint8_t k, SMyRect2* box) {
  uint32_t n, mean;
  ct_vote::HitStats(s, k, &n, &mean);
  if (n == 0 || ct_vote::MeanBox(s, k, mean, true, box) == 0) {
    *box = {0, 0, 0, 0};
    return 0;
  }
  return 1;
}

// Scans one half (hw x bh, already mirrored for the right side) at working
// widths 30, 26, 22, 18 while both sides of the working image stay above 15.
void ScanHalf(const unsigned char* half, int hw, int bh, int side) {
  // hw must be positive here, which the callers check. The ratio is taken once from the unscaled
  // half, so rounding of h does not build up from one scale to the next.
  const double ratio = static_cast<double>(bh) / hw;
  int w = kStartWidth;
  int h = static_cast<int>(0.5 + w * ratio);
  // Tested before allocating. A 40 x 20 half gives h = 15 at width 30 and is not scanned at all.
  if (!(w > m_nMouthPointLowerW && h > m_nMouthPointLowerH)) return;
  // Sized for the first and largest scale; the smaller ones reuse the same two buffers.
  const size_t n = static_cast<size_t>(w) * h;
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  uint16_t* mct = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  // A failed allocation just skips the scan: the side then gains no candidates and the search
  // reports failure.
  if (work && mct) {
    while (w > m_nMouthPointLowerW && h > m_nMouthPointLowerH) {
      // Each scale is resampled from the half itself, not from the previous working image. For a
      // 40 x 30 half the sizes are 30 x 23, 26 x 20 and 22 x 17; 18 x 14 is too low and ends the
      // loop.
      Resize_BI(half, hw, bh, work, w, h);
      image2MCT9_1(work, w, h, mct);
      mpd_scan(w, h, hw, bh, mct, side);
      w -= kWidthStep;
      h = static_cast<int>(0.5 + w * ratio);
    }
  }
  std::free(work);
  std::free(mct);
}

// Copies [r] of the plane (mirrored when asked) and scans it as `side`.
bool CopyAndScan(const unsigned char* img, int width, int height, const SMyRect2& r, bool mirror,
                 int side) {
  // right and bottom are exclusive, so an empty or inverted box is refused before any allocation.
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  unsigned char* p = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h));
  if (!p || !Region(img, width, height, p, r.left, r.top, r.right, r.bottom)) {
    std::free(p);
    return false;
  }
  if (mirror) FlipX(p, w, h, p);
  ScanHalf(p, w, h, side);
  std::free(p);
  return true;
}

// The side's winner: -1 without candidates or votes, else its localisation
// (1, or 0 when no hit was below the mean cost).
int ChooseLeft() {
  // Callers must test for 1 and not for non-zero, since -1 also means failure. mpd_find uses the
  // difference to skip the right side when the left has no usable winner.
  if (m_nMouthPointLeftCandidateCount <= 0) return -1;
  const int w = ct_vote::WinnerByCost(LeftSide());
  // The unrefined box is stored first. It stays if the vote check below fails; otherwise
  // localisation replaces or clears it.
  m_mpd_rcLeft = m_mpd_rcLeftCandidate[w];
  if (m_nMouthPointLeftCandidateIntersectionCount[w] < 1) return -1;
  return mpd_localizeLeft(static_cast<uint8_t>(w));
}

// The same choice for the right side; the box stays in mirrored coordinates until mpd_where or
// mpd_whereBox undoes the flip.
int ChooseRight() {
  if (m_nMouthPointRightCandidateCount <= 0) return -1;
  const int w = ct_vote::WinnerByCost(RightSide());
  m_mpd_rcRight = m_mpd_rcRightCandidate[w];
  if (m_nMouthPointRightCandidateIntersectionCount[w] < 1) return -1;
  return mpd_localizeRight(static_cast<uint8_t>(w));
}

// Reads the result through the global boxes, so it must follow a successful mpd_find with no other
// search between. eyes must be the pair the face was normalised with, or the corners land
// elsewhere in the image.
bool StoreCorners(FaceEngineInfo* info, int f, const caEyeROI& eyes, caEyeROI* normCorners) {
  SMyPoint2 l, r, il, ir;
  mpd_where(&l, &r);
  if (normCorners) *normCorners = {l.x, l.y, r.x, r.y};
  mpd_convert_pre_2_origin2(l.x, l.y, &il, r.x, r.y, &ir, eyes);
  info->pMouthCorner[f] = {il.x, il.y, ir.x, ir.y};
  return true;
}

}  // namespace

// Clears both sides, even when a one-side search calls it: mpd_findright after mpd_findleft wipes
// the left result, so read that one first.
void mpd_resetCandidates() {
  m_mpd_rcLeft = {0, 0, 0, 0};
  m_mpd_rcRight = {0, 0, 0, 0};
  ct_vote::ClearTable(LeftSide());
  ct_vote::ClearTable(RightSide());
}

void mpd_resetHitLogs() {
  ct_vote::ResetLog(LeftSide());
  ct_vote::ResetLog(RightSide());
}

// Call only after localisation, which needs the logged hits. mpd_where still works afterwards
// because it reads just the boxes.
void mpd_freeHitLogs() {
  ct_vote::FreeLog(LeftSide());
  ct_vote::FreeLog(RightSide());
}

int mpd_isintersection(SMyRect2 a, SMyRect2 b) { return ct_vote::Overlap(a, b); }

// x, y and the size are in pixels of the unscaled half, not of the working image, so hits from
// different scales can be merged.
void mpd_enrollLeft(int x, int y, int width, int height, int cost) {
  ct_vote::Enroll(LeftSide(), x, y, width, height, cost);
}
void mpd_enrollRight(int x, int y, int width, int height, int cost) {
  ct_vote::Enroll(RightSide(), x, y, width, height, cost);
}
int mpd_localizeLeft(uint8_t k) { return Localize(LeftSide(), k, &m_mpd_rcLeft); }
int mpd_localizeRight(uint8_t k) { return Localize(RightSide(), k, &m_mpd_rcRight); }

// Slides the 13 x 13 window over a w x h code image and enrols each window that passes all stages.
// mct holds w codes per row, and each code must be below kMpdCodes because it indexes the cost
// table directly.
void mpd_scan(int w, int h, int hw, int hh, const uint16_t* mct, int side) {
  (void)hh;  // one scale for both axes
  const mpd_CornerClassifier* c = mpd_getClassifier();
  if (!c || w <= 0) return;
  // Working pixels to half pixels. With hw = 40 and w = 30, s = 43690 and a hit is 17 pixels wide;
  // a window at x = 16 starts at column 21.
  const int s = static_cast<int>((static_cast<int64_t>(hw) * 32768) / w);  // Q15
  const int hit = static_cast<int>((static_cast<int64_t>(kMpdWindow) * s) >> 15);
  // The smallest image is 14 x 14, one more than the window. The loops below stop at h - 14 and w
  // - 14, so the window never covers the last row or column.
  if (h < 14 || w <= 13) return;
  int off[kMpdFeatures];
  // Feature positions as offsets from the window's top-left code, valid for this w only: row 2,
  // column 5 at w = 30 gives 65.
  for (int j = 0; j < kMpdFeatures; ++j) off[j] = c->row[j] * w + c->col[j];
  const int32_t* lut = c->lut;
  for (int y = 0; y <= h - 14; ++y) {
    for (int x = 0; x <= w - 14; ++x) {
      const uint16_t* p = mct + y * w + x;
      int f = 0, sum = 0;
      bool pass = true;
      // f runs on across the stages (0 to 21, 22 to 61, 62 to 131) while sum restarts, so an
      // accepted window's cost is the sum of the last stage alone.
      for (int st = 0; st < kMpdStages && pass; ++st) {
        sum = 0;
        const int end = f + c->stageSize[st];
        for (; f + 1 < end; f += 2)
          sum += lut[f * kMpdCodes + p[off[f]]] + lut[(f + 1) * kMpdCodes + p[off[f + 1]]];
        // Takes the last feature of a stage with an odd size, which the pairwise loop leaves over.
        if (f < end) { sum += lut[f * kMpdCodes + p[off[f]]]; ++f; }
        // Costs, not scores: a sum equal to the threshold still passes, and a higher one drops the
        // window without evaluating later stages.
        if (sum > c->threshold[st]) pass = false;
      }
      if (!pass) continue;
      const int ex = static_cast<int>((static_cast<int64_t>(x) * s) >> 15);
      const int ey = static_cast<int>((static_cast<int64_t>(y) * s) >> 15);
      if (side == 0)
        mpd_enrollLeft(ex, ey, hit, hit, sum);
      else
        mpd_enrollRight(ex, ey, hit, hit, sum);
    }
  }
}

int mpd_find(const unsigned char* img, int width, int height, int left, int top, int right,
             int bottom) {
  mpd_resetCandidates();
  // An odd width gives the extra column to the left half: 30 to 109 splits into 40 columns from 30
  // and 39 from 70. The halves therefore keep separate widths hw and rw throughout.
  const int hw = static_cast<int>(0.5 + (right - left) * 0.5);
  const int mx = left + hw;
  m_mpd_rcMouthPointCandidateLeft = {left, top, mx, bottom};
  m_mpd_rcMouthPointCandidateRight = {mx, top, right, bottom};
  const int bh = bottom - top, rw = right - mx;
  if (hw <= 0 || rw <= 0 || bh <= 0) return 0;
  unsigned char* ql = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(hw) * bh));
  unsigned char* qr = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rw) * bh));
  if (!ql || !qr || !Region(img, width, height, ql, left, top, mx, bottom) ||
      !Region(img, width, height, qr, mx, top, right, bottom)) {
    std::free(ql);
    std::free(qr);
    return 0;
  }
  FlipX(qr, rw, bh, qr);
  // Reset only once both halves are copied, so the early returns above have no logs to free.
  mpd_resetHitLogs();
  ScanHalf(ql, hw, bh, 0);
  ScanHalf(qr, rw, bh, 1);
  std::free(ql);
  std::free(qr);
  int result = 0;
  if (m_nMouthPointLeftCandidateCount > 0 && m_nMouthPointRightCandidateCount > 0) {
    const int l = ChooseLeft();
    // A left result of 0 still lets the right side be chosen, which fills m_mpd_rcRight, but the
    // search succeeds only when both are 1.
    const int r = l >= 0 ? ChooseRight() : -1;
    result = (l == 1 && r == 1) ? 1 : 0;
  }
  mpd_freeHitLogs();
  return result;
}

// Uses the left log alone and treats the whole box as the left half, so mpd_where gives a
// meaningful left corner afterwards but no right one.
int mpd_findleft(const unsigned char* img, int width, int height, int left, int top, int right,
                 int bottom) {
  mpd_resetCandidates();
  const SMyRect2 box = {left, top, right, bottom};
  m_mpd_rcMouthPointCandidateLeft = box;
  ct_vote::ResetLog(LeftSide());
  int result = 0;
  if (CopyAndScan(img, width, height, box, false, 0)) result = ChooseLeft() == 1;
  ct_vote::FreeLog(LeftSide());
  return result;
}

int mpd_findright(const unsigned char* img, int width, int height, int left, int top, int right,
                  int bottom) {
  mpd_resetCandidates();
  const SMyRect2 box = {left, top, right, bottom};
  m_mpd_rcMouthPointCandidateRight = box;
  ct_vote::ResetLog(RightSide());
  int result = 0;
  if (CopyAndScan(img, width, height, box, true, 1)) result = ChooseRight() == 1;
  ct_vote::FreeLog(RightSide());
  return result;
}

// Centre of each result box in plane coordinates. On the right the centre is subtracted from the
// half's right edge to undo the mirroring: a box from 10 to 27 in a half ending at 109 gives 18,
// hence x = 91.
int mpd_where(SMyPoint2* leftCorner, SMyPoint2* rightCorner) {
  const SMyRect2& hl = m_mpd_rcMouthPointCandidateLeft;
  const SMyRect2& hr = m_mpd_rcMouthPointCandidateRight;
  const SMyRect2& l = m_mpd_rcLeft;
  const SMyRect2& r = m_mpd_rcRight;
  leftCorner->x = hl.left + l.left + ((l.right - l.left) >> 1);
  leftCorner->y = hl.top + l.top + ((l.bottom - l.top) >> 1);
  rightCorner->x = hr.right - (r.left + ((r.right - r.left) >> 1));
  rightCorner->y = hr.top + r.top + ((r.bottom - r.top) >> 1);
  return 0;
}

// Mirroring swaps the edges, so the right box's left comes from the mirrored right: 10 to 27 in a
// half ending at 109 becomes 82 to 99.
int mpd_whereBox(SMyRect2* leftBox, SMyRect2* rightBox) {
  const SMyRect2& hl = m_mpd_rcMouthPointCandidateLeft;
  const SMyRect2& hr = m_mpd_rcMouthPointCandidateRight;
  *leftBox = {hl.left + m_mpd_rcLeft.left, hl.top + m_mpd_rcLeft.top, hl.left + m_mpd_rcLeft.right,
              hl.top + m_mpd_rcLeft.bottom};
  *rightBox = {hr.right - m_mpd_rcRight.right, hr.top + m_mpd_rcRight.top,
               hr.right - m_mpd_rcRight.left, hr.top + m_mpd_rcRight.bottom};
  return 0;
}

extern "C" int caIF_RunMouthDetection(int width, int height, const unsigned char* normalized,
                                      int faceIndex, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caFaceROI nr = {0, 0, 0, 0};
  caIF_RunMouthRectDetectionAlign(width, height, normalized, faceIndex, info, 0, &nr);
  // Read after the rectangle detection above. On this early return pMouthCorner is not written
  // here, unlike after a failed corner search.
  const caFaceROI& m = info->prcMouth[faceIndex];
  if (m.x < 1 || m.y < 1) return 0;
  if (!mpd_find(normalized, kMpdNormSize, kMpdNormSize, nr.x, nr.y, nr.x + nr.width,
                nr.y + nr.height)) {
    info->pMouthCorner[faceIndex] = {0, 0, 0, 0};
    return 0;
  }
  StoreCorners(info, faceIndex, info->pEye[faceIndex], nullptr);
  return 1;
}

// Overwrites the top-left of plane with the normalised face, so a caller that still needs the
// image must keep a copy.
extern "C" int caIF_RunMouthPointDetection(unsigned char* plane, int width, int height,
                                           int faceIndex, caEyeROI* normEyes,
                                           caEyeROI* normCorners, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  unsigned char* norm = static_cast<unsigned char*>(std::malloc(kMpdNormSize * kMpdNormSize));
  if (!norm) {
    info->pMouthCorner[faceIndex] = {0, 0, 0, 0};
    return 0;
  }
  // A local copy, because normalisation moves rightX by 1 when both eyes share x. The adjusted
  // pair is also used to convert the corners back, while info->pEye stays unchanged.
  caEyeROI eyes = info->pEye[faceIndex];
  mpd_compen_geometry_pre(plane, width, height, norm, &eyes);
  // The normalised face is shown in the plane's top-left corner, clipped to
  // the plane.
  const int cw = width < kMpdNormSize ? width : kMpdNormSize;
  const int ch = height < kMpdNormSize ? height : kMpdNormSize;
  // Must come after the resampling, which reads the same plane.
  for (int y = 0; y < ch; ++y)
    std::memcpy(plane + static_cast<size_t>(y) * width, norm + y * kMpdNormSize,
                static_cast<size_t>(cw > 0 ? cw : 0));
  // Written whether or not a mouth is found, whereas normCorners is filled only on success.
  if (normEyes) *normEyes = {kMpdLeftEyeX, kMpdEyeY, kMpdRightEyeX, kMpdEyeY};
  const int found = mpd_find(norm, kMpdNormSize, kMpdNormSize, kPointBox.left, kPointBox.top,
                             kPointBox.right, kPointBox.bottom);
  if (found)
    StoreCorners(info, faceIndex, eyes, normCorners);
  else
    info->pMouthCorner[faceIndex] = {0, 0, 0, 0};
  std::free(norm);
  return found ? 1 : 0;
}

extern "C" int caIF_RunMouthPointDetectionAlign(int width, int height,
                                                const unsigned char* normalized, int faceIndex,
                                                FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  (void)width;
  (void)height;
  // The search box is fixed, so normalized must be a full 140 x 140 face, whatever width and
  // height say.
  if (!mpd_find(normalized, kMpdNormSize, kMpdNormSize, kPointBoxAlign.left, kPointBoxAlign.top,
                kPointBoxAlign.right, kPointBoxAlign.bottom)) {
    info->pMouthCorner[faceIndex] = {0, 0, 0, 0};
    return 0;
  }
  StoreCorners(info, faceIndex, info->pEye[faceIndex], nullptr);
  return 1;
}

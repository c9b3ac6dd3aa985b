// Mouth search: the lower part of a face box is scanned at four working sizes
// by the mouth classifier; hits are merged into at most 10 candidates by
// overlap voting, the cheapest candidate wins and its box is refined from its
// better-than-average hits.
#include <cstdlib>
#include <cstring>

#include "detect/feature/ed_deps.h"
#include "engine/api_lock.h"
#include "detect/feature/md_mouth.h"
#include "detect/feature/ct_vote.h"
#include "detect/feature/mpd_corner.h"

// Cuts the lower part out of a face box, scans it at shrinking sizes and hands each passing window
// to the shared voting code, which gathers hits into candidates. The cheapest candidate becomes
// the chosen box, is refined from the hit log and stays in globals, from which the readers convert
// it to image coordinates. The exported entries hold the API lock across search and read-out,
// since another search would overwrite that state. They store the result in the face's mouth
// slots, or clear those slots on failure.
SMyRect2 m_md_rcMouthCandidate;
SMyRect2 m_md_rcMouth;
// Exclusive bounds: a working image must be wider than 22 and taller than 13 to be scanned.
int m_nMouthLowerW = 22, m_nMouthLowerH = 13;

// Parallel arrays: one index names the same candidate in all four, and m_nMouthCandidateCount
// tells how many are in use.
SMyRect2 m_md_rcCandidate[kMdMaxCandidates];
int32_t m_nMouthCandidateIntersectionCount[kMdMaxCandidates];
int32_t m_bMouthCandidateValid[kMdMaxCandidates];
int32_t m_nMouthCandidateConfidence[kMdMaxCandidates];
int32_t m_nMouthCandidateCount;

// Parallel arrays with one entry per hit. They are usable only between md_resetHitLog and
// md_freeHitLog, which md_find calls around the scan and the refinement.
uint16_t *m_nMouthPosition_Left, *m_nMouthPosition_Top, *m_nMouthPosition_Right,
    *m_nMouthPosition_Bottom;
uint8_t* m_nMouthClass;
uint16_t* m_nMouthConfidence;
int32_t m_nMouthTotal, m_nMouthTotalLimit;

namespace {

constexpr int kStartWidth = 33;
constexpr int kWidthStep = 3;
// 1/59 in single precision: image pixels per normalised pixel are the eye
// distance times this (the normalised eye distance is 59).
constexpr float kInvNormEyeDistance = 0.016949153f;

// Hands the mouth detector's globals to the shared voting code. The initialiser is positional, so
// its order must match ct_vote::Side.
ct_vote::Side MouthSide() {
  return {kMdMaxCandidates,        m_md_rcCandidate,      m_nMouthCandidateIntersectionCount,
          m_bMouthCandidateValid,  m_nMouthCandidateConfidence, m_nMouthCandidateCount,
          m_nMouthPosition_Left,   m_nMouthPosition_Top,  m_nMouthPosition_Right,
          m_nMouthPosition_Bottom, m_nMouthClass,         m_nMouthConfidence,
          m_nMouthTotal,           m_nMouthTotalLimit};
}

// Wipes the corners as well as the box and the centre, so none of them survives from an earlier
// face. A successful search leaves pMouthCorner as it was.
void ClearMouthEntries(FaceEngineInfo* info, int f) {
  info->prcMouth[f] = {0, 0, 0, 0};
  info->pMouthCorner[f] = {0, 0, 0, 0};
  info->pptMouth[f] = {0, 0};
}

}  // namespace

void md_resetCandidates() {
  m_md_rcMouth = {0, 0, 0, 0};
  ct_vote::ClearTable(MouthSide());
}

void md_resetHitLog() { ct_vote::ResetLog(MouthSide()); }
void md_freeHitLog() { ct_vote::FreeLog(MouthSide()); }

int md_isintersection(SMyRect2 a, SMyRect2 b) { return ct_vote::Overlap(a, b); }

void md_enroll(int x, int y, int width, int height, int cost) {
  ct_vote::Enroll(MouthSide(), x, y, width, height, cost);
}

// Needs the hit log, so it must run before md_freeHitLog. Returns the mean cost, or 0 when no hits
// were logged.
int md_localize(uint8_t k) {
  uint32_t n, mean;
  ct_vote::HitStats(MouthSide(), k, &n, &mean);
  // A candidate without logged hits keeps the rectangle already chosen.
  if (n == 0) return 0;
  ct_vote::MeanBox(MouthSide(), k, mean, false, &m_md_rcMouth);
  return static_cast<int>(mean);
}

void md_scan(int w, int h, int rw, int rh, const uint16_t* mct) {
  (void)rh;  // one scale for both axes
  const md_MouthClassifier* c = md_getClassifier();
  if (!c || w <= 0) return;
  // Scale from working pixels to region pixels with 15 fraction bits. A region 90 wide scanned at
  // 33 gives 89367, about 2.73, so the 15 x 9 window becomes a 40 x 24 hit.
  const int s = static_cast<int>((static_cast<int64_t>(rw) * 32768) / w);  // Q15
  const int hitW = static_cast<int>((static_cast<int64_t>(kMdWindowW) * s) >> 15);
  const int hitH = static_cast<int>((static_cast<int64_t>(kMdWindowH) * s) >> 15);
  if (h <= kMdWindowH || w <= kMdWindowW) return;
  int off[kMdFeatures];
  // Turns each feature's row and column into one offset for this image width, so it must be redone
  // for every working size.
  for (int j = 0; j < kMdFeatures; ++j) off[j] = c->row[j] * w + c->col[j];
  const int32_t* lut = c->lut;
  // The last window starts at h - 10 and is 9 rows high, so the bottom row is left out; the same
  // holds for the rightmost column.
  for (int y = 0; y <= h - 10; ++y) {
    for (int x = 0; x <= w - 16; ++x) {
      const uint16_t* p = mct + y * w + x;
      int f = 0, sum = 0;
      bool pass = true;
      for (int st = 0; st < kMdStages && pass; ++st) {
        // Each stage is judged on its own sum, while f runs on through the features. The cost
        // passed to md_enroll is therefore the last stage's sum alone.
        sum = 0;
        const int end = f + c->stageSize[st];
        // Two features per step; every stage size is even.
        for (; f + 1 < end; f += 2)
          sum += lut[f * kMdCodes + p[off[f]]] + lut[(f + 1) * kMdCodes + p[off[f + 1]]];
        if (f < end) { sum += lut[f * kMdCodes + p[off[f]]]; ++f; }
        // A sum equal to the threshold still passes. Most of the saving comes from here: a window
        // failing the first stage costs 10 lookups instead of 60.
        if (sum > c->threshold[st]) pass = false;
      }
      if (!pass) continue;
      md_enroll(static_cast<int>((static_cast<int64_t>(x) * s) >> 15),
                static_cast<int>((static_cast<int64_t>(y) * s) >> 15), hitW, hitH, sum);
    }
  }
}

// Every exit after the reset leaves an empty candidate table or a fresh result, so an old mouth
// box is not mistaken for a new one.
int md_find(const unsigned char* img, int width, int height, int left, int top, int right,
            int bottom) {
  md_resetCandidates();
  const int fh = bottom - top;
  const int m = fh / 20;
  // Trims a twentieth of the face height from each side and adds it below the chin. A face of 100
  // x 100 at the origin gives columns 5 to 95 and rows 50 to 105.
  SMyRect2 r = {left + m, top + fh / 2, right - m, bottom + m};
  if (r.bottom >= height) r.bottom = height - 1;
  m_md_rcMouthCandidate = r;
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  if (rw <= 0 || rh <= 0) return 0;

  unsigned char* region = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rw) * rh));
  // The hit log is not allocated yet, so only the region has to be freed here.
  if (!region || !Region(img, width, height, region, r.left, r.top, r.right, r.bottom)) {
    std::free(region);
    return 0;
  }
  md_resetHitLog();

  const double ratio = static_cast<double>(rh) / rw;
  int w = kStartWidth;
  int h = static_cast<int>(0.5 + w * ratio);
  // Sized for the first and largest working image; the smaller ones reuse the same buffers.
  const size_t n = static_cast<size_t>(w) * (h > 0 ? h : 1);
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  uint16_t* mct = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  if (work && mct) {
    // Flat regions get fewer than four sizes. The 140 x 140 face gives a 126 x 69 region, scanned
    // at 33 x 18, 30 x 16 and 27 x 15; 24 x 13 is too low.
    while (w > m_nMouthLowerW && h > m_nMouthLowerH) {
      Resize_BI(region, rw, rh, work, w, h);
      image2MCT9_1(work, w, h, mct);
      md_scan(w, h, rw, rh, mct);
      w -= kWidthStep;
      h = static_cast<int>(0.5 + w * ratio);
    }
  }
  std::free(work);
  std::free(mct);
  std::free(region);

  int result = 0;
  if (m_nMouthCandidateCount > 0) {
    const int win = ct_vote::WinnerByCost(MouthSide());
    // Set before refinement, because md_localize leaves this box in place when the candidate has
    // no logged hits.
    m_md_rcMouth = m_md_rcCandidate[win];
    if (m_nMouthCandidateIntersectionCount[win] >= 1) {
      md_localize(static_cast<uint8_t>(win));
      result = 1;
    }
  }
  md_freeHitLog();
  return result;
}

// Valid only after md_find returned 1. The box is relative to the search region, so the region's
// origin is added: origin 5 and box 20..60 give centre 45.
int md_where(SMyPoint2* centre) {
  const SMyRect2& g = m_md_rcMouthCandidate;
  const SMyRect2& b = m_md_rcMouth;
  centre->x = g.left + b.left + ((b.right - b.left) >> 1);
  centre->y = g.top + b.top + ((b.bottom - b.top) >> 1);
  return 0;
}

int md_whereBox(SMyRect2* box) {
  const SMyRect2& g = m_md_rcMouthCandidate;
  const SMyRect2& b = m_md_rcMouth;
  *box = {g.left + b.left, g.top + b.top, g.left + b.right, g.top + b.bottom};
  return 0;
}

// Returns 64 when a mouth was stored and 5 when none was found.
extern "C" int caIF_RunMouthRectDetection(const unsigned char* plane, int width, int height,
                                          int faceIndex, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  const caFaceROI f = info->prcFace[faceIndex];
  if (!md_find(plane, width, height, f.x, f.y, f.x + f.width, f.y + f.height)) {
    ClearMouthEntries(info, faceIndex);
    return 5;
  }
  SMyRect2 b;
  md_whereBox(&b);
  info->prcMouth[faceIndex] = {b.left, b.top, b.right - b.left, b.bottom - b.top};
  info->pptMouth[faceIndex] = {(b.left + b.right) >> 1, (b.top + b.bottom) >> 1};
  return 64;
}

// Mode 0 searches the normalised face and maps the result back through the eyes. Other modes never
// read the image. normalizedRect may be null and is written only after a successful search.
extern "C" int caIF_RunMouthRectDetectionAlign(int width, int height,
                                               const unsigned char* normalized, int faceIndex,
                                               FaceEngineInfo* info, int mode,
                                               caFaceROI* normalizedRect) {
  LYNFACE_API_LOCK();
  (void)width;
  (void)height;
  const caEyeROI eyes = info->pEye[faceIndex];
  if (mode != 0) {
    // Placed from the eyes alone: the normalised mouth point, a box half the
    // eye distance wide and a quarter high (turned for faces on their side).
    SMyPoint2 c;
    mpd_convert_pre_2_origin3(70, 90, &c, eyes);
    info->pptMouth[faceIndex] = c;
    const int angle = info->pnAngle ? info->pnAngle[faceIndex] : 0;
    int w, h;
    // With the face on its side the eyes differ mainly in y, so that difference gives the size,
    // and width and height swap roles.
    if (angle == 90 || angle == 270) {
      w = static_cast<int>(0.25 * (eyes.rightY - eyes.leftY));
      h = static_cast<int>(0.5 * (eyes.rightY - eyes.leftY));
    } else {
      w = static_cast<int>(0.5 * (eyes.rightX - eyes.leftX));
      h = static_cast<int>(0.25 * (eyes.rightX - eyes.leftX));
    }
    // The box is centred on the converted point: eyes 60 apart in x give 30 x 15.
    info->prcMouth[faceIndex] = {c.x - w / 2, c.y - h / 2, w, h};
    return 64;
  }
  if (!md_find(normalized, kMpdNormSize, kMpdNormSize, 0, 0, kMpdNormSize, kMpdNormSize)) {
    ClearMouthEntries(info, faceIndex);
    return 5;
  }
  SMyRect2 b;
  md_whereBox(&b);
  if (normalizedRect) *normalizedRect = {b.left, b.top, b.right - b.left, b.bottom - b.top};
  SMyPoint2 centre, corner;
  mpd_convert_pre_2_origin3((b.left + b.right) >> 1, (b.top + b.bottom) >> 1, &centre, eyes);
  mpd_convert_pre_2_origin3(b.left, b.top, &corner, eyes);
  // Only the corner and the centre go through the eye mapping; the box stays upright and is merely
  // scaled. Eyes 118 apart in x give a factor of about 2.
  const float k = static_cast<float>(eyes.rightX - eyes.leftX) * kInvNormEyeDistance;
  info->pptMouth[faceIndex] = centre;
  info->prcMouth[faceIndex] = {corner.x, corner.y,
                               static_cast<int>(static_cast<float>(b.right - b.left) * k),
                               static_cast<int>(static_cast<float>(b.bottom - b.top) * k)};
  return 64;
}

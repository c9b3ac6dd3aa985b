// Eye search where no reliable face box exists (gaze presence, partial-face
// tracking): more working sizes, one side or both, each side's winner by
// cost, each eye reported on its own, then pixel checks of every eye box.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "detect/feature/ed_deps.h"
#include "detect/feature/ed_eye.h"
#include "engine/api_lock.h"
#include "engine/log.h"

// Searches the upper half of a box for eyes by splitting it into two quarters, mirroring the right
// one so both pass through the same scan, and taking the cheapest candidate on each side. Leye and
// Reye record which sides reached the vote threshold in the latest search; points and boxes are
// read from this shared state, so they must be fetched before the next search. The whole-frame
// entry walks such a box over a reduced frame until the pixel check accepts a position, then
// scales the points back. Smaller helpers derive a search box from known eyes, grade the face size
// and mark the eyes.
int Leye = 0, Reye = 0;
int m_nEyeLowerW_IRS = 18, m_nEyeLowerH_IRS = 18;

namespace {

// Working widths 45, 42, ... down to 18 (inclusive) on one quarter.
void ScanQuarterIRS(unsigned char* quarter, int qw, int qh, int side, const char* what,
                    unsigned char* work, uint16_t* mct) {
  double ratio = static_cast<double>(qh) / qw;
  int w = 45;
  int h = static_cast<int>(0.5 + 45 * ratio);
  // The height follows the quarter's shape, so a flat quarter drops out at once: 100 x 30 gives 45
  // x 14, below the minimum of 18 rows.
  if (h < m_nEyeLowerH_IRS) return;
  do {
    LOGD("ed_find_IRS : Resize_BI %s EYE W %d, H %d, RW %d, RH%d", what, qw, qh, w, h);
    Resize_BI(quarter, qw, qh, work, w, h);
    image2MCT9_1(work, w, h, mct);
    ed_scan(w, h, qw, qh, mct, side);
    w -= 3;
    // The next size is tested after the step, so 18 itself is still scanned. An 80 x 60 quarter
    // runs at widths 45 to 24, eight sizes; width 21 would give 16 rows and ends the loop.
    h = static_cast<int>(0.5 + w * ratio);
  } while (w >= m_nEyeLowerW_IRS && h >= m_nEyeLowerH_IRS);
}

// Winner by cost alone: a later valid candidate replaces the current one only
// with a strictly lower cost.
int WinnerByCost(const int32_t* valid, const int32_t* conf, int count) {
  // Needs count of at least 1: index 0 is the starting choice and comes back even if nothing beats
  // it.
  int w = 0;
  for (int i = 1; i < count; ++i)
    if (valid[i] && conf[i] < conf[w]) w = i;
  return w;
}

// Rounds up to even: 13 becomes 14, 14 stays.
inline int EvenUp(int v) { return (v + 1) & ~1; }
inline int EvenDown(int v) { return v & ~1; }

}  // namespace

// Returns 3 for both eyes, 2 for left only, 1 for right only and 0 for none or any failure. A vote
// count is written only for a side that reaches the threshold, so callers must set both counts
// beforehand.
int ed_find_IRS(int strict, const unsigned char* img, int width, int height, int L, int T, int R,
                int B, int* leftVotes, int* rightVotes, int sides, int highVotes) {
  LOGD("ed_find_IRS : %d %d %d %d", L, T, R, B);
  const int need = highVotes ? 60 : 13;
  ed_resetCandidates();
  Leye = Reye = 0;
  int hh = static_cast<int>(0.5 + (B - T) * 0.5);
  int hw = static_cast<int>(0.5 + (R - L) * 0.5);
  // The right quarter takes what the rounded half leaves: a box 101 wide splits into 51 and 50.
  int mx = L + hw, my = T + hh, rw = R - mx;
  m_ed_rcEyeCandidateLeft = {L, T, mx, my};
  m_ed_rcEyeCandidateRight = {mx, T, R, my};
  // rw needs its own test: a box one pixel wide rounds to hw 1 and leaves rw 0.
  if (hh <= 0 || hw <= 0 || rw < 1) {
    LOGD("ed_find_IRS : FALSE nEyeCandidate %d, %d, %d, %d", hw, hh, rw, hh);
    LOGE("ed_find_IRS : invalid EyeCandidate \n");
    return 0;
  }
  // 2 searches both sides, 1 the left and 0 the right; another value scans nothing and ends with
  // result 0.
  const bool doLeft = sides == 2 || sides == 1;
  const bool doRight = sides == 2 || sides == 0;

  unsigned char* ql = nullptr;
  unsigned char* qr = nullptr;
  bool ok = true;
  if (doLeft) {
    ql = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(hw) * hh));
    ok = ql && Region(img, width, height, ql, L, T, mx, my);
  }
  if (ok && doRight) {
    qr = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rw) * hh));
    ok = qr && Region(img, width, height, qr, mx, T, R, my);
  }
  if (!ok) {
    std::free(ql);
    std::free(qr);
    return 0;
  }
  // Mirrored in place, so right-side candidates are measured from the quarter's right edge until
  // ed_whereBox_IRS turns them back.
  if (doRight) FlipX(qr, rw, hh, qr);
  ed_resetHitLogs();

  int narrow = hw < rw ? hw : rw;
  // One pair of buffers serves every size on both sides. The narrower quarter has the steeper
  // ratio and so the tallest image at width 45, and later sizes only shrink.
  int hmax = static_cast<int>(0.5 + 45 * (static_cast<double>(hh) / narrow));
  size_t n = static_cast<size_t>(45) * (hmax > 0 ? hmax : 1);
  unsigned char* work = static_cast<unsigned char*>(std::malloc(n));
  uint16_t* mct = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
  auto release = [&] {
    std::free(work);
    std::free(mct);
    std::free(ql);
    std::free(qr);
    ed_freeHitLogs();
  };
  if (!work || !mct) {
    release();
    return 0;
  }

  if (doLeft) {
    ScanQuarterIRS(ql, hw, hh, 0, "LEFT", work, mct);
    // Strict callers need both eyes, so a left side without candidates saves the right scan.
    if (strict && m_nEyeLeftCandidateCount == 0) {
      release();
      return 0;
    }
  }
  if (doRight) ScanQuarterIRS(qr, rw, hh, 1, "RIGHT", work, mct);
  if (m_nEyeLeftCandidateCount == 0 && m_nEyeRightCandidateCount == 0) {
    release();
    return 0;
  }

  if (m_nEyeLeftCandidateCount > 0) {
    int w = WinnerByCost(m_bEyeLeftCandidateValid, m_nEyeLeftCandidateConfidence,
                         m_nEyeLeftCandidateCount);
    m_ed_rcLeft = m_ed_rcLeftCandidate[w];
    // The winner's box is stored even with too few votes; only the flag and the vote count depend
    // on the threshold.
    if (m_nEyeLeftCandidateIntersectionCount[w] >= need) {
      Leye = 1;
      *leftVotes = m_nEyeLeftCandidateIntersectionCount[w];
    }
    ed_localizeLeft(static_cast<uint8_t>(w));
  }
  if (m_nEyeRightCandidateCount > 0) {
    int w = WinnerByCost(m_bEyeRightCandidateValid, m_nEyeRightCandidateConfidence,
                         m_nEyeRightCandidateCount);
    m_ed_rcRight = m_ed_rcRightCandidate[w];
    if (m_nEyeRightCandidateIntersectionCount[w] >= need) {
      Reye = 1;
      *rightVotes = m_nEyeRightCandidateIntersectionCount[w];
    }
    ed_localizeRight(static_cast<uint8_t>(w));
  }
  release();
  return 2 * Leye + Reye;
}

// Uses the flags of the last ed_find_IRS to blank the point of an eye that was not accepted.
// Returns how many were.
int ed_where_IRS(SMyPoint2* leftEye, SMyPoint2* rightEye, int* leftFound, int* rightFound) {
  SMyPoint2 l, r;
  ed_where(&l, &r);
  *leftEye = Leye ? l : SMyPoint2{0, 0};
  *rightEye = Reye ? r : SMyPoint2{0, 0};
  *leftFound = Leye ? 1 : 0;
  *rightFound = Reye ? 1 : 0;
  return Leye + Reye;
}

// Adds the quarter's origin and shrinks each box inward to even coordinates. The right box is
// unmirrored, which swaps its edges: 5..25 with the quarter ending at 100 becomes 75..95, then
// 76..94.
int ed_whereBox_IRS(SMyRect2* leftBox, SMyRect2* rightBox) {
  const SMyRect2& ql = m_ed_rcEyeCandidateLeft;
  const SMyRect2& qr = m_ed_rcEyeCandidateRight;
  *leftBox = {EvenUp(ql.left + m_ed_rcLeft.left), EvenUp(ql.top + m_ed_rcLeft.top),
              EvenDown(ql.left + m_ed_rcLeft.right), EvenDown(ql.top + m_ed_rcLeft.bottom)};
  *rightBox = {EvenUp(qr.right - m_ed_rcRight.right), EvenUp(qr.top + m_ed_rcRight.top),
               EvenDown(qr.right - m_ed_rcRight.left), EvenDown(qr.top + m_ed_rcRight.bottom)};
  return 0;
}

extern "C" int caIF_RunEyeDetection_MCT_IRS(int strict, const unsigned char* frame, int W, int H,
                                            int f, FaceEngineInfo* info, int* leftVotes,
                                            int* rightVotes, int isYUV420SP) {
  LYNFACE_API_LOCK();
  const int minResult = strict ? 3 : 1;
  int ws = W, hs = H;
  // The exact 640 x 480 case must come before the test for a side of 480, which it would also
  // match. 1280 x 720 is searched at 320 x 180, 640 x 480 at 320 x 240, 720 x 480 at 480 x 320.
  if ((W > 640 && H > 480) || (W > 480 && H > 640)) {
    ws = W >> 2;
    hs = H >> 2;
  } else if ((W == 640 && H == 480) || (W == 480 && H == 640)) {
    ws = W / 2;
    hs = H / 2;
  } else if (W == 480 || H == 480) {
    ws = 2 * W / 3;
    hs = 2 * H / 3;
  }
  // Cleared before anything can fail, because the return value is 1 even when no eyes are found or
  // memory runs out; callers must read pbEyeFound.
  info->pEye[f] = {0, 0, 0, 0};
  info->pbEyeFound[f] = 0;
  const unsigned char* work = frame;
  unsigned char* reduced = nullptr;
  if (ws != W || hs != H) {
    size_t n = static_cast<size_t>(ws) * hs;
    if (isYUV420SP) {
      // The interleaved chroma plane adds half the luma size and is kept because the pixel check
      // receives this image too.
      reduced = static_cast<unsigned char*>(std::malloc(n * 3 / 2));
      if (reduced) Resize_NN_YUV420sp(frame, W, H, reduced, ws, hs);
    } else {
      reduced = static_cast<unsigned char*>(std::malloc(n));
      if (reduced) Resize_NN(frame, W, H, reduced, ws, hs);
    }
    if (!reduced) return 1;
    work = reduced;
  }

  int shortSide = ws < hs ? ws : hs;
  int s = shortSide / 3;
  int side = 2 * s;
  // The box is two thirds of the short side. The walk starts at y = hs - s, where the box hangs
  // below the frame but its searched upper half ends exactly at the bottom row.
  int margin = (shortSide - 3 * s) >> 1;
  float ratio = static_cast<float>(ws) / static_cast<float>(hs);
  int step, limit;
  // For 320 x 240, s is 80 and the step 40, giving rows 160, 120, 80, 40 and 0. The limit of minus
  // one step lets a slightly negative row run once, clamped to 0.
  if (ratio >= 0.6f && ratio <= 1.5f) {
    step = s / 2;
    limit = -step;
  } else {
    step = ws < hs ? 2 * s / 3 : 4 * s / 5;
    // Long frames take larger steps and stop earlier: 180 x 320 has step 40 and limit 80, so its
    // last row is 100.
    limit = hs / 2 - 2 * step;
  }
  // Frames too small for a box with a step of at least one pixel are not
  // searched (the box walk would not advance).
  int y = hs - s;
  bool won = false;
  SMyPoint2 pl = {0, 0}, pr = {0, 0};
  int lf = 0, rf = 0, checked = 0;
  if (step >= 1 && limit < y) {
    do {
      if (y < 0) y = 0;
      for (int x = ws - side - margin; x >= 0 && !won; x -= step) {
        if (ed_find_IRS(strict, work, ws, hs, x, y, x + side, y + side, leftVotes, rightVotes, 2,
                        0) < minResult)
          continue;
        SMyRect2 bl, br;
        ed_where_IRS(&pl, &pr, &lf, &rf);
        ed_whereBox_IRS(&bl, &br);
        checked = check_EyeBox_IRS(strict, work, ws, hs, bl, br, &lf, &rf, isYUV420SP);
        // Ends both loops at the first accepted position, which keeps pl, pr, lf and rf belonging
        // to that box.
        if (checked != 0) won = true;
      }
      if (won) break;
      y -= step;
    } while (y > limit);
  }
  if (won) {
    // One factor serves both axes, as width and height were reduced by the same fraction.
    float factor = static_cast<float>(W) / static_cast<float>(ws);
    caEyeROI& e = info->pEye[f];
    if (lf) {
      e.leftX = static_cast<int>(0.5f + factor * pl.x);
      e.leftY = static_cast<int>(0.5f + factor * pl.y);
    }
    if (rf) {
      e.rightX = static_cast<int>(0.5f + factor * pr.x);
      e.rightY = static_cast<int>(0.5f + factor * pr.y);
    }
    // Strict mode sets the flag only for a check result of 2. A smaller nonzero result still ends
    // the walk and stores the points of the eyes flagged in lf and rf.
    info->pbEyeFound[f] = (!strict || checked == 2) ? 1 : 0;
  }
  std::free(reduced);
  return 1;
}

extern "C" int caIF_FindEyes_IRS(int strict, const unsigned char* frame, int width, int height,
                                 FaceEngineInfo* info, int unused, int* leftVotes,
                                 int* rightVotes, int isYUV420SP) {
  LYNFACE_API_LOCK();
  caIF_RunEyeDetection_MCT_IRS(strict, frame, width, height, 0, info, leftVotes, rightVotes,
                               isYUV420SP);
  // The result is always in slot 0: 32 when found, 48 when not.
  return info->pbEyeFound[0] ? 32 : 48;
}

// Searches one given box and returns the number of accepted eyes. Both points are filled before
// the pixel checks, so an eye rejected later keeps its coordinates.
int check_PFD_Eye_IRS(int strict, const unsigned char* frame, int, int, int width, int height, int L,
                      int T, int R, int B, SMyPoint2* leftEye, SMyPoint2* rightEye,
                      int* leftVotes, int* rightVotes, int sides, int verifyMode) {
  int r = ed_find_IRS(strict, frame, width, height, L, T, R, B, leftVotes, rightVotes, sides,
                      verifyMode == -1 ? 1 : 0);
  if (r == 0) return 0;
  int lf = 0, rf = 0;
  ed_where_IRS(leftEye, rightEye, &lf, &rf);
  SMyRect2 bl, br;
  ed_whereBox_IRS(&bl, &br);
  int unverified = r == 3 ? 2 : 1;
  // Pixel checks run only in mode 1, and 70 votes on either side skip them for both. Mode -1 asks
  // for 60 votes in the search instead.
  if (verifyMode != 1 || *leftVotes >= 70 || *rightVotes >= 70) return unverified;
  if (r == 1 || r == 3) {
    int pw = br.right - br.left;
    check_PFD_EyeBox_IRS(frame, width, height, br.left, br.top, br.right, br.bottom, pw, pw, &rf);
  }
  if (r == 1) return rf;
  int pw = bl.right - bl.left;
  check_PFD_EyeBox_IRS(frame, width, height, bl.left, bl.top, bl.right, bl.bottom, pw, pw, &lf);
  return r == 2 ? lf : rf + lf;
}

// Chooses the next search box from the known eyes; an eye counts as known when both its
// coordinates are at least 1. With neither known, the incoming box is kept, so the caller must
// have set it.
extern "C" int caGetEyeDetectionBox(int imageWidth, int, int x, int y, int w, int h, int ax,
                                    int ay, int bx, int by, caFaceROI* box, int px, int py,
                                    int pw, int ph) {
  LYNFACE_API_LOCK();
  const bool a = ax >= 1 && ay >= 1;
  const bool b = bx >= 1 && by >= 1;
  const caFaceROI face = {x, y, w, h};
  auto meanWithPrevious = [&] {
    *box = {(x + px) / 2, (y + py) / 2, (w + pw) / 2, (h + ph) / 2};
  };
  auto sized = [&](int s, int bxo, int byo) {
    *box = {bxo, byo, w >= 2 * s ? 2 * s : w, h >= 2 * s ? 2 * s : h};
  };
  if (a && b) {
    // Eyes at (100, 100) and (140, 100) give d = 40 and a box from (80, 80), 80 on a side: the
    // pair is centred, a quarter of the way down.
    int d = static_cast<int>(std::sqrt(static_cast<double>(ay - by) * (ay - by) +
                                       static_cast<double>(ax - bx) * (ax - bx)));
    *box = {ax - d / 2, ay - d / 2, 2 * d, 2 * d};
  } else if (b) {
    if (x < 0) {
      *box = face;
    } else if (pw != 0) {
      meanWithPrevious();
    } else {
      // Twice the gap from the eye to the near face edge stands in for the eye distance, with half
      // the face width as minimum. Face x 50, width 100 and eye x 120 give s = 60 and a box
      // starting at 30.
      int s = 2 * (x + w - bx);
      if (s < w / 2) s = w / 2;
      sized(s, bx - 3 * s / 2, by - s / 2);
    }
  } else if (a) {
    if (x + w >= imageWidth) {
      *box = face;
    } else if (pw != 0) {
      meanWithPrevious();
    } else {
      int s = 2 * (ax - x);
      if (s < w / 2) s = w / 2;
      sized(s, ax - s / 2, ay - s / 2);
    }
  }
  // Also catches two eyes at the same point, where d is 0.
  if (box->width == 0 || box->height == 0) *box = face;
  return 1;
}

namespace {
// Face width as a percentage of the shorter image side: 300 in 640 x 480 is 62.5.
float WidthShare(FaceEngineInfo* info, int f, int width, int height) {
  int m = width < height ? width : height;
  return 100.0f * static_cast<float>(info->prcFace[f].width) / static_cast<float>(m);
}
}  // namespace

extern "C" int caIF_getDistance(FaceEngineInfo* info, int f, int width, int height) {
  if (info->nFaceNum < 1) return 0;
  float r = WidthShare(info, f, width, height);
  // Higher grades mean a larger face. The bounds are exclusive, so exactly 60 gives 2.
  return r > 60 ? 3 : r > 40 ? 2 : 1;
}

extern "C" int caIF_getDistance_lev5(FaceEngineInfo* info, int f, int width, int height) {
  if (info->nFaceNum < 1) return 0;
  float r = WidthShare(info, f, width, height);
  return r > 80 ? 5 : r > 65 ? 4 : r > 50 ? 3 : r > 35 ? 2 : 1;
}

extern "C" void Eye_Draw_IRS(unsigned char* plane, int width, int height, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  const caEyeROI& e = info->pEye[0];
  const int pts[2][2] = {{e.leftX, e.leftY}, {e.rightX, e.rightY}};
  for (const auto& p : pts) {
    int x = p[0], y = p[1];
    // Skips eyes stored as (0, 0), meaning not found, and those at the border. The 20 x 20 square
    // is still clipped, as it can reach past the edges.
    if (!(x > 0 && x < width - 2 && y > 0 && y < height - 2)) continue;
    for (int yy = y - 10; yy < y + 10; ++yy) {
      if (yy < 0 || yy >= height) continue;
      for (int xx = x - 10; xx < x + 10; ++xx)
        if (xx >= 0 && xx < width) plane[static_cast<size_t>(yy) * width + xx] = 255;
    }
  }
}

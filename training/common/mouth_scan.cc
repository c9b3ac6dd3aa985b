/*
 * Lays out the window scans over a search region and scores single windows. The level functions
 * list shrinking working sizes with their scale back to region pixels; WorkingCodes makes the
 * census image of one level, and CascadeCost scores a window in it, with lv.w as the stride.
 */
#include "training/common/mouth_scan.h"

#include <cstddef>

#include "detect/face/mct.h"
#include "lynface/imaging.h"

namespace lynface_train {

namespace {

std::vector<ScanLevel> Levels(int rw, int rh, int start, int step, int lowW, int lowH, int winW,
                              int winH) {
  std::vector<ScanLevel> out;
  if (rw <= 0 || rh <= 0) return out;
  const double ratio = (double)rh / rw;
  int w = start, h = (int)(0.5 + w * ratio);
  while (w > lowW && h > lowH) {
    ScanLevel lv;
    lv.w = w;
    lv.h = h;
    // Fixed point with 15 fraction bits, taken from the width alone: rw = 66 at w = 33 gives
    // 65536, which is 2.0, and a hit box 30 wide for a 15-pixel window. The 64-bit product avoids
    // overflow.
    lv.s = (int)(((int64_t)rw * 32768) / w);
    lv.hitW = (int)(((int64_t)winW * lv.s) >> 15);
    lv.hitH = (int)(((int64_t)winH * lv.s) >> 15);
    lv.nx = w - winW + 1 > 0 ? w - winW + 1 : 0;
    lv.ny = h - winH + 1 > 0 ? h - winH + 1 : 0;
    out.push_back(lv);
    w -= step;
    h = (int)(0.5 + w * ratio);
  }
  return out;
}

}  // namespace

// md_scan: origins x 0..w-16 and y 0..h-10 (a 15 x 9 window), nothing when
// h <= 9 or w <= 15.
std::vector<ScanLevel> MouthScanLevels(int rw, int rh) {
  std::vector<ScanLevel> v = Levels(rw, rh, 33, 3, 22, 13, 15, 9);
  for (ScanLevel& lv : v)
    if (lv.h <= 9 || lv.w <= 15) lv.nx = lv.ny = 0;
  return v;
}

// mpd_scan: origins 0..w-14 and 0..h-14 (13 x 13), nothing when h < 14 or
// w <= 13.
std::vector<ScanLevel> CornerScanLevels(int hw, int bh) {
  std::vector<ScanLevel> v = Levels(hw, bh, 30, 4, 15, 15, 13, 13);
  for (ScanLevel& lv : v)
    if (lv.h < 14 || lv.w <= 13) lv.nx = lv.ny = 0;
  return v;
}

// Only the bottom edge is clipped to the picture. T = 100 and B = 200 give rows 150 to 205.
void MouthSearchRegion(int L, int T, int R, int B, int H, int* rl, int* rt, int* rr, int* rb) {
  const int fh = B - T, m = fh / 20;
  *rl = L + m;
  *rt = T + fh / 2;
  *rr = R - m;
  *rb = B + m;
  if (*rb >= H) *rb = H - 1;
}

void CornerHalves(int L, int R, int* mx) { *mx = L + (int)(0.5 + (R - L) * 0.5); }

// f runs on across the stages while sum restarts at each; a sum above the threshold rejects at
// once, so lower is better.
int CascadeCost(const CensusCascade& c, const uint16_t* p, int w) {
  int f = 0, sum = 0;
  for (int st = 0; st < c.stages; ++st) {
    sum = 0;
    const int end = f + c.stage_size[st];
    for (; f < end; ++f) sum += c.lut[f * 511 + p[c.row[f] * w + c.col[f]]];
    if (sum > c.threshold[st]) return -1;
  }
  return sum;
}

void WorkingCodes(const uint8_t* region, int rw, int rh, const ScanLevel& lv,
                  std::vector<uint16_t>* mct) {
  std::vector<uint8_t> work((size_t)lv.w * lv.h);
  Resize_BI(region, rw, rh, work.data(), lv.w, lv.h);
  mct->assign((size_t)lv.w * lv.h, 0);
  image2MCT9_1(work.data(), lv.w, lv.h, mct->data());
}

}  // namespace lynface_train

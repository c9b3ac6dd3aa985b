// Scan geometry of the mouth and mouth-corner searches (md_find, mpd_find):
// the working sizes they visit, where the hit of each window is reported
// (with the searches' own integer truncations), and a plain evaluator of
// their census cascades. The trainer labels windows by the point the search
// reports for them; the evaluation uses the same geometry to bound what any
// table could reach.
#ifndef LYNFACE_TRAINING_MOUTH_SCAN_H
#define LYNFACE_TRAINING_MOUTH_SCAN_H

#include <cstdint>
#include <vector>

namespace lynface_train {

struct ScanLevel {
  int w = 0, h = 0;        // working size
  int s = 0;               // Q15 region pixels per working pixel (both axes)
  int hitW = 0, hitH = 0;  // hit box, region pixels
  int nx = 0, ny = 0;      // window origins 0..nx-1 by 0..ny-1
  int HitX(int x) const { return (int)(((int64_t)x * s) >> 15); }
  int HitY(int y) const { return (int)(((int64_t)y * s) >> 15); }
  // Reported point of a lone hit (the middle of its box), region pixels.
  int PointX(int x) const { return HitX(x) + (hitW >> 1); }
  int PointY(int y) const { return HitY(y) + (hitH >> 1); }
};

// The working sizes md_find visits for a search region rw x rh.
std::vector<ScanLevel> MouthScanLevels(int rw, int rh);
// The working sizes mpd_find visits for one half hw x bh.
std::vector<ScanLevel> CornerScanLevels(int hw, int bh);

// md_find's search region of face box (L, T, R, B) in a picture of height H.
void MouthSearchRegion(int L, int T, int R, int B, int H, int* rl, int* rt, int* rr, int* rb);

// mpd_find's halves of box (L, T, R, B): left (L, T, mx, B), right (mx, T, R, B).
void CornerHalves(int L, int R, int* mx);

// A census cascade in the layout of the mouth tables.
struct CensusCascade {
  const uint16_t* row;
  const uint16_t* col;
  const int32_t* stage_size;
  int stages;
  const int32_t* lut;  // [feature * 511 + code]
  const int32_t* threshold;
};
// Cost of the window at p (stride w) as the searches compute it: the last
// stage's sum, or -1 when a stage rejects it.
int CascadeCost(const CensusCascade& c, const uint16_t* p, int w);

// Census codes of the working image of a region at one level.
void WorkingCodes(const uint8_t* region, int rw, int rh, const ScanLevel& lv,
                  std::vector<uint16_t>* mct);

}  // namespace lynface_train

#endif

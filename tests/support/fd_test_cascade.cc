/*
 * Makes face cascades whose verdict a test can predict, and reads back what the search found with
 * them. The builders start from one zeroed cascade with a uniform cost, then lower or replace
 * single costs to decide which windows pass. Installing a cascade also resets the search state,
 * which is global, so the final list has to be read while the installing object is still alive.
 */
#include "tests/support/fd_test_cascade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "detect/face/fd_state.h"

namespace fdtest {

std::unique_ptr<FdCascade> MakeCascade(const std::vector<Feature>& features,
                                       const int stage_size[4], const int threshold[4],
                                       int fill) {
  auto c = std::make_unique<FdCascade>();
  std::memset(c.get(), 0, sizeof(FdCascade));
  for (int s = 0; s < 4; ++s) {
    c->stage_size[s] = stage_size[s];
    c->threshold[s] = threshold[s];
  }
  // Features beyond FD_NFEATURE are dropped, and table entries without a feature keep position (0,
  // 0).
  for (size_t k = 0; k < features.size() && k < size_t(FD_NFEATURE); ++k) {
    c->col[k] = static_cast<uint8_t>(features[k].x);
    c->row[k] = static_cast<uint8_t>(features[k].y);
  }
  // memset writes single bytes, so fill has to lie in 0..255.
  std::memset(c->cost, fill, sizeof(c->cost));
  return c;
}

std::unique_ptr<FdCascade> MakeSingleCodeCascade(int x, int y, int code) {
  const int sizes[4] = {1, 0, 0, 0}, thr[4] = {0, 0, 0, 0};
  auto c = MakeCascade({{x, y}}, sizes, thr, 255);
  c->cost[0][code] = 0;
  return c;
}

std::unique_ptr<FdCascade> MakePatternCascade(const uint16_t* window) {
  std::vector<Feature> f;
  // Columns stay in 1..20 and rows in 1..22, which keeps the 3 x 3 neighbourhood of each feature
  // inside the 22 x 24 window. Feature 3, for example, sits at column 2, row 16.
  for (int i = 0; i < 24; ++i) f.push_back({1 + (i * 7) % 20, 1 + (i * 5) % 22});
  const int sizes[4] = {6, 6, 6, 6}, thr[4] = {0, 0, 0, 0};
  auto c = MakeCascade(f, sizes, thr, 200);
  for (int k = 0; k < 24; ++k) c->cost[k][window[f[k].y * FD_WIN_W + f[k].x]] = 0;
  return c;
}

std::unique_ptr<FdCascade> MakeRandomCascade(uint32_t seed, double pass) {
  std::mt19937 rng(seed);
  std::vector<Feature> f;
  for (int k = 0; k < FD_NFEATURE; ++k)
    f.push_back({1 + int(rng() % 20), 1 + int(rng() % 22)});
  const int sizes[4] = {24, 50, 170, 440};
  int thr[4];
  // Costs uniform in 0..254: a stage of n features sums to about 127 n with a
  // spread of about 73 sqrt(n); pass ~ the fraction below the threshold.
  const double z = pass > 0.75 ? 0.7 : pass > 0.5 ? 0.25 : -0.25;
  // For 24 features and pass 0.8, z is 0.7 and the threshold 3048 + 251 = 3299; with pass 0.5, z
  // is -0.25 and it drops to 2958.
  for (int s = 0; s < 4; ++s) thr[s] = int(127.0 * sizes[s] + z * 73.3 * std::sqrt(sizes[s]));
  auto c = MakeCascade(f, sizes, thr, 0);
  // Costs are drawn after all positions from the same generator, so reordering the draws changes
  // the cascade a seed stands for.
  for (int k = 0; k < FD_NFEATURE; ++k)
    for (int v = 0; v < 512; ++v) c->cost[k][v] = static_cast<uint8_t>(rng() % 255);
  return c;
}

ScopedCascade::ScopedCascade(const FdCascade* c) {
  fd_cascade_use(c);
  fd_reset_state();
}
ScopedCascade::~ScopedCascade() {
  fd_cascade_use(nullptr);
  fd_reset_state();
}

std::vector<uint8_t> DrawBoxes(int W, int H, const std::vector<Box>& boxes) {
  std::vector<uint8_t> p(size_t(W) * H, 20);
  for (const Box& b : boxes)
    for (int y = std::max(0, b.y); y < std::min(H, b.y + b.h); ++y)
      for (int x = std::max(0, b.x); x < std::min(W, b.x + b.w); ++x) p[size_t(y) * W + x] = 220;
  return p;
}

Final FinalList() {
  Final f;
  // Values are copied out of the globals in search order, so the list outlives a later reset.
  for (int i = 0; i < m_nFaceFinalCount; ++i) {
    const SMyRect2& r = m_rcFinalFace[i];
    f.emplace_back(r.left, r.top, r.right, r.bottom, m_nFinalFaceConfidence[i],
                   m_nFaceFinalRIP[i]);
  }
  return f;
}

}  // namespace fdtest

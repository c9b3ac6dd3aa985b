// Face cascade scanners and candidate enrolment.
#include "detect/face/fd_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_state.h"
#include "engine/log.h"

namespace {

std::atomic<long long> g_windows{0};

// Level-to-image factor, Q15. 64-bit so that large pictures do not wrap.
inline int64_t LevelFactor(int W, int wl) { return (static_cast<int64_t>(W) << 15) / wl; }

inline int ToImage(int v, int64_t s) { return static_cast<int>((v * s) >> 15); }

inline void Enroll(int x, int y, int64_t s, int conf, int level, int thread) {
  fd_enroll_Frontal(ToImage(x, s), ToImage(y, s), ToImage(FD_WIN_W, s), ToImage(FD_WIN_H, s),
                    conf, level, thread);
}

// Cascade evaluation with codes supplied per feature (partial scanner).
// Returns the stages passed; *conf is the last stage's sum when accepted.
template <class Code>
inline int EvalWith(const FdCascade* c, Code code, int* score) {
  int k = 0, sum = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) {
    sum = 0;
    const int end = k + c->stage_size[s];
    for (; k < end; ++k) sum += c->cost[k][code(k)];
    if (sum > c->threshold[s]) {
      *score = sum;
      return s;
    }
  }
  *score = sum;
  return FD_NSTAGE;
}

// One stage over the windows at row + pos[0..n-1] (ascending columns), four
// at a time: the four share each feature's offset and cost table, so a
// feature costs one offset load for four lookups. Keeps in pos, in order,
// the windows that pass, with their stage sums in sums; returns their number.
int StageBatch(const FdCascade* c, const uint16_t* row, const int* off, int k0, int s, int* pos,
               int* sums, int n) {
  const int end = k0 + c->stage_size[s];
  const int thr = c->threshold[s];
  int m = 0, i = 0;
  for (; i + 3 < n; i += 4) {
    const int x0 = pos[i], x1 = pos[i + 1], x2 = pos[i + 2], x3 = pos[i + 3];
    const uint16_t *b0 = row + x0, *b1 = row + x1, *b2 = row + x2, *b3 = row + x3;
    int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int k = k0; k < end; ++k) {
      const int o = off[k];
      const uint8_t* t = c->cost[k];
      s0 += t[b0[o]];
      s1 += t[b1[o]];
      s2 += t[b2[o]];
      s3 += t[b3[o]];
    }
    // m <= i: the survivors are written over entries already read.
    if (s0 <= thr) pos[m] = x0, sums[m++] = s0;
    if (s1 <= thr) pos[m] = x1, sums[m++] = s1;
    if (s2 <= thr) pos[m] = x2, sums[m++] = s2;
    if (s3 <= thr) pos[m] = x3, sums[m++] = s3;
  }
  for (; i < n; ++i) {
    const uint16_t* b = row + pos[i];
    int sum = 0;
    for (int k = k0; k < end; ++k) sum += c->cost[k][b[off[k]]];
    if (sum <= thr) pos[m] = pos[i], sums[m++] = sum;
  }
  return m;
}

// Evaluation plan of an edge family's window: each feature reads the level's
// codes, an edge strip, or a fixed mean-face code. Which one depends on the
// feature's window position and on the window's row (bottom and top
// overhangs) or column (left and right overhangs) only, so one plan serves a
// whole row or column of windows. The fixed features' costs are summed once;
// a stage's sum, being a sum, comes out the same in any order.
struct EdgePlan {
  int fixed[FD_NSTAGE];                      // summed costs of fixed codes
  int img_end[FD_NSTAGE], strip_end[FD_NSTAGE];  // list ends per stage
  int img_k[FD_NFEATURE], img_off[FD_NFEATURE];
  int strip_k[FD_NFEATURE], strip_off[FD_NFEATURE];

  // where(k, &off) returns 0 for a fixed code (put in off), 1 for the
  // level's codes and 2 for the strip (off from the window's base there).
  template <class Where>
  void Build(const FdCascade* c, Where where) {
    int k = 0, ni = 0, ns = 0;
    for (int s = 0; s < FD_NSTAGE; ++s) {
      fixed[s] = 0;
      const int end = k + c->stage_size[s];
      for (; k < end; ++k) {
        int off = 0;
        const int w = where(k, &off);
        if (w == 0) {
          fixed[s] += c->cost[k][off];
        } else if (w == 1) {
          img_k[ni] = k, img_off[ni++] = off;
        } else {
          strip_k[ns] = k, strip_off[ns++] = off;
        }
      }
      img_end[s] = ni;
      strip_end[s] = ns;
    }
  }

  int Eval(const FdCascade* c, const uint16_t* img, const uint16_t* strip, int* score) const {
    int i = 0, j = 0, sum = 0;
    for (int s = 0; s < FD_NSTAGE; ++s) {
      sum = fixed[s];
      for (; i < img_end[s]; ++i) sum += c->cost[img_k[i]][img[img_off[i]]];
      for (; j < strip_end[s]; ++j) sum += c->cost[strip_k[j]][strip[strip_off[j]]];
      if (sum > c->threshold[s]) return s;
    }
    *score = sum;
    return FD_NSTAGE;
  }
};

// Test switch: the scanners evaluate one window at a time, as the plain
// reference does.
std::atomic<bool> g_plain{false};

void SliceAppend(int x, int y, int w, int h, int conf, int level, int thread) {
  if (thread >= FD_MAX_THREADS || level < 0 || level >= FD_MAX_LEVELS) return;
  const int slice = FD_MAX_LEVELS * thread + level;
  int& n = m_nFaceCandidateCountFrontal_omp[slice];
  if (n >= FD_SLICE_CAP) return;
  const int e = FD_MAX_LEVELS * FD_SLICE_CAP * thread + FD_SLICE_CAP * level + n;
  m_rcFaceCandidateFrontal_omp[e] = SMyRect2{x, y, x + w, y + h};
  m_nFaceCandidateIntersectionCountFrontal_omp[e] = 1;
  m_nFaceCandidateConfidenceFrontal_omp[e] = conf;
  m_bFaceCandidateValidFrontal_omp[e] = 1;
  ++n;
}

// Clean-up pass shared by every list of the frontal and profile shape.
void Cleanup(SMyRect2* rc, int* count, int* conf, int* valid, int n) {
  for (int i = 0; i < n; ++i) {
    if (!valid[i]) continue;
    for (int j = i + 1; j < n; ++j) {
      if (!valid[j] || !fd_isintersection(rc[i], rc[j])) continue;
      if (conf[i] > conf[j]) {
        valid[i] = 0;
        count[j] += count[i];
      } else {
        valid[j] = 0;
        count[i] += count[j];
      }
    }
  }
}

void EnrollProfile(SMyRect2* rc, int* count, int* conf, int* valid, int* n, int x, int y, int w,
                   int h, int confidence) {
  if (*n >= FD_MAX_CAND) return;
  const SMyRect2 win{x, y, x + w, y + h};
  bool absorbed = false;
  for (int j = 0; j < *n; ++j) {
    if (!valid[j] || !fd_isintersection(rc[j], win)) continue;
    ++count[j];
    if (conf[j] > confidence) {
      rc[j] = win;
      conf[j] = confidence;
    }
    absorbed = true;
    break;
  }
  if (!absorbed) {
    rc[*n] = win;
    count[*n] = 1;
    conf[*n] = confidence;
    valid[*n] = 1;
    ++*n;
  }
  Cleanup(rc, count, conf, valid, *n);
}

}  // namespace

int fd_isintersection(SMyRect2 a, SMyRect2 b) {
  const int ma = ((a.right - a.left) * 2) / 5;
  const int mb = ((b.right - b.left) * 2) / 5;
  const int l = std::max(a.left + ma, b.left + mb);
  const int r = std::min(a.right - ma, b.right - mb);
  const int t = std::max(a.top + ma, b.top + mb);
  const int btm = std::min(a.bottom - ma, b.bottom - mb);
  return (l <= r && t <= btm) ? 1 : 0;
}

void fd_frontal_cleanup() {
  Cleanup(m_rcFaceCandidateFrontal, m_nFaceCandidateIntersectionCountFrontal,
          m_nFaceCandidateConfidenceFrontal, m_bFaceCandidateValidFrontal,
          m_nFaceCandidateCountFrontal);
}

void fd_enroll_Frontal(int x, int y, int w, int h, int confidence, int level, int thread) {
  if (thread >= 0) {
    SliceAppend(x, y, w, h, confidence, level, thread);
    return;
  }
  int& n = m_nFaceCandidateCountFrontal;
  if (n >= FD_MAX_CAND) return;
  const SMyRect2 win{x, y, x + w, y + h};
  bool absorbed = false;
  for (int j = 0; j < n; ++j) {
    if (!m_bFaceCandidateValidFrontal[j] || !fd_isintersection(m_rcFaceCandidateFrontal[j], win))
      continue;
    ++m_nFaceCandidateIntersectionCountFrontal[j];
    fd_cand_sum[j][0] -= int64_t(confidence) * win.left;
    fd_cand_sum[j][1] -= int64_t(confidence) * win.top;
    fd_cand_sum[j][2] -= int64_t(confidence) * win.right;
    fd_cand_sum[j][3] -= int64_t(confidence) * win.bottom;
    fd_cand_weight[j] -= confidence;
    if (fd_cand_weight[j] != 0) {
      SMyRect2& r = m_rcFaceCandidateFrontal[j];
      r.left = static_cast<int>(fd_cand_sum[j][0] / fd_cand_weight[j]);
      r.top = static_cast<int>(fd_cand_sum[j][1] / fd_cand_weight[j]);
      r.right = static_cast<int>(fd_cand_sum[j][2] / fd_cand_weight[j]);
      r.bottom = static_cast<int>(fd_cand_sum[j][3] / fd_cand_weight[j]);
    }
    int& c = m_nFaceCandidateConfidenceFrontal[j];
    if (c == 0 || c > confidence) c = confidence;
    absorbed = true;
    break;
  }
  if (!absorbed) {
    m_rcFaceCandidateFrontal[n] = win;
    m_nFaceCandidateIntersectionCountFrontal[n] = 1;
    m_nFaceCandidateConfidenceFrontal[n] = confidence;
    m_bFaceCandidateValidFrontal[n] = 1;
    ++n;
  }
  fd_frontal_cleanup();
}

void fd_enroll_ProfileL(int x, int y, int w, int h, int confidence) {
  EnrollProfile(m_rcFaceCandidateProfileL, m_nFaceCandidateIntersectionCountProfileL,
                m_nFaceCandidateConfidenceProfileL, m_bFaceCandidateValidProfileL,
                &m_nFaceCandidateCountProfileL, x, y, w, h, confidence);
}

void fd_enroll_ProfileR(int x, int y, int w, int h, int confidence) {
  EnrollProfile(m_rcFaceCandidateProfileR, m_nFaceCandidateIntersectionCountProfileR,
                m_nFaceCandidateConfidenceProfileR, m_bFaceCandidateValidProfileR,
                &m_nFaceCandidateCountProfileR, x, y, w, h, confidence);
}

void fd_reset_thread_slices(int t) {
  if (t < 0 || t >= FD_MAX_THREADS) return;
  const size_t e0 = size_t(FD_MAX_LEVELS) * FD_SLICE_CAP * t;
  const size_t ne = size_t(FD_MAX_LEVELS) * FD_SLICE_CAP;
  std::memset(m_nFaceCandidateCountFrontal_omp + FD_MAX_LEVELS * t, 0,
              sizeof(int) * FD_MAX_LEVELS);
  std::memset(m_nFaceCandidateIntersectionCountFrontal_omp + e0, 0, sizeof(int) * ne);
  std::memset(m_nFaceCandidateConfidenceFrontal_omp + e0, 0, sizeof(int) * ne);
  std::memset(m_bFaceCandidateValidFrontal_omp + e0, 0, sizeof(int) * ne);
}

void fd_scan_count_reset() { g_windows.store(0, std::memory_order_relaxed); }
long long fd_scan_count() { return g_windows.load(std::memory_order_relaxed); }

void fd_scan_frontal_C(int wl, int hl, int W, int H, const uint16_t* mct, int level,
                       int thread) {
  if (!mct || wl <= FD_WIN_W || hl <= FD_WIN_H) return;
  const FdCascade* c = fd_cascade();
  int off[FD_NFEATURE];
  fd_feature_offsets(c, wl, off);
  const int64_t s = LevelFactor(W, wl);
  for (int y = 0; y < hl - FD_WIN_H; ++y) {
    const uint16_t* row = mct + size_t(y) * wl;
    for (int x = 0; x < wl - FD_WIN_W; ++x) {
      int score;
      if (fd_eval_window_C(c, row + x, off, &score) == FD_NSTAGE)
        Enroll(x, y, s, score / 2, level, thread);
    }
  }
  g_windows.fetch_add(static_cast<long long>(wl - FD_WIN_W) * (hl - FD_WIN_H),
                      std::memory_order_relaxed);
}

void fd_scan_set_plain(int plain) { g_plain.store(plain != 0, std::memory_order_relaxed); }

void fd_scan_frontal_asm(int wl, int hl, int W, int H, const uint16_t* mct, int level,
                         int thread) {
  if (!mct || wl <= FD_WIN_W || hl <= FD_WIN_H) return;
  if (g_plain.load(std::memory_order_relaxed)) {
    fd_scan_frontal_C(wl, hl, W, H, mct, level, thread);
    return;
  }
  const FdCascade* c = fd_cascade();
  int off[FD_NFEATURE];
  fd_feature_offsets(c, wl, off);
  const int64_t s = LevelFactor(W, wl);
  const int nx = wl - FD_WIN_W;
  const int n0 = c->stage_size[0];
  const int t0 = c->threshold[0];
  // Columns of the row's windows still in the race and their last stage sums.
  std::vector<int> pos(nx), sums(nx);
  for (int y = 0; y < hl - FD_WIN_H; ++y) {
    const uint16_t* row = mct + size_t(y) * wl;
    int x = 0, n = 0;
    // Eight (then four) adjacent windows share each feature's offset and
    // table, which keeps independent lookups in flight (faster here than
    // gathers, which are slow on some processors).
    for (; x + 7 < nx; x += 8) {
      const uint16_t* b = row + x;
      int s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
      for (int k = 0; k < n0; ++k) {
        const uint16_t* p = b + off[k];
        const uint8_t* t = c->cost[k];
        s0 += t[p[0]];
        s1 += t[p[1]];
        s2 += t[p[2]];
        s3 += t[p[3]];
        s4 += t[p[4]];
        s5 += t[p[5]];
        s6 += t[p[6]];
        s7 += t[p[7]];
      }
      if (s0 <= t0) pos[n++] = x;
      if (s1 <= t0) pos[n++] = x + 1;
      if (s2 <= t0) pos[n++] = x + 2;
      if (s3 <= t0) pos[n++] = x + 3;
      if (s4 <= t0) pos[n++] = x + 4;
      if (s5 <= t0) pos[n++] = x + 5;
      if (s6 <= t0) pos[n++] = x + 6;
      if (s7 <= t0) pos[n++] = x + 7;
    }
    for (; x + 3 < nx; x += 4) {
      const uint16_t* b = row + x;
      int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int k = 0; k < n0; ++k) {
        const uint16_t* p = b + off[k];
        const uint8_t* t = c->cost[k];
        s0 += t[p[0]];
        s1 += t[p[1]];
        s2 += t[p[2]];
        s3 += t[p[3]];
      }
      if (s0 <= t0) pos[n++] = x;
      if (s1 <= t0) pos[n++] = x + 1;
      if (s2 <= t0) pos[n++] = x + 2;
      if (s3 <= t0) pos[n++] = x + 3;
    }
    for (; x < nx; ++x) {
      int sum = 0;
      for (int k = 0; k < n0; ++k) sum += c->cost[k][row[x + off[k]]];
      if (sum <= t0) pos[n++] = x;
    }
    // The later stages run on the row's survivors, stage by stage; the
    // accepted windows are enrolled in column order, as a window-by-window
    // scan enrols them.
    int k = n0;
    for (int st = 1; st < FD_NSTAGE && n > 0; ++st) {
      n = StageBatch(c, row, off, k, st, pos.data(), sums.data(), n);
      k += c->stage_size[st];
    }
    for (int i = 0; i < n; ++i) Enroll(pos[i], y, s, sums[i] / 2, level, thread);
  }
  g_windows.fetch_add(static_cast<long long>(nx) * (hl - FD_WIN_H), std::memory_order_relaxed);
}

void fd_scan_profile(int, int, int, int, const uint16_t*, int) {}

void fd_scan_frontal_partial(int scan, int wl, int hl, int W, int H, const uint16_t* mct,
                             const uint16_t* left_strip, const uint16_t* right_strip, int level,
                             int thread) {
  if (!mct || !left_strip || !right_strip) {
    LOGE("fd_scan_frontal_partial : Buffer error");
    return;
  }
  if (hl <= FD_WIN_H || wl <= FD_WIN_W) {
    LOGE("fd_scan_frontal_partial : Search range error");
    return;
  }
  if (!scan) return;
  const bool plain = g_plain.load(std::memory_order_relaxed);
  const FdCascade* c = fd_cascade();
  const uint16_t* mean = c->mean;
  int off[FD_NFEATURE];
  fd_feature_offsets(c, wl, off);
  const int64_t s = LevelFactor(W, wl);
  // Levels at least three times smaller than the picture are scanned on every
  // row, larger ones on every second row.
  const int r = s < 98305 ? 2 : 1;
  const uint8_t* fx = c->col;
  const uint8_t* fy = c->row;
  long long visited = 0;
  int score;

  auto mean_of = [&](int k) -> int { return mean[FD_WIN_W * fy[k] + fx[k]]; };
  auto mct_at = [&](int px, int py) -> int { return mct[size_t(py) * wl + px]; };
  auto left_at = [&](int j, int py) -> int { return left_strip[size_t(py) * FD_WIN_W + j]; };
  auto right_at = [&](int j, int py) -> int { return right_strip[size_t(py) * FD_WIN_W + j]; };

  // Right-overhang code of feature k for the window at column w' - 21 + kk.
  auto right_code = [&](int k, int x, int kk, int py) -> int {
    const int px = x + fx[k];
    if (px == wl - 1 || px == wl) return mean_of(k);
    if (px < wl - 1) return mct_at(px, py);
    return right_at(fx[k] - kk - 1, py);
  };
  auto left_code = [&](int k, int x, int m, int py) -> int {
    const int px = x + fx[k];
    if (px == 0 || px == -1) return mean_of(k);
    if (px > 0) return mct_at(px, py);
    return left_at(m + fx[k], py);
  };

  // Inside: a first-stage rejection skips the next position in scan order,
  // across row ends too.
  // Only the first stage decides which positions are visited, so the later
  // stages run afterwards on the row's survivors, four at a time, and the
  // accepted windows are enrolled in column order as one by one.
  bool skip = false;
  const int n0 = c->stage_size[0];
  const int t0 = c->threshold[0];
  std::vector<int> pos(wl), sums(wl);
  for (int y = 0; y < hl - FD_WIN_H; y += r) {
    const uint16_t* base = mct + size_t(y) * wl;
    int n = 0;
    for (int x = 0; x <= wl - 23; ++x) {
      if (skip) {
        skip = false;
        continue;
      }
      ++visited;
      if (plain) {
        const int st = fd_eval_window_C(c, base + x, off, &score);
        if (st == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
        skip = (st == 0);
        continue;
      }
      int sum = 0;
      for (int k = 0; k < n0; ++k) sum += c->cost[k][base[x + off[k]]];
      skip = sum > t0;
      if (!skip) pos[n++] = x;
    }
    int k = n0;
    for (int st = 1; st < FD_NSTAGE && n > 0; ++st) {
      n = StageBatch(c, base, off, k, st, pos.data(), sums.data(), n);
      k += c->stage_size[st];
    }
    for (int i = 0; i < n; ++i) Enroll(pos[i], y, s, sums[i] / 2, level, thread);
  }
  // Bottom overhang: 1 to 11 rows below the picture.
  std::unique_ptr<EdgePlan> plan(new EdgePlan);
  for (int y = hl - 23; y <= hl - 13; y += r) {
    if (!plain)
      plan->Build(c, [&](int k, int* o) {
        const int py = y + fy[k];
        *o = py <= hl - 2 ? py * wl + fx[k] : mean_of(k);
        return py <= hl - 2 ? 1 : 0;
      });
    for (int x = 0; x <= wl - 23; ++x) {
      ++visited;
      auto code = [&](int k) {
        const int py = y + fy[k];
        return py <= hl - 2 ? mct_at(x + fx[k], py) : mean_of(k);
      };
      const int st = plain ? EvalWith(c, code, &score) : plan->Eval(c, mct + x, mct, &score);
      if (st == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  // Top overhang: 1 to 3 rows above the picture.
  for (int y = -1; y >= -3; y -= r) {
    if (!plain)
      plan->Build(c, [&](int k, int* o) {
        const int py = y + fy[k];
        *o = py >= 1 ? py * wl + fx[k] : mean_of(k);
        return py >= 1 ? 1 : 0;
      });
    for (int x = 0; x <= wl - 23; ++x) {
      ++visited;
      auto code = [&](int k) {
        const int py = y + fy[k];
        return py >= 1 ? mct_at(x + fx[k], py) : mean_of(k);
      };
      const int st = plain ? EvalWith(c, code, &score) : plan->Eval(c, mct + x, mct, &score);
      if (st == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  // Right overhang: 1 to 11 columns past the right edge.
  // One plan per overhang column: the rule depends on the column only.
  std::vector<EdgePlan> cols(plain ? 0 : 11);
  for (int kk = 0; kk < int(cols.size()); ++kk) {
    const int x = wl - 21 + kk;
    cols[kk].Build(c, [&](int k, int* o) {
      const int px = x + fx[k];
      if (px == wl - 1 || px == wl) return *o = mean_of(k), 0;
      if (px < wl - 1) return *o = fy[k] * wl + px, 1;
      return *o = fy[k] * FD_WIN_W + fx[k] - kk - 1, 2;
    });
  }
  for (int y = 0; y < hl - FD_WIN_H; y += r) {
    for (int kk = 0; kk <= 10; ++kk) {
      const int x = wl - 21 + kk;
      ++visited;
      auto code = [&](int k) { return right_code(k, x, kk, y + fy[k]); };
      const int st = plain ? EvalWith(c, code, &score)
                           : cols[kk].Eval(c, mct + size_t(y) * wl,
                                           right_strip + size_t(y) * FD_WIN_W, &score);
      if (st == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  // Left overhang: 1 to 11 columns before the left edge.
  for (int m = 1; m <= int(cols.size()); ++m) {
    const int x = -m;
    cols[m - 1].Build(c, [&](int k, int* o) {
      const int px = x + fx[k];
      if (px == 0 || px == -1) return *o = mean_of(k), 0;
      if (px > 0) return *o = fy[k] * wl + px, 1;
      return *o = fy[k] * FD_WIN_W + m + fx[k], 2;
    });
  }
  for (int y = 0; y < hl - FD_WIN_H; y += r) {
    for (int m = 1; m <= 11; ++m) {
      const int x = -m;
      ++visited;
      auto code = [&](int k) { return left_code(k, x, m, y + fy[k]); };
      const int st = plain ? EvalWith(c, code, &score)
                           : cols[m - 1].Eval(c, mct + size_t(y) * wl,
                                              left_strip + size_t(y) * FD_WIN_W, &score);
      if (st == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  // Bottom-right corner: 1 to 8 rows below and 1 to 11 columns past the right.
  for (int y = hl - 23; y <= hl - 16; y += r) {
    for (int kk = 0; kk <= 10; ++kk) {
      const int x = wl - 21 + kk;
      ++visited;
      auto code = [&](int k) {
        const int py = y + fy[k];
        return py >= hl ? mean_of(k) : right_code(k, x, kk, py);
      };
      if (EvalWith(c, code, &score) == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  // Bottom-left corner.
  for (int y = hl - 23; y <= hl - 16; y += r) {
    for (int m = 1; m <= 11; ++m) {
      const int x = -m;
      ++visited;
      auto code = [&](int k) {
        const int py = y + fy[k];
        return py >= hl ? mean_of(k) : left_code(k, x, m, py);
      };
      if (EvalWith(c, code, &score) == FD_NSTAGE) Enroll(x, y, s, score / 2, level, thread);
    }
  }
  g_windows.fetch_add(visited, std::memory_order_relaxed);
}

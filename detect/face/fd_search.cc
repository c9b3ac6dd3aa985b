// Multi-scale, multi-angle face search: pyramid construction, the parallel
// level scan with its per-thread slices and the merge, angle passes, the
// search around previous faces, and the pyramid helpers.
#include "detect/face/fd_search.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_rotate.h"
#include "detect/face/fd_scan.h"
#include "detect/face/fd_select.h"
#include "detect/face/fd_state.h"
#include "detect/face/mct.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/detection.h"
#include "lynface/imaging.h"

namespace {

// Longer sides of the level images. Detection modes 1-3 take the first 11,
// 14 or 19 entries of kSizesCoarse (mode 0 the first 6), modes 4-7 and 9
// leading parts of kSizesFine.
const int kSizesCoarse[] = {26, 28, 32, 40, 49, 60, 74, 90, 110, 134,
                            164, 200, 245, 300, 367, 449, 550, 660, 792};
// Modes 4, 6 and 7 end at 110, mode 5 at 85 and mode 9 at 46. Like the other lists it must ascend,
// because the level count stops at the first size above the plane's longer side.
const int kSizesFine[] = {26, 28, 30, 32, 34, 36, 38, 40, 43, 46, 50, 54, 58, 62,
                          65, 74, 85, 95, 110, 134, 164, 200, 245, 300, 367, 449, 550, 673};
const int kSizesMode8[] = {43, 45, 48, 50, 54, 59, 65, 72, 80, 89, 99, 110};
const int kSizesMode10[] = {45, 60, 80, 100, 105, 112, 122, 136, 154,
                            177, 212, 254, 305, 366, 407, 451, 501};
const int kSizesSecond[] = {39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
const int kRegionSizes[] = {32, 36, 40};

int g_threads = 4;

// Working memory of one thread for a whole pass, sized for the largest level so that no level has
// to allocate. Free must be called by hand, as there is no destructor.
struct LevelBuffers {
  unsigned char* level = nullptr;
  uint16_t* mct = nullptr;
  uint16_t* left = nullptr;
  uint16_t* right = nullptr;
  bool ok = false;
  void Alloc(int W, int H, bool partial) {
    const size_t n = size_t(W) * size_t(H);
    level = static_cast<unsigned char*>(std::malloc(n));
    mct = static_cast<uint16_t*>(std::malloc(n * sizeof(uint16_t)));
    ok = level && mct;
    // Only partial scans need the two side bands, each FD_WIN_W wide and as high as the tallest
    // level. Otherwise they stay null, which free accepts.
    if (partial) {
      left = static_cast<uint16_t*>(std::malloc(size_t(FD_WIN_W) * H * sizeof(uint16_t)));
      right = static_cast<uint16_t*>(std::malloc(size_t(FD_WIN_W) * H * sizeof(uint16_t)));
      ok = ok && left && right;
    }
  }
  void Free() {
    std::free(level);
    std::free(mct);
    std::free(left);
    std::free(right);
    level = nullptr;
    mct = nullptr;
    left = right = nullptr;
  }
};

// Scans one level of the pyramid on the calling thread.
void ScanLevel(const unsigned char* plane, int W, int H, int size, int lvl, int t, int profile,
               int partial, LevelBuffers* b) {
  int wl, hl;
  fd_level_size(W, H, size, &wl, &hl);
  if (wl > FD_WIN_W && hl > FD_WIN_H) {
    const unsigned char* src = plane;
    // Each level is made from the full plane, not from the level before it, so levels don't depend
    // on each other and can be scanned in any order.
    if (wl != W || hl != H) {
      Resize_NN(const_cast<unsigned char*>(plane), W, H, b->level, wl, hl);
      src = b->level;
    }
    image2MCT_FD_asm(const_cast<unsigned char*>(src), wl, hl, b->mct);
    if (!partial) {
      fd_scan_frontal_asm(wl, hl, W, H, b->mct, lvl, t);
    } else {
      image2MCT_FD_Sweep(const_cast<unsigned char*>(src), wl, hl, b->left, b->right, FD_WIN_W);
      fd_scan_frontal_partial(1, wl, hl, W, H, b->mct, b->left, b->right, lvl, t);
    }
  }
  if (profile) {
    fd_scan_profile(wl, hl, W, H, b->mct, 0);
    fd_scan_profile(wl, hl, W, H, b->mct, 1);
  }
}

// One pass over an explicit size list; acceptance uses `mode`.
int FindRunSizes(const unsigned char* plane, int W, int H, int profile, int rotated, int angle,
                 int mode, int partial, const int* sizes, int nsizes) {
  // Only the candidates start afresh. The face list keeps growing over the passes, so the value
  // returned at the end is the running total and not the yield of this pass.
  fd_clear_candidates();
  const int L = std::max(W, H);
  int count = 0;
  while (count < nsizes && count < FD_MAX_LEVELS && sizes[count] <= L) ++count;
  std::vector<int> list(sizes, sizes + count);  // a fresh copy per pass
  bool failed = false;
  // The buffers hold the largest level (the plane itself is scanned in
  // place when a level has its size).
  int maxw = 1, maxh = 1;
  for (int i = 0; i < count; ++i) {
    int wl, hl;
    fd_level_size(W, H, list[i], &wl, &hl);
    maxw = std::max(maxw, wl);
    maxh = std::max(maxh, hl);
  }
  if (count > 0) {
    const int want = std::min(std::max(g_threads, 1), FD_MAX_THREADS);
#pragma omp parallel num_threads(want)
    {
      LevelBuffers b;
      b.Alloc(maxw, maxh, partial != 0);
      const int t = omp_get_thread_num();
      fd_reset_thread_slices(t);
      // A thread without buffers can't leave early, since all threads of the team must reach the
      // loop below. It takes its levels and skips them, and the flag then fails the whole pass.
      if (!b.ok) {
#pragma omp atomic write
        failed = true;
      }
      // Levels are handed out largest first so that the long scans start
      // early and the small ones fill the gaps at the end. Each level keeps
      // its own index, so the merge order, and the result, stay the same.
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < count; ++i) {
        const int lvl = count - 1 - i;
        if (b.ok) ScanLevel(plane, W, H, list[lvl], lvl, t, profile, partial, &b);
      }
      b.Free();
#pragma omp single
      // The loop's closing barrier guarantees that all slices are complete here. The actual team
      // size is passed because the runtime may grant fewer threads than wanted, and slices of
      // absent threads were not reset in this pass.
      fd_Frontal_Merge_OMP(omp_get_num_threads());
    }
  }
  // Leaving before acceptance keeps the candidates of an incomplete scan out of the face list.
  if (failed) return -1;
  fd_accept_candidates(W, H, rotated, angle, mode, partial);
  return m_nFaceCount;
}

// Shared outer structure of the searches: upright pass, angle passes,
// final selection. `run` performs one pass on a plane.
template <class Run>
int FindWith(const unsigned char* plane, int W, int H, int angleFlag, int mode, Run run) {
  // Mode 10 lowers the vote limit in fd_accept_candidates for scans that are not partial: 5
  // windows are enough instead of 8.
  m_nSUPPORT_VD_FD = (mode == 10) ? 1 : 0;
  m_nOutFDAngle = 0;
  candFaceNum = 0;
  const int A = (mode == 4) ? 30 : 18;
  fd_clear_faces();
  // With -1 the relaxed vote limits for large faces near one edge don't apply.
  m_nPauseOrientation = -1;

  if (run(plane, 0, 0) == -1) {
    LOGD("fd_find : Memory Alloc Fail");
    return -1;
  }
  // Modes 4 and 5 try the angles without being asked, but only when the upright pass found
  // nothing, and stop at the first angle that adds a face. Other modes need angleFlag, run both
  // angles and leave doubles to fd_final.
  const bool adaptive = (mode == 4 || mode == 5);
  if (adaptive || angleFlag) {
    if (!adaptive || m_nFaceCount == 0) {
      unsigned char* rot = static_cast<unsigned char*>(std::malloc(size_t(W) * size_t(H)));
      if (!rot) {
        LOGD("fd_find : Memory Alloc Fail");
        return -1;
      }
      for (int sign : {1, -1}) {
        const int before = m_nFaceCount;
        Rotate(plane, W, H, sign * A, rot);
        if (run(rot, 1, sign * A) == -1) {
          std::free(rot);
          LOGD("fd_find : Memory Alloc Fail");
          return -1;
        }
        if (adaptive && m_nFaceCount > before) {
          m_nOutFDAngle = sign * A;
          break;
        }
      }
      std::free(rot);
    }
  }
  // fd_final only clears valid flags; fd_copy_final then packs the remaining faces into the final
  // list, so the order matters.
  fd_final();
  return fd_copy_final();
}

// Multiplies by a Q15 factor, where 32768 stands for 1.0, and drops the fraction. 64 bits keep the
// product from overflowing.
int64_t Mul15(int64_t a, int64_t b) { return (a * b) >> 15; }

}  // namespace

void fd_set_num_threads(int n) { g_threads = std::min(std::max(n, 1), FD_MAX_THREADS); }
int fd_get_num_threads() { return g_threads; }

int fd_mode_sizes(int mode, const int** sizes) {
  switch (mode) {
    case 0: *sizes = kSizesCoarse; return 6;
    case 1: *sizes = kSizesCoarse; return 11;
    case 2: *sizes = kSizesCoarse; return 14;
    case 3: *sizes = kSizesCoarse; return 19;
    case 4: case 6: case 7: *sizes = kSizesFine; return 19;
    case 5: *sizes = kSizesFine; return 17;
    case 9: *sizes = kSizesFine; return 10;
    case 8: *sizes = kSizesMode8; return 12;
    case 10: *sizes = kSizesMode10; return 17;
    case -1: case -2: *sizes = kSizesSecond; return 11;
    // Modes above 10 get the fine sizes up to 46, modes below -2 the sizes 39 to 48.
    default:
      *sizes = mode > 10 ? kSizesFine : kSizesSecond;
      return 10;
  }
}

// Counts the usable prefix of the list. Mode 3 on 640 x 480 gives 17 levels: 550 still fits and
// 660 does not.
int fd_level_count(int mode, int W, int H) {
  const int* sizes;
  const int n = fd_mode_sizes(mode, &sizes);
  const int L = std::max(W, H);
  int count = 0;
  while (count < n && sizes[count] <= L) ++count;
  return count;
}

void fd_level_size(int W, int H, int size, int* wl, int* hl) {
  const int L = std::max(W, H);
  // The ratio of the sides in Q15, truncated here and again below. For 640 x 480 it is 24576, so
  // size 100 gives a 100 x 75 level.
  const int aspect = L > 0 ? static_cast<int>((int64_t(std::min(W, H)) << 15) / L) : 0;
  const int shorter = static_cast<int>(Mul15(aspect, size));
  if (H > W) {
    *wl = shorter;
    *hl = size;
  } else if (H == W) {
    *wl = *hl = shorter;
  } else {
    *wl = size;
    *hl = shorter;
  }
}

// Does not rotate anything: `rotated` and `angle` only tell the acceptance step how the plane was
// turned, so that it can turn the boxes back. It takes no lock, which is left to the entry points.
int fd_find_run(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                int angle, int mode, int partial) {
  const int* sizes;
  const int n = fd_mode_sizes(mode, &sizes);
  return FindRunSizes(plane, W, H, profileFlag, rotated, angle, mode, partial, sizes, n);
}

void fd_Frontal_Merge_OMP(int nthreads) {
  nthreads = std::min(std::max(nthreads, 0), FD_MAX_THREADS);
  // A reference to the global count, so this loop and fd_frontal_cleanup work on the same number.
  int& n = m_nFaceCandidateCountFrontal;
  for (int l = 0; l < FD_MAX_LEVELS; ++l) {
    // Within a pass a level is handed to just one thread, so the order of the threads inside a
    // level can't change the result.
    for (int t = 0; t < nthreads; ++t) {
      const int slice = FD_MAX_LEVELS * t + l;
      const int e0 = FD_MAX_LEVELS * FD_SLICE_CAP * t + FD_SLICE_CAP * l;
      for (int k = 0; k < m_nFaceCandidateCountFrontal_omp[slice]; ++k) {
        const SMyRect2 win = m_rcFaceCandidateFrontal_omp[e0 + k];
        const int conf = m_nFaceCandidateConfidenceFrontal_omp[e0 + k];
        bool absorbed = false;
        // A window votes for the first valid candidate it intersects and for no other, which makes
        // the result depend on the merge order.
        for (int j = 0; j < n; ++j) {
          if (!m_bFaceCandidateValidFrontal[j] ||
              !fd_isintersection(m_rcFaceCandidateFrontal[j], win))
            continue;
          ++m_nFaceCandidateIntersectionCountFrontal[j];
          if (conf == 0) LOGD("===========================================CONFIDENCE 0 ");
          // Subtracting in both the sums and the weight cancels the sign in the quotient.
          // Confidences -3 at left 10 and -1 at left 30 contribute 60 and 4, which gives 15.
          fd_cand_sum[j][0] -= int64_t(conf) * win.left;
          fd_cand_sum[j][1] -= int64_t(conf) * win.top;
          fd_cand_sum[j][2] -= int64_t(conf) * win.right;
          fd_cand_sum[j][3] -= int64_t(conf) * win.bottom;
          fd_cand_weight[j] -= conf;
          SMyRect2& r = m_rcFaceCandidateFrontal[j];
          // The weight can be 0 when confidences are 0; the window itself then replaces the box
          // instead of a division by zero.
          if (fd_cand_weight[j] != 0) {
            r.left = static_cast<int>(fd_cand_sum[j][0] / fd_cand_weight[j]);
            r.top = static_cast<int>(fd_cand_sum[j][1] / fd_cand_weight[j]);
            r.right = static_cast<int>(fd_cand_sum[j][2] / fd_cand_weight[j]);
            r.bottom = static_cast<int>(fd_cand_sum[j][3] / fd_cand_weight[j]);
          } else {
            r = win;
          }
          m_nFaceCandidateConfidenceFrontal[j] = conf;
          absorbed = true;
          break;
        }
        // Once the list is full, windows that match no candidate are dropped, while matching ones
        // still add votes.
        if (!absorbed && n < FD_MAX_CAND) {
          m_rcFaceCandidateFrontal[n] = win;
          m_nFaceCandidateIntersectionCountFrontal[n] =
              m_nFaceCandidateIntersectionCountFrontal_omp[e0 + k];
          m_bFaceCandidateValidFrontal[n] = 1;
          m_nFaceCandidateConfidenceFrontal[n] = conf;
          ++n;
        }
        if (n > 0) fd_frontal_cleanup();
      }
    }
  }
}

extern "C" int fd_find(const unsigned char* plane, int W, int H, int angleFlag, int profileFlag,
                       int mode, int partial) {
  // The candidate and face lists are process-wide, so a search holds the lock from start to end.
  LYNFACE_API_LOCK();
  if (!plane || W <= 0 || H <= 0) {
    // Empties the final list too, so that fd_where can't hand out the faces of an earlier picture.
    fd_clear_faces();
    return 0;
  }
  return FindWith(plane, W, H, angleFlag, mode,
                  [&](const unsigned char* p, int rotated, int angle) {
                    return fd_find_run(p, W, H, profileFlag, rotated, angle, mode, partial);
                  });
}

int fd_find_run_pyramid(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                        int angle, const int* sizes, int count, int partial) {
  // Thresholds of mode 1; the sizes replace the mode's list.
  return FindRunSizes(plane, W, H, profileFlag, rotated, angle, 1, partial, sizes, count);
}

extern "C" int fd_find_pyr(const unsigned char* plane, int W, int H, int angleFlag,
                           int profileFlag, int minFace, int maxFace, int partial) {
  LYNFACE_API_LOCK();
  if (!plane || W <= 0 || H <= 0) {
    fd_clear_faces();
    return 0;
  }
  int* list = nullptr;
  int n = 0;
  // The list is malloc'ed and belongs to the caller. When it can't be built, n is 0 and the pass
  // simply scans no levels.
  vell_get_pyramid(W, H, minFace, maxFace, &list, &n);
  // Smallest image first, as in the mode lists.
  std::vector<int> sizes(list, list + n);
  std::free(list);
  // FindRunSizes takes a leading part, so if there are more than FD_MAX_LEVELS sizes, the largest
  // images, which show the smallest faces, are left out.
  std::sort(sizes.begin(), sizes.end());
  return FindWith(plane, W, H, angleFlag, 1,
                  [&](const unsigned char* p, int rotated, int angle) {
                    return fd_find_run_pyramid(p, W, H, profileFlag, rotated, angle,
                                               sizes.data(), static_cast<int>(sizes.size()),
                                               partial);
                  });
}

int fd_find_run_div(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                    int angle, int mode, int partial) {
  // Two halves along the longer side, each 5/8 of it (so they overlap by a
  // quarter), searched one after the other; their faces are shifted back
  // into the plane and the final selection removes the doubles of the
  // overlap.
  const bool tall = H > W;
  const int L = tall ? H : W;
  // For a longer side of 640 each half is 400 long, covering 0 to 400 and 240 to 640.
  const int part = std::min(L, (L * 5) / 8);
  const int hw = tall ? W : part, hh = tall ? part : H;
  if (hw <= 0 || hh <= 0) return m_nFaceCount;
  unsigned char* half = static_cast<unsigned char*>(std::malloc(size_t(hw) * size_t(hh)));
  if (!half) return -1;
  const int* sizes;
  const int n = fd_mode_sizes(mode, &sizes);
  for (int i = 0; i < 2; ++i) {
    const int o = i == 0 ? 0 : L - part;
    const int x0 = tall ? 0 : o, y0 = tall ? o : 0;
    Region(const_cast<unsigned char*>(plane), W, H, half, x0, y0, x0 + hw, y0 + hh);
    const int before = m_nFaceCount;
    // The sizes now apply to the half: 640 x 480 is cut into 400 x 480, so a level of size 300
    // shows faces at 0.625 scale instead of 0.47. Passing no rotation keeps the boxes in the
    // half's coordinates.
    if (FindRunSizes(half, hw, hh, profileFlag, 0, 0, mode, partial, sizes, n) == -1) {
      std::free(half);
      return -1;
    }
    for (int f = before; f < m_nFaceCount; ++f) {
      SMyRect2& r = m_rcFace[f];
      // The shift must come before InvRotate, which turns around the centre of the full plane.
      r.left += x0, r.right += x0, r.top += y0, r.bottom += y0;
      if (rotated) {
        InvRotate(r, W >> 1, H >> 1, angle, &r);
        m_nFaceRIP[f] = angle;
      }
    }
  }
  std::free(half);
  return m_nFaceCount;
}

extern "C" int fd_find_div(const unsigned char* plane, int W, int H, int angleFlag,
                           int profileFlag, int mode, int partial) {
  LYNFACE_API_LOCK();
  if (!plane || W <= 0 || H <= 0) {
    fd_clear_faces();
    return 0;
  }
  return FindWith(plane, W, H, angleFlag, mode,
                  [&](const unsigned char* p, int rotated, int angle) {
                    return fd_find_run_div(p, W, H, profileFlag, rotated, angle, mode, partial);
                  });
}

void fd_find_run_region(const unsigned char* plane, int W, int H, int profileFlag, int rotated,
                        int angle, const SMyRect2* previous, int count) {
  if (!previous) return;
  for (int i = 0; i < count; ++i) {
    const SMyRect2& p = previous[i];
    const int left = std::max(0, p.left - 30), right = std::min(W - 1, p.right + 30);
    const int top = std::max(0, p.top - 60), bottom = std::min(H - 1, p.bottom + 30);
    const int rw = right - left, rh = bottom - top;
    // A rectangle outside the plane gives a negative width or height after clamping and is skipped
    // here, before the size is used for an allocation.
    if (!(rw > FD_WIN_W && rh > FD_WIN_H && rw < W && rh < H)) continue;
    std::vector<unsigned char> crop(size_t(rw) * rh);
    if (!Region(const_cast<unsigned char*>(plane), W, H, crop.data(), left, top, right, bottom))
      continue;
    // Each region gathers its own votes over the three sizes; they must not mix with those of the
    // next rectangle.
    fd_clear_candidates();
    for (int size : kRegionSizes) {
      int wl, hl;
      fd_level_size(rw, rh, size, &wl, &hl);
      if (wl < 3 || hl < 3) continue;
      std::vector<unsigned char> level;
      const unsigned char* src = crop.data();
      if (size != std::max(rw, rh)) {
        level.resize(size_t(wl) * hl);
        Resize_NN(crop.data(), rw, rh, level.data(), wl, hl);
        src = level.data();
      } else {
        // The computed shorter side can be one too small: 40 x 27 at size 40 gives 26. An unscaled
        // crop must be read with its real dimensions.
        wl = rw, hl = rh;
      }
      std::vector<uint16_t> mct(size_t(wl) * hl);
      image2MCT_FD_asm(const_cast<unsigned char*>(src), wl, hl, mct.data());
      // The loops below read the global lists without a merge, so no level or thread slice is
      // named.
      fd_scan_frontal_asm(wl, hl, rw, rh, mct.data(), -1, -1);
      if (profileFlag) {
        fd_scan_profile(wl, hl, rw, rh, mct.data(), 0);
        fd_scan_profile(wl, hl, rw, rh, mct.data(), 1);
      }
    }
    auto add = [&](SMyRect2 r, int conf, int c, int rop) {
      r.left += left, r.right += left, r.top += top, r.bottom += top;
      int rip = 0;
      if (rotated) {
        InvRotate(r, W >> 1, H >> 1, angle, &r);
        rip = angle;
      }
      fd_add_face(r, conf, rip, rop, c);
    };
    // Needs 8 votes, the same as a normal upright scan in fd_accept_candidates.
    for (int j = 0; j < m_nFaceCandidateCountFrontal; ++j)
      if (m_bFaceCandidateValidFrontal[j] && m_nFaceCandidateIntersectionCountFrontal[j] >= 8)
        add(m_rcFaceCandidateFrontal[j], m_nFaceCandidateConfidenceFrontal[j],
            m_nFaceCandidateIntersectionCountFrontal[j], 0);
    for (int j = 0; j < m_nFaceCandidateCountProfileL; ++j)
      if (m_bFaceCandidateValidProfileL[j] && m_nFaceCandidateIntersectionCountProfileL[j] >= 8)
        add(m_rcFaceCandidateProfileL[j], m_nFaceCandidateConfidenceProfileL[j],
            m_nFaceCandidateIntersectionCountProfileL[j], -90);
    for (int j = 0; j < m_nFaceCandidateCountProfileR; ++j)
      if (m_bFaceCandidateValidProfileR[j] && m_nFaceCandidateIntersectionCountProfileR[j] >= 8)
        add(m_rcFaceCandidateProfileR[j], m_nFaceCandidateConfidenceProfileR[j],
            m_nFaceCandidateIntersectionCountProfileR[j], 90);
  }
}

extern "C" int fd_find_region(const unsigned char* plane, int W, int H, int angleFlag,
                              int profileFlag, const SMyRect2* previous, int count) {
  LYNFACE_API_LOCK();
  fd_clear_faces();
  if (!plane || W <= 0 || H <= 0) return 0;
  fd_find_run_region(plane, W, H, profileFlag, 0, 0, previous, count);
  if (angleFlag) {
    std::vector<unsigned char> rot(size_t(W) * H);
    for (int a : {25, -25}) {
      Rotate(plane, W, H, a, rot.data());
      fd_find_run_region(rot.data(), W, H, profileFlag, 1, a, previous, count);
    }
  }
  fd_final();
  return fd_copy_final();
}

// Sizes run from the image where a face of fmin shrinks to 22 pixels down to the one where fmax
// does. 640 x 480 with 44 and 220 gives 320, 272, 231 and so on to 72, then 61. Every path returns
// 1, so callers must check the count.
extern "C" int vell_get_pyramid(int W, int H, int fmin, int fmax, int** list, int* count) {
  if (count) *count = 0;
  if (list) *list = nullptr;
  if (!list || !count) return 1;
  const int L = std::max(W, H);
  const int fmax2 = std::max(fmin, fmax);
  const int64_t f = fmin >= 22 ? (int64_t(22) << 15) / fmin : 32768;
  // An fmax above the shorter side is replaced by the longer side, which lets the list run down to
  // about 22.
  int d = (fmax2 <= std::min(W, H)) ? fmax2 : L;
  if (d <= 0 || L <= 0) return 1;  // no faces of a positive size fit
  const int64_t top = (int64_t(L) * f) >> 15;
  const int64_t bottom = (((int64_t(22) << 15) / d) * L) >> 15;
  std::vector<int> v;
  int64_t s = top;
  while (s >= bottom && s > 0 && v.size() < 64) {
    v.push_back(static_cast<int>(s));
    s = (s * 27853) >> 15;  // 0.85 in Q15
  }
  // Adds one step past the lower limit, 61 below a limit of 63 in the example above, so the
  // largest faces are not missed between two levels.
  if (s < bottom && s > 22) v.push_back(static_cast<int>(s));
  int* out = static_cast<int*>(std::malloc(sizeof(int) * std::max<size_t>(v.size(), 1)));
  if (!out) return 1;
  std::copy(v.begin(), v.end(), out);
  *list = out;
  *count = static_cast<int>(v.size());
  return 1;
}

// Counts the levels from a up to at least b, including the start: 100, 120, 144, 172 gives 4 for a
// = 100 and b = 150. The result is at least 2, even when b is not above a.
extern "C" int fd_getPyramidLevel(int a, int b) {
  int k = 1;
  int64_t v = a;
  for (;;) {
    ++k;
    const int64_t next = (v * 39322) >> 15;  // 1.2 in Q15
    // A start below 5 never grows by the truncated step: stop there.
    const bool grows = next > v;
    v = next;
    if (v >= b || !grows) break;
  }
  return k;
}

/*
 * Turns pictures into the code windows a cascade is trained on. MakePositives warps jittered
 * copies of annotated faces into the window, and Bootstrap scans pictures at many scales and keeps
 * the windows that the current cascade still accepts. FlatCascade does the fast evaluation for
 * that scan, and the edge functions build windows that hang over a picture's border. Both sample
 * makers work in parallel into separate slots and merge them serially in a fixed order, with
 * random streams seeded per face or picture, so thread timing doesn't change the result.
 */
#include "training/common/windows.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face/mct.h"
#include "lynface/imaging.h"

namespace lynface_train {

bool LoadGray(const std::string& path, Gray* g) {
  cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (m.empty()) return false;
  g->w = m.cols;
  g->h = m.rows;
  g->px.resize((size_t)g->w * g->h);
  // Copied row by row because a cv::Mat may have padding between rows, while Gray is packed.
  for (int y = 0; y < g->h; ++y) std::copy(m.ptr<uint8_t>(y), m.ptr<uint8_t>(y) + g->w, &g->px[(size_t)y * g->w]);
  return true;
}

// Samples the source picture so that its eyes l and r land on the placement's eye points after
// jitter. Returns the share of window pixels that fell inside the picture, which callers compare
// with a minimum.
double WarpWindow(const Gray& g, const PointF& l, const PointF& r, const Placement& pl,
                  const Jitter& j, uint8_t* out) {
  // The jitter moves the eye points within the window, not in the source, so dx and dy are window
  // pixels and a scale above 1 makes the face larger in the window.
  const double cwx = (pl.left.x + pl.right.x) / 2 + j.dx, cwy = (pl.left.y + pl.right.y) / 2 + j.dy;
  const double hx0 = (pl.right.x - pl.left.x) / 2 * j.scale, hy0 = (pl.right.y - pl.left.y) / 2 * j.scale;
  const double t = j.rot_deg * M_PI / 180;
  const double hx = hx0 * std::cos(t) - hy0 * std::sin(t), hy = hx0 * std::sin(t) + hy0 * std::cos(t);
  // Window eye points after jitter.
  const double wlx = cwx - hx, wly = cwy - hy, wrx = cwx + hx, wry = cwy + hy;
  // Similarity window -> source taking (wl, wr) to (l, r).
  const double vx = wrx - wlx, vy = wry - wly, sx = r.x - l.x, sy = r.y - l.y;
  const double den = vx * vx + vy * vy;
  // This is the quotient of the two eye vectors taken as complex numbers. Level eyes 10 apart in
  // the window and 40 apart in the source give a = 4 and b = 0, so one window step covers four
  // source pixels. The window's eye points must differ, or den is zero.
  const double a = (sx * vx + sy * vy) / den, b = (sy * vx - sx * vy) / den;  // src = [a -b; b a] (p - wl) + l
  int inside = 0;
  const int W = pl.win_w, H = pl.win_h;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Mirroring changes only the column written, so the whole jittered window is flipped,
      // rotation and shift included.
      int xx = j.mirror ? W - 1 - x : x;
      double px = x - wlx, py = y - wly;
      double fx = a * px - b * py + l.x, fy = b * px + a * py + l.y;
      int ix = (int)std::floor(fx + 0.5), iy = (int)std::floor(fy + 0.5);
      // Counted before clamping; pixels outside then repeat the nearest border pixel, so the
      // window is filled in any case.
      if (ix >= 0 && iy >= 0 && ix < g.w && iy < g.h) ++inside;
      ix = std::min(std::max(ix, 0), g.w - 1);
      iy = std::min(std::max(iy, 0), g.h - 1);
      out[y * W + xx] = g.px[(size_t)iy * g.w + ix];
    }
  return (double)inside / (W * H);
}

SampleSet MakePositives(const std::vector<FaceRecord>& faces, const Placement& pl,
                        const PositiveOptions& opt, std::vector<double>* mean,
                        size_t* faces_used) {
  const int W = pl.win_w, H = pl.win_h, n = W * H;
  // One slot per face, so that workers write without locks and the samples can be joined in face
  // order.
  std::vector<std::vector<uint16_t>> codes(faces.size());
  std::vector<std::vector<double>> lum(faces.size());
  const double eye_dist_window = std::hypot(pl.right.x - pl.left.x, pl.right.y - pl.left.y);
  ParallelFor(faces.size(), opt.threads, [&](size_t i, int) {
    const FaceRecord& f = faces[i];
    if (!f.has_eyes) return;
    double d = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y);
    if (d < eye_dist_window * 0.9) return;  // the search never enlarges a picture
    Gray g;
    if (!LoadGray(f.path, &g)) return;
    // Seeded from the face's index and not from the worker, so each face gets the same jitters
    // with any number of threads.
    Rng rng(opt.seed * 1000003ull + i * 7919ull + 17);
    std::vector<uint8_t> win(n);
    std::vector<uint16_t> mct(n);
    Jitter j0;
    // The unjittered window decides whether the face is used at all: if too much of it lies
    // outside, no copies are made.
    if (WarpWindow(g, f.left, f.right, pl, j0, win.data()) < opt.min_inside) return;
    // A filled lum entry also marks the face as used in the merge below.
    lum[i].assign(win.begin(), win.end());
    const bool turned = f.yaw >= opt.turned_min_yaw;
    const int plain = opt.per_face + (turned ? opt.turned_copies : 0);
    // Copies cut from a simulated preview frame only where the face is
    // larger there than in the frame.
    const int video = d >= opt.video_max_eye ? opt.video_copies : 0;
    for (int m = 0; m < (opt.mirror ? 2 : 1); ++m)
      for (int k = 0; k < plain + video; ++k) {
        Jitter jt;
        jt.mirror = m == 1;
        double rot = opt.max_rot_deg;
        // With a share of 0 the test stops before drawing, so the random stream is the same as
        // without wide rotations.
        if (opt.wide_rot_share > 0 && rng.Uniform() < opt.wide_rot_share) rot = opt.wide_rot_deg;
        jt.rot_deg = rng.Uniform(-rot, rot);
        jt.scale = std::exp(rng.Uniform(-opt.max_log_scale, opt.max_log_scale));
        jt.dx = rng.Uniform(-opt.max_shift, opt.max_shift);
        jt.dy = rng.Uniform(-opt.max_shift, opt.max_shift);
        double inside;
        if (k < plain) {
          inside = WarpWindow(g, f.left, f.right, pl, jt, win.data());
        } else {
          // The neighbourhood of the face (four eye distances around the
          // eyes' midpoint), reduced to the frame's scale, compressed, and
          // reduced again by the preview reduction.
          double e = rng.Uniform(opt.video_min_eye, opt.video_max_eye);
          // The + 1 makes the range of JPEG qualities include video_max_q.
          int q = opt.video_min_q + (int)rng.Below((uint64_t)(opt.video_max_q - opt.video_min_q + 1));
          double cx = (f.left.x + f.right.x) / 2, cy = (f.left.y + f.right.y) / 2;
          int x0 = std::max(0, (int)std::floor(cx - 2 * d)), y0 = std::max(0, (int)std::floor(cy - 2 * d));
          int x1 = std::min(g.w, (int)std::ceil(cx + 2 * d)), y1 = std::min(g.h, (int)std::ceil(cy + 2 * d));
          // A crop this small loses this copy only; the loop doesn't make another in its place.
          if (x1 - x0 < 8 || y1 - y0 < 8) continue;
          // Wraps g's pixels without copying, so g has to outlive src; the resize only reads them.
          cv::Mat src(g.h, g.w, CV_8UC1, const_cast<uint8_t*>(g.px.data()));
          // With d = 80 and e = 20 the scale is 0.25: a full crop of 320 pixels becomes a frame of
          // 80, and the reduction by 3/4 leaves 60. The eyes are then 15 pixels apart.
          double fs = e / d;
          int fw = std::max(8, (int)std::lround((x1 - x0) * fs)), fh = std::max(8, (int)std::lround((y1 - y0) * fs));
          cv::Mat frame;
          cv::resize(src(cv::Rect(x0, y0, x1 - x0, y1 - y0)), frame, cv::Size(fw, fh), 0, 0, cv::INTER_AREA);
          std::vector<uint8_t> jpg;
          cv::imencode(".jpg", frame, jpg, {cv::IMWRITE_JPEG_QUALITY, q});
          cv::Mat dec = cv::imdecode(jpg, cv::IMREAD_GRAYSCALE);
          int rw = std::max(4, fw * 3 / 4), rh = std::max(4, fh * 3 / 4);
          Gray red;
          red.w = rw;
          red.h = rh;
          red.px.resize((size_t)rw * rh);
          // ResizeLevel takes no row stride, so the decoded rows must lie without gaps.
          cv::Mat cont = dec.isContinuous() ? dec : dec.clone();
          ResizeLevel(cont.data, fw, fh, red.px.data(), rw, rh);
          // Eye positions in the reduced frame (pixel centres).
          double sx = fs * rw / fw, sy = fs * rh / fh;
          PointF l{(f.left.x - x0) * sx, (f.left.y - y0) * sy}, r{(f.right.x - x0) * sx, (f.right.y - y0) * sy};
          inside = WarpWindow(red, l, r, pl, jt, win.data());
        }
        // Jitter can push a copy too far outside even when the unjittered window passed, so a face
        // may give fewer copies than asked for.
        if (inside < opt.min_inside) continue;
        pl.mct(win.data(), W, H, mct.data());
        codes[i].insert(codes[i].end(), mct.begin(), mct.end());
      }
  });
  SampleSet s(W, H);
  size_t total = 0, used = 0;
  for (auto& c : codes) total += c.size() / n;
  s.Reserve(total);
  if (mean) mean->assign(n, 0.0);
  for (size_t i = 0; i < faces.size(); ++i) {
    for (size_t k = 0; k + n <= codes[i].size(); k += n) s.Add(&codes[i][k], W);
    if (!lum[i].empty()) {
      ++used;
      // The mean is taken from the unjittered windows, one per used face, so faces with extra
      // copies don't weigh more.
      if (mean)
        for (int p = 0; p < n; ++p) {
          // Mirror-averaged, like the mirrored positives.
          int x = p % W, y = p / W;
          (*mean)[p] += 0.5 * (lum[i][p] + lum[i][y * W + (W - 1 - x)]);
        }
    }
  }
  // With no used face the mean stays all zero and the division is avoided.
  if (mean && used)
    for (auto& v : *mean) v /= used;
  if (faces_used) *faces_used = used;
  return s;
}

std::vector<int> DefaultScanSizes() {
  // The face search's coarse list (detection modes 1-3) and its fine list
  // (modes 4-9) together, so that negatives are seen at every scale a search
  // can use.
  std::vector<int> s = {26, 28, 32, 40, 49, 60, 74, 90, 110, 134, 164, 200, 245, 300, 367, 449, 550, 660, 792,
                        30, 34, 36, 38, 43, 46, 50, 54, 58, 62, 65, 85, 95, 673};
  // Sorting lets unique drop repeated sizes, and Bootstrap relies on ascending order when it stops
  // at the first size too large for a picture.
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

void LevelSize(int W, int H, int size, int* lw, int* lh) {
  const int L = std::max(W, H);
  // Aspect ratio in 15-bit fixed point, and `size` becomes the longer side. For 640 x 480 and size
  // 200 it is 24576, which gives a level of 200 x 150. The 64-bit casts keep the products from
  // overflowing, and fractions are cut off.
  const int aspect = (int)(((int64_t)std::min(W, H) << 15) / L);
  if (H >= W) {
    *lw = (int)(((int64_t)aspect * size) >> 15);
    *lh = W == H ? *lw : size;
  } else {
    *lw = size;
    *lh = (int)(((int64_t)aspect * size) >> 15);
  }
}

void ResizeLevel(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
  Resize_NN(src, sw, sh, dst, dw, dh);
}

// Turns each position into one offset from the window's first code, so the object fits only code
// planes of this stride. With a stride of 100, position (3, 2) becomes 203.
FlatCascade::FlatCascade(const Cascade& c, int stride) {
  for (const IntStage& s : c.stages) {
    St st;
    st.thr = s.threshold;
    for (size_t k = 0; k < s.pos.size(); ++k) {
      st.off.push_back(s.pos[k].y * stride + s.pos[k].x);
      st.cost.insert(st.cost.end(), s.cost[k].begin(), s.cost[k].end());
    }
    st_.push_back(std::move(st));
  }
}

// Returns the index of the first stage that rejects the window, or the number of stages when all
// accept it. `last`, if given, receives the sum of the last stage evaluated.
int FlatCascade::Eval(const uint16_t* w, int64_t* last) const {
  for (size_t s = 0; s < st_.size(); ++s) {
    const St& st = st_[s];
    int64_t sum = 0;
    const int32_t* c = st.cost.data();
    // The costs lie in one array with kCodes entries per position, so c moves on by one block each
    // step; each code in the window must be below kCodes.
    for (size_t k = 0; k < st.off.size(); ++k, c += kCodes) sum += c[w[st.off[k]]];
    if (last) *last = sum;
    // Sums are costs: a high sum rejects, and a sum equal to the threshold passes.
    if (sum > st.thr) return (int)s;
  }
  return (int)st_.size();
}


namespace {
constexpr int kFw = 22, kFh = 24;  // face window
}  // namespace

// Builds each window that overhangs the level in a local buffer and hands it to f with its
// position. The buffer is reused, so f must copy what it wants to keep. row_step thins out the
// rows only; columns are visited one by one.
void ForEachEdgeWindow(const uint16_t* mct, int wl, int hl, const uint16_t* left,
                       const uint16_t* right, const uint16_t* mean, int row_step,
                       const std::function<void(int, int, const uint16_t*)>& f) {
  if (wl <= kFw || hl <= kFh || row_step < 1) return;
  const int r = row_step;
  uint16_t w[kFw * kFh];
  auto img = [&](int px, int py) -> uint16_t { return mct[(size_t)py * wl + px]; };
  // Codes beyond the right and left edges, as the search reads them.
  // (The two columns at the edge, wl - 1 and wl or 0 and -1, read mean-face
  // codes; the callers handle them.)
  auto right_code = [&](int fx, int x, int kk, int py) -> uint16_t {
    const int px = x + fx;
    if (px < wl - 1) return img(px, py);
    // Past the edge the codes come from the right strip, 22 per row, at an index that depends on
    // the overhang: at kk = 10, columns 12 to 21 read entries 1 to 10.
    return right[(size_t)py * kFw + fx - kk - 1];
  };
  auto left_code = [&](int fx, int x, int m, int py) -> uint16_t {
    const int px = x + fx;
    if (px > 0) return img(px, py);
    // With m = 11, columns 0 to 9 read entries 11 to 20 of the left strip.
    return left[(size_t)py * kFw + m + fx];
  };
  // Bottom: 1 to 11 rows below the level.
  for (int y = hl - 23; y <= hl - 13; y += r)
    for (int x = 0; x <= wl - 23; ++x) {
      for (int fy = 0; fy < kFh; ++fy)
        for (int fx = 0; fx < kFw; ++fx) {
          const int py = y + fy;
          // The level's own last row takes mean codes too. With hl = 100 and y = 77, window rows 0
          // to 21 come from the level and rows 22 and 23 from the mean face.
          w[fy * kFw + fx] = py <= hl - 2 ? img(x + fx, py) : mean[fy * kFw + fx];
        }
      f(x, y, w);
    }
  // Top: 1 to 3 rows above.
  for (int y = -1; y >= -3; y -= r)
    for (int x = 0; x <= wl - 23; ++x) {
      for (int fy = 0; fy < kFh; ++fy)
        for (int fx = 0; fx < kFw; ++fx) {
          const int py = y + fy;
          // Likewise the level's row 0 is replaced: at y = -1, window rows 0 and 1 are mean codes.
          w[fy * kFw + fx] = py >= 1 ? img(x + fx, py) : mean[fy * kFw + fx];
        }
      f(x, y, w);
    }
  auto side_window = [&](int x, int y, int kk_or_m, bool right_side, bool corner) {
    for (int fy = 0; fy < kFh; ++fy) {
      const int py = y + fy;
      for (int fx = 0; fx < kFw; ++fx) {
        uint16_t c;
        const int px = x + fx;
        // Rows below the level are tested first, so in a corner the mean face wins over the side
        // strip. Unlike in the bottom windows, row hl - 1 is still read from the level or the
        // strip.
        if (corner && py >= hl) {
          c = mean[fy * kFw + fx];
        } else if (right_side) {
          c = (px == wl - 1 || px == wl) ? mean[fy * kFw + fx] : right_code(fx, x, kk_or_m, py);
        } else {
          c = (px == 0 || px == -1) ? mean[fy * kFw + fx] : left_code(fx, x, kk_or_m, py);
        }
        w[fy * kFw + fx] = c;
      }
    }
    f(x, y, w);
  };
  // Right and left: 1 to 11 columns past the edge.
  for (int y = 0; y < hl - kFh; y += r)
    for (int kk = 0; kk <= 10; ++kk) side_window(wl - 21 + kk, y, kk, true, false);
  for (int y = 0; y < hl - kFh; y += r)
    for (int m = 1; m <= 11; ++m) side_window(-m, y, m, false, false);
  // Bottom corners: 1 to 8 rows below and 1 to 11 columns past the side.
  for (int y = hl - 23; y <= hl - 16; y += r)
    for (int kk = 0; kk <= 10; ++kk) side_window(wl - 21 + kk, y, kk, true, true);
  for (int y = hl - 23; y <= hl - 16; y += r)
    for (int m = 1; m <= 11; ++m) side_window(-m, y, m, false, true);
}

// Gives the index for the per-family counters: 0 bottom, 1 top, 2 right, 3 left, 4 bottom corners.
// It expects positions from ForEachEdgeWindow; an inner window would be counted as right.
int EdgeFamily(int x, int y, int wl, int hl) {
  const bool side = x < 0 || x > wl - 23;
  if (y >= hl - 23) return side ? 4 : 0;
  if (y < 0) return 1;
  return x < 0 ? 3 : 2;
}

// Makes an edge window out of a whole one, as if the picture ended `amount` rows or columns inside
// it. The replaced rows and columns match those of ForEachEdgeWindow, but codes past a side edge
// come from the window itself.
void EdgeCutWindow(const uint16_t* win, const uint16_t* mean, EdgeSide side, int amount,
                   uint16_t* out) {
  for (int fy = 0; fy < kFh; ++fy)
    for (int fx = 0; fx < kFw; ++fx) {
      const int i = fy * kFw + fx;
      uint16_t c = win[i];
      switch (side) {
        case EdgeSide::kBottom: {  // window rows from 24 - amount - 1 on: the last row and beyond
          // For an amount of 1 this is row 22, so rows 22 and 23 become mean codes.
          const int first = kFh - 1 - amount;
          if (fy >= first) c = mean[i];
          break;
        }
        case EdgeSide::kTop:
          if (fy <= amount) c = mean[i];
          break;
        case EdgeSide::kRight: {  // the window's last `amount` columns lie past the edge
          // With amount = 3, columns 18 and 19 become mean codes, and columns 20 and 21 take the
          // codes of columns 1 and 0 in the same row.
          const int kk = amount - 1;
          if (fx == 20 - kk || fx == 21 - kk) c = mean[i];
          else if (fx > 21 - kk) c = win[fy * kFw + 21 - fx];
          break;
        }
        case EdgeSide::kLeft: {
          // With amount = 3, columns 2 and 3 become mean codes, and columns 0 and 1 take those of
          // columns 21 and 20.
          const int m = amount;
          if (fx == m || fx == m - 1) c = mean[i];
          else if (fx < m - 1) c = win[fy * kFw + 21 - fx];
          break;
        }
      }
      out[i] = c;
    }
}

// Collects up to opt.want windows that pass every stage of c, for use as negatives. Pictures are
// visited in an order fixed by the seed.
SampleSet Bootstrap(const std::vector<std::string>& pictures, const Cascade& c,
                    const Placement& pl, const BootstrapOptions& opt, BootstrapReport* rep) {
  const int W = pl.win_w, H = pl.win_h;
  std::vector<int> sizes = opt.sizes.empty() ? DefaultScanSizes() : opt.sizes;
  std::vector<size_t> order(pictures.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  Rng shuf(opt.seed * 31 + 5);
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[shuf.Below(i)]);

  SampleSet out(W, H);
  BootstrapReport total;
  // The wanted count is checked only between batches, so a batch is scanned in full once started;
  // its size doesn't depend on the number of threads.
  const size_t batch = 64;
  for (size_t b0 = 0; b0 < order.size() && out.size() < opt.want; b0 += batch) {
    size_t b1 = std::min(order.size(), b0 + batch);
    std::vector<std::vector<uint16_t>> got(b1 - b0);
    std::vector<BootstrapReport> reps(b1 - b0);
    ParallelFor(b1 - b0, opt.threads, [&](size_t k, int) {
      size_t pi = order[b0 + k];
      Gray g;
      if (!LoadGray(pictures[pi], &g)) return;
      Rng rng(opt.seed * 2654435761ull + pi * 97 + 3);
      const int L = std::max(g.w, g.h);
      std::vector<uint8_t> lvl;
      std::vector<uint16_t> mct, left, right;
      const FlatCascade fe(c, W);  // edge windows are built W codes wide
      std::vector<uint16_t>& res = got[k];
      // Lives outside the loop over sizes, so the cap and the sampling cover all levels of the
      // picture together.
      uint64_t seen = 0;
      size_t cap = opt.per_picture;
      reps[k].pictures = 1;
      for (int size : sizes) {
        // Pictures are never enlarged. Sizes passed in opt.sizes must ascend too, or smaller ones
        // after this point are missed.
        if (size > L) break;
        int lw, lh;
        LevelSize(g.w, g.h, size, &lw, &lh);
        if (lw <= W || lh <= H) continue;
        const uint8_t* plane = g.px.data();
        if (lw != g.w || lh != g.h) {
          lvl.resize((size_t)lw * lh);
          ResizeLevel(g.px.data(), g.w, g.h, lvl.data(), lw, lh);
          plane = lvl.data();
        }
        mct.resize((size_t)lw * lh);
        pl.mct(plane, lw, lh, mct.data());
        // Reservoir sampling keeps a fair share of the accepted windows.
        auto keep = [&](const uint16_t* w, int stride) {
          size_t slot;
          if (seen < cap) {
            slot = seen;
            res.resize((seen + 1) * W * H);
          } else {
            // With a cap of 10, the 25th accepted window has seen = 24 and draws from 0 to 24, so
            // it replaces a kept one with a chance of 10 in 25.
            uint64_t r = rng.Below(seen + 1);
            if (r >= cap) {
              ++seen;
              return;
            }
            slot = r;
          }
          ++seen;
          // Source rows are `stride` codes apart, while the kept window is packed to W codes per
          // row.
          for (int yy = 0; yy < H; ++yy)
            std::copy(w + (size_t)yy * stride, w + (size_t)yy * stride + W, &res[slot * W * H + yy * W]);
        };
        // A mean face switches to edge windows only: the inner scan and the avoid list below are
        // not used.
        if (opt.edge_mean) {
          left.resize((size_t)kFw * lh);
          right.resize((size_t)kFw * lh);
          image2MCT_FD_Sweep(plane, lw, lh, left.data(), right.data(), kFw);
          ForEachEdgeWindow(mct.data(), lw, lh, left.data(), right.data(), opt.edge_mean, 1,
                            [&](int x, int y, const uint16_t* w) {
                              ++reps[k].windows;
                              const int fam = EdgeFamily(x, y, lw, lh);
                              ++reps[k].family_windows[fam];
                              if (fe.Eval(w, nullptr) < fe.stages()) return;
                              ++reps[k].accepted;
                              ++reps[k].family_accepted[fam];
                              keep(w, W);
                            });
          continue;
        }
        // Built anew for each level, because the offsets depend on the level's width.
        FlatCascade fc(c, lw);
        const std::vector<FaceBox>* avoid = opt.avoid ? &(*opt.avoid)[pi] : nullptr;
        // Picture pixels per level pixel, and the window's face box: the eye
        // box of its eye positions.
        const double sx = (double)g.w / lw, sy = (double)g.h / lh;
        const double ed = pl.right.x - pl.left.x;
        for (int y = 0; y < lh - H; ++y)
          for (int x = 0; x < lw - W; ++x) {
            const uint16_t* w = &mct[(size_t)y * lw + x];
            ++reps[k].windows;
            if (fc.Eval(w, nullptr) < fc.stages()) continue;
            if (avoid && !avoid->empty()) {
              // The box is two eye distances wide and high in picture pixels. With eyes 10 apart
              // it starts 5 left of the left eye and ends 5 right of the right one.
              const double bx = (x + pl.left.x - 0.5 * ed) * sx, by = (y + pl.left.y - 0.4 * ed) * sy;
              const double bw = 2 * ed * sx, bh = 2 * ed * sy;
              bool near = false;
              for (const FaceBox& f : *avoid) near = near || NearFace(f, bx, by, bw, bh);
              // Windows near a listed face count as avoided, not as accepted, and never reach the
              // sampling.
              if (near) {
                ++reps[k].avoided;
                continue;
              }
            }
            ++reps[k].accepted;
            keep(w, lw);
          }
      }
    });
    // Merged in shuffled picture order. The counts take in the whole batch, even when the sample
    // set fills up partway through.
    for (size_t k = 0; k < got.size(); ++k) {
      total.windows += reps[k].windows;
      total.accepted += reps[k].accepted;
      total.pictures += reps[k].pictures;
      total.avoided += reps[k].avoided;
      for (int f = 0; f < 5; ++f) {
        total.family_windows[f] += reps[k].family_windows[f];
        total.family_accepted[f] += reps[k].family_accepted[f];
      }
      for (size_t o = 0; o + W * H <= got[k].size() && out.size() < opt.want; o += W * H)
        out.Add(&got[k][o], W);
    }
  }
  if (rep) *rep = total;
  return out;
}

}  // namespace lynface_train

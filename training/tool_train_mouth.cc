// Trains the two mouth tables, one after the other, on windows cut exactly as
// the searches see them:
//
// 1. The mouth classifier (15 x 9 window, stages of 10, 20 and 30 features,
//    int32 costs 0..1520, thresholds 5836 / 8499 / 12390, first positions
//    (row, column) (5, 13), (5, 1), (4, 7)): the lower region of a face box
//    as the mouth search cuts it (our face detector's box and eye-derived
//    boxes with jitter; every region also mirrored), resized with the
//    library's bilinear resize to the working widths 33, 30, 27, 24, census
//    transformed (clockwise order), every window position.
// 2. The mouth-corner classifier (13 x 13 window, stages of 22, 40 and 70,
//    costs 0..1436, thresholds 7270 / 9318 / 15257, last positions (9, 4),
//    (9, 7), (4, 2), (7, 1)): the 140 x 140 eye-normalised face
//    (caGetNormalizedBuffer; eyes from the annotation and from our eye
//    search), the mouth rectangle our mouth search finds there (with the
//    table of step 1) and jittered rectangles around the true mouth, split in
//    halves (the right one mirrored), working widths 30, 26, 22, 18.
//
// Positives: windows whose centre lies within --pos-radius working pixels of
// the true mouth centre (mouth: only where the mouth is narrower than the
// window) or mouth corner; negatives: --neg-radius or more away, every other
// window of those regions and of regions cut from face-free pictures. Later
// stages train on the negatives the earlier ones still pass.
//
// The tables this depends on (the face cascade and the eye classifier,
// compiled in, or --face-table / --eye-table) are printed with their sha256 for the
// provenance note.
//
//   lynface_train_mouth --out-mouth tables/md_mouth_cascade.bin
//       --out-corners tables/mpd_corner_cascade.bin --threads 4 --seed 1 --detector-boxes
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/mct.h"
#include "detect/feature/ed_eye.h"
#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "training/boost/mct_boost.h"
#include "training/boost/window_cascade.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/mouth_scan.h"
#include "training/common/sha256.h"
#include "training/common/table_files.h"
#include "training/common/tool_options.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Args {
  // Data sets, cache, face-free pictures and their split, sets, threads,
  // face and eye tables.
  DataOptions data{"helen,webfaces,lfw,genki"};
  std::string out_mouth = "md_mouth_cascade.bin";
  std::string out_corners = "mpd_corner_cascade.bin";
  int max_labelled = 2500;      // faces taken from each dlib-labelled set
  uint64_t seed = 1;
  int boxes = 2;                // eye-derived face boxes per face (the first unjittered)
  double box_jitter = 0.08;
  int corner_boxes = 2;         // jittered true-mouth rectangles per normalised face
  double corner_jitter = 0.08;
  int neg_boxes = 3000;         // regions cut from face-free pictures, per table
  double pos_radius = 1.0;          // mouth windows
  double neg_radius = 2.5;
  double corner_pos_radius = 1.5;   // corner windows
  double corner_neg_radius = 3.0;
  bool normalised_regions = true;   // mouth regions of the normalised faces too
  // Mouth positives only where the mouth fills this share of the window's
  // width; centred windows where it fills less than mouth_neg_fill are
  // negatives (a window that large would centre on the chin when the mouth
  // lies near the region's top).
  double mouth_min_fill = 0.5, mouth_max_fill = 0.85, mouth_neg_fill = 0.4;
  // Corner positives only on working images at least this wide (smaller
  // ones cannot centre a window on a corner near the half's outer edge).
  int corner_min_width = 22;
  int corner_max_width = 30;
  size_t max_pos = 150000;
  size_t max_neg = 300000;
  std::vector<double> keep_mouth = {0.98, 0.97, 0.93};
  std::vector<double> keep_corners = {0.995, 0.99, 0.97};
  int max_faces = 0;
  bool detector_boxes = false;
  bool skip_mouth = false;      // read --out-mouth instead of training it
  // Labels from the point the search reports for a window (its hit box's
  // middle after the searches' truncations) instead of the window's middle.
  bool label_reported = false;
  // Share of each stage's negatives drawn from windows of face regions
  // closer than near_radius working pixels to the target (0: uniform).
  double near_share = 0, near_radius = 6;
  double corner_near_share = 0, corner_near_radius = 6;
  bool nearest_reachable = false;
  bool corner_small_ignored = false;
  // Label shifts in eye distances (normalised faces): corners outward and
  // down (negative: up), the mouth centre down (negative: up).
  double corner_shift_out = 0, corner_shift_y = 0, mouth_shift_y = 0;
  double corner_inner_neg = 0;  // see LabelWindow
  int eye_copies = 0;       // normalised faces from jittered eyes, per face
  double eye_jitter = 0;    // eye distances  // corner windows below corner_min_width: ignored, not negative
  double fill_target = 0;  // see g_fill_target
  bool fill_strict = false; // centred windows of the other levels are negatives
};

// Mouth width where the annotation has no corners: this share of the eye
// distance (HELEN train: corner distance / eye distance is about 0.78).
constexpr double kMouthPerEyeDistance = 0.78;

struct Level {
  int w = 0, h = 0;
  ScanLevel scan;         // the search's geometry at this working size
  bool has_target = false;
  double tx = 0, ty = 0;  // target, continuous working coordinates
  double rx = 0, ry = 0;  // target, continuous region coordinates
  double shift = 0.5;     // reported pixel p lies at p + shift (region, x)
  double width = 0;       // mouth width in working pixels (mouth levels)
  // Smallest distance of any window of this level from the target
  // (working pixels; by the window's middle and by the reported point).
  double dmin_window = 0, dmin_reported = 0;
  bool best_fill = false;  // the level whose fill is nearest the wanted one
  std::vector<uint16_t> mct;
};

double MiddleDistance(const Level& lv, int x, int y, int ww, int wh) {
  return std::max(std::fabs(x + ww / 2.0 - lv.tx), std::fabs(y + wh / 2.0 - lv.ty));
}
double ReportedDistance(const Level& lv, int x, int y) {
  const double ux = lv.scan.PointX(x) + lv.shift, uy = lv.scan.PointY(y) + 0.5;
  return std::max(std::fabs(ux - lv.rx), std::fabs(uy - lv.ry)) * 32768.0 / lv.scan.s;
}

// The working levels the search visits on a region (mouth) or half
// (corners) iw x ih. shift: where a reported pixel lies in the region's
// continuous coordinates (+0.5; -0.5 on the mirrored right half, whose
// reported corner is the half's right minus the point).
// Mouth positives only on the level whose hit box the mouth fills nearest
// to this share of its width (0: by the fill band of Args).
double g_fill_target = 0;

void AddLevels(const uint8_t* img, int iw, int ih, bool corner, bool target, double tx, double ty,
               double shift, double width, std::vector<Level>* out) {
  const size_t first = out->size();
  std::vector<uint8_t> work;
  for (const ScanLevel& sl : corner ? CornerScanLevels(iw, ih) : MouthScanLevels(iw, ih)) {
    Level lv;
    lv.w = sl.w;
    lv.h = sl.h;
    lv.scan = sl;
    work.assign((size_t)lv.w * lv.h, 0);
    Resize_BI(img, iw, ih, work.data(), lv.w, lv.h);
    lv.mct.assign((size_t)lv.w * lv.h, 0);
    image2MCT9_1(work.data(), lv.w, lv.h, lv.mct.data());
    lv.has_target = target;
    lv.tx = tx * lv.w / iw;
    lv.ty = ty * lv.h / ih;
    lv.rx = tx;
    lv.ry = ty;
    lv.shift = shift;
    lv.width = width * lv.w / iw;
    if (target) {
      const int ww = corner ? 13 : 15, wh = corner ? 13 : 9;
      lv.dmin_window = lv.dmin_reported = 1e9;
      for (int y = 0; y + wh <= lv.h; ++y)
        for (int x = 0; x + ww <= lv.w; ++x) {
          lv.dmin_window = std::min(lv.dmin_window, MiddleDistance(lv, x, y, ww, wh));
          lv.dmin_reported = std::min(lv.dmin_reported, ReportedDistance(lv, x, y));
        }
    }
    out->push_back(std::move(lv));
  }
  // The level whose hit box the mouth fills nearest to fill_target (mouth).
  if (!corner && target && width > 0 && g_fill_target > 0) {
    size_t best = first;
    for (size_t i = first; i < out->size(); ++i)
      if (std::fabs((*out)[i].width / 15 - g_fill_target) <
          std::fabs((*out)[best].width / 15 - g_fill_target))
        best = i;
    if (best < out->size()) (*out)[best].best_fill = true;
  }
}

// The mouth search region of face box (L, T, R, B) as md_find cuts it, and
// its levels (mirrored too). mouth: true centre (picture coordinates, pixel
// centres at integers), null for face-free regions.
void CutMouthLevels(const Gray& g, int L, int T, int R, int B, const PointF* mouth,
                    double mouthWidth, std::vector<Level>* out) {
  const int fh = B - T, m = fh / 20;
  int rl = L + m, rt = T + fh / 2, rr = R - m, rb = B + m;
  if (rb >= g.h) rb = g.h - 1;
  const int rw = rr - rl, rh = rb - rt;
  if (rw < 16 || rh < 8 || rl < 0 || rt < 0 || rr > g.w) return;
  std::vector<uint8_t> reg((size_t)rw * rh);
  if (!Region(g.px.data(), g.w, g.h, reg.data(), rl, rt, rr, rb)) return;
  double tx = 0, ty = 0;
  bool has = false;
  if (mouth) {
    tx = mouth->x - rl + 0.5;
    ty = mouth->y - rt + 0.5;
    has = tx >= 0 && tx < rw && ty >= 0 && ty < rh;
  }
  for (int mir = 0; mir < 2; ++mir) {
    if (mir) FlipX(reg.data(), rw, rh, reg.data());
    AddLevels(reg.data(), rw, rh, false, has, mir ? rw - tx : tx, ty, 0.5, mouthWidth, out);
  }
}

// Both halves of a mouth rectangle (L, T, R, B) of a plane as mpd_find cuts
// them, the right one mirrored. corners: true left and right corner (plane
// coordinates), null for face-free boxes.
void CutCornerLevels(const uint8_t* px, int W, int H, int L, int T, int R, int B,
                     const PointF* corners, std::vector<Level>* out) {
  const int hw = (int)(0.5 + (R - L) * 0.5), mx = L + hw, rw = R - mx, bh = B - T;
  if (hw < 8 || rw < 8 || bh < 8 || L < 0 || T < 0 || R > W || B > H) return;
  std::vector<uint8_t> half;
  for (int side = 0; side < 2; ++side) {
    const int x0 = side ? mx : L, hwid = side ? rw : hw;
    half.assign((size_t)hwid * bh, 0);
    if (!Region(px, W, H, half.data(), x0, T, x0 + hwid, B)) return;
    if (side) FlipX(half.data(), hwid, bh, half.data());
    double tx = 0, ty = 0;
    bool has = false;
    if (corners) {
      const PointF& c = corners[side];
      tx = side ? R - (c.x + 0.5) : c.x - L + 0.5;
      ty = c.y - T + 0.5;
      has = tx >= 0 && tx < hwid && ty >= 0 && ty < bh;
    }
    AddLevels(half.data(), hwid, bh, true, has, tx, ty, side ? -0.5 : 0.5, 0, out);
  }
}

// 1 positive, 0 negative, -1 ignored. Window centre: (x + ww/2, y + wh/2).
// Distance of window (x, y) from the target in working pixels (larger
// axis): from the window's middle, or (label_reported) from the point the
// search reports for it.
// With nearest_reachable, the part of the distance no window of the level
// can avoid (beyond half a working pixel) is not counted: a target the
// search cannot centre on still has positives at the windows nearest it.
double WindowDistance(const Level& lv, int x, int y, int ww, int wh, const Args& a) {
  double d = a.label_reported ? ReportedDistance(lv, x, y) : MiddleDistance(lv, x, y, ww, wh);
  if (a.nearest_reachable)
    d -= std::max(0.0, (a.label_reported ? lv.dmin_reported : lv.dmin_window) - 0.5);
  return d;
}

int LabelWindow(const Level& lv, int x, int y, int ww, int wh, bool mouth, const Args& a) {
  if (!lv.has_target) return 0;
  const double d = WindowDistance(lv, x, y, ww, wh, a);
  const double pr = mouth ? a.pos_radius : a.corner_pos_radius;
  const double nr = mouth ? a.neg_radius : a.corner_neg_radius;
  if (d >= nr) return 0;
  // Corners: windows inward of or below the corner are negatives from a
  // smaller distance (the hit averaging drifts there).
  if (!mouth && a.corner_inner_neg > 0 && d >= a.corner_inner_neg) {
    const double wx = a.label_reported ? (lv.scan.PointX(x) + lv.shift) * 32768.0 / lv.scan.s : x + ww / 2.0;
    const double wy = a.label_reported ? (lv.scan.PointY(y) + 0.5) * 32768.0 / lv.scan.s : y + wh / 2.0;
    const double txw = a.label_reported ? lv.rx * 32768.0 / lv.scan.s : lv.tx;
    const double tyw = a.label_reported ? lv.ry * 32768.0 / lv.scan.s : lv.ty;
    if (wx - txw >= a.corner_inner_neg || wy - tyw >= a.corner_inner_neg) return 0;
  }
  if (d > pr) return -1;
  if (!mouth)
    return lv.w >= a.corner_min_width && lv.w <= a.corner_max_width ? 1
           : a.corner_small_ignored                                  ? -1
                                                                     : 0;
  const double fill = lv.width / ww;
  if (a.fill_target > 0)
    return lv.best_fill ? 1 : (a.fill_strict || fill < a.mouth_neg_fill) ? 0 : -1;
  if (fill >= a.mouth_min_fill && fill <= a.mouth_max_fill) return 1;
  return fill < a.mouth_neg_fill ? 0 : -1;
}

std::vector<double> ParseList(const std::string& s) {
  std::vector<double> v;
  for (size_t p = 0; p < s.size();) {
    size_t e = s.find(',', p);
    if (e == std::string::npos) e = s.size();
    v.push_back(std::atof(s.substr(p, e - p).c_str()));
    p = e + 1;
  }
  return v;
}

bool ParseArgs(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &a->data,
                        kCommonDataOptions | kNegativesOptions | kEyeTableOption))
      continue;
    if (k == "--out-mouth") a->out_mouth = val();
    else if (k == "--out-corners") a->out_corners = val();
    else if (k == "--max-labelled") a->max_labelled = std::atoi(val().c_str());
    else if (k == "--seed") a->seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--boxes") a->boxes = std::atoi(val().c_str());
    else if (k == "--box-jitter") a->box_jitter = std::atof(val().c_str());
    else if (k == "--corner-boxes") a->corner_boxes = std::atoi(val().c_str());
    else if (k == "--corner-jitter") a->corner_jitter = std::atof(val().c_str());
    else if (k == "--neg-boxes") a->neg_boxes = std::atoi(val().c_str());
    else if (k == "--pos-radius") a->pos_radius = std::atof(val().c_str());
    else if (k == "--neg-radius") a->neg_radius = std::atof(val().c_str());
    else if (k == "--corner-pos-radius") a->corner_pos_radius = std::atof(val().c_str());
    else if (k == "--corner-neg-radius") a->corner_neg_radius = std::atof(val().c_str());
    else if (k == "--no-normalised-regions") a->normalised_regions = false;
    else if (k == "--mouth-fill") {
      std::vector<double> v = ParseList(val());
      if (v.size() != 3) return false;
      a->mouth_neg_fill = v[0];
      a->mouth_min_fill = v[1];
      a->mouth_max_fill = v[2];
    } else if (k == "--corner-min-width") a->corner_min_width = std::atoi(val().c_str());
    else if (k == "--corner-max-width") a->corner_max_width = std::atoi(val().c_str());
    else if (k == "--max-pos") a->max_pos = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--max-neg") a->max_neg = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--keep-mouth") a->keep_mouth = ParseList(val());
    else if (k == "--keep-corners") a->keep_corners = ParseList(val());
    else if (k == "--max-faces") a->max_faces = std::atoi(val().c_str());
    else if (k == "--detector-boxes") a->detector_boxes = true;
    else if (k == "--skip-mouth") a->skip_mouth = true;
    else if (k == "--label") {
      std::string v = val();
      if (v != "reported" && v != "window") return false;
      a->label_reported = v == "reported";
    } else if (k == "--near-negatives") {
      std::vector<double> v = ParseList(val());
      if (v.size() != 2) return false;
      a->near_share = v[0];
      a->near_radius = v[1];
    } else if (k == "--nearest-reachable") {
      a->nearest_reachable = true;
    } else if (k == "--corner-shift") {
      std::vector<double> v = ParseList(val());
      if (v.size() != 2) return false;
      a->corner_shift_out = v[0];
      a->corner_shift_y = v[1];
    } else if (k == "--corner-inner-negatives") {
      a->corner_inner_neg = std::atof(val().c_str());
    } else if (k == "--mouth-shift") {
      a->mouth_shift_y = std::atof(val().c_str());
    } else if (k == "--eye-jitter") {
      std::vector<double> v = ParseList(val());
      if (v.size() != 2) return false;
      a->eye_copies = (int)v[0];
      a->eye_jitter = v[1];
    } else if (k == "--corner-small-ignored") {
      a->corner_small_ignored = true;
    } else if (k == "--fill-strict") {
      a->fill_strict = true;
    } else if (k == "--fill-target") {
      a->fill_target = std::atof(val().c_str());
    } else if (k == "--corner-near-negatives") {
      std::vector<double> v = ParseList(val());
      if (v.size() != 2) return false;
      a->corner_near_share = v[0];
      a->corner_near_radius = v[1];
    }
    else {
      std::fprintf(stderr,
                   "usage: lynface_train_mouth [--out-mouth FILE] [--out-corners FILE] [--threads N]\n"
                   "  [--seed N] [--sets helen,webfaces,lfw,genki] [--max-labelled N] [--detector-boxes]\n"
                   "  [--face-table FILE] [--eye-table FILE] [--skip-mouth] [--boxes N] [--box-jitter F] [--corner-boxes N]\n"
                   "  [--corner-jitter F] [--neg-boxes N] [--pos-radius F] [--neg-radius F]\n"
                   "  [--corner-pos-radius F] [--corner-neg-radius F] [--no-normalised-regions]\n"
                   "  [--mouth-fill neg,min,max] [--corner-min-width N] [--corner-max-width N]\n"
                   "  [--max-pos N] [--max-neg N] [--keep-mouth a,b,c] [--keep-corners a,b,c]\n"
                   "  [--max-faces N] [--datasets DIR] [--negatives DIR] [--cache DIR]\n"
                   "  [--label window|reported] [--near-negatives share,radius]\n"
                   "  [--corner-near-negatives share,radius] [--nearest-reachable]\n"
                   "  [--fill-target F] [--fill-strict] [--corner-small-ignored] [--eye-jitter copies,F]\n"
                   "  [--corner-shift out,dy] [--mouth-shift dy] [--corner-inner-negatives R]\n"
                   "  [--skip-if-missing]\n");
      return false;
    }
  }
  g_fill_target = a->fill_target;
  a->data.negatives = ExpandHome(a->data.negatives);
  a->data.cache = ExpandHome(a->data.cache);
  return a->keep_mouth.size() == 3 && a->keep_corners.size() == 3;
}

// Trains a cascade on the windows of `levels` (positives sampled once, later
// stages on the negatives the earlier ones pass) and writes it.
bool TrainTable(const char* name, const CascadeConfig& config, const std::vector<std::vector<Level>>& levels,
                bool mouth, const std::vector<double>& keep, const Args& a, const std::string& out) {
  const int ww = config.win_w, wh = config.win_h;
  std::vector<std::vector<CodeImage>> images(levels.size());
  for (size_t i = 0; i < levels.size(); ++i)
    for (const Level& lv : levels[i]) images[i].push_back({lv.mct.data(), lv.w, lv.h});
  WindowCascadeOptions wo;
  wo.name = name;
  wo.seed = a.seed;
  wo.max_pos = a.max_pos;
  wo.max_neg = a.max_neg;
  wo.keep = keep;
  wo.threads = a.data.threads;
  wo.reuse_negatives = true;
  wo.near_share = mouth ? a.near_share : a.corner_near_share;
  const double radius = mouth ? a.near_radius : a.corner_near_radius;
  Cascade cascade;
  if (!TrainWindowCascade(
          config, images,
          [&](size_t i, size_t j, int x, int y) {
            return LabelWindow(levels[i][j], x, y, ww, wh, mouth, a);
          },
          [&](size_t i, size_t j, int x, int y) {
            const Level& lv = levels[i][j];
            return (int)(lv.has_target && WindowDistance(lv, x, y, ww, wh, a) < radius);
          },
          wo, &cascade))
    return false;
  std::string err;
  if (!WriteTable(out, cascade, TableLayout{2, 4}, {}, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return false;
  }
  std::vector<unsigned char> bytes;
  ReadFile(out, &bytes);
  std::printf("wrote %s (sha256 %s)\n", out.c_str(), Sha256Hex(bytes.data(), bytes.size()).c_str());
  return true;
}

// Per face: our detector's box and our eyes (from that box, else from the
// eye-derived box), found once.
struct FaceExtra {
  caFaceROI det{0, 0, 0, 0};
  bool eyes = false;
  caEyeROI our{0, 0, 0, 0};
};

// Extra eye pairs for normalised faces: each annotated eye moved by up to
// eye_jitter eye distances on both axes, as our eye search errs.
void AddJitteredEyes(const FaceRecord& f, const Args& a, uint64_t seed, std::vector<caEyeROI>* out) {
  if (a.eye_copies <= 0 || a.eye_jitter <= 0) return;
  Rng rng(seed);
  const double d = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y), j = a.eye_jitter * d;
  for (int k = 0; k < a.eye_copies; ++k) {
    caEyeROI e;
    e.leftX = (int)std::lround(f.left.x + rng.Uniform(-j, j));
    e.leftY = (int)std::lround(f.left.y + rng.Uniform(-j, j));
    e.rightX = (int)std::lround(f.right.x + rng.Uniform(-j, j));
    e.rightY = (int)std::lround(f.right.y + rng.Uniform(-j, j));
    if (e.rightX > e.leftX) out->push_back(e);
  }
}

// Affine map of the normalisation (normalised pixel -> picture), measured on
// the library's own sampling, inverted for the true points.
struct NormMap {
  double ax, bx, cx, ay, by, cy;  // picture = (ax c + bx r + cx, ay c + by r + cy)
  PointF ToNorm(const PointF& p) const {
    const double det = ax * by - bx * ay;
    const double u = p.x - cx, v = p.y - cy;
    return {(by * u - bx * v) / det, (ax * v - ay * u) / det};
  }
};

// Same arithmetic as mpd_compen_geometry_pre, at three pixels.
NormMap MeasureMap(caEyeROI e) {
  if (e.leftX == e.rightX) e.leftX += 1;  // as caGetNormalizedBuffer
  const int64_t lx = e.leftX, ly = e.leftY, dx = e.rightX - lx, dy = e.rightY - ly;
  const int64_t L = mpd_eyeLength(dx, dy);
  const int64_t cs = (dx * (1 << 20)) / L, sn = (dy * (1 << 20)) / L, s = (16 * L) / 59;
  const int64_t h = (140 * s) >> 1, oy = (25 * s - h + 8192) >> 14, ox = (40 * s - h + 8192) >> 14;
  auto at = [&](int c, int r, double* X, double* Y) {
    const int64_t u = (c * s - h) >> 2, v = (r * s - h) >> 2;
    *X = ((lx * 1024) + (sn * oy - cs * ox) + ((u * cs - v * sn) >> 12)) / 1024.0;
    *Y = ((ly * 1024) - (cs * oy + sn * ox) + ((v * cs + u * sn) >> 12)) / 1024.0;
  };
  double x0, y0, x1, y1, x2, y2;
  at(0, 0, &x0, &y0);
  at(100, 0, &x1, &y1);
  at(0, 100, &x2, &y2);
  return {(x1 - x0) / 100, (x2 - x0) / 100, x0, (y1 - y0) / 100, (y2 - y0) / 100, y0};
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!ParseArgs(argc, argv, &a)) return 2;
  if (int rc = SkipWithoutDataSets(a.data, "helen/trainset.txt")) return rc;

  // --- inputs: the tables this training depends on --------------------------
  if (int rc = UseTableFilesOrExitCode(a.data)) return rc;
  const std::string faceSha = FaceTableSha256(), eyeSha = EyeTableSha256();
  std::printf("input: face cascade (%s) sha256 %s\n",
              a.data.face_table.empty() ? "compiled in" : a.data.face_table.c_str(), faceSha.c_str());
  std::printf("input: eye classifier (%s) sha256 %s\n",
              a.data.eye_table.empty() ? "compiled in" : a.data.eye_table.c_str(), eyeSha.c_str());

  // --- faces ----------------------------------------------------------------
  TrainingFaces which;
  which.need_mouth = true;
  which.corners = true;
  which.max_labelled = a.max_labelled;
  std::vector<FaceRecord> faces = LoadTrainingFaces(a.data, which);
  if (a.max_faces > 0 && (int)faces.size() > a.max_faces) faces.resize(a.max_faces);
  std::vector<std::string> negPics =
      ListNegatives(a.data.datasets, a.data.negatives, a.data.negatives_split, "train");
  std::printf("face-free training pictures: %zu\n", negPics.size());

  // --- our detector's boxes and our eyes (serial: process-wide searches) -----
  std::vector<FaceExtra> extra(faces.size());
  {
    FaceEngineInfo det{};
    caIF_FaceEngineInit(&det, 1, 3, 20, 1);
    FaceEngineInfo one{};
    caIF_FaceEngineInit(&one, 1, 3, 1, 1);
    std::string last;
    std::vector<caFaceROI> boxes;
    Gray g;
    size_t boxed = 0, withEyes = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      const FaceRecord& t = faces[i];
      if (t.path != last) {
        last = t.path;
        boxes.clear();
        if (!LoadGray(last, &g)) g = Gray();
        if (a.detector_boxes && g.w > 0) {
          caIF_FaceEngineReInit(&det);
          caIF_RunFaceDetection(g.px.data(), g.w, g.h, &det, 0);
          boxes.assign(det.prcFace, det.prcFace + det.nFaceNum);
        }
      }
      if (g.w == 0) continue;
      caFaceROI matched;
      if (MatchBox(boxes, t, &matched)) extra[i].det = matched;
      boxed += extra[i].det.width > 0;
      caFaceROI box = extra[i].det;
      if (box.width == 0) {
        int L, T, R, B;
        Rng unused(0);
        JitteredEyeBox(t.left, t.right, 0, 0, unused, &L, &T, &R, &B);
        box = {L, T, R - L, B - T};
      }
      caIF_FaceEngineReInit(&one);
      one.nFaceNum = 1;
      one.prcFace[0] = box;
      if (caIF_RunEyeDetection_MCT(g.px.data(), g.w, g.h, 0, &one) == 1) {
        extra[i].eyes = true;
        extra[i].our = one.pEye[0];
        ++withEyes;
      }
    }
    caIF_FaceEngineRelease(&det);
    caIF_FaceEngineRelease(&one);
    std::printf("faces boxed by our detector: %zu of %zu; with our eyes: %zu\n", boxed,
                faces.size(), withEyes);
  }

  // --- 1. mouth classifier ----------------------------------------------------
  if (!a.skip_mouth) {
    const size_t nNeg = negPics.empty() ? 0 : (size_t)a.neg_boxes;
    std::vector<std::vector<Level>> levels(faces.size() + nNeg);
    ParallelFor(faces.size(), a.data.threads, [&](size_t i, int) {
      Gray g;
      if (!LoadGray(faces[i].path, &g)) return;
      const FaceRecord& f = faces[i];
      const double eyeDist = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y);
      const double mw = f.has_corners ? std::hypot(f.mouth_right.x - f.mouth_left.x,
                                                   f.mouth_right.y - f.mouth_left.y)
                                      : kMouthPerEyeDistance * eyeDist;
      Rng rng(a.seed * 1000003 + i);
      if (extra[i].det.width > 0) {
        const caFaceROI& d = extra[i].det;
        CutMouthLevels(g, d.x, d.y, d.x + d.width, d.y + d.height, &f.mouth, mw, &levels[i]);
      }
      for (int k = 0; k < a.boxes; ++k) {
        int L, T, R, B;
        JitteredEyeBox(f.left, f.right, k, a.box_jitter, rng, &L, &T, &R, &B);
        CutMouthLevels(g, L, T, R, B, &f.mouth, mw, &levels[i]);
      }
      if (!a.normalised_regions) return;
      // The whole normalised face as the box, as the aligned search runs:
      // from the annotated eyes and from ours.
      std::vector<caEyeROI> eyes = {{(int)std::lround(f.left.x), (int)std::lround(f.left.y),
                                     (int)std::lround(f.right.x), (int)std::lround(f.right.y)}};
      if (extra[i].eyes) eyes.push_back(extra[i].our);
      AddJitteredEyes(f, a, a.seed * 5003 + i, &eyes);
      Gray n;
      n.w = n.h = 140;
      n.px.resize(140 * 140);
      for (const caEyeROI& e : eyes) {
        caGetNormalizedBuffer(g.px.data(), g.w, g.h, e, n.px.data());
        const NormMap map = MeasureMap(e);
        PointF m = map.ToNorm(f.mouth);
        m.y += a.mouth_shift_y * 59;
        const double scale = 1.0 / std::hypot(map.ax, map.ay);  // normalised per picture pixel
        CutMouthLevels(n, 0, 0, 140, 140, &m, mw * scale, &levels[i]);
      }
    });
    ParallelFor(nNeg, a.data.threads, [&](size_t j, int) {
      Rng rng(a.seed * 7919 + j);
      Gray g;
      if (!LoadGray(negPics[rng.Below(negPics.size())], &g)) return;
      int m = std::min(g.w, g.h);
      if (m < 48) return;
      int s = 48 + (int)rng.Below((uint64_t)(m - 48 + 1));
      int L = (int)rng.Below((uint64_t)(g.w - s + 1)), T = (int)rng.Below((uint64_t)(g.h - s + 1));
      CutMouthLevels(g, L, T, L + s, T + s, nullptr, 0, &levels[faces.size() + j]);
    });
    CascadeConfig config;
    config.win_w = 15;
    config.win_h = 9;
    config.min_x = 1;
    config.max_x = 13;
    config.min_y = 1;
    config.max_y = 7;
    config.stage_sizes = {10, 20, 30};
    config.thresholds = {5836, 8499, 12390};
    config.cost_min = 0;
    config.cost_max = 1520;
    // (row, column) (5, 13), (5, 1), (4, 7) as {x, y}.
    config.forced_first = {{13, 5}, {1, 5}, {7, 4}};
    std::string why;
    if (!config.valid(&why)) { std::fprintf(stderr, "mouth config: %s\n", why.c_str()); return 1; }
    if (!TrainTable("mouth", config, levels, true, a.keep_mouth, a, a.out_mouth)) return 1;
  }
  {
    std::string err;
    if (!UseMouthTableFile(a.out_mouth, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
  }

  // --- 2. mouth-corner classifier ---------------------------------------------
  std::vector<size_t> cornerFaces;
  for (size_t i = 0; i < faces.size(); ++i)
    if (faces[i].has_corners) cornerFaces.push_back(i);
  const size_t nNeg = negPics.empty() ? 0 : (size_t)a.neg_boxes;
  std::vector<std::vector<Level>> levels(cornerFaces.size() + nNeg);
  size_t mdFound = 0, mdTried = 0;
  {
    // Normalised faces in parallel batches; the mouth search on them serially.
    const size_t batch = 256;
    for (size_t b0 = 0; b0 < cornerFaces.size(); b0 += batch) {
      const size_t b1 = std::min(cornerFaces.size(), b0 + batch);
      // Per face up to two eye sources: the annotation's and ours.
      std::vector<std::vector<std::vector<uint8_t>>> norm(b1 - b0);
      std::vector<std::vector<caEyeROI>> eyesOf(b1 - b0);
      ParallelFor(b1 - b0, a.data.threads, [&](size_t k, int) {
        const size_t i = cornerFaces[b0 + k];
        Gray g;
        if (!LoadGray(faces[i].path, &g)) return;
        const FaceRecord& f = faces[i];
        caEyeROI gt = {(int)std::lround(f.left.x), (int)std::lround(f.left.y),
                       (int)std::lround(f.right.x), (int)std::lround(f.right.y)};
        eyesOf[k].push_back(gt);
        if (extra[i].eyes) eyesOf[k].push_back(extra[i].our);
        AddJitteredEyes(f, a, a.seed * 6007 + i, &eyesOf[k]);
        for (const caEyeROI& e : eyesOf[k]) {
          std::vector<uint8_t> n(140 * 140);
          caGetNormalizedBuffer(g.px.data(), g.w, g.h, e, n.data());
          norm[k].push_back(std::move(n));
        }
      });
      // Our mouth rectangle on each normalised face (serial).
      std::vector<std::vector<caFaceROI>> rects(b1 - b0);
      {
        FaceEngineInfo one{};
        caIF_FaceEngineInit(&one, 1, 3, 1, 1);
        for (size_t k = 0; k < b1 - b0; ++k)
          for (size_t s = 0; s < norm[k].size(); ++s) {
            caIF_FaceEngineReInit(&one);
            one.nFaceNum = 1;
            one.pEye[0] = eyesOf[k][s];
            caFaceROI nr = {0, 0, 0, 0};
            ++mdTried;
            if (caIF_RunMouthRectDetectionAlign(0, 0, norm[k][s].data(), 0, &one, 0, &nr) == 64) {
              ++mdFound;
              rects[k].push_back(nr);
            } else {
              rects[k].push_back({0, 0, 0, 0});
            }
          }
        caIF_FaceEngineRelease(&one);
      }
      ParallelFor(b1 - b0, a.data.threads, [&](size_t k, int) {
        const size_t i = cornerFaces[b0 + k];
        const FaceRecord& f = faces[i];
        Rng rng(a.seed * 2654435761ull + i);
        for (size_t s = 0; s < norm[k].size(); ++s) {
          const NormMap map = MeasureMap(eyesOf[k][s]);
          PointF c[2] = {map.ToNorm(f.mouth_left), map.ToNorm(f.mouth_right)};
          // Labels moved outward and up (normalised eye distance 59).
          c[0].x -= a.corner_shift_out * 59;
          c[1].x += a.corner_shift_out * 59;
          c[0].y += a.corner_shift_y * 59;
          c[1].y += a.corner_shift_y * 59;
          const PointF mc = map.ToNorm(f.mouth);
          std::vector<Level>& out = levels[b0 + k];
          const caFaceROI& r = rects[k][s];
          if (r.width > 0)
            CutCornerLevels(norm[k][s].data(), 140, 140, r.x, r.y, r.x + r.width, r.y + r.height, c,
                            &out);
          // Rectangles around the true mouth: as wide as the corner distance
          // plus the margin our mouth boxes leave (1.3 times), 0.6 as high.
          const double cw = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
          for (int j = 0; j < a.corner_boxes; ++j) {
            const double sc = std::exp(rng.Uniform(-a.corner_jitter, a.corner_jitter));
            const double w = 1.3 * cw * sc, h = 0.6 * w;
            const double cx = mc.x + rng.Uniform(-a.corner_jitter, a.corner_jitter) * w;
            const double cy = mc.y + rng.Uniform(-a.corner_jitter, a.corner_jitter) * h;
            const int L = (int)std::lround(cx - w / 2), T = (int)std::lround(cy - h / 2);
            CutCornerLevels(norm[k][s].data(), 140, 140, L, T, L + (int)std::lround(w),
                            T + (int)std::lround(h), c, &out);
          }
        }
      });
    }
  }
  std::printf("corner faces: %zu; our mouth rectangle found on %zu of %zu normalised faces\n",
              cornerFaces.size(), mdFound, mdTried);
  ParallelFor(nNeg, a.data.threads, [&](size_t j, int) {
    Rng rng(a.seed * 104729 + j);
    Gray g;
    if (!LoadGray(negPics[rng.Below(negPics.size())], &g)) return;
    int m = std::min(g.w, g.h);
    if (m < 40) return;
    int w = 30 + (int)rng.Below((uint64_t)(std::min(m, 240) - 30 + 1));
    int h = std::max(16, (int)(w * rng.Uniform(0.45, 0.8)));
    if (h > g.h) return;
    int L = (int)rng.Below((uint64_t)(g.w - w + 1)), T = (int)rng.Below((uint64_t)(g.h - h + 1));
    CutCornerLevels(g.px.data(), g.w, g.h, L, T, L + w, T + h, nullptr, &levels[cornerFaces.size() + j]);
  });
  CascadeConfig config;
  config.win_w = config.win_h = 13;
  config.min_x = config.min_y = 1;
  config.max_x = config.max_y = 11;
  config.stage_sizes = {22, 40, 70};
  config.thresholds = {7270, 9318, 15257};
  config.cost_min = 0;
  config.cost_max = 1436;
  // (row, column) (9, 4), (9, 7), (4, 2), (7, 1) as {x, y}.
  config.forced_last = {{4, 9}, {7, 9}, {2, 4}, {1, 7}};
  std::string why;
  if (!config.valid(&why)) { std::fprintf(stderr, "corner config: %s\n", why.c_str()); return 1; }
  if (!TrainTable("corners", config, levels, false, a.keep_corners, a, a.out_corners)) return 1;
  return 0;
}

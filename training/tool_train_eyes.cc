// Trains the eye classifier (15 x 15 window, stages of 22, 36 and 100
// features, int32 costs 0..980, fixed thresholds 7270 / 10956 / 17510, the
// six fixed last positions) on windows cut exactly as the eye search sees
// them: the upper quarters of a face box, the right one mirrored, resized
// with the library's bilinear resize to the working widths 36, 33, ..., 24
// and census-transformed with the library's clockwise transform; one window
// per pixel position.
//
// Face boxes: the ground-truth box of the two eyes (square of twice the eye
// distance, eye centre 0.4 eye distances below its top) and jittered copies,
// plus, with --detector-boxes, the box our face detector gives the face.
//
// Positives: windows whose reported eye centre (the middle of the hit box
// the search makes of them; --label window: their centre pixel) lies within
// --pos-radius working pixels of the true eye centre (both axes). Negatives: windows at least
// --neg-radius away, every other window of the quarters, and every window
// of quarters cut from face-free pictures. Windows in between are ignored.
// Later stages are trained on the negatives the earlier stages pass.
//
// Options for small faces: --small-copies N adds N copies of every face
// reduced with area averaging to a small eye distance (--small-eyes, JPEG
// round trip with --small-jpeg) and cut like the others; --small-shift moves
// the positives' target by an amount that falls with the square of the
// quarter width. --holdout leaves out the validation pictures that
// lynface_eval_eyes --split val measures.
//
// Set eyes-closed: the closed faces of the face-state set's training split
// (dlib's eye centres), so that the table learns where a closed eye sits;
// --closed-boxes N cuts N boxes of each (the ground-truth one and jittered
// copies) instead of --boxes, to weigh them against the other faces;
// --closed-min-eye D leaves out those whose eye distance is below D pixels.
//
//   lynface_train_eyes --out tables/ed_eye_cascade.bin --threads 4 --seed 1
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face/fd_cascade.h"
#include "detect/face/mct.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/imaging.h"
#include "training/boost/mct_boost.h"
#include "training/boost/window_cascade.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/tool_options.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Args {
  // Data sets, cache, face-free pictures and their split, sets, threads,
  // face table.
  DataOptions data{"helen,webfaces"};
  std::string out = "ed_eye_cascade.bin";
  int max_labelled = 3000;  // faces taken from each dlib-labelled set
  uint64_t seed = 1;
  int boxes_per_face = 3;       // the ground-truth box plus jittered copies
  double box_jitter = 0.08;     // shift (share of the box) and log-scale range
  int neg_boxes = 4000;         // quarter pairs cut from face-free pictures
  double pos_radius = 1.0;      // working pixels
  double neg_radius = 3.0;
  size_t max_pos = 120000;
  size_t max_neg = 240000;
  std::vector<double> keep = {0.995, 0.99, 0.97};
  int max_faces = 0;  // quick runs: at most this many faces of each set
  bool detector_boxes = false;  // first box from our face detector where it finds the face
  // Where a positive window must sit: "reported" (default) labels a window
  // by the eye centre the search reports for it (its hit box mapped back to
  // the quarter with the search's own integer arithmetic, the box's middle
  // taken as the eye); "window" by its centre pixel, as the first tables did.
  std::string label = "reported";
  bool mirror_faces = false;  // every face box also cut from the mirrored picture
  // Target of the positives moved by this many working pixels (x in the
  // side's own frame, the right quarter mirrored; y down), label "reported".
  double shift_x = 0, shift_y = 0;
  bool holdout = false;  // leave the validation pictures of HELEN and Web Faces out
  // Small copies: each face also reduced (area averaging) to an eye distance
  // drawn from [small_min_eye, small_max_eye] (never more than 0.8 of its
  // own), optionally JPEG-compressed at a quality drawn from
  // [small_jpeg_min, small_jpeg_max], then cut like any face: ground-truth
  // box and jittered copies, the quarters resized up to the working widths.
  int small_copies = 0;
  double small_min_eye = 8, small_max_eye = 24;
  int small_jpeg_min = 0, small_jpeg_max = 0;
  // Target of the positives moved by (small_dx, small_dy) quarter pixels
  // times (10 / quarter width)^2: inward and down on small quarters, next to
  // nothing on large ones (label "reported").
  double small_dx = 0, small_dy = 0;
  // Faces whose eye distance is below small_box_eye get small_boxes boxes
  // (the ground-truth one and jittered copies) instead of boxes_per_face.
  int small_boxes = 0;
  double small_box_eye = 0;
  // Boxes of each face of the set eyes-closed (0: as every other face), and
  // the smallest eye distance of those faces taken.
  int closed_boxes = 0;
  double closed_min_eye = 0;
  // A further target shift in working pixels (x in the side's frame) for
  // large quarters: none up to a quarter width of large_q0, all of it from
  // large_q1 on, linear in between.
  double large_dx = 0, large_dy = 0, large_q0 = 20, large_q1 = 40;
  // Face detector settings (nFDMode, coverage) whose boxes --detector-boxes
  // cuts; a face gets each distinct box of them.
  std::vector<std::pair<int, int>> detector_modes = {{1, 3}};
};

// One working image of one quarter side, with the eye centre in working
// pixel indices (has_eye false for face-free quarters).
struct Level {
  int w = 0, h = 0;
  bool has_eye = false;
  double cx = 0, cy = 0;  // eye centre in working pixels (label "window")
  double tx = 0, ty = 0;  // eye centre in quarter pixels, side-mirrored (label "reported")
  int s = 0, box = 0;     // the search's Q15 scale and hit box size
  int qw = 0;             // quarter width
  double step = 1;        // quarter pixels per working pixel
  std::vector<uint16_t> mct;
};

// The face box as the runtime splits it (odd widths widened), both quarters
// (right mirrored) and their working levels. eye[] in picture coordinates.
void CutLevels(const Gray& g, int L, int T, int R, int B, const PointF* eyes,
               std::vector<Level>* out) {
  int fw = R - L;
  if ((fw & 1) && R < g.w - 1) { ++R; ++fw; }
  int hw = (int)(0.5 + fw * 0.5), hh = (int)(0.5 + (B - T) * 0.5);
  int mx = L + hw, my = T + hh, rw = R - mx;
  if (hw < 4 || hh < 4 || rw < 4 || L < 0 || T < 0 || R >= g.w || B >= g.h) return;
  for (int side = 0; side < 2; ++side) {
    int qx = side ? mx : L, qw = side ? rw : hw;
    std::vector<uint8_t> q((size_t)qw * hh);
    if (!Region(g.px.data(), g.w, g.h, q.data(), qx, T, qx + qw, my)) return;
    if (side) FlipX(q.data(), qw, hh, q.data());
    double ratio = (double)hh / qw;
    int w = 36, h = (int)(0.5 + w * ratio);
    std::vector<uint8_t> work;
    while (w > 22 && h > 22) {
      Level lv;
      lv.w = w;
      lv.h = h;
      work.assign((size_t)w * h, 0);
      Resize_BI(q.data(), qw, hh, work.data(), w, h);
      lv.mct.assign((size_t)w * h, 0);
      image2MCT9_1(work.data(), w, h, lv.mct.data());
      if (eyes) {
        const PointF& e = side ? eyes[1] : eyes[0];
        double u = e.x - qx, v = e.y - T;
        if (side) u = qw - 1 - u;
        lv.has_eye = u >= 0 && u < qw && v >= 0 && v < hh;
        lv.cx = u * w / qw;
        lv.cy = v * h / hh;
        // The search reports the left eye at quarter.left + centre and the
        // right one at quarter.right - centre (mirrored), so the right eye's
        // mirrored target is one pixel further out than u. One classifier
        // serves both sides: both are labelled half way, so each side's
        // reported centre sits half a pixel from the true one, to the same
        // side (a common shift, not a spread of the eyes).
        lv.tx = u + 0.5;
        lv.ty = v;
      }
      lv.qw = qw;
      lv.s = (qw * 32768) / w;
      lv.box = (15 * lv.s) >> 15;
      lv.step = lv.s / 32768.0;
      out->push_back(std::move(lv));
      w -= 3;
      h = (int)(0.5 + w * ratio);
    }
  }
}

// The ground-truth box of two eyes and boxes - 1 jittered copies.
void CutBoxes(const Gray& g, const PointF* eyes, const Args& a, Rng& rng, std::vector<Level>* out,
              int boxes) {
  for (int k = 0; k < boxes; ++k) {
    int L, T, R, B;
    JitteredEyeBox(eyes[0], eyes[1], k, a.box_jitter, rng, &L, &T, &R, &B);
    CutLevels(g, L, T, R, B, eyes, out);
  }
}

// The face's neighbourhood reduced with area averaging to a small eye
// distance (and JPEG round trip when asked), optionally mirrored; eyes[] in
// the reduced picture (pixel centres mapped exactly). False when the face
// is too small to be reduced to the asked range.
bool SmallCopy(const Gray& g, const FaceRecord& f, const Args& a, Rng& rng, bool mirror, Gray* out,
               PointF* eyes) {
  double d = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y);
  double hi = std::min(a.small_max_eye, 0.8 * d);
  if (hi < a.small_min_eye) return false;
  double e = rng.Uniform(a.small_min_eye, hi), fs = e / d;
  int q = a.small_jpeg_max > 0
              ? a.small_jpeg_min + (int)rng.Below((uint64_t)(a.small_jpeg_max - a.small_jpeg_min + 1))
              : 0;
  double cx = (f.left.x + f.right.x) / 2, cy = (f.left.y + f.right.y) / 2;
  int x0 = std::max(0, (int)std::floor(cx - 2 * d)), y0 = std::max(0, (int)std::floor(cy - 1.5 * d));
  int x1 = std::min(g.w, (int)std::ceil(cx + 2 * d)), y1 = std::min(g.h, (int)std::ceil(cy + 2.5 * d));
  if (x1 - x0 < 8 || y1 - y0 < 8) return false;
  int fw = std::max(8, (int)std::lround((x1 - x0) * fs)), fh = std::max(8, (int)std::lround((y1 - y0) * fs));
  cv::Mat src(g.h, g.w, CV_8UC1, const_cast<uint8_t*>(g.px.data())), frame;
  cv::resize(src(cv::Rect(x0, y0, x1 - x0, y1 - y0)), frame, cv::Size(fw, fh), 0, 0, cv::INTER_AREA);
  if (q > 0) {
    std::vector<uint8_t> jpg;
    cv::imencode(".jpg", frame, jpg, {cv::IMWRITE_JPEG_QUALITY, q});
    frame = cv::imdecode(jpg, cv::IMREAD_GRAYSCALE);
  }
  if (!frame.isContinuous()) frame = frame.clone();
  out->w = fw;
  out->h = fh;
  out->px.assign(frame.data, frame.data + (size_t)fw * fh);
  double sx = (double)fw / (x1 - x0), sy = (double)fh / (y1 - y0);
  auto map = [&](const PointF& p) {
    return PointF{(p.x - x0 + 0.5) * sx - 0.5, (p.y - y0 + 0.5) * sy - 0.5};
  };
  eyes[0] = map(f.left);
  eyes[1] = map(f.right);
  if (mirror) {
    for (int y = 0; y < fh; ++y) std::reverse(out->px.begin() + (size_t)y * fw, out->px.begin() + (size_t)(y + 1) * fw);
    PointF l{fw - 1 - eyes[1].x, eyes[1].y}, r{fw - 1 - eyes[0].x, eyes[0].y};
    eyes[0] = l;
    eyes[1] = r;
  }
  return true;
}

// 1 positive, 0 negative, -1 ignored.
int Label(const Level& lv, int x, int y, const Args& a) {
  if (!lv.has_eye) return 0;
  double d;
  if (a.label == "window") {
    d = std::max(std::fabs(x + 7 - lv.cx), std::fabs(y + 7 - lv.cy));
  } else {
    // Distance in working pixels between the reported and the true centre.
    // A hit's box is ((x s) >> 15, (y s) >> 15) with the side (15 s) >> 15
    // and the search takes left + (side >> 1) as the eye. The truncation of
    // (x s) >> 15 moves a hit up-left by the fraction it drops; over the
    // cluster of hits the localisation averages, that is half a pixel.
    double k = 100.0 / ((double)lv.qw * lv.qw);
    double r = std::min(1.0, std::max(0.0, (lv.qw - a.large_q0) / std::max(1e-9, a.large_q1 - a.large_q0)));
    double sx = a.shift_x + r * a.large_dx, sy = a.shift_y + r * a.large_dy;
    double rx = x * lv.step - 0.5 + (lv.box >> 1) - lv.tx - sx * lv.step - a.small_dx * k;
    double ry = y * lv.step - 0.5 + (lv.box >> 1) - lv.ty - sy * lv.step - a.small_dy * k;
    d = std::max(std::fabs(rx), std::fabs(ry)) / lv.step;
  }
  if (d <= a.pos_radius) return 1;
  if (d >= a.neg_radius) return 0;
  return -1;
}

bool ParseArgs(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &a->data, kCommonDataOptions | kNegativesOptions)) continue;
    if (k == "--out") a->out = val();
    else if (k == "--seed") a->seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--boxes") a->boxes_per_face = std::atoi(val().c_str());
    else if (k == "--box-jitter") a->box_jitter = std::atof(val().c_str());
    else if (k == "--neg-boxes") a->neg_boxes = std::atoi(val().c_str());
    else if (k == "--pos-radius") a->pos_radius = std::atof(val().c_str());
    else if (k == "--neg-radius") a->neg_radius = std::atof(val().c_str());
    else if (k == "--max-pos") a->max_pos = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--max-neg") a->max_neg = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--max-faces") a->max_faces = std::atoi(val().c_str());
    else if (k == "--detector-boxes") a->detector_boxes = true;
    else if (k == "--label") a->label = val();
    else if (k == "--mirror-faces") a->mirror_faces = true;
    else if (k == "--label-shift") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%lf,%lf", &a->shift_x, &a->shift_y) != 2) {
        std::fprintf(stderr, "--label-shift needs DX,DY\n");
        return false;
      }
    }
    else if (k == "--holdout") a->holdout = true;
    else if (k == "--closed-boxes") a->closed_boxes = std::atoi(val().c_str());
    else if (k == "--closed-min-eye") a->closed_min_eye = std::atof(val().c_str());
    else if (k == "--small-copies") a->small_copies = std::atoi(val().c_str());
    else if (k == "--small-eyes") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%lf,%lf", &a->small_min_eye, &a->small_max_eye) != 2 ||
          a->small_min_eye < 4 || a->small_max_eye < a->small_min_eye) {
        std::fprintf(stderr, "--small-eyes needs MIN,MAX (pixels, MIN >= 4)\n");
        return false;
      }
    } else if (k == "--small-shift") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%lf,%lf", &a->small_dx, &a->small_dy) != 2) {
        std::fprintf(stderr, "--small-shift needs DX,DY (quarter pixels at a quarter width of 10)\n");
        return false;
      }
    } else if (k == "--small-boxes") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%d,%lf", &a->small_boxes, &a->small_box_eye) != 2 || a->small_boxes < 0) {
        std::fprintf(stderr, "--small-boxes needs N,EYE_DISTANCE\n");
        return false;
      }
    } else if (k == "--detector-modes") {
      a->detector_modes.clear();
      std::string v = val();
      for (size_t p = 0; p < v.size();) {
        size_t e = v.find(',', p);
        if (e == std::string::npos) e = v.size();
        int m = 0, c = 0;
        if (std::sscanf(v.substr(p, e - p).c_str(), "%d:%d", &m, &c) != 2) {
          std::fprintf(stderr, "--detector-modes needs MODE:COVERAGE[,MODE:COVERAGE...]\n");
          return false;
        }
        a->detector_modes.push_back({m, c});
        p = e + 1;
      }
      if (a->detector_modes.empty()) {
        std::fprintf(stderr, "--detector-modes: at least one MODE:COVERAGE\n");
        return false;
      }
    } else if (k == "--large-shift") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%lf,%lf,%lf,%lf", &a->large_dx, &a->large_dy, &a->large_q0,
                      &a->large_q1) != 4 || a->large_q1 < a->large_q0) {
        std::fprintf(stderr, "--large-shift needs DX,DY,Q0,Q1 (working pixels; quarter widths Q0 <= Q1)\n");
        return false;
      }
    } else if (k == "--small-jpeg") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%d,%d", &a->small_jpeg_min, &a->small_jpeg_max) != 2 ||
          a->small_jpeg_min < 0 || a->small_jpeg_max > 100 || a->small_jpeg_max < a->small_jpeg_min) {
        std::fprintf(stderr, "--small-jpeg needs QMIN,QMAX (0..100; 0,0 = none)\n");
        return false;
      }
    }
    else if (k == "--max-labelled") a->max_labelled = std::atoi(val().c_str());
    else if (k == "--keep") {
      a->keep.clear();
      std::string s = val();
      for (size_t p = 0; p < s.size();) {
        size_t e = s.find(',', p);
        if (e == std::string::npos) e = s.size();
        a->keep.push_back(std::atof(s.substr(p, e - p).c_str()));
        p = e + 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: lynface_train_eyes [--out FILE] [--threads N] [--seed N] [--sets "
                   "helen,webfaces]\n  [--boxes N] [--box-jitter F] [--neg-boxes N] "
                   "[--pos-radius F] [--neg-radius F]\n  [--max-pos N] [--max-neg N] "
                   "[--keep a,b,c] [--max-faces N] [--detector-boxes]\n  [--max-labelled N] [--datasets DIR] [--negatives DIR] [--cache DIR]\n"
                   "  [--label reported|window] [--face-table FILE] [--mirror-faces]\n"
                   "  [--label-shift DX,DY] (working pixels) [--holdout] [--skip-if-missing]\n"
                   "  [--small-copies N] [--small-eyes MIN,MAX] [--small-jpeg QMIN,QMAX]\n"
                   "  [--small-shift DX,DY] (quarter pixels at a quarter width of 10)\n"
                   "  [--small-boxes N,EYE_DISTANCE] [--detector-modes MODE:COVERAGE,...] (1:3)\n"
                   "  [--large-shift DX,DY,Q0,Q1] [--closed-boxes N] [--closed-min-eye PIXELS]\n"
                   "sets: helen, webfaces (annotated eyes); lfw, genki, eyes-open, eyes-closed (dlib "
                   "labels)\n");
      return false;
    }
  }
  a->data.negatives = ExpandHome(a->data.negatives);
  a->data.cache = ExpandHome(a->data.cache);
  if (a->label != "reported" && a->label != "window") {
    std::fprintf(stderr, "--label: reported or window\n");
    return false;
  }
  return a->keep.size() == 3;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!ParseArgs(argc, argv, &a)) return 2;
  if (int rc = SkipWithoutDataSets(a.data, "helen/trainset.txt")) return rc;
  CascadeConfig config;
  config.win_w = config.win_h = 15;
  config.min_x = config.min_y = 1;
  config.max_x = config.max_y = 13;
  config.stage_sizes = {22, 36, 100};
  config.thresholds = {7270, 10956, 17510};
  config.cost_min = 0;
  config.cost_max = 980;
  // (row, column) (2,10) (12,12) (9,10) (8,13) (4,12) (13,7) as {x, y}.
  config.forced_last = {{10, 2}, {12, 12}, {10, 9}, {13, 8}, {12, 4}, {7, 13}};
  std::string why;
  if (!config.valid(&why)) { std::fprintf(stderr, "config: %s\n", why.c_str()); return 1; }

  // --- faces ----------------------------------------------------------------
  TrainingFaces which;
  which.holdout = a.holdout;
  which.max_labelled = a.max_labelled;
  std::vector<FaceRecord> faces = LoadTrainingFaces(a.data, which);
  if (a.closed_min_eye > 0) {
    size_t n0 = faces.size();
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [&](const FaceRecord& f) {
                                 return f.set == "eyes-closed" &&
                                        std::hypot(f.right.x - f.left.x, f.right.y - f.left.y) <
                                            a.closed_min_eye;
                               }),
                faces.end());
    std::printf("closed eyes below %.0f px left out: %zu faces\n", a.closed_min_eye, n0 - faces.size());
  }
  if (a.max_faces > 0) {
    std::vector<FaceRecord> kept;
    std::map<std::string, int> per;
    for (const FaceRecord& f : faces)
      if (per[f.set]++ < a.max_faces) kept.push_back(f);
    faces.swap(kept);
  }
  std::vector<std::string> negPics =
      ListNegatives(a.data.datasets, a.data.negatives, a.data.negatives_split, "train");
  std::printf("face-free training pictures: %zu\n", negPics.size());

  // --- our detector's boxes (serial: the face search is process-wide) --------
  const size_t nModes = a.detector_modes.size();
  std::vector<std::vector<caFaceROI>> detBoxes(nModes,
                                               std::vector<caFaceROI>(faces.size(), caFaceROI{0, 0, 0, 0}));
  if (int rc = UseTableFilesOrExitCode(a.data)) return rc;
  for (size_t mode = 0; a.detector_boxes && mode < nModes; ++mode) {
    std::vector<caFaceROI>& detBox = detBoxes[mode];
    FaceEngineInfo det{};
    caIF_FaceEngineInit(&det, a.detector_modes[mode].first, a.detector_modes[mode].second, 20, 1);
    size_t boxed = 0;
    std::string last;
    std::vector<caFaceROI> boxes;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].path != last) {
        last = faces[i].path;
        boxes.clear();
        Gray g;
        if (LoadGray(last, &g)) {
          caIF_FaceEngineReInit(&det);
          caIF_RunFaceDetection(g.px.data(), g.w, g.h, &det, 0);
          boxes.assign(det.prcFace, det.prcFace + det.nFaceNum);
        }
      }
      // The detected box holding both eyes, nearest to their midpoint.
      caFaceROI matched;
      if (MatchBox(boxes, faces[i], &matched)) detBox[i] = matched;
      boxed += detBox[i].width > 0;
    }
    caIF_FaceEngineRelease(&det);
    if (nModes == 1)
      std::printf("faces boxed by our detector: %zu of %zu\n", boxed, faces.size());
    else
      std::printf("faces boxed by our detector (nFDMode %d, coverage %d): %zu of %zu\n",
                  a.detector_modes[mode].first, a.detector_modes[mode].second, boxed, faces.size());
  }

  // --- levels (working images) ------------------------------------------------
  const size_t nFaceJobs = faces.size();
  const size_t nNegJobs = negPics.empty() ? 0 : (size_t)a.neg_boxes;
  std::vector<std::vector<Level>> levels(nFaceJobs + nNegJobs);
  ParallelFor(nFaceJobs, a.data.threads, [&](size_t i, int) {
    Gray g;
    if (!LoadGray(faces[i].path, &g)) return;
    const FaceRecord& f = faces[i];
    PointF eyes[2] = {f.left, f.right};
    Rng rng(a.seed * 1000003 + i);
    // Each distinct detector box of the face, in the order of the settings.
    std::vector<caFaceROI> own;
    for (size_t mode = 0; mode < nModes; ++mode) {
      const caFaceROI& d = detBoxes[mode][i];
      if (d.width <= 0) continue;
      bool seen = false;
      for (const caFaceROI& o : own)
        seen |= o.x == d.x && o.y == d.y && o.width == d.width && o.height == d.height;
      if (!seen) own.push_back(d);
    }
    for (const caFaceROI& d : own)
      CutLevels(g, d.x, d.y, d.x + d.width, d.y + d.height, eyes, &levels[i]);
    const double eyeDist = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y);
    const int boxes = f.set == "eyes-closed" && a.closed_boxes > 0 ? a.closed_boxes
                      : eyeDist < a.small_box_eye                  ? a.small_boxes
                                                                   : a.boxes_per_face;
    CutBoxes(g, eyes, a, rng, &levels[i], boxes);
    for (int k = 0; k < a.small_copies; ++k) {
      Rng srng(a.seed * 2654435761ull + i * 97 + k);
      Gray red;
      PointF re[2];
      if (!SmallCopy(g, f, a, srng, k & 1 && a.mirror_faces, &red, re)) continue;
      CutBoxes(red, re, a, srng, &levels[i], a.boxes_per_face);
    }
    if (!a.mirror_faces) return;
    // The mirrored picture: the left eye becomes the right one, so each
    // side's quarter also sees the other side's eye.
    Gray m = g;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) m.px[(size_t)y * g.w + x] = g.px[(size_t)y * g.w + g.w - 1 - x];
    PointF me[2] = {{g.w - 1 - f.right.x, f.right.y}, {g.w - 1 - f.left.x, f.left.y}};
    for (const caFaceROI& d : own)
      CutLevels(m, g.w - d.x - d.width, d.y, g.w - d.x, d.y + d.height, me, &levels[i]);
    CutBoxes(m, me, a, rng, &levels[i], boxes);
  });
  ParallelFor(nNegJobs, a.data.threads, [&](size_t j, int) {
    Rng rng(a.seed * 7919 + j);
    Gray g;
    if (!LoadGray(negPics[rng.Below(negPics.size())], &g)) return;
    int m = std::min(g.w, g.h);
    if (m < 40) return;
    int s = 40 + (int)rng.Below((uint64_t)(m - 40 + 1));
    int L = (int)rng.Below((uint64_t)(g.w - s)), T = (int)rng.Below((uint64_t)(g.h - s));
    CutLevels(g, L, T, L + s, T + s, nullptr, &levels[nFaceJobs + j]);
  });
  std::vector<std::vector<CodeImage>> images(levels.size());
  for (size_t i = 0; i < levels.size(); ++i)
    for (const Level& lv : levels[i]) images[i].push_back({lv.mct.data(), lv.w, lv.h});
  WindowCascadeOptions wo;
  wo.scan_w = wo.scan_h = 16;
  wo.seed = a.seed;
  wo.max_pos = a.max_pos;
  wo.max_neg = a.max_neg;
  wo.keep = a.keep;
  wo.threads = a.data.threads;
  Cascade cascade;
  if (!TrainWindowCascade(
          config, images,
          [&](size_t i, size_t j, int x, int y) { return Label(levels[i][j], x, y, a); }, nullptr,
          wo, &cascade))
    return 1;
  std::string err;
  if (!WriteTable(a.out, cascade, TableLayout{2, 4}, {}, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::printf("wrote %s\n", a.out.c_str());
  return 0;
}

// Measures the gaze eye trace (caApp_TraceEye) on turned preview frames.
//
// Every picture (HELEN test with its face box, the sample photographs without
// one) is reduced to a preview frame (longer side at most --preview, sides
// even), converted to NV21 and turned so that the right answer is A = 0, 90,
// 180 or 270 degrees; each turned frame is traced once with every device
// orientation O, starting afresh each time. Reported: the share of frames
// answered with A, and with A and a face box whose centre lies inside the
// true box (HELEN), by A, by preferred orientation right (O = A) or wrong, and
// by true face width. Face-free development pictures give the false presence
// (any answer other than -1) with device orientation 0.
//
//   lynface_eval_gaze [--limit N] [--preview 640] [--negatives DIR] [--split FILE]
//                     [--datasets DIR] [--skip-if-missing]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gaze/gaze_trace.h"
#include "lynface/engine.h"
#include "lynface/gaze.h"
#include "lynface/imaging.h"
#include "lynface/tracking.h"
#include "training/common/datasets.h"
#include "training/common/tool_options.h"

using namespace lynface_train;

namespace {

struct Frame {
  std::vector<unsigned char> nv21;
  int w = 0, h = 0;
};

// NV21 frame of an upright picture, reduced to a longer side of at most
// `preview`, sides even; scale receives the reduction factor.
bool Upright(const std::string& path, int preview, Frame* f, double* scale) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return false;
  const int L = std::max(bgr.cols, bgr.rows);
  *scale = L > preview ? double(preview) / L : 1.0;
  if (*scale < 1.0) cv::resize(bgr, bgr, cv::Size(), *scale, *scale, cv::INTER_AREA);
  f->w = bgr.cols & ~1;
  f->h = bgr.rows & ~1;
  if (f->w < 16 || f->h < 16) return false;
  cv::Mat crop = bgr(cv::Rect(0, 0, f->w, f->h)).clone();
  f->nv21.resize(size_t(f->w) * f->h * 3 / 2);
  CSC_BGR24_to_YUV420SP(crop.data, f->w, f->h, f->nv21.data(), 1);
  return true;
}

// The frame the answer A sets upright: the upright frame turned by 360 - A
// (counter-clockwise); point (x, y) of the upright frame moves with it.
Frame Turned(Frame& up, int A) {
  const int t = (360 - A) % 360;
  Frame f;
  f.nv21.resize(up.nv21.size());
  ipf_RotateImgYUV420sp(up.nv21.data(), up.w, up.h, t, f.nv21.data());
  f.w = (t == 90 || t == 270) ? up.h : up.w;
  f.h = (t == 90 || t == 270) ? up.w : up.h;
  return f;
}

void TurnPoint(double x, double y, int W, int H, int A, double* ox, double* oy) {
  switch ((360 - A) % 360) {
    case 90: *ox = y; *oy = W - 1 - x; break;
    case 180: *ox = W - 1 - x; *oy = H - 1 - y; break;
    case 270: *ox = H - 1 - y; *oy = x; break;
    default: *ox = x; *oy = y;
  }
}

struct Count {
  size_t n = 0, angle = 0, inside = 0, eyesOnly = 0, none = 0;
  double ms = 0;
};

void Row(const std::string& name, const Count& c, bool boxes) {
  auto pct = [&](size_t v) { return c.n ? 100.0 * v / c.n : 0.0; };
  std::printf("| %-28s | %6zu | %6.1f%% | ", name.c_str(), c.n, pct(c.angle));
  if (boxes) std::printf("%6.1f%% | ", pct(c.inside)); else std::printf("   -    | ");
  std::printf("%6.1f%% | %6.1f%% | %7.1f |\n", pct(c.eyesOnly), pct(c.none), c.n ? c.ms / c.n : 0.0);
}

void Header() {
  std::printf("| %-28s | %6s | %7s | %7s | %7s | %7s | %7s |\n", "frames", "n", "angle",
              "in box", "eyes", "none", "ms");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), "--------", "---------",
              "---------", "---------", "---------", "---------");
}

}  // namespace

int main(int argc, char** argv) {
  DataOptions data;  // --datasets, --negatives, --split, --skip-if-missing
  size_t limit = 0;
  int preview = 640;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &data, kDatasetsOption | kNegativesOptions | kSkipOption)) continue;
    if (k == "--limit") limit = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--preview") preview = std::atoi(val().c_str());
    else {
      std::fprintf(stderr,
                   "usage: lynface_eval_gaze [--limit N] [--preview 640] [--negatives DIR]\n"
                   "  [--split FILE] [--datasets DIR] [--skip-if-missing]\n");
      return 2;
    }
  }
  const std::string& ds = data.datasets;
  std::vector<PictureFaces> helen = LoadHelen(ds, "test");
  if (helen.empty()) {
    std::fprintf(stderr, "no HELEN test pictures under %s\n", ds.c_str());
    return data.skip_if_missing ? 77 : 1;
  }
  if (limit && helen.size() > limit) helen.resize(limit);
  std::vector<std::string> samples;
  for (const char* n : {"alex-lacamoire.png", "biden.jpg", "lin-manuel-miranda.png",
                               "obama-1080p.jpg", "obama-240p.jpg", "obama-480p.jpg",
                               "obama-720p.jpg", "obama.jpg", "obama2.jpg", "obama_small.jpg",
                               "two_people.jpg"}) {
    const std::string p = ds + "/samples/pictures/" + n;
    if (FileExists(p)) samples.push_back(p);
  }
  if (limit && samples.size() > limit) samples.resize(limit);
  std::vector<std::string> negs =
      ListNegatives(ds, ExpandHome(data.negatives), data.negatives_split, "dev");
  if (limit && negs.size() > limit) negs.resize(limit);

  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 5, 0);
  std::map<std::string, Count> counts;
  auto trace = [&](Frame& f, int O, caFaceROI* face, caEyeROI* eyes, double* ms) {
    gaze_ResetTrace();
    *face = caFaceROI{0, 0, 0, 0};
    *eyes = caEyeROI{0, 0, 0, 0};
    const auto t0 = std::chrono::steady_clock::now();
    const int a = caApp_TraceEye(0, f.nv21.data(), f.w, f.h, &rec, O, face, eyes);
    *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return a;
  };
  auto run = [&](const std::string& path, const FaceRecord* truth, const std::string& set) {
    Frame up;
    double scale = 1;
    if (!Upright(path, preview, &up, &scale)) return;
    std::string size = "";
    if (truth) {
      const double bw = truth->bw * scale;
      size = bw < 80 ? "face < 80 px" : bw < 160 ? "face 80-159 px" : "face >= 160 px";
    }
    for (int A : {0, 90, 180, 270}) {
      Frame f = Turned(up, A);
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (truth) {
        double ax, ay, bx, by;
        TurnPoint(truth->bx * scale, truth->by * scale, up.w, up.h, A, &ax, &ay);
        TurnPoint((truth->bx + truth->bw) * scale, (truth->by + truth->bh) * scale, up.w, up.h, A,
                  &bx, &by);
        x0 = std::min(ax, bx); x1 = std::max(ax, bx);
        y0 = std::min(ay, by); y1 = std::max(ay, by);
      }
      for (int O : {0, 90, 180, 270}) {
        caFaceROI face;
        caEyeROI eyes;
        double ms = 0;
        const int a = trace(f, O, &face, &eyes, &ms);
        const bool right = a == A;
        bool inside = false;
        if (right && face.width > 0 && truth) {
          const double cx = face.x + face.width / 2.0, cy = face.y + face.height / 2.0;
          inside = cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1;
        }
        for (const std::string& key :
             {set, set + ", answer " + std::to_string(A),
              set + (O == A ? ", orientation right" : ", orientation wrong"),
              truth ? set + ", " + size : std::string()}) {
          if (key.empty()) continue;
          Count& c = counts[key];
          ++c.n;
          c.angle += right;
          c.inside += inside;
          c.eyesOnly += a >= 0 && face.width == 0;
          c.none += a < 0;
          c.ms += ms;
        }
      }
    }
  };
  for (const PictureFaces& p : helen)
    if (!p.faces.empty() && p.faces[0].has_box) run(p.path, &p.faces[0], "HELEN test");
  for (const std::string& s : samples) run(s, nullptr, "samples");

  Count neg;
  for (const std::string& n : negs) {
    Frame up;
    double scale;
    if (!Upright(n, preview, &up, &scale)) continue;
    caFaceROI face;
    caEyeROI eyes;
    double ms = 0;
    const int a = trace(up, 0, &face, &eyes, &ms);
    ++neg.n;
    neg.angle += a >= 0;  // false presence
    neg.eyesOnly += a >= 0 && face.width == 0;
    neg.none += a < 0;
    neg.ms += ms;
  }
  caApp_FaceEngineRelease(&rec);

  std::printf("Gaze eye trace, preview frames of longer side <= %d px (angle: answered with the\n"
              "right turn; in box: and the face box centre inside the true box; eyes: answered\n"
              "with an eye pair alone; ms: mean time per frame)\n\n", preview);
  Header();
  for (const auto& [k, c] : counts) Row(k, c, k.rfind("HELEN", 0) == 0);
  std::printf("\nFalse presence on face-free development pictures (orientation 0):\n\n");
  std::printf("| pictures | answered | of them eye pair alone | ms |\n|---|---|---|---|\n");
  std::printf("| %zu | %.1f%% | %.1f%% | %.1f |\n", neg.n, neg.n ? 100.0 * neg.angle / neg.n : 0.0,
              neg.n ? 100.0 * neg.eyesOnly / neg.n : 0.0, neg.n ? neg.ms / neg.n : 0.0);
  return 0;
}

// Measures eye localisation on HELEN test and Web Faces dev: the normalised
// eye error e = (larger of the two eye-centre errors) / (true eye distance)
// for
//   - our eye search inside ground-truth face boxes (square of twice the eye
//     distance, eye centre 0.4 eye distances below its top),
//   - our eye search inside the boxes of our own face detector,
//   - dlib's 68-point model from dlib's own face box (eye = mean of six points),
//   - OpenCV's haarcascade_eye inside our face boxes (most confident hit in
//     each half of the box),
// all on the same faces. A face without an answer counts as failed at every
// threshold and in the "no eyes" share.
//
// Set "eyes": the closed and open faces of eyes/ (the face-state sets, split
// by subject as the state tools split them: --split test, train or val),
// measured against dlib's eye centres (mean of the six points of each eye)
// with the eyes the state tools feed the closed-eye classifier (our face
// detector, nFDMode 1 / coverage 3, the face nearest dlib's eye midpoint)
// and with the search in the ground-truth box of dlib's eyes. Per class and
// eye distance: mean and median e, shares above 0.1 and 0.2, mean signed
// vertical error.
//
//   lynface_eval_eyes [--table FILE] [--sets helen,webfaces,eyes] [--threads N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "detect/face/fd_cascade.h"
#include "detect/feature/ed_eye.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/state_data.h"
#include "training/common/tool_options.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Tally {
  const char* name;
  size_t faces = 0, none = 0, e05 = 0, e10 = 0, e25 = 0;
  void Add(bool found, const PointF& l, const PointF& r, const FaceRecord& t) {
    ++faces;
    if (!found) { ++none; return; }
    double d = std::hypot(t.right.x - t.left.x, t.right.y - t.left.y);
    double e = std::max(std::hypot(l.x - t.left.x, l.y - t.left.y),
                        std::hypot(r.x - t.right.x, r.y - t.right.y)) / d;
    e05 += e <= 0.05;
    e10 += e <= 0.10;
    e25 += e <= 0.25;
  }
  void Print() const {
    auto pct = [&](size_t n) { return faces ? 100.0 * n / faces : 0.0; };
    std::printf("| %-34s | %6zu | %6.1f%% | %6.1f%% | %6.1f%% | %6.1f%% |\n", name, faces,
                pct(e05), pct(e10), pct(e25), pct(none));
  }
};

struct Args {
  // Data sets, cache, sets, threads, face table, eye table (--table).
  DataOptions data{"helen,webfaces"};
  std::string split = "test";  // "train": the training faces (HELEN train, Web Faces train)
  std::string haar = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";
  bool peers = true;
  size_t limit = 0;              // only the first N pictures of each set (smoke test)
  std::string dump;              // one line per face: set, picture, eye distance, truth, ours
};

// Our eye search on a box (x, y, w, h) of plane g.
bool OurEyes(Gray& g, int x, int y, int w, int h, PointF* l, PointF* r) {
  FaceEngineInfo info{};
  int found = 0;
  caFaceROI box = {x, y, w, h};
  caEyeROI eye{};
  info.nMaxFace = 1;
  info.nFaceNum = 1;
  info.pbEyeFound = &found;
  info.prcFace = &box;
  info.pEye = &eye;
  if (!caIF_RunEyeDetection_MCT(g.px.data(), g.w, g.h, 0, &info)) return false;
  *l = {(double)eye.leftX, (double)eye.leftY};
  *r = {(double)eye.rightX, (double)eye.rightY};
  return true;
}

bool HaarEyes(cv::CascadeClassifier& haar, const cv::Mat& gray, const caFaceROI& b, PointF* l,
              PointF* r) {
  cv::Rect roi = cv::Rect(b.x, b.y, b.width, b.height) & cv::Rect(0, 0, gray.cols, gray.rows);
  if (roi.width < 8 || roi.height < 8) return false;
  std::vector<cv::Rect> hits;
  std::vector<int> levels;
  std::vector<double> weights;
  haar.detectMultiScale(gray(roi), hits, levels, weights, 1.1, 3, 0, cv::Size(), cv::Size(), true);
  double bestL = -1e30, bestR = -1e30;
  bool fl = false, fr = false;
  for (size_t i = 0; i < hits.size(); ++i) {
    double cx = roi.x + hits[i].x + hits[i].width / 2.0, cy = roi.y + hits[i].y + hits[i].height / 2.0;
    double wgt = i < weights.size() ? weights[i] : 0;
    if (cx < roi.x + roi.width / 2.0) {
      if (wgt > bestL) { bestL = wgt; *l = {cx, cy}; fl = true; }
    } else if (wgt > bestR) {
      bestR = wgt; *r = {cx, cy}; fr = true;
    }
  }
  return fl && fr;
}

// Per eye-distance bin: the mean signed error of each eye (x and y, in true
// eye distances; positive = right / down in the picture) over the faces
// with an answer, and the shares within 0.05 / 0.10 / 0.25 over all faces.
struct BinTally {
  static constexpr int kBins = 4;
  static const char* Name(int b) {
    static const char* n[kBins] = {"< 20 px", "20-40 px", "40-70 px", ">= 70 px"};
    return n[b];
  }
  static int Bin(double d) { return d < 20 ? 0 : d < 40 ? 1 : d < 70 ? 2 : 3; }
  struct Acc {
    size_t faces = 0, found = 0, e05 = 0, e10 = 0, e25 = 0;
    double lx = 0, ly = 0, rx = 0, ry = 0;
  } acc[kBins];
  void Add(bool found, const PointF& l, const PointF& r, const FaceRecord& t) {
    double d = std::hypot(t.right.x - t.left.x, t.right.y - t.left.y);
    Acc& a = acc[Bin(d)];
    ++a.faces;
    if (!found) return;
    ++a.found;
    a.lx += (l.x - t.left.x) / d;
    a.ly += (l.y - t.left.y) / d;
    a.rx += (r.x - t.right.x) / d;
    a.ry += (r.y - t.right.y) / d;
    double e = std::max(std::hypot(l.x - t.left.x, l.y - t.left.y),
                        std::hypot(r.x - t.right.x, r.y - t.right.y)) / d;
    a.e05 += e <= 0.05;
    a.e10 += e <= 0.10;
    a.e25 += e <= 0.25;
  }
  void Print(const char* title) const {
    std::printf("\n%s, per eye distance (signed errors in eye distances over the faces with eyes; "
                "shares of all faces)\n\n",
                title);
    std::printf("| eye distance | faces | with eyes | left dx | left dy | right dx | right dy | "
                "e<=0.05 | e<=0.10 | e<=0.25 |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (int b = 0; b < kBins; ++b) {
      const Acc& a = acc[b];
      double f = a.found ? 1.0 / a.found : 0, n = a.faces ? 100.0 / a.faces : 0;
      std::printf("| %s | %zu | %zu | %+.3f | %+.3f | %+.3f | %+.3f | %.1f %% | %.1f %% | %.1f %% |\n",
                  Name(b), a.faces, a.found, a.lx * f, a.ly * f, a.rx * f, a.ry * f, a.e05 * n,
                  a.e10 * n, a.e25 * n);
    }
  }
};

// Placement of one class of the eyes/ faces in one kind of box: e (the
// larger eye error / dlib's eye distance) of every face with eyes, per eye
// distance bin and over all, and the mean vertical error of the two eyes.
struct Placement {
  static constexpr int kBins = 4;
  struct Acc {
    size_t faces = 0;
    std::vector<double> e;
    double dy = 0;
  } acc[kBins + 1];  // the bins, then all faces
  void Add(bool found, const PointF& l, const PointF& r, const PointF& tl, const PointF& tr) {
    double d = std::hypot(tr.x - tl.x, tr.y - tl.y);
    for (Acc* a : {&acc[BinTally::Bin(d)], &acc[kBins]}) {
      ++a->faces;
      if (!found) continue;
      a->e.push_back(std::max(std::hypot(l.x - tl.x, l.y - tl.y), std::hypot(r.x - tr.x, r.y - tr.y)) / d);
      a->dy += (l.y - tl.y + r.y - tr.y) / (2 * d);
    }
  }
  void Print(const char* title) const {
    std::printf("\n%s (e = larger eye error / dlib's eye distance, over the faces with eyes; "
                "dy: mean vertical error of the two eyes, + = down)\n\n",
                title);
    std::printf("| eye distance | faces | with eyes | mean e | median e | e > 0.1 | e > 0.2 | dy |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (int b = 0; b <= kBins; ++b) {
      const Acc& a = acc[b];
      std::vector<double> e = a.e;
      std::sort(e.begin(), e.end());
      double mean = 0;
      size_t o1 = 0, o2 = 0;
      for (double v : e) mean += v, o1 += v > 0.1, o2 += v > 0.2;
      const double n = e.empty() ? 0 : 1.0 / e.size();
      const double med = e.empty() ? 0 : e.size() & 1 ? e[e.size() / 2]
                                                      : (e[e.size() / 2 - 1] + e[e.size() / 2]) / 2;
      std::printf("| %s | %zu | %zu | %.3f | %.3f | %.1f %% | %.1f %% | %+.3f |\n",
                  b < kBins ? BinTally::Name(b) : "all", a.faces, e.size(), mean * n, med,
                  100.0 * o1 * n, 100.0 * o2 * n, a.dy * n);
    }
  }
};

// The closed and open faces of eyes/ in one split, against dlib's centres.
void MeasureStateEyes(const Args& a, FILE* dump) {
  const StateSplit want = a.split == "test" ? kSplitTest : a.split == "val" ? kSplitValidation : kSplitTrain;
  std::vector<StateItem> items = ListClosedEyeItems(a.data.datasets);
  std::vector<size_t> pick;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].split == want) pick.push_back(i);
  if (a.limit > 0 && pick.size() > a.limit) {
    // Every k-th, so that a short run keeps both classes; only those are labelled.
    std::vector<StateItem> cut;
    for (size_t k = 0; k < pick.size(); k += pick.size() / a.limit + 1) cut.push_back(items[pick[k]]);
    items = cut;
    pick.clear();
    for (size_t i = 0; i < items.size(); ++i) pick.push_back(i);
  }
  // dlib's points of the whole list (the cache the state tools share).
  std::vector<std::string> paths;
  for (const auto& it : items) paths.push_back(it.path);
  std::vector<Points68> pts = DlibPoints68(paths, a.data.cache, "eyes", a.data.threads, a.limit == 0);
  Placement ours[2], gt[2];  // [closed]
  size_t noDlib[2] = {0, 0};
  for (size_t i : pick) {
    const int closed = items[i].label == 1;
    PointF tl, tr;
    if (pts[i].found) EyesOf(pts[i], &tl, &tr);
    if (!pts[i].found || tr.x - tl.x < 4) {
      ++noDlib[closed];
      continue;
    }
    Gray g;
    if (!LoadStatePicture(items[i], &g)) continue;
    PointF l, r, gl, gr;
    const PointF mid{(tl.x + tr.x) / 2, (tl.y + tr.y) / 2};
    const bool fo = lynface_train::OurEyes(g, mid, &l, &r);
    ours[closed].Add(fo, l, r, tl, tr);
    FaceRecord t;
    t.left = tl;
    t.right = tr;
    const caFaceROI eb = RoundedEyeBox(t);
    const bool fg = OurEyes(g, eb.x, eb.y, eb.width, eb.height, &gl, &gr);
    gt[closed].Add(fg, gl, gr, tl, tr);
    if (dump) {
      const char* base = std::strrchr(items[i].path.c_str(), '/');
      std::fprintf(dump, "%s %s %.2f %.2f %.2f %.2f %.2f %d %.0f %.0f %.0f %.0f %d %.0f %.0f %.0f %.0f\n",
                   items[i].set.c_str(), base ? base + 1 : items[i].path.c_str(),
                   std::hypot(tr.x - tl.x, tr.y - tl.y), tl.x, tl.y, tr.x, tr.y, (int)fg,
                   fg ? gl.x : 0, fg ? gl.y : 0, fg ? gr.x : 0, fg ? gr.y : 0, (int)fo, fo ? l.x : 0,
                   fo ? l.y : 0, fo ? r.x : 0, fo ? r.y : 0);
    }
  }
  const char* split = want == kSplitTest ? "test" : want == kSplitValidation ? "validation" : "training";
  for (int closed = 1; closed >= 0; --closed) {
    std::printf("\neyes/%s, %s split: %zu faces with dlib's eyes, %zu without (not measured)\n",
                closed ? "closed" : "open", split, ours[closed].acc[Placement::kBins].faces,
                noDlib[closed]);
    std::string what = std::string("eyes/") + (closed ? "closed" : "open") + ", " + split + ", ";
    ours[closed].Print((what + "our face detector's box (the state tools' eyes)").c_str());
    gt[closed].Print((what + "ground-truth boxes of dlib's eyes").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &a.data)) continue;
    if (k == "--table") a.data.eye_table = val();
    else if (k == "--split") a.split = val();
    else if (k == "--no-peers") a.peers = false;
    else if (k == "--limit") a.limit = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--dump") a.dump = val();
    else {
      std::fprintf(stderr, "usage: lynface_eval_eyes [--table FILE] [--face-table FILE] "
                           "[--sets helen,webfaces,eyes] [--threads N] [--no-peers] [--split test|train|val]\n"
                           "  [--limit N] [--skip-if-missing] [--dump FILE] [--datasets DIR] [--cache DIR]\n");
      return 2;
    }
  }
  a.data.cache = ExpandHome(a.data.cache);
  if (int rc = SkipWithoutDataSets(a.data, a.data.sets == "eyes" ? "eyes/closed" : "helen/trainset.txt"))
    return rc;
  if (int rc = UseTableFilesOrExitCode(a.data)) return rc;
  cv::CascadeClassifier haar;
  if (a.peers && !haar.load(a.haar)) {
    std::fprintf(stderr, "%s: cannot load\n", a.haar.c_str());
    return 1;
  }

  FaceEngineInfo det{};
  caIF_FaceEngineInit(&det, 0, 1, 20, 1);
  FILE* dump = nullptr;
  if (!a.dump.empty()) {
    dump = std::fopen(a.dump.c_str(), "w");
    if (!dump) { std::fprintf(stderr, "%s: cannot write\n", a.dump.c_str()); return 1; }
    std::fprintf(dump, "# set picture eye_distance true_lx true_ly true_rx true_ry gt_found gt_lx gt_ly "
                       "gt_rx gt_ry our_found our_lx our_ly our_rx our_ry\n");
  }

  if (a.split != "test" && a.split != "train" && a.split != "val") {
    std::fprintf(stderr, "--split: test, train or val\n");
    return 2;
  }
  std::vector<EvalSet> sets;
  for (const char* set : {"helen", "webfaces"})
    if (a.data.sets.find(set) != std::string::npos)
      sets.push_back(LoadEvalSet(a.data.datasets, set, a.split, a.limit));

  for (EvalSet& s : sets) {
    Tally gt{"ours, ground-truth boxes"}, ours{"ours, our detector's boxes"},
        detected{"(faces our detector boxed)"}, dlibT{"dlib 68 points, dlib's boxes"},
        haarGt{"OpenCV haarcascade_eye, GT boxes"}, haarOurs{"OpenCV haarcascade_eye, our boxes"};
    BinTally binGt, binOurs;
    std::vector<std::string> paths;
    for (const auto& p : s.pics) paths.push_back(p.path);
    std::vector<std::vector<DlibFace>> dl;
    if (a.peers) dl = DlibLabel(paths, a.data.cache, "eval-" + s.name, -1, a.data.threads, false);
    double searchSeconds = 0;
    size_t searches = 0, outside = 0, outsideNone = 0;
    for (size_t pi = 0; pi < s.pics.size(); ++pi) {
      Gray g;
      if (!LoadGray(s.pics[pi].path, &g)) continue;
      cv::Mat gray(g.h, g.w, CV_8UC1, g.px.data());
      caIF_FaceEngineReInit(&det);
      caIF_RunFaceDetection(g.px.data(), g.w, g.h, &det, 0);
      std::vector<caFaceROI> boxes(det.prcFace, det.prcFace + det.nFaceNum);
      for (const FaceRecord& t : s.pics[pi].faces) {
        if (!t.has_eyes) continue;
        const caFaceROI eb = RoundedEyeBox(t);
        const int x = eb.x, y = eb.y, w = eb.width, h = eb.height;
        PointF l, r;
        auto t0 = std::chrono::steady_clock::now();
        bool f = OurEyes(g, x, y, w, h, &l, &r);
        searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++searches;
        gt.Add(f, l, r, t);
        binGt.Add(f, l, r, t);
        PointF gl = f ? l : PointF{}, gr = f ? r : PointF{};
        // The search refuses boxes that reach the picture's last row or column.
        if (x < 0 || y < 0 || x + w >= g.w || y + h >= g.h) {
          ++outside;
          outsideNone += !f;
        }
        caFaceROI mb;
        bool boxed = MatchBox(boxes, t, &mb);
        bool fo = boxed && OurEyes(g, mb.x, mb.y, mb.width, mb.height, &l, &r);
        ours.Add(fo, l, r, t);
        binOurs.Add(fo, l, r, t);
        if (boxed) detected.Add(true, t.left, t.right, t);
        else detected.Add(false, l, r, t);
        if (dump) {
          const char* base = std::strrchr(t.path.c_str(), '/');
          std::fprintf(dump, "%s %s %.2f %.2f %.2f %.2f %.2f %d %.0f %.0f %.0f %.0f %d %.0f %.0f %.0f %.0f\n",
                       t.set.c_str(), base ? base + 1 : t.path.c_str(),
                       std::hypot(t.right.x - t.left.x, t.right.y - t.left.y), t.left.x, t.left.y,
                       t.right.x, t.right.y, (int)f, gl.x, gl.y, gr.x, gr.y, (int)fo,
                       fo ? l.x : 0, fo ? l.y : 0, fo ? r.x : 0, fo ? r.y : 0);
        }
        if (!a.peers) continue;
        haarGt.Add(HaarEyes(haar, gray, {x, y, w, h}, &l, &r), l, r, t);
        haarOurs.Add(boxed && HaarEyes(haar, gray, mb, &l, &r), l, r, t);
        // dlib: the face whose eyes are nearest the true ones.
        const DlibFace* df = NearestDlibFace(dl[pi], t);
        dlibT.Add(df != nullptr, df ? df->left : l, df ? df->right : r, t);
      }
    }
    std::printf("\n%s (%zu pictures)\n\n", s.name.c_str(), s.pics.size());
    std::printf("| %-34s | %6s | %7s | %7s | %7s | %7s |\n", "method", "faces", "e<=0.05",
                "e<=0.10", "e<=0.25", "no eyes");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(8, '-').c_str(),
                std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
                std::string(9, '-').c_str());
    gt.Print();
    ours.Print();
    if (a.peers) {
      dlibT.Print();
      haarGt.Print();
      haarOurs.Print();
    }
    std::printf("\nfaces our detector boxed: %zu of %zu; eye search %.3f ms per face (GT boxes, "
                "one thread)\n",
                detected.faces - detected.none, detected.faces,
                searches ? 1000 * searchSeconds / searches : 0.0);
    std::printf("ground-truth boxes reaching past the picture (refused): %zu; other faces "
                "without eyes (GT boxes): %zu\n",
                outside, gt.none - outsideNone);
    binGt.Print((s.name + ", ground-truth boxes").c_str());
    binOurs.Print((s.name + ", our detector's boxes").c_str());
  }
  caIF_FaceEngineRelease(&det);
  if (a.data.sets.find("eyes") != std::string::npos) MeasureStateEyes(a, dump);
  if (dump) std::fclose(dump);
  return 0;
}

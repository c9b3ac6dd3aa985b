// Measures the face-state classifiers on the held-out (test) splits:
//
// - closed eyes (eyes/closed and eyes/open): per-face accuracy of blink code
//   3 (a face counts as closed when both eyes are) and the per-eye ROC of the
//   closed-eye score, with eyes from our detector and from dlib, side by side
//   with the eye-aspect-ratio rule on dlib's 68 points (its threshold chosen
//   on the training split for the best balanced accuracy per eye); where the
//   fixed thresholds 13000, 14000, 16000 fall; per eye distance;
// - smile (GENKI-4K): code 2 against the smile labels, side by side with
//   OpenCV's haarcascade_smile in the lower half of our face box (its
//   neighbour count chosen on the training split); per head yaw;
// - the four codes: confusion matrices on LFW expression labels and CK+48.
//
//   lynface_eval_state --threads 4 [--closed-table FILE] [--fer-table FILE]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/bd_blink.h"
#include "analysis/fer_nn.h"
#include "lynface/analysis.h"
#include "lynface/detection.h"
#include "lynface/features.h"
#include "lynface/engine.h"
#include "training/common/labels.h"
#include "training/common/state_data.h"

using namespace lynface_train;

namespace {

// A path that can't be opened gives an empty vector and no error here, so the caller learns of it
// through the table parser, which gets the size along with the data.
std::vector<unsigned char> ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)),
                                    std::istreambuf_iterator<char>());
}

// One row per loaded face. The flags ours and dlib tell which scores hold results: oursL and oursR
// count only with ours, dlibL, dlibR, earL and earR only with dlib. dist is set when either flag
// is, so read it only under one of them.
struct EyeRow {
  bool closed;
  double dist;
  bool ours = false, dlib = false;
  int oursL = 0, oursR = 0, dlibL = 0, dlibR = 0;  // closed-eye scores
  double earL = 0, earR = 0;
  StateSplit split;
};

// Area under the ROC of "score high = closed".
double Auc(std::vector<std::pair<double, int>> v) {
  // Rank-sum form of the area: the share of (closed, open) pairs in which the closed one scores
  // higher, a tie counting half. Open 1, closed 2, open 2, closed 3 give ranks 1, 2.5, 2.5, 4; the
  // closed ranks sum to 6.5, less 2*3/2 = 3 leaves 3.5 of 4 pairs, so 0.875.
  std::sort(v.begin(), v.end());
  double np = 0, nn = 0, rankSum = 0;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j].first == v[i].first) ++j;
    // Equal scores share the average of their ranks, so the sort order inside a tie has no effect.
    // With i = 1 and j = 3 the ranks are 2 and 3, and (1 + 3 + 1) / 2 = 2.5.
    double rank = (i + j + 1) / 2.0;  // 1-based mid rank
    for (size_t k = i; k < j; ++k)
      if (v[k].second) rankSum += rank, ++np;
      else ++nn;
    i = j;
  }
  // With one class missing there are no pairs to compare; 0 is returned instead of dividing by
  // zero.
  if (!np || !nn) return 0;
  return (rankSum - np * (np + 1) / 2) / (np * nn);
}

}  // namespace

int main(int argc, char** argv) {
  std::string ds = LYNFACE_SHARED_DIR "/datasets", cache = ExpandHome("~/.cache/lynface");
  std::string closedTable, ferTable, eyeTable, faceTable, parts = "closed,smile,codes";
  int threads = 4;
  size_t limit = 0;  // items per set (quick runs): every k-th
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    // Advances i past the value, so the loop doesn't take it for an option. Call it once per
    // option.
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) { std::fprintf(stderr, "%s needs a value\n", k.c_str()); std::exit(2); }
      return argv[++i];
    };
    if (k == "--datasets") ds = val();
    else if (k == "--cache") cache = ExpandHome(val());
    else if (k == "--threads") threads = std::atoi(val().c_str());
    else if (k == "--closed-table") closedTable = val();
    else if (k == "--fer-table") ferTable = val();
    else if (k == "--eye-table") eyeTable = val();
    else if (k == "--face-table") faceTable = val();
    else if (k == "--parts") parts = val();
    else if (k == "--limit") limit = std::strtoull(val().c_str(), nullptr, 10);
    else {
      std::fprintf(stderr,
                   "usage: lynface_eval_state [--threads N] [--parts closed,smile,codes] [--limit N]\n"
                   "  [--closed-table FILE] [--fer-table FILE] [--eye-table FILE] [--face-table FILE]\n"
                   "  [--datasets DIR] [--cache DIR]\n");
      return 2;
    }
  }
  std::string err;
  // Static because the setters below receive the addresses of these tables, which then stay valid
  // until the process ends.
  static bd_ClosedEyeTable bt;
  static fer_Weights fw;
  // Tables given on the command line go in before caFER_NN_Init and before the first
  // classification, so one run never mixes two tables.
  if (!closedTable.empty()) {
    auto b = ReadAll(closedTable);
    if (!bd_tableFromBytes(b.data(), b.size(), &bt)) { std::fprintf(stderr, "bad %s\n", closedTable.c_str()); return 1; }
    bd_setTable(&bt);
  }
  if (!ferTable.empty()) {
    auto b = ReadAll(ferTable);
    if (!fer_weightsFromBytes(b.data(), b.size(), &fw)) { std::fprintf(stderr, "bad %s\n", ferTable.c_str()); return 1; }
    fer_setWeights(&fw);
  }
  if (!faceTable.empty() && !UseFaceTableFile(faceTable, &err)) { std::fprintf(stderr, "%s\n", err.c_str()); return 1; }
  if (!eyeTable.empty() && !UseEyeTableFile(eyeTable, &err)) { std::fprintf(stderr, "%s\n", err.c_str()); return 1; }
  // Exit status 77 is the usual test-runner convention for a skipped test, so a machine without
  // the data doesn't report a failure.
  if (!FileExists(ds + "/eyes")) {
    std::fprintf(stderr, "lynface_eval_state: no data sets under %s, skipped\n", ds.c_str());
    return 77;
  }
  caFER_NN_Init();
  // Thins a list evenly instead of taking its head, and never returns more than limit items. 10
  // items with limit 4 give a step of 10 / 4 + 1 = 3, so items 0, 3, 6 and 9; 100 items with limit
  // 30 give a step of 4 and 25 items.
  auto cut = [&](std::vector<StateItem> v) {
    if (!limit || v.size() <= limit) return v;
    std::vector<StateItem> out;
    for (size_t i = 0; i < v.size(); i += v.size() / limit + 1) out.push_back(v[i]);
    return out;
  };

  // ------------------------------------------------------------ closed eyes
  if (parts.find("closed") != std::string::npos) {
    std::vector<StateItem> items = cut(ListClosedEyeItems(ds));
    std::vector<std::string> paths;
    for (const auto& it : items) paths.push_back(it.path);
    // Results are read by position below, pts[i] for items[i], so paths must keep the order and
    // length of items.
    std::vector<Points68> pts = DlibPoints68(paths, cache, "eyes", threads, true);
    std::vector<EyeRow> rows;
    for (size_t i = 0; i < items.size(); ++i) {
      // Only two splits are used here: training picks the eye-aspect-ratio threshold and test
      // gives the figures.
      if (items[i].split == kSplitValidation) continue;
      Gray g;
      if (!LoadStatePicture(items[i], &g)) continue;
      EyeRow r;
      r.closed = items[i].label == 1;
      r.split = items[i].split;
      // near is the midpoint between dlib's eyes, passed to OurEyes to point at the labelled face.
      // It stays at (-1, -1) when dlib found none.
      PointF near{-1, -1}, l, rr;
      if (pts[i].found) {
        EyesOf(pts[i], &l, &rr);
        near = PointF{(l.x + rr.x) / 2, (l.y + rr.y) / 2};
        r.dist = std::hypot(rr.x - l.x, rr.y - l.y);
        r.dlib = true;
        // The per-eye scores come back in the globals g_BDConfidenceLeft and g_BDConfidenceRight.
        // They have to be copied at once, because the run on our own eyes below calls the same
        // function again.
        classifyBlink_mct(g.px.data(), g.w, g.h, (int)std::lround(l.x), (int)std::lround(l.y),
                          (int)std::lround(rr.x), (int)std::lround(rr.y));
        r.dlibL = g_BDConfidenceLeft, r.dlibR = g_BDConfidenceRight;
        EyeAspectRatios(pts[i], &r.earL, &r.earR);
      }
      if (OurEyes(g, near, &l, &rr)) {
        r.ours = true;
        // dlib's distance wins when both sources found eyes, so a face falls in the same distance
        // bin for both methods.
        if (!r.dlib) r.dist = std::hypot(rr.x - l.x, rr.y - l.y);
        classifyBlink_mct(g.px.data(), g.w, g.h, (int)l.x, (int)l.y, (int)rr.x, (int)rr.y);
        r.oursL = g_BDConfidenceLeft, r.oursR = g_BDConfidenceRight;
      }
      // The row is kept even when neither source found eyes, since such faces still count in the
      // totals and in the "taken as open" line.
      rows.push_back(r);
    }
    // EAR threshold on the training split (per eye, best balanced accuracy).
    std::vector<std::pair<double, int>> tr;
    // Each face gives two samples, one per eye, both carrying the label of the face.
    for (const EyeRow& r : rows)
      if (r.split == kSplitTrain && r.dlib) tr.push_back({r.earL, r.closed}), tr.push_back({r.earR, r.closed});
    std::sort(tr.begin(), tr.end());
    double nC = 0, nO = 0;
    for (auto& p : tr) (p.second ? nC : nO) += 1;
    double bestBa = -1, earThr = 0.2, cC = 0, cO = 0;
    // Sweeps the sorted ratios as candidate thresholds. cC and cO count the closed and open eyes
    // up to i, so ba averages the closed eyes caught and the open eyes kept. Closed at 0.10 and
    // 0.15, open at 0.20 and 0.30: after the second sample ba is (2/2 + 2/2) / 2 = 1 and the
    // threshold becomes 0.175.
    for (size_t i = 0; i < tr.size(); ++i) {
      (tr[i].second ? cC : cO) += 1;  // EAR <= tr[i] called closed
      // No threshold can separate equal ratios, so a run of them is judged only at its last
      // member, when all of it has been counted.
      if (i + 1 < tr.size() && tr[i + 1].first == tr[i].first) continue;
      double ba = (cC / nC + (nO - cO) / nO) / 2;
      // The strict comparison keeps the lowest of equally good thresholds. The threshold lies
      // midway to the next ratio, or on the ratio itself at the end of the list. Without training
      // samples 0.2 stays.
      if (ba > bestBa) bestBa = ba, earThr = i + 1 < tr.size() ? (tr[i].first + tr[i + 1].first) / 2 : tr[i].first;
    }
    std::printf("## Closed eyes (eyes/ test split)\n\nEAR threshold from the training split: %.4f "
                "(closed below; balanced accuracy per eye there %.4f)\n\n",
                earThr, bestBa);
    const int T = g_BDThreshold;
    struct Acc { size_t n = 0, hit = 0, nc = 0, hc = 0, no = 0, ho = 0; };
    // Adds one face to the totals and to its own class. hc counts closed faces called closed and
    // ho open faces called open, so hit = hc + ho and n = nc + no.
    auto face = [&](Acc* a, bool closed, bool pred) {
      ++a->n; a->hit += closed == pred;
      if (closed) ++a->nc, a->hc += pred; else ++a->no, a->ho += !pred;
    };
    const char* bins[3] = {"eye distance < 20 px", "20-40 px", ">= 40 px"};
    // The lower bound belongs to the bin: exactly 20 px goes to the middle one, exactly 40 px to
    // the last.
    auto bin = [](double d) { return d < 20 ? 0 : d < 40 ? 1 : 2; };
    Acc ours, oursAll, dlibOurs, ear, binOurs[3], binEar[3];
    size_t testFaces = 0, noOurs = 0, noDlib = 0;
    for (const EyeRow& r : rows) {
      if (r.split != kSplitTest) continue;
      ++testFaces;
      noOurs += !r.ours;
      noDlib += !r.dlib;
      if (r.ours) {
        face(&ours, r.closed, r.oursL >= T && r.oursR >= T);
        face(&binOurs[bin(r.dist)], r.closed, r.oursL >= T && r.oursR >= T);
      }
      // Faces without our eyes counted as answered "open".
      face(&oursAll, r.closed, r.ours && r.oursL >= T && r.oursR >= T);
      if (r.dlib) {
        face(&dlibOurs, r.closed, r.dlibL >= T && r.dlibR >= T);
        // The ratio falls as an eye closes, so the test runs the other way from the score: both
        // eyes must lie strictly below the threshold.
        face(&ear, r.closed, r.earL < earThr && r.earR < earThr);
        face(&binEar[bin(r.dist)], r.closed, r.earL < earThr && r.earR < earThr);
      }
    }
    std::printf("test faces %zu (our detector finds no eyes on %zu, dlib no face on %zu)\n\n", testFaces, noOurs, noDlib);
    std::printf("| method | faces | per-face accuracy | closed faces found | open faces kept |\n|---|---|---|---|---|\n");
    auto row = [](const char* name, const Acc& a) {
      // An empty group prints 0 instead of dividing by zero. The other branch is a double, so the
      // int 0 is converted and matches the %.1f format; the same pattern recurs in the tables
      // below.
      std::printf("| %s | %zu | %.1f %% | %.1f %% | %.1f %% |\n", name, a.n, a.n ? 100.0 * a.hit / a.n : 0,
                  a.nc ? 100.0 * a.hc / a.nc : 0, a.no ? 100.0 * a.ho / a.no : 0);
    };
    row("ours, our detector's eyes", ours);
    row("ours, our eyes, faces without eyes taken as open", oursAll);
    row("ours, dlib's eye centres", dlibOurs);
    row("eye aspect ratio, dlib 68 points", ear);
    std::printf("\nPer eye distance (dlib's where found, else ours):\n\n| faces | ours (our eyes) | EAR |\n|---|---|---|\n");
    for (int b = 0; b < 3; ++b)
      std::printf("| %s | %.1f %% of %zu | %.1f %% of %zu |\n", bins[b],
                  binOurs[b].n ? 100.0 * binOurs[b].hit / binOurs[b].n : 0, binOurs[b].n,
                  binEar[b].n ? 100.0 * binEar[b].hit / binEar[b].n : 0, binEar[b].n);
    // Per-eye ROC and thresholds.
    std::vector<std::pair<double, int>> so, sd, se;
    for (const EyeRow& r : rows) {
      if (r.split != kSplitTest) continue;
      if (r.ours) so.push_back({(double)r.oursL, r.closed}), so.push_back({(double)r.oursR, r.closed});
      if (r.dlib) {
        sd.push_back({(double)r.dlibL, r.closed}), sd.push_back({(double)r.dlibR, r.closed});
        // Auc takes high values as closed, so the ratio goes in negated.
        se.push_back({-r.earL, r.closed}), se.push_back({-r.earR, r.closed});
      }
    }
    std::printf("\nPer eye ROC (area under the curve): ours with our eyes %.4f, ours with dlib's eyes %.4f, "
                "EAR %.4f\n\n", Auc(so), Auc(sd), Auc(se));
    std::printf("| score threshold | closed eyes at or above (our eyes) | open eyes at or above (our eyes) |\n|---|---|---|\n");
    // Each row is one ROC point: the share of closed eyes is the true positive rate, the share of
    // open eyes the false positive rate. Raising the threshold can only lower both.
    for (int t : {10000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 20000}) {
      size_t c = 0, cn = 0, o = 0, on = 0;
      for (auto& p : so) {
        if (p.second) ++cn, c += p.first >= t; else ++on, o += p.first >= t;
      }
      std::printf("| %d | %.1f %% | %.1f %% |\n", t, cn ? 100.0 * c / cn : 0, on ? 100.0 * o / on : 0);
    }
    // ROC points for a plot: (false positive rate, true positive rate).
    std::printf("\nROC points, ours with our eyes (FPR, TPR):");
    for (int t = 4000; t <= 30000; t += 2000) {
      size_t c = 0, cn = 0, o = 0, on = 0;
      for (auto& p : so) { if (p.second) ++cn, c += p.first >= t; else ++on, o += p.first >= t; }
      std::printf(" %d:(%.3f, %.3f)", t, on ? (double)o / on : 0, cn ? (double)c / cn : 0);
    }
    std::printf("\n\n");
  }

  // ------------------------------------------------------------ smile
  if (parts.find("smile") != std::string::npos) {
    std::vector<StateItem> items = cut(ListExpressionItems(ds, "genki"));
    // Yaw keyed by full picture path. The key built from labels.tsv has to equal the path in the
    // item list, or the lookup below doesn't find it.
    std::map<std::string, double> yaw;
    {
      std::ifstream f(ds + "/genki4k/labels.tsv");
      std::string l;
      while (std::getline(f, l)) {
        std::istringstream is(l);
        std::string file; int s; double y;
        // A line that doesn't parse as name, integer and number is skipped.
        if (is >> file >> s >> y) yaw[ds + "/genki4k/files/" + file] = y;
      }
    }
    std::map<std::string, std::pair<PointF, PointF>> dl;
    std::vector<std::string> glist = ListGenki(ds);
    // Without a limit the whole GENKI list is labelled, the same list and set name that
    // lynface_labels uses. A quick run asks only for the pictures it will measure.
    if (limit) {
      glist.clear();
      for (const auto& it : items) glist.push_back(it.path);
    }
    for (const FaceRecord& f : LabelledFaces(glist, "genki", cache, threads, true))
      dl[f.path] = {f.left, f.right};
    cv::CascadeClassifier smile("/usr/share/opencv4/haarcascades/haarcascade_smile.xml");
    FaceEngineInfo info{};
    caIF_FaceEngineInit(&info, 1, 3, 20, 1);
    // One picture's result. code and dist mean something only when ours is set; haarMax 0 means
    // the cascade never fired or there was no usable face box.
    struct R { bool smile; bool ours; int code; int haarMax; double yaw; StateSplit split; double dist; };
    std::vector<R> rs;
    for (const StateItem& it : items) {
      if (it.split == kSplitValidation) continue;
      Gray g;
      if (!LoadStatePicture(it, &g)) continue;
      // Label 2 is the smile class, matching code 2 of the classifier. A picture without a yaw
      // entry gets 0 from the map and so counts as frontal.
      R r{it.label == 2, false, 0, 0, yaw[it.path], it.split, 0};
      PointF near{-1, -1};
      auto d = dl.find(it.path);
      if (d != dl.end()) near = PointF{(d->second.first.x + d->second.second.x) / 2, (d->second.first.y + d->second.second.y) / 2};
      caIF_FaceEngineReInit(&info);
      caIF_RunFaceDetection(g.px.data(), g.w, g.h, &info, 0);
      int best = -1; double bd = 1e30;
      for (int i = 0; i < info.nFaceNum; ++i) {
        const caFaceROI& b = info.prcFace[i];
        // With a dlib label the box whose centre lies closest to the eye midpoint wins. Without
        // one, the negated width makes the widest box the smallest value: widths 80 and 120 give
        // -80 and -120, so the second is taken.
        double dd = near.x >= 0 ? std::hypot(b.x + b.width / 2.0 - near.x, b.y + b.height / 2.0 - near.y) : -b.width;
        if (dd < bd) bd = dd, best = i;
      }
      if (best >= 0) {
        const caFaceROI b = info.prcFace[best];
        // Eye detection must come first: it fills info.pEye for this face, and the expression call
        // then works from the same info and face index.
        if (caIF_RunEyeDetection_MCT(g.px.data(), g.w, g.h, best, &info)) {
          r.ours = true;
          const caEyeROI& e = info.pEye[best];
          r.dist = std::hypot((double)e.rightX - e.leftX, (double)e.rightY - e.leftY);
          r.code = caIF_RunFERDetection(g.px.data(), g.w, g.h, best, &info);
        }
        // The peer inside our face box: the largest neighbour count at which
        // the smile cascade still fires in the lower half.
        cv::Mat m(g.h, g.w, CV_8UC1, g.px.data());
        // Subtracting the halved height keeps the last row of an odd box: y 100 and height 101
        // give y 150 and height 51, both ending at 201.
        cv::Rect lower(b.x, b.y + b.height / 2, b.width, b.height - b.height / 2);
        // Clipped because OpenCV throws on a region that reaches outside the picture.
        lower &= cv::Rect(0, 0, g.w, g.h);
        if (lower.width > 10 && lower.height > 10) {
          std::vector<cv::Rect> hits;
          std::vector<int> levels;
          std::vector<double> weights;
          // Zero neighbours leaves the raw hits ungrouped, so the grouping can be tried at every
          // strength below without running the cascade again.
          smile.detectMultiScale(m(lower), hits, levels, weights, 1.1, 0, 0, cv::Size(), cv::Size(), true);
          // Neighbour count of the strongest group: group with 1 neighbour
          // at a time until nothing is left.
          std::vector<cv::Rect> h2 = hits;
          int n = 0;
          // groupRectangles drops clusters of k or fewer hits and overwrites its input, so each
          // round starts from a fresh copy. Clusters of 5 and 3 hits survive up to k = 4, giving n
          // = 4. The bound of 60 matches the search for bestK below.
          for (int k = 1; k <= 60; ++k) {
            std::vector<cv::Rect> t = hits;
            cv::groupRectangles(t, k, 0.2);
            if (t.empty()) break;
            n = k;
          }
          r.haarMax = n;
        }
      }
      rs.push_back(r);
    }
    caIF_FaceEngineRelease(&info);
    // The four-code part calls caFER_RecognizeNN without the engine, so the network is set up
    // again after the engine's release.
    caFER_NN_Init();
    // Peer's neighbour count chosen on the training split.
    int bestK = 1; double bestAcc = -1;
    // haarMax >= k tells whether the cascade would fire at k neighbours, so all settings are
    // compared from the stored rows. Ties keep the smallest k.
    for (int k = 1; k <= 60; ++k) {
      size_t n = 0, h = 0;
      for (const R& r : rs) if (r.split == kSplitTrain) ++n, h += (r.haarMax >= k) == r.smile;
      double acc = n ? (double)h / n : 0;
      if (acc > bestAcc) bestAcc = acc, bestK = k;
    }
    size_t n = 0, hitOurs = 0, hitOursAll = 0, nOurs = 0, hitHaar = 0;
    size_t ny[2] = {}, hy[2] = {}, hhy[2] = {};
    for (const R& r : rs) {
      if (r.split != kSplitTest) continue;
      ++n;
      // Without our eyes the answer is "not smiling", which is right for a non-smiling picture and
      // wrong for a smiling one.
      bool ps = r.ours && r.code == 2;
      hitOursAll += ps == r.smile;
      if (r.ours) ++nOurs, hitOurs += ps == r.smile;
      hitHaar += (r.haarMax >= bestK) == r.smile;
      int yb = std::fabs(r.yaw) < 0.2 ? 0 : 1;
      // The peer is counted only where we have eyes too, so both columns share one denominator.
      if (r.ours) ++ny[yb], hy[yb] += ps == r.smile, hhy[yb] += (r.haarMax >= bestK) == r.smile;
    }
    std::printf("## Smile (GENKI-4K test split, %zu pictures)\n\n", n);
    std::printf("| method | pictures | accuracy |\n|---|---|---|\n");
    std::printf("| ours (code 2), faces with our eyes | %zu | %.1f %% |\n", nOurs, nOurs ? 100.0 * hitOurs / nOurs : 0);
    std::printf("| ours, every picture (no eyes: not smiling) | %zu | %.1f %% |\n", n, n ? 100.0 * hitOursAll / n : 0);
    std::printf("| OpenCV haarcascade_smile in our box (min neighbours %d from training) | %zu | %.1f %% |\n\n", bestK, n, n ? 100.0 * hitHaar / n : 0);
    std::printf("Per head yaw (faces with our eyes): |yaw| < 0.2 rad: ours %.1f %%, peer %.1f %% of %zu; "
                ">= 0.2 rad: ours %.1f %%, peer %.1f %% of %zu\n\n",
                ny[0] ? 100.0 * hy[0] / ny[0] : 0, ny[0] ? 100.0 * hhy[0] / ny[0] : 0, ny[0],
                ny[1] ? 100.0 * hy[1] / ny[1] : 0, ny[1] ? 100.0 * hhy[1] / ny[1] : 0, ny[1]);
    size_t nd[3] = {}, hd[3] = {}, hhd[3] = {};
    for (const R& r : rs) {
      if (r.split != kSplitTest || !r.ours) continue;
      int b = r.dist < 30 ? 0 : r.dist < 60 ? 1 : 2;
      ++nd[b], hd[b] += (r.code == 2) == r.smile, hhd[b] += (r.haarMax >= bestK) == r.smile;
    }
    std::printf("Per eye distance (our eyes):");
    const char* dbins[3] = {"< 30 px", "30-60 px", ">= 60 px"};
    for (int b = 0; b < 3; ++b)
      std::printf("%s %s: ours %.1f %%, peer %.1f %% of %zu", b ? ";" : "", dbins[b],
                  nd[b] ? 100.0 * hd[b] / nd[b] : 0, nd[b] ? 100.0 * hhd[b] / nd[b] : 0, nd[b]);
    std::printf("\n\n");
  }

  // ------------------------------------------------------------ four codes
  if (parts.find("codes") != std::string::npos) {
    const char* names[4] = {"neutral", "surprise", "smile", "negative"};
    for (const char* set : {"lfw", "ck48"}) {
      std::vector<StateItem> items = cut(ListExpressionItems(ds, set));
      std::map<std::string, std::pair<PointF, PointF>> dl;
      std::vector<std::string> list;
      // A full run labels all of LFW, not just the items with an expression label; a limited run
      // labels only its own items.
      if (std::string(set) == "lfw" && !limit) list = ListLfw(ds);
      else for (const auto& it : items) list.push_back(it.path);
      for (const FaceRecord& f : LabelledFaces(list, set, cache, threads, true)) dl[f.path] = {f.left, f.right};
      size_t m[4][4] = {}, noEyes = 0, n = 0;
      for (const StateItem& it : items) {
        if (it.split != kSplitTest) continue;
        Gray g;
        if (!LoadStatePicture(it, &g)) continue;
        ++n;
        PointF near{-1, -1}, l, r;
        auto d = dl.find(it.path);
        if (d != dl.end()) {
          PointF a = StatePoint(it, d->second.first), b = StatePoint(it, d->second.second);
          near = PointF{(a.x + b.x) / 2, (a.y + b.y) / 2};
        }
        // Faces without our eyes count in n and noEyes but never reach the matrix, so accuracy and
        // recall cover only the faces that were classified.
        if (!OurEyes(g, near, &l, &r)) { ++noEyes; continue; }
        int c = caFER_RecognizeNN(g.px.data(), g.w, g.h, (int)l.x, (int)l.y, (int)r.x, (int)r.y);
        // Label and code index the matrix directly, so both have to be 0 to 3, in the order of
        // names.
        ++m[it.label][c];
      }
      std::printf("## Four codes, %s test split (%zu pictures, %zu without our eyes)\n\n", set, n, noEyes);
      std::printf("| true \\ ours | neutral | surprise | smile | negative | recall |\n|---|---|---|---|---|---|\n");
      size_t hit = 0, tot = 0;
      double mr = 0; int k = 0;
      for (int t = 0; t < 4; ++t) {
        size_t rowN = m[t][0] + m[t][1] + m[t][2] + m[t][3];
        // A class with no faces gets no row and isn't counted in k, so it doesn't pull the mean
        // recall down.
        if (!rowN) continue;
        std::printf("| %s | %zu | %zu | %zu | %zu | %.1f %% |\n", names[t], m[t][0], m[t][1], m[t][2], m[t][3],
                    100.0 * m[t][t] / rowN);
        hit += m[t][t]; tot += rowN; mr += (double)m[t][t] / rowN; ++k;
      }
      // Accuracy weighs every face alike, mean recall every class alike. With 90 of 100 right in
      // one class and 5 of 10 in another, accuracy is 95 / 110 = 86.4 % and mean recall 70 %.
      std::printf("\naccuracy %.1f %%, mean recall %.1f %%\n\n", tot ? 100.0 * hit / tot : 0, k ? 100.0 * mr / k : 0);
    }
  }
  caFER_NN_Clear();
  return 0;
}

// LFW verification of the recognition features with the ten folds of
// pairs.txt. For each fold the bases and tables are trained without any
// person of that fold (persons, not only pairs, are held out) and the
// fold's pairs are scored in modes 1, 3 and 4 by the library's comparison.
// Accuracy per mode: at the published threshold and at the best threshold
// of the other nine folds (each scored by its own held-out model); mean and
// standard error over the folds. Eyes from the dlib labels and, separately,
// from our own face and eye detectors. Peers on the same aligned 60 x 80
// crops: OpenCV's LBPH (chi-square histogram distance of the two crops) and
// Fisherfaces (trained on the fold's training persons; cosine of the two
// projections), thresholds from the nine other folds as well.
//
// --view1 measures on LFW's development view instead (pairsDevTest and
// pairsDevTrain, each scored by a model trained without its persons): the
// view the design was chosen on. --sweep (on that view) trains without common
// directions and scores every pair of shares of --sweep-grid "c0 c1 step k0
// k1 step". --norm N extracts (and trains) with the normalisation choice N.
// --mean-eyes gives pictures without dlib eyes the mean labelled eye centres
// (instead of scoring their pairs as "different").
// --mixtures N needs no data: it draws N pairs from each of the fusion's two
// fixed mixtures (seeded) and reports, for the fused score and for each
// coordinate, the best threshold and the accuracy at the published one: how
// far the published thresholds are from the best ones for the score
// distributions the fusion itself describes.
//
//   lynface_eval_recog [--threads N] [--roc DIR] [--no-peers] [--no-detector]
//                      [--folds N] [--view1] [--sweep] [--sweep-grid G]
//                      [--norm N] [--mean-eyes] [--mixtures N] [--seed S]
//                      [--max-pictures N] [--skip-if-missing]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <opencv2/face.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "detect/face/fd_search.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "training/common/datasets.h"
#include "training/common/recog.h"

using namespace lynface_train;

namespace {

struct Scored {
  std::vector<double> s;  // per pair of the fold
  std::vector<bool> same;
};

// Scores of one pair of mode-4 vectors in modes 1, 3 and 4 (s[0..2]): the
// CGL part alone, the KPL part alone, and the fusion.
void CompareModes(const int32_t* a, const int32_t* b, double* s) {
  g_FRMode = 1;
  s[0] = caIF_CompareFeatureVector(a, b);
  g_FRMode = 3;
  s[1] = caIF_CompareFeatureVector(a + FR_CGL_DIM, b + FR_CGL_DIM);
  g_FRMode = 4;
  s[2] = caIF_CompareFeatureVector(a, b);
}

// Best threshold (score >= t means same) over a set of scored pairs.
double BestThreshold(const std::vector<const Scored*>& sets) {
  std::vector<std::pair<double, bool>> v;
  for (const Scored* f : sets)
    for (size_t i = 0; i < f->s.size(); ++i) v.push_back({f->s[i], f->same[i]});
  std::sort(v.begin(), v.end());
  // Threshold at v[i].first: pairs i.. are called same.
  size_t same_total = 0;
  for (auto& p : v) same_total += p.second;
  size_t diff_below = 0, same_below = 0, best = 0;
  double bt = v.empty() ? 0 : v[0].first;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || i == 0 || v[i].first != v[i - 1].first) {
      const size_t correct = diff_below + (same_total - same_below);
      if (correct > best) {
        best = correct;
        bt = i == v.size() ? v.back().first + 1 : v[i].first;
      }
    }
    if (i < v.size()) {
      if (v[i].second) ++same_below; else ++diff_below;
    }
  }
  return bt;
}

double Accuracy(const Scored& f, double t) {
  size_t ok = 0;
  for (size_t i = 0; i < f.s.size(); ++i) ok += (f.s[i] >= t) == f.same[i];
  return f.s.empty() ? 0 : 100.0 * ok / f.s.size();
}

struct MeanSe {
  double mean, se;
};
MeanSe Stat(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  m /= v.size();
  double s = 0;
  for (double x : v) s += (x - m) * (x - m);
  const double sd = v.size() > 1 ? std::sqrt(s / (v.size() - 1)) : 0;
  return {m, sd / std::sqrt(static_cast<double>(v.size()))};
}

// ROC curve (true accept against false accept) of all folds as a PNG.
void WriteRoc(const std::string& path, const std::vector<std::pair<std::string, std::vector<Scored>>>& curves) {
  const int S = 480, M = 40;
  cv::Mat img(S + 2 * M, S + 2 * M, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(img, {M, M}, {M + S, M + S}, cv::Scalar(0, 0, 0));
  const cv::Scalar colours[] = {{200, 0, 0}, {0, 150, 0}, {0, 0, 220}, {150, 0, 150}, {0, 150, 150}, {80, 80, 80}};
  for (size_t c = 0; c < curves.size(); ++c) {
    std::vector<std::pair<double, bool>> v;
    size_t ns = 0, nd = 0;
    for (const Scored& f : curves[c].second)
      for (size_t i = 0; i < f.s.size(); ++i) {
        v.push_back({-f.s[i], f.same[i]});
        (f.same[i] ? ns : nd)++;
      }
    std::sort(v.begin(), v.end());
    cv::Point last(M, M + S);
    size_t ts = 0, fd = 0;
    for (auto& p : v) {
      (p.second ? ts : fd)++;
      cv::Point q(M + static_cast<int>(S * fd / std::max<size_t>(1, nd)),
                  M + S - static_cast<int>(S * ts / std::max<size_t>(1, ns)));
      cv::line(img, last, q, colours[c % 6], 2);
      last = q;
    }
    cv::putText(img, curves[c].first, {M + S / 2, M + S - 20 - 18 * static_cast<int>(c)},
                cv::FONT_HERSHEY_SIMPLEX, 0.5, colours[c % 6], 1);
  }
  cv::putText(img, "false accept rate", {M + S / 3, M + S + 28}, cv::FONT_HERSHEY_SIMPLEX, 0.5, {0, 0, 0});
  cv::putText(img, "true accept rate", {4, M - 12}, cv::FONT_HERSHEY_SIMPLEX, 0.5, {0, 0, 0});
  cv::imwrite(path, img);
}

// Our face search and eye detector on one picture: the largest face.
bool DetectorEyes(FaceEngineInfo* info, const cv::Mat& g, EyePair* e) {
  caIF_FaceEngineReInit(info);
  if (caIF_RunFaceDetection(g.data, g.cols, g.rows, info, 0) <= 0) return false;
  int best = -1;
  for (int i = 0; i < info->nFaceNum; ++i)
    if (best < 0 || info->prcFace[i].width > info->prcFace[best].width) best = i;
  if (best < 0 || !caIF_RunEyeDetection_MCT(g.data, g.cols, g.rows, best, info)) return false;
  if (!info->pbEyeFound[best]) return false;
  const caEyeROI& r = info->pEye[best];
  *e = {true, r.leftX, r.leftY, r.rightX, r.rightY};
  return true;
}

// Development sweep: the model was trained without common directions; for
// each pair of shares (CGL, KPL) the common directions are added to the
// pairs' projections as training would add them, and the three modes are
// scored by the library. Prints accuracy at the best threshold and at the
// published thresholds read as percentages of the score range.
void SweepCommon(const std::vector<RecogModel>& models, const std::vector<std::vector<LfwPair>>& sets,
                 const std::vector<EyePair>& eyes, const std::vector<int32_t>& cgl,
                 const std::vector<int64_t>& kpl, const std::string& grid) {
  // Pictures are keyed by set and index (each set has its own model).
  std::vector<LfwPair> pairs;
  std::map<int, std::vector<int32_t>> raw;  // picture -> 432 projections + 140 KPL outputs
  for (size_t set = 0; set < sets.size(); ++set)
  for (const LfwPair& p0 : sets[set]) {
    const int key = static_cast<int>(set) * 1000000;
    pairs.push_back({p0.a + key, p0.b + key, p0.same});
    const RecogModel& m = models[set];
    for (int i : {p0.a, p0.b}) {
      if (!eyes[i].ok || raw.count(i + key)) continue;
      std::vector<int32_t> v(572);
      CGLParam cp{};
      cp.pBasis = const_cast<int16_t*>(m.basis.data());
      cp.pOffset = const_cast<int16_t*>(m.offset.data());
      _CGL_ProjectLDABasis(&cp, &cgl[static_cast<size_t>(i) * kCglResp], v.data());
      int32_t full[572];
      ModelVector(m, &cgl[static_cast<size_t>(i) * kCglResp], &kpl[static_cast<size_t>(i) * kKplResp], full);
      for (int j = FR_CGL_DIM; j < FR_CGL_DIM + 140; ++j) v[j] = full[j];
      raw[i + key] = v;
    }
  }
  double msq[8] = {0};
  for (auto& [i, v] : raw) {
    for (int k = 0; k < 6; ++k)
      for (int r = 0; r < 72; ++r) msq[k] += static_cast<double>(v[72 * k + r]) * v[72 * k + r];
    for (int h = 0; h < 2; ++h)
      for (int r = 0; r < 70; ++r) msq[6 + h] += static_cast<double>(v[FR_CGL_DIM + 70 * h + r]) * v[FR_CGL_DIM + 70 * h + r];
  }
  for (double& x : msq) x /= std::max<size_t>(1, raw.size());
  double g[6] = {0, 0.15, 0.025, 0, 0.2, 0.025};  // first, last, step of each share
  std::sscanf(grid.c_str(), "%lf %lf %lf %lf %lf %lf", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
  if (g[2] <= 0) g[2] = 1;
  if (g[5] <= 0) g[5] = 1;
  std::printf("ac ak | m1 best thr acc@594 | m3 best thr acc@768 | m4 best thr acc@768 | c same diff k same diff\n");
  for (double ac = g[0]; ac <= g[1] + 1e-9; ac += g[2])
    for (double ak = g[3]; ak <= g[4] + 1e-9; ak += g[5]) {
      std::map<int, std::vector<int32_t>> vec;
      for (auto& [i, v] : raw) {
        std::vector<int32_t> w = v;
        for (int k = 0; k < 6; ++k) {
          const int t = static_cast<int>(std::lround(std::sqrt(msq[k] * ac / (1 - ac) / 72.0)));
          for (int r = 0; r < 72; ++r) w[72 * k + r] += t;
        }
        _CGL_MakeUnitVector(w.data(), FR_CGL_DIM);
        for (int h = 0; h < 2; ++h) {
          const double t = std::sqrt(msq[6 + h] * ak / (1 - ak) / 70.0);
          for (int r = 0; r < 70; ++r) w[FR_CGL_DIM + 70 * h + r] = static_cast<int32_t>(std::lround(v[FR_CGL_DIM + 70 * h + r] + t));
        }
        vec[i] = w;
      }
      Scored sc[3];
      double cs[2] = {0, 0}, ks[2] = {0, 0};
      int n[2] = {0, 0};
      for (const LfwPair& p : pairs) {
        double s[3] = {0, 0, 0};
        if (vec.count(p.a) && vec.count(p.b)) {
          const int32_t* a = vec[p.a].data();
          const int32_t* b = vec[p.b].data();
          CompareModes(a, b, s);
          cs[p.same ? 0 : 1] += s[0];
          ks[p.same ? 0 : 1] += s[1];
          ++n[p.same ? 0 : 1];
        }
        for (int q = 0; q < 3; ++q) {
          sc[q].s.push_back(s[q]);
          sc[q].same.push_back(p.same);
        }
      }
      if (ac == g[0] && ak == g[3]) {
        // Each block alone, and the best linear mix of c and k (the ceiling
        // of any fusion of the two scores).
        std::printf("blocks alone:");
        for (int k = 0; k < 8; ++k) {
          Scored b;
          for (const LfwPair& p : pairs) {
            double x = 0;
            if (vec.count(p.a) && vec.count(p.b)) {
              const int32_t* a = vec[p.a].data();
              const int32_t* c = vec[p.b].data();
              if (k < 6) x = _CGL_CalcCorrelation(a + 72 * k, c + 72 * k, 72);
              else x = CSL_CosDist(a + FR_CGL_DIM + 70 * (k - 6), c + FR_CGL_DIM + 70 * (k - 6));
            }
            b.s.push_back(x);
            b.same.push_back(p.same);
          }
          std::printf(" %.1f", Accuracy(b, BestThreshold({&b})));
        }
        double best = 0, bw = 0;
        for (double w = 0; w <= 3.001; w += 0.1) {
          Scored b;
          for (size_t i = 0; i < pairs.size(); ++i) {
            b.s.push_back(sc[0].s[i] + w * sc[1].s[i]);
            b.same.push_back(pairs[i].same);
          }
          const double a = Accuracy(b, BestThreshold({&b}));
          if (a > best) best = a, bw = w;
        }
        std::printf("; c + w k best %.2f (w %.1f)\n", best, bw);
      }
      std::printf("%.3f %.3f", ac, ak);
      const double pub[3] = {594, 768, 768};
      for (int q = 0; q < 3; ++q) {
        const double t = BestThreshold({&sc[q]});
        std::printf(" | %.2f %4.0f %.2f", Accuracy(sc[q], t), t, Accuracy(sc[q], pub[q]));
      }
      std::printf(" | %.0f %.0f %.0f %.0f\n", cs[0] / std::max(1, n[0]), cs[1] / std::max(1, n[1]),
                  ks[0] / std::max(1, n[0]), ks[1] / std::max(1, n[1]));
    }
}

// Pairs drawn from the fusion's two mixtures: component by its weight, then
// (c, k) from its Gaussian (covariance = inverse of the quadratic form),
// rounded to integers and kept in 0..1024 as the comparison's inputs are.
// Deterministic for a seed (own generator and Box-Muller, no library
// distribution).
int SampleMixtures(int n, uint32_t seed) {
  uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  auto uniform = [&]() {  // (0, 1)
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  auto normal2 = [&](double* z0, double* z1) {
    const double r = std::sqrt(-2 * std::log(uniform())), t = 2 * 3.14159265358979323846 * uniform();
    *z0 = r * std::cos(t);
    *z1 = r * std::sin(t);
  };
  struct Comp {
    double mc, mk, pcc, pck, pkk, weight;  // precision matrix, mixture weight
  };
  std::vector<Comp> mix[2];
  for (const FrFusionSame& m : kFrFusionSame)
    mix[0].push_back({m.mc, m.mk, m.A, (m.B + m.C) / 2, m.D, m.w});
  for (const FrFusionDiff& m : kFrFusionDiff) {
    // K is weight times normaliser sqrt(det P) / (2 pi).
    const double det = m.a * m.d - m.b * m.b / 4;
    mix[1].push_back({m.mc, m.mk, m.a, m.b / 2, m.d, m.K * 2 * 3.14159265358979323846 / std::sqrt(det)});
  }
  Scored sc[3];  // c, k, fused
  for (int who = 0; who < 2; ++who) {
    double total = 0;
    for (const Comp& m : mix[who]) total += m.weight;
    std::printf("%s mixture: %zu components, weights sum to %.4f\n", who ? "different-persons" : "same-person",
                mix[who].size(), total);
    for (int i = 0; i < n; ++i) {
      double u = uniform() * total;
      size_t j = 0;
      while (j + 1 < mix[who].size() && u >= mix[who][j].weight) u -= mix[who][j++].weight;
      const Comp& m = mix[who][j];
      // Cholesky factor of the covariance (inverse of the precision matrix).
      const double det = m.pcc * m.pkk - m.pck * m.pck;
      const double scc = m.pkk / det, sck = -m.pck / det, skk = m.pcc / det;
      const double l11 = std::sqrt(scc), l21 = sck / l11, l22 = std::sqrt(skk - l21 * l21);
      double z0, z1;
      normal2(&z0, &z1);
      auto clamp = [](double v) { return std::max(0, std::min(1024, static_cast<int>(std::lround(v)))); };
      const int c = clamp(m.mc + l11 * z0), k = clamp(m.mk + l21 * z0 + l22 * z1);
      const double s[3] = {static_cast<double>(c), static_cast<double>(k),
                           static_cast<double>(static_cast<int>(_compare_fusion(c, k)))};
      for (int q = 0; q < 3; ++q) {
        sc[q].s.push_back(s[q]);
        sc[q].same.push_back(who == 0);
      }
    }
  }
  const char* names[] = {"CGL coordinate c (mode 1)", "KPL coordinate k (mode 3)", "fused score (mode 4)"};
  const int published[] = {58, 75, 75};
  std::printf("%d pairs of each kind drawn from the fusion's mixtures (seed %u)\n", n, seed);
  std::printf("| score | best threshold | accuracy there | published threshold (percent; score) | accuracy there (true / false accepts) |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int q = 0; q < 3; ++q) {
    const double t = BestThreshold({&sc[q]});
    size_t ok = 0, ta = 0, fa = 0;
    for (size_t i = 0; i < sc[q].s.size(); ++i) {
      const bool acc = lynface_fr_same_person(static_cast<int>(sc[q].s[i]), published[q]) != 0;
      ok += acc == sc[q].same[i];
      (sc[q].same[i] ? ta : fa) += acc;
    }
    std::printf("| %s | %.0f | %.2f | %d; %d | %.2f (%.1f / %.1f%%) |\n", names[q], t, Accuracy(sc[q], t),
                published[q], (published[q] * 1024 + 99) / 100, 100.0 * ok / sc[q].s.size(),
                100.0 * ta / n, 100.0 * fa / n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string cache = "~/.cache/lynface";
  std::string roc;
  int folds = 10, max_pictures = 0;
  bool peers = true, skip = false, detector = true;
  TrainConfig cfg;
  bool mirror = true, view1 = false, sweep = false, mean_eyes = false;
  int norm = 0, mixtures = 0;
  std::string grid = "0 0.15 0.025 0 0.2 0.025";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (ParseTrainConfigOption(a, next, &cfg)) continue;
    if (a == "--roc") roc = next();
    else if (a == "--no-peers") peers = false;
    else if (a == "--no-detector") detector = false;
    else if (a == "--folds") folds = std::atoi(next().c_str());
    else if (a == "--max-pictures") max_pictures = std::atoi(next().c_str());
    else if (a == "--datasets") datasets = next();
    else if (a == "--no-mirror") mirror = false;
    else if (a == "--view1") view1 = true;
    else if (a == "--sweep") sweep = view1 = true;
    else if (a == "--sweep-grid") grid = next();
    else if (a == "--norm") norm = std::atoi(next().c_str());
    else if (a == "--mean-eyes") mean_eyes = true;
    else if (a == "--mixtures") mixtures = std::atoi(next().c_str());
    else if (a == "--cache") cache = next();
    else if (a == "--skip-if-missing") skip = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (cfg.threads < 1 || cfg.threads > 16) cfg.threads = 4;
  if (mixtures > 0) return SampleMixtures(mixtures, cfg.seed);
  Lfw lfw;
  if (int rc = LoadLfwOrExitCode(datasets, cache, cfg.threads, max_pictures, skip, &lfw)) return rc;
  if (view1) {
    // Development view (for choosing the design): two sets, pairsDevTest
    // and pairsDevTrain, each scored by a model trained without its persons.
    if (lfw.dev_test.empty() || lfw.dev_train.empty()) {
      std::fprintf(stderr, "no pairsDevTest.txt / pairsDevTrain.txt under %s/lfw\n", datasets.c_str());
      return 1;
    }
    lfw.folds = {lfw.dev_test, lfw.dev_train};
    folds = 2;
  }
  folds = std::max(1, std::min(folds, static_cast<int>(lfw.folds.size())));
  const int np = static_cast<int>(lfw.pictures.size());

  // Eyes: labels, and our detectors on the same pictures.
  std::vector<EyePair> eyes[2];
  eyes[0] = LabelEyes(lfw);
  if (mean_eyes) {
    // Pictures dlib found no face in get the mean labelled eye centres (the
    // funneled pictures are roughly aligned), so that every pair is decided.
    // Training still uses labelled pictures only.
    double m[4] = {0, 0, 0, 0};
    int n = 0;
    for (const EyePair& e : eyes[0])
      if (e.ok) m[0] += e.lx, m[1] += e.ly, m[2] += e.rx, m[3] += e.ry, ++n;
    const EyePair mean{true, static_cast<int>(std::lround(m[0] / std::max(1, n))),
                       static_cast<int>(std::lround(m[1] / std::max(1, n))),
                       static_cast<int>(std::lround(m[2] / std::max(1, n))),
                       static_cast<int>(std::lround(m[3] / std::max(1, n)))};
    for (EyePair& e : eyes[0])
      if (!e.ok) e = mean;
  }
  eyes[1].resize(np);
  if (detector) {
    fd_set_num_threads(cfg.threads);
    FaceEngineInfo info;
    std::memset(&info, 0, sizeof(info));
    caIF_FaceEngineInit(&info, 1, 3, 20, 1);
    // Only the pictures of the pairs are needed.
    std::vector<bool> need(np, false);
    for (int f = 0; f < folds; ++f)
      for (const LfwPair& p : lfw.folds[f]) need[p.a] = need[p.b] = true;
    for (int i = 0; i < np; ++i) {
      if (!need[i]) continue;
      cv::Mat g = cv::imread(lfw.pictures[i].path, cv::IMREAD_GRAYSCALE);
      if (!g.empty()) DetectorEyes(&info, g, &eyes[1][i]);
    }
    caIF_FaceEngineRelease(&info);
  }
  GaborBank bank;
  std::vector<int32_t> cgl[2];
  std::vector<int64_t> kpl[2];
  std::vector<uint8_t> crops[2];
  for (int e = 0; e < 2; ++e)
    AllResponses(lfw, eyes[e], bank, cfg.threads, &cgl[e], &kpl[e], &crops[e], false, norm);
  std::vector<int32_t> cgl_m;
  std::vector<int64_t> kpl_m;
  if (mirror) AllResponses(lfw, eyes[0], bank, cfg.threads, &cgl_m, &kpl_m, nullptr, true, norm);

  const char* names[] = {"mode 1 (CGL)", "mode 3 (KPL)", "mode 4 (fused)", "LBPH", "Fisherfaces"};
  const int modes[] = {1, 3, 4};
  const int published[] = {58, 75, 75};
  const int nmeth = peers ? 5 : 3;
  // scored[eyes][method][fold]
  std::vector<std::vector<std::vector<Scored>>> scored(2, std::vector<std::vector<Scored>>(5, std::vector<Scored>(folds)));
  // Component scores (c of mode 1, k of mode 3) for the fusion's fit.
  double sum_c[2][2] = {{0}}, sum_k[2][2] = {{0}};
  size_t cnt[2][2] = {{0}};
  int missing_pairs[2] = {0, 0};
  for (int f = 0; f < folds; ++f) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<bool> held = FoldPersons(lfw, f);
    std::vector<bool> use(np);
    for (int i = 0; i < np; ++i) use[i] = !held[lfw.pictures[i].person];
    if (sweep) {
      cfg.cgl_common = cfg.kpl_common = 0;
      std::vector<RecogModel> models;
      for (int set = 0; set < 2; ++set) {
        const std::vector<bool> held_set = FoldPersons(lfw, set);
        for (int i = 0; i < np; ++i) use[i] = !held_set[lfw.pictures[i].person];
        models.push_back(mirror ? TrainRecog(lfw, use, cgl[0], kpl[0], cfg, &cgl_m, &kpl_m)
                                : TrainRecog(lfw, use, cgl[0], kpl[0], cfg));
      }
      SweepCommon(models, lfw.folds, eyes[0], cgl[0], kpl[0], grid);
      return 0;
    }
    const RecogModel m = mirror ? TrainRecog(lfw, use, cgl[0], kpl[0], cfg, &cgl_m, &kpl_m)
                                : TrainRecog(lfw, use, cgl[0], kpl[0], cfg);
    cv::Ptr<cv::face::FisherFaceRecognizer> fisher;
    if (peers) {
      // Fisherfaces on 30 x 40 copies of the crops: two pictures each of
      // the first 700 training persons with at least two (OpenCV's
      // Fisherfaces keeps N - C principal components, which must not
      // exceed the 1,200 pixels).
      std::map<int, std::vector<int>> of;
      for (int i = 0; i < np; ++i)
        if (use[i] && lfw.pictures[i].eyes) of[lfw.pictures[i].person].push_back(i);
      std::vector<cv::Mat> imgs;
      std::vector<int> labels;
      int persons = 0;
      for (auto& [person, v] : of) {
        if (v.size() < 2 || persons >= 700) continue;
        ++persons;
        for (size_t j = 0; j < 2; ++j) {
          cv::Mat c(80, 60, CV_8U, crops[0].data() + static_cast<size_t>(v[j]) * 4800), s;
          cv::resize(c, s, cv::Size(30, 40), 0, 0, cv::INTER_AREA);
          imgs.push_back(s);
          labels.push_back(person);
        }
      }
      fisher = cv::face::FisherFaceRecognizer::create();
      fisher->train(imgs, labels);
    }
    auto fisher_project = [&](int e, int i) {
      cv::Mat c(80, 60, CV_8U, crops[e].data() + static_cast<size_t>(i) * 4800), s;
      cv::resize(c, s, cv::Size(30, 40), 0, 0, cv::INTER_AREA);
      cv::Mat x;
      s.reshape(1, 1).convertTo(x, CV_64F);
      cv::Mat mean = fisher->getMean().reshape(1, 1);
      mean.convertTo(mean, CV_64F);
      cv::Mat ev;
      fisher->getEigenVectors().convertTo(ev, CV_64F);
      return cv::Mat((x - mean) * ev);
    };
    for (int e = 0; e < (detector ? 2 : 1); ++e) {
      for (int q = 0; q < nmeth; ++q) scored[e][q][f] = Scored();
      for (const LfwPair& p : lfw.folds[f]) {
        const bool ok = eyes[e][p.a].ok && eyes[e][p.b].ok;
        int32_t va[572], vb[572];
        double s[5] = {0, 0, 0, -1e30, -1e30};
        if (ok) {
          ModelVector(m, &cgl[e][static_cast<size_t>(p.a) * kCglResp], &kpl[e][static_cast<size_t>(p.a) * kKplResp], va);
          ModelVector(m, &cgl[e][static_cast<size_t>(p.b) * kCglResp], &kpl[e][static_cast<size_t>(p.b) * kKplResp], vb);
          CompareModes(va, vb, s);
          const int ci = p.same ? 0 : 1;
          sum_c[e][ci] += s[0];
          sum_k[e][ci] += s[1];
          ++cnt[e][ci];
          if (peers) {
            cv::Mat a(80, 60, CV_8U, crops[e].data() + static_cast<size_t>(p.a) * 4800);
            cv::Mat b(80, 60, CV_8U, crops[e].data() + static_cast<size_t>(p.b) * 4800);
            auto lbph = cv::face::LBPHFaceRecognizer::create();
            lbph->train(std::vector<cv::Mat>{a.clone()}, std::vector<int>{0});
            int label = -1;
            double dist = 0;
            lbph->predict(b, label, dist);
            s[3] = -dist;
            // Cosine of the two projections (it measured better than their
            // Euclidean distance).
            const cv::Mat fa = fisher_project(e, p.a), fb = fisher_project(e, p.b);
            s[4] = fa.dot(fb) / std::max(1e-12, cv::norm(fa) * cv::norm(fb));
          }
        } else {
          ++missing_pairs[e];
        }
        for (int q = 0; q < nmeth; ++q) {
          scored[e][q][f].s.push_back(s[q]);
          scored[e][q][f].same.push_back(p.same);
        }
      }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "fold %d done in %.0f s\n", f + 1, secs);
  }

  if (view1)
    std::printf("LFW development view (pairsDevTest, pairsDevTrain), persons of each set held out of training\n");
  else
    std::printf("LFW 10-fold verification, %d folds, persons of the test fold held out of training\n", folds);
  for (int e = 0; e < (detector ? 2 : 1); ++e) {
    std::printf("\neyes from %s (pairs without eyes on either side: %d, scored as different)\n",
                e == 0 ? "the dlib labels" : "our face and eye detectors", missing_pairs[e]);
    std::printf("| method | published threshold (percent; score) | accuracy there | accuracy, threshold of the other folds | mean threshold (score) |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int q = 0; q < nmeth; ++q) {
      std::vector<double> at_pub, at_best, thr;
      size_t ta = 0, ns = 0, fa = 0, nd = 0;  // true / false accepts at the published threshold
      for (int f = 0; f < folds; ++f) {
        std::vector<const Scored*> others;
        for (int g = 0; g < folds; ++g)
          if (g != f || folds == 1) others.push_back(&scored[e][q][g]);
        const double t = BestThreshold(others);
        thr.push_back(t);
        at_best.push_back(Accuracy(scored[e][q][f], t));
        if (q < 3) {
          // The published thresholds are percentages of the score range.
          const Scored& sf = scored[e][q][f];
          size_t ok = 0;
          for (size_t i = 0; i < sf.s.size(); ++i) {
            const bool acc = lynface_fr_same_person(static_cast<int>(sf.s[i]), published[q]) != 0;
            ok += acc == sf.same[i];
            if (sf.same[i]) ta += acc, ++ns; else fa += acc, ++nd;
          }
          at_pub.push_back(sf.s.empty() ? 0 : 100.0 * ok / sf.s.size());
        }
      }
      const MeanSe b = Stat(at_best), th = Stat(thr);
      if (q < 3) {
        const MeanSe a = Stat(at_pub);
        std::printf("| %s | %d; %d | %.2f ± %.2f (true accepts %.1f%%, false %.1f%%) | %.2f ± %.2f | %.1f |\n",
                    names[q], published[q], (published[q] * 1024 + 99) / 100, a.mean, a.se,
                    100.0 * ta / std::max<size_t>(1, ns), 100.0 * fa / std::max<size_t>(1, nd), b.mean, b.se, th.mean);
      } else {
        std::printf("| %s | - | - | %.2f ± %.2f | %.2f |\n", names[q], b.mean, b.se, th.mean);
      }
    }
    std::printf("mean component scores: same persons c = %.1f, k = %.1f; different persons c = %.1f, k = %.1f\n",
                sum_c[e][0] / std::max<size_t>(1, cnt[e][0]), sum_k[e][0] / std::max<size_t>(1, cnt[e][0]),
                sum_c[e][1] / std::max<size_t>(1, cnt[e][1]), sum_k[e][1] / std::max<size_t>(1, cnt[e][1]));
    if (!roc.empty()) {
      std::vector<std::pair<std::string, std::vector<Scored>>> curves;
      for (int q = 0; q < nmeth; ++q) curves.push_back({names[q], scored[e][q]});
      const std::string path = roc + (e == 0 ? "/roc-label-eyes.png" : "/roc-detector-eyes.png");
      MakeDirs(roc);
      WriteRoc(path, curves);
      std::printf("ROC: %s\n", path.c_str());
    }
  }
  (void)modes;
  return 0;
}

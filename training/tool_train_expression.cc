// Trains the expression network: 1033 luminance samples of the eye-aligned
// grid (the library's own caFER_NN_FaceNormalize_fixed sampling under the
// sample mask chosen here), hidden layers of 50 and 20 logistic units, 4
// outputs. Trained in floating point with the fixed-point evaluation's
// roundings in the forward pass (the first layer's sum and the second
// layer's sum are floored, activations truncated to 1/1024; gradients pass
// the roundings unchanged), then quantised to the compiled-in layout:
//
//   first layer  W1 = round(1024 v) over inputs x (bytes): t = (sum W1 x >> 18) + W1b / 1024
//   second layer W2 = round(1024 u) over activations 0..1024: t = sum W2 h >> 20
//   outputs      W3 = round(256 w): y = sum W3 h (raw)
//
// Each output is trained as its own logistic (one against the rest), so a
// positive output means "this expression": the plain form's surprise rule
// reads the signs. The library's integer evaluation is then run on the
// held-out inputs and its codes compared with the float model's.
//
// Codes (after the runtime's reordering of outputs 0, 3, 1, 2): 0 neutral,
// 1 surprise, 2 smile, 3 negative. Data: LFW expression labels, GENKI-4K
// smile labels, CK+48 classes; eyes from dlib's 68 points and from our own
// face and eye detectors; splits by subject (person, picture, CK+ subject).
//
//   lynface_train_expression --out tables/fer_nn_weights.bin --seed 1
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "analysis/fer_nn.h"
#include "lynface/analysis.h"
#include "lynface/imaging.h"
#include "training/boost/mct_boost.h"
#include "training/common/labels.h"
#include "training/common/state_data.h"

using namespace lynface_train;

namespace {

constexpr int NI = kFerInputs, NH1 = kFerHidden1, NH2 = kFerHidden2, NO = kFerOutputs;
// Network output that carries code k.
constexpr int kOutOfCode[4] = {0, 3, 1, 2};

struct Args {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string cache = "~/.cache/lynface";
  std::string out = "fer_nn_weights.bin";
  std::string sets = "lfw,genki,ck48";
  std::string eye_table, face_table;
  int threads = 4;
  uint64_t seed = 1;
  int epochs = 24;
  int jitter_copies = 2;
  double jitter = 0.03;
  double lr = 1e-3;
  int max_items = 0;
  // Kept epoch: best validation accuracy ("accuracy"), mean recall over the
  // codes ("recall"), or the mean of accuracy, mean recall and GENKI's smile
  // accuracy (code 2 against the smile labels; "smile").
  std::string select = "accuracy";
  bool calibrate = false;  // output biases chosen on the validation inputs
  // Weights evaluated and kept: a running average of the trained weights,
  // w_avg += (1 - ema) (w - w_avg) after every step (0: the weights as trained).
  double ema = 0;
  // Class weights (tot / (4 n_code))^balance: 1 gives every code the same
  // total weight, 0 weighs every input alike.
  double balance = 1;
  double set_weight[3] = {1, 1, 1};  // extra weight of lfw, genki, ck48 inputs in training
};

// The sample mask: the 1033 grid points nearest the centre of an ellipse
// over the face (grid row 19.5 of 0..39 along the eye line, the eyes being
// at rows 10 and 30; grid column 26 of 0..49 across it, the eye line at
// column 15, the mouth near column 37), distances scaled by semi-axes of 20
// rows and 25 columns; ties by grid index. The ellipse reaches from the brows
// to the chin and from the outer eye corners' width a little beyond.
std::vector<int32_t> MakeMask() {
  std::vector<std::pair<double, int>> d;
  for (int r = 0; r < kFerGridRows; ++r)
    for (int c = 0; c < kFerGridCols; ++c) {
      double u = (r - 19.5) / 20.0, v = (c - 26.0) / 25.0;
      d.push_back({u * u + v * v, r * kFerGridCols + c});
    }
  std::stable_sort(d.begin(), d.end(),
                   [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
                     return a.first < b.first;
                   });
  std::vector<int32_t> m(kFerGridRows * kFerGridCols, 0);
  for (int i = 0; i < NI; ++i) m[d[i].second] = 1;
  return m;
}

struct Net {
  std::vector<float> w1 = std::vector<float>(NH1 * (NI + 1));
  std::vector<float> w2 = std::vector<float>(NH2 * (NH1 + 1));
  std::vector<float> w3 = std::vector<float>(NO * (NH2 + 1));
};

struct Acts {
  float h1[NH1 + 1], h2[NH2 + 1], y[NO];
};

float Sigmoid(float t) { return 1.0f / (1.0f + std::exp(-t)); }

// Forward pass with the fixed-point roundings.
void Forward(const Net& n, const uint8_t* x, Acts* a) {
  for (int j = 0; j < NH1; ++j) {
    const float* w = &n.w1[j * (NI + 1)];
    float s = 0;
    for (int i = 0; i < NI; ++i) s += w[i] * x[i];
    float t = std::floor(s / 256.0f) + w[NI];
    a->h1[j] = std::trunc(1024.0f * Sigmoid(t)) / 1024.0f;
  }
  a->h1[NH1] = 1;
  for (int k = 0; k < NH2; ++k) {
    const float* w = &n.w2[k * (NH1 + 1)];
    float s = 0;
    for (int j = 0; j <= NH1; ++j) s += w[j] * a->h1[j];
    a->h2[k] = std::trunc(1024.0f * Sigmoid(std::floor(s))) / 1024.0f;
  }
  a->h2[NH2] = 1;
  for (int o = 0; o < NO; ++o) {
    const float* w = &n.w3[o * (NH2 + 1)];
    float s = 0;
    for (int k = 0; k <= NH2; ++k) s += w[k] * a->h2[k];
    a->y[o] = s;
  }
}

// The runtime's decision on four network outputs (plain form).
int PlainCode(const double y[4]) {
  double a[4] = {y[0], y[3], y[1], y[2]};
  int win = 0;
  double mn = 1e7, mx = -1e7;
  for (int k = 0; k < 4; ++k) {
    if (a[k] > a[win]) win = k;
    mn = std::min(mn, a[k]);
    mx = std::max(mx, a[k]);
  }
  if (win != 1) return win;
  if (a[0] > 0 || a[2] > 0 || a[3] > 0) return 0;
  if (((a[2] - mn) + (a[3] - mn)) / (mx - mn) > 1.0) return 0;
  return 1;
}

int FloatCode(const Net& n, const uint8_t* x) {
  Acts a;
  Forward(n, x, &a);
  double y[4] = {a.y[0], a.y[1], a.y[2], a.y[3]};
  return PlainCode(y);
}

struct Sample {
  int code;
  int split;
  int set;  // 0 lfw, 1 genki, 2 ck48
  std::vector<uint8_t> x;
};

struct Adam {
  std::vector<float> m, v;
  explicit Adam(size_t n) : m(n, 0), v(n, 0) {}
  void Step(std::vector<float>& w, const std::vector<float>& g, float lr, int t, float decay) {
    const float b1 = 0.9f, b2 = 0.999f;
    float c1 = 1 - std::pow(b1, (float)t), c2 = 1 - std::pow(b2, (float)t);
    for (size_t i = 0; i < w.size(); ++i) {
      float gi = g[i] + decay * w[i];
      m[i] = b1 * m[i] + (1 - b1) * gi;
      v[i] = b2 * v[i] + (1 - b2) * gi * gi;
      w[i] -= lr * (m[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8f);
    }
  }
};

bool Quantise(const Net& n, const std::vector<int32_t>& mask, fer_Weights* q) {
  auto r = [](double v, double lim) {
    v = std::floor(v + 0.5);
    return (int32_t)std::max(-lim, std::min(lim, v));
  };
  // Limits keep every sum inside int32: 1033 inputs of 255 and 51 activations
  // of 1024.
  for (size_t i = 0; i < n.w1.size(); ++i) q->w1[i] = r(1024.0 * n.w1[i], 8000);
  for (size_t i = 0; i < n.w2.size(); ++i) q->w2[i] = r(1024.0 * n.w2[i], 40000);
  for (size_t i = 0; i < n.w3.size(); ++i) q->w3[i] = r(256.0 * n.w3[i], 90000);
  std::copy(mask.begin(), mask.end(), q->mask);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) { std::fprintf(stderr, "%s needs a value\n", k.c_str()); std::exit(2); }
      return argv[++i];
    };
    if (k == "--datasets") a.datasets = val();
    else if (k == "--cache") a.cache = val();
    else if (k == "--out") a.out = val();
    else if (k == "--sets") a.sets = val();
    else if (k == "--eye-table") a.eye_table = val();
    else if (k == "--face-table") a.face_table = val();
    else if (k == "--threads") a.threads = std::atoi(val().c_str());
    else if (k == "--seed") a.seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--epochs") a.epochs = std::atoi(val().c_str());
    else if (k == "--jitter-copies") a.jitter_copies = std::atoi(val().c_str());
    else if (k == "--jitter") a.jitter = std::atof(val().c_str());
    else if (k == "--lr") a.lr = std::atof(val().c_str());
    else if (k == "--max-items") a.max_items = std::atoi(val().c_str());
    else if (k == "--select") {
      a.select = val();
      if (a.select != "accuracy" && a.select != "recall" && a.select != "smile") {
        std::fprintf(stderr, "--select needs accuracy, recall or smile\n");
        return 2;
      }
    }
    else if (k == "--calibrate") a.calibrate = true;
    else if (k == "--ema") a.ema = std::atof(val().c_str());
    else if (k == "--balance") a.balance = std::atof(val().c_str());
    else if (k == "--set-weights") {
      std::string v = val();
      if (std::sscanf(v.c_str(), "%lf,%lf,%lf", &a.set_weight[0], &a.set_weight[1],
                      &a.set_weight[2]) != 3) {
        std::fprintf(stderr, "--set-weights needs lfw,genki,ck48\n");
        return 2;
      }
    }
    else {
      std::fprintf(stderr,
                   "usage: lynface_train_expression [--out FILE] [--seed N] [--epochs N] [--lr F]\n"
                   "  [--sets lfw,genki,ck48] [--jitter-copies N] [--jitter F] [--max-items N]\n"
                   "  [--select accuracy|recall|smile] [--calibrate] [--ema F] [--balance F] [--set-weights LFW,GENKI,CK48]\n"
                   "  [--threads N (labelling only)] [--eye-table FILE] [--face-table FILE]\n"
                   "  [--datasets DIR] [--cache DIR]\n");
      return 2;
    }
  }
  a.cache = ExpandHome(a.cache);
  std::string err;
  if (!a.face_table.empty() && !UseFaceTableFile(a.face_table, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  if (!a.eye_table.empty() && !UseEyeTableFile(a.eye_table, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::vector<StateItem> items = ListExpressionItems(a.datasets, a.sets);
  if (items.empty()) {
    std::fprintf(stderr, "lynface_train_expression: no expression data under %s\n",
                 a.datasets.c_str());
    return 77;
  }
  if (a.max_items > 0 && (int)items.size() > a.max_items) {
    std::vector<StateItem> cut;
    for (size_t i = 0; i < items.size(); i += items.size() / a.max_items + 1) cut.push_back(items[i]);
    items = cut;
  }
  // dlib eyes: the shared label caches of LFW and GENKI (keyed by the whole
  // picture lists), CK+48 labelled here.
  DlibEyeMap dlibEyes;
  AddDlibEyesOfSets(a.datasets, a.sets, a.cache, a.threads, &dlibEyes);
  {
    std::vector<std::string> ck;
    for (const auto& it : items)
      if (it.set == "ck48") ck.push_back(it.path);
    if (!ck.empty()) AddDlibEyes(ck, "ck48", a.cache, a.threads, &dlibEyes);
  }

  const std::vector<int32_t> mask = MakeMask();
  std::vector<Sample> samples;
  Rng rng(a.seed);
  size_t nDlib = 0, nOurs = 0, nNone = 0;
  auto setIndex = [](const std::string& s) { return s == "lfw" ? 0 : s == "genki" ? 1 : 2; };
  for (const StateItem& it : items) {
    Gray g;
    if (!LoadStatePicture(it, &g)) continue;
    std::vector<std::pair<PointF, PointF>> eyes;
    PointF near{-1, -1};
    auto d = dlibEyes.find(it.path);
    if (d != dlibEyes.end()) {
      PointF l = StatePoint(it, d->second.first), r = StatePoint(it, d->second.second);
      eyes.push_back({l, r});
      near = PointF{(l.x + r.x) / 2, (l.y + r.y) / 2};
      ++nDlib;
    }
    PointF l, r;
    // Held-out faces keep only our detector's eyes (what the engine feeds)
    // when it finds them.
    if (OurEyes(g, near, &l, &r)) {
      if (it.split != kSplitTrain) eyes.clear();
      eyes.push_back({l, r});
      ++nOurs;
    }
    if (eyes.empty()) {
      ++nNone;
      continue;
    }
    std::vector<uint8_t> mir(g.px.size());
    FlipX(g.px.data(), g.w, g.h, mir.data());
    for (const auto& e : eyes) {
      const double dist = std::hypot(e.second.x - e.first.x, e.second.y - e.first.y);
      if (dist < 4) continue;
      const int copies = it.split == kSplitTrain ? 1 + a.jitter_copies : 1;
      for (int m = 0; m < (it.split == kSplitTrain ? 2 : 1); ++m)
        for (int k = 0; k < copies; ++k) {
          PointF L = e.first, R = e.second;
          if (k) {
            L.x += rng.Uniform(-a.jitter, a.jitter) * dist;
            L.y += rng.Uniform(-a.jitter, a.jitter) * dist;
            R.x += rng.Uniform(-a.jitter, a.jitter) * dist;
            R.y += rng.Uniform(-a.jitter, a.jitter) * dist;
          }
          if (m) {  // the mirrored face: its left eye is the old right one
            PointF nl{g.w - 1 - R.x, R.y}, nr{g.w - 1 - L.x, L.y};
            L = nl, R = nr;
          }
          Sample s;
          s.code = it.label;
          s.split = it.split;
          s.set = setIndex(it.set);
          s.x.resize(NI);
          fer_sample(m ? mir.data() : g.px.data(), g.w, g.h, mask.data(), s.x.data(),
                     (int)std::lround(L.x), (int)std::lround(L.y), (int)std::lround(R.x),
                     (int)std::lround(R.y));
          if (k) {  // brightness and contrast jitter
            double gain = rng.Uniform(0.8, 1.2), off = rng.Uniform(-20, 20);
            for (uint8_t& v : s.x)
              v = (uint8_t)std::max(0.0, std::min(255.0, std::floor(v * gain + off + 0.5)));
          }
          samples.push_back(std::move(s));
        }
    }
  }
  size_t count[3][4] = {};
  for (const Sample& s : samples) ++count[s.split][s.code];
  std::printf("pictures: %zu with dlib eyes, %zu with our eyes, %zu without eyes (dropped)\n",
              nDlib, nOurs, nNone);
  for (int sp = 0; sp < 3; ++sp)
    std::printf("%s inputs by code (0 neutral, 1 surprise, 2 smile, 3 negative): %zu %zu %zu %zu\n",
                sp == 0 ? "training" : sp == 1 ? "validation" : "test", count[sp][0],
                count[sp][1], count[sp][2], count[sp][3]);
  std::fflush(stdout);

  // Class weights: with --balance 1 each code carries the same total weight.
  double cw[4];
  {
    size_t tot = count[0][0] + count[0][1] + count[0][2] + count[0][3];
    for (int c = 0; c < 4; ++c)
      cw[c] = count[0][c] ? std::pow((double)tot / (4.0 * count[0][c]), a.balance) : 0;
  }
  std::vector<size_t> train, val, test;
  for (size_t i = 0; i < samples.size(); ++i)
    (samples[i].split == kSplitTrain ? train : samples[i].split == kSplitValidation ? val : test)
        .push_back(i);

  Net net;
  {
    Rng wr(a.seed * 7 + 1);
    auto init = [&](std::vector<float>& w, int fan, double scale) {
      for (float& v : w) v = (float)(wr.Uniform(-1, 1) * scale / std::sqrt((double)fan));
    };
    init(net.w1, NI, 256.0 / 128.0 * 1.7);
    init(net.w2, NH1, 4.0 * 1.7);
    init(net.w3, NH2, 1.7);
  }
  // Validation figures of a float model: accuracy, mean recall over the
  // codes, GENKI's smile accuracy (code 2 or not against the labels), with
  // the outputs' biases moved by shift[] (per network output).
  struct ValFigures { double accuracy = 0, recall = 0, smile = 0; };
  auto outputs = [&](const Net& n, const std::vector<size_t>& idx) {
    std::vector<std::array<double, NO>> y(idx.size());
    for (size_t k = 0; k < idx.size(); ++k) {
      Acts A;
      Forward(n, samples[idx[k]].x.data(), &A);
      for (int o = 0; o < NO; ++o) y[k][o] = A.y[o];
    }
    return y;
  };
  auto figures = [&](const std::vector<std::array<double, NO>>& y, const std::vector<size_t>& idx,
                     const double* shift) {
    size_t hit[4] = {}, tot[4] = {}, gHit = 0, gTot = 0;
    for (size_t k = 0; k < idx.size(); ++k) {
      const Sample& s = samples[idx[k]];
      double v[NO];
      for (int o = 0; o < NO; ++o) v[o] = y[k][o] + shift[o];
      int c = PlainCode(v);
      ++tot[s.code];
      hit[s.code] += c == s.code;
      if (s.set == 1) ++gTot, gHit += (c == 2) == (s.code == 2);
    }
    ValFigures f;
    size_t h = 0, t = 0;
    int k = 0;
    for (int c = 0; c < 4; ++c) {
      if (tot[c]) f.recall += (double)hit[c] / tot[c], ++k;
      h += hit[c], t += tot[c];
    }
    f.accuracy = t ? (double)h / t : 0.0;
    f.recall = k ? f.recall / k : 0.0;
    f.smile = gTot ? (double)gHit / gTot : 0.0;
    return f;
  };
  auto criterion = [&](const ValFigures& f) {
    return a.select == "recall" ? f.recall
           : a.select == "smile" ? (f.accuracy + f.recall + f.smile) / 3
                                 : f.accuracy;
  };
  // Output biases for the criterion on the validation inputs (--calibrate):
  // coordinate search over the shifts of outputs 1..3 (output 0 fixed) on a
  // grid of 0.05 within +-3, the smallest shift among equal criteria.
  auto calibrate = [&](const std::vector<std::array<double, NO>>& y, double* shift) {
    for (int o = 0; o < NO; ++o) shift[o] = 0;
    double best = criterion(figures(y, val, shift));
    if (!a.calibrate) return best;
    for (int round = 0; round < 3; ++round)
      for (int o = 1; o < NO; ++o) {
        double keep = shift[o];
        for (int step = -60; step <= 60; ++step) {
          double v = step * 0.05;
          shift[o] = v;
          double c = criterion(figures(y, val, shift));
          if (c > best + 1e-12 || (c > best - 1e-12 && std::fabs(v) < std::fabs(keep)))
            best = std::max(best, c), keep = v;
        }
        shift[o] = keep;
      }
    return best;
  };
  Adam o1(net.w1.size()), o2(net.w2.size()), o3(net.w3.size());
  std::vector<float> g1(net.w1.size()), g2(net.w2.size()), g3(net.w3.size());
  Net best = net, avgNet = net;
  double bestVal = -1;
  int bestEpoch = 0, step = 0;
  const int batch = 32;
  for (int ep = 1; ep <= a.epochs; ++ep) {
    // Seeded shuffle.
    for (size_t i = train.size(); i > 1; --i) std::swap(train[i - 1], train[rng.Below(i)]);
    float lr = (float)(a.lr * (ep > a.epochs * 3 / 4 ? 0.3 : 1.0));
    double loss = 0;
    for (size_t b0 = 0; b0 < train.size(); b0 += batch) {
      std::fill(g1.begin(), g1.end(), 0.f);
      std::fill(g2.begin(), g2.end(), 0.f);
      std::fill(g3.begin(), g3.end(), 0.f);
      size_t b1 = std::min(train.size(), b0 + batch);
      for (size_t bi = b0; bi < b1; ++bi) {
        const Sample& s = samples[train[bi]];
        Acts A;
        Forward(net, s.x.data(), &A);
        float w = (float)(cw[s.code] * a.set_weight[s.set]);
        float dy[NO];
        for (int oo = 0; oo < NO; ++oo) {
          float t = oo == kOutOfCode[s.code] ? 1.f : 0.f;
          float p = Sigmoid(A.y[oo]);
          loss += -w * (t * std::log(std::max(p, 1e-7f)) + (1 - t) * std::log(std::max(1 - p, 1e-7f)));
          dy[oo] = w * (p - t);
        }
        float dh2[NH2] = {};
        for (int oo = 0; oo < NO; ++oo)
          for (int k = 0; k <= NH2; ++k) {
            g3[oo * (NH2 + 1) + k] += dy[oo] * A.h2[k];
            if (k < NH2) dh2[k] += dy[oo] * net.w3[oo * (NH2 + 1) + k];
          }
        float dh1[NH1] = {};
        for (int k = 0; k < NH2; ++k) {
          float dt = dh2[k] * A.h2[k] * (1 - A.h2[k]);
          for (int j = 0; j <= NH1; ++j) {
            g2[k * (NH1 + 1) + j] += dt * A.h1[j];
            if (j < NH1) dh1[j] += dt * net.w2[k * (NH1 + 1) + j];
          }
        }
        for (int j = 0; j < NH1; ++j) {
          float dt = dh1[j] * A.h1[j] * (1 - A.h1[j]);
          float* g = &g1[j * (NI + 1)];
          const float dx = dt / 256.0f;
          for (int i = 0; i < NI; ++i) g[i] += dx * s.x[i];
          g[NI] += dt;
        }
      }
      float inv = 1.0f / (float)(b1 - b0);
      for (float& v : g1) v *= inv;
      for (float& v : g2) v *= inv;
      for (float& v : g3) v *= inv;
      ++step;
      o1.Step(net.w1, g1, lr, step, 1e-4f);
      o2.Step(net.w2, g2, lr, step, 1e-4f);
      o3.Step(net.w3, g3, lr, step, 1e-4f);
      // Keep the quantised sums inside int32 (see Quantise).
      for (float& v : net.w1) v = std::max(-7.8f, std::min(7.8f, v));
      if (a.ema > 0) {
        const float r = (float)(1 - a.ema);
        auto avg = [r](std::vector<float>& m, const std::vector<float>& w) {
          for (size_t i = 0; i < m.size(); ++i) m[i] += r * (w[i] - m[i]);
        };
        avg(avgNet.w1, net.w1);
        avg(avgNet.w2, net.w2);
        avg(avgNet.w3, net.w3);
      }
    }
    const Net& evalNet = a.ema > 0 ? avgNet : net;
    std::vector<std::array<double, NO>> vy = outputs(evalNet, val);
    const double zero[NO] = {0, 0, 0, 0};
    ValFigures vf = figures(vy, val, zero);
    double shift[NO];
    double vr = calibrate(vy, shift);
    std::printf("epoch %d: training loss %.4f, validation accuracy %.4f, mean recall %.4f, "
                "GENKI smile %.4f\n",
                ep, loss / std::max<size_t>(train.size(), 1), vf.accuracy, vf.recall, vf.smile);
    std::fflush(stdout);
    if (a.calibrate) {
      ValFigures cf = figures(vy, val, shift);
      std::printf("  output shifts %.2f %.2f %.2f: validation accuracy %.4f, mean recall %.4f, "
                  "GENKI smile %.4f\n",
                  shift[1], shift[2], shift[3], cf.accuracy, cf.recall, cf.smile);
    }
    std::fflush(stdout);
    if (vr > bestVal) {
      bestVal = vr, best = evalNet, bestEpoch = ep;
      for (int o = 0; o < NO; ++o) best.w3[o * (NH2 + 1) + NH2] += (float)shift[o];
    }
  }
  std::printf("kept epoch %d (validation %s %.4f)\n", bestEpoch, a.select.c_str(), bestVal);

  static fer_Weights q;
  Quantise(best, mask, &q);
  {
    std::ofstream f(a.out, std::ios::binary);
    std::vector<uint8_t> b;
    const int32_t* p = reinterpret_cast<const int32_t*>(&q);
    for (size_t i = 0; i < kFerWeightsBytes / 4; ++i)
      for (int k = 0; k < 4; ++k) b.push_back((uint8_t)((uint32_t)p[i] >> (8 * k)));
    f.write((const char*)b.data(), (std::streamsize)b.size());
    if (!f) {
      std::fprintf(stderr, "cannot write %s\n", a.out.c_str());
      return 1;
    }
    static fer_Weights back;
    if (!fer_weightsFromBytes(b.data(), b.size(), &back)) {
      std::fprintf(stderr, "the library rejects the written weights\n");
      return 1;
    }
    std::printf("wrote %s (sha256 %s)\n", a.out.c_str(), Sha256Hex(b.data(), b.size()).c_str());
  }
  // The library's integer evaluation against the float model.
  fer_setWeights(&q);
  caFER_NN_Init();
  for (int sp = 1; sp <= 2; ++sp) {
    const std::vector<size_t>& idx = sp == 1 ? val : test;
    size_t differ = 0, hitF = 0, hitI = 0;
    for (size_t i : idx) {
      int cf = FloatCode(best, samples[i].x.data());
      int ci = caFER_NN_Compute_fixed(samples[i].x.data(), NI);
      differ += cf != ci;
      hitF += cf == samples[i].code;
      hitI += ci == samples[i].code;
    }
    std::printf("%s: %zu inputs, integer codes differ from float codes on %zu (%.4f); accuracy "
                "float %.4f, integer %.4f\n",
                sp == 1 ? "validation" : "test", idx.size(), differ,
                (double)differ / std::max<size_t>(idx.size(), 1),
                (double)hitF / std::max<size_t>(idx.size(), 1),
                (double)hitI / std::max<size_t>(idx.size(), 1));
  }
  caFER_NN_Clear();
  fer_setWeights(nullptr);
  std::printf("input tables: face cascade sha256 %s, eye cascade sha256 %s\n",
              FaceTableSha256().c_str(), EyeTableSha256().c_str());
  return 0;
}

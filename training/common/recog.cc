/*
 * Trains and applies the projection tables of two face descriptors, both built on Gabor responses
 * of crops aligned at the eyes. LoadLfw lists pictures, eyes and pairs, AllResponses fills one
 * response row per picture, TrainRecog learns from those rows, and ModelVector applies the result
 * to one picture's rows. BasisFile and KplTableFile turn the model into bytes. Rows, eyes and use
 * flags are indexed like lfw.pictures, so that order must hold from step to step. Training works
 * in doubles and then scales and rounds into the ranges of integer arithmetic.
 */
#include "training/common/recog.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "training/common/datasets.h"
#include "training/common/labels.h"

namespace lynface_train {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One analytic Gabor pair: Gaussian envelope of deviation sigma, carrier of
// the given wavelength along angle theta; the real part loses its mean under
// the envelope so that a flat patch answers 0 (the imaginary part is odd).
void GaborPair(int S, double lambda, double sigma, double theta, std::vector<double>* re,
               std::vector<double>* im) {
  // Values are stored row by row around the centre (S - 1) / 2, which is pixel 10 for S = 21.
  re->assign(S * S, 0);
  im->assign(S * S, 0);
  const double c = (S - 1) / 2.0, k = 2 * kPi / lambda;
  double se = 0, sc = 0;
  std::vector<double> env(S * S), car(S * S);
  for (int i = 0; i < S; ++i)
    for (int j = 0; j < S; ++j) {
      const double x = j - c, y = i - c;
      const double xr = x * std::cos(theta) + y * std::sin(theta);
      const double e = std::exp(-(x * x + y * y) / (2 * sigma * sigma));
      env[i * S + j] = e;
      car[i * S + j] = std::cos(k * xr);
      (*im)[i * S + j] = e * std::sin(k * xr);
      se += e;
      sc += e * std::cos(k * xr);
    }
  // Needs the sums over the whole window, hence the second pass: the values add up to sc - (sc /
  // se) * se = 0.
  for (int i = 0; i < S * S; ++i) (*re)[i] = env[i] * (car[i] - sc / se);
}

double AbsSum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += std::fabs(x);
  return s;
}

// Low byte first; negative values go out in two's complement, so -2 becomes 254, 255.
void Put16(std::vector<uint8_t>* b, int v) {
  b->push_back(static_cast<uint8_t>(v & 255));
  b->push_back(static_cast<uint8_t>((v >> 8) & 255));
}

// Window groups of the CGL family: side, pyramid level, wavelength and
// envelope (pixels of the group's level), 8 orientations each.
struct CglGroup {
  int side, level;
  double lambda, sigma;
};
constexpr CglGroup kCglGroups[3] = {{21, 0, 10.0, 5.0}, {15, 0, 5.5, 2.93}, {21, 1, 7.0, 3.8}};
// KPL scales: side, wavelength, envelope (pixels of the 40 x 50 crop).
struct KplGroup {
  int side;
  double lambda, sigma;
};
constexpr KplGroup kKplGroups[2] = {{13, 4.0, 2.0}, {19, 7.0, 3.2}};
constexpr double kKplPeak = 4096;  // largest coefficient magnitude

}  // namespace

// Writes the kernel count, then 3 groups x 8 orientations x 2 parts, real before imaginary. Each
// kernel has seven 16-bit header values and side * side coefficients; sigma and lambda are stored
// in sixteenths, e.g. 2.93 as 47 and 5.5 as 88. GaborBank feeds these bytes to the library's
// loader, so their order is part of the format.
std::vector<uint8_t> MakeCglKernelFile() {
  std::vector<uint8_t> b;
  Put16(&b, FR_CGL_KERNELS);
  for (int g = 0; g < 3; ++g) {
    const CglGroup& G = kCglGroups[g];
    for (int o = 0; o < 8; ++o) {
      std::vector<double> re, im;
      GaborPair(G.side, G.lambda, G.sigma, o * kPi / 8, &re, &im);
      // A response of 255 * sum|k| must keep (re' >> 10)^2 + (im' >> 10)^2
      // (re' = re / 4 << level) below 2^32 with a margin of two:
      // sum|k| <= 2^16 * 4096 / (255 * sqrt 2 * 2^level) / 2.
      const double limit = 65536.0 * 4096.0 / (255.0 * std::sqrt(2.0) * (1 << G.level)) / 2;
      // One factor for both parts, taken from the larger sum, keeps their ratio. The limit is
      // about 372,000 at level 0 and half that at level 1.
      const double a = limit / std::max(AbsSum(re), AbsSum(im));
      for (int part = 0; part < 2; ++part) {
        const std::vector<double>& k = part ? im : re;
        const int head[5] = {g, o, part, static_cast<int>(std::lround(G.sigma * 16)), 0};
        for (int h : head) Put16(&b, h);
        Put16(&b, G.side);
        Put16(&b, static_cast<int>(std::lround(G.lambda * 16)));
        for (double v : k) {
          // The limit is on the sum and not on single values, so each value is still clipped to 16
          // bits.
          const long q = std::lround(v * a);
          Put16(&b, static_cast<int>(std::max(-32768L, std::min(32767L, q))));
        }
      }
    }
  }
  return b;
}

// scale counts from 1. The eight orientations follow one another in each vector, 8 * 169 = 1352
// values for side 13. A common peak for both parts keeps their ratio.
void MakeKplKernels(int scale, std::vector<int32_t>* cos, std::vector<int32_t>* sin) {
  const KplGroup& G = kKplGroups[scale - 1];
  const int S = G.side;
  cos->clear();
  sin->clear();
  for (int o = 0; o < 8; ++o) {
    std::vector<double> re, im;
    GaborPair(S, G.lambda, G.sigma, o * kPi / 8, &re, &im);
    double peak = 0;
    for (int i = 0; i < S * S; ++i) peak = std::max({peak, std::fabs(re[i]), std::fabs(im[i])});
    for (int i = 0; i < S * S; ++i) {
      cos->push_back(static_cast<int32_t>(std::lround(re[i] * kKplPeak / peak)));
      sin->push_back(static_cast<int32_t>(std::lround(im[i] * kKplPeak / peak)));
    }
  }
}

GaborBank::GaborBank() {
  cgl = fr_cgl_alloc();
  const std::vector<uint8_t> file = MakeCglKernelFile();
  // The library reads kernels from a FILE, so the bytes are opened as an in-memory stream; file
  // has to outlive it.
  FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  if (!f || !_CGL_LoadGaborKernel(f, cgl)) std::fprintf(stderr, "kernel file does not load\n");
  if (f) std::fclose(f);
  for (int s = 0; s < 2; ++s) {
    MakeKplKernels(s + 1, &cos[s], &sin[s]);
    kpl[s].nSize = kKplGroups[s].side;
    // These point into the bank's own vectors, which must not be resized or cleared while kpl is
    // in use.
    kpl[s].pCos = cos[s].data();
    kpl[s].pSin = sin[s].data();
  }
}

GaborBank::~GaborBank() { fr_cgl_free(cgl); }

// Compares path endings, so the folder above the person does not matter: person P and number 7
// look for "P/P_0007.jpg". The first match from the start wins; -1 when there is none.
int Lfw::Find(const std::string& person, int number) const {
  const std::string want = person + "/" + person + "_" + [&] {
    char b[8];
    std::snprintf(b, sizeof(b), "%04d", number);
    return std::string(b);
  }() + ".jpg";
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& p = pictures[i].path;
    if (p.size() >= want.size() && p.compare(p.size() - want.size(), want.size(), want) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// Expects an empty *out, since pictures and persons are appended. Pictures come first because the
// pair lists are turned into indices into them. On false, *err says why and *out may be partly
// filled.
bool LoadLfw(const std::string& datasets, const std::string& cache, int threads, Lfw* out,
             std::string* err, int max_pictures) {
  std::vector<std::string> paths = ListLfw(datasets);
  if (max_pictures > 0 && static_cast<int>(paths.size()) > max_pictures) {
    // Cut after a whole person.
    size_t n = max_pictures;
    // The cut grows until the folder changes, so the result can exceed max_pictures: if pictures
    // 100 and 101 share a person, a limit of 100 keeps the rest of that person too. This relies on
    // each person's pictures being neighbours in the list.
    auto person = [](const std::string& p) { return p.substr(0, p.rfind('/')); };
    while (n < paths.size() && person(paths[n]) == person(paths[n - 1])) ++n;
    paths.resize(n);
  }
  if (paths.empty()) {
    *err = "no LFW pictures under " + datasets + "/lfw/faces";
    return false;
  }
  const std::vector<FaceRecord> faces =
      LabelledFaces(paths, "lfw", cache, threads, false);
  std::map<std::string, const FaceRecord*> by_path;
  for (const FaceRecord& f : faces) by_path[f.path] = &f;
  std::map<std::string, int> person_id;
  std::map<std::string, int> index_of;  // "Person/number" -> picture
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    const size_t slash2 = p.rfind('/', slash - 1);
    const std::string person = p.substr(slash2 + 1, slash - slash2 - 1);
    auto it = person_id.find(person);
    if (it == person_id.end()) {
      it = person_id.emplace(person, static_cast<int>(out->persons.size())).first;
      out->persons.push_back(person);
    }
    LfwPicture pic;
    pic.path = p;
    pic.person = it->second;
    // A picture without a found face stays in the list with eyes unset, so pair indices remain
    // valid; training and responses skip it.
    auto f = by_path.find(p);
    if (f != by_path.end()) {
      pic.eyes = true;
      pic.lx = static_cast<int>(std::lround(f->second->left.x));
      pic.ly = static_cast<int>(std::lround(f->second->left.y));
      pic.rx = static_cast<int>(std::lround(f->second->right.x));
      pic.ry = static_cast<int>(std::lround(f->second->right.y));
    }
    const std::string name = p.substr(slash + 1);
    // Expects names ending in four digits and ".jpg", eight characters: "P_0012.jpg" gives 12.
    // Without leading zeros the key matches the plain numbers of the pairs files.
    const int number = std::atoi(name.substr(name.size() - 8, 4).c_str());
    index_of[person + "/" + std::to_string(number)] = static_cast<int>(out->pictures.size());
    out->pictures.push_back(pic);
  }
  auto find = [&](const std::string& person, int n) {
    auto it = index_of.find(person + "/" + std::to_string(n));
    return it == index_of.end() ? -1 : it->second;
  };
  // A pairs file: "sets count" (pairs.txt) or "count" (the development
  // view), then per set `count` matched and `count` mismatched lines.
  auto read_pairs = [&](const std::string& file, bool with_sets,
                        std::vector<std::vector<LfwPair>>* sets) {
    std::ifstream in(datasets + "/lfw/" + file);
    int nset = 1, npairs = 0;
    if (with_sets && !(in >> nset)) nset = 0;
    if (!(in >> npairs) || nset < 1 || nset > 10 || npairs < 1) {
      *err = "cannot read " + datasets + "/lfw/" + file;
      return false;
    }
    sets->assign(nset, {});
    for (int f = 0; f < nset; ++f) {
      for (int i = 0; i < 2 * npairs; ++i) {
        std::string a, b;
        int x = 0, y = 0;
        // Matched lines name the person once, "name x y"; mismatched ones read "name x name y".
        if (i < npairs) {
          in >> a >> x >> y;
          b = a;
        } else {
          in >> a >> x >> b >> y;
        }
        const int ia = find(a, x), ib = find(b, y);
        // With a picture limit, pairs whose pictures were cut are left out, so a set may hold
        // fewer than 2 * npairs. Testing in as well keeps a truncated file an error.
        if (in && (ia < 0 || ib < 0) && max_pictures > 0) continue;
        if (!in || ia < 0 || ib < 0) {
          *err = file + " names a missing picture: " + a + " " + std::to_string(x);
          return false;
        }
        (*sets)[f].push_back({ia, ib, i < npairs});
      }
    }
    return true;
  };
  if (!read_pairs("pairs.txt", true, &out->folds)) return false;
  if (out->folds.size() != 10) {
    *err = "cannot read " + datasets + "/lfw/pairs.txt";
    return false;
  }
  std::vector<std::vector<LfwPair>> dev;
  // The development lists are optional: an absent file is passed over, but a present one that does
  // not parse fails the load.
  if (FileExists(datasets + "/lfw/pairsDevTest.txt")) {
    if (!read_pairs("pairsDevTest.txt", false, &dev)) return false;
    out->dev_test = dev[0];
  }
  if (FileExists(datasets + "/lfw/pairsDevTrain.txt")) {
    if (!read_pairs("pairsDevTrain.txt", false, &dev)) return false;
    out->dev_train = dev[0];
  }
  return true;
}

// The flags are per person, while TrainRecog takes flags per picture; LfwPicture's person links
// the two. fold counts from 0.
std::vector<bool> FoldPersons(const Lfw& lfw, int fold) {
  return PairPersons(lfw, lfw.folds[fold]);
}

std::vector<bool> PairPersons(const Lfw& lfw, const std::vector<LfwPair>& pairs) {
  std::vector<bool> in(lfw.persons.size(), false);
  for (const LfwPair& p : pairs) {
    in[lfw.pictures[p.a].person] = true;
    in[lfw.pictures[p.b].person] = true;
  }
  return in;
}

// Each crop maps the eyes onto fixed points: (18, 34) and (41, 34) in 60 x 80, (11, 18) and (28,
// 18) in 40 x 50. norm 1 replaces histogram equalisation by the illumination normalisation, 2 runs
// both in turn, and other values equalise only.
void MakeCrops(const uint8_t* gray, int w, int h, int lx, int ly, int rx, int ry, uint8_t* crop60,
               uint8_t* crop40, int norm) {
  static const int32_t t60[4] = {18, 34, 41, 34}, t40[4] = {11, 18, 28, 18};
  uint8_t geo[4800];
  uint32_t bins[256];
  int32_t src[4] = {lx, ly, rx, ry};
  fr_geometry_into(gray, w, h, 60, 80, src, t60, geo);
  // The illumination normalisation works in the module's buffers: one crop
  // at a time. The training tools never initialise the module itself.
  static std::mutex ng_lock;
  if (norm == 1 || norm == 2) {
    std::lock_guard<std::mutex> l(ng_lock);
    // Runs once, on the first normalised crop. The 40 x 50 branch below relies on it too, as the
    // same norm has passed here first.
    static const bool tables = (_NGInitParam(), true);
    (void)tables;
    uint8_t tmp[4800];
    _compen_NG(geo, tmp);
    if (norm == 2) fr_histo_equalize(tmp, crop60, 4800, bins); else std::memcpy(crop60, tmp, 4800);
  } else {
    fr_histo_equalize(geo, crop60, 4800, bins);
  }
  // Filled afresh, so the second crop does not depend on what the first call did to src.
  int32_t src2[4] = {lx, ly, rx, ry};
  fr_geometry_into(gray, w, h, 40, 50, src2, t40, geo);
  if (norm == 1 || norm == 2) {
    std::lock_guard<std::mutex> l(ng_lock);
    uint8_t tmp[2000];
    _compen_NG_4050(geo, tmp);
    if (norm == 2) fr_histo_equalize(tmp, crop40, 2000, bins); else std::memcpy(crop40, tmp, 2000);
  } else {
    fr_histo_equalize(geo, crop40, 2000, bins);
  }
}

void FaceResponses(const GaborBank& bank, const uint8_t* crop60, const uint8_t* crop40,
                   int32_t* cgl, int64_t* kpl) {
  // The copy is shallow: the kernels stay the bank's, while the image pointers are redirected to
  // local arrays, so threads can share one bank. mr1, with a quarter of the pixels, has to be made
  // from mr0 before the projection.
  CGLParam p = *bank.cgl;  // kernels shared, pyramid of our own
  uint8_t mr0[4800], mr1[1200];
  std::memcpy(mr0, crop60, 4800);
  p.pMR[0] = mr0;
  p.pMR[1] = mr1;
  _CGL_MakeMRImages(mr0, mr1);
  _CGL_ProjectGaborKerneln(&p, cgl);
  CSL_GaborMagnitudes(crop40, &bank.kpl[0], nullptr, kpl);
  CSL_GaborMagnitudes(crop40, &bank.kpl[1], nullptr, kpl + 544);
}

std::vector<EyePair> LabelEyes(const Lfw& lfw) {
  std::vector<EyePair> e(lfw.pictures.size());
  for (size_t i = 0; i < e.size(); ++i) {
    const LfwPicture& p = lfw.pictures[i];
    e[i] = {p.eyes, p.lx, p.ly, p.rx, p.ry};
  }
  return e;
}

// Row i belongs to picture i. A picture without eyes, or one that cannot be read, keeps a row of
// zeros. Threads write separate rows, so no lock is needed.
void AllResponses(const Lfw& lfw, const std::vector<EyePair>& eyes, const GaborBank& bank,
                  int threads, std::vector<int32_t>* cgl, std::vector<int64_t>* kpl,
                  std::vector<uint8_t>* crops60, bool mirror, int norm) {
  const int n = static_cast<int>(lfw.pictures.size());
  cgl->assign(static_cast<size_t>(n) * kCglResp, 0);
  kpl->assign(static_cast<size_t>(n) * kKplResp, 0);
  if (crops60) crops60->assign(static_cast<size_t>(n) * 4800, 0);
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads)
  for (int i = 0; i < n; ++i) {
    if (!eyes[i].ok) continue;
    cv::Mat g = cv::imread(lfw.pictures[i].path, cv::IMREAD_GRAYSCALE);
    // MakeCrops receives no row stride, so the pixels must lie without gaps.
    if (g.empty() || !g.isContinuous()) continue;
    uint8_t c60[4800], c40[2000];
    EyePair e = eyes[i];
    if (mirror) {
      cv::flip(g, g, 1);
      // After the flip x becomes cols - 1 - x and the eyes trade sides: in a picture 250 wide, 100
      // and 150 become 99 and 149. Without the trade the left eye would lie to the right of the
      // other.
      e = {true, g.cols - 1 - eyes[i].rx, eyes[i].ry, g.cols - 1 - eyes[i].lx, eyes[i].ly};
    }
    MakeCrops(g.data, g.cols, g.rows, e.lx, e.ly, e.rx, e.ry, c60, c40, norm);
    FaceResponses(bank, c60, c40, cgl->data() + static_cast<size_t>(i) * kCglResp,
                  kpl->data() + static_cast<size_t>(i) * kKplResp);
    if (crops60) std::memcpy(crops60->data() + static_cast<size_t>(i) * 4800, c60, 4800);
  }
}

namespace {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

// Eigenvectors of a symmetric matrix, largest eigenvalues first.
void SortedEigen(const Mat& m, Mat* vecs, Vec* vals) {
  // The solver gives ascending eigenvalues, so vectors and values are both reversed to stay in
  // step.
  Eigen::SelfAdjointEigenSolver<Mat> es(m);
  const int n = static_cast<int>(m.rows());
  *vecs = es.eigenvectors().rowwise().reverse();
  *vals = es.eigenvalues().reverse();
  // A fixed sign per vector (largest coefficient positive) so that the
  // result does not depend on the solver's choice.
  for (int j = 0; j < n; ++j) {
    Eigen::Index at;
    vecs->col(j).cwiseAbs().maxCoeff(&at);
    if ((*vecs)(at, j) < 0) vecs->col(j) *= -1;
  }
}

// Discriminant axes: principal components of all samples, then the
// within-class scatter whitened and the between-class scatter's leading
// directions. x: n x d samples; cls: class of each sample or -1 (used for
// the components only). Returns W (d x out), the projection of centred x.
Mat TrainLda(const Mat& x, const std::vector<int>& cls, int pca, int out, double reg,
             double axis_power, Vec* mean, std::string* info) {
  // out may not exceed the number of components, which is pca, or d if that is smaller. W does not
  // remove the mean; callers take care of it with *mean or with input already centred.
  const int n = static_cast<int>(x.rows()), d = static_cast<int>(x.cols());
  *mean = x.colwise().mean().transpose();
  Mat xc = x.rowwise() - mean->transpose();
  Mat st = (xc.transpose() * xc) / n;
  Mat pv;
  Vec pe;
  SortedEigen(st, &pv, &pe);
  pca = std::min(pca, d);
  Mat P = pv.leftCols(pca);
  Mat y = xc * P;  // n x pca
  int ncls = 0;
  for (int c : cls) ncls = std::max(ncls, c + 1);
  Mat cm = Mat::Zero(ncls, pca);
  std::vector<int> cnt(ncls, 0);
  for (int i = 0; i < n; ++i)
    if (cls[i] >= 0) {
      cm.row(cls[i]) += y.row(i);
      ++cnt[cls[i]];
    }
  int nw = 0;
  for (int c = 0; c < ncls; ++c)
    if (cnt[c]) cm.row(c) /= cnt[c];
  Mat yw(n, pca);
  int r = 0;
  // A lone sample equals its class mean and would add a zero row that only dilutes the average, so
  // classes of one are left out of the scatter.
  for (int i = 0; i < n; ++i)
    if (cls[i] >= 0 && cnt[cls[i]] >= 2) {
      yw.row(r++) = y.row(i) - cm.row(cls[i]);
      ++nw;
    }
  Mat sw = (yw.topRows(r).transpose() * yw.topRows(r)) / std::max(1, nw);
  // A little of the total scatter keeps weak directions from being blown up.
  sw += reg * sw.trace() / pca * Mat::Identity(pca, pca);
  Mat wv;
  Vec we;
  SortedEigen(sw, &wv, &we);
  // Makes the within-class scatter the identity. The inverse root needs eigenvalues above 0, which
  // a positive reg provides even when some directions show no spread within classes.
  Mat T = wv * we.cwiseSqrt().cwiseInverse().asDiagonal();  // whitening
  Vec gm = Vec::Zero(pca);
  int nb = 0;
  for (int c = 0; c < ncls; ++c)
    if (cnt[c] >= 2) {
      gm += cm.row(c).transpose() * cnt[c];
      nb += cnt[c];
    }
  gm /= std::max(1, nb);
  Mat sb = Mat::Zero(pca, pca);
  for (int c = 0; c < ncls; ++c)
    if (cnt[c] >= 2) {
      const Vec dm = cm.row(c).transpose() - gm;
      sb += cnt[c] * dm * dm.transpose();
    }
  sb /= std::max(1, nb);
  // With the within-class scatter now the identity, the eigenvalues of this matrix are the
  // between/within ratios themselves, and the leading columns separate the classes best.
  Mat sbw = T.transpose() * sb * T;
  Mat bv;
  Vec be;
  SortedEigen(sbw, &bv, &be);
  if (info) {
    char b[160];
    std::snprintf(b, sizeof(b), "samples %d, within %d, classes %d; between/within ratio of axis 1 %.3f, axis %d %.4f",
                  n, nw, ncls, be(0), out, be(out - 1));
    *info = b;
  }
  Mat V = bv.leftCols(out);
  // Weights each axis by its ratio to the given power: ratio 4 with power 0.5 doubles it. The
  // floor of 1e-6 keeps values that rounding pushed below zero out of std::pow.
  if (axis_power != 0)
    for (int j = 0; j < out; ++j) V.col(j) *= std::pow(std::max(be(j), 1e-6), axis_power);
  return P * T * V;
}

int16_t Clamp16(double v) {
  return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
}

// Deterministic choice of at most k of the n items (seeded).
std::vector<int> Choose(std::vector<int> items, int k, uint32_t* state) {
  for (int i = static_cast<int>(items.size()) - 1; i > 0; --i) {
    *state = *state * 1664525u + 1013904223u;
    // Scales the 32-bit state down to 0..i: a state of 2^31 with i = 3 gives 2. The shuffle runs
    // in full whatever k is, so changing k does not alter the shuffles of later persons.
    const int j = static_cast<int>((static_cast<uint64_t>(*state) * (i + 1)) >> 32);
    std::swap(items[i], items[j]);
  }
  if (static_cast<int>(items.size()) > k) items.resize(k);
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace

// Gathers the chosen pictures as rows of pointers, then runs eight independent tasks: the first
// FR_CGL_BLOCKS fit one CGL block each, the rest one KPL scale each. A task writes only its own
// part of m and info, so no lock is needed. The response vectors must not be resized during the
// call, and cgl_m and kpl_m are to be given together.
RecogModel TrainRecog(const Lfw& lfw, const std::vector<bool>& use,
                      const std::vector<int32_t>& cgl, const std::vector<int64_t>& kpl,
                      const TrainConfig& cfg, const std::vector<int32_t>* cgl_m,
                      const std::vector<int64_t>* kpl_m) {
  // The tasks below already run in parallel, so Eigen's own threads are kept out.
  Eigen::setNbThreads(1);
  // Pictures per person, at most cfg.per_person of them.
  std::vector<std::vector<int>> of(lfw.persons.size());
  for (size_t i = 0; i < lfw.pictures.size(); ++i)
    if (use[i] && lfw.pictures[i].eyes) of[lfw.pictures[i].person].push_back(static_cast<int>(i));
  uint32_t state = cfg.seed;
  std::vector<int> cls;
  std::vector<const int32_t*> crow;
  std::vector<const int64_t*> krow;
  int ncls = 0;
  for (auto& v : of) {
    if (v.empty()) continue;
    const std::vector<int> pick = Choose(v, cfg.per_person, &state);
    // A person with a single sample shows no spread within the class, so it gets -1 and helps only
    // the means, deviations and components; with mirrored rows even one picture makes two samples
    // and a class.
    const int c = pick.size() >= 2 || cgl_m ? ncls++ : -1;
    for (int i : pick) {
      crow.push_back(&cgl[static_cast<size_t>(i) * kCglResp]);
      krow.push_back(&kpl[static_cast<size_t>(i) * kKplResp]);
      cls.push_back(c);
      if (cgl_m && kpl_m) {
        crow.push_back(&(*cgl_m)[static_cast<size_t>(i) * kCglResp]);
        krow.push_back(&(*kpl_m)[static_cast<size_t>(i) * kKplResp]);
        cls.push_back(c);
      }
    }
  }
  const int n = static_cast<int>(cls.size());
  RecogModel m;
  m.basis.assign(static_cast<size_t>(FR_CGL_BLOCKS) * FR_CGL_OUT * FR_CGL_RESP, 0);
  m.offset.assign(FR_CGL_BLOCKS * FR_CGL_OUT, 0);
  std::vector<std::string> info(8);

#pragma omp parallel for schedule(dynamic, 1) num_threads(cfg.threads)
  for (int task = 0; task < 8; ++task) {
    if (task < FR_CGL_BLOCKS) {
      const int k = task;
      Mat x(n, FR_CGL_RESP);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < FR_CGL_RESP; ++j)
          x(i, j) = crow[i][k * FR_CGL_RESP + j];
      Vec mu;
      std::string li;
      const Mat W = TrainLda(x, cls, cfg.cgl_pca, FR_CGL_OUT, cfg.reg, cfg.axis_power, &mu, &li);
      // out = (sum B x) >> 13 - M with B = g * 8192 * W^T. g: the largest
      // coefficient fits int16, the largest raw sum seen stays below 2^29
      // (a margin of four for unseen faces), and the projections stay below
      // 2^13 in magnitude so that the block's squared length fits 32 bits.
      const double wmax = W.cwiseAbs().maxCoeff();
      const Mat raw = x * W;        // n x 72, uncentred
      const Mat cen = raw.rowwise() - (mu.transpose() * W);
      // Each limit solves its bound for g: with wmax = 0.5, g_coef is 32767 / 4096, about 8. The
      // smallest meets all three, and the log line shows which one decided.
      const double g_coef = 32767.0 / (8192.0 * wmax);
      const double g_sum = std::pow(2.0, 29) / (8192.0 * raw.cwiseAbs().maxCoeff());
      const double g_out = 8192.0 / cen.cwiseAbs().maxCoeff();
      const double g = std::min({g_coef, g_sum, g_out});
      // The common direction: equal parts on every axis, its length set so
      // that it takes the share cgl_common of the mean squared length.
      const double mean_sq = g * g * cen.rowwise().squaredNorm().mean();
      // With cgl_common = 0.2 and mean_sq = 400 the added squared length is 100, a fifth of the
      // new 500; spread over 72 axes, t is about 1.18. The share must stay below 1.
      const double t = std::sqrt(mean_sq * cfg.cgl_common / (1 - cfg.cgl_common)) / std::sqrt(72.0);
      for (int r = 0; r < FR_CGL_OUT; ++r) {
        // The offset is subtracted from the output, so starting at -t adds t to it. The mean is
        // projected with the rounded b and not with W, so that it cancels what the stored
        // coefficients really produce.
        double mr = -t * 8192.0;
        for (int j = 0; j < FR_CGL_RESP; ++j) {
          const int16_t b = Clamp16(g * 8192.0 * W(j, r));
          m.basis[(static_cast<size_t>(k) * FR_CGL_OUT + r) * FR_CGL_RESP + j] = b;
          mr += b * mu(j);
        }
        m.offset[k * FR_CGL_OUT + r] = Clamp16(mr / 8192.0);
      }
      char b[200];
      std::snprintf(b, sizeof(b), "CGL block %d: %s; scale %.1f (limits: coefficient %.1f, sum %.1f, output %.1f)",
                    k, li.c_str(), g, g_coef, g_sum, g_out);
      info[task] = b;
    } else {
      const int s = task - FR_CGL_BLOCKS;
      KplScale& ks = m.kpl[s];
      // Fisher ratio of each of the 544 magnitudes over the training persons.
      const int d = 544;
      std::vector<double> gmean(d, 0), within(d, 0), between(d, 0);
      std::vector<std::vector<double>> cmean(ncls, std::vector<double>(d, 0));
      std::vector<int> ccount(ncls, 0);
      int nn = 0;
      for (int i = 0; i < n; ++i) {
        if (cls[i] < 0) continue;
        const int64_t* v = krow[i] + s * 544;
        for (int j = 0; j < d; ++j) cmean[cls[i]][j] += v[j];
        ++ccount[cls[i]];
        ++nn;
      }
      for (int c = 0; c < ncls; ++c)
        for (int j = 0; j < d; ++j) {
          // gmean needs the class sums, so it is updated before they turn into means. No count is
          // 0, since a class exists only for a person with samples.
          gmean[j] += cmean[c][j];
          cmean[c][j] /= ccount[c];
        }
      for (int j = 0; j < d; ++j) gmean[j] /= nn;
      for (int i = 0; i < n; ++i) {
        if (cls[i] < 0) continue;
        const int64_t* v = krow[i] + s * 544;
        for (int j = 0; j < d; ++j) {
          const double e = v[j] - cmean[cls[i]][j];
          within[j] += e * e;
        }
      }
      for (int c = 0; c < ncls; ++c)
        for (int j = 0; j < d; ++j) {
          const double e = cmean[c][j] - gmean[j];
          between[j] += ccount[c] * e * e;
        }
      std::vector<int> order(d);
      for (int j = 0; j < d; ++j) order[j] = j;
      // The stable sort leaves equal ratios in index order, so the choice is repeatable; 1e-9
      // guards magnitudes that do not vary within persons.
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return between[a] / (within[a] + 1e-9) > between[b] / (within[b] + 1e-9);
      });
      ks.mask.assign(d, 0);
      for (int j = 0; j < 240; ++j) ks.mask[order[j]] = 1;
      ks.selected.clear();
      // selected runs in ascending index and not by ratio; mean, std and the basis rows follow
      // this order, and ModelVector gathers its values the same way.
      for (int j = 0; j < d; ++j)
        if (ks.mask[j]) ks.selected.push_back(j);
      // Means and deviations over all training pictures.
      ks.mean.assign(240, 0);
      ks.std.assign(240, 1);
      for (int q = 0; q < 240; ++q) {
        const int j = ks.selected[q];
        double s1 = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
          const double v = static_cast<double>(krow[i][s * 544 + j]);
          s1 += v;
          s2 += v * v;
        }
        const double mean = s1 / n, sd = std::sqrt(std::max(0.0, s2 / n - mean * mean));
        ks.mean[q] = static_cast<int32_t>(std::lround(mean));
        // At least 1, as it is a divisor. A larger kpl_std_div makes the rounded values finer: a
        // deviation of 1000 with a divisor of 10 gives 100, so one deviation spans 10 steps.
        ks.std[q] = std::max<int32_t>(1, static_cast<int32_t>(std::lround(sd / cfg.kpl_std_div)));
      }
      // Standardised values exactly as the library forms them.
      Mat f(n, 240);
      for (int i = 0; i < n; ++i)
        for (int q = 0; q < 240; ++q) {
          const int64_t v = krow[i][s * 544 + ks.selected[q]];
          double z = (static_cast<double>(v) - ks.mean[q]) / ks.std[q];
          // Adding half before the truncating cast rounds halves away from zero: 2.5 becomes 3,
          // -2.5 becomes -3.
          z = z > 0 ? z + 0.5 : z - 0.5;
          f(i, q) = static_cast<double>(static_cast<int32_t>(z));
        }
      Vec mu;
      std::string li;
      const Mat W = TrainLda(f, cls, cfg.kpl_pca, 70, cfg.reg, cfg.axis_power, &mu, &li);
      // out = sum B f (no offset: f is already centred, mu is near 0). The
      // largest sum seen stays below 2^29.
      const double mx = (f * W).cwiseAbs().maxCoeff();
      // The basis is 32-bit, so only the sum limits g here. It is laid out value by axis, the
      // other way round from the CGL basis.
      const double g = std::pow(2.0, 29) / mx;
      ks.basis.assign(240 * 70, 0);
      for (int q = 0; q < 240; ++q)
        for (int j = 0; j < 70; ++j)
          ks.basis[q * 70 + j] = static_cast<int32_t>(std::lround(g * W(q, j)));
      if (cfg.kpl_common > 0) {
        // Shift the standardised values by e so that the projection gains the
        // common direction: B^T e = t u (least squares), moved into the means.
        Mat B(240, 70);
        for (int q = 0; q < 240; ++q)
          for (int j = 0; j < 70; ++j) B(q, j) = ks.basis[q * 70 + j];
        const double mean_sq = (f * B).rowwise().squaredNorm().mean();
        const double t = std::sqrt(mean_sq * cfg.kpl_common / (1 - cfg.kpl_common));
        const Vec u = Vec::Constant(70, t / std::sqrt(70.0));
        // Of the many e that solve this, B (B^T B)^-1 u is the shortest, so the shifts stay small.
        const Vec e = B * (B.transpose() * B).ldlt().solve(u);
        // Lowering a mean by e * std raises the standardised value by e: with e = 2 and std = 100,
        // a mean of 5000 becomes 4800.
        for (int q = 0; q < 240; ++q)
          ks.mean[q] = static_cast<int32_t>(std::lround(ks.mean[q] - e(q) * ks.std[q]));
      }
      char b[200];
      std::snprintf(b, sizeof(b), "KPL scale %d: %s; scale %.1f", s + 1, li.c_str(), g);
      info[task] = b;
    }
  }
  m.log = info;
  return m;
}

// Goes block by block: the coefficients, one output's row after another, then that block's
// offsets, all 16-bit.
std::vector<uint8_t> BasisFile(const RecogModel& m) {
  std::vector<uint8_t> b;
  for (int k = 0; k < FR_CGL_BLOCKS; ++k) {
    for (int i = 0; i < FR_CGL_OUT * FR_CGL_RESP; ++i)
      Put16(&b, m.basis[static_cast<size_t>(k) * FR_CGL_OUT * FR_CGL_RESP + i]);
    for (int r = 0; r < FR_CGL_OUT; ++r) Put16(&b, m.offset[k * FR_CGL_OUT + r]);
  }
  return b;
}

// Six runs of 32-bit values per scale, low byte first. Nothing in the bytes marks where a run
// ends, so a reader depends on this order and on the fixed lengths.
std::vector<uint8_t> KplTableFile(const RecogModel& m, const GaborBank& bank) {
  std::vector<uint8_t> b;
  auto put = [&](const std::vector<int32_t>& v) {
    for (int32_t x : v)
      for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(x) >> s) & 255));
  };
  for (int s = 0; s < 2; ++s) {
    put(bank.cos[s]);
    put(bank.sin[s]);
    put(m.kpl[s].mask);
    put(m.kpl[s].mean);
    put(m.kpl[s].std);
    put(m.kpl[s].basis);
  }
  return b;
}

// out takes FR_CGL_DIM values and then 70 per KPL scale, from one picture's response rows. The
// unit length is set on the CGL part alone, before the KPL parts are written behind it.
void ModelVector(const RecogModel& m, const int32_t* cgl, const int64_t* kpl, int32_t* out) {
  CGLParam p{};
  p.pBasis = const_cast<int16_t*>(m.basis.data());
  p.pOffset = const_cast<int16_t*>(m.offset.data());
  _CGL_ProjectLDABasis(&p, cgl, out);
  _CGL_MakeUnitVector(out, FR_CGL_DIM);
  for (int s = 0; s < 2; ++s) {
    int64_t sel[240];
    for (int q = 0; q < 240; ++q) sel[q] = kpl[s * 544 + m.kpl[s].selected[q]];
    CSLTables t{240, 70, m.kpl[s].mask.data(), m.kpl[s].mean.data(), m.kpl[s].std.data(),
                m.kpl[s].basis.data()};
    CSL_StandardiseProject(sel, &t, out + FR_CGL_DIM + 70 * s);
  }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(o);
}

// value is called only once a name matches, so it may consume the next argument; false leaves an
// unknown name to the caller. Text that is not a number reads as 0.
bool ParseTrainConfigOption(const std::string& a, const std::function<std::string()>& value,
                            TrainConfig* cfg) {
  if (a == "--seed") cfg->seed = static_cast<uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
  else if (a == "--threads") cfg->threads = std::atoi(value().c_str());
  else if (a == "--per-person") cfg->per_person = std::atoi(value().c_str());
  else if (a == "--cgl-common") cfg->cgl_common = std::atof(value().c_str());
  else if (a == "--kpl-common") cfg->kpl_common = std::atof(value().c_str());
  else if (a == "--cgl-pca") cfg->cgl_pca = std::atoi(value().c_str());
  else if (a == "--kpl-pca") cfg->kpl_pca = std::atoi(value().c_str());
  else if (a == "--reg") cfg->reg = std::atof(value().c_str());
  else if (a == "--axis-power") cfg->axis_power = std::atof(value().c_str());
  else return false;
  return true;
}

// Gives 0 when loaded. A missing pairs.txt gives 77 with skip_if_missing and 1 without; a set that
// is there but does not load gives 1 either way.
int LoadLfwOrExitCode(const std::string& datasets, const std::string& cache, int threads,
                      int max_pictures, bool skip_if_missing, Lfw* out) {
  if (!FileExists(datasets + "/lfw/pairs.txt")) {
    std::fprintf(stderr, "LFW not found under %s\n", datasets.c_str());
    return skip_if_missing ? 77 : 1;
  }
  std::string err;
  if (!LoadLfw(datasets, cache, threads, out, &err, max_pictures)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace lynface_train

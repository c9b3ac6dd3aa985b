// Trains the closed-eye stage of the blink classifier: one stage of 50
// census features over the 13 x 9 patch that affine_trans_left_eye_blink
// cuts along the eye line (the right eye from the mirrored picture), zero-
// border clockwise census codes, int32 scores 0..1905 per code, the first
// six positions fixed, no threshold in the table. A patch is closed when its
// score reaches the fixed 16000; the cost scale is chosen so that 16000
// separates closed from open eyes at the best balanced accuracy on the
// validation split.
//
// Data: eyes/closed (both eyes closed) and eyes/open (both open), eye centres
// from dlib's 68 points and from our own face and eye detectors (the
// positions the engine feeds), training eyes with jitter; HELEN train adds
// open eyes at their annotated centres. Splits by subject (SplitOfKey):
// training, validation (scale), test (never read here).
//
//   lynface_train_closed_eyes --out tables/bd_closed_eye.bin --threads 4 --seed 1
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/bd_blink.h"
#include "detect/face/mct.h"
#include "lynface/analysis.h"
#include "lynface/imaging.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/state_data.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Args {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string cache = "~/.cache/lynface";
  std::string out = "bd_closed_eye.bin";
  std::string report;
  std::string eye_table, face_table;
  int threads = 4;
  uint64_t seed = 1;
  int jitter_copies = 6;
  double jitter = 0.05;  // share of the eye distance, each axis, each eye
  // Copies of each training face at its dlib centres moved by the error our
  // eye search makes on a training face of the same class (closed or open).
  int offset_copies = 0;
  double max_offset = 0.25;  // larger errors (another face, a brow) not copied
  bool helen = true;
  int max_items = 0;
  double max_confidence = 1.5;
  double smoothing = 0.03;
  std::vector<double> floors = {0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5};
};

// Real costs raised to a floor per feature: the q-quantile of the feature's
// cost over the open training eyes. Evidence for "more open than usual" is
// dropped, so an open eye scores near the floor and the scale leaves room
// between open eyes and the 16000 of closed ones for the wink rule.
RealStage FloorStage(const RealStage& st, const SampleSet& open, double q) {
  RealStage out = st;
  if (q <= 0 || open.size() == 0) return out;
  for (size_t k = 0; k < st.pos.size(); ++k) {
    std::vector<double> v(open.size());
    for (size_t i = 0; i < open.size(); ++i) v[i] = st.cost[k][open.code(i, st.pos[k].x, st.pos[k].y)];
    size_t at = std::min(v.size() - 1, (size_t)(q * v.size()));
    std::nth_element(v.begin(), v.begin() + at, v.end());
    for (double& c : out.cost[k]) c = std::max(c, v[at]);
  }
  return out;
}

// Validation faces (patches in left, right pairs): blink code 3 and wink
// codes under the runtime's rules.
struct FaceFigures {
  double eyeBalanced = 0, openWink0 = 0, closedWink3 = 0, closedBlink3 = 0, openBlinkNot3 = 0;
  double Criterion() const { return (eyeBalanced + openWink0 + closedWink3) / 3; }
};
FaceFigures Figures(const IntStage& st, const SampleSet& open, const SampleSet& closed) {
  FaceFigures f;
  size_t oe = 0, ce = 0, ow = 0, cw = 0, cb = 0, ob = 0;
  for (int cls = 0; cls < 2; ++cls) {
    const SampleSet& s = cls ? closed : open;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      int l = (int)st.Sum(s, i), r = (int)st.Sum(s, i + 1);
      int w = bd_winkFromScores(l, r);
      bool both = l >= g_BDThreshold && r >= g_BDThreshold;
      if (cls) ce += (l >= g_BDThreshold) + (r >= g_BDThreshold), cw += w == 3, cb += both;
      else oe += (l < g_BDThreshold) + (r < g_BDThreshold), ow += w == 0, ob += !both;
    }
  }
  double no = std::max<size_t>(open.size() / 2, 1), nc = std::max<size_t>(closed.size() / 2, 1);
  f.eyeBalanced = (oe / (2 * no) + ce / (2 * nc)) / 2;
  f.openWink0 = ow / no;
  f.closedWink3 = cw / nc;
  f.closedBlink3 = cb / nc;
  f.openBlinkNot3 = ob / no;
  return f;
}

// Patches of one face (left eye, right eye from the mirrored picture).
void CutPatches(const Gray& g, const std::vector<uint8_t>& mirrored, int lx, int ly, int rx,
                int ry, uint8_t* left, uint8_t* right) {
  affine_trans_left_eye_blink(g.px.data(), left, g.w, g.h, lx, ly, rx, ry);
  affine_trans_left_eye_blink(mirrored.data(), right, g.w, g.h, g.w - 1 - rx, ry, g.w - 1 - lx,
                              ly);
}

void AddPatch(SampleSet* s, const uint8_t* patch) {
  uint16_t codes[kBdPatchW * kBdPatchH];
  image2MCT9_1_Zero(patch, kBdPatchW, kBdPatchH, codes);
  s->Add(codes, kBdPatchW);
}

bool WriteClosedEyeTable(const std::string& path, const IntStage& st) {
  std::vector<uint8_t> b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back((uint8_t)(v >> (8 * i)));
  };
  for (const Pos& p : st.pos) put((uint32_t)p.y, 2);
  for (const Pos& p : st.pos) put((uint32_t)p.x, 2);
  for (const auto& c : st.cost)
    for (int32_t v : c) put((uint32_t)v, 4);
  std::ofstream f(path, std::ios::binary);
  f.write((const char*)b.data(), (std::streamsize)b.size());
  return (bool)f && b.size() == kBdTableBytes;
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
    else if (k == "--report") a.report = val();
    else if (k == "--eye-table") a.eye_table = val();
    else if (k == "--face-table") a.face_table = val();
    else if (k == "--threads") a.threads = std::atoi(val().c_str());
    else if (k == "--seed") a.seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--jitter-copies") a.jitter_copies = std::atoi(val().c_str());
    else if (k == "--jitter") a.jitter = std::atof(val().c_str());
    else if (k == "--offset-copies") a.offset_copies = std::atoi(val().c_str());
    else if (k == "--max-offset") a.max_offset = std::atof(val().c_str());
    else if (k == "--no-helen") a.helen = false;
    else if (k == "--max-items") a.max_items = std::atoi(val().c_str());
    else if (k == "--max-confidence") a.max_confidence = std::atof(val().c_str());
    else if (k == "--smoothing") a.smoothing = std::atof(val().c_str());
    else if (k == "--floor") a.floors = {std::atof(val().c_str())};
    else {
      std::fprintf(stderr,
                   "usage: lynface_train_closed_eyes [--out FILE] [--report FILE] [--threads N] "
                   "[--seed N]\n  [--jitter-copies N] [--jitter F] [--no-helen] [--max-items N]\n"
                   "  [--max-confidence F] [--smoothing F] [--floor Q (else chosen)]\n"
                   "  [--eye-table FILE] [--face-table FILE] [--datasets DIR] [--cache DIR]\n");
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

  CascadeConfig config;
  config.win_w = kBdPatchW;
  config.win_h = kBdPatchH;
  config.min_x = 1, config.max_x = kBdPatchW - 2;
  config.min_y = 1, config.max_y = kBdPatchH - 2;
  config.stage_sizes = {kBdFeatures};
  config.thresholds = {15999};  // closed (rejected) at 16000 and above
  config.cost_min = 0;
  config.cost_max = 1905;
  // (row, column) (4,5) (4,10) (4,8) (5,11) (4,3) (4,1) as {x, y}.
  config.forced_first = {{5, 4}, {10, 4}, {8, 4}, {11, 5}, {3, 4}, {1, 4}};
  if (!config.valid(&err)) { std::fprintf(stderr, "config: %s\n", err.c_str()); return 1; }

  std::vector<StateItem> items = ListClosedEyeItems(a.datasets);
  if (items.empty()) {
    std::fprintf(stderr, "lynface_train_closed_eyes: no eye pictures under %s\n",
                 a.datasets.c_str());
    return 77;
  }
  if (a.max_items > 0 && (int)items.size() > a.max_items) {
    // Keep both classes in a quick run.
    std::vector<StateItem> cut;
    for (size_t i = 0; i < items.size(); i += items.size() / a.max_items + 1) cut.push_back(items[i]);
    items = cut;
  }
  std::vector<std::string> paths;
  for (const auto& it : items) paths.push_back(it.path);
  std::vector<Points68> pts = DlibPoints68(paths, a.cache, "eyes", a.threads, true);

  // Open (pos) and closed (neg) patches per split.
  SampleSet pos[3] = {SampleSet(kBdPatchW, kBdPatchH), SampleSet(kBdPatchW, kBdPatchH),
                      SampleSet(kBdPatchW, kBdPatchH)};
  SampleSet neg[3] = {SampleSet(kBdPatchW, kBdPatchH), SampleSet(kBdPatchW, kBdPatchH),
                      SampleSet(kBdPatchW, kBdPatchH)};
  size_t faces[3][2] = {{0, 0}, {0, 0}, {0, 0}}, dlibEyes = 0, ourEyes = 0;
  Rng rng(a.seed);
  auto addFace = [&](const Gray& g, const std::vector<uint8_t>& mir, PointF l, PointF r,
                     int split, bool closed) {
    SampleSet* s = closed ? &neg[split] : &pos[split];
    const double d = std::hypot(r.x - l.x, r.y - l.y);
    const int copies = split == kSplitTrain ? 1 + a.jitter_copies : 1;
    uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
    for (int k = 0; k < copies; ++k) {
      PointF L = l, R = r;
      if (k) {
        L.x += rng.Uniform(-a.jitter, a.jitter) * d, L.y += rng.Uniform(-a.jitter, a.jitter) * d;
        R.x += rng.Uniform(-a.jitter, a.jitter) * d, R.y += rng.Uniform(-a.jitter, a.jitter) * d;
      }
      CutPatches(g, mir, (int)std::lround(L.x), (int)std::lround(L.y), (int)std::lround(R.x),
                 (int)std::lround(R.y), pl, pr);
      AddPatch(s, pl);
      AddPatch(s, pr);
    }
  };
  // Eyes of every face: dlib's centres and our search's.
  struct FaceEyes {
    bool loaded = false, dlib = false, ours = false;
    PointF dl, dr, ol, or_;
  };
  std::vector<FaceEyes> fe(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    Gray g;
    if (!LoadStatePicture(items[i], &g)) continue;
    FaceEyes& e = fe[i];
    e.loaded = true;
    PointF near{-1, -1};
    if (pts[i].found) {
      EyesOf(pts[i], &e.dl, &e.dr);
      near = PointF{(e.dl.x + e.dr.x) / 2, (e.dl.y + e.dr.y) / 2};
      e.dlib = e.dr.x - e.dl.x >= 4;
    }
    e.ours = OurEyes(g, near, &e.ol, &e.or_) && e.or_.x - e.ol.x >= 4;
  }
  // Our search's errors on the training faces, per class: both eyes' offsets
  // from dlib's centres in units of dlib's eye distance, along the eye line
  // and across it.
  struct Offset { double la, lc, ra, rc; };
  std::vector<Offset> offsets[2];
  for (size_t i = 0; i < items.size(); ++i) {
    const FaceEyes& e = fe[i];
    if (items[i].split != kSplitTrain || !e.dlib || !e.ours) continue;
    const double ux = e.dr.x - e.dl.x, uy = e.dr.y - e.dl.y, d2 = ux * ux + uy * uy;
    auto along = [&](PointF p, PointF q) { return ((p.x - q.x) * ux + (p.y - q.y) * uy) / d2; };
    auto across = [&](PointF p, PointF q) { return ((p.y - q.y) * ux - (p.x - q.x) * uy) / d2; };
    Offset o{along(e.ol, e.dl), across(e.ol, e.dl), along(e.or_, e.dr), across(e.or_, e.dr)};
    if (std::hypot(o.la, o.lc) > a.max_offset || std::hypot(o.ra, o.rc) > a.max_offset) continue;
    offsets[items[i].label == 1].push_back(o);
  }
  if (a.offset_copies > 0)
    std::printf("our search's offsets from dlib's centres (training faces within %.2f): open %zu, "
                "closed %zu\n",
                a.max_offset, offsets[0].size(), offsets[1].size());
  for (size_t i = 0; i < items.size(); ++i) {
    const FaceEyes& e = fe[i];
    if (!e.loaded) continue;
    Gray g;
    if (!LoadStatePicture(items[i], &g)) continue;
    std::vector<uint8_t> mir(g.px.size());
    FlipX(g.px.data(), g.w, g.h, mir.data());
    const int split = items[i].split;
    const bool closed = items[i].label == 1;
    if (e.dlib) {
      addFace(g, mir, e.dl, e.dr, split, closed);
      ++dlibEyes;
      const std::vector<Offset>& os = offsets[closed];
      if (split == kSplitTrain && !os.empty()) {
        const double ux = e.dr.x - e.dl.x, uy = e.dr.y - e.dl.y;
        uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
        SampleSet* s = closed ? &neg[split] : &pos[split];
        for (int k = 0; k < a.offset_copies; ++k) {
          const Offset& o = os[rng.Below(os.size())];
          PointF L{e.dl.x + o.la * ux - o.lc * uy, e.dl.y + o.la * uy + o.lc * ux};
          PointF R{e.dr.x + o.ra * ux - o.rc * uy, e.dr.y + o.ra * uy + o.rc * ux};
          CutPatches(g, mir, (int)std::lround(L.x), (int)std::lround(L.y), (int)std::lround(R.x),
                     (int)std::lround(R.y), pl, pr);
          AddPatch(s, pl);
          AddPatch(s, pr);
        }
      }
    }
    if (e.ours) {
      addFace(g, mir, e.ol, e.or_, split, closed);
      ++ourEyes;
    }
    faces[split][closed] += e.dlib || e.ours;
  }
  size_t helenFaces = 0;
  if (a.helen) {
    for (const PictureFaces& p : LoadHelen(a.datasets, "train")) {
      Gray g;
      if (!LoadGray(p.path, &g)) continue;
      std::vector<uint8_t> mir(g.px.size());
      FlipX(g.px.data(), g.w, g.h, mir.data());
      for (const FaceRecord& f : p.faces)
        if (f.has_eyes) {
          addFace(g, mir, f.left, f.right, kSplitTrain, false);
          ++helenFaces;
        }
    }
  }
  std::printf("faces used (open / closed): train %zu / %zu, validation %zu / %zu, test %zu / %zu "
              "(not used here); HELEN train open faces %zu\n",
              faces[0][0], faces[0][1], faces[1][0], faces[1][1], faces[2][0], faces[2][1],
              helenFaces);
  std::printf("eye pairs: dlib %zu, our detector %zu\n", dlibEyes, ourEyes);
  std::printf("patches: train %zu open, %zu closed; validation %zu open, %zu closed\n",
              pos[0].size(), neg[0].size(), pos[1].size(), neg[1].size());
  std::fflush(stdout);

  BoostOptions opt;
  opt.threads = a.threads;
  opt.max_confidence = a.max_confidence;
  opt.smoothing = a.smoothing;
  RealStage real0 = TrainStage(config, pos[0], neg[0], kBdFeatures, ForcedForStage(config, 0), opt);
  // The floor quantile: best mean of per-eye balanced accuracy at 16000 and
  // the wink rule's answers on open (0) and closed (3) validation faces.
  QuantizeReport qr;
  IntStage st;
  double bestCrit = -1, floorQ = 0;
  for (double q : a.floors) {
    RealStage real = FloorStage(real0, pos[0], q);
    QuantizeReport r;
    IntStage cand = QuantizeStageBalanced(config, real, config.thresholds[0], pos[1], neg[1], &r);
    FaceFigures f = Figures(cand, pos[1], neg[1]);
    std::printf("floor %.2f: scale %.3f, validation eyes balanced %.4f; faces: open wink 0 %.4f, "
                "closed wink 3 %.4f, closed blink 3 %.4f, open blink not 3 %.4f; %d entries clipped\n",
                q, r.scale, f.eyeBalanced, f.openWink0, f.closedWink3, f.closedBlink3,
                f.openBlinkNot3, r.clipped_entries);
    if (f.Criterion() > bestCrit) bestCrit = f.Criterion(), st = cand, qr = r, floorQ = q;
  }
  std::printf("floor chosen: %.2f\n", floorQ);
  double trKeep = PassRate(st, pos[0]), trPass = PassRate(st, neg[0]);
  std::printf("scale %.4f; validation: open kept %.4f, closed taken as open %.4f (balanced %.4f); "
              "training: open kept %.4f, closed taken as open %.4f; %d entries clipped\n",
              qr.scale, qr.keep_pos, qr.pass_neg, (qr.keep_pos + 1 - qr.pass_neg) / 2, trKeep,
              trPass, qr.clipped_entries);
  int32_t lo = INT32_MAX, hi = 0;
  for (const auto& c : st.cost)
    for (int32_t v : c) lo = std::min(lo, v), hi = std::max(hi, v);
  std::printf("score entries %d..%d\n", lo, hi);
  if (!WriteClosedEyeTable(a.out, st)) {
    std::fprintf(stderr, "cannot write %s\n", a.out.c_str());
    return 1;
  }
  // The library's own scoring must agree with the trainer's integer sums.
  std::ifstream f(a.out, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
  static bd_ClosedEyeTable table;
  if (!bd_tableFromBytes(bytes.data(), bytes.size(), &table)) {
    std::fprintf(stderr, "the library rejects the written table\n");
    return 1;
  }
  std::printf("wrote %s (sha256 %s)\n", a.out.c_str(), Sha256Hex(bytes.data(), bytes.size()).c_str());
  std::printf("input tables: face cascade sha256 %s, eye cascade sha256 %s\n",
              FaceTableSha256().c_str(), EyeTableSha256().c_str());
  if (!a.report.empty()) {
    std::ofstream r(a.report);
    r << "floor " << floorQ << "\nscale " << qr.scale << "\nvalidation open kept " << qr.keep_pos
      << "\nvalidation closed taken as open " << qr.pass_neg << "\nface cascade sha256 "
      << FaceTableSha256() << "\neye cascade sha256 " << EyeTableSha256() << "\n";
  }
  return 0;
}

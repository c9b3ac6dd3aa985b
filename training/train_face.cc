// lynface_train_face: trains the face cascade (22 x 24 window, four stages
// of 24, 50, 170 and 440 features, byte costs, fixed thresholds 1609, 1942,
// 2904, 7122) from the shared data sets and writes it in the table layout
// the detector compiles in: feature rows, feature columns (bytes), stage
// sizes (int32), 684 x 511 cost bytes, thresholds (int32), 528 mean-face
// codes (uint16), little-endian.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/mct.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Args {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string negatives = "~/.cache/lynface/negatives";
  std::string cache = "~/.cache/lynface";
  std::string split = LYNFACE_SOURCE_DIR "/training/data/negatives_split.tsv";
  std::string out = "face_cascade.bin";
  std::string report;
  uint64_t seed = 1;
  int threads = 4;
  std::vector<double> keep = {0.998, 0.997, 0.995, 0.99};
  std::vector<int> stage_sizes = {24, 50, 170, 440};
  std::vector<int64_t> thresholds = {1609, 1942, 2904, 7122};
  size_t neg = 60000;
  int per_face = 2;
  size_t max_faces = 0;  // per set, 0 = all
  std::string sets = "helen,webfaces,lfw,genki,eyes-open";
  double smoothing = 0.02;
  double positive_weight = 0.5;
  bool quiet = false;
  size_t max_neg_pictures = 0;
  size_t neg_per_picture = 0;  // 0: three times the fair share of each picture
  std::vector<double> eyes = {5, 7, 16, 7};  // window positions of the eye centres
  double max_rot = 10, max_log_scale = 0.11, max_shift = 1.5;
  int turned_copies = 0;
  double turned_min_yaw = 0.3;
  double wide_rot_share = 0, wide_rot = 0;
  int video_copies = 0;
  bool skip_if_missing = false;  // exit 77 (CTest's skip) when the data is absent
};

void Usage() {
  std::fprintf(stderr,
               "usage: lynface_train_face [options]\n"
               "  --datasets DIR     shared datasets folder\n"
               "  --negatives DIR    pictures extracted by negatives/extract.sh\n"
               "  --cache DIR        cache of labels (default ~/.cache/lynface)\n"
               "  --split FILE       development packages of the negatives\n"
               "  --out FILE         table to write\n"
               "  --report FILE      markdown summary of the run\n"
               "  --seed N --threads N\n"
               "  --keep a,b,c,d     share of training faces each stage keeps\n"
               "  --neg N            negatives per stage\n"
               "  --per-face N       jittered windows per face and side\n"
               "  --max-faces N      at most N faces per set (quick runs)\n"
               "  --sets LIST        helen,webfaces,lfw,genki,eyes-open\n"
               "  --stage-sizes LIST --thresholds LIST  another layout (tests)\n"
               "  --neg-per-picture N  at most N negatives from one picture per stage\n"
               "  --eyes lx,ly,rx,ry  window positions of the eye centres (5,7,16,7)\n"
               "  --max-rot DEG --max-log-scale S --max-shift PX  jitter of the positives\n"
               "  --turned-copies N  extra windows per side of turned faces (yaw >= --turned-min-yaw 0.3)\n"
               "  --wide-rot SHARE,DEG  that share of the windows turned in-plane up to DEG\n"
               "  --video-copies N   extra windows per side cut as a reduced, compressed preview\n"
               "                     frame shows the face (eye distance 22-30, JPEG 60-90, NN 3/4)\n"
               "  --max-neg-pictures N  scan at most N negative pictures (quick runs)\n"
               "  --skip-if-missing  exit 77 when the data sets are absent\n");
}

template <class T>
std::vector<T> ParseList(const std::string& s) {
  std::vector<T> v;
  std::stringstream ss(s);
  std::string t;
  while (std::getline(ss, t, ',')) v.push_back((T)std::strtod(t.c_str(), nullptr));
  return v;
}

bool Parse(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lynface_train_face: %s needs a value\n", k.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (k == "--datasets") a->datasets = val();
    else if (k == "--negatives") a->negatives = val();
    else if (k == "--cache") a->cache = val();
    else if (k == "--split") a->split = val();
    else if (k == "--out") a->out = val();
    else if (k == "--report") a->report = val();
    else if (k == "--seed") a->seed = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--threads") a->threads = std::atoi(val().c_str());
    else if (k == "--keep") a->keep = ParseList<double>(val());
    else if (k == "--neg") a->neg = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--per-face") a->per_face = std::atoi(val().c_str());
    else if (k == "--max-faces") a->max_faces = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--sets") a->sets = val();
    else if (k == "--smoothing") a->smoothing = std::atof(val().c_str());
    else if (k == "--positive-weight") a->positive_weight = std::atof(val().c_str());
    else if (k == "--stage-sizes") a->stage_sizes = ParseList<int>(val());
    else if (k == "--thresholds") a->thresholds = ParseList<int64_t>(val());
    else if (k == "--quiet") a->quiet = true;
    else if (k == "--max-neg-pictures") a->max_neg_pictures = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--skip-if-missing") a->skip_if_missing = true;
    else if (k == "--neg-per-picture") a->neg_per_picture = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--eyes") a->eyes = ParseList<double>(val());
    else if (k == "--max-rot") a->max_rot = std::atof(val().c_str());
    else if (k == "--max-log-scale") a->max_log_scale = std::atof(val().c_str());
    else if (k == "--max-shift") a->max_shift = std::atof(val().c_str());
    else if (k == "--turned-copies") a->turned_copies = std::atoi(val().c_str());
    else if (k == "--turned-min-yaw") a->turned_min_yaw = std::atof(val().c_str());
    else if (k == "--wide-rot") {
      std::vector<double> v = ParseList<double>(val());
      if (v.size() != 2) {
        std::fprintf(stderr, "lynface_train_face: --wide-rot needs SHARE,DEG\n");
        return false;
      }
      a->wide_rot_share = v[0];
      a->wide_rot = v[1];
    } else if (k == "--video-copies") a->video_copies = std::atoi(val().c_str());
    else if (k == "--help" || k == "-h") {
      Usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "lynface_train_face: unknown option %s\n", k.c_str());
      Usage();
      return false;
    }
  }
  a->negatives = ExpandHome(a->negatives);
  a->cache = ExpandHome(a->cache);
  if (a->keep.size() != a->stage_sizes.size() || a->thresholds.size() != a->stage_sizes.size()) {
    std::fprintf(stderr, "lynface_train_face: --keep, --stage-sizes and --thresholds differ in count\n");
    return false;
  }
  return true;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!Parse(argc, argv, &a)) return 2;
  if (a.skip_if_missing && (!FileExists(a.datasets + "/helen") || !FileExists(a.negatives))) {
    std::fprintf(stderr, "lynface_train_face: data absent, skipped\n");
    return 77;
  }
  const double t_start = Now();
  auto log = [&](const char* fmt, auto... v) {
    if (a.quiet) return;
    std::fprintf(stderr, "[%6.0f s] ", Now() - t_start);
    std::fprintf(stderr, fmt, v...);
    std::fputc('\n', stderr);
  };

  CascadeConfig config;
  config.win_w = 22;
  config.win_h = 24;
  config.min_x = 1, config.max_x = 20, config.min_y = 1, config.max_y = 22;
  config.stage_sizes = a.stage_sizes;
  config.thresholds = a.thresholds;
  config.cost_min = 0;
  config.cost_max = 254;
  // The first six positions of the face cascade: the two eyes, the bridge of
  // the nose beside them, a brow and the nose below.
  config.forced_first = {{12, 8}, {9, 8}, {16, 7}, {5, 7}, {8, 4}, {10, 10}};
  std::string why;
  if (!config.valid(&why)) {
    std::fprintf(stderr, "lynface_train_face: %s\n", why.c_str());
    return 2;
  }
  Placement pl;
  pl.mct = image2MCT_FD_asm;
  if (a.eyes.size() != 4) {
    std::fprintf(stderr, "lynface_train_face: --eyes needs four numbers\n");
    return 2;
  }
  pl.left = {a.eyes[0], a.eyes[1]};
  pl.right = {a.eyes[2], a.eyes[3]};

  // ---------------------------------------------------------------- faces
  std::vector<FaceRecord> faces;
  auto want = [&](const char* s) { return ("," + a.sets + ",").find(std::string(",") + s + ",") != std::string::npos; };
  auto add = [&](std::vector<FaceRecord> v, const char* name) {
    if (a.max_faces && v.size() > a.max_faces) v.resize(a.max_faces);
    log("faces: %zu from %s", v.size(), name);
    faces.insert(faces.end(), v.begin(), v.end());
  };
  auto flat = [](const std::vector<PictureFaces>& p) {
    std::vector<FaceRecord> v;
    for (const auto& q : p) v.insert(v.end(), q.faces.begin(), q.faces.end());
    return v;
  };
  auto limit = [&](std::vector<std::string> v) {
    if (a.max_faces && v.size() > a.max_faces) v.resize(a.max_faces);
    return v;
  };
  if (want("helen")) add(flat(LoadHelen(a.datasets, "train")), "HELEN train");
  if (want("webfaces")) add(flat(LoadWebFaces(a.datasets, "train")), "Web Faces train");
  if (want("lfw")) add(LabelledFaces(limit(ListLfw(a.datasets)), "lfw", a.cache, a.threads, !a.quiet), "LFW (dlib labels)");
  if (want("genki")) add(LabelledFaces(limit(ListGenki(a.datasets)), "genki", a.cache, a.threads, !a.quiet), "GENKI (dlib labels)");
  if (want("eyes-open")) add(LabelledFaces(limit(ListEyesOpen(a.datasets)), "eyes-open", a.cache, a.threads, !a.quiet), "open eyes (dlib labels)");
  if (faces.empty()) {
    std::fprintf(stderr, "lynface_train_face: no faces found under %s\n", a.datasets.c_str());
    return 1;
  }
  // One face in twenty is held out to watch the stages on unseen faces.
  std::vector<FaceRecord> train_faces, val_faces;
  for (size_t i = 0; i < faces.size(); ++i) (i % 20 == 7 ? val_faces : train_faces).push_back(faces[i]);

  PositiveOptions po;
  po.per_face = a.per_face;
  po.seed = a.seed;
  po.threads = a.threads;
  po.max_rot_deg = a.max_rot;
  po.max_log_scale = a.max_log_scale;
  po.max_shift = a.max_shift;
  po.turned_copies = a.turned_copies;
  po.turned_min_yaw = a.turned_min_yaw;
  po.wide_rot_share = a.wide_rot_share;
  po.wide_rot_deg = a.wide_rot;
  po.video_copies = a.video_copies;
  std::vector<double> mean_luma;
  size_t used = 0;
  SampleSet pos = MakePositives(train_faces, pl, po, &mean_luma, &used);
  PositiveOptions pov = po;
  pov.seed = a.seed + 1000;
  SampleSet val = MakePositives(val_faces, pl, pov, nullptr, nullptr);
  const SampleSet val_all = val;
  log("positives: %zu windows from %zu faces; %zu held-out windows", pos.size(), used, val.size());

  std::vector<std::string> negs = ListNegatives(a.datasets, a.negatives, a.split, "train");
  if (a.max_neg_pictures && negs.size() > a.max_neg_pictures) negs.resize(a.max_neg_pictures);
  log("negatives: %zu training pictures", negs.size());
  if (negs.empty()) {
    std::fprintf(stderr, "lynface_train_face: no negative pictures in %s (run negatives/extract.sh)\n",
                 a.negatives.c_str());
    return 1;
  }

  // ---------------------------------------------------------------- stages
  Cascade casc;
  casc.win_w = config.win_w;
  casc.win_h = config.win_h;
  std::ostringstream rep;
  rep << "| stage | features | threshold | faces kept (train) | faces kept (held out) | negatives passed (stage) | window FP rate before | scale | clipped |\n"
      << "|---|---|---|---|---|---|---|---|---|\n";
  for (size_t s = 0; s < config.stage_sizes.size(); ++s) {
    const double ts = Now();
    BootstrapOptions bo;
    bo.want = a.neg;
    bo.per_picture = a.neg_per_picture ? a.neg_per_picture : std::max<size_t>(20, 3 * a.neg / negs.size());
    bo.seed = a.seed * 101 + s;
    bo.threads = a.threads;
    BootstrapReport br;
    SampleSet neg = Bootstrap(negs, casc, pl, bo, &br);
    double fp_rate = br.windows ? (double)br.accepted / br.windows : 0;
    log("stage %zu: %zu negatives from %zu pictures (%.3g of %llu windows pass the stages so far)",
        s, neg.size(), br.pictures, fp_rate, (unsigned long long)br.windows);
    if (neg.size() < 10) {
      std::fprintf(stderr, "lynface_train_face: too few negatives left for stage %zu\n", s);
      return 1;
    }
    std::vector<Pos> forced = ForcedForStage(config, (int)s);
    BoostOptions bopt;
    bopt.threads = a.threads;
    bopt.smoothing = a.smoothing;
    bopt.positive_weight = a.positive_weight;
    double tr0 = Now();
    bopt.progress = [&](int done, int total) {
      if (a.quiet) return;
      if (done % std::max(1, total / 10) == 0 || done == total) {
        double el = Now() - tr0;
        log("stage %zu: %d/%d features, about %.0f s left in this stage", s, done, total,
            el / done * (total - done));
      }
    };
    RealStage real = TrainStage(config, pos, neg, config.stage_sizes[s], forced, bopt);
    QuantizeReport qr;
    IntStage q = QuantizeStage(config, real, config.thresholds[s], pos, neg, a.keep[s], &qr);
    double val_keep = PassRate(q, val);
    casc.stages.push_back(q);
    log("stage %zu: threshold %lld keeps %.4f of training faces (%.4f held out), passes %.4f of its negatives; scale %.2f, %d entries clipped; %.0f s",
        s, (long long)q.threshold, qr.keep_pos, val_keep, qr.pass_neg, qr.scale, qr.clipped_entries, Now() - ts);
    char line[512];
    std::snprintf(line, sizeof line, "| %zu | %d | %lld | %.4f | %.4f | %.4f | %.3g | %.2f | %d |\n", s,
                  config.stage_sizes[s], (long long)q.threshold, qr.keep_pos, val_keep, qr.pass_neg, fp_rate,
                  qr.scale, qr.clipped_entries);
    rep << line;
    pos.Filter(PassFlags(Cascade{casc.win_w, casc.win_h, {q}}, pos, a.threads));
    val.Filter(PassFlags(Cascade{casc.win_w, casc.win_h, {q}}, val, a.threads));
  }
  // Rate of windows of the training negatives that the whole cascade accepts.
  {
    BootstrapOptions bo;
    bo.want = (size_t)-1;
    bo.per_picture = 0;
    bo.seed = a.seed;
    bo.threads = a.threads;
    BootstrapReport br;
    Bootstrap(negs, casc, pl, bo, &br);
    double r = br.windows ? (double)br.accepted / br.windows : 0;
    log("cascade: %llu of %llu windows of the training negatives accepted (%.3g)",
        (unsigned long long)br.accepted, (unsigned long long)br.windows, r);
    char line[256];
    std::snprintf(line, sizeof line, "\nWhole cascade: %llu of %llu windows of the training negatives accepted (%.3g per window).\n",
                  (unsigned long long)br.accepted, (unsigned long long)br.windows, r);
    rep << line;
  }

  // ---------------------------------------------------------------- mean face
  std::vector<uint8_t> mean8(mean_luma.size());
  for (size_t i = 0; i < mean8.size(); ++i) mean8[i] = (uint8_t)std::lround(std::min(255.0, std::max(0.0, mean_luma[i])));
  std::vector<uint16_t> mean_codes(mean8.size());
  image2MCT_FD_asm(mean8.data(), config.win_w, config.win_h, mean_codes.data());
  for (int x = 0; x < config.win_w; ++x) mean_codes[x] = 0;  // row 0 is never read

  TableLayout layout;
  layout.pos_bytes = 1;
  layout.cost_bytes = 1;
  std::string err;
  if (!WriteTable(a.out, casc, layout, mean_codes, &err)) {
    std::fprintf(stderr, "lynface_train_face: %s\n", err.c_str());
    return 1;
  }
  log("wrote %s in %.0f s", a.out.c_str(), Now() - t_start);

  // Check with the library: parse the written file as the detector does and
  // evaluate the held-out windows with its own window evaluation; the
  // decisions must be those the trainer's integer sums gave. Then run the
  // library's whole search with the new cascade on the HELEN training
  // pictures.
  if (config.total_features() == FD_NFEATURE && (int)config.stage_sizes.size() == FD_NSTAGE) {
    std::ifstream f(a.out, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    static FdCascade lib;
    if (!fd_cascade_parse(b.data(), b.size(), &lib)) {
      std::fprintf(stderr, "lynface_train_face: the library refuses %s\n", a.out.c_str());
      return 1;
    }
    std::vector<int> off(FD_NFEATURE);
    fd_feature_offsets(&lib, FD_WIN_W, off.data());
    size_t differ = 0, kept = 0;
    std::vector<uint16_t> w(FD_WIN_W * FD_WIN_H);
    for (size_t i = 0; i < val_all.size(); ++i) {
      val_all.Window(i, w.data());
      int score = 0;
      int passed = fd_eval_window_C(&lib, w.data(), off.data(), &score);
      bool ours = casc.Accept(w.data(), FD_WIN_W);
      differ += (passed == FD_NSTAGE) != ours;
      kept += passed == FD_NSTAGE;
    }
    log("library check: %zu of %zu held-out windows accepted by the library's evaluation, %zu decisions differ",
        kept, val_all.size(), differ);
    if (differ) {
      std::fprintf(stderr, "lynface_train_face: the library's evaluation disagrees with the trainer\n");
      return 1;
    }
    fd_cascade_use(&lib);
    FaceEngineInfo info;
    std::memset(&info, 0, sizeof info);
    caFaceROI rc[20];
    int conf[20], ang[20], res[20];
    info.nMaxFace = 20, info.nFDMode = 1, info.nCoverage = 3;
    info.prcFace = rc, info.pnConfidence = conf, info.pnAngle = ang, info.pnReserved = res;
    size_t faces_n = 0, found = 0;
    for (const PictureFaces& p : LoadHelen(a.datasets, "train")) {
      Gray g;
      if (!LoadGray(p.path, &g)) continue;
      info.nFaceNum = 0;
      caIF_RunFaceDetection(g.px.data(), g.w, g.h, &info, 0);
      for (const FaceRecord& r : p.faces) {
        ++faces_n;
        for (int k = 0; k < info.nFaceNum; ++k) {
          double cx = rc[k].x + rc[k].width / 2.0, cy = rc[k].y + rc[k].height / 2.0;
          if (cx >= r.bx && cx <= r.bx + r.bw && cy >= r.by && cy <= r.by + r.bh &&
              rc[k].width >= 0.5 * r.bw && rc[k].width <= 2 * r.bw) {
            ++found;
            break;
          }
        }
      }
    }
    fd_cascade_use(nullptr);
    log("library check: the face search with this cascade finds %zu of %zu HELEN training faces", found, faces_n);
    char line[256];
    std::snprintf(line, sizeof line,
                  "\nLibrary check: its window evaluation agrees on all %zu held-out windows; its face search "
                  "(nFDMode 1, mode 3) finds %zu of %zu HELEN training faces.\n",
                  val_all.size(), found, faces_n);
    rep << line;
  }
  if (!a.report.empty()) {
    std::ofstream f(a.report);
    f << rep.str();
    char line[128];
    std::snprintf(line, sizeof line, "\nRunning time: %.0f s with %d threads, seed %llu.\n", Now() - t_start,
                  a.threads, (unsigned long long)a.seed);
    f << line;
  }
  return 0;
}

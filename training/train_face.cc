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
#include "detect/face/fd_scan.h"
#include "detect/face/fd_state.h"
#include "detect/face/mct.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

// A rectangle of window positions (inclusive) whose codes beyond the edge
// take the q-quantile (q < 0: the mean face's codes).
struct SubstituteZone {
  // Both corners belong to the zone, so 0,18,21,23 covers columns 0 to 21 of rows 18 to 23. Parse
  // truncates fractional coordinates to int. A zone with x0 > x1 or y0 > y1 matches no position
  // and so has no effect.
  int x0, y0, x1, y1;
  double q;
};

// The settings of one run: the initialisers are the defaults and Parse overwrites them. The lists
// keep, stage_sizes and thresholds are parallel, index s meaning stage s in all three, so a change
// to the number of stages has to be made in each of them.
struct Args {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string negatives = "~/.cache/lynface/negatives";
  std::string cache = "~/.cache/lynface";
  std::string split = LYNFACE_SOURCE_DIR "/training/data/negatives_split.tsv";
  std::string out = "face_cascade.bin";
  std::string report;
  uint64_t seed = 1;
  int threads = 4;
  // The share is taken of the windows that passed the earlier stages, so the shares multiply:
  // 0.998 x 0.997 x 0.995 x 0.99 is about 0.980, the part of the training windows left after four
  // stages. Lowering one value costs faces in the whole cascade.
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
  // The fair share is neg divided by the number of pictures, and the derived cap is not let below
  // 20. With 60000 negatives from 2000 pictures it is 90 windows per picture; from 20000 pictures
  // it would be 9 and becomes 20.
  size_t neg_per_picture = 0;  // 0: three times the fair share of each picture
  // Order: left x, left y, right x, right y. main refuses a list that has not four numbers.
  std::vector<double> eyes = {5, 7, 16, 7};  // window positions of the eye centres
  double max_rot = 10, max_log_scale = 0.11, max_shift = 1.5;
  int turned_copies = 0;
  double turned_min_yaw = 0.3;
  double wide_rot_share = 0, wide_rot = 0;
  int video_copies = 0;
  size_t edge_neg = 0;       // edge windows of the search for cut faces per stage
  size_t face_neg = 0;       // windows of the face pictures off their faces per stage
  std::string face_neg_sets = "helen,webfaces";
  double edge_copies = 0;    // share of the positive windows added again cut by an edge
  bool edge_in_keep = false;  // the cut copies count in each stage's kept share
  // SubstituteCodes runs when this is 0 or more or when there is at least one zone; otherwise the
  // mean-face codes go into the table unchanged.
  double substitute = -1;     // quantile of the codes beyond the edge (< 0: mean-face codes)
  int substitute_from = 0;    // only from this window row down
  double substitute_above = -1;  // quantile above that row (< 0: mean-face codes)
  std::vector<SubstituteZone> zones;  // quantiles of window rectangles, later ones win
  // When set, the stage loop in main is skipped and the written file is compared with this table:
  // everything before the final code block has to be identical.
  std::string recode;         // only set the codes beyond the edge of this table's stages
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
               "  --edge-neg N       N more negatives per stage from the windows the search for\n"
               "                     faces cut by the picture edge builds over the edges\n"
               "  --face-neg N       N more negatives per stage from the training face pictures,\n"
               "                     off every face they hold (annotated or found by dlib) by half\n"
               "                     a box or more, or at another size\n"
               "  --face-neg-sets LIST  pictures of those sets (helen,webfaces)\n"
               "  --edge-copies S    that share of the positive windows added again as that\n"
               "                     search sees a face cut by an edge (side and cut random)\n"
               "  --edge-in-keep     the cut copies count in the share each stage keeps\n"
               "  --substitute Q     codes the search for cut faces reads beyond the edge: per\n"
               "                     position the code whose costs are nearest the Q-quantile of\n"
               "                     the costs on the training faces (default: the mean face's)\n"
               "  --substitute-from ROW  only on window rows ROW and below (above: the mean face's)\n"
               "  --substitute-above Q2  above that row the Q2-quantile instead\n"
               "  --substitute-zone X0,Y0,X1,Y1,Q  the Q-quantile on that rectangle of window\n"
               "                     positions (inclusive; repeatable, later zones win)\n"
               "  --recode TABLE     train no stages: take TABLE's and set only those codes\n"
               "                     (without it the stages' operating points are set on whole faces)\n"
               "  --max-neg-pictures N  scan at most N negative pictures (quick runs)\n"
               "  --skip-if-missing  exit 77 when the data sets are absent\n");
}

// Reads each item with strtod and casts it to T, so an int list cuts off fractions and an item
// that is no number becomes 0. "5,,7" gives 5, 0, 7; an empty string gives an empty list, which
// the callers catch by checking the size. int64 values pass through double and are exact up to
// 2^53.
template <class T>
std::vector<T> ParseList(const std::string& s) {
  std::vector<T> v;
  std::stringstream ss(s);
  std::string t;
  while (std::getline(ss, t, ',')) v.push_back((T)std::strtod(t.c_str(), nullptr));
  return v;
}

// Fills *a from the command line, a later option replacing an earlier one, except that zones add
// up. Returns false on an unknown option or a malformed list, which main turns into exit code 2; a
// missing value and --help end the process right here.
bool Parse(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. It must therefore be called exactly once per option that has a value, and not at all
    // for a flag. A value starting with "--" is taken as it stands.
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
    else if (k == "--edge-neg") a->edge_neg = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--face-neg") a->face_neg = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--face-neg-sets") a->face_neg_sets = val();
    else if (k == "--edge-copies") a->edge_copies = std::atof(val().c_str());
    else if (k == "--edge-in-keep") a->edge_in_keep = true;
    else if (k == "--substitute") a->substitute = std::atof(val().c_str());
    else if (k == "--substitute-from") a->substitute_from = std::atoi(val().c_str());
    else if (k == "--substitute-above") a->substitute_above = std::atof(val().c_str());
    else if (k == "--substitute-zone") {
      // Parsed as doubles because Q is a fraction, while the four coordinates are cast to int
      // below. A negative Q is allowed and gives the rectangle back to the mean face's codes, even
      // where --substitute set a quantile.
      std::vector<double> v = ParseList<double>(val());
      if (v.size() != 5) {
        std::fprintf(stderr, "lynface_train_face: --substitute-zone needs X0,Y0,X1,Y1,Q\n");
        return false;
      }
      a->zones.push_back({(int)v[0], (int)v[1], (int)v[2], (int)v[3], v[4]});
    } else if (k == "--recode") a->recode = val();
    else if (k == "--help" || k == "-h") {
      Usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "lynface_train_face: unknown option %s\n", k.c_str());
      Usage();
      return false;
    }
  }
  // Done after the loop so that the defaults, which start with "~", are expanded as well as values
  // given by the user.
  a->negatives = ExpandHome(a->negatives);
  a->cache = ExpandHome(a->cache);
  // The stage loop indexes keep and thresholds with a stage number bounded by stage_sizes alone,
  // so a shorter list would be read past its end. Going to three stages thus means giving all
  // three options.
  if (a->keep.size() != a->stage_sizes.size() || a->thresholds.size() != a->stage_sizes.size()) {
    std::fprintf(stderr, "lynface_train_face: --keep, --stage-sizes and --thresholds differ in count\n");
    return false;
  }
  return true;
}

// The library's form of the first stages of a trained cascade (at most
// FD_NSTAGE stages and FD_NFEATURE features, costs 0..255); the stages left
// over pass every window.
bool ToLibrary(const Cascade& c, size_t stages, const std::vector<uint16_t>& mean, FdCascade* out) {
  // Clears the whole structure first: stages and features that are not filled below keep size 0
  // and cost 0. When the function returns false later on, *out is partly filled and must not be
  // used.
  std::memset(out, 0, sizeof *out);
  if (stages > FD_NSTAGE || stages > c.stages.size() || mean.size() != FD_WIN_W * FD_WIN_H) return false;
  int k = 0;
  for (size_t s = 0; s < FD_NSTAGE; ++s) {
    // A stage left over has no features and so a sum of 0, far below 1 << 30. Stages that are in
    // use get their own threshold a few lines down.
    out->threshold[s] = 1 << 30;
    if (s >= stages) continue;
    const IntStage& st = c.stages[s];
    // k counts features through all stages, because the library keeps rows, columns and costs in
    // one flat array. The test comes before the stage is copied, so the writes below stay inside
    // FD_NFEATURE entries.
    if (k + (int)st.pos.size() > FD_NFEATURE) return false;
    out->stage_size[s] = (int)st.pos.size();
    out->threshold[s] = (int)st.threshold;
    for (size_t f = 0; f < st.pos.size(); ++f, ++k) {
      out->row[k] = (uint8_t)st.pos[f].y;
      out->col[k] = (uint8_t)st.pos[f].x;
      for (int code = 0; code < kCodes; ++code) {
        // A cost outside a byte is refused rather than cut to 8 bits, since a wrapped value (256
        // would become 0) would change the sums and with them the decisions.
        if (st.cost[f][code] < 0 || st.cost[f][code] > 255) return false;
        out->cost[k][code] = (uint8_t)st.cost[f][code];
      }
    }
  }
  std::copy(mean.begin(), mean.end(), out->mean);
  return true;
}

// Checks that the edge windows the trainer builds are those the library's
// search for cut faces evaluates: on small levels of a few pictures, the
// windows over the edges that a seeded random stage reading every window
// position accepts (a few in a hundred), as the library's partial scanner
// enrols them and as ForEachEdgeWindow gives them. Returns the number of
// levels compared, or -1 on a difference.
int CheckEdgeWindows(const std::vector<uint16_t>& mean, const std::vector<std::string>& pictures,
                     uint64_t seed, size_t* accepted, size_t* cut_checked) {
  // One feature on each of the 20 x 22 = 440 positions that the trainer may use, with small random
  // costs. As every one of these positions adds to the sum, a wrong code at one of them can shift
  // the decision, which a trained stage with few features would not show.
  IntStage st;
  Rng rng(seed * 977 + 13);
  for (int y = 1; y <= 22; ++y)
    for (int x = 1; x <= 20; ++x) {
      st.pos.push_back({x, y});
      std::vector<int32_t> c(kCodes);
      for (auto& v : c) v = (int32_t)rng.Below(4);
      st.cost.push_back(c);
    }
  // Threshold: the 3rd percentile of the sums over the edge windows of one
  // level of a picture of noise.
  {
    // A first cascade that serves to collect sums: the pass count Eval returns is ignored and its
    // sum v is kept. It holds a copy of st, so setting the threshold of the probe leaves st itself
    // untouched.
    Cascade probe{FD_WIN_W, FD_WIN_H, {st}};
    probe.stages[0].threshold = -1;
    FlatCascade fp(probe, FD_WIN_W);
    const int wl = 64, hl = 48;
    std::vector<uint8_t> px((size_t)wl * hl);
    for (auto& v : px) v = (uint8_t)rng.Below(256);
    std::vector<uint16_t> mct(px.size()), left((size_t)FD_WIN_W * hl), right(left.size());
    image2MCT_FD_asm(px.data(), wl, hl, mct.data());
    image2MCT_FD_Sweep(px.data(), wl, hl, left.data(), right.data(), FD_WIN_W);
    std::vector<int64_t> sums;
    ForEachEdgeWindow(mct.data(), wl, hl, left.data(), right.data(), mean.data(), 1,
                      [&](int, int, const uint16_t* w) {
                        int64_t v = 0;
                        fp.Eval(w, &v);
                        sums.push_back(v);
                      });
    std::sort(sums.begin(), sums.end());
    // Low sums are the accepted ones, so the value 3% from the bottom lets about that share
    // through. With 1000 sums it is the one at index 30. Accepting far more would fill the
    // library's candidate slice, and accepting none would compare empty lists.
    st.threshold = sums[sums.size() * 3 / 100];
  }
  // Built after st.threshold is set, because the cascade takes a copy of st.
  Cascade two{FD_WIN_W, FD_WIN_H, {st}};
  // Static because the cost table alone takes several hundred kilobytes, too much to put on the
  // stack lightly, and because the library is pointed at this object below. The function is
  // therefore not meant to run twice at the same time.
  static FdCascade lib;
  if (!ToLibrary(two, 1, mean, &lib)) return 0;
  FlatCascade fc(two, FD_WIN_W);
  // From here on the library searches with the random stage. Every return below first calls
  // fd_cascade_use(nullptr), and a new exit has to do the same, or later searches in this process
  // would go on using this stage.
  fd_cascade_use(&lib);
  int levels = 0;
  *accepted = 0;
  *cut_checked = 0;
  for (size_t p = 0; p < std::min<size_t>(pictures.size(), 12); ++p) {
    Gray g;
    if (!LoadGray(pictures[p], &g)) continue;
    for (int size : {26, 32, 40, 49, 60, 74, 90, 110}) {
      // The sizes rise, so once one exceeds the longer side of the picture the remaining ones do
      // too.
      if (size > std::max(g.w, g.h)) break;
      int wl, hl;
      LevelSize(g.w, g.h, size, &wl, &hl);
      // Levels no larger than the window in either direction are left out, as they leave no room
      // for windows lying wholly inside.
      if (wl <= FD_WIN_W || hl <= FD_WIN_H) continue;
      std::vector<uint8_t> lvl((size_t)wl * hl);
      ResizeLevel(g.px.data(), g.w, g.h, lvl.data(), wl, hl);
      std::vector<uint16_t> mct((size_t)wl * hl), left((size_t)FD_WIN_W * hl), right(left.size());
      image2MCT_FD_asm(lvl.data(), wl, hl, mct.data());
      image2MCT_FD_Sweep(lvl.data(), wl, hl, left.data(), right.data(), FD_WIN_W);
      // Picture size = level size: level and picture coordinates agree, and
      // the scanner visits every second row.
      fd_reset_thread_slices(0);
      // Enrols its candidates in slice 0, which the reset above has emptied; the count and the
      // rectangles are read back from the same slice below.
      fd_scan_frontal_partial(1, wl, hl, wl, hl, mct.data(), left.data(), right.data(), 0, 0);
      const int got = m_nFaceCandidateCountFrontal_omp[0];
      if (got >= FD_SLICE_CAP) continue;  // the slice is full: not comparable
      std::vector<std::pair<int, int>> lib_edge, ours;
      for (int i = 0; i < got; ++i) {
        const SMyRect2& r = m_rcFaceCandidateFrontal_omp[i];
        // Windows that keep clear of the last column and the last row count as inside. On a 64 x
        // 48 level these are left 0 to 41 and top 0 to 23; a window at left 42 covers columns 42
        // to 63, touches the border and is compared as an edge window.
        const bool inside = r.left >= 0 && r.left <= wl - 23 && r.top >= 0 && r.top < hl - FD_WIN_H;
        if (!inside) lib_edge.push_back({r.left, r.top});
      }
      // A row step of 2 matches the rows the scanner visits, and the unfiltered windows are then
      // judged by the same random stage: Eval has to return the full number of stages for the
      // window to count.
      ForEachEdgeWindow(mct.data(), wl, hl, left.data(), right.data(), mean.data(), 2,
                        [&](int x, int y, const uint16_t* w) {
                          if (fc.Eval(w, nullptr) == fc.stages()) ours.push_back({x, y});
                        });
      // The two sides enumerate the windows in different orders, so the lists are sorted before
      // they are compared. Duplicates stay in, so a window that one side reports twice is a
      // difference as well.
      std::sort(lib_edge.begin(), lib_edge.end());
      std::sort(ours.begin(), ours.end());
      if (lib_edge != ours) {
        fd_cascade_use(nullptr);
        std::fprintf(stderr, "lynface_train_face: edge windows differ on a %d x %d level of %s (%zu / %zu)\n", wl,
                     hl, pictures[p].c_str(), lib_edge.size(), ours.size());
        return -1;
      }
      *accepted += ours.size();
      ++levels;
      // The cut copies of the positives: a window of the level cut by
      // EdgeCutWindow must read what the search reads when the level is
      // cropped so that the window hangs over that edge.
      if (wl < 64 || hl < 64) continue;
      for (int trial = 0; trial < 8; ++trial) {
        const int side = (int)rng.Below(4);
        // Cuts remove 1 to 3 rows at the top and 1 to 11 rows or columns on the other sides. main
        // draws its cut copies from the same ranges; the two places have to change together.
        const int amount = 1 + (int)rng.Below(side == 1 ? 3 : 11);
        // The margins keep the window inside the level and each cropped level larger than the
        // window. A bottom cut leaves at least 12 + 24 - 11 = 25 rows, a right cut at least 12 +
        // 22 - 11 = 23 columns. The level is at least 64 on both sides, so wl - 48 and hl - 48 are
        // at least 16.
        const int x0 = 12 + (int)rng.Below(wl - 48), y0 = 12 + (int)rng.Below(hl - 48);
        std::vector<uint16_t> win(FD_WIN_W * FD_WIN_H), cut(win.size());
        for (int y = 0; y < FD_WIN_H; ++y)
          for (int x = 0; x < FD_WIN_W; ++x) win[y * FD_WIN_W + x] = mct[(size_t)(y0 + y) * wl + x0 + x];
        // This is the trainer's version of the cut: the codes of the whole window with the part
        // beyond the edge replaced. The rest of the block produces the same window the other way,
        // by cropping pixels.
        EdgeCutWindow(win.data(), mean.data(), (EdgeSide)side, amount, cut.data());
        // The cropped level and the window's origin in it.
        int cx0 = 0, cy0 = 0, cw = wl, ch = hl, wx = x0, wy = y0;
        // For a bottom cut the level ends inside the window: with y0 = 20 and amount 5 it keeps
        // rows 0 to 38, while the window wants rows 20 to 43, so 5 rows hang below. For a top cut
        // with amount 3 the level starts at row 23 and the window's origin in it is -3.
        if (side == 0) ch = y0 + FD_WIN_H - amount;
        if (side == 1) cy0 = y0 + amount, ch = hl - cy0, wy = -amount;
        if (side == 2) cw = x0 + FD_WIN_W - amount;
        if (side == 3) cx0 = x0 + amount, cw = wl - cx0, wx = -amount;
        if (side < 2) wx = x0;
        if (side >= 2) wy = y0;
        std::vector<uint8_t> crop((size_t)cw * ch);
        for (int y = 0; y < ch; ++y)
          std::copy(&lvl[(size_t)(cy0 + y) * wl + cx0], &lvl[(size_t)(cy0 + y) * wl + cx0 + cw], &crop[(size_t)y * cw]);
        // The cropped pixels are transformed afresh instead of cutting the codes out of mct,
        // because the codes along the new border can no longer depend on pixels that were cropped
        // away, which is the situation the search meets at a real picture edge.
        std::vector<uint16_t> cm(crop.size()), cl((size_t)FD_WIN_W * ch), cr(cl.size());
        image2MCT_FD_asm(crop.data(), cw, ch, cm.data());
        image2MCT_FD_Sweep(crop.data(), cw, ch, cl.data(), cr.data(), FD_WIN_W);
        if (side == 1) wy = -amount;
        // seen is needed next to same: if the enumeration did not visit the expected origin at
        // all, nothing would be compared and same would stay true.
        bool seen = false, same = true;
        ForEachEdgeWindow(cm.data(), cw, ch, cl.data(), cr.data(), mean.data(), 1,
                          [&](int x, int y, const uint16_t* w) {
                            if (x != wx || y != wy || seen) return;
                            seen = true;
                            // Compares the positions that features may use, columns 1 to 20 and
                            // rows 1 to 22. The outermost ring of the window is left out, as no
                            // stage reads it.
                            for (int fy = 1; fy <= 22; ++fy)
                              for (int fx = 1; fx <= 20; ++fx)
                                same = same && w[fy * FD_WIN_W + fx] == cut[fy * FD_WIN_W + fx];
                          });
        if (!seen || !same) {
          fd_cascade_use(nullptr);
          std::fprintf(stderr, "lynface_train_face: a cut copy (side %d, %d) differs from the search's edge window\n",
                       side, amount);
          return -1;
        }
        ++*cut_checked;
      }
    }
  }
  fd_cascade_use(nullptr);
  return levels;
}

// The codes the search for cut faces reads in place of the codes beyond the
// picture edge. The mean face's codes are the most face-like a position can
// hold, so that every cut window gets the best possible score for its
// missing part. Instead, each position with features gets the code whose
// costs under those features are nearest (least squares) to the
// q-quantile of the costs these features give the faces: the missing part
// counts as an ordinary face (q = 0.5) or a poorer one (q > 0.5), and the
// visible part has to carry the decision. Positions without features keep
// the mean face's code; rows above from_row take the q_above-quantile
// instead (the mean face's codes when q_above < 0). Ties go to the lower
// code.
// Zones (later ones win) replace that quantile on rectangles of positions.
std::vector<uint16_t> SubstituteCodes(const Cascade& casc, const SampleSet& faces, double q, int from_row,
                                      double q_above, const std::vector<SubstituteZone>& zones,
                                      const std::vector<uint16_t>& mean) {
  std::vector<uint16_t> out = mean;
  const int W = casc.win_w;
  // For each window position, the features placed there with their cost rows and target costs.
  // Stages share positions (684 features cannot fit on 440 positions without repeats), so one code
  // may have to serve several features. The pointers lead into casc, which must stay unchanged
  // while this list is in use.
  std::vector<std::vector<std::pair<const std::vector<int32_t>*, double>>> at(mean.size());
  for (const IntStage& st : casc.stages)
    for (size_t f = 0; f < st.pos.size(); ++f) {
      const Pos p = st.pos[f];
      // The row rule comes first and then the zones in the order given, so the last zone
      // containing the position decides. A negative result leaves the feature out, and a position
      // where this holds for every feature keeps the mean face's code.
      double qp = p.y < from_row ? q_above : q;
      for (const SubstituteZone& z : zones)
        if (p.x >= z.x0 && p.x <= z.x1 && p.y >= z.y0 && p.y <= z.y1) qp = z.q;
      if (qp < 0) continue;
      std::vector<int32_t> v(faces.size());
      // The cost this feature gives each face window, through the code the window has at the
      // feature's position.
      for (size_t i = 0; i < faces.size(); ++i) v[i] = st.cost[f][faces.code(i, p.x, p.y)];
      double t = 0;
      if (!v.empty()) {
        // Nearest-rank quantile: with 5 faces and qp = 0.6, 0.6 x 4 + 0.5 = 2.9 is floored to rank
        // 2, the third smallest cost. A qp above 1 ends at the largest cost. Without faces the
        // target stays 0, so the cheapest codes win.
        const size_t r = std::min(v.size() - 1, (size_t)std::floor(qp * (v.size() - 1) + 0.5));
        // Only the element at rank r has to be in its sorted place, so a partial ordering is
        // enough.
        std::nth_element(v.begin(), v.begin() + r, v.end());
        t = v[r];
      }
      at[(size_t)p.y * W + p.x].push_back({&st.cost[f], t});
    }
  for (size_t p = 0; p < at.size(); ++p) {
    if (at[p].empty()) continue;
    double best = 0;
    int best_code = -1;
    // Tries all codes and keeps the one with the smallest squared error summed over the features.
    // With targets 10 and 40, a code costing 12 and 30 has error 4 + 100 = 104 and loses to one
    // costing 16 and 43 with 36 + 9 = 45, although it fits the first feature better.
    for (int c = 0; c < kCodes; ++c) {
      double e = 0;
      for (const auto& ft : at[p]) {
        const double d = (*ft.first)[c] - ft.second;
        e += d * d;
      }
      // The strict comparison over rising c is what gives ties to the lower code and keeps the
      // result reproducible.
      if (best_code < 0 || e < best) best = e, best_code = c;
    }
    out[p] = (uint16_t)best_code;
  }
  return out;
}

// Seconds on the steady clock, good for differences alone; a change of the system time does not
// disturb the running times reported.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Gathers faces and negatives, trains the stages one after another (or reads them with --recode),
// settles the codes beyond the edge, writes the table and then checks the written file against the
// library. Returns 0 on success, 1 for missing data or a failed check, 2 for bad options and 77
// for a skip. The checks run after the write, so exit code 1 can leave a new table on disk.
int main(int argc, char** argv) {
  Args a;
  if (!Parse(argc, argv, &a)) return 2;
  // Tests for two folders, the HELEN set and the negatives; a missing folder of another set does
  // not lead to the skip code.
  if (a.skip_if_missing && (!FileExists(a.datasets + "/helen") || !FileExists(a.negatives))) {
    std::fprintf(stderr, "lynface_train_face: data absent, skipped\n");
    return 77;
  }
  const double t_start = Now();
  // Progress lines with the time since the start, silenced by --quiet. Error messages go to stderr
  // directly, so they appear even then.
  auto log = [&](const char* fmt, auto... v) {
    if (a.quiet) return;
    std::fprintf(stderr, "[%6.0f s] ", Now() - t_start);
    std::fprintf(stderr, fmt, v...);
    std::fputc('\n', stderr);
  };

  CascadeConfig config;
  config.win_w = 22;
  config.win_h = 24;
  // Features stay one position away from each border of the 22 x 24 window.
  config.min_x = 1, config.max_x = 20, config.min_y = 1, config.max_y = 22;
  config.stage_sizes = a.stage_sizes;
  config.thresholds = a.thresholds;
  // The costs have to fit the table's single byte per entry and must not be negative, since
  // ToLibrary and the library's format hold values from 0 to 255.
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
  // The training windows are coded with the library's own transform, so the stages learn from the
  // codes that the detector will compute.
  pl.mct = image2MCT_FD_asm;
  if (a.eyes.size() != 4) {
    std::fprintf(stderr, "lynface_train_face: --eyes needs four numbers\n");
    return 2;
  }
  pl.left = {a.eyes[0], a.eyes[1]};
  pl.right = {a.eyes[2], a.eyes[3]};

  // ---------------------------------------------------------------- faces
  std::vector<FaceRecord> faces;
  // Commas are put around both the list and the name so that whole names match: "eyes" in --sets
  // does not select "eyes-open". Blanks are not removed, so "helen, lfw" selects helen alone.
  auto want = [&](const char* s) { return ("," + a.sets + ",").find(std::string(",") + s + ",") != std::string::npos; };
  // Caps the set at its first max_faces records and appends it. The order of the calls below fixes
  // the index of each face, and with it which faces are held out.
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
  // Shortens the picture list before the labelling, so that a quick run does not label a whole
  // set. add caps the result once more, since the cap there counts faces and not pictures.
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
  // Faces 7, 27, 47 and so on are held out. The choice depends on the index and not on the seed,
  // so runs with different seeds over the same sets are judged on the same faces.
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
  // A different seed, so that the held-out windows are not jittered with the same random sequence
  // as the training ones.
  pov.seed = a.seed + 1000;
  SampleSet val = MakePositives(val_faces, pl, pov, nullptr, nullptr);
  // val shrinks after each stage, down to the windows that are still accepted. The checks at the
  // end need the rejected ones too and use this full copy.
  const SampleSet val_all = val;
  log("positives: %zu windows from %zu faces; %zu held-out windows", pos.size(), used, val.size());

  // The mean-face codes (census transform of the mean aligned face, row 0
  // zero) go into the table; the search for cut faces reads them in place of
  // the codes beyond the picture edge.
  std::vector<uint8_t> mean8(mean_luma.size());
  // Clamped before rounding so that a mean outside 0 to 255 cannot wrap when it is cast to a byte.
  for (size_t i = 0; i < mean8.size(); ++i) mean8[i] = (uint8_t)std::lround(std::min(255.0, std::max(0.0, mean_luma[i])));
  std::vector<uint16_t> mean_codes(mean8.size());
  image2MCT_FD_asm(mean8.data(), config.win_w, config.win_h, mean_codes.data());
  for (int x = 0; x < config.win_w; ++x) mean_codes[x] = 0;  // row 0 is never read
  const bool face_window = config.win_w == FD_WIN_W && config.win_h == FD_WIN_H;
  if ((a.edge_neg || a.edge_copies > 0) && !face_window) {
    std::fprintf(stderr, "lynface_train_face: --edge-neg and --edge-copies need the 22 x 24 window\n");
    return 2;
  }
  // Stays empty without --edge-copies; the stage loop asks cut_pos.size() to decide whether cut
  // copies take part.
  SampleSet cut_pos(FD_WIN_W, FD_WIN_H);
  if (a.edge_copies > 0) {
    // Cut copies of randomly chosen windows: a side (bottom, top, right,
    // left) and a cut in the range the search visits on that side.
    Rng er(a.seed * 7919 + 11);
    // A share of 0.25 on 100000 windows adds 25000 copies. The sources are drawn with replacement,
    // so a window can be cut more than once and a share above 1 is possible.
    const size_t n = (size_t)std::lround(a.edge_copies * pos.size());
    const size_t base = pos.size();
    std::vector<uint16_t> w(FD_WIN_W * FD_WIN_H), cut(w.size());
    size_t per_side[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      pos.Window(er.Below(base), w.data());
      const int side = (int)er.Below(4);
      const int amount = 1 + (int)er.Below(side == 1 ? 3 : 11);
      EdgeCutWindow(w.data(), mean_codes.data(), (EdgeSide)side, amount, cut.data());
      cut_pos.Add(cut.data(), FD_WIN_W);
      ++per_side[side];
    }
    log("positives: %zu windows cut by an edge (bottom %zu, top %zu, right %zu, left %zu)", n, per_side[0],
        per_side[1], per_side[2], per_side[3]);
  }

  std::vector<std::string> negs = ListNegatives(a.datasets, a.negatives, a.split, "train");
  if (a.max_neg_pictures && negs.size() > a.max_neg_pictures) negs.resize(a.max_neg_pictures);
  log("negatives: %zu training pictures", negs.size());
  // Besides reporting the missing data, this keeps negs.size() from being 0 where the per-picture
  // caps divide by it.
  if (negs.empty()) {
    std::fprintf(stderr, "lynface_train_face: no negative pictures in %s (run negatives/extract.sh)\n",
                 a.negatives.c_str());
    return 1;
  }

  // Face pictures as a second source of negatives: their windows off every
  // face they hold, the annotated ones and those dlib's detector finds (some
  // pictures hold faces nobody annotated). Not the library's own search: its
  // compiled-in cascade is the table being retrained, and the same command
  // has to give the same table after it is replaced.
  std::vector<std::string> face_pics;
  // Parallel to face_pics: entry i holds the boxes to keep away from in picture i. Both are built
  // from pics after it has been shortened, so the indices agree.
  std::vector<std::vector<FaceBox>> face_boxes;
  if (a.face_neg) {
    auto want_neg = [&](const char* s) {
      return ("," + a.face_neg_sets + ",").find(std::string(",") + s + ",") != std::string::npos;
    };
    std::vector<PictureFaces> pics;
    if (want_neg("helen")) {
      std::vector<PictureFaces> v = LoadHelen(a.datasets, "train");
      pics.insert(pics.end(), v.begin(), v.end());
    }
    if (want_neg("webfaces")) {
      std::vector<PictureFaces> v = LoadWebFaces(a.datasets, "train");
      pics.insert(pics.end(), v.begin(), v.end());
    }
    if (a.max_neg_pictures && pics.size() > a.max_neg_pictures) pics.resize(a.max_neg_pictures);
    for (const PictureFaces& p : pics) face_pics.push_back(p.path);
    face_boxes.resize(pics.size());
    for (size_t i = 0; i < pics.size(); ++i)
      for (const FaceRecord& r : pics[i].faces) {
        FaceBox b;
        // The annotated box is preferred, then one derived from the eyes. A face with neither has
        // no known place and adds no box here, though dlib may still find it below.
        if (r.has_box) b = {r.bx, r.by, r.bw, r.bh};
        else if (r.has_eyes) EyeBox(r.left, r.right, &b.x, &b.y, &b.w, &b.h);
        else continue;
        face_boxes[i].push_back(b);
      }
    const std::vector<std::vector<DlibFace>> dl = DlibLabel(face_pics, a.cache, "background", 0, a.threads, !a.quiet);
    size_t n_dlib = 0;
    for (size_t i = 0; i < dl.size() && i < face_boxes.size(); ++i)
      for (const DlibFace& d : dl[i]) face_boxes[i].push_back({d.bx, d.by, d.bw, d.bh}), ++n_dlib;
    log("face pictures as negatives: %zu pictures; faces avoided: annotated, %zu found by dlib", face_pics.size(),
        n_dlib);
  }

  // ---------------------------------------------------------------- stages
  Cascade casc;
  casc.win_w = config.win_w;
  casc.win_h = config.win_h;
  std::ostringstream rep;
  rep << "| stage | features | threshold | faces kept (train) | faces kept (held out) | negatives passed (stage) | window FP rate before | edge window FP rate before | scale | clipped |\n"
      << "|---|---|---|---|---|---|---|---|---|---|\n";
  if (!a.recode.empty()) {
    TableLayout tl;
    // The codes stored in the old table are read to complete the parse and then dropped; the new
    // table gets the codes computed in this run.
    std::vector<uint16_t> ignored;
    std::string err;
    if (!ReadTable(a.recode, tl, config.stage_sizes, config.win_w, config.win_h, &casc, &ignored,
                   (size_t)config.win_w * config.win_h, &err)) {
      std::fprintf(stderr, "lynface_train_face: %s: %s\n", a.recode.c_str(), err.c_str());
      return 1;
    }
    // Brings pos to the state the stage loop would leave it in, the windows accepted by all
    // stages, because SubstituteCodes takes its quantiles over those.
    pos.Filter(PassFlags(casc, pos, a.threads));
    log("stages of %s: %zu training face windows accepted", a.recode.c_str(), pos.size());
  }
  for (size_t s = 0; a.recode.empty() && s < config.stage_sizes.size(); ++s) {
    const double ts = Now();
    BootstrapOptions bo;
    bo.want = a.neg;
    bo.per_picture = a.neg_per_picture ? a.neg_per_picture : std::max<size_t>(20, 3 * a.neg / negs.size());
    // The stage number enters the seed, so the stages sample differently while a repeated run
    // samples the same.
    bo.seed = a.seed * 101 + s;
    bo.threads = a.threads;
    BootstrapReport br;
    SampleSet neg = Bootstrap(negs, casc, pl, bo, &br);
    double fp_rate = br.windows ? (double)br.accepted / br.windows : 0;
    log("stage %zu: %zu negatives from %zu pictures (%.3g of %llu windows pass the stages so far)",
        s, neg.size(), br.pictures, fp_rate, (unsigned long long)br.windows);
    double edge_rate = 0;
    if (a.edge_neg) {
      BootstrapOptions be = bo;
      be.want = a.edge_neg;
      be.per_picture = std::max<size_t>(20, 3 * a.edge_neg / negs.size());
      be.seed = a.seed * 103 + s;
      // With the codes for the missing part given, Bootstrap takes its windows over the picture
      // edges instead of inside. These are still the mean face's codes, as the substitutes are
      // worked out after the last stage.
      be.edge_mean = mean_codes.data();
      BootstrapReport ber;
      SampleSet edge = Bootstrap(negs, casc, pl, be, &ber);
      edge_rate = ber.windows ? (double)ber.accepted / ber.windows : 0;
      log("stage %zu: %zu edge negatives from %zu pictures (%.3g of %llu edge windows pass the stages so far)",
          s, edge.size(), ber.pictures, edge_rate, (unsigned long long)ber.windows);
      neg.Append(edge);
    }
    if (a.face_neg) {
      BootstrapOptions bf = bo;
      bf.want = a.face_neg;
      bf.per_picture = std::max<size_t>(20, 3 * a.face_neg / face_pics.size());
      bf.seed = a.seed * 107 + s;
      // The boxes are looked up by picture index, so this call must be given face_pics and not
      // another list.
      bf.avoid = &face_boxes;
      BootstrapReport bfr;
      SampleSet fneg = Bootstrap(face_pics, casc, pl, bf, &bfr);
      log("stage %zu: %zu negatives from %zu face pictures (%.3g of %llu windows pass the stages so far off the faces, %llu near a face)",
          s, fneg.size(), bfr.pictures, bfr.windows ? (double)bfr.accepted / bfr.windows : 0.0,
          (unsigned long long)bfr.windows, (unsigned long long)bfr.avoided);
      neg.Append(fneg);
    }
    // Too few windows pass the earlier stages for another one to be learnt. The run ends here
    // without writing a table; more negative pictures or fewer stages would be needed.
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
      // Reports about ten times per stage: every 44 features out of 440, every 2 out of 24. The
      // rest is estimated from the average so far, so 44 of 440 features in 30 s give 30 / 44 x
      // 396 = 270 s.
      if (done % std::max(1, total / 10) == 0 || done == total) {
        double el = Now() - tr0;
        log("stage %zu: %d/%d features, about %.0f s left in this stage", s, done, total,
            el / done * (total - done));
      }
    };
    // The cut copies train with the whole faces; the stage's operating point
    // is set on the whole faces alone (or on both with --edge-in-keep).
    SampleSet both;
    if (cut_pos.size()) {
      both = pos;
      both.Append(cut_pos);
    }
    // Refers to one of the two sets without copying it. both lives in this pass of the loop, so
    // the reference must not be kept beyond it.
    const SampleSet& train_pos = cut_pos.size() ? both : pos;
    RealStage real = TrainStage(config, train_pos, neg, config.stage_sizes[s], forced, bopt);
    QuantizeReport qr;
    // The threshold is fixed in advance, so the real-valued stage is scaled to integer costs
    // around it such that about a.keep[s] of the given faces pass. Which faces are passed here
    // therefore decides how strict the stage is.
    IntStage q = QuantizeStage(config, real, config.thresholds[s], a.edge_in_keep ? train_pos : pos, neg,
                               a.keep[s], &qr);
    // Measured before the sets are filtered below, so this and val_keep are shares of the windows
    // that reached this stage, not of the original sets.
    const double cut_keep = cut_pos.size() ? PassRate(q, cut_pos) : 0;
    double val_keep = PassRate(q, val);
    casc.stages.push_back(q);
    log("stage %zu: threshold %lld keeps %.4f of training faces (%.4f held out), passes %.4f of its negatives; scale %.2f, %d entries clipped; %.0f s",
        s, (long long)q.threshold, qr.keep_pos, val_keep, qr.pass_neg, qr.scale, qr.clipped_entries, Now() - ts);
    char line[512];
    std::snprintf(line, sizeof line, "| %zu | %d | %lld | %.4f | %.4f | %.4f | %.3g | %.3g | %.2f | %d |\n", s,
                  config.stage_sizes[s], (long long)q.threshold, qr.keep_pos, val_keep, qr.pass_neg, fp_rate,
                  edge_rate, qr.scale, qr.clipped_entries);
    rep << line;
    // Testing against the new stage alone is enough, since the windows in pos have already passed
    // the earlier ones. The filter has to come before the next pass, whose training and kept share
    // are meant for the survivors.
    pos.Filter(PassFlags(Cascade{casc.win_w, casc.win_h, {q}}, pos, a.threads));
    if (cut_pos.size()) {
      log("stage %zu: keeps %.4f of the cut copies", s, cut_keep);
      cut_pos.Filter(PassFlags(Cascade{casc.win_w, casc.win_h, {q}}, cut_pos, a.threads));
    }
    val.Filter(PassFlags(Cascade{casc.win_w, casc.win_h, {q}}, val, a.threads));
  }
  if (a.substitute >= 0 || !a.zones.empty()) {
    // Replaces mean_codes for the rest of the run: the edge rates, the cut faces, the written
    // table and the library checks below all use the new codes, while the stages were trained with
    // the old ones.
    mean_codes = SubstituteCodes(casc, pos, a.substitute, a.substitute_from, a.substitute_above, a.zones, mean_codes);
    log("codes beyond the edge: the %.2f-quantile of the face costs from row %d down, above %.2f (%zu faces)",
        a.substitute, a.substitute_from, a.substitute_above, pos.size());
    char line[240];
    std::snprintf(line, sizeof line, "\nCodes beyond the edge: per position nearest the %.3g-quantile of the costs on %zu training face windows from window row %d down, above it the %.3g-quantile (negative: mean face)",
                  a.substitute, pos.size(), a.substitute_from, a.substitute_above);
    rep << line;
    for (const SubstituteZone& z : a.zones) {
      std::snprintf(line, sizeof line, "; columns %d-%d, rows %d-%d the %.3g-quantile", z.x0, z.x1, z.y0, z.y1, z.q);
      rep << line;
      log("codes beyond the edge: columns %d-%d, rows %d-%d the %.3g-quantile", z.x0, z.x1, z.y0, z.y1, z.q);
    }
    rep << ".\n";
  }
  // Rate of windows of the training negatives that the whole cascade accepts.
  {
    BootstrapOptions bo;
    // The largest possible count, so that the number of windows wanted does not end the scan. The
    // returned samples are dropped; the counts in br are what matters.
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
    if (face_window) {
      bo.edge_mean = mean_codes.data();
      Bootstrap(negs, casc, pl, bo, &br);
      r = br.windows ? (double)br.accepted / br.windows : 0;
      log("cascade: %llu of %llu edge windows of the training negatives accepted (%.3g)",
          (unsigned long long)br.accepted, (unsigned long long)br.windows, r);
      // The names follow the index order of the family counters; the first four are in the same
      // order as the side numbers 0 to 3 of the cut windows.
      const char* fam[5] = {"bottom", "top", "right", "left", "bottom corners"};
      std::string per = "Edge windows accepted per family:";
      for (int f = 0; f < 5; ++f) {
        const double rf = br.family_windows[f] ? (double)br.family_accepted[f] / br.family_windows[f] : 0;
        log("cascade: %s edge windows %llu of %llu accepted (%.3g)", fam[f],
            (unsigned long long)br.family_accepted[f], (unsigned long long)br.family_windows[f], rf);
        char t[160];
        std::snprintf(t, sizeof t, "%s %s %llu of %llu (%.3g)", f ? ";" : "", fam[f],
                      (unsigned long long)br.family_accepted[f], (unsigned long long)br.family_windows[f], rf);
        per += t;
      }
      // Held-out face windows cut by each side as the search sees them.
      std::string kept = "; held-out faces cut by the edge kept:";
      {
        Rng cr(a.seed * 6151 + 3);
        std::vector<uint16_t> w(FD_WIN_W * FD_WIN_H), cut(w.size());
        const char* sides[4] = {"bottom", "top", "right", "left"};
        for (int sd = 0; sd < 4; ++sd) {
          size_t n = 0, acc = 0;
          for (size_t i = 0; i < val_all.size(); ++i) {
            val_all.Window(i, w.data());
            // Windows the cascade rejects whole are left out of n, so the rate shows what the cut
            // alone costs: if 950 windows are accepted whole and 760 of them also when cut, it is
            // 0.8.
            if (!casc.Accept(w.data(), FD_WIN_W)) continue;
            const int amount = 1 + (int)cr.Below(sd == 1 ? 3 : 11);
            EdgeCutWindow(w.data(), mean_codes.data(), (EdgeSide)sd, amount, cut.data());
            ++n;
            acc += casc.Accept(cut.data(), FD_WIN_W);
          }
          log("cascade: keeps %.4f of the %zu accepted held-out face windows cut at the %s", n ? (double)acc / n : 0.0,
              n, sides[sd]);
          char t[96];
          std::snprintf(t, sizeof t, "%s %s %.4f", sd ? "," : "", sides[sd], n ? (double)acc / n : 0.0);
          kept += t;
        }
      }
      rep << per << kept << ".\n";
      std::snprintf(line, sizeof line, "Edge windows of the search for cut faces: %llu of %llu accepted (%.3g per window).\n",
                    (unsigned long long)br.accepted, (unsigned long long)br.windows, r);
      rep << line;
    }
  }

  TableLayout layout;
  // One byte per coordinate and per cost, the layout that fd_cascade_parse reads back further
  // down.
  layout.pos_bytes = 1;
  layout.cost_bytes = 1;
  std::string err;
  if (!WriteTable(a.out, casc, layout, mean_codes, &err)) {
    std::fprintf(stderr, "lynface_train_face: %s\n", err.c_str());
    return 1;
  }
  log("wrote %s in %.0f s", a.out.c_str(), Now() - t_start);
  if (!a.recode.empty()) {
    // Everything but the last block must be the read table's, byte for byte.
    auto slurp = [](const std::string& path) {
      std::ifstream f(path, std::ios::binary);
      return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> in = slurp(a.recode), out = slurp(a.out);
    // The last block holds one 16-bit code per window position: 2 x 528 = 1056 bytes.
    const size_t block = 2 * mean_codes.size();
    // The size tests must come first: in.end() - block is valid only if the file is at least a
    // block long, and std::equal reads as many bytes from out as it does from in.
    if (in.size() != out.size() || in.size() < block || !std::equal(in.begin(), in.end() - block, out.begin())) {
      std::fprintf(stderr, "lynface_train_face: %s does not keep the stages of %s\n", a.out.c_str(), a.recode.c_str());
      return 1;
    }
    log("recode check: the stages of %s kept byte for byte", a.recode.c_str());
  }

  if (face_window) {
    size_t acc = 0, cuts = 0;
    // Uses the final codes, so the comparison covers the substitutes too when they were set. A
    // return of -1 means a difference; 0 or more is the number of levels compared.
    const int levels = CheckEdgeWindows(mean_codes, negs, a.seed, &acc, &cuts);
    if (levels < 0) {
      std::fprintf(stderr, "lynface_train_face: the library's search for cut faces reads other edge windows\n");
      return 1;
    }
    log("library check: edge windows equal on %d levels (%zu accepted by a random stage), %zu cut copies equal",
        levels, acc, cuts);
  }

  // Check with the library: parse the written file as the detector does and
  // evaluate the held-out windows with its own window evaluation; the
  // decisions must be those the trainer's integer sums gave. Then run the
  // library's whole search with the new cascade on the HELEN training
  // pictures.
  if (config.total_features() == FD_NFEATURE && (int)config.stage_sizes.size() == FD_NSTAGE) {
    // Runs for the library's own layout alone; with other --stage-sizes the parser's fixed
    // dimensions do not fit and this part is left out. The file is read back from disk so that the
    // writing is checked along with the training.
    std::ifstream f(a.out, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    static FdCascade lib;
    if (!fd_cascade_parse(b.data(), b.size(), &lib)) {
      std::fprintf(stderr, "lynface_train_face: the library refuses %s\n", a.out.c_str());
      return 1;
    }
    std::vector<int> off(FD_NFEATURE);
    // The offsets are made for a row length of 22, as each held-out window is stored as an array
    // of its own and not as part of a level.
    fd_feature_offsets(&lib, FD_WIN_W, off.data());
    size_t differ = 0, kept = 0;
    std::vector<uint16_t> w(FD_WIN_W * FD_WIN_H);
    for (size_t i = 0; i < val_all.size(); ++i) {
      val_all.Window(i, w.data());
      int score = 0;
      int passed = fd_eval_window_C(&lib, w.data(), off.data(), &score);
      bool ours = casc.Accept(w.data(), FD_WIN_W);
      // The library returns the number of stages passed, so a window is accepted when that equals
      // FD_NSTAGE. One differing decision is enough to fail the run.
      differ += (passed == FD_NSTAGE) != ours;
      kept += passed == FD_NSTAGE;
    }
    log("library check: %zu of %zu held-out windows accepted by the library's evaluation, %zu decisions differ",
        kept, val_all.size(), differ);
    if (differ) {
      std::fprintf(stderr, "lynface_train_face: the library's evaluation disagrees with the trainer\n");
      return 1;
    }
    // The search below runs with the new cascade instead of the compiled-in one, until
    // fd_cascade_use(nullptr) after the loop.
    fd_cascade_use(&lib);
    FaceEngineInfo info;
    std::memset(&info, 0, sizeof info);
    caFaceROI rc[20];
    int conf[20], ang[20], res[20];
    // nMaxFace must not exceed the length of the four arrays, 20 each, whose addresses are handed
    // over in the next line.
    info.nMaxFace = 20, info.nFDMode = 1, info.nCoverage = 3;
    info.prcFace = rc, info.pnConfidence = conf, info.pnAngle = ang, info.pnReserved = res;
    size_t faces_n = 0, found = 0;
    for (const PictureFaces& p : LoadHelen(a.datasets, "train")) {
      Gray g;
      if (!LoadGray(p.path, &g)) continue;
      // info is reused for all pictures, so the count of the previous one is cleared before the
      // search.
      info.nFaceNum = 0;
      caIF_RunFaceDetection(g.px.data(), g.w, g.h, &info, 0);
      for (const FaceRecord& r : p.faces) {
        ++faces_n;
        for (int k = 0; k < info.nFaceNum; ++k) {
          double cx = rc[k].x + rc[k].width / 2.0, cy = rc[k].y + rc[k].height / 2.0;
          // A detection matches if its centre lies in the annotated box and its width is between
          // half and twice the box's. For a box 100 wide starting at x = 50, the centre must lie
          // between 50 and 150 and the width between 50 and 200. The break counts an annotated
          // face once at most.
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
  // Written last, so a run stopped by one of the checks leaves no new report even though the table
  // exists.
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

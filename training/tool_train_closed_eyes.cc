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
// With --folds K the floor and the scale come from K-fold cross-validation
// over the training and validation faces instead (folds by subject, each
// fold's faces scored at our eye search's positions by a stage trained on
// the others); the table is then trained on all of those faces and its
// scale puts 16000 on the cross-validated real threshold.
//
//   lynface_train_closed_eyes --out tables/bd_closed_eye.bin --threads 4 --seed 1
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "analysis/bd_blink.h"
#include "detect/face/mct.h"
#include "lynface/analysis.h"
#include "lynface/imaging.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/state_data.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

// A changed copy of a training picture: our eye search runs again on it, so
// its patches at our eyes show the placements the search makes on such
// pictures (dlib's centres are carried over).
struct Variant {
  enum Kind { kResize, kMirror, kBlur, kJpeg, kRotate } kind;
  double value;  // factor, -, sigma in pixels, quality, degrees
};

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
  int ours_copies = -1;      // jitter copies at our eyes (-1: --jitter-copies)
  // Copies at points between our eyes and dlib's centres (each eye at its
  // own uniform share of the way), where both are known.
  int between_copies = 0;
  double scale_jitter = 0;   // jitter copies also scale the eye pair by [1-F, 1+F]
  int folds = 0;             // >= 2: floor and scale by cross-validation
  // Which held-out decision 16000 is placed on in the cross-validation: the
  // per-eye one at its best balanced accuracy (eye), the per-face one (both
  // eyes at or above) at its best balanced accuracy (face) or at its best
  // accuracy (face-accuracy).
  std::string operating = "eye";
  // Training faces also from changed copies of the picture: resized by
  // each --resize factor (dlib's centres scaled), then the --variants.
  std::vector<Variant> variants;
  int variant_copies = -1;        // jitter copies at our eyes on a copy (-1: --ours-copies)
  bool variants_closed = false;   // copies of closed faces only
  bool helen = true;
  // Open faces of other sets (lfw, genki; their training split only, every
  // N-th picture), at dlib's centres and at our eyes with wild_copies jitter
  // copies; training only, in every fold.
  std::string wild_sets;
  int wild_every = 1, wild_copies = 0;
  int max_items = 0;
  double max_confidence = 1.5;
  double smoothing = 0.03;
  double open_weight = 0.5;  // share of the boosting's first weight on the open eyes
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

// Held-out faces (patches in left, right pairs): blink code 3 and wink
// codes under the runtime's rules. Counts add up over folds.
struct FaceFigures {
  size_t no = 0, nc = 0, oe = 0, ce = 0, ow = 0, cw = 0, cb = 0, ob = 0, ow3 = 0;
  double eyeBalanced = 0, openWink0 = 0, closedWink3 = 0, closedBlink3 = 0, openBlinkNot3 = 0;
  double Criterion() const { return (eyeBalanced + openWink0 + closedWink3) / 3; }
  // Per face: closed faces with both eyes closed, open faces without.
  double Accuracy() const { return no + nc ? (double)(cb + ob) / (no + nc) : 0; }
  double FaceBalanced() const { return (closedBlink3 + openBlinkNot3) / 2; }
  // The criterion with the figure of the decision 16000 was placed on
  // instead of the eyes' balanced accuracy.
  double Criterion(const std::string& operating) const {
    const double first = operating == "face"            ? FaceBalanced()
                         : operating == "face-accuracy" ? Accuracy()
                                                        : eyeBalanced;
    return (first + openWink0 + closedWink3) / 3;
  }
  void Shares() {
    const double o = std::max<size_t>(no, 1), c = std::max<size_t>(nc, 1);
    eyeBalanced = (oe / (2 * o) + ce / (2 * c)) / 2;
    openWink0 = ow / o;
    closedWink3 = cw / c;
    closedBlink3 = cb / c;
    openBlinkNot3 = ob / o;
  }
  void Add(const FaceFigures& f) {
    no += f.no, nc += f.nc, oe += f.oe, ce += f.ce, ow += f.ow, cw += f.cw, cb += f.cb, ob += f.ob;
    ow3 += f.ow3;
    Shares();
  }
};
FaceFigures Figures(const IntStage& st, const SampleSet& open, const SampleSet& closed) {
  FaceFigures f;
  for (int cls = 0; cls < 2; ++cls) {
    const SampleSet& s = cls ? closed : open;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      int l = (int)st.Sum(s, i), r = (int)st.Sum(s, i + 1);
      int w = bd_winkFromScores(l, r);
      bool both = l >= g_BDThreshold && r >= g_BDThreshold;
      if (cls) f.ce += (l >= g_BDThreshold) + (r >= g_BDThreshold), f.cw += w == 3, f.cb += both;
      else
        f.oe += (l < g_BDThreshold) + (r < g_BDThreshold), f.ow += w == 0, f.ob += !both,
            f.ow3 += w == 3;
    }
  }
  f.no = open.size() / 2, f.nc = closed.size() / 2;
  f.Shares();
  return f;
}

// Fold of a subject key for cross-validation (a hash of its own, so folds
// cut across the fixed splits' buckets).
int FoldOfKey(const std::string& key, int folds) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  h = (h ^ 0x9e37u) * 1099511628211ull;
  h ^= h >> 31;
  return (int)(h % (uint64_t)folds);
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

// Where a face goes in one training run.
enum Role { kRoleUnused = -1, kRoleTrain = 0, kRoleHeld = 1 };

// Eyes of one face: dlib's centres and our search's.
struct FaceEyes {
  bool loaded = false, dlib = false, ours = false;
  PointF dl, dr, ol, or_;
  std::vector<FaceEyes> variants;  // per changed copy (training faces)
};

// The eyes of a face: dlib's centres where given (usable 4 pixels apart and
// more) and our eye search's, started near their midpoint.
FaceEyes EyesOfFace(const Gray& g, const PointF* dl, const PointF* dr) {
  FaceEyes e;
  e.loaded = true;
  PointF near{-1, -1};
  if (dl) {
    e.dl = *dl, e.dr = *dr;
    near = PointF{(e.dl.x + e.dr.x) / 2, (e.dl.y + e.dr.y) / 2};
    e.dlib = e.dr.x - e.dl.x >= 4;
  }
  e.ours = OurEyes(g, near, &e.ol, &e.or_) && e.or_.x - e.ol.x >= 4;
  return e;
}

// The picture resized by f (area average when smaller, bilinear when larger).
Gray Resized(const Gray& g, double f) {
  Gray out;
  out.w = std::max(1, (int)std::lround(g.w * f));
  out.h = std::max(1, (int)std::lround(g.h * f));
  out.px.resize((size_t)out.w * out.h);
  cv::Mat src(g.h, g.w, CV_8UC1, const_cast<uint8_t*>(g.px.data()));
  cv::Mat dst(out.h, out.w, CV_8UC1, out.px.data());
  cv::resize(src, dst, dst.size(), 0, 0, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}
PointF ScaledPoint(PointF p, double fx, double fy) {
  return PointF{(p.x + 0.5) * fx - 0.5, (p.y + 0.5) * fy - 0.5};
}

// The changed copy of a picture and the map of its points (left and right
// eye in, left and right eye of the copy out).
Gray VariantPicture(const Gray& g, const Variant& v) {
  cv::Mat src(g.h, g.w, CV_8UC1, const_cast<uint8_t*>(g.px.data()));
  Gray out;
  switch (v.kind) {
    case Variant::kResize: return Resized(g, v.value);
    case Variant::kMirror:
      out = g;
      FlipX(g.px.data(), g.w, g.h, out.px.data());
      return out;
    case Variant::kBlur: {
      out = g;
      cv::Mat dst(out.h, out.w, CV_8UC1, out.px.data());
      cv::GaussianBlur(src, dst, cv::Size(0, 0), v.value, v.value, cv::BORDER_REPLICATE);
      return out;
    }
    case Variant::kJpeg: {
      std::vector<uint8_t> buf;
      cv::imencode(".jpg", src, buf, {cv::IMWRITE_JPEG_QUALITY, (int)v.value});
      cv::Mat dec = cv::imdecode(buf, cv::IMREAD_GRAYSCALE);
      out = g;
      if (dec.rows == g.h && dec.cols == g.w && dec.isContinuous())
        std::memcpy(out.px.data(), dec.data, out.px.size());
      return out;
    }
    case Variant::kRotate: {
      out = g;
      cv::Mat dst(out.h, out.w, CV_8UC1, out.px.data());
      cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((g.w - 1) / 2.f, (g.h - 1) / 2.f), v.value, 1);
      cv::warpAffine(src, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      return out;
    }
  }
  return g;
}
void VariantPoints(const Gray& g, const Gray& vg, const Variant& v, PointF* l, PointF* r) {
  switch (v.kind) {
    case Variant::kResize:
      *l = ScaledPoint(*l, (double)vg.w / g.w, (double)vg.h / g.h);
      *r = ScaledPoint(*r, (double)vg.w / g.w, (double)vg.h / g.h);
      return;
    case Variant::kMirror: {
      const PointF nl{g.w - 1 - r->x, r->y}, nr{g.w - 1 - l->x, l->y};
      *l = nl, *r = nr;
      return;
    }
    case Variant::kRotate: {
      // cv::getRotationMatrix2D turns counter-clockwise for positive angles
      // (y down): x' = c (x - cx) + s (y - cy) + cx, y' = -s (x - cx) + c (y - cy) + cy.
      const double a = v.value * M_PI / 180, c = std::cos(a), sn = std::sin(a);
      const double cx = (g.w - 1) / 2.0, cy = (g.h - 1) / 2.0;
      auto f = [&](PointF p) {
        return PointF{c * (p.x - cx) + sn * (p.y - cy) + cx, -sn * (p.x - cx) + c * (p.y - cy) + cy};
      };
      PointF nl = f(*l), nr = f(*r);
      if (nl.x > nr.x) std::swap(nl, nr);
      *l = nl, *r = nr;
      return;
    }
    default: return;
  }
}

// The patches of one run. Held-out faces are cut once, in (left, right)
// pairs, at dlib's centres ([0]) and at our eyes ([1]), each with the index
// of its face.
struct PatchSets {
  SampleSet trOpen{kBdPatchW, kBdPatchH}, trClosed{kBdPatchW, kBdPatchH};
  SampleSet heldOpen[2] = {SampleSet(kBdPatchW, kBdPatchH), SampleSet(kBdPatchW, kBdPatchH)};
  SampleSet heldClosed[2] = {SampleSet(kBdPatchW, kBdPatchH), SampleSet(kBdPatchW, kBdPatchH)};
  std::vector<size_t> heldItem[2][2];  // [source][closed]
  size_t faces[2][2] = {{0, 0}, {0, 0}};  // [role][closed]
  size_t helenFaces = 0, wildFaces = 0, dlibEyes = 0, ourEyes = 0, offsets[2] = {0, 0};
};

// Open faces of other sets (training only).
struct WildFaces {
  std::vector<StateItem> items;
  std::vector<FaceEyes> eyes;
};

PatchSets BuildSets(const Args& a, const std::vector<StateItem>& items,
                    const std::vector<FaceEyes>& fe, const std::vector<int>& role,
                    const WildFaces& wild, Rng* rng) {
  PatchSets s;
  // Training faces: 1 + copies patches per eye (the copies jittered).
  auto addTraining = [&](const Gray& g, const std::vector<uint8_t>& mir, PointF l, PointF r,
                         bool closed, int copies) {
    SampleSet* set = closed ? &s.trClosed : &s.trOpen;
    const double d = std::hypot(r.x - l.x, r.y - l.y);
    uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
    for (int k = 0; k <= copies; ++k) {
      PointF L = l, R = r;
      if (k) {
        L.x += rng->Uniform(-a.jitter, a.jitter) * d, L.y += rng->Uniform(-a.jitter, a.jitter) * d;
        R.x += rng->Uniform(-a.jitter, a.jitter) * d, R.y += rng->Uniform(-a.jitter, a.jitter) * d;
        if (a.scale_jitter > 0) {
          const double f = rng->Uniform(1 - a.scale_jitter, 1 + a.scale_jitter);
          const PointF m{(L.x + R.x) / 2, (L.y + R.y) / 2};
          L = PointF{m.x + (L.x - m.x) * f, m.y + (L.y - m.y) * f};
          R = PointF{m.x + (R.x - m.x) * f, m.y + (R.y - m.y) * f};
        }
      }
      CutPatches(g, mir, (int)std::lround(L.x), (int)std::lround(L.y), (int)std::lround(R.x),
                 (int)std::lround(R.y), pl, pr);
      AddPatch(set, pl);
      AddPatch(set, pr);
    }
  };
  auto addHeld = [&](const Gray& g, const std::vector<uint8_t>& mir, PointF l, PointF r,
                     bool closed, int src, size_t item) {
    uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
    CutPatches(g, mir, (int)std::lround(l.x), (int)std::lround(l.y), (int)std::lround(r.x),
               (int)std::lround(r.y), pl, pr);
    SampleSet* set = closed ? &s.heldClosed[src] : &s.heldOpen[src];
    AddPatch(set, pl);
    AddPatch(set, pr);
    s.heldItem[src][closed].push_back(item);
  };
  // Our search's errors on the training faces, per class: both eyes' offsets
  // from dlib's centres in units of dlib's eye distance, along the eye line
  // and across it.
  struct Offset { double la, lc, ra, rc; };
  std::vector<Offset> offsets[2];
  for (size_t i = 0; i < items.size(); ++i) {
    const FaceEyes& e = fe[i];
    if (role[i] != kRoleTrain || !e.dlib || !e.ours) continue;
    const double ux = e.dr.x - e.dl.x, uy = e.dr.y - e.dl.y, d2 = ux * ux + uy * uy;
    auto along = [&](PointF p, PointF q) { return ((p.x - q.x) * ux + (p.y - q.y) * uy) / d2; };
    auto across = [&](PointF p, PointF q) { return ((p.y - q.y) * ux - (p.x - q.x) * uy) / d2; };
    Offset o{along(e.ol, e.dl), across(e.ol, e.dl), along(e.or_, e.dr), across(e.or_, e.dr)};
    if (std::hypot(o.la, o.lc) > a.max_offset || std::hypot(o.ra, o.rc) > a.max_offset) continue;
    offsets[items[i].label == 1].push_back(o);
  }
  s.offsets[0] = offsets[0].size(), s.offsets[1] = offsets[1].size();
  const int oursCopies = a.ours_copies >= 0 ? a.ours_copies : a.jitter_copies;
  const int variantCopies = a.variant_copies >= 0 ? a.variant_copies : oursCopies;
  for (size_t i = 0; i < items.size(); ++i) {
    const FaceEyes& e = fe[i];
    if (!e.loaded) continue;
    const bool closed = items[i].label == 1;
    s.dlibEyes += e.dlib, s.ourEyes += e.ours;
    if (role[i] == kRoleUnused) continue;
    Gray g;
    if (!LoadStatePicture(items[i], &g)) continue;
    std::vector<uint8_t> mir(g.px.size());
    FlipX(g.px.data(), g.w, g.h, mir.data());
    if (role[i] == kRoleHeld) {
      if (e.dlib) addHeld(g, mir, e.dl, e.dr, closed, 0, i);
      if (e.ours) addHeld(g, mir, e.ol, e.or_, closed, 1, i);
    } else {
      if (e.dlib) {
        addTraining(g, mir, e.dl, e.dr, closed, a.jitter_copies);
        const std::vector<Offset>& os = offsets[closed];
        if (!os.empty()) {
          const double ux = e.dr.x - e.dl.x, uy = e.dr.y - e.dl.y;
          uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
          SampleSet* set = closed ? &s.trClosed : &s.trOpen;
          for (int k = 0; k < a.offset_copies; ++k) {
            const Offset& o = os[rng->Below(os.size())];
            PointF L{e.dl.x + o.la * ux - o.lc * uy, e.dl.y + o.la * uy + o.lc * ux};
            PointF R{e.dr.x + o.ra * ux - o.rc * uy, e.dr.y + o.ra * uy + o.rc * ux};
            CutPatches(g, mir, (int)std::lround(L.x), (int)std::lround(L.y),
                       (int)std::lround(R.x), (int)std::lround(R.y), pl, pr);
            AddPatch(set, pl);
            AddPatch(set, pr);
          }
        }
      }
      if (e.ours) addTraining(g, mir, e.ol, e.or_, closed, oursCopies);
      if (e.ours && e.dlib && a.between_copies > 0) {
        uint8_t pl[kBdPatchW * kBdPatchH], pr[kBdPatchW * kBdPatchH];
        SampleSet* set = closed ? &s.trClosed : &s.trOpen;
        for (int k = 0; k < a.between_copies; ++k) {
          const double tl = rng->Uniform(0, 1), tr = rng->Uniform(0, 1);
          const PointF L{e.ol.x + tl * (e.dl.x - e.ol.x), e.ol.y + tl * (e.dl.y - e.ol.y)};
          const PointF R{e.or_.x + tr * (e.dr.x - e.or_.x), e.or_.y + tr * (e.dr.y - e.or_.y)};
          CutPatches(g, mir, (int)std::lround(L.x), (int)std::lround(L.y), (int)std::lround(R.x),
                     (int)std::lround(R.y), pl, pr);
          AddPatch(set, pl);
          AddPatch(set, pr);
        }
      }
      for (size_t k = 0; k < a.variants.size() && k < e.variants.size(); ++k) {
        const FaceEyes& r = e.variants[k];
        if (!r.dlib && !r.ours) continue;
        if (a.variants_closed && !closed) continue;
        Gray rg = VariantPicture(g, a.variants[k]);
        std::vector<uint8_t> rmir(rg.px.size());
        FlipX(rg.px.data(), rg.w, rg.h, rmir.data());
        if (r.dlib) addTraining(rg, rmir, r.dl, r.dr, closed, a.jitter_copies);
        if (r.ours) addTraining(rg, rmir, r.ol, r.or_, closed, variantCopies);
      }
    }
    s.faces[role[i]][closed] += e.dlib || e.ours;
  }
  if (a.helen) {
    for (const PictureFaces& p : LoadHelen(a.datasets, "train")) {
      Gray g;
      if (!LoadGray(p.path, &g)) continue;
      std::vector<uint8_t> mir(g.px.size());
      FlipX(g.px.data(), g.w, g.h, mir.data());
      for (const FaceRecord& f : p.faces)
        if (f.has_eyes) {
          addTraining(g, mir, f.left, f.right, false, a.jitter_copies);
          ++s.helenFaces;
        }
    }
  }
  for (size_t i = 0; i < wild.items.size(); ++i) {
    const FaceEyes& e = wild.eyes[i];
    if (!e.dlib && !e.ours) continue;
    Gray g;
    if (!LoadStatePicture(wild.items[i], &g)) continue;
    std::vector<uint8_t> mir(g.px.size());
    FlipX(g.px.data(), g.w, g.h, mir.data());
    if (e.dlib) addTraining(g, mir, e.dl, e.dr, false, a.jitter_copies);
    if (e.ours) addTraining(g, mir, e.ol, e.or_, false, a.wild_copies);
    ++s.wildFaces;
  }
  return s;
}

// The real sums of a fold's held-out patches at our eyes, open labelled 1
// (below the threshold): per eye, or per face the lower of its two sums
// (closed when both reach the threshold).
void AppendHeldSums(const RealStage& st, const PatchSets& sets, bool per_face,
                    std::vector<std::pair<double, int>>* v) {
  for (int cls = 0; cls < 2; ++cls) {
    const SampleSet& s = cls ? sets.heldClosed[1] : sets.heldOpen[1];
    if (per_face)
      for (size_t i = 0; i + 1 < s.size(); i += 2)
        v->push_back({std::min(st.Sum(s, i), st.Sum(s, i + 1)), !cls});
    else
      for (size_t i = 0; i < s.size(); ++i) v->push_back({st.Sum(s, i), !cls});
  }
}

// The real threshold of an --operating reading on such sums.
double OperatingThreshold(const std::string& operating, std::vector<std::pair<double, int>> v) {
  return operating == "face-accuracy" ? AccurateRealThreshold(std::move(v))
                                      : BalancedRealThreshold(std::move(v));
}

void PrintSets(const Args& a, const PatchSets& s, const char* held) {
  if (a.offset_copies > 0)
    std::printf("our search's offsets from dlib's centres (training faces within %.2f): open %zu, "
                "closed %zu\n",
                a.max_offset, s.offsets[0], s.offsets[1]);
  std::printf("faces (open / closed): training %zu / %zu, %s %zu / %zu; HELEN train open faces "
              "%zu; eye pairs of every face: dlib %zu, our detector %zu\n",
              s.faces[0][0], s.faces[0][1], held, s.faces[1][0], s.faces[1][1], s.helenFaces,
              s.dlibEyes, s.ourEyes);
  if (s.wildFaces) std::printf("open faces of %s: %zu\n", a.wild_sets.c_str(), s.wildFaces);
  std::printf("patches: training %zu open, %zu closed; held out (dlib's centres, ours) %zu + %zu "
              "open, %zu + %zu closed\n",
              s.trOpen.size(), s.trClosed.size(), s.heldOpen[0].size(), s.heldOpen[1].size(),
              s.heldClosed[0].size(), s.heldClosed[1].size());
  std::fflush(stdout);
}

// Writes the table, checks that the library reads it back and prints its
// digest and the input tables'.
int Finish(const Args& a, const IntStage& st, double floorQ, double scale, double keepPos,
           double passNeg) {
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
    r << "floor " << floorQ << "\nscale " << scale;
    if (keepPos >= 0)
      r << "\nvalidation open kept " << keepPos << "\nvalidation closed taken as open " << passNeg;
    r << "\nface cascade sha256 " << FaceTableSha256() << "\neye cascade sha256 "
      << EyeTableSha256() << "\n";
  }
  return 0;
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
    else if (k == "--ours-copies") a.ours_copies = std::atoi(val().c_str());
    else if (k == "--between-copies") a.between_copies = std::atoi(val().c_str());
    else if (k == "--scale-jitter") a.scale_jitter = std::atof(val().c_str());
    else if (k == "--folds") a.folds = std::atoi(val().c_str());
    else if (k == "--operating") {
      a.operating = val();
      if (a.operating != "eye" && a.operating != "face" && a.operating != "face-accuracy") {
        std::fprintf(stderr, "--operating: eye, face or face-accuracy\n");
        return 2;
      }
    }
    else if (k == "--resize" || k == "--variants") {
      // --resize F,F...; --variants mirror,blur:S,jpeg:Q,rotate:DEG,resize:F...
      std::string v = val();
      for (size_t at = 0; at < v.size();) {
        size_t c = v.find(',', at);
        if (c == std::string::npos) c = v.size();
        std::string w = v.substr(at, c - at);
        at = c + 1;
        if (k == "--resize") w = "resize:" + w;
        const size_t colon = w.find(':');
        const std::string kind = w.substr(0, colon);
        const double f = colon == std::string::npos ? 0 : std::atof(w.substr(colon + 1).c_str());
        Variant var{Variant::kMirror, f};
        bool ok = true;
        if (kind == "resize") var.kind = Variant::kResize, ok = f >= 0.2 && f <= 4;
        else if (kind == "mirror") ok = colon == std::string::npos;
        else if (kind == "blur") var.kind = Variant::kBlur, ok = f > 0 && f <= 10;
        else if (kind == "jpeg") var.kind = Variant::kJpeg, ok = f >= 1 && f <= 100;
        else if (kind == "rotate") var.kind = Variant::kRotate, ok = std::fabs(f) <= 45;
        else ok = false;
        if (!ok) {
          std::fprintf(stderr, "%s: bad copy '%s' (resize factors 0.2..4, mirror, blur:SIGMA "
                       "0..10, jpeg:QUALITY 1..100, rotate:DEGREES -45..45)\n", k.c_str(), w.c_str());
          return 2;
        }
        a.variants.push_back(var);
      }
    }
    else if (k == "--variant-copies") a.variant_copies = std::atoi(val().c_str());
    else if (k == "--variants-closed") a.variants_closed = true;
    else if (k == "--no-helen") a.helen = false;
    else if (k == "--open-sets") a.wild_sets = val();
    else if (k == "--open-sets-every") a.wild_every = std::max(1, std::atoi(val().c_str()));
    else if (k == "--open-sets-copies") a.wild_copies = std::atoi(val().c_str());
    else if (k == "--max-items") a.max_items = std::atoi(val().c_str());
    else if (k == "--max-confidence") a.max_confidence = std::atof(val().c_str());
    else if (k == "--smoothing") a.smoothing = std::atof(val().c_str());
    else if (k == "--open-weight") {
      a.open_weight = std::atof(val().c_str());
      if (!(a.open_weight > 0 && a.open_weight < 1)) {
        std::fprintf(stderr, "--open-weight: within 0..1\n");
        return 2;
      }
    }
    else if (k == "--floor") a.floors = {std::atof(val().c_str())};
    else {
      std::fprintf(stderr,
                   "usage: lynface_train_closed_eyes [--out FILE] [--report FILE] [--threads N] "
                   "[--seed N]\n  [--jitter-copies N] [--jitter F] [--ours-copies N] [--scale-jitter F]\n"
                   "  [--between-copies N]\n"
                   "  [--offset-copies N] [--max-offset F] [--resize F,F...] [--folds K]\n"
                   "  [--variants mirror,blur:S,jpeg:Q,rotate:DEG,resize:F...] [--variant-copies N]\n"
                   "  [--variants-closed] [--operating eye|face|face-accuracy]\n"
                   "  [--no-helen] [--open-sets lfw,genki] [--open-sets-every N] [--open-sets-copies N]\n"
                   "  [--max-items N]\n"
                   "  [--max-confidence F] [--smoothing F] [--open-weight F] [--floor Q (else chosen)]\n"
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

  // Eyes of every face: dlib's centres and our search's.
  std::vector<FaceEyes> fe(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    Gray g;
    if (!LoadStatePicture(items[i], &g)) continue;
    PointF dl, dr;
    if (pts[i].found) EyesOf(pts[i], &dl, &dr);
    FaceEyes& e = fe[i];
    e = EyesOfFace(g, pts[i].found ? &dl : nullptr, &dr);
    if (items[i].split == kSplitTest) continue;
    for (const Variant& v : a.variants) {
      if (a.variants_closed && items[i].label != 1) {
        FaceEyes none;
        none.loaded = true;
        e.variants.push_back(none);
        continue;
      }
      Gray rg = VariantPicture(g, v);
      PointF vl = e.dl, vr = e.dr;
      if (e.dlib) VariantPoints(g, rg, v, &vl, &vr);
      e.variants.push_back(EyesOfFace(rg, e.dlib ? &vl : nullptr, &vr));
    }
  }

  // Open faces of other sets: their training split (the expression tools
  // measure the rest), dlib's centres and our eyes.
  WildFaces wild;
  if (!a.wild_sets.empty()) {
    DlibEyeMap dl;
    AddDlibEyesOfSets(a.datasets, a.wild_sets, a.cache, a.threads, &dl);
    size_t n = 0;
    for (const StateItem& it : ListExpressionItems(a.datasets, a.wild_sets)) {
      if (it.split != kSplitTrain || it.set == "ck48" || n++ % a.wild_every) continue;
      Gray g;
      if (!LoadStatePicture(it, &g)) continue;
      auto d = dl.find(it.path);
      PointF l, r;
      if (d != dl.end()) l = StatePoint(it, d->second.first), r = StatePoint(it, d->second.second);
      wild.items.push_back(it);
      wild.eyes.push_back(EyesOfFace(g, d != dl.end() ? &l : nullptr, &r));
    }
  }

  BoostOptions opt;
  opt.threads = a.threads;
  opt.max_confidence = a.max_confidence;
  opt.smoothing = a.smoothing;
  opt.positive_weight = a.open_weight;
  const int64_t T = config.thresholds[0];

  if (a.folds < 2) {
    // Training faces train, validation faces choose the floor and the scale.
    std::vector<int> role(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      role[i] = items[i].split == kSplitTrain ? kRoleTrain
                : items[i].split == kSplitValidation ? kRoleHeld : kRoleUnused;
    Rng rng(a.seed);
    PatchSets s = BuildSets(a, items, fe, role, wild, &rng);
    PrintSets(a, s, "validation");
    // Validation: dlib's centres and ours (pairs stay pairs).
    SampleSet vOpen = s.heldOpen[0], vClosed = s.heldClosed[0];
    vOpen.Append(s.heldOpen[1]);
    vClosed.Append(s.heldClosed[1]);
    RealStage real0 =
        TrainStage(config, s.trOpen, s.trClosed, kBdFeatures, ForcedForStage(config, 0), opt);
    // The floor quantile: best mean of per-eye balanced accuracy at 16000 and
    // the wink rule's answers on open (0) and closed (3) validation faces.
    QuantizeReport qr;
    IntStage st;
    double bestCrit = -1, floorQ = 0;
    for (double q : a.floors) {
      RealStage real = FloorStage(real0, s.trOpen, q);
      QuantizeReport r;
      IntStage cand = QuantizeStageBalanced(config, real, T, vOpen, vClosed, &r);
      FaceFigures f = Figures(cand, vOpen, vClosed);
      std::printf("floor %.2f: scale %.3f, validation eyes balanced %.4f; faces: open wink 0 %.4f, "
                  "closed wink 3 %.4f, closed blink 3 %.4f, open blink not 3 %.4f; %d entries "
                  "clipped\n",
                  q, r.scale, f.eyeBalanced, f.openWink0, f.closedWink3, f.closedBlink3,
                  f.openBlinkNot3, r.clipped_entries);
      if (f.Criterion() > bestCrit) bestCrit = f.Criterion(), st = cand, qr = r, floorQ = q;
    }
    std::printf("floor chosen: %.2f\n", floorQ);
    double trKeep = PassRate(st, s.trOpen), trPass = PassRate(st, s.trClosed);
    std::printf("scale %.4f; validation: open kept %.4f, closed taken as open %.4f (balanced %.4f); "
                "training: open kept %.4f, closed taken as open %.4f; %d entries clipped\n",
                qr.scale, qr.keep_pos, qr.pass_neg, (qr.keep_pos + 1 - qr.pass_neg) / 2, trKeep,
                trPass, qr.clipped_entries);
    return Finish(a, st, floorQ, qr.scale, qr.keep_pos, qr.pass_neg);
  }

  // Cross-validation over the training and validation faces: each fold of
  // subjects is held out once; its faces at our eye search's positions (what
  // the engine feeds) score the fold's stage.
  struct Fold {
    std::vector<RealStage> stages;  // per floor
    PatchSets sets;
  };
  std::vector<Fold> folds(a.folds);
  for (int f = 0; f < a.folds; ++f) {
    std::vector<int> role(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      role[i] = items[i].split == kSplitTest ? kRoleUnused
                : FoldOfKey(items[i].subject, a.folds) == f ? kRoleHeld : kRoleTrain;
    Rng rng(a.seed + 1000003ull * (uint64_t)(f + 1));
    folds[f].sets = BuildSets(a, items, fe, role, wild, &rng);
    char what[64];
    std::snprintf(what, sizeof what, "fold %d of %d, held out", f + 1, a.folds);
    PrintSets(a, folds[f].sets, what);
    RealStage real0 = TrainStage(config, folds[f].sets.trOpen, folds[f].sets.trClosed,
                                 kBdFeatures, ForcedForStage(config, 0), opt);
    for (double q : a.floors) folds[f].stages.push_back(FloorStage(real0, folds[f].sets.trOpen, q));
    // The training patches are not needed any more.
    folds[f].sets.trOpen = SampleSet(kBdPatchW, kBdPatchH);
    folds[f].sets.trClosed = SampleSet(kBdPatchW, kBdPatchH);
  }
  // For each floor: the real threshold that separates the held-out eyes
  // (ours, all folds) at the best balanced accuracy, then every fold's stage
  // quantised so that 16000 falls on it.
  double bestCrit = -1, floorQ = 0, realT = 0;
  size_t bestQ = 0;
  for (size_t qi = 0; qi < a.floors.size(); ++qi) {
    std::vector<std::pair<double, int>> v, vf;
    for (const Fold& fd : folds) {
      AppendHeldSums(fd.stages[qi], fd.sets, false, &v);
      AppendHeldSums(fd.stages[qi], fd.sets, true, &vf);
    }
    const double tEye = OperatingThreshold("eye", std::move(v));
    const double tFace = OperatingThreshold("face", vf);
    const double tFaceAcc = OperatingThreshold("face-accuracy", std::move(vf));
    const double t = a.operating == "face" ? tFace : a.operating == "face-accuracy" ? tFaceAcc : tEye;
    if (a.operating != "eye")
      std::printf("floor %.2f: real thresholds eyes balanced %.4f, faces balanced %.4f, faces "
                  "accurate %.4f\n",
                  a.floors[qi], tEye, tFace, tFaceAcc);
    FaceFigures ours, dlib;
    size_t at13[2] = {0, 0}, at14[2] = {0, 0}, eyes[2] = {0, 0};
    for (const Fold& fd : folds) {
      const RealStage& real = fd.stages[qi];
      IntStage st = QuantizeStageWithScale(config, real, T, ScaleForRealThreshold(config, real, T, t), nullptr);
      ours.Add(Figures(st, fd.sets.heldOpen[1], fd.sets.heldClosed[1]));
      dlib.Add(Figures(st, fd.sets.heldOpen[0], fd.sets.heldClosed[0]));
      for (int cls = 0; cls < 2; ++cls) {
        const SampleSet& s = cls ? fd.sets.heldClosed[1] : fd.sets.heldOpen[1];
        for (size_t i = 0; i < s.size(); ++i) {
          const int64_t sum = st.Sum(s, i);
          ++eyes[cls], at13[cls] += sum >= 13000, at14[cls] += sum >= 14000;
        }
      }
    }
    std::printf("floor %.2f: real threshold %.4f; held-out faces, our eyes: accuracy %.4f (closed "
                "found %.4f, open kept %.4f), eyes balanced %.4f, open wink 0 %.4f, closed wink 3 "
                "%.4f, criterion %.4f; dlib's centres: accuracy %.4f; at or above 13000: closed "
                "%.3f open %.3f, 14000: closed %.3f open %.3f\n",
                a.floors[qi], t, ours.Accuracy(), ours.closedBlink3, ours.openBlinkNot3,
                ours.eyeBalanced, ours.openWink0, ours.closedWink3, ours.Criterion(a.operating),
                dlib.Accuracy(), (double)at13[1] / std::max<size_t>(eyes[1], 1),
                (double)at13[0] / std::max<size_t>(eyes[0], 1),
                (double)at14[1] / std::max<size_t>(eyes[1], 1),
                (double)at14[0] / std::max<size_t>(eyes[0], 1));
    std::printf("floor %.2f: faces balanced %.4f (our eyes), wink rule on open faces 0 / 1-2 / 3: "
                "%.4f / %.4f / %.4f\n",
                a.floors[qi], ours.FaceBalanced(), ours.openWink0,
                (double)(ours.no - ours.ow - ours.ow3) / std::max<size_t>(ours.no, 1),
                (double)ours.ow3 / std::max<size_t>(ours.no, 1));
    if (ours.Criterion(a.operating) > bestCrit) bestCrit = ours.Criterion(a.operating), floorQ = a.floors[qi], realT = t, bestQ = qi;
  }
  std::printf("floor chosen: %.2f (real threshold %.4f)\n", floorQ, realT);
  // The same reading with each fold's threshold taken from the other folds'
  // held-out faces only (the figure above chooses and measures on the same
  // faces).
  {
    FaceFigures nested;
    for (size_t f = 0; f < folds.size(); ++f) {
      std::vector<std::pair<double, int>> v;
      for (size_t g = 0; g < folds.size(); ++g)
        if (g != f) AppendHeldSums(folds[g].stages[bestQ], folds[g].sets, a.operating != "eye", &v);
      const double t = OperatingThreshold(a.operating, std::move(v));
      const RealStage& real = folds[f].stages[bestQ];
      IntStage st = QuantizeStageWithScale(config, real, T, ScaleForRealThreshold(config, real, T, t), nullptr);
      nested.Add(Figures(st, folds[f].sets.heldOpen[1], folds[f].sets.heldClosed[1]));
    }
    std::printf("threshold of each fold from the other folds: accuracy %.4f (closed found %.4f, open "
                "kept %.4f), open wink 0 %.4f, closed wink 3 %.4f\n",
                nested.Accuracy(), nested.closedBlink3, nested.openBlinkNot3, nested.openWink0,
                nested.closedWink3);
  }
  // The held-out misses at the chosen floor, by what went wrong.
  {
    size_t closedN = 0, closedOne = 0, closedNone = 0, openN = 0, openBoth = 0;
    const char* offBins[5] = {"< 0.05", "0.05-0.10", "0.10-0.20", ">= 0.20", "no dlib"};
    size_t offN[2][5] = {}, offHit[2][5] = {};
    const char* sizeBins[3] = {"< 20 px", "20-40 px", ">= 40 px"};
    size_t sizeN[2][3] = {}, sizeHit[2][3] = {};
    for (const Fold& fd : folds) {
      const RealStage& real = fd.stages[bestQ];
      IntStage st =
          QuantizeStageWithScale(config, real, T, ScaleForRealThreshold(config, real, T, realT), nullptr);
      for (int cls = 0; cls < 2; ++cls) {
        const SampleSet& s = cls ? fd.sets.heldClosed[1] : fd.sets.heldOpen[1];
        const std::vector<size_t>& who = fd.sets.heldItem[1][cls];
        for (size_t k = 0; k + 1 < s.size(); k += 2) {
          const int64_t l = st.Sum(s, k), r = st.Sum(s, k + 1);
          const int n = (l >= g_BDThreshold) + (r >= g_BDThreshold);
          const bool hit = cls ? n == 2 : n < 2;
          if (cls) ++closedN, closedOne += n == 1, closedNone += n == 0;
          else ++openN, openBoth += n == 2;
          const FaceEyes& e = fe[who[k / 2]];
          int ob = 4;
          double d = std::hypot(e.or_.x - e.ol.x, e.or_.y - e.ol.y);
          if (e.dlib) {
            d = std::hypot(e.dr.x - e.dl.x, e.dr.y - e.dl.y);
            const double off = std::max(std::hypot(e.ol.x - e.dl.x, e.ol.y - e.dl.y),
                                        std::hypot(e.or_.x - e.dr.x, e.or_.y - e.dr.y)) / d;
            ob = off < 0.05 ? 0 : off < 0.1 ? 1 : off < 0.2 ? 2 : 3;
          }
          ++offN[cls][ob], offHit[cls][ob] += hit;
          const int sb = d < 20 ? 0 : d < 40 ? 1 : 2;
          ++sizeN[cls][sb], sizeHit[cls][sb] += hit;
        }
      }
    }
    std::printf("held-out misses: closed faces %zu, one eye below 16000 %zu, both below %zu; open "
                "faces %zu, both at or above %zu\n",
                closedN, closedOne, closedNone, openN, openBoth);
    for (int b = 0; b < 5; ++b)
      std::printf("  our eyes off dlib's by %s of the eye distance: closed %zu of %zu right, open "
                  "%zu of %zu\n",
                  offBins[b], offHit[1][b], offN[1][b], offHit[0][b], offN[0][b]);
    for (int b = 0; b < 3; ++b)
      std::printf("  eye distance %s: closed %zu of %zu right, open %zu of %zu\n", sizeBins[b],
                  sizeHit[1][b], sizeN[1][b], sizeHit[0][b], sizeN[0][b]);
  }
  folds.clear();

  // The table: every training and validation face, the chosen floor, the
  // scale that puts 16000 on the cross-validated real threshold.
  std::vector<int> role(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    role[i] = items[i].split == kSplitTest ? kRoleUnused : kRoleTrain;
  Rng rng(a.seed);
  PatchSets s = BuildSets(a, items, fe, role, wild, &rng);
  PrintSets(a, s, "none held out");
  RealStage real0 = TrainStage(config, s.trOpen, s.trClosed, kBdFeatures, ForcedForStage(config, 0), opt);
  RealStage real = FloorStage(real0, s.trOpen, floorQ);
  const double scale = ScaleForRealThreshold(config, real, T, realT);
  int clipped = 0;
  IntStage st = QuantizeStageWithScale(config, real, T, scale, &clipped);
  std::printf("scale %.4f; training: open kept %.4f, closed taken as open %.4f; %d entries "
              "clipped\n",
              scale, PassRate(st, s.trOpen), PassRate(st, s.trClosed), clipped);
  return Finish(a, st, floorQ, scale, -1, -1);
}

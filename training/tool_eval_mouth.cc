// Measures the mouth rectangle and the mouth corners on HELEN test and Web
// Faces dev, on faces boxed from the ground truth (square of twice the eye
// distance, eye centre 0.4 eye distances below its top) and, separately, by
// our face detector. The path is the one the four-direction detector takes:
// our eye search in the box, the eye-normalised face (caGetNormalizedBuffer),
// then caIF_RunMouthDetection (mouth rectangle, then corners). Also the mouth
// rectangle searched directly in the face box (caIF_RunMouthRectDetection).
//
//   mouth error  = |mouth centre - true centre| / true eye distance
//   corner error = larger of the two corner errors / true eye distance
//
// dlib's 68-point model is measured on the same faces (mouth centre = mean
// of points 48-67, corners = points 48 and 54, from dlib's own face box). A
// face without an answer counts as failed at every threshold and in the
// "none" share. Figures per eye-distance bin (< 20, 20-40, >= 40 pixels)
// follow each table.
//
// --bounds adds, on the ground-truth boxes' path, what the searches'
// geometry allows: the best point any scanned window reports (mouth; corners
// inside our mouth rectangle; corners inside the best of all scanned mouth
// windows), and the point of the cheapest accepted window before the hit
// averaging (how the table ranks); the bounds also on the face normalised
// from the annotated eyes (what our eye errors cost).
//
// --sets helen-train measures HELEN's training faces instead of its test
// faces (for choices made on training data).
//
//   lynface_eval_mouth [--mouth-table FILE] [--corner-table FILE] [--sets helen,webfaces]
//                      [--threads N] [--no-peers] [--limit N] [--bounds]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/mouth_scan.h"
#include "training/common/table_files.h"
#include "training/common/tool_options.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

const char* kBinNames[3] = {"eye distance < 20", "eye distance 20-40", "eye distance >= 40"};

int BinOf(double d) { return d < 20 ? 0 : d < 40 ? 1 : 2; }

// Shares of faces whose error is at most each threshold, and of faces without
// an answer; overall and per eye-distance bin.
struct Tally {
  explicit Tally(const char* n) : name(n) {}
  std::string name;
  struct Counts {
    size_t faces = 0, none = 0, e05 = 0, e10 = 0, e15 = 0, e25 = 0;
  } all, bin[3];
  double sx = 0, sy = 0;  // summed signed offsets / eye distance (found faces)
  double sx2 = 0, sy2 = 0;  // the right corner's (corner tallies; the left one's in sx, sy)
  double bsx[3] = {0, 0, 0}, bsy[3] = {0, 0, 0};  // per eye-distance bin
  size_t bn[3] = {0, 0, 0};
  void Offset(double dx, double dy, double eyeDist) {
    sx += dx / eyeDist;
    sy += dy / eyeDist;
    const int b = BinOf(eyeDist);
    bsx[b] += dx / eyeDist;
    bsy[b] += dy / eyeDist;
    ++bn[b];
  }
  void Offset2(double dx, double dy, double eyeDist) {
    sx2 += dx / eyeDist;
    sy2 += dy / eyeDist;
  }
  void Add(bool found, double err, double eyeDist) {
    for (Counts* c : {&all, &bin[BinOf(eyeDist)]}) {
      ++c->faces;
      if (!found) { ++c->none; continue; }
      c->e05 += err <= 0.05;
      c->e10 += err <= 0.10;
      c->e15 += err <= 0.15;
      c->e25 += err <= 0.25;
    }
  }
  static void Row(const std::string& name, const Counts& c) {
    auto pct = [&](size_t n) { return c.faces ? 100.0 * n / c.faces : 0.0; };
    std::printf("| %-46s | %6zu | %6.1f%% | %6.1f%% | %6.1f%% | %6.1f%% | %6.1f%% |\n", name.c_str(),
                c.faces, pct(c.e05), pct(c.e10), pct(c.e15), pct(c.e25), pct(c.none));
  }
};

void Header(const char* what) {
  std::printf("| %-46s | %6s | %7s | %7s | %7s | %7s | %7s |\n", what, "faces", "<=0.05", "<=0.10",
              "<=0.15", "<=0.25", "none");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(8, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str());
}

void PrintTables(const char* what, const std::vector<const Tally*>& ts) {
  std::printf("\n");
  Header(what);
  for (const Tally* t : ts) Tally::Row(t->name, t->all);
  for (const Tally* t : ts) {
    const size_t n = t->all.faces - t->all.none;
    if (n && (t->sx2 != 0 || t->sy2 != 0))
      std::printf("  mean offsets of %s: left (%+.3f, %+.3f), right (%+.3f, %+.3f) eye distances\n",
                  t->name.c_str(), t->sx / n, t->sy / n, t->sx2 / n, t->sy2 / n);
    else if (n && (t->sx != 0 || t->sy != 0)) {
      std::printf("  mean offset of %s: (%+.3f, %+.3f) eye distances", t->name.c_str(), t->sx / n,
                  t->sy / n);
      if (t->bn[0] + t->bn[1] > 0)
        for (int b = 0; b < 3; ++b)
          if (t->bn[b])
            std::printf("; %s (%+.3f, %+.3f)", kBinNames[b], t->bsx[b] / t->bn[b], t->bsy[b] / t->bn[b]);
      std::printf("\n");
    }
  }
  for (int b = 0; b < 3; ++b)
    for (const Tally* t : ts)
      if (t->bin[b].faces) Tally::Row(t->name + ", " + kBinNames[b], t->bin[b]);
}

double Dist(double ax, double ay, const PointF& b) { return std::hypot(ax - b.x, ay - b.y); }

struct Result {
  bool mouth = false, corners = false, rect = false;
  SMyPoint2 centre{0, 0}, rectCentre{0, 0};
  caEyeROI corner{0, 0, 0, 0};
  // For the bounds: the normalised face, our eyes and (mouth found) the
  // normalised mouth rectangle.
  bool eyes = false;
  caEyeROI eye{0, 0, 0, 0};
  std::vector<uint8_t> norm;
  SMyRect2 box{0, 0, 0, 0};
};

// Normalised face <-> picture with our eyes, in floating point (the
// conversions' own map without their truncations).
struct NormFrame {
  double lx, ly, c, s, k;  // left eye, rotation, picture pixels per normalised pixel
  explicit NormFrame(const caEyeROI& e) {
    lx = e.leftX;
    ly = e.leftY;
    const double dx = e.rightX - e.leftX, dy = e.rightY - e.leftY, d = std::hypot(dx, dy);
    c = d > 0 ? dx / d : 1;
    s = d > 0 ? dy / d : 0;
    k = d / 59;
  }
  PointF ToNorm(const PointF& q) const {
    const double X = q.x - lx, Y = q.y - ly;
    return {(c * X + s * Y) / k + 40, (c * Y - s * X) / k + 25};
  }
};

// What the searches' geometry allows and how the tables rank, on one face:
// the best reported point any scanned window gives and the cheapest
// window's point (before the hit averaging), for the mouth centre and,
// inside our mouth rectangle and inside the best window's rectangle, for
// the corners. Errors in picture pixels.
struct Bounds {
  bool ok = false;
  double mouthBest = 1e9, mouthCheapest = 1e9;
  bool mouthAccepted = false;
  double cornersBestInOurs = 1e9, cornersCheapestInOurs = 1e9;
  bool cornersAccepted = false;
  double cornersBestAnywhere = 1e9;
};

CensusCascade MouthCascade() {
  const md_MouthClassifier* c = md_getClassifier();
  return {c->row, c->col, c->stageSize, kMdStages, c->lut, c->threshold};
}
CensusCascade CornerCascade() {
  const mpd_CornerClassifier* c = mpd_getClassifier();
  return {c->row, c->col, c->stageSize, kMpdStages, c->lut, c->threshold};
}

// Best and cheapest corner of one half (left: side 0; right: mirrored) of
// box (L, T, R, B) on the normalised face; errors in normalised pixels.
// Windows scanned and accepted by the tables (ranked scans), for the share
// of accepted windows the hit averaging works on.
struct Accepted {
  double mouth = 0, mouthAll = 0, corner = 0, cornerAll = 0;
} g_accepted;

void HalfBounds(const std::vector<uint8_t>& n, int L, int T, int R, int B, int side,
                const PointF& truth, bool rank, double* best, double* cheapest) {
  int mx;
  CornerHalves(L, R, &mx);
  const int x0 = side ? mx : L, hw = side ? R - mx : mx - L, bh = B - T;
  *best = *cheapest = 1e9;
  if (hw <= 0 || bh <= 0 || L < 0 || T < 0 || R > 140 || B > 140) return;
  std::vector<uint8_t> half;
  if (rank) {
    half.assign((size_t)hw * bh, 0);
    if (!Region(n.data(), 140, 140, half.data(), x0, T, x0 + hw, B)) return;
    if (side) FlipX(half.data(), hw, bh, half.data());
  }
  const CensusCascade cc = rank ? CornerCascade() : CensusCascade{};
  int bestCost = 1 << 30;
  std::vector<uint16_t> mct;
  for (const ScanLevel& lv : CornerScanLevels(hw, bh)) {
    if (rank) WorkingCodes(half.data(), hw, bh, lv, &mct);
    for (int y = 0; y < lv.ny; ++y)
      for (int x = 0; x < lv.nx; ++x) {
        const double px = side ? R - lv.PointX(x) : L + lv.PointX(x), py = T + lv.PointY(y);
        const double e = std::hypot(px - truth.x, py - truth.y);
        *best = std::min(*best, e);
        if (!rank) continue;
        const int cost = CascadeCost(cc, mct.data() + (size_t)y * lv.w + x, lv.w);
        g_accepted.cornerAll += 1;
        g_accepted.corner += cost >= 0;
        if (cost >= 0 && cost < bestCost) { bestCost = cost; *cheapest = e; }
      }
  }
}

Bounds MeasureBounds(const Result& r, const FaceRecord& t) {
  Bounds b;
  if (!r.eyes) return b;
  b.ok = true;
  const NormFrame fr(r.eye);
  const PointF m = fr.ToNorm(t.mouth);
  int rl, rt, rr, rb;
  MouthSearchRegion(0, 0, 140, 140, 140, &rl, &rt, &rr, &rb);
  const int rw = rr - rl, rh = rb - rt;
  std::vector<uint8_t> region((size_t)rw * rh);
  Region(r.norm.data(), 140, 140, region.data(), rl, rt, rr, rb);
  const CensusCascade mc = MouthCascade();
  int bestCost = 1 << 30;
  std::vector<uint16_t> mct;
  PointF c[2];
  if (t.has_corners) c[0] = fr.ToNorm(t.mouth_left), c[1] = fr.ToNorm(t.mouth_right);
  for (const ScanLevel& lv : MouthScanLevels(rw, rh)) {
    WorkingCodes(region.data(), rw, rh, lv, &mct);
    for (int y = 0; y < lv.ny; ++y)
      for (int x = 0; x < lv.nx; ++x) {
        const double e = std::hypot(rl + lv.PointX(x) - m.x, rt + lv.PointY(y) - m.y);
        b.mouthBest = std::min(b.mouthBest, e);
        const int cost = CascadeCost(mc, mct.data() + (size_t)y * lv.w + x, lv.w);
        g_accepted.mouthAll += 1;
        g_accepted.mouth += cost >= 0;
        if (cost >= 0 && cost < bestCost) {
          bestCost = cost;
          b.mouthCheapest = e;
          b.mouthAccepted = true;
        }
        if (!t.has_corners) continue;
        // Corners reachable inside this window's rectangle.
        const int L = rl + lv.HitX(x), T = rt + lv.HitY(y);
        double e0, e1, unused;
        HalfBounds(r.norm, L, T, L + lv.hitW, T + lv.hitH, 0, c[0], false, &e0, &unused);
        HalfBounds(r.norm, L, T, L + lv.hitW, T + lv.hitH, 1, c[1], false, &e1, &unused);
        b.cornersBestAnywhere = std::min(b.cornersBestAnywhere, std::max(e0, e1));
      }
  }
  if (t.has_corners && r.mouth && r.box.right > r.box.left) {
    double b0, b1, c0, c1;
    HalfBounds(r.norm, r.box.left, r.box.top, r.box.right, r.box.bottom, 0, c[0], true, &b0, &c0);
    HalfBounds(r.norm, r.box.left, r.box.top, r.box.right, r.box.bottom, 1, c[1], true, &b1, &c1);
    b.cornersBestInOurs = std::max(b0, b1);
    b.cornersAccepted = c0 < 1e9 && c1 < 1e9;
    b.cornersCheapestInOurs = std::max(c0, c1);
  }
  // Normalised pixels to picture pixels.
  for (double* v : {&b.mouthBest, &b.mouthCheapest, &b.cornersBestInOurs, &b.cornersCheapestInOurs,
                    &b.cornersBestAnywhere})
    *v *= fr.k;
  return b;
}

// Eyes, normalised face, mouth and corners in box b; also the direct mouth
// search in the box. Adds the time of normalisation + mouth + corners.
Result Run(const Gray& g, const caFaceROI& b, FaceEngineInfo* one, double* seconds, size_t* runs) {
  Result r;
  caIF_FaceEngineReInit(one);
  one->nFaceNum = 1;
  one->prcFace[0] = b;
  if (caIF_RunMouthRectDetection(g.px.data(), g.w, g.h, 0, one) == 64) {
    r.rect = true;
    r.rectCentre = one->pptMouth[0];
  }
  if (caIF_RunEyeDetection_MCT(g.px.data(), g.w, g.h, 0, one) != 1) return r;
  r.norm.assign(140 * 140, 0);
  unsigned char* norm = r.norm.data();
  auto t0 = std::chrono::steady_clock::now();
  caGetNormalizedBuffer(g.px.data(), g.w, g.h, one->pEye[0], norm);
  int c = caIF_RunMouthDetection(g.w, g.h, norm, 0, one);
  *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++*runs;
  r.eyes = true;
  r.eye = one->pEye[0];
  md_whereBox(&r.box);
  r.mouth = one->prcMouth[0].x >= 1 && one->prcMouth[0].y >= 1;
  r.centre = one->pptMouth[0];
  r.corners = c == 1;
  r.corner = one->pMouthCorner[0];
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Data sets, cache, sets, threads, face and eye tables.
  DataOptions data("helen,webfaces");
  std::string mouthTable, cornerTable;
  bool peers = true, bounds = false;
  size_t limit = 0;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &data, kCommonDataOptions | kEyeTableOption)) continue;
    if (k == "--mouth-table") mouthTable = val();
    else if (k == "--corner-table") cornerTable = val();
    else if (k == "--no-peers") peers = false;
    else if (k == "--bounds") bounds = true;
    else if (k == "--limit") limit = std::strtoull(val().c_str(), nullptr, 10);
    else {
      std::fprintf(stderr, "usage: lynface_eval_mouth [--mouth-table FILE] [--corner-table FILE] "
                           "[--sets helen,webfaces] [--threads N] [--no-peers] [--limit N]\n"
                           "  [--bounds] [--face-table FILE] [--eye-table FILE] [--datasets DIR]\n"
                           "  [--cache DIR] [--skip-if-missing]\n");
      return 2;
    }
  }
  data.cache = ExpandHome(data.cache);
  const int threads = data.threads;
  if (int rc = SkipWithoutDataSets(data, "helen/testset.txt")) return rc;
  if (int rc = UseTableFilesOrExitCode(data)) return rc;
  std::string err;
  if ((!mouthTable.empty() && !UseMouthTableFile(mouthTable, &err)) ||
      (!cornerTable.empty() && !UseCornerTableFile(cornerTable, &err))) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  FaceEngineInfo det{}, one{};
  caIF_FaceEngineInit(&det, 1, 3, 20, 1);
  caIF_FaceEngineInit(&one, 1, 3, 1, 1);
  std::vector<EvalSet> all;
  if (data.sets.find("helen-train") != std::string::npos)
    all.push_back(LoadEvalSet(data.datasets, "helen", "train", limit));
  else if (data.sets.find("helen") != std::string::npos)
    all.push_back(LoadEvalSet(data.datasets, "helen", "test", limit));
  if (data.sets.find("webfaces") != std::string::npos)
    all.push_back(LoadEvalSet(data.datasets, "webfaces", "test", limit));

  for (EvalSet& s : all) {
    Tally mGt{"ours, ground-truth boxes"}, mDet{"ours, our detector's boxes"},
        rGt{"ours in the face box, ground-truth boxes"}, rDet{"ours in the face box, detector boxes"},
        mDlib{"dlib 68 points, dlib's boxes"};
    // Bounds on the ground-truth boxes' path (see MeasureBounds).
    Tally mBest{"bound: best scanned window"}, mCheap{"cheapest window (no averaging)"};
    Tally cBestOurs{"bound: best windows in our rectangle"},
        cCheapOurs{"cheapest windows in our rectangle"},
        cBestAny{"bound: best rectangle and windows"};
    Tally mBestTrue{"bound, annotated eyes: best window"},
        cBestAnyTrue{"bound, annotated eyes: best rectangle and windows"};
    Tally cGt{"ours, ground-truth boxes"}, cDet{"ours, our detector's boxes"},
        cDlib{"dlib 68 points, dlib's boxes"};
    std::vector<std::string> paths;
    for (const auto& p : s.pics) paths.push_back(p.path);
    std::vector<std::vector<DlibFace>> dl;
    if (peers) dl = DlibLabelCorners(paths, data.cache, "eval-" + s.name, -1, threads, false);
    bool anyCorners = false;
    double rectW = 0, rectH = 0, cornerW = 0;  // normalised mouth rectangles (bounds)
    size_t rectN = 0;
    double seconds = 0;
    size_t runs = 0, boxed = 0, faces = 0;
    for (size_t pi = 0; pi < s.pics.size(); ++pi) {
      Gray g;
      if (!LoadGray(s.pics[pi].path, &g)) continue;
      caIF_FaceEngineReInit(&det);
      caIF_RunFaceDetection(g.px.data(), g.w, g.h, &det, 0);
      std::vector<caFaceROI> boxes(det.prcFace, det.prcFace + det.nFaceNum);
      for (const FaceRecord& t : s.pics[pi].faces) {
        if (!t.has_eyes || !t.has_mouth) continue;
        ++faces;
        const double d = std::hypot(t.right.x - t.left.x, t.right.y - t.left.y);
        anyCorners = anyCorners || t.has_corners;
        auto score = [&](const Result& r, Tally* m, Tally* c, Tally* rect) {
          m->Add(r.mouth, Dist(r.centre.x, r.centre.y, t.mouth) / d, d);
          if (r.mouth) m->Offset(r.centre.x - t.mouth.x, r.centre.y - t.mouth.y, d);
          if (r.rect) rect->Offset(r.rectCentre.x - t.mouth.x, r.rectCentre.y - t.mouth.y, d);
          rect->Add(r.rect, Dist(r.rectCentre.x, r.rectCentre.y, t.mouth) / d, d);
          if (t.has_corners && r.corners) {
            c->Offset(r.corner.leftX - t.mouth_left.x, r.corner.leftY - t.mouth_left.y, d);
            c->Offset2(r.corner.rightX - t.mouth_right.x, r.corner.rightY - t.mouth_right.y, d);
          }
          if (t.has_corners)
            c->Add(r.corners,
                   std::max(Dist(r.corner.leftX, r.corner.leftY, t.mouth_left),
                            Dist(r.corner.rightX, r.corner.rightY, t.mouth_right)) / d,
                   d);
        };
        const caFaceROI gb = RoundedEyeBox(t);
        const Result rg = Run(g, gb, &one, &seconds, &runs);
        score(rg, &mGt, &cGt, &rGt);
        if (bounds) {
          const Bounds bd = MeasureBounds(rg, t);
          if (rg.mouth && rg.box.right > rg.box.left && t.has_corners) {
            rectW += rg.box.right - rg.box.left;
            rectH += rg.box.bottom - rg.box.top;
            cornerW += std::hypot(t.mouth_right.x - t.mouth_left.x, t.mouth_right.y - t.mouth_left.y) /
                       NormFrame(rg.eye).k;
            ++rectN;
          }
          mBest.Add(bd.ok, bd.mouthBest / d, d);
          mCheap.Add(bd.mouthAccepted, bd.mouthCheapest / d, d);
          if (t.has_corners) {
            cBestOurs.Add(bd.ok && rg.mouth, bd.cornersBestInOurs / d, d);
            cCheapOurs.Add(bd.cornersAccepted, bd.cornersCheapestInOurs / d, d);
            cBestAny.Add(bd.ok, bd.cornersBestAnywhere / d, d);
          }
          // The same bounds on the face normalised from the annotated eyes.
          Result re;
          re.eyes = true;
          re.eye = {(int)std::lround(t.left.x), (int)std::lround(t.left.y), (int)std::lround(t.right.x),
                    (int)std::lround(t.right.y)};
          re.norm.assign(140 * 140, 0);
          caGetNormalizedBuffer(g.px.data(), g.w, g.h, re.eye, re.norm.data());
          const Bounds be = MeasureBounds(re, t);
          mBestTrue.Add(be.ok, be.mouthBest / d, d);
          if (t.has_corners) {
            cBestAnyTrue.Add(be.ok, be.cornersBestAnywhere / d, d);
          }
        }
        caFaceROI mb;
        if (MatchBox(boxes, t, &mb)) {
          ++boxed;
          score(Run(g, mb, &one, &seconds, &runs), &mDet, &cDet, &rDet);
        } else {
          score(Result(), &mDet, &cDet, &rDet);
        }
        if (!peers) continue;
        // dlib: the face whose eyes are nearest the true ones.
        const DlibFace* best = NearestDlibFace(dl[pi], t);
        mDlib.Add(best != nullptr, best ? Dist(best->mouth.x, best->mouth.y, t.mouth) / d : 0, d);
        if (best) mDlib.Offset(best->mouth.x - t.mouth.x, best->mouth.y - t.mouth.y, d);
        if (t.has_corners)
          cDlib.Add(best != nullptr,
                    best ? std::max(Dist(best->mouth_left.x, best->mouth_left.y, t.mouth_left),
                                    Dist(best->mouth_right.x, best->mouth_right.y, t.mouth_right)) / d
                         : 0,
                    d);
      }
    }
    std::printf("\n## %s (%zu pictures, %zu faces; our detector boxed %zu)\n", s.name.c_str(), s.pics.size(),
                faces, boxed);
    std::vector<const Tally*> mts = {&mGt, &mDet, &rGt, &rDet};
    if (peers) mts.push_back(&mDlib);
    if (bounds) mts.insert(mts.end(), {&mBest, &mCheap, &mBestTrue});
    PrintTables("mouth-centre error", mts);
    if (anyCorners) {
      std::vector<const Tally*> cts = {&cGt, &cDet};
      if (peers) cts.push_back(&cDlib);
      if (bounds) cts.insert(cts.end(), {&cBestOurs, &cCheapOurs, &cBestAny, &cBestAnyTrue});
      PrintTables("corner error (larger of the two)", cts);
      if (rectN)
        std::printf("  normalised face: our mouth rectangles %.1f x %.1f on average, true corner "
                    "distance %.1f (eye distance 59)\n",
                    rectW / rectN, rectH / rectN, cornerW / rectN);
    }
    if (bounds && g_accepted.mouthAll > 0)
      std::printf("\naccepted windows (ground-truth boxes): %.1f %% of the mouth windows, %.1f %% of the "
                  "corner windows in our rectangles\n",
                  100 * g_accepted.mouth / g_accepted.mouthAll,
                  100 * g_accepted.corner / std::max(1.0, g_accepted.cornerAll));
    g_accepted = Accepted();
    std::printf("\nnormalisation + mouth + corners: %.3f ms per face (one thread, %zu faces with eyes)\n",
                runs ? 1000 * seconds / runs : 0.0, runs);
  }
  caIF_FaceEngineRelease(&det);
  caIF_FaceEngineRelease(&one);
  return 0;
}

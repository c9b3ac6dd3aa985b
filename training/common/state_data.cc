/*
 * Builds the labelled picture lists for closed-eye and expression training, and finds the eyes in
 * those pictures. The listing functions turn folders and label files into items whose subject key
 * alone decides the split, so pictures sharing a key stay together. Pictures are then loaded as
 * grey images, with ck48 ones enlarged and padded, and StatePoint carries coordinates into that
 * enlarged frame. Landmarks come from dlib through a label cache and are reduced to eye centres
 * and aspect ratios. OurEyes instead asks the library's own face and eye detectors, reusing one
 * engine state between calls.
 */
#include "training/common/state_data.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "detect/face/fd_cascade.h"
#include "detect/feature/ed_eye.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "training/common/dlib_run.h"
#include "training/common/label_cache.h"

namespace lynface_train {

namespace {

// Names are sorted because readdir gives no fixed order, and the item lists should come out the
// same on every run. Entries starting with a dot are skipped, and a directory that cannot be
// opened gives an empty list.
std::vector<std::string> Dir(const std::string& d) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(d.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Empty lines are dropped; a file that cannot be opened yields no lines rather than an error.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string l; std::getline(f, l);)
    if (!l.empty()) out.push_back(l);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- splits

StateSplit SplitOfKey(const std::string& key) {
  // Xor-and-multiply hash over the key's bytes, with the high bits folded down before the
  // remainder is taken. Remainders 0 and 1 go to test, 2 to validation and 3 to 9 to training,
  // roughly 20/10/70. Changing a constant here, or the way a subject key is spelled, moves
  // subjects between splits.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 29;
  int b = (int)(h % 10);
  return b < 2 ? kSplitTest : b == 2 ? kSplitValidation : kSplitTrain;
}

std::vector<StateItem> ListClosedEyeItems(const std::string& ds) {
  std::vector<StateItem> out;
  for (int closed = 1; closed >= 0; --closed) {
    std::string dir = ds + (closed ? "/eyes/closed" : "/eyes/open");
    for (const std::string& f : Dir(dir)) {
      StateItem it;
      it.path = dir + "/" + f;
      it.set = closed ? "eyes-closed" : "eyes-open";
      std::string s = f.substr(0, f.rfind('.'));
      // For closed eyes the subject is the part of the name before "_face_", so "a_face_1.jpg" and
      // "a_face_2.jpg" share the subject "eyes-closed:a" and therefore a split. An open-eye
      // picture keeps its whole stem as its subject.
      size_t k = s.find("_face_");
      if (closed && k != std::string::npos) s = s.substr(0, k);
      it.subject = it.set + ":" + s;
      it.label = closed;
      it.split = SplitOfKey(it.subject);
      out.push_back(it);
    }
  }
  return out;
}

// Labels are 0 neutral, 1 surprise, 2 happiness and 3 for the remaining expressions, whichever set
// they come from. The sets argument is searched for each set's name, so "lfw,ck48" selects two of
// them.
std::vector<StateItem> ListExpressionItems(const std::string& ds, const std::string& sets) {
  std::vector<StateItem> out;
  auto has = [&](const char* s) { return sets.find(s) != std::string::npos; };
  if (has("lfw")) {
    std::map<std::string, int> code = {{"neutral", 0},  {"surprise", 1}, {"happiness", 2},
                                       {"sadness", 3},  {"anger", 3},    {"disgust", 3},
                                       {"fear", 3},     {"contempt", 3}};
    for (const std::string& l : Lines(ds + "/lfw/expression-labels.tsv")) {
      size_t t = l.find('\t');
      if (t == std::string::npos) continue;
      // The whole rest of the line after the tab must equal a known expression name; lines with
      // other text are skipped.
      auto c = code.find(l.substr(t + 1));
      if (c == code.end()) continue;
      StateItem it;
      it.path = ds + "/lfw/faces/" + l.substr(0, t);
      it.set = "lfw";
      // The folder before the slash is the subject, which keeps all pictures in one folder in the
      // same split.
      it.subject = "lfw:" + l.substr(0, l.find('/'));
      it.label = c->second;
      it.split = SplitOfKey(it.subject);
      out.push_back(it);
    }
  }
  if (has("genki")) {
    for (const std::string& l : Lines(ds + "/genki4k/labels.tsv")) {
      std::istringstream is(l);
      std::string file;
      int smile;
      if (!(is >> file >> smile)) continue;
      StateItem it;
      it.path = ds + "/genki4k/files/" + file;
      it.set = "genki";
      // Each file counts as its own subject here, so pictures are split independently of one
      // another.
      it.subject = "genki:" + file;
      it.label = smile ? 2 : 0;
      it.split = SplitOfKey(it.subject);
      out.push_back(it);
    }
  }
  if (has("ck48")) {
    std::map<std::string, int> code = {{"happy", 2},   {"surprise", 1}, {"anger", 3},
                                       {"contempt", 3}, {"disgust", 3},  {"fear", 3},
                                       {"sadness", 3}};
    for (auto& [cls, c] : code)
      for (const std::string& f : Dir(ds + "/ck48/" + cls)) {
        StateItem it;
        it.path = ds + "/ck48/" + cls + "/" + f;
        it.set = "ck48";
        it.subject = "ck48:" + f.substr(0, f.find('_'));
        it.label = c;
        it.split = SplitOfKey(it.subject);
        out.push_back(it);
      }
    // Sorts the complete list, so lfw and genki items gathered above are reordered by path too
    // whenever ck48 is selected.
    std::sort(out.begin(), out.end(),
              [](const StateItem& a, const StateItem& b) { return a.path < b.path; });
  }
  return out;
}

// ---------------------------------------------------------------- pictures

constexpr int kCkScale = 3, kCkPad = 36;

// Only ck48 pictures are changed: tripled in size, then given 36 replicated pixels on each side,
// so 48 x 48 becomes 216 x 216. Points measured on the stored file must go through StatePoint to
// fit the result.
bool LoadStatePicture(const StateItem& it, Gray* g) {
  if (it.set != "ck48") return LoadGray(it.path, g);
  cv::Mat m = cv::imread(it.path, cv::IMREAD_GRAYSCALE);
  if (m.empty()) return false;
  cv::resize(m, m, cv::Size(m.cols * kCkScale, m.rows * kCkScale), 0, 0, cv::INTER_LINEAR);
  cv::copyMakeBorder(m, m, kCkPad, kCkPad, kCkPad, kCkPad, cv::BORDER_REPLICATE);
  g->w = m.cols;
  g->h = m.rows;
  g->px.assign(m.data, m.data + (size_t)m.cols * m.rows);
  return true;
}

// Example: x = 0 gives 0.5 * 3 - 0.5 + 36 = 37, the middle of the three enlarged pixels 36 to 38
// that stored pixel 0 turns into.
PointF StatePoint(const StateItem& it, const PointF& p) {
  if (it.set != "ck48") return p;
  // Pixel centres: x in the stored picture covers [x - 0.5, x + 0.5).
  return PointF{(p.x + 0.5) * kCkScale - 0.5 + kCkPad, (p.y + 0.5) * kCkScale - 0.5 + kCkPad};
}

// ---------------------------------------------------------------- dlib points

namespace {
const char* kShapeModel = kDlibShapeModel;

Points68 PointsOne(const std::string& path, dlib::frontal_face_detector& det,
                   const dlib::shape_predictor& sp) {
  Points68 out;
  DlibPicture pic;
  if (!DetectWithDlib(path, -1, det, &pic)) return out;
  const double f = pic.scale;
  const int pad = pic.pad;
  dlib::cv_image<unsigned char> img(pic.big);
  const std::vector<dlib::rect_detection>& dets = pic.dets;
  long best = -1;
  for (const auto& d : dets) {
    // Keeps the widest detection; of equally wide ones the first stays. A shape without 68 parts
    // is passed over before best is updated, so it cannot displace a usable face.
    if ((long)d.rect.width() <= best) continue;
    dlib::full_object_detection s = sp(img, d.rect);
    if (s.num_parts() != 68) continue;
    best = d.rect.width();
    out.found = true;
    // Undoes the detector's preparation in reverse: the scale is divided out first, then the
    // padding, which is counted in unscaled pixels, is subtracted.
    for (int i = 0; i < 68; ++i)
      out.p[i] = PointF{s.part(i).x() / f - pad, s.part(i).y() / f - pad};
  }
  return out;
}
}  // namespace

std::vector<Points68> DlibPoints68(const std::vector<std::string>& paths,
                                   const std::string& cache_dir, const std::string& tag,
                                   int threads, bool verbose) {
  LabelCache cache;
  cache.paths = paths;
  cache.cache_dir = cache_dir;
  cache.name = "points68-" + tag;
  cache.labeller = std::string(kShapeModel) + " dlib-hog-68 points v1";
  std::vector<Points68> out(paths.size());
  // A line: 1 and the 68 points, or 0 where no face was found.
  auto read = [&](size_t i, std::istream& is) {
    int found;
    if (!(is >> found)) return false;
    Points68 p;
    p.found = found;
    if (found)
      for (auto& q : p.p) is >> q.x >> q.y;
    out[i] = p;
    return true;
  };
  if (cache.Read(read)) return out;
  // A failed cache read may already have filled some entries, so all are reset before labelling.
  out.assign(paths.size(), Points68{});
  if (verbose)
    std::fprintf(stderr, "points: labelling %zu pictures of %s with dlib (%d threads)\n",
                 paths.size(), tag.c_str(), threads);
  dlib::shape_predictor sp;
  dlib::deserialize(kShapeModel) >> sp;
  // The shape predictor is shared by the workers, while the detector is handed in by the loop;
  // each call writes only its own out[i].
  ForEachWithDlib(paths.size(), threads, [&](size_t i, dlib::frontal_face_detector& det) {
    out[i] = PointsOne(paths[i], det, sp);
  });
  // The writer takes its values from this copy because the read callback overwrites out.
  const std::vector<Points68> made = out;
  // Read back, so that this run sees the rounded values every later run sees.
  cache.Store(
      [&](size_t i, std::ostream& f) {
        f << (made[i].found ? 1 : 0);
        if (made[i].found)
          for (const auto& p : made[i].p) f << " " << p.x << " " << p.y;
      },
      read);
  return out;
}

// Each centre is the mean of the eye's six contour points. The two are ordered by x, so left means
// left in the picture, also for a mirrored face.
void EyesOf(const Points68& pts, PointF* left, PointF* right) {
  PointF a, b;
  for (int i = 36; i < 42; ++i) a.x += pts.p[i].x / 6, a.y += pts.p[i].y / 6;
  for (int i = 42; i < 48; ++i) b.x += pts.p[i].x / 6, b.y += pts.p[i].y / 6;
  if (a.x > b.x) std::swap(a, b);
  *left = a;
  *right = b;
}

// Ratio of the two lid distances to twice the corner distance: lids 9 and 9 apart on an eye 30
// wide give 18 / 60 = 0.3. Lower values mean a more closed eye, and zero width gives 0.
void EyeAspectRatios(const Points68& pts, double* left, double* right) {
  auto d = [&](int i, int j) { return std::hypot(pts.p[i].x - pts.p[j].x, pts.p[i].y - pts.p[j].y); };
  auto ear = [&](int o) {
    double w = d(o, o + 3);
    return w > 0 ? (d(o + 1, o + 5) + d(o + 2, o + 4)) / (2 * w) : 0.0;
  };
  double a = ear(36), b = ear(42);
  PointF l, r;
  EyesOf(pts, &l, &r);
  // Points 36..41 are the picture's left eye unless the face is mirrored.
  double ax = 0;
  for (int i = 36; i < 42; ++i) ax += pts.p[i].x / 6;
  // EyesOf swapped the eyes if its left centre is not the mean of points 36..41; the ratios are
  // then swapped to match.
  if (std::fabs(ax - l.x) > 1e-9) std::swap(a, b);
  *left = a;
  *right = b;
}

std::vector<FaceRecord> ClosedEyeTrainingFaces(const std::string& ds, const std::string& cache_dir,
                                               int threads, size_t most) {
  std::vector<StateItem> items = ListClosedEyeItems(ds);
  std::vector<StateItem> train;
  for (const auto& it : items)
    if (it.label == 1 && it.split == kSplitTrain) train.push_back(it);
  // dlib's points of the whole list (the cache the state tools share), or of
  // the first `most` training pictures only.
  if (train.size() > most) {
    train.resize(most);
    items = train;
  }
  std::vector<std::string> paths;
  for (const auto& it : items) paths.push_back(it.path);
  std::vector<Points68> pts = DlibPoints68(paths, cache_dir, "eyes", threads, false);
  std::vector<FaceRecord> out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The filter is repeated because items may still be the full list, with open eyes and the
    // other splits.
    if (items[i].label != 1 || items[i].split != kSplitTrain || !pts[i].found) continue;
    FaceRecord f;
    f.path = items[i].path;
    f.set = "eyes-closed";
    EyesOf(pts[i], &f.left, &f.right);
    // Eye centres under 4 pixels apart horizontally are rejected; EyesOf's ordering keeps this
    // difference from being negative.
    if (f.right.x - f.left.x < 4) continue;
    f.has_eyes = true;
    out.push_back(f);
    if (out.size() == most) break;
  }
  return out;
}

// ---------------------------------------------------------------- our eyes

bool OurEyes(const Gray& g, const PointF& near, PointF* left, PointF* right) {
  // One engine state serves every call: set up on the first, reinitialised before each picture.
  // Calls must therefore not overlap.
  static FaceEngineInfo info;
  static bool init = false;
  if (!init) {
    caIF_FaceEngineInit(&info, 1, 3, 20, 1);
    init = true;
  }
  caIF_FaceEngineReInit(&info);
  caIF_RunFaceDetection(g.px.data(), g.w, g.h, &info, 0);
  int best = -1;
  double bd = 1e30;
  for (int i = 0; i < info.nFaceNum; ++i) {
    const caFaceROI& b = info.prcFace[i];
    double d;
    // With a point given, only faces whose box contains it compete, and the nearest box centre
    // wins. A negative near.x means no point: the distance becomes minus the width, so widths 80
    // and 120 score -80 and -120 and the wider face is taken.
    if (near.x >= 0) {
      if (near.x < b.x || near.x >= b.x + b.width || near.y < b.y || near.y >= b.y + b.height)
        continue;
      d = std::hypot(b.x + b.width / 2.0 - near.x, b.y + b.height / 2.0 - near.y);
    } else {
      d = -b.width;
    }
    if (d < bd) bd = d, best = i;
  }
  if (best < 0) return false;
  if (!caIF_RunEyeDetection_MCT(g.px.data(), g.w, g.h, best, &info)) return false;
  const caEyeROI& e = info.pEye[best];
  *left = PointF{(double)e.leftX, (double)e.leftY};
  *right = PointF{(double)e.rightX, (double)e.rightY};
  return true;
}

}  // namespace lynface_train

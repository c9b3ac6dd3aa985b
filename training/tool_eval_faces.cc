// lynface_eval_faces: measures the library's face detector side by side with
// OpenCV's Haar cascades (frontalface_default, frontalface_alt2), its LBP
// cascade (frontalface_improved) and dlib's HOG frontal detector, on the
// same pictures in the same run, at the same smallest face size.
//
// Recall on annotated faces: a detection matches a face when its centre lies
// inside the face box and its width is 0.5 to 2 times the face width; one to
// one, most confident detection first. Unmatched detections on annotated
// pictures are not counted (those pictures may hold faces nobody annotated).
// False positives: every detection on the face-free development pictures.
// Recall at k false positives: the best recall over score thresholds that
// let at most k false positives through.
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_state.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "training/common/datasets.h"


using namespace lynface_train;

namespace {

// Box in pixels of the picture given to Run, with x and y at the top left corner. A higher score
// means a surer face. Scores have no common scale between detectors, so they are compared only
// within one detector.
struct Det {
  double x, y, w, h, score;
};

// A face-free picture is recognised by its set label, "negatives-dev", and not by an empty face
// list. The label also keys the per-set results in the report.
struct Picture {
  std::string path;
  std::string set;  // "helen-test", "webfaces-dev" or "negatives-dev"
  std::vector<FaceRecord> faces;
};

// Seconds on a monotonic clock with an arbitrary zero. Only differences between two calls mean
// anything, and a change of the wall clock does not disturb them.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------- detectors
class Detector {
 public:
  // Make hands detectors out as unique_ptr<Detector>, so deletion goes through the base class and
  // needs a virtual destructor to release the derived members.
  virtual ~Detector() = default;
  // Takes an 8-bit single-channel picture and returns boxes in that picture's own pixels, in no
  // promised order. It is not const because detectors keep working state between calls, so each
  // worker thread builds its own instance.
  virtual std::vector<Det> Run(const cv::Mat& gray) = 0;
};

// How our detector is called: the plain search, with the second pass, or
// with the partial scanner (faces cut by the picture edge).
enum class OurCall { kPlain, kSecondPass, kPartial };

class Ours : public Detector {
 public:
  // info_ holds pointers into this object's own arrays. A copied or moved object would keep
  // pointing at the old arrays, so instances stay where make_unique put them.
  Ours(int fd_mode, int coverage, bool votes, OurCall call = OurCall::kPlain)
      : votes_(votes), call_(call) {
    std::memset(&info_, 0, sizeof info_);
    // Must not exceed the length of rc_, conf_, angle_ and reserved_, since the search writes its
    // results into those arrays.
    info_.nMaxFace = 20;
    info_.nFDMode = fd_mode;
    info_.nCoverage = coverage;
    info_.prcFace = rc_;
    info_.pnConfidence = conf_;
    info_.pnAngle = angle_;
    info_.pnReserved = reserved_;
  }
  std::vector<Det> Run(const cv::Mat& g) override {
    std::vector<Det> out;
    // The same info_ serves call after call, so the count from the previous picture has to be
    // cleared first.
    info_.nFaceNum = 0;
    // The search receives only a pointer, a width and a height, with no row stride. A picture with
    // gaps between its rows would be read skewed, so it is packed into a clone first; a continuous
    // one is used without copying.
    cv::Mat c = g.isContinuous() ? g : g.clone();
    int rc = call_ == OurCall::kPartial
                 ? caIF_RunFaceDetection_Partial(c.data, c.cols, c.rows, &info_)
                 : caIF_RunFaceDetection(c.data, c.cols, c.rows, &info_, call_ == OurCall::kSecondPass);
    // A failed search counts as a picture without detections; the run goes on.
    if (rc < 0) return out;
    // The final list holds the valid faces of the search's face list in
    // index order; their merged window counts are the detector's own votes.
    std::vector<int> votes;
    // These are process-wide variables left behind by the search that just ran. They must be read
    // before another search starts, which is why our detectors run on a single thread.
    for (int i = 0; i < m_nFaceCount; ++i)
      if (m_bFaceValid[i]) votes.push_back(m_nFaceIntersection[i]);
    for (int i = 0; i < info_.nFaceNum; ++i) {
      // Negated because the scoring code takes higher as better: confidence 5 becomes -5 and ranks
      // above confidence 30, which becomes -30.
      double s = -(double)conf_[i];  // lower confidence = more face-like
      // Votes decide the order and confidence only breaks ties. With 7 votes, confidences 5 and
      // 3000 give 6.999995 and 6.997, both still above any face with 6 votes and a non-negative
      // confidence.
      if (votes_ && i < (int)votes.size()) s = votes[i] - conf_[i] * 1e-6;
      out.push_back({(double)rc_[i].x, (double)rc_[i].y, (double)rc_[i].width, (double)rc_[i].height, s});
    }
    return out;
  }

 private:
  bool votes_;
  OurCall call_;
  FaceEngineInfo info_;
  caFaceROI rc_[20];
  int conf_[20], angle_[20], reserved_[20];
};

class OpenCvCascade : public Detector {
 public:
  // Ends the program when the cascade file cannot be loaded. Because main builds each requested
  // detector before it reads pictures, a missing file shows up at once and not in the middle of a
  // run.
  OpenCvCascade(const std::string& file, int min_face) : min_(min_face) {
    if (!cc_.load(file)) {
      std::fprintf(stderr, "lynface_eval_faces: cannot load %s\n", file.c_str());
      std::exit(1);
    }
  }
  std::vector<Det> Run(const cv::Mat& g) override {
    std::vector<cv::Rect> r;
    std::vector<int> levels;
    std::vector<double> weights;
    // Scale step 1.1 and at least 3 neighbouring windows per face; the empty maximum size sets no
    // upper limit. The last argument asks for levels and weights, without which there would be no
    // score to build a curve from.
    cc_.detectMultiScale(g, r, levels, weights, 1.1, 3, 0, cv::Size(min_, min_), cv::Size(), true);
    std::vector<Det> out;
    for (size_t i = 0; i < r.size(); ++i)
      out.push_back({(double)r[i].x, (double)r[i].y, (double)r[i].width, (double)r[i].height,
                     i < weights.size() ? weights[i] : 0.0});
    return out;
  }

 private:
  cv::CascadeClassifier cc_;
  int min_;
};

class DlibHog : public Detector {
 public:
  // With min_face 20 the loop runs for 20 and 40 and stops at 80, so ups_ is 2 and pictures grow
  // fourfold per side. From 80 upwards nothing is enlarged.
  explicit DlibHog(int min_face) : det_(dlib::get_frontal_face_detector()) {
    // dlib's detector sees faces from about 80 px: double the picture until
    // the smallest face asked for reaches that.
    for (int s = min_face; s < 80; s *= 2) ++ups_;
  }
  std::vector<Det> Run(const cv::Mat& g) override {
    // This copies the header only and shares the pixels. The first resize needs a larger buffer
    // and allocates it, so the caller's picture is not overwritten.
    cv::Mat big = g;
    double f = 1;
    for (int i = 0; i < ups_; ++i) {
      cv::resize(big, big, cv::Size(big.cols * 2, big.rows * 2), 0, 0, cv::INTER_LINEAR);
      f *= 2;
    }
    // Wraps the pixels of big without copying them, so big has to stay alive and unchanged until
    // the detector returns.
    dlib::cv_image<unsigned char> img(big);
    std::vector<dlib::rect_detection> d;
    // The negative threshold adjustment also lets through detections with confidence down to -0.5.
    // They extend the recall curve towards more false positives.
    det_(img, d, -0.5);
    std::vector<Det> out;
    // Divides by the total enlargement to get back to input pixels: a box 80 wide found at f = 4
    // is reported as 20 wide.
    for (const auto& q : d)
      out.push_back({q.rect.left() / f, q.rect.top() / f, q.rect.width() / f, q.rect.height() / f,
                     q.detection_confidence});
    return out;
  }

 private:
  dlib::frontal_face_detector det_;
  int ups_ = 0;
};

struct DetectorInfo {
  std::string name;
  bool serial;  // holds process-wide state: one call at a time
};

// Set by --score while the options are parsed, before any worker thread starts; Make passes it to
// each Ours it builds.
bool g_votes = true;
// Face cascades of our detector: A (built in, or --table) and B (--table-b),
// used by the detector names ending in "-b". Our detectors run one at a
// time, so each installs its own before it runs.
const FdCascade* g_table_a = nullptr;
const FdCascade* g_table_b = nullptr;

// Besides building the detector this installs a face cascade for names starting with "ours". It
// therefore has to be called again before switching between our detectors, even if an earlier
// instance still exists. An unknown name gives nullptr, which main uses to check the list.
std::unique_ptr<Detector> Make(std::string name, int min_face, int fd_mode, int coverage) {
  const std::string cv = "/usr/share/opencv4/";
  // RunJobs and main use the same prefix test to choose a single thread. A new detector that
  // shares the library's global state must keep this prefix or change those tests too.
  if (name.compare(0, 4, "ours") == 0) {
    // "ours-second-b" is cut to "ours-second" and runs with table B; "ours-b" becomes plain
    // "ours".
    bool b = name.size() > 2 && name.compare(name.size() - 2, 2, "-b") == 0;
    if (b) {
      // Without --table-b there is nothing to install, and main then reports the name as unknown.
      if (!g_table_b) return nullptr;
      name.resize(name.size() - 2);
    }
    // Done for names without "-b" as well, otherwise table B would stay in force after a "-b"
    // detector had run.
    fd_cascade_use(b ? g_table_b : g_table_a);
  }
  if (name == "ours") return std::make_unique<Ours>(fd_mode, coverage, g_votes);
  // Fixed variants, whatever --fd-mode says: upright only / with the
  // +-18 degree passes, the second pass, the partial scanner.
  if (name == "ours-upright") return std::make_unique<Ours>(1, coverage, g_votes);
  if (name == "ours-angles") return std::make_unique<Ours>(3, coverage, g_votes);
  if (name == "ours-second") return std::make_unique<Ours>(fd_mode, coverage, g_votes, OurCall::kSecondPass);
  if (name == "ours-partial") return std::make_unique<Ours>(fd_mode, coverage, g_votes, OurCall::kPartial);
  if (name == "haar-default") return std::make_unique<OpenCvCascade>(cv + "haarcascades/haarcascade_frontalface_default.xml", min_face);
  if (name == "haar-alt2") return std::make_unique<OpenCvCascade>(cv + "haarcascades/haarcascade_frontalface_alt2.xml", min_face);
  if (name == "lbp-improved") return std::make_unique<OpenCvCascade>(cv + "lbpcascades/lbpcascade_frontalface_improved.xml", min_face);
  if (name == "dlib-hog") return std::make_unique<DlibHog>(min_face);
  return nullptr;
}

// ------------------------------------------------------------- scoring
struct Outcome {
  // One entry per found face, so its size divided by faces is the recall with no score threshold.
  std::vector<double> tp_scores;  // scores of matched detections
  // Annotated faces seen so far, found or not: the denominator of recall.
  size_t faces = 0;
};
// Matched score per face (NaN when missed), for --dump.
std::map<std::string, std::map<std::pair<size_t, size_t>, double>> g_face_score;

// Adds one picture's result to o, which may gather many pictures. fs receives an entry only for a
// found face, keyed by picture and face index; a missed face has no entry, so readers test for
// presence. dets is taken by value because it gets sorted.
void Match(const std::vector<FaceRecord>& faces, std::vector<Det> dets, Outcome* o,
           std::map<std::pair<size_t, size_t>, double>* fs, size_t pic) {
  // The matching is greedy, so this order decides which detection gets a face when several would
  // fit.
  std::sort(dets.begin(), dets.end(), [](const Det& a, const Det& b) { return a.score > b.score; });
  std::vector<char> taken(faces.size(), 0);
  // Counted before any matching, so a picture without detections still lowers the recall.
  o->faces += faces.size();
  for (const Det& d : dets) {
    double cx = d.x + d.w / 2, cy = d.y + d.h / 2;
    int best = -1;
    double bd = 1e18;
    for (size_t i = 0; i < faces.size(); ++i) {
      const FaceRecord& f = faces[i];
      if (taken[i]) continue;
      // The box edges count as inside.
      if (cx < f.bx || cx > f.bx + f.bw || cy < f.by || cy > f.by + f.bh) continue;
      // A face 40 px wide accepts detections from 20 to 80 px wide. Heights are not compared.
      if (d.w < 0.5 * f.bw || d.w > 2 * f.bw) continue;
      // Where face boxes overlap, the free face whose centre is nearest gets the detection.
      double dd = std::hypot(cx - (f.bx + f.bw / 2), cy - (f.by + f.bh / 2));
      if (dd < bd) bd = dd, best = (int)i;
    }
    if (best >= 0) {
      // A weaker duplicate on the same face can no longer claim it. It may still match an
      // overlapping free face; failing that it is dropped without being counted.
      taken[best] = 1;
      o->tp_scores.push_back(d.score);
      (*fs)[{pic, (size_t)best}] = d.score;
    }
  }
}

// Recall at each number of false positives: the curve (fp, recall) over all
// score thresholds.
std::vector<std::pair<int, double>> Curve(std::vector<double> tp, std::vector<double> fp, size_t faces) {
  // Both lists must run downwards for the two cursors below to work. Example with 4 faces, matched
  // scores 9, 7, 4 and false scores 8, 4: the points are (0, 0), (0, 0.25), (1, 0.25), (1, 0.5)
  // and (2, 0.75).
  std::sort(tp.begin(), tp.end(), std::greater<double>());
  std::sort(fp.begin(), fp.end(), std::greater<double>());
  std::vector<std::pair<int, double>> c;
  // Thresholds at every distinct score, from the most confident down.
  std::vector<double> th(tp.begin(), tp.end());
  th.insert(th.end(), fp.begin(), fp.end());
  std::sort(th.begin(), th.end(), std::greater<double>());
  // unique removes only neighbouring duplicates and so relies on the sort. Matched and false
  // detections with equal scores then enter at one threshold together, as no threshold could
  // separate them.
  th.erase(std::unique(th.begin(), th.end()), th.end());
  // The number of matched and of false detections accepted so far. Thresholds only fall, so
  // neither cursor has to go back.
  size_t it = 0, ifp = 0;
  // The point for a threshold above every score. It also keeps the curve from being empty when the
  // detector found nothing.
  c.push_back({0, 0.0});
  for (double t : th) {
    while (it < tp.size() && tp[it] >= t) ++it;
    while (ifp < fp.size() && fp[ifp] >= t) ++ifp;
    c.push_back({(int)ifp, faces ? (double)it / faces : 0});
  }
  return c;
}

// For the example curve given in Curve, k = 0 yields 0.25, k = 1 yields 0.5, and any k from 2
// upwards yields the full 0.75. Several points may share one count, hence the maximum.
double RecallAt(const std::vector<std::pair<int, double>>& c, int k) {
  double r = 0;
  for (const auto& p : c)
    if (p.first <= k) r = std::max(r, p.second);
  return r;
}

void Plot(const std::string& path, const std::string& title,
          const std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>>& curves) {
  // Picture size and margins. The plot area is 630 by 500 pixels; the right margin is wide because
  // it holds the legend.
  const int W = 900, H = 600, L = 70, R = 200, T = 40, B = 60;
  cv::Mat img(H, W, CV_8UC3, cv::Scalar(255, 255, 255));
  const int max_fp = 300;
  // log1p maps zero false positives to the left edge, where a plain logarithm would have no value.
  // 0 lands at column 70, 10 at 334 and 300 at 700.
  auto X = [&](double fp) { return L + (int)((W - L - R) * std::log1p(fp) / std::log1p(max_fp)); };
  // Image rows count downwards, so recall 1 is row 40 and recall 0 is row 540.
  auto Y = [&](double r) { return H - B - (int)((H - T - B) * r); };
  for (int k : {0, 1, 3, 10, 30, 50, 100, 200, 300}) {
    cv::line(img, {X(k), T}, {X(k), H - B}, cv::Scalar(225, 225, 225));
    cv::putText(img, std::to_string(k), {X(k) - 8, H - B + 20}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(0, 0, 0));
  }
  for (int i = 0; i <= 10; ++i) {
    cv::line(img, {L, Y(i / 10.0)}, {W - R, Y(i / 10.0)}, cv::Scalar(225, 225, 225));
    char b[16];
    std::snprintf(b, sizeof b, "%.1f", i / 10.0);
    cv::putText(img, b, {L - 40, Y(i / 10.0) + 5}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(0, 0, 0));
  }
  cv::rectangle(img, {L, T}, {W - R, H - B}, cv::Scalar(0, 0, 0));
  cv::putText(img, title, {L, T - 12}, cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 0, 0));
  cv::putText(img, "false positives on face-free pictures (log scale)", {L + 120, H - 15}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0));
  cv::putText(img, "recall", {8, T + 15}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0));
  // OpenCV orders channels blue, green, red, so the first colour is a red. Colours repeat from the
  // seventh curve on.
  const cv::Scalar colours[] = {{0, 0, 220}, {200, 120, 0}, {0, 160, 0}, {160, 0, 160}, {0, 140, 220}, {90, 90, 90}};
  int ci = 0;
  for (const auto& [name, c] : curves) {
    cv::Scalar col = colours[ci % 6];
    // Step curve of the best recall at each false-positive count.
    double best = 0;
    cv::Point prev{X(0), Y(0)};
    // A sorted copy, by count and then by recall. The walk below relies on that order to stop at
    // the axis limit and to draw from left to right.
    std::vector<std::pair<int, double>> pts = c;
    std::sort(pts.begin(), pts.end());
    for (const auto& [fp, r] : pts) {
      if (fp > max_fp) break;
      // Only a gain in recall makes a step; more false positives at the same recall merely
      // lengthen the flat part.
      if (r <= best) continue;
      // a is the end of the flat part at the old recall, b the top of the rise at the same count.
      cv::Point a{X(fp), Y(best)}, b{X(fp), Y(r)};
      cv::line(img, prev, a, col, 2);
      cv::line(img, a, b, col, 2);
      prev = b;
      best = r;
    }
    // Carries the last level to the right edge. A detector without matches gets a line along
    // recall 0.
    cv::line(img, prev, {X(max_fp), prev.y}, col, 2);
    cv::line(img, {W - R + 15, T + 20 + 22 * ci}, {W - R + 40, T + 20 + 22 * ci}, col, 3);
    cv::putText(img, name, {W - R + 45, T + 25 + 22 * ci}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0));
    ++ci;
  }
  cv::imwrite(path, img);
}

// ------------------------------------------------------------- variants
// One picture made from an annotated one (turned or cropped), with its faces
// moved along; `group` names the variant for the report.
struct Job {
  // The faces are in the pixels of img, not of the file it came from. Jobs made from face-free
  // pictures leave faces and group empty.
  cv::Mat img;
  std::vector<FaceRecord> faces;
  std::string group;
};

// Found flag per job and face for one detector (one to one, most confident
// detection first, as for the recall figures).
std::vector<std::vector<char>> RunJobs(const std::string& dn, const std::vector<Job>& jobs, int threads,
                                       int min_face, int fd_mode, int coverage,
                                       std::vector<size_t>* ndet = nullptr) {
  // Sized before the threads start, so each worker writes only to the elements of the jobs it drew
  // and needs no lock. The same holds for ndet.
  std::vector<std::vector<char>> found(jobs.size());
  if (ndet) ndet->assign(jobs.size(), 0);
  const bool serial = dn.compare(0, 4, "ours") == 0;
  // Shared by the workers: each increment hands out one job index, so no job runs twice and quick
  // workers simply take more.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < (serial ? 1 : std::max(1, threads)); ++t)
    pool.emplace_back([&] {
      // Built inside the thread, so detectors with working state are not shared. For our detectors
      // this also installs the right cascade just before the run.
      auto det = Make(dn, min_face, fd_mode, coverage);
      for (size_t i; (i = next++) < jobs.size();) {
        std::vector<Det> d = det->Run(jobs[i].img);
        if (ndet) (*ndet)[i] = d.size();
        // Only the map is used here. It is new for each job, so the picture index passed to Match
        // can be 0.
        Outcome o;
        std::map<std::pair<size_t, size_t>, double> fs;
        Match(jobs[i].faces, d, &o, &fs, 0);
        // One flag per annotated face, set to 0 first, so missed faces still count when the caller
        // adds up the flags.
        found[i].assign(jobs[i].faces.size(), 0);
        for (const auto& kv : fs) found[i][kv.first.second] = 1;
      }
    });
  // The workers hold references to local variables of this function, so they must finish before it
  // returns.
  for (auto& th : pool) th.join();
  return found;
}

// HELEN test pictures turned in-plane by each angle, the canvas grown so
// that nothing is cut; the face box keeps its size around its turned centre.
std::vector<Job> TiltJobs(const std::vector<Picture>& pics, const std::vector<int>& angles) {
  std::vector<Job> jobs;
  for (const Picture& p : pics) {
    // Takes the pictures of whichever annotated sets were loaded; face-free ones have no faces to
    // find again.
    if (p.set == "negatives-dev") continue;
    cv::Mat g = cv::imread(p.path, cv::IMREAD_GRAYSCALE);
    if (g.empty()) continue;
    for (int a : angles) {
      double t = a * M_PI / 180, c = std::cos(t), sn = std::sin(t);
      // Bounding box of the turned picture. A 400 x 300 picture at 30 degrees needs 346.4 + 150 =
      // 496.4, so 497 columns, and 200 + 259.8 = 459.8, so 460 rows.
      int W = (int)std::ceil(std::fabs(g.cols * c) + std::fabs(g.rows * sn));
      int H = (int)std::ceil(std::fabs(g.cols * sn) + std::fabs(g.rows * c));
      // Turns about the middle of the pixel grid; in OpenCV a positive angle turns
      // counter-clockwise.
      cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((g.cols - 1) / 2.f, (g.rows - 1) / 2.f), a, 1.0);
      // Moves the turned picture to the middle of the larger canvas, by 48.5 columns in the
      // example above. Without this shift parts of it would fall outside.
      m.at<double>(0, 2) += (W - g.cols) / 2.0;
      m.at<double>(1, 2) += (H - g.rows) / 2.0;
      Job j;
      // The empty corners are filled with the nearest edge pixels. A constant fill would put hard
      // slanted edges into the picture.
      cv::warpAffine(g, j.img, m, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      // Applies the same matrix as the warp, shift included, so points stay on the image content
      // they marked.
      auto mv = [&](double x, double y) {
        return PointF{m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2),
                      m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)};
      };
      // Copied by value, since each angle must start from the original annotation.
      for (FaceRecord f : p.faces) {
        // Only the centre is turned. The box stays upright at its old size, so the width limits in
        // Match mean the same at each angle.
        PointF cc = mv(f.bx + f.bw / 2, f.by + f.bh / 2);
        f.bx = cc.x - f.bw / 2;
        f.by = cc.y - f.bh / 2;
        f.left = mv(f.left.x, f.left.y);
        f.right = mv(f.right.x, f.right.y);
        j.faces.push_back(f);
      }
      j.group = std::to_string(a);
      jobs.push_back(std::move(j));
    }
  }
  return jobs;
}

// Pictures cropped so that the given share of one face's box (the largest of
// the picture) lies outside the frame on one side; only that face counts.
std::vector<Job> CropJobs(const std::vector<Picture>& pics, const std::vector<double>& cuts,
                          size_t per_set) {
  std::vector<Job> jobs;
  // Pictures already used from each set, compared with per_set.
  std::map<std::string, size_t> taken;
  for (const Picture& p : pics) {
    // An annotated set stops giving pictures once its share is reached; face-free pictures drop
    // out here because they have no faces.
    if (p.faces.empty() || taken[p.set] >= per_set) continue;
    // Largest by box width; the first one wins a tie.
    size_t best = 0;
    for (size_t k = 1; k < p.faces.size(); ++k)
      if (p.faces[k].bw > p.faces[best].bw) best = k;
    FaceRecord f = p.faces[best];
    if (f.bw < 40) continue;  // faces of 40 px and more (the peers run from 40 px)
    cv::Mat g = cv::imread(p.path, cv::IMREAD_GRAYSCALE);
    if (g.empty()) continue;
    // The whole box must lie inside the picture before it is cut.
    if (f.bx < 0 || f.by < 0 || f.bx + f.bw > g.cols || f.by + f.bh > g.rows) continue;
    // Counted only after the checks above, so an unreadable or unsuitable picture does not use up
    // the set's quota.
    ++taken[p.set];
    const char* sides[4] = {"left", "right", "top", "bottom"};
    for (int sd = 0; sd < 4; ++sd)
      for (double cut : cuts) {
        int x0 = 0, y0 = 0, x1 = g.cols, y1 = g.rows;
        // For a box starting at 100 and 50 wide, a cut of 0.2 starts the picture at column 110,
        // losing 10 of the 50 columns. The same cut on the right side ends it at column 140.
        if (sd == 0) x0 = (int)std::lround(f.bx + cut * f.bw);
        if (sd == 1) x1 = (int)std::lround(f.bx + (1 - cut) * f.bw);
        if (sd == 2) y0 = (int)std::lround(f.by + cut * f.bh);
        if (sd == 3) y1 = (int)std::lround(f.by + (1 - cut) * f.bh);
        // Leaves out crops with less than 32 pixels in either direction.
        if (x1 - x0 < 32 || y1 - y0 < 32) continue;
        Job j;
        // The clone gives the crop its own tightly packed pixels. A plain view would keep the
        // whole source picture in memory for as long as the job lives.
        j.img = g(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone();
        FaceRecord q = f;
        // The box keeps its full size and may reach outside the crop: in the example it now starts
        // at -10. Detections are thus judged against the whole face, not its visible part.
        q.bx -= x0;
        q.by -= y0;
        j.faces.push_back(q);
        char b[64];
        // The tabs separate three fields inside one group key. The report in main turns them into
        // column bars.
        std::snprintf(b, sizeof b, "%s\t%s\t%.0f", p.set.c_str(), sides[sd], cut * 100);
        j.group = b;
        jobs.push_back(std::move(j));
      }
  }
  return jobs;
}

// Recall per yaw bin and per eye-distance bin of every detector, from the
// matched faces of the main run.
// The last lines count the faces smaller than the smallest face the search
// of detection mode `coverage` scans in their picture (eye distance under
// the window's 11 pixels on its largest level, S = 11 x longer side /
// largest level size), and those under S / 2: the smallest box the search
// reports (twice S wide) is more than twice their box, so no detection can
// match them whatever the cascade; one minus their share is the most recall
// any table can reach with that search.
void BinTables(std::ostringstream& md, const std::string& set, const std::vector<Picture>& pics,
               const std::vector<std::string>& dnames, const std::vector<cv::Mat>& grays, int coverage) {
  // A negative yaw gives bin -1, which keeps the face out of the yaw table. Lower limits belong to
  // the bin: 0.15 falls into the second one.
  auto yawBin = [](double y) { return y < 0 ? -1 : y < 0.15 ? 0 : y < 0.3 ? 1 : y < 0.5 ? 2 : 3; };
  auto edBin = [](double d) { return d < 10 ? 0 : d < 15 ? 1 : d < 20 ? 2 : d < 40 ? 3 : d < 70 ? 4 : 5; };
  const char* yawNames[4] = {"< 0.15", "0.15-0.3", "0.3-0.5", ">= 0.5"};
  const char* edNames[6] = {"< 10 px", "10-15 px", "15-20 px", "20-40 px", "40-70 px", ">= 70 px"};
  // The first pass builds the yaw table, the second the eye-distance table; only bin count, names
  // and heading differ.
  for (int table = 0; table < 2; ++table) {
    int nb = table ? 6 : 4;
    std::vector<size_t> faces(nb, 0);
    std::map<std::string, std::vector<size_t>> hit;
    // Selects the heading. One face of the set whose yaw comes from the jaw points is enough.
    bool jaw = false;
    for (size_t i = 0; i < pics.size(); ++i) {
      if (pics[i].set != set) continue;
      for (size_t k = 0; k < pics[i].faces.size(); ++k) {
        const FaceRecord& r = pics[i].faces[k];
        jaw = jaw || r.yaw_from_jaw;
        int b = table ? edBin(std::hypot(r.right.x - r.left.x, r.right.y - r.left.y)) : yawBin(r.yaw);
        if (b < 0) continue;
        ++faces[b];
        for (const std::string& dn : dnames) {
          auto& v = hit[dn];
          v.resize(nb, 0);
          // Presence in the map means found, whatever the score. The key only fits because the
          // main run passed the index into pics to Match, so pics must not be reordered in
          // between.
          v[b] += g_face_score[dn].count({i, k}) > 0;
        }
      }
    }
    md << "#### " << set << ": recall per " << (table ? "eye distance" : jaw ? "yaw (68 points: nose tip to jaw ends)" : "yaw (nose tip to eye centres)")
       << ", every detection counted\n\n| bin | faces |";
    for (const std::string& dn : dnames) md << " " << dn << " |";
    md << "\n|---|---|";
    for (size_t d = 0; d < dnames.size(); ++d) md << "---|";
    md << "\n";
    for (int b = 0; b < nb; ++b) {
      md << "| " << (table ? edNames[b] : yawNames[b]) << " | " << faces[b] << " |";
      for (const std::string& dn : dnames) {
        char c[32];
        // An empty bin prints 0.000; the face count beside it shows that there was nothing to
        // find.
        std::snprintf(c, sizeof c, " %.3f |", faces[b] ? (double)hit[dn][b] / faces[b] : 0.0);
        md << c;
      }
      md << "\n";
    }
    md << "\n";
  }
  const int* sizes = nullptr;
  const int nsizes = fd_mode_sizes(coverage, &sizes);
  size_t all = 0, below = 0, unmatchable = 0;
  std::map<std::string, size_t> found_below;
  for (size_t i = 0; i < pics.size(); ++i) {
    // A picture that could not be read has no size to compute S from, so its faces are left out of
    // this count.
    if (pics[i].set != set || grays[i].empty()) continue;
    const int L = std::max(grays[i].cols, grays[i].rows);
    int largest = 0;
    // Takes the last level no larger than the picture's longer side. Stopping at the first one
    // that is too large relies on ascending sizes.
    for (int k = 0; k < nsizes && sizes[k] <= L; ++k) largest = sizes[k];
    // If the longer side were 1000 and the largest fitting level 320, S would be 11 x 1000 / 320 =
    // 34.4 pixels. When no level fits, the huge value puts each face of the picture below S and
    // below S / 2.
    const double smallest_ed = largest ? 11.0 * L / largest : 1e9;
    for (size_t k = 0; k < pics[i].faces.size(); ++k) {
      const FaceRecord& r = pics[i].faces[k];
      ++all;
      const double ed = std::hypot(r.right.x - r.left.x, r.right.y - r.left.y);
      if (ed >= smallest_ed) continue;
      ++below;
      // Counted within the faces below S, so unmatchable cannot exceed below.
      unmatchable += ed < smallest_ed / 2;
      for (const std::string& dn : dnames) found_below[dn] += g_face_score[dn].count({i, k}) > 0;
    }
  }
  // Also avoids dividing by zero in the shares below.
  if (!all) return;
  char line[320];
  std::snprintf(line, sizeof line,
                "%s: %zu of %zu faces (%.3f) lie below the smallest face detection mode %d scans in their picture "
                "(eye distance S = 11 x longer side / largest level size), %zu (%.3f) below S / 2, which no "
                "detection of this search can match (highest reachable recall %.3f).",
                set.c_str(), below, all, (double)below / all, coverage, unmatchable, (double)unmatchable / all,
                1.0 - (double)unmatchable / all);
  md << line;
  for (const std::string& dn : dnames) {
    std::snprintf(line, sizeof line, " %s finds %zu of those below S.", dn.c_str(), found_below[dn]);
    md << line;
  }
  md << "\n\n";
}

// Splits at commas and drops empty pieces: "a,,b," gives a and b, and an empty string gives an
// empty list.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> v;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find(',', a);
    if (b == std::string::npos) b = s.size();
    if (b > a) v.push_back(s.substr(a, b - a));
    // Steps past the comma. After the last piece a becomes size + 1, which ends the loop.
    a = b + 1;
  }
  return v;
}

}  // namespace

// Order matters here: cascade tables are loaded before the detector names are checked, and both
// happen before the slow reading of pictures. Exit codes are 1 for a cascade that does not load, 2
// for wrong arguments and 77 for absent data.
int main(int argc, char** argv) {
  // One thread for the library's parallel search: the OpenMP runtime reads
  // its thread limit when it starts, so set it and start again.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    // The new process inherits this variable, finds it set and does not restart again. A value
    // chosen by the user is kept.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    // Returns only if the restart failed; the program then simply carries on in the current
    // process.
    execv("/proc/self/exe", argv);
  }
  std::string ds = LYNFACE_SHARED_DIR "/datasets";
  std::string negdir = ExpandHome("~/.cache/lynface/negatives");
  std::string split = LYNFACE_SOURCE_DIR "/training/data/negatives_split.tsv";
  std::string sets = "helen-test,webfaces-dev";
  std::string neg_split = "dev";  // face-free pictures: "dev" or "train" (for choosing settings)
  std::string detectors = "ours,haar-default,haar-alt2,lbp-improved,dlib-hog";
  std::string out = "face_eval";
  // min_face reaches only the OpenCV and dlib detectors, while fd_mode and coverage reach only
  // ours.
  int min_face = 20, fd_mode = 1, coverage = 3, threads = 4;
  size_t time_pictures = 200;
  // Largest number of pictures per set, applied to the face-free ones too; 0 means no limit.
  size_t limit = 0;
  bool skip_if_missing = false;
  std::string dump, table, table_b;
  std::vector<int> tilt;            // --tilt: angles of the turned pictures of the sets
  bool partial_crops = false;       // --partial-crops: faces cut by the frame edge
  size_t crop_pictures = 400;       // pictures per set in --partial-crops
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    // Moves i on, so the value is not read as an option itself. It takes the next argument
    // whatever it looks like, which lets --tilt accept a list starting with a minus sign.
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lynface_eval_faces: %s needs a value\n", k.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (k == "--datasets") ds = val();
    else if (k == "--negatives") negdir = ExpandHome(val());
    else if (k == "--split") split = val();
    else if (k == "--negative-split") neg_split = val();
    else if (k == "--sets") sets = val();
    else if (k == "--detectors") detectors = val();
    else if (k == "--out") out = val();
    else if (k == "--min-face") min_face = std::atoi(val().c_str());
    else if (k == "--fd-mode") fd_mode = std::atoi(val().c_str());
    else if (k == "--coverage") coverage = std::atoi(val().c_str());
    else if (k == "--threads") threads = std::atoi(val().c_str());
    else if (k == "--limit") limit = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--skip-if-missing") skip_if_missing = true;
    else if (k == "--table") table = val();
    else if (k == "--table-b") table_b = val();
    else if (k == "--time-pictures") time_pictures = std::strtoull(val().c_str(), nullptr, 10);
    else if (k == "--score") g_votes = val() != "confidence";
    else if (k == "--dump") dump = val();
    else if (k == "--tilt") {
      for (const std::string& t : Split(val())) tilt.push_back(std::atoi(t.c_str()));
    } else if (k == "--partial-crops") partial_crops = true;
    else if (k == "--crop-pictures") crop_pictures = std::strtoull(val().c_str(), nullptr, 10);
    else {
      std::fprintf(stderr,
                   "usage: lynface_eval_faces [--sets helen-test,webfaces-dev] [--detectors LIST]\n"
                   "  [--min-face 20] [--fd-mode 1] [--coverage 3] [--threads N] [--limit N]\n"
                   "  [--out PREFIX] [--datasets DIR] [--negatives DIR] [--split FILE] [--skip-if-missing]\n"
                   "  [--negative-split dev|train] (face-free pictures; train with the sets helen-train,\n"
                   "   webfaces-train for choosing settings on training data)\n"
                   "  [--score votes|confidence] (ours: merged windows, or the reported confidence)\n"
                   "  [--table FILE] (ours with this face cascade instead of the built-in one)\n"
                   "  [--table-b FILE] (detector names ending in -b: ours with this cascade)\n"
                   "  [--time-pictures N] (serial timing subset, default 200; 0 = none)\n"
                   "  [--dump FILE] (per face: set, picture, eye distance, matched score per detector)\n"
                   "  [--tilt -40,-30,...] (found share on the sets' pictures turned in-plane by each angle)\n"
                   "  [--partial-crops [--crop-pictures N]] (found share of faces cut by the frame\n"
                   "   edge, per side and cut share; false alarms on the face-free pictures)\n"
                   "detectors: ours, ours-upright, ours-angles, ours-second, ours-partial,\n"
                   "  haar-default, haar-alt2, lbp-improved, dlib-hog\n");
      return 2;
    }
  }
  // Looks only for the HELEN folder and the folder of face-free pictures, whichever sets were
  // asked for.
  if (skip_if_missing && (!FileExists(ds + "/helen") || !FileExists(negdir))) {
    std::fprintf(stderr, "lynface_eval_faces: data absent, skipped\n");
    // The exit code that common test drivers treat as "skipped" and not as a failure.
    return 77;
  }
  // Static storage, because g_table_a and g_table_b keep pointing here for the rest of the
  // program.
  static FdCascade installed, installed_b;
  for (int t = 0; t < 2; ++t) {
    const std::string& file = t ? table_b : table;
    if (file.empty()) continue;
    std::ifstream f(file, std::ios::binary);
    // A file that cannot be opened yields an empty buffer, so the parser's answer decides that
    // case too.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    FdCascade* c = t ? &installed_b : &installed;
    if (!fd_cascade_parse(b.data(), b.size(), c)) {
      std::fprintf(stderr, "lynface_eval_faces: %s is not a face cascade table\n", file.c_str());
      return 1;
    }
    (t ? g_table_b : g_table_a) = c;
  }
  // Switches off OpenCV's own threads. Parallel work then comes only from the worker pools here,
  // and the times per call stay comparable.
  cv::setNumThreads(1);  // one thread per detection call
  std::vector<std::string> dnames = Split(detectors);
  // Builds each detector once and throws it away, to report wrong names and missing cascade files
  // before any picture is read.
  for (const std::string& d : dnames)
    if (!Make(d, min_face, fd_mode, coverage)) {
      std::fprintf(stderr, "lynface_eval_faces: unknown detector %s\n", d.c_str());
      return 2;
    }

  // ----------------------------------------------------------- pictures
  std::vector<Picture> pics;
  std::vector<std::string> set_names = Split(sets);
  for (const std::string& s : set_names) {
    std::vector<PictureFaces> p;
    if (s == "helen-test") p = LoadHelen(ds, "test");
    else if (s == "helen-train") p = LoadHelen(ds, "train");
    else if (s == "webfaces-dev") p = LoadWebFaces(ds, "dev");
    else if (s == "webfaces-train") p = LoadWebFaces(ds, "train");
    else {
      std::fprintf(stderr, "lynface_eval_faces: unknown set %s\n", s.c_str());
      return 2;
    }
    // Keeps the first pictures of the list, so the same limit on the same list picks the same
    // ones.
    if (limit && p.size() > limit) p.resize(limit);
    for (auto& q : p) pics.push_back({q.path, s, q.faces});
  }
  std::vector<std::string> negs = ListNegatives(ds, negdir, split, neg_split);
  if (limit && negs.size() > limit) negs.resize(limit);
  // The label stays "negatives-dev" even with --negative-split train, since the code recognises
  // face-free pictures by exactly this text.
  for (auto& n : negs) pics.push_back({n, "negatives-dev", {}});
  std::fprintf(stderr, "lynface_eval_faces: %zu pictures (%zu face-free)\n", pics.size(), negs.size());
  if (negs.empty()) std::fprintf(stderr, "lynface_eval_faces: warning: no face-free pictures in %s\n", negdir.c_str());

  // These two modes write their own report and return, without curves, plots, timing or dump. If
  // both are asked for, the crops win.
  if (!tilt.empty() || partial_crops) {
    std::ostringstream md;
    std::vector<Job> jobs = partial_crops ? CropJobs(pics, {0.2, 0.3, 0.4, 0.5}, crop_pictures) : TiltJobs(pics, tilt);
    // Filled only for the crops; the turned pictures are reported without false alarms.
    std::vector<Job> negJobs;
    if (partial_crops)
      for (const Picture& p : pics)
        if (p.set == "negatives-dev") {
          Job j;
          j.img = cv::imread(p.path, cv::IMREAD_GRAYSCALE);
          if (!j.img.empty()) negJobs.push_back(std::move(j));
        }
    std::fprintf(stderr, "lynface_eval_faces: %zu pictures made\n", jobs.size());
    // group -> detector -> (found, faces)
    std::map<std::string, std::map<std::string, std::pair<size_t, size_t>>> tab;
    // Keeps the groups in the order they were made. The map alone would sort them as text and put
    // "-10" before "-40".
    std::vector<std::string> groups;
    std::map<std::string, size_t> fps;
    for (const std::string& dn : dnames) {
      double t0 = Now();
      auto found = RunJobs(dn, jobs, threads, min_face, fd_mode, coverage);
      for (size_t i = 0; i < jobs.size(); ++i) {
        auto& c = tab[jobs[i].group][dn];
        if (std::find(groups.begin(), groups.end(), jobs[i].group) == groups.end()) groups.push_back(jobs[i].group);
        // f is 0 or 1, so first adds up the found faces while second counts the annotated ones.
        for (char f : found[i]) c.first += f, ++c.second;
      }
      if (!negJobs.empty()) {
        std::vector<size_t> nd;
        // The found flags are ignored, as these pictures have no faces; only the number of
        // detections matters.
        RunJobs(dn, negJobs, threads, min_face, fd_mode, coverage, &nd);
        for (size_t n : nd) fps[dn] += n;
      }
      std::fprintf(stderr, "lynface_eval_faces: %s done in %.1f s\n", dn.c_str(), Now() - t0);
    }
    md << (partial_crops ? "| set | side | cut % | faces |" : "| angle | faces |");
    for (const std::string& dn : dnames) md << " " << dn << " |";
    md << "\n|---|" << (partial_crops ? "---|---|" : "") << "---|";
    for (size_t d = 0; d < dnames.size(); ++d) md << "---|";
    md << "\n";
    for (const std::string& g : groups) {
      std::string label = g;
      for (char& c : label)
        if (c == '\t') c = '|';
      // The face count is read from the first detector because all detectors ran over the same
      // jobs. groups is filled inside the detector loop, so when there is a group there is also a
      // first name.
      md << "| " << label << " | " << tab[g][dnames[0]].second << " |";
      for (const std::string& dn : dnames) {
        char c[32];
        auto v = tab[g][dn];
        std::snprintf(c, sizeof c, " %.3f |", v.second ? (double)v.first / v.second : 0.0);
        md << c;
      }
      md << "\n";
    }
    if (!negJobs.empty()) {
      md << "\nDetections on the " << negJobs.size() << " face-free " << (neg_split == "dev" ? "development" : "training")
         << " pictures:";
      for (const std::string& dn : dnames) md << " " << dn << " " << fps[dn] << ";";
      md << "\n";
    }
    std::string text = md.str();
    std::fputs(text.c_str(), stdout);
    std::ofstream(out + ".md") << text;
    return 0;
  }

  // ----------------------------------------------------------- runs
  std::vector<cv::Mat> grays(pics.size());
  // Decoded once and kept in memory, so file reading stays out of the measured times. The index
  // equals that in pics; an unreadable file leaves an empty entry, which the runs skip.
  for (size_t i = 0; i < pics.size(); ++i) grays[i] = cv::imread(pics[i].path, cv::IMREAD_GRAYSCALE);
  struct Result {
    std::map<std::string, Outcome> per_set;
    // Pooled over the face-free pictures and used for the curve of each annotated set.
    std::vector<double> fp_scores;
    // Sum of the single call times over the threads, so with several workers it can exceed the
    // time that passed.
    double seconds = 0;
    size_t calls = 0;
  };
  std::map<std::string, Result> res;
  std::mutex mu;
  for (const std::string& dn : dnames) {
    // Created before the workers start, so they share one existing entry and do not insert into
    // res themselves.
    Result& R = res[dn];
    const bool serial = dn.compare(0, 4, "ours") == 0;  // process-wide state: one call at a time
    const int nt = serial ? 1 : std::max(1, threads);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    const double t0 = Now();
    for (int t = 0; t < nt; ++t)
      pool.emplace_back([&] {
        auto det = Make(dn, min_face, fd_mode, coverage);
        for (size_t i; (i = next++) < pics.size();) {
          // The faces of an unreadable picture do not enter the recall, neither as found nor as
          // missed.
          if (grays[i].empty()) continue;
          double a = Now();
          std::vector<Det> d = det->Run(grays[i]);
          // Taken before the lock, so waiting for other workers is not counted as detection time.
          double el = Now() - a;
          // Held to the end of the loop body: R, its per-set map and g_face_score are changed by
          // several workers. The detection itself runs outside the lock.
          std::lock_guard<std::mutex> l(mu);
          R.seconds += el;
          ++R.calls;
          if (pics[i].set == "negatives-dev")
            for (const Det& q : d) R.fp_scores.push_back(q.score);
          else
            Match(pics[i].faces, d, &R.per_set[pics[i].set], &g_face_score[dn], i);
        }
      });
    for (auto& th : pool) th.join();
    std::fprintf(stderr, "lynface_eval_faces: %s done in %.1f s (%.2f ms per picture)\n", dn.c_str(), Now() - t0,
                 1000 * R.seconds / std::max<size_t>(1, R.calls));
  }
  // Clean timing: every detector alone on one thread over the same evenly
  // spread subset of the pictures, one after the other.
  std::map<std::string, double> serial_ms;
  if (time_pictures > 0) {
    std::vector<size_t> sub;
    // With 1000 pictures and 200 wanted the step is 5. With fewer pictures than wanted it is 1, so
    // it cannot become 0.
    size_t step = std::max<size_t>(1, pics.size() / time_pictures);
    for (size_t i = 0; i < pics.size() && sub.size() < time_pictures; i += step)
      if (!grays[i].empty()) sub.push_back(i);
    for (const std::string& dn : dnames) {
      // Built again here because the cascade installed last, in the main run, may belong to
      // another of our detectors.
      auto det = Make(dn, min_face, fd_mode, coverage);
      // One untimed call, so work done only on first use does not count against the detector.
      det->Run(grays[sub[0]]);  // warm up
      double t0 = Now();
      for (size_t i : sub) det->Run(grays[i]);
      serial_ms[dn] = 1000 * (Now() - t0) / sub.size();
      std::fprintf(stderr, "lynface_eval_faces: %s alone: %.2f ms per picture over %zu pictures\n", dn.c_str(),
                   serial_ms[dn], sub.size());
    }
  }

  // ----------------------------------------------------------- report
  double mean_px = 0;
  // Dividing each term gives the mean directly. An unreadable picture adds 0 but still counts as a
  // picture.
  for (const auto& g : grays) mean_px += (double)g.total() / grays.size();
  std::ostringstream md;
  md << "Smallest face " << min_face << " px for the peers; ours with nFDMode " << fd_mode << ", detection mode "
     << coverage << ". " << negs.size() << " face-free pictures. ms/picture: each detector alone on one thread over "
     << time_pictures << " pictures spread over all sets (mean picture " << mean_px << " pixels).\n\n";
  for (const std::string& s : set_names) {
    md << "### " << s << "\n\n| detector | faces | recall | false positives | R@0 | R@10 | R@50 | R@100 | R@200 | ms/picture |\n"
       << "|---|---|---|---|---|---|---|---|---|---|\n";
    std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>> curves;
    for (const std::string& dn : dnames) {
      Result& R = res[dn];
      Outcome& o = R.per_set[s];
      // Matches come from this set alone, false positives from the face-free pictures, so the
      // false-positive side is the same for each set in the report.
      auto c = Curve(o.tp_scores, R.fp_scores, o.faces);
      char line[512];
      std::snprintf(line, sizeof line, "| %s | %zu | %.3f | %zu | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f |\n", dn.c_str(),
                    o.faces, o.faces ? (double)o.tp_scores.size() / o.faces : 0, R.fp_scores.size(), RecallAt(c, 0),
                    RecallAt(c, 10), RecallAt(c, 50), RecallAt(c, 100), RecallAt(c, 200),
                    serial_ms.count(dn) ? serial_ms[dn] : 1000 * R.seconds / std::max<size_t>(1, R.calls));
      md << line;
      curves.push_back({dn, c});
    }
    md << "\n";
    BinTables(md, s, pics, dnames, grays, coverage);
    // Writes one plot per set, named from the output prefix and the set.
    Plot(out + "_" + s + ".png", "recall on " + s + " against false positives", curves);
  }
  // One row per annotated face; face-free pictures give no rows.
  if (!dump.empty()) {
    std::ofstream f(dump);
    f << "set\tpicture\teye_distance\tbox_width";
    for (const std::string& dn : dnames) f << "\t" << dn;
    f << "\n";
    for (size_t i = 0; i < pics.size(); ++i)
      for (size_t k = 0; k < pics[i].faces.size(); ++k) {
        const FaceRecord& r = pics[i].faces[k];
        f << pics[i].set << "\t" << pics[i].path << "\t" << std::hypot(r.right.x - r.left.x, r.right.y - r.left.y) << "\t" << r.bw;
        for (const std::string& dn : dnames) {
          // find is used so that looking up a missed face does not insert it, which would make it
          // count as found. Such a face is written as "-".
          auto it = g_face_score[dn].find({i, k});
          f << "\t";
          if (it == g_face_score[dn].end()) f << "-"; else f << it->second;
        }
        f << "\n";
      }
  }
  // The same text goes to standard output and to the .md file with the output prefix.
  std::string text = md.str();
  std::fputs(text.c_str(), stdout);
  std::ofstream(out + ".md") << text;
  return 0;
}

/*
 * Finds faces with dlib in lists of pictures and turns the 68 landmarks into eye and mouth points,
 * as labels per picture or as one record per picture. Both labelling calls go through Label, which
 * tries the cache first and otherwise spreads LabelOne over threads, stores the result and reads
 * it back. Detection may run on a padded, enlarged copy, so LabelOne maps coordinates back to the
 * picture before they leave it. Label lists stay parallel to the path list; pictures without a
 * face are dropped only in LargestFaces.
 */
#include "training/common/labels.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "training/common/dlib_run.h"
#include "training/common/label_cache.h"

namespace lynface_train {

const char* const kDlibShapeModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

// Detections stay in the coordinates of out->big; x / scale - pad brings one back to the picture.
// False, with *out untouched, when the picture cannot be read; true with empty dets when no face
// is found.
bool DetectWithDlib(const std::string& path, int upsample, dlib::frontal_face_detector& det,
                    DlibPicture* out) {
  cv::Mat g = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (g.empty()) return false;
  int pad = 0;
  // Padding comes before the doublings are chosen, so the padded side counts: a 100 x 120 picture
  // gets 25 on each side, becomes 150 x 170 and is doubled once. A shorter side of 60 becomes 90
  // and is doubled twice, the cap.
  if (upsample < 0 && std::min(g.cols, g.rows) < 250) {
    pad = std::min(g.cols, g.rows) / 4;
    cv::copyMakeBorder(g, g, pad, pad, pad, pad, cv::BORDER_REPLICATE);
  }
  int ups = upsample;
  if (ups < 0) {
    ups = 0;
    for (int s = std::min(g.cols, g.rows); s < 250 && ups < 2; s *= 2) ++ups;
  }
  double f = 1;
  cv::Mat big = g;
  for (int i = 0; i < ups; ++i) {
    cv::resize(big, big, cv::Size(big.cols * 2, big.rows * 2), 0, 0, cv::INTER_LINEAR);
    f *= 2;
  }
  out->big = big;
  out->scale = f;
  out->pad = pad;
  out->dets.clear();
  // The view only wraps the pixels, so big is stored in *out first and must outlive it.
  dlib::cv_image<unsigned char> img(out->big);
  det(img, out->dets, 0.0);
  return true;
}

// The threads draw indices from one atomic counter, so each index goes to exactly one thread, in
// no fixed order. fn runs concurrently and must keep to data of its own index or lock. A thread
// count below 1 acts as 1.
void ForEachWithDlib(size_t n, int threads,
                     const std::function<void(size_t, dlib::frontal_face_detector&)>& fn) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t)
    pool.emplace_back([&] {
      // A detector changes its own state while it scans, so the threads cannot share one.
      dlib::frontal_face_detector det = dlib::get_frontal_face_detector();
      for (size_t i; (i = next++) < n;) fn(i, det);
    });
  for (auto& th : pool) th.join();
}

namespace {
const char* kShapeModel = kDlibShapeModel;

// An unreadable picture and one without a face both give an empty list. has_corners stays false
// here; the reader in Label sets it.
std::vector<DlibFace> LabelOne(const std::string& path, int upsample,
                               dlib::frontal_face_detector& det, const dlib::shape_predictor& sp) {
  std::vector<DlibFace> out;
  DlibPicture pic;
  if (!DetectWithDlib(path, upsample, det, &pic)) return out;
  const double f = pic.scale;
  const int pad = pic.pad;
  dlib::cv_image<unsigned char> img(pic.big);
  for (const auto& d : pic.dets) {
    dlib::full_object_detection s = sp(img, d.rect);
    if (s.num_parts() != 68) continue;
    DlibFace r;
    // Positions are divided by the scale and then moved by the pad, sizes only divided: with f = 2
    // and pad = 25, x = 150 becomes 50 and a width of 200 becomes 100. Boxes reaching into the
    // border can start below 0.
    r.bx = d.rect.left() / f - pad;
    r.by = d.rect.top() / f - pad;
    r.bw = d.rect.width() / f;
    r.bh = d.rect.height() / f;
    r.score = d.detection_confidence;
    PointF a, b, m;
    // In the 68-point layout 36-41 and 42-47 are the two eyes and 48-67 the mouth.
    for (int i = 36; i < 42; ++i) a.x += s.part(i).x() / 6.0, a.y += s.part(i).y() / 6.0;
    for (int i = 42; i < 48; ++i) b.x += s.part(i).x() / 6.0, b.y += s.part(i).y() / 6.0;
    for (int i = 48; i < 68; ++i) m.x += s.part(i).x() / 20.0, m.y += s.part(i).y() / 20.0;
    for (PointF* p : {&a, &b, &m}) p->x = p->x / f - pad, p->y = p->y / f - pad;
    if (a.x > b.x) std::swap(a, b);
    r.left = a;
    r.right = b;
    r.mouth = m;
    PointF c0{s.part(48).x() / f - pad, s.part(48).y() / f - pad};
    PointF c1{s.part(54).x() / f - pad, s.part(54).y() / f - pad};
    if (c0.x > c1.x) std::swap(c0, c1);
    r.mouth_left = c0;
    r.mouth_right = c1;
    out.push_back(r);
  }
  return out;
}

// The labels of both caches: the first (eyes and mouth centre) keeps its
// labeller and format; the corner cache adds the two corners to each face.
std::vector<std::vector<DlibFace>> Label(const std::vector<std::string>& paths,
                                         const std::string& cache_dir, const std::string& tag,
                                         int upsample, int threads, bool verbose, bool corners) {
  LabelCache cache;
  cache.paths = paths;
  cache.cache_dir = cache_dir;
  cache.name = tag;
  // The text separates caches by model path, format and upsampling. A change to what LabelOne
  // computes needs a new version here, or files of the old labels are still accepted.
  cache.labeller = std::string(kShapeModel) +
                   (corners ? " dlib-hog-68 corners v1 up" : " dlib-hog-68 v1 up") +
                   std::to_string(upsample);
  std::vector<std::vector<DlibFace>> out(paths.size());
  // A line: the number of faces, then each face's box, score, eyes, mouth
  // (and corners).
  auto read = [&](size_t i, std::istream& is) {
    // The count comes first, so a picture without faces is still a line, "0"; a negative count is
    // refused before faces is sized.
    int n;
    if (!(is >> n) || n < 0) return false;
    std::vector<DlibFace> faces(n);
    for (DlibFace& d : faces) {
      is >> d.bx >> d.by >> d.bw >> d.bh >> d.score >> d.left.x >> d.left.y >> d.right.x >>
          d.right.y >> d.mouth.x >> d.mouth.y;
      if (corners) {
        is >> d.mouth_left.x >> d.mouth_left.y >> d.mouth_right.x >> d.mouth_right.y;
        d.has_corners = true;
      }
    }
    out[i] = std::move(faces);
    return true;
  };
  if (cache.Read(read)) {
    if (verbose)
      std::fprintf(stderr, "labels: %s from cache %s\n", tag.c_str(), cache.File().c_str());
    return out;
  }
  out.assign(paths.size(), {});
  if (verbose)
    std::fprintf(stderr, "labels: labelling %zu pictures of %s with dlib (%d threads)\n",
                 paths.size(), tag.c_str(), threads);
  dlib::shape_predictor sp;
  dlib::deserialize(kShapeModel) >> sp;
  std::atomic<size_t> done{0};
  auto t0 = std::chrono::steady_clock::now();
  std::mutex mu;
  // Each call writes its own element of out, so the mutex serves the progress line alone. The
  // estimate is the mean time per picture times the pictures left: 500 of 2000 in 50 s gives 150
  // s.
  ForEachWithDlib(paths.size(), threads, [&](size_t i, dlib::frontal_face_detector& det) {
    out[i] = LabelOne(paths[i], upsample, det, sp);
    size_t d = ++done;
    if (verbose && d % 500 == 0) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::lock_guard<std::mutex> l(mu);
      std::fprintf(stderr, "labels: %zu/%zu, %.0f s left\n", d, paths.size(),
                   s / d * (paths.size() - d));
    }
  });
  // read overwrites out[i] with the values from the text, so write takes the originals from a
  // copy.
  const std::vector<std::vector<DlibFace>> made = out;
  cache.Store(
      [&](size_t i, std::ostream& f) {
        f << made[i].size();
        for (const DlibFace& d : made[i]) {
          f << " " << d.bx << " " << d.by << " " << d.bw << " " << d.bh << " " << d.score << " "
            << d.left.x << " " << d.left.y << " " << d.right.x << " " << d.right.y << " "
            << d.mouth.x << " " << d.mouth.y;
          if (corners)
            f << " " << d.mouth_left.x << " " << d.mouth_left.y << " " << d.mouth_right.x << " "
              << d.mouth_right.y;
        }
      },
      read);
  return out;
}

}  // namespace

std::vector<std::vector<DlibFace>> DlibLabel(const std::vector<std::string>& paths,
                                             const std::string& cache_dir,
                                             const std::string& tag, int upsample,
                                             int threads, bool verbose) {
  return Label(paths, cache_dir, tag, upsample, threads, verbose, false);
}

std::vector<std::vector<DlibFace>> DlibLabelCorners(const std::vector<std::string>& paths,
                                                    const std::string& cache_dir,
                                                    const std::string& tag, int upsample,
                                                    int threads, bool verbose) {
  return Label(paths, cache_dir, "corners-" + tag, upsample, threads, verbose, true);
}

// Scores a face by its width minus half the distance of its centre from the picture's: 100 px wide
// in the middle scores 100 and beats 140 px wide at a distance of 100, which scores 90. On equal
// scores the earlier face stays.
bool PickCentralFace(const std::vector<DlibFace>& faces, int w, int h, DlibFace* out) {
  if (faces.empty()) return false;
  double best = -1e18;
  for (const DlibFace& f : faces) {
    double cx = f.bx + f.bw / 2 - w / 2.0, cy = f.by + f.bh / 2 - h / 2.0;
    double v = f.bw - 0.5 * std::hypot(cx, cy);
    if (v > best) best = v, *out = f;
  }
  return true;
}

namespace {
FaceRecord RecordOf(const std::string& path, const std::string& set, const DlibFace& d) {
  FaceRecord r;
  r.path = path;
  r.set = set;
  r.has_eyes = true;
  r.left = d.left;
  r.right = d.right;
  r.has_mouth = true;
  r.mouth = d.mouth;
  r.has_corners = d.has_corners;
  r.mouth_left = d.mouth_left;
  r.mouth_right = d.mouth_right;
  r.has_box = true;
  r.bx = d.bx, r.by = d.by, r.bw = d.bw, r.bh = d.bh;
  return r;
}
}  // namespace

namespace {
// The largest face of each picture (single-face sets centre one large face;
// other people are smaller); pictures without a face are dropped.
std::vector<FaceRecord> LargestFaces(const std::vector<std::string>& paths, const std::string& set,
                                     const std::vector<std::vector<DlibFace>>& labels) {
  // labels[i] belongs to paths[i], but the result skips pictures, so callers must match records by
  // path and not by position.
  std::vector<FaceRecord> out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (labels[i].empty()) continue;
    DlibFace d = labels[i][0];
    for (const DlibFace& f : labels[i])
      if (f.bw > d.bw) d = f;
    out.push_back(RecordOf(paths[i], set, d));
  }
  return out;
}
}  // namespace

std::vector<FaceRecord> LabelledFacesWithCorners(const std::vector<std::string>& paths,
                                                 const std::string& set,
                                                 const std::string& cache_dir, int threads,
                                                 bool verbose) {
  return LargestFaces(paths, set, DlibLabelCorners(paths, cache_dir, set, -1, threads, verbose));
}

std::vector<FaceRecord> LabelledFaces(const std::vector<std::string>& paths,
                                      const std::string& set, const std::string& cache_dir,
                                      int threads, bool verbose) {
  return LargestFaces(paths, set, DlibLabel(paths, cache_dir, set, -1, threads, verbose));
}

// A picture without a found face gets no entry, and an entry already under the same path is
// replaced.
void AddDlibEyes(const std::vector<std::string>& paths, const std::string& set,
                 const std::string& cache_dir, int threads, DlibEyeMap* eyes) {
  for (const FaceRecord& f : LabelledFaces(paths, set, cache_dir, threads, true))
    (*eyes)[f.path] = {f.left, f.right};
}

void AddDlibEyesOfSets(const std::string& datasets, const std::string& sets,
                       const std::string& cache_dir, int threads, DlibEyeMap* eyes) {
  // Plain substring tests: "lfw,genki" adds both, and a longer name containing either matches too.
  if (sets.find("lfw") != std::string::npos)
    AddDlibEyes(ListLfw(datasets), "lfw", cache_dir, threads, eyes);
  if (sets.find("genki") != std::string::npos)
    AddDlibEyes(ListGenki(datasets), "genki", cache_dir, threads, eyes);
}

}  // namespace lynface_train

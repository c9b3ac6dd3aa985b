/*
 * Carries a tool from its command line to its data. Options are parsed into a DataOptions, which
 * then decides whether the run is skipped, which table files are installed and which faces or
 * evaluation pictures are loaded. The remaining functions turn a face's true eye points into boxes
 * and pair that face with a detector's box or a dlib face. Table files have to be installed before
 * the searches that should use them.
 */
#include "training/common/tool_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "training/common/state_data.h"
#include "training/common/table_files.h"

namespace lynface_train {

std::string OptionValue(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "%s needs a value\n", argv[*i]);
    std::exit(2);
  }
  // Moves the caller's index onto the value, so the caller's own loop step then passes to the next
  // option.
  return argv[++*i];
}

DataOptions::DataOptions(const std::string& default_sets)
    : datasets(LYNFACE_SHARED_DIR "/datasets"),
      sets(default_sets),
      negatives_split(LYNFACE_SOURCE_DIR "/training/data/negatives_split.tsv") {}

bool ParseDataOption(const std::string& k, const std::function<std::string()>& value,
                     DataOptions* o, unsigned which) {
  // An option whose bit is not in `which` is treated as unknown, so a tool rejects shared options
  // that it doesn't read.
  auto is = [&](const char* name, unsigned bit) { return (which & bit) && k == name; };
  // value() is called only in the branch that matched, because fetching an argument may advance
  // the caller's index or end the program.
  if (is("--datasets", kDatasetsOption)) o->datasets = value();
  else if (is("--cache", kCacheOption)) o->cache = value();
  else if (is("--sets", kSetsOption)) o->sets = value();
  else if (is("--threads", kThreadsOption)) o->threads = std::atoi(value().c_str());
  else if (is("--skip-if-missing", kSkipOption)) o->skip_if_missing = true;
  else if (is("--face-table", kFaceTableOption)) o->face_table = value();
  else if (is("--eye-table", kEyeTableOption)) o->eye_table = value();
  else if (is("--negatives", kNegativesOptions)) o->negatives = value();
  else if (is("--split", kNegativesOptions)) o->negatives_split = value();
  else return false;
  return true;
}

int SkipWithoutDataSets(const DataOptions& o, const std::string& probe) {
  // Without --skip-if-missing the result is 0 even when the probe file is absent, and the tool
  // goes on to its loaders.
  if (!o.skip_if_missing || FileExists(o.datasets + "/" + probe)) return 0;
  std::printf("data sets not found: skipped\n");
  // Exit status 77 is the usual way to tell a test harness that a test was skipped rather than
  // failed.
  return 77;
}

int UseTableFilesOrExitCode(const DataOptions& o) {
  std::string err;
  // An empty path means the compiled-in table stays. The face table goes first, and if it fails
  // the eye table is not tried.
  if ((!o.face_table.empty() && !UseFaceTableFile(o.face_table, &err)) ||
      (!o.eye_table.empty() && !UseEyeTableFile(o.eye_table, &err))) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}

std::vector<FaceRecord> LoadTrainingFaces(const DataOptions& o, const TrainingFaces& what) {
  std::vector<FaceRecord> faces;
  // Keeps the faces that have eyes, and a mouth where one is needed; with holdout, the pictures
  // that LoadEvalSet returns for "val" are left out.
  auto annotated = [&](const std::vector<PictureFaces>& pics, const char* name) {
    size_t n0 = faces.size();
    for (const auto& p : pics)
      for (const auto& f : p.faces)
        if (f.has_eyes && (f.has_mouth || !what.need_mouth) &&
            !(what.holdout && IsValidationPicture(f.path)))
          faces.push_back(f);
    std::printf("%s: %zu faces\n", name, faces.size() - n0);
  };
  // Sets are found by substring, so the faces are appended in the order of this code, whatever the
  // order in o.sets.
  if (o.sets.find("helen") != std::string::npos)
    annotated(LoadHelen(o.datasets, "train"), "HELEN train");
  if (o.sets.find("webfaces") != std::string::npos)
    annotated(LoadWebFaces(o.datasets, "train"), "Web Faces train");
  // Sets without eye annotation: eyes (and mouths) from dlib's 68 points.
  auto labelled = [&](const char* set, std::vector<std::string> paths, const char* name) {
    if (o.sets.find(set) == std::string::npos) return;
    // A negative maximum is raised to 0 before the cast, which would otherwise turn it into a huge
    // count. The default of 0 keeps no dlib-labelled faces at all.
    const size_t most = (size_t)std::max(0, what.max_labelled);
    std::vector<FaceRecord> got;
    if (what.corners) {
      // Here the limit counts pictures, so fewer faces may result when dlib finds none in some; in
      // the other branch it counts faces.
      if (paths.size() > most) paths.resize(most);
      got = LabelledFacesWithCorners(paths, set, o.cache, o.threads, true);
    } else {
      // The whole list, so that its shared cache is found.
      got = LabelledFaces(paths, set, o.cache, o.threads, false);
      if (got.size() > most) got.resize(most);
    }
    faces.insert(faces.end(), got.begin(), got.end());
    std::printf("%s: %zu faces\n", name, got.size());
  };
  labelled("lfw", ListLfw(o.datasets), "LFW (dlib labels)");
  labelled("genki", ListGenki(o.datasets), "GENKI-4K (dlib labels)");
  labelled("eyes-open", ListEyesOpen(o.datasets), "open eyes (dlib labels)");
  if (o.sets.find("eyes-closed") != std::string::npos) {
    std::vector<FaceRecord> got =
        ClosedEyeTrainingFaces(o.datasets, o.cache, o.threads, (size_t)std::max(0, what.max_labelled));
    faces.insert(faces.end(), got.begin(), got.end());
    std::printf("closed eyes, training split (dlib labels): %zu faces\n", got.size());
  }
  return faces;
}

EvalSet LoadEvalSet(const std::string& datasets, const std::string& set, const std::string& split,
                    size_t limit) {
  // "val" also sets train, since the held-out pictures are a part of the training set and are
  // filtered from it below.
  const bool train = split != "test", val = split == "val";
  const bool helen = set == "helen";
  EvalSet s;
  s.name = std::string(helen ? "HELEN " : "Web Faces ") +
           (val ? "train, held out" : train ? "train" : helen ? "test" : "dev");
  s.pics = helen ? LoadHelen(datasets, train ? "train" : "test")
                 : LoadWebFaces(datasets, train ? "train" : "dev");
  if (val)
    s.pics.erase(std::remove_if(s.pics.begin(), s.pics.end(),
                                [](const PictureFaces& p) { return !IsValidationPicture(p.path); }),
                 s.pics.end());
  // Cut after the validation filter, so the limit counts pictures that are really measured.
  if (limit > 0 && s.pics.size() > limit) s.pics.resize(limit);
  return s;
}

caFaceROI RoundedEyeBox(const FaceRecord& t) {
  double bx, by, bw, bh;
  EyeBox(t.left, t.right, &bx, &by, &bw, &bh);
  return {(int)std::lround(bx), (int)std::lround(by), (int)std::lround(bw), (int)std::lround(bh)};
}

void JitteredEyeBox(const PointF& left, const PointF& right, int k, double jitter, Rng& rng,
                    int* L, int* T, int* R, int* B) {
  double bx, by, bw, bh;
  EyeBox(left, right, &bx, &by, &bw, &bh);
  // Copy 0 draws nothing from rng. For the others the log scale makes shrinking and growing
  // symmetric: a jitter of 0.1 gives factors from about 0.905 to 1.105.
  double s = k ? std::exp(rng.Uniform(-jitter, jitter)) : 1.0;
  double dx = k ? rng.Uniform(-jitter, jitter) * bw : 0;
  double dy = k ? rng.Uniform(-jitter, jitter) * bh : 0;
  // Scaling is about the moved centre. R and B are then built from the rounded L and T, so the
  // size doesn't depend on the position: cx = 50.4 and w = 20.4 give L = 40 and R = 60, where
  // rounding the right edge itself would give 61.
  double cx = bx + bw / 2 + dx, cy = by + bh / 2 + dy, w = bw * s, h = bh * s;
  *L = (int)std::lround(cx - w / 2);
  *T = (int)std::lround(cy - h / 2);
  *R = *L + (int)std::lround(w);
  *B = *T + (int)std::lround(h);
}

bool MatchBox(const std::vector<caFaceROI>& boxes, const FaceRecord& t, caFaceROI* out) {
  double mx = (t.left.x + t.right.x) / 2, my = (t.left.y + t.right.y) / 2, best = 1e30;
  bool ok = false;
  for (const caFaceROI& b : boxes) {
    // Left and top edges belong to the box, right and bottom edges don't.
    auto inside = [&](const PointF& p) {
      return p.x >= b.x && p.x < b.x + b.width && p.y >= b.y && p.y < b.y + b.height;
    };
    if (!inside(t.left) || !inside(t.right)) continue;
    double d = std::hypot(b.x + b.width / 2.0 - mx, b.y + b.height / 2.0 - my);
    // Strictly nearer, so of two boxes at equal distance the earlier one stays.
    if (d < best) {
      best = d;
      *out = b;
      ok = true;
    }
  }
  return ok;
}

const DlibFace* NearestDlibFace(const std::vector<DlibFace>& faces, const FaceRecord& t) {
  const DlibFace* best = nullptr;
  // Starting from t's own eye distance makes it the acceptance limit: with eyes 40 pixels apart,
  // errors of 10 and 35 score 35 and pass, while a score of 40 doesn't.
  double be = std::hypot(t.right.x - t.left.x, t.right.y - t.left.y);
  for (const DlibFace& df : faces) {
    double e = std::max(std::hypot(df.left.x - t.left.x, df.left.y - t.left.y),
                        std::hypot(df.right.x - t.right.x, df.right.y - t.right.y));
    if (e < be) {
      be = e;
      // Points into the caller's vector, so it is valid only while that vector is left unchanged.
      best = &df;
    }
  }
  return best;
}

}  // namespace lynface_train

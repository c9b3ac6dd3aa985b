// What the eye and mouth trainers and evaluations share: reading their
// common options, the skip without data sets, the table files they install,
// the faces they train on and the sets they measure, and the matching of a
// true face to a detector's box or to one of dlib's faces.
#ifndef LYNFACE_TRAINING_TOOL_OPTIONS_H
#define LYNFACE_TRAINING_TOOL_OPTIONS_H

#include <functional>
#include <string>
#include <vector>

#include "lynface/engine.h"
#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"
#include "training/common/labels.h"

namespace lynface_train {

// The argument of the option argv[*i] (and *i moved past it); with none,
// "OPTION needs a value" on stderr and exit status 2.
std::string OptionValue(int argc, char** argv, int* i);

struct DataOptions {
  // The shared data sets folder, the split list of the face-free pictures
  // kept in the source tree, and the tool's default sets.
  explicit DataOptions(const std::string& default_sets = "");
  std::string datasets;  // the folder of the face data sets
  std::string cache = "~/.cache/lynface";
  std::string negatives = "~/.cache/lynface/negatives";  // face-free pictures (--negatives)
  std::string sets;  // comma list: helen, webfaces, lfw, genki, eyes-open, eyes-closed
  // The list that splits the face-free pictures (--split).
  std::string negatives_split;
  int threads = 4;
  bool skip_if_missing = false;  // exit 77 without the data sets
  // Table files used instead of the compiled-in tables (the eye table from
  // --eye-table, or an option of the tool's own).
  std::string face_table, eye_table;
};

// The shared options, one bit each, for the tools that read only some.
enum DataOptionBits : unsigned {
  kDatasetsOption = 1u << 0,   // --datasets DIR
  kCacheOption = 1u << 1,      // --cache DIR
  kSetsOption = 1u << 2,       // --sets LIST
  kThreadsOption = 1u << 3,    // --threads N
  kSkipOption = 1u << 4,       // --skip-if-missing
  kFaceTableOption = 1u << 5,  // --face-table FILE
  kNegativesOptions = 1u << 6, // --negatives DIR, --split FILE
  kEyeTableOption = 1u << 7,   // --eye-table FILE
  // What the eye and mouth tools all read.
  kCommonDataOptions = kDatasetsOption | kCacheOption | kSetsOption | kThreadsOption |
                       kSkipOption | kFaceTableOption,
};

// Reads `name` into o when it is one of the options in `which`; `value`
// fetches the option's argument. False when it is none of them.
bool ParseDataOption(const std::string& name, const std::function<std::string()>& value,
                     DataOptions* o, unsigned which = kCommonDataOptions);

// 77 (after "data sets not found: skipped") when skip_if_missing is set and
// the file `probe` under the data sets folder is missing, else 0.
int SkipWithoutDataSets(const DataOptions& o, const std::string& probe);

// Installs the face and eye table files named by the options: 0, or 1 with
// the reason on stderr.
int UseTableFilesOrExitCode(const DataOptions& o);

// Which training faces a trainer takes.
struct TrainingFaces {
  bool need_mouth = false;  // only faces with a mouth point
  bool holdout = false;     // the annotated sets without their validation pictures
  // dlib-labelled sets (lfw, genki, eyes-open, eyes-closed): at most max_labelled faces
  // each. With corners, the first max_labelled pictures are labelled in a
  // cache with the mouth corners; without, the whole set is labelled (its
  // shared cache) and its first max_labelled faces are kept.
  bool corners = false;
  int max_labelled = 0;
};
// HELEN train and Web Faces train (faces with eyes), then the dlib-labelled
// sets, as o.sets names them; prints one line per set ("HELEN train: 870
// faces").
std::vector<FaceRecord> LoadTrainingFaces(const DataOptions& o, const TrainingFaces& what);

// A measured set: "HELEN test", "HELEN train", "HELEN train, held out",
// "Web Faces dev", "Web Faces train", "Web Faces train, held out".
struct EvalSet {
  std::string name;
  std::vector<PictureFaces> pics;
};
// set: "helen" or "webfaces"; split: "test" (HELEN test, Web Faces dev),
// "train", or "val" (the training pictures a trainer run with --holdout
// leaves out). limit > 0 keeps the first `limit` pictures.
EvalSet LoadEvalSet(const std::string& datasets, const std::string& set, const std::string& split,
                    size_t limit);

// The ground-truth face box of a face's eyes (EyeBox), rounded.
caFaceROI RoundedEyeBox(const FaceRecord& t);
// EyeBox of the eyes, unjittered when k is 0, else moved and scaled at
// random by up to `jitter` (shares of the box; log scale) from rng.
void JitteredEyeBox(const PointF& left, const PointF& right, int k, double jitter, Rng& rng,
                    int* L, int* T, int* R, int* B);
// The box that holds both true eyes of t, the nearest one to their midpoint
// when several do; false when none does.
bool MatchBox(const std::vector<caFaceROI>& boxes, const FaceRecord& t, caFaceROI* out);
// dlib's face whose eyes lie nearest t's (by the larger of the two eye
// errors, which must stay below t's eye distance), or null.
const DlibFace* NearestDlibFace(const std::vector<DlibFace>& faces, const FaceRecord& t);

}  // namespace lynface_train

#endif

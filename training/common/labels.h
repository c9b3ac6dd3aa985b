// Eye positions from dlib (HOG frontal face detector and the 68-point shape
// predictor of Debian's libdlib-data) for the sets that come without them.
// Results are cached under the cache folder (label_cache.h), keyed by the
// pictures' relative paths, sizes and times, so a changed input is labelled
// again.
#ifndef LYNFACE_TRAINING_LABELS_H
#define LYNFACE_TRAINING_LABELS_H

#include <map>
#include <string>
#include <vector>

#include "training/common/datasets.h"

namespace lynface_train {

struct DlibFace {
  double bx = 0, by = 0, bw = 0, bh = 0;  // dlib's face box
  double score = 0;                        // detector confidence
  PointF left, right;                      // eye centres (mean of six points), left = smaller x
  PointF mouth;                            // mean of the 20 mouth points
  bool has_corners = false;                // filled by DlibLabelCorners only
  PointF mouth_left, mouth_right;          // points 48 and 54, left = smaller x
};

// Every face dlib finds in each picture. The picture is doubled `upsample`
// times first (dlib's detector sees faces from about 80 px); with -1 it is
// doubled while its shorter side is below 250 px, at most twice, and small
// pictures are padded by a quarter on each side so that faces filling the
// picture are found. Runs on `threads` threads.
std::vector<std::vector<DlibFace>> DlibLabel(const std::vector<std::string>& paths,
                                             const std::string& cache_dir,
                                             const std::string& tag, int upsample,
                                             int threads, bool verbose);

// As DlibLabel (same detector, upsampling and padding), also keeping the
// mouth corners (points 48 and 54), in a cache of its own ("corners-" tag).
std::vector<std::vector<DlibFace>> DlibLabelCorners(const std::vector<std::string>& paths,
                                                    const std::string& cache_dir,
                                                    const std::string& tag, int upsample,
                                                    int threads, bool verbose);

// Face records (with mouth corners) of single-face sets from
// DlibLabelCorners, the largest face of each picture.
std::vector<FaceRecord> LabelledFacesWithCorners(const std::vector<std::string>& paths,
                                                 const std::string& set,
                                                 const std::string& cache_dir, int threads,
                                                 bool verbose);

// The face nearest the picture centre among the largest ones, or false.
bool PickCentralFace(const std::vector<DlibFace>& faces, int img_w, int img_h, DlibFace* out);

// Face records of single-face sets (LFW, GENKI, open eyes) from dlib labels;
// pictures without a found face are dropped.
std::vector<FaceRecord> LabelledFaces(const std::vector<std::string>& paths,
                                      const std::string& set, const std::string& cache_dir,
                                      int threads, bool verbose);

// dlib's eye centres by picture path, as the tools that cut faces at them
// look them up.
using DlibEyeMap = std::map<std::string, std::pair<PointF, PointF>>;

// Adds the eyes of LabelledFaces(paths, set, ...) to *eyes.
void AddDlibEyes(const std::vector<std::string>& paths, const std::string& set,
                 const std::string& cache_dir, int threads, DlibEyeMap* eyes);

// Adds the eyes of every LFW and GENKI-4K picture when `sets` names "lfw" /
// "genki" (the shared label caches, keyed by the whole picture lists).
void AddDlibEyesOfSets(const std::string& datasets, const std::string& sets,
                       const std::string& cache_dir, int threads, DlibEyeMap* eyes);

}  // namespace lynface_train

#endif

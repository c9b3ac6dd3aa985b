// Data of the face-state trainers and evaluations (closed eyes, expression):
// the labelled sets, their subject-keyed splits, eye positions from dlib's
// 68 points and from our own face and eye detectors (the table files and
// their digests: table_files.h).
#ifndef LYNFACE_TRAINING_STATE_DATA_H
#define LYNFACE_TRAINING_STATE_DATA_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "training/common/datasets.h"
#include "training/common/sha256.h"
#include "training/common/table_files.h"
#include "training/common/windows.h"

namespace lynface_train {

enum StateSplit { kSplitTrain = 0, kSplitValidation = 1, kSplitTest = 2 };

// Split of a subject key: 20 % test, 10 % validation, the rest training,
// from a hash of the key (so every picture of one subject falls on one side).
StateSplit SplitOfKey(const std::string& key);

// One labelled face picture of the state sets.
struct StateItem {
  std::string path;
  std::string set;      // "eyes-closed", "eyes-open", "lfw", "genki", "ck48"
  std::string subject;  // split key
  int label = 0;        // closed eyes: 1 closed, 0 open; expression: code 0..3
  StateSplit split = kSplitTrain;
};

// eyes/closed and eyes/open (label 1 closed, 0 open). Subject: the source
// picture (a crop's "_face_N" suffix dropped).
std::vector<StateItem> ListClosedEyeItems(const std::string& datasets);
// The closed faces of eyes/ in the training split (never the validation or
// test faces) with dlib's eye centres (EyesOf; faces where dlib finds no
// face or eyes less than 4 pixels apart are left out), set "eyes-closed":
// positives of the eye trainer that teach it where a closed eye sits. With
// `most` below the number of such pictures only the first `most` are
// labelled (a quick run); else the whole list (the cache the state tools share).
std::vector<FaceRecord> ClosedEyeTrainingFaces(const std::string& datasets,
                                               const std::string& cache_dir, int threads,
                                               size_t most);
// Expression codes: 0 neutral, 1 surprise, 2 happiness / smile, 3 anger,
// sadness, disgust, fear, contempt. LFW expression labels (subject: the
// person), GENKI-4K smile labels (smile 2, else 0; subject: the picture),
// CK+48 classes (subject: S###). sets: comma list of lfw, genki, ck48.
std::vector<StateItem> ListExpressionItems(const std::string& datasets, const std::string& sets);

// The picture as the state tools see it: grey; CK+48's 48 x 48 crops are
// enlarged three times (bilinear) and padded by 36 replicated pixels on each
// side so that the face detector and the eye search find room around the face.
bool LoadStatePicture(const StateItem& it, Gray* g);
// Maps a point of the stored picture into LoadStatePicture's coordinates.
PointF StatePoint(const StateItem& it, const PointF& p);

// The 68 points of the largest face dlib finds (HOG detector, 68-point shape
// predictor; small pictures doubled as in labels.h), cached under
// cache_dir/labels keyed by the pictures (label_cache.h). found = false
// where none.
struct Points68 {
  bool found = false;
  std::array<PointF, 68> p;
};
std::vector<Points68> DlibPoints68(const std::vector<std::string>& paths,
                                   const std::string& cache_dir, const std::string& tag,
                                   int threads, bool verbose);
// Eye centres (mean of six points, left = smaller x) and the eye aspect
// ratios (|p2-p6| + |p3-p5|) / (2 |p1-p4|) of the left and right eye.
void EyesOf(const Points68& pts, PointF* left, PointF* right);
void EyeAspectRatios(const Points68& pts, double* left, double* right);

// Our detectors' eyes: caIF_RunFaceDetection (nFDMode 1, coverage 3) and
// caIF_RunEyeDetection_MCT on the face nearest `near` (a point of the picture,
// e.g. the dlib eye midpoint; the largest face when near.x < 0). False when
// no face with eyes. Serial (the detectors are process-wide).
bool OurEyes(const Gray& g, const PointF& near, PointF* left, PointF* right);

}  // namespace lynface_train

#endif

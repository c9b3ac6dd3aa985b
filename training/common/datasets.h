// Readers of the face data sets under the shared datasets folder, the
// train/development splits the training tools agree on, and the cache keys
// of data derived from them.
#ifndef LYNFACE_TRAINING_DATASETS_H
#define LYNFACE_TRAINING_DATASETS_H

#include <cstdint>
#include <string>
#include <vector>

namespace lynface_train {

struct PointF {
  double x = 0, y = 0;
};

// One annotated face. Eyes are image sides: `left` has the smaller x.
struct FaceRecord {
  std::string path;   // picture file
  std::string set;    // "helen", "webfaces", "lfw", "genki", "eyes-open", "eyes-closed"
  bool has_eyes = false;
  PointF left, right;  // eye centres
  bool has_box = false;
  double bx = 0, by = 0, bw = 0, bh = 0;  // evaluation box of the face
  bool has_mouth = false;
  PointF mouth;
  bool has_corners = false;
  PointF mouth_left, mouth_right;  // mouth corners, left = smaller x
  // Turn away from frontal, 0 (frontal) .. 1: |a - b| / (a + b) with a, b the
  // distances from the nose tip to the jaw's two ends (68 points) or, where
  // only eyes and nose are annotated, to the two eye centres. -1: unknown.
  double yaw = -1;
  bool yaw_from_jaw = false;
};

// All faces of the pictures of one set, grouped per picture.
struct PictureFaces {
  std::string path;
  std::vector<FaceRecord> faces;
};

// HELEN (68 points): split "train" or "test". Eye centre = mean of the six
// eye points; box = box of the 68 points with its top raised by a fifth of
// its height; mouth = mean of the points 48..67, corners = points 48 and 54.
std::vector<PictureFaces> LoadHelen(const std::string& datasets, const std::string& split);
// Web Faces: split "train", "dev" or "all". The development split holds the
// pictures whose number is a multiple of 3. Box = square of twice the eye
// distance whose top lies 0.4 eye distances above the eye centre.
std::vector<PictureFaces> LoadWebFaces(const std::string& datasets, const std::string& split);
bool WebFacesIsDev(const std::string& picture_name);
// A fifth of the training pictures, chosen by a hash of the file's base
// name, held out of a trainer's data (`--holdout`) so that its options can
// be chosen on faces it was not trained on (evaluation split "val").
bool IsValidationPicture(const std::string& path);
// Picture lists without eye positions (labelled with dlib, see labels.h).
std::vector<std::string> ListLfw(const std::string& datasets);
std::vector<std::string> ListGenki(const std::string& datasets);
std::vector<std::string> ListEyesOpen(const std::string& datasets);

// Face-free pictures extracted by negatives/extract.sh into neg_dir, split by
// package: "train" or "dev" (the packages listed in split_file are dev).
std::vector<std::string> ListNegatives(const std::string& datasets, const std::string& neg_dir,
                                       const std::string& split_file, const std::string& split);

// Eye-box of two eyes: square of twice the eye distance, eye centre 0.4 eye
// distances below its top.
void EyeBox(const PointF& l, const PointF& r, double* x, double* y, double* w, double* h);

// Cache key of a list of files: a hash over names, sizes and modification
// times, so that a changed or replaced input gives another key.
std::string FilesKey(const std::vector<std::string>& paths, const std::string& salt);
std::string HexHash(const std::string& s);
bool FileExists(const std::string& path);
bool MakeDirs(const std::string& path);
std::string ExpandHome(const std::string& path);

}  // namespace lynface_train

#endif

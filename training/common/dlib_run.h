// How the label tools run dlib (HOG frontal face detector, 68-point shape
// predictor of Debian's libdlib-data) on a picture: small pictures padded and
// doubled first (see DlibLabel in labels.h), and many pictures on several
// threads, each with a detector of its own.
#ifndef LYNFACE_TRAINING_DLIB_RUN_H
#define LYNFACE_TRAINING_DLIB_RUN_H

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "training/common/datasets.h"

namespace lynface_train {

extern const char* const kDlibShapeModel;  // the 68-point shape predictor file

// The picture as the detector saw it: `big` is the grey picture padded by
// `pad` pixels on each side and enlarged `scale` times, and `dets` the faces
// found in it.
struct DlibPicture {
  cv::Mat big;
  double scale = 1;
  int pad = 0;
  std::vector<dlib::rect_detection> dets;
  // A point of `big` in the picture's coordinates.
  PointF ToPicture(double x, double y) const { return {x / scale - pad, y / scale - pad}; }
};

// upsample >= 0: doubled that many times; -1: pictures whose shorter side is
// below 250 pixels padded by a quarter of it and doubled while that side is
// below 250 (at most twice). False when the picture cannot be read.
bool DetectWithDlib(const std::string& path, int upsample, dlib::frontal_face_detector& det,
                    DlibPicture* out);

// fn(i, detector) for every i in [0, n) on `threads` threads.
void ForEachWithDlib(size_t n, int threads,
                     const std::function<void(size_t, dlib::frontal_face_detector&)>& fn);

}  // namespace lynface_train

#endif

// Stand-in detectors for the four-direction detection and rotation-aware
// tracker tests: they find the drawn faces of track_scene.h only when the
// face stands upright, so the direction that finds a face is known.
#ifndef LYNFACE_TESTS_SUPPORT_ORIENT_FAKES_H
#define LYNFACE_TESTS_SUPPORT_ORIENT_FAKES_H

#include <vector>

#include "lynface/engine.h"
#include "support/track_scene.h"

namespace lftest {

// Face searches run by the stand-in since the counter was last set.
extern int g_fakeDetections;

// FakeFaceDetect, keeping only blobs whose eye dots lie in their upper half
// (and blobs without any eye dot, which look the same in every turn).
int UprightFaceDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int second);
// Eye finder stand-in: centroids of the eye-dot pixels (10..27) in the left
// and right half of the box [left, right] x [top, bottom]; 1 when both exist.
int FakeEyeFind(const unsigned char* plane, int w, int h, int left, int top, int right, int bottom,
                SMyPoint2* leftEye, SMyPoint2* rightEye);

// Bounding box (x, y, w, h; w and h count pixels) of the bright (>= 200)
// pixels of a plane.
caFaceROI BrightBox(const std::vector<unsigned char>& plane, int W, int H);
// Centres of the two drawn eye dots; left is the face's own left (the image
// left once the face is turned upright).
void DrawnEyes(const DrawnFace& f, SMyPoint2* left, SMyPoint2* right);

// Installs the stand-ins (face search of both trackers and the four-direction
// calls, eye finder) for the life of the object.
struct OrientFakes {
  OrientFakes();
  ~OrientFakes();
};

}  // namespace lftest

#endif

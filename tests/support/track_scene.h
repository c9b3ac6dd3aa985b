// Drawn tracking scenes with known truth, and stand-in detectors that find
// the drawn faces, so that tracker tests do not depend on trained cascades.
#ifndef LYNFACE_TESTS_SUPPORT_TRACK_SCENE_H
#define LYNFACE_TESTS_SUPPORT_TRACK_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "lynface/engine.h"

namespace lftest {

// A drawn "face": a bright, shaded ellipse, taller than wide when angle is 0,
// turned clockwise by angle degrees, with two dark eye dots.
struct DrawnFace {
  double cx, cy;      // centre
  double rx, ry;      // half width, half height (ry > rx)
  double angle = 0;   // degrees, clockwise as displayed
};

// W x H luminance frame: a smooth texture (values 30..170) with the faces
// drawn over it.
std::vector<uint8_t> DrawScene(int W, int H, const std::vector<DrawnFace>& faces);
// Axis-aligned bounding box of a drawn face.
caFaceROI TruthBox(const DrawnFace& f);
// True when (x, y) lies inside the face's bounding box.
bool Covers(const DrawnFace& f, int x, int y);

// Face search stand-in: every bright (>= 200) connected blob of at least 80
// pixels whose bounding box is at least 1.25 times taller than wide is a
// face (so a face turned by 45 degrees is only found in a turned picture).
int FakeFaceDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int second);
// Eye check stand-in: centroids of the eye-dot pixels (10..27) in the left
// and right half of the crop.
int FakeEyeCheck(int strict, unsigned char* frame, int, int, int width, int height, int left,
                 int top, int right, int bottom, SMyPoint2* leftEye, SMyPoint2* rightEye,
                 int* leftVotes, int* rightVotes, int sides, int verifyMode);

// Luminance of a picture file (JPEG, PNG, ...); empty when unreadable.
std::vector<uint8_t> LoadGrayPicture(const std::string& path, int* w, int* h);
// Pastes a w x h grey picture, shown at side x side pixels, centred on (cx,
// cy) of a W x H frame, with a soft elliptical edge.
void PastePicture(std::vector<uint8_t>* frame, int W, int H, const std::vector<uint8_t>& pic,
                  int w, int h, double cx, double cy, double side);

// Installs the stand-ins for the life of the object.
struct FakeDetectors {
  FakeDetectors();
  ~FakeDetectors();
};

}  // namespace lftest

#endif

// One picture through `lynface detect`: the face search (upright or in four
// directions) and the feature searches asked for (eyes, mouth and corners,
// face state), and each face as the command's JSON prints it. Shared by the
// command and the Python package, so both give the same answers.
#ifndef LYNFACE_TOOLS_DETECT_RUN_H
#define LYNFACE_TOOLS_DETECT_RUN_H

#include <string>
#include <vector>

#include "lynface/engine.h"

namespace lynface_cli {

struct DetectOptions {
  int coverage = 3;
  int fdmode = 1;
  bool second = false;
  bool partial = false;         // the partial scanner (faces cut by the edge); not with second
  int max_faces = 20;
  bool eyes = false;
  bool mouth = false;           // implies eyes
  bool state = false;           // implies eyes
  bool anyOrientation = false;
  int glassesEdge = 64;
  int glassesRatio = 256;
};

extern const char* const kBlinkNames[4];
extern const char* const kWinkNames[4];
extern const char* const kExpressionNames[4];

// Face state of one face with eyes, in still-picture mode.
struct FaceState {
  int blink = 0, wink = 0, left = 0, right = 0, expression = 0, glasses = 0;
  double scores[4] = {0, 0, 0, 0};
};

struct DetectedFace {
  caFaceROI box{};
  int confidence = 0, angle = 0;
  bool eyesFound = false;
  caEyeROI eyes{};
  bool mouthFound = false, cornersFound = false;
  caFaceROI mouth{};
  caEyeROI corners{};
  bool hasState = false;
  FaceState state;
};

// Initialises info for the options (release with caIF_FaceEngineRelease).
void DetectInit(const DetectOptions& o, FaceEngineInfo* info);

// Searches one luminance plane (w x h) with info from DetectInit; search_ms
// (may be null) receives the time of the face search alone. False when the
// search failed (out of memory).
bool DetectPicture(const std::vector<unsigned char>& y, int w, int h, const DetectOptions& o,
                   FaceEngineInfo* info, std::vector<DetectedFace>* faces, double* search_ms);

// The face as one element of the "faces" array of `lynface detect --json`.
std::string FaceJson(const DetectedFace& f, const DetectOptions& o);

}  // namespace lynface_cli

#endif

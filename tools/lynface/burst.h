// Ranking of a burst as the best-photo Java binding does it (each picture as
// an RGBA_8888 bitmap: reduced to a longer side of 512, faces and eyes in any
// orientation, face score, sharpness), shared by `lynface bestphoto` and the
// Python package.
#ifndef LYNFACE_TOOLS_BURST_H
#define LYNFACE_TOOLS_BURST_H

#include <functional>
#include <string>
#include <vector>

#include "lynface/picture_io.h"

namespace lynface_cli {

struct BurstFace {
  int x, y, w, h;  // picture coordinates
  bool scored;     // both eyes found: blink and expression are known
  int blink, expression;
};

struct BurstPicture {
  bool scored = false;  // false: the chain refused the picture (see error)
  std::string error;
  int sharpness = 0;
  int faceScore = 0;    // mean face score of the scored faces
  int scoredFaces = 0;
  std::vector<BurstFace> faces;
};

// Scores pictures 0 .. n-1 and ranks them; order holds picture numbers, best
// first. picture(p) gives picture p, valid until the next call, or null for
// one that could not be read (ranked with nothing scored); one picture at a
// time is asked for, so a burst need not fit in memory decoded. False
// (message in err) when memory is short.
bool RankBurst(int n, const std::function<const Picture*(int)>& picture,
               std::vector<BurstPicture>* out, std::vector<int>* order, std::string* err);

}  // namespace lynface_cli

#endif

/*
 * Runs the engine's searches on one luminance plane and turns what they leave in the engine record
 * into plain DetectedFace values, which FaceJson prints. DetectInit prepares the record, and
 * DetectPicture resets it and searches for faces, then eyes, mouth and state. That order matters,
 * because mouth and state read the eye centres already stored in the record. Each step addresses a
 * face by its index in the record, and the output vector uses the same index.
 */
#include "lynface/detect_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "lynface/analysis.h"
#include "lynface/detection.h"
#include "lynface/features.h"
#include "lynface/tracking.h"
#include "track/track_orient.h"

namespace lynface_cli {

const char* const kBlinkNames[4] = {"open", "left closed", "right closed", "both closed"};
const char* const kWinkNames[4] = {"none", "left", "right", "both closed"};
const char* const kExpressionNames[4] = {"neutral", "surprise", "smile", "negative"};

namespace {

FaceState StateOf(const std::vector<unsigned char>& y, int w, int h, FaceEngineInfo* info, int i,
                  const DetectOptions& o) {
  FaceState st;
  st.blink = caIF_RunBlinkDetection(y.data(), w, h, i, info, &st.left, &st.right);
  st.wink = caIF_RunWinkDetection(y.data(), w, h, i, info);
  st.expression = caIF_RunFERDetection(y.data(), w, h, i, info);
  // The scores come back in a global and not in info, so they are copied here, before the next
  // face's expression call can replace them.
  for (int k = 0; k < 4; ++k) st.scores[k] = g_FERScore[k];
  // The glasses check reads its square and a one-pixel border unchecked:
  // only a square well inside the picture is examined.
  const caEyeROI& e = info->pEye[i];
  // With eyes at (100, 80) and (140, 80), d is 40, q 10 and side 20: the square covers columns 110
  // to 129, and with its border 109 to 130 must lie inside the picture. Eyes less than two columns
  // apart, or in reversed order, give side < 1, and glasses keeps its default 0.
  const int d = e.rightX - e.leftX, q = d >> 2, side = d >> 1;
  const int cx = (e.leftX + e.rightX) >> 1, cy = (e.leftY + e.rightY) >> 1;
  if (side >= 1 && cx - q - 1 >= 0 && cy - q - 1 >= 0 && cx - q + side < w && cy - q + side < h)
    st.glasses = caIF_HaveGlasses(y.data(), w, h, e.leftX, e.leftY, e.rightX, e.rightY,
                                  o.glassesEdge, o.glassesRatio, 0);
  return st;
}

// Mouth of a face that --orientation any found turned: searched in the copy in
// which the face stands upright (as the four-direction detector does), then
// mapped back with caArrangeFaceBox. Returns caIF_RunMouthDetection's result.
int TurnedMouth(const std::vector<unsigned char>& y, int W, int H, FaceEngineInfo* info, int i,
                unsigned char* norm) {
  const int a = info->pnAngle[i];
  // The caller passes only 90, 180 and 270, so the last case stands for 180.
  const int dir = a == 90 ? 2 : a == 270 ? 3 : 4;
  const bool side = a == 90 || a == 270;
  // A quarter turn swaps the sides: a 640 x 480 picture becomes a 480 x 640 copy.
  const int pw = side ? H : W, ph = side ? W : H;
  std::vector<unsigned char> copy((size_t)W * H);
  ipf_RotateImg(const_cast<unsigned char*>(y.data()), W, H, a, copy.data());
  // Where an upright point lands in that copy (the inverse of the mapping back).
  auto into = [&](int X, int Y, int* u, int* v) {
    // For W = 640 and a = 90, the point (100, 50) lands at (50, 539).
    if (a == 90) { *u = Y; *v = W - 1 - X; }
    else if (a == 270) { *u = H - 1 - Y; *v = X; }
    else { *u = W - 1 - X; *v = H - 1 - Y; }
  };
  caFaceROI face{0, 0, 0, 0}, mouth{0, 0, 0, 0};
  caEyeROI eyes{0, 0, 0, 0}, corners{0, 0, 0, 0};
  SMyPoint2 anchor{0, 0};
  int angle = 0, found = 1, conf = 0;
  int* expr[1] = {nullptr};
  // A record for one face whose arrays are the locals above. The detector and the mapping back can
  // then work at index 0 without touching the other faces in info. It must not outlive this call.
  FaceEngineInfo one;
  std::memset(&one, 0, sizeof one);
  one.nMaxFace = one.nFaceNum = 1;
  one.prcFace = &face; one.pEye = &eyes; one.prcMouth = &mouth; one.pMouthCorner = &corners;
  one.pptMouth = &anchor; one.pnAngle = &angle; one.pbEyeFound = &found; one.pnConfidence = &conf;
  one.ppnExpression = expr; one.ppnBlink = expr;
  const caEyeROI& e = info->pEye[i];
  into(e.leftX, e.leftY, &eyes.leftX, &eyes.leftY);
  into(e.rightX, e.rightY, &eyes.rightX, &eyes.rightY);
  caGetNormalizedBuffer(copy.data(), pw, ph, eyes, norm);
  const int r = caIF_RunMouthDetection(pw, ph, norm, 0, &one);
  // Mapping back takes the sizes of the unturned picture and changes the locals in place, so it
  // has to come before they are copied into info.
  caArrangeFaceBox(W, H, &one, dir, 512);
  info->prcMouth[i] = mouth;
  info->pptMouth[i] = anchor;
  info->pMouthCorner[i] = corners;
  return r;
}

}  // namespace

// Clearing the record drops any pointers it held, so one that is already in use has to be released
// before it is passed here again.
void DetectInit(const DetectOptions& o, FaceEngineInfo* info) {
  std::memset(info, 0, sizeof(*info));
  caIF_FaceEngineInit(info, o.fdmode, o.coverage, o.max_faces, 1);
  // The initialiser keeps only the common coverage values; the tool passes
  // any detection mode through.
  info->nCoverage = o.coverage;
  info->nFDMode = o.fdmode;
}

bool DetectPicture(const std::vector<unsigned char>& y, int w, int h, const DetectOptions& o,
                   FaceEngineInfo* info, std::vector<DetectedFace>* faces, double* search_ms) {
  faces->clear();
  // Mouth and state both start from the eye centres, so either option switches the eye search on.
  const bool eyes = o.eyes || o.mouth || o.state;
  caIF_FaceEngineReInit(info);
  // The clock covers the chosen search alone. The four-direction call's outcome is read from
  // g_bMemoryAllocSuccess, turned into 1 or -1 to match the test below. anyOrientation takes
  // precedence over partial, and second reaches only the plain search.
  const auto t0 = std::chrono::steady_clock::now();
  // Four directions: faces (and eyes) come back in the picture's coordinates.
  const int rc = o.anyOrientation
                     ? (caApp_DetectFaceEye4D(const_cast<unsigned char*>(y.data()), w, h, info,
                                              eyes ? 1 : 0),
                        g_bMemoryAllocSuccess ? 1 : -1)
                 : o.partial ? caIF_RunFaceDetection_Partial(y.data(), w, h, info)
                             : caIF_RunFaceDetection(y.data(), w, h, info, o.second);
  if (search_ms)
    *search_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The time has already been stored at this point, and faces stays empty.
  if (rc < 0) return false;
  const int n = info->nFaceNum;
  // Eye centres per face (pbEyeFound / pEye).
  if (eyes && !o.anyOrientation)
    for (int i = 0; i < n; ++i) caIF_RunEyeDetection_MCT(y.data(), w, h, i, info);
  faces->resize(n);
  for (int i = 0; i < n; ++i) {
    DetectedFace& f = (*faces)[i];
    f.box = info->prcFace[i];
    f.confidence = info->pnConfidence[i];
    f.angle = info->pnAngle[i];
    f.eyesFound = info->pbEyeFound[i] != 0;
    f.eyes = info->pEye[i];
  }
  // Mouth rectangle and corners as the four-direction detector finds them:
  // on the face normalised from its eyes, in the picture in which the face
  // stands upright (with --orientation any, the copy its angle names).
  if (o.mouth) {
    // One buffer serves all faces in turn; each normalisation must be followed by its mouth search
    // before the next face overwrites it.
    std::vector<unsigned char> norm(140 * 140);
    for (int i = 0; i < n; ++i) {
      DetectedFace& f = (*faces)[i];
      if (!f.eyesFound) continue;
      const int a = f.angle;
      if (o.anyOrientation && (a == 90 || a == 180 || a == 270)) {
        f.cornersFound = TurnedMouth(y, w, h, info, i, norm.data()) == 1;
      } else {
        caGetNormalizedBuffer(y.data(), w, h, info->pEye[i], norm.data());
        f.cornersFound = caIF_RunMouthDetection(w, h, norm.data(), i, info) == 1;
      }
      // The rectangle and the corners are judged separately, so a face can have a mouth without
      // corners.
      f.mouthFound = info->prcMouth[i].width > 0 && info->prcMouth[i].height > 0;
      f.mouth = info->prcMouth[i];
      f.corners = info->pMouthCorner[i];
    }
  }
  // Besides found eyes, the left eye must lie right of column 0. Otherwise hasState stays false
  // and the JSON shows null.
  if (o.state)
    for (int i = 0; i < n; ++i)
      if (info->pbEyeFound[i] && info->pEye[i].leftX > 0) {
        (*faces)[i].state = StateOf(y, w, h, info, i, o);
        (*faces)[i].hasState = true;
      }
  return true;
}

std::string FaceJson(const DetectedFace& f, const DetectOptions& o) {
  auto point = [](int x, int y) { return "[" + std::to_string(x) + ", " + std::to_string(y) + "]"; };
  // The closing brace is left off on purpose: the face object goes on with more keys, while the
  // mouth adds its own brace.
  auto box = [](const caFaceROI& b) {
    return "{\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) +
           ", \"w\": " + std::to_string(b.width) + ", \"h\": " + std::to_string(b.height);
  };
  std::string s = box(f.box) + ", \"confidence\": " + std::to_string(f.confidence) +
                  ", \"angle\": " + std::to_string(f.angle);
  if (o.eyes || o.mouth || o.state) {
    s += ", \"eyes\": ";
    s += f.eyesFound ? "{\"left\": " + point(f.eyes.leftX, f.eyes.leftY) +
                           ", \"right\": " + point(f.eyes.rightX, f.eyes.rightY) + "}"
                     : std::string("null");
  }
  if (o.mouth) {
    s += ", \"mouth\": ";
    s += f.mouthFound ? box(f.mouth) + "}" : std::string("null");
    s += ", \"corners\": ";
    s += f.cornersFound ? "{\"left\": " + point(f.corners.leftX, f.corners.leftY) +
                              ", \"right\": " + point(f.corners.rightX, f.corners.rightY) + "}"
                        : std::string("null");
  }
  if (o.state) {
    if (!f.hasState) {
      s += ", \"state\": null";
    } else {
      const FaceState& st = f.state;
      // The longest text is about 277 characters (115 fixed, six integers of up to 11, four
      // doubles of up to 24), so it fits. A longer format needs a new count. %.17g keeps enough
      // digits to read back the same double.
      char buf[320];
      std::snprintf(buf, sizeof buf,
                    ", \"state\": {\"blink\": %d, \"wink\": %d, \"closed_scores\": [%d, %d], "
                    "\"expression\": %d, \"expression_scores\": [%.17g, %.17g, %.17g, %.17g], "
                    "\"glasses\": %d}",
                    st.blink, st.wink, st.left, st.right, st.expression, st.scores[0],
                    st.scores[1], st.scores[2], st.scores[3], st.glasses);
      s += buf;
    }
  }
  return s + "}";
}

}  // namespace lynface_cli

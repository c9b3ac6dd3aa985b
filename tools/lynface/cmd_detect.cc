// lynface detect: finds faces in pictures and prints them (text, JSON lines
// or the FDDB result format), optionally writing annotated copies.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detect/face/fd_search.h"
#include "lynface/analysis.h"
#include "lynface/command.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"
#include "lynface/tracking.h"
#include "track/track_orient.h"

namespace {

struct Options {
  int coverage = 3;
  int fdmode = 1;
  bool second = false;
  int max_faces = 20;
  int threads = 4;
  bool json = false;
  bool fddb = false;
  bool eyes = false;
  bool state = false;
  int glassesEdge = 64;
  int glassesRatio = 256;
  bool anyOrientation = false;
  bool mouth = false;
  std::string annotate;
  std::string list;
  std::string root;
  std::vector<std::string> pictures;
};

const char kUsage[] =
    "usage: lynface detect [options] PICTURE...\n"
    "Finds faces in JPEG, PNG, BMP or PGM pictures and prints, per face, its box\n"
    "(x, y, width, height), confidence (lower is more face-like) and angle.\n"
    "\n"
    "  --coverage N     detection mode: pyramid size list (default 3; 0 fastest,\n"
    "                   larger faces only; 1, 2, 3 reach smaller faces)\n"
    "  --fdmode N       search mode: 1 upright (default), 2 upright + profile pass,\n"
    "                   3 (or any value but 1 and 2) also at +-18 degrees\n"
    "  --second-pass    re-examine candidates with too few votes\n"
    "  --max-faces N    faces kept per picture (default 20)\n"
    "  --threads N      threads of the pyramid scan, 1..8 (default 4)\n"
    "  --eyes           also find the two eye centres of every face\n"
    "  --state          face state of every face with eyes (implies --eyes): blink,\n"
    "                   wink, the two closed-eye scores, expression with its four\n"
    "                   scores, glasses (still-picture mode)\n"
    "  --glasses-edge N, --glasses-ratio N\n"
    "                   edge strength and share (1/1024) of the glasses check\n"
    "                   (default 64 and 256)\n"
    "  --orientation O  upright (default) or any: search the picture and its\n"
    "                   copies turned by 90, 270 and 180 degrees; faces are\n"
    "                   given in the picture's coordinates, each angle being the\n"
    "                   turn that stands the face upright (0, 90, 180, 270)\n"
    "  --mouth          also find the mouth rectangle and the two mouth corners\n"
    "                   (implies --eyes; searched on the face normalised from\n"
    "                   its eyes)\n"
    "  --json           one JSON object per picture and line\n"
    "  --annotate DIR   write DIR/<name>.png with the face boxes drawn\n"
    "  --list FILE      read picture paths from FILE, one a line (a path without\n"
    "                   its .jpg extension, as in FDDB lists, is found too)\n"
    "  --root DIR       prefix DIR to the paths of --list\n"
    "  --fddb           FDDB output: path, face count, then 'x y w h score' lines\n"
    "                   (score = -confidence); on stderr a final line\n"
    "                   'detection_ms TOTAL pictures N'\n";


// Returns 0 on success, else the exit code (2: bad usage).
int Parse(const std::vector<std::string>& args, Options* o, bool* help) {
  *help = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "lynface detect: option %s needs a value\n", a.c_str());
        return false;
      }
      *out = args[++i];
      return true;
    };
    auto number = [&](int* out, int lo, int hi) {
      std::string v;
      if (!value(&v)) return false;
      if (!lynface_cli::ParseIntIn(v, lo, hi, out)) {
        std::fprintf(stderr, "lynface detect: bad value '%s' for %s\n", v.c_str(), a.c_str());
        return false;
      }
      return true;
    };
    if (a == "--help" || a == "-h") {
      *help = true;
      return 0;
    } else if (a == "--coverage") {
      if (!number(&o->coverage, -1000, 1000)) return 2;
    } else if (a == "--fdmode") {
      if (!number(&o->fdmode, -1000, 1000)) return 2;
    } else if (a == "--second-pass") {
      o->second = true;
    } else if (a == "--max-faces") {
      if (!number(&o->max_faces, 1, 20)) return 2;
    } else if (a == "--threads") {
      if (!number(&o->threads, 1, 8)) return 2;
    } else if (a == "--json") {
      o->json = true;
    } else if (a == "--orientation") {
      std::string v;
      if (!value(&v)) return 2;
      if (v != "any" && v != "upright") {
        std::fprintf(stderr, "lynface detect: --orientation is upright or any\n");
        return 2;
      }
      o->anyOrientation = v == "any";
    } else if (a == "--eyes") {
      o->eyes = true;
    } else if (a == "--mouth") {
      o->mouth = true;
      o->eyes = true;
    } else if (a == "--state") {
      o->state = o->eyes = true;
    } else if (a == "--glasses-edge") {
      if (!number(&o->glassesEdge, 0, 2040)) return 2;
    } else if (a == "--glasses-ratio") {
      if (!number(&o->glassesRatio, 0, 1024)) return 2;
    } else if (a == "--fddb") {
      o->fddb = true;
    } else if (a == "--annotate") {
      if (!value(&o->annotate)) return 2;
    } else if (a == "--list") {
      if (!value(&o->list)) return 2;
    } else if (a == "--root") {
      if (!value(&o->root)) return 2;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "lynface detect: unknown option %s\n", a.c_str());
      return 2;
    } else {
      o->pictures.push_back(a);
    }
  }
  if (o->json && o->fddb) {
    std::fprintf(stderr, "lynface detect: --json and --fddb exclude each other\n");
    return 2;
  }
  return 0;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* const kBlinkNames[4] = {"open", "left closed", "right closed", "both closed"};
const char* const kWinkNames[4] = {"none", "left", "right", "both closed"};
const char* const kExpressionNames[4] = {"neutral", "surprise", "smile", "negative"};

// Face state of one face with eyes, in still-picture mode.
struct FaceState {
  int blink = 0, wink = 0, left = 0, right = 0, expression = 0, glasses = 0;
  double scores[4] = {0, 0, 0, 0};
};

FaceState StateOf(const std::vector<unsigned char>& y, int w, int h, FaceEngineInfo* info, int i,
                  const Options& o) {
  FaceState st;
  st.blink = caIF_RunBlinkDetection(y.data(), w, h, i, info, &st.left, &st.right);
  st.wink = caIF_RunWinkDetection(y.data(), w, h, i, info);
  st.expression = caIF_RunFERDetection(y.data(), w, h, i, info);
  for (int k = 0; k < 4; ++k) st.scores[k] = g_FERScore[k];
  // The glasses check reads its square and a one-pixel border unchecked:
  // only a square well inside the picture is examined.
  const caEyeROI& e = info->pEye[i];
  const int d = e.rightX - e.leftX, q = d >> 2, side = d >> 1;
  const int cx = (e.leftX + e.rightX) >> 1, cy = (e.leftY + e.rightY) >> 1;
  if (side >= 1 && cx - q - 1 >= 0 && cy - q - 1 >= 0 && cx - q + side < w && cy - q + side < h)
    st.glasses = caIF_HaveGlasses(y.data(), w, h, e.leftX, e.leftY, e.rightX, e.rightY,
                                  o.glassesEdge, o.glassesRatio, 0);
  return st;
}

std::string AnnotatedName(const std::string& dir, const std::string& path) {
  std::string base = lynface_cli::BaseName(path);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return (std::filesystem::path(dir) / (base + ".png")).string();
}


// Mouth of a face that --orientation any found turned: searched in the copy in
// which the face stands upright (as the four-direction detector does), then
// mapped back with caArrangeFaceBox. Returns caIF_RunMouthDetection's result.
int TurnedMouth(const std::vector<unsigned char>& y, int W, int H, FaceEngineInfo* info, int i,
                unsigned char* norm) {
  const int a = info->pnAngle[i];
  const int dir = a == 90 ? 2 : a == 270 ? 3 : 4;
  const bool side = a == 90 || a == 270;
  const int pw = side ? H : W, ph = side ? W : H;
  std::vector<unsigned char> copy((size_t)W * H);
  ipf_RotateImg(const_cast<unsigned char*>(y.data()), W, H, a, copy.data());
  // Where an upright point lands in that copy (the inverse of the mapping back).
  auto into = [&](int X, int Y, int* u, int* v) {
    if (a == 90) { *u = Y; *v = W - 1 - X; }
    else if (a == 270) { *u = H - 1 - Y; *v = X; }
    else { *u = W - 1 - X; *v = H - 1 - Y; }
  };
  caFaceROI face{0, 0, 0, 0}, mouth{0, 0, 0, 0};
  caEyeROI eyes{0, 0, 0, 0}, corners{0, 0, 0, 0};
  SMyPoint2 anchor{0, 0};
  int angle = 0, found = 1, conf = 0;
  int* expr[1] = {nullptr};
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
  caArrangeFaceBox(W, H, &one, dir, 512);
  info->prcMouth[i] = mouth;
  info->pptMouth[i] = anchor;
  info->pMouthCorner[i] = corners;
  return r;
}

int RunDetect(const std::vector<std::string>& args) {
  Options o;
  bool help = false;
  if (int rc = Parse(args, &o, &help)) {
    std::fputs(kUsage, stderr);
    return rc;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Paths as given (printed) and as opened (with --root).
  std::vector<std::pair<std::string, std::string>> work;
  for (const auto& p : o.pictures) work.emplace_back(p, p);
  int status = 0;
  if (!o.list.empty()) {
    std::ifstream in(o.list);
    if (!in) {
      std::fprintf(stderr, "lynface detect: cannot read the list %s\n", o.list.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      std::string opened =
          o.root.empty() ? line : (std::filesystem::path(o.root) / line).string();
      // FDDB fold lists name their pictures without the .jpg extension.
      std::error_code ec;
      if (!std::filesystem::exists(opened, ec) && std::filesystem::exists(opened + ".jpg", ec))
        opened += ".jpg";
      work.emplace_back(line, opened);
    }
  }
  if (work.empty()) {
    std::fprintf(stderr, "lynface detect: no pictures given\n");
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!o.annotate.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.annotate, ec);
    if (ec) {
      std::fprintf(stderr, "lynface detect: cannot create %s: %s\n", o.annotate.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }

  if (!lynface_cli::EngineUsable("detect")) return 1;
  fd_set_num_threads(o.threads);
  FaceEngineInfo info;
  std::memset(&info, 0, sizeof(info));
  caIF_FaceEngineInit(&info, o.fdmode, o.coverage, o.max_faces, 1);
  // The initialiser keeps only the common coverage values; the tool passes
  // any detection mode through.
  info.nCoverage = o.coverage;
  info.nFDMode = o.fdmode;

  double total_ms = 0;
  int pictures = 0;
  for (const auto& [given, opened] : work) {
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(opened, &pic, &err)) {
      std::fprintf(stderr, "lynface detect: %s\n", err.c_str());
      status = 1;
      continue;
    }
    if (pic.width <= 0 || pic.height <= 0 || pic.pixels.empty()) {
      std::fprintf(stderr, "lynface detect: %s: empty picture\n", opened.c_str());
      status = 1;
      continue;
    }
    const std::vector<unsigned char> y = lynface_cli::Luminance(pic);
    caIF_FaceEngineReInit(&info);
    const auto t0 = std::chrono::steady_clock::now();
    // Four directions: faces (and eyes) come back in the picture's coordinates.
    const int rc = o.anyOrientation
                       ? (caApp_DetectFaceEye4D(const_cast<unsigned char*>(y.data()), pic.width,
                                                pic.height, &info, o.eyes ? 1 : 0),
                          g_bMemoryAllocSuccess ? 1 : -1)
                       : caIF_RunFaceDetection(y.data(), pic.width, pic.height, &info, o.second);
    const auto t1 = std::chrono::steady_clock::now();
    total_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++pictures;
    if (rc < 0) {
      std::fprintf(stderr, "lynface detect: %s: detection failed (out of memory)\n",
                   opened.c_str());
      status = 1;
      continue;
    }
    const int n = info.nFaceNum;
    // Eye centres per face (pbEyeFound / pEye), only with --eyes.
    if (o.eyes && !o.anyOrientation)
      for (int i = 0; i < n; ++i)
        caIF_RunEyeDetection_MCT(y.data(), pic.width, pic.height, i, &info);
    // Mouth rectangle and corners as the four-direction detector finds them:
    // on the face normalised from its eyes, in the picture in which the face
    // stands upright (with --orientation any, the copy its angle names).
    std::vector<char> mouthFound(n, 0), cornersFound(n, 0);
    if (o.mouth) {
      std::vector<unsigned char> norm(140 * 140);
      for (int i = 0; i < n; ++i) {
        if (!info.pbEyeFound[i]) continue;
        const int a = info.pnAngle[i];
        if (o.anyOrientation && (a == 90 || a == 180 || a == 270)) {
          cornersFound[i] = TurnedMouth(y, pic.width, pic.height, &info, i, norm.data()) == 1;
          mouthFound[i] = info.prcMouth[i].width > 0 && info.prcMouth[i].height > 0;
          continue;
        }
        caGetNormalizedBuffer(y.data(), pic.width, pic.height, info.pEye[i], norm.data());
        cornersFound[i] = caIF_RunMouthDetection(pic.width, pic.height, norm.data(), i, &info) == 1;
        mouthFound[i] = info.prcMouth[i].width > 0 && info.prcMouth[i].height > 0;
      }
    }
    auto mouthJson = [&](int i) -> std::string {
      std::string out = ", \"mouth\": ";
      if (!mouthFound[i]) {
        out += "null";
      } else {
        const caFaceROI& m = info.prcMouth[i];
        out += "{\"x\": " + std::to_string(m.x) + ", \"y\": " + std::to_string(m.y) +
               ", \"w\": " + std::to_string(m.width) + ", \"h\": " + std::to_string(m.height) + "}";
      }
      out += ", \"corners\": ";
      if (!cornersFound[i]) return out + "null";
      const caEyeROI& c = info.pMouthCorner[i];
      return out + "{\"left\": [" + std::to_string(c.leftX) + ", " + std::to_string(c.leftY) +
             "], \"right\": [" + std::to_string(c.rightX) + ", " + std::to_string(c.rightY) + "]}";
    };
    std::vector<FaceState> states(n);
    std::vector<char> hasState(n, 0);
    if (o.state)
      for (int i = 0; i < n; ++i)
        if (info.pbEyeFound[i] && info.pEye[i].leftX > 0) {
          states[i] = StateOf(y, pic.width, pic.height, &info, i, o);
          hasState[i] = 1;
        }
    auto stateJson = [&](int i) -> std::string {
      if (!hasState[i]) return ", \"state\": null";
      const FaceState& st = states[i];
      char buf[320];
      std::snprintf(buf, sizeof buf,
                    ", \"state\": {\"blink\": %d, \"wink\": %d, \"closed_scores\": [%d, %d], "
                    "\"expression\": %d, \"expression_scores\": [%.17g, %.17g, %.17g, %.17g], "
                    "\"glasses\": %d}",
                    st.blink, st.wink, st.left, st.right, st.expression, st.scores[0],
                    st.scores[1], st.scores[2], st.scores[3], st.glasses);
      return buf;
    };
    auto eyesJson = [&](int i) -> std::string {
      if (!info.pbEyeFound[i]) return ", \"eyes\": null";
      const caEyeROI& e = info.pEye[i];
      return ", \"eyes\": {\"left\": [" + std::to_string(e.leftX) + ", " +
             std::to_string(e.leftY) + "], \"right\": [" + std::to_string(e.rightX) + ", " +
             std::to_string(e.rightY) + "]}";
    };
    if (o.fddb) {
      std::printf("%s\n%d\n", given.c_str(), n);
      for (int i = 0; i < n; ++i) {
        const caFaceROI& f = info.prcFace[i];
        std::printf("%d %d %d %d %d\n", f.x, f.y, f.width, f.height, -info.pnConfidence[i]);
      }
    } else if (o.json) {
      std::string line = "{\"file\": " + JsonString(given) +
                         ", \"width\": " + std::to_string(pic.width) +
                         ", \"height\": " + std::to_string(pic.height) + ", \"faces\": [";
      for (int i = 0; i < n; ++i) {
        const caFaceROI& f = info.prcFace[i];
        if (i) line += ", ";
        line += "{\"x\": " + std::to_string(f.x) + ", \"y\": " + std::to_string(f.y) +
                ", \"w\": " + std::to_string(f.width) + ", \"h\": " + std::to_string(f.height) +
                ", \"confidence\": " + std::to_string(info.pnConfidence[i]) +
                ", \"angle\": " + std::to_string(info.pnAngle[i]) +
                (o.eyes ? eyesJson(i) : std::string()) +
                (o.mouth ? mouthJson(i) : std::string()) +
                (o.state ? stateJson(i) : std::string()) + "}";
      }
      line += "]}";
      std::printf("%s\n", line.c_str());
    } else {
      std::printf("%s: %dx%d, %d face%s\n", given.c_str(), pic.width, pic.height, n,
                  n == 1 ? "" : "s");
      for (int i = 0; i < n; ++i) {
        const caFaceROI& f = info.prcFace[i];
        std::printf("  face %d: x=%d y=%d w=%d h=%d confidence=%d angle=%d\n", i, f.x, f.y,
                    f.width, f.height, info.pnConfidence[i], info.pnAngle[i]);
        if (o.eyes && info.pbEyeFound[i])
          std::printf("    eyes: left=(%d, %d) right=(%d, %d)\n", info.pEye[i].leftX,
                      info.pEye[i].leftY, info.pEye[i].rightX, info.pEye[i].rightY);
        else if (o.eyes)
          std::printf("    eyes: not found\n");
        if (o.mouth) {
          const caFaceROI& m = info.prcMouth[i];
          if (mouthFound[i])
            std::printf("    mouth: x=%d y=%d w=%d h=%d\n", m.x, m.y, m.width, m.height);
          else
            std::printf("    mouth: not found\n");
          const caEyeROI& c = info.pMouthCorner[i];
          if (cornersFound[i])
            std::printf("    corners: left=(%d, %d) right=(%d, %d)\n", c.leftX, c.leftY, c.rightX,
                        c.rightY);
          else
            std::printf("    corners: not found\n");
        }
        if (o.state && hasState[i]) {
          const FaceState& st = states[i];
          std::printf("    state: blink=%s wink=%s closed_scores=(%d, %d) expression=%s "
                      "expression_scores=(%g, %g, %g, %g) glasses=%s\n",
                      kBlinkNames[st.blink & 3], kWinkNames[st.wink & 3], st.left, st.right,
                      kExpressionNames[st.expression & 3], st.scores[0], st.scores[1],
                      st.scores[2], st.scores[3], st.glasses ? "yes" : "no");
        } else if (o.state) {
          std::printf("    state: no eyes\n");
        }
      }
    }
    if (!o.annotate.empty()) {
      const int thick = std::max(2, std::max(pic.width, pic.height) / 300);
      for (int i = 0; i < n; ++i) {
        const caFaceROI& f = info.prcFace[i];
        lynface_cli::DrawRect(&pic, f.x, f.y, f.width, f.height, 0, 255, 0, thick);
        if (o.eyes && info.pbEyeFound[i]) {
          const int size = std::max(3, f.width / 12);
          lynface_cli::DrawCross(&pic, info.pEye[i].leftX, info.pEye[i].leftY, size, 255, 0, 0);
          lynface_cli::DrawCross(&pic, info.pEye[i].rightX, info.pEye[i].rightY, size, 255, 0, 0);
        }
        if (o.mouth && mouthFound[i]) {
          const caFaceROI& m = info.prcMouth[i];
          lynface_cli::DrawRect(&pic, m.x, m.y, m.width, m.height, 0, 128, 255,
                                std::max(1, thick / 2));
        }
        if (o.mouth && cornersFound[i]) {
          const int size = std::max(3, f.width / 16);
          const caEyeROI& c = info.pMouthCorner[i];
          lynface_cli::DrawCross(&pic, c.leftX, c.leftY, size, 255, 0, 255);
          lynface_cli::DrawCross(&pic, c.rightX, c.rightY, size, 255, 0, 255);
        }
        if (o.state && hasState[i]) {
          const FaceState& st = states[i];
          const std::string lines[4] = {
              std::string("BLINK ") + kBlinkNames[st.blink & 3],
              std::string("WINK ") + kWinkNames[st.wink & 3],
              std::string("FACE ") + kExpressionNames[st.expression & 3],
              std::string("GLASSES ") + (st.glasses ? "yes" : "no")};
          const int scale = std::max(1, f.width / 60);
          for (int k = 0; k < 4; ++k)
            lynface_cli::DrawText(&pic, f.x + f.width + thick + 2, f.y + k * 9 * scale, lines[k],
                                  scale, 255, 255, 0);
        }
      }
      const std::string out = AnnotatedName(o.annotate, opened);
      if (!lynface_cli::SavePng(out, pic, &err)) {
        std::fprintf(stderr, "lynface detect: %s\n", err.c_str());
        status = 1;
      } else if (!o.json && !o.fddb) {
        std::printf("  annotated: %s\n", out.c_str());
      }
    }
    std::fflush(stdout);
  }
  if (o.fddb) std::fprintf(stderr, "detection_ms %.3f pictures %d\n", total_ms, pictures);
  caIF_FaceEngineRelease(&info);
  return status;
}

}  // namespace

LYNFACE_COMMAND(detect, "detect", "find faces in pictures (text, JSON or FDDB output)",
                RunDetect);

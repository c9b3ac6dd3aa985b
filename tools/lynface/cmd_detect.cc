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
#include "lynface/detect_run.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"
#include "lynface/tracking.h"
#include "track/track_orient.h"

namespace {

// The parsed command line. The member d is handed on to the shared detection code as it is, while
// the other fields steer only this command: where pictures come from, how results are printed and
// whether copies are drawn.
struct Options {
  lynface_cli::DetectOptions d;
  int threads = 4;
  bool json = false;
  bool fddb = false;
  // An empty string means that the option was not given; this holds for list and root as well.
  std::string annotate;
  std::string list;
  std::string root;
  std::vector<std::string> pictures;
};

// Parse prints only a short message of its own; RunDetect adds this text on stderr after a failure
// or on stdout for help.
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
    "  --partial        also find faces cut by the picture edge (partial scanner;\n"
    "                   boxes may reach past the picture; not with --second-pass)\n"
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
  // The index is also advanced inside the value lambda, so an option's value is never looked at as
  // an argument of its own.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Fetches the argument after the option and steps over it. The reference a stays bound to the
    // option's own element, so messages still name the option after i has moved on.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "lynface detect: option %s needs a value\n", a.c_str());
        return false;
      }
      *out = args[++i];
      return true;
    };
    // Combines fetching with a range check, both ends included. Each failure prints its own
    // message, so callers just return 2.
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
      // Help wins at once: arguments after it are not checked, and the exclusion tests below are
      // skipped.
      return 0;
    } else if (a == "--coverage") {
      if (!number(&o->d.coverage, -1000, 1000)) return 2;
    } else if (a == "--fdmode") {
      // The range is wide because values other than 1 and 2 are accepted too and select the search
      // that 3 does.
      if (!number(&o->d.fdmode, -1000, 1000)) return 2;
    } else if (a == "--second-pass") {
      o->d.second = true;
    } else if (a == "--partial") {
      o->d.partial = true;
    } else if (a == "--max-faces") {
      if (!number(&o->d.max_faces, 1, 20)) return 2;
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
      // Assigned rather than only set, so the last of several --orientation options counts.
      o->d.anyOrientation = v == "any";
    } else if (a == "--eyes") {
      o->d.eyes = true;
    } else if (a == "--mouth") {
      // The mouth is searched on a face normalised from its eyes, so asking for it has to switch
      // the eye search on as well.
      o->d.mouth = true;
      o->d.eyes = true;
    } else if (a == "--state") {
      // The state is worked out only for faces with eyes, hence the same dependency.
      o->d.state = o->d.eyes = true;
    } else if (a == "--glasses-edge") {
      if (!number(&o->d.glassesEdge, 0, 2040)) return 2;
    } else if (a == "--glasses-ratio") {
      if (!number(&o->d.glassesRatio, 0, 1024)) return 2;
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
      // A lone "-" also lands here, as the option test asks for more than one character; it is
      // treated as an ordinary path.
      o->pictures.push_back(a);
    }
  }
  // The exclusions are tested after the loop, so they hold in whatever order the options were
  // given.
  if (o->json && o->fddb) {
    std::fprintf(stderr, "lynface detect: --json and --fddb exclude each other\n");
    return 2;
  }
  if (o->d.partial && o->d.second) {
    std::fprintf(stderr, "lynface detect: --partial and --second-pass exclude each other\n");
    return 2;
  }
  if (o->d.partial && o->d.anyOrientation) {
    std::fprintf(stderr, "lynface detect: --partial and --orientation any exclude each other\n");
    return 2;
  }
  return 0;
}

// Builds the output path from the last path component only, with its final extension replaced.
// "in/a.b.jpg" with the folder "out" becomes "out/a.b.png".
std::string AnnotatedName(const std::string& dir, const std::string& path) {
  std::string base = lynface_cli::BaseName(path);
  const size_t dot = base.rfind('.');
  // A dot in first position is part of the name and not an extension: ".shot" becomes ".shot.png"
  // instead of ".png".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return (std::filesystem::path(dir) / (base + ".png")).string();
}


// Gathers the work list, prepares the engine once, then loads, detects, prints and annotates
// picture by picture. A picture that fails sets the exit status to 1 and the run goes on; bad
// usage returns 2 before any work is done.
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
  // Pictures named on the command line are opened exactly as written; --root applies to list
  // entries only. They come before those of the list.
  for (const auto& p : o.pictures) work.emplace_back(p, p);
  int status = 0;
  if (!o.list.empty()) {
    std::ifstream in(o.list);
    if (!in) {
      std::fprintf(stderr, "lynface detect: cannot read the list %s\n", o.list.c_str());
      return 1;
    }
    std::string line;
    // Trailing blanks and carriage returns are cut, so lists with Windows line ends work and blank
    // lines are skipped.
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      // Joining follows std::filesystem: a list entry that is an absolute path replaces the root
      // instead of being appended to it.
      std::string opened =
          o.root.empty() ? line : (std::filesystem::path(o.root) / line).string();
      // FDDB fold lists name their pictures without the .jpg extension.
      std::error_code ec;
      // The extension is added only when the plain name does not exist and the longer one does:
      // "img_1" opens "img_1.jpg". If neither exists the name stays unchanged and loading reports
      // it. The printed name never gets the extension, so output still matches the list.
      if (!std::filesystem::exists(opened, ec) && std::filesystem::exists(opened + ".jpg", ec))
        opened += ".jpg";
      work.emplace_back(line, opened);
    }
  }
  // Also reached when a list was readable but held only blank lines.
  if (work.empty()) {
    std::fprintf(stderr, "lynface detect: no pictures given\n");
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The folder is made before the detection starts, so an unusable one ends the run before time is
  // spent on scanning. A folder that already exists is not an error.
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
  const lynface_cli::DetectOptions& d = o.d;
  FaceEngineInfo info;
  // The engine data in info is shared by all pictures and released once after the loop. Nothing
  // between here and the release returns, so new error paths in the loop should set status and
  // continue.
  lynface_cli::DetectInit(d, &info);

  double total_ms = 0;
  int pictures = 0;
  // Declared outside the loop and handed to each detection; its contents are read only after that
  // call has reported success.
  std::vector<lynface_cli::DetectedFace> faces;
  for (const auto& [given, opened] : work) {
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(opened, &pic, &err)) {
      std::fprintf(stderr, "lynface detect: %s\n", err.c_str());
      status = 1;
      continue;
    }
    // Keeps pictures without pixels away from the luminance conversion and the detector.
    if (pic.width <= 0 || pic.height <= 0 || pic.pixels.empty()) {
      std::fprintf(stderr, "lynface detect: %s: empty picture\n", opened.c_str());
      status = 1;
      continue;
    }
    const std::vector<unsigned char> y = lynface_cli::Luminance(pic);
    double ms = 0;
    const bool ok = lynface_cli::DetectPicture(y, pic.width, pic.height, d, &info, &faces, &ms);
    // Time and count are added before the result is checked, so a failed detection is part of the
    // totals while a picture that could not be loaded is not.
    total_ms += ms;
    ++pictures;
    if (!ok) {
      std::fprintf(stderr, "lynface detect: %s: detection failed (out of memory)\n",
                   opened.c_str());
      status = 1;
      continue;
    }
    const int n = static_cast<int>(faces.size());
    using lynface_cli::kBlinkNames;
    using lynface_cli::kExpressionNames;
    using lynface_cli::kWinkNames;
    if (o.fddb) {
      // The sign of the confidence is turned because a lower confidence is more face-like, while a
      // higher score is to mean a better face. A confidence of -250 is printed as 250.
      std::printf("%s\n%d\n", given.c_str(), n);
      for (const auto& f : faces)
        std::printf("%d %d %d %d %d\n", f.box.x, f.box.y, f.box.width, f.box.height, -f.confidence);
    } else if (o.json) {
      std::string line = "{\"file\": " + lynface_cli::JsonString(given) +
                         ", \"width\": " + std::to_string(pic.width) +
                         ", \"height\": " + std::to_string(pic.height) + ", \"faces\": [";
      // The separator goes before every face but the first, so an empty result gives a valid empty
      // array.
      for (int i = 0; i < n; ++i) line += (i ? ", " : "") + lynface_cli::FaceJson(faces[i], d);
      line += "]}";
      std::printf("%s\n", line.c_str());
    } else {
      std::printf("%s: %dx%d, %d face%s\n", given.c_str(), pic.width, pic.height, n,
                  n == 1 ? "" : "s");
      for (int i = 0; i < n; ++i) {
        const lynface_cli::DetectedFace& f = faces[i];
        std::printf("  face %d: x=%d y=%d w=%d h=%d confidence=%d angle=%d\n", i, f.box.x,
                    f.box.y, f.box.width, f.box.height, f.confidence, f.angle);
        // A missing result is stated only if the search was asked for; without --eyes there is no
        // eyes line at all.
        if (d.eyes && f.eyesFound)
          std::printf("    eyes: left=(%d, %d) right=(%d, %d)\n", f.eyes.leftX, f.eyes.leftY,
                      f.eyes.rightX, f.eyes.rightY);
        else if (d.eyes)
          std::printf("    eyes: not found\n");
        // Rectangle and corners have separate flags, so either may be reported as not found while
        // the other is printed.
        if (d.mouth) {
          const caFaceROI& m = f.mouth;
          if (f.mouthFound)
            std::printf("    mouth: x=%d y=%d w=%d h=%d\n", m.x, m.y, m.width, m.height);
          else
            std::printf("    mouth: not found\n");
          const caEyeROI& c = f.corners;
          if (f.cornersFound)
            std::printf("    corners: left=(%d, %d) right=(%d, %d)\n", c.leftX, c.leftY, c.rightX,
                        c.rightY);
          else
            std::printf("    corners: not found\n");
        }
        if (d.state && f.hasState) {
          const lynface_cli::FaceState& st = f.state;
          // The masks keep each index within 0..3 whatever the state holds. Seventeen significant
          // digits are enough to read a double back exactly, so printed scores can be compared
          // without rounding loss.
          std::printf("    state: blink=%s wink=%s closed_scores=(%d, %d) expression=%s "
                      "expression_scores=(%.17g, %.17g, %.17g, %.17g) glasses=%s\n",
                      kBlinkNames[st.blink & 3], kWinkNames[st.wink & 3], st.left, st.right,
                      kExpressionNames[st.expression & 3], st.scores[0], st.scores[1],
                      st.scores[2], st.scores[3], st.glasses ? "yes" : "no");
        } else if (d.state) {
          std::printf("    state: no eyes\n");
        }
      }
    }
    if (!o.annotate.empty()) {
      // The line width grows with the longer side so that boxes stay visible when a large picture
      // is scaled down: 1200 pixels give 4, and anything below 900 gives the minimum of 2. Drawing
      // changes pic itself, which is harmless to the results because detection has already used
      // the luminance copy.
      const int thick = std::max(2, std::max(pic.width, pic.height) / 300);
      for (const lynface_cli::DetectedFace& face : faces) {
        const caFaceROI& f = face.box;
        lynface_cli::DrawRect(&pic, f.x, f.y, f.width, f.height, 0, 255, 0, thick);
        if (d.eyes && face.eyesFound) {
          // The cross scales with its face: a box 120 wide gives 10, and the minimum of 3 takes
          // over below 36.
          const int size = std::max(3, f.width / 12);
          lynface_cli::DrawCross(&pic, face.eyes.leftX, face.eyes.leftY, size, 255, 0, 0);
          lynface_cli::DrawCross(&pic, face.eyes.rightX, face.eyes.rightY, size, 255, 0, 0);
        }
        // The mouth frame gets half the line width of the face box, but at least 1, so it does not
        // cover a small mouth.
        if (d.mouth && face.mouthFound) {
          const caFaceROI& m = face.mouth;
          lynface_cli::DrawRect(&pic, m.x, m.y, m.width, m.height, 0, 128, 255,
                                std::max(1, thick / 2));
        }
        if (d.mouth && face.cornersFound) {
          const int size = std::max(3, f.width / 16);
          const caEyeROI& c = face.corners;
          lynface_cli::DrawCross(&pic, c.leftX, c.leftY, size, 255, 0, 255);
          lynface_cli::DrawCross(&pic, c.rightX, c.rightY, size, 255, 0, 255);
        }
        if (d.state && face.hasState) {
          const lynface_cli::FaceState& st = face.state;
          const std::string lines[4] = {
              std::string("BLINK ") + kBlinkNames[st.blink & 3],
              std::string("WINK ") + kWinkNames[st.wink & 3],
              std::string("FACE ") + kExpressionNames[st.expression & 3],
              std::string("GLASSES ") + (st.glasses ? "yes" : "no")};
          // Text size follows the face: a box 120 wide gives scale 2, so the four lines are 9 * 2
          // = 18 pixels apart. They start thick + 2 pixels to the right of the box and leave the
          // face itself readable.
          const int scale = std::max(1, f.width / 60);
          for (int k = 0; k < 4; ++k)
            lynface_cli::DrawText(&pic, f.x + f.width + thick + 2, f.y + k * 9 * scale, lines[k],
                                  scale, 255, 255, 0);
        }
      }
      // The name comes from the opened path, not the printed one, so an added .jpg is removed
      // again as the extension.
      const std::string out = AnnotatedName(o.annotate, opened);
      if (!lynface_cli::SavePng(out, pic, &err)) {
        std::fprintf(stderr, "lynface detect: %s\n", err.c_str());
        status = 1;
      } else if (!o.json && !o.fddb) {
        // Printed in text mode only; an extra line would break the JSON and FDDB formats for their
        // readers.
        std::printf("  annotated: %s\n", out.c_str());
      }
    }
    // Flushing per picture lets a program reading through a pipe see each result as soon as it is
    // ready.
    std::fflush(stdout);
  }
  // The summary goes to stderr so that stdout holds nothing but FDDB records.
  if (o.fddb) std::fprintf(stderr, "detection_ms %.3f pictures %d\n", total_ms, pictures);
  caIF_FaceEngineRelease(&info);
  return status;
}

}  // namespace

LYNFACE_COMMAND(detect, "detect", "find faces in pictures (text, JSON or FDDB output)",
                RunDetect);

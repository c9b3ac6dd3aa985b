// lynface features: the recognition feature vector of each picture's largest
// face, one JSON line per picture.
#include <cstdio>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/picture_io.h"
#include "lynface/recog_support.h"
#include "lynface/recognition.h"

namespace {

// Shown on stdout for help, otherwise on stderr, where it cannot mix with the JSON lines.
const char kUsage[] =
    "usage: lynface features [--mode M] [--models DIR] PICTURE...\n"
    "Prints, per picture, {\"file\": F, \"mode\": M, \"eyes\": [lx, ly, rx, ry],\n"
    "\"vector\": [...]}: the recognition features of its largest face (mode 1:\n"
    "432 values, 3: 140, 4: 572; default 4). Pictures without a face or eyes\n"
    "are reported on stderr and make the exit status 1.\n";

// Loads the models once, then takes each picture through luminance, eye detection and feature
// extraction. One bad picture does not stop the others; it only turns the final exit status to 1.
int RunFeatures(const std::vector<std::string>& args) {
  int mode = 4;
  std::string models;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Guarantees that the args[++i] in the two branches below stays within the list.
    if ((a == "--mode" || a == "--models") && i + 1 >= args.size()) {
      std::fprintf(stderr, "lynface features: option %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--mode") {
      // Mode 2 passes the range check and is therefore refused by name.
      if (!lynface_cli::ParseIntIn(args[++i], 1, 4, &mode) || mode == 2) {
        std::fprintf(stderr, "lynface features: --mode is 1, 3 or 4\n");
        return 2;
      }
    } else if (a == "--models") {
      models = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "lynface features: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Without --models an empty string is passed, which stands for the installed model folder.
  const std::string dir = lynface_cli::RecogModelDir(models);
  if (caIF_InitFtsEx(mode, dir.c_str()) == 0) {
    std::fprintf(stderr, "lynface features: cannot load the model files from %s\n", dir.c_str());
    return 1;
  }
  int status = 0;
  for (const std::string& f : files) {
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(f, &pic, &err)) {
      std::fprintf(stderr, "lynface features: %s\n", err.c_str());
      status = 1;
      continue;
    }
    const std::vector<unsigned char> luma = lynface_cli::Luminance(pic);
    int e[4];
    const int rc = lynface_cli::LargestFaceEyes(luma, pic.width, pic.height, e);
    // Only 1 means that e has been filled; 0 and negative values must leave before e is read.
    if (rc != 1) {
      std::fprintf(stderr, "lynface features: %s: %s\n", f.c_str(),
                   rc == 0 ? "no face found" : "no eyes found");
      status = 1;
      continue;
    }
    // The vector is turned into text before the next extraction runs, so no copy is kept and the
    // pointer is not used beyond this round.
    const int* v = caIF_Extract_FeatureVector(luma.data(), pic.width, pic.height, e[0], e[1], e[2],
                                              e[3], 0, 0, nullptr);
    if (!v) {
      status = 1;
      continue;
    }
    std::string line = "{\"file\": " + lynface_cli::JsonString(f) + ", \"mode\": " + std::to_string(mode) +
                       ", \"eyes\": [" + std::to_string(e[0]) + ", " + std::to_string(e[1]) + ", " +
                       std::to_string(e[2]) + ", " + std::to_string(e[3]) + "], \"vector\": [";
    // Values are separated by a comma before each one except the first, as JSON allows no trailing
    // comma.
    for (int i = 0; i < REF_FR_FEATURE_DIM; ++i) {
      if (i) line += ", ";
      line += std::to_string(v[i]);
    }
    // The line is printed only once it is complete, so a failed picture leaves no partial output.
    // Readers should match results by "file", not by position, because failed pictures have no
    // line.
    std::printf("%s]}\n", line.c_str());
  }
  // Pairs with the successful load above; the loop has no return that could skip it.
  caIF_ReleaseFtsEx();
  return status;
}

}  // namespace

LYNFACE_COMMAND(features, "features", "recognition feature vectors of pictures (JSON lines)",
                RunFeatures);

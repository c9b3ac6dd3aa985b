// lynface compare: the recognition score of the largest faces of two
// pictures, with the published threshold and the decision.
#include <cstdio>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/picture_io.h"
#include "lynface/recog_support.h"
#include "lynface/recognition.h"

namespace {

// Goes to stdout with exit status 0 when help is asked for, and to stderr with status 2 after an
// unknown option or a picture count other than two, so a script reading stdout never takes it for
// a result.
const char kUsage[] =
    "usage: lynface compare [options] A B\n"
    "Detects the largest face and its eyes in each picture, extracts its\n"
    "recognition features and prints the similarity score (0..1024), the\n"
    "published threshold of the mode, a percentage of the score range (58 in\n"
    "mode 1, 75 in modes 3 and 4), and 'same' (score * 100 / 1024 >= threshold)\n"
    "or 'different'.\n"
    "\n"
    "  --mode M          1 (CGL), 3 (KPL) or 4 (both, fused; default)\n"
    "  --eyes lx,ly,rx,ry  eye centres of the next picture instead of detecting\n"
    "                    them (give it before A and/or before B; '-' detects)\n"
    "  --models DIR      folder of the model files (default: the installed ones)\n"
    "  --threshold T     decide with T percent (0..100) instead of the published\n"
    "                    threshold (docs/recognition.md gives the thresholds\n"
    "                    measured on LFW)\n"
    "  --json            {\"a\": A, \"b\": B, \"mode\": M, \"score\": S,\n"
    "                    \"threshold\": T, \"same\": true|false}\n"
    "Exit status 1 when a picture cannot be read or has no face or eyes.\n";

// Eyes of one picture: given, or of its largest face. Prints why not.
bool PictureEyes(const std::string& path, const std::string& given, std::vector<unsigned char>* luma,
                 int* w, int* h, int eyes[4]) {
  // The picture is loaded even when the eyes are given, because the extraction also needs its
  // luminance and size.
  lynface_cli::Picture pic;
  std::string err;
  if (!lynface_cli::LoadPicture(path, &pic, &err)) {
    std::fprintf(stderr, "lynface compare: %s\n", err.c_str());
    return false;
  }
  *luma = lynface_cli::Luminance(pic);
  *w = pic.width;
  *h = pic.height;
  // Given eyes replace the detection altogether, so no face has to be found in this picture.
  // RunCompare has already parsed the same string once to check it; this call is the one that
  // fills eyes.
  if (!given.empty() && given != "-") return lynface_cli::ParseEyes(given, eyes);
  // The result has three cases: 1 means that eyes holds a usable pair, 0 that there is no face,
  // and a negative value that a face was found without eyes. The caller may read eyes only after
  // true.
  const int rc = lynface_cli::LargestFaceEyes(*luma, *w, *h, eyes);
  if (rc == 0) std::fprintf(stderr, "lynface compare: %s: no face found\n", path.c_str());
  if (rc < 0) std::fprintf(stderr, "lynface compare: %s: no eyes found\n", path.c_str());
  return rc == 1;
}

// Reads the options, loads the models, extracts one feature vector per picture and compares the
// two. Exit status 2 stands for bad usage, 1 for models, pictures or features that could not be
// had, and 0 for a printed decision, whether it is same or different.
int RunCompare(const std::vector<std::string>& args) {
  // The -1 lies outside the accepted 0..100 and means that no threshold was given, which keeps 0
  // usable as a real threshold.
  int mode = 4, threshold = -1;
  bool json = false;
  std::string models;
  std::vector<std::string> files, eyes_for;
  std::string pending_eyes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // This check comes before the branches because each of them reads args[++i] without looking at
    // the size again. A new option that takes a value must be added here too.
    if ((a == "--mode" || a == "--eyes" || a == "--models" || a == "--threshold") &&
        i + 1 >= args.size()) {
      std::fprintf(stderr, "lynface compare: option %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--mode") {
      // The range check alone would let 2 through, so it is excluded separately.
      if (!lynface_cli::ParseIntIn(args[++i], 1, 4, &mode) || mode == 2) {
        std::fprintf(stderr, "lynface compare: --mode is 1, 3 or 4\n");
        return 2;
      }
    } else if (a == "--eyes") {
      // The numbers in e are thrown away. Parsing here only makes a malformed list end as bad
      // usage before any model is loaded; the text itself is kept for PictureEyes.
      int e[4];
      pending_eyes = args[++i];
      if (pending_eyes != "-" && !lynface_cli::ParseEyes(pending_eyes, e)) {
        std::fprintf(stderr, "lynface compare: --eyes needs lx,ly,rx,ry\n");
        return 2;
      }
    } else if (a == "--models") {
      models = args[++i];
    } else if (a == "--threshold") {
      if (!lynface_cli::ParseIntIn(args[++i], 0, 100, &threshold)) {
        std::fprintf(stderr, "lynface compare: --threshold is 0..100 (percent of the score range)\n");
        return 2;
      }
    } else if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "lynface compare: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      // Both lists grow together, so files[k] and eyes_for[k] belong to the same picture. Clearing
      // the pending eyes makes them apply once: with "--eyes 30,40,70,40 A B" A uses the given
      // eyes and B is detected.
      files.push_back(a);
      eyes_for.push_back(pending_eyes);
      pending_eyes.clear();
    }
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dir = lynface_cli::RecogModelDir(models);
  if (caIF_InitFtsEx(mode, dir.c_str()) == 0) {
    std::fprintf(stderr, "lynface compare: cannot load the model files from %s\n", dir.c_str());
    return 1;
  }
  // Each result is copied into its own vector, so the first one does not depend on what the second
  // extraction does with the memory behind the returned pointer.
  std::vector<std::vector<int>> vec(2);
  int status = 0;
  for (int k = 0; k < 2; ++k) {
    std::vector<unsigned char> luma;
    int w = 0, h = 0, e[4];
    // A failed picture does not end the loop, so one run reports the problems of both.
    if (!PictureEyes(files[k], eyes_for[k], &luma, &w, &h, e)) {
      status = 1;
      continue;
    }
    const int* v = caIF_Extract_FeatureVector(luma.data(), w, h, e[0], e[1], e[2], e[3], 0, 0, nullptr);
    // A null result leaves vec[k] empty, and the test after the loop relies on that.
    if (v) vec[k].assign(v, v + REF_FR_FEATURE_DIM);
  }
  if (status == 0 && !vec[0].empty() && !vec[1].empty()) {
    const int score = caIF_CompareFeatureVector(vec[0].data(), vec[1].data());
    // Testing for >= 0 rather than for nonzero lets "--threshold 0" override the published value.
    const int t = threshold >= 0 ? threshold : REF_FR_THRESHOLD;
    const bool same = lynface_fr_same_person(score, t) != 0;
    // The score printed in brackets is the percentage rounded up to the first score that reaches
    // it. For t = 58, (58 * 1024 + 99) / 100 gives 594; 593 * 100 / 1024 is still 57 in integer
    // arithmetic.
    if (json)
      std::printf("{\"a\": %s, \"b\": %s, \"mode\": %d, \"score\": %d, \"threshold\": %d, \"same\": %s}\n",
                  lynface_cli::JsonString(files[0]).c_str(), lynface_cli::JsonString(files[1]).c_str(),
                  mode, score, t, same ? "true" : "false");
    else
      // The threshold is a percentage of the score range; the score it
      // starts at is printed beside it, so that the two compare at a glance.
      std::printf("%s %s: score %d of 1024, threshold %d%% (%d): %s\n", files[0].c_str(),
                  files[1].c_str(), score, t, (t * 1024 + 99) / 100, same ? "same" : "different");
  } else {
    status = 1;
  }
  // Reached on success and on failure alike once the models are loaded; the returns above all
  // happen before that point.
  caIF_ReleaseFtsEx();
  return status;
}

}  // namespace

LYNFACE_COMMAND(compare, "compare", "recognition score of the largest faces of two pictures",
                RunCompare);

// lynface still: the fixed-device difference of each picture against a
// reference file, in order (each call stores its picture as the next
// reference, as a camera app calling the check once per start would).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gaze/gaze_fixed.h"
#include "lynface/command.h"
#include "lynface/gaze.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"

namespace {

void StillUsage(FILE* out) {
  std::fprintf(out,
               "usage: lynface still REFERENCE PICTURE...\n\n"
               "For each picture, in order, prints 'PICTURE DIFFERENCE': the mean squared\n"
               "difference of its small edge picture against the one stored in REFERENCE,\n"
               "which then holds this picture's (created when missing). Small values mean\n"
               "the device did not move. Every picture must have the height of the first\n"
               "(at least 4 x 4 pixels).\n");
}

int RunStill(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    StillUsage(stdout);
    return 0;
  }
  if (args.size() < 2) {
    StillUsage(stderr);
    return 2;
  }
  const std::string& reference = args[0];
  int status = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(args[i], &pic, &err)) {
      std::fprintf(stderr, "lynface still: %s\n", err.c_str());
      status = 1;
      continue;
    }
    const std::vector<unsigned char> luma = lynface_cli::Luminance(pic);
    // -1.0 is also a true difference (a 1-pixel small picture that matches
    // its reference: the sum starts at -1), so a refusal is told by the
    // stored difference, which only a completed comparison writes.
    g_DiffValue = std::nan("");
    const double d =
        caApp_DetermineFixedDevice(reference.c_str(), luma.data(), pic.width, pic.height);
    if (std::isnan(g_DiffValue)) {
      std::fprintf(stderr,
                   "lynface still: %s: refused (%d x %d: smaller than 4 x 4, or not the "
                   "height of the first picture)\n",
                   args[i].c_str(), pic.width, pic.height);
      status = 1;
      continue;
    }
    std::printf("%s %.6f\n", args[i].c_str(), d);
    if (!lynface::GazeReferenceStored()) {
      std::fprintf(stderr, "lynface still: %s: cannot write the reference %s\n", args[i].c_str(),
                   reference.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

LYNFACE_COMMAND(still, "still", "fixed-device difference of pictures against a reference file",
                RunStill);

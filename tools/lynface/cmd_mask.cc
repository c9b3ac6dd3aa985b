// lynface mask: draws one mask of a package on the faces of a picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/effects.h"
#include "lynface/effects_support.h"
#include "lynface/picture_io.h"

namespace {

// Loads a picture and a package, then lets the effect library draw on copies of one YUV frame and
// saves each result as PNG. RunMask holds the whole path, from options to output. The package
// lives in the library's own state: caApp_InitVTAnimation has to come before the mask count, the
// trigger and the runs, and the paths that leave after it go through caApp_ReleaseVTAnimation. The
// exit code is 2 for a bad command line and 1 for a failure at work.
const char kUsage[] =
    "usage: lynface mask IN OUT --package CONF --mask I [--frames N] [--rate R]\n"
    "                    [--format F] [--face X,Y,W,H] [--eyes LX,LY,RX,RY] [--mouth X,Y]\n"
    "Switches mask I of the package on and draws it on the faces of IN (detected\n"
    "unless given; the mouth point comes from the eyes unless given) on the\n"
    "picture's YUV frame, then writes OUT (PNG). With --frames N > 1 it draws N\n"
    "successive preview frames and writes OUT's name with _000, _001, ...\n"
    "  --rate R     preview rate in frames per second (default 30: 6 frames per\n"
    "               animation step)\n"
    "  --format F   layout the package was packed for (default 512)\n";

// Puts the number before the extension: "out/a.png" with k = 3 gives "out/a_003.png". A dot that
// stands before the last slash belongs to a folder, so "v1.2/pic" becomes "v1.2/pic_003".
std::string Numbered(const std::string& out, int k) {
  const size_t dot = out.rfind('.');
  const size_t slash = out.find_last_of('/');
  char num[16];
  std::snprintf(num, sizeof num, "_%03d", k);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + num;
  return out.substr(0, dot) + num + out.substr(dot);
}

int RunMask(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  lynface_cli::FaceOptions fo;
  std::string conf;
  // The -1 marks a missing --mask, since the option itself accepts 0 and up.
  int mask = -1, frames = 1, rate = 30, format = 512;
  for (size_t i = 0; i < args.size(); ++i) {
    // The shared face options get the first look: a negative result ends the command, a positive
    // one means the argument was taken, and 0 leaves it to the tests below.
    const int r = lynface_cli::ParseFaceOption("mask", args, &i, &fo);
    if (r < 0) return 2;
    if (r > 0) continue;
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // One test here covers a missing value, so the branches below can read args[++i] unchecked.
    const bool valued = a == "--package" || a == "--mask" || a == "--frames" || a == "--rate" || a == "--format";
    if (valued && i + 1 >= args.size()) {
      std::fprintf(stderr, "lynface mask: option %s needs a value\n", a.c_str());
      return 2;
    }
    bool ok = true;
    if (a == "--package") conf = args[++i];
    else if (a == "--mask") ok = lynface_cli::ParseIntIn(args[++i], 0, 1000000, &mask);
    else if (a == "--frames") ok = lynface_cli::ParseIntIn(args[++i], 1, 10000, &frames);
    else if (a == "--rate") ok = lynface_cli::ParseIntIn(args[++i], 1, 240, &rate);
    else if (a == "--format")
      ok = lynface_cli::ParseIntIn(args[++i], 0, 1024, &format) &&
           (format == 16 || format == 256 || format == 512 || format == 768);
    else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lynface mask: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      pos.push_back(a);
    }
    // By now i points at the rejected value, while a still refers to the option's name.
    if (!ok) {
      std::fprintf(stderr, "lynface mask: bad value for %s: %s\n", a.c_str(), args[i].c_str());
      return 2;
    }
  }
  if (pos.size() != 2 || conf.empty() || mask < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  lynface_cli::Picture pic;
  std::string err;
  if (!lynface_cli::LoadPicture(pos[0], &pic, &err)) {
    std::fprintf(stderr, "lynface mask: %s\n", err.c_str());
    return 1;
  }
  if (pic.width < 2 || pic.height < 2) {
    std::fprintf(stderr, "lynface mask: %s: picture too small\n", pos[0].c_str());
    return 1;
  }
  // A trial open, since errno gives a precise reason where the loader's result only tells success
  // from failure.
  if (FILE* f = std::fopen(conf.c_str(), "rb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "lynface mask: %s: cannot read the package configuration (%s)\n",
                 conf.c_str(), std::strerror(errno));
    return 1;
  }
  if (caApp_InitVTAnimation(conf.c_str(), format) != 1) {
    std::fprintf(stderr, "lynface mask: %s: cannot load the package (an unusable configuration, a "
                         "missing or unusable data file, or not a package of format %d)\n",
                 conf.c_str(), format);
    caApp_ReleaseVTAnimation();
    return 1;
  }
  const int count = caApp_GetMaxMaskIndex();
  // The upper limit is known only once the package is loaded: with 3 masks, 0 to 2 pass.
  if (mask >= count) {
    std::fprintf(stderr, "lynface mask: %s has %d mask(s); --mask %d is out of range\n",
                 conf.c_str(), count, mask);
    caApp_ReleaseVTAnimation();
    return 1;
  }
  lynface_cli::EffectFaces faces;
  if (!lynface_cli::FindFaces("mask", pic, fo, &faces)) {
    caApp_ReleaseVTAnimation();
    return 1;
  }
  // Triggered once, ahead of the loop, so the runs below draw successive steps of one animation.
  caApp_SetMaskTrigger(mask, &faces.info);
  int W, H;
  const std::vector<uint8_t> before = lynface_cli::PictureToFrame(pic, format, &W, &H);
  int status = 0;
  for (int k = 0; k < frames && status == 0; ++k) {
    // Each run draws on a fresh copy. Reusing the drawn frame would pile up masks, and "before"
    // must stay untouched for the comparison.
    std::vector<uint8_t> frame = before;
    const int rc = caApp_RunVTAnimationt(frame.data(), W, H, &faces.info, static_cast<float>(rate));
    lynface_cli::Picture out = pic;
    const long changed = lynface_cli::FrameChangesToPicture(before, frame, format, W, H, &out);
    const std::string name = frames == 1 ? pos[1] : Numbered(pos[1], k);
    if (!lynface_cli::SavePng(name, out, &err)) {
      std::fprintf(stderr, "lynface mask: %s\n", err.c_str());
      // Leaves the loop without returning, so that the package is still released.
      status = 1;
      break;
    }
    std::printf("%s: frame %d, result %d, %ld pixel(s) changed\n", name.c_str(), k, rc, changed);
  }
  caApp_ReleaseVTAnimation();
  return status;
}

}  // namespace

LYNFACE_COMMAND(mask, "mask", "draw a mask of a mask package on the faces of a picture", RunMask);

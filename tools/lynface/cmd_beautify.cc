// lynface beautify: skin softening of the faces of a picture.
#include <cstdio>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/effects.h"
#include "lynface/effects_support.h"
#include "lynface/picture_io.h"

namespace {

const char kUsage[] =
    "usage: lynface beautify IN OUT [--level N] [--face X,Y,W,H] [--eyes LX,LY,RX,RY]\n"
    "Softens the skin of every face in IN (faces and eyes are detected unless\n"
    "given) on the picture's semi-planar YUV frame and writes OUT (PNG). Only\n"
    "the pixels the filter changes differ from IN.\n"
    "  --level N   1..5 (default 3): range weight and window radius\n";

int RunBeautify(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  lynface_cli::FaceOptions fo;
  int level = 3;
  for (size_t i = 0; i < args.size(); ++i) {
    // A negative result ends the command, a positive one means the argument was taken, and zero
    // leaves it to the checks below. The index goes in by pointer so that an option's values can
    // be stepped over.
    const int r = lynface_cli::ParseFaceOption("beautify", args, &i, &fo);
    if (r < 0) return 2;
    if (r > 0) continue;
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (args[i] == "--level") {
      // The bounds test comes first, so a trailing --level is reported instead of reading past the
      // arguments.
      if (i + 1 >= args.size() || !lynface_cli::ParseIntIn(args[i + 1], 1, 5, &level)) {
        std::fprintf(stderr, "lynface beautify: --level wants 1..5\n");
        return 2;
      }
      ++i;
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "lynface beautify: unknown option %s\n%s", args[i].c_str(), kUsage);
      return 2;
    } else {
      pos.push_back(args[i]);
    }
  }
  if (pos.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  lynface_cli::Picture pic;
  std::string err;
  if (!lynface_cli::LoadPicture(pos[0], &pic, &err)) {
    std::fprintf(stderr, "lynface beautify: %s\n", err.c_str());
    return 1;
  }
  // Semi-planar YUV shares one chroma pair among a 2x2 block of pixels, so a smaller side cannot
  // fill a block.
  if (pic.width < 2 || pic.height < 2) {
    std::fprintf(stderr, "lynface beautify: %s: picture too small\n", pos[0].c_str());
    return 1;
  }
  lynface_cli::EffectFaces faces;
  if (!lynface_cli::FindFaces("beautify", pic, fo, &faces)) return 1;
  int W, H;
  // The value 512 is passed again to the filter and to the conversion back; the three must agree
  // for the frame to be read the same way.
  const std::vector<uint8_t> before = lynface_cli::PictureToFrame(pic, 512, &W, &H);
  std::vector<uint8_t> frame = before;
  // The luma plane is the first W * H bytes, 307200 for 640x480. The filter gets this separate
  // copy beside the frame it may write to, and before stays untouched for the comparison
  // afterwards.
  const std::vector<uint8_t> y(before.begin(), before.begin() + static_cast<size_t>(W) * H);
  // The level is handed over here only, so this call has to precede the run.
  caApp_InitFaceBeautyPlus(&faces.info, 1, level);
  caApp_RunFaceBeautyPlus(frame.data(), y.data(), W, H, &faces.info, 512);
  const long changed = lynface_cli::FrameChangesToPicture(before, frame, 512, W, H, &pic);
  if (!lynface_cli::SavePng(pos[1], pic, &err)) {
    std::fprintf(stderr, "lynface beautify: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s: %d face(s), level %d, %ld pixel(s) changed, region %d,%d %dx%d\n",
              pos[1].c_str(), faces.count, level, changed, g_FBTCandidateROI.x,
              g_FBTCandidateROI.y, g_FBTCandidateROI.width, g_FBTCandidateROI.height);
  return 0;
}

}  // namespace

LYNFACE_COMMAND(beautify, "beautify", "soften the skin of the faces of a picture", RunBeautify);

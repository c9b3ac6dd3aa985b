// lynface warp: sphere warp (bulge or pinch) of a face, its eyes or mouth.
#include <cstdio>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/effects.h"
#include "lynface/effects_support.h"
#include "lynface/picture_io.h"

namespace {

const char kUsage[] =
    "usage: lynface warp IN OUT --part face|eyes|mouth --strength S\n"
    "                    [--face X,Y,W,H] [--eyes LX,LY,RX,RY] [--mouth X,Y]\n"
    "Warps the part of every face of IN (detected unless given; the mouth point\n"
    "comes from the eyes unless given) on its 3-byte pixels and writes OUT (PNG).\n"
    "  --strength S  -100..100: positive bulges, negative pinches\n";

// Returns 2 for wrong usage and 1 when loading, finding faces or eyes, or saving fails. OUT is
// written only at the end, after every face has been warped.
int RunWarp(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  lynface_cli::FaceOptions fo;
  std::string part;
  int strength = 0;
  // Zero is an accepted strength, so a separate flag has to record whether the option was given.
  bool haveStrength = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // Negative means a bad face option, positive that the argument was handled here, and zero
    // leaves it to the tests below.
    const int r = lynface_cli::ParseFaceOption("warp", args, &i, &fo);
    if (r < 0) return 2;
    if (r > 0) continue;
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--part" && i + 1 < args.size()) {
      part = args[++i];
    } else if (a == "--strength" && i + 1 < args.size()) {
      // The value is taken before the test for a leading dash, so "--strength -40" is read as a
      // number and not as an unknown option.
      if (!lynface_cli::ParseIntIn(args[++i], -100, 100, &strength)) {
        std::fprintf(stderr, "lynface warp: --strength wants -100..100\n");
        return 2;
      }
      haveStrength = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lynface warp: unknown option or missing value: %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 2 || (part != "face" && part != "eyes" && part != "mouth") || !haveStrength) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  lynface_cli::Picture pic;
  std::string err;
  if (!lynface_cli::LoadPicture(pos[0], &pic, &err)) {
    std::fprintf(stderr, "lynface warp: %s\n", err.c_str());
    return 1;
  }
  lynface_cli::EffectFaces faces;
  if (!lynface_cli::FindFaces("warp", pic, fo, &faces)) return 1;
  if (part != "face") {
    // Eye and mouth warps need eyes for each face. The one exception is face 0 with a given mouth
    // point, which stands for that face alone; further faces still need eyes. Checking all of them
    // first avoids warping for nothing.
    for (int k = 0; k < faces.count; ++k) {
      if (!faces.eyeFound[k] && !(part == "mouth" && k == 0 && fo.haveMouth)) {
        std::fprintf(stderr, "lynface warp: face %d: no eyes found (give --eyes)\n", k);
        return 1;
      }
    }
  }
  // The picture's RGB bytes are the packed 3-byte layout the warp reads.
  std::vector<uint8_t> src(static_cast<size_t>(pic.width) * pic.height * 3);
  // Copies the first three channels and drops a fourth, if there is one, because the warps take
  // tightly packed RGB.
  for (size_t i = 0; i < src.size() / 3; ++i)
    for (int c = 0; c < 3; ++c) src[3 * i + c] = pic.pixels[i * pic.channels + c];
  // Starting from a copy gives the first face the original picture as its input, and leaves the
  // result equal to it when there are no faces.
  std::vector<uint8_t> dst = src;
  for (int k = 0; k < faces.count; ++k) {
    // Each face warps the result of the previous ones.
    const std::vector<uint8_t> in = dst;
    // Input and output are separate buffers, so a warp does not read pixels it has already moved.
    // The part was validated above, so the last branch can only be the mouth.
    if (part == "face")
      RunFaceWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
    else if (part == "eyes")
      RunEyeWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
    else
      RunMouthWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
  }
  // Compares with the original and not with the step before, so a pixel touched by two faces
  // counts once, and one that ends at its old value does not count.
  long changed = 0;
  for (size_t i = 0; i < src.size() / 3; ++i) {
    if (src[3 * i] == dst[3 * i] && src[3 * i + 1] == dst[3 * i + 1] && src[3 * i + 2] == dst[3 * i + 2])
      continue;
    // Writes only the colour channels back, so a fourth channel keeps its loaded value.
    for (int c = 0; c < 3; ++c) pic.pixels[i * pic.channels + c] = dst[3 * i + c];
    ++changed;
  }
  if (!lynface_cli::SavePng(pos[1], pic, &err)) {
    std::fprintf(stderr, "lynface warp: %s\n", err.c_str());
    return 1;
  }
  std::printf("%s: %d face(s), %s, strength %d, %ld pixel(s) changed\n", pos[1].c_str(),
              faces.count, part.c_str(), strength, changed);
  return 0;
}

}  // namespace

LYNFACE_COMMAND(warp, "warp", "sphere-warp the face, eyes or mouth of a picture", RunWarp);

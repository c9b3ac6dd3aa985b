// lynface effects-demo: draws the sample pictures of the effect commands (a
// synthetic face and two mask frames with alpha) and their mask description.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/picture_io.h"

namespace {

using lynface_cli::Picture;

// Sets one pixel and ignores positions outside the picture, so the shapes below need no clipping
// of their own. It replaces the old value without blending. Alpha is stored only in four-channel
// pictures, and colours are cut to one byte, so callers must keep them within 0..255.
void Put(Picture* p, int x, int y, int r, int g, int b, int a = 255) {
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return;
  // Rows follow each other without padding: in a 96 wide picture with 4 channels, pixel (10, 2)
  // starts at byte (2 * 96 + 10) * 4 = 808.
  uint8_t* q = &p->pixels[(static_cast<size_t>(y) * p->width + x) * p->channels];
  q[0] = static_cast<uint8_t>(r);
  q[1] = static_cast<uint8_t>(g);
  q[2] = static_cast<uint8_t>(b);
  if (p->channels == 4) q[3] = static_cast<uint8_t>(a);
}

// Fills an ellipse by testing every pixel of its bounding box against the unit circle after
// scaling by the radii. Both radii must be nonzero since they are divided by.
void Disc(Picture* p, double cx, double cy, double rx, double ry, int r, int g, int b, int a = 255) {
  for (int y = static_cast<int>(cy - ry); y <= cy + ry; ++y)
    for (int x = static_cast<int>(cx - rx); x <= cx + rx; ++x) {
      const double u = (x - cx) / rx, v = (y - cy) / ry;
      if (u * u + v * v <= 1.0) Put(p, x, y, r, g, b, a);
    }
}

// 320 x 240 picture: a skin-toned face with shading and a little texture,
// eyes at (130, 100) and (190, 100), mouth at (160, 160).
Picture Face() {
  Picture p;
  p.width = 320;
  p.height = 240;
  p.channels = 3;
  p.pixels.resize(320 * 240 * 3);
  // A fixed seed gives the same texture on every run, so the sample picture is reproducible.
  unsigned seed = 12345;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) Put(&p, x, y, 60 + y / 6, 80 + y / 8, 120);
  for (int y = 20; y < 230; ++y)
    for (int x = 70; x < 250; ++x) {
      // The head is an ellipse around (160, 125) with half axes 85 and 105; pixels outside it keep
      // the background drawn before.
      const double u = (x - 160) / 85.0, v = (y - 125) / 105.0;
      if (u * u + v * v > 1.0) continue;
      // The arithmetic is unsigned, so the overflow wraps in a defined way.
      seed = seed * 1103515245u + 12345u;
      // The remainder 0..16 is shifted to -8..8, noise centred on zero that leaves the mean skin
      // tone alone.
      const int n = static_cast<int>((seed >> 16) % 17) - 8;  // skin texture
      // Shading is 20 in the middle column and falls to 0 at the sides. The brightest red is
      // therefore 200 + 10 + 8 = 218, well within a byte.
      const int shade = static_cast<int>(20 * (1.0 - u * u));
      Put(&p, x, y, 200 + shade / 2 + n, 150 + shade / 2 + n, 125 + shade / 3 + n);
    }
  // Order matters from here on: the whites cover the skin and the darker discs then cover the
  // whites.
  Disc(&p, 130, 100, 12, 7, 245, 245, 240);
  Disc(&p, 190, 100, 12, 7, 245, 245, 240);
  Disc(&p, 130, 100, 5, 5, 40, 30, 30);
  Disc(&p, 190, 100, 5, 5, 40, 30, 30);
  Disc(&p, 160, 160, 22, 7, 170, 60, 70);
  return p;
}

// 96 x 32 glasses: two rims and a bridge, opaque; the lenses half
// transparent and tinted by frame (blue in frame 0, amber in frame 1).
Picture Glasses(int k) {
  Picture p;
  p.width = 96;
  p.height = 32;
  p.channels = 4;
  // Starting from zero leaves everything that is not drawn fully transparent.
  p.pixels.assign(96 * 32 * 4, 0);
  for (int side = 0; side < 2; ++side) {
    const double cx = side ? 72 : 24;
    // The rim is a full dark disc. The smaller lens disc then replaces its middle, alpha included,
    // which leaves an opaque ring 4 pixels wide at the sides and 3 at top and bottom.
    Disc(&p, cx, 16, 20, 14, 20, 20, 20);
    Disc(&p, cx, 16, 16, 11, k ? 230 : 60, k ? 160 : 120, k ? 40 : 220, 128);
  }
  // The bridge fills columns 44..51, exactly the gap between the left rim ending at 24 + 20 and
  // the right one starting at 72 - 20.
  for (int x = 44; x < 52; ++x)
    for (int y = 12; y < 16; ++y) Put(&p, x, y, 20, 20, 20);
  return p;
}

// Takes exactly one argument, the target folder. Help exits with 0, a wrong argument count with 2,
// and a file that cannot be written with 1.
int RunDemo(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] == "--help" || args[0] == "-h") {
    std::fputs("usage: lynface effects-demo DIR\n"
               "Draws DIR/face.png (eyes at 130,100 and 190,100, mouth at 160,160),\n"
               "DIR/glasses0.png and DIR/glasses1.png (RGBA) and DIR/masks.txt, a\n"
               "description for lynface mask-pack: a still mask 'glasses' and an\n"
               "animation 'blink' that alternates the two frames.\n",
               args.size() == 1 ? stdout : stderr);
    return args.size() == 1 ? 0 : 2;
  }
  const std::string dir = args[0];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string err;
  // The chain stops at the first picture that fails, so err describes that one.
  if (!lynface_cli::SavePng(dir + "/face.png", Face(), &err) ||
      !lynface_cli::SavePng(dir + "/glasses0.png", Glasses(0), &err) ||
      !lynface_cli::SavePng(dir + "/glasses1.png", Glasses(1), &err)) {
    std::fprintf(stderr, "lynface effects-demo: %s\n", err.c_str());
    return 1;
  }
  FILE* f = std::fopen((dir + "/masks.txt").c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "lynface effects-demo: cannot write %s/masks.txt\n", dir.c_str());
    return 1;
  }
  // The eye points 24,16 and 72,16 are the lens centres drawn by Glasses and must change with
  // them. The mouth point 48,80 lies below the 32 pixel high frame, since the glasses cover only
  // the eye region.
  std::fputs("# name=frames@leftEyeX,leftEyeY,rightEyeX,rightEyeY,mouthX,mouthY[@start/repeat/end/count]\n"
             "glasses=glasses0.png@24,16,72,16,48,80\n"
             "blink=glasses0.png+glasses1.png@24,16,72,16,48,80@A/BA/B/2\n",
             f);
  std::fclose(f);
  std::printf("%s: face.png glasses0.png glasses1.png masks.txt\n", dir.c_str());
  return 0;
}

}  // namespace

// The first argument is written with an underscore because a C++ identifier cannot contain the
// hyphen of the command name.
LYNFACE_COMMAND(effects_demo, "effects-demo", "draw the sample pictures of the effect commands", RunDemo);

// lynface track-synth: builds preview sequences with known truth for the
// tracker by moving, scaling and turning face pictures of the shared LFW set
// over a face-free drawn background. Frames are written as PNG files with a
// truth file ('frame face_id x y w h', coordinates as the tracking service
// reports them) so that `lynface track --truth` can score a run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/picture_io.h"

namespace {

const char kUsage[] =
    "usage: lynface track-synth [--shared DIR] [--frames N] SCENARIO OUTDIR\n"
    "Writes OUTDIR/frame_NNNNN.png (640 x 480 preview frames; .jpg for small),\n"
    "OUTDIR/truth.txt and\n"
    "OUTDIR/command.txt (the options `lynface track` needs for the scenario).\n"
    "Scenarios:\n"
    "  move     one face moving and growing/shrinking (100 frames)\n"
    "  leave    one face leaving the frame on the right and a face entering later\n"
    "  two      two faces moving in opposite directions\n"
    "  tilt     one face turning in the picture plane from 0 to 45 degrees\n"
    "  orient   the device turns after 50 frames (orientation code 1, then 2)\n"
    "  turn0, turn90, turn180, turn270\n"
    "           one moving face shown turned by 0, 90, 180 or 270 degrees\n"
    "           (clockwise; the device is held sideways or upside down and its\n"
    "           orientation is not known to the tracker)\n"
    "  turning  one face, upright for 50 frames, then sideways (90 degrees)\n"
    "  small    two small faces (45-60 px) in 640 x 360 frames written as JPEG of\n"
    "           quality 75, moving gently under a slowly changing light\n"
    "Face pictures: DIR/datasets/lfw/faces (DIR defaults to ../shared).\n";

// Landscape frame size, which every scenario uses except "small" (360 rows). The turned half of
// "orient" composes its scene with the two swapped, 480 wide and 640 high.
constexpr int kW = 640, kH = 480;
constexpr double kPi = 3.14159265358979323846;

// One byte per pixel in row-major order without padding. at() does no bounds check, so callers
// must test x and y first, as Compose does.
struct Gray {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  unsigned char at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Returns false with the reason in err when the picture cannot be loaded, leaving g untouched. It
// reads three bytes per pixel, so the picture needs at least three channels; a fourth is ignored.
bool LoadGray(const std::string& path, Gray* g, std::string* err) {
  lynface_cli::Picture pic;
  if (!lynface_cli::LoadPicture(path, &pic, err)) return false;
  g->w = pic.width;
  g->h = pic.height;
  g->px.resize((size_t)g->w * g->h);
  for (size_t p = 0; p < g->px.size(); ++p) {
    const unsigned char* c = &pic.pixels[p * pic.channels];
    // The weights add up to 256, so the shift by 8 is an exact division and white stays white: 256
    // * 255 >> 8 = 255.
    g->px[p] = (unsigned char)((77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8);
  }
  return true;
}

// Face-free background: a sum of slow waves with a gradient (seeded).
std::vector<float> Background(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  // fx and fy are radians per pixel between 0.005 and 0.045, which makes the shortest wave along
  // one axis about 140 pixels long. Detail that fine stays far coarser than facial features.
  float fx[4], fy[4], ph[4], am[4];
  for (int k = 0; k < 4; ++k) {
    fx[k] = 0.005f + 0.04f * u(rng);
    fy[k] = 0.005f + 0.04f * u(rng);
    ph[k] = 6.28f * u(rng);
    am[k] = 12 + 20 * u(rng);
  }
  std::vector<float> b((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The result stays float and unclamped. Four waves of amplitude up to 32 can push it below 0
      // or above 255, and Compose clamps only after adding faces and noise.
      float v = 90 + 60.0f * x / w + 20.0f * y / h;
      for (int k = 0; k < 4; ++k) v += am[k] * std::sin(fx[k] * x + fy[k] * y + ph[k]);
      b[(size_t)y * w + x] = v;
    }
  return b;
}

// One face to draw in one frame. The face pointer is borrowed, so the picture must outlive the
// call to Compose. The centre is in the coordinates of the scene being composed, which is the
// upright 480 x 640 one when the device is turned.
struct Placed {
  int id;
  const Gray* face;
  double cx, cy, size, angle;  // centre, side of the shown picture, degrees clockwise
};

// Pastes the face pictures (soft elliptical edge) over the background.
std::vector<unsigned char> Compose(const std::vector<float>& bg, int w, int h,
                                   const std::vector<Placed>& faces, std::mt19937* noise) {
  // Works on a copy because the same background serves every frame. Faces are pasted in list
  // order, so a later one covers an earlier one where they overlap.
  std::vector<float> f = bg;
  for (const Placed& p : faces) {
    const double a = p.angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    // 1.42 is just above the square root of 2, so the scanned square holds the picture's corners
    // at any angle.
    const double half = p.size / 2, reach = half * 1.42;
    // Source pixels per shown pixel: a 250-pixel picture shown at 180 gives about 1.39. The width
    // sets the scale for both axes, so a square picture is expected.
    const double scale = p.face->w / p.size;
    for (int y = (int)(p.cy - reach); y <= (int)(p.cy + reach); ++y)
      for (int x = (int)(p.cx - reach); x <= (int)(p.cx + reach); ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        // Turns the offset from the centre back by the angle to find the point in the unturned
        // picture. At 90 degrees, a pixel 10 to the right of the centre gives u = 0, v = -10, a
        // point above the picture's centre, so the top of the head points right: a clockwise turn.
        const double u = (x - p.cx) * c + (y - p.cy) * s;
        const double v = -(x - p.cx) * s + (y - p.cy) * c;
        // Distance in units of an ellipse slightly narrower than high; 1 is its rim. This cuts off
        // the corners of the picture with their own background.
        const double r = std::sqrt((u / (0.48 * p.size)) * (u / (0.48 * p.size)) +
                                   (v / (0.5 * p.size)) * (v / (0.5 * p.size)));
        if (r >= 1) continue;
        // Full weight up to 0.85, then a linear fade to 0 at the rim; r = 0.925 gives one half.
        // Without the fade a hard outline would surround the face.
        const double wgt = r < 0.85 ? 1.0 : (1 - r) / 0.15;
        const int sx = (int)((u + half) * scale), sy = (int)((v + half) * scale);
        if (sx < 0 || sy < 0 || sx >= p.face->w || sy >= p.face->h) continue;
        float& dst = f[(size_t)y * w + x];
        dst = (float)(wgt * p.face->at(sx, sy) + (1 - wgt) * dst);
      }
  }
  // The caller owns the generator and passes the same one for each frame, so the noise pattern
  // changes over time instead of standing still.
  std::normal_distribution<float> n(0, 1.5f);  // sensor noise
  std::vector<unsigned char> out(f.size());
  for (size_t k = 0; k < f.size(); ++k) {
    const float v = f[k] + n(*noise);
    // Clamping has to come before the cast, since converting an out-of-range float to unsigned
    // char is undefined.
    out[k] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return out;
}

// Truth box: the face part of an LFW crop is about its central three quarters.
void TruthOf(const Placed& p, int* x, int* y, int* s) {
  *s = (int)(0.75 * p.size);
  *x = (int)(p.cx - *s / 2.0);
  *y = (int)(p.cy - *s / 2.0);
}

// Returns 0 on success or help, 2 for wrong usage and 1 when pictures or output files fail. The
// first free argument is the scenario, the second the output directory.
int Run(const std::vector<std::string>& args) {
  std::string shared = "../shared", scenario, out;
  int frames = 100;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--shared" && i + 1 < args.size()) {
      shared = args[++i];
    } else if (args[i] == "--frames" && i + 1 < args.size()) {
      frames = std::atoi(args[++i].c_str());
      // atoi yields 0 for text that is no number, which this rejects too. The upper limit keeps
      // the last index at 99999, within the five digits of the file names.
      if (frames < 1 || frames > 100000) {
        std::fprintf(stderr, "lynface track-synth: bad value for --frames\n");
        return 2;
      }
    } else if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (scenario.empty()) {
      scenario = args[i];
    } else if (out.empty()) {
      out = args[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // The scenario is always filled before the directory, so this one test covers both.
  if (out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string lfw = shared + "/datasets/lfw/faces/";
  // Each Placed entry below points at one of these two, so they must live until the last frame is
  // composed.
  Gray a, b;
  std::string err;
  if (!LoadGray(lfw + "George_W_Bush/George_W_Bush_0001.jpg", &a, &err) ||
      !LoadGray(lfw + "Colin_Powell/Colin_Powell_0001.jpg", &b, &err)) {
    std::fprintf(stderr, "lynface track-synth: %s\n", err.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "lynface track-synth: cannot create %s\n", out.c_str());
    return 1;
  }
  std::ofstream truth(out + "/truth.txt"), cmd(out + "/command.txt");
  if (!truth || !cmd) {
    std::fprintf(stderr, "lynface track-synth: cannot write into %s\n", out.c_str());
    return 1;
  }
  truth << "# frame face_id x y w h tilt (degrees, clockwise)\n";
  // A fixed seed, advanced through the whole run. As positions depend only on t, a shorter run
  // yields the first frames of a longer one.
  std::mt19937 noise(7);
  const bool small = scenario == "small";
  const int W = kW, H = small ? 360 : kH;
  const std::vector<float> bg = Background(W, H, 11);
  const std::vector<float> bgPortrait = Background(kH, kW, 12);
  std::string options = "--max-faces 2 --interval 10";
  const bool turned = scenario == "turn0" || scenario == "turn90" || scenario == "turn180" ||
                     scenario == "turn270" || scenario == "turning";
  // This chain also validates the name: whatever passes it without a branch of its own in the
  // frame loop can only be "orient".
  if (scenario == "orient") {
    options += " --orientation-at 50:2";
  } else if (turned) {
    options += " --rotation-aware";
  } else if (small) {
    // The service's default search starts at faces of about 64 px in its
    // reduced frame; these faces are 34-45 px there.
    options += " --coverage 2";
  } else if (scenario != "move" && scenario != "leave" && scenario != "two" && scenario != "tilt") {
    std::fprintf(stderr, "lynface track-synth: unknown scenario %s\n%s", scenario.c_str(), kUsage);
    return 2;
  }
  for (int t = 0; t < frames; ++t) {
    std::vector<Placed> faces;
    bool portrait = false;
    if (scenario == "move") {
      faces.push_back({1, &a, 320 + 150 * std::sin(t * 0.05), 240 + 60 * std::sin(t * 0.08),
                       180 + 40 * std::sin(t * 0.06), 0});
    } else if (scenario == "leave") {
      // The centre passes the right edge at t = 49, yet truth rows continue to t = 59 with x
      // beyond the frame. Both faces are present from t = 40 to 59.
      if (t < 60) faces.push_back({1, &a, 300.0 + 7 * t, 230, 170, 0});
      if (t >= 40) faces.push_back({2, &b, 150, 250.0 - (t - 40), 160, 0});
    } else if (scenario == "two") {
      faces.push_back({1, &a, 170.0 + 1.5 * t, 200, 160, 0});
      // The centres would share the same x at t = 110, after the default 100 frames. Where the
      // faces overlap, face 2 lies on top.
      faces.push_back({2, &b, 500.0 - 1.5 * t, 300, 150, 0});
    } else if (scenario == "tilt") {
      // Reaches 45 degrees at t = 60 and holds there.
      faces.push_back({1, &a, 320, 240, 190, std::min(45.0, 0.75 * t)});
    } else if (turned) {
      // Skipping the four letters of "turn" leaves the number, so "turn270" gives 270. "turning"
      // has no number there and must be tested first.
      const double angle = scenario == "turning" ? (t < 50 ? 0 : 90) : std::atof(scenario.c_str() + 4);
      faces.push_back({1, &a, 320 + 120 * std::sin(t * 0.05), 240 + 50 * std::sin(t * 0.08),
                       170 + 30 * std::sin(t * 0.06), angle});
    } else if (small) {
      // Faces (truth boxes) of 45-60 px: shown pictures of 60-80 px.
      faces.push_back({1, &a, 200 + 60 * std::sin(t * 0.03), 170 + 20 * std::sin(t * 0.05),
                       70 + 10 * std::sin(t * 0.04), 0});
      faces.push_back({2, &b, 460 - 50 * std::sin(t * 0.025), 190 + 15 * std::cos(t * 0.045),
                       68 - 8 * std::sin(t * 0.035), 0});
    } else {  // orient
      portrait = t >= 50;
      if (!portrait)
        faces.push_back({1, &a, 250.0 + 2 * (t % 50), 240, 180, 0});
      else
        faces.push_back({1, &a, 240, 280.0 + 2 * (t - 50), 180, 0});
    }
    std::vector<unsigned char> frame;
    if (!portrait) {
      frame = Compose(bg, W, H, faces, &noise);
      // Applied after composing, so faces, background and noise brighten and dim together.
      if (small) {
        // Light changing slowly: gain 0.8..1.1 and an offset of +-12.
        const double gain = 0.95 + 0.15 * std::sin(t * 0.02), off = 12 * std::sin(t * 0.013 + 1);
        for (unsigned char& v : frame) {
          const double q = v * gain + off;
          v = (unsigned char)(q < 0 ? 0 : q > 255 ? 255 : q);
        }
      }
    } else {
      // The device is turned: the upright scene is 480 x 640 and the sensor
      // delivers it turned so that orientation code 2 brings it back.
      const std::vector<unsigned char> up = Compose(bgPortrait, kH, kW, faces, &noise);
      frame.resize((size_t)kW * kH);
      // Turns the scene a quarter clockwise: the upright top row becomes the frame's right column,
      // with its top left pixel landing at i = 0, j = 639.
      for (int i = 0; i < kH; ++i)
        for (int j = 0; j < kW; ++j) frame[(size_t)i * kW + j] = up[(size_t)(kW - 1 - j) * kH + i];
    }
    // For the turned device these boxes stay in upright 480 x 640 coordinates and do not follow
    // the rotation of the pixels above.
    for (const Placed& p : faces) {
      int x, y, s;
      TruthOf(p, &x, &y, &s);
      truth << t << " " << p.id << " " << x << " " << y << " " << s << " " << s << " " << p.angle
            << "\n";
    }
    lynface_cli::Picture pic;
    pic.width = W;
    pic.height = H;
    pic.channels = 3;
    pic.pixels.resize((size_t)W * H * 3);
    for (size_t p = 0; p < frame.size(); ++p)
      pic.pixels[3 * p] = pic.pixels[3 * p + 1] = pic.pixels[3 * p + 2] = frame[p];
    char name[64];
    // The leading slash lets the name be appended directly to the directory, as in
    // OUTDIR/frame_00042.png.
    std::snprintf(name, sizeof name, small ? "/frame_%05d.jpg" : "/frame_%05d.png", t);
    if (small ? !lynface_cli::SaveJpeg(out + name, pic, 75, &err)
              : !lynface_cli::SavePng(out + name, pic, &err)) {
      std::fprintf(stderr, "lynface track-synth: %s\n", err.c_str());
      return 1;
    }
  }
  // Written only once all frames are saved, so after a failed save command.txt is left empty.
  cmd << "lynface track " << options << " --truth " << out << "/truth.txt " << out << "\n";
  std::printf("%s\n", options.c_str());
  return 0;
}

}  // namespace

LYNFACE_COMMAND(track_synth, "track-synth", "build synthetic tracking sequences with known truth",
                Run);

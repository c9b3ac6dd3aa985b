// lynface gaze: the gaze eye trace over camera frames (is a user facing the
// screen, and in which orientation), one JSON line per frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gaze/gaze_trace.h"
#include "lynface/analysis.h"
#include "lynface/command.h"
#include "lynface/engine.h"
#include "lynface/gaze.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"

namespace {

// The coordinates and the null cases described here are produced by PrintFrame, so the two must be
// changed together.
const char kUsage[] =
    "usage: lynface gaze [options] INPUT\n"
    "Runs the gaze eye trace on every frame and prints one JSON line per frame:\n"
    "  {\"frame\": N, \"angle\": A, \"face\": {\"x\", \"y\", \"w\", \"h\"} or null,\n"
    "   \"eyes\": {\"left\": [x, y], \"right\": [x, y]} or null, \"blink\": 0/1}\n"
    "(an eye that was not located is null: a face cut by the border shows one).\n"
    "A is the device orientation in which a face (or an eye pair alone) was found,\n"
    "0, 90, 180 or 270, and -1 when nothing was; coordinates are the frame's. The\n"
    "frames are traced in order, so each starts with the orientation that succeeded\n"
    "before. INPUT is a folder of pictures (sorted by name, each converted to an\n"
    "NV21 frame as a camera delivers it, odd sides cut to even; the lines then also\n"
    "name the file) or, with --nv21, a raw NV21 file of one or more frames.\n"
    "  --nv21 W H          INPUT is raw NV21 frames of W x H\n"
    "  --orientation DEG   device orientation: 0 (default), 90, 180 or 270\n"
    "  --strict            the eye-pair search needs both eyes verified\n";

// Writes the line of one frame; file is null for raw input and the name is then left out. A
// negative angle turns face and eyes into null whatever the structures hold. Call it straight
// after the trace of the same frame, because the blink value is not passed in but asked for here.
void PrintFrame(int n, const std::string* file, int angle, const caFaceROI& f, const caEyeROI& e) {
  std::string o = "{\"frame\": " + std::to_string(n);
  if (file) o += ", \"file\": " + lynface_cli::JsonString(*file);
  o += ", \"angle\": " + std::to_string(angle) + ", \"face\": ";
  // The width test covers frames in which an eye pair was found without a face: the angle is valid
  // but the box is empty.
  if (angle >= 0 && f.width > 0) {
    o += "{\"x\": " + std::to_string(f.x) + ", \"y\": " + std::to_string(f.y) +
         ", \"w\": " + std::to_string(f.width) + ", \"h\": " + std::to_string(f.height) + "}";
  } else {
    o += "null";
  }
  o += ", \"eyes\": ";
  // One nonzero coordinate is enough to print the pair; the lambda below then decides for each
  // eye.
  const bool eyes = angle >= 0 && (e.leftX || e.leftY || e.rightX || e.rightY);
  // An eye at (0, 0) was not located (a face cut by the border shows one).
  auto point = [](int x, int y) {
    // Both coordinates must be zero to give null, so an eye on the border such as (0, 57) is still
    // printed.
    return x || y ? "[" + std::to_string(x) + ", " + std::to_string(y) + "]" : std::string("null");
  };
  if (eyes) {
    o += "{\"left\": " + point(e.leftX, e.leftY) + ", \"right\": " + point(e.rightX, e.rightY) +
         "}";
  } else {
    o += "null";
  }
  o += ", \"blink\": " + std::to_string(caApp_IsBlink()) + "}";
  std::puts(o.c_str());
}

// Checks the arguments, starts the engine and feeds it frames from a raw file or from a folder.
// Both sources end in the same trace lambda, so they share the engine record and the output
// format.
int RunGaze(const std::vector<std::string>& args) {
  int orientation = 0, nw = 0, nh = 0;
  bool strict = false, nv21 = false;
  std::string input;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--orientation" && i + 1 < args.size() &&
               lynface_cli::ParseIntIn(args[i + 1], 0, 270, &orientation) &&
               orientation % 90 == 0) {
      // The value was already read as args[i + 1] in the condition, so it only has to be stepped
      // over. A value such as 45 fails the multiple-of-90 test and ends in the bad argument
      // branch, as does a missing one.
      ++i;
    } else if (a == "--nv21" && i + 2 < args.size() &&
               lynface_cli::ParseIntIn(args[i + 1], 2, 16384, &nw) &&
               lynface_cli::ParseIntIn(args[i + 2], 2, 16384, &nh)) {
      nv21 = true;
      i += 2;
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      // Only the first plain argument is taken; a second one falls through to the error.
      input = a;
    } else {
      std::fprintf(stderr, "lynface gaze: bad argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  FaceEngineInfo rec{};
  // From here on each way out has to release the engine, which is why the early returns below do
  // so themselves.
  caApp_FaceEngineInit(&rec, 1, 1, 5, 0);
  int status = 0;
  // The same record rec goes into every call, which lets one frame start from the orientation that
  // succeeded before. Frames must therefore be passed in order.
  auto trace = [&](int n, const std::string* file, std::vector<unsigned char>& frame, int w,
                   int h) {
    // Face and eyes start from zero for each frame, so nothing found in an earlier one can be
    // printed again.
    caFaceROI f{0, 0, 0, 0};
    caEyeROI e{0, 0, 0, 0};
    const int angle = caApp_TraceEye(strict ? 1 : 0, frame.data(), w, h, &rec, orientation, &f, &e);
    PrintFrame(n, file, angle, f, e);
  };
  if (nv21) {
    // In NV21 each chroma pair serves a block of 2 x 2 pixels, so odd sides do not fit the format.
    if (nw % 2 || nh % 2) {
      std::fprintf(stderr, "lynface gaze: NV21 frames have even sides\n");
      caApp_FaceEngineRelease(&rec);
      return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "lynface gaze: cannot read %s\n", input.c_str());
      caApp_FaceEngineRelease(&rec);
      return 1;
    }
    // One byte of luminance per pixel plus half as much chroma: 640 x 480 gives 460800 bytes.
    const size_t bytes = static_cast<size_t>(nw) * nh * 3 / 2;
    std::vector<unsigned char> frame(bytes);
    int n = 0;
    // A read that comes up short ends the loop without being traced. gcount then tells a clean
    // end, 0, from a cut-off frame: 1000000 bytes at 640 x 480 give two frames and 78400 left
    // over.
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(bytes))) {
      trace(n++, nullptr, frame, nw, nh);
    }
    if (in.gcount() != 0) {
      std::fprintf(stderr, "lynface gaze: %s: %lld trailing bytes (not a whole frame)\n",
                   input.c_str(), static_cast<long long>(in.gcount()));
      status = 1;
    }
    // An input without a single whole frame counts as a failure, even when the file is simply
    // empty.
    if (n == 0) status = 1;
  } else {
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(input, ec)) {
      // Subfolders are neither entered nor treated as frames.
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    if (ec) {
      std::fprintf(stderr, "lynface gaze: cannot list %s\n", input.c_str());
      caApp_FaceEngineRelease(&rec);
      return 1;
    }
    // The directory order is unspecified, while tracing depends on the sequence. The sort compares
    // characters, so "f10" comes before "f2" and numbered frames need leading zeros.
    std::sort(files.begin(), files.end());
    int n = 0;
    for (const auto& path : files) {
      lynface_cli::Picture pic;
      std::string err;
      if (!lynface_cli::LoadPicture(path, &pic, &err)) {
        std::fprintf(stderr, "lynface gaze: %s\n", err.c_str());
        status = 1;
        continue;
      }
      // Clearing the lowest bit rounds down to even: 641 becomes 640 and the last column is
      // dropped. A side of 1 becomes 0 and is refused next.
      const int w = pic.width & ~1, h = pic.height & ~1;
      if (w < 2 || h < 2) {
        std::fprintf(stderr, "lynface gaze: %s: too small\n", path.c_str());
        status = 1;
        continue;
      }
      std::vector<unsigned char> bgr(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // The source row is stepped by the full pic.width and the target row by the cut w. Using
          // w for both would shift every row of a picture with an odd width.
          const uint8_t* p = &pic.pixels[(static_cast<size_t>(y) * pic.width + x) * pic.channels];
          unsigned char* q = &bgr[(static_cast<size_t>(y) * w + x) * 3];
          // Red and blue change places because the conversion below expects BGR; a fourth channel
          // is ignored.
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
        }
      std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3 / 2);
      CSC_BGR24_to_YUV420SP(bgr.data(), w, h, frame.data(), 1);
      // The number rises only for traced frames, so a skipped picture leaves no gap and the file
      // name is what links a line to its picture.
      trace(n++, &path, frame, w, h);
    }
  }
  caApp_FaceEngineRelease(&rec);
  return status;
}

}  // namespace

LYNFACE_COMMAND(gaze, "gaze", "gaze eye trace over camera frames (face, eyes, orientation)",
                RunGaze);

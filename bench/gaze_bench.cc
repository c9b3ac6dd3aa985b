// Gaze eye trace per preview frame: the device orientation right (one face
// search when the face is upright) or wrong (the other turns first), and a
// frame whose face the trace does not find at once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/face/fd_search.h"
#include "gaze/gaze_trace.h"
#include "lynface/engine.h"
#include "lynface/gaze.h"
#include "lynface/imaging.h"

namespace {

// NV21 frame of W x H from a sample photograph (or, without the data, a
// photo-like texture).
std::vector<unsigned char> Frame(const char* name, int W, int H) {
  std::vector<unsigned char> bgr(size_t(W) * H * 3);
  int sw = 0, sh = 0, ch = 0;
  const std::string path = std::string(LYNFACE_SHARED_DIR "/datasets/samples/pictures/") + name;
  if (unsigned char* d = stbi_load(path.c_str(), &sw, &sh, &ch, 3)) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          bgr[(size_t(y) * W + x) * 3 + c] =
              d[(size_t(y * sh / H) * sw + x * sw / W) * 3 + (2 - c)];
    stbi_image_free(d);
  } else {
    std::mt19937 rng(7);
    for (size_t i = 0; i < bgr.size(); ++i)
      bgr[i] = static_cast<unsigned char>(110 + 60 * std::sin(i * 0.0007) + int(rng() % 24));
  }
  std::vector<unsigned char> nv21(size_t(W) * H * 3 / 2);
  CSC_BGR24_to_YUV420SP(bgr.data(), W, H, nv21.data(), 1);
  return nv21;
}

// Arguments: device orientation; picture 0 obama.jpg, 1 two_people.jpg.
void BM_caApp_TraceEye(benchmark::State& st) {
  const int W = 640, H = 480, orientation = int(st.range(0));
  std::vector<unsigned char> f = Frame(st.range(1) ? "two_people.jpg" : "obama.jpg", W, H);
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 5, 0);
  int angle = -2;
  for (auto _ : st) {
    gaze_ResetTrace();  // every frame starts from the device orientation
    caFaceROI face;
    caEyeROI eyes;
    angle = caApp_TraceEye(0, f.data(), W, H, &rec, orientation, &face, &eyes);
    benchmark::DoNotOptimize(angle);
  }
  st.counters["angle"] = angle;
  caApp_FaceEngineRelease(&rec);
}
BENCHMARK(BM_caApp_TraceEye)
    ->ArgNames({"orientation", "picture"})
    ->Args({0, 0})
    ->Args({90, 0})
    ->Args({180, 0})
    ->Args({0, 1})
    ->Args({270, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// One whole detection call as a caller of the C interface makes it: record
// initialisation, search (and eye search), release. The Python package's
// overhead is measured against these figures (python/bench/overhead.py runs
// the same calls on the same pictures).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"

namespace {

// Luminance of the sample photograph of two people as the tool computes it
// (RGB to BGR24, then the library's conversion); a flat 64 x 48 plane stands
// in for the small case and when the data is missing.
std::vector<uint8_t> Plane(bool photo, int* W, int* H) {
  int w = 0, h = 0, ch = 0;
  if (photo) {
    const char* path = LYNFACE_SHARED_DIR "/datasets/samples/pictures/two_people.jpg";
    if (unsigned char* d = stbi_load(path, &w, &h, &ch, 3)) {
      std::vector<uint8_t> bgr(size_t(w) * h * 3), y(size_t(w) * h);
      for (size_t i = 0; i < y.size(); ++i)
        for (int c = 0; c < 3; ++c) bgr[3 * i + c] = d[3 * i + 2 - c];
      stbi_image_free(d);
      CSC_BGR24_to_Y(bgr.data(), w, h, y.data());
      *W = w;
      *H = h;
      return y;
    }
  }
  *W = 64;
  *H = 48;
  return std::vector<uint8_t>(64 * 48, 128);
}

// Arguments: picture (0 flat 64 x 48, 1 the photograph), eyes (0/1).
void BM_caIF_DetectCall(benchmark::State& st) {
  int W = 0, H = 0;
  const std::vector<uint8_t> y = Plane(st.range(0) != 0, &W, &H);
  const bool eyes = st.range(1) != 0;
  for (auto _ : st) {
    FaceEngineInfo info;
    std::memset(&info, 0, sizeof info);
    caIF_FaceEngineInit(&info, 1, 3, 20, 1);
    caIF_FaceEngineReInit(&info);
    caIF_RunFaceDetection(y.data(), W, H, &info, 0);
    if (eyes)
      for (int i = 0; i < info.nFaceNum; ++i) caIF_RunEyeDetection_MCT(y.data(), W, H, i, &info);
    benchmark::DoNotOptimize(info.nFaceNum);
    caIF_FaceEngineRelease(&info);
  }
  st.SetLabel(std::to_string(W) + "x" + std::to_string(H));
}
BENCHMARK(BM_caIF_DetectCall)
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->ArgNames({"photo", "eyes"})->Unit(benchmark::kMicrosecond);

}  // namespace

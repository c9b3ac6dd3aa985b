// Face state per face: blink, wink and expression together (one thread) on
// the first HELEN test pictures, at their annotated eye centres (mean of the
// six eye points of the 68).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "lynface/analysis.h"
#include "lynface/engine.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "bench/helen_faces.h"

namespace {

struct Face : HelenFace {
  caEyeROI eye{};
};

void BM_FaceStatePerFace(benchmark::State& state) {
  std::vector<Face> faces = LoadHelenTestFaces<Face>(40, [](Face* f) {
    f->eye = f->Eyes();
    return true;
  });
  if (faces.empty()) {
    state.SkipWithError("HELEN test pictures not found");
    return;
  }
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 1, 1);
  info.nFaceNum = 1;
  size_t i = 0;
  int l, r;
  for (auto _ : state) {
    Face& f = faces[i++ % faces.size()];
    info.pEye[0] = f.eye;
    benchmark::DoNotOptimize(caIF_RunBlinkDetection(f.plane.data(), f.w, f.h, 0, &info, &l, &r));
    benchmark::DoNotOptimize(caIF_RunWinkDetection(f.plane.data(), f.w, f.h, 0, &info));
    benchmark::DoNotOptimize(caIF_RunFERDetection(f.plane.data(), f.w, f.h, 0, &info));
  }
  caIF_FaceEngineRelease(&info);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaceStatePerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

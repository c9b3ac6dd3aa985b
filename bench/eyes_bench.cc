// Eye search time per face: caIF_RunEyeDetection_MCT on the faces of the
// first HELEN test pictures, boxed from their annotated eyes (square of
// twice the eye distance, eye centre 0.4 eye distances below its top), with
// the compiled-in eye classifier, one thread. Skipped without the data sets.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "bench/helen_faces.h"

#include "lynface/engine.h"
#include "lynface/features.h"

namespace {

struct Face : HelenFace {
  caFaceROI box{};
};

// Box rebuilt from the annotated eyes; only boxes inside the picture.
bool BoxFromEyes(Face* f) {
  const double d = std::hypot(f->rx - f->lx, f->ry - f->ly);
  f->box = {(int)std::lround((f->lx + f->rx) / 2 - d), (int)std::lround((f->ly + f->ry) / 2 - 0.4 * d),
            (int)std::lround(2 * d), (int)std::lround(2 * d)};
  return f->box.x >= 0 && f->box.y >= 0 && f->box.x + f->box.width < f->w &&
         f->box.y + f->box.height < f->h;
}

void BM_EyeSearchPerFace(benchmark::State& state) {
  std::vector<Face> faces = LoadHelenTestFaces<Face>(40, BoxFromEyes);
  if (faces.empty()) {
    state.SkipWithError("HELEN test pictures not found");
    return;
  }
  int found = 0;
  caFaceROI box{};
  caEyeROI eye{};
  FaceEngineInfo info{};
  info.nMaxFace = info.nFaceNum = 1;
  info.pbEyeFound = &found;
  info.prcFace = &box;
  info.pEye = &eye;
  size_t i = 0, withEyes = 0, runs = 0;
  for (auto _ : state) {
    Face& f = faces[i++ % faces.size()];
    box = f.box;
    withEyes += caIF_RunEyeDetection_MCT(f.plane.data(), f.w, f.h, 0, &info);
    ++runs;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["faces_with_eyes"] = runs ? static_cast<double>(withEyes) / runs : 0;
}
BENCHMARK(BM_EyeSearchPerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The frame-wide eye search of the tracker and gaze check
// (caIF_FindEyes_IRS, not strict, luminance only) on a sample photograph of
// 320 x 240 (searched at full size) and 1280 x 720 (searched at 320 x 180).
void BM_FrameEyeSearch(benchmark::State& state, const char* name) {
  const std::string path = std::string(LYNFACE_SHARED_DIR "/datasets/samples/pictures/") + name;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 1);
  if (!px) {
    state.SkipWithError("sample picture not found");
    return;
  }
  std::vector<unsigned char> plane(px, px + static_cast<size_t>(w) * h);
  stbi_image_free(px);
  int found = 0;
  caFaceROI box{};
  caEyeROI eye{};
  FaceEngineInfo info{};
  info.nMaxFace = 1;
  info.pbEyeFound = &found;
  info.prcFace = &box;
  info.pEye = &eye;
  int lv = 0, rv = 0, hits = 0;
  for (auto _ : state) hits += caIF_FindEyes_IRS(0, plane.data(), w, h, &info, 0, &lv, &rv, 0) == 32;
  state.counters["found"] = state.iterations() ? static_cast<double>(hits) / state.iterations() : 0;
}
BENCHMARK_CAPTURE(BM_FrameEyeSearch, obama_small_320x240, "obama_small.jpg")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameEyeSearch, obama_720p, "obama-720p.jpg")->Unit(benchmark::kMillisecond);

}  // namespace

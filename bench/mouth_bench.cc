// Mouth plus corners per face: caIF_RunMouthDetection (mouth rectangle, then
// both corners) on the normalised faces of the first HELEN test faces
// (caGetNormalizedBuffer from their annotated eyes, done beforehand) with the
// compiled-in tables, one thread; and the normalisation itself (reads the
// whole picture's face area, so mostly memory traffic). Skipped without the
// data sets.
#include <cmath>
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
  std::vector<unsigned char> norm;
  caEyeROI eyes{};
};

std::vector<Face>& Faces() {
  static std::vector<Face> faces = LoadHelenTestFaces<Face>(40, [](Face* f) {
    f->eyes = f->Eyes();
    f->norm.resize(140 * 140);
    caGetNormalizedBuffer(f->plane.data(), f->w, f->h, f->eyes, f->norm.data());
    return true;
  });
  return faces;
}

// One face slot whose arrays live here.
struct OneFace {
  int found = 1, angle = 0;
  caFaceROI box{}, mouth{};
  caEyeROI eye{}, corner{};
  SMyPoint2 pt{};
  FaceEngineInfo info{};
  OneFace() {
    info.nMaxFace = info.nFaceNum = 1;
    info.pbEyeFound = &found;
    info.pnAngle = &angle;
    info.prcFace = &box;
    info.pEye = &eye;
    info.prcMouth = &mouth;
    info.pMouthCorner = &corner;
    info.pptMouth = &pt;
  }
};

void BM_MouthAndCornersPerFace(benchmark::State& state) {
  std::vector<Face>& faces = Faces();
  if (faces.empty()) {
    state.SkipWithError("HELEN test pictures not found");
    return;
  }
  OneFace one;
  size_t i = 0, withCorners = 0, runs = 0;
  for (auto _ : state) {
    const Face& f = faces[i++ % faces.size()];
    one.eye = f.eyes;
    withCorners += caIF_RunMouthDetection(f.w, f.h, f.norm.data(), 0, &one.info);
    ++runs;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["with_corners"] = runs ? static_cast<double>(withCorners) / runs : 0;
}
BENCHMARK(BM_MouthAndCornersPerFace)->Unit(benchmark::kMicrosecond);

void BM_MouthNormalisePerFace(benchmark::State& state) {
  std::vector<Face>& faces = Faces();
  if (faces.empty()) {
    state.SkipWithError("HELEN test pictures not found");
    return;
  }
  std::vector<unsigned char> norm(140 * 140);
  size_t i = 0;
  for (auto _ : state) {
    const Face& f = faces[i++ % faces.size()];
    caGetNormalizedBuffer(f.plane.data(), f.w, f.h, f.eyes, norm.data());
    benchmark::DoNotOptimize(norm.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MouthNormalisePerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

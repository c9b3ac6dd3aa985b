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

#include "lynface/engine.h"
#include "lynface/features.h"

namespace {

struct Face {
  std::vector<unsigned char> plane, norm;
  int w = 0, h = 0;
  caEyeROI eyes{};
};

bool LoadFace(const std::string& name, Face* f) {
  const std::string dir = LYNFACE_SHARED_DIR "/datasets/helen/";
  std::ifstream pts(dir + "landmarks/" + name + ".pts");
  std::string tok;
  while (pts >> tok && tok != "{") {}
  double x[68], y[68];
  for (int i = 0; i < 68; ++i)
    if (!(pts >> x[i] >> y[i])) return false;
  double lx = 0, ly = 0, rx = 0, ry = 0;
  for (int i = 0; i < 6; ++i) {
    lx += x[36 + i] / 6; ly += y[36 + i] / 6;
    rx += x[42 + i] / 6; ry += y[42 + i] / 6;
  }
  f->eyes = {(int)std::lround(lx), (int)std::lround(ly), (int)std::lround(rx), (int)std::lround(ry)};
  int n = 0;
  unsigned char* px = stbi_load((dir + "images/" + name + ".jpg").c_str(), &f->w, &f->h, &n, 1);
  if (!px) return false;
  f->plane.assign(px, px + static_cast<size_t>(f->w) * f->h);
  stbi_image_free(px);
  f->norm.resize(140 * 140);
  caGetNormalizedBuffer(f->plane.data(), f->w, f->h, f->eyes, f->norm.data());
  return true;
}

std::vector<Face>& Faces() {
  static std::vector<Face> faces = [] {
    std::vector<Face> v;
    std::ifstream list(LYNFACE_SHARED_DIR "/datasets/helen/testset.txt");
    std::string name;
    while (v.size() < 40 && list >> name) {
      Face f;
      if (LoadFace(name, &f)) v.push_back(std::move(f));
    }
    return v;
  }();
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

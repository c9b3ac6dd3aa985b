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

namespace {

struct Face {
  std::vector<unsigned char> plane;
  int w = 0, h = 0;
  caEyeROI eye{};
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
  f->eye = {(int)std::lround(lx), (int)std::lround(ly), (int)std::lround(rx), (int)std::lround(ry)};
  int n = 0;
  unsigned char* px = stbi_load((dir + "images/" + name + ".jpg").c_str(), &f->w, &f->h, &n, 1);
  if (!px) return false;
  f->plane.assign(px, px + static_cast<size_t>(f->w) * f->h);
  stbi_image_free(px);
  return true;
}

void BM_FaceStatePerFace(benchmark::State& state) {
  std::ifstream list(LYNFACE_SHARED_DIR "/datasets/helen/testset.txt");
  std::vector<Face> faces;
  std::string name;
  while (faces.size() < 40 && list >> name) {
    Face f;
    if (LoadFace(name, &f)) faces.push_back(std::move(f));
  }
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

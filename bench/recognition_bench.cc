// Recognition features: extraction of one face (crops, Gabor responses,
// projections) and the comparison of two vectors, per mode, one thread, with
// the shipped model files and tables. The face is a 250 x 250 noise picture
// with the eyes 46 pixels apart, as an LFW picture's face.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lynface/recognition.h"

namespace {

std::vector<unsigned char> Picture() {
  std::vector<unsigned char> v(250 * 250);
  std::mt19937 rng(5);
  for (auto& b : v) b = static_cast<unsigned char>(rng() >> 24);
  return v;
}

const std::string kModels = LYNFACE_SOURCE_DIR "/tables/";

void BM_fr_extract(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  if (caIF_InitFtsEx(mode, kModels.c_str()) == 0) {
    state.SkipWithError("model files not found");
    return;
  }
  const auto img = Picture();
  for (auto _ : state) {
    const int* v = caIF_Extract_FeatureVector(img.data(), 250, 250, 102, 110, 148, 112, 0, 0, nullptr);
    benchmark::DoNotOptimize(v);
  }
  caIF_ReleaseFtsEx();
}
BENCHMARK(BM_fr_extract)->Arg(1)->Arg(3)->Arg(4)->ArgName("mode");

void BM_fr_compare(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  if (caIF_InitFtsEx(mode, kModels.c_str()) == 0) {
    state.SkipWithError("model files not found");
    return;
  }
  const auto img = Picture();
  const int* v = caIF_Extract_FeatureVector(img.data(), 250, 250, 102, 110, 148, 112, 0, 0, nullptr);
  std::vector<int> a(v, v + REF_FR_FEATURE_DIM);
  v = caIF_Extract_FeatureVector(img.data(), 250, 250, 100, 111, 150, 110, 0, 0, nullptr);
  std::vector<int> b(v, v + REF_FR_FEATURE_DIM);
  for (auto _ : state) benchmark::DoNotOptimize(caIF_CompareFeatureVector(a.data(), b.data()));
  caIF_ReleaseFtsEx();
}
BENCHMARK(BM_fr_compare)->Arg(1)->Arg(3)->Arg(4)->ArgName("mode");

}  // namespace

// Hot image primitives of the detection and tracking paths, in megapixels of
// output per second ("MP/s").
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "lynface/imaging.h"

namespace {

std::vector<unsigned char> Noise(size_t n) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(1);
  for (auto& b : v) b = static_cast<unsigned char>(rng() >> 24);
  return v;
}

void Rate(benchmark::State& state, int w, int h) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Face search pyramid step: a VGA plane shrunk by 1/1.2 with the bilinear
// resize, and the reverse direction (feature detectors enlarge small crops).
void BM_Resize_BI(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  const auto src = Noise(static_cast<size_t>(sw) * sh);
  std::vector<unsigned char> dst(static_cast<size_t>(dw) * dh);
  for (auto _ : state) {
    Resize_BI(src.data(), sw, sh, dst.data(), dw, dh);
    benchmark::DoNotOptimize(dst.data());
  }
  Rate(state, dw, dh);
}
BENCHMARK(BM_Resize_BI)->Args({640, 480, 533, 400})->Args({60, 60, 120, 120});

// Preview frame reduction of the tracking service: 1280x720 to 480x270.
void BM_Resize_NN(benchmark::State& state) {
  const auto src = Noise(1280 * 720);
  std::vector<unsigned char> dst(480 * 270);
  for (auto _ : state) {
    Resize_NN(src.data(), 1280, 720, dst.data(), 480, 270);
    benchmark::DoNotOptimize(dst.data());
  }
  Rate(state, 480, 270);
}
BENCHMARK(BM_Resize_NN);

void BM_Resize_NN_YUV420sp(benchmark::State& state) {
  const auto src = Noise(1280 * 720 * 3 / 2);
  std::vector<unsigned char> dst(480 * 270 * 3 / 2 + 2);
  for (auto _ : state) {
    Resize_NN_YUV420sp(src.data(), 1280, 720, dst.data(), 480, 270);
    benchmark::DoNotOptimize(dst.data());
  }
  Rate(state, 480, 270);
}
BENCHMARK(BM_Resize_NN_YUV420sp);

// Best-photo path: a 512-pixel bitmap to luminance.
void BM_CSC_BGR24_to_Y(benchmark::State& state) {
  const auto bgr = Noise(512 * 384 * 3);
  std::vector<unsigned char> y(512 * 384);
  for (auto _ : state) {
    CSC_BGR24_to_Y(bgr.data(), 512, 384, y.data());
    benchmark::DoNotOptimize(y.data());
  }
  Rate(state, 512, 384);
}
BENCHMARK(BM_CSC_BGR24_to_Y);

void BM_FlipX(benchmark::State& state) {
  auto plane = Noise(640 * 480);
  for (auto _ : state) {
    FlipX(plane.data(), 640, 480, plane.data());
    benchmark::DoNotOptimize(plane.data());
  }
  Rate(state, 640, 480);
}
BENCHMARK(BM_FlipX);

}  // namespace

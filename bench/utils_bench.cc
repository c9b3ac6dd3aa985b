// Stand-alone utilities: the point-pair patch, the alignment crops, the
// filters and the still-device check, in megapixels of output per second.
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lynface/fd_geometry.h"
#include "lynface/gaze.h"
#include "lynface/imaging.h"

namespace {

// Measures one library call per benchmark on noise made before the timed loop from a fixed seed,
// so every run sees the same bytes. The loops hand the output address or the returned value to
// DoNotOptimize, which keeps the compiler from dropping work whose result is not read. After the
// loop, Rate turns the pixels of one call into a throughput, so calls of different sizes can be
// compared.
std::vector<unsigned char> Noise(size_t n) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(2);
  for (auto& b : v) b = static_cast<unsigned char>(rng() >> 24);
  return v;
}

// Call it after the loop, when iterations() holds the final count; kIsRate then divides by the
// measured time. With 12100 pixels, 1000 iterations and 0.5 s the counter shows 12.1 / 0.5 = 24.2.
void Rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The detector's second-pass patch: 110 x 110 from a VGA plane, tilted pair.
void BM_compen_geometry_fd(benchmark::State& state) {
  const auto src = Noise(640 * 480);
  std::vector<unsigned char> out(110 * 110);
  for (auto _ : state) {
    // Set up again for each call, so that a call which changed the array could not alter the next
    // one's input.
    int pts[4] = {200, 180, 290, 200};
    compen_geometry_fd(src.data(), 640, 480, pts, out.data(), 110);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, 110.0 * 110);
}
BENCHMARK(BM_compen_geometry_fd);

void BM_quor_affine_trans_rgb(benchmark::State& state) {
  const auto src = Noise(640 * 480 * 3);
  std::vector<unsigned char> out(64 * 80 * 3);
  for (auto _ : state) {
    quor_affine_trans(src.data(), 640, 480, 3, out.data(), 64, 80, 250, 200, 330, 210, 11, 15, 0,
                      0, nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts 5120 pixels, not the 15360 bytes of the three channels, so the figure compares with the
  // grey crops.
  Rate(state, 64.0 * 80);
}
BENCHMARK(BM_quor_affine_trans_rgb);

void BM_affine_trans(benchmark::State& state) {
  const auto src = Noise(640 * 480);
  std::vector<unsigned char> out(40 * 50);
  for (auto _ : state) {
    affine_trans(src.data(), out.data(), 640, 480, 250, 200, 330, 210);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, 40.0 * 50);
}
BENCHMARK(BM_affine_trans);

void BM_Mean_filter(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto src = Noise(640 * 480);
  std::vector<unsigned char> out(640 * 480);
  for (auto _ : state) {
    __Mean_filter(src.data(), out.data(), 640, 480, k);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, 640.0 * 480);
}
BENCHMARK(BM_Mean_filter)->Arg(3)->Arg(9);

void BM_Median_filter(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const auto src = Noise(320 * 240);
  std::vector<unsigned char> out(320 * 240);
  for (auto _ : state) {
    __Median_filter(src.data(), out.data(), 320, 240, k);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state, 320.0 * 240);
}
BENCHMARK(BM_Median_filter)->Arg(3)->Arg(5);

// One still-device check per VGA frame, including the read and the whole
// write (flushed to disk) of the 19200-byte reference.
void BM_DetermineFixedDevice(benchmark::State& state) {
  const auto frame = Noise(640 * 480);
  // The process id keeps two benchmark processes running at once from sharing a reference.
  const std::string ref = "/tmp/lynface_bench_still_" + std::to_string(getpid()) + ".ref";
  for (auto _ : state) benchmark::DoNotOptimize(caApp_DetermineFixedDevice(ref.c_str(), frame.data(), 640, 480));
  // Removed so that the next run of this function does not start from this run's reference.
  std::remove(ref.c_str());
  Rate(state, 640.0 * 480);
}
BENCHMARK(BM_DetermineFixedDevice);

}  // namespace

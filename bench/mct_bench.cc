// Face census transform on a VGA plane: plain C body against each vector body
// the machine can run. Reported in megapixels per second ("MP/s").
#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "detect/face/mct.h"
#include "engine/cpu.h"

namespace {

void BM_image2MCT_FD_asm(benchmark::State& state, const MctFdBody* body) {
  const int w = 640, h = 480;
  if (body->cpu_flag && !(lf_cpu_available() & body->cpu_flag)) {
    state.SkipWithError("body not supported by this CPU");
    return;
  }
  std::vector<unsigned char> img(static_cast<size_t>(w) * h);
  std::mt19937 rng(1);
  for (auto& b : img) b = static_cast<unsigned char>(rng() >> 24);
  std::vector<unsigned short> mct(img.size());
  for (auto _ : state) {
    body->fn(img.data(), w, h, mct.data());
    benchmark::DoNotOptimize(mct.data());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

const int kRegistered = [] {
  const MctFdBody* bodies = nullptr;
  const int n = mct_fd_bodies(&bodies);
  for (int i = 0; i < n; ++i)
    benchmark::RegisterBenchmark((std::string("BM_image2MCT_FD_asm/640x480/") + bodies[i].name).c_str(),
                                 BM_image2MCT_FD_asm, &bodies[i]);
  return n;
}();

}  // namespace

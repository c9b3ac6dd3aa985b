// Face search throughput on a photograph: whole searches per detection mode,
// picture size, angle passes and thread count; the face census transform of one picture;
// and windows evaluated per second by the full scanner.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_scan.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_state.h"
#include "detect/face/mct.h"
#include "lynface/detection.h"
#include "lynface/imaging.h"

namespace {

// The sample photograph of two people from the shared data, reduced to
// W x H; without the data a photo-like plane (smooth shading, blobs, mild
// noise) stands in.
std::vector<uint8_t> Picture(int W, int H) {
  std::vector<uint8_t> p(size_t(W) * H);
  int sw = 0, sh = 0, ch = 0;
  const char* path = LYNFACE_SHARED_DIR "/datasets/samples/pictures/two_people.jpg";
  if (unsigned char* d = stbi_load(path, &sw, &sh, &ch, 1)) {
    Resize_BI(d, sw, sh, p.data(), W, H);
    stbi_image_free(d);
    return p;
  }
  std::mt19937 rng(1234);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double v = 110 + 60 * std::sin(x * 0.021) * std::cos(y * 0.017) +
                 40 * std::sin((x + 2 * y) * 0.05) + int(rng() % 24);
      p[size_t(y) * W + x] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
    }
  return p;
}

// fd_find with the built-in cascade. Arguments: width, height, detection
// mode, angle passes (0/1), threads.
void BM_fd_find(benchmark::State& st) {
  const int W = int(st.range(0)), H = int(st.range(1)), mode = int(st.range(2));
  const int angle = int(st.range(3)), threads = int(st.range(4));
  const std::vector<uint8_t> p = Picture(W, H);
  fd_set_num_threads(threads);
  fd_scan_count_reset();
  for (auto _ : st) benchmark::DoNotOptimize(fd_find(p.data(), W, H, angle, 0, mode, 0));
  st.counters["pictures_per_s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["windows_per_s"] = benchmark::Counter(double(fd_scan_count()), benchmark::Counter::kIsRate);
  fd_set_num_threads(4);
}

void FindArgs(benchmark::internal::Benchmark* b) {
  for (auto wh : {std::pair<int, int>{640, 480}, {320, 240}})
    for (int mode : {0, 1, 3})
      for (int angle : {0, 1})
        for (int threads : {1, 4}) b->Args({wh.first, wh.second, mode, angle, threads});
  b->ArgNames({"W", "H", "mode", "angles", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_fd_find)->Apply(FindArgs);

void BM_fd_census_640x480(benchmark::State& st) {
  const std::vector<uint8_t> p = Picture(640, 480);
  std::vector<uint16_t> mct(640 * 480);
  for (auto _ : st) {
    image2MCT_FD_asm(p.data(), 640, 480, mct.data());
    benchmark::DoNotOptimize(mct.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 640 * 480);
}
BENCHMARK(BM_fd_census_640x480);

// Full-scanner windows per second on one 320 x 240 level. Argument 0: the
// built-in cascade; 1: a random cascade whose stages each pass about 90 % of
// windows (deep evaluation, the cost of face-like regions).
void BM_fd_scan_windows(benchmark::State& st) {
  const int W = 320, H = 240;
  const std::vector<uint8_t> p = Picture(W, H);
  std::vector<uint16_t> mct(size_t(W) * H);
  image2MCT_FD_asm(p.data(), W, H, mct.data());
  FdCascade* deep = nullptr;
  if (st.range(0) == 1) {
    deep = new FdCascade(*fd_cascade_builtin());
    std::mt19937 rng(5);
    for (int k = 0; k < FD_NFEATURE; ++k) {
      deep->row[k] = 1 + rng() % 22;
      deep->col[k] = 1 + rng() % 20;
      for (int v = 0; v < 512; ++v) deep->cost[k][v] = rng() % 255;
    }
    const int sizes[4] = {24, 50, 170, 440};
    for (int s = 0; s < 4; ++s) {
      deep->stage_size[s] = sizes[s];
      deep->threshold[s] = int(127.0 * sizes[s] + 0.7 * 73.3 * std::sqrt(sizes[s]));
    }
    fd_cascade_use(deep);
  }
  long long windows = 0;
  for (auto _ : st) {
    fd_reset_thread_slices(0);
    fd_scan_frontal_asm(W, H, W, H, mct.data(), 0, 0);
    windows += (W - 22) * (H - 24);
  }
  fd_cascade_use(nullptr);
  delete deep;
  st.counters["windows_per_s"] = benchmark::Counter(double(windows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_fd_scan_windows)->Arg(0)->Arg(1)->ArgName("deep");

}  // namespace

// Best photo: the whole scoring of one bitmap picture (reduction to 512,
// luminance, faces and eyes in any orientation, face score, sharpness) with
// one search thread, and the edge sum alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "bestphoto/bp_state.h"
#include "detect/face/fd_search.h"
#include "lynface/bestphoto.h"
#include "lynface/engine.h"

namespace {

// RGBA_8888 bytes of W x H from the two-people sample (nearest neighbour), or
// noise without the data.
std::vector<unsigned char> Rgba(int W, int H) {
  std::vector<unsigned char> p(size_t(W) * H * 4, 255);
  int sw = 0, sh = 0, ch = 0;
  unsigned char* d =
      stbi_load(LYNFACE_SHARED_DIR "/datasets/samples/pictures/two_people.jpg", &sw, &sh, &ch, 3);
  std::mt19937 rng(3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        p[(size_t(y) * W + x) * 4 + c] =
            d ? d[(size_t(y * sh / H) * sw + x * sw / W) * 3 + c]
              : static_cast<unsigned char>(rng() & 255);
  if (d) stbi_image_free(d);
  return p;
}

// Arguments: bitmap width, height.
void BM_bestphoto_ScorePicture(benchmark::State& st) {
  const int W = int(st.range(0)), H = int(st.range(1));
  const std::vector<unsigned char> px = Rgba(W, H);
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 10, 0);
  BestPicInfo bp{};
  caApp_InitBestPic(10, 1, &bp);
  fd_set_num_threads(1);
  for (auto _ : st) {
    int rw = 0, rh = 0;
    bp_ReducedSize(W, H, &rw, &rh, nullptr);
    unsigned int* words = bp_ReduceBitmap(px.data(), W, H, 4 * int64_t{W}, rw, rh, nullptr);
    bp_ScoreReduced(words, rw, rh, 0, &rec, &bp, nullptr);
    std::free(words);
  }
  fd_set_num_threads(4);
  st.counters["faces"] = rec.nFaceNum;
  caApp_ReleaseBestPic(&bp);
  caApp_FaceEngineRelease(&rec);
}
BENCHMARK(BM_bestphoto_ScorePicture)
    ->ArgNames({"w", "h"})
    ->Args({1024, 768})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond);

void BM_ipf_ApplyFilter(benchmark::State& st) {
  std::vector<unsigned char> p(320 * 240);
  std::mt19937 rng(5);
  for (auto& v : p) v = static_cast<unsigned char>(rng() & 255);
  for (auto _ : st) benchmark::DoNotOptimize(ipf_ApplyFilter(p.data(), 320, 240, 1));
}
BENCHMARK(BM_ipf_ApplyFilter)->Unit(benchmark::kMicrosecond);

}  // namespace

// Effects: skin softening of a 1280 x 720 NV21 frame with one face about
// 300 pixels wide (levels 1 and 5) beside OpenCV's bilateral filter on the
// same face region, sphere warping per face and mask compositing per face.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lynface/effects.h"

#if defined(LYNFACE_HAVE_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1280, kH = 720;

// NV21 frame: textured luminance, skin chroma inside an elliptic face around
// (640, 360), blue-grey elsewhere.
std::vector<unsigned char> SkinFrame() {
  std::vector<unsigned char> f(kW * kH * 3 / 2);
  std::mt19937 rng(5);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[y * kW + x] = static_cast<unsigned char>(90 + (x + y) % 60 + rng() % 20);
  for (int y = 0; y < kH; y += 2)
    for (int x = 0; x < kW; x += 2) {
      const double u = (x - 640) / 170.0, v = (y - 380) / 230.0;
      const bool skin = u * u + v * v <= 1.0;
      unsigned char* c = &f[kW * kH + (y / 2) * kW + x];
      c[0] = skin ? 150 : 120;  // Cr
      c[1] = skin ? 100 : 140;  // Cb
    }
  return f;
}

struct OneFace {
  int eyeFound = 1;
  caFaceROI face{490, 210, 300, 300};
  caEyeROI eye{565, 330, 715, 330};  // 150 apart: a 300-pixel region
  SMyPoint2 mouth{640, 450};
  caFaceROI mouthRect{590, 440, 100, 30};
  int expr[8] = {0};
  int* exprRow = expr;
  FaceEngineInfo info{};
  OneFace() {
    info.nMaxFace = info.nFaceNum = 1;
    info.pbEyeFound = &eyeFound;
    info.prcFace = &face;
    info.pEye = &eye;
    info.pptMouth = &mouth;
    info.prcMouth = &mouthRect;
    info.ppnExpression = &exprRow;
  }
};

void BM_SkinSoften(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const std::vector<unsigned char> src = SkinFrame();
  std::vector<unsigned char> frame = src;
  OneFace f;
  caApp_InitFaceBeautyPlus(&f.info, 1, level);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.data(), src.data(), frame.size());
    f.face = caFaceROI{490, 210, 300, 300};
    state.ResumeTiming();
    caApp_RunFaceBeautyPlus(frame.data(), frame.data(), kW, kH, &f.info, 768);
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["region_w"] = g_FBTCandidateROI.width;
  state.counters["region_h"] = g_FBTCandidateROI.height;
}
BENCHMARK(BM_SkinSoften)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

#if defined(LYNFACE_HAVE_OPENCV)
// OpenCV's bilateral filter (one thread) on the luminance of the same widened region,
// with the window and range sigma of the level (r0 = region width / 52;
// level 1: radius r0, sigma 5.1; level 5: radius (3 r0 + 1) / 2, sigma 12.75).
void BM_OpenCVBilateral(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  std::vector<unsigned char> frame = SkinFrame();
  OneFace f;
  caApp_InitFaceBeautyPlus(&f.info, 1, level);
  caApp_RunFaceBeautyPlus(frame.data(), frame.data(), kW, kH, &f.info, 768);
  const caFaceROI r = g_FBTCandidateROI;
  const int r0 = std::max(1, r.width / 52);
  const int radius = level == 5 ? (3 * r0 + 1) >> 1 : r0;
  const double sigma = level == 5 ? 12.75 : 5.1;
  cv::setNumThreads(1);  // one thread, like the library's filter
  cv::Mat y(kH, kW, CV_8UC1, frame.data());
  cv::Mat roi = y(cv::Rect(r.x, r.y, r.width, r.height)).clone(), out;
  for (auto _ : state) {
    cv::bilateralFilter(roi, out, 2 * radius + 1, sigma, radius);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["region_w"] = r.width;
  state.counters["region_h"] = r.height;
  state.counters["radius"] = radius;
}
BENCHMARK(BM_OpenCVBilateral)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
#endif

// Sphere warp of one face (300-pixel face circle) or its eyes on a packed
// 3-byte 1280 x 720 picture.
void BM_SphereWarp(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  std::vector<unsigned char> src(kW * kH * 3), dst;
  std::mt19937 rng(9);
  for (auto& b : src) b = static_cast<unsigned char>(rng());
  dst = src;
  OneFace f;
  for (auto _ : state) {
    if (part == 0) RunFaceWarping(src.data(), kW, kH, f.info, 0, dst.data(), 60, 1);
    else if (part == 1) RunEyeWarping(src.data(), kW, kH, f.info, 0, dst.data(), 60, 1);
    else RunFaceWarping(src.data(), kW, kH, f.info, 0, dst.data(), -60, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetLabel(part == 0 ? "face bulge" : part == 1 ? "eyes bulge" : "face pinch");
}
BENCHMARK(BM_SphereWarp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Mask compositing of a 192 x 64 still mask (alpha edges, half-transparent
// centre) on one face of a 1280 x 720 NV12 frame, through the per-frame call.
void BM_MaskCompositing(benchmark::State& state) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("lynface_bench_mask_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const int w = 192, h = 64;
  {
    std::vector<unsigned char> data(w * h * 5 / 2, 128);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[y * w + x] = (x < 8 || x >= w - 8) ? 255 : 128;
    FILE* d = std::fopen((dir + "/m.yuv420sp").c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), d);
    std::fclose(d);
    FILE* c = std::fopen((dir + "/p.conf").c_str(), "w");
    std::fprintf(c,
                 "%s/m pngFileCount[1] ImageSize[%d %d] LeftEye[48 32] RightEye[144 32] Mouth[96 152] "
                 "Animation[Start: A /Repeat(0): A /End: - ] +m.png\n",
                 dir.c_str(), w, h);
    std::fclose(c);
  }
  if (caApp_InitVTAnimation((dir + "/p.conf").c_str(), 512) != 1) {
    state.SkipWithError("package did not load");
    return;
  }
  OneFace f;
  caApp_SetMaskTrigger(0, &f.info);
  std::vector<unsigned char> frame(kW * kH * 3 / 2, 100);
  for (auto _ : state) {
    benchmark::DoNotOptimize(caApp_RunVTAnimationt(frame.data(), kW, kH, &f.info, 30));
  }
  caApp_ReleaseVTAnimation();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MaskCompositing)->Unit(benchmark::kMicrosecond);

}  // namespace

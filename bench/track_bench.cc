// Per-frame cost of the tracking service on a 640 x 480 preview: a tracing
// frame (block matching and eye search per held face) and a detection frame
// (one position of the three-frame cycle, searched around the held faces),
// with one and with three faces held, and a detection frame with nothing
// held (whole-frame search). The faces are LFW pictures when the shared
// datasets are present (drawn ellipses otherwise); held faces are put into
// the core record directly, so tracing figures do not depend on detection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <string>

#include "lynface/tracking.h"
#include "track/itf_trackft.h"
#include "track/track_partial.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

constexpr int kW = 640, kH = 480;

struct Spot {
  int cx, cy, rx, ry;
};
const Spot kFaces[3] = {{130, 200, 70, 70}, {330, 260, 65, 65}, {520, 190, 60, 60}};

struct Pic {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

// Grey LFW face pictures (140 x 140), or none without the datasets.
const std::vector<Pic>& FacePictures() {
  static std::vector<Pic> pics = [] {
    std::vector<Pic> v;
    const char* names[3] = {"George_W_Bush/George_W_Bush_0001.jpg", "Colin_Powell/Colin_Powell_0001.jpg",
                            "Tony_Blair/Tony_Blair_0001.jpg"};
    for (const char* n : names) {
      const std::string path = std::string(LYNFACE_SHARED_DIR) + "/datasets/lfw/faces/" + n;
      int w, h, c;
      unsigned char* px = stbi_load(path.c_str(), &w, &h, &c, 1);
      if (!px) return std::vector<Pic>{};
      v.push_back({w, h, std::vector<uint8_t>(px, px + (size_t)w * h)});
      stbi_image_free(px);
    }
    return v;
  }();
  return pics;
}

// Textured background with faces (pictures, or shaded ellipses with two dark
// eyes), shifted by dx.
std::vector<uint8_t> Scene(int nFaces, int dx) {
  std::mt19937 rng(5);
  std::vector<uint8_t> p((size_t)kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      p[(size_t)y * kW + x] = (uint8_t)(100 + 40 * std::sin((x - dx) / 9.0 + y / 13.0) +
                                        30 * std::cos(y / 7.0 - (x - dx) / 17.0) + rng() % 6);
  const std::vector<Pic>& pics = FacePictures();
  for (int k = 0; k < nFaces; ++k) {
    const Spot& s = kFaces[k];
    if (!pics.empty()) {
      // The picture shown at 2 rx x 2 ry, its face filling the spot.
      const Pic& pc = pics[k];
      for (int y = s.cy - s.ry; y < s.cy + s.ry; ++y)
        for (int x = s.cx - s.rx + dx; x < s.cx + s.rx + dx; ++x) {
          if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
          const int sx = (x - (s.cx - s.rx + dx)) * pc.w / (2 * s.rx);
          const int sy = (y - (s.cy - s.ry)) * pc.h / (2 * s.ry);
          p[(size_t)y * kW + x] = pc.px[(size_t)sy * pc.w + sx];
        }
      continue;
    }
    for (int y = s.cy - s.ry; y <= s.cy + s.ry; ++y)
      for (int x = s.cx - s.rx; x <= s.cx + s.rx; ++x) {
        const double u = (double)(x - s.cx - dx) / s.rx, v = (double)(y - s.cy) / s.ry;
        const double e = u * u + v * v;
        if (e > 1 || x < 0 || x >= kW) continue;
        uint8_t val = (uint8_t)(150 + 60 * (1 - e) + 10 * std::sin(x / 3.0));
        for (double side : {-0.45, 0.45})
          if ((u - side) * (u - side) + (v + 0.3) * (v + 0.3) < 0.02) val = 30;
        p[(size_t)y * kW + x] = val;
      }
  }
  return p;
}

// Service ready for frames of the preview size, with nFaces confirmed faces
// held at the drawn positions (reduced-frame coordinates, 0.75 of preview).
void Prime(int nFaces, const std::vector<uint8_t>& frame) {
  itf_trackFT_Release();
  itf_trackFT_ResetForTesting();
  track_ResetPartialTracker();
  itf_trackFT_Init(3, 10);
  std::vector<uint8_t> f = frame;
  itf_trackFT_Run(f.data(), kW, kH, 0, 1);  // builds buffers and tables
}

void Hold(int nFaces) {
  FaceEngineInfo* core = core_FaceEngineInfo;
  caApp_FaceEngineCoreReInit(core);
  for (int k = 0; k < nFaces; ++k) {
    const Spot& s = kFaces[k];
    core->prcFace[k] = {(s.cx - s.rx) * 3 / 4, (s.cy - s.ry) * 3 / 4, 2 * s.rx * 3 / 4,
                        2 * s.ry * 3 / 4};
    core->pnFaceID[k] = k + 1;
    core->pbActive[k] = 1;
  }
  core->nFaceNum = nFaces;
}

void BM_TrackTracingFrame(benchmark::State& state) {
  const int n = (int)state.range(0);
  const std::vector<uint8_t> a = Scene(n, 0), b = Scene(n, 2);
  Prime(n, a);
  for (auto _ : state) {
    state.PauseTiming();
    Hold(n);
    iFrmCnt = 1;  // not a multiple of the interval: a tracing frame
    std::vector<uint8_t> f = (state.iterations() & 1) ? a : b;
    state.ResumeTiming();
    benchmark::DoNotOptimize(itf_trackFT_Run(f.data(), kW, kH, 0, 1));
  }
  state.SetItemsProcessed(state.iterations());
  itf_trackFT_Release();
}
BENCHMARK(BM_TrackTracingFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One iteration = the three frames of a detection cycle (upright, +45, -45).
// Arguments: faces in the frame, faces held before the cycle (held faces
// restrict the search to their neighbourhood). Counter "found": faces held
// after the cycle.
void BM_TrackDetectionFrame(benchmark::State& state) {
  const int n = (int)state.range(0), held = (int)state.range(1);
  const std::vector<uint8_t> a = Scene(n, 0);
  Prime(n, a);
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Hold(held);
    iFrmCnt = 0;
    fd_countNoFace = 0;
    state.ResumeTiming();
    for (int pos = 0; pos < 3; ++pos) {
      std::vector<uint8_t> f = a;
      benchmark::DoNotOptimize(itf_trackFT_Run(f.data(), kW, kH, 0, 1));
      iFrmCnt = 0;  // a cycle that ended without faces restarts the counter anyway
    }
    found = core_FaceEngineInfo->nFaceNum;
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(3 * state.iterations());
  itf_trackFT_Release();
}
BENCHMARK(BM_TrackDetectionFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({3, 0})
    ->Args({3, 3})
    ->Unit(benchmark::kMillisecond);

// The block search alone on a reduced frame (one face box, half its height).
void BM_TraceRegion(benchmark::State& state) {
  const std::vector<uint8_t> a = Scene(1, 0), b = Scene(1, 3);
  int dx = 0, dy = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(caIF_TraceRegion(const_cast<uint8_t*>(a.data()),
                                              const_cast<uint8_t*>(b.data()), 105, 125, 110, 75,
                                              kW, kH, &dx, &dy));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceRegion);

}  // namespace

namespace {

// Four-direction detection of one 640 x 480 picture with one upright face:
// argument 1..4 searches that single direction (faces and eyes), 0 the
// automatic order (stops at the upright copy here).
void BM_DetectFace4D(benchmark::State& state) {
  const int dir = (int)state.range(0);
  std::vector<uint8_t> pic = Scene(1, 0), work(pic.size());
  FaceEngineInfo rec;
  std::memset(&rec, 0, sizeof rec);
  caIF_FaceEngineInit(&rec, 1, 3, 20, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(caApp_DetectFace4D(pic.data(), kW, kH, &rec, work.data(), dir, 16));
  state.counters["faces"] = rec.nFaceNum;
  caIF_FaceEngineRelease(&rec);
}
BENCHMARK(BM_DetectFace4D)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// All four directions with eyes and the merge.
void BM_DetectFaceEye4D(benchmark::State& state) {
  std::vector<uint8_t> pic = Scene(3, 0);
  FaceEngineInfo rec;
  std::memset(&rec, 0, sizeof rec);
  caIF_FaceEngineInit(&rec, 1, 3, 20, 1);
  int n = 0;
  for (auto _ : state) n = caApp_DetectFaceEye4D(pic.data(), kW, kH, &rec, 1);
  state.counters["faces"] = n;
  caIF_FaceEngineRelease(&rec);
}
BENCHMARK(BM_DetectFaceEye4D)->Unit(benchmark::kMillisecond);

// Rotation-aware tracker on the 480 x 360 working frame of a 640 x 480
// preview. Tracing frame with N faces held (eyes searched in upright-turned
// crops), and one detection cycle of four positions (one iteration).
struct AwareRecords {
  FaceEngineInfo det, core;
  AwareRecords() {
    std::memset(&det, 0, sizeof det);
    std::memset(&core, 0, sizeof core);
    caIF_FaceEngineInit(&det, 1, 1, 3, 10);
    caIF_FaceEngineCoreInit(&core, 3);
  }
  ~AwareRecords() {
    caIF_FaceEngineCoreRelease(&core);
    caIF_FaceEngineRelease(&det);
  }
};

std::vector<uint8_t> Working(const std::vector<uint8_t>& preview) {
  std::vector<uint8_t> w((size_t)480 * 360);
  HPR_resize_NN(const_cast<uint8_t*>(preview.data()), kW, kH, w.data(), 480, 360);
  return w;
}

void BM_TraceFaceTracingFrame(benchmark::State& state) {
  const int n = (int)state.range(0);
  std::vector<uint8_t> a = Working(Scene(n, 0)), b = Working(Scene(n, 2));
  AwareRecords r;
  caApp_TraceFace(0, nullptr, a.data(), 480, 360, &r.det, &r.core, 0, 16);  // size, buffers
  for (auto _ : state) {
    state.PauseTiming();
    caIF_FaceEngineCoreReInit(&r.core);
    for (int k = 0; k < n; ++k) {
      const Spot& s = kFaces[k];
      r.core.prcFace[k] = {(s.cx - s.rx) * 3 / 4, (s.cy - s.ry) * 3 / 4, 2 * s.rx * 3 / 4,
                           2 * s.ry * 3 / 4};
      r.core.pnFaceID[k] = k + 1;
    }
    r.core.nFaceNum = n;
    const bool odd = state.iterations() & 1;
    state.ResumeTiming();
    // Frame 5 of interval 10, no cycle running: a tracing frame.
    benchmark::DoNotOptimize(caApp_TraceFace(5, odd ? a.data() : b.data(), odd ? b.data() : a.data(),
                                             480, 360, &r.det, &r.core, 3, 16));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TraceFaceTracingFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_TraceFaceDetectionCycle(benchmark::State& state) {
  const int n = (int)state.range(0);
  std::vector<uint8_t> a = Working(Scene(n, 0));
  AwareRecords r;
  int found = 0;
  for (auto _ : state) {
    for (int pos = 0; pos < 4; ++pos)
      benchmark::DoNotOptimize(caApp_TraceFace(pos, nullptr, a.data(), 480, 360, &r.det, &r.core, 3, 16));
    found = r.core.nFaceNum;
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(BM_TraceFaceDetectionCycle)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

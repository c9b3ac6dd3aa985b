// Concurrent callers: every entry point that touches process-wide state takes
// the one API lock, so threads that each use their own record get the answers
// a single thread gets, and trackers and detections on different threads do
// not free each other's buffers.
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/api_lock.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "support/fd_test_cascade.h"

using namespace fdtest;

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> px;
};

using Boxes = std::vector<std::tuple<int, int, int, int, int>>;

Boxes Detect(const Picture& p, FaceEngineInfo* info) {
  caIF_FaceEngineReInit(info);
  Boxes b;
  if (caIF_RunFaceDetection(p.px.data(), p.w, p.h, info, 0) != 1) return {{-1, -1, -1, -1, -1}};
  for (int i = 0; i < info->nFaceNum; ++i) {
    const caFaceROI& r = info->prcFace[i];
    b.emplace_back(r.x, r.y, r.width, r.height, info->pnConfidence[i]);
  }
  return b;
}

std::vector<Picture> Pictures() {
  return {{160, 120, DrawBoxes(160, 120, {{20, 30, 14, 14}, {100, 60, 14, 14}})},
          {200, 150, DrawBoxes(200, 150, {{10, 10, 30, 30}, {120, 40, 50, 40}})},
          {120, 160, DrawBoxes(120, 160, {{60, 20, 14, 16}})},
          {240, 100, DrawBoxes(240, 100, {{30, 20, 20, 20}, {90, 30, 16, 16}, {170, 40, 24, 24}})}};
}

}  // namespace

TEST(ApiLock, ThreadsDetectingOnTheirOwnPicturesGetTheSingleThreadedAnswers) {
  auto cas = MakeSingleCodeCascade(11, 12, kTopEdgeCode);
  ScopedCascade use(cas.get());
  const std::vector<Picture> pics = Pictures();
  const int n = static_cast<int>(pics.size());
  std::vector<FaceEngineInfo> info(n);
  std::vector<Boxes> ref(n);
  for (int i = 0; i < n; ++i) {
    info[i] = FaceEngineInfo{};
    caIF_FaceEngineInit(&info[i], 1, 1, 20, 1);
    ref[i] = Detect(pics[i], &info[i]);
    ASSERT_FALSE(ref[i].empty()) << "picture " << i;
    for (int j = 0; j < i; ++j) ASSERT_NE(ref[i], ref[j]) << "pictures " << j << " and " << i;
  }
  std::atomic<int> wrong{0}, calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 12; ++k) {
        if (Detect(pics[i], &info[i]) != ref[i]) ++wrong;
        ++calls;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << calls.load() << " calls";
  for (FaceEngineInfo& r : info) caIF_FaceEngineRelease(&r);
}

TEST(ApiLock, TrackerAndDetectionsOnTwoThreadsLeaveEachOtherIntact) {
  // One thread starts, runs and releases the tracking service over and over
  // (its release frees the rotation and frame buffers) while another detects
  // with its own record: under AddressSanitizer a use after free shows here,
  // and the detections would take the tracker's faces.
  auto cas = MakeSingleCodeCascade(11, 12, kTopEdgeCode);
  ScopedCascade use(cas.get());
  const std::vector<Picture> pics = Pictures();
  FaceEngineInfo info{};
  caIF_FaceEngineInit(&info, 1, 1, 20, 1);
  const Boxes ref = Detect(pics[1], &info);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread detector([&] {
    while (!stop.load())
      if (Detect(pics[1], &info) != ref) ++wrong;
  });
  const int W = 320, H = 240;
  std::vector<unsigned char> frame = DrawBoxes(W, H, {{40, 40, 30, 30}, {200, 100, 40, 40}});
  frame.resize(W * H * 3 / 2, 128);
  for (int round = 0; round < 6; ++round) {
    itf_trackFT_Init(2, 2);
    for (int t = 0; t < 4; ++t) EXPECT_GE(itf_trackFT_Run(frame.data(), W, H, t & 1, 1 + t), 0);
    itf_trackFT_Release();
  }
  stop = true;
  detector.join();
  EXPECT_EQ(wrong.load(), 0);
  caIF_FaceEngineRelease(&info);
}

TEST(ApiLock, IsRecursiveAndExcludesOtherThreads) {
  // Entry points call each other (a detection entry runs fd_find and
  // fd_where): the holder takes the lock again without waiting, and no other
  // thread gets it meanwhile.
  LYNFACE_API_LOCK();
  { LYNFACE_API_LOCK(); }
  bool other = true;
  std::thread([&] {
    other = lynface::ApiMutex().try_lock();
    if (other) lynface::ApiMutex().unlock();
  }).join();
  EXPECT_FALSE(other);
}

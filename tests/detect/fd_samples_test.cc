// The compiled-in face table on the sample photographs of the shared data:
// the faces of the portraits are found, and the results of every search
// flavour are the same with 1, 2, 4 and 8 threads. Skipped without the data.
#include <algorithm>
#include <filesystem>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_state.h"
#include "lynface/detection.h"
#include "tests/support/fd_test_cascade.h"

namespace {

using fdtest::Final;
using fdtest::FinalList;

struct Plane {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
};

bool Load(const std::string& name, Plane* p) {
  const std::string path = LYNFACE_SHARED_DIR "/datasets/samples/pictures/" + name;
  int ch = 0;
  unsigned char* d = stbi_load(path.c_str(), &p->w, &p->h, &ch, 1);
  if (!d) return false;
  p->px.assign(d, d + size_t(p->w) * p->h);
  stbi_image_free(d);
  return true;
}

}  // namespace

TEST(FdSamples, PortraitFacesAreFound) {
  fd_cascade_use(nullptr);
  struct Case { const char* name; int faces; } cases[] = {
      {"obama-480p.jpg", 1}, {"obama_small.jpg", 1}, {"two_people.jpg", 2},
      {"lin-manuel-miranda.png", 1}, {"alex-lacamoire.png", 1}};
  int seen = 0;
  for (const Case& c : cases) {
    Plane p;
    if (!Load(c.name, &p)) continue;
    ++seen;
    const int n = fd_find(p.px.data(), p.w, p.h, 0, 0, 3, 0);
    EXPECT_EQ(n, c.faces) << c.name;
    for (int i = 0; i < n; ++i) {
      // Portrait faces: at least a tenth of the shorter side, inside the picture.
      const SMyRect2& r = m_rcFinalFace[i];
      EXPECT_GE(r.right - r.left, std::min(p.w, p.h) / 10) << c.name;
      EXPECT_GE(r.left, 0);
      EXPECT_LE(r.right, p.w);
    }
  }
  if (!seen) GTEST_SKIP() << "no sample pictures under " LYNFACE_SHARED_DIR;
}

TEST(FdSamples, ResultsDoNotDependOnTheThreadCount) {
  // Every sample picture, with 1, 2, 4 and the machine's thread count (the
  // scan uses at most 8).
  fd_cascade_use(nullptr);
  std::vector<std::pair<std::string, Plane>> planes;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(
           LYNFACE_SHARED_DIR "/datasets/samples/pictures", ec)) {
    Plane p;
    if (Load(e.path().filename().string(), &p)) planes.emplace_back(e.path().filename().string(), std::move(p));
  }
  if (planes.empty()) GTEST_SKIP() << "no sample pictures under " LYNFACE_SHARED_DIR;
  const int machine = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  struct Case { int angle, mode, partial; } cases[] = {{0, 3, 0}, {1, 1, 0}, {0, 5, 1}};
  for (const auto& [name, p] : planes)
    for (const Case& c : cases) {
      Final ref;
      for (int threads : {1, 2, 4, machine}) {
        fd_set_num_threads(threads);
        fd_find(p.px.data(), p.w, p.h, c.angle, 0, c.mode, c.partial);
        if (threads == 1)
          ref = FinalList();
        else
          EXPECT_EQ(FinalList(), ref) << name << ", " << threads << " threads, mode " << c.mode;
      }
    }
  fd_set_num_threads(4);
  fd_reset_state();
}

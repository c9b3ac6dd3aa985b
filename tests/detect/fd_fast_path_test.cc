// The scanners stop a window's stage once its sum is past the threshold;
// with the plain switch they evaluate every window in full. Both ways must
// give the same windows, candidates and faces, at scanner level and for whole
// searches (drawn pictures with a permissive cascade, the sample photographs
// with the built-in one).
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_scan.h"
#include "detect/face/fd_search.h"
#include "detect/face/fd_state.h"
#include "lynface/detection.h"
#include "tests/support/fd_test_cascade.h"

using namespace fdtest;

namespace {

using Rect = std::tuple<int, int, int, int>;
Rect R(const SMyRect2& r) { return {r.left, r.top, r.right, r.bottom}; }

// Everything a search leaves behind: result, final list, face list with its
// low-candidate marks, and the merged candidates of the last pass.
struct Outcome {
  int result = 0;
  std::vector<std::tuple<Rect, int, int, int>> final_list;
  std::vector<std::tuple<Rect, int, int, int, int, int>> faces;
  std::vector<int> low;
  std::vector<std::tuple<Rect, int, int, int>> candidates;
  bool operator==(const Outcome& o) const {
    return result == o.result && final_list == o.final_list && faces == o.faces &&
           low == o.low && candidates == o.candidates;
  }
};

Outcome Snapshot(int result) {
  Outcome o;
  o.result = result;
  for (int i = 0; i < m_nFaceFinalCount; ++i)
    o.final_list.emplace_back(R(m_rcFinalFace[i]), m_nFinalFaceConfidence[i], m_nFaceFinalRIP[i],
                              m_nFaceFinalROP[i]);
  for (int i = 0; i < m_nFaceCount; ++i)
    o.faces.emplace_back(R(m_rcFace[i]), m_nFaceConfidence[i], m_nFaceRIP[i], m_nFaceROP[i],
                         m_bFaceValid[i], m_nFaceIntersection[i]);
  o.low.assign(m_nFaceLowCandidateID, m_nFaceLowCandidateID + FD_MAX_CAND);
  for (int i = 0; i < m_nFaceCandidateCountFrontal; ++i)
    o.candidates.emplace_back(R(m_rcFaceCandidateFrontal[i]),
                              m_nFaceCandidateIntersectionCountFrontal[i],
                              m_nFaceCandidateConfidenceFrontal[i],
                              m_bFaceCandidateValidFrontal[i]);
  return o;
}

struct Plane {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
};

// Runs every search flavour on the plane twice, fast then plain, and
// compares what each leaves behind. Returns the number of faces seen.
int ExpectSameSearches(const Plane& p, const std::string& what) {
  struct Case { int angle, mode, partial; } cases[] = {
      {0, 0, 0}, {0, 3, 0}, {1, 1, 0}, {0, 3, 1}, {0, 5, 1}};
  int faces = 0;
  for (const Case& c : cases) {
    Outcome got[2];
    for (int plain : {0, 1}) {
      fd_scan_set_plain(plain);
      got[plain] = Snapshot(fd_find(p.px.data(), p.w, p.h, c.angle, 0, c.mode, c.partial));
    }
    fd_scan_set_plain(0);
    EXPECT_TRUE(got[0] == got[1]) << what << ": mode " << c.mode << " angle " << c.angle
                                  << " partial " << c.partial;
    faces += got[0].result;
  }
  // Region search around the middle of the picture (serial enrolment).
  const SMyRect2 prev[2] = {{p.w / 4, p.h / 4, p.w / 2, p.h / 2},
                            {p.w / 2, p.h / 3, 3 * p.w / 4, 2 * p.h / 3}};
  Outcome got[2];
  for (int plain : {0, 1}) {
    fd_scan_set_plain(plain);
    got[plain] = Snapshot(fd_find_region(p.px.data(), p.w, p.h, 1, 0, prev, 2));
  }
  fd_scan_set_plain(0);
  EXPECT_TRUE(got[0] == got[1]) << what << ": region search";
  return faces + got[0].result;
}

std::vector<uint16_t> RandomCodes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> v(n);
  for (auto& c : v) c = static_cast<uint16_t>(rng() % 511);
  return v;
}

std::vector<std::tuple<Rect, int>> Slice(int t, int l) {
  std::vector<std::tuple<Rect, int>> v;
  const int n = m_nFaceCandidateCountFrontal_omp[FD_MAX_LEVELS * t + l];
  const int e0 = FD_MAX_LEVELS * FD_SLICE_CAP * t + FD_SLICE_CAP * l;
  for (int k = 0; k < n; ++k)
    v.emplace_back(R(m_rcFaceCandidateFrontal_omp[e0 + k]),
                   m_nFaceCandidateConfidenceFrontal_omp[e0 + k]);
  return v;
}

}  // namespace

TEST(FdFastPath, ScannersEnrolTheSameWindowsAsFullEvaluation) {
  // Random cascades let 30..95 % of windows through each stage, so windows
  // end in every stage and many are accepted; sizes from the smallest level
  // up, one past multiples of four, odd.
  const int sizes[][2] = {{23, 25}, {26, 25}, {27, 28}, {31, 26}, {45, 37}, {64, 33}, {79, 50}};
  for (double pass : {0.3, 0.7, 0.95}) {
    auto cas = MakeRandomCascade(17, pass);
    ScopedCascade use(cas.get());
    for (auto sz : sizes) {
      const int w = sz[0], h = sz[1];
      const std::vector<uint16_t> codes = RandomCodes(size_t(w) * h, w * 131 + h);
      const std::vector<uint16_t> left = RandomCodes(size_t(FD_WIN_W) * h, w + 1);
      const std::vector<uint16_t> right = RandomCodes(size_t(FD_WIN_W) * h, h + 2);
      for (int partial : {0, 1}) {
        for (int plain : {0, 1}) {
          fd_scan_set_plain(plain);
          fd_reset_thread_slices(plain);
          if (partial)
            fd_scan_frontal_partial(1, w, h, 2 * w, 2 * h, codes.data(), left.data(),
                                    right.data(), 4, plain);
          else
            fd_scan_frontal_asm(w, h, 5 * w, 5 * h, codes.data(), 4, plain);
        }
        fd_scan_set_plain(0);
        EXPECT_EQ(Slice(0, 4), Slice(1, 4))
            << w << "x" << h << " pass " << pass << " partial " << partial;
      }
    }
  }
}

TEST(FdFastPath, DrawnPicturesGiveTheSameSearchResults) {
  // A cascade that accepts about a third of random windows makes many
  // candidates and faces out of drawn shapes and noise.
  auto cas = MakeRandomCascade(29, 0.75);
  ScopedCascade use(cas.get());
  std::mt19937 rng(7);
  int faces = 0;
  for (auto wh : {std::pair<int, int>{96, 72}, {161, 121}, {120, 200}}) {
    Plane p;
    p.w = wh.first, p.h = wh.second;
    p.px = DrawBoxes(p.w, p.h, {{10, 8, 30, 34}, {p.w / 2, p.h / 3, p.w / 3, p.h / 2}});
    for (auto& v : p.px) v = static_cast<unsigned char>(v + rng() % 40);
    faces += ExpectSameSearches(p, std::to_string(p.w) + "x" + std::to_string(p.h));
  }
  EXPECT_GT(faces, 0);  // the comparison covers accepted faces, not only empty lists
}

TEST(FdFastPath, SamplePhotosGiveTheSameSearchResults) {
  fd_cascade_use(nullptr);
  int seen = 0, faces = 0;
  for (const char* name : {"two_people.jpg", "obama_small.jpg", "lin-manuel-miranda.png"}) {
    const std::string path = LYNFACE_SHARED_DIR "/datasets/samples/pictures/" + std::string(name);
    Plane p;
    int ch = 0;
    unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &ch, 1);
    if (!d) continue;
    p.px.assign(d, d + size_t(p.w) * p.h);
    stbi_image_free(d);
    ++seen;
    faces += ExpectSameSearches(p, name);
  }
  fd_reset_state();
  if (!seen) GTEST_SKIP() << "no sample pictures under " LYNFACE_SHARED_DIR;
  EXPECT_GT(faces, 0);
}

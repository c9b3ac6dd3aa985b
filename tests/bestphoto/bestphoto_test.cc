// Best photo: edge sum, sharpness reduction, face score, ranking and the
// record's misuse cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bestphoto/bp_state.h"
#include "lynface/bestphoto.h"
#include "lynface/engine.h"
#include "lynface/imaging.h"
#include "tests/imaging/log_capture.h"

namespace {

// Columns left of `at` get `low` and the rest `high`, giving one vertical edge between columns at
// - 1 and at.
std::vector<unsigned char> Step(int w, int h, int at, int low, int high) {
  std::vector<unsigned char> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = x < at ? low : high;
  return p;
}

// A record released at the end of each test.
struct Burst {
  BestPicInfo bp{};
  // The arguments are swapped on the way: caApp_InitBestPic takes faces first, then pictures. The
  // check is EXPECT because a fatal ASSERT returns from its function, which a constructor does not
  // allow.
  explicit Burst(int pics, int faces = 4) { EXPECT_EQ(caApp_InitBestPic(faces, pics, &bp), 1); }
  ~Burst() { caApp_ReleaseBestPic(&bp); }
  // Writes the scores straight into the record, so ranking can be tested without any image. The
  // pairs are blink first, while computeFaceScore takes the expression first. Nothing checks the
  // indices: p must be below the picture count and the list no longer than the faces given to the
  // constructor.
  void Set(int p, int blur, std::vector<std::pair<int, int>> faces = {}) {  // (blink, exp)
    bp.bp_Blur[p] = blur;
    bp.iValidFaceNum[p] = static_cast<int>(faces.size());
    for (size_t k = 0; k < faces.size(); ++k) {
      bp.bp_Blink[p][k] = faces[k].first;
      bp.bp_Exp[p][k] = faces[k].second;
    }
  }
  // The returned array holds nMaxPic picture indices, best first, and belongs to the caller, who
  // releases it with free. The 70 is the percentage of the best sharpness a picture needs to
  // compete on faces.
  std::vector<int> Order() {
    int* o = caApp_OrderPics_BestPic(&bp, 70);
    EXPECT_NE(o, nullptr);
    std::vector<int> v(o, o + bp.nMaxPic);
    std::free(o);
    return v;
  }
};

TEST(BestPhotoScore, FaceScoreTable) {
  // Expression 2 starts at 100 and the others at 60; a nonzero blink code takes off 60, leaving 40
  // or 0.
  const struct { int exp, blink, score; } cases[] = {
      {2, 0, 100}, {0, 0, 60}, {1, 0, 60}, {2, 1, 40}, {2, 3, 40}, {0, 1, 0}, {5, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(computeFaceScore(c.exp, c.blink), c.score) << c.exp << c.blink;
}

TEST(BestPhotoScore, EdgeSumOfSteps) {
  // A vertical step of height d gives |Gx| = 4d on both columns beside it.
  const struct { int low, high; long long perRow; } cases[] = {
      {0, 255, 2 * 1020}, {100, 175, 2 * 300}, {100, 174, 0}, {200, 0, 2 * 800}, {9, 9, 0}};
  // Small gradients are dropped, not added: a step of 75 gives 300 and counts, while 74 gives 296
  // and the whole sum is 0. The sign does not matter, so 200 down to 0 gives 800 per column.
  for (const auto& c : cases) {
    auto p = Step(17, 9, 8, c.low, c.high);
    EXPECT_EQ(ipf_ApplyFilter(p.data(), 17, 9, 1), c.perRow * 9) << c.low << "->" << c.high;
  }
  // Horizontal step: Gy on both rows beside it; edges replicated at the border.
  std::vector<unsigned char> h(5 * 6, 0);
  for (int x = 0; x < 5; ++x) h[3 * 5 + x] = h[4 * 5 + x] = h[5 * 5 + x] = 255;
  EXPECT_EQ(ipf_ApplyFilter(h.data(), 5, 6, 1), 2 * 5 * 1020);
  unsigned char one = 200;
  EXPECT_EQ(ipf_ApplyFilter(&one, 1, 1, 1), 0);
  EXPECT_EQ(ipf_ApplyFilter(&one, 1, 0, 1), 0);
  EXPECT_EQ(ipf_ApplyFilter(nullptr, 4, 4, 1), 0);
}

TEST(BestPhotoScore, EdgeSumSaturates) {
  // Stripes two pixels wide: every pixel has |Gx| = 1020, about 2.3e9 in all.
  const int n = 1500;
  std::vector<unsigned char> p(static_cast<size_t>(n) * n);
  // The neighbours at x - 1 and x + 1 differ for every inner column. Only the two border columns,
  // with their replicated edge, add nothing, so the sum is 1498 * 1500 * 1020, about 2.29e9. That
  // is past INT_MAX and must clamp, not wrap to a negative score.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) p[static_cast<size_t>(y) * n + x] = ((x / 2) & 1) ? 255 : 0;
  EXPECT_EQ(ipf_ApplyFilter(p.data(), n, n, 1), INT_MAX);
}

TEST(BestPhotoScore, SharpnessOnTheReducedPicture) {
  const struct { int w, h, rw, rh; } cases[] = {
      {640, 480, 320, 240}, {480, 640, 240, 320}, {333, 333, 320, 320}, {100, 40, 320, 127},  // 320 * 13107 >> 15 truncates
      {2000, 3, 320, 1}};
  // The longer side becomes 320, so small pictures are enlarged too. For 2000 x 3 the height works
  // out at 0.48 and is held at 1, since a height of 0 would leave nothing to score.
  for (const auto& c : cases) {
    std::vector<unsigned char> img(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>((i * 7919) >> 3);
    std::vector<unsigned char> small(static_cast<size_t>(c.rw) * c.rh);
    // The expected score is rebuilt from the same two public steps, nearest-neighbour resize and
    // then edge sum, so the test pins how they are chained and not a fixed number.
    Resize_NN(img.data(), c.w, c.h, small.data(), c.rw, c.rh);
    Burst b(2);
    ASSERT_EQ(caApp_GetBlurScore_BestPic(img.data(), c.w, c.h, 1, &b.bp), 1);
    EXPECT_EQ(b.bp.bp_Blur[1], ipf_ApplyFilter(small.data(), c.rw, c.rh, 1)) << c.w << "x" << c.h;
    EXPECT_EQ(b.bp.bp_Blur[0], 0);
  }
}

TEST(BestPhotoOrder, SharpnessCandidatesThenFaces) {
  Burst b(4);
  // 1000, 800, 650, 100: threshold 700, so the first two compete on faces.
  b.Set(0, 1000, {{1, 0}});           // face 0
  b.Set(1, 800, {{0, 2}, {1, 0}});    // faces 100 and 0: 50
  b.Set(2, 650, {{0, 2}});            // 100 but not sharp enough
  b.Set(3, 100);
  // Faces reorder only the pictures at or above the threshold. Picture 1 passes picture 0 with 50
  // against 0, but picture 2 stays third although its face scores 100.
  EXPECT_EQ(b.Order(), (std::vector<int>{1, 0, 2, 3}));
}

TEST(BestPhotoOrder, Cases) {
  const struct {
    const char* what;
    std::vector<int> blur;
    std::vector<int> face;  // -1: no face, else (blink, exp) chosen to give the score
    std::vector<int> order;
  } cases[] = {
      {"equal sharpness keeps the picture order", {5, 5, 5}, {-1, -1, -1}, {0, 1, 2}},
      {"only one candidate: no face sort", {1000, 699, 10}, {-1, 100, 100}, {0, 1, 2}},
      {"sharpness first", {10, 30, 20}, {-1, -1, -1}, {1, 2, 0}},
      {"at 0.7 exactly joins", {1000, 700, 300}, {0, 60, 100}, {1, 0, 2}},
      {"faces among candidates", {100, 90, 80, 71}, {0, 40, 60, 100}, {3, 2, 1, 0}},
      {"never scored pictures", {0, 0}, {-1, 60}, {1, 0}},
      {"one picture", {7}, {-1}, {0}},
  };
  // Two rows are easy to misread. With sharpness 0, 0 the threshold is 0 as well, so both pictures
  // compete and the one without a face loses to 60. With 100, 90, 80, 71 all four pass 70 and the
  // face scores turn the order round completely.
  for (const auto& c : cases) {
    Burst b(static_cast<int>(c.blur.size()));
    for (size_t p = 0; p < c.blur.size(); ++p) {
      // Turns the wanted score back into a blink and expression pair: (0, 2) is 100, (0, 1) is 60,
      // (1, 2) is 40 and (1, 1) is 0. A -1 falls to the default and leaves the picture without
      // faces.
      switch (c.face[p]) {
        case 100: b.Set(p, c.blur[p], {{0, 2}}); break;
        case 60: b.Set(p, c.blur[p], {{0, 1}}); break;
        case 40: b.Set(p, c.blur[p], {{1, 2}}); break;
        case 0: b.Set(p, c.blur[p], {{1, 1}}); break;
        default: b.Set(p, c.blur[p]); break;
      }
    }
    EXPECT_EQ(b.Order(), c.order) << c.what;
  }
}

TEST(BestPhotoOrder, RankLineAndCounters) {
  Burst b(3);
  b.Set(0, 1);
  b.Set(1, 3);
  b.Set(2, 2);
  // Nonzero on purpose, so the checks at the end show that ranking clears both counters.
  g_CountFaceAnalysis = 4;
  g_CountBlurAnalysis = 5;
  LogCapture log;
  // The rank line is written at debug priority, so the threshold is lowered just for this call and
  // then set back to error.
  lynface_log_set_priority(LYNFACE_LOG_DEBUG);
  b.Order();
  lynface_log_set_priority(LYNFACE_LOG_ERROR);
  bool seen = false;
  for (const auto& l : log.lines()) seen |= l.text == "caApp_OrderPics_BestPic : rank 1 2 0";
  EXPECT_TRUE(seen);
  EXPECT_EQ(g_CountFaceAnalysis, 0);
  EXPECT_EQ(g_CountBlurAnalysis, 0);
}

// Drawn-truth classifiers: blink and expression codes from the face index.
int FakeBlink(const unsigned char*, int, int, int face, FaceEngineInfo* rec, int* l, int* r) {
  *l = *r = 0;
  // Odd faces blink and even faces do not. The code goes into the record as well as the return
  // value, so a test can look at either.
  rec->ppnBlink[face][0] = face % 2;
  return face % 2;
}
int FakeExpression(const unsigned char*, int, int, int face, FaceEngineInfo* rec) {
  rec->ppnExpression[face][0] = 2;
  return 2;
}

struct Classifiers {
  Classifiers() { bp_SetClassifiers(FakeBlink, FakeExpression); }
  // Clearing the hooks in a destructor also covers a test that leaves early through a failed
  // ASSERT.
  ~Classifiers() { bp_SetClassifiers(nullptr, nullptr); }
};

TEST(BestPhotoFaces, ScoresFacesWithEyesUpToTheRecordLimit) {
  Classifiers fake;
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 6, 0);
  rec.nFaceNum = 6;
  // Face 1 has no eyes and takes no slot, so faces 0, 2 and 3 fill slots 0, 1 and 2 and the limit
  // of three cuts off faces 4 and 5.
  const int eyes[6] = {1, 0, 1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) rec.pbEyeFound[i] = eyes[i];
  std::vector<unsigned char> img(64 * 48, 90);
  Burst b(2, 3);  // three faces per picture at most
  ASSERT_EQ(caApp_GetFaceScore_BestPic(img.data(), 64, 48, 1, &rec, &b.bp), 1);
  EXPECT_EQ(b.bp.iValidFaceNum[1], 3);
  EXPECT_EQ(b.bp.bp_Blink[1][0], 0);  // face 0
  EXPECT_EQ(b.bp.bp_Blink[1][1], 0);  // face 2 (face 1 has no eyes)
  EXPECT_EQ(b.bp.bp_Blink[1][2], 1);  // face 3
  EXPECT_EQ(b.bp.bp_Exp[1][2], 2);
  // The face record keeps its own index, so face 3 is at 3 here but at slot 2 in the burst.
  EXPECT_EQ(rec.ppnBlink[3][0], 1);
  EXPECT_EQ(b.bp.iValidFaceNum[0], 0);
  rec.nFaceNum = 0;  // scoring again overwrites
  ASSERT_EQ(caApp_GetFaceScore_BestPic(img.data(), 64, 48, 1, &rec, &b.bp), 1);
  EXPECT_EQ(b.bp.iValidFaceNum[1], 0);
  caApp_FaceEngineRelease(&rec);
}

TEST(BestPhotoRecord, Misuse) {
  std::vector<unsigned char> img(32 * 32, 7);
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 2, 0);
  {
    Burst b(3);
    for (int pic : {-1, 3, 1000}) {
      EXPECT_EQ(caApp_GetBlurScore_BestPic(img.data(), 32, 32, pic, &b.bp), 0) << pic;
      EXPECT_EQ(caApp_GetFaceScore_BestPic(img.data(), 32, 32, pic, &rec, &b.bp), 0) << pic;
    }
    // A second Init frees the first arrays (no leak under the sanitizers) and
    // takes the new size.
    EXPECT_EQ(caApp_InitBestPic(2, 5, &b.bp), 1);
    EXPECT_EQ(b.bp.nMaxPic, 5);
    EXPECT_EQ(caApp_GetBlurScore_BestPic(img.data(), 32, 32, 4, &b.bp), 1);
    EXPECT_EQ(caApp_ReleaseBestPic(&b.bp), 1);
    EXPECT_EQ(b.bp.bp_Blur, nullptr);
    EXPECT_EQ(b.bp.nMaxPic, 0);
    // The fixture's destructor releases once more after this, so release has to stay harmless on
    // an empty record.
    EXPECT_EQ(caApp_ReleaseBestPic(&b.bp), 1);  // twice: nothing to free
    EXPECT_EQ(caApp_GetBlurScore_BestPic(img.data(), 32, 32, 0, &b.bp), 0);
    EXPECT_EQ(caApp_OrderPics_BestPic(&b.bp, 70), nullptr);
  }
  // A record that was never initialised is not read through its pointers.
  BestPicInfo junk;
  // Bytes of 0x5a make the pointers non-null and the counts positive, so a test for null or zero
  // alone would take this record for a live one.
  std::memset(&junk, 0x5a, sizeof junk);
  EXPECT_EQ(caApp_ReleaseBestPic(&junk), 1);
  EXPECT_EQ(caApp_GetBlurScore_BestPic(img.data(), 32, 32, 0, &junk), 0);
  EXPECT_EQ(caApp_OrderPics_BestPic(&junk, 70), nullptr);
  EXPECT_EQ(caApp_InitBestPic(0, 3, &junk), 0);
  EXPECT_EQ(junk.bp_Blur, nullptr);
  EXPECT_EQ(caApp_InitBestPic(3, 0, &junk), 0);
  caApp_FaceEngineRelease(&rec);
}

}  // namespace

namespace {

// What the chain hands to the face search.
struct Seen {
  // The -1 can never be a pixel value, so it shows that the detector has not run.
  int w = 0, h = 0, luma = -1;
};
Seen g_seen;
// The hook is a plain function and cannot capture, so it reports through g_seen. One pixel is
// enough because the test pictures are uniform, and a face count of 0 keeps face scoring out of
// this test.
int RecordingDetector(unsigned char* img, int W, int H, FaceEngineInfo* rec, unsigned char*) {
  g_seen = {W, H, img[0]};
  rec->nFaceNum = 0;
  return 0;
}

TEST(BestPhotoChain, ReducedLuminancePictureReachesTheSearch) {
  bp_SetDetector(RecordingDetector);
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 10, 0);
  // The longer side goes to 512, also upwards for 64 x 64. For 300 x 500 the width works out at
  // 307.2 and comes back as 308.
  const struct { int w, h, rw, rh; } cases[] = {{4000, 3000, 512, 384}, {300, 500, 308, 512},
                                                 {64, 64, 512, 512}};
  for (const auto& c : cases) {
    // Bytes R, G, B, A as an RGBA_8888 bitmap holds them; rows padded by 12.
    const int64_t stride = 4 * int64_t{c.w} + 12;
    // The extra byte lets the picture start at offset 1. Together with the padded stride, this
    // catches code that assumes aligned words or rows of exactly 4 * w bytes.
    std::vector<unsigned char> px(static_cast<size_t>(stride) * c.h + 1);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        unsigned char* p = &px[1 + y * stride + 4 * x];  // misaligned on purpose
        p[0] = 200; p[1] = 100; p[2] = 50; p[3] = 255;
      }
    int rw = 0, rh = 0;
    ASSERT_TRUE(bp_ReducedSize(c.w, c.h, &rw, &rh, nullptr));
    EXPECT_EQ(rw, c.rw);
    EXPECT_EQ(rh, c.rh);
    unsigned int* words = bp_ReduceBitmap(px.data() + 1, c.w, c.h, stride, rw, rh, nullptr);
    ASSERT_NE(words, nullptr);
    Burst b(1);
    EXPECT_EQ(bp_ScoreReduced(words, rw, rh, 0, &rec, &b.bp, nullptr), 1);
    EXPECT_EQ(bp_ScoreReduced(words, rw, rh, 1, &rec, &b.bp, nullptr), 0);  // outside the burst
    std::free(words);
    EXPECT_EQ(g_seen.w, c.rw);
    EXPECT_EQ(g_seen.h, c.rh);
    // The weights add up to 1024, so the shift by 10 divides by their sum: 98800 >> 10 = 96.
    // Swapping R and B would give a different value.
    EXPECT_EQ(g_seen.luma, (117 * 200 + 601 * 100 + 306 * 50) >> 10);  // R weighed 117
    EXPECT_EQ(b.bp.bp_Blur[0], 0);  // a uniform picture has no edge
  }
  EXPECT_EQ(bp_ReduceBitmap(nullptr, 4, 4, 16, 2, 2, nullptr), nullptr);
  std::vector<unsigned char> four(64);
  // Four pixels of four bytes need a stride of at least 16.
  EXPECT_EQ(bp_ReduceBitmap(four.data(), 4, 4, 15, 2, 2, nullptr), nullptr);  // stride too short
  caApp_FaceEngineRelease(&rec);
  bp_SetDetector(nullptr);
}

}  // namespace

namespace {

// Threads that each rank their own burst get the single-threaded order: the
// records' bookkeeping and the counters are process-wide.
TEST(BestPhotoRecord, ThreadsWithTheirOwnBursts) {
  auto rank = [](int seed) {
    BestPicInfo bp{};
    std::vector<int> order;
    if (!caApp_InitBestPic(3, 6, &bp)) return order;
    for (int p = 0; p < 6; ++p) {
      std::vector<unsigned char> img(16 * 12);
      // Stripes 1 to 5 pixels wide, chosen by picture and seed, give the pictures of a burst
      // different sharpness. Pictures 0 and 5 get the same width, so each burst also contains a
      // tie.
      for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<unsigned char>(((i % 16) / (1 + (p + seed) % 5)) % 2 ? 220 : 20);
      caApp_GetBlurScore_BestPic(img.data(), 16, 12, p, &bp);
    }
    int* o = caApp_OrderPics_BestPic(&bp, 70);
    if (o) order.assign(o, o + 6);
    std::free(o);
    caApp_ReleaseBestPic(&bp);
    return order;
  };
  const int n = 6;
  std::vector<std::vector<int>> ref(n), got(n);
  // The reference orders are computed before any thread starts, so nothing can disturb them.
  for (int t = 0; t < n; ++t) ref[t] = rank(t);
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own element of got, so no lock is needed. Stopping at the
      // first mismatch keeps the wrong order for the comparison after the join; another round
      // could overwrite it with a correct one.
      for (int k = 0; k < 100; ++k) {
        got[t] = rank(t);
        if (got[t] != ref[t]) break;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < n; ++t) EXPECT_EQ(got[t], ref[t]) << "thread " << t;
}

}  // namespace

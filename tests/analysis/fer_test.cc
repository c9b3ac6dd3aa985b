#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/fer_nn.h"
#include "imaging/log_capture.h"
#include "lynface/analysis.h"
#include "lynface/engine.h"

namespace {

// Weights installed for one test; the network initialised meanwhile.
struct Weights {
  std::unique_ptr<fer_Weights> w{new fer_Weights()};
  bool owned_init = false;
  Weights() {
    std::memset(w.get(), 0, sizeof *w);
    for (int i = 0; i < kFerInputs; ++i) w->mask[i] = 1;  // grid rows 0..19 and 33 of row 20
    fer_setWeights(w.get());
    if (!g_FER_Init) owned_init = caFER_NN_Init() == 1;
  }
  ~Weights() {
    fer_setWeights(nullptr);
    if (owned_init) caFER_NN_Clear();
  }
  // Zero hidden weights give activations of 512 everywhere; output o then
  // sums 512 * w3[o][0].
  void Outputs(int y0, int y1, int y2, int y3) {
    const int y[4] = {y0, y1, y2, y3};
    for (int o = 0; o < 4; ++o) w->w3[o * (kFerHidden2 + 1)] = y[o];
  }
};

int Code(int y0, int y1, int y2, int y3, bool bestPic = false) {
  Weights w;
  w.Outputs(y0, y1, y2, y3);
  std::vector<unsigned char> in(kFerInputs, 0);
  return bestPic ? caFER_NN_Compute_fixed_BestPic(in.data(), kFerInputs)
                 : caFER_NN_Compute_fixed(in.data(), kFerInputs);
}

}  // namespace

TEST(Expression, SamplingGridOnRamps) {
  Weights w;
  const int W = 256, H = 256;
  std::vector<unsigned char> px(W * H), py(W * H), out(kFerInputs);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px[y * W + x] = static_cast<unsigned char>(x), py[y * W + x] = y;
  // Eyes (100, 100) and (140, 100): origin (80, 70); grid rows step 8200 / 4096
  // along x, grid columns 8290 / 4096 down (and 120 / 4096 along x).
  const caEyeROI eye{100, 100, 140, 100};
  EXPECT_EQ(caFER_NN_FaceNormalize_fixed(px.data(), W, H, out.data(), eye), 1);
  for (int r = 0; r < 20; ++r) EXPECT_EQ(out[r * kFerGridCols], 80 + ((8200 * r) >> 12)) << r;
  EXPECT_EQ(out[1], 80);
  caFER_NN_FaceNormalize_fixed(py.data(), W, H, out.data(), eye);
  for (int c = 0; c < kFerGridCols; ++c) EXPECT_EQ(out[c], 70 + ((8290 * c) >> 12)) << c;
}

TEST(Expression, SamplingEdgeCases) {
  Weights w;
  const int W = 120, H = 90;
  std::mt19937 rng(5);
  std::vector<unsigned char> p(W * H), a(kFerInputs), b(kFerInputs);
  for (auto& v : p) v = static_cast<unsigned char>(rng() | 1);  // never 0
  // Equal x is taken as the other eye one pixel to the right.
  caFER_NN_FaceNormalize_fixed(p.data(), W, H, a.data(), caEyeROI{50, 40, 50, 44});
  caFER_NN_FaceNormalize_fixed(p.data(), W, H, b.data(), caEyeROI{50, 40, 51, 44});
  EXPECT_EQ(a, b);
  // A grid over the bottom-right corner: positions clamp to the last pixel,
  // whose neighbourhood is past the end of the plane: those samples are 0.
  caFER_NN_FaceNormalize_fixed(p.data(), W, H, a.data(), caEyeROI{110, 85, 150, 85});
  int zeros = 0;
  for (unsigned char v : a) zeros += v == 0;
  EXPECT_GT(zeros, 0);
  EXPECT_LT(zeros, kFerInputs);
  // Far outside the plane every sample clamps into it; nothing is read past it.
  caFER_NN_FaceNormalize_fixed(p.data(), W, H, a.data(), caEyeROI{-5000, -9000, 40000, 7});
}

TEST(Expression, WinnerRules) {
  struct Case {
    int y[4];
    int plain, bestPic;
  } cases[] = {
      {{5, 1, 1, 1}, 0, 0},    // reorders to (5, 1, 1, 1)
      {{1, 1, 9, 1}, 3, 3},    // output 2 is code 3
      {{1, 9, 1, 1}, 2, 2},    // output 1 is code 2
      {{0, 0, 0, 7}, 1, 1},    // output 3 is code 1: others not positive, a2 + a3 = 0
      {{1, 0, 0, 7}, 0, 1},    // another output positive
      {{-5, -1, -1, 1}, 0, 1}, // (4 + 4) / 6 > 1
      {{-5, -4, -4, 1}, 1, 1}, // (1 + 1) / 6
      {{2, 2, 2, 2}, 0, 0},    // equal: the first
      {{0, 3, 3, 0}, 2, 2},    // a tie keeps the earlier code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Code(c.y[0], c.y[1], c.y[2], c.y[3]), c.plain) << c.y[0] << c.y[1] << c.y[2] << c.y[3];
    EXPECT_EQ(Code(c.y[0], c.y[1], c.y[2], c.y[3], true), c.bestPic);
  }
}

TEST(Expression, ScoresOfThePlainForm) {
  Code(5, 1, 1, 1);
  EXPECT_EQ(g_FERScore[0], 4 * 512);
  EXPECT_EQ(g_FERScore[1], 0);
  Code(3, 2, 2, 2);  // best-photo form leaves the scores alone
  Code(9, 9, 9, 9, true);
  EXPECT_EQ(g_FERScore[0], 512);
  Code(2, 2, 2, 2);
  for (double s : g_FERScore) EXPECT_EQ(s, 0);
  Code(0, 5, 9, 1);  // code order: outputs 0, 3, 1, 2
  EXPECT_EQ(g_FERScore[1], 512);
  EXPECT_EQ(g_FERScore[2], 5 * 512);
  EXPECT_EQ(g_FERScore[3], 9 * 512);
}

TEST(Expression, FixedPointLayers) {
  // One input weight of 2^18 on unit 0 over an input of 3 plus a bias of
  // -1024 gives t = 3 - 1 = 2; unit 0's activation trunc(1024 / (e^-2 + 1)) = 901.
  Weights w;
  w.w->w1[0] = 1 << 18;
  w.w->w1[kFerInputs] = -1024;
  // Second layer: unit 0 reads h1[0] with 2^21 / 901, t = 2 after >> 20.
  w.w->w2[0] = (2 << 20) / 901 + 1;
  w.w->w3[0] = 1;  // output 0 = h2[0] = 901
  std::vector<unsigned char> in(kFerInputs, 0);
  in[0] = 3;
  caFER_NN_Compute_fixed(in.data(), kFerInputs);
  EXPECT_EQ(g_w1_int[0], 901);
  EXPECT_EQ(g_w1_int[1], 512);
  EXPECT_EQ(g_w1_int[50], 1024);
  EXPECT_EQ(g_w2_int[0], 901);
  EXPECT_EQ(g_w2_int[20], 1024);
  EXPECT_EQ(g_w3_int[0], 901);
}

TEST(Expression, NotInitialised) {
  ASSERT_EQ(g_FER_Init, 0);
  std::vector<unsigned char> p(64 * 64, 100), in(kFerInputs, 0);
  LogCapture log;
  EXPECT_EQ(caFER_NN_Compute_fixed(in.data(), kFerInputs), 0);
  EXPECT_EQ(caFER_RecognizeNN(p.data(), 64, 64, 20, 20, 40, 20), 0);
  EXPECT_EQ(caFER_RecognizeNN_BestPic(p.data(), 64, 64, 20, 20, 40, 20), 0);
  bool seen = false;
  for (const auto& l : log.lines())
    seen |= l.text == "caFER_RecognizeNN_BestPic : Already FER Data was released";
  EXPECT_TRUE(seen);
}

TEST(Expression, CompiledInWeights) {
  auto w = std::make_unique<fer_Weights>();
  ASSERT_EQ(fer_weightsFromBytes(g_fer_nnWeightsData, g_fer_nnWeightsSize, w.get()), 1);
  int ones = 0;
  for (int v : w->mask) ones += v;
  EXPECT_EQ(ones, 1033);
  std::vector<unsigned char> bad(g_fer_nnWeightsData, g_fer_nnWeightsData + g_fer_nnWeightsSize);
  const size_t maskAt = kFerWeightsBytes - 4 * kFerGridRows * kFerGridCols;
  bad[maskAt] ^= 1;  // one mask entry flipped: 1032 or 1034 ones
  EXPECT_EQ(fer_weightsFromBytes(bad.data(), bad.size(), w.get()), 0);
  EXPECT_EQ(fer_weightsFromBytes(bad.data(), bad.size() - 4, w.get()), 0);
}

TEST(ExpressionApp, FacesWithoutEyesAreSkipped) {
  Weights w;
  w.Outputs(0, 9, 0, 0);  // every face smiles
  FaceEngineInfo info{};
  caIF_FaceEngineCoreInit(&info, 1);
  info.nFaceNum = 2;
  info.pEye[0] = {60, 50, 100, 50};
  info.ppnExpression[1][0] = 7;
  std::vector<unsigned char> p(160 * 120, 90);
  EXPECT_EQ(caApp_RunFERDetection(p.data(), 160, 120, &info, 1), 1);
  EXPECT_EQ(info.ppnExpression[0][0], 2);
  EXPECT_EQ(info.ppnExpression[1][0], 7);
  EXPECT_EQ(caIF_RunFERDetection_BestPic(p.data(), 160, 120, 0, &info), 2);
  // Video: the history is not yet full, so the faces are not still.
  EXPECT_EQ(caApp_RunFERDetection(p.data(), 160, 120, &info, 0), 0);
  EXPECT_EQ(info.ppnExpression[0][1], 0);
  EXPECT_EQ(caApp_RunFERDetectionSingleFace(p.data(), 160, 120, &info, 1, 0), 0);
  EXPECT_EQ(info.ppnExpression[1][0], 7);
  caIF_FaceEngineCoreRelease(&info);
}

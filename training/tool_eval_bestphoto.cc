// Measures best photo on synthetic bursts. Every burst holds, all at one
// size (--size, square, letter-boxed): a sharp smiling picture (GENKI-4K
// smile, held-out test split of the face-state tables), the same picture
// blurred at two strengths (Gaussian sigma 1.5 and 3), a picture without a
// smile (GENKI test, smile 0) and one with closed eyes (eyes/closed test);
// their order in the burst is shuffled. Each picture goes through the chain
// of the Java binding (RGBA bitmap, reduction to 512, four-direction faces and
// eyes, blink and expression, sharpness). Reported: how often the sharp smiling
// picture ranks first, how often it is among the sharpness candidates and how
// often its face scored 100; the same per distractor; how often it ranks
// first where it is a candidate; time per picture.
//
//   lynface_eval_bestphoto [--bursts 300] [--size 256] [--seed 1] [--datasets DIR]
//                          [--skip-if-missing]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bestphoto/bp_state.h"
#include "detect/face/fd_search.h"
#include "lynface/bestphoto.h"
#include "lynface/engine.h"
#include "training/common/datasets.h"
#include "training/common/state_data.h"
#include "training/common/tool_options.h"

using namespace lynface_train;

namespace {

// Letter-boxed into size x size (grey border), as RGBA bytes.
std::vector<unsigned char> Boxed(const cv::Mat& bgr, int size) {
  const double s = double(size) / std::max(bgr.cols, bgr.rows);
  cv::Mat r;
  cv::resize(bgr, r, cv::Size(std::max(1, int(bgr.cols * s)), std::max(1, int(bgr.rows * s))), 0,
             0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::Mat canvas(size, size, CV_8UC3, cv::Scalar(128, 128, 128));
  r.copyTo(canvas(cv::Rect((size - r.cols) / 2, (size - r.rows) / 2, r.cols, r.rows)));
  std::vector<unsigned char> px(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const cv::Vec3b& c = canvas.at<cv::Vec3b>(y, x);
      unsigned char* p = &px[(size_t(y) * size + x) * 4];
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      p[3] = 255;
    }
  return px;
}

cv::Mat Blurred(const cv::Mat& m, double sigma) {
  cv::Mat b;
  cv::GaussianBlur(m, b, cv::Size(0, 0), sigma);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  DataOptions data;  // --datasets, --skip-if-missing
  int bursts = 300, size = 256;
  unsigned seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &data, kDatasetsOption | kSkipOption)) continue;
    if (k == "--bursts") bursts = std::atoi(val().c_str());
    else if (k == "--size") size = std::atoi(val().c_str());
    else if (k == "--seed") seed = unsigned(std::strtoul(val().c_str(), nullptr, 10));
    else {
      std::fprintf(stderr, "usage: lynface_eval_bestphoto [--bursts 300] [--size 256] [--seed 1]\n"
                           "  [--datasets DIR] [--skip-if-missing]\n");
      return 2;
    }
  }
  const std::string& ds = data.datasets;
  std::vector<std::string> smiles, plain, closed;
  for (const StateItem& it : ListExpressionItems(ds, "genki")) {
    if (it.split != kSplitTest) continue;
    (it.label == 2 ? smiles : plain).push_back(it.path);
  }
  for (const StateItem& it : ListClosedEyeItems(ds))
    if (it.split == kSplitTest && it.label == 1) closed.push_back(it.path);
  if (smiles.empty() || plain.empty() || closed.empty()) {
    std::fprintf(stderr, "GENKI-4K or eyes/closed test pictures missing under %s\n", ds.c_str());
    return data.skip_if_missing ? 77 : 1;
  }
  std::mt19937 rng(seed);
  std::shuffle(smiles.begin(), smiles.end(), rng);
  if (bursts > int(smiles.size())) bursts = int(smiles.size());

  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 10, 0);
  fd_set_num_threads(1);
  const char* kinds[5] = {"sharp smile", "blurred 1.5", "blurred 3", "no smile", "closed eyes"};
  int first[5] = {0}, candidate[5] = {0}, full[5] = {0}, scored[5] = {0};
  int firstAsCandidate = 0;  // the sharp smile first, in the bursts where it is a candidate
  int done = 0;
  double ms = 0;
  int pictures = 0;
  for (int b = 0; b < bursts; ++b) {
    cv::Mat s = cv::imread(smiles[b], cv::IMREAD_COLOR);
    cv::Mat n = cv::imread(plain[rng() % plain.size()], cv::IMREAD_COLOR);
    cv::Mat c = cv::imread(closed[rng() % closed.size()], cv::IMREAD_COLOR);
    if (s.empty() || n.empty() || c.empty()) continue;
    const cv::Mat mats[5] = {s, Blurred(s, 1.5), Blurred(s, 3.0), n, c};
    int slot[5] = {0, 1, 2, 3, 4};  // slot[kind] = picture number in the burst
    std::shuffle(slot, slot + 5, rng);
    BestPicInfo bp{};
    caApp_InitBestPic(10, 5, &bp);
    for (int k = 0; k < 5; ++k) {
      std::vector<unsigned char> px = Boxed(mats[k], size);
      const auto t0 = std::chrono::steady_clock::now();
      int rw = 0, rh = 0;
      bp_ReducedSize(size, size, &rw, &rh, nullptr);
      unsigned int* words = bp_ReduceBitmap(px.data(), size, size, 4 * int64_t{size}, rw, rh, nullptr);
      bp_ScoreReduced(words, rw, rh, slot[k], &rec, &bp, nullptr);
      std::free(words);
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ++pictures;
    }
    int best = 0;
    for (int p = 0; p < 5; ++p) best = std::max(best, bp.bp_Blur[p]);
    for (int k = 0; k < 5; ++k) {
      const int p = slot[k];
      candidate[k] += bp.bp_Blur[p] >= 0.7 * best;
      scored[k] += bp.iValidFaceNum[p] > 0;
      if (bp.iValidFaceNum[p] > 0) {
        int sum = 0;
        for (int f = 0; f < bp.iValidFaceNum[p]; ++f)
          sum += computeFaceScore(bp.bp_Exp[p][f], bp.bp_Blink[p][f]);
        full[k] += sum / bp.iValidFaceNum[p] == 100;
      }
    }
    int* order = caApp_OrderPics_BestPic(&bp, 70);
    for (int k = 0; k < 5; ++k) first[k] += order && order[0] == slot[k];
    if (bp.bp_Blur[slot[0]] >= 0.7 * best) firstAsCandidate += order && order[0] == slot[0];
    std::free(order);
    caApp_ReleaseBestPic(&bp);
    ++done;
  }
  caApp_FaceEngineRelease(&rec);
  auto pct = [&](int v) { return done ? 100.0 * v / done : 0.0; };
  std::printf("Best photo on %d synthetic bursts of 5 pictures (%d x %d, seed %u; GENKI-4K and\n"
              "eyes/closed test split), one search thread: %.1f ms per picture\n\n",
              done, size, size, seed, pictures ? ms / pictures : 0.0);
  std::printf("| picture | ranked first | sharpness candidate | face scored | face score 100 |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int k = 0; k < 5; ++k)
    std::printf("| %s | %.1f%% | %.1f%% | %.1f%% | %.1f%% |\n", kinds[k], pct(first[k]),
                pct(candidate[k]), pct(scored[k]), pct(full[k]));
  std::printf("\nThe sharp smile ranks first in %.1f%% of the %d bursts where it is a sharpness "
              "candidate.\n", candidate[0] ? 100.0 * firstAsCandidate / candidate[0] : 0.0,
              candidate[0]);
  return done ? 0 : 1;
}

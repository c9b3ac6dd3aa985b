/*
 * Builds a cascade stage by stage from windows cut out of groups of code images. The image limits
 * are checked and the labels counted first, then the positives are sampled once. Each stage
 * rescans the images for negatives that the stages so far accept, samples them, boosts, quantises
 * and joins the cascade. The growing cascade links the rounds: it selects the next negatives and
 * thins out the positives. Scanning runs in parallel, but the random draws are serial and seeded,
 * so threads do not change their order.
 */
#include "training/boost/window_cascade.h"

#include <algorithm>
#include <cstdio>

namespace lynface_train {

// label is called several times per window and from several threads at once, so it must be
// thread-safe and give the same answer each time. near is called only when near_share is above 0.
// *out is written only on success.
bool TrainWindowCascade(const CascadeConfig& config,
                        const std::vector<std::vector<CodeImage>>& images, const WindowLabel& label,
                        const WindowLabel& near, const WindowCascadeOptions& opt, Cascade* out) {
  const int ww = config.win_w, wh = config.win_h;
  // The scan size only limits the origins; the codes read are still win_w x win_h. An image 100
  // codes wide with sw = 30 has origins x = 0..70.
  const int sw = std::max(opt.scan_w, ww), sh = std::max(opt.scan_h, wh);
  const std::string head = opt.name.empty() ? "" : opt.name + ": ";
  const std::string stageHead = opt.name.empty() ? "" : opt.name + " ";
  if (opt.keep.size() < config.stage_sizes.size()) {
    std::fprintf(stderr, "%sa share to keep for every stage is needed\n", head.c_str());
    return false;
  }
  // A passing negative is kept as (image << 16) | (y * 128 + x).
  for (const auto& v : images) {
    if (v.size() > 65536) {
      std::fprintf(stderr, "%smore than 65536 images in one group\n", head.c_str());
      return false;
    }
    // The largest x is im.w - sw and must fit in 7 bits, the largest y in 9. With sw = 22, a width
    // of 149 gives x up to 127; at 150, x = 128 would unpack as x = 0 of the next row.
    for (const CodeImage& im : v)
      if (im.w - sw >= 128 || im.h - sh >= 512) {
        std::fprintf(stderr, "%san image of %d x %d codes is too large\n", head.c_str(), im.w,
                     im.h);
        return false;
      }
  }
  size_t nPosAll = 0, nNegAll = 0, nImages = 0;
  for (size_t g = 0; g < images.size(); ++g)
    for (size_t j = 0; j < images[g].size(); ++j) {
      const CodeImage& im = images[g][j];
      ++nImages;
      for (int y = 0; y + sh <= im.h; ++y)
        for (int x = 0; x + sw <= im.w; ++x) {
          const int l = label(g, j, x, y);
          nPosAll += l == 1;
          nNegAll += l == 0;
        }
    }
  std::printf("%sworking images: %zu; windows: %zu positive, %zu negative\n", head.c_str(), nImages,
              nPosAll, nNegAll);

  SampleSet pos(ww, wh);
  {
    Rng rng(opt.seed);
    // Each positive is kept with probability p, so the sample size is only about max_pos: 5000
    // wanted out of 20000 gives p = 0.25.
    const double p = std::min(1.0, (double)opt.max_pos / std::max<size_t>(nPosAll, 1));
    for (size_t g = 0; g < images.size(); ++g)
      for (size_t j = 0; j < images[g].size(); ++j) {
        const CodeImage& im = images[g][j];
        for (int y = 0; y + sh <= im.h; ++y)
          for (int x = 0; x + sw <= im.w; ++x)
            if (label(g, j, x, y) == 1 && rng.Uniform() < p)
              pos.Add(im.mct + (size_t)y * im.w + x, im.w);
      }
  }
  std::printf("%spositives used: %zu\n", head.c_str(), pos.size());

  Cascade cascade;
  cascade.win_w = ww;
  cascade.win_h = wh;
  BoostOptions boost;
  boost.threads = opt.threads;
  SampleSet neg(ww, wh);
  const int stages = (int)config.stage_sizes.size();
  for (int stage = 0; stage < stages; ++stage) {
    std::vector<std::vector<uint32_t>> passing(images.size());
    // Each group fills only its own list, so no lock is needed and the order within a list is the
    // scan order whichever thread ran it.
    ParallelFor(images.size(), opt.threads, [&](size_t g, int) {
      for (size_t j = 0; j < images[g].size(); ++j) {
        const CodeImage& im = images[g][j];
        for (int y = 0; y + sh <= im.h; ++y)
          for (int x = 0; x + sw <= im.w; ++x) {
            if (label(g, j, x, y) != 0) continue;
            if (!cascade.stages.empty() && !cascade.Accept(im.mct + (size_t)y * im.w + x, im.w))
              continue;
            passing[g].push_back(((uint32_t)j << 16) | (uint32_t)(y * 128 + x));
          }
      }
    });
    size_t total = 0;
    for (const auto& v : passing) total += v.size();
    std::printf("%sstage %d: negatives still passing: %zu of %zu (%.5f)\n", stageHead.c_str(),
                stage + 1, total, nNegAll, (double)total / std::max<size_t>(nNegAll, 1));
    if (total == 0 && !opt.reuse_negatives) {
      std::fprintf(stderr, "%sno negatives left\n", head.c_str());
      return false;
    }
    // Reuse cannot help the first stage: neg is still empty there, so no passing negatives ends
    // the training.
    if (pos.size() == 0 || (total == 0 && neg.size() == 0)) {
      std::fprintf(stderr, "%sno negatives or positives left\n", head.c_str());
      return false;
    }
    if (total == 0) {
      // Every negative is rejected already (small data): the stage is
      // trained on the previous stage's negatives.
      std::printf("%sstage %d: no negative passes; reusing the previous negatives\n",
                  stageHead.c_str(), stage + 1);
    } else {
      neg = SampleSet(ww, wh);
      Rng rng(opt.seed * 31 + stage);
      const double share = opt.near_share;
      auto isNear = [&](size_t g, uint32_t code) {
        const int yx = code & 0xffff;
        return share > 0 && near(g, code >> 16, yx % 128, yx / 128) != 0;
      };
      size_t nNear = 0;
      if (share > 0)
        for (size_t g = 0; g < images.size(); ++g)
          for (uint32_t code : passing[g]) nNear += isNear(g, code);
      double p = std::min(1.0, (double)opt.max_neg / total), pNear = p;
      // Near and other negatives get separate probabilities. With max_neg = 10000, share = 0.3 and
      // 2000 near windows among 50000, pNear is capped at 1 and p = 7000 / 48000, about 0.146; the
      // missing 1000 near windows are not made up by others.
      if (share > 0) {
        pNear = std::min(1.0, share * opt.max_neg / std::max<size_t>(nNear, 1));
        p = std::min(1.0, (1 - share) * opt.max_neg / std::max<size_t>(total - nNear, 1));
        std::printf("%sstage %d: %zu near negatives pass\n", stageHead.c_str(), stage + 1, nNear);
      }
      for (size_t g = 0; g < images.size(); ++g)
        for (uint32_t code : passing[g]) {
          const CodeImage& im = images[g][code >> 16];
          const int yx = code & 0xffff, y = yx / 128, x = yx % 128;
          // Uniform() stays below 1, so a probability of 1 keeps every window.
          if (rng.Uniform() >= (isNear(g, code) ? pNear : p)) continue;
          neg.Add(im.mct + (size_t)y * im.w + x, im.w);
        }
    }
    std::printf("%sstage %d: training on %zu positives, %zu negatives\n", stageHead.c_str(),
                stage + 1, pos.size(), neg.size());
    std::fflush(stdout);
    RealStage real = TrainStage(config, pos, neg, config.stage_sizes[stage],
                                ForcedForStage(config, stage), boost);
    QuantizeReport qr;
    IntStage st =
        QuantizeStage(config, real, config.thresholds[stage], pos, neg, opt.keep[stage], &qr);
    std::printf(
        "%sstage %d: scale %.3f, keeps %.4f of positives, passes %.4f of negatives, %d "
        "entries clipped\n",
        stageHead.c_str(), stage + 1, qr.scale, qr.keep_pos, qr.pass_neg, qr.clipped_entries);
    cascade.stages.push_back(st);
    // The new stage must already be in the cascade here. Later stages see only the surviving
    // positives, so the keep shares multiply: 0.99 followed by 0.98 leaves about 0.97 of the
    // sample.
    pos.Filter(PassFlags(cascade, pos, opt.threads));
  }
  *out = cascade;
  return true;
}

}  // namespace lynface_train

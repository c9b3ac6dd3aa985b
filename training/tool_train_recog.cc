// Trains the recognition artefacts from LFW with one command: the kernel
// file and the basis file of the CGL family and the compiled KPL table file.
// Eyes come from the shared dlib labels; every person with at least two
// pictures with eyes enters the discriminant training (at most --per-person
// pictures each, chosen by the seed). Deterministic: the same data and seed
// give the same bytes.
//
//   lynface_train_recog [--out DIR] [--seed N] [--threads N] [--exclude-fold K]
//                       [--max-pictures N] [--datasets DIR] [--cache DIR]
//                       [--skip-if-missing] [--quiet]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "training/common/datasets.h"
#include "training/common/recog.h"

using namespace lynface_train;

int main(int argc, char** argv) {
  std::string datasets = LYNFACE_SHARED_DIR "/datasets";
  std::string cache = "~/.cache/lynface";
  std::string out = LYNFACE_SOURCE_DIR "/tables";
  int exclude = -1, max_pictures = 0;
  bool skip = false, quiet = false;
  TrainConfig cfg;
  bool mirror = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (ParseTrainConfigOption(a, next, &cfg)) continue;
    if (a == "--out") out = next();
    else if (a == "--exclude-fold") exclude = std::atoi(next().c_str());
    else if (a == "--max-pictures") max_pictures = std::atoi(next().c_str());
    else if (a == "--datasets") datasets = next();
    else if (a == "--no-mirror") mirror = false;
    else if (a == "--cache") cache = next();
    else if (a == "--skip-if-missing") skip = true;
    else if (a == "--quiet") quiet = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (cfg.threads < 1 || cfg.threads > 16) cfg.threads = 4;
  Lfw lfw;
  if (int rc = LoadLfwOrExitCode(datasets, cache, cfg.threads, max_pictures, skip, &lfw)) return rc;
  GaborBank bank;
  std::vector<int32_t> cgl;
  std::vector<int64_t> kpl;
  AllResponses(lfw, LabelEyes(lfw), bank, cfg.threads, &cgl, &kpl, nullptr);
  std::vector<bool> use(lfw.pictures.size(), true);
  if (exclude >= 0 && exclude < static_cast<int>(lfw.folds.size())) {
    const std::vector<bool> fold = FoldPersons(lfw, exclude);
    for (size_t i = 0; i < use.size(); ++i) use[i] = !fold[lfw.pictures[i].person];
  }
  int with_eyes = 0;
  for (const LfwPicture& p : lfw.pictures) with_eyes += p.eyes;
  std::vector<int32_t> cgl_m;
  std::vector<int64_t> kpl_m;
  if (mirror) AllResponses(lfw, LabelEyes(lfw), bank, cfg.threads, &cgl_m, &kpl_m, nullptr, true);
  const RecogModel m = mirror ? TrainRecog(lfw, use, cgl, kpl, cfg, &cgl_m, &kpl_m)
                              : TrainRecog(lfw, use, cgl, kpl, cfg);
  const bool ok = WriteFile(out + "/" LYNFACE_FR_KERNEL_FILE, MakeCglKernelFile()) &&
                  WriteFile(out + "/" LYNFACE_FR_BASIS_FILE, BasisFile(m)) &&
                  WriteFile(out + "/fr_kpl_tables.bin", KplTableFile(m, bank));
  if (!ok) {
    std::fprintf(stderr, "cannot write the artefacts into %s\n", out.c_str());
    return 1;
  }
  if (!quiet) {
    std::printf("pictures %zu (with eyes %d), persons %zu, seed %u%s\n", lfw.pictures.size(),
                with_eyes, lfw.persons.size(), cfg.seed,
                exclude >= 0 ? (", fold " + std::to_string(exclude) + " excluded").c_str() : "");
    for (const std::string& l : m.log) std::printf("%s\n", l.c_str());
  }
  std::printf("wrote %s, %s and fr_kpl_tables.bin into %s\n", LYNFACE_FR_KERNEL_FILE,
              LYNFACE_FR_BASIS_FILE, out.c_str());
  return 0;
}

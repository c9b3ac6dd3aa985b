// lynface_labels: labels the sets without eye positions (LFW, GENKI, open
// eyes) with dlib into the cache, and measures the dlib eye labels against
// the sets that have ground truth (HELEN test, Web Faces development split).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "training/common/datasets.h"
#include "training/common/labels.h"
#include "training/common/tool_options.h"

using namespace lynface_train;

namespace {
// Prints one table row for a set: every true face is paired with the nearest dlib face and the eye
// error is measured relative to the true eye distance.
void Agreement(const char* name, const std::vector<PictureFaces>& pics, const std::string& cache,
               int threads, bool verbose) {
  std::vector<std::string> paths;
  for (const auto& p : pics) paths.push_back(p.path);
  auto labels = DlibLabel(paths, cache, std::string("agree-") + name, -1, threads, verbose);
  size_t n = 0, miss = 0, e05 = 0, e10 = 0, e25 = 0;
  std::vector<double> errs;
  for (size_t i = 0; i < pics.size(); ++i)
    for (const FaceRecord& f : pics[i].faces) {
      ++n;
      double d = std::hypot(f.right.x - f.left.x, f.right.y - f.left.y);
      double cx = (f.left.x + f.right.x) / 2, cy = (f.left.y + f.right.y) / 2;
      const DlibFace* best = nullptr;
      // Starting at the true eye distance sets the matching radius: a dlib face whose eye midpoint
      // lies that far away or farther isn't taken, and the true face counts as missed.
      double bd = d;
      for (const DlibFace& q : labels[i]) {
        double dd = std::hypot((q.left.x + q.right.x) / 2 - cx, (q.left.y + q.right.y) / 2 - cy);
        if (dd < bd) bd = dd, best = &q;
      }
      if (!best) {
        ++miss;
        continue;
      }
      // The worse of the two eyes decides. Eyes 60 px apart, found 3 and 5 px off, give 5 / 60 =
      // 0.083: inside the 0.10 and 0.25 bounds but not 0.05.
      double e = std::max(std::hypot(best->left.x - f.left.x, best->left.y - f.left.y),
                          std::hypot(best->right.x - f.right.x, best->right.y - f.right.y)) / d;
      errs.push_back(e);
      e05 += e <= 0.05;
      e10 += e <= 0.10;
      e25 += e <= 0.25;
    }
  std::sort(errs.begin(), errs.end());
  // For an even count this is the upper of the two middle values.
  double med = errs.empty() ? 0 : errs[errs.size() / 2];
  // The shares divide by all true faces, so a miss counts against every bound, while the median
  // covers matched faces only.
  std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f | %.3f |\n", name, n, (double)miss / n,
              (double)e05 / n, (double)e10 / n, (double)e25 / n, med);
}
}  // namespace

int main(int argc, char** argv) {
  DataOptions data;  // --datasets, --cache, --threads
  bool quiet = false, agree_only = false;
  size_t limit = 0;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    // OptionValue gets the address of i so that it can step past the value it returns.
    auto val = [&] { return OptionValue(argc, argv, &i); };
    // The shared data options are tried first; the mask names the three this tool accepts.
    if (ParseDataOption(k, val, &data, kDatasetsOption | kCacheOption | kThreadsOption)) continue;
    if (k == "--quiet") quiet = true;
    else if (k == "--agreement-only") agree_only = true;
    else if (k == "--limit") limit = std::strtoull(val().c_str(), nullptr, 10);
    else {
      std::fprintf(stderr, "usage: lynface_labels [--datasets DIR] [--cache DIR] [--threads N] [--agreement-only] [--limit N] [--quiet]\n");
      return 2;
    }
  }
  const std::string& ds = data.datasets;
  const std::string cache = ExpandHome(data.cache);
  const int threads = data.threads;
  if (!agree_only) {
    // The temporary vector lives until the loop ends, so the references name and list stay valid.
    for (auto& [name, list] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"lfw", ListLfw(ds)}, {"genki", ListGenki(ds)}, {"eyes-open", ListEyesOpen(ds)}}) {
      auto f = LabelledFaces(list, name, cache, threads, !quiet);
      std::printf("%s: %zu pictures, dlib found a face in %zu\n", name.c_str(), list.size(), f.size());
    }
  }
  if (!FileExists(ds + "/helen")) {
    std::fprintf(stderr, "lynface_labels: no data sets under %s, skipped\n", ds.c_str());
    return 77;
  }
  // Keeps the first pictures of a set, and 0 means no limit. It applies to the agreement sets
  // only; the labelling above takes its lists whole.
  auto cut = [&](std::vector<PictureFaces> v) {
    if (limit && v.size() > limit) v.resize(limit);
    return v;
  };
  std::printf("\n| set | faces | dlib finds no face | e <= 0.05 | e <= 0.10 | e <= 0.25 | median e |\n|---|---|---|---|---|---|---|\n");
  Agreement("helen-test", cut(LoadHelen(ds, "test")), cache, threads, !quiet);
  Agreement("webfaces-dev", cut(LoadWebFaces(ds, "dev")), cache, threads, !quiet);
  return 0;
}

// HELEN test faces for the per-face benchmarks: each picture's luminance
// (stb's grey conversion) and its annotated eye centres (mean of the six eye
// points of the 68). Include after stb_image.h, which each benchmark file
// compiles statically.
#ifndef LYNFACE_BENCH_HELEN_FACES_H
#define LYNFACE_BENCH_HELEN_FACES_H

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "lynface/engine.h"

namespace {

struct HelenFace {
  std::vector<unsigned char> plane;
  int w = 0, h = 0;
  double lx = 0, ly = 0, rx = 0, ry = 0;  // eye centres, image left first
  caEyeROI Eyes() const {
    return {(int)std::lround(lx), (int)std::lround(ly), (int)std::lround(rx), (int)std::lround(ry)};
  }
};

bool LoadHelenFace(const std::string& name, HelenFace* f) {
  const std::string dir = LYNFACE_SHARED_DIR "/datasets/helen/";
  std::ifstream pts(dir + "landmarks/" + name + ".pts");
  std::string tok;
  while (pts >> tok && tok != "{") {}
  double x[68], y[68];
  for (int i = 0; i < 68; ++i)
    if (!(pts >> x[i] >> y[i])) return false;
  for (int i = 0; i < 6; ++i) {
    f->lx += x[36 + i] / 6; f->ly += y[36 + i] / 6;
    f->rx += x[42 + i] / 6; f->ry += y[42 + i] / 6;
  }
  int n = 0;
  unsigned char* px = stbi_load((dir + "images/" + name + ".jpg").c_str(), &f->w, &f->h, &n, 1);
  if (!px) return false;
  f->plane.assign(px, px + static_cast<size_t>(f->w) * f->h);
  stbi_image_free(px);
  return true;
}

// The first faces of testset.txt (at most max) that load and that keep
// accepts; T is built from each HelenFace (it may add its own fields).
template <typename T, typename Keep>
std::vector<T> LoadHelenTestFaces(size_t max, Keep keep) {
  std::vector<T> v;
  std::ifstream list(LYNFACE_SHARED_DIR "/datasets/helen/testset.txt");
  std::string name;
  while (v.size() < max && list >> name) {
    T f;
    if (LoadHelenFace(name, &f) && keep(&f)) v.push_back(std::move(f));
  }
  return v;
}

}  // namespace

#endif

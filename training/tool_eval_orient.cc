// lynface_eval_orient: measures four-direction detection on turned pictures.
//
// Every picture (the sample photos, the HELEN test pictures) is reduced to a
// longer side of at most --max-side pixels and searched upright; those faces
// are the reference. The picture is then turned by 90, 180 and 270 degrees
// and searched with caApp_DetectFaceEye4D: a reference face counts as found
// again when a reported face's centre lies within a tenth of the reference
// width of the reference centre (mapped into the turned picture), one to one;
// its angle is right when it is the turn that brings the picture back
// upright (270 for a picture turned by 90, 180 for 180, 90 for 270). Shares
// are reported per turn and per reference face width. Times: milliseconds
// per picture of caApp_DetectFace4D for each single direction (faces only),
// and of the whole four-direction search with eyes. Mouths (detail 512): the
// anchors found upright are looked for again, within a tenth of the face
// width, by caApp_DetectFace4D in the direction that stands the turned
// picture upright.
//
//   lynface_eval_orient [--sets samples,helen-test] [--limit N] [--max-side N]
//                       [--datasets DIR] [--skip-if-missing] [--misses]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/tracking.h"
#include "training/common/datasets.h"
#include "training/common/tool_options.h"
#include "training/common/windows.h"

using namespace lynface_train;

namespace {

struct Args {
  DataOptions data{"samples,helen-test"};  // --datasets, --sets, --skip-if-missing
  int limit = 0;
  int maxSide = 640;
  bool misses = false;  // print every reference face not found again
};

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Centre {
  double x, y, w;
};

// Where a point of the upright W x H picture lands in the copy turned by
// `turn` (the turns of ipf_RotateImg).
Centre Forward(const Centre& c, int W, int H, int turn) {
  switch (turn) {
    case 90: return {c.y, W - 1 - c.x, c.w};
    case 270: return {H - 1 - c.y, c.x, c.w};
    case 180: return {W - 1 - c.x, H - 1 - c.y, c.w};
    default: return c;
  }
}

int ExpectedAngle(int turn) { return turn == 90 ? 270 : turn == 270 ? 90 : turn; }

const char* SizeBin(double w) { return w < 60 ? "< 60" : w < 120 ? "60-119" : ">= 120"; }

struct Tally {
  int faces = 0, found = 0, rightAngle = 0;
};

int DirOfTurn(int turn) { return turn == 90 ? 3 : turn == 270 ? 2 : turn == 180 ? 4 : 1; }

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto val = [&] { return OptionValue(argc, argv, &i); };
    if (ParseDataOption(k, val, &a.data, kDatasetsOption | kSetsOption | kSkipOption)) continue;
    if (k == "--limit") a.limit = std::atoi(val().c_str());
    else if (k == "--max-side") a.maxSide = std::atoi(val().c_str());
    else if (k == "--misses") a.misses = true;
    else {
      std::fprintf(stderr,
                   "usage: lynface_eval_orient [--sets samples,helen-test] [--limit N] "
                   "[--max-side N] [--datasets DIR] [--skip-if-missing]\n");
      return 2;
    }
  }
  // Pictures per set.
  std::vector<std::pair<std::string, std::vector<std::string>>> sets;
  if (a.data.sets.find("samples") != std::string::npos) {
    std::vector<std::string> p;
    std::error_code ec;
    const std::string dir = a.data.datasets + "/samples/pictures";
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file()) p.push_back(e.path().string());
    std::sort(p.begin(), p.end());
    sets.push_back({"samples", p});
  }
  if (a.data.sets.find("helen-test") != std::string::npos) {
    std::vector<std::string> p;
    for (const PictureFaces& pf : LoadHelen(a.data.datasets, "test")) p.push_back(pf.path);
    sets.push_back({"helen-test", p});
  }
  size_t total = 0;
  for (auto& s : sets) {
    if (a.limit > 0 && (int)s.second.size() > a.limit) s.second.resize(a.limit);
    total += s.second.size();
  }
  if (total == 0) {
    std::fprintf(stderr, "lynface_eval_orient: no pictures under %s\n", a.data.datasets.c_str());
    return a.data.skip_if_missing ? 77 : 1;
  }

  FaceEngineInfo rec;
  std::memset(&rec, 0, sizeof rec);
  caIF_FaceEngineInit(&rec, 1, 3, 20, 1);
  std::printf("| set | turn | reference faces | found again | right angle |\n|---|---|---|---|---|\n");
  std::map<std::string, std::map<std::string, Tally>> bySize;  // set -> size bin
  for (const auto& [name, paths] : sets) {
    std::map<int, Tally> byTurn;
    // Mouths: faces with a mouth anchor upright; found again in the turned
    // picture by caApp_DetectFace4D in the direction that stands it upright
    // (detail 512), the anchor within a tenth of the face width.
    std::map<int, std::pair<int, int>> mouths;  // turn -> (reference mouths, found again)
    double dirMs[5] = {0, 0, 0, 0, 0}, allMs = 0;
    int pictures = 0;
    for (const std::string& path : paths) {
      Gray g;
      if (!LoadGray(path, &g)) continue;
      int W = g.w, H = g.h;
      std::vector<uint8_t> pic = g.px;
      if (std::max(W, H) > a.maxSide) {
        const double s = (double)a.maxSide / std::max(W, H);
        const int w2 = std::max(1, (int)(W * s)), h2 = std::max(1, (int)(H * s));
        std::vector<uint8_t> small((size_t)w2 * h2);
        ResizeLevel(g.px.data(), W, H, small.data(), w2, h2);
        pic.swap(small);
        W = w2;
        H = h2;
      }
      ++pictures;
      caIF_FaceEngineReInit(&rec);
      caIF_RunFaceDetection(pic.data(), W, H, &rec, 0);
      std::vector<Centre> ref;
      for (int i = 0; i < rec.nFaceNum; ++i) {
        const caFaceROI& b = rec.prcFace[i];
        ref.push_back({b.x + b.width / 2.0, b.y + b.height / 2.0, (double)b.width});
      }
      // Single directions on the upright picture: the cost of each turn.
      std::vector<uint8_t> work((size_t)W * H);
      for (int dir = 1; dir <= 4; ++dir) {
        caIF_FaceEngineReInit(&rec);
        const auto t0 = std::chrono::steady_clock::now();
        caApp_DetectFace4D(pic.data(), W, H, &rec, work.data(), dir, 1);
        dirMs[dir] += Ms(t0, std::chrono::steady_clock::now());
      }
      caIF_FaceEngineReInit(&rec);
      caApp_DetectFace4D(pic.data(), W, H, &rec, work.data(), 1, 512);
      std::vector<Centre> refMouth;  // anchor, face width
      for (int i = 0; i < rec.nFaceNum; ++i)
        if (rec.prcMouth[i].width > 0)
          refMouth.push_back({(double)rec.pptMouth[i].x, (double)rec.pptMouth[i].y,
                              (double)rec.prcFace[i].width});
      for (int turn : {0, 90, 180, 270}) {
        std::vector<uint8_t> t = pic;
        if (turn) ipf_RotateImg(pic.data(), W, H, turn, t.data());
        const bool side = turn == 90 || turn == 270;
        const int tw = side ? H : W, th = side ? W : H;
        const auto t0 = std::chrono::steady_clock::now();
        const int n = caApp_DetectFaceEye4D(t.data(), tw, th, &rec, 1);
        if (turn == 0) allMs += Ms(t0, std::chrono::steady_clock::now());
        std::vector<char> used((size_t)std::max(n, 0), 0);
        std::vector<Centre> found;
        {
          // Same turned picture, the single direction that stands it upright.
          FaceEngineInfo m;
          std::memset(&m, 0, sizeof m);
          caIF_FaceEngineInit(&m, 1, 3, 20, 1);
          std::vector<uint8_t> w2(t.size());
          caApp_DetectFace4D(t.data(), tw, th, &m, w2.data(), DirOfTurn(turn), 512);
          for (int i = 0; i < m.nFaceNum; ++i)
            if (m.prcMouth[i].width > 0)
              found.push_back({(double)m.pptMouth[i].x, (double)m.pptMouth[i].y, 0});
          caIF_FaceEngineRelease(&m);
        }
        for (const Centre& r0 : refMouth) {
          const Centre r = Forward(r0, W, H, turn);
          ++mouths[turn].first;
          for (const Centre& f : found)
            if (std::hypot(f.x - r.x, f.y - r.y) <= 0.1 * r.w) {
              ++mouths[turn].second;
              break;
            }
        }
        for (const Centre& c0 : ref) {
          const Centre c = Forward(c0, W, H, turn);
          Tally& tt = byTurn[turn];
          Tally* ts = turn ? &bySize[name][SizeBin(c.w)] : nullptr;
          ++tt.faces;
          if (ts) ++ts->faces;
          int best = -1;
          double bestD = 0.1 * c.w;
          for (int i = 0; i < n; ++i) {
            if (used[i]) continue;
            const caFaceROI& b = rec.prcFace[i];
            const double d = std::hypot(b.x + b.width / 2.0 - c.x, b.y + b.height / 2.0 - c.y);
            if (d <= bestD) {
              bestD = d;
              best = i;
            }
          }
          if (best < 0) {
            if (a.misses) {
              // The nearest reported face, to tell a lost face from one taken
              // over by a face found at another angle.
              int near = -1;
              double nd = 1e9;
              for (int i = 0; i < n; ++i) {
                const caFaceROI& b = rec.prcFace[i];
                const double d = std::hypot(b.x + b.width / 2.0 - c.x, b.y + b.height / 2.0 - c.y);
                if (d < nd) {
                  nd = d;
                  near = i;
                }
              }
              std::fprintf(stderr, "miss %s turn %d width %.0f: nearest %s\n", path.c_str(), turn,
                           c.w,
                           near < 0 ? "none"
                                    : (std::to_string(nd / c.w) + " widths away, angle " +
                                       std::to_string(rec.pnAngle[near]) + ", width " +
                                       std::to_string(rec.prcFace[near].width))
                                          .c_str());
            }
            continue;
          }
          used[best] = 1;
          ++tt.found;
          if (ts) ++ts->found;
          if (rec.pnAngle[best] == ExpectedAngle(turn)) {
            ++tt.rightAngle;
            if (ts) ++ts->rightAngle;
          }
        }
      }
    }
    for (const auto& [turn, t] : byTurn)
      std::printf("| %s | %d | %d | %.1f%% | %.1f%% |\n", name.c_str(), turn, t.faces,
                  t.faces ? 100.0 * t.found / t.faces : 0.0,
                  t.found ? 100.0 * t.rightAngle / t.found : 0.0);
    for (const auto& [turn, m] : mouths)
      std::fprintf(stderr, "%s: turn %d: mouths found again %d of %d (%.1f%%)\n", name.c_str(),
                   turn, m.second, m.first, m.first ? 100.0 * m.second / m.first : 0.0);
    if (pictures > 0)
      std::fprintf(stderr,
                   "%s: %d pictures; ms per picture: upright %.1f, 90 %.1f, 270 %.1f, 180 %.1f "
                   "(faces only); all four with eyes %.1f\n",
                   name.c_str(), pictures, dirMs[1] / pictures, dirMs[2] / pictures,
                   dirMs[3] / pictures, dirMs[4] / pictures, allMs / pictures);
  }
  std::printf("\n| set | reference face width | faces (three turns) | found again | right angle |\n"
              "|---|---|---|---|---|\n");
  for (const auto& [name, bins] : bySize)
    for (const auto& [bin, t] : bins)
      std::printf("| %s | %s | %d | %.1f%% | %.1f%% |\n", name.c_str(), bin.c_str(), t.faces,
                  t.faces ? 100.0 * t.found / t.faces : 0.0,
                  t.found ? 100.0 * t.rightAngle / t.found : 0.0);
  caIF_FaceEngineRelease(&rec);
  return 0;
}

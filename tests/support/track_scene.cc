/*
 * Draws synthetic frames and finds the faces in them again through fixed brightness bands.
 * Background, skin and eye dots use separate value ranges, so the face search can flood-fill
 * bright pixels and the eye check can average dark ones without any training data. The drawing
 * constants and the search thresholds therefore have to change together. Real pictures can also be
 * loaded and blended into a frame.
 */
#include "support/track_scene.h"

#include <cmath>
#include <vector>

#include "track/track_partial.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace lftest {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Must stay within the 10..27 band of the eye searches and below the background's minimum of 30.
constexpr int kEyeValue = 20;
}  // namespace

std::vector<uint8_t> DrawScene(int W, int H, const std::vector<DrawnFace>& faces) {
  std::vector<uint8_t> p((size_t)W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      p[(size_t)y * W + x] =
          (uint8_t)(100 + 40 * std::sin(x / 9.0 + y / 13.0) + 30 * std::cos(y / 7.0 - x / 17.0));
  for (const DrawnFace& f : faces) {
    const double a = f.angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    // A square of this half size holds the ellipse at every angle, provided ry > rx.
    const double r = f.ry + 2;
    for (int y = (int)(f.cy - r); y <= (int)(f.cy + r); ++y)
      for (int x = (int)(f.cx - r); x <= (int)(f.cx + r); ++x) {
        if (x < 0 || y < 0 || x >= W || y >= H) continue;
        // Offset in the face's own frame (undo the clockwise turn).
        const double u = (x - f.cx) * c + (y - f.cy) * s;
        const double v = -(x - f.cx) * s + (y - f.cy) * c;
        const double e = (u * u) / (f.rx * f.rx) + (v * v) / (f.ry * f.ry);
        if (e > 1) continue;
        // The result runs from 200 at the rim to at most 250, so it reaches the search threshold
        // everywhere and cannot wrap in a byte.
        uint8_t val = (uint8_t)(205 + 40 * (1 - e) + 5 * std::sin(u / 3.0));
        const double er = f.rx / 5;
        for (double side : {-1.0, 1.0}) {
          const double du = u - side * 0.45 * f.rx, dv = v + 0.3 * f.ry;
          if (du * du + dv * dv <= er * er) val = kEyeValue;
        }
        p[(size_t)y * W + x] = val;
      }
  }
  return p;
}

caFaceROI TruthBox(const DrawnFace& f) {
  const double a = f.angle * kPi / 180, c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  // Half extents of a turned ellipse. With rx 27 and ry 39, 90 degrees swaps them to 39 and 27,
  // while 45 degrees gives 33.5 both ways: a square box, which the face search rejects.
  const double hw = std::sqrt(f.rx * f.rx * c * c + f.ry * f.ry * s * s);
  const double hh = std::sqrt(f.rx * f.rx * s * s + f.ry * f.ry * c * c);
  return {(int)(f.cx - hw), (int)(f.cy - hh), (int)(2 * hw), (int)(2 * hh)};
}

bool Covers(const DrawnFace& f, int x, int y) {
  const caFaceROI b = TruthBox(f);
  return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

int FakeFaceDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int) {
  info->nFaceNum = 0;
  std::vector<uint8_t> seen((size_t)W * H, 0);
  std::vector<int> stack;
  for (int start = 0; start < W * H; ++start) {
    if (seen[start] || plane[start] < 200) continue;
    int x0 = W, y0 = H, x1 = -1, y1 = -1, n = 0;
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % W, y = p / W;
      ++n;
      x0 = std::min(x0, x); x1 = std::max(x1, x);
      y0 = std::min(y0, y); y1 = std::max(y1, y);
      const int nb[4] = {p - 1, p + 1, p - W, p + W};
      // Checked before a neighbour is read, so the fill neither leaves the plane nor wraps from
      // one row's end to the next row.
      const bool ok[4] = {x > 0, x < W - 1, y > 0, y < H - 1};
      for (int k = 0; k < 4; ++k)
        if (ok[k] && !seen[nb[k]] && plane[nb[k]] >= 200) {
          // Marked when pushed rather than when popped, so no pixel enters the stack twice.
          seen[nb[k]] = 1;
          stack.push_back(nb[k]);
        }
    }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // A box 40 wide must be at least 50 high. Once nMaxFace is reached, later blobs in scan order
    // are dropped.
    if (n < 80 || h < 1.25 * w || info->nFaceNum >= info->nMaxFace) continue;
    const int i = info->nFaceNum++;
    info->prcFace[i] = {x0, y0, w, h};
    info->pnConfidence[i] = 100 + i;
  }
  return 1;
}

int FakeEyeCheck(int, unsigned char* frame, int, int, int width, int height, int, int, int, int,
                 SMyPoint2* leftEye, SMyPoint2* rightEye, int*, int*, int, int) {
  long sx[2] = {0, 0}, sy[2] = {0, 0}, n[2] = {0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = frame[(size_t)y * width + x];
      if (v < 10 || v > 27) continue;
      const int side = x < width / 2 ? 0 : 1;
      sx[side] += x; sy[side] += y; ++n[side];
    }
  int found = 0;
  SMyPoint2* out[2] = {leftEye, rightEye};
  for (int side = 0; side < 2; ++side) {
    // A side with too few dot pixels reports (0, 0), unlike FakeEyeFind, which leaves its outputs
    // alone.
    out[side]->x = out[side]->y = 0;
    if (n[side] < 3) continue;
    out[side]->x = (int)(sx[side] / n[side]);
    out[side]->y = (int)(sy[side] / n[side]);
    if (out[side]->x > 0) ++found;
  }
  return found;
}

// The pixels are copied so that the decoder's buffer can be freed here. Use w and h only when the
// result is not empty.
std::vector<uint8_t> LoadGrayPicture(const std::string& path, int* w, int* h) {
  int n = 0;
  unsigned char* px = stbi_load(path.c_str(), w, h, &n, 1);
  if (!px) return {};
  std::vector<uint8_t> out(px, px + (size_t)*w * *h);
  stbi_image_free(px);
  return out;
}

void PastePicture(std::vector<uint8_t>* frame, int W, int H, const std::vector<uint8_t>& pic,
                  int w, int h, double cx, double cy, double side) {
  // The width sets the scale for both axes, so a picture that is not square keeps its proportions;
  // rows past its end leave the frame unchanged.
  const double half = side / 2, scale = w / side;
  for (int y = (int)(cy - half); y < (int)(cy + half); ++y)
    for (int x = (int)(cx - half); x < (int)(cx + half); ++x) {
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      const double u = (x - cx) / (0.48 * side), v = (y - cy) / (0.5 * side);
      const double r = std::sqrt(u * u + v * v);
      if (r >= 1) continue;
      const int sx = (int)((x - cx + half) * scale), sy = (int)((y - cy + half) * scale);
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      // Full picture up to r = 0.85, then a linear fade: at r = 0.94 the weight is 0.4 and the
      // frame supplies the other 0.6.
      const double k = r < 0.85 ? 1.0 : (1 - r) / 0.15;
      uint8_t& d = (*frame)[(size_t)y * W + x];
      d = (uint8_t)(k * pic[(size_t)sy * w + sx] + (1 - k) * d);
    }
}

FakeDetectors::FakeDetectors() { track_SetDetectors(FakeFaceDetect, FakeEyeCheck); }
// Passes null instead of restoring earlier detectors, so the lifetimes of such objects should not
// overlap.
FakeDetectors::~FakeDetectors() { track_SetDetectors(nullptr, nullptr); }

}  // namespace lftest

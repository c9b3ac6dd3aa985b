// Overlay marks on 24-bit (blue-first) images for visual checks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "lynface/imaging.h"

namespace {

struct Bgr {
  unsigned char b, g, r;
};
constexpr Bgr kYellow{0, 255, 255};
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kMagenta{255, 0, 255};

// Marks are meant to lie inside the image; the part outside is clipped first
// so that a mark near the edge cannot write past the buffer, and a far-off
// one costs nothing (coordinates are widened: left + 2 may not fit an int).
void Fill(unsigned char* img, int w, int h, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
          Bgr c) {
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, static_cast<int64_t>(w) - 1);
  y1 = std::min<int64_t>(y1, static_cast<int64_t>(h) - 1);
  for (int64_t y = y0; y <= y1; ++y)
    for (int64_t x = x0; x <= x1; ++x) {
      unsigned char* p = img + (static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
}

// Frame three pixels thick, drawn inside the rectangle's edges.
void Frame(unsigned char* img, int w, int h, const SMyRect2& r, Bgr c) {
  const int64_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
  Fill(img, w, h, l, t, l + 2, b, c);
  Fill(img, w, h, rt - 2, t, rt, b, c);
  Fill(img, w, h, l, t, rt, t + 2, c);
  Fill(img, w, h, l, b - 2, rt, b, c);
}

}  // namespace

extern "C" {

void DrawRoiForFace(int count, unsigned char* bgr, int width, int height, const SMyRect2* rects) {
  if (!bgr || !rects) return;
  for (int i = 0; i < count; ++i) Frame(bgr, width, height, rects[i], kYellow);
}

void DrawRoiForFaceRed(unsigned char* bgr, int width, int height, SMyRect2 rect) {
  if (!bgr) return;
  Frame(bgr, width, height, rect, kRed);
}

void DrawRoiForEye(unsigned char* bgr, int width, int height, SMyPoint2 leftEye,
                   SMyPoint2 rightEye) {
  if (!bgr) return;
  for (const SMyPoint2& p : {leftEye, rightEye})
    Fill(bgr, width, height, int64_t{p.x} - 2, int64_t{p.y} - 2, int64_t{p.x} + 3, int64_t{p.y} + 3,
         kMagenta);
}

void DrawRoiForMouth(unsigned char* bgr, int width, int height, SMyPoint2 mouth) {
  if (!bgr) return;
  const int64_t x = mouth.x, y = mouth.y;
  Fill(bgr, width, height, x - 5, y, x + 5, y + 2, kMagenta);
  Fill(bgr, width, height, x, y - 5, x + 2, y + 5, kMagenta);
}

}  // extern "C"

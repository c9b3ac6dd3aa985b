// Overlay marks on 24-bit (blue-first) images for visual checks.
#include <cstddef>
#include <initializer_list>

#include "lynface/imaging.h"

namespace {

struct Bgr {
  unsigned char b, g, r;
};
constexpr Bgr kYellow{0, 255, 255};
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kMagenta{255, 0, 255};

// Marks are meant to lie inside the image; pixels outside are skipped so that
// a mark near the edge cannot write past the buffer.
void Put(unsigned char* img, int w, int h, int x, int y, Bgr c) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  unsigned char* p = img + (static_cast<size_t>(y) * w + x) * 3;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

void Fill(unsigned char* img, int w, int h, int x0, int y0, int x1, int y1, Bgr c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) Put(img, w, h, x, y, c);
}

// Frame three pixels thick, drawn inside the rectangle's edges.
void Frame(unsigned char* img, int w, int h, const SMyRect2& r, Bgr c) {
  Fill(img, w, h, r.left, r.top, r.left + 2, r.bottom, c);
  Fill(img, w, h, r.right - 2, r.top, r.right, r.bottom, c);
  Fill(img, w, h, r.left, r.top, r.right, r.top + 2, c);
  Fill(img, w, h, r.left, r.bottom - 2, r.right, r.bottom, c);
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
    Fill(bgr, width, height, p.x - 2, p.y - 2, p.x + 3, p.y + 3, kMagenta);
}

void DrawRoiForMouth(unsigned char* bgr, int width, int height, SMyPoint2 mouth) {
  if (!bgr) return;
  Fill(bgr, width, height, mouth.x - 5, mouth.y, mouth.x + 5, mouth.y + 2, kMagenta);
  Fill(bgr, width, height, mouth.x, mouth.y - 5, mouth.x + 2, mouth.y + 5, kMagenta);
}

}  // extern "C"

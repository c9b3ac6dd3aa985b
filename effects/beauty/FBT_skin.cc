// Skin test on frame chroma and the widening of face boxes over skin.
#include <algorithm>
#include <cstdint>

#include "effects/beauty/FBT_beauty.h"

int FBT_IsSkin(const unsigned char* frame, int p, int W, int H, int pixelFormat) {
  int cb, cr;
  switch (pixelFormat) {
    case 16:
    case 32: {
      // A frame of an odd pixel count ends with a lone pixel and no pair of
      // its own: it shares the chroma of the last whole pair.
      const int64_t pairs = (static_cast<int64_t>(W) * H) >> 1;
      if (pairs < 1) return 0;
      const int64_t k = std::min<int64_t>(p >> 1, pairs - 1);
      cb = frame[4 * k + (pixelFormat == 16 ? 1 : 3)];
      cr = frame[4 * k + (pixelFormat == 16 ? 3 : 1)];
      break;
    }
    case 512:
    case 768: {
      // The chroma plane has H / 2 rows of W / 2 pairs: the last row and
      // column of an odd-sized frame take the chroma of the block before.
      if (W < 2 || H < 2) return 0;
      int y = p / W, x = p - y * W;
      const int cx = std::min(x >> 1, W / 2 - 1), cy = std::min(y >> 1, H / 2 - 1);
      const unsigned char* c =
          frame + static_cast<int64_t>(W) * H + 2 * (cx + static_cast<int64_t>(cy) * (W / 2));
      cb = pixelFormat == 512 ? c[0] : c[1];
      cr = pixelFormat == 512 ? c[1] : c[0];
      break;
    }
    default:
      return 0;
  }
  return (cr >= 133 && cr <= 173 && cb >= 77 && cb <= 127) ? 1 : 0;
}

namespace {

enum Dir { kUp, kRight, kLeft, kDown };

// Boxes handed in by callers may lie partly outside the frame; a sample that
// falls outside it counts as not skin instead of being read.
int SkinAt(const unsigned char* frame, int64_t p, int W, int H, int fmt) {
  if (p < 0 || p >= static_cast<int64_t>(W) * H) return 0;
  return FBT_IsSkin(frame, static_cast<int>(p), W, H, fmt);
}

// Extension (multiple of 10) of skin beyond one edge of the enlarged box
// (x, y, w, h); limit is the unenlarged face width.
int ScanEdge(Dir dir, int x, int y, int w, int h, int limit, const unsigned char* frame, int W,
             int H, int fmt) {
  const int64_t W64 = W;
  const int q = h / 4;
  auto samples = [&](int e, int64_t s[5]) {
    switch (dir) {
      case kUp:
      case kDown: {
        int64_t row = dir == kUp ? y - e : y + h - 1 + e;
        s[0] = row * W64 + x;
        s[1] = s[0] + w / 4;
        s[2] = s[0] + w / 2;
        s[3] = s[0] + 3 * w / 4;
        s[4] = s[0] + w - 1;
        break;
      }
      case kRight:
      case kLeft: {
        int64_t col = dir == kRight ? x + w - 1 + e : x - e;
        s[0] = y * W64 + col;
        s[1] = s[0] + q * W64;
        s[2] = s[0] + 2 * q * W64;
        s[3] = s[0] + 3 * q * W64;
        s[4] = s[0] + 4 * q * W64 - 1;
        break;
      }
    }
  };
  auto can_advance = [&](int e) {
    int ne = e + 10;
    if (ne > limit) return false;
    switch (dir) {
      case kUp: return y * W64 + x - ne * W64 >= 0;
      case kRight: return static_cast<int64_t>(x) + w + ne <= W;
      case kLeft: return x - ne >= 0;
      case kDown: return (static_cast<int64_t>(y) + h - 1 + ne) * W64 + x < W64 * H;
    }
    return false;
  };
  int e = 0;
  int a = 0, f1 = 0, f2 = 0, f3 = 0;
  for (;;) {
    int64_t s[5] = {-1, -1, -1, -1, -1};
    samples(e, s);
    bool advance = true;
    if (a == 0 && SkinAt(frame, s[0], W, H, fmt)) {
    } else if (f1 == 0 && SkinAt(frame, s[1], W, H, fmt)) {
      a = 1;
    } else if (f2 == 0 && SkinAt(frame, s[2], W, H, fmt)) {
      f1 = 1;
    } else if (f3 == 0 && SkinAt(frame, s[3], W, H, fmt)) {
      f2 = 1;
    } else if (SkinAt(frame, s[4], W, H, fmt)) {
      f3 = 1;
    } else {
      advance = false;  // the last step outward, then stop
    }
    if (!can_advance(e)) break;
    e += 10;
    if (!advance) break;
  }
  return e;
}

void WidenBox(caFaceROI* b, int W, int H, const unsigned char* frame, int fmt) {
  const int w0 = b->width;
  const int d = w0 / 5;
  int x = b->x - d, y = b->y - d, w = w0 + 2 * d, h = b->height + 2 * d;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + w >= W) w = W - 1 - x;
  if (y + h >= H) h = H - 1 - y;
  const int U = ScanEdge(kUp, x, y, w, h, w0, frame, W, H, fmt);
  const int R = ScanEdge(kRight, x, y, w, h, w0, frame, W, H, fmt);
  const int L = ScanEdge(kLeft, x, y, w, h, w0, frame, W, H, fmt);
  const int D = ScanEdge(kDown, x, y, w, h, w0, frame, W, H, fmt);
  int nx = std::max(0, x - L), ny = std::max(0, y - U);
  int nw = w + L + R, nh = h + U + D;
  if (nx + nw >= W - 10) nw = W - 1 - nx;
  if (ny + nh >= H - 10) nh = H - 1 - ny;
  b->x = nx;
  b->y = ny;
  b->width = nw;
  b->height = nh;
}

}  // namespace

void FBT_GetMoreWideFaceRange(caFaceROI* boxes, int count, int H, int W, int coverage,
                              const unsigned char* frame, int pixelFormat) {
  if (!boxes || count <= 0) return;
  if (coverage == FBT_FILTER_COVERAGE) {
    for (int i = 0; i < count; ++i) WidenBox(&boxes[i], W, H, frame, pixelFormat);
  } else if (coverage == FBT_FILTER_COVERAGE_FRAME) {
    boxes[0] = caFaceROI{0, 0, W, H};
  }
}

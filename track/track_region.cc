// Block-matching region tracer: a diamond search over integer displacements
// that minimises the sum of absolute differences with the region's pixels in
// the previous frame.
#include "track/track_region.h"

#include <cstdlib>
#include <cstring>

#include "engine/log.h"
#include "lynface/tracking.h"

void LoadArea(const unsigned char* src, unsigned char* dst, int x, int y, int w, int h,
              int stride) {
  if (h <= 0 || w <= 0) return;
  const unsigned char* s = src + (int64_t)y * stride + x;
  for (int r = 0; r < h; ++r) {
    std::memcpy(dst, s, (size_t)w);
    dst += w;
    s += stride;
  }
}

int SAD_Macroblock(const unsigned char* frame, const unsigned char* block, int w, int h,
                   int stride, int limit) {
  int sum = 0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) sum += std::abs((int)frame[c] - (int)block[c]);
    if (sum > limit) return kTraceCostCap;
    frame += stride;
    block += w > 0 ? w : 0;
  }
  return sum;
}

int RangeInSearchArea(int x, int y, int w, int h, int W, int H, int* minDx, int* maxDx,
                      int* minDy, int* maxDy) {
  if (x + *minDx < 0) *minDx = -x;
  if (y + *minDy < 0) *minDy = -y;
  if (x + *maxDx + w > W) *maxDx = W - x - w;
  if (y + *maxDy + h > H) *maxDy = H - y - h;
  return 0;
}

int BlockVariance(const unsigned char* block, int w, int h) {
  const int64_t n = (int64_t)w * h;
  if (n <= 0) return 0;
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += block[i];
  const int64_t mean = sum / n;
  int64_t dev = 0;
  for (int64_t i = 0; i < n; ++i) dev += std::llabs((int64_t)block[i] - mean);
  return (int)(dev / n);
}

int Obtain_Range(int r, int a, int b, int* minDx, int* maxDx, int* minDy, int* maxDy) {
  *minDx = *minDy = -r;
  *maxDx = *maxDy = r - 1;
  return (a >= -r && a <= r - 1 && b >= -r && b <= r - 1) ? 1 : 0;
}

namespace {

// One step of a search pattern and the index at which the next large pass
// starts when this step wins (the points of the new diamond not yet seen).
struct PatternStep {
  int dx, dy, next;
};

// Both coordinates of the best position while no usable match exists.
constexpr int kEmptyMark = 2000;
// A match is accepted when its SAD is at most this much per block pixel.
constexpr int64_t kAcceptPerPixel = 32;

struct Search {
  const unsigned char* cur;
  const unsigned char* block;
  int x, y, w, h, W;
  int minDx, maxDx, minDy, maxDy;
  int bdx, bdy, bcost, bidx;

  void Examine(int cdx, int cdy, int idx) {
    int cost = kTraceCostCap;
    if (cdx >= minDx && cdx <= maxDx && cdy >= minDy && cdy <= maxDy) {
      cost = SAD_Macroblock(cur + (int64_t)(y + cdy) * W + (x + cdx), block, w, h, W, bcost);
    }
    if (cost < bcost) {
      bdx = cdx; bdy = cdy; bidx = idx; bcost = cost;
    } else if (cost == bcost &&
               std::abs(cdx) + std::abs(cdy) < std::abs(bdx) + std::abs(bdy)) {
      bdx = cdx; bdy = cdy; bidx = idx;
    }
  }
};

}  // namespace

int caIF_TraceRegion(unsigned char* prev, unsigned char* cur, int x, int y, int w, int h,
                     int W, int H, int* dx, int* dy) {
  if (x < 0 || y < 0 || w < 0 || h < 0) return -1;
  // 64-bit throughout: a huge w or h must land in the range test, not wrap
  // around into a small index that passes it.
  const int64_t right = (int64_t)x + w, bottom = (int64_t)y + h;
  const int64_t first = (int64_t)x + (int64_t)W * y;
  const int64_t last = (right - 1) + (int64_t)W * (bottom - 1);
  if (first < 0 || last >= (int64_t)W * H) return -1;
  if (right >= W || bottom >= H) {
    *dx = 0;
    *dy = 0;
    LOGD("caIF_TraceRegion : Return MV Zero Because of left %d, right %d, top %d, bottom %d "
         "with img wd %d, ht %d\n",
         x, (int)right, y, (int)bottom, W, H);
    return -1;
  }

  const PatternStep kLarge[8] = {{0, 2, 6},  {1, 1, 0},   {2, 0, 0},  {1, -1, 2},
                                 {0, -2, 2}, {-1, -1, 4}, {-2, 0, 4}, {-1, 1, 6}};
  const PatternStep kSmall[8] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0},
                                 {0, 0, 0}, {0, 0, 0}, {0, 0, 0},  {0, 0, 0}};

  const size_t n = (size_t)w * (size_t)h;
  unsigned char* block = (unsigned char*)std::calloc(n ? n : 1, 1);
  if (!block) {
    // Same answer as a missing match; nothing else is touched.
    *dx = 0;
    *dy = 0;
    return 0;
  }
  LoadArea(prev, block, x, y, w, h, W);

  Search s{cur, block, x, y, w, h, W, -w, w - 1, -h, h - 1, 0, 0, 0, 0};
  const int range = RangeInSearchArea(x, y, w, h, W, H, &s.minDx, &s.maxDx, &s.minDy, &s.maxDy);
  if (range == 0) {
    const int c0 = SAD_Macroblock(cur + (int64_t)y * W + x, block, w, h, W, kTraceCostCap);
    if (c0 < kTraceCostCap) {
      s.bdx = 0; s.bdy = 0; s.bcost = c0; s.bidx = 0;
    } else {
      s.bdx = kEmptyMark; s.bdy = kEmptyMark; s.bcost = kTraceCostCap; s.bidx = 0;
    }
    int cx = 0, cy = 0, start = 0, count = 8;
    for (;;) {
      for (int k = 0; k < count; ++k) {
        const int idx = (start + k) & 7;
        s.Examine(cx + kLarge[idx].dx, cy + kLarge[idx].dy, idx);
      }
      if (s.bdx == cx && s.bdy == cy) {
        for (int idx = 0; idx < 4; ++idx) s.Examine(cx + kSmall[idx].dx, cy + kSmall[idx].dy, idx);
        break;
      }
      count = (s.bdx != cx && s.bdy != cy) ? 3 : 5;
      start = kLarge[s.bidx].next;
      cx = s.bdx;
      cy = s.bdy;
    }
  }
  std::free(block);

  *dx = 0;
  *dy = 0;
  if (range != 0) return 0;
  if (s.bdx == kEmptyMark && s.bdy == kEmptyMark) return 0;
  if ((int64_t)s.bcost > kAcceptPerPixel * (int64_t)w * h) return 0;
  *dx = s.bdx;
  *dy = s.bdy;
  return 1;
}

int caApp_TraceRegion(unsigned char* prev, unsigned char* cur, int x, int y, int w, int h,
                      int W, int H, int* dx, int* dy) {
  if (!prev) {
    *dx = 0;
    *dy = 0;
    return 0;
  }
  return caIF_TraceRegion(prev, cur, x, y, w, h, W, H, dx, dy);
}

// Glasses check: edge density over the bridge of the nose.
#include <cmath>
#include <cstdlib>

#include "lynface/analysis.h"

namespace {

// Half-width of the accepted angle window: pi/16.
constexpr double kAngleTolerance = 0.1963495;

// atan(num / den) where the quotient may be infinite: the limit +-pi/2 for a
// zero denominator; NaN when both are 0 (no direction, never within a window).
double AtanQuotient(int num, int den) {
  if (den == 0) {
    if (num == 0) return std::nan("");
    return num > 0 ? std::atan(HUGE_VAL) : -std::atan(HUGE_VAL);
  }
  return std::atan(static_cast<double>(num) / static_cast<double>(den));
}

}  // namespace

extern "C" int caIF_HaveGlasses(const unsigned char* plane, int width, int height, int leftX,
                                int leftY, int rightX, int rightY, int edgeThreshold,
                                int ratioThreshold, int useDirection) {
  (void)height;
  const int d = rightX - leftX;
  const int q = d >> 2, s = d >> 1;
  const int cx = (leftX + rightX) >> 1, cy = (leftY + rightY) >> 1;
  // Direction of the eye line's normal: a spectacle bridge's edges run along
  // the eye line, so their gradient points along this normal.
  const double a0 = AtanQuotient(d, leftY - rightY);
  const size_t w = static_cast<size_t>(width);
  int count = 0;
  for (int y = cy - q; y < cy - q + s; ++y) {
    const unsigned char* up = plane + (y - 1) * w;
    const unsigned char* mid = plane + y * w;
    const unsigned char* low = plane + (y + 1) * w;
    for (int x = cx - q; x < cx - q + s; ++x) {
      const int gx = (up[x + 1] - up[x - 1]) + 2 * (mid[x + 1] - mid[x - 1]) +
                     (low[x + 1] - low[x - 1]);
      const int gy = (low[x - 1] - up[x - 1]) + 2 * (low[x] - up[x]) + (low[x + 1] - up[x + 1]);
      const int m = (std::abs(gx) + std::abs(gy)) >> 1;
      if (m < edgeThreshold) continue;
      if (useDirection) {
        // Compared as they come out of the arctangent, without folding modulo
        // pi: an edge of the opposite polarity lands at the other end.
        const double a = AtanQuotient(gy, gx);
        if (!(a >= a0 - kAngleTolerance && a <= a0 + kAngleTolerance)) continue;
      }
      ++count;
    }
  }
  const int score = s >= 1 ? (count << 10) / (s * s) : 0;
  return score >= ratioThreshold ? 1 : 0;
}

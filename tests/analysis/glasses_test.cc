#include <vector>

#include <gtest/gtest.h>

#include "lynface/analysis.h"

namespace {

constexpr int kW = 50, kH = 50;

// Eyes 10 apart around (25, 30): the square is 5 x 5, rows 28..32 and
// columns 23..27, so score = count * 1024 / 25 truncated.
std::vector<unsigned char> Plane(bool (*bright)(int x, int y)) {
  std::vector<unsigned char> p(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) p[y * kW + x] = bright(x, y) ? 100 : 0;
  return p;
}

int Score(const std::vector<unsigned char>& p, int ly, int ry, int edge, int dir) {
  // Largest ratio threshold still giving 1 (0 when nothing counts).
  int lo = -1, hi = 1025;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (caIF_HaveGlasses(p.data(), kW, kH, 20, ly, 30, ry, edge, mid, dir) ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace

TEST(Glasses, UniformSquare) {
  const auto flat = Plane([](int, int) { return false; });
  EXPECT_EQ(caIF_HaveGlasses(flat.data(), kW, kH, 20, 30, 30, 30, 1, 1, 0), 0);
  EXPECT_EQ(Score(flat, 30, 30, 0, 0), 1024);   // every pixel counts
  EXPECT_EQ(Score(flat, 30, 30, 0, 1), 0);      // no direction anywhere: nothing counts
}

TEST(Glasses, EdgesWithAndWithoutDirection) {
  // Rows 30 and 31 of the square straddle the step: gy = +-400, strength 200,
  // ten pixels, score 10240 / 25 = 409.
  const auto down = Plane([](int, int y) { return y >= 31; });
  const auto up = Plane([](int, int y) { return y < 31; });
  const auto vertical = Plane([](int x, int) { return x >= 26; });
  const struct {
    const std::vector<unsigned char>* plane;
    int dir, want;
  } cases[] = {
      {&down, 0, 409}, {&down, 1, 409},     // +pi/2 against +pi/2: counted
      {&up, 0, 409},   {&up, 1, 0},         // -pi/2: the other end of the range
      {&vertical, 0, 409}, {&vertical, 1, 0},  // a = 0, far from pi/2
  };
  for (const auto& c : cases)
    EXPECT_EQ(Score(*c.plane, 30, 30, 200, c.dir), c.want) << "case " << (&c - cases);
  EXPECT_EQ(Score(down, 30, 30, 201, 0), 0);  // strength 200 is below 201
}

TEST(Glasses, DiagonalEdgeFollowsEyeTilt) {
  // x + y >= 55: strength 300 on the diagonals x + y = 54 and 55 (4 + 5
  // pixels of the square), gradient angle pi/4. Eyes tilted so that
  // atan(10 / 8) = 0.896 lies within pi/16 of it; level eyes (pi/2) do not.
  const auto diag = Plane([](int x, int y) { return x + y >= 55; });
  EXPECT_EQ(Score(diag, 34, 26, 200, 0), 9 * 1024 / 25);
  EXPECT_EQ(Score(diag, 34, 26, 200, 1), 9 * 1024 / 25);
  EXPECT_EQ(Score(diag, 30, 30, 200, 1), 0);
}

TEST(Glasses, EmptySquare) {
  const auto flat = Plane([](int, int) { return false; });
  // One pixel apart, or the eyes swapped: no square, score 0.
  EXPECT_EQ(caIF_HaveGlasses(flat.data(), kW, kH, 25, 30, 26, 30, 0, 0, 0), 1);
  EXPECT_EQ(caIF_HaveGlasses(flat.data(), kW, kH, 25, 30, 26, 30, 0, 1, 0), 0);
  EXPECT_EQ(caIF_HaveGlasses(flat.data(), kW, kH, 30, 30, 20, 30, 0, 0, 0), 1);
}

/*
 * Checks functions that turn each 3x3 neighbourhood of an 8-bit plane into a bit code, using
 * hand-derived codes, a separate per-pixel computation and comparisons between variants. In the
 * 9-bit codes a cell's bit is set when nine times its value exceeds the neighbourhood sum; the
 * 8-bit codes compare eight neighbours with the centre. The first tests pin down bit order and
 * border handling, which is where the variants differ. The sweep tests then use the full transform
 * as reference for mirrored strips. The last tests hold each runnable vector body to body 0 and
 * change the CPU mask, which is shared state and has to be put back.
 */
#include "detect/face/mct.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cpu.h"
#include "support/bitexact.h"

namespace {

using Mct16 = void (*)(const unsigned char*, int, int, unsigned short*);
using Lbp8 = void (*)(const unsigned char*, int, int, unsigned char*);

struct Variant16 {
  const char* name;
  Mct16 fn;
  // False means the outer rows keep the caller's values, while the side columns between them still
  // receive codes, except the very first and last of those cells.
  bool writes_border;
};
// Each entry here is run by both the flat-plane and the too-small-plane tests, so a new variant
// needs a correct writes_border value to pass.
const Variant16 kVariants16[] = {
    {"image2MCT_FD_asm", image2MCT_FD_asm, true},
    {"image2MCT_FD_asm_C", image2MCT_FD_asm_C, true},
    {"image2MCT9_1", image2MCT9_1, false},
    {"image2MCT9_1_Zero", image2MCT9_1_Zero, true},
    {"image2MCT9_1_BD", image2MCT9_1_BD, true},
    {"image2MCT9_ND", image2MCT9_ND, false},
};

std::vector<unsigned char> Flat(int w, int h, unsigned char v = 90) {
  return std::vector<unsigned char>(static_cast<size_t>(w) * h, v);
}

// Independent 2-D formulation of one code: order[b] is the (dx, dy) of bit b.
struct Offset {
  int dx, dy;
};
// Row by row, so the centre is bit 4 (16) and the left neighbour bit 3 (8).
const Offset kRaster[9] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
// Around the ring from the top left with the centre last, so the left neighbour is bit 7 (128) and
// the centre bit 8 (256). The LBP check uses just the first eight entries, which leaves the centre
// out.
const Offset kClockwise[9] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1},
                              {0, 1},   {-1, 1}, {-1, 0}, {0, 0}};
// Multiplying by nine instead of dividing the sum keeps the comparison with the mean exact. The
// test is strict, so a flat patch of 90 gives 810 > 810, false for each bit, and code 0. The
// caller must pass an interior (x, y), because neighbours are read without a bounds check.
int Code2D(const std::vector<unsigned char>& p, int w, int x, int y, const Offset* order) {
  int s = 0;
  for (int b = 0; b < 9; ++b) s += p[(y + order[b].dy) * w + x + order[b].dx];
  int code = 0;
  for (int b = 0; b < 9; ++b)
    if (9 * p[(y + order[b].dy) * w + x + order[b].dx] > s) code |= 1 << b;
  return code;
}
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

TEST(Mct, FlatPlaneGivesZeroEverywhereWritten) {
  const int w = 7, h = 5;
  auto img = Flat(w, h);
  for (const auto& v : kVariants16) {
    // 0xBEEF lies above the largest possible code, so an untouched cell can't be mistaken for a
    // written one.
    std::vector<unsigned short> out(w * h, 0xBEEF);
    v.fn(img.data(), w, h, out.data());
    for (int i = 0; i < w * h; ++i) {
      // Borderless variants write one unbroken run from index w + 1 to w * (h - 1) - 2. For 7x5
      // that is 8 to 26, so indices 0 to 7 and 27 to 34 must keep the marker.
      const bool border_left_alone = !v.writes_border && (i < w || i >= w * (h - 1) ||
                                                          i == w || i == w * (h - 1) - 1);
      EXPECT_EQ(out[i], border_left_alone ? 0xBEEF : 0) << v.name << " index " << i;
    }
  }
  const Lbp8 lbps[] = {image2LBP8_1, image2LBP8_1_gc};
  for (Lbp8 fn : lbps) {
    std::vector<unsigned char> out(w * h, 0);
    fn(img.data(), w, h, out.data());
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(out[i], 0) << i;
  }
}

TEST(Mct, SingleBrightPixelSetsTheBitOfItsPlaceInEachNeighbour) {
  const int w = 9, h = 8, x = 4, y = 3;
  auto img = Flat(w, h, 50);
  // Any patch holding this pixel sums to 8 * 50 + 200 = 600. Then 9 * 200 = 1800 passes and 9 * 50
  // = 450 doesn't, so exactly one bit is set.
  img[y * w + x] = 200;
  std::vector<unsigned short> fd(w * h), cw(w * h), nd(w * h);
  image2MCT_FD_asm(img.data(), w, h, fd.data());
  image2MCT9_1(img.data(), w, h, cw.data());
  image2MCT9_ND(img.data(), w, h, nd.data());
  struct Case {
    int px, py, raster, clockwise;
  };
  // The position is relative to the pixel being coded: (x - 1, y - 1) sees the bright pixel at its
  // bottom right, which is raster bit 8 (256) but clockwise bit 4 (16). The last entry is two
  // columns away and must see nothing.
  const Case cases[] = {
      {x, y, 16, 256},          {x - 1, y - 1, 256, 16}, {x + 1, y + 1, 1, 1},
      {x + 1, y, 8, 128},       {x - 1, y, 32, 8},       {x, y - 1, 128, 32},
      {x, y + 1, 2, 2},         {x - 1, y + 1, 4, 4},    {x + 1, y - 1, 64, 64},
      {x + 2, y, 0, 0},
  };
  for (const auto& c : cases) {
    const int i = c.py * w + c.px;
    EXPECT_EQ(fd[i], c.raster) << c.px << "," << c.py;
    EXPECT_EQ(nd[i], c.raster) << c.px << "," << c.py;
    EXPECT_EQ(cw[i], c.clockwise) << c.px << "," << c.py;
  }
  std::vector<unsigned char> lbp(w * h);
  image2LBP8_1(img.data(), w, h, lbp.data());
  EXPECT_EQ(lbp[y * w + x], 0);              // nothing brighter than the centre
  EXPECT_EQ(lbp[(y - 1) * w + x - 1], 16);   // BR
  EXPECT_EQ(lbp[y * w + x + 1], 128);        // L
  EXPECT_EQ(lbp[(y + 1) * w + x], 2);        // T
}

TEST(Mct, ColumnZeroSeesThePreviousRowEndUnlessTheBorderIsRewritten) {
  // A bright pixel at the end of row 1 is the left neighbour (in the long
  // row) of the first pixel of row 2.
  const int w = 6, h = 5;
  auto img = Flat(w, h, 40);
  // Index 11, directly before index 12, where row 2 starts.
  img[1 * w + (w - 1)] = 250;
  std::vector<unsigned short> nd(w * h), cw(w * h), fd(w * h), zero(w * h);
  image2MCT9_ND(img.data(), w, h, nd.data());
  image2MCT9_1(img.data(), w, h, cw.data());
  image2MCT_FD_asm(img.data(), w, h, fd.data());
  image2MCT9_1_Zero(img.data(), w, h, zero.data());
  EXPECT_EQ(nd[2 * w], 8);     // L in raster order
  EXPECT_EQ(cw[2 * w], 128);   // L in clockwise order
  // Here column 0 is a copy of column 1, so the wrapped neighbour leaves no trace.
  EXPECT_EQ(fd[2 * w], fd[2 * w + 1]);
  EXPECT_EQ(zero[2 * w], 0);
}

TEST(Mct, SmallestPlaneHasOneInteriorCode) {
  // The sum is 790, so only 200, 220 and 90 pass. That gives 2 + 32 + 256 = 290 in raster order
  // and 2 + 8 + 16 = 26 clockwise.
  const unsigned char img[9] = {10, 200, 30, 40, 50, 220, 70, 80, 90};
  std::vector<unsigned short> fd(9), zero(9, 7);
  image2MCT_FD_asm(img, 3, 3, fd.data());
  image2MCT9_1_Zero(img, 3, 3, zero.data());
  const std::vector<unsigned char> v(img, img + 9);
  const int raster = Code2D(v, 3, 1, 1, kRaster);
  const int clockwise = Code2D(v, 3, 1, 1, kClockwise);
  // With a zero code, an output that was never written would pass the loop below.
  ASSERT_NE(raster, 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(fd[i], raster) << i;
    EXPECT_EQ(zero[i], i == 4 ? clockwise : 0) << i;
  }
}

TEST(Mct, TooSmallPlanesAreLeftAlone) {
  const unsigned char img[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Each size has a side below 3, hence no interior, and at most 8 cells, so the arrays are large
  // enough for all of them.
  const int sizes[][2] = {{2, 4}, {4, 2}, {1, 8}, {8, 1}, {0, 0}};
  for (const auto& s : sizes) {
    for (const auto& v : kVariants16) {
      unsigned short out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
      v.fn(img, s[0], s[1], out);
      for (unsigned short c : out) EXPECT_EQ(c, 9) << v.name << " " << s[0] << "x" << s[1];
    }
  }
}

// Random planes against the 2-D formulation: interior codes in both orders,
// the replicated border, the zero border, and the 510 ceiling.
TEST(Mct, RandomPlanesMatchTheNeighbourhoodDefinition) {
  const int sizes[][2] = {{3, 3}, {4, 7}, {17, 5}, {31, 12}, {64, 9}};
  uint32_t seed = 1;
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    std::vector<unsigned char> img(w * h);
    lftest::FillRandom(img.data(), img.size(), seed++);
    // Quantise half the planes so that ties (9p == S) occur often.
    if (seed % 2) for (auto& b : img) b &= 0xC0;
    // Starting bd at 1 exposes a border cell that is skipped instead of zeroed.
    std::vector<unsigned short> fd(w * h), cw(w * h), zero(w * h), bd(w * h, 1);
    image2MCT_FD_asm(img.data(), w, h, fd.data());
    image2MCT9_1(img.data(), w, h, cw.data());
    image2MCT9_1_Zero(img.data(), w, h, zero.data());
    image2MCT9_1_BD(img.data(), w, h, bd.data());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        // Clamping maps a border cell to its nearest interior cell, so corner (0, 0) must carry
        // the code of (1, 1).
        EXPECT_EQ(fd[i], Code2D(img, w, Clamp(x, 1, w - 2), Clamp(y, 1, h - 2), kRaster))
            << w << "x" << h << " at " << x << "," << y;
        // Nine values can't all exceed their own mean, so 511 is impossible and 510, with just bit
        // 0 clear, is the maximum.
        EXPECT_LE(fd[i], 510);
        // Outside the interior, cw holds either wrapped codes or untouched cells, which the 2-D
        // formula doesn't describe.
        if (!border) {
          EXPECT_EQ(cw[i], Code2D(img, w, x, y, kClockwise)) << x << "," << y;
        }
        EXPECT_EQ(zero[i], border ? 0 : cw[i]) << x << "," << y;
      }
    EXPECT_TRUE(lftest::SameBytes(zero.data(), bd.data(), zero.size() * 2));
  }
}

TEST(Mct, LbpJunctionPairsAreCleared) {
  const int w = 8, h = 6;
  std::vector<unsigned char> img(w * h);
  lftest::FillRandom(img.data(), img.size(), 77);
  std::vector<unsigned char> plain(w * h, 0x55), gc(w * h, 0x55);
  image2LBP8_1(img.data(), w, h, plain.data());
  image2LBP8_1_gc(img.data(), w, h, gc.data());
  for (int i = 0; i < w * h; ++i) {
    // A junction is the last cell of one row and the first of the next: 7 and 8, 15 and 16, up to
    // 39 and 40 here. The plane's first and last cells belong to no pair and must match the plain
    // output.
    const bool junction = (i % w == w - 1 && i < w * (h - 1)) || (i % w == 0 && i >= w);
    EXPECT_EQ(gc[i], junction ? 0 : plain[i]) << i;
  }
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const unsigned char c = img[y * w + x];
      int code = 0;
      for (int b = 0; b < 8; ++b)
        if (img[(y + kClockwise[b].dy) * w + x + kClockwise[b].dx] > c) code |= 1 << b;
      EXPECT_EQ(plain[y * w + x], code) << x << "," << y;
    }
}

TEST(MctSweep, StripsEqualTheFullTransformReversed) {
  const int widths[] = {23, 40, 57};
  for (int w : widths) {
    const int h = 9, sw = 22;
    std::vector<unsigned char> img(w * h);
    lftest::FillRandom(img.data(), img.size(), w);
    std::vector<unsigned short> full(w * h), left(sw * h, 1), right(sw * h, 1);
    image2MCT_FD_asm_C(img.data(), w, h, full.data());
    image2MCT_FD_Sweep(img.data(), w, h, left.data(), right.data(), sw);
    for (int r = 0; r < h; ++r)
      for (int j = 0; j < sw; ++j) {
        // The left strip is the first 22 columns mirrored, so j = 0 reads column 21. At width 23
        // the two strips overlap almost completely.
        EXPECT_EQ(left[r * sw + j], full[r * w + 21 - j]) << "w " << w << " r " << r << " j " << j;
        EXPECT_EQ(right[r * sw + j], full[r * w + w - 1 - j]) << "w " << w << " r " << r;
      }
    // Strip columns 0 and 1 are plane columns w - 1 and w - 2, equal because the full transform
    // replicates its border.
    for (int r = 0; r < h; ++r) EXPECT_EQ(right[r * sw], right[r * sw + 1]);
  }
}

TEST(MctSweep, NarrowPlaneStaysInsideAndUsesTheNearestColumn) {
  const int w = 10, h = 4, sw = 22;
  lftest::GuardedBuffer img(w * h);
  lftest::FillRandom(img.data(), img.size(), 5);
  std::vector<unsigned short> full(w * h), left(sw * h), right(sw * h);
  image2MCT_FD_asm_C(img.data(), w, h, full.data());
  image2MCT_FD_Sweep(img.data(), w, h, left.data(), right.data(), sw);
  for (int r = 0; r < h; ++r)
    for (int j = 0; j < sw; ++j) {
      // With 10 columns, j = 0 to 12 all give column 9, and j = 21 gives column 0.
      EXPECT_EQ(left[r * sw + j], full[r * w + Clamp(21 - j, 0, w - 1)]);
      EXPECT_EQ(right[r * sw + j], full[r * w + Clamp(w - 1 - j, 0, w - 1)]);
    }
}

// Every vector body against the plain one. Input and output end at a page
// boundary, so an over-read or over-write faults; the outputs start with
// different bytes, so a skipped write shows.
TEST(MctBodies, VectorBodiesEqualThePlainBody) {
  const MctFdBody* bodies = nullptr;
  const int n = mct_fd_bodies(&bodies);
  ASSERT_GE(n, 1);
  // Body 0 needs no CPU feature, so it can serve as the reference on any machine.
  ASSERT_EQ(bodies[0].cpu_flag, 0);
  // The bodies step over the interior (w * (h - 2) - 2 codes, one long run)
  // 16 or 32 codes at a time: hit each count around those multiples on
  // planes of several heights, plus a few larger planes.
  std::vector<std::pair<int, int>> sizes = {{3, 3}, {4, 3}, {3, 4}, {5, 5}, {97, 13},
                                            {160, 120}, {641, 5}, {3, 50}};
  // Solves w * (hgt - 2) - 2 = count for w and keeps whole widths of at least 3. Height 4 with
  // count 16 gives 18 / 2 = 9; count 15 gives no whole width and is dropped.
  for (int hgt = 3; hgt <= 6; ++hgt)
    for (int mult = 16; mult <= 96; mult += 16)
      for (int count = mult - 1; count <= mult + 1; ++count)
        if ((count + 2) % (hgt - 2) == 0 && (count + 2) / (hgt - 2) >= 3)
          sizes.push_back({(count + 2) / (hgt - 2), hgt});
  int ran = 0;
  for (int b = 1; b < n; ++b) {
    // Running a body the CPU lacks support for could stop the process with an illegal instruction.
    if (!(lf_cpu_available() & bodies[b].cpu_flag)) continue;
    ++ran;
    uint32_t seed = 100;
    for (const auto& s : sizes) {
      const int w = s.first, h = s.second;
      const size_t px = static_cast<size_t>(w) * h;
      // The second pass keeps only the top three bits, leaving eight levels, so ties between 9p
      // and the sum are common and a body using >= instead of > would differ.
      for (int quantise = 0; quantise < 2; ++quantise) {
        lftest::GuardedBuffer img(px), ref(px * 2), out(px * 2);
        lftest::FillRandom(img.data(), px, seed++);
        if (quantise)
          for (size_t i = 0; i < px; ++i) img.data()[i] &= 0xE0;
        std::memset(ref.data(), 0x11, px * 2);
        std::memset(out.data(), 0xEE, px * 2);
        auto* r = reinterpret_cast<unsigned short*>(ref.data());
        auto* o = reinterpret_cast<unsigned short*>(out.data());
        bodies[0].fn(img.data(), w, h, r);
        bodies[b].fn(img.data(), w, h, o);
        EXPECT_TRUE(lftest::SameBytes(r, o, px * 2))
            << bodies[b].name << " on " << w << "x" << h << (quantise ? " quantised" : "");
      }
    }
    // A plane that starts one byte past an aligned address.
    const int w = 77, h = 21;
    std::vector<unsigned char> buf(w * h + 1);
    lftest::FillRandom(buf.data(), buf.size(), 9);
    std::vector<unsigned short> r(w * h), o(w * h);
    bodies[0].fn(buf.data() + 1, w, h, r.data());
    bodies[b].fn(buf.data() + 1, w, h, o.data());
    EXPECT_TRUE(lftest::SameBytes(r.data(), o.data(), r.size() * 2)) << bodies[b].name;
  }
  if (ran == 0) GTEST_SKIP() << "no vector body runs on this machine";
}

TEST(MctBodies, CpuMaskForcesThePlainBody) {
  const int w = 50, h = 20;
  std::vector<unsigned char> img(w * h);
  lftest::FillRandom(img.data(), img.size(), 3);
  std::vector<unsigned short> a(w * h), b(w * h);
  // The previous mask is kept so that later tests in the same process see the setting they started
  // with. The checks before the restore are EXPECTs, which don't leave the test on failure.
  const int old = lf_cpu_set_mask(0);
  EXPECT_EQ(lf_cpu_flags(), 0);
  image2MCT_FD_asm(img.data(), w, h, a.data());
  // All bits set lifts the restriction, so the second call may pick any body the CPU supports, and
  // its output must still match byte for byte.
  lf_cpu_set_mask(-1);
  EXPECT_EQ(lf_cpu_flags(), lf_cpu_available());
  image2MCT_FD_asm(img.data(), w, h, b.data());
  lf_cpu_set_mask(old);
  EXPECT_TRUE(lftest::SameBytes(a.data(), b.data(), a.size() * 2));
}

}  // namespace

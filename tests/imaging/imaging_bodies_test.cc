// Vector bodies of the image primitives against their plain references.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cpu.h"
#include "imaging/flip.h"
#include "imaging/resize.h"
#include "lynface/imaging.h"
#include "tests/support/bitexact.h"

// Entry 0 of the table is the plain reference and the loop starts at 1, so each further entry that
// the machine can run is compared with it byte for byte on the same random row.
TEST(FlipXBodies, EqualReferenceOnManyWidths) {
  const FlipXRowBody* bodies = nullptr;
  const int n = flipx_row_bodies(&bodies);
  ASSERT_EQ(bodies[0].cpu_flag, 0);
  std::vector<int> widths = {1, 2, 3, 4095, 4096, 4097};
  // Adds 15, 16, 17, 31, 32, 33 and so on up to 97: one byte short of, equal to and one byte past
  // each multiple of 16.
  for (int m = 16; m <= 96; m += 16)
    for (int w = m - 1; w <= m + 1; ++w) widths.push_back(w);
  int ran = 0;
  for (int b = 1; b < n; ++b) {
    // A body built for instructions that the CPU lacks could crash when called, so it is left out.
    if (!(lf_cpu_available() & bodies[b].cpu_flag)) continue;
    ++ran;
    for (int w : widths) {
      for (int shift = 0; shift < 2; ++shift) {  // aligned and one byte off
        // The source has w + shift bytes so that the shifted row still ends on the buffer's last
        // byte.
        lftest::GuardedBuffer src(w + shift), ref(w), out(w);
        lftest::FillRandom(src.data(), w + shift, w);
        // Different fills make a byte that neither body writes show up as a difference.
        std::memset(ref.data(), 0x11, w);
        std::memset(out.data(), 0xEE, w);
        bodies[0].fn(src.data() + shift, ref.data(), w);
        bodies[b].fn(src.data() + shift, out.data(), w);
        EXPECT_TRUE(lftest::SameBytes(ref.data(), out.data(), w))
            << bodies[b].name << " width " << w << " shift " << shift;
      }
    }
  }
  // Skipped rather than passed, because with ran at 0 nothing was compared.
  if (ran == 0) GTEST_SKIP() << "no vector body runs on this machine";
}

TEST(ResizeBIBodies, EqualReferenceOnManySizes) {
  const ResizeBIBody* bodies = nullptr;
  const int n = resize_bi_bodies(&bodies);
  ASSERT_EQ(bodies[0].cpu_flag, 0);
  // Destination widths around the 8-pixel step, sources down to the
  // narrowest plane the vector steps accept (4) and below, enlargements and
  // reductions, and the pyramid step of the face search.
  std::vector<std::pair<int, int>> srcs = {{1, 1}, {3, 2}, {4, 4}, {5, 3}, {11, 7},
                                           {20, 20}, {64, 9}, {640, 480}};
  std::vector<std::pair<int, int>> dsts = {{1, 1}, {8, 2}, {9, 3}, {16, 5}, {17, 4},
                                           {31, 6}, {33, 33}, {40, 40}, {533, 400}};
  // Plus random pairs: every reduction ratio decides per group of columns
  // which way the bytes are fetched.
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> pairs;
  // 8 sources times 9 destinations give 72 pairs; the 150 random ones below bring the list to 222.
  for (const auto& s : srcs)
    for (const auto& d : dsts) pairs.push_back({s, d});
  uint32_t r = 12345;
  auto next = [&r](int lo, int hi) {
    // The unsigned product wraps modulo 2^32 and the start value is fixed, so each run of the test
    // sees the same sizes.
    r = r * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so 8 are dropped first; the +
    // 1 makes hi itself reachable.
    return lo + static_cast<int>((r >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  for (int k = 0; k < 150; ++k)
    pairs.push_back({{next(1, 400), next(1, 40)}, {next(1, 600), next(1, 30)}});
  int ran = 0;
  uint32_t seed = 1;
  for (int b = 1; b < n; ++b) {
    if (!(lf_cpu_available() & bodies[b].cpu_flag)) continue;
    ++ran;
    for (const auto& [s, d] : pairs) {
      const size_t sp = static_cast<size_t>(s.first) * s.second;
      const size_t dp = static_cast<size_t>(d.first) * d.second;
      for (int shift = 0; shift < 2; ++shift) {
        lftest::GuardedBuffer src(sp + shift), ref(dp), out(dp);
        // The seed moves on with each comparison, so size pairs and shifts do not share one byte
        // pattern.
        lftest::FillRandom(src.data(), sp + shift, seed++);
        std::memset(ref.data(), 0x11, dp);
        std::memset(out.data(), 0xEE, dp);
        const unsigned char* p = src.data() + shift;
        bodies[0].fn(p, s.first, s.second, ref.data(), d.first, d.second);
        bodies[b].fn(p, s.first, s.second, out.data(), d.first, d.second);
        EXPECT_TRUE(lftest::SameBytes(ref.data(), out.data(), dp))
            << bodies[b].name << " " << s.first << "x" << s.second << " -> " << d.first << "x"
            << d.second << " shift " << shift;
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector body runs on this machine";
}

TEST(ImagingBodies, CpuMaskForcesThePlainBodies) {
  const int w = 97, h = 13;
  std::vector<unsigned char> img(w * h);
  lftest::FillRandom(img.data(), img.size(), 5);
  std::vector<unsigned char> a(w * h), b(w * h), ra(150 * 20), rb(150 * 20);
  // The value returned here is set again before the checks, so a mismatch cannot leave a changed
  // mask to later tests.
  const int old = lf_cpu_set_mask(0);
  FlipX(img.data(), w, h, a.data());
  Resize_BI(img.data(), w, h, ra.data(), 150, 20);
  lf_cpu_set_mask(-1);
  FlipX(img.data(), w, h, b.data());
  Resize_BI(img.data(), w, h, rb.data(), 150, 20);
  lf_cpu_set_mask(old);
  EXPECT_TRUE(lftest::SameBytes(a.data(), b.data(), a.size()));
  EXPECT_TRUE(lftest::SameBytes(ra.data(), rb.data(), ra.size()));
}

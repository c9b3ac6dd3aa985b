/*
 * Exercises the mouth crop on synthetic 4:2:0 frames whose samples are formulas of their position,
 * so the expected crop bytes can be computed instead of stored. The geometry tests call the planar
 * and semi-planar croppers directly and compare luma first, then the two chroma planes packed
 * behind it. The last test goes through the application call, where the buffer, the remembered
 * crop size and the log lines carry over from one step to the next, so its calls depend on their
 * order.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/mouth_crop.h"
#include "lynface/features.h"
#include "lynface/log.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kW = 64, kH = 80;

int Luma(int x, int y) { return (3 * x + 5 * y) & 255; }
// Stays within a byte for the 32 x 40 chroma plane (at most 100 + 31 + 78 = 209) and differs from
// V at every position, so exchanged planes cannot pass.
int U(int x, int y) { return 100 + x + 2 * y; }
int V(int x, int y) { return 3 * y + (x & 7); }

// The same frame as planar 4:2:0 and as interleaved U, V pairs.
Bytes Frame(bool planar) {
  Bytes f(kW * kH * 3 / 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f[y * kW + x] = static_cast<unsigned char>(Luma(x, y));
  unsigned char* c = f.data() + kW * kH;
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      if (planar) {
        c[y * (kW / 2) + x] = static_cast<unsigned char>(U(x, y));
        // The V plane starts a quarter of the luma size after U: 64 * 80 / 4 = 1280 bytes.
        c[kW * kH / 4 + y * (kW / 2) + x] = static_cast<unsigned char>(V(x, y));
      } else {
        c[y * kW + 2 * x] = static_cast<unsigned char>(U(x, y));
        c[y * kW + 2 * x + 1] = static_cast<unsigned char>(V(x, y));
      }
    }
  return f;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Collects log texts while in scope. The callback holds the address of lines, so the destructor
// unregisters it before that vector is destroyed.
struct LogCapture {
  static void Cb(int, const char*, const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
  }
  std::vector<std::string> lines;
  LogCapture() { lynface_log_set_callback(Cb, &lines); }
  ~LogCapture() { lynface_log_set_callback(nullptr, nullptr); }
  // Matches the whole text, so the trailing blanks in the expected messages count.
  bool Has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
};

}  // namespace

// Crop width 56 (height 42, eye columns 8 and 47) with eyes 39 apart: one
// source pixel per crop pixel, the crop starting at (x1 - 8, y1 + 27); the
// bottom rows run past the frame and repeat its last row.
TEST(MouthCrop, UnitScaleCropByHand) {
  const Bytes planar = Frame(true);
  Bytes crop(56 * 42 * 3 / 2, 0xEE);
  caEyeROI eyes{10, 20, 49, 20};
  ASSERT_EQ(compen_geometry_420p(planar.data(), kW, kH, &eyes, crop.data(), 56), 1);
  // Rows from r = 33 on would read source row 80 or beyond and are clamped to 79; columns 2 to 57
  // stay inside the frame.
  for (int r = 0; r < 42; ++r)
    for (int c = 0; c < 56; ++c)
      ASSERT_EQ(crop[r * 56 + c], Luma(2 + c, Clamp(47 + r, 0, kH - 1))) << r << "," << c;
  const unsigned char* u = crop.data() + 56 * 42;
  const unsigned char* v = u + 28 * 21;
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 28; ++c) {
      // Chroma coordinates are the halved luma ones: r = 16 gives (47 + 32) / 2 = 39, the last
      // chroma row, and later rows repeat it.
      const int cx = (2 + 2 * c) / 2, cy = Clamp((47 + 2 * r) / 2, 0, kH / 2 - 1);
      ASSERT_EQ(u[r * 28 + c], U(cx, cy)) << r << "," << c;
      ASSERT_EQ(v[r * 28 + c], V(cx, cy)) << r << "," << c;
    }
}

TEST(MouthCrop, SemiPlanarOrdersExchangeChroma) {
  const Bytes planar = Frame(true), sp = Frame(false);
  const int n = 56 * 42 * 3 / 2, luma = 56 * 42, q = 28 * 21;
  Bytes p(n), a(n), b(n);
  // Each call gets its own copy of the eyes, because the cropper can change the record it is
  // given.
  caEyeROI e1{12, 18, 45, 26}, e2 = e1, e3 = e1;  // tilted: fractions everywhere
  compen_geometry_420p(planar.data(), kW, kH, &e1, p.data(), 56);
  compen_geometry_420sp(sp.data(), kW, kH, &e2, a.data(), 56, 0);
  compen_geometry_420sp(sp.data(), kW, kH, &e3, b.data(), 56, 1);
  EXPECT_EQ(p, a);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), luma));
  EXPECT_EQ(0, std::memcmp(a.data() + luma, b.data() + luma + q, q));
  EXPECT_EQ(0, std::memcmp(a.data() + luma + q, b.data() + luma, q));
}

// Width 140 gives 140 x 105: chroma planes of 70 x 52, so the last even crop
// row (104) has no chroma row and must not spill into the second plane.
TEST(MouthCrop, OddCropHeightKeepsChromaPlanesApart) {
  Bytes f(kW * kH * 3 / 2, 50);
  std::memset(f.data() + kW * kH, 10, kW * kH / 4);
  std::memset(f.data() + kW * kH * 5 / 4, 20, kW * kH / 4);
  Bytes crop(140 * 105 * 3 / 2, 0xEE);
  caEyeROI eyes{20, 20, 44, 21};
  ASSERT_EQ(compen_geometry_420p(f.data(), kW, kH, &eyes, crop.data(), 140), 1);
  const size_t luma = 140 * 105, q = 70 * 52;
  for (size_t i = 0; i < q; ++i) {
    ASSERT_EQ(crop[luma + i], 10) << i;
    ASSERT_EQ(crop[luma + q + i], 20) << i;
  }
  // The buffer holds 22050 bytes but luma and both chroma planes fill only 21980; the 70 left over
  // must come back as 0, not as the 0xEE fill.
  for (size_t i = luma + 2 * q; i < crop.size(); ++i) ASSERT_EQ(crop[i], 0) << i;
  // Eyes in one column: the right one is moved by a pixel, 20 to 21, in the caller's record.
  caEyeROI same{20, 20, 20, 30};
  compen_geometry_420p(f.data(), kW, kH, &same, crop.data(), 140);
  EXPECT_EQ(same.rightX, 21);
}

TEST(MouthCrop, BufferLifecycleAndRefusals) {
  const Bytes f = Frame(false);
  LogCapture log;
  unsigned char* buf = nullptr;
  int ch = 0;
  // Forgets any earlier crop width, so the first call counts as a width change.
  g_MouthCropWidth = 0;
  ASSERT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 20, 49, 20, &buf, 56, &ch, 512), 1);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(ch, 42);
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : BufferChange "));
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : PROCESS ALLOC and START normalize with imageformat 512 "));
  unsigned char* first = buf;
  // Without clearing, the first call's BufferChange line would still be found below.
  log.lines.clear();
  ASSERT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 20, 49, 20, &buf, 56, &ch, 768), 1);
  EXPECT_EQ(buf, first);
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : PROCESS START normalize with imageformat 768 "));
  EXPECT_FALSE(log.Has("caApp_CroppingMouth : BufferChange "));
  log.lines.clear();
  // A new width replaces the buffer, so first must not be used from here on; the height follows as
  // 80 * 3 / 4 = 60.
  ASSERT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 20, 49, 20, &buf, 80, &ch, 512), 1);
  EXPECT_EQ(ch, 60);
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : BufferChange "));
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : PROCESS ALLOC and END normalize with imageformat 512 "));

  // Refusals: a zero coordinate, width below 2, an unknown format (which
  // still drops the old buffer on a width change but allocates nothing).
  EXPECT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 0, 49, 20, &buf, 80, &ch, 512), 0);
  EXPECT_NE(buf, nullptr);
  EXPECT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 20, 49, 20, &buf, 1, &ch, 512), 0);
  EXPECT_NE(buf, nullptr);
  log.lines.clear();
  EXPECT_EQ(caApp_CroppingMouth(f.data(), kW, kH, 10, 20, 49, 20, &buf, 64, &ch, 300), 0);
  EXPECT_EQ(buf, nullptr);
  // The height is already updated (64 * 3 / 4) although the call is refused.
  EXPECT_EQ(ch, 48);
  EXPECT_TRUE(log.Has("caApp_CroppingMouth : Invalid imageformat 300 "));
  // The caller owns the crop buffer; freeing is a no-op when the refused call has left it null.
  std::free(buf);
  g_MouthCropWidth = g_MouthCropHeight = 0;
}

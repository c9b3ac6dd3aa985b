#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/mask/mask_package.h"
#include "effects/mask/mask_render.h"
#include "lynface/effects.h"
#include "support/bitexact.h"
#include "support/mask_writer.h"

using lftest::TestMask;

namespace {

// Frame of W x H in format, luminance y0 everywhere, chroma bytes 128.
std::vector<unsigned char> Frame(int format, int W, int H, unsigned char y0) {
  if (format == 16) {
    std::vector<unsigned char> f(2 * W * H, 128);
    for (int p = 0; p < W * H; ++p) f[2 * p] = y0;
    return f;
  }
  std::vector<unsigned char> f(W * H * 3 / 2, 128);
  std::memset(f.data(), y0, W * H);
  return f;
}

int LumaAt(const std::vector<unsigned char>& f, int format, int W, int x, int y) {
  return format == 16 ? f[2 * (y * W + x)] : f[y * W + x];
}

class MaskRender : public ::testing::Test {
 protected:
  void SetUp() override { dir = lftest::TempDir("maskrender"); }
  void TearDown() override {
    releaseRenderingMask();
    std::filesystem::remove_all(dir);
  }
  // A 16 x 16 mask whose pixels carry their own coordinates: luminance
  // 16 * my + mx (alpha 255), chroma 200 / 60.
  int Package(int format, std::vector<TestMask> masks, uint8_t alpha = 255) {
    for (const TestMask& m : masks) {
      std::vector<uint8_t> luma;
      for (int k = 0; k < m.frames; ++k) luma.push_back(static_cast<uint8_t>(40 + 50 * k));
      lftest::WriteData(m.base, format, m.w, m.h, m.frames, alpha, luma, 200, 60);
    }
    lftest::WriteTextConf(dir + "/p.conf", masks);
    return initRenderingMask((dir + "/p.conf").c_str(), format);
  }
  TestMask Mask(const std::string& name) {
    TestMask m;
    m.base = dir + "/" + name;
    return m;
  }
  std::string dir;
};

}  // namespace

TEST_F(MaskRender, MatchingAnchorsDrawUnscaledInEveryFormat) {
  // Mask eyes (4, 6), (12, 6), mouth y 12; face eyes (104, 56), (112, 56),
  // mouth (108, 62): the mask lands with its origin at (100, 50).
  for (int format : {16, 256, 512, 768}) {
    ASSERT_EQ(Package(format, {Mask("m")}), 1) << format;
    const int W = 160, H = 120;
    auto f = Frame(format, W, H, 7);
    const auto before = f;
    ASSERT_EQ(buildMaskList(104, 56, 112, 56, 108, 62, 0, 0, 1), 1);
    int last = -9;
    ASSERT_EQ(coverMask(W, H, f.data(), &last), 1);
    EXPECT_EQ(last, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool in = x >= 100 && x < 116 && y >= 50 && y < 66;
        ASSERT_EQ(LumaAt(f, format, W, x, y), in ? 40 : 7) << format << " " << x << "," << y;
      }
    // Chroma of the covered blocks only.
    if (format == 512 || format == 768) {
      EXPECT_EQ(f[W * H + 25 * W + 100], 200);
      EXPECT_EQ(f[W * H + 25 * W + 101], 60);
      EXPECT_EQ(f[W * H + 25 * W + 98], 128);
      EXPECT_EQ(f[W * H + 33 * W + 100], 128);
    } else if (format == 256) {
      EXPECT_EQ(f[W * H + 25 * (W / 2) + 50], 200);
      EXPECT_EQ(f[W * H + W * H / 4 + 25 * (W / 2) + 50], 60);
      EXPECT_EQ(f[W * H + 25 * (W / 2) + 49], 128);
    } else {
      EXPECT_EQ(f[4 * ((50 * W + 100) >> 1) + 1], 200);
      EXPECT_EQ(f[4 * ((50 * W + 100) >> 1) + 3], 60);
      EXPECT_EQ(f[4 * ((50 * W + 98) >> 1) + 1], 128);
    }
    releaseRenderingMask();
  }
}

TEST_F(MaskRender, AlphaBlendAndScaledRotatedPlacement) {
  for (int alpha : {128, 0}) {
    ASSERT_EQ(Package(512, {Mask("a")}, static_cast<uint8_t>(alpha)), 1);
    auto f = Frame(512, 64, 64, 100);
    buildMaskList(24, 16, 32, 16, 28, 22, 0, 0, 1);
    EXPECT_EQ(coverMask(64, 64, f.data(), nullptr), 1);
    EXPECT_EQ(f[20 * 64 + 22], alpha ? (127 * 100 + 128 * 40) >> 8 : 100);
    releaseRenderingMask();
  }
  // Twice the eye distance and twice the eye-mouth distance: scaled by 2.
  ASSERT_EQ(Package(512, {Mask("s")}), 1);
  auto f = Frame(512, 128, 128, 0);
  buildMaskList(52, 40, 68, 40, 60, 52, 0, 0, 1);  // eye centre (60, 40)
  coverMask(128, 128, f.data(), nullptr);
  // Mask origin lands at (60 - 2 * 8, 40 - 2 * 6) = (44, 28), size 32;
  // frame pixels whose mask position is -0.5 round onto mask pixel 0.
  EXPECT_EQ(f[27 * 128 + 43], 40);
  EXPECT_EQ(f[58 * 128 + 74], 40);
  EXPECT_EQ(f[26 * 128 + 44], 0);
  EXPECT_EQ(f[28 * 128 + 42], 0);
  EXPECT_EQ(f[59 * 128 + 75], 0);
  // Upside down (mouth above the eyes): turned by 180 degrees, same box.
  f = Frame(512, 128, 128, 0);
  buildMaskList(52, 40, 68, 40, 60, 28, 0, 0, 1);
  coverMask(128, 128, f.data(), nullptr);
  // Mask row v lands on frame row 40 - 2 (v - 6): row 0 at 52, row 15 at 22.
  EXPECT_EQ(f[40 * 128 + 60], 40);
  EXPECT_EQ(f[52 * 128 + 60], 40);
  EXPECT_EQ(f[22 * 128 + 60], 40);
  EXPECT_EQ(f[20 * 128 + 60], 0);
  EXPECT_EQ(f[54 * 128 + 60], 0);
}

TEST_F(MaskRender, OverallFrameMaskStretchesOverTheFrame) {
  TestMask m = Mask("o");
  m.lx = 0;
  m.w = 32;
  m.h = 24;
  ASSERT_EQ(Package(512, {m}), 1);
  auto f = Frame(512, 64, 48, 3);
  buildMaskList(10, 10, 20, 10, 15, 20, 0, 0, 1);
  EXPECT_EQ(coverMask(64, 48, f.data(), nullptr), 1);
  // The mapped box ends at the image of the last mask column (62): the
  // last frame column and row stay.
  for (int p = 0; p < 64 * 48; ++p)
    ASSERT_EQ(f[p], p % 64 < 63 && p / 64 < 47 ? 40 : 3) << p;
  EXPECT_EQ(f[64 * 48 + 22 * 64 + 60], 200);
}

TEST_F(MaskRender, EntriesLiveWhileUpdatedAndRestartOnNewMask) {
  TestMask a = Mask("a"), b = Mask("b");
  a.frames = 3;
  a.start = "AB";
  a.repeat = "C";
  a.end = "-";
  a.repeatCount = 1;  // 3 steps
  ASSERT_EQ(Package(512, {a, b}), 1);
  auto f = Frame(512, 160, 120, 7);
  const int face[6] = {104, 56, 112, 56, 108, 62};
  auto update = [&](int faceIndex, int mask, int fps) {
    return buildMaskList(face[0], face[1], face[2], face[3], face[4], face[5], faceIndex, mask, fps);
  };
  // Two calls per step: counters 0..5 run, 6 ends.
  EXPECT_EQ(update(0, 0, 2), 1);
  std::vector<int> shown;
  int last = 0;
  for (int k = 0; k < 7; ++k) {
    if (k) {
      EXPECT_EQ(update(0, 0, 2), k < 6 ? 1 : 0) << k;
    }
    f[56 * 160 + 108] = 7;
    coverMask(160, 120, f.data(), &last);
    shown.push_back(f[56 * 160 + 108]);
  }
  EXPECT_EQ(shown, (std::vector<int>{40, 40, 90, 90, 140, 140, 7}));
  EXPECT_EQ(last, 0);  // the last entry had nothing to show
  EXPECT_EQ(getMaskIndex(0), 0);
  EXPECT_EQ(setMaskSequence(0, 2), 1);
  EXPECT_EQ(setMaskSequence(5, 2), 0);
  // Not updated before a pass: removed in it and not drawn.
  f[56 * 160 + 108] = 7;
  EXPECT_EQ(coverMask(160, 120, f.data(), &last), 0);
  EXPECT_EQ(getMaskIndex(0), -1);
  EXPECT_EQ(f[56 * 160 + 108], 7);
  // A new entry starts at 0; switching masks restarts the counter.
  update(0, 0, 1);
  update(0, 0, 1);
  EXPECT_EQ(getMaskSequence(), 1);
  update(0, 1, 1);
  EXPECT_EQ(getMaskSequence(), 1);  // restarted at 0, then counted
  EXPECT_EQ(getIndexMask(), 1);
  // Data of masks not shown is released at the next pass.
  coverMask(160, 120, f.data(), &last);
  EXPECT_EQ(getMaskInfo(0)->imageData, nullptr);
  EXPECT_NE(getMaskInfo(1)->imageData, nullptr);
  // Unknown masks get no entry.
  EXPECT_EQ(update(3, 7, 1), 0);
  EXPECT_EQ(getMaskIndex(3), -1);
}

TEST_F(MaskRender, DegenerateAnchorsDrawNothing) {
  TestMask flat = Mask("flat");
  flat.my = 6;  // mouth on the eye line: no vertical scale
  ASSERT_EQ(Package(512, {flat}), 1);
  auto f = Frame(512, 64, 64, 9);
  const auto before = f;
  buildMaskList(24, 16, 32, 16, 28, 22, 0, 0, 1);
  EXPECT_EQ(coverMask(64, 64, f.data(), nullptr), 0);
  releaseRenderingMask();
  ASSERT_EQ(Package(512, {Mask("m")}), 1);
  buildMaskList(24, 16, 32, 16, 28, 16, 0, 0, 1);  // face mouth at its eye centre
  EXPECT_EQ(coverMask(64, 64, f.data(), nullptr), 0);
  EXPECT_EQ(f, before);
  // Extreme faces clamp in fixed point and stay inside the frame.
  buildMaskList(-2000000000, 16, 2000000000, 16, 0, 2000000000, 0, 0, 1);
  coverMask(64, 64, f.data(), nullptr);
  buildMaskList(30, 10, 30, 40, 50, 25, 0, 0, 1);  // eyes one above the other
  coverMask(64, 64, f.data(), nullptr);
}

TEST_F(MaskRender, OddSizedFramesKeepChromaInsideTheirPlanes) {
  // Frames end at a page boundary, sized for their layout: 4:2:0 chroma
  // planes of (W >> 1) x (H >> 1) samples (semi-planar rows of W bytes, the
  // planar second plane at W * H * 5/4), packed 4:2:2 of 2 * W * H bytes.
  // The mask covers the frame's bottom-right corner, where the chroma of an
  // odd last row or column does not exist. (Mask packages hold even sizes
  // only.)
  struct Case { int W, H, w, h; } cases[] = {
      {33, 25, 16, 16}, {34, 25, 16, 16}, {33, 24, 16, 16}, {34, 24, 16, 16}};
  for (int format : {16, 256, 512, 768})
    for (const Case& c : cases) {
      TestMask m = Mask("odd");
      m.w = c.w, m.h = c.h;
      ASSERT_EQ(Package(format, {m}), 1) << format;
      const size_t WH = size_t(c.W) * c.H, cw = c.W >> 1, ch = c.H >> 1;
      const size_t bytes = format == 16 ? 2 * WH
                           : format == 256 ? WH + WH / 4 + cw * ch
                                           : WH + size_t(c.W) * ch;
      lftest::GuardedBuffer f(bytes);
      std::memset(f.data(), 128, bytes);
      // Mask eyes (4, 6), (12, 6), mouth y 12: its origin lands at (W - 16, H - 16).
      ASSERT_EQ(buildMaskList(c.W - 12, c.H - 10, c.W - 4, c.H - 10, c.W - 8, c.H - 4, 0, 0, 1), 1);
      ASSERT_EQ(coverMask(c.W, c.H, f.data(), nullptr), 1) << format;
      const size_t last = WH - 1;  // bottom-right pixel
      {
        EXPECT_EQ(format == 16 ? f.data()[2 * last] : f.data()[last], 40)
            << format << " " << c.W << "x" << c.H;
        // The last chroma block that exists took the mask's chroma.
        if (format == 256) {
          EXPECT_EQ(f.data()[WH + (ch - 1) * cw + cw - 1], 200) << c.W << "x" << c.H;
          EXPECT_EQ(f.data()[WH + WH / 4 + (ch - 1) * cw + cw - 1], 60) << c.W << "x" << c.H;
        } else if (format != 16) {
          EXPECT_EQ(f.data()[WH + (ch - 1) * c.W + 2 * (cw - 1)], 200) << c.W << "x" << c.H;
          EXPECT_EQ(f.data()[WH + (ch - 1) * c.W + 2 * (cw - 1) + 1], 60) << c.W << "x" << c.H;
        }
      }
      releaseRenderingMask();
    }
}

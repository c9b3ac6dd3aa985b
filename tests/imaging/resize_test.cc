/*
 * Checks the resize, crop and mirror primitives on small planes whose results can be worked out by
 * hand, and on random planes against a simple index formula. Expected values pin down the
 * fixed-point details: truncated steps, rounding direction, and the use of the last row and column
 * at the edges. Refused arguments are checked from three sides: the return value where there is
 * one, the captured log text and a destination filled with 0xEE that must stay as it was.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/imaging.h"
#include "tests/imaging/log_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The C++ standard fixes the output of mt19937 for a given seed, so a failing case can be repeated
// on another platform; the low byte of each number is kept.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// A plane whose every byte tells its position, so that a sampled value
// identifies the source row and column it came from (w, h <= 256).
Bytes PositionPlane(int w, int h) {
  Bytes v(static_cast<size_t>(w) * h);
  // On the 5x4 plane of the Region tests row 0 holds 0, 7, 14, 21, 28 and row 1 starts at 29, so
  // its 20 bytes are distinct and a shifted copy cannot pass by chance.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[y * w + x] = static_cast<unsigned char>(x * 7 + y * 29);
  return v;
}

}  // namespace

TEST(ResizeBI, HandComputedUpscale) {
  // 2x2 -> 4x4: steps of 512 (half a pixel). Columns 2 and 3 and rows 2 and 3
  // lie on the last source column/row and interpolate along one axis only;
  // the centre value 87.5 is truncated.
  const Bytes src = {0, 100, 200, 50};
  // In row 1, 100 is half-way between 0 and 200 and 75 half-way between 100 and 50; the 87 between
  // them is (0 + 100 + 200 + 50) / 4 without its fraction.
  const Bytes want = {0,   50,  100, 100,  //
                      100, 87,  75,  75,   //
                      200, 125, 50,  50,   //
                      200, 125, 50,  50};
  Bytes dst(16, 0xEE);
  Resize_BI(src.data(), 2, 2, dst.data(), 4, 4);
  EXPECT_EQ(dst, want);
}

TEST(ResizeBI, EqualSizesCopySource) {
  // The first element names std::pair so that the list's element type can be deduced; the others
  // are converted to it.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {64, 3}}) {
    const Bytes src = RandomBytes(static_cast<size_t>(w) * h, w * 31 + h);
    Bytes dst(src.size());
    Resize_BI(src.data(), w, h, dst.data(), w, h);
    EXPECT_EQ(dst, src) << w << "x" << h;
  }
}

TEST(ResizeBI, DoubledPlaneEdgesUseLastSourceRowAndColumn) {
  // 20x20 -> 40x40: destination rows 38, 39 are source row 19 interpolated
  // horizontally, columns 38, 39 source column 19 interpolated vertically.
  // Exact-size buffers let the sanitizer build catch any read past the plane.
  const Bytes src = RandomBytes(400, 3);
  Bytes dst(1600);
  Resize_BI(src.data(), 20, 20, dst.data(), 40, 40);
  // An even destination index i falls exactly on source index i / 2, e.g. 6 on 3, so along the
  // edges no interpolation remains and the source byte must come back unchanged.
  for (int i = 0; i < 40; i += 2) {
    EXPECT_EQ(dst[38 * 40 + i], src[19 * 20 + i / 2]);
    EXPECT_EQ(dst[39 * 40 + i], src[19 * 20 + i / 2]);
    EXPECT_EQ(dst[i * 40 + 38], src[(i / 2) * 20 + 19]);
    EXPECT_EQ(dst[i * 40 + 39], src[(i / 2) * 20 + 19]);
  }
  // Row 39, column 7 sits half-way between source columns 3 and 4 of row 19;
  // the half difference is rounded towards minus infinity.
  const int a = src[19 * 20 + 3], b = src[19 * 20 + 4];
  // std::floor matters when b < a: for a = 10, b = 7 the half difference -1.5 becomes -2 and the
  // result 8, while a plain cast would give -1 and 9.
  EXPECT_EQ(dst[39 * 40 + 7], a + static_cast<int>(std::floor((b - a) / 2.0)));
}

// A weighted mean of source bytes cannot leave their range, so a value below 10 or above 90 means
// a foreign byte or wrong weights.
TEST(ResizeBI, ManySizesStayInsideAndWithinSourceRange) {
  const int sizes[][4] = {{1, 1, 5, 3}, {3, 1, 1, 7}, {640, 480, 123, 77}, {33, 17, 100, 101},
                          {5, 9, 5, 2}, {2, 2, 1, 1}};
  for (const auto& s : sizes) {
    Bytes src(static_cast<size_t>(s[0]) * s[1], 90);
    src[0] = 10;  // range 10..90
    // The vector starts at zero, which is outside 10..90, so a pixel that is never written fails
    // as well.
    Bytes dst(static_cast<size_t>(s[2]) * s[3]);
    Resize_BI(src.data(), s[0], s[1], dst.data(), s[2], s[3]);
    for (unsigned char v : dst) ASSERT_TRUE(v >= 10 && v <= 90) << s[0] << "x" << s[1];
  }
}

// 640 to 320 and 480 to 240 are both exactly 2, so the step has no fraction to lose and
// destination (i, j) must equal source (2i, 2j).
TEST(ResizeNN, HalvingTakesEvenRowsAndColumns) {
  const Bytes src = RandomBytes(640 * 480, 11);
  Bytes dst(320 * 240);
  Resize_NN(src.data(), 640, 480, dst.data(), 320, 240);
  for (int j = 0; j < 240; ++j)
    for (int i = 0; i < 320; ++i)
      ASSERT_EQ(dst[j * 320 + i], src[(2 * j) * 640 + 2 * i]) << j << "," << i;
}

TEST(ResizeNN, PositionsAreMultiplesOfTheTruncatedStep) {
  // 2 -> 6: the step 65536 / 6 truncates to 10922, so position 3 is 32766
  // (column 0), not exactly one source pixel.
  const Bytes src = {10, 20};
  Bytes dst(6);
  Resize_NN(src.data(), 2, 1, dst.data(), 6, 1);
  // One source pixel is 32768 units. Positions 0, 10922, 21844 and 32766 stay below that and give
  // column 0; 43688 and 54610 give column 1.
  EXPECT_EQ(dst, (Bytes{10, 10, 10, 10, 20, 20}));
}

// A null pointer and a side of zero or less are reported with the same "NULL point" text followed
// by the sides. The trailing space belongs to the compared message.
TEST(ResizeNN, RejectsUnusableSidesWithOneLogLine) {
  const Bytes src(16, 1);
  Bytes dst(16, 0xEE);
  struct Case {
    const unsigned char* s;
    int sw, sh;
    unsigned char* d;
    int dw, dh;
    std::string line;
  } cases[] = {
      {nullptr, 4, 4, dst.data(), 4, 4, "Resize_NN : error : src_data - NULL point, 4 x 4 "},
      {src.data(), 0, 4, dst.data(), 4, 4, "Resize_NN : error : src_data - NULL point, 0 x 4 "},
      {src.data(), 4, -2, dst.data(), 4, 4, "Resize_NN : error : src_data - NULL point, 4 x -2 "},
      {src.data(), 4, 4, nullptr, 2, 3, "Resize_NN : error : des_data - NULL point, 2 x 3 "},
      {src.data(), 4, 4, dst.data(), 4, 0, "Resize_NN : error : des_data - NULL point, 4 x 0 "},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case starts with an empty list and a leftover line cannot
    // be counted for the next one.
    LogCapture log;
    Resize_NN(c.s, c.sw, c.sh, c.d, c.dw, c.dh);
    // This must be an ASSERT, because the next lines index element 0.
    ASSERT_EQ(log.lines().size(), 1u) << c.line;
    EXPECT_EQ(log.lines()[0].prio, LYNFACE_LOG_ERROR);
    EXPECT_EQ(log.lines()[0].text, c.line);
  }
  // The cases share one destination, so this single check after the loop shows that no refused
  // call wrote to it.
  EXPECT_EQ(dst, Bytes(16, 0xEE));
  LogCapture log;
  Resize_BI(nullptr, 3, 2, dst.data(), 4, 4);
  Resize_NN_YUV420sp(src.data(), 4, 4, dst.data(), 0, 2);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text, "Resize_BI : error : src_data - NULL point, 3 x 2 ");
  EXPECT_EQ(log.lines()[1].text, "Resize_NN_YUV420sp : error : des_data - NULL point, 0 x 2 ");
  EXPECT_EQ(dst, Bytes(16, 0xEE));
}

// The frame is a luminance plane followed by half as many rows of two-byte chroma pairs, each row
// as wide as the picture. Halving must pick whole pairs, never mix the two bytes of one.
TEST(ResizeNNYUV420sp, HalvingTakesEvenChromaPairsOfEvenChromaRows) {
  const int sw = 640, sh = 480, dw = 320, dh = 240;
  const Bytes src = RandomBytes(sw * sh * 3 / 2, 5);
  Bytes dst(dw * dh * 3 / 2);  // 76800 luminance + 38400 chroma bytes
  Resize_NN_YUV420sp(src.data(), sw, sh, dst.data(), dw, dh);
  for (int j = 0; j < dh; ++j)
    for (int i = 0; i < dw; ++i) ASSERT_EQ(dst[j * dw + i], src[2 * j * sw + 2 * i]);
  const unsigned char* sc = src.data() + sw * sh;
  const unsigned char* dc = dst.data() + dw * dh;
  for (int j = 0; j < dh / 2; ++j)
    for (int i = 0; i < dw / 2; ++i) {
      // Pair i comes from source pair 2i, hence byte offset 4i: for i = 3, bytes 6 and 7 are taken
      // from 12 and 13 of chroma row 2j.
      ASSERT_EQ(dc[j * dw + 2 * i], sc[2 * j * sw + 4 * i]);
      ASSERT_EQ(dc[j * dw + 2 * i + 1], sc[2 * j * sw + 4 * i + 1]);
    }
}

TEST(ResizeNNYUV420sp, OddSourceWidthHasEvenChromaRows) {
  // 5x4 frame: chroma rows of 4 bytes (two pairs), the fifth column has none.
  Bytes src(20 + 8, 0);
  // The values 100 to 107 number the chroma bytes, so row 1 must start with 104; a row length of 5
  // instead of 4 would give 105.
  for (int k = 0; k < 8; ++k) src[20 + k] = static_cast<unsigned char>(100 + k);
  Bytes dst(2 * 4 + 2 * 2, 0xEE);
  Resize_NN_YUV420sp(src.data(), 5, 4, dst.data(), 2, 4);
  // One destination pair per chroma row; chroma rows 0 and 1 of the source.
  EXPECT_EQ(Bytes(dst.begin() + 8, dst.end()), (Bytes{100, 101, 104, 105}));
}

// Pixels are moved as 32-bit words, so the four bytes of a pixel stay together and keep their
// order: 4 to 2 takes words 0 and 2.
TEST(ResizeNNARGB, CopiesWholeWords) {
  const std::vector<unsigned int> src = {0x11223344u, 0xAABBCCDDu, 0x01020304u, 0xF0E0D0C0u};
  std::vector<unsigned int> dst(2);
  Resize_NN_ARGB(src.data(), 4, 1, dst.data(), 2, 1);
  EXPECT_EQ(dst, (std::vector<unsigned int>{0x11223344u, 0x01020304u}));
  std::vector<unsigned int> up(9);
  Resize_NN_ARGB(src.data(), 2, 2, up.data(), 3, 3);
  // 2 -> 3: step 21845, positions 0, 21845, 43690 -> rows/columns 0, 0, 1.
  EXPECT_EQ(up, (std::vector<unsigned int>{src[0], src[0], src[1], src[0], src[0], src[1],
                                           src[2], src[2], src[3]}));
}

// The ratio is the longer source side over the target in units of 1/32768: 640 / 320 = 2 gives
// 65536 and 500 / 320 = 1.5625 gives 51200. The target applies to the longer side, so 480x640
// becomes 240x320.
TEST(SetResizeFactor, WorkingSizes) {
  struct Case {
    int w, h, target, nw, nh, ratio;
  } cases[] = {
      {640, 480, 320, 320, 240, 65536},
      {480, 640, 320, 240, 320, 65536},
      {640, 363, 320, 320, 182, 65536},  // 320 * 18585 >> 15 = 181, made even
      {500, 500, 320, 320, 320, 51200},
      {1920, 1080, 480, 480, 270, 131072},
      {1, 1000, 100, 0, 100, 0},  // the short side vanishes: no ratio
      {0, 480, 320, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the three outputs are written even in the cases whose ratio is 0.
    int ratio = -1, nw = -1, nh = -1;
    EXPECT_EQ(setResizeFactor(c.w, c.h, c.target, &ratio, &nw, &nh), c.ratio) << c.w << "x" << c.h;
    EXPECT_EQ(ratio, c.ratio);
    EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
  }
}

TEST(Region, CopiesPackedRows) {
  const Bytes src = PositionPlane(5, 4);
  Bytes dst(6, 0xEE);
  // Right and bottom are exclusive: columns 1 to 3 of rows 1 and 2 give 3 * 2 = 6 bytes, packed
  // without the source's row gaps.
  EXPECT_EQ(Region(src.data(), 5, 4, dst.data(), 1, 1, 4, 3), 1);
  EXPECT_EQ(dst, (Bytes{src[6], src[7], src[8], src[11], src[12], src[13]}));
  Bytes full(20);
  EXPECT_EQ(Region(src.data(), 5, 4, full.data(), 0, 0, 5, 4), 1);  // right == width
  EXPECT_EQ(full, src);
}

// A region that leaves the plane returns 0, but only a negative left or top also writes a line;
// right or bottom past the plane is refused silently. An empty or reversed region inside the plane
// counts as success, returns 1 and copies nothing. The -6 in the message is 3 columns times (1 -
// 3) rows.
TEST(Region, RejectionsAndEmptyRegions) {
  const Bytes src = PositionPlane(5, 4);
  struct Case {
    int l, t, r, b, result;
    std::string line;  // empty: no log line
  } cases[] = {
      {-1, 0, 3, 3, 0, "Region : roi_x<0, top 0, left -1, right 3, bottom 3"},
      {0, -2, 3, 3, 0, "Region : roi_y<0, top -2, left 0, right 3, bottom 3"},
      {0, 0, 6, 3, 0, ""},
      {0, 0, 3, 5, 0, ""},
      {1, 2, 4, 2, 1, ""},                                 // no rows
      {1, 3, 4, 1, 1, "Region : region_index 0 of -6"},   // rows reversed
      {4, 1, 2, 3, 1, ""},                                 // columns reversed: nothing to copy
  };
  for (const auto& c : cases) {
    Bytes dst(20, 0xEE);
    LogCapture log;
    EXPECT_EQ(Region(src.data(), 5, 4, dst.data(), c.l, c.t, c.r, c.b), c.result)
        << c.l << "," << c.t << "," << c.r << "," << c.b;
    EXPECT_EQ(dst, Bytes(20, 0xEE));
    if (c.line.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(log.lines().size(), 1u);
      // These lines have debug priority, unlike the error lines of the resize functions.
      EXPECT_EQ(log.lines()[0].prio, LYNFACE_LOG_DEBUG);
      EXPECT_EQ(log.lines()[0].text, c.line);
    }
  }
}

TEST(RegionRGB, CopiesThreeBytePixels) {
  const Bytes src = PositionPlane(12, 3);  // a 4x3 picture of 3-byte pixels
  Bytes dst(2 * 2 * 3, 0xEE);
  EXPECT_EQ(Region_RGB(src.data(), 4, 3, dst.data(), 2, 1, 4, 3), 1);
  Bytes want;
  for (int y = 1; y < 3; ++y)
    for (int k = 6; k < 12; ++k) want.push_back(src[y * 12 + k]);
  EXPECT_EQ(dst, want);
  Bytes untouched(12, 0xEE);
  EXPECT_EQ(Region_RGB(src.data(), 4, 3, untouched.data(), 0, 0, 5, 1), 0);
  EXPECT_EQ(Region_RGB(src.data(), 4, 3, untouched.data(), -1, 0, 2, 1), 0);
  // Top equals bottom, so there are no rows to copy and the call succeeds, whereas the two calls
  // above leave the picture and return 0.
  EXPECT_EQ(Region_RGB(src.data(), 4, 3, untouched.data(), 0, 2, 2, 2), 1);
  EXPECT_EQ(untouched, Bytes(12, 0xEE));
}

TEST(FlipX, MirrorsRowsInPlaceAndApart) {
  for (int w : {1, 2, 15, 16, 17, 33, 5000}) {
    const int h = 3;
    const Bytes src = RandomBytes(static_cast<size_t>(w) * h, w);
    Bytes want(src.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) want[y * w + x] = src[y * w + (w - 1 - x)];
    Bytes apart(src.size());
    FlipX(src.data(), w, h, apart.data());
    EXPECT_EQ(apart, want) << "width " << w;
    // Source and destination are now the same buffer, so a byte must be read before its mirror
    // position is overwritten; in odd widths the middle byte stays in place.
    Bytes inplace = src;
    FlipX(inplace.data(), w, h, inplace.data());
    EXPECT_EQ(inplace, want) << "width " << w;
  }
}

TEST(SmResize, SameSizeBilinearAveragesWithRightAndLowerNeighbours) {
  // Every position lies half a pixel right of and below a source pixel.
  Bytes px = {10, 21, 30, 41, 50, 60};
  caByteImage src{3, 2, 1, px.data()};
  caByteImage* out = smResize(&src, 3, 2, 1);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->channels, 1);
  // (0,0): ((10+21)>>1 + (41+50)>>1) >> 1 = (15 + 45) >> 1; last column and
  // row use the edge pixel for the missing neighbour.
  EXPECT_EQ(Bytes(out->data, out->data + 6), (Bytes{30, 40, 45, 45, 55, 60}));
  // The caller owns two separate malloc blocks; the pixels go first because their address is
  // stored in the image struct.
  std::free(out->data);
  std::free(out);
}

TEST(SmResize, ChannelsInterpolateIndependently) {
  Bytes px = {0, 100, 255, 50, 101, 0};  // two 3-byte pixels
  caByteImage src{2, 1, 3, px.data()};
  caByteImage* out = smResize(&src, 2, 1, 1);
  ASSERT_NE(out, nullptr);
  // The first pixel averages both pixels per channel: (0 + 50) / 2 = 25, 201 / 2 = 100 and 255 / 2
  // = 127. The last has no right neighbour and keeps its own bytes.
  EXPECT_EQ(Bytes(out->data, out->data + 6), (Bytes{25, 100, 127, 50, 101, 0}));
  std::free(out->data);
  std::free(out);
}

TEST(SmResize, NearestSamplesAtCentresAndClamps) {
  Bytes px = {10, 20};
  caByteImage src{2, 1, 1, px.data()};
  // Modes outside 1 to 3, here -5 and 4, must behave like mode 0.
  for (int mode : {0, -5, 4}) {
    caByteImage* out = smResize(&src, 4, 1, mode);
    ASSERT_NE(out, nullptr);
    // Positions 0.5, 1.0, 1.5, 2.0 source pixels: columns 0, 1, 1, 1 (clamped).
    EXPECT_EQ(Bytes(out->data, out->data + 4), (Bytes{10, 20, 20, 20})) << "mode " << mode;
    std::free(out->data);
    std::free(out);
  }
}

// The returned image has the requested size, the source's channel count and a pixel block, but its
// contents are not checked here and should not be relied on. A zero width or a null source gives
// no image.
TEST(SmResize, ModesTwoAndThreeOnlyAllocate) {
  Bytes px(12, 7);
  caByteImage src{2, 2, 3, px.data()};
  for (int mode : {2, 3}) {
    caByteImage* out = smResize(&src, 5, 4, mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 5);
    EXPECT_EQ(out->height, 4);
    EXPECT_EQ(out->channels, 3);
    EXPECT_NE(out->data, nullptr);
    std::free(out->data);
    std::free(out);
  }
  EXPECT_EQ(smResize(&src, 0, 4, 1), nullptr);
  EXPECT_EQ(smResize(nullptr, 4, 4, 1), nullptr);
}

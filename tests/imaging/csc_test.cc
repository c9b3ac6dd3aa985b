/*
 * Checks colour conversions between BGR or ARGB pixels and luma/chroma, RGB565 and gray against
 * bytes worked out by hand. Single-pixel conversions come first, and several whole-image tests
 * then use them to compute what a decoded picture should hold. Many output buffers start as 0xEE,
 * so a byte the converter must leave alone is checked along with the ones it writes. The tests
 * share no state and can run in any order.
 */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/imaging.h"

namespace {
using Bytes = std::vector<unsigned char>;
}

TEST(CscPixel, ForwardAndInverseValues) {
  struct Fwd {
    int r, g, b, y, cb, cr;
  } fwd[] = {
      {255, 255, 255, 255, 128, 128},
      {0, 0, 0, 0, 128, 128},
      {10, 20, 30, 18, 134, 122},  // 18590 >> 10, 137922 >> 10, 125122 >> 10
      {0, 0, 255, 29, 255, 107},
      {255, 0, 0, 76, 84, 255},
  };
  // The inputs are primaries, black, white and one dark mixed colour, so both ends of the range
  // and the truncating shift are covered. Pure blue, for instance, gives Y = (117 * 255) >> 10 =
  // 29.
  for (const auto& c : fwd) {
    unsigned char y, cb, cr;
    pxCSC_rgb_to_ycc(c.r, c.g, c.b, &y, &cb, &cr);
    EXPECT_EQ(y, c.y) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(cb, c.cb) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(cr, c.cr) << c.r << "," << c.g << "," << c.b;
  }
  struct Inv {
    int y, cb, cr, r, g, b;
  } inv[] = {
      {255, 255, 255, 255, 120, 255},  // R and B clamp; G: -276165 >> 10 = -270
      {128, 128, 128, 128, 127, 127},  // the shifts floor: 179, -136, 226
      {0, 0, 0, 0, 135, 0},
  };
  // Neutral chroma does not return an exact gray here. Each product is shifted before its constant
  // offset is applied, so for Y 128 the green term is -136 + 135 = -1 and G comes out as 127,
  // while R stays 128.
  for (const auto& c : inv) {
    unsigned char r, g, b;
    pxCSC_ycc_to_rgb(c.y, c.cb, c.cr, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(g, c.g) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(b, c.b) << c.y << "," << c.cb << "," << c.cr;
  }
}

TEST(CscPixel, LimitAndRgb565) {
  EXPECT_EQ(Limit(-1), 0);
  EXPECT_EQ(Limit(0), 0);
  EXPECT_EQ(Limit(254), 254);
  EXPECT_EQ(Limit(255), 255);
  EXPECT_EQ(Limit(1000), 255);
  unsigned short v = 0;
  pxCSC_rgb24_to_rgb16(255, 255, 255, &v);
  EXPECT_EQ(v, 0xFFFF);
  // Packing drops the low 3, 2 and 3 bits of R, G and B. 0x12 is cut to 0x10, 0x34 already fits in
  // six bits and 0x56 >> 3 is 0x0A, so v is 0x11AA.
  pxCSC_rgb24_to_rgb16(0x12, 0x34, 0x56, &v);
  EXPECT_EQ(v, (0x10 << 8) + (0x34 << 3) + (0x56 >> 3));
  unsigned char r, g, b;
  // Unpacking only shifts the fields back up and leaves the low bits zero. White therefore returns
  // as 31 << 3 = 248 and 63 << 2 = 252, not 255.
  pxCSC_rgb16_to_rgb24(0xFFFF, &r, &g, &b);
  EXPECT_EQ(r, 248);
  EXPECT_EQ(g, 252);
  EXPECT_EQ(b, 248);
  pxCSC_rgb16_to_rgb24(0x0821, &r, &g, &b);  // one step of each field
  EXPECT_EQ(r, 8);
  EXPECT_EQ(g, 4);
  EXPECT_EQ(b, 8);
}

TEST(CscImage, LuminanceReadsBlueFirst) {
  // Bytes (30, 20, 10) are B, G, R: Y = (306*10 + 601*20 + 117*30) >> 10 = 18.
  const Bytes bgr = {30, 20, 10, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0};
  const Bytes want = {18, 255, 0, 76, 149, 29};
  Bytes y(6, 0xEE);
  CSC_BGR24_to_Y(bgr.data(), 3, 2, y.data());
  EXPECT_EQ(y, want);
  Bytes y2(6, 0xEE);
  // Same conversion as above, but the destination comes before the width and height in this
  // signature.
  ConvertRGBtoY(bgr.data(), y2.data(), 3, 2);
  EXPECT_EQ(y2, want);
  // The odd bytes 1 to 4 stand in the chroma positions and must not reach the output.
  Bytes yuyv = {18, 1, 255, 2, 0, 3, 76, 4};
  Bytes y3(4);
  CSC_YUV422_to_Y(yuyv.data(), 2, 2, y3.data());
  EXPECT_EQ(y3, (Bytes{18, 255, 0, 76}));
}

// The fourth argument of the ARGB call picks the direction: 1 reads the words and writes bytes, 0
// reads the bytes and writes the words through the first argument. Alpha is lost on the way out,
// so the words come back with 0xFF on top whatever they held before.
TEST(CscImage, ArgbAndByteOrder) {
  std::vector<unsigned int> argb = {0x80112233u, 0x00FFEE01u};
  Bytes bgr(6);
  CSC_ARGB_to_BGR24(argb.data(), 2, 1, 1, bgr.data());
  EXPECT_EQ(bgr, (Bytes{0x33, 0x22, 0x11, 0x01, 0xEE, 0xFF}));
  std::vector<unsigned int> back(2);
  CSC_ARGB_to_BGR24(back.data(), 2, 1, 0, bgr.data());
  EXPECT_EQ(back, (std::vector<unsigned int>{0xFF112233u, 0xFFFFEE01u}));

  Bytes rgb(6);
  CSC_BGR24_to_RGB24(bgr.data(), 2, 1, rgb.data());
  EXPECT_EQ(rgb, (Bytes{0x11, 0x22, 0x33, 0xFF, 0xEE, 0x01}));
  // Source and destination are the same buffer, so the swap must not overwrite a byte before it
  // has been read. Swapping twice restores the BGR order.
  CSC_BGR24_to_RGB24(rgb.data(), 2, 1, rgb.data());  // in place
  EXPECT_EQ(rgb, bgr);

  std::vector<unsigned short> w16(2);
  // Blue lands in the low five bits and red in the high five. The first pixel gives 0x06 + 0x100 +
  // 0x1000 = 0x1106.
  CSC_BGR24_to_RGB16(bgr.data(), 2, 1, w16.data());
  EXPECT_EQ(w16[0], (0x33 >> 3) + ((0x22 & 0xFC) << 3) + ((0x11 & 0xF8) << 8));
  EXPECT_EQ(w16[1], (0x01 >> 3) + ((0xEE & 0xFC) << 3) + ((0xFF & 0xF8) << 8));
}

TEST(CscImage, Yuv420spAveragesBlocksAndSkipsOddEdges) {
  // 3x3 picture: only the top-left 2x2 block is converted; the chroma plane
  // is one row of 2 bytes.
  Bytes bgr(27, 0);
  const int px[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // B, G, R
  // Positions of the block's four pixels in a picture three pixels wide: 3 and 4 are the first two
  // of the second row.
  const int at[4] = {0, 1, 3, 4};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) bgr[3 * at[k] + c] = static_cast<unsigned char>(px[k][c]);
  // Both chroma averages are 127, so the expected bytes are the same for either flag.
  for (int flag : {0, 1}) {
    Bytes yuv(11, 0xEE);
    CSC_BGR24_to_YUV420SP(bgr.data(), 3, 3, yuv.data(), flag);
    // Y: red 76, green 149, blue 29, white 255. Cb: 84 + 43 + 255 + 128 = 510
    // >> 2 = 127; Cr: 255 + 21 + 107 + 128 = 511 >> 2 = 127.
    EXPECT_EQ(yuv, (Bytes{76, 149, 0xEE, 29, 255, 0xEE, 0xEE, 0xEE, 0xEE, 127, 127}))
        << "flag " << flag;
  }
  // Distinct chroma shows the pair order: flag 0 Cb first, else Cr first.
  Bytes blue(12, 0);
  for (int k = 0; k < 4; ++k) blue[3 * k] = 255;
  Bytes nv12(6), nv21(6);
  CSC_BGR24_to_YUV420SP(blue.data(), 2, 2, nv12.data(), 0);
  CSC_BGR24_to_YUV420SP(blue.data(), 2, 2, nv21.data(), 1);
  EXPECT_EQ(nv12, (Bytes{29, 29, 29, 29, 255, 107}));
  EXPECT_EQ(nv21, (Bytes{29, 29, 29, 29, 107, 255}));

  Bytes back(12, 0xEE);
  // The decoder must get the flag the data was written with. All four pixels share Y 29 and one
  // chroma pair, so each must equal the single-pixel result for (29, 255, 107); the source blue is
  // not used as the reference.
  CSC_YUV420SP_to_BGR24(nv21.data(), 2, 2, back.data(), 1);
  unsigned char r, g, b;
  pxCSC_ycc_to_rgb(29, 255, 107, &r, &g, &b);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(back[3 * k], b);
    EXPECT_EQ(back[3 * k + 1], g);
    EXPECT_EQ(back[3 * k + 2], r);
  }
  Bytes back12(12, 0xEE);
  CSC_YUV420SP_to_BGR24(nv12.data(), 2, 2, back12.data(), 0);
  EXPECT_EQ(back12, back);
}

TEST(CscImage, Yuyv) {
  // Red then blue: Cb (84 + 255) >> 1 = 169, Cr (255 + 107) >> 1 = 181.
  const Bytes bgr = {0, 0, 255, 255, 0, 0};
  Bytes yuyv(4);
  CSC_BGR24_to_YUV422(bgr.data(), 2, 1, yuyv.data());
  EXPECT_EQ(yuyv, (Bytes{76, 169, 29, 181}));
  // Both decoded pixels share the averaged chroma 169 and 181 and differ only in Y, so neither the
  // red nor the blue is recovered.
  Bytes back(6);
  CSC_YUV422_to_BGR24(yuyv.data(), 2, 1, back.data());
  unsigned char r0, g0, b0, r1, g1, b1;
  pxCSC_ycc_to_rgb(76, 169, 181, &r0, &g0, &b0);
  pxCSC_ycc_to_rgb(29, 169, 181, &r1, &g1, &b1);
  EXPECT_EQ(back, (Bytes{b0, g0, r0, b1, g1, r1}));
}

TEST(Convert, Yuv420SamplesTopLeftPixelWithoutAveraging) {
  // 2x2: chroma comes from pixel (0, 0) only (red: Cb 84, Cr 255).
  const Bytes bgr = {0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255};
  Bytes i420(6), yv12(6), nv12(6), nv21(6);
  convertRGBtoYUV420P(2, 2, bgr.data(), i420.data(), 0);
  convertRGBtoYUV420P(2, 2, bgr.data(), yv12.data(), 1);
  convertRGBtoYUV420SP(2, 2, bgr.data(), nv12.data(), 0);
  convertRGBtoYUV420SP(2, 2, bgr.data(), nv21.data(), 1);
  EXPECT_EQ(i420, (Bytes{76, 29, 149, 255, 84, 255}));
  EXPECT_EQ(yv12, (Bytes{76, 29, 149, 255, 255, 84}));
  // A 2x2 picture has one Cb and one Cr byte, so planar and interleaved layouts coincide. Only the
  // flag, which swaps the two, changes the bytes.
  EXPECT_EQ(nv12, i420);
  EXPECT_EQ(nv21, yv12);
}

TEST(Convert, InverseCentresChroma) {
  // Y 100, Cb 200 (u 72), Cr 50 (v -78): B = 100 + 124, G = 100 - 24 + 55,
  // R = 100 - 107 clamps to 0 (the shifts floor).
  const Bytes want = {224, 131, 0};
  Bytes i420 = {100, 100, 100, 100, 200, 50};
  Bytes yv12 = {100, 100, 100, 100, 50, 200};
  Bytes nv12 = {100, 100, 100, 100, 200, 50};
  Bytes nv21 = {100, 100, 100, 100, 50, 200};
  // Each entry names a buffer, the flag matching its chroma order and the layout. All four
  // describe the same colour, so one expected pixel serves every case.
  for (auto [buf, flag, planar] : {std::tuple{&i420, 0, true}, {&yv12, 1, true},
                                   {&nv12, 0, false}, {&nv21, 1, false}}) {
    Bytes bgr(12, 0xEE);
    if (planar)
      convertYUV420PtoRGB(2, 2, buf->data(), bgr.data(), flag);
    else
      convertYUV420SPtoRGB(2, 2, buf->data(), bgr.data(), flag);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Bytes(bgr.begin() + 3 * k, bgr.begin() + 3 * k + 3), want)
          << "flag " << flag << " planar " << planar << " pixel " << k;
  }
}

TEST(Convert, Packed422StoresEvenRowChromaInTheUpperBufferRows) {
  // 2x4 picture: pixel rows 0 and 2 carry chroma, written to buffer rows 0
  // and 1 (odd bytes); the odd bytes of buffer rows 2 and 3 stay unwritten.
  Bytes bgr(2 * 4 * 3, 0);
  bgr[2] = 255;            // row 0, col 0 red: Cb 84, Cr 255
  bgr[2 * 2 * 3 + 0] = 255;  // row 2, col 0 blue: Cb 255, Cr 107
  for (int flag : {0, 1}) {
    Bytes out(16, 0xEE);
    convertRGBtoYUV422(2, 4, bgr.data(), out.data(), flag);
    // With a nonzero flag Cr comes before Cb in each group. c0 belongs to pixel row 0 and c2 to
    // pixel row 2.
    const unsigned char c0a = flag ? 255 : 84, c0b = flag ? 84 : 255;
    const unsigned char c2a = flag ? 107 : 255, c2b = flag ? 255 : 107;
    EXPECT_EQ(out, (Bytes{76, c0a, 0, c0b, 0, c2a, 0, c2b,  //
                          29, 0xEE, 0, 0xEE, 0, 0xEE, 0, 0xEE}))
        << "flag " << flag;
    Bytes back(24, 0xEE);
    convertYUV422toRGB(2, 4, out.data(), back.data(), flag);
    // Pixel row 1 reads the chroma group of buffer row 0 (row >> 1 = 0).
    unsigned char r, g, b;
    // First pixel of row 1, at byte 1 * 2 * 3 = 6. It was black, but decoding gives it the red
    // chroma of row 0, so R becomes (1403 * 127) >> 10 = 174.
    r = back[2 * 3 + 2], g = back[2 * 3 + 1], b = back[2 * 3];
    EXPECT_EQ(b, 0);  // Y 0 with Cb 84: 0 + ((1773 * -44) >> 10) clamps to 0
    EXPECT_EQ(r, (1403 * 127) >> 10);
    EXPECT_EQ(g, 0);
  }
}

TEST(Convert, AlphaVariantsPutAlphaPlaneFirst) {
  // One 2x2 picture, given as ARGB (alpha, B, G, R) and as RGBA (B, G, R, alpha).
  const int bgr[4][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
  const unsigned char alpha[4] = {1, 2, 3, 4};
  Bytes argb, rgba, plain;
  for (int k = 0; k < 4; ++k) {
    argb.push_back(alpha[k]);
    for (int c = 0; c < 3; ++c) {
      argb.push_back(static_cast<unsigned char>(bgr[k][c]));
      rgba.push_back(static_cast<unsigned char>(bgr[k][c]));
      plain.push_back(static_cast<unsigned char>(bgr[k][c]));
    }
    rgba.push_back(alpha[k]);
  }
  using Fwd = void (*)(int, int, const unsigned char*, unsigned char*, int);
  // The size counts the YUV bytes after the alpha plane for a 2x2 picture: 4 + 2 for 4:2:0 and 4 *
  // 2 for packed 4:2:2.
  struct Case {
    Fwd alphaArgb, alphaRgba, plainFn;
    size_t size;
  } cases[] = {
      {convertARGBtoAYUV420P, convertRGBAtoAYUV420P, convertRGBtoYUV420P, 6},
      {convertARGBtoAYUV420SP, convertRGBAtoAYUV420SP, convertRGBtoYUV420SP, 6},
      {convertARGBtoAYUV422, convertRGBAtoAYUV422, convertRGBtoYUV422, 8},
  };
  for (const auto& c : cases) {
    Bytes want(4 + c.size, 0xEE);
    std::copy(alpha, alpha + 4, want.begin());
    // The expected bytes come from the converter without alpha, written just past the four alpha
    // bytes. Both sides start as 0xEE, so bytes that packed 4:2:2 leaves unwritten also compare
    // equal.
    c.plainFn(2, 2, plain.data(), want.data() + 4, 1);
    Bytes a(4 + c.size, 0xEE), b(4 + c.size, 0xEE);
    c.alphaArgb(2, 2, argb.data(), a.data(), 1);
    c.alphaRgba(2, 2, rgba.data(), b.data(), 1);
    EXPECT_EQ(a, want) << "size " << c.size;
    EXPECT_EQ(b, want) << "size " << c.size;
  }
}

TEST(Convert, OddSizesLeaveLastColumnAndRowUnconverted) {
  Bytes bgr(3 * 3 * 3, 255);
  // Nine luma bytes plus one chroma pair, since 3 >> 1 = 1 block fits each way.
  Bytes yuv(9 + 2, 0xEE);
  convertRGBtoYUV420SP(3, 3, bgr.data(), yuv.data(), 0);
  EXPECT_EQ(yuv, (Bytes{255, 255, 0xEE, 255, 255, 0xEE, 0xEE, 0xEE, 0xEE, 128, 128}));
  Bytes p(9 + 2, 0xEE);
  convertRGBtoYUV420P(3, 3, bgr.data(), p.data(), 0);
  // The planar result can equal the interleaved one because white has Cb and Cr both 128.
  EXPECT_EQ(p, yuv);
  // 3x1 packed 4:2:2: every pixel's Y is stored; the third pixel's chroma
  // group would lie past the six-byte buffer, so its odd byte stays unwritten.
  Bytes packed(3 * 1 * 2, 0xEE);
  convertRGBtoYUV422(3, 1, bgr.data(), packed.data(), 0);
  EXPECT_EQ(packed, (Bytes{255, 128, 255, 128, 255, 0xEE}));
  // The same with an alpha plane in front (RGBA: alpha is byte 3).
  Bytes rgba = {0, 0, 255, 7, 0, 255, 0, 8, 255, 0, 0, 9};  // red, green, blue
  Bytes ayuv(3 + 6, 0xEE);
  // Chroma comes from the first pixel of the pair, so green is stored with red's 84 and 255. Blue
  // keeps its Y of 29 but no chroma.
  convertRGBAtoAYUV422(3, 1, rgba.data(), ayuv.data(), 0);
  EXPECT_EQ(ayuv, (Bytes{7, 8, 9, 76, 84, 149, 255, 29, 0xEE}));
  Bytes rgb(9, 0xEE);
  // Decoding skips the third pixel too, as its chroma group is incomplete, so its three output
  // bytes keep their fill.
  convertYUV422toRGB(3, 1, packed.data(), rgb.data(), 0);
  EXPECT_EQ(Bytes(rgb.begin() + 6, rgb.end()), Bytes(3, 0xEE));
}

TEST(Convert, ByteImages) {
  Bytes px = {1, 1, 2, 255, 254, 255, 0xFF, 0xFF, 0xFF, 0x07, 0x0B, 0x09};
  // The input image borrows the vector's memory and must not be freed. The output images start
  // empty, receive their buffer and dimensions from the converter, and are released here with
  // std::free.
  caByteImage in{2, 2, 3, px.data()};
  caByteImage gray{};
  ConvertRGBtoGray_1(&in, &gray);
  ASSERT_NE(gray.data, nullptr);
  EXPECT_EQ(gray.width, 2);
  EXPECT_EQ(gray.height, 2);
  EXPECT_EQ(gray.channels, 1);
  // Gray values are not rounded up: 255, 254, 255 average 254.67 and give 254.
  EXPECT_EQ(Bytes(gray.data, gray.data + 4), (Bytes{1, 254, 255, 9}));
  std::free(gray.data);

  caByteImage cut{};
  // Each pixel keeps only the bits that fit in 5, 6 and 5, yet the result still has three
  // channels. The last one, 0x07, 0x0B, 0x09, becomes 0x00, 0x08, 0x08.
  caConvert888_565_888(&in, &cut);
  ASSERT_NE(cut.data, nullptr);
  EXPECT_EQ(cut.channels, 3);
  EXPECT_EQ(Bytes(cut.data, cut.data + 12),
            (Bytes{0, 0, 0, 248, 252, 248, 0xF8, 0xFC, 0xF8, 0x00, 0x08, 0x08}));
  std::free(cut.data);
}

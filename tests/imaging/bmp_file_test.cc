/*
 * Checks the BMP writers and loaders by saving small pictures, inspecting the raw file bytes and
 * loading them back. Damaged files are made by patching or cutting a freshly saved good one, so
 * each differs from a loadable file in one respect. The two loaders report failure differently:
 * the colour one returns 0 and leaves the image's data pointer alone, while the grey one is judged
 * by the image it leaves. Loaded pixels belong to the caller and are released with std::free.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/imaging.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "lynface_bmp_" + name;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& b) {
  // The temporary stream is closed at the end of this statement, so the bytes are on file before a
  // loader opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                              static_cast<std::streamsize>(b.size()));
}

uint32_t Le32(const Bytes& b, size_t at) {
  // The top byte is widened to unsigned before the shift, since as an int a value of 0x80 or more
  // would reach the sign bit. There is no bounds check: at + 3 must lie inside b.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  // Low byte first: 0x40000000 is stored as 00 00 00 40.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes Counting(size_t n) {
  Bytes v(n);
  // Counting from 1 keeps pixels distinct from zero padding; the values would wrap to 0 at the
  // 256th byte, far beyond the sizes used.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i + 1);
  return v;
}

}  // namespace

TEST(BmpFile, ColourFileLayoutAndRoundTrip) {
  // 5x2: rows of 15 data bytes padded to 16, bottom row first in the file.
  const Bytes px = Counting(30);
  const std::string path = TempPath("rgb.bmp");
  SaveBmpFile_rgb_1(5, 2, 3, px.data(), path.c_str());
  const Bytes file = ReadFile(path);
  // Asserted, because the checks below index the file by fixed offsets.
  ASSERT_EQ(file.size(), 54u + 32u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), 86u);   // file size
  EXPECT_EQ(Le32(file, 10), 54u);  // pixel offset
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), 5u);
  EXPECT_EQ(Le32(file, 22), 2u);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(Le32(file, 34), 32u);  // image size
  // The first file row holds picture bytes 15 to 29, the lower row. Its one padding byte is at 54
  // + 15 = 69, so the upper row starts at 70.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 69), Bytes(px.begin() + 15, px.end()));
  EXPECT_EQ(file[69], 0);
  EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 85), Bytes(px.begin(), px.begin() + 15));

  caByteImage img{};
  ASSERT_EQ(LoadBmpFile_rgb_1(path.c_str(), &img), 1);
  EXPECT_EQ(img.width, 5);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.channels, 3);
  EXPECT_EQ(Bytes(img.data, img.data + 30), px);
  std::free(img.data);
}

TEST(BmpFile, GreyFileLayoutAndRoundTrip) {
  // 3x2: the size field counts 3 * 2 + 1078 bytes, the file holds two padded
  // rows of 4 bytes after the palette.
  const Bytes px = Counting(6);
  const std::string path = TempPath("gray.bmp");
  saveBMPimg(px.data(), 3, 2, 1, path.c_str());
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 1078u + 8u);
  // 3 * 2 + 1078 = 1084, two less than the real length of 1086, because the field leaves out the
  // padding byte of each row.
  EXPECT_EQ(Le32(file, 2), 1084u);
  EXPECT_EQ(Le32(file, 10), 1078u);
  EXPECT_EQ(file[28], 8);
  EXPECT_EQ(Le32(file, 34), 6u);
  // Entries take 4 bytes, so entry 200 is 800 bytes into the palette. Its three colour bytes are
  // all 200, or 0xC8, and the fourth is 0.
  EXPECT_EQ(Le32(file, 54 + 4 * 200), 0x00C8C8C8u);  // palette entry 200
  EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));

  caByteImage img{};
  LoadBmpFile_gray_1(path.c_str(), &img);
  ASSERT_NE(img.data, nullptr);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.channels, 1);
  EXPECT_EQ(Bytes(img.data, img.data + 6), px);
  std::free(img.data);
}

TEST(BmpFile, SaveBmpImgChoosesByChannels) {
  const Bytes px = Counting(12);
  const std::string p3 = TempPath("c3.bmp"), p4 = TempPath("c4.bmp");
  // A file left by an earlier run would make the check that four channels write nothing fail.
  std::remove(p4.c_str());
  saveBMPimg(px.data(), 2, 2, 3, p3.c_str());
  saveBMPimg(px.data(), 2, 2, 4, p4.c_str());
  EXPECT_EQ(ReadFile(p3).size(), 54u + 2 * 8u);
  EXPECT_FALSE(std::ifstream(p4).good());
}

TEST(BmpFile, HostileColourFilesFail) {
  const Bytes px = Counting(12);
  const std::string good = TempPath("good.bmp");
  SaveBmpFile_rgb_1(2, 2, 3, px.data(), good.c_str());
  const Bytes base = ReadFile(good);  // 54 + 2 rows of 8
  // In the cut case, 54 + 8 + 5 keeps one whole row and 5 of the 8 bytes of the next. In the
  // overflow case, width 0x40000000 times height 2 is 2^31, one more than a 32-bit int can hold.
  struct Case {
    const char* what;
    size_t at;      // patch the 32-bit field here (the 16-bit one at 28)
    uint32_t value;
    size_t size;    // file length after the patch (0 = unchanged)
  } cases[] = {
      {"empty file", 0, 0, 1},
      {"header cut", 0, 0, 40},
      {"pixels cut", 0, 0, 54 + 8 + 5},
      {"zero width", 18, 0, 0},
      {"negative width", 18, 0xFFFFFFFEu, 0},
      {"negative height", 22, 0xFFFFFFFFu, 0},
      {"width x height overflows", 18, 0x40000000u, 0},
      {"huge height", 22, 0x7FFFFFFFu, 0},
      {"offset past end", 10, 1000, 0},
      {"offset near 4 GiB", 10, 0xFFFFFFF0u, 0},
      {"compressed", 30, 1, 0},
      {"8-bit", 28, 8, 0},
      {"32-bit", 28, 32, 0},
  };
  for (const auto& c : cases) {
    Bytes b = base;
    // Size 0 already means unchanged, so size 1 stands for an empty file.
    if (c.size) b.resize(c.size == 1 ? 0 : c.size);
    else if (c.at == 28) b[28] = static_cast<unsigned char>(c.value);
    else Put32(b, c.at, c.value);
    const std::string path = TempPath("hostile.bmp");
    WriteFile(path, b);
    unsigned char sentinel = 0;
    // The pointer to a local byte shows whether a failed load replaces data, which a null start
    // value could not fully show.
    caByteImage img{0, 0, 0, &sentinel};
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadBmpFile_rgb_1(path.c_str(), &img), 0) << c.what;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(img.data, &sentinel) << c.what;
  }
  caByteImage img{};
  EXPECT_EQ(LoadBmpFile_rgb_1(TempPath("missing/none.bmp").c_str(), &img), 0);
}

TEST(BmpFile, PicturesOverTheSizeLimitAreRefused) {
  // Whole, well-formed files: one row at the largest side loads, one pixel
  // more is refused before the pixels are allocated.
  for (int w : {LYNFACE_MAX_PICTURE_SIDE, LYNFACE_MAX_PICTURE_SIDE + 1}) {
    // Three bytes per pixel serve the colour file; the grey save below uses only the first w of
    // them.
    const Bytes px(size_t(w) * 3, 77);
    const std::string path = TempPath("wide.bmp");
    SaveBmpFile_rgb_1(w, 1, 3, px.data(), path.c_str());
    caByteImage img{};
    testing::internal::CaptureStdout();
    const int ok = LoadBmpFile_rgb_1(path.c_str(), &img);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, w <= LYNFACE_MAX_PICTURE_SIDE ? 1 : 0) << w;
    // After a refusal data is still null, which std::free accepts.
    std::free(img.data);
    SaveBmpFile_gray_1(w, 1, 1, px.data(), path.c_str());
    caByteImage grey{};
    LoadBmpFile_gray_1(path.c_str(), &grey);
    EXPECT_EQ(grey.width, w <= LYNFACE_MAX_PICTURE_SIDE ? w : 0) << w;
    std::free(grey.data);
  }
}

TEST(BmpFile, LoaderMessages) {
  const Bytes px = Counting(12);
  const std::string path = TempPath("msg.bmp");
  SaveBmpFile_rgb_1(2, 2, 3, px.data(), path.c_str());
  Bytes b = ReadFile(path);
  b[30] = 1;  // compressed
  WriteFile(path, b);
  caByteImage img{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadBmpFile_rgb_1(path.c_str(), &img), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot Read Compressed BMP !!\n");
  // Compression is cleared before the bit count is changed, so the second message can only come
  // from the bit count.
  b[30] = 0;
  b[28] = 8;
  WriteFile(path, b);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadBmpFile_rgb_1(path.c_str(), &img), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "It is not True Color BMP !!\n");

  // The grey loader complains about a 24-bit file but reads its rows as
  // 8-bit ones of 4 bytes: file bytes 0-3 become the bottom image row.
  b[28] = 24;
  WriteFile(path, b);
  testing::internal::CaptureStdout();
  LoadBmpFile_gray_1(path.c_str(), &img);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "It is not Gray Scale BMP !!\n");
  ASSERT_NE(img.data, nullptr);
  EXPECT_EQ(img.channels, 1);
  // The file rows are 7 8 9 10 11 12 0 0 and 1 2 3 4 5 6 0 0. Read in steps of 4 with width 2, the
  // first step gives 7 8 for the bottom row and the second 11 12 for the top one.
  EXPECT_EQ(Bytes(img.data, img.data + 4), (Bytes{11, 12, 7, 8}));
  std::free(img.data);
}

TEST(BmpFile, HostileGreyFilesGiveEmptyImage) {
  const Bytes px = Counting(6);
  const std::string good = TempPath("ggood.bmp");
  SaveBmpFile_gray_1(3, 2, 1, px.data(), good.c_str());
  const Bytes base = ReadFile(good);
  // Each case is offset, value, size: a nonzero size cuts the file, otherwise the value is patched
  // in. The cuts leave 53 bytes, one short of the 54 before the palette, or one and a half pixel
  // rows. Height 0x80000000 is negative as a signed number, and offset 5000 lies past the end of
  // the 1086-byte file.
  for (auto [at, value, size] : {std::tuple{size_t{0}, 0u, size_t{53}}, {0, 0, 1078 + 4 + 2},
                                 {18, 0u, 0}, {22, 0x80000000u, 0}, {10, 5000u, 0},
                                 {18, 0x10000u, 0}}) {
    Bytes b = base;
    if (size) b.resize(size);
    else Put32(b, at, value);
    const std::string path = TempPath("ghostile.bmp");
    WriteFile(path, b);
    // The sevens show that the loader itself writes the zero sizes on a bad file.
    caByteImage img{7, 7, 7, nullptr};
    LoadBmpFile_gray_1(path.c_str(), &img);
    EXPECT_EQ(img.data, nullptr) << at << " " << value << " " << size;
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
  }
  // A file that cannot be opened is different: the image keeps the sizes it came with.
  caByteImage untouched{7, 7, 7, nullptr};
  LoadBmpFile_gray_1(TempPath("missing/none.bmp").c_str(), &untouched);
  EXPECT_EQ(untouched.width, 7);
}

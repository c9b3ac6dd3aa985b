/*
 * Exercises the plain record helpers on small inputs with exact expected values: the integer
 * square root, the image descriptors and the vector setters.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "lynface/engine.h"

TEST(Records, SqrtKnownValues) {
  // These values agree with rounding to nearest: the root of 3 is 1.73 and gives 2, that of 1000
  // is 31.62 and gives 32.
  const struct { unsigned v, r; } cases[] = {
      {0, 0},     {1, 1},     {2, 1},       {3, 2},     {10, 3},         {1000, 32},
      {32767, 181}, {32768, 181}, {65536, 256}, {1000000, 1000}, {4294967295u, 65536}};
  for (const auto& c : cases) EXPECT_EQ(sfSQRTul(c.v), c.r) << "v=" << c.v;
}

TEST(Records, SqrtWithinOneOfExactRoot) {
  // The fixed seed makes a failing value repeatable.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    unsigned v = i < 70000 ? static_cast<unsigned>(i) : static_cast<unsigned>(rng());
    double exact = std::sqrt(static_cast<double>(v));
    EXPECT_LT(std::fabs(sfSQRTul(v) - exact), 1.0) << "v=" << v;
  }
}

TEST(Records, GetCaImgTakesHeightBeforeWidth) {
  unsigned char px[4];
  caByteImage img{};
  getCaImg(px, &img, 480, 640);
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(img.channels, 3);
  EXPECT_EQ(img.data, px);
}

TEST(Records, ByteImageBorrowsOrAllocates) {
  unsigned char px[12];
  caByteImage* borrowed = smAllocByteImage(2, 2, 3, px);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(borrowed->data, px);
  std::free(borrowed);  // the pixels stay the caller's

  caByteImage* owned = smAllocByteImage(4, 3, 2, nullptr);
  ASSERT_NE(owned, nullptr);
  ASSERT_NE(owned->data, nullptr);
  owned->data[4 * 3 * 2 - 1] = 1;  // the whole raster is addressable
  // The pixels are a separate allocation, released first because the descriptor holds their
  // pointer.
  std::free(owned->data);
  std::free(owned);
}

TEST(Records, VectorSetters) {
  int v2[2] = {0, 0};
  // Index 5 lands in element 1, not past the end of the array.
  sfVec2iSetValue(v2, 5, 9);
  EXPECT_EQ(v2[1], 9);
  sfVec2iSetValue(v2, 0, 4);
  EXPECT_EQ(v2[0], 4);
  int a[4], b[4] = {1, 2, 3, 4};
  sfVec4iSetValues(a, b);
  EXPECT_EQ(a[3], 4);
  sfSetVec4i(a, 5, 6, 7, 8);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[3], 8);
}

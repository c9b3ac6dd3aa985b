/*
 * Checks picture turns, window crops, turn tables and box mappings on small planes built in
 * memory. Expected pictures come from plain loops or from the quarter turn whose direction the
 * first test fixes, so later tests that use it as a reference rest on that one. The table tests
 * work on globals: the tables and the turned size must be built before a picture, point or box is
 * turned by 45 degrees, and are freed when the test's guard object goes out of scope. Sampled
 * turns are compared within tolerances, while quarter turns must match byte for byte.
 */
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lynface/tracking.h"
#include "track/track_shared.h"

namespace {

using Plane = std::vector<unsigned char>;

// The standard fixes the output of mt19937 for a given seed, so the same bytes, and any failure,
// come back on every platform.
Plane Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Plane p(n);
  for (auto& v : p) v = (unsigned char)(rng() & 0xFF);
  return p;
}

// Left-right mirror: with w = 9, column 0 goes to column 8 and column 4 stays.
Plane Mirror(const Plane& src, int w, int h) {
  Plane m(src.size());
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) m[(size_t)i * w + (w - 1 - j)] = src[(size_t)i * w + j];
  return m;
}

// The plane starts at zero and ipf_RotateImg writes nothing for angles other than 90, 180 and 270.
// Callers must therefore handle angle 0 themselves, or they would compare against an all-zero
// plane.
Plane Turn(const Plane& src, int w, int h, int angle) {
  Plane d(src.size(), 0);
  ipf_RotateImg(const_cast<unsigned char*>(src.data()), w, h, angle, d.data());
  return d;
}

// Fresh tables for one frame size, released at the end of the test.
struct Tables {
  Tables(int W, int H, int angle) { Make_LUT(W, H, angle); }
  // The tables are malloc-style memory held in globals. Clearing the pointers and sizes keeps a
  // later test from reading or freeing them again; for the same reason two of these objects must
  // not be alive at once.
  ~Tables() {
    std::free(Left_Rotation_LUT);
    std::free(Right_Rotation_LUT);
    Left_Rotation_LUT = Right_Rotation_LUT = nullptr;
    dst_w = dst_h = 0;
  }
};

}  // namespace

TEST(RotateImg, QuarterTurnsAreCounterClockwiseAndInvertible) {
  const int w = 7, h = 5;
  Plane src = Random((size_t)w * h, 1);
  Plane r90 = Turn(src, w, h, 90);
  // Top-left ends bottom-left, top-right ends top-left (result is h wide).
  EXPECT_EQ(r90[(size_t)(w - 1) * h + 0], src[0]);
  // The turned plane is 5 wide and 7 high, so source index 6 (top right) lands at index 0 and
  // source index 0 at 6 * 5 = 30.
  EXPECT_EQ(r90[0], src[w - 1]);
  // Width and height are swapped here because r90 is h wide; passing w, h would read its rows with
  // the wrong stride.
  EXPECT_EQ(Turn(r90, h, w, 270), src);
  EXPECT_EQ(Turn(Turn(src, w, h, 180), w, h, 180), src);
  Plane r270 = Turn(src, w, h, 270);
  EXPECT_EQ(r270[h - 1], src[0]);  // top-left ends top-right
  // Angles are not normalised: -90 is not taken as 270, nor 360 as a copy. The 0xAB fill shows
  // that the destination is left alone.
  for (int angle : {0, 45, -90, 360}) {
    Plane d((size_t)w * h, 0xAB);
    ipf_RotateImg(src.data(), w, h, angle, d.data());
    EXPECT_EQ(d, Plane((size_t)w * h, 0xAB)) << angle;
  }
  Plane d((size_t)w * h, 0);
  HPR_rotate_Y(src.data(), w, h, 90, d.data());
  EXPECT_EQ(d, r90);
}

TEST(RotateImg, YuvFrameMovesChromaPairsAsUnits) {
  // 24 luma bytes are followed by 12 chroma bytes, which are 6 interleaved pairs for the 6 x 4
  // picture.
  const int w = 6, h = 4, n = w * h * 3 / 2;
  Plane src = Random(n, 2);
  for (int angle : {90, 180, 270}) {
    Plane d(n, 0);
    ipf_RotateImgYUV420sp(src.data(), w, h, angle, d.data());
    EXPECT_EQ(Plane(d.begin(), d.begin() + w * h), Turn(Plane(src.begin(), src.begin() + w * h), w, h, angle));
    // Chroma: a 3 x 2 grid of pairs turned like a plane of 16-bit values.
    Plane cu(6), cv(6);
    // Splitting the pairs into two planes lets the single-byte turn predict where each half goes;
    // both halves must arrive side by side and in the same order.
    for (int p = 0; p < 6; ++p) { cu[p] = src[w * h + 2 * p]; cv[p] = src[w * h + 2 * p + 1]; }
    Plane tu = Turn(cu, 3, 2, angle), tv = Turn(cv, 3, 2, angle);
    for (int p = 0; p < 6; ++p) {
      EXPECT_EQ(d[w * h + 2 * p], tu[p]) << angle;
      EXPECT_EQ(d[w * h + 2 * p + 1], tv[p]) << angle;
    }
  }
  // Unlike the single-plane turn, angle 0 copies the whole frame, chroma included.
  Plane d(n, 0);
  ipf_RotateImgYUV420sp(src.data(), w, h, 0, d.data());
  EXPECT_EQ(d, src);
}

TEST(RotateImg, PreviewTurnMirrorsFirstThenTurns) {
  const int w = 9, h = 6;
  Plane src = Random((size_t)w * h, 3);
  const Plane mir = Mirror(src, w, h);
  struct Case { int orientation, angle; };
  // Orientation codes 0 and 4 both give 270 degrees.
  for (Case c : {Case{1, 0}, Case{2, 90}, Case{3, 180}, Case{0, 270}, Case{4, 270}}) {
    for (int flip : {0, 1}) {
      Plane d(src.size(), 0);
      HPR_rotate_flip_Y(src.data(), d.data(), w, h, c.orientation, flip);
      // The order matters for quarter turns: mirroring after a turn by 90 would give a different
      // picture from mirroring before it.
      const Plane& base = flip ? mir : src;
      Plane want = c.angle ? Turn(base, w, h, c.angle) : base;
      EXPECT_EQ(d, want) << "orientation " << c.orientation << " flip " << flip;
    }
  }
}

TEST(RotateImg, CropsMatchTurnedWindows) {
  const int W = 20, H = 16;
  Plane img = Random((size_t)W * H, 4);
  const int left = 3, top = 2, cw = 7, ch = 5;
  Plane win((size_t)cw * ch);
  for (int r = 0; r < ch; ++r)
    for (int c = 0; c < cw; ++c) win[(size_t)r * cw + c] = img[(size_t)(top + r) * W + left + c];
  for (int angle : {0, 90, 180, 270}) {
    Plane want = angle ? Turn(win, cw, ch, angle) : win;
    Plane d(win.size(), 0);
    // Here right and bottom are exclusive (3 + 7 = 10), whereas the partial crop below takes the
    // last column and row inclusively (9), so both calls describe the same 7 x 5 window.
    caGetRotatedCropBuffer(img.data(), W, H, left, top, left + cw, top + ch, d.data(), cw, ch, angle);
    EXPECT_EQ(d, want) << angle;
    Plane p(win.size(), 0);
    caGetRotatedCropBufferPartial(img.data(), W, H, left, top, left + cw - 1, top + ch - 1,
                                  p.data(), 0, 0, angle);
    EXPECT_EQ(p, want) << angle;
  }
}

TEST(RotateImg, PartialCropKeepsLayoutWhenWindowSticksOut) {
  const int W = 12, H = 10;
  Plane img = Random((size_t)W * H, 5);
  // Window columns -3..4, rows 2..6: three columns lie left of the plane.
  const int left = -3, top = 2, right = 4, bottom = 6, ww = 8, wh = 5;
  Plane full((size_t)ww * wh, 0);
  for (int r = 0; r < wh; ++r)
    for (int c = 0; c < ww; ++c) {
      const int x = left + c;
      full[(size_t)r * ww + c] = x >= 0 ? img[(size_t)(top + r) * W + x] : 0xEE;
    }
  for (int angle : {0, 90, 180, 270}) {
    // The missing columns turn along with the window. At 90 degrees the three left columns become
    // the last three rows of the 5-wide result, and exactly those bytes must keep their 0xEE.
    Plane want = angle ? Turn(full, ww, wh, angle) : full;
    Plane d(full.size(), 0xEE);  // bytes of missing columns must stay as they were
    caGetRotatedCropBufferPartial(img.data(), W, H, left, top, right, bottom, d.data(), 0, 0, angle);
    EXPECT_EQ(d, want) << angle;
  }
  // Nothing is written when right equals left, when bottom equals top, or when the angle is not a
  // quarter turn.
  Plane d(full.size(), 0x11);
  caGetRotatedCropBufferPartial(img.data(), W, H, 4, 2, 4, 6, d.data(), 0, 0, 90);  // empty
  caGetRotatedCropBufferPartial(img.data(), W, H, 0, 2, 4, 2, d.data(), 0, 0, 180);  // empty
  caGetRotatedCropBufferPartial(img.data(), W, H, 0, 2, 4, 6, d.data(), 0, 0, 45);
  EXPECT_EQ(d, Plane(full.size(), 0x11));
}

TEST(RotateImg, InverseBoxMapping) {
  struct Case { int angle, x, y, w, h, ox, oy, ow, oh; };
  const int W = 100, H = 80;
  // W and H are the size of the upright picture, not of the turned one. At 90 degrees the box's y
  // + h = 60 gives x = 100 - 1 - 60 = 39, its x becomes y = 10, and the sides swap to 40 x 30.
  // Angle 0 leaves the output untouched, hence the -7 entries.
  const Case cases[] = {
      {90, 10, 20, 30, 40, W - 1 - 60, 10, 40, 30},
      {180, 10, 20, 30, 40, W - 1 - 40, H - 1 - 60, 30, 40},
      {270, 10, 20, 30, 40, 20, H - 1 - 40, 40, 30},
      {0, 10, 20, 30, 40, -7, -7, -7, -7},
  };
  for (const Case& c : cases) {
    int out[4] = {-7, -7, -7, -7};
    ipf_InvRotateROI(c.x, c.y, c.w, c.h, out, c.angle, W, H);
    EXPECT_EQ(out[0], c.ox) << c.angle;
    EXPECT_EQ(out[1], c.oy) << c.angle;
    EXPECT_EQ(out[2], c.ow) << c.angle;
    EXPECT_EQ(out[3], c.oh) << c.angle;
  }
}

TEST(RotationTables, SizeAndEmptyEntries) {
  Tables t(320, 240, 45);
  EXPECT_EQ(dst_w, 396);
  EXPECT_EQ(dst_h, 395);
  // Corners of the bounding box have no source pixel.
  EXPECT_EQ(Left_Rotation_LUT[0], -1);
  // Entries are (x, y) pairs, so the pixel at row r and column c starts at index 2 * (r * dst_w +
  // c); an empty entry holds -1.
  EXPECT_EQ(Left_Rotation_LUT[1], -1);
  EXPECT_EQ(Right_Rotation_LUT[2 * (dst_w - 1)], -1);
  // The centre of the turned picture reads the centre of the source.
  const size_t mid = ((size_t)(dst_h >> 1) * dst_w + (dst_w >> 1)) * 2;
  EXPECT_NEAR(Left_Rotation_LUT[mid], 160, 1);
  EXPECT_NEAR(Left_Rotation_LUT[mid + 1], 120, 1);
  Plane img((size_t)320 * 240, 200);
  // The returned buffer belongs to the caller. Pixels with an empty table entry come out as 0.
  unsigned char* r = RotateAllRegion(img.data(), 320, 240, 45);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[(size_t)(dst_h >> 1) * dst_w + (dst_w >> 1)], 200);
  std::free(r);
  int out[4];
  // The last argument 0 maps from the turned picture back to the source. The box centre is (0, 0),
  // whose entry is empty, so the position becomes (0, 0) while the size is kept.
  RotateFaceBox(-10, -10, 20, 20, out, 320, 240, 45, 0);  // centre on an empty entry
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 20);
}

TEST(RotationTables, TurnsAreClockwiseForPositiveAngles) {
  const int W = 160, H = 120;
  Tables t(W, H, 45);
  // A bright dot right of the centre moves down-right in the clockwise turn
  // (y grows downward) and up-right in the counter-clockwise one.
  Plane img((size_t)W * H, 0);
  // The dot is centred on (120, 60), 40 pixels right of the picture centre (80, 60). A turn by 45
  // degrees therefore puts it about 28.3 pixels from the centre on each axis.
  for (int y = 58; y < 63; ++y)
    for (int x = 118; x < 123; ++x) img[(size_t)y * W + x] = 255;
  for (int angle : {45, -45}) {
    unsigned char* r = RotateAllRegion(img.data(), W, H, angle);
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < dst_h; ++y)
      for (int x = 0; x < dst_w; ++x)
        if (r[(size_t)y * dst_w + x]) { sx += x; sy += y; ++n; }
    std::free(r);
    ASSERT_GT(n, 0);
    const double cx = (double)sx / n - (dst_w >> 1), cy = (double)sy / n - (dst_h >> 1);
    EXPECT_NEAR(cx, 40 * 0.7071, 2.5) << angle;
    EXPECT_NEAR(cy, angle > 0 ? 40 * 0.7071 : -40 * 0.7071, 2.5) << angle;
    // The point mapping agrees with the picture turn, and maps back.
    int ox, oy;
    // With a last argument of 1 the result is relative to the centre of the turned picture. The
    // reverse call expects coordinates from its top left, so half the turned size is added first.
    RotatePoint(120, 60, &ox, &oy, W, H, angle, 1);
    EXPECT_NEAR(ox, cx, 2.5);
    EXPECT_NEAR(oy, cy, 2.5);
    int bx, by;
    RotatePoint(ox + (dst_w >> 1), oy + (dst_h >> 1), &bx, &by, W, H, angle, 0);
    EXPECT_NEAR(bx, 120, 2);
    EXPECT_NEAR(by, 60, 2);
  }
}

TEST(RotationTables, BoxRoundTripAndPartialCrop) {
  const int W = 200, H = 150;
  Tables t(W, H, 45);
  Plane img = Random((size_t)W * H, 6);
  for (int angle : {45, -45}) {
    int in[4], back[4];
    // Unlike RotatePoint, the box comes back in coordinates from the top left of the turned
    // picture, so it is used below without a shift. Only the centre, here (140, 65), is mapped;
    // the size stays 40 x 50.
    RotateFaceBox(120, 40, 40, 50, in, W, H, angle, 1);
    EXPECT_EQ(in[2], 40);
    RotateFaceBox(in[0], in[1], in[2], in[3], back, W, H, angle, 0);
    EXPECT_NEAR(back[0] + 20, 140, 3) << angle;
    EXPECT_NEAR(back[1] + 25, 65, 3) << angle;
    // The partial crop equals the same window of the whole turned picture
    // wherever the window's pixels have a source away from row/column 0.
    unsigned char* all = RotateAllRegion(img.data(), W, H, angle);
    unsigned char* part = RotatePartialRegion(img.data(), 120, 40, 40, 50, W, H, angle);
    ASSERT_TRUE(all && part);
    const int* lut = angle < 0 ? Left_Rotation_LUT : Right_Rotation_LUT;
    int compared = 0;
    for (int r = 0; r < 50; ++r)
      for (int k = 0; k < 40; ++k) {
        const int tx = in[0] + k, ty = in[1] + r;
        if (tx < 0 || ty < 0 || tx >= dst_w || ty >= dst_h) continue;
        const int* e = lut + ((size_t)ty * dst_w + tx) * 2;
        if (e[0] < 1 || e[1] < 1) continue;
        ASSERT_EQ(part[r * 40 + k], all[(size_t)ty * dst_w + tx]);
        ++compared;
      }
    // Guards against a loop that skips nearly everything: more than 1500 of the 2000 pixels must
    // really have been compared.
    EXPECT_GT(compared, 1500);
    std::free(all);
    std::free(part);
  }
}

TEST(Rotate25, PictureTurnAndRectangles) {
  const int w = 80, h = 60;  // even: the centre pixel maps onto itself
  Plane src((size_t)w * h);
  // The largest value is 2 * 79 + 59 = 217, so the slope never wraps in a byte. A column changes
  // it by 2 and a row by 1, which ties the tolerance of 6 below to a small shift.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[(size_t)y * w + x] = (unsigned char)(x * 2 + y);
  Plane ccw(src.size()), back(src.size());
  Rotate_25(src.data(), w, h, 0, ccw.data());
  EXPECT_EQ(ccw[(size_t)(h >> 1) * w + (w >> 1)], src[(size_t)(h >> 1) * w + (w >> 1)]);
  EXPECT_EQ(ccw[0], 0);  // corner: source outside the plane
  Rotate_25(ccw.data(), w, h, 1, back.data());
  // Turning back restores the middle to within one sampling step.
  for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
    for (int x = w / 2 - 10; x < w / 2 + 10; ++x)
      EXPECT_NEAR(back[(size_t)y * w + x], src[(size_t)y * w + x], 6) << x << "," << y;

  // Centre (100, 0) from (0, 0): +25 degrees gives (90.63, 42.26) -> (90, 42).
  int r[4] = {90, -10, 110, 10};
  // The rectangle is given as left, top, right, bottom and changed in place. Its centre moves to
  // (90, 42) and the half size of 10 is applied again, giving 80, 32, 100, 52.
  Position_25L2Org(r, 0, 0);
  EXPECT_EQ(r[0], 80);
  EXPECT_EQ(r[1], 32);
  EXPECT_EQ(r[2], 100);
  EXPECT_EQ(r[3], 52);
  int q[4] = {90, -10, 110, 10};
  Position_25R2Org(q, 0, 0);
  EXPECT_EQ(q[0] + 10, 90);
  // -42.26 is truncated towards zero; rounding down would give -43.
  EXPECT_EQ(q[1] + 10, -42);
  int o[4];
  // Centre (50, 25) about (30, 25) by 90 degrees: the offset (20, 0) turns to
  // (0.0000066, 19.9999999), truncated to (0, 19).
  RotateRect(40, 10, 60, 40, 30, 25, 90, o);
  // The result is a square with the input's width of 20 as its side, so 10 is subtracted on both
  // axes although the input is 30 high.
  EXPECT_EQ(o[0], 30 - 10);
  EXPECT_EQ(o[1], 44 - 10);
  EXPECT_EQ(o[2] - o[0], 20);
  EXPECT_EQ(o[3] - o[1], 20);
}

// Frame-wide eye search and the pixel checks of its eye boxes: skin chroma,
// the 36 x 36 shape test (region fill, contour, column profile), plus the
// search box, distance level and drawing helpers.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/feature/ed_eye.h"
#include "lynface/features.h"
#include "support/eye_support.h"

using eyetest::Disc;

namespace {

constexpr int P = 36;

// A 36 x 36 patch of `bg` with discs (an optional hole makes a ring).
std::vector<unsigned char> Patch(int bg, const std::vector<Disc>& discs) {
  std::vector<unsigned char> p(P * P, static_cast<unsigned char>(bg));
  // Discs are painted in list order and a later one overwrites an earlier one, so {15, 18, 2, 200}
  // after {18, 18, 8, 30} leaves a bright spot inside the dark disc.
  for (const Disc& d : discs)
    for (int y = 0; y < P; ++y)
      for (int x = 0; x < P; ++x)
        if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.r * d.r)
          p[y * P + x] = static_cast<unsigned char>(d.v);
  return p;
}

// Runs the shape test with the flag preset to 1, because the test can clear the flag but not raise
// it. The patch is passed by value, so whatever the check writes into its pixels does not reach
// the caller's copy.
int Restrict(std::vector<unsigned char> p, int dark, int mode) {
  int found = 1;
  check_Restriction_IRS(p.data(), P, P, dark, &found, mode);
  return found;
}

TEST(EyeShape, ShapeTestKeepsCompactDarkBlobsAndRejectsTheRest) {
  const Disc iris{18, 18, 6, 30};
  // Brightens the first n pixels of the top row, well away from the iris in rows 12 to 24, so that
  // the number of bright pixels is the one thing that changes. Ten are tolerated and eleven are
  // not.
  auto withBright = [&](int n) {
    auto p = Patch(150, {iris});
    for (int i = 0; i < n; ++i) p[i] = 250;
    return p;
  };
  // Neighbouring rows differ in one property where possible. A flat patch of 30 is kept at level
  // 20, where nothing is dark, and rejected at level 40, where every pixel is. A solid disc of
  // radius 6 passes and one of radius 8 does not, unless a catchlight breaks it up. The bars are
  // eight discs of radius 2 that touch along column 18, from row 2 to row 34.
  struct Case {
    const char* what;
    std::vector<unsigned char> patch;
    int dark, mode, found;
  } cases[] = {
      {"compact iris", Patch(150, {iris}), 40, 0, 1},
      {"ten bright pixels", withBright(10), 40, 0, 1},
      {"eleven bright pixels", withBright(11), 40, 0, 0},
      {"black pupil (mode 0)", Patch(150, {{18, 18, 6, 0}}), 40, 0, 0},
      {"black pupil (mode 1)", Patch(150, {{18, 18, 6, 0}}), 40, 1, 1},
      {"not darker than its level", Patch(60, {iris}), 50, 0, 0},
      {"tall bar", Patch(150, {{18, 4, 2, 30}, {18, 8, 2, 30}, {18, 12, 2, 30}, {18, 16, 2, 30},
                               {18, 20, 2, 30}, {18, 24, 2, 30}, {18, 28, 2, 30}, {18, 32, 2, 30}}),
       40, 0, 0},
      {"tall bar (mode 1)", Patch(150, {{18, 4, 2, 30}, {18, 8, 2, 30}, {18, 12, 2, 30},
                                        {18, 16, 2, 30}, {18, 20, 2, 30}, {18, 24, 2, 30},
                                        {18, 28, 2, 30}, {18, 32, 2, 30}}),
       40, 1, 0},
      {"dark blob away from the centre", Patch(150, {{5, 5, 4, 30}}), 40, 0, 0},
      {"nothing dark, bright patch", Patch(150, {}), 40, 0, 0},
      {"nothing dark, dark patch", Patch(30, {}), 20, 0, 1},
      {"dark patch filled to the border", Patch(30, {}), 40, 0, 0},
      {"dark patch, short blob", Patch(38, {{18, 18, 6, 10}}), 20, 0, 1},
      {"large solid disc", Patch(150, {{18, 18, 8, 30}}), 40, 0, 0},
      {"large disc with a catchlight", Patch(150, {{18, 18, 8, 30}, {15, 18, 2, 200}}), 40, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Restrict(c.patch, c.dark, c.mode), c.found) << c.what;
}

TEST(EyeShape, ShapeTestNeverSetsAClearedFlag) {
  auto p = Patch(150, {{18, 18, 6, 30}});
  // The patch is the compact iris that passes with a preset of 1. Starting from 0 shows that a
  // rejection made by an earlier check survives a good shape.
  int found = 0;
  check_Restriction_IRS(p.data(), P, P, 40, &found, 0);
  EXPECT_EQ(found, 0);
}

TEST(EyeShape, BorderFollowOnAnEmptyMaskReportsNoColumns) {
  std::vector<unsigned char> mask(P * P, 0);
  int maxCol = 0;
  // A start of -1, -1 means that no mask pixel was found to start from. The call then returns 0
  // and replaces the preset 0 with -1000, which no real column height can equal.
  EXPECT_EQ(borderFollow(mask.data(), -1, -1, P, P, &maxCol, 0), 0);
  EXPECT_EQ(maxCol, -1000);
}

TEST(EyeShape, BorderFollowMarksTheOuterContourOnly) {
  // A 9 x 5 rectangle: the contour is its 24 border pixels; the inside stays.
  std::vector<unsigned char> mask(P * P, 0);
  for (int y = 16; y < 21; ++y)
    for (int x = 14; x < 23; ++x) mask[y * P + x] = 255;
  int maxCol = 0;
  // The start is the rectangle's top-left pixel. Its columns run from row 16 to row 20, so the
  // tallest one measures 5.
  EXPECT_EQ(borderFollow(mask.data(), 14, 16, P, P, &maxCol, 0), 1);
  EXPECT_EQ(maxCol, 5);
  // Contour pixels are rewritten to 77 and the others keep 255. The border has 2 * (9 + 5) - 4 =
  // 24 pixels and the inside 7 * 3 = 21, together the 45 that were drawn.
  int contour = 0, inside = 0;
  for (unsigned char v : mask) {
    contour += v == 77;
    inside += v == 255;
  }
  EXPECT_EQ(contour, 24);
  EXPECT_EQ(inside, 21);
}

TEST(EyeShape, RegionFillKeepsOnlyTheCentresRegionWithoutRecursion) {
  std::vector<unsigned char> mask(P * P, 0);
  // Diagonal chain from the centre (8-connected) and an island.
  for (int i = 0; i < 10; ++i) mask[(18 + i) * P + 18 + i] = 255;
  mask[2 * P + 30] = 255;
  // The chain from (18, 18) to (27, 27) is joined by corners alone, so its far end survives only
  // if diagonal neighbours count. The island has no link to the seed and is cleared.
  grassFire(mask.data(), 18, 18, P, P);
  EXPECT_EQ(mask[27 * P + 27], 255);
  EXPECT_EQ(mask[2 * P + 30], 0);
  // A seed next to (not on) the region still reaches it through the 3 x 3.
  std::vector<unsigned char> m2(P * P, 0);
  m2[17 * P + 17] = 255;
  grassFire(m2.data(), 18, 18, P, P);
  EXPECT_EQ(m2[17 * P + 17], 255);
  // A large serpentine region would overflow a recursive fill's stack.
  const int W = 1200, H = 1200;
  std::vector<unsigned char> big(static_cast<size_t>(W) * H, 255);
  // Even rows stay filled, and each odd row is cleared except for one pixel: at the right end for
  // y = 1, at the left end for y = 3, and so on. That leaves a single winding path of more than
  // 700,000 pixels.
  for (int y = 1; y < H; y += 2)
    for (int x = 0; x < W - 1; ++x) big[static_cast<size_t>(y) * W + ((y / 2) % 2 ? x + 1 : x)] = 0;
  grassFire(big.data(), 0, 0, W, H);
  // This pixel lies in the last filled row, so it keeps its value only if the fill followed the
  // path through all the rows above it.
  EXPECT_EQ(big[static_cast<size_t>(H - 2) * W + (W - 1)], 255);
}

// A YUV420SP frame: luminance `lum` with dark discs, chroma pairs (a, b)
// everywhere.
std::vector<unsigned char> Frame(int w, int h, int lum, const std::vector<Disc>& discs, int a,
                                 int b) {
  // Luminance takes w * h bytes and the interleaved chroma half as many, one pair for each 2 x 2
  // block: a 64 x 64 frame has 4096 + 2048 = 6144 bytes.
  std::vector<unsigned char> f(static_cast<size_t>(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = lum;
      for (const Disc& d : discs)
        if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.r * d.r) v = d.v;
      f[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(v);
    }
  for (size_t i = static_cast<size_t>(w) * h; i + 1 < f.size(); i += 2) {
    f[i] = static_cast<unsigned char>(a);
    f[i + 1] = static_cast<unsigned char>(b);
  }
  return f;
}

// Recolours a rectangle given in luminance pixels. Halving the coordinates gives pair rows and
// columns, and a row of pairs is w bytes long, so pair (x, y) starts at w * h + y * w + 2 * x.
void PaintChroma(std::vector<unsigned char>& f, int w, int h, int x0, int y0, int x1, int y1,
                 int a, int b) {
  for (int y = y0 / 2; y < y1 / 2; ++y)
    for (int x = x0 / 2; x < x1 / 2; ++x) {
      size_t i = static_cast<size_t>(w) * h + static_cast<size_t>(y) * w + 2 * x;
      f[i] = static_cast<unsigned char>(a);
      f[i + 1] = static_cast<unsigned char>(b);
    }
}

// Runs the skin test on one box with the flag preset to 1. The box width is passed for both patch
// sizes, so the box has to be square. A box that passes on colour goes on to the shape test, so a
// result of 1 means that both agreed.
int Skin(std::vector<unsigned char>& f, int w, int h, SMyRect2 box) {
  int found = 1, p = box.right - box.left;
  check_SkinColor_IRS(f.data(), w, h, box.left, box.top, box.right, box.bottom, p, p, &found);
  return found;
}

TEST(EyeSkin, SkinTestNeedsSkinAroundAndADarkMiddle) {
  const int w = 64, h = 64;
  const SMyRect2 box = {16, 16, 48, 48};
  const Disc eye{32, 32, 5, 30};
  // Skin chroma everywhere, dark eye: on to the shape test, which keeps it.
  auto skin = Frame(w, h, 160, {eye}, 150, 100);
  EXPECT_EQ(Skin(skin, w, h, box), 1);
  // Skin limits are inclusive: (131, 77) and (184, 134) are skin, 130 is not.
  auto lo = Frame(w, h, 160, {eye}, 131, 77);
  EXPECT_EQ(Skin(lo, w, h, box), 1);
  auto hi = Frame(w, h, 160, {eye}, 184, 134);
  EXPECT_EQ(Skin(hi, w, h, box), 1);
  auto off = Frame(w, h, 160, {eye}, 130, 100);
  EXPECT_EQ(Skin(off, w, h, box), 0);
  // Grey chroma in the upper band only: band share below 80%.
  auto band = Frame(w, h, 160, {eye}, 150, 100);
  // This recolours pair rows 8 to 12 and pair columns 8 to 23, which is luminance rows 16 to 25
  // over the full width of the box. The eye and everything below keep the values of the passing
  // case.
  PaintChroma(band, w, h, 16, 16, 48, 26, 128, 128);
  EXPECT_EQ(Skin(band, w, h, box), 0);
  // No dark middle: every middle pair is bright skin.
  auto noEye = Frame(w, h, 160, {}, 150, 100);
  EXPECT_EQ(Skin(noEye, w, h, box), 0);
  // Skin and an eye, but the shape test refuses a black pupil.
  auto black = Frame(w, h, 160, {{32, 32, 5, 0}}, 150, 100);
  EXPECT_EQ(Skin(black, w, h, box), 0);
}

TEST(EyeSkin, EyeBoxCheckFollowsFlagsSizesAndStrictness) {
  const int w = 128, h = 64;
  // An eye on skin at the left box, skin without eye at the right one.
  auto f = Frame(w, h, 160, {{32, 32, 5, 30}}, 150, 100);
  // The bad box covers plain skin without a disc. The tiny one is 30 - 16 = 14 pixels a side, one
  // below the limit.
  const SMyRect2 good = {16, 16, 48, 48}, bad = {80, 16, 112, 48}, tiny = {16, 16, 30, 30};
  struct Case {
    const char* what;
    int strict, yuv;
    SMyRect2 l, r;
    // lf and rf are the flags going in, lfOut and rfOut the flags afterwards, and result is the
    // number of eyes still accepted. A flag of 2 is left as it is and gives 0. A tiny left box
    // clears both flags even though the right box is good. Without chroma the boxes are not
    // judged, so the bad one still counts.
    int lf, rf, result, lfOut, rfOut;
  } cases[] = {
      {"no eye flagged", 0, 1, good, good, 0, 0, 0, 0, 0},
      {"unknown flag state", 0, 1, good, good, 2, 0, 0, 2, 0},
      {"box below 15 pixels", 0, 1, tiny, good, 1, 1, 0, 0, 0},
      {"luminance only: count", 0, 0, good, bad, 1, 1, 2, 1, 1},
      {"left passes, right dropped", 0, 1, good, bad, 1, 1, 1, 1, 0},
      {"left fails, right passes", 0, 1, bad, good, 1, 1, 1, 0, 1},
      {"both fail", 0, 1, bad, bad, 1, 1, 0, 0, 0},
      {"strict: each checked", 1, 1, good, bad, 1, 1, 1, 1, 0},
      {"strict: both pass", 1, 1, good, good, 1, 1, 2, 1, 1},
  };
  for (const Case& c : cases) {
    int lf = c.lf, rf = c.rf;
    EXPECT_EQ(check_EyeBox_IRS(c.strict, f.data(), w, h, c.l, c.r, &lf, &rf, c.yuv), c.result)
        << c.what;
    EXPECT_EQ(lf, c.lfOut) << c.what;
    EXPECT_EQ(rf, c.rfOut) << c.what;
  }
}

TEST(EyeSkin, TrackingCheckSkipsDarkPatchesAndReadsNoChroma) {
  const int w = 64, h = 64;
  // Luminance only (no chroma plane at all): mean 39 keeps even a shapeless patch.
  std::vector<unsigned char> dark(w * h, 39), bright(w * h, 150);
  int found = 1;
  check_PFD_EyeBox_IRS(dark.data(), w, h, 16, 16, 48, 48, 32, 32, &found);
  EXPECT_EQ(found, 1);
  // found is still 1 from the check before, so the change to 0 comes from this patch: at a mean of
  // 150 the shape is tested, and a flat patch has none.
  check_PFD_EyeBox_IRS(bright.data(), w, h, 16, 16, 48, 48, 32, 32, &found);
  EXPECT_EQ(found, 0);
  // A patch reaching past the frame's bottom edge is read clamped.
  found = 1;
  // The box is 16 pixels a side but the patch sizes are 24, so a patch starting at 48 extends to
  // row 71 while the frame ends at row 63.
  check_PFD_EyeBox_IRS(dark.data(), w, h, 48, 48, 64, 64, 24, 24, &found);
  EXPECT_EQ(found, 1);
}

TEST(EyeFrame, RefusesBoxesWithoutRoomForTwoQuarters) {
  eyetest::LogCapture log;
  std::vector<unsigned char> plane(100 * 100, 128);
  int lv = -1, rv = -1;
  // Left and right are both 10 and the height is 20, so each quarter would be 0 wide and 10 high.
  // These are the numbers in the first log line.
  EXPECT_EQ(ed_find_IRS(0, plane.data(), 100, 100, 10, 10, 10, 30, &lv, &rv, 2, 0), 0);
  EXPECT_EQ(log.Count("ed_find_IRS : FALSE nEyeCandidate 0, 10, 0, 10"), 1);
  EXPECT_EQ(log.Count("ed_find_IRS : invalid EyeCandidate \n"), 1);
}

// First box tried and number of boxes tried, from the search's log lines.
struct Walk {
  std::string first;
  int boxes = 0;
};
Walk WalkOf(int w, int h, int yuv) {
  // With an empty list of accepted codes no window passes, so the search finds nothing and goes
  // through all its boxes. It then returns 48, the result for no eyes found.
  auto none = eyetest::CodeClassifier({{7, 7}}, {});
  eyetest::ScopedClassifier use(none.get());
  // The buffer has room for chroma even when yuv is 0, so one helper serves both layouts.
  std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3 / 2, 128);
  eyetest::Record rec(1);
  int lv = 0, rv = 0;
  eyetest::LogCapture log;
  EXPECT_EQ(caIF_FindEyes_IRS(0, frame.data(), w, h, &rec.info, 0, &lv, &rv, yuv), 48);
  Walk walk;
  int a, b, c, d;
  for (const auto& l : log.lines) {
    // A box line has four numbers straight after the prefix. Other lines with the same prefix,
    // such as the FALSE one, stop sscanf before the first number and are passed over.
    if (std::sscanf(l.c_str(), "ed_find_IRS : %d %d %d %d", &a, &b, &c, &d) != 4) continue;
    if (walk.boxes++ == 0) walk.first = l;
  }
  return walk;
}

TEST(EyeFrame, LargeFramesAreReducedAndWalkedFromTheBottomRight) {
  // A box is 2s on a side and starts at left = width - 2s, top = height - s, less the margin if
  // there is one, so it may hang below the frame. With s = 60 in 320 x 180 that is left 200 and
  // top 120. Steps of 48 give lefts 200, 152, 104, 56 and 8, and five columns by three rows make
  // 15 boxes.
  struct Case {
    int w, h, yuv;
    const char* first;
    int boxes;
  } cases[] = {
      // 320 x 180 working frame: s 60, step 48, rows 120, 72, 24.
      {1280, 720, 0, "ed_find_IRS : 200 120 320 240", 15},
      {1280, 720, 1, "ed_find_IRS : 200 120 320 240", 15},
      // 320 x 240: s 80, step 40.
      {640, 480, 0, "ed_find_IRS : 160 160 320 320", 25},
      {320, 240, 1, "ed_find_IRS : 160 160 320 320", 25},
      // 480 x 320: s 106, margin 1; ratio 1.5 is inside the square band, so
      // step 53 and the last row is clamped to 0: 6 rows of 6.
      {720, 480, 0, "ed_find_IRS : 267 214 479 426", 36},
  };
  for (const Case& c : cases) {
    Walk walk = WalkOf(c.w, c.h, c.yuv);
    EXPECT_EQ(walk.first, c.first) << c.w << "x" << c.h;
    EXPECT_EQ(walk.boxes, c.boxes) << c.w << "x" << c.h;
  }
  // Too small for a box that moves: nothing is searched.
  EXPECT_EQ(WalkOf(4, 4, 0).boxes, 0);
}

TEST(EyeFrame, OneEyeIsEnoughOnlyWithoutTheStrictFlag) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  const int w = 320, h = 240;
  auto plane = eyetest::NoisePlane(w, h, {{100, 60, 16, 40}});
  eyetest::Record rec(1);
  int lv = 0, rv = 0;
  // The strict flag is set and one disc is drawn, so the search ends with 48 and leaves the
  // record's eye at 0.
  EXPECT_EQ(caIF_FindEyes_IRS(1, plane.data(), w, h, &rec.info, 0, &lv, &rv, 0), 48);
  EXPECT_EQ(rec.info.pEye[0].leftX, 0);
  EXPECT_EQ(caIF_FindEyes_IRS(0, plane.data(), w, h, &rec.info, 0, &lv, &rv, 0), 32);
  const caEyeROI& e = rec.info.pEye[0];
  // The single disc can be taken for a left or a right eye, depending on the quarter of the box in
  // which it is found. The test therefore asks which side was written; a zero coordinate marks the
  // absent one.
  bool left = e.leftX != 0;
  EXPECT_NE(left, e.rightX != 0) << "exactly one eye is written";
  EXPECT_NEAR(left ? e.leftX : e.rightX, 100, 4);
  EXPECT_NEAR(left ? e.leftY : e.rightY, 60, 4);
  EXPECT_GE(left ? lv : rv, 13);
}

TEST(EyeFrame, BothEyesAreFoundAndScaledBackFromTheWorkingFrame) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  // 1280 x 720 is searched at 320 x 180: eyes at working (100, 40), (150, 40).
  const int w = 1280, h = 720;
  auto plane = eyetest::NoisePlane(w, h, {{400, 160, 48, 40}, {600, 160, 48, 40}});
  eyetest::Record rec(1);
  int lv = 0, rv = 0;
  EXPECT_EQ(caIF_FindEyes_IRS(1, plane.data(), w, h, &rec.info, 0, &lv, &rv, 0), 32);
  const caEyeROI& e = rec.info.pEye[0];
  // The working frame is a quarter of the size, so results are multiplied by 4: (100, 40) becomes
  // (400, 160). The tolerance of 12 is 3 working pixels.
  EXPECT_NEAR(e.leftX, 400, 12);
  EXPECT_NEAR(e.leftY, 160, 12);
  EXPECT_NEAR(e.rightX, 600, 12);
  EXPECT_NEAR(e.rightY, 160, 12);
  EXPECT_GE(lv, 13);
  EXPECT_GE(rv, 13);
}

TEST(EyeFrame, SideSelectorAndVoteThresholds) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  const int w = 200, h = 200;
  auto plane = eyetest::NoisePlane(w, h, {{70, 60, 10, 40}, {128, 60, 10, 40}});
  // Presets of -1 show whether a vote count was written, since a real count is not negative.
  int lv = -1, rv = -1;
  // Box (40, 30)-(160, 150): quarters 60 x 60.
  EXPECT_EQ(ed_find_IRS(0, plane.data(), w, h, 40, 30, 160, 150, &lv, &rv, 2, 0), 3);
  EXPECT_GE(lv, 13);
  lv = rv = -1;
  // The argument before the last selects the side: 2 searches both, 1 the left and 0 the right.
  // The result adds 2 for a left eye and 1 for a right one, so both together give 3.
  EXPECT_EQ(ed_find_IRS(0, plane.data(), w, h, 40, 30, 160, 150, &lv, &rv, 1, 0), 2);
  EXPECT_EQ(rv, -1);
  EXPECT_EQ(ed_find_IRS(0, plane.data(), w, h, 40, 30, 160, 150, &lv, &rv, 0, 0), 1);
  // Strict with an empty left quarter: the right side is never scanned.
  auto oneEye = eyetest::NoisePlane(w, h, {{128, 60, 10, 40}});
  EXPECT_EQ(ed_find_IRS(1, oneEye.data(), w, h, 40, 30, 160, 150, &lv, &rv, 2, 0), 0);
  // The disc lies in the right quarter, where a scan would enrol candidates. A count of 0
  // therefore shows that the missing left eye ended the search first.
  EXPECT_EQ(m_nEyeRightCandidateCount, 0);
  // Smaller discs: a winner between the normal (13) and the high (60) vote
  // threshold is not reported in high-vote mode and leaves its vote output
  // alone, but its box is still localised.
  auto few = eyetest::NoisePlane(w, h, {{70, 60, 6, 40}, {128, 60, 6, 40}});
  ASSERT_EQ(ed_find_IRS(0, few.data(), w, h, 40, 30, 160, 150, &lv, &rv, 1, 0), 2);
  // The high-vote case needs a winner with 13 to 59 votes. If the drawn discs gave another count,
  // the checks below would prove nothing, so the test stops here.
  ASSERT_GE(lv, 13);
  ASSERT_LT(lv, 60);
  lv = -7;
  EXPECT_EQ(ed_find_IRS(0, few.data(), w, h, 40, 30, 160, 150, &lv, &rv, 1, 1), 0);
  EXPECT_EQ(lv, -7);
  EXPECT_GT(m_ed_rcLeft.right, m_ed_rcLeft.left);
  // m_ed_rcLeft is relative to the left quarter, so the quarter's origin is added first: 40 plus a
  // centre near 30 gives the disc's 70.
  EXPECT_NEAR(m_ed_rcEyeCandidateLeft.left + (m_ed_rcLeft.left + m_ed_rcLeft.right) / 2, 70, 3);
  // Points and boxes: found flags, even-aligned boxes.
  ASSERT_EQ(ed_find_IRS(0, plane.data(), w, h, 40, 30, 160, 150, &lv, &rv, 1, 0), 2);
  SMyPoint2 pl, pr;
  int lf = -1, rf = -1;
  // ed_where_IRS takes no image; it reads the state left by the latest search, so it has to follow
  // that search directly. The search just made covered the left side alone, hence the right flag
  // of 0 and the zero point.
  EXPECT_EQ(ed_where_IRS(&pl, &pr, &lf, &rf), 1);
  EXPECT_EQ(lf, 1);
  EXPECT_EQ(rf, 0);
  EXPECT_EQ(pr.x, 0);
  EXPECT_NEAR(pl.x, 70, 3);
  SMyRect2 bl, br;
  ed_whereBox_IRS(&bl, &br);
  // Even edges fall on whole chroma pairs, since each pair covers two columns and two rows of
  // luminance.
  for (int v : {bl.left, bl.top, bl.right, bl.bottom}) EXPECT_EQ(v % 2, 0) << v;
}

TEST(EyeFrame, TrackingCheckReturnsUnverifiedCountsOutsideVerifyMode) {
  auto c = eyetest::FlatCentreClassifier();
  eyetest::ScopedClassifier use(c.get());
  const int w = 200, h = 200;
  auto plane = eyetest::NoisePlane(w, h, {{70, 60, 10, 40}, {128, 60, 10, 40}});
  SMyPoint2 pl{}, pr{};
  int lv = 0, rv = 0;
  // The result is a number of eyes, unlike the side bits of ed_find_IRS: both eyes give 2 here,
  // not 3. The points come back in frame coordinates.
  EXPECT_EQ(check_PFD_Eye_IRS(0, plane.data(), 0, 0, w, h, 40, 30, 160, 150, &pl, &pr, &lv, &rv,
                              2, 0),
            2);
  EXPECT_NEAR(pl.x, 70, 3);
  EXPECT_NEAR(pr.x, 128, 3);
  EXPECT_EQ(check_PFD_Eye_IRS(0, plane.data(), 0, 0, w, h, 40, 30, 160, 150, &pl, &pr, &lv, &rv,
                              0, 0),
            1);
  // Noise without discs keeps the frame textured but gives the classifier no eye to accept.
  auto empty = eyetest::NoisePlane(w, h, {});
  EXPECT_EQ(check_PFD_Eye_IRS(0, empty.data(), 0, 0, w, h, 40, 30, 160, 150, &pl, &pr, &lv, &rv,
                              2, 1),
            0);
}

TEST(EyeHelpers, SearchBoxForPartlyVisibleFaces) {
  struct Case {
    const char* what;
    // The eyes come first, then the previous box; all zeros mean there is none. In the first row
    // the eyes are 30 and 40 apart along the axes, so 50 in a straight line. The box is 2 * 50 =
    // 100 wide and starts 25 to the left of and above the eye at (100, 100).
    int ax, ay, bx, by, px, py, pw, ph;
    caFaceROI face, expect;
  } cases[] = {
      {"both eyes", 100, 100, 130, 140, 0, 0, 0, 0, {50, 50, 100, 100}, {75, 75, 100, 100}},
      // s = max(2 * (151 - 140), 101 / 2) = 50; the width 2s fits in 101.
      {"eye B only", 0, 0, 140, 80, 0, 0, 0, 0, {50, 50, 101, 100}, {65, 55, 100, 100}},
      {"eye B, face off the left", 0, 0, 120, 80, 0, 0, 0, 0, {-5, 50, 100, 100},
       {-5, 50, 100, 100}},
      {"eye B, previous box", 0, 0, 120, 80, 10, 20, 31, 41, {50, 50, 100, 100},
       {30, 35, 65, 70}},
      {"eye A only", 80, 70, 0, 5, 0, 0, 0, 0, {50, 50, 100, 100}, {50, 40, 100, 100}},
      {"eye A, face at the right edge", 80, 70, 0, 0, 0, 0, 0, 0, {150, 50, 50, 100},
       {150, 50, 50, 100}},
      {"eye A with a zero coordinate is absent", 80, 0, 0, 0, 0, 0, 0, 0, {50, 50, 100, 100},
       {1, 2, 3, 4}},
      {"coincident eyes give a zero box: the face", 90, 90, 90, 90, 0, 0, 0, 0,
       {50, 50, 100, 100}, {50, 50, 100, 100}},
  };
  for (const Case& c : cases) {
    // The preset shows whether the box was written at all. The row whose eye has a zero coordinate
    // expects these values back, although the call returns 1 there too.
    caFaceROI box = {1, 2, 3, 4};
    EXPECT_EQ(caGetEyeDetectionBox(200, 0, c.face.x, c.face.y, c.face.width, c.face.height, c.ax,
                                   c.ay, c.bx, c.by, &box, c.px, c.py, c.pw, c.ph),
              1);
    EXPECT_EQ(box.x, c.expect.x) << c.what;
    EXPECT_EQ(box.y, c.expect.y) << c.what;
    EXPECT_EQ(box.width, c.expect.width) << c.what;
    EXPECT_EQ(box.height, c.expect.height) << c.what;
  }
}

TEST(EyeHelpers, DistanceLevelsFromTheFaceWidthShare) {
  eyetest::Record rec(1);
  // nFaceNum is still 0, so the face index refers to no face and both functions answer with level
  // 0.
  EXPECT_EQ(caIF_getDistance(&rec.info, 0, 640, 480), 0);
  EXPECT_EQ(caIF_getDistance_lev5(&rec.info, 0, 640, 480), 0);
  rec.info.nFaceNum = 1;
  // Share of the shorter side (480): 100 -> 20.8%, 200 -> 41.7%, 290 -> 60.4%.
  const struct { int width, lev3, lev5; } cases[] = {
      {100, 1, 1}, {168, 1, 1}, {169, 1, 2}, {192, 1, 2}, {200, 2, 2}, {240, 2, 2},
      {250, 2, 3}, {290, 3, 3}, {312, 3, 3}, {320, 3, 4}, {384, 3, 4}, {390, 3, 5}};
  // A width exactly on a limit belongs to the lower level. In the five-level scale 168 of 480 is
  // 35% and gives 1 while 169 gives 2, and 384 is 80% and gives 4 while 390 gives 5. In the
  // three-level scale 192, which is 40%, still gives 1.
  for (const auto& c : cases) {
    rec.info.prcFace[0] = {0, 0, c.width, c.width};
    EXPECT_EQ(caIF_getDistance(&rec.info, 0, 640, 480), c.lev3) << c.width;
    EXPECT_EQ(caIF_getDistance_lev5(&rec.info, 0, 640, 480), c.lev5) << c.width;
  }
}

TEST(EyeHelpers, EyeDrawPaintsClippedSquaresOnValidPoints) {
  eyetest::Record rec(1);
  const int w = 40, h = 30;
  std::vector<unsigned char> plane(w * h, 0);
  rec.info.pEye[0] = {5, 5, 38, 20};  // right point too close to the edge: skipped
  Eye_Draw_IRS(plane.data(), w, h, &rec.info);
  int lit = 0;
  for (unsigned char v : plane) lit += v == 255;
  EXPECT_EQ(lit, 15 * 15);  // (-5..14) x (-5..14) clipped to (0..14)
  // These two pixels fix the lower edge of the square: row 14 is the last one lit and row 15 stays
  // dark.
  EXPECT_EQ(plane[14 * w + 14], 255);
  EXPECT_EQ(plane[15 * w + 14], 0);
  rec.info.pEye[0] = {20, 15, 0, 0};
  // Drawing only sets pixels, so the first square has to be wiped before counting again.
  std::fill(plane.begin(), plane.end(), 0);
  Eye_Draw_IRS(plane.data(), w, h, &rec.info);
  lit = 0;
  for (unsigned char v : plane) lit += v == 255;
  // Around (20, 15) the square covers columns 10 to 29 and rows 5 to 24, which fits without
  // clipping: 20 * 20 = 400. The zero point is skipped; drawn, it would light more pixels in the
  // corner.
  EXPECT_EQ(lit, 400);
}

}  // namespace

// Pixel checks of an eye box found by the frame-wide eye search: skin chroma
// around the eye and a shape test of the dark blob in its middle (region
// fill from the centre, contour following, column profile).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "detect/feature/ed_deps.h"
#include "detect/feature/ed_eye.h"

// Decides whether a box from the eye search looks like an eye by clearing found flags that the
// caller has set; no function here sets one. check_EyeBox_IRS picks one patch size for both boxes
// and passes them to check_SkinColor_IRS, which wants skin chroma around the middle before it
// calls check_Restriction_IRS. check_PFD_EyeBox_IRS reaches the same shape test from luminance
// alone. That test thresholds a 36 x 36 copy, isolates the central dark region with grassFire and
// lets borderFollow judge its outline. im_cnt counts the shape tests run.
int im_cnt = 0;

namespace {

constexpr int kPatch = 36;          // every shape test works on 36 x 36
constexpr int kMaxContour = 10000;  // contour store
// Mask values: 0 is background, 255 a dark pixel and 77 a dark pixel on the traced outline.
constexpr unsigned char kDark = 255, kContour = 77;

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The eye-box copy: ph rows of pw luminance bytes, then for every second
// luminance row one chroma row of pw bytes (pairs as in the frame). Reads
// are clamped to the frame so that a patch reaching past its edge (patch
// sides come from box widths, which may exceed the box height) stays inside.
// Slack at the end covers the extra half pair an odd patch width asks for.
std::vector<unsigned char> CopyEyeBox(const unsigned char* frame, int W, int H, int bx, int by,
                                      int pw, int ph, bool chroma) {
  int chromaRows = (ph + 1) / 2;
  std::vector<unsigned char> box(static_cast<size_t>(pw) * ph +
                                     (chroma ? static_cast<size_t>(chromaRows + 1) * pw + 2 : 0),
                                 0);
  for (int r = 0; r < ph; ++r) {
    int sy = Clamp(by + r, 0, H - 1);
    for (int c = 0; c < pw; ++c)
      box[static_cast<size_t>(r) * pw + c] =
          frame[static_cast<size_t>(sy) * W + Clamp(bx + c, 0, W - 1)];
  }
  // With a frame side below 2 there is no chroma to index. The chroma rows then stay 0, which
  // fails the skin pair test, so the patch is rejected.
  if (chroma && H >= 2 && W >= 2) {
    const unsigned char* uv = frame + static_cast<size_t>(W) * H;
    int stride = W & ~1;
    for (int r = 0; r < ph; r += 2) {
      int cy = Clamp((by + r) / 2, 0, H / 2 - 1);
      unsigned char* dst = &box[static_cast<size_t>(pw) * ph + static_cast<size_t>(r / 2) * pw];
      for (int c = 0; c < pw; ++c)
        dst[c] = uv[static_cast<size_t>(cy) * stride + Clamp(bx + c, 0, stride - 1)];
    }
  }
  return box;
}

// Mean (rounded half up) of the 5 x 5 centre pixels that are 1..99; 60 when
// there is none.
int DarkLevel(const unsigned char* lum, int pw, int ph) {
  int sum = 0, n = 0;
  for (int r = ph / 2 - 2; r < ph / 2 + 3; ++r)
    for (int c = pw / 2 - 2; c < pw / 2 + 3; ++c) {
      if (r < 0 || r >= ph || c < 0 || c >= pw) continue;
      int v = lum[r * pw + c];
      if (v >= 1 && v <= 99) { sum += v; ++n; }
    }
  // Adding n before dividing by 2n rounds half up: two pixels summing to 7 give 16 / 4 = 4.
  return n ? (2 * sum + n) / (2 * n) : 60;
}

}  // namespace

int check_EyeBox_IRS(int strict, const unsigned char* frame, int width, int height, SMyRect2 lb,
                     SMyRect2 rb, int* lf, int* rf, int isYUV420SP) {
  // At least one flag must be 1 and the other 0 or 1; with other values the result is 0 and the
  // flags stay as they were.
  bool allowed = (*lf == 1 && (*rf == 0 || *rf == 1)) || (*lf == 0 && *rf == 1);
  if (!allowed) return 0;
  int p = 1 << 30;
  // p becomes the shortest side among the flagged boxes, so both eyes are tested at one square
  // size. Boxes of 40 x 30 and 28 x 33 give p = 28, measured from each box's top left corner.
  auto take = [&p](const SMyRect2& b) {
    int w = b.right - b.left, h = b.bottom - b.top;
    if (w < p) p = w;
    if (h < p) p = h;
  };
  if (*lf) take(lb);
  if (*rf) take(rb);
  if (p < 15) {
    *lf = *rf = 0;
    return 0;
  }
  // Without interleaved chroma there is nothing to test for skin, so boxes that are large enough
  // count as found.
  if (!isYUV420SP) return *lf + *rf;
  if (strict) {
    if (*lf) check_SkinColor_IRS(frame, width, height, lb.left, lb.top, lb.right, lb.bottom, p, p, lf);
    if (*rf) check_SkinColor_IRS(frame, width, height, rb.left, rb.top, rb.right, rb.bottom, p, p, rf);
    return *lf + *rf;
  }
  // Outside strict mode one good eye is enough: the left is tried first, and if it passes, the
  // right flag is cleared without a test.
  if (*lf) {
    check_SkinColor_IRS(frame, width, height, lb.left, lb.top, lb.right, lb.bottom, p, p, lf);
    if (*lf) {
      *rf = 0;
      return 1;
    }
  }
  if (*rf) {
    check_SkinColor_IRS(frame, width, height, rb.left, rb.top, rb.right, rb.bottom, p, p, rf);
    return *rf ? 1 : 0;
  }
  return 0;
}

void check_SkinColor_IRS(const unsigned char* frame, int width, int height, int bx, int by, int, int,
                         int pw, int ph, int* found) {
  if (pw <= 0 || ph <= 0) {
    *found = 0;
    return;
  }
  std::vector<unsigned char> box = CopyEyeBox(frame, width, height, bx, by, pw, ph, true);
  const unsigned char* lum = box.data();
  const unsigned char* uv = lum + static_cast<size_t>(pw) * ph;
  int dark = DarkLevel(lum, pw, ph);

  // Sizes in chroma pairs. For a 36 x 36 patch cw = ch = 18, cm = 5, b = 6 and m = 5: the middle
  // is rows 6..10 and columns 5..12, and the band is the full width of the other 13 rows.
  int cw = static_cast<int>(0.5 + pw / 2.0);
  int ch = static_cast<int>(0.5 + ph / 2.0);
  int cm = static_cast<int>(0.5 + pw / 8.0);
  int b = static_cast<int>(0.5 + ph / 6.0);
  int m = static_cast<int>(0.5 + 7 * b / 9.0);
  int band = 0, middle = 0;
  for (int j = 0; j < ch; ++j) {
    const unsigned char* row = uv + static_cast<size_t>(j) * pw;
    bool inMiddle = j >= b && j < b + m;
    for (int i = inMiddle ? cm : 0; i < (inMiddle ? cw - cm : cw); ++i) {
      if (!ed_isSkinPair(row[2 * i], row[2 * i + 1])) continue;
      if (!inMiddle) {
        ++band;
      } else {
        int y = 2 * j, x = 2 * i;
        // The pair is matched with the top left pixel of its 2 x 2 luminance block. Skin counts
        // against the middle only when brighter than the dark level, so a dark pixel with skin
        // chroma still passes as eye.
        if (y < ph && x < pw && lum[y * pw + x] > dark) ++middle;
      }
    }
  }
  int bandArea = cw * (ch - m);
  int midArea = m * (cw - 2 * cm);
  // Patches too small for both bands cannot show skin around an eye.
  if (bandArea <= 0 || midArea <= 0) {
    *found = 0;
    return;
  }
  // With the 36 x 36 sizes the areas are 234 and 40 pairs: at least 188 band pairs must be skin,
  // and at most 30 middle pairs may be bright skin.
  int bandPct = 100 * band / bandArea;
  int midPct = 100 * (midArea - middle) / midArea;
  if (bandPct < 80 || midPct < 25) {
    *found = 0;
    return;
  }
  check_Restriction_IRS(box.data(), pw, ph, dark, found, 0);
}

void check_PFD_EyeBox_IRS(const unsigned char* frame, int width, int height, int bx, int by, int, int,
                          int pw, int ph, int* found) {
  if (pw <= 0 || ph <= 0) return;
  // Only luminance is read here, so frames without chroma are fine too.
  std::vector<unsigned char> box = CopyEyeBox(frame, width, height, bx, by, pw, ph, false);
  long long sum = 0;
  for (int i = 0; i < pw * ph; ++i) sum += box[i];
  // Returning here leaves *found untouched, as does an empty patch above; check_SkinColor_IRS
  // clears it for an empty patch.
  if (sum / (static_cast<long long>(pw) * ph) < 40) return;  // dark patch: kept as it is
  int dark = DarkLevel(box.data(), pw, ph);
  check_Restriction_IRS(box.data(), pw, ph, dark, found, 1);
}

void check_Restriction_IRS(const unsigned char* box, int w, int h, int d, int* found, int mode) {
  unsigned char patch[kPatch * kPatch];
  unsigned char mask[kPatch * kPatch];
  Resize_NN(box, w, h, patch, kPatch, kPatch);
  int bright = 0, black = 0, sum = 0;
  // The cut lies 10 percent above the dark level: d = 45 gives 49.5, so values up to 49 are dark.
  // Pure black pixels fall under it too.
  const double level = d * 1.1;
  for (int i = 0; i < kPatch * kPatch; ++i) {
    int v = patch[i];
    if (v > 240)
      ++bright;
    else if (v == 0)
      ++black;
    sum += v;
    mask[i] = v < level ? kDark : 0;
  }
  grassFire(mask, kPatch / 2, kPatch / 2, kPatch, kPatch);
  // The raster scan finds the topmost dark pixel, leftmost in its row, which is certain to lie on
  // the outer edge where the trace must start. If no region is left, the start stays (-1, -1) and
  // borderFollow returns 0 with a height of -1000.
  int sx = -1, sy = -1;
  for (int i = 0; i < kPatch * kPatch; ++i)
    if (mask[i] == kDark) {
      sx = i % kPatch;
      sy = i / kPatch;
      break;
    }
  int maxCol = 0;
  int verdict = borderFollow(mask, sx, sy, kPatch, kPatch, &maxCol, mode);
  if (bright > 10) {
    *found = 0;
  } else {
    int mean = sum / (kPatch * kPatch);
    // In a patch this dark the threshold separates little, so only the tallest column counts, not
    // the verdict.
    if (mean <= 40) {
      if (maxCol > 18) *found = 0;
    } else if (mode == 1) {
      // Mode 0 also wants contrast: with mean 100, d = 80 passes (20 > 20 is false) but d = 85
      // fails (20 > 15).
      if (verdict == 0) *found = 0;
    } else if (static_cast<int>(0.2 * mean) > mean - d || verdict == 0 || black > 5) {
      *found = 0;
    }
  }
  ++im_cnt;
}

void grass(unsigned char* out, const unsigned char* in, int x, int y, int w, int h) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  if (in[y * w + x] != kDark || out[y * w + x] == kDark) return;
  std::vector<int> stack;
  stack.push_back(y * w + x);
  // Pixels are marked when pushed, not when popped, so each enters the stack at most once and the
  // stack cannot outgrow the mask.
  out[y * w + x] = kDark;
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    int cx = i % w, cy = i / w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = cx + dx, ny = cy + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        int j = ny * w + nx;
        if (in[j] == kDark && out[j] != kDark) {
          out[j] = kDark;
          stack.push_back(j);
        }
      }
  }
}

void grassFire(unsigned char* mask, int seedX, int seedY, int w, int h) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h, 0);
  // Nine seeds let the region be found when the exact centre pixel is not dark. Seeds in a region
  // already filled return at once; separate regions that touch the 3 x 3 are all kept.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) grass(out.data(), mask, seedX + dx, seedY + dy, w, h);
  std::memcpy(mask, out.data(), out.size());
}

int borderFollow(unsigned char* mask, int startX, int startY, int w, int h, int* maxColumnHeight,
                 int mode) {
  // The directions run clockwise on screen from straight down: 2 is left, 4 up and 6 right.
  static const int kDx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  static const int kDy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  std::vector<int> cx, cy;
  cx.reserve(256);
  cy.reserve(256);
  int x = startX, y = startY, dir = 4;
  while (static_cast<int>(cx.size()) < kMaxContour) {
    int found = -1;
    for (int t = 0; t < 8; ++t) {
      int d = (dir + t) % 8;
      int nx = x + kDx[d], ny = y + kDy[d];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      if (mask[ny * w + nx] == kDark) {
        found = d;
        break;
      }
    }
    // A lone pixel has no neighbour and stops here before it is stored, so it counts as an empty
    // contour.
    if (found < 0) break;
    cx.push_back(x);
    cy.push_back(y);
    x += kDx[found];
    y += kDy[found];
    // The next search starts one step past the pixel just left, which is thus tried last. After a
    // move right (6) it starts at up-left (3) and ends at left (2).
    dir = (found + 5) % 8;
    if (x == startX && y == startY) break;
  }
  int minX = 10000, minY = 10000, maxX = -1, maxY = -1;
  for (size_t i = 0; i < cx.size(); ++i) {
    // Marking waits until the trace is over, because the trace follows only 255 pixels and must be
    // able to walk back along thin parts.
    mask[cy[i] * w + cx[i]] = kContour;
    if (cx[i] < minX) minX = cx[i];
    if (cx[i] > maxX) maxX = cx[i];
    if (cy[i] < minY) minY = cy[i];
    if (cy[i] > maxY) maxY = cy[i];
  }

  std::vector<int> height(static_cast<size_t>(w), 0);
  int n = 0, total = 0, maxH = 0, minH = 1 << 30;
  for (int c = 0; c < w; ++c) {
    int first = -1, last = -1;
    for (int r = 0; r < h; ++r)
      if (mask[r * w + c] == kContour) {
        if (first < 0) first = r;
        last = r;
      }
    if (first < 0) continue;
    // The height spans the outermost outline pixels of the column, so holes and notches between
    // them are included. 0 is left to mean a column without outline.
    int hc = last - first + 1;
    height[c] = hc;
    ++n;
    total += hc;
    if (hc > maxH) maxH = hc;
    if (hc < minH) minH = hc;
  }
  *maxColumnHeight = n ? maxH : -1000;
  if (n == 0) return 0;
  int avg = total / n;
  int atAvg = 0, firstH = -1, lastH = -1, seen = 0;
  for (int c = 0; c < w; ++c) {
    if (!height[c]) continue;
    if (height[c] >= avg) ++atAvg;
    if (seen == 0) firstH = height[c];
    else lastH = height[c];
    ++seen;
  }

  const int spanX = maxX - minX, spanY = maxY - minY;
  auto widthTest = [&](double share) { return spanX < static_cast<int>(share * w) ? 1 : 0; };
  // For h = w = 36, mode 1 accepts a vertical span below 29 if the average height is at most 9 or
  // the horizontal span is below 29.
  if (mode == 1) {
    if (spanY >= static_cast<int>(0.5 + 0.8 * h)) return 0;
    if (avg <= h / 4) return 1;
    return spanX < static_cast<int>(0.5 + 0.8 * w) ? 1 : 0;
  }
  // For 36 x 36 the vertical span must be below 18; then an average height up to 9 is enough, else
  // the horizontal span must be below 25.
  auto finalTest = [&]() -> int {
    if (spanY >= h / 2) return 0;
    if (avg <= h / 4) return 1;
    return widthTest(0.7);
  };
  // Rejects a wide blob that is tall over most of its columns and low at both ends: 20 columns, 12
  // of height 10 and 8 of height 5 with the low ones at the ends, average 8 and fail.
  if (atAvg > n / 2 && n >= w / 2 && avg > 6 && firstH < avg && lastH < avg) return 0;
  // Blobs at least three columns clear of both sides skip the gap test if they are flat (height up
  // to 4 of 36) or narrow (up to 14 columns).
  if (minX > 2 && maxX < w - 3) {
    if (maxH <= h / 9) {
      if (spanX >= w / 3) return 0;
      return finalTest();
    }
    if (spanX + 1 <= 0.4 * w) return finalTest();
  }
  // Gap test: along up to three rows through the contour, look for a
  // background column after the first contour column.
  int gap = -1, last = -1;
  for (int k = 1; k <= 3 && gap < 0; ++k) {
    // The rows lie near the quarter points of the outline: a span of 10 gives offsets 3, 5 and 8.
    // The first row with a gap ends the search.
    int row = minY + static_cast<int>(k * spanY / 4.0 + 0.5);
    gap = -1;
    last = -1;
    bool inContour = false;
    // Columns left of the mask (minX < 2) hold nothing and are skipped.
    for (int c = minX - 2 > 0 ? minX - 2 : 0; c <= maxX - 2 && c < w; ++c) {
      unsigned char v = mask[row * w + c];
      if (v == kContour) inContour = true;
      else if (v == 0 && inContour && gap < 0) gap = c;
      if (v != 0) last = c;
    }
  }
  // To go on, column heights must differ by more than about half, and dark pixels must follow the
  // gap in the same row.
  if (minH >= maxH / 2 || gap < 0 || gap > last) return 0;
  if (maxH > h / 9) {
    if (spanY >= h / 2) return 0;
    if (avg <= h / 4) return 1;
    return widthTest(0.7);
  }
  if (spanX >= w / 3) return 0;
  return finalTest();
}

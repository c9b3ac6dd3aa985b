// Skin-softening filter: a range-weighted mean over the luminance histogram
// of a square window, blended with the pixel by a weight that falls off from
// the face centre. Window histograms come from an integral histogram of a
// subsampled copy of the region, so a window costs 4 x 32 lookups whatever
// its radius.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/beauty/FBT_beauty.h"
#include "engine/log.h"
#include "engine/api_lock.h"

namespace {
// Softens facial skin by rewriting luminance bytes of the frame in place. caApp_RunFaceBeautyPlus
// turns eye positions into boxes, Face_BeautifierRGB widens them and picks a radius and weight
// segment, and FBT_ApplySoftenFilter passes the boxes on one by one. For each box
// FBT_ApplyInDividedBlock samples the luminance once, then builds an integral histogram per tile
// from which FBT_RunMainFilter reads its window sums. Order matters: the radius comes from the
// first box after widening, and a region is sampled before it is written. Divisions by the
// sampling step go through DIV_LUT, whose values are computed here at compile time.
struct DivTable {
  int v[401];
  constexpr DivTable() : v() {
    v[0] = 8192;
    for (int i = 1; i <= 400; ++i) v[i] = 8192 / i;
  }
};
constexpr DivTable kDiv;
}  // namespace

// The macros spell out ten runs of 40 entries plus the last one, 401 in all.
const int DIV_LUT[401] = {
#define R8(i) kDiv.v[i], kDiv.v[i + 1], kDiv.v[i + 2], kDiv.v[i + 3], kDiv.v[i + 4], \
              kDiv.v[i + 5], kDiv.v[i + 6], kDiv.v[i + 7]
#define R40(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32)
    R40(0), R40(40), R40(80), R40(120), R40(160), R40(200), R40(240), R40(280), R40(320),
    R40(360), kDiv.v[400]
#undef R40
#undef R8
};

// 7/8: multiplier and shift of the inner weight.
const int zonal_para[2] = {7, 3};
// These limits bound the histogram memory: a sample costs 32 counters of 4 bytes, so at step 1 a
// full 400 x 560 tile would take about 28.7 MB.
int MAXW = 400;
int MAXH = 560;

// Filtered values that move further than this from the input are replaced by
// a slightly darkened input instead (0.91 * Y).
static const int kChangeLimit = 30;
static const double kDarken = 0.91;

// Nose estimate of the last face in the list whose eyes were found; a run without such a face
// leaves it unchanged.
int g_BeautyNoseX = 0;
int g_BeautyNoseY = 0;
// Holds the first region after widening, whereas info->prcFace keeps the box from before it.
caFaceROI g_FBTCandidateROI = {0, 0, 0, 0};

void FBT_GetSampledY(const unsigned char* yPlane, int W, caFaceROI rg, int step, int nr, int nc,
                     uint8_t* out) {
  for (int i = 0; i < nr; ++i) {
    const unsigned char* row =
        yPlane + (static_cast<int64_t>(rg.y) + static_cast<int64_t>(i) * step) * W + rg.x;
    // The shift leaves 0..31, so FBT_GetIntegralHistogram can use a sample as a bin index without
    // a check.
    for (int j = 0; j < nc; ++j) out[i * nc + j] = row[j * step] >> 3;
  }
}

void FBT_GetIntegralHistogram(const uint8_t* S, int nc, int r0, int c0, int rows, int cols,
                              int32_t* ih) {
  const int B = FBT_BINS;
  for (int i = 0; i < rows; ++i) {
    const uint8_t* srow = S + static_cast<int64_t>(r0 + i) * nc + c0;
    int32_t* cur = ih + static_cast<int64_t>(i) * cols * B;
    const int32_t* up = cur - static_cast<int64_t>(cols) * B;
    for (int j = 0; j < cols; ++j) {
      int32_t* c = cur + j * B;
      if (i == 0 && j == 0) {
        std::memset(c, 0, B * sizeof(int32_t));
      } else if (i == 0) {
        std::memcpy(c, c - B, B * sizeof(int32_t));
      } else if (j == 0) {
        std::memcpy(c, up, B * sizeof(int32_t));
      } else {
        const int32_t* u = up + j * B;
        // The rectangle ending here is the one above plus the one to the left, minus their
        // overlap, which both contain. Cells must therefore be filled row by row, left to right.
        for (int b = 0; b < B; ++b) c[b] = u[b] + c[b - B] - u[b - B];
      }
      // The cell's own sample goes in last, because each branch above overwrites all 32 counters.
      c[srow[j]] += 1;
    }
  }
}

void FBT_RunMainFilter(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                       const FBT_Region& rg, int r, const int* L, int rowBegin, int rowEnd,
                       int colBegin, int colEnd, const int32_t* ih, int ihR0, int ihC0,
                       int ihCols, int fmt) {
  const int B = FBT_BINS;
  const int s = rg.step, D = rg.div;
  const caFaceROI& b = rg.box;
  const bool packed = fmt == 16 || fmt == 32;
  const int rowLimit = b.height - r, colLimit = b.width - r;
  for (int row = rowBegin; row < rowEnd; row += s) {
    // Multiplying by D and shifting by 13 stands in for dividing by s. D is rounded down, so the
    // index can be one below the true quotient (s = 3, D = 2730: offset 3 gives 0) but never above
    // it. rowBegin must be at least r to keep row - r from going negative.
    const int r1 = (((row - r) * D) >> 13) - ihR0, r2 = (((row + r) * D) >> 13) - ihR0;
    for (int col = colBegin; col < colEnd; col += s) {
      const int c1 = (((col - r) * D) >> 13) - ihC0, c2 = (((col + r) * D) >> 13) - ihC0;
      const int32_t* h22 = ih + (static_cast<int64_t>(r2) * ihCols + c2) * B;
      const int32_t* h12 = ih + (static_cast<int64_t>(r1) * ihCols + c2) * B;
      const int32_t* h21 = ih + (static_cast<int64_t>(r2) * ihCols + c1) * B;
      const int32_t* h11 = ih + (static_cast<int64_t>(r1) * ihCols + c1) * B;
      int32_t hw[FBT_BINS];
      // The four corners leave the samples of rows r1+1..r2 and columns c1+1..c2, so the first row
      // and column are excluded. All pixels of the s x s cell share this one histogram.
      for (int k = 0; k < B; ++k) hw[k] = h22[k] - h12[k] - h21[k] + h11[k];
      // The last cell is cut off at the limit, which leaves a border of r pixels unfiltered on the
      // far sides, as the start at r does on the near ones.
      const int yEnd = std::min(row + s, rowLimit), xEnd = std::min(col + s, colLimit);
      for (int ry = row; ry < yEnd; ++ry) {
        const int py = b.y + ry;
        for (int rx = col; rx < xEnd; ++rx) {
          const int px = b.x + rx;
          const int64_t p = static_cast<int64_t>(py) * W + px;
          // The answer does not change as filtering proceeds, because the test reads chroma and
          // only luminance bytes are written.
          if (!FBT_IsSkin(frame, static_cast<int>(p), W, H, fmt)) continue;
          const int Y = yPlane[p];
          int64_t num = 0, den = 0;
          for (int k = 0; k < B; ++k) {
            // Y - 8 * k runs from -248 to 255, within the -255..255 that a centred weight segment
            // covers. Each bin counts with its lowest value, so samples of 96..103 all enter the
            // mean as 96.
            const int64_t wgt = static_cast<int64_t>(L[Y - 8 * k]) * hw[k];
            num += wgt * (8 * k);
            den += wgt;
          }
          // An empty window (a radius below the sampling step of this
          // region) has no mean: keep the pixel.
          const int F = den > 0 ? static_cast<int>(num / den) : Y;
          const int64_t ddy = py - rg.cy, ddx = px - rg.cx;
          const int64_t d2 = ((ddy * ddy + ddx * ddx) * 256) / rg.dim;
          int64_t alpha = 0;
          if (rg.wmin > 0) {
            // Alpha is 256 at the centre and reaches 0 about half a box height away. For a 200 x
            // 200 box wmin is 56; 50 pixels from the centre d2 is 16, the inner term 14, and alpha
            // (56 - 14) * 256 / 56 = 192, three quarters of the filtered change.
            alpha = ((rg.wmin - ((zonal_para[0] * d2) >> zonal_para[1])) * 256) / rg.wmin;
            if (alpha < 0) alpha = 0;
          }
          int v = static_cast<int>((Y + ((alpha * (F - Y)) >> 8)) & 255);
          // The product is cut to a whole number: Y = 150 becomes 136.
          if (std::abs(v - Y) > kChangeLimit) v = static_cast<int>(Y * kDarken);
          // Packed formats keep luminance in the even bytes, with chroma between them; the others
          // start with a plain luminance plane.
          frame[packed ? 2 * p : p] = static_cast<unsigned char>(v);
        }
      }
    }
  }
}

void FBT_ApplyInDividedBlock(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                             caFaceROI box, int r, const int* L, int fmt) {
  // Only regions inside the frame with room for one filtered pixel.
  if (box.width < 1 || box.height < 1 || box.x < 0 || box.y < 0 ||
      static_cast<int64_t>(box.x) + box.width > W || static_cast<int64_t>(box.y) + box.height > H)
    return;
  // The radius was derived from the first box, so a much smaller face later in the list can end
  // here and stay unfiltered.
  if (box.width <= 2 * r || box.height <= 2 * r) return;
  FBT_Region rg;
  rg.box = box;
  // The step grows with the face to limit the sample count: widths up to 204 give 1, and 205 gives
  // 2.
  rg.step = ((40 * box.width) >> 13) + 1;
  // DIV_LUT ends at 400; a width of 81920 or more would index past it.
  if (rg.step > 400) return;
  rg.div = DIV_LUT[rg.step];
  // Uses the same rounded division as the window corners, so the largest corner, at offset height
  // - 1, lands exactly on the last sampled row.
  rg.nr = (((box.height - 1) * static_cast<int64_t>(rg.div)) >> 13) + 1;
  rg.nc = (((box.width - 1) * static_cast<int64_t>(rg.div)) >> 13) + 1;
  rg.cx = box.x + (box.width >> 1);
  rg.cy = box.y + (box.height >> 1);
  rg.dim = static_cast<int64_t>(box.width) * box.height;
  const int64_t hh = box.height >> 1;
  rg.wmin = (zonal_para[0] * (((hh * hh) << 8) / rg.dim)) >> zonal_para[1];

  const int s = rg.step, D = rg.div;
  // The sampled copy is taken before any pixel of the region changes, so the
  // result does not depend on the tiling even when yPlane is the frame.
  uint8_t* S = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(rg.nr) * rg.nc));
  if (!S) return;
  FBT_GetSampledY(yPlane, W, box, s, rg.nr, rg.nc, S);

  // Cells per tile: the filtered span plus its 2r margins fits MAXW x MAXH.
  const int cellsX = std::max(1, (MAXW - 4 * r) / s), cellsY = std::max(1, (MAXH - 4 * r) / s);
  // Spans are whole multiples of s, so the cells lie on the same grid whatever the tile size. At
  // least one cell per tile keeps the loops moving when 4r exceeds the limit.
  const int spanX = cellsX * s, spanY = cellsY * s;
  // One of the two extra rows is for counting both ends, the other for rounding: the difference of
  // two rounded-down indices can be one more than the rounded-down difference.
  const int maxRows = ((((spanY - s) + 2 * r) * D) >> 13) + 2;
  const int maxCols = ((((spanX - s) + 2 * r) * D) >> 13) + 2;
  int32_t* ih = static_cast<int32_t*>(
      std::malloc(static_cast<size_t>(maxRows) * maxCols * FBT_BINS * sizeof(int32_t)));
  if (!ih) {
    std::free(S);
    return;
  }
  const int rowLimit = box.height - r, colLimit = box.width - r;
  for (int row0 = r; row0 < rowLimit; row0 += spanY) {
    const int row1 = std::min(row0 + spanY, rowLimit);
    // Windows are centred on cell starts, so the histogram has to reach r beyond the last cell
    // start, not beyond the last pixel.
    const int lastRow = row0 + ((row1 - 1 - row0) / s) * s;
    const int ir0 = ((row0 - r) * D) >> 13, ir1 = ((lastRow + r) * D) >> 13;
    for (int col0 = r; col0 < colLimit; col0 += spanX) {
      const int col1 = std::min(col0 + spanX, colLimit);
      const int lastCol = col0 + ((col1 - 1 - col0) / s) * s;
      const int ic0 = ((col0 - r) * D) >> 13, ic1 = ((lastCol + r) * D) >> 13;
      const int rows = ir1 - ir0 + 1, cols = ic1 - ic0 + 1;
      FBT_GetIntegralHistogram(S, rg.nc, ir0, ic0, rows, cols, ih);
      FBT_RunMainFilter(frame, yPlane, W, H, rg, r, L, row0, row1, col0, col1, ih, ir0, ic0, cols,
                        fmt);
    }
  }
  std::free(ih);
  std::free(S);
}

// Levels 1 to 4 share a radius and differ only in weights; anything above widens the radius by
// half. A first box 260 wide gives 5, or (15 + 1) >> 1 = 8 at level 5. boxes must hold at least
// one entry.
int FBT_SetFilterRadius(const caFaceROI* boxes, int* radius, int level) {
  if (level <= 0) return -1;
  const int r0 = std::max(1, boxes[0].width / 52);
  switch (level) {
    case 1: *radius = r0; return 0;
    case 2: *radius = r0; return 511;
    case 3: *radius = r0; return 1022;
    case 4: *radius = r0; return 1533;
    default: *radius = (3 * r0 + 1) >> 1; return 1533;
  }
}

void FBT_ApplySoftenFilter(unsigned char* frame, const unsigned char* yPlane, int H, int W,
                           int radius, int segmentOffset, int bins, const caFaceROI* boxes,
                           int count, int pixelFormat) {
  if (segmentOffset < 0 || segmentOffset > 1533 || radius < 1 || bins != FBT_BINS) return;
  // Centre the weights so that L[t] is the weight of difference t.
  const int* L = RangeLUT1024 + segmentOffset + 255;
  for (int i = 0; i < count; ++i)
    FBT_ApplyInDividedBlock(frame, yPlane, W, H, boxes[i], radius, L, pixelFormat);
}

int Face_BeautifierRGB(int flag, unsigned char* frame, const unsigned char* yPlane, int H, int W,
                       int level, caFaceROI* boxes, int count, int pixelFormat, int extra) {
  if (!boxes || count <= 0) return 1;
  // Widening comes before the level check, so the caller's boxes change even at level 0.
  FBT_GetMoreWideFaceRange(boxes, count, H, W, FBT_FILTER_COVERAGE, frame, pixelFormat);
  int radius = 0;
  const int offset = FBT_SetFilterRadius(boxes, &radius, level);
  if (offset < 0) return 1;
  FBT_ApplySoftenFilter(frame, yPlane, H, W, radius, offset, FBT_BINS, boxes, count, pixelFormat);
  return 1;
}

int caApp_InitFaceBeautyPlus(FaceEngineInfo* info, int mode, int level) {
  LYNFACE_API_LOCK();
  if (!info) return 1;
  info->nBeautyMode = mode;
  info->nBeautyLevel = level;
  return 1;
}

int caApp_RunFaceBeautyPlus(unsigned char* frame, const unsigned char* yPlane, int W, int H,
                            FaceEngineInfo* info, int pixelFormat) {
  LYNFACE_API_LOCK();
  LOGD("caApp_RunFaceBeautyPlus : beauty start");
  // Only modes 1 and 3 filter; in any other mode the frame and the face boxes stay untouched.
  if (!info || (info->nBeautyMode != 1 && info->nBeautyMode != 3)) return 1;
  const int n = info->nFaceNum;
  if (n > 0 && frame && yPlane && info->prcFace && W > 0 && H > 0) {
    caFaceROI* regions = static_cast<caFaceROI*>(std::malloc(sizeof(caFaceROI) * n));
    if (regions) {
      for (int i = 0; i < n; ++i) {
        // Without eye positions the detector's box is used as it is.
        if (!info->pbEyeFound || !info->pEye || info->pbEyeFound[i] == 0) {
          regions[i] = info->prcFace[i];
          continue;
        }
        const caEyeROI& e = info->pEye[i];
        const int lx = e.leftX, ly = e.leftY, rx = e.rightX, ry = e.rightY;
        const int dx = rx - lx, dy = ry - ly;
        const int cx = (lx + rx) / 2, cy = (ly + ry) / 2;
        const int d = static_cast<int>(std::sqrt(static_cast<double>(dx) * dx +
                                                 static_cast<double>(dy) * dy));
        const int q = d / 4;
        int x0, y0, x1, y1, height = -1;
        auto limit_x1 = [&] { if (x1 >= W - 1) x1 = W - 2; };
        auto limit_y1 = [&] { if (y1 >= H - 1) y1 = H - 2; };
        if (std::abs(dy) < std::abs(dx)) {
          if (dx >= 1) {
            // Upright face: the box is 2d square, a quarter of d above the eye line and the rest
            // below. Eyes at (100, 100) and (140, 100) give x 80..160 and y 90..170.
            x0 = std::max(2, cx - d);
            y0 = std::max(2, cy - q);
            x1 = x0 + 2 * d;
            y1 = y0 + 2 * d;
            limit_x1();
            limit_y1();
          } else {
            // The right eye lies left of the left one, so the face is upside down and the box
            // grows upward from just below the eyes.
            x1 = cx + d;
            y1 = cy + q;
            limit_x1();
            limit_y1();
            x0 = std::max(2, x1 - 2 * d);
            y0 = y1 - 2 * d;
            height = std::max(y1, 2) - y0;
          }
        } else if (dy < 1) {
          // The eye line is closer to vertical with the right eye on top, so the face extends to
          // the right; the branch after this one mirrors it to the left.
          x0 = std::max(2, cx - q);
          y0 = std::max(2, cy - d);
          x1 = x0 + 2 * d;
          y1 = y0 + 2 * d;
          limit_x1();
          limit_y1();
        } else {
          x1 = cx + q;
          x0 = std::max(2, x1 - 2 * d);
          y0 = cy - d;
          y1 = y0 + 2 * d;
          limit_x1();
          limit_y1();
        }
        regions[i] = caFaceROI{x0, y0, x1 - x0, height >= 0 ? height : y1 - y0};
        info->prcFace[i] = regions[i];
        // The nose lies below the eye line: the left eye's offset to the
        // right eye turned by 60 degrees, pulled a quarter toward the eye
        // centre.
        const float c60 = 0.5f, s60 = 0.8660254f;
        // With eyes at (100, 100) and (140, 100) the turned point is (120, 134), and the pull
        // toward the eye centre makes it (120, 125).
        g_BeautyNoseX = (3 * (lx + static_cast<int>(c60 * dx - s60 * dy)) + cx) / 4;
        g_BeautyNoseY = (3 * (ly + static_cast<int>(s60 * dx + c60 * dy)) + cy) / 4;
      }
      Face_BeautifierRGB(0, frame, yPlane, H, W, info->nBeautyLevel, regions, n, pixelFormat, 0);
      g_FBTCandidateROI = regions[0];
      std::free(regions);
    }
  }
  LOGD("caApp_RunFaceBeautyPlus : beauty end");
  return 1;
}

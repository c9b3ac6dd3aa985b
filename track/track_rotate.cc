// Rotation geometry: quarter turns of planes, frames and crops, arbitrary
// turns through a pair of coordinate lookup tables, and fixed 25-degree turns.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/api_lock.h"
#include "lynface/tracking.h"
#include "track/track_rotate.h"
#include "track/track_shared.h"

// Quarter turns are counter-clockwise as displayed: with 90 the top row
// becomes the left column; with 270 it becomes the right column.
void ipf_RotateImg(unsigned char* src, int w, int h, int angle, unsigned char* dst) {
  // Any other angle leaves dst untouched. After 90 or 270 the result is h wide and w tall, so the
  // caller has to swap the sizes. dst needs w * h bytes apart from src, because an in-place turn
  // would overwrite pixels not yet read.
  if (angle != 90 && angle != 180 && angle != 270) return;
  for (int i = 0; i < h; ++i) {
    const unsigned char* row = src + (int64_t)i * w;
    for (int j = 0; j < w; ++j) {
      int64_t o;
      // o is the target index for source pixel (j, i). With w = 4, h = 3 and a 90 turn, pixel (3,
      // 0) goes to index 0 and (0, 0) to 9, the start of the last row.
      if (angle == 90)
        o = (int64_t)(w - 1 - j) * h + i;
      else if (angle == 180)
        o = (int64_t)(h - 1 - i) * w + (w - 1 - j);
      else
        o = (int64_t)j * h + (h - 1 - i);
      dst[o] = row[j];
    }
  }
}

void HPR_rotate_Y(unsigned char* src, int w, int h, int angle, unsigned char* dst) {
  ipf_RotateImg(src, w, h, angle, dst);
}

// Turns the luma plane through ipf_RotateImg, then the half-size chroma plane that follows it at
// offset w * h. Unlike ipf_RotateImg, an angle that is no quarter turn copies the frame, so dst
// still receives a picture.
void ipf_RotateImgYUV420sp(unsigned char* src, int w, int h, int angle, unsigned char* dst) {
  const int64_t luma = (int64_t)w * h;
  const int cw = w / 2, ch = h / 2;
  if (angle != 90 && angle != 180 && angle != 270) {
    std::memcpy(dst, src, (size_t)luma);
    if (ch > 0 && cw > 0) std::memcpy(dst + luma, src + luma, (size_t)cw * ch * 2);
    return;
  }
  ipf_RotateImg(src, w, h, angle, dst);
  const unsigned char* sc = src + luma;
  unsigned char* dc = dst + luma;
  for (int i = 0; i < ch; ++i) {
    for (int j = 0; j < cw; ++j) {
      int64_t o;
      if (angle == 90)
        o = (int64_t)(cw - 1 - j) * ch + i;
      else if (angle == 180)
        o = (int64_t)(ch - 1 - i) * cw + (cw - 1 - j);
      else
        o = (int64_t)j * ch + (ch - 1 - i);
      // The two interleaved chroma bytes move as one unit; turning them as single bytes would mix
      // the two channels.
      const unsigned char* p = sc + ((int64_t)i * cw + j) * 2;
      dc[o * 2] = p[0];
      dc[o * 2 + 1] = p[1];
    }
  }
}

// The mirror is applied to the source columns before the turn, and only when flip is exactly 1.
// Without it, code 2 gives the same layout as a 90 turn, 3 as 180, and the final branch as 270.
void HPR_rotate_flip_Y(unsigned char* src, unsigned char* dst, int w, int h, int orientation,
                       int flip) {
  const bool m = flip == 1;
  for (int i = 0; i < h; ++i) {
    const unsigned char* row = src + (int64_t)i * w;
    for (int j = 0; j < w; ++j) {
      int64_t o;
      if (orientation == 1)
        o = (int64_t)i * w + (m ? w - 1 - j : j);
      else if (orientation == 2)  // result is h wide
        o = m ? (int64_t)j * h + i : (int64_t)(w - 1 - j) * h + i;
      else if (orientation == 3)
        o = (int64_t)(h - 1 - i) * w + (m ? j : w - 1 - j);
      else  // result is h wide (track_TurnKeepsWidth)
        o = m ? (int64_t)(w - 1 - j) * h + (h - 1 - i) : (int64_t)j * h + (h - 1 - i);
      dst[o] = row[j];
    }
  }
}

// Reads cw x ch pixels starting at (left, top); right, bottom and H take no part. The window must
// lie inside the image, since no pixel is tested. For 90 and 270 the packed result is ch wide.
void caGetRotatedCropBuffer(unsigned char* img, int W, int H, int left, int top, int right,
                            int bottom, unsigned char* dst, int cw, int ch, int angle) {
  LYNFACE_API_LOCK();
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return;
  for (int i = 0; i < ch; ++i) {
    const unsigned char* row = img + (int64_t)(top + i) * W + left;
    for (int j = 0; j < cw; ++j) {
      int64_t o;
      if (angle == 0)
        o = (int64_t)i * cw + j;
      else if (angle == 90)
        o = (int64_t)(cw - 1 - j) * ch + i;
      else if (angle == 180)
        o = (int64_t)(ch - 1 - i) * cw + (cw - 1 - j);
      else
        o = (int64_t)j * ch + (ch - 1 - i);
      dst[o] = row[j];
    }
  }
}

void caGetRotatedCropBufferPartial(unsigned char* img, int W, int H, int left, int top,
                                   int right, int bottom, unsigned char* dst, int cw, int ch,
                                   int angle) {
  LYNFACE_API_LOCK();
  // The corners are inclusive: left = 10 and right = 19 give 10 columns. The output layout follows
  // these two sizes, not cw and ch, so dst must be sized from the corners.
  const int64_t ww = (int64_t)right - left + 1;   // window width
  const int64_t wh = (int64_t)bottom - top + 1;   // window height
  // Pixels outside the image are skipped, not written as 0, so dst keeps what it held there.
  // Callers that want a black border clear the buffer first, as TurnedCrop does with calloc.
  auto inside = [&](int c, int r) { return c >= 0 && c < W && r >= 0 && r < H; };
  switch (angle) {
    case 0:
      if (top > bottom) return;
      for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
          if (inside(c, r)) dst[(r - top) * ww + (c - left)] = img[(int64_t)r * W + c];
      return;
    case 180:
      if (top >= bottom) return;
      for (int r = bottom; r >= top; --r)
        for (int c = right; c >= left; --c)
          if (inside(c, r)) dst[(bottom - r) * ww + (right - c)] = img[(int64_t)r * W + c];
      return;
    case 90:
      if (left >= right) return;
      // The rightmost column becomes the first output row, each row wh long. For columns 10..19
      // and rows 20..24, pixel (19, 20) lands at 0 and (10, 24) at 9 * 5 + 4 = 49.
      for (int c = right; c >= left; --c)
        for (int r = top; r <= bottom; ++r)
          if (inside(c, r)) dst[(right - c) * wh + (r - top)] = img[(int64_t)r * W + c];
      return;
    case 270:
      if (left >= right) return;
      for (int c = left; c <= right; ++c)
        for (int r = bottom; r >= top; --r)
          if (inside(c, r)) dst[(c - left) * wh + (bottom - r)] = img[(int64_t)r * W + c];
      return;
    default:
      return;
  }
}

// Takes a box found in a turned picture back to the unturned frame, whose size is W x H. With W =
// 640 and a 90 turn, (10, 20, 30, 40) becomes (579, 10, 40, 30). Other angles, 0 included, leave
// out unwritten.
void ipf_InvRotateROI(int x, int y, int w, int h, int* out, int angle, int W, int H) {
  switch (angle) {
    case 90:
      out[0] = W - 1 - (y + h); out[1] = x; out[2] = h; out[3] = w;
      break;
    case 180:
      out[0] = W - 1 - (x + w); out[1] = H - 1 - (y + h); out[2] = w; out[3] = h;
      break;
    case 270:
      out[0] = y; out[1] = H - 1 - (x + w); out[2] = h; out[3] = w;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Lookup-table turns. cos and sin are Q12 (4096 = 1.0); all trigonometry is
// done once per frame size in Make_LUT, so a turn per frame is table lookups.

namespace {

// Table cosine/sine of Make_LUT: the angle in degrees is scaled by pi in
// double, truncated to an integer, and divided by 180 in single precision.
void LutCosSin(int angle, int* c, int* s) {
  // The sign is dropped, so one pair serves both tables. For 45, 141.37 truncates to 141, and 141
  // / 180 = 0.7833 rad gives c = 2902 and s = 2890.
  const int a = (int)((double)angle * 3.141592);
  const float x = (float)std::abs(a) * 0.0055555557f;
  *c = (int)(0.5 + 4096.0 * std::cos((double)x));
  *s = (int)(0.5 + 4096.0 * std::sin((double)x));
}

// Cosine/sine of the box and point mappings (mode 1). Negative angles take
// the table's magnitude and a negated sine so that they turn the other way.
void MapCosSin(int angle, int* c, int* s) {
  // 45 gives 2896 for both values here, slightly different from the table's pair. Angle 0 takes
  // the other branch and yields 4096 and 0.
  if (angle >= 1) {
    const double x = angle * 0.01745328888888889;
    *c = (int)(0.5 + 4096.0 * std::cos(x));
    *s = (int)(0.5 + 4096.0 * std::sin(x));
  } else {
    // For -45 the result is 2902 and -2889: the cast truncates towards zero, so the sine's
    // magnitude can be one less than the table's.
    const double x = (double)std::abs((int)((double)angle * 3.141592)) / 180.0;
    *c = (int)(0.5 + 4096.0 * std::cos(x));
    *s = (int)(0.5 - 4096.0 * std::sin(x));
  }
}

const int* TableFor(int angle) { return angle < 0 ? Left_Rotation_LUT : Right_Rotation_LUT; }

// Source coordinates of turned pixel (k, r); (-1, -1) when the pixel has no
// source or lies outside the table.
void Lookup(int angle, int k, int r, int* sx, int* sy) {
  const int* t = TableFor(angle);
  // The table is null after a failed Make_LUT, so it is tested before any index is formed.
  if (!t || k < 0 || r < 0 || k >= dst_w || r >= dst_h) {
    *sx = -1;
    *sy = -1;
    return;
  }
  const int* e = t + ((int64_t)r * dst_w + k) * 2;
  *sx = e[0];
  *sy = e[1];
}

// The -1 marker for a missing source also ends up as 0 here, so callers cannot tell it from a real
// border coordinate.
int ClampCoord(int v, int limit) {
  if (v <= 0) return 0;
  if (v >= limit) return limit - 1;
  return v;
}

}  // namespace

// Fills both direction tables for one frame size and angle, and sets dst_w and dst_h, which the
// turning functions below read. The table pointers are overwritten, so tables from an earlier call
// must be released beforehand.
void Make_LUT(int W, int H, int angle) {
  LYNFACE_API_LOCK();
  const int cx = W >> 1, cy = H >> 1;
  int c, s;
  LutCosSin(angle, &c, &s);
  // Size of the turned frame's bounding box in Q12. For 640 x 480 at 45: 2 * (2902 * 240 + 2890 *
  // 320) >> 12 = 791 rows, and likewise 792 columns.
  const int64_t h2 = 2 * ((int64_t)c * cy + (int64_t)s * cx);
  const int64_t w2 = 2 * ((int64_t)s * cy + (int64_t)c * cx);
  dst_h = (int)(h2 >> 12);
  dst_w = (int)(w2 >> 12);
  const size_t n = (size_t)(dst_w > 0 ? dst_w : 0) * (size_t)(dst_h > 0 ? dst_h : 0);
  Left_Rotation_LUT = (int*)std::malloc(n ? n * 8 : 8);
  Right_Rotation_LUT = (int*)std::malloc(n ? n * 8 : 8);
  if (!Left_Rotation_LUT || !Right_Rotation_LUT) {
    std::free(Left_Rotation_LUT);
    std::free(Right_Rotation_LUT);
    Left_Rotation_LUT = Right_Rotation_LUT = nullptr;
    // Zero sizes match the null tables, so later calls see an empty turned frame instead of
    // indexing with stale dimensions.
    dst_w = dst_h = 0;
    return;
  }
  // Bytes of 0xFF make each int -1, the mark for a turned pixel without a source. The loop below
  // overwrites only entries whose source lies in the frame.
  std::memset(Left_Rotation_LUT, 0xFF, n * 8);
  std::memset(Right_Rotation_LUT, 0xFF, n * 8);
  if (h2 < 4096) return;
  const int hw = (int)(w2 >> 13), hh = (int)(h2 >> 13);
  for (int r = 0; r < dst_h; ++r) {
    const int v = r - hh;
    for (int k = 0; k < dst_w; ++k) {
      const int u = k - hw;
      int* le = Left_Rotation_LUT + ((int64_t)r * dst_w + k) * 2;
      int* re = Right_Rotation_LUT + ((int64_t)r * dst_w + k) * 2;
      // Works backwards from the turned pixel to its source, which leaves no holes in the result.
      // In the 640 x 480 example, u = 100, v = 0 reads (390, 310) here, and (390, 169) in the
      // right table, where the sine has the opposite sign.
      int sx = cx + ((u * c - v * s) >> 12);
      int sy = cy + ((u * s + v * c) >> 12);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) {
        le[0] = sx;
        le[1] = sy;
      }
      sx = cx + ((u * c + v * s) >> 12);
      sy = cy + ((v * c - u * s) >> 12);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) {
        re[0] = sx;
        re[1] = sy;
      }
    }
  }
}

// Returns a dst_w x dst_h picture that the caller frees, with 0 where there is no source. W must
// be the width Make_LUT was given, as the stored coordinates are not tested again. Null means the
// allocation failed.
unsigned char* RotateAllRegion(unsigned char* img, int W, int H, int angle) {
  LYNFACE_API_LOCK();
  const size_t n = (size_t)(dst_w > 0 ? dst_w : 0) * (size_t)(dst_h > 0 ? dst_h : 0);
  unsigned char* out = (unsigned char*)std::calloc(n ? n : 1, 1);
  const int* t = TableFor(angle);
  if (!out || !t) return out;
  for (size_t p = 0; p < n; ++p) {
    const int sx = t[2 * p], sy = t[2 * p + 1];
    // Testing x alone is enough, because Make_LUT stores both coordinates together or neither.
    if (sx == -1) continue;
    out[p] = img[(int64_t)sy * W + sx];
  }
  return out;
}

// Mode 0 maps a box from the turned frame to the original through the table; mode 1 goes the other
// way by arithmetic. Only the centre moves and the size is kept. Any other mode returns the box as
// given.
void RotateFaceBox(int x, int y, int w, int h, int* out, int W, int H, int angle, int mode) {
  LYNFACE_API_LOCK();
  out[0] = x; out[1] = y; out[2] = w; out[3] = h;
  if (mode == 0) {
    int sx, sy;
    Lookup(angle, x + (w >> 1), y + (h >> 1), &sx, &sy);
    out[0] = ClampCoord(sx - (w >> 1), W);
    out[1] = ClampCoord(sy - (h >> 1), H);
  } else if (mode == 1) {
    int c, s;
    MapCosSin(angle, &c, &s);
    // Offset from the frame centre, turned and then added to the turned frame's centre. At 45 in
    // 640 x 480, box (300, 200, 40, 40) has du = 0, dv = -20 and moves to (390, 360).
    const int du = x + (w >> 1) - (W >> 1);
    const int dv = y + (h >> 1) - (H >> 1);
    out[0] = ((dst_w - w) >> 1) + ((c * du - s * dv) >> 12);
    out[1] = ((dst_h - h) >> 1) + ((s * du + c * dv) >> 12);
  }
}

// Mode 0 gives a pixel clamped to the original frame. Mode 1 gives an offset from the turned
// frame's centre, which can be negative, unlike RotateFaceBox, which returns a corner position.
// Other modes write nothing.
void RotatePoint(int x, int y, int* ox, int* oy, int W, int H, int angle, int mode) {
  LYNFACE_API_LOCK();
  if (mode == 0) {
    int sx, sy;
    Lookup(angle, x, y, &sx, &sy);
    *ox = ClampCoord(sx, W);
    *oy = ClampCoord(sy, H);
  } else if (mode == 1) {
    int c, s;
    MapCosSin(angle, &c, &s);
    const int du = x - (W >> 1), dv = y - (H >> 1);
    *ox = (c * du - s * dv) >> 12;
    *oy = (s * du + c * dv) >> 12;
  }
}

// Turns just the pixels under one box, given in original coordinates, without building the whole
// turned frame. The caller frees the packed w x h result.
unsigned char* RotatePartialRegion(unsigned char* img, int x, int y, int w, int h, int W, int H,
                                   int angle) {
  LYNFACE_API_LOCK();
  int box[4];
  RotateFaceBox(x, y, w, h, box, W, H, angle, 1);
  const int bx = box[0], by = box[1];
  const size_t n = (size_t)(w > 0 ? w : 0) * (size_t)(h > 0 ? h : 0);
  // Cleared so that pixels without a source read as 0 rather than stale heap
  // bytes: the crop goes to the eye detector, whose answer must not depend on
  // what the allocator handed back.
  unsigned char* buf = (unsigned char*)std::calloc(n ? n : 1, 1);
  const int* t = TableFor(angle);
  if (!buf || !t) return buf;
  // The loops are cut to the table, but the buffer index still counts from bx and by. With bx = -5
  // and w = 40, table columns 0..34 fill buffer columns 5..39.
  const int k0 = bx > 0 ? bx : 0, k1 = bx + w < dst_w ? bx + w : dst_w;
  const int r0 = by > 0 ? by : 0, r1 = by + h < dst_h ? by + h : dst_h;
  for (int r = r0; r < r1; ++r) {
    for (int k = k0; k < k1; ++k) {
      const int* e = t + ((int64_t)r * dst_w + k) * 2;
      if (e[0] >= 1 && e[0] < W && e[1] >= 1 && e[1] < H)
        buf[(int64_t)(r - by) * w + (k - bx)] = img[(int64_t)e[1] * W + e[0]];
    }
  }
  return buf;
}

// ---------------------------------------------------------------------------
// Fixed 25-degree turns.

namespace {
// Q20 sine and cosine of 25 degrees as the picture turn uses them:
// 443392 = 0.4228 * 2^20 and 950272 = 0.90625 * 2^20 (both kept coarse, to a
// multiple of 2^10); half = 524288 = 0.5 for rounding to nearest.
constexpr int64_t kSin25Q20 = 443392;
constexpr int64_t kCos25Q20 = 950272;
constexpr int64_t kHalfQ20 = 524288;
constexpr double kSin25 = 0.422618261740699;
constexpr double kCos25 = 0.90630778703665;

// rect holds left, top, right, bottom. Its centre turns about (cx, cy) and the sign of sn sets the
// direction. With the positive sine, {100, 100, 140, 140} about (100, 100) becomes {89, 106, 129,
// 146}.
void TurnCentre(int* rect, int cx, int cy, double sn) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  const double u = ((rect[0] + rect[2]) >> 1) - cx;
  const double v = ((rect[1] + rect[3]) >> 1) - cy;
  const int nx = (int)(cx + u * kCos25 - v * sn);
  const int ny = (int)(cy + u * sn + v * kCos25);
  rect[0] = nx - (w >> 1);
  // Derived from the new left edge, so an odd width survives the halving unchanged.
  rect[2] = rect[0] + w;
  rect[1] = ny - (h >> 1);
  rect[3] = rect[1] + h;
}
}  // namespace

// The result keeps the source size: corners turned outside are lost and uncovered pixels become 0.
// dst must not be src, since each pixel is fetched from elsewhere in the picture.
void Rotate_25(unsigned char* src, int w, int h, int dir, unsigned char* dst) {
  const int64_t sgn = dir <= 0 ? 1 : -1;
  const int64_t s = kSin25Q20 * sgn, c = kCos25Q20;
  for (int r = 0; r < h; ++r) {
    const int64_t v = r - (h >> 1);
    for (int k = 0; k < w; ++k) {
      const int64_t u = k - (w >> 1);
      // w * 2^19 is w / 2 in Q20. For a 100 x 100 picture, u = 10 and v = 0 read column 59 and row
      // 54.
      const int64_t sx = ((int64_t)w * (1 << 19) + c * u - s * v + kHalfQ20) >> 20;
      const int64_t sy = ((int64_t)h * (1 << 19) + s * u + c * v + kHalfQ20) >> 20;
      dst[(int64_t)r * w + k] =
          (sx >= 0 && sx < w && sy >= 0 && sy < h) ? src[sy * w + sx] : 0;
    }
  }
}

// Uses the same sine sign as Rotate_25 with dir <= 0, so it takes a box found in that turned
// picture back to the source.
void Position_25L2Org(int* rect, int cx, int cy) { TurnCentre(rect, cx, cy, kSin25); }

// The counterpart for pictures turned with dir > 0.
void Position_25R2Org(int* rect, int cx, int cy) { TurnCentre(rect, cx, cy, -kSin25); }

void RotateRect(int left, int top, int right, int bottom, int cx, int cy, int angle, int* out) {
  const double rad = angle * 0.0174532889;
  const double c = std::cos(rad), s = std::sin(rad);
  const double u = ((left + right) >> 1) - cx;
  const double v = ((top + bottom) >> 1) - cy;
  const int nx = cx + (int)(u * c - v * s);
  const int ny = cy + (int)(u * s + v * c);
  // The result is a square with the input's width; the height only helps to place the centre. At
  // angle 0, (100, 100, 140, 160) becomes (100, 110, 140, 150).
  const int side = right - left;
  out[0] = nx - (side >> 1);
  out[1] = ny - (side >> 1);
  out[2] = out[0] + side;
  out[3] = out[1] + side;
}

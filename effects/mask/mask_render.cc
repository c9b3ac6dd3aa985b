// Mask list, affine maps and alpha compositing. The maps are 16.16 fixed
// point; the inverse map is accumulated along each row in 32-bit arithmetic
// that wraps as the fixed-point hardware arithmetic does (the visited pixels
// are then checked against the mask bounds, so a wrapped value never reads
// outside the mask).
#include "effects/mask/mask_render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "effects/mask/mask_fixed.h"
#include "effects/mask/mask_package.h"

namespace {

// Points at a sentinel with faceIndex -1 that stands for no face; real entries start at its next,
// so inserting and unlinking need no special case for the first one.
MaskListEntry* g_pMaskHead = nullptr;
// Entry last built, fetched or drawn, or the sentinel between passes. The getFace... getters read
// their values through it, and new entries are linked in right behind it.
MaskListEntry* g_pMaskCursor = nullptr;
// Set only by initRenderingMask; calling initMaskSelector directly leaves it as it was.
int g_nDrawFormat = 512;

// Starts behind the sentinel, so a lookup of face -1 cannot return the sentinel itself.
MaskListEntry* FindEntry(int face) {
  for (MaskListEntry* e = g_pMaskHead ? g_pMaskHead->next : nullptr; e; e = e->next)
    if (e->faceIndex == face) return e;
  return nullptr;
}

// Keeps the low 32 bits. The detour through unsigned types makes overflow wrap, where signed
// overflow would be undefined behaviour.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// A 16.16 value times a plain integer stays 16.16: 98304 (1.5) times 3 is 294912 (4.5).
inline int32_t MulFix(int32_t a, int v) {
  return Wrap(static_cast<int64_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(v)));
}
inline int32_t AddFix(int32_t a, int32_t b) {
  return Wrap(static_cast<int64_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}

// The weights add up to 255 but the shift divides by 256, so full alpha is copied directly: 255 *
// 200 >> 8 would give 199 instead of 200.
inline void Blend(unsigned char* f, unsigned char m, int a) {
  *f = a == 255 ? m : static_cast<unsigned char>(((255 - a) * *f + a * m) >> 8);
}

// Calls put(x, y, mx, my, alpha) for every frame pixel whose inverse image
// falls on an opaque-enough mask pixel.
template <typename Put>
void ForEachMaskPixel(int w, int h, const unsigned char* A, int W, int H, const int32_t* a,
                      const int32_t* b, Put put) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
  const int cxs[4] = {0, w - 1, 0, w - 1}, cys[4] = {0, 0, h - 1, h - 1};
  int minx = 0, maxx = 0, miny = 0, maxy = 0;
  // An affine map takes its extremes at the corners, so the four mapped mask corners bound the
  // area to visit. The first corner seeds all four limits.
  for (int k = 0; k < 4; ++k) {
    int X = mask_fixtoi(AddFix(AddFix(MulFix(a[0], cxs[k]), MulFix(a[1], cys[k])), a[2]));
    int Y = mask_fixtoi(AddFix(AddFix(MulFix(a[3], cxs[k]), MulFix(a[4], cys[k])), a[5]));
    if (k == 0 || X < minx) minx = X;
    if (k == 0 || X > maxx) maxx = X;
    if (k == 0 || Y < miny) miny = Y;
    if (k == 0 || Y > maxy) maxy = Y;
  }
  // The upper ends are exclusive, and the lower ends start one pixel early to allow for rounding.
  // Corners mapping to x = 10..20 visit 9..20, clipped to the frame.
  const int y0 = std::max(0, miny - 1), y1 = static_cast<int>(std::min<int64_t>(H, int64_t{maxy} + 1));
  const int x0 = std::max(0, minx - 1), x1 = static_cast<int>(std::min<int64_t>(W, int64_t{maxx} + 1));
  for (int y = y0; y < y1; ++y) {
    // Only the row start is multiplied out; each column then adds b[0] and b[3]. Since everything
    // is modulo 2^32, the sums equal the direct products exactly and no error builds up along the
    // row.
    int32_t u = AddFix(AddFix(MulFix(b[0], x0), MulFix(b[1], y)), b[2]);
    int32_t v = AddFix(AddFix(MulFix(b[3], x0), MulFix(b[4], y)), b[5]);
    for (int x = x0; x < x1; ++x, u = AddFix(u, b[0]), v = AddFix(v, b[3])) {
      const int mx = mask_fixtoi(u), my = mask_fixtoi(v);
      if (mx < 0 || mx >= w || my < 0 || my >= h) continue;
      // The alpha plane is the first w * h bytes of a mask frame, one byte per pixel.
      const int alpha = A[my * w + mx];
      if (alpha == 0) continue;
      put(x, y, mx, my, alpha);
    }
  }
}

}  // namespace

// Chroma of odd-sized frames: a 4:2:0 chroma plane has (W >> 1) x (H >> 1)
// samples and a packed 4:2:2 frame (W * H) >> 1 pairs. A frame pixel whose
// chroma sample does not exist (last row or column of an odd size, the lone
// last pixel of a packed frame) gets no chroma. Masks have even sizes (the
// package loader refuses others), so their chroma always exists.

void imageAffineTransformationAYUV422(int w, int h, const unsigned char* m, int W, int H,
                                      unsigned char* f, const int32_t* a, const int32_t* b) {
  // After the alpha plane comes the packed picture, two bytes per pixel: luma at even offsets,
  // chroma at odd ones. Four bytes form a pair of pixels sharing two chroma samples.
  const int64_t wh = static_cast<int64_t>(w) * h;
  const int64_t framePairs = (static_cast<int64_t>(W) * H) >> 1;
  ForEachMaskPixel(w, h, m, W, H, a, b, [&](int x, int y, int mx, int my, int al) {
    const int64_t p = static_cast<int64_t>(y) * W + x, q = static_cast<int64_t>(my) * w + mx;
    Blend(f + 2 * p, m[wh + 2 * q], al);
    // Chroma is blended once per pair, at even x. For x = 2, y = 0 the pair index is 1, so frame
    // bytes 5 and 7 change.
    if ((x & 1) == 0 && (p >> 1) < framePairs) {
      Blend(f + 4 * (p >> 1) + 1, m[wh + 4 * (q >> 1) + 1], al);
      Blend(f + 4 * (p >> 1) + 3, m[wh + 4 * (q >> 1) + 3], al);
    }
  });
}

void imageAffineTransformationAYUV420P(int w, int h, const unsigned char* m, int W, int H,
                                       unsigned char* f, const int32_t* a, const int32_t* b) {
  // Mask planes follow each other: alpha at 0, luma at wh, then the two chroma planes at 2 * wh
  // and 2 * wh + wh / 4.
  const int64_t wh = static_cast<int64_t>(w) * h, WH = static_cast<int64_t>(W) * H;
  ForEachMaskPixel(w, h, m, W, H, a, b, [&](int x, int y, int mx, int my, int al) {
    Blend(f + static_cast<int64_t>(y) * W + x, m[wh + static_cast<int64_t>(my) * w + mx], al);
    // One chroma sample covers 2 x 2 pixels and is written from the pixel with both coordinates
    // even. In a frame 5 wide, x = 4 gives sample 2, which is not below 5 >> 1 = 2, and is
    // skipped.
    if (((x | y) & 1) == 0 && (x >> 1) < (W >> 1) && (y >> 1) < (H >> 1)) {
      const int64_t fc = static_cast<int64_t>(y >> 1) * (W >> 1) + (x >> 1);
      const int64_t mc = static_cast<int64_t>(my >> 1) * (w >> 1) + (mx >> 1);
      Blend(f + WH + fc, m[2 * wh + mc], al);
      Blend(f + WH + WH / 4 + fc, m[2 * wh + wh / 4 + mc], al);
    }
  });
}

void imageAffineTransformationAYUV420SP(int w, int h, const unsigned char* m, int W, int H,
                                        unsigned char* f, const int32_t* a, const int32_t* b) {
  const int64_t wh = static_cast<int64_t>(w) * h, WH = static_cast<int64_t>(W) * H;
  ForEachMaskPixel(w, h, m, W, H, a, b, [&](int x, int y, int mx, int my, int al) {
    Blend(f + static_cast<int64_t>(y) * W + x, m[wh + static_cast<int64_t>(my) * w + mx], al);
    if (((x | y) & 1) == 0 && (x >> 1) < (W >> 1) && (y >> 1) < (H >> 1)) {
      const int64_t fc = WH + static_cast<int64_t>(y >> 1) * W + x;
      // Chroma bytes are interleaved, so the column is rounded down to the start of its pair. With
      // w = 8, mx = 5, my = 3 the offset behind the luma is 4 + 1 * 8 = 12.
      const int64_t mc = 2 * wh + (mx & ~1) + static_cast<int64_t>(my >> 1) * 2 * (w >> 1);
      Blend(f + fc, m[mc], al);
      Blend(f + fc + 1, m[mc + 1], al);
    }
  });
}

void imageAffineTransformation(int w, int h, const unsigned char* maskFrame, int W, int H,
                               unsigned char* frame, const int32_t* forward,
                               const int32_t* inverse, int format) {
  switch (format) {
    case 16:
      imageAffineTransformationAYUV422(w, h, maskFrame, W, H, frame, forward, inverse);
      break;
    case 256:
      imageAffineTransformationAYUV420P(w, h, maskFrame, W, H, frame, forward, inverse);
      break;
    case 512:
    // Both formats interleave chroma and differ only in byte order. The bytes are blended in
    // stored order, so one routine serves both as long as mask and frame use the same format.
    case 768:
      imageAffineTransformationAYUV420SP(w, h, maskFrame, W, H, frame, forward, inverse);
      break;
    default:
      break;
  }
}

// The sentinel is created once and an existing list is kept across calls. A result of 0 does not
// imply an empty table: it can also mean that some masks were disabled while others remain usable.
int initMaskSelector(const char* configPath, int format) {
  const int rc = initMasks(configPath, format);
  if (!g_pMaskHead) {
    g_pMaskHead = new (std::nothrow) MaskListEntry{};
    if (g_pMaskHead) g_pMaskHead->faceIndex = -1;
  }
  g_pMaskCursor = g_pMaskHead;
  return g_pMaskHead ? rc : 0;
}

void releaseMaskSelector() {
  MaskListEntry* e = g_pMaskHead;
  while (e) {
    MaskListEntry* n = e->next;
    delete e;
    e = n;
  }
  g_pMaskHead = g_pMaskCursor = nullptr;
  releaseMasks();
}

int initRenderingMask(const char* configPath, int format) {
  g_nDrawFormat = format;
  return initMaskSelector(configPath, format);
}

void releaseRenderingMask() { releaseMaskSelector(); }

// Registers or updates a face for the coming frame. Returns 1 while its animation runs, and 0 once
// it is over, the mask index is invalid or no entry can be made. An ended animation still leaves
// the entry updated and marked used.
int buildMaskList(int lex, int ley, int rex, int rey, int mx, int my, int face, int mask,
                  int framesPerStep) {
  MaskInfo* info = getMaskInfo(mask);
  if (!info || !g_pMaskHead) return 0;
  MaskListEntry* e = FindEntry(face);
  int result = 1;
  if (e) {
    if (e->maskIndex != mask) {
      // Called for its side effect: it puts the old mask in state 2, so the next startNextMaskList
      // frees its image data unless another face selects that mask again.
      loadMask(e->maskIndex);
      e->maskIndex = mask;
      e->sequence = 0;
    }
    // Runs after a mask switch too, so a switched mask begins at 1 while a new entry begins at 0.
    e->sequence += 1;
    g_pMaskCursor = e;
    if (info->repeatCount != 0) {
      // With startLen 2, repeatLen 3 played 4 times and endLen 1 there are 15 steps; at 2 calls
      // per step the result turns 0 when the sequence reaches 30. A repeatCount of 0 never gets
      // here and keeps returning 1.
      const int64_t steps = static_cast<int64_t>(info->startLen) +
                            static_cast<int64_t>(info->repeatCount) * info->repeatLen + info->endLen;
      result = e->sequence < static_cast<int64_t>(framesPerStep) * steps ? 1 : 0;
    }
  } else {
    e = new (std::nothrow) MaskListEntry{};
    if (!e) return 0;
    if (!g_pMaskCursor) g_pMaskCursor = g_pMaskHead;
    // Linking behind the cursor and then moving the cursor keeps faces in the order they were
    // added.
    e->next = g_pMaskCursor->next;
    g_pMaskCursor->next = e;
    g_pMaskCursor = e;
  }
  e->leftEyeX = lex;
  e->leftEyeY = ley;
  e->rightEyeX = rex;
  e->rightEyeY = rey;
  e->mouthX = mx;
  e->mouthY = my;
  e->faceIndex = face;
  e->maskIndex = mask;
  e->framesPerStep = framesPerStep;
  e->used = 1;
  // State 1 shields the image data from startNextMaskList, which frees only masks in state 2.
  info->state = 1;
  return result;
}

int selectMask(int lex, int ley, int rex, int rey, int mx, int my, int face, int mask,
               int framesPerStep) {
  return buildMaskList(lex, ley, rex, rey, mx, my, face, mask, framesPerStep);
}

// Must precede a getNextMaskList pass. A mask still in state 2 was loaded for an earlier pass and
// not selected since, so its data is dropped.
void startNextMaskList() {
  g_pMaskCursor = g_pMaskHead;
  for (int i = 0; i < getMaxMask(); ++i) {
    MaskInfo* m = getMaskInfo(i);
    if (m->state == 2) {
      releaseMask(i);
      m->state = 0;
    }
  }
}

MaskListEntry* getNextMaskList() {
  if (!g_pMaskCursor) return nullptr;
  MaskListEntry* prev = g_pMaskCursor;
  MaskListEntry* e = prev->next;
  // Entries not selected since the last completed pass are unlinked and freed here. The cursor
  // stays on the preceding entry meanwhile, so it never points at freed memory.
  while (e && !e->used) {
    prev->next = e->next;
    delete e;
    e = prev->next;
  }
  if (!e) {
    // The end of the pass clears every mark, so a face must be selected again before the next pass
    // or it is removed.
    for (MaskListEntry* k = g_pMaskHead ? g_pMaskHead->next : nullptr; k; k = k->next) k->used = 0;
    return nullptr;
  }
  g_pMaskCursor = e;
  // Reads the image data on first use and sets state 2. The result is ignored because 0 also means
  // the data was already loaded.
  loadMask(e->maskIndex);
  return e;
}

#define CURSOR_FIELD(fn, field) \
  int fn() { return g_pMaskCursor ? g_pMaskCursor->field : 0; }
CURSOR_FIELD(getFaceLeftEyeX, leftEyeX)
CURSOR_FIELD(getFaceLeftEyeY, leftEyeY)
CURSOR_FIELD(getFaceRightEyeX, rightEyeX)
CURSOR_FIELD(getFaceRightEyeY, rightEyeY)
CURSOR_FIELD(getFaceMouthX, mouthX)
CURSOR_FIELD(getFaceMouthY, mouthY)
CURSOR_FIELD(getIndexFace, faceIndex)
CURSOR_FIELD(getIndexMask, maskIndex)
CURSOR_FIELD(getMaskPerFrame, framesPerStep)
CURSOR_FIELD(getMaskSequence, sequence)
#undef CURSOR_FIELD

unsigned char* getMaskImage(int maskIndex, int t) {
  // A non-positive step length would divide by zero; it counts as one call.
  const int fps = std::max(1, getMaskPerFrame());
  // The step length comes from the cursor's entry, not from maskIndex, so the cursor must be on
  // the matching face. With 3 calls per step, t = 0..2 show step 0 and t = 3 shows step 1.
  return getMask(maskIndex, t / fps);
}

int setMaskSequence(int faceIndex, int n) {
  MaskListEntry* e = FindEntry(faceIndex);
  if (!e) return 0;
  // The next buildMaskList call for this face with the same mask adds 1 before drawing.
  e->sequence = n;
  return 1;
}

int getMaskIndex(int faceIndex) {
  MaskListEntry* e = FindEntry(faceIndex);
  return e ? e->maskIndex : -1;
}

// Fills a with the map from mask to frame and b with its inverse, each as two rows of x factor, y
// factor and offset. Face anchors are read through the cursor. The arrays are meaningful only when
// the result is true.
bool maskComputeMaps(int maskIndex, int W, int H, int32_t a[6], int32_t b[6]) {
  const MaskInfo* m = getMaskInfo(maskIndex);
  if (!m) return false;
  if (m->overallFrame != 0) {
    const float ax = static_cast<float>(W) / static_cast<float>(m->width);
    const float ay = static_cast<float>(H) / static_cast<float>(m->height);
    auto tr = [](float v) {
      // Clamping comes before the cast because converting an out-of-range float is undefined;
      // 2147483520 is the largest float below 2^31.
      return static_cast<int32_t>(std::max(-2147483647.0f, std::min(2147483520.0f, v)));
    };
    // Plain stretch to the frame: a mask 320 wide in a frame 640 wide gives a[0] = 131072 (2.0)
    // and b[0] = 32768 (0.5).
    a[0] = tr(65536.0f * ax); a[1] = 0; a[2] = 0;
    a[3] = 0; a[4] = tr(65536.0f * ay); a[5] = 0;
    b[0] = tr(65536.0f / ax); b[1] = 0; b[2] = 0;
    b[3] = 0; b[4] = tr(65536.0f / ay); b[5] = 0;
    return true;
  }
  const int flx = getFaceLeftEyeX(), fly = getFaceLeftEyeY();
  const int frx = getFaceRightEyeX(), fry = getFaceRightEyeY();
  const int fmx = getFaceMouthX(), fmy = getFaceMouthY();
  const int64_t fcx = (int64_t{flx} + frx) >> 1, fcy = (int64_t{fly} + fry) >> 1;
  const int64_t mcx = (int64_t{m->leftEyeX} + m->rightEyeX) >> 1;
  const int64_t mcy = (int64_t{m->leftEyeY} + m->rightEyeY) >> 1;
  // Anchors that coincide give no scale: such a mask is not drawn.
  const int64_t meyeDx = std::llabs(int64_t{m->rightEyeX} - m->leftEyeX);
  const int64_t mmouthDy = std::llabs(int64_t{m->mouthY} - (int64_t{m->leftEyeY} + m->rightEyeY) / 2);
  if (meyeDx == 0 || mmouthDy == 0) return false;
  double c, s;
  if (frx != flx) {
    const double vx = static_cast<double>(fmx - fcx), vy = static_cast<double>(fmy - fcy);
    const float n = std::sqrt(static_cast<float>(vx * vx + vy * vy));
    if (n == 0.0f) return false;
    // The angle is that of the line from eye centre to mouth, zero when the mouth is straight
    // below. Clamping keeps rounding from pushing the asin argument past 1.
    double theta = std::asin(std::max(-1.0, std::min(1.0, -vx / n)));
    // asin covers only a quarter turn either way, so a mouth above the eyes is mirrored into the
    // other half. For (-30, -40), 0.6435 becomes 2.498, whose cosine is -0.8 and sine 0.6.
    if (vy / n < 0) theta = (theta > 0 ? 3.141592 : -3.141592) - theta;
    c = std::cos(theta);
    s = std::sin(theta);
  } else {
    // Eyes on one vertical line mean a quarter turn, with the side the mouth lies on choosing its
    // direction.
    c = 3.2679489653813835e-7;
    s = flx < fmx ? -0.9999999999999466 : 0.9999999999999466;
  }
  const double ex = static_cast<double>(int64_t{frx} - flx), ey = static_cast<double>(int64_t{fry} - fly);
  const double mdx = static_cast<double>(fcy - fmy), mdy = static_cast<double>(fcx - fmx);
  // The scales are independent: sx compares eye distances, sy the distances from eye centre to
  // mouth. Eyes 60 apart on the face and 120 in the mask give 0.5.
  const double sx = std::sqrt(ex * ex + ey * ey) / static_cast<double>(meyeDx);
  const double sy = std::sqrt(mdx * mdx + mdy * mdy) / static_cast<double>(mmouthDy);
  const double dfcx = static_cast<double>(fcx), dfcy = static_cast<double>(fcy);
  const double dmcx = static_cast<double>(mcx), dmcy = static_cast<double>(mcy);
  const double isx = 1 / sx, isy = 1 / sy;
  // The offsets pin the mask's eye centre to the face's. Unrotated, with sx = 0.5 and centres at
  // 100 and 300, va[2] is 250 and 0.5 * 100 + 250 = 300; vb[2] is -500 and 2 * 300 - 500 = 100.
  const double va[6] = {c * sx,
                        -s * sy,
                        dfcx + c * (-dmcx * sx) - (sy * (-dmcy)) * s,
                        s * sx,
                        c * sy,
                        dfcy + s * (-dmcx * sx) + (sy * (-dmcy)) * c};
  const double vb[6] = {c * isx,
                        s * isx,
                        dmcx + (-s * dfcy - c * dfcx) * isx,
                        -s * isy,
                        c * isy,
                        dmcy + (-c * dfcy + s * dfcx) * isy};
  for (int k = 0; k < 6; ++k) {
    // A zero scale makes its reciprocal infinite, and infinity times zero is NaN, which has no
    // fixed-point value. Infinities on their own are clamped by mask_ftofix.
    if (std::isnan(va[k]) || std::isnan(vb[k])) return false;
    a[k] = mask_ftofix(va[k]);
    b[k] = mask_ftofix(vb[k]);
  }
  return true;
}

namespace {

// Draws the frame of entry e's mask at its sequence counter; 1 when drawn.
int DrawEntry(const MaskListEntry* e, int W, int H, unsigned char* frame, int* lastSequence) {
  // The cursor must already be on e, since the step length and the face anchors are read through
  // it.
  const int t = e->sequence;
  unsigned char* mf = getMaskImage(e->maskIndex, t);
  int32_t a[6], b[6];
  if (!mf || !frame || !maskComputeMaps(e->maskIndex, W, H, a, b)) {
    if (lastSequence) *lastSequence = 0;
    return 0;
  }
  imageAffineTransformation(getMaskWidth(e->maskIndex), getMaskHeight(e->maskIndex), mf, W, H,
                            frame, a, b, g_nDrawFormat);
  if (lastSequence) *lastSequence = t;
  return 1;
}

}  // namespace

// Draws every selected face into frame in place and uses up the selection. lastSequence ends up
// describing the last entry visited, and is 0 if that one was not drawn.
int coverMask(int W, int H, unsigned char* frame, int* lastSequence) {
  startNextMaskList();
  int drawn = 0;
  while (MaskListEntry* e = getNextMaskList())
    if (DrawEntry(e, W, H, frame, lastSequence)) drawn = 1;
  return drawn;
}

int coverMaskFace(int faceIndex, int W, int H, unsigned char* frame, int* lastSequence) {
  MaskListEntry* e = FindEntry(faceIndex);
  if (!e) return 0;
  // Set before drawing because DrawEntry's helpers read this face through the cursor.
  g_pMaskCursor = e;
  loadMask(e->maskIndex);
  return DrawEntry(e, W, H, frame, lastSequence);
}

// Closes a frame drawn with coverMaskFace, which neither clears marks nor removes entries. Faces
// not selected since the previous clearing are dropped, the others must be selected again.
void endMaskFaceFrame() {
  if (!g_pMaskHead) return;
  for (MaskListEntry* prev = g_pMaskHead; prev->next;) {
    MaskListEntry* e = prev->next;
    if (!e->used) {
      prev->next = e->next;
      delete e;
    } else {
      e->used = 0;
      prev = e;
    }
  }
  // The cursor may have been on an entry just deleted.
  g_pMaskCursor = g_pMaskHead;
  for (int i = 0; i < getMaxMask(); ++i) {
    bool worn = false;
    // Image data stays loaded while any remaining entry refers to the mask; here the list decides,
    // not the mask's state.
    for (const MaskListEntry* e = g_pMaskHead->next; e && !worn; e = e->next)
      worn = e->maskIndex == i;
    if (!worn) {
      releaseMask(i);
      getMaskInfo(i)->state = 0;
    }
  }
}

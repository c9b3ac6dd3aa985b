// Closed eyes and winks: a 13 x 9 patch resampled along the eye line around
// each eye (the right eye from the mirrored picture, so both look like a
// left eye), census-transformed with the zero border and scored by one
// boosted stage of 50 positions. High scores are closed eyes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "analysis/bd_blink.h"
#include "detect/face/mct.h"
#include "engine/api_lock.h"
#include "engine/log.h"

extern "C" {
int g_BDThreshold = 16000;
int g_BDConfidenceLeft = 0;
int g_BDConfidenceRight = 0;
}

namespace {

const bd_ClosedEyeTable* g_bdOverride = nullptr;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Closed-wink thresholds and the ratio that tells a wink from two eyes
// closing at once.
constexpr int kWinkLow = 13000;   // both scores below: no wink
constexpr int kWinkBoth = 14000;  // the lower score above: both closed
constexpr float kWinkRatio = 1.4f;

// Sampling geometry: the patch starts a fifth of the eye distance before the
// eye along the line and 2/15 of it above; columns step 1/30 of the eye
// vector (the decimal below, slightly less than 1/30, is what the table was
// trained with).
constexpr double kColumnStep = 0.033333333333333;

// Pixel access of the plain plane or of its mirror image.
struct Plain {
  const unsigned char* p;
  int w;
  int at(int y, int x) const { return p[static_cast<size_t>(y) * w + x]; }
};
struct Mirrored {
  const unsigned char* p;
  int w;
  int at(int y, int x) const { return p[static_cast<size_t>(y) * w + (w - 1 - x)]; }
};

template <class Src>
void SamplePatch(const Src& src, unsigned char* out, int width, int height, int x1i, int y1i,
                 int x2i, int y2i) {
  double x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
  if (x2 == x1) x2 = x1 + 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double a = 0.2 * dx;
  const double e = std::fabs(0.2 * dy);
  const double g = e * 2.0 / 3.0;
  double ox, oy;
  if (y1 <= y2) {
    ox = std::trunc(x1 + 0.5 - a + g);
    oy = std::trunc(y1 + 0.5 - (2.0 / 15.0) * dx - e);
  } else {
    ox = std::trunc(x1 + 0.5 - a - g);
    oy = std::trunc(y1 + 0.5 - (2.0 / 15.0) * dx + e);
  }
  const double cx = kColumnStep * dx, cy = kColumnStep * dy;
  const double rx = 0.3 * x1 - 0.05 * x2 - 0.25 * ox;
  const double ry = 0.3 * y1 - 0.05 * y2 - 0.25 * oy;
  const double maxX = width - 1, maxY = height - 1;
  for (int r = 0; r < kBdPatchH; ++r)
    for (int c = 0; c < kBdPatchW; ++c) {
      double X = ox + r * rx + c * cx;
      double Y = oy + r * ry + c * cy;
      // NaN fails the first test and counts as below 0.
      if (!(X >= 0)) X = 0;
      else if (X > maxX) X = maxX;
      if (!(Y >= 0)) Y = 0;
      else if (Y > maxY) Y = maxY;
      const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
      const double fx = X - ix, fy = Y - iy;
      const int ix1 = ix + 1 < width ? ix + 1 : ix;
      const int iy1 = iy + 1 < height ? iy + 1 : iy;
      const double pa = src.at(iy, ix), pb = src.at(iy, ix1);
      const double pc = src.at(iy1, ix), pd = src.at(iy1, ix1);
      const double v = pa + (pc - pa) * fy + ((pb - pa) + (pa + pd - pb - pc) * fy) * fx;
      out[r * kBdPatchW + c] = static_cast<unsigned char>(static_cast<int>(v));
    }
}

bool PlaneOk(const unsigned char* plane, int width, int height) {
  return plane && width > 0 && height > 0;
}

// Both patches and both scores; the scores also go to the process-wide
// confidences.
void ScoreEyes(const unsigned char* plane, int width, int height, int lx, int ly, int rx, int ry,
               int* cl, int* cr) {
  unsigned char left[kBdPatchW * kBdPatchH], right[kBdPatchW * kBdPatchH];
  SamplePatch(Plain{plane, width}, left, width, height, lx, ly, rx, ry);
  bd_samplePatchMirrored(plane, right, width, height, width - 1 - rx, ry, width - 1 - lx, ly);
  const bd_ClosedEyeTable* t = bd_getTable();
  *cl = t ? bd_score(t, left) : 0;
  *cr = t ? bd_score(t, right) : 0;
  g_BDConfidenceLeft = *cl;
  g_BDConfidenceRight = *cr;
}

bool FaceOk(const FaceEngineInfo* info, int faceIndex) {
  return info && info->pEye && info->ppnBlink && faceIndex >= 0 && faceIndex < info->nMaxFace &&
         info->ppnBlink[faceIndex];
}

}  // namespace

// ---------------------------------------------------------------- table

int bd_tableFromBytes(const unsigned char* bytes, size_t size, bd_ClosedEyeTable* out) {
  if (!bytes || !out || size != kBdTableBytes) return 0;
  const unsigned char* p = bytes;
  for (int j = 0; j < kBdFeatures; ++j, p += 2) out->row[j] = Le16(p);
  for (int j = 0; j < kBdFeatures; ++j, p += 2) out->col[j] = Le16(p);
  for (int i = 0; i < kBdFeatures * kBdCodes; ++i, p += 4) out->lut[i] = Le32(p);
  // Scoring reads every position without bounds checks; the outer ring of
  // the patch is all zero codes and carries nothing.
  for (int j = 0; j < kBdFeatures; ++j)
    if (out->row[j] < 1 || out->row[j] > kBdPatchH - 2 || out->col[j] < 1 ||
        out->col[j] > kBdPatchW - 2)
      return 0;
  return 1;
}

const bd_ClosedEyeTable* bd_getTable() {
  if (g_bdOverride) return g_bdOverride;
  static const bd_ClosedEyeTable* builtin = [] {
    bd_ClosedEyeTable* t = new (std::nothrow) bd_ClosedEyeTable;
    if (!t) return static_cast<const bd_ClosedEyeTable*>(nullptr);
    if (!bd_tableFromBytes(g_bd_closedEyeData, g_bd_closedEyeSize, t)) {
      for (int j = 0; j < kBdFeatures; ++j) t->row[j] = 1, t->col[j] = 1;
      std::memset(t->lut, 0, sizeof t->lut);
    }
    return static_cast<const bd_ClosedEyeTable*>(t);
  }();
  return builtin;
}

void bd_setTable(const bd_ClosedEyeTable* t) { g_bdOverride = t; }

int bd_score(const bd_ClosedEyeTable* t, const unsigned char* patch) {
  unsigned short codes[kBdPatchW * kBdPatchH];
  image2MCT9_1_Zero(patch, kBdPatchW, kBdPatchH, codes);
  // Wrapping sum: a hostile table must not make this undefined.
  uint32_t s = 0;
  for (int j = 0; j < kBdFeatures; ++j)
    s += static_cast<uint32_t>(t->lut[j * kBdCodes + codes[t->row[j] * kBdPatchW + t->col[j]]]);
  return static_cast<int32_t>(s);
}

void bd_samplePatchMirrored(const unsigned char* plane, unsigned char* out, int width,
                            int height, int x1, int y1, int x2, int y2) {
  SamplePatch(Mirrored{plane, width}, out, width, height, x1, y1, x2, y2);
}

int bd_winkFromScores(int cl, int cr) {
  if (cl < kWinkLow && cr < kWinkLow) return 0;
  const bool L = cl >= g_BDThreshold, R = cr >= g_BDThreshold;
  if (L && R) return 3;
  if (cl >= cr) {
    if (cr > kWinkBoth) return 3;
    // A zero score on the other side is an infinite ratio.
    if (cr == 0) return 1;
    return static_cast<float>(cl) / static_cast<float>(cr) > kWinkRatio ? 1 : 0;
  }
  if (cl > kWinkBoth) return 3;
  if (cl == 0) return 2;
  return static_cast<float>(cr) / static_cast<float>(cl) > kWinkRatio ? 2 : 0;
}

int bd_voteSeven(int* results, int raw) {
  for (int k = 7; k > 1; --k) results[k] = results[k - 1];
  results[1] = raw;
  int count[4] = {0, 0, 0, 0};
  for (int k = 1; k <= 7; ++k)
    if (results[k] >= 0 && results[k] <= 3) ++count[results[k]];
  results[0] = count[3] >= 4 ? 3 : count[2] >= 4 ? 2 : count[1] >= 4 ? 1 : 0;
  return results[0];
}

// ---------------------------------------------------------------- interface

extern "C" {

void affine_trans_left_eye_blink(const unsigned char* plane, unsigned char* out, int width,
                                 int height, int x1, int y1, int x2, int y2) {
  if (!PlaneOk(plane, width, height) || !out) return;
  SamplePatch(Plain{plane, width}, out, width, height, x1, y1, x2, y2);
}

int bed_detection(const unsigned char* patch, int* score) {
  LYNFACE_API_LOCK();
  const bd_ClosedEyeTable* t = bd_getTable();
  const int s = t && patch ? bd_score(t, patch) : 0;
  if (score) *score = s;
  return s >= g_BDThreshold ? 1 : 0;
}

int classifyBlink_mct(const unsigned char* plane, int width, int height, int leftX, int leftY,
                      int rightX, int rightY) {
  LYNFACE_API_LOCK();
  if (!PlaneOk(plane, width, height)) return 0;
  int cl, cr;
  ScoreEyes(plane, width, height, leftX, leftY, rightX, rightY, &cl, &cr);
  const bool L = cl >= g_BDThreshold, R = cr >= g_BDThreshold;
  return L && R ? 3 : L ? 1 : R ? 2 : 0;
}

int classifyWink_mct(const unsigned char* plane, int width, int height, int leftX, int leftY,
                     int rightX, int rightY) {
  LYNFACE_API_LOCK();
  if (!PlaneOk(plane, width, height)) return 0;
  int cl, cr;
  ScoreEyes(plane, width, height, leftX, leftY, rightX, rightY, &cl, &cr);
  return bd_winkFromScores(cl, cr);
}

int caIF_RunBlinkDetection(const unsigned char* plane, int width, int height, int faceIndex,
                           FaceEngineInfo* info, int* leftScore, int* rightScore) {
  LYNFACE_API_LOCK();
  if (!FaceOk(info, faceIndex)) return 0;
  const caEyeROI& e = info->pEye[faceIndex];
  const int r = classifyBlink_mct(plane, width, height, e.leftX, e.leftY, e.rightX, e.rightY);
  info->ppnBlink[faceIndex][0] = r;
  if (leftScore) *leftScore = g_BDConfidenceLeft;
  if (rightScore) *rightScore = g_BDConfidenceRight;
  return r;
}

int caIF_RunWinkDetection(const unsigned char* plane, int width, int height, int faceIndex,
                          FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!FaceOk(info, faceIndex)) return 0;
  const caEyeROI& e = info->pEye[faceIndex];
  const int r = classifyWink_mct(plane, width, height, e.leftX, e.leftY, e.rightX, e.rightY);
  info->ppnBlink[faceIndex][0] = r;
  return r;
}

int caIF_IsFixedEye(const EyeHistory* history) {
  LYNFACE_API_LOCK();
  // Entry 6 is the oldest of the seven; a shorter history cannot be still.
  if (!history || !history->pEntry || history->nCapacity < 7) return 0;
  if (history->nCount < history->nCapacity) return 0;
  const caEyeROI& now = history->pEntry[0];
  const caEyeROI& old = history->pEntry[6];
  if (old.leftX == 0) return 0;
  auto sq = [](int64_t a, int64_t b) { return a * a + b * b; };
  // An eighth of the eye distance, squared: ((dx^2 + dy^2) >> 6).
  const int64_t d = sq(now.rightY - now.leftY, now.rightX - now.leftX) >> 6;
  const int64_t dl = sq(now.leftX - old.leftX, now.leftY - old.leftY);
  const int64_t dr = sq(now.rightX - old.rightX, now.rightY - old.rightY);
  return dl < d && dr < d ? 1 : 0;
}

}  // extern "C"

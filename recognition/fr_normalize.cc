// Face normalisation for recognition: the similarity transform of the eyes
// onto fixed crop positions, histogram equalisation, and the illumination
// normalisation (reconstruction from relative neighbour gradients, fused
// with the standardised crop). Integer arithmetic throughout.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/fr_model.h"

namespace {

// Reciprocal tables that replace divisions in the per-pixel loops. _NGInitParam builds them, and
// both crop sizes share them.
int32_t* NG_nDivision256 = nullptr;
int32_t* NG_nDivision1024 = nullptr;

// Per-crop-size buffers of the illumination normalisation.
struct NGBuffers {
  // The four entries of a pixel are in the order left, right, above, below; coeff uses the same
  // order.
  int32_t* Neighborhood = nullptr;  // 4 per pixel
  int32_t* coeff = nullptr;         // 4 per pixel
  int32_t* dstNeg = nullptr;
  int32_t* ldstImage = nullptr;
  int32_t* lsrcImage = nullptr;
};
NGBuffers g_ng6080, g_ng4050;

void AllocNG(NGBuffers* b, int n) {
  b->Neighborhood = static_cast<int32_t*>(std::calloc(4 * n, sizeof(int32_t)));
  b->coeff = static_cast<int32_t*>(std::calloc(4 * n, sizeof(int32_t)));
  b->dstNeg = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->ldstImage = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  b->lsrcImage = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
}

// Resetting the struct to null pointers at the end makes a second release harmless.
void FreeNG(NGBuffers* b) {
  std::free(b->Neighborhood);
  std::free(b->coeff);
  std::free(b->dstNeg);
  std::free(b->ldstImage);
  std::free(b->lsrcImage);
  *b = NGBuffers();
}

// Fuses the reconstruction A (>> 4) with the input crop I: both standardised
// to a spread of 50 grey levels, weighted 707/1024 (crop) and 317/1024.
void NGFuse(const uint8_t* I, int32_t* A, uint8_t* out, int n) {
  int32_t sR = 0, sI = 0;
  uint32_t qR = 0, qI = 0;
  for (int p = 0; p < n; ++p) {
    A[p] >>= 4;
    const int32_t r = A[p];
    sR = static_cast<int32_t>(static_cast<uint32_t>(sR) + static_cast<uint32_t>(r));
    qR += static_cast<uint32_t>(r) * static_cast<uint32_t>(r);
    sI += I[p];
    qI += static_cast<uint32_t>(I[p]) * I[p];
  }
  // The spread is the root of the mean square minus the squared mean, with each division
  // truncated.
  const int32_t mR = sR / n, mI = sI / n;
  const uint32_t varR = qR / static_cast<uint32_t>(n) -
                        static_cast<uint32_t>(mR) * static_cast<uint32_t>(mR);
  const uint32_t varI = qI / static_cast<uint32_t>(n) -
                        static_cast<uint32_t>(mI) * static_cast<uint32_t>(mI);
  int32_t dR = static_cast<int32_t>(_SQRTul(varR)), dI = static_cast<int32_t>(_SQRTul(varI));
  // A flat picture has spread 0; dividing by 1 instead lets its zero differences contribute
  // nothing.
  if (dR == 0) dR = 1;
  if (dI == 0) dI = 1;
  for (int p = 0; p < n; ++p) {
    const int32_t a = (50 * (I[p] - mI)) / dI;
    // 50 * (R - mR) in 32 bits as the method computes it.
    const int32_t b = static_cast<int32_t>(50u * static_cast<uint32_t>(A[p] - mR)) / dR;
    // The 131072 is 128 * 1024 and centres the result on mid-grey. With a = b = 50, one spread
    // above both means, the sum is 51200 + 131072 = 182272, which shifts down to 178.
    const int32_t v = static_cast<int32_t>(707u * static_cast<uint32_t>(a) +
                                           317u * static_cast<uint32_t>(b) + 131072u) >> 10;
    out[p] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

// Computes relative gradients, turns them into neighbour weights, rebuilds a picture from both by
// iteration and fuses it with the crop. The buffers must have been allocated for W * H pixels and
// are shared between calls, so calls for one crop size must not overlap.
void CompenNG(const uint8_t* I, uint8_t* out, int W, int H, NGBuffers* nb) {
  const int N = W * H;
  int32_t* A = nb->ldstImage;
  int32_t* B = nb->lsrcImage;
  int32_t* g = nb->Neighborhood;
  int32_t* c = nb->coeff;
  int32_t* e = nb->dstNeg;
  const int32_t* D256 = NG_nDivision256;
  const int32_t* D1024 = NG_nDivision1024;
  for (int p = 0; p < N; ++p) {
    A[p] = 0;
    B[p] = I[p] + 1;
  }
  // The first and last rows are left out because p - W or p + W would leave the buffer. At column
  // 0 the left neighbour is the last pixel of the row above.
  for (int p = W; p < N - W; ++p) {
    int32_t* gp = g + 4 * p;
    gp[0] = (D256[std::max(B[p - 1], B[p])] * (B[p - 1] - B[p])) >> 2;
    // A difference relative to the brighter pixel, scaled by about 256. For I[p] = 100 and I[p +
    // 1] = 50, D256[100] = 10, so the gradient is (10 * -50) >> 2 = -125.
    gp[1] = (D256[std::max(I[p + 1], I[p])] * (B[p + 1] - B[p])) >> 2;
    gp[2] = (D256[std::max(I[p - W], I[p])] * (B[p - W] - B[p])) >> 2;
    gp[3] = (D256[std::max(I[p + W], I[p])] * (B[p + W] - B[p])) >> 2;
  }
  // Gives the skipped first and last rows the gradients of their inner neighbours; otherwise they
  // would keep those of the previous picture.
  std::memcpy(g, g + 4 * W, 4 * W * sizeof(int32_t));
  std::memcpy(g + 4 * (N - W), g + 4 * (N - 2 * W), 4 * W * sizeof(int32_t));
  for (int p = 0; p < N; ++p) {
    const int32_t* gp = g + 4 * p;
    // Starting s at 1 bounds the weights: their sum stays below 256. Each a[k] is at most 1024 >>
    // 2 = 256, so s reaches at most 1025, inside the 1027-entry table.
    int32_t a[4], s = 1;
    for (int k = 0; k < 4; ++k) {
      // |g| = D256[m] * |d| >> 2 with |d| <= m stays below 1216 / 4, well inside
      // the 1024-entry table.
      a[k] = D256[std::abs(gp[k])] >> 2;
      s += a[k];
    }
    int32_t ev = 0;
    for (int k = 0; k < 4; ++k) {
      // Weights are fractions of 256. Gradients of 1, 4, 64 and 64 give a = 256, 64, 4, 4 and s =
      // 329, hence c = 199, 49, 3, 3, which favours small non-zero gradients.
      c[4 * p + k] = (D1024[s] * a[k]) >> 12;
      ev = static_cast<int32_t>(static_cast<uint32_t>(ev) +
                                static_cast<uint32_t>(gp[k]) * static_cast<uint32_t>(c[4 * p + k]));
    }
    // The weighted gradient sum stays fixed for all passes below.
    e[p] = ev;
  }
  int32_t* X = A;
  int32_t* Y = B;
  // Each pass sets a pixel to the weighted mean of its neighbours minus e. Reading X and writing Y
  // keeps a pass from mixing old and new values. The pass count must stay even, as NGFuse is given
  // A.
  for (int it = 0; it < 20; ++it) {
    for (int p = W; p < N - W; ++p) {
      const int32_t* cp = c + 4 * p;
      const uint32_t s = static_cast<uint32_t>(cp[0]) * static_cast<uint32_t>(X[p - 1]) +
                         static_cast<uint32_t>(cp[1]) * static_cast<uint32_t>(X[p + 1]) +
                         static_cast<uint32_t>(cp[2]) * static_cast<uint32_t>(X[p - W]) +
                         static_cast<uint32_t>(cp[3]) * static_cast<uint32_t>(X[p + W]);
      Y[p] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(s) >> 8) -
                                  static_cast<uint32_t>(e[p]));
    }
    std::swap(X, Y);
  }
  // Twenty swaps leave the last result in A.
  NGFuse(I, A, out, N);
}

int32_t Mul32(int64_t a, int64_t b) { return static_cast<int32_t>(a * b); }

}  // namespace

// Integer square root from a straight-line guess and two Newton steps. Small inputs are scaled by
// 65536, so their root carries 8 fraction bits, rounded off at the end. For x = 100, y = 6553600
// and the guesses run 2508, 2560, 2560, giving 10.
uint32_t _SQRTul(uint32_t x) {
  if (x == 0) return 0;
  const bool small = x < 32768;
  const uint32_t y = small ? x * 65536u : x;
  const uint32_t t = y >> 8;
  uint32_t k, base;
  if (t >= 4194304u) {
    k = 13;
    base = 22528;
  } else {
    uint32_t m = 4194304u;
    int c = 8;
    // Finds the largest power of four not above t, which selects the line for the first guess. It
    // terminates because t is at least 128 here.
    while (t < m) {
      m >>= 2;
      --c;
    }
    k = static_cast<uint32_t>(c + 5);
    base = 88u << c;
  }
  // base is at least 88, so neither division below can be by zero.
  const uint32_t g0 = base + ((22u * t) >> k);
  const uint32_t g1 = (y / g0 + g0) >> 1;
  const uint32_t g2 = (y / g1 + g1) >> 1;
  return small ? (g2 + 127) >> 8 : g2;
}

// Maps each grey level to its cumulative share of the pixels times 255: with n = 2000, a level
// whose running count is 500 becomes 127. The brightest level present becomes 255, so a flat
// picture turns fully white. With no pixels or no bins, dst is left as it was.
void fr_histo_equalize(const uint8_t* src, uint8_t* dst, int n, uint32_t* bins) {
  if (n <= 0 || !bins) return;
  std::memset(bins, 0, 256 * sizeof(uint32_t));
  for (int i = 0; i < n; ++i) ++bins[src[i]];
  for (int v = 1; v < 256; ++v) bins[v] += bins[v - 1];
  for (int i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>(Mul32(static_cast<int32_t>(bins[src[i]]), 255) / n);
}

void _Histo_equalize(const uint8_t* src, uint8_t* dst, int n) {
  // Before initialisation histo_vec is null and the call does nothing. The bins are shared, so
  // calls must not overlap.
  fr_histo_equalize(src, dst, n, histo_vec);
}

void fr_geometry_into(const uint8_t* image, int width, int height, int W, int H,
                      int32_t* src, const int32_t* target, uint8_t* out) {
  // Eyes in one column are set a pixel apart, which keeps D from being zero. This changes the
  // caller's array.
  if (src[2] == src[0]) src[2] = src[0] + 1;
  const int64_t x1 = src[0], y1 = src[1];
  const int64_t dx = src[2] - x1, dy = src[3] - y1;
  // Smallest r >= 256 dx with r^2 >= 65536 (dx^2 + dy^2); the squares are
  // taken in 64 bits, so eye distances beyond 181 pixels stay exact.
  const int64_t X = 65536 * (dx * dx + dy * dy);
  // Only eyes on one row reach it at r = 256 dx (of either sign); otherwise
  // every r between 256 dx and 0 is too short and the answer is the integer
  // ceiling of the root.
  int64_t D = 256 * dx;
  if (dy != 0) {
    // Doubles hi until its square reaches X, then bisects for the smallest such value.
    int64_t lo = 0, hi = 1;
    while (hi * hi < X) hi *= 2;
    while (lo < hi) {
      const int64_t mid = (lo + hi) / 2;
      if (mid * mid >= X) hi = mid; else lo = mid + 1;
    }
    D = lo;
  }
  // Cosine and sine of the eye line in 1/4096 units. For dx = 30 and dy = 40, D = 12800, cs = 2457
  // and sn = 3276.
  const int64_t cs = (dx * 1048576) / D, sn = (dy * 1048576) / D;
  const int64_t tx = target[0], ty = target[1];
  // S is the source distance per crop pixel in 1/4096 pixel. The divisor is the target eye
  // distance only if the target eyes lie symmetrically: 60 - 36 - 1 = 23 = 41 - 18. With eyes 46
  // pixels apart on one row, D = 11776 and S = 8192, two source pixels per crop pixel.
  const int64_t S = (16 * D) / (W - 2 * tx - 1);
  if (H < 1) return;
  const int64_t hx = (S * W) >> 1, hy = (S * H) >> 1;
  const int64_t rx = (S * tx - hx + 8192) >> 14, ry = (S * ty - hy + 8192) >> 14;
  // The source point for the crop centre, in 1/1024 pixel, found by stepping back from the first
  // eye. rx and ry are in units of four source pixels, so their products with cs and sn already
  // have that scale.
  const int64_t Cx = 1024 * x1 - (rx * cs - ry * sn);
  const int64_t Cy = 1024 * y1 - (rx * sn + ry * cs);
  auto pick = [](int64_t i, int n, int* a, int* b) {
    // A one-pixel-wide picture has no second column: repeat the first.
    if (i < 0) {
      *a = 0;
      *b = n > 1 ? 1 : 0;
    } else if (i < n - 1) {
      *a = static_cast<int>(i);
      *b = static_cast<int>(i) + 1;
    } else {
      *a = *b = n - 1;
    }
  };
  for (int i = 0; i < H; ++i) {
    const int64_t v = (S * i - hy) >> 2;
    for (int j = 0; j < W; ++j) {
      const int64_t u = (S * j - hx) >> 2;
      const int64_t sx = Cx + ((u * cs - v * sn) >> 12);
      const int64_t sy = Cy + ((u * sn + v * cs) >> 12);
      // The low 10 bits are the fraction between two samples and the shift below gives the whole
      // part, rounding down for negative positions too.
      const int64_t fx = sx & 1023, fy = sy & 1023;
      int a, b, r0, r1;
      // Indices are forced into the picture, so eyes near or beyond its border still read valid
      // pixels, provided width and height are at least 1.
      pick(sx >> 10, width, &a, &b);
      pick(sy >> 10, height, &r0, &r1);
      const uint8_t* p0 = image + static_cast<size_t>(r0) * width;
      const uint8_t* p1 = image + static_cast<size_t>(r1) * width;
      // Bilinear blend, with 512 added for rounding: fx = 256 between 100 and 140 gives 110.
      const int64_t top = (fx * p0[b] + (1024 - fx) * p0[a] + 512) >> 10;
      const int64_t bottom = (fx * p1[b] + (1024 - fx) * p1[a] + 512) >> 10;
      out[i * W + j] = static_cast<uint8_t>(((1024 - fy) * top + fy * bottom + 512) >> 10);
    }
  }
}

int _compen_geometry(const uint8_t* image, int width, int height, int outWidth, int outHeight,
                     int32_t* sourceEyes, const int32_t* targetEyes, int cropSize) {
  uint8_t* out = cropSize == CROP_6080 ? m_pGeoCompByte6080 : m_pGeoCompByte4050;
  // A mode without this crop has a null buffer and the transform is skipped; the return value is 1
  // either way.
  if (out) fr_geometry_into(image, width, height, outWidth, outHeight, sourceEyes, targetEyes, out);
  return 1;
}

void _NGInitParam() {
  NG_nDivision256 = static_cast<int32_t*>(std::malloc(1024 * sizeof(int32_t)));
  NG_nDivision1024 = static_cast<int32_t*>(std::malloc(1027 * sizeof(int32_t)));
  NG_nDivision256[0] = 4;
  // Roughly 1024 / v with a rounding term; entry 0 is set by hand because the formula can't divide
  // by zero.
  for (int v = 1; v < 1024; ++v) NG_nDivision256[v] = (1024 + (v >> 1) + (v >> 2)) / v;
  NG_nDivision1024[0] = 1048576;
  // The subtracted terms round this reciprocal down, so the neighbour weights never add up to more
  // than a whole.
  for (int v = 1; v < 1027; ++v) NG_nDivision1024[v] = (1048576 - (v >> 1) - (v >> 2)) / v;
  AllocNG(&g_ng6080, 60 * 80);
  AllocNG(&g_ng4050, 40 * 50);
}

void _NGReleaseParam() {
  std::free(NG_nDivision256);
  std::free(NG_nDivision1024);
  NG_nDivision256 = NG_nDivision1024 = nullptr;
  FreeNG(&g_ng6080);
  FreeNG(&g_ng4050);
}

void _compen_NG(const uint8_t* crop, uint8_t* out) { CompenNG(crop, out, 60, 80, &g_ng6080); }
void _compen_NG_4050(const uint8_t* crop, uint8_t* out) {
  CompenNG(crop, out, 40, 50, &g_ng4050);
}

namespace {

uint8_t* Compensate(const uint8_t* image, int width, int height, int x1, int y1, int x2, int y2,
                    int normMode, int offset, int W, int H, const int32_t* target, int cropSize,
                    uint8_t* geo, uint8_t* norm, void (*ng)(const uint8_t*, uint8_t*)) {
  // A local copy, since the transform may move the second eye. The offset shifts both coordinates
  // of both eyes.
  int32_t src[4] = {x1 + offset, y1 + offset, x2 + offset, y2 + offset};
  _compen_geometry(image, width, height, W, H, src, target, cropSize);
  // Mode 1 applies the illumination step alone, mode 2 follows it with equalisation, and other
  // values only equalise. geo must be the buffer that _compen_geometry fills for this cropSize.
  if (normMode == 1) {
    ng(geo, norm);
  } else if (normMode == 2) {
    // Sized for the larger crop, 60 * 80; a bigger crop would need a bigger array.
    uint8_t tmp[4800];
    std::memset(tmp, 0, sizeof(tmp));
    ng(geo, tmp);
    _Histo_equalize(tmp, norm, W * H);
  } else {
    _Histo_equalize(geo, norm, W * H);
  }
  return norm;
}

}  // namespace

uint8_t* lib_Compensation6080(const uint8_t* image, int width, int height, int x1, int y1, int x2,
                              int y2, int normMode, int offset) {
  // Eye positions as x, y pairs, 23 pixels apart on row 34.
  static const int32_t target[4] = {18, 34, 41, 34};
  return Compensate(image, width, height, x1, y1, x2, y2, normMode, offset, 60, 80, target,
                    CROP_6080, m_pGeoCompByte6080, m_pNormByte6080, _compen_NG);
}

uint8_t* lib_Compensation4050(const uint8_t* image, int width, int height, int x1, int y1, int x2,
                              int y2, int normMode, int offset) {
  // Here the eyes are 17 pixels apart on row 18; the transform reads only the first pair and
  // derives the distance from the symmetry.
  static const int32_t target[4] = {11, 18, 28, 18};
  return Compensate(image, width, height, x1, y1, x2, y2, normMode, offset, 40, 50, target,
                    CROP_4050, m_pGeoCompByte4050, m_pNormByte4050, _compen_NG_4050);
}

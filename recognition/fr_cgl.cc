// CGL feature family: complex Gabor responses of the 60 x 80 crop (two
// kernel sizes on the crop, one on its half-resolution copy) at 124 points,
// projected per block onto 72 discriminant axes and scaled to length 4096.
#include <array>
#include <cstring>

#include "recognition/fr_model.h"

namespace {
// Values are x, y pairs, all inside the 60 x 80 crop, so a window centred on a point covers at
// least one pixel. The order is part of the data layout: point n owns response columns 8n to 8n +
// 7, and the basis reads them by position.
constexpr int32_t kPoints[FR_CGL_POINTS * 2] = {
    18, 34, 41, 34, 30, 45, 11, 34, 23, 34, 17, 32, 17, 36, 14, 33, 14, 36, 20, 32, 20, 35,
    36, 34, 48, 34, 42, 32, 42, 36, 39, 32, 39, 35, 45, 33, 45, 36, 8,  29, 24, 28, 16, 25,
    16, 28, 12, 26, 12, 28, 20, 26, 20, 29, 35, 28, 51, 29, 43, 25, 43, 28, 39, 26, 39, 29,
    47, 26, 47, 28, 22, 48, 37, 48, 30, 51, 26, 49, 33, 49, 25, 43, 34, 43, 26, 38, 33, 38,
    20, 59, 39, 59, 30, 56, 30, 59, 24, 56, 35, 56, 30, 60, 30, 64, 24, 63, 35, 63, 3,  34,
    3,  42, 4,  51, 56, 34, 56, 42, 55, 51, 30, 79, 6,  59, 9,  66, 14, 73, 21, 77, 53, 59,
    50, 66, 45, 73, 38, 77, 30, 34, 30, 4,  3,  4,  56, 4,  20, 42, 39, 42, 21, 53, 38, 53,
    7,  34, 12, 45, 12, 55, 52, 34, 47, 45, 47, 55, 30, 71, 17, 66, 42, 66, 30, 40, 30, 19,
    3,  19, 16, 4,  56, 19, 43, 4,  17, 49, 10, 40, 42, 49, 49, 40, 30, 26, 30, 11, 16, 15,
    43, 15, 16, 20, 23, 9,  9,  9,  23, 21, 43, 20, 36, 9,  50, 9,  36, 21, 9,  19, 23, 16,
    50, 19, 36, 16, 23, 70, 36, 70, 14, 60, 45, 60, 10, 50, 49, 50, 27, 31, 32, 31, 15, 40,
    44, 40, 23, 39, 36, 39};
}  // namespace
const int32_t* const CGL_FeaturePoints = kPoints;

// Even entries weigh magnitude blocks and odd ones cosine blocks, matching the row order of the
// responses. They add up to 128, which the shift by 9 in _compareCGL relies on.
const int32_t _ParamForCGL_m_fu_ws_only[FR_CGL_BLOCKS] = {36, 16, 30, 9, 20, 17};
// MakeRects holds the same levels in its own table, so the two must change together.
const int32_t _ParamForCGL_m_mr_idx[FR_CGL_GROUPS] = {0, 0, 1};

namespace {

using RectTable = std::array<int32_t, FR_CGL_GROUPS * FR_CGL_POINTS * 6>;

// Each window is the group's S x S kernel centred on the point, clipped to
// the group's image: first covered pixel, kernel element on it, covered size.
constexpr RectTable MakeRects() {
  RectTable t{};
  const int level[3] = {0, 0, 1};
  for (int g = 0; g < FR_CGL_GROUPS; ++g) {
    const int S = kFrGroupSide[g], W = 60 >> level[g], H = 80 >> level[g];
    for (int n = 0; n < FR_CGL_POINTS; ++n) {
      const int px = kPoints[2 * n] >> level[g];
      const int py = kPoints[2 * n + 1] >> level[g];
      const int tx = px - (S - 1) / 2, ty = py - (S - 1) / 2;
      const int x = tx < 0 ? 0 : tx, y = ty < 0 ? 0 : ty;
      const int ex = tx + S < W ? tx + S : W, ey = ty + S < H ? ty + S : H;
      int32_t* r = &t[(g * FR_CGL_POINTS + n) * 6];
      r[0] = x;
      r[1] = y;
      // Clipping at the left or top must skip as many kernel columns or rows as pixels. Point (18,
      // 34) is (9, 17) on level 1; with side 21, tx is -1, so the window starts at pixel 0 on
      // kernel column 1.
      r[2] = x - tx;
      r[3] = y - ty;
      r[4] = ex > x ? ex - x : 0;
      r[5] = ey > y ? ey - y : 0;
    }
  }
  return t;
}

constexpr RectTable kRects = MakeRects();
static_assert(kRects[0] == 8 && kRects[1] == 24 && kRects[4] == 21 && kRects[5] == 21, "");
static_assert(kRects[2 * FR_CGL_POINTS * 6] == 0 && kRects[2 * FR_CGL_POINTS * 6 + 1] == 7 &&
                  kRects[2 * FR_CGL_POINTS * 6 + 2] == 1 && kRects[2 * FR_CGL_POINTS * 6 + 4] == 20,
              "first window of group 2 is clipped at the left edge");

}  // namespace

const int32_t* const _ParamForCGL_m_gf_rect_info = kRects.data();

// Halves the image by 1-2-1 smoothing in both directions, centred on even pixels. Only the top and
// left edges need their own cases: the last centre is row 78, column 58, so rows and columns up to
// 79 and 59 still exist. Each case divides by the sum of the weights it uses (16, 12 or 9), which
// keeps a flat area at its grey value.
void _CGL_MakeMRImages(const uint8_t* s, uint8_t* d) {
  auto P = [s](int r, int c) { return static_cast<int>(s[r * 60 + c]); };
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 30; ++c) {
      const int R = 2 * r, C = 2 * c;
      int v;
      if (r >= 1 && c >= 1) {
        v = (P(R - 1, C - 1) + 2 * P(R - 1, C) + P(R - 1, C + 1) + 2 * P(R, C - 1) +
             4 * P(R, C) + 2 * P(R, C + 1) + P(R + 1, C - 1) + 2 * P(R + 1, C) +
             P(R + 1, C + 1)) >> 4;
      } else if (r >= 1) {
        v = (2 * P(R - 1, 0) + P(R - 1, 1) + 4 * P(R, 0) + 2 * P(R, 1) + 2 * P(R + 1, 0) +
             P(R + 1, 1)) / 12;
      } else if (c >= 1) {
        v = (2 * P(0, C - 1) + 4 * P(0, C) + 2 * P(0, C + 1) + P(1, C - 1) + 2 * P(1, C) +
             P(1, C + 1)) / 12;
      } else {
        v = (4 * P(0, 0) + 2 * P(0, 1) + 2 * P(1, 0) + P(1, 1)) / 9;
      }
      d[r * 30 + c] = static_cast<uint8_t>(v);
    }
  }
}

// Correlates each window with pairs of kernels, the first of a pair giving the real part and the
// second the imaginary part. Row 2g receives the magnitudes and row 2g + 1 the phase cosines times
// 1024, so each row later becomes one block. Windows must come from the same kernel sides and
// levels as the parameters used here.
void _CGL_ProjectGaborKerneln(const CGLParam* p, int32_t* rows) {
  for (int g = 0; g < FR_CGL_GROUPS; ++g) {
    const int L = p->pMRIdx[g];
    const int WL = 60 >> L;
    const uint8_t* img = p->pMR[L];
    const int S = p->kernel[16 * g].nSize;
    int32_t* mag = rows + (2 * g) * FR_CGL_RESP;
    int32_t* cosr = rows + (2 * g + 1) * FR_CGL_RESP;
    for (int n = 0; n < FR_CGL_POINTS; ++n) {
      const int32_t* w = p->pRectInfo + (g * FR_CGL_POINTS + n) * 6;
      const int x = w[0], y = w[1], kx = w[2], ky = w[3], ww = w[4], hh = w[5];
      for (int q = 0; q < FR_CGL_PAIRS; ++q) {
        const int16_t* E = p->kernel[16 * g + 2 * q].pCoef;
        const int16_t* O = p->kernel[16 * g + 2 * q + 1].pCoef;
        uint32_t re = 0, im = 0;
        for (int i = 0; i < hh; ++i) {
          const int16_t* e = E + (ky + i) * S + kx;
          const int16_t* o = O + (ky + i) * S + kx;
          const uint8_t* px = img + (y + i) * WL + x;
          for (int j = 0; j < ww; ++j) {
            re += static_cast<uint32_t>(e[j] * px[j]);
            im += static_cast<uint32_t>(o[j] * px[j]);
          }
        }
        // Sums from the half-size image are doubled by the shift by L. The left shift works on
        // unsigned values so that negative sums are well defined.
        const int32_t re2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(re) >> 2) << L);
        const int32_t im2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(im) >> 2) << L);
        const int32_t a = re2 >> 10, b = im2 >> 10;
        const uint32_t m = _SQRTul(static_cast<uint32_t>(a) * static_cast<uint32_t>(a) +
                                   static_cast<uint32_t>(b) * static_cast<uint32_t>(b));
        int32_t c = 0;
        // The magnitude was taken after a further shift by 10, so this quotient is already the
        // cosine times 1024: with re2 = 614400 and im2 = 819200, a root of 1000 gives 614. The
        // test on m prevents division by zero. Clamping is needed because small parts are rounded
        // down: re2 = 2047 and im2 = 0 give m = 1 and a quotient of 2047.
        if (m > 0 && re2 != 0) {
          c = static_cast<int32_t>(static_cast<int64_t>(re2) / static_cast<int64_t>(m));
          if (c < -1024) c = -1024;
          if (c > 1023) c = 1024;
        }
        mag[8 * n + q] = static_cast<int32_t>(m);
        cosr[8 * n + q] = c;
      }
    }
  }
}

// Each response row is projected with its own set of axes, stored block by block and then axis by
// axis. The sum wraps modulo 2^32, so partial sums may overflow as long as the total fits a signed
// 32-bit value. The offset is in units after the shift by 13.
void _CGL_ProjectLDABasis(const CGLParam* p, const int32_t* rows, int32_t* out) {
  for (int k = 0; k < FR_CGL_BLOCKS; ++k) {
    const int32_t* row = rows + k * FR_CGL_RESP;
    for (int r = 0; r < FR_CGL_OUT; ++r) {
      const int16_t* B = p->pBasis + (static_cast<size_t>(k) * FR_CGL_OUT + r) * FR_CGL_RESP;
      uint32_t s = 0;
      for (int j = 0; j < FR_CGL_RESP; ++j)
        s += static_cast<uint32_t>(B[j]) * static_cast<uint32_t>(row[j]);
      out[FR_CGL_OUT * k + r] = (static_cast<int32_t>(s) >> 13) - p->pOffset[FR_CGL_OUT * k + r];
    }
  }
}

// Dividing each square by 16 leaves room in the 32-bit sum and makes s about a quarter of the
// length, so x * (2^20 / s) / 2^10 has length 4096. A lone entry of 1000 gives s = 250, f = 4194
// and a result of 4095. Entries beyond the last full block stay as they are.
void _CGL_MakeUnitVector(int32_t* v, int n) {
  for (int b = 0; b + FR_CGL_OUT <= n; b += FR_CGL_OUT) {
    int32_t* x = v + b;
    uint32_t q = 0;
    for (int i = 0; i < FR_CGL_OUT; ++i)
      q += (static_cast<uint32_t>(x[i]) * static_cast<uint32_t>(x[i])) >> 4;
    const uint32_t s = _SQRTul(q);
    // A block whose entries are all below 4 in size sums to zero; it keeps its values, since there
    // is no length to divide by.
    if (s == 0) continue;
    const uint32_t f = 1048576u / s;
    for (int i = 0; i < FR_CGL_OUT; ++i)
      x[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) * f) >> 10;
  }
}

// The steps must run in this order, as each reads the buffer the previous one filled. The result
// lives in a shared buffer that the next call overwrites, so a caller who needs two vectors has to
// copy the first.
int32_t* _extract_CGL(const uint8_t* crop60) {
  CGLParam* p = m_CGLParam;
  std::memcpy(p->pMR[0], crop60, 4800);
  _CGL_MakeMRImages(p->pMR[0], p->pMR[1]);
  _CGL_ProjectGaborKerneln(p, p->pResp);
  _CGL_ProjectLDABasis(p, p->pResp, m_pCGLFeatureVector);
  _CGL_MakeUnitVector(m_pCGLFeatureVector, FR_CGL_DIM);
  return m_pCGLFeatureVector;
}

// Puts the CGL part first and the descriptor at FR_CGL_DIM, the layout that mode 4 of
// caIF_CompareFeatureVector reads. This result is also a shared buffer.
int32_t* _extract_CGL_KPL(const uint8_t* crop40, const uint8_t* crop60) {
  _extract_CGL(crop60);
  std::memcpy(m_pOutFeatureVector, m_pCGLFeatureVector, FR_CGL_DIM * sizeof(int32_t));
  CSL_CalFaceDescriptor(m_pOutFeatureVector + FR_CGL_DIM, crop40);
  return m_pOutFeatureVector;
}

// KPL feature family: Gabor magnitudes of the 40 x 50 crop at 68 landmarks,
// 8 orientations and two kernel sizes; per size a trained selection of 240,
// standardised and projected onto 70 discriminant axes. The kernels and
// tables are compiled in (tables/fr_kpl_tables.bin, int32 little-endian).
#include <cmath>
#include <cstring>
#include <mutex>

#include "recognition/fr_model.h"

extern "C" {
extern const unsigned char g_fr_kpl_tables_data[];
extern const unsigned int g_fr_kpl_tables_size;
}

// Pairs of (column, row). Their order fixes the order of the mask flags and of the magnitudes, so
// it must match the trained tables.
const int32_t CSL_Locations[68 * 2] = {
    12, 5,  27, 5,  7,  6,  32, 6,  17, 8,  22, 8,  11, 11, 28, 11, 8,  12, 14, 12, 25, 12, 31, 12,
    5,  14, 8,  14, 11, 14, 14, 14, 16, 14, 23, 14, 25, 14, 28, 14, 31, 14, 34, 14, 10, 16, 18, 16,
    21, 16, 29, 16, 8,  17, 13, 17, 26, 17, 31, 17, 6,  18, 11, 18, 15, 18, 24, 18, 28, 18, 33, 18,
    3,  19, 8,  19, 13, 19, 26, 19, 31, 19, 36, 19, 10, 20, 29, 20, 18, 22, 21, 22, 7,  23, 13, 23,
    26, 23, 32, 23, 16, 25, 23, 25, 7,  28, 18, 28, 21, 28, 32, 28, 13, 29, 26, 29, 17, 30, 22, 30,
    17, 35, 22, 35, 10, 37, 16, 37, 23, 37, 29, 37, 18, 40, 21, 40};

namespace {

constexpr int kLoc = 68, kOri = 8, kSel = 240, kOut = 70;

int32_t g_kpl[FR_KPL_TABLE_INTS];
bool g_kpl_ok = false;

// Offsets of one scale's arrays inside the table file, scale 1 first.
struct ScaleLayout {
  int side, cos, sin, mask, mean, std, basis, end;
};
// All offsets count int32 values, not bytes. For scale 1, side 13 gives kk = 8 * 169 = 1352, so
// sin starts at 1352, mask at 2704, mean at 3248, std at 3488, basis at 3728, and the scale ends
// at 20528, where scale 2 begins.
constexpr ScaleLayout Layout(int side, int at) {
  const int kk = kOri * side * side;
  return {side, at, at + kk, at + 2 * kk, at + 2 * kk + kLoc * kOri,
          at + 2 * kk + kLoc * kOri + kSel, at + 2 * kk + kLoc * kOri + 2 * kSel,
          at + 2 * kk + kLoc * kOri + 2 * kSel + kSel * kOut};
}
constexpr ScaleLayout kScale1 = Layout(13, 0);
constexpr ScaleLayout kScale2 = Layout(19, kScale1.end);
static_assert(kScale2.end == FR_KPL_TABLE_INTS, "");

void Decode() {
  // On a size mismatch g_kpl_ok stays false, CSL_GetTables fails and the descriptor is filled with
  // zeros.
  if (g_fr_kpl_tables_size != FR_KPL_TABLE_INTS * 4u) return;
  const unsigned char* b = g_fr_kpl_tables_data;
  // Assembling each value from single bytes gives the same result on any host byte order and needs
  // no alignment of the data.
  for (int i = 0; i < FR_KPL_TABLE_INTS; ++i)
    g_kpl[i] = static_cast<int32_t>(static_cast<uint32_t>(b[4 * i]) |
                                    (static_cast<uint32_t>(b[4 * i + 1]) << 8) |
                                    (static_cast<uint32_t>(b[4 * i + 2]) << 16) |
                                    (static_cast<uint32_t>(b[4 * i + 3]) << 24));
  g_kpl_ok = true;
}

}  // namespace

// Decodes on the first call; concurrent first callers wait in call_once, so the flag is read after
// decoding has ended. The pointers handed out refer to static storage and must not be freed. On
// failure k and t are left unchanged.
bool CSL_GetTables(int scale, CSLKernels* k, CSLTables* t) {
  static std::once_flag once;
  std::call_once(once, Decode);
  if (!g_kpl_ok || (scale != 1 && scale != 2)) return false;
  const ScaleLayout& l = scale == 1 ? kScale1 : kScale2;
  k->nSize = l.side;
  k->pCos = g_kpl + l.cos;
  k->pSin = g_kpl + l.sin;
  t->nSelected = kSel;
  t->nOut = kOut;
  t->pMask = g_kpl + l.mask;
  t->pMean = g_kpl + l.mean;
  t->pStd = g_kpl + l.std;
  t->pBasis = g_kpl + l.basis;
  return true;
}

void CSL_GaborMagnitudes(const uint8_t* crop, const CSLKernels* k, const int32_t* mask,
                         int64_t* m) {
  const int S = k->nSize, h = (S - 1) / 2;
  int n = 0;
  for (int L = 0; L < kLoc; ++L) {
    // The kernel is centred on the landmark and clipped at the crop edge, which equals treating
    // outside pixels as zero. For the landmark (3, 19) and side 13, h = 6 and x0 = -3, so j runs
    // from 3 to 12 over crop columns 0 to 9.
    const int x0 = CSL_Locations[2 * L] - h, y0 = CSL_Locations[2 * L + 1] - h;
    // Kernel rows and columns that fall inside the crop.
    const int i0 = y0 < 0 ? -y0 : 0, i1 = y0 + S > 50 ? 50 - y0 : S;
    const int j0 = x0 < 0 ? -x0 : 0, j1 = x0 + S > 40 ? 40 - x0 : S;
    for (int o = 0; o < kOri; ++o) {
      // Skipped features leave no gap in m, so its entries line up with the mean, std and basis
      // rows. The mask must therefore hold exactly nSelected ones.
      if (mask && mask[kOri * L + o] != 1) continue;
      const int32_t* C = k->pCos + o * S * S;
      const int32_t* Sn = k->pSin + o * S * S;
      // Unsigned sums wrap in a defined way where signed ones would not; the casts below bring
      // back the sign.
      uint32_t re = 0, im = 0;
      for (int i = i0; i < i1; ++i) {
        const uint8_t* px = crop + (y0 + i) * 40 + x0;
        for (int j = j0; j < j1; ++j) {
          re += static_cast<uint32_t>(C[i * S + j]) * px[j];
          im += static_cast<uint32_t>(Sn[i * S + j]) * px[j];
        }
      }
      const int64_t r = static_cast<int32_t>(re), q = static_cast<int32_t>(im);
      // Rounds the root to the nearest integer, then scales it by 32. Responses 3 and 4 give 5 and
      // store 160.
      const double root = std::sqrt(static_cast<double>(r * r + q * q)) + 0.5;
      m[n++] = static_cast<int64_t>(static_cast<int32_t>(root)) * 32;
    }
  }
}

void CSL_StandardiseProject(const int64_t* m, const CSLTables* t, int32_t* out) {
  int32_t f[kLoc * kOri];
  for (int i = 0; i < t->nSelected; ++i) {
    double v = (static_cast<double>(m[i]) - t->pMean[i]) / t->pStd[i];
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3, since the cast below
    // truncates.
    v = v > 0 ? v + 0.5 : v - 0.5;
    // The tables keep |v| far below this; the clamp only keeps the
    // conversion defined.
    if (!(v < 2147483647.0)) v = 2147483647.0;
    if (!(v > -2147483648.0)) v = -2147483648.0;
    f[i] = static_cast<int32_t>(v);
  }
  for (int j = 0; j < t->nOut; ++j) {
    uint32_t s = 0;
    // The basis is stored by feature, with 70 outputs side by side, so one output walks it in
    // steps of nOut. The sum is kept modulo 2^32.
    for (int i = 0; i < t->nSelected; ++i)
      s += static_cast<uint32_t>(t->pBasis[i * t->nOut + j]) * static_cast<uint32_t>(f[i]);
    out[j] = static_cast<int32_t>(s);
  }
}

void CSL_ExtractGaborLDAFeat(const uint8_t* crop, const CSLKernels* k, const CSLTables* t,
                             int32_t* out) {
  int64_t m[kLoc * kOri];
  CSL_GaborMagnitudes(crop, k, t->pMask, m);
  CSL_StandardiseProject(m, t, out);
}

void CSL_CalFaceDescriptor(int32_t* out, const uint8_t* crop40) {
  CSLKernels k;
  CSLTables t;
  // Scale 1 fills outputs 0 to 69 and scale 2 fills 70 to 139, so out needs room for 140 values.
  // Swapping the halves would make new vectors incomparable with stored ones.
  for (int s = 1; s <= 2; ++s) {
    if (CSL_GetTables(s, &k, &t))
      CSL_ExtractGaborLDAFeat(crop40, &k, &t, out + (s - 1) * kOut);
    else
      std::memset(out + (s - 1) * kOut, 0, kOut * sizeof(int32_t));
  }
}

// Needs an initialised module whose output buffer holds at least 140 values. The caller gets that
// shared buffer, not a copy.
int32_t* _extract_KPL(const uint8_t* crop40) {
  CSL_CalFaceDescriptor(m_pOutFeatureVector, crop40);
  return m_pOutFeatureVector;
}

/*
 * Turns a picture plane and two eye positions into one of four expression codes, 0 to 3. The
 * sampler lays a grid over the face, aligned to the eye line, and gathers the masked samples into
 * the shared input vector. The network pass turns these into four reordered outputs, and the
 * largest names the code; the plain form puts code 1 through a further test, the BestPic form does
 * not. The process-wide arrays must have been allocated by the init call first, otherwise
 * recognition returns 0. The weights are fetched separately, on first use or from an installed
 * table.
 */
#include "analysis/fer_nn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/analysis.h"

extern "C" {

// Must not drop below kFerInputs: it sizes g_pMaskedFT, which sampling fills with kFerInputs
// bytes, and it is the count that evaluation checks.
int g_iFeatureNum = 1033;
int g_w1_size = 0;
int g_w2_size = 0;
int g_w3_size = 0;
int* g_w1_int = nullptr;
int* g_w2_int = nullptr;
int* g_w3_int = nullptr;
unsigned char* g_pMaskedFT = nullptr;
int g_FER_Init = 0;
double g_FERScore[4] = {0, 0, 0, 0};

// An array left over from a failed call is kept, so a retry allocates just the missing ones.
int caFER_NN_Init(void) {
  if (g_FER_Init) {
    LOGD("caFER_NN_Init : INIT FER Engine FAIL, Already initialized");
    return 1;
  }
  g_w1_size = 50;
  g_w2_size = 20;
  g_w3_size = 4;
  // One more entry per layer for the bias unit.
  if (!g_w1_int) g_w1_int = static_cast<int*>(std::calloc(g_w1_size + 1, sizeof(int)));
  if (!g_w2_int) g_w2_int = static_cast<int*>(std::calloc(g_w2_size + 1, sizeof(int)));
  if (!g_w3_int) g_w3_int = static_cast<int*>(std::calloc(g_w3_size + 1, sizeof(int)));
  if (!g_pMaskedFT) g_pMaskedFT = static_cast<unsigned char*>(std::calloc(g_iFeatureNum, 1));
  // Evaluation writes these arrays without checking them: an initialised
  // network must have all four.
  if (!g_w1_int || !g_w2_int || !g_w3_int || !g_pMaskedFT) return 0;
  // Set last, so that the flag implies all four arrays exist.
  g_FER_Init = 1;
  LOGD("caFER_NN_Init : INIT FER Engine SUCCESS");
  return 1;
}

void caFER_NN_Clear(void) {
  if (!g_FER_Init) {
    LOGD("caFER_NN_Clear : Clear FER Engine FAIL, Already released");
    return;
  }
  std::free(g_w1_int);
  std::free(g_w2_int);
  std::free(g_w3_int);
  std::free(g_pMaskedFT);
  // Init allocates only where a pointer is null; without this reset a later init would keep the
  // freed arrays.
  g_w1_int = g_w2_int = g_w3_int = nullptr;
  g_pMaskedFT = nullptr;
  g_FER_Init = 0;
  LOGD("caFER_NN_Clear : Clear FER Engine SUCCESS");
}

}  // extern "C"

// ---------------------------------------------------------------- weights

namespace {

// Null selects the compiled-in weights. An installed table is read at each evaluation, so it must
// outlive its installation.
const fer_Weights* g_ferOverride = nullptr;

// Assembles the value in unsigned arithmetic, independent of host byte order; four bytes of 255
// give -1.
int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Wrapping 32-bit arithmetic, as the fixed-point layout defines it.
inline int32_t WrapMul(int32_t a, int32_t b) {
  // Multiplying as unsigned avoids undefined signed overflow: 65536 * 65536 gives 0.
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Maps 0 to 512 and approaches 0 and 1024 at the extremes; a very negative t makes the exponential
// infinite and the result 0.
double Logistic1024(double t) { return 1024.0 / (std::exp(-t) + 1.0); }

// Output k of the reordered scores is network output kOrder[k].
constexpr int kOrder[4] = {0, 3, 1, 2};

}  // namespace

int fer_weightsFromBytes(const unsigned char* bytes, size_t size, fer_Weights* out) {
  if (!bytes || !out || size != kFerWeightsBytes) return 0;
  // The struct is filled as one flat int32 array, which relies on the size assertion in the
  // header: no padding, members in file order.
  int32_t* dst = reinterpret_cast<int32_t*>(out);
  for (size_t i = 0; i < kFerWeightsBytes / 4; ++i) dst[i] = Le32(bytes + 4 * i);
  // Sampling writes one input per set mask entry: exactly 1033 of them.
  int ones = 0;
  for (int i = 0; i < kFerGridRows * kFerGridCols; ++i) {
    if (out->mask[i] != 0 && out->mask[i] != 1) return 0;
    ones += out->mask[i];
  }
  return ones == kFerInputs ? 1 : 0;
}

const fer_Weights* fer_getWeights() {
  if (g_ferOverride) return g_ferOverride;
  // Runs once and the result is kept for the life of the process. A failed allocation is
  // remembered as null, so callers check for it.
  static const fer_Weights* builtin = [] {
    fer_Weights* w = new (std::nothrow) fer_Weights;
    if (!w) return static_cast<const fer_Weights*>(nullptr);
    if (!fer_weightsFromBytes(g_fer_nnWeightsData, g_fer_nnWeightsSize, w)) {
      // Zero weights make all four outputs equal, and the first index wins a tie. The mask still
      // needs its 1033 ones to fill the input vector.
      std::memset(w, 0, sizeof *w);
      for (int i = 0; i < kFerInputs; ++i) w->mask[i] = 1;
    }
    return static_cast<const fer_Weights*>(w);
  }();
  return builtin;
}

void fer_setWeights(const fer_Weights* w) { g_ferOverride = w; }

void fer_sample(const unsigned char* plane, int width, int height, const int32_t* mask,
                unsigned char* out, int leftX, int leftY, int rightX, int rightY) {
  std::memset(out, 0, kFerInputs);
  int32_t lx = leftX, ly = leftY, rx = rightX, ry = rightY;
  int32_t dx = WrapAdd(rx, -lx), dy = WrapAdd(ry, -ly);
  // rx moves together with dx because the column step below reads it as well.
  if (dx == 0) {
    dx = 1;
    rx = WrapAdd(rx, 1);
  }
  // Origin half an eye distance back along the eye line and three quarters
  // of it above (Q10, rounded): 512 = 0.5, 768 = 0.75 in Q10.
  const int32_t x0 = WrapAdd(WrapAdd(WrapMul(1024, lx), WrapMul(-512, dx)),
                             WrapAdd(WrapMul(768, dy), 512)) >> 10;
  const int32_t y0 = WrapAdd(WrapAdd(WrapMul(1024, ly), WrapMul(-512, dy)),
                             WrapAdd(WrapMul(-768, dx), 512)) >> 10;
  // Q12 steps: 205 = 0.05 of the eye vector per grid row; per grid column
  // 410/4096 of the left eye less 273/4096 of the origin and 136/4096 of the
  // right eye (about 0.05 of the eye distance across the line).
  const int32_t rowX = WrapMul(205, dx), rowY = WrapMul(205, dy);
  // Example: eyes at (100,100) and (160,100) give origin (70,55), row step (12300,0) and column
  // step (130,12385), so a row moves about 3 pixels right and a column about 3 pixels down.
  const int32_t colX = WrapAdd(WrapAdd(WrapMul(410, lx), WrapMul(-273, x0)), WrapMul(-136, rx));
  const int32_t colY = WrapAdd(WrapAdd(WrapMul(410, ly), WrapMul(-273, y0)), WrapMul(-136, ry));
  const int64_t size = static_cast<int64_t>(width) * height;
  int k = 0;
  for (int r = 0; r < kFerGridRows; ++r)
    for (int c = 0; c < kFerGridCols; ++c) {
      if (mask[r * kFerGridCols + c] == 0) continue;
      // Installed weights need not have passed the decoder; this keeps a mask with too many ones
      // from overrunning out.
      if (k >= kFerInputs) return;
      const int32_t ox = WrapAdd(WrapMul(rowX, r), WrapMul(c, colX));
      const int32_t oy = WrapAdd(WrapMul(rowY, r), WrapMul(c, colY));
      int64_t sx = static_cast<int64_t>(x0) + (ox >> 12);
      int64_t sy = static_cast<int64_t>(y0) + (oy >> 12);
      sx = sx < 0 ? 0 : sx > width - 1 ? width - 1 : sx;
      sy = sy < 0 ? 0 : sy > height - 1 ? height - 1 : sy;
      // The shift above rounds down, so the masked fraction fits negative offsets too: -1 splits
      // into -1 and 4095/4096.
      const int32_t fx = ox & 4095, fy = oy & 4095;
      const int64_t i = sy * width + sx;
      int32_t v = 0;
      // Neighbours in memory order: at the last column b and d come from the
      // next row; a neighbourhood past the end of the plane samples 0.
      if (i + width + 1 < size) {
        const int32_t a = plane[i], b = plane[i + 1], cc = plane[i + width],
                      d = plane[i + width + 1];
        // Bilinear blend: single fractions are Q12, their product Q24, hence the two shifts. With
        // a=100, b=120, cc=140, d=160 and both fractions 2048 it gives 100 + 20 + 10 + 0 = 130.
        v = a + (WrapMul(fy, cc - a) >> 12) + (WrapMul(fx, b - a) >> 12) +
            (WrapMul(a + d - b - cc, WrapMul(fx, fy)) >> 24);
        v &= 255;
      }
      out[k++] = static_cast<unsigned char>(v);
    }
}

void fer_forward(const fer_Weights* w, const unsigned char* input, int* h1, int* h2,
                 double out[4]) {
  for (int j = 0; j < kFerHidden1; ++j) {
    const int32_t* wj = w->w1 + j * (kFerInputs + 1);
    int32_t s = 0;
    for (int i = 0; i < kFerInputs; ++i) s = WrapAdd(s, WrapMul(wj[i], input[i]));
    // The input vector has no bias entry, so the bias weight is added after the shift: 1024 adds
    // 1.0.
    const double t = static_cast<double>(s >> 18) + wj[kFerInputs] / 1024.0 * 1;
    h1[j] = static_cast<int>(Logistic1024(t));
  }
  // The constant bias unit lets the next loop treat the bias as one more input. A weight of 1024
  // contributes 1024 * 1024 >> 20 = 1, the same scale as in the first layer.
  h1[kFerHidden1] = 1024;
  for (int k = 0; k < kFerHidden2; ++k) {
    const int32_t* wk = w->w2 + k * (kFerHidden1 + 1);
    int32_t s = 0;
    for (int j = 0; j <= kFerHidden1; ++j) s = WrapAdd(s, WrapMul(wk[j], h1[j]));
    h2[k] = static_cast<int>(Logistic1024(static_cast<double>(s >> 20)));
  }
  h2[kFerHidden2] = 1024;
  double y[kFerOutputs];
  for (int o = 0; o < kFerOutputs; ++o) {
    const int32_t* wo = w->w3 + o * (kFerHidden2 + 1);
    int32_t s = 0;
    for (int k = 0; k <= kFerHidden2; ++k) s = WrapAdd(s, WrapMul(wo[k], h2[k]));
    y[o] = s;
  }
  // From here on indices are expression codes: code 1 is network output 3.
  for (int k = 0; k < 4; ++k) out[k] = y[kOrder[k]];
}

// ---------------------------------------------------------------- interface

namespace {

// Winner of the reordered outputs and their range: the first largest index
// (later equal values do not replace it); min and max start from
// +-10,000,000.
int Winner(const double a[4], double* mn, double* mx) {
  // Example: {5, 9, 9, 2} gives winner 1, minimum 2 and maximum 9.
  int win = 0;
  *mn = 10000000.0;
  *mx = -10000000.0;
  for (int k = 0; k < 4; ++k) {
    if (a[k] > a[win]) win = k;
    if (a[k] < *mn) *mn = a[k];
    if (a[k] > *mx) *mx = a[k];
  }
  return win;
}

// A longer vector is accepted; bytes past kFerInputs are not read.
bool InputOk(const unsigned char* input, int count) {
  return g_FER_Init && input && count >= kFerInputs && g_w1_int && g_w2_int;
}

}  // namespace

extern "C" {

// Returns 1 in every case. When sampling is impossible, out is zeroed, so a non-null out holds
// kFerInputs defined bytes afterwards.
int caFER_NN_FaceNormalize_fixed(const unsigned char* plane, int width, int height,
                                 unsigned char* out, caEyeROI eye) {
  LYNFACE_API_LOCK();
  if (!out) return 1;
  const fer_Weights* w = fer_getWeights();
  if (!plane || width < 1 || height < 1 || !w) {
    std::memset(out, 0, kFerInputs);
    return 1;
  }
  fer_sample(plane, width, height, w->mask, out, eye.leftX, eye.leftY, eye.rightX, eye.rightY);
  return 1;
}

// Code 0 also stands for a refused evaluation, in which case g_FERScore keeps the values of the
// previous one.
int caFER_NN_Compute_fixed(const unsigned char* input, int count) {
  LYNFACE_API_LOCK();
  const fer_Weights* w = fer_getWeights();
  if (!InputOk(input, count) || !w) return 0;
  double a[4], mn, mx;
  fer_forward(w, input, g_w1_int, g_w2_int, a);
  // Stored in code order, not network order; the extra last entry is not written.
  for (int o = 0; o < kFerOutputs; ++o) g_w3_int[o] = static_cast<int>(a[o]);
  const int win = Winner(a, &mn, &mx);
  // Scores are distances from the smallest output, stored before the tests below, so they can
  // favour code 1 while 0 is returned.
  for (int k = 0; k < 4; ++k) g_FERScore[k] = a[k] - mn;
  if (win == 2 || win == 3) return win;
  if (win == 0) return 0;
  // Surprise only when every other output is not positive and the other two
  // expressions together stay within the range of the outputs.
  if (a[0] > 0 || a[2] > 0 || a[3] > 0) return 0;
  // The divisor is positive, since output 1 beat output 0 strictly. {-40, 20, -50, -30} gives 20 /
  // 70 and passes; {-100, 10, -20, -30} gives 150 / 110 and falls back to 0.
  if (((a[2] - mn) + (a[3] - mn)) / (mx - mn) > 1.0) return 0;
  return 1;
}

// Returns the bare winner, so {-100, 10, -20, -30} yields 1 here, and leaves g_FERScore untouched.
int caFER_NN_Compute_fixed_BestPic(const unsigned char* input, int count) {
  LYNFACE_API_LOCK();
  const fer_Weights* w = fer_getWeights();
  if (!InputOk(input, count) || !w) return 0;
  double a[4], mn, mx;
  fer_forward(w, input, g_w1_int, g_w2_int, a);
  for (int o = 0; o < kFerOutputs; ++o) g_w3_int[o] = static_cast<int>(a[o]);
  return Winner(a, &mn, &mx);
}

int caFER_RecognizeNN(const unsigned char* plane, int width, int height, int leftX, int leftY,
                      int rightX, int rightY) {
  // The calls below take the lock again, so it must be re-entrant for the holding thread.
  LYNFACE_API_LOCK();
  if (!g_FER_Init || !g_pMaskedFT) return 0;
  caFER_NN_FaceNormalize_fixed(plane, width, height, g_pMaskedFT,
                               caEyeROI{leftX, leftY, rightX, rightY});
  return caFER_NN_Compute_fixed(g_pMaskedFT, g_iFeatureNum);
}

int caFER_RecognizeNN_BestPic(const unsigned char* plane, int width, int height, int leftX,
                              int leftY, int rightX, int rightY) {
  LYNFACE_API_LOCK();
  if (!g_FER_Init || !g_pMaskedFT) {
    LOGD("caFER_RecognizeNN_BestPic : Already FER Data was released");
    return 0;
  }
  caFER_NN_FaceNormalize_fixed(plane, width, height, g_pMaskedFT,
                               caEyeROI{leftX, leftY, rightX, rightY});
  return caFER_NN_Compute_fixed_BestPic(g_pMaskedFT, g_iFeatureNum);
}

// The index is checked against the record's capacity, not its current face count.
static bool FerFaceOk(const FaceEngineInfo* info, int faceIndex) {
  return info && info->pEye && info->ppnExpression && faceIndex >= 0 &&
         faceIndex < info->nMaxFace && info->ppnExpression[faceIndex];
}

// Writes element 0 even when recognition returned 0 for lack of a network. In video mode the
// application layer then votes the returned code in and overwrites element 0 with the result.
int caIF_RunFERDetection(const unsigned char* plane, int width, int height, int faceIndex,
                         FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!FerFaceOk(info, faceIndex)) return 0;
  const caEyeROI& e = info->pEye[faceIndex];
  const int r = caFER_RecognizeNN(plane, width, height, e.leftX, e.leftY, e.rightX, e.rightY);
  info->ppnExpression[faceIndex][0] = r;
  return r;
}

int caIF_RunFERDetection_BestPic(const unsigned char* plane, int width, int height,
                                 int faceIndex, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!FerFaceOk(info, faceIndex)) return 0;
  const caEyeROI& e = info->pEye[faceIndex];
  const int r =
      caFER_RecognizeNN_BestPic(plane, width, height, e.leftX, e.leftY, e.rightX, e.rightY);
  info->ppnExpression[faceIndex][0] = r;
  return r;
}

}  // extern "C"

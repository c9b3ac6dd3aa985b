// Recognition module state shared by its files: the mode, the model block of
// the CGL family, the KPL tables, the work buffers, and the steps of
// normalisation, extraction and comparison (exposed for the tests, the
// fuzzers and the training tools).
#ifndef LYNFACE_RECOGNITION_FR_MODEL_H
#define LYNFACE_RECOGNITION_FR_MODEL_H

#include <cstdint>
#include <cstdio>

#include "lynface/recognition.h"

enum CROPSIZE { CROP_6080 = 0, CROP_4050 = 1, CROP_BOTH = 2 };

// Log tag of the module.
#define LF_TAG_FR "caFR_interface"

constexpr int FR_CGL_GROUPS = 3;
constexpr int FR_CGL_KERNELS = 48;     // 3 groups x 8 pairs x (real, imaginary)
constexpr int FR_CGL_POINTS = 124;
constexpr int FR_CGL_PAIRS = 8;
constexpr int FR_CGL_RESP = FR_CGL_POINTS * FR_CGL_PAIRS;  // 992 per row
constexpr int FR_CGL_BLOCKS = 6;
constexpr int FR_CGL_OUT = 72;                               // outputs per block
constexpr int FR_CGL_DIM = FR_CGL_BLOCKS * FR_CGL_OUT;       // 432
constexpr int FR_KPL_DIM = 140;
constexpr int FR_BASIS_FILE_SIZE = FR_CGL_BLOCKS * (FR_CGL_OUT * FR_CGL_RESP + FR_CGL_OUT) * 2;
// Kernel side of each window group (the window table is laid out for them).
constexpr int kFrGroupSide[FR_CGL_GROUPS] = {21, 15, 21};

struct CGLKernel {
  int32_t nSize;   // side S
  int32_t nAux;    // kept, unused
  int16_t* pCoef;  // S * S, row-major
};

struct CGLParam {
  const int32_t* pRectInfo;  // _ParamForCGL_m_gf_rect_info: 3 x 124 x (x, y, kx, ky, w, h)
  int32_t nReserved;
  const int32_t* pWeights;   // _ParamForCGL_m_fu_ws_only
  const int32_t* pMRIdx;     // _ParamForCGL_m_mr_idx
  CGLKernel kernel[FR_CGL_KERNELS];
  uint8_t* pMR[2];           // 60 x 80 and 30 x 40
  int16_t* pBasis;           // 6 x 72 x 992
  int16_t* pOffset;          // 6 x 72
  char szKernelPath[256];
  char szBasisPath[256];
  int32_t* pResp;            // 6 x 992
};

// One KPL scale: kernels and the trained tables.
struct CSLKernels {
  int nSize;
  const int32_t* pCos;  // 8 x S x S
  const int32_t* pSin;
};
struct CSLTables {
  int nSelected;  // 240
  int nOut;       // 70
  const int32_t* pMask;   // 68 x 8 flags
  const int32_t* pMean;   // 240
  const int32_t* pStd;    // 240
  const int32_t* pBasis;  // 240 x 70
};

// --- module globals -------------------------------------------------------
extern int g_FRMode;
extern int m_CROPSIZE;
extern int m_bInitialize;
extern int m_nFRThreshold;
extern int32_t* m_pOutFeatureVector;
extern int32_t* m_pCGLFeatureVector;
extern uint32_t* histo_vec;
extern uint8_t* m_pGeoCompByte4050;
extern uint8_t* m_pNormByte4050;
extern uint8_t* m_pGeoCompByte6080;
extern uint8_t* m_pNormByte6080;
extern CGLParam* m_CGLParam;

// --- compiled tables --------------------------------------------------------
// Window table: 3 groups x 124 windows x (x, y, kx, ky, w, h).
extern const int32_t* const _ParamForCGL_m_gf_rect_info;
extern const int32_t _ParamForCGL_m_fu_ws_only[FR_CGL_BLOCKS];
extern const int32_t _ParamForCGL_m_mr_idx[FR_CGL_GROUPS];
extern const int32_t* const CGL_FeaturePoints;  // 124 x (x, y) on the 60 x 80 crop
extern const int32_t CSL_Locations[68 * 2];

// The KPL tables of scale 1 and 2 (decoded once from the compiled table
// file; false when the compiled data is not of the expected size).
bool CSL_GetTables(int scale, CSLKernels* kernels, CSLTables* tables);
// Size of the compiled KPL table file.
constexpr int FR_KPL_TABLE_INTS =
    2 * (8 * 13 * 13) + 544 + 240 + 240 + 240 * 70 + 2 * (8 * 19 * 19) + 544 + 240 + 240 + 240 * 70;

// --- model files -------------------------------------------------------------
// Reads a kernel file (count 48, then per kernel 5 ignored words, S, aux,
// S*S coefficients) into param's kernels; refuses a wrong count, a short
// read, and kernels whose side is not the side of their window group.
// On failure the kernels read so far stay allocated (freed with the block).
bool _CGL_LoadGaborKernel(FILE* f, CGLParam* param);
// Reads the six basis blocks and their offsets; refuses a short read.
bool _CGL_LoadLDABasis(FILE* f, CGLParam* param);
CGLParam* fr_cgl_alloc();
void fr_cgl_free(CGLParam* p);

// --- normalisation -----------------------------------------------------------
uint32_t _SQRTul(uint32_t x);
void _Histo_equalize(const uint8_t* src, uint8_t* dst, int n);
// The same with caller-owned bins (256).
void fr_histo_equalize(const uint8_t* src, uint8_t* dst, int n, uint32_t* bins);
int _compen_geometry(const uint8_t* image, int width, int height, int outWidth, int outHeight,
                     int32_t* sourceEyes, const int32_t* targetEyes, int cropSize);
// The similarity transform into an explicit buffer (the one above writes the
// module's geometry buffers).
void fr_geometry_into(const uint8_t* image, int width, int height, int outWidth, int outHeight,
                      int32_t* sourceEyes, const int32_t* targetEyes, uint8_t* out);
void _NGInitParam();
void _NGReleaseParam();
void _compen_NG(const uint8_t* crop, uint8_t* out);
void _compen_NG_4050(const uint8_t* crop, uint8_t* out);
uint8_t* lib_Compensation6080(const uint8_t* image, int width, int height, int x1, int y1, int x2,
                              int y2, int normMode, int offset);
uint8_t* lib_Compensation4050(const uint8_t* image, int width, int height, int x1, int y1, int x2,
                              int y2, int normMode, int offset);

// --- extraction ----------------------------------------------------------------
void _CGL_MakeMRImages(const uint8_t* crop60, uint8_t* level1);
void _CGL_ProjectGaborKerneln(const CGLParam* p, int32_t* rows);
void _CGL_ProjectLDABasis(const CGLParam* p, const int32_t* rows, int32_t* out);
void _CGL_MakeUnitVector(int32_t* v, int n);
int32_t* _extract_CGL(const uint8_t* crop60);
int32_t* _extract_KPL(const uint8_t* crop40);
int32_t* _extract_CGL_KPL(const uint8_t* crop40, const uint8_t* crop60);
// Gabor magnitudes m (before standardisation) of the selected features of one
// scale, or of all 544 when mask is null (training).
void CSL_GaborMagnitudes(const uint8_t* crop40, const CSLKernels* k, const int32_t* mask,
                         int64_t* m);
// Standardisation and projection of the selected magnitudes m.
void CSL_StandardiseProject(const int64_t* m, const CSLTables* t, int32_t* out);
void CSL_ExtractGaborLDAFeat(const uint8_t* crop40, const CSLKernels* k, const CSLTables* t,
                             int32_t* out);
void CSL_CalFaceDescriptor(int32_t* out, const uint8_t* crop40);

// --- comparison -----------------------------------------------------------------
int _CGL_CalcCorrelation(const int32_t* a, const int32_t* b, int n);
int _compareCGL(const int32_t* a, const int32_t* b);
float CSL_CosDist(const int32_t* a, const int32_t* b);
int CSL_SimScore(const int32_t* a, const int32_t* b);
int _compareKPL(const int32_t* a, const int32_t* b);
float _compare_fusion(int c, int k);

// The fusion's two Gaussian mixtures over (CGL score c, KPL score k), read by
// the training tools that study where they lie. Same person, component m:
// density w z exp(-q/2) with q = A dc^2 + (B + C) dc dk + D dk^2 (dc = c - mc,
// dk = k - mk). Different persons: K exp(-q/2) with q = a dc^2 + b dc dk + d dk^2.
struct FrFusionSame {
  double mc, mk, A, B, C, D, w, z;
};
struct FrFusionDiff {
  double mc, mk, a, b, d, K;
};
constexpr int FR_FUSION_SAME = 11, FR_FUSION_DIFF = 6;
extern const FrFusionSame kFrFusionSame[FR_FUSION_SAME];
extern const FrFusionDiff kFrFusionDiff[FR_FUSION_DIFF];

#endif

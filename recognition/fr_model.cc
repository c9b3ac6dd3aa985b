// Recognition module lifecycle: mode selection, the two model files, the
// work buffers, vector records and the application-layer wrappers.
#include <cstdlib>
#include <cstring>

#include "engine/log.h"
#include "engine/api_lock.h"
#include "recognition/fr_model.h"

// Holds the state that the recognition steps share and controls its lifetime. Initialisation looks
// up the mode's row, loads model files for modes 1 and 4, allocates the work buffers and sets
// m_bInitialize last; release undoes this and clears the flag. Extraction depends on that flag. To
// change the mode, release first, because a second initialisation returns at once. The starting
// values here equal the row of mode 3.
int g_FRMode = 3;
int m_CROPSIZE = CROP_4050;
int m_bInitialize = 0;
int REF_FR_FEATURE_DIM = 140;
int REF_FR_THRESHOLD = 75;
int m_nFRThreshold = 75;
int32_t* m_pOutFeatureVector = nullptr;
int32_t* m_pCGLFeatureVector = nullptr;
uint32_t* histo_vec = nullptr;
uint8_t* m_pGeoCompByte4050 = nullptr;
uint8_t* m_pNormByte4050 = nullptr;
uint8_t* m_pGeoCompByte6080 = nullptr;
uint8_t* m_pNormByte6080 = nullptr;
CGLParam* m_CGLParam = nullptr;

namespace {

// Directory plus the 18-character file name must fit the 256-character paths.
constexpr size_t kMaxDirectory = 255 - 18;

struct ModeRow {
  int mode, cropsize, dim, threshold;
};
// The dimensions come to 432, 140 and 572. A mode without a row, such as 2, is refused by
// caIF_InitFtsEx.
constexpr ModeRow kModes[] = {
    {1, CROP_6080, FR_CGL_DIM, 58},
    {3, CROP_4050, FR_KPL_DIM, 75},
    {4, CROP_BOTH, FR_CGL_DIM + FR_KPL_DIM, 75},
};

const ModeRow* FindMode(int mode) {
  for (const ModeRow& r : kModes)
    if (r.mode == mode) return &r;
  return nullptr;
}

// Low byte first: the bytes 34 12 (hex) give 0x1234, and FF FF gives -1 through the cast.
bool ReadI16(FILE* f, int16_t* v) {
  unsigned char b[2];
  if (std::fread(b, 1, 2, f) != 2) return false;
  *v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
  return true;
}

// n little-endian int16 values; false on a short read.
bool ReadI16s(FILE* f, int16_t* out, size_t n) {
  // The values are read straight into out and converted in place. This works because out[i] covers
  // only its own two bytes, which are read before it is written. After a short read, out may be
  // partly filled.
  if (std::fread(out, 2, n, f) != n) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(out);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8)));
  return true;
}

// Loads both files into a private block and publishes it in m_CGLParam only when both succeed. A
// null directory means the current one. No separator is inserted, so the directory must end with
// its own.
bool _initCGL(const char* directory) {
  CGLParam* p = fr_cgl_alloc();
  if (!p) return false;
  const char* dir = directory ? directory : "";
  std::snprintf(p->szKernelPath, sizeof(p->szKernelPath), "%s%s", dir, LYNFACE_FR_KERNEL_FILE);
  std::snprintf(p->szBasisPath, sizeof(p->szBasisPath), "%s%s", dir, LYNFACE_FR_BASIS_FILE);
  bool ok = false;
  if (FILE* f = std::fopen(p->szKernelPath, "rb")) {
    ok = _CGL_LoadGaborKernel(f, p);
    std::fclose(f);
  }
  if (ok) {
    // Cleared again so that a basis file that can't be opened counts as a failure despite the good
    // kernel file.
    ok = false;
    if (FILE* f = std::fopen(p->szBasisPath, "rb")) {
      ok = _CGL_LoadLDABasis(f, p);
      std::fclose(f);
    }
  }
  if (!ok) {
    fr_cgl_free(p);
    return false;
  }
  m_CGLParam = p;
  return true;
}

}  // namespace

CGLParam* fr_cgl_alloc() {
  // The zero fill matters: kernel pointers start as null, so fr_cgl_free can release the block at
  // any stage of loading.
  CGLParam* p = static_cast<CGLParam*>(std::calloc(1, sizeof(CGLParam)));
  if (!p) return nullptr;
  // These tables are borrowed from compiled data; fr_cgl_free must not free them.
  p->pRectInfo = _ParamForCGL_m_gf_rect_info;
  p->nReserved = 0;
  p->pWeights = _ParamForCGL_m_fu_ws_only;
  p->pMRIdx = _ParamForCGL_m_mr_idx;
  p->pBasis = static_cast<int16_t*>(
      std::calloc(static_cast<size_t>(FR_CGL_BLOCKS) * FR_CGL_OUT * FR_CGL_RESP, sizeof(int16_t)));
  p->pOffset = static_cast<int16_t*>(std::calloc(FR_CGL_BLOCKS * FR_CGL_OUT, sizeof(int16_t)));
  p->pResp = static_cast<int32_t*>(std::calloc(FR_CGL_BLOCKS * FR_CGL_RESP, sizeof(int32_t)));
  p->pMR[0] = static_cast<uint8_t*>(std::calloc(4800, 1));
  p->pMR[1] = static_cast<uint8_t*>(std::calloc(1200, 1));
  // One check after all the allocations is enough, because std::free accepts the null pointers of
  // those that failed.
  if (!p->pBasis || !p->pOffset || !p->pResp || !p->pMR[0] || !p->pMR[1]) {
    fr_cgl_free(p);
    return nullptr;
  }
  return p;
}

void fr_cgl_free(CGLParam* p) {
  if (!p) return;
  for (CGLKernel& k : p->kernel) std::free(k.pCoef);
  std::free(p->pBasis);
  std::free(p->pOffset);
  std::free(p->pResp);
  std::free(p->pMR[0]);
  std::free(p->pMR[1]);
  std::free(p);
}

bool _CGL_LoadGaborKernel(FILE* f, CGLParam* param) {
  int16_t count;
  if (!ReadI16(f, &count) || count != FR_CGL_KERNELS) return false;
  // Sixteen kernels form a group: 0 to 15 have side 21, 16 to 31 side 15 and 32 to 47 side 21.
  for (int i = 0; i < FR_CGL_KERNELS; ++i) {
    // The five head words are read only to move the file position on to the side.
    int16_t head[5], side, aux;
    if (!ReadI16s(f, head, 5) || !ReadI16(f, &side) || !ReadI16(f, &aux)) return false;
    // Every kernel of a group is applied with the group's side, and the
    // window table is laid out for these sides: any other side would make
    // the responses read outside the coefficients.
    if (side != kFrGroupSide[i / 16]) return false;
    CGLKernel& k = param->kernel[i];
    k.nSize = side;
    k.nAux = aux;
    const size_t n = static_cast<size_t>(side) * side;
    // Stored in the block before the read, so that a short read still leaves the memory reachable
    // for fr_cgl_free. The slot must be empty beforehand, or its old memory is lost.
    k.pCoef = static_cast<int16_t*>(std::malloc(n * sizeof(int16_t)));
    if (!k.pCoef || !ReadI16s(f, k.pCoef, n)) return false;
  }
  return true;
}

bool _CGL_LoadLDABasis(FILE* f, CGLParam* param) {
  const size_t block = static_cast<size_t>(FR_CGL_OUT) * FR_CGL_RESP;
  // The file alternates: 72 * 992 = 71424 coefficients of a block, then its 72 offsets, then the
  // next block.
  for (int k = 0; k < FR_CGL_BLOCKS; ++k) {
    if (!ReadI16s(f, param->pBasis + k * block, block)) return false;
    if (!ReadI16s(f, param->pOffset + k * FR_CGL_OUT, FR_CGL_OUT)) return false;
  }
  return true;
}

int caIF_InitFtsEx(int mode, const char* directory) {
  LYNFACE_API_LOCK();
  // A repeated call keeps the running mode, whatever mode is passed, and returns the length in
  // use.
  if (m_bInitialize) return REF_FR_FEATURE_DIM;
  g_FRMode = mode;
  const ModeRow* row = FindMode(mode);
  bool ok = row != nullptr;
  // Mode 3 reads no model file, so its directory is ignored.
  if (ok && (mode == 1 || mode == 4)) {
    // A longer directory would cut the paths short and open another file.
    ok = !(directory && std::strlen(directory) > kMaxDirectory) && _initCGL(directory);
  }
  // Nothing has been allocated here except what _initCGL has already freed, and m_bInitialize is
  // still 0, so extraction and release return early.
  if (!ok) {
    LOGD_TAG(LF_TAG_FR, "caIF_InitFtsEx : Fail to Initialize Bin File %s",
             directory ? directory : "(null)");
    return 0;
  }
  _NGInitParam();
  REF_FR_THRESHOLD = row->threshold;
  m_nFRThreshold = row->threshold;
  m_CROPSIZE = row->cropsize;
  REF_FR_FEATURE_DIM = row->dim;
  m_pOutFeatureVector = static_cast<int32_t*>(std::calloc(row->dim, sizeof(int32_t)));
  m_pCGLFeatureVector = static_cast<int32_t*>(std::calloc(FR_CGL_DIM, sizeof(int32_t)));
  histo_vec = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
  // CROP_BOTH passes this test and the next, so mode 4 gets both pairs of buffers. Elsewhere the
  // unused pair stays null.
  if (m_CROPSIZE != CROP_6080) {
    m_pGeoCompByte4050 = static_cast<uint8_t*>(std::calloc(2000, 1));
    m_pNormByte4050 = static_cast<uint8_t*>(std::calloc(2000, 1));
  }
  if (m_CROPSIZE != CROP_4050) {
    m_pGeoCompByte6080 = static_cast<uint8_t*>(std::calloc(4800, 1));
    m_pNormByte6080 = static_cast<uint8_t*>(std::calloc(4800, 1));
  }
  m_bInitialize = 1;
  return REF_FR_FEATURE_DIM;
}

void caIF_ReleaseFtsEx(void) {
  LYNFACE_API_LOCK();
  if (!m_bInitialize) return;
  _NGReleaseParam();
  std::free(m_pOutFeatureVector);
  std::free(m_pCGLFeatureVector);
  std::free(histo_vec);
  m_pOutFeatureVector = nullptr;
  m_pCGLFeatureVector = nullptr;
  histo_vec = nullptr;
  std::free(m_pGeoCompByte4050);
  std::free(m_pNormByte4050);
  std::free(m_pGeoCompByte6080);
  std::free(m_pNormByte6080);
  m_pGeoCompByte4050 = m_pNormByte4050 = m_pGeoCompByte6080 = m_pNormByte6080 = nullptr;
  // g_FRMode can't have changed since the successful initialisation, as later calls return before
  // setting it, so this matches exactly the modes that loaded a block.
  if (g_FRMode == 1 || g_FRMode == 4) {
    fr_cgl_free(m_CGLParam);
    m_CGLParam = nullptr;
  }
  m_bInitialize = 0;
}

int caIF_GetFtsVecLength(void) {
  LYNFACE_API_LOCK();
  // Also answers without initialisation: 140 at first, and after a release the length of the last
  // mode.
  return REF_FR_FEATURE_DIM;
}

// The record takes the length of the current mode and doesn't follow a later change of mode. Its
// values are uninitialised, and the caller frees it with caIF_ReleaseFtsVec.
caFtsVec* caIF_AllocFtsVec(void) {
  LYNFACE_API_LOCK();
  caFtsVec* v = static_cast<caFtsVec*>(std::malloc(sizeof(caFtsVec)));
  if (!v) return nullptr;
  v->nDim = REF_FR_FEATURE_DIM;
  v->pnFeature = static_cast<int*>(std::malloc(sizeof(int) * (REF_FR_FEATURE_DIM > 0 ? REF_FR_FEATURE_DIM : 1)));
  if (!v->pnFeature) {
    std::free(v);
    return nullptr;
  }
  return v;
}

// Touches only the record itself, so it takes no lock and works after the module is released.
void caIF_ReleaseFtsVec(caFtsVec* vec) {
  if (!vec) return;
  std::free(vec->pnFeature);
  std::free(vec);
}

int caApp_FtsExInit(int mode, const char* directory) { return caIF_InitFtsEx(mode, directory); }
void caApp_FtsExRelease(void) { caIF_ReleaseFtsEx(); }
int caApp_FtsExVecLength(void) { return caIF_GetFtsVecLength(); }
int caApp_FtsExCompareFeatureVector(const int* a, const int* b) {
  return caIF_CompareFeatureVector(a, b);
}

// caIF_Extract_FeatureVector takes the API lock again on the same thread, so that lock has to be
// re-entrant. The zero normMode selects histogram equalisation alone. The result follows the same
// buffer rules as there.
int* caApp_FtsExGetFeatureVector(const unsigned char* image, int width, int height,
                                 const FaceEngineInfo* info, int faceIndex) {
  LYNFACE_API_LOCK();
  if (!info || !info->pEye || faceIndex < 0 || faceIndex >= info->nMaxFace) return nullptr;
  const caEyeROI& e = info->pEye[faceIndex];
  return caIF_Extract_FeatureVector(image, width, height, e.leftX, e.leftY, e.rightX, e.rightY,
                                    0, 0, nullptr);
}

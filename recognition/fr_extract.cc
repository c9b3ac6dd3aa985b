// Extraction entry point: the crops the mode needs, then one or both
// feature families.
#include <cstring>

#include "engine/api_lock.h"
#include "recognition/fr_model.h"

// Normalises just the crops the current mode calls for and passes them to that mode's extractor,
// under the API lock. Before initialisation, or for a null or empty image, it returns null. The
// crops and the KPL result live in module buffers that a later call overwrites.
int* caIF_Extract_FeatureVector(const unsigned char* image, int width, int height, int x1, int y1,
                                int x2, int y2, int normMode, int offset,
                                unsigned char* cropOut) {
  LYNFACE_API_LOCK();
  if (!m_bInitialize || !image || width < 1 || height < 1) return nullptr;
  uint8_t* crop40 = nullptr;
  uint8_t* crop60 = nullptr;
  if (m_CROPSIZE == CROP_4050 || m_CROPSIZE == CROP_BOTH)
    crop40 = lib_Compensation4050(image, width, height, x1, y1, x2, y2, normMode, offset);
  if (m_CROPSIZE == CROP_6080 || m_CROPSIZE == CROP_BOTH)
    crop60 = lib_Compensation6080(image, width, height, x1, y1, x2, y2, normMode, offset);
  // cropOut needs 4800 bytes in modes 1 and 4 and 2000 in mode 3; mode 4 copies just the larger
  // crop.
  if (cropOut) {
    if (crop60)
      std::memcpy(cropOut, crop60, 4800);
    else
      std::memcpy(cropOut, crop40, 2000);
  }
  switch (g_FRMode) {
    case 3:
      return _extract_KPL(crop40);
    case 4:
      return _extract_CGL_KPL(crop40, crop60);
    case 1:
      return _extract_CGL(crop60);
    default:
      return m_pOutFeatureVector;
  }
}

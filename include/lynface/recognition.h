/* lynFaceEngine: face recognition features — a fixed-length vector of int32
 * per face (from a luminance picture and the two eye centres) and the
 * similarity score of two such vectors.
 *
 * Modes, chosen once by caIF_InitFtsEx:
 *   1  CGL family (Gabor responses of a 60 x 80 crop projected by the
 *      discriminant bases of the two model files): 432 elements, threshold 58;
 *   3  KPL family (Gabor magnitudes of a 40 x 50 crop at 68 landmarks, tables
 *      compiled in, no file read): 140 elements, threshold 75;
 *   4  both, CGL first, scores fused: 572 elements, threshold 75.
 *
 * The module is one process-wide instance; the calls take the engine's lock
 * (lynface/engine.h). Extraction is valid only between a successful
 * initialisation and release, and the vector it returns is overwritten by
 * the next extraction on any thread. */
#ifndef LYNFACE_RECOGNITION_H
#define LYNFACE_RECOGNITION_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* File names of the two model files, looked up as directory + name. */
#define LYNFACE_FR_KERNEL_FILE "QUOR_FR2_v1102.bin"
#define LYNFACE_FR_BASIS_FILE "QUOR_FR3_v1110.bin"

/* A feature vector: nDim int32 elements. */
typedef struct caFtsVec {
  int nDim;
  int* pnFeature;
} caFtsVec;

/* Vector length and decision threshold of the current mode. The threshold
 * (58 in mode 1, 75 in modes 3 and 4) is a percentage of the score range
 * 0..1024: decide with lynface_fr_same_person(), not by comparing a score
 * with it directly. The module itself never decides. Both hold the mode-3
 * values before the first initialisation. */
LYNFACE_API extern int REF_FR_FEATURE_DIM;
LYNFACE_API extern int REF_FR_THRESHOLD;

/* Initialises the module in mode 1, 3 or 4. directory is prefixed as it is to
 * the model file names (so it must end with a separator; null = no prefix;
 * at most 237 characters); mode 3 reads no file. Returns the vector length,
 * or 0 (logged "caIF_InitFtsEx : Fail to Initialize Bin File <directory>")
 * for another mode or a missing, short or inconsistent model file. While
 * initialised, a further call returns the current length and changes
 * nothing. */
LYNFACE_API int caIF_InitFtsEx(int mode, const char* directory);
/* Frees everything initialisation made; does nothing when not initialised. */
LYNFACE_API void caIF_ReleaseFtsEx(void);
/* Vector length of the current mode. */
LYNFACE_API int caIF_GetFtsVecLength(void);
/* A new vector record of the current length, elements uninitialised. */
LYNFACE_API caFtsVec* caIF_AllocFtsVec(void);
/* Frees a record made by caIF_AllocFtsVec (null is accepted). */
LYNFACE_API void caIF_ReleaseFtsVec(caFtsVec* vec);

/* Feature vector of the face whose eye centres are (x1, y1) (left of the
 * picture for an upright face) and (x2, y2) in the width x height luminance
 * plane (stride = width). offset is added to the four coordinates;
 * normMode 0 = histogram equalisation, 1 = illumination normalisation,
 * 2 = both. cropOut (null or 4800 bytes in modes 1 and 4, 2000 in mode 3)
 * receives the normalised crop. The returned REF_FR_FEATURE_DIM elements
 * belong to the module and are overwritten by the next extraction. Returns
 * null when the module is not initialised or the picture is null or empty. */
LYNFACE_API int* caIF_Extract_FeatureVector(const unsigned char* image, int width, int height,
                                            int x1, int y1, int x2, int y2, int normMode,
                                            int offset, unsigned char* cropOut);
/* Similarity (>= 0, larger = more alike) of two vectors of the current mode:
 * about 0..1024 in modes 1 and 3, 0..1023 in mode 4; 0 in any other mode. */
LYNFACE_API int caIF_CompareFeatureVector(const int* a, const int* b);
/* The decision for a score of caIF_CompareFeatureVector and a threshold
 * given, as REF_FR_THRESHOLD is, in percent of the score range: 1 (same
 * person) when score * 100 / 1024 >= threshold, else 0. The published 58
 * is a score of 594, 75 a score of 768. */
LYNFACE_API int lynface_fr_same_person(int score, int threshold_percent);

/* Application layer: the same calls. */
LYNFACE_API int caApp_FtsExInit(int mode, const char* directory);
LYNFACE_API void caApp_FtsExRelease(void);
LYNFACE_API int caApp_FtsExVecLength(void);
LYNFACE_API int caApp_FtsExCompareFeatureVector(const int* a, const int* b);
/* Vector of face faceIndex of info (its pEye entry), histogram equalisation,
 * no offset, no crop. Null when faceIndex is outside 0..nMaxFace-1. */
LYNFACE_API int* caApp_FtsExGetFeatureVector(const unsigned char* image, int width, int height,
                                             const FaceEngineInfo* info, int faceIndex);

LYNFACE_END_DECLS

#endif /* LYNFACE_RECOGNITION_H */

/* lynFaceEngine: shared records and the engine lifecycle.
 *
 * One engine record (FaceEngineInfo) is handed to every detection and
 * analysis call. The caller owns the record's storage; the initialisers
 * allocate its per-face arrays and the matching release frees them.
 * Nothing in the engine is thread-safe: one call at a time may be inside the
 * engine, and initialisation/release of different records must be
 * serialised too (they share process-wide buffers). */
#ifndef LYNFACE_ENGINE_H
#define LYNFACE_ENGINE_H

#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* Rectangle by origin and size. */
typedef struct caFaceROI {
  int x;
  int y;
  int width;
  int height;
} caFaceROI;

/* Rectangle by edges: a window at (x, y) of size (w, h) is (x, y, x+w, y+h). */
typedef struct SMyRect2 {
  int left;
  int top;
  int right;
  int bottom;
} SMyRect2;

typedef struct SMyPoint2 {
  int x;
  int y;
} SMyPoint2;

/* Two eye centres; "left" is the eye with the smaller x in the image. */
typedef struct caEyeROI {
  int leftX;
  int leftY;
  int rightX;
  int rightY;
} caEyeROI;

/* A raster of width x height x channels bytes, stride width x channels. */
typedef struct caByteImage {
  int width;
  int height;
  int channels;
  unsigned char* data;
} caByteImage;

/* Recent eye positions of a tracked face (core form only). */
typedef struct EyeHistory {
  int nCapacity;     /* always 7 */
  caEyeROI* pEntry;  /* 7 entries, owned */
  int nCount;        /* entries in use */
  int nUnused;       /* cleared, never read */
} EyeHistory;

/* The engine record, in base form (detection) and core form (trackers).
 * Per-face arrays have nMaxFace elements; pMouthCorner uses the caEyeROI
 * layout (left corner x, y, right corner x, y). */
typedef struct FaceEngineInfo {
  int nDetectInterval;
  int nMaxFace;
  int nCoverage;
  int nFDMode;
  int nFaceNum;
  int* pnConfidence;
  int* pnAngle;
  int* pnReserved;       /* base form only */
  int* pbEyeFound;
  caFaceROI* prcFace;
  caEyeROI* pEye;
  caFaceROI* prcMouth;
  caEyeROI* pMouthCorner;
  SMyPoint2* pptMouth;
  int** ppnExpression;   /* per face int[8] */
  int** ppnBlink;        /* per face int[8] */
  int* pbActive;         /* core form only */
  int* pnFaceID;         /* core form only */
  EyeHistory* pEyeHistory; /* core form only */
  int nBeautyMode;
  int nBeautyLevel;
} FaceEngineInfo;

/* --- small helpers on the records --------------------------------------- */

/* New record on the heap; allocates width*height*channels bytes when data is
 * null, else borrows data. Null when the record cannot be allocated. */
LYNFACE_API caByteImage* smAllocByteImage(int width, int height, int channels,
                                          unsigned char* data);
/* Fills img: width = the fourth argument, height = the third, 3 channels. */
LYNFACE_API void getCaImg(unsigned char* data, caByteImage* img, int height, int width);
/* Stores value in v[1] when index is non-zero, else in v[0]. */
LYNFACE_API void sfVec2iSetValue(int* v, int index, int value);
LYNFACE_API void sfVec4iSetValues(int* dst, const int* src);
LYNFACE_API void sfSetVec4i(int* dst, int a, int b, int c, int d);
/* Integer square root, within 1 of the exact root for every 32-bit input. */
LYNFACE_API unsigned int sfSQRTul(unsigned int v);

/* --- lifecycle (application, interface and lower layers) --------------- */

/* --- version record (informational) ------------------------------------- */

LYNFACE_API extern char caFaceEngine_Name[100];
LYNFACE_API extern char caFaceEngine_RevisionFile[1000];
LYNFACE_API extern char caFaceEngine_Comment[200];
LYNFACE_API extern char caFaceEngine_Platform[100];
LYNFACE_API extern char caFaceEngine_Model[100];
LYNFACE_API extern char caFaceEngine_Group[100];
LYNFACE_API extern char caFaceEngine_Date[100];
LYNFACE_API extern char caFaceEngine_Version[100];
LYNFACE_API extern char catrackFTEngine_Info[1024];

LYNFACE_END_DECLS

#endif /* LYNFACE_ENGINE_H */

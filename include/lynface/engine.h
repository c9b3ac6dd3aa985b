/* lynFaceEngine: shared records and the engine lifecycle.
 *
 * One engine record (FaceEngineInfo) is handed to every detection and
 * analysis call. The caller owns the record's storage; the initialisers
 * allocate its per-face arrays and the matching release frees them.
 *
 * Threads: the engine's working state is process-wide (search lists, eye
 * detector state, trackers, rotation tables, effects and gaze state, the
 * expression network). Every entry point that touches it takes one
 * process-wide recursive lock, so calls from several threads are served one
 * at a time and each gets the answer it would get alone (about 12 ns per
 * call when nobody else holds the lock). Pure functions (image utilities,
 * census transforms, geometry) take no lock and run in parallel. Still the
 * caller's to serialise: one record used by two threads at once, and pairs of
 * calls whose second half reads what the first left in process-wide storage
 * (fd_find then fd_where, a mask trigger then the drawing, a tracking
 * service frame then its readers): another thread's call may run between
 * them. */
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

/* Every call takes the caller's record; all records share the expression
 * network and the working buffers, which the base-form init and release and
 * the application layer touch under the engine's lock. Order per record: init, then (re-init, detection/analysis)*,
 * then release. Base form: *Init / *ReInit / *Release. Core form (trackers):
 * *CoreInit / *CoreReInit / *CoreRelease. */

/* Application layer: forwards to the interface layer. Init logs the tracking
 * information text first. All return 1. */
LYNFACE_API int caApp_FaceEngineInit(FaceEngineInfo* info, int fdMode, int coverage,
                                     int maxFace, int interval);
LYNFACE_API int caApp_FaceEngineCoreInit(FaceEngineInfo* info, int coreCount);
LYNFACE_API int caApp_FaceEngineReInit(FaceEngineInfo* info);
LYNFACE_API int caApp_FaceEngineCoreReInit(FaceEngineInfo* info);
/* Also makes the trackers reallocate their frame buffers on the next frame. */
LYNFACE_API int caApp_FaceEngineRelease(FaceEngineInfo* info);
LYNFACE_API int caApp_FaceEngineCoreRelease(FaceEngineInfo* info);

/* Interface layer. Base-form init: face limit maxFace (3 when < 1), search
 * mode fdMode (nFDMode), coverage (0, 2, 3 kept, else 1), detection interval
 * in frames; initialises the expression network. Returns 1. */
LYNFACE_API int caIF_FaceEngineInit(FaceEngineInfo* info, int fdMode, int coverage,
                                    int maxFace, int interval);
/* Core form with 4 * coreCount slots; 0 when coreCount < 1 or out of memory. */
LYNFACE_API int caIF_FaceEngineCoreInit(FaceEngineInfo* info, int coreCount);
/* Empties the record (arrays and int[8] buffers zeroed, kept). Returns 1. */
LYNFACE_API int caIF_FaceEngineReInit(FaceEngineInfo* info);
/* Reallocates a base-form record for limit faces (3 when < 1), empty.
 * 1; 0 when info is null. */
LYNFACE_API int caIF_FaceEngineReInitLimitFace(FaceEngineInfo* info, int limit);
LYNFACE_API int caIF_FaceEngineCoreReInit(FaceEngineInfo* info);
/* Frees the record's arrays (pointers set to null, so a second release is
 * harmless), clears the expression network and frees the process-wide
 * working buffers of the rotation, tracking and gaze paths. Returns 1. */
LYNFACE_API int caIF_FaceEngineRelease(FaceEngineInfo* info);
LYNFACE_API int caIF_FaceEngineCoreRelease(FaceEngineInfo* info);

/* Lower layer, for other native callers: as the interface layer, without
 * logging; Init caps the face limit at 20, also keeps coverage 10, returns 0
 * on the first failed allocation and leaves the expression network alone;
 * Release frees only the record's arrays. */
LYNFACE_API int caFaceEngine_Init(FaceEngineInfo* info, int fdMode, int coverage,
                                  int maxFace, int interval);
LYNFACE_API int caFaceEngine_CoreInit(FaceEngineInfo* info, int coreCount);
LYNFACE_API int caFaceEngine_ReInit(FaceEngineInfo* info);
LYNFACE_API int caFaceEngine_CoreReInit(FaceEngineInfo* info);
LYNFACE_API int caFaceEngine_Release(FaceEngineInfo* info);
LYNFACE_API int caFaceEngine_CoreRelease(FaceEngineInfo* info);
/* Copies the core faces with identifier <= 99 into final (both core form),
 * every coordinate scaled by scale (Q15, 32768 = 1.0: (v * scale) >> 15);
 * at most final->nMaxFace faces. Returns 1. */
LYNFACE_API int caFaceEngine_FinalArrange(const FaceEngineInfo* core, int scale,
                                          FaceEngineInfo* final);
/* 1 when every built-in detection table (face cascade, eye, mouth and
 * mouth-corner classifiers) passed its checks; 0 when one did not: the detectors then find nothing,
 * and the log names the check that failed. */
LYNFACE_API int caFaceEngine_TablesUsable(void);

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

// Tracking service: a frame-in, faces-out wrapper of the partial-face tracker
// for camera previews, the raw preview dump and a few coordinate helpers.
#include "track/itf_trackft.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/engine.h"
#include "lynface/imaging.h"
#include "lynface/tracking.h"
#include "track/track_rotate.h"

#define LF_TAG_TRACK "itf_trackFT"
#define LF_TAG_HPR "HPR_imageprocess"

extern "C" {
int maxface = 1;
int intervals = 10;
int resizeLength = 480;
int fdmode = 1;
int itf_coverage = 1;
int orientation = -1;
int camera = 1;
int preview_width = 0;
int preview_height = 0;
int RszWidth = 0;
int RszHeight = 0;
int nRatioSrcPerRsz = 0;
unsigned char** pGrayRsz = nullptr;
int iFrmCnt = 0;
int bIsInitFrame = 0;
// Results pass through these records in turn: the first carries the tracker's detection state,
// core receives faces in reduced-frame coordinates, and final holds them in preview coordinates
// for the getters.
FaceEngineInfo* itf_g_FaceEngineInfo = nullptr;
FaceEngineInfo* core_FaceEngineInfo = nullptr;
FaceEngineInfo* final_FaceEngineInfo = nullptr;
}

namespace {

// Preview frames in this format code (a YUV 4:2:0 frame) are dumped.
constexpr int kDumpFormat = 40961;
// Eye mode of the tracker: search the eyes of every traced face.
constexpr int kFindEyes = 16;

FILE* g_dumpFile = nullptr;

// Also cleans up after a partial allocation: the pointer table is zeroed when made, and freeing a
// null entry does nothing. The null table pointer makes the next Run allocate again.
void FreeFrameBuffers() {
  if (!pGrayRsz) return;
  std::free(pGrayRsz[0]);
  std::free(pGrayRsz[1]);
  std::free(pGrayRsz);
  pGrayRsz = nullptr;
}

// Zero-filled, so the array pointers are null until an init call sets them; Run tests prcFace for
// this.
FaceEngineInfo* NewRecord() { return (FaceEngineInfo*)std::calloc(1, sizeof(FaceEngineInfo)); }

// Multiplies by a Q15 factor (32768 is 1.0) in 64 bits, then drops the fraction: 100 at 87381
// gives 8738100 >> 15 = 266.
int Scale(int v, int scale) { return (int)(((long long)v * scale) >> 15); }

}  // namespace

// Creates only the records that do not exist yet. Existing ones keep the limits they were made
// with, so a new maxFace or interval reaches them only after itf_trackFT_Release.
int itf_trackFT_Init(int maxFace, int interval) {
  LYNFACE_API_LOCK();
  // A non-zero value replaces the setting, except a negative face limit: it
  // would leave the core records without arrays.
  if (maxFace > 0) maxface = maxFace;
  if (interval != 0) intervals = interval;
  iFrmCnt = 0;
  if (!itf_g_FaceEngineInfo && (itf_g_FaceEngineInfo = NewRecord()))
    caApp_FaceEngineInit(itf_g_FaceEngineInfo, fdmode, itf_coverage, maxface, intervals);
  if (!core_FaceEngineInfo && (core_FaceEngineInfo = NewRecord()))
    caApp_FaceEngineCoreInit(core_FaceEngineInfo, maxface);
  if (!final_FaceEngineInfo && (final_FaceEngineInfo = NewRecord()))
    caApp_FaceEngineCoreInit(final_FaceEngineInfo, maxface);
  LOGD_TAG(LF_TAG_TRACK, "itf_trackFT_Init");
  return 1;
}

// Frees the three records and clears their pointers, so a second call does nothing and a later
// Init builds new ones. Frame buffers and settings stay.
int itf_trackFT_Release(void) {
  LYNFACE_API_LOCK();
  if (itf_g_FaceEngineInfo) {
    caApp_FaceEngineRelease(itf_g_FaceEngineInfo);
    std::free(itf_g_FaceEngineInfo);
    itf_g_FaceEngineInfo = nullptr;
  }
  if (core_FaceEngineInfo) {
    caApp_FaceEngineCoreRelease(core_FaceEngineInfo);
    std::free(core_FaceEngineInfo);
    core_FaceEngineInfo = nullptr;
  }
  if (final_FaceEngineInfo) {
    caApp_FaceEngineCoreRelease(final_FaceEngineInfo);
    std::free(final_FaceEngineInfo);
    final_FaceEngineInfo = nullptr;
  }
  LOGD_TAG(LF_TAG_TRACK, "itf_trackFT_Release");
  return 1;
}

// Reduces the frame, turns it upright into one of two alternating buffers, traces faces against
// the previous buffer and publishes the result in preview coordinates. Returns the number of
// published faces, or 0 when it cannot run.
int itf_trackFT_Run(unsigned char* frame, int width, int height, int cameraCode,
                    int orientationCode) {
  LYNFACE_API_LOCK();
  // Without records (Run before Init, or after Release) or without a frame
  // there is nothing to track.
  if (!itf_g_FaceEngineInfo || !core_FaceEngineInfo || !final_FaceEngineInfo || !frame ||
      width < 1 || height < 1 || !core_FaceEngineInfo->prcFace || !final_FaceEngineInfo->prcFace)
    return 0;
  if (width != preview_width || height != preview_height || cameraCode != camera || !pGrayRsz) {
    preview_width = width;
    preview_height = height;
    camera = cameraCode;
    setResizeFactor(width, height, resizeLength, &nRatioSrcPerRsz, &RszWidth, &RszHeight);
    LOGD_TAG(LF_TAG_TRACK, "itf_trackFT_Init : RszWidth [ %d ] RszHeight [ %d ]", RszWidth,
             RszHeight);
    // The old buffers go before the new size is checked, so an early return leaves pGrayRsz null
    // and the next call enters this branch again even with the same size.
    FreeFrameBuffers();
    if (RszWidth < 1 || RszHeight < 1) return 0;
    const size_t bytes = (size_t)4 * RszWidth * RszHeight;
    pGrayRsz = (unsigned char**)std::calloc(2, sizeof(unsigned char*));
    if (pGrayRsz) {
      // Cleared, so that a tracing frame right after a size change compares
      // with a blank frame instead of stale heap bytes.
      pGrayRsz[0] = (unsigned char*)std::calloc(bytes, 1);
      pGrayRsz[1] = (unsigned char*)std::calloc(bytes, 1);
    }
    if (!pGrayRsz || !pGrayRsz[0] || !pGrayRsz[1]) {
      FreeFrameBuffers();
      return 0;
    }
  }
  if (RszWidth < 1 || RszHeight < 1) return 0;
  // The stored previous frame and traced faces belong to the old turn, so tracking starts over.
  // The initial -1 makes the first frame with another code take this path.
  if (orientationCode != orientation) {
    orientation = orientationCode;
    iFrmCnt = 0;
    caApp_FaceEngineReInit(itf_g_FaceEngineInfo);
    caApp_FaceEngineCoreReInit(core_FaceEngineInfo);
    caApp_FaceEngineCoreReInit(final_FaceEngineInfo);
  }
  // The parity of the counter picks the buffer: frame 5 writes buffer 1 and compares with buffer
  // 0, frame 6 writes 0 and compares with 1.
  unsigned char* cur = pGrayRsz[iFrmCnt % 2];
  unsigned char* prev = pGrayRsz[(iFrmCnt + 1) % 2];
  unsigned char* tmp = (unsigned char*)std::malloc((size_t)RszWidth * RszHeight);
  // Without memory for this frame, the count of the last published faces is returned and the
  // counter stays put.
  if (!tmp) return final_FaceEngineInfo->nFaceNum;
  Resize_NN(frame, width, height, tmp, RszWidth, RszHeight);
  HPR_rotate_flip_Y(tmp, cur, RszWidth, RszHeight, orientation, camera);
  std::free(tmp);

  const bool keeps = track_TurnKeepsWidth(orientation);
  // A quarter turn swaps the sides, so a reduced 480 x 270 frame is traced as 270 x 480.
  const int ww = keeps ? RszWidth : RszHeight, wh = keeps ? RszHeight : RszWidth;
  // Saved because the update below changes iFrmCnt before the first-frame test.
  const int counter = iFrmCnt;
  const int r = caApp_TraceFacePartial(iFrmCnt, prev, cur, ww, wh, itf_g_FaceEngineInfo,
                                       core_FaceEngineInfo, 0, kFindEyes, 0);
  // Codes 2 and 19 restart the cycle at frame 0. Code 20 holds the counter, so the next frame
  // overwrites the same current buffer and is compared with the same previous one. Other codes
  // advance it.
  if (r == 2 || r == 19)
    iFrmCnt = 0;
  else if (r != 20)
    ++iFrmCnt;
  if (bIsInitFrame == 0 && counter == 0 && r == 18) bIsInitFrame = 1;

  // Tracing ran on the reduced frame; the Q15 ratio brings its faces back to preview size. The
  // getters read only this final record, so they see nothing of a frame before this step.
  caApp_FinalArrageFaceEngineInfo(core_FaceEngineInfo, nRatioSrcPerRsz, final_FaceEngineInfo);
  LOGD_TAG(LF_TAG_TRACK, "itf_trackFT_Run : Face[ %d ]", final_FaceEngineInfo->nFaceNum);
  return final_FaceEngineInfo->nFaceNum;
}

int itf_trackFT_Pack_Run(unsigned char* frame, int width, int height, int cameraCode,
                         int orientationCode) {
  // Run takes the same lock again, so the lock has to allow nested entry by one thread.
  LYNFACE_API_LOCK();
  return itf_trackFT_Run(frame, width, height, cameraCode, orientationCode);
}

int itf_trackFT_getFaceNum(void) {
  LYNFACE_API_LOCK();
  return final_FaceEngineInfo ? final_FaceEngineInfo->nFaceNum : 0;
}

// An index outside the published faces reads as an empty box rather than
// outside the record's arrays (the index comes from Java code).
caFaceROI* itf_trackFT_getFaceROI(caFaceROI* out, int i) {
  LYNFACE_API_LOCK();
  if (!out) return out;
  if (final_FaceEngineInfo && i >= 0 && i < final_FaceEngineInfo->nFaceNum)
    *out = final_FaceEngineInfo->prcFace[i];
  else
    *out = caFaceROI{0, 0, 0, 0};
  return out;
}

// Same index rule as for the face box: an index outside the published faces gives all zeros. A
// null out is handed back untouched.
caEyeROI* itf_trackFT_getEyeROI(caEyeROI* out, int i) {
  LYNFACE_API_LOCK();
  if (!out) return out;
  if (final_FaceEngineInfo && i >= 0 && i < final_FaceEngineInfo->nFaceNum)
    *out = final_FaceEngineInfo->pEye[i];
  else
    *out = caEyeROI{0, 0, 0, 0};
  return out;
}

// Repeats the initial values given at the definitions above, so a changed default must be changed
// in both places. The three records are not touched here.
void itf_trackFT_ResetForTesting() {
  FreeFrameBuffers();
  if (g_dumpFile) {
    std::fclose(g_dumpFile);
    g_dumpFile = nullptr;
  }
  maxface = 1;
  intervals = 10;
  resizeLength = 480;
  fdmode = 1;
  itf_coverage = 1;
  orientation = -1;
  camera = 1;
  preview_width = preview_height = 0;
  RszWidth = RszHeight = 0;
  nRatioSrcPerRsz = 0;
  iFrmCnt = 0;
  bIsInitFrame = 0;
}

// ---------------------------------------------------------------------------
// Raw preview dump: whole YUV 4:2:0 frames appended to one open file.

namespace {
// A file that is already open stays in use and the new path is ignored until dumpPreviewRelease.
// Opening with "wb" empties an existing file of that name.
int OpenDump(const char* path) {
  if (!g_dumpFile) g_dumpFile = std::fopen(path, "wb");
  LOGD_TAG(LF_TAG_HPR, "dumpfp open [%s]", path);
  return g_dumpFile ? 1 : 0;
}
}  // namespace

int dumpPreviewInit(const char* dumpDir) {
  LYNFACE_API_LOCK();
  char path[kDumpPathMax];
  if (!dumpDir) return g_dumpFile ? 1 : 0;
  const int n = std::snprintf(path, sizeof path, "%s/dump-%ld.raw", dumpDir, (long)std::clock());
  // snprintf returns the length the full path needs, so 512 or more means it was cut; 511
  // characters still fit beside the terminating zero.
  if (n < 0 || n >= (int)sizeof path) {
    LOGE_TAG(LF_TAG_HPR, "dumpPreviewInit : directory name too long");
    return g_dumpFile ? 1 : 0;
  }
  return OpenDump(path);
}

int dumppreviewInitFilename(const char* path) {
  LYNFACE_API_LOCK();
  if (!path || std::strlen(path) >= (size_t)kDumpPathMax) {
    LOGE_TAG(LF_TAG_HPR, "dumppreviewInitFilename : file name too long");
    return g_dumpFile ? 1 : 0;
  }
  return OpenDump(path);
}

// Returns the number of bytes written, or 0 when the format code differs, no dump is open or the
// frame is empty.
int dumpPreviewRun(unsigned char* buf, int width, int height, int format) {
  LYNFACE_API_LOCK();
  LOGD_TAG(LF_TAG_HPR, "dumpPreviewRun ");
  if (format != kDumpFormat || !g_dumpFile || !buf || width < 1 || height < 1) return 0;
  // A full-size luminance plane plus two quarter-size colour planes make 1.5 bytes per pixel: 640
  // x 480 gives 460800.
  const size_t bytes = (size_t)(1.5 * (double)width * (double)height);
  return (int)std::fwrite(buf, 1, bytes, g_dumpFile);
}

int dumpPreviewRelease(void) {
  LYNFACE_API_LOCK();
  if (g_dumpFile) {
    std::fclose(g_dumpFile);
    g_dumpFile = nullptr;
  }
  LOGD_TAG(LF_TAG_HPR, "dumpPreviewRelease ");
  return 1;
}

// ---------------------------------------------------------------------------
// Coordinate helpers.

void HPR_Upscale_FaceROI(caFaceROI* out, caFaceROI roi, int scale) {
  LYNFACE_API_LOCK();
  *out = {Scale(roi.x, scale), Scale(roi.y, scale), Scale(roi.width, scale),
          Scale(roi.height, scale)};
}

void HPR_Upscale_EyeROI(caEyeROI* out, caEyeROI eyes, int scale) {
  LYNFACE_API_LOCK();
  *out = {Scale(eyes.leftX, scale), Scale(eyes.leftY, scale), Scale(eyes.rightX, scale),
          Scale(eyes.rightY, scale)};
}

// Slots outside the record's arrays are not written.
int HPR_setFaceROI(FaceEngineInfo* rec, int a, int b, int c, int d, int i) {
  LYNFACE_API_LOCK();
  if (i >= 0 && i < rec->nMaxFace) rec->prcFace[i] = {a, b, c, d};
  rec->nFaceNum += 1;
  return a;
}

// Leaves nFaceNum alone; HPR_setFaceROI does the counting.
int HPR_setEyeROI(FaceEngineInfo* rec, int a, int b, int c, int d, int i) {
  LYNFACE_API_LOCK();
  if (i >= 0 && i < rec->nMaxFace) rec->pEye[i] = {a, b, c, d};
  return a;
}

int HPR_resize_NN(unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
  LYNFACE_API_LOCK();
  if (dw < 1 || dh < 1) return 0;
  // Q15 source steps, rounded down so that the last index stays inside the source: 640 to 480
  // gives 43690, and column 479 reads source column 638.
  const int xs = (int)(((long long)sw << 15) / dw), ys = (int)(((long long)sh << 15) / dh);
  for (int r = 0; r < dh; ++r) {
    // The row number is widened to size_t before the multiplication by sw, which keeps the offset
    // of large pictures from overflowing int.
    const unsigned char* row = src + (size_t)(((long long)r * ys) >> 15) * sw;
    for (int c = 0; c < dw; ++c) dst[(size_t)r * dw + c] = row[((long long)c * xs) >> 15];
  }
  // The result is the vertical Q15 step, not a status; 0 is also returned for an empty target.
  return ys;
}

void HPR_resize_NN_ARGB(unsigned int* src, int sw, int sh, unsigned int* dst, int dw, int dh) {
  LYNFACE_API_LOCK();
  Resize_NN_ARGB(src, sw, sh, dst, dw, dh);
}

int HPR_setResizeFactor(int width, int height, int targetLength, int* ratio, int* newWidth,
                        int* newHeight) {
  LYNFACE_API_LOCK();
  return setResizeFactor(width, height, targetLength, ratio, newWidth, newHeight);
}

// Engine lifecycle, the layers that reach above the records: the base-form
// initialisation and release of the interface layer (caIF_), which also
// start and clear the expression network and free the trackers' and gaze's
// working buffers, and the application layer (caApp_) with its two
// bookkeeping values. The record arrays are allocated in engine/face_engine.cc.
#include "engine/lifecycle/face_engine_lifecycle.h"

#include "analysis/fer_nn.h"
#include "detect/face/fd_cascade.h"
#include "detect/feature/ed_eye.h"
#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "gaze/gaze_buffers.h"
#include "track/track_shared.h"

extern "C" {

int caInitFER(FaceEngineInfo* info) {
  if (!caInitFERResults(info)) return 0;
  return caFER_NN_Init();
}

void caReleaseFER(FaceEngineInfo* info) {
  caReleaseFERResults(info);
  caFER_NN_Clear();
}

void caFaceEngine_FreeWorkingBuffers(void) {
  track_FreeWorkingBuffers();
  gaze_FreeWorkingBuffers();
}

// --- interface layer ---------------------------------------------------------

int caIF_FaceEngineInit(FaceEngineInfo* info, int fdMode, int coverage, int maxFace,
                        int interval) {
  LYNFACE_API_LOCK();
  LOGD("caIF_FaceEngineInit : start\n");
  info->nDetectInterval = interval;
  info->nFDMode = fdMode;
  // A failing detector initialiser leaves its arrays null; the detectors'
  // results are not reported here.
  caInitFD(info, fdMode, coverage, maxFace);
  caInitED(info);
  caInitJustBD(info);
  caInitMD(info);
  caInitFER(info);
  LOGD("caIF_FaceEngineInit : FE INIT with iFacemaxNum %d ", maxFace);
  return 1;
}

int caIF_FaceEngineRelease(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caReleaseFD(info);
  caReleaseED(info);
  caReleaseJustBD(info);
  caReleaseMD(info);
  caReleaseFER(info);
  caFaceEngine_FreeWorkingBuffers();
  return 1;
}

int caFaceEngine_TablesUsable(void) {
  LYNFACE_API_LOCK();
  const int face = fd_cascade_builtin_ok();
  const int eyes = ed_classifierBuiltinOk();
  const int mouth = md_classifierBuiltinOk();
  const int corners = mpd_classifierBuiltinOk();
  return face && eyes && mouth && corners ? 1 : 0;
}

// --- application layer -------------------------------------------------------

int caApp_FaceEngineInit(FaceEngineInfo* info, int fdMode, int coverage, int maxFace,
                         int interval) {
  LYNFACE_API_LOCK();
  LOGD("%s", catrackFTEngine_Info);
  caIF_FaceEngineInit(info, fdMode, coverage, maxFace, interval);
  g_InitFaceMaxLimit = maxFace;
  return 1;
}

int caApp_FaceEngineCoreInit(FaceEngineInfo* info, int coreCount) {
  LYNFACE_API_LOCK();
  caIF_FaceEngineCoreInit(info, coreCount);
  return 1;
}

int caApp_FaceEngineReInit(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caIF_FaceEngineReInit(info);
  g_InitFaceMaxLimit = 0;
  return 1;
}

int caApp_FaceEngineCoreReInit(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caIF_FaceEngineCoreReInit(info);
  return 1;
}

int caApp_FaceEngineRelease(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caIF_FaceEngineRelease(info);
  g_InitImageSize = 0;
  return 1;
}

int caApp_FaceEngineCoreRelease(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  caIF_FaceEngineCoreRelease(info);
  return 1;
}

}  // extern "C"

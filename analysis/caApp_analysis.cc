// Application layer of the face-state classifiers: every face (or one) of
// an engine record, in still mode straight from the classifier, in video
// mode through the seven-frame vote of the face's result buffer, trusting
// only frames in which the eyes have stood still.
#include "analysis/bd_blink.h"
#include "analysis/fer_nn.h"
#include "engine/api_lock.h"
#include "lynface/analysis.h"

namespace {

using Classify = int (*)(const unsigned char*, int, int, int, FaceEngineInfo*);

int RunBlink(const unsigned char* p, int w, int h, int i, FaceEngineInfo* info) {
  return caIF_RunBlinkDetection(p, w, h, i, info, nullptr, nullptr);
}

// A base-form record keeps no eye history: its faces never count as still.
int IsStill(const FaceEngineInfo* info, int i) {
  return info->pEyeHistory ? caIF_IsFixedEye(&info->pEyeHistory[i]) : 0;
}

bool RecordOk(const FaceEngineInfo* info, int** results) {
  return info && info->pEye && results && info->nFaceNum <= info->nMaxFace;
}

// One face with eyes: its code into element 0 of results (still), or its
// raw code voted into the buffer (video). Returns the stillness of video
// mode (0 in still mode).
int OneFace(const unsigned char* p, int w, int h, FaceEngineInfo* info, int i, int still,
            int** results, Classify run) {
  if (still) {
    results[i][0] = run(p, w, h, i, info);
    return 0;
  }
  const int s = IsStill(info, i);
  const int raw = s ? run(p, w, h, i, info) : 0;
  bd_voteSeven(results[i], raw);
  return s;
}

// All faces. clearWithoutEyes: the blink and wink forms write 0 for a face
// without eyes; the expression form leaves it alone.
int AllFaces(const unsigned char* p, int w, int h, FaceEngineInfo* info, int still,
             int** (*slot)(FaceEngineInfo*), Classify run, bool clearWithoutEyes) {
  if (!info) return still ? 1 : 0;
  int** results = slot(info);
  if (!RecordOk(info, results)) return still ? 1 : 0;
  int last = 0;
  for (int i = 0; i < info->nFaceNum; ++i) {
    if (!results[i]) continue;
    if (info->pEye[i].leftX <= 0) {
      if (clearWithoutEyes) results[i][0] = 0;
      continue;
    }
    last = OneFace(p, w, h, info, i, still, results, run);
  }
  return still ? 1 : last;
}

int SingleFace(const unsigned char* p, int w, int h, FaceEngineInfo* info, int i, int still,
               int** (*slot)(FaceEngineInfo*), Classify run, bool clearWithoutEyes) {
  if (!info) return 0;
  int** results = slot(info);
  if (!RecordOk(info, results) || i < 0 || i >= info->nMaxFace || !results[i]) return 0;
  if (info->pEye[i].leftX <= 0) {
    if (clearWithoutEyes) results[i][0] = 0;
    return 0;
  }
  return OneFace(p, w, h, info, i, still, results, run);
}

int** BlinkSlots(FaceEngineInfo* info) { return info->ppnBlink; }
int** ExpressionSlots(FaceEngineInfo* info) { return info->ppnExpression; }

}  // namespace

extern "C" {

int caApp_RunBlinkDetection(const unsigned char* plane, int width, int height,
                            FaceEngineInfo* info, int still) {
  LYNFACE_API_LOCK();
  return AllFaces(plane, width, height, info, still, BlinkSlots, RunBlink, true);
}

int caApp_RunWinkDetection(const unsigned char* plane, int width, int height,
                           FaceEngineInfo* info, int still) {
  LYNFACE_API_LOCK();
  return AllFaces(plane, width, height, info, still, BlinkSlots, caIF_RunWinkDetection, true);
}

int caApp_RunBlinkDetectionSingleFace(const unsigned char* plane, int width, int height,
                                      FaceEngineInfo* info, int faceIndex, int still) {
  LYNFACE_API_LOCK();
  return SingleFace(plane, width, height, info, faceIndex, still, BlinkSlots, RunBlink, true);
}

int caApp_RunWinkDetectionSingleFace(const unsigned char* plane, int width, int height,
                                     FaceEngineInfo* info, int faceIndex, int still) {
  LYNFACE_API_LOCK();
  return SingleFace(plane, width, height, info, faceIndex, still, BlinkSlots,
                    caIF_RunWinkDetection, true);
}

int caApp_RunFERDetection(const unsigned char* plane, int width, int height,
                          FaceEngineInfo* info, int still) {
  LYNFACE_API_LOCK();
  return AllFaces(plane, width, height, info, still, ExpressionSlots, caIF_RunFERDetection, false);
}

int caApp_RunFERDetectionSingleFace(const unsigned char* plane, int width, int height,
                                    FaceEngineInfo* info, int faceIndex, int still) {
  LYNFACE_API_LOCK();
  return SingleFace(plane, width, height, info, faceIndex, still, ExpressionSlots,
                    caIF_RunFERDetection, false);
}

}  // extern "C"

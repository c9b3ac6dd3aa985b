// Application layer of the mask overlays: triggers, repeat counts and the
// per-frame drawing with its display state (showing, just ended, idle).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "effects/mask/mask_package.h"
#include "effects/mask/mask_render.h"
#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/effects.h"

// Keeps the on/off triggers of the masks and, once per frame, draws the masks that are on over the
// detected faces. There are two variants: one trigger array for all faces, or one per face (the
// _Multi functions); both share the renderer, the animation flags and the display state. An init
// call loads the package and sizes the arrays, the trigger functions switch masks, and the run
// functions select, draw and compare this frame with the previous one. Run results are a positive
// count while showing, 0 when idle, -1 in the frame an animation stops showing and -2 when still
// masks do.
int g_VTAnimationInitSuccess = 0;
int g_VTAnamationMD = 0;
int* g_MaskTrigger = nullptr;
int** g_MaskTrigger_Multi = nullptr;
int* g_MaskIsAnimation = nullptr;
int g_nTheme = 0;
int g_nMaskPerTheme = 0;
int g_MaskRepeat = 1;
int g_MaskCurrentOn = 0;
// Copied from g_MaskCurrentOn at the start of each run; the pair tells a mask that has just
// vanished from one that was not showing.
int g_MaskPreviousOn = 0;
// Remembers whether the last frame that drew something had an animation on, which decides between
// -1 and -2 once nothing is drawn.
int g_MaskAnimationPlaying = 0;
// Sequence position passed by pointer to the draw calls and given back to the faces when an
// animation reappears after a gap.
int g_MaskRemainedIndex = 0;
// Trigger arrays actually allocated for the per-face variant, and the
// number of masks each array was made for. Both variants load packages into
// the same renderer, so the package in use may have more masks than an
// array made by the other variant's initialisation; every loop and index
// stays within the array.
static int g_nMultiFaces = 0;
static int g_nMultiMasks = 0;
static int g_nTriggerMasks = 0;
static int g_nAnimationMasks = 0;

namespace {

// Masks the single variant can address: its triggers and the animation
// flags exist for them.
int SingleMasks() {
  // Zero while either array is absent, so loops bounded by this count do not touch a null pointer.
  if (!g_MaskTrigger || !g_MaskIsAnimation) return 0;
  return std::min({getMaxMask(), g_nTriggerMasks, g_nAnimationMasks});
}

// Masks the per-face trigger arrays can address.
int MultiMasks() {
  if (!g_MaskTrigger_Multi || !g_MaskIsAnimation) return 0;
  return std::min({getMaxMask(), g_nMultiMasks, g_nAnimationMasks});
}

// Tells only whether caApp_InitVTAnimation succeeded; the per-face initialisation does not set
// this flag, and its functions test their arrays instead.
bool Ready() {
  if (g_VTAnimationInitSuccess) return true;
  LOGD("Not Ready Masks\n");
  return false;
}

int MaxFace(const FaceEngineInfo* info) { return info ? info->nMaxFace : 0; }

// Faces that have both eye and mouth points usable for anchoring.
int FacesToVisit(const FaceEngineInfo* info) {
  // Bounded by nMaxFace as well as the detected number, so a larger nFaceNum cannot lead past the
  // per-face arrays.
  if (!info || !info->pEye || !info->pptMouth) return 0;
  return std::max(0, std::min(info->nFaceNum, info->nMaxFace));
}

void ClearExpressions(FaceEngineInfo* info, int k) {
  if (info && info->ppnExpression && info->ppnExpression[k])
    for (int e = 0; e < 7; ++e) info->ppnExpression[k][e] = 0;
}

// Rewinds all nMaxFace slots, not just the faces now in view, so a face that appears later does
// not carry an old position.
void RestartFaces(FaceEngineInfo* info, bool clearExpr) {
  for (int k = 0; k < MaxFace(info); ++k) {
    if (clearExpr) ClearExpressions(info, k);
    setMaskSequence(k, 0);
  }
}

// Roughly the rate divided by 5 and rounded, held within 1..6: 15 frames per second give 3, and 30
// give 6.
int FramesPerStep(float rate) {
  if (rate < 7.5f) return 1;
  if (rate < 12.5f) return 2;
  if (rate < 17.5f) return 3;
  if (rate < 22.5f) return 4;
  if (rate < 27.5f) return 5;
  return 6;
}

// Allocates at least one element, so a package without masks still yields a pointer and null means
// that memory ran out.
int* NewInts(int n) { return static_cast<int*>(std::calloc(std::max(n, 1), sizeof(int))); }

void FreeFlags() {
  std::free(g_MaskTrigger);
  g_MaskTrigger = nullptr;
  g_nTriggerMasks = 0;
  std::free(g_MaskIsAnimation);
  g_MaskIsAnimation = nullptr;
  g_nAnimationMasks = 0;
}

// (Re)creates the animation flags for the package in use.
void NewAnimationFlags() {
  // Both variants use this one array, so initialising either replaces the flags of the other. The
  // package must be loaded first, since getMaxMask gives the size.
  std::free(g_MaskIsAnimation);
  g_MaskIsAnimation = NewInts(getMaxMask());
  g_nAnimationMasks = g_MaskIsAnimation ? getMaxMask() : 0;
  if (g_MaskIsAnimation) getAniTheme(g_MaskIsAnimation);
}

void FreeMulti() {
  // g_nMultiFaces is 0 whenever the outer array is null, so a repeated call is harmless.
  for (int k = 0; k < g_nMultiFaces; ++k) std::free(g_MaskTrigger_Multi[k]);
  std::free(g_MaskTrigger_Multi);
  g_MaskTrigger_Multi = nullptr;
  g_nMultiFaces = 0;
  g_nMultiMasks = 0;
}


// Toggles mask i of the n masks of a trigger array: an animation switches
// all others off, a still mask switches the animations off.
void Toggle(int* trig, int n, int i) {
  // The new value is worked out first because the loops below may clear trig[i]. Still masks can
  // be on together: with only mask 1 animated, {1,0,0} becomes {0,1,0} on toggling 1, {0,0,1} on
  // toggling 2, then {1,0,1} on toggling 0.
  const int v = trig[i] <= 1 ? 1 - trig[i] : 0;
  if (g_MaskIsAnimation[i]) {
    for (int k = 0; k < n; ++k) trig[k] = 0;
  } else {
    for (int k = 0; k < n; ++k)
      if (g_MaskIsAnimation[k]) trig[k] = 0;
  }
  trig[i] = v;
}

bool AnyAnimationOn(const int* trig, int n) {
  for (int i = 0; trig && i < n; ++i)
    if (trig[i] == 1 && g_MaskIsAnimation[i]) return true;
  return false;
}

// A zero coordinate counts as a missing point. The caller must have checked pEye and pptMouth, as
// FacesToVisit does.
bool Anchorable(const FaceEngineInfo* info, int j) {
  const caEyeROI& e = info->pEye[j];
  const SMyPoint2& m = info->pptMouth[j];
  return e.rightX != 0 && e.rightY != 0 && m.x != 0 && m.y != 0;
}

void Select(const FaceEngineInfo* info, int j, int i, int fps) {
  const caEyeROI& e = info->pEye[j];
  const SMyPoint2& m = info->pptMouth[j];
  selectMask(e.leftX, e.leftY, e.rightX, e.rightY, m.x, m.y, j, i, fps);
}

// Runs between selecting and drawing. If the previous frame showed nothing, an animation continues
// from the remembered position instead of wherever the faces' sequences stand.
void ResumeIfRestarting(FaceEngineInfo* info, bool anim) {
  if (!g_MaskPreviousOn && anim && MaxFace(info) >= 1)
    for (int k = 0; k < MaxFace(info); ++k) setMaskSequence(k, g_MaskRemainedIndex);
}

bool FaceZeroHasEyes(const FaceEngineInfo* info) {
  return info && info->nMaxFace >= 1 && info->pbEyeFound && info->pbEyeFound[0] == 1;
}

}  // namespace

int caApp_InitVTAnimation(const char* configPath, int format) {
  LYNFACE_API_LOCK();
  LOGD("caApp_InitVTAnimation : Start [%s]", configPath ? configPath : "(null)");
  const int rc = initRenderingMask(configPath, format);
  g_VTAnamationMD = 1;
  if (rc == 1) {
    // Old arrays are dropped only after the new package has loaded, and the new ones take their
    // size from it, which makes a second init without a release possible.
    FreeFlags();
    g_MaskTrigger = NewInts(getMaxMask());
    g_nTriggerMasks = g_MaskTrigger ? getMaxMask() : 0;
    NewAnimationFlags();
    // If an allocation fails, the function still returns 1, but Ready then keeps the
    // single-variant functions from working.
    g_VTAnimationInitSuccess = g_MaskTrigger && g_MaskIsAnimation ? 1 : 0;
  } else {
    g_VTAnimationInitSuccess = 0;
  }
  LOGD("caApp_InitVTAnimation : END");
  return rc;
}

int caApp_ReleaseVTAnimation(void) {
  LYNFACE_API_LOCK();
  LOGD("caApp_ReleaseVTAnimation : START");
  // The animation flags go too, so MultiMasks returns 0 and the per-face arrays, which stay
  // allocated, are no longer used.
  FreeFlags();
  g_MaskRepeat = 1;
  g_MaskCurrentOn = g_MaskPreviousOn = 0;
  g_VTAnimationInitSuccess = 0;
  g_VTAnamationMD = 0;
  releaseRenderingMask();
  LOGD("caApp_ReleaseVTAnimation : END");
  return 1;
}

int caApp_GetMaxMaskIndex(void) {
  LYNFACE_API_LOCK();
  return Ready() ? getMaxMask() : 0;
}
int caApp_GetMaxThemeIndex(void) {
  LYNFACE_API_LOCK();
  return Ready() ? g_nTheme : 0;
}
int caGetMaskRepeat(const int* flags) {
  LYNFACE_API_LOCK();
  return Ready() ? getAniRepeat(flags) : 0;
}

int caApp_GetMaskTrigger(int i) {
  LYNFACE_API_LOCK();
  if (!Ready() || getMaxMask() < 1 || i < 0 || i >= SingleMasks()) return 0;
  return g_MaskTrigger[i];
}

// Looks at the triggers, not at the last frame: a mask that is on counts even with no face in
// view.
int caApp_IsDisplayedMask(void) {
  LYNFACE_API_LOCK();
  if (!Ready()) return 0;
  for (int i = 0; i < SingleMasks(); ++i)
    if (g_MaskTrigger[i] == 1) return 1;
  return 0;
}

int caApp_SetMaskTrigger(int i, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  LOGD("caFaceApp : caApp_SetMaskTrigger : start == mask[%d]\n", i);
  if (!Ready() || i < 0 || i >= SingleMasks()) return 0;
  Toggle(g_MaskTrigger, SingleMasks(), i);
  // For an animation the position is reset only together with the faces; without face slots the
  // remembered position is kept.
  if (!g_MaskIsAnimation[i]) {
    g_MaskRemainedIndex = 0;
  } else if (MaxFace(info) >= 1) {
    RestartFaces(info, false);
    g_MaskRemainedIndex = 0;
  }
  return 1;
}

int caApp_SetMaskRepeat(int n, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!Ready()) return 0;
  // All faces start over, so the new repeat count applies from the beginning of the sequence.
  RestartFaces(info, true);
  g_MaskRepeat = std::max(n, 1);
  if (g_nAnimationMasks >= getMaxMask()) return setAniRepeat(g_MaskIsAnimation, g_MaskRepeat);
  // Flags made for a smaller package: the masks past them count as stills.
  std::vector<int> flags(std::max(getMaxMask(), 1), 0);
  std::copy(g_MaskIsAnimation, g_MaskIsAnimation + g_nAnimationMasks, flags.begin());
  return setAniRepeat(flags.data(), g_MaskRepeat);
}

// Leaves the display state alone, so the next run still reports the end once, -1 or -2, before
// returning 0.
int caApp_SetMaskZero(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (!Ready() || getMaxMask() < 1) return 0;
  LOGD("caApp_SetMaskZero 1\n");
  if (!g_MaskTrigger) {
    LOGD("caApp_SetMaskZero : g_MaskTrigger is null\n");
  } else {
    for (int i = 0; i < SingleMasks(); ++i) g_MaskTrigger[i] = 0;
  }
  for (int k = 0; k < MaxFace(info); ++k) {
    LOGD("caApp_SetMaskZero 2\n");
    ClearExpressions(info, k);
    setMaskSequence(k, 0);
  }
  return 1;
}

int caSetMaskSequence(int face, int n) {
  LYNFACE_API_LOCK();
  return setMaskSequence(face, n);
}

int caApp_RunVTAnimationt(unsigned char* frame, int W, int H, FaceEngineInfo* info, float rate) {
  LYNFACE_API_LOCK();
  if (!Ready()) return 0;
  // Has to come before g_MaskCurrentOn is updated, and ResumeIfRestarting relies on it throughout
  // the frame.
  g_MaskPreviousOn = g_MaskCurrentOn;
  const int fps = FramesPerStep(rate);
  const int masks = SingleMasks();
  const bool anim = AnyAnimationOn(g_MaskTrigger, masks);
  int count = 0;
  const int faces = FacesToVisit(info);
  for (int i = 0; i < masks; ++i) {
    if (g_MaskTrigger[i] != 1) continue;
    if (!info || info->nFaceNum == 0) continue;
    // Every usable face is selected for mask i first, then a single coverMask call draws them, so
    // count is the number of masks and not of faces.
    for (int j = 0; j < faces; ++j)
      if (info->pbEyeFound && info->pbEyeFound[j] && Anchorable(info, j)) Select(info, j, i, fps);
    ResumeIfRestarting(info, anim);
    if (coverMask(W, H, frame, &g_MaskRemainedIndex) == 1) ++count;
  }
  g_MaskCurrentOn = count > 0 ? 1 : 0;
  if (count > 0) {
    g_MaskAnimationPlaying = anim ? 1 : 0;
    return count;
  }
  if (!g_MaskPreviousOn) return 0;
  // The triggers stay on, so still masks come back by themselves once a face can be anchored
  // again.
  if (!g_MaskAnimationPlaying) return -2;
  // With face 0 still in view the animation is taken as finished, and everything is switched off
  // and rewound. Otherwise the face was lost: the triggers stay on and the animation resumes when
  // a face returns.
  if (FaceZeroHasEyes(info)) {
    RestartFaces(info, true);
    for (int i = 0; i < masks; ++i) g_MaskTrigger[i] = 0;
  }
  g_MaskAnimationPlaying = 0;
  return -1;
}

int caApp_InitVTAnimation_Multi(const char* configPath, int format, int faceCount, int themes,
                                int masksPerTheme) {
  LYNFACE_API_LOCK();
  LOGD("caApp_InitVTAnimation_Multi : Start");
  const int rc = initRenderingMask(configPath, format);
  g_VTAnamationMD = 1;
  if (rc == 1) {
    g_nTheme = themes;
    g_nMaskPerTheme = masksPerTheme;
    FreeMulti();
    const int faces = std::max(faceCount, 0);
    g_MaskTrigger_Multi = static_cast<int**>(std::calloc(std::max(faces, 1), sizeof(int*)));
    if (g_MaskTrigger_Multi) {
      g_nMultiFaces = faces;
      g_nMultiMasks = getMaxMask();
      // An array that could not be allocated stays null; FaceTriggers hands that null on and the
      // callers skip the face.
      for (int k = 0; k < faces; ++k) g_MaskTrigger_Multi[k] = NewInts(getMaxMask());
    }
    NewAnimationFlags();
  }
  return rc;
}

int caApp_ReleaseVTAnimation_Multi(int faceCount) {
  LYNFACE_API_LOCK();
  FreeMulti();
  // Takes the shared animation flags from the single variant as well, whose SingleMasks then
  // returns 0.
  std::free(g_MaskIsAnimation);
  g_MaskIsAnimation = nullptr;
  g_nAnimationMasks = 0;
  g_MaskRepeat = 1;
  g_MaskCurrentOn = g_MaskPreviousOn = 0;
  g_VTAnamationMD = 0;
  releaseRenderingMask();
  return 1;
}

namespace {
// Returns null for a face out of range or while the arrays are missing; callers must test for it.
int* FaceTriggers(int face) {
  if (!g_MaskTrigger_Multi || !g_MaskIsAnimation || face < 0 || face >= g_nMultiFaces) return nullptr;
  return g_MaskTrigger_Multi[face];
}
}  // namespace

int caApp_GetMaskTrigger_Multi(int i, int face) {
  LYNFACE_API_LOCK();
  int* t = FaceTriggers(face);
  if (!t || getMaxMask() < 1 || i < 0 || i >= MultiMasks()) return 0;
  return t[i];
}

int caApp_IsDisplayedMask_Multi(int face) {
  LYNFACE_API_LOCK();
  int* t = FaceTriggers(face);
  for (int i = 0; t && i < MultiMasks(); ++i)
    if (t[i] == 1) return 1;
  return 0;
}

int caApp_SetMaskTrigger_Multi(int theme, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (theme < 0 || theme >= g_nTheme) return 0;
  if (MaxFace(info) < 4 || g_nMaskPerTheme < 1) return 1;
  // Only a quarter of the nMaxFace slots receive masks: 16 slots serve faces 0 to 3.
  for (int j = 0; j < (MaxFace(info) >> 2); ++j) {
    int* t = FaceTriggers(j);
    // Faces take the theme's masks in turn: theme 2 with 3 masks per theme gives faces 0 to 3 the
    // masks 6, 7, 8 and 6. The 64-bit product cannot overflow before the bound check, which skips
    // masks the package lacks.
    const int64_t m = static_cast<int64_t>(theme) * g_nMaskPerTheme + (j % g_nMaskPerTheme);
    if (!t || m >= MultiMasks()) continue;
    Toggle(t, MultiMasks(), static_cast<int>(m));
    if (g_MaskIsAnimation[m]) RestartFaces(info, false);
    g_MaskRemainedIndex = 0;
  }
  return 1;
}

int caApp_SetMaskZero_Multi(FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  if (getMaxMask() < 1) return 0;
  for (int j = 0; j < (MaxFace(info) >> 2); ++j)
    if (int* t = FaceTriggers(j))
      for (int i = 0; i < MultiMasks(); ++i) t[i] = 0;
  RestartFaces(info, true);
  return 1;
}

int caApp_RunVTAnimationt_Multi(unsigned char* frame, int W, int H, FaceEngineInfo* info) {
  LYNFACE_API_LOCK();
  LOGD("caApp_RunVTAnimationt_Multi : TIMECHECK START width %d, height %d", W, H);
  g_MaskPreviousOn = g_MaskCurrentOn;
  bool anim = false;
  const int masks = MultiMasks();
  // One animation on any face, visible or not, marks the whole frame as animated.
  for (int j = 0; j < g_nMultiFaces; ++j) anim = anim || AnyAnimationOn(FaceTriggers(j), masks);
  // Each selected (face, mask) pair is drawn right after its selection, but
  // only that face's entry: a full pass per pair would end the entries of
  // the faces drawn before it (their used flags cleared, not updated again
  // before the next pass), re-creating them every frame with counter 0 so
  // that no animation on two or more faces ever advanced. The entries no
  // face updated are removed once the frame's faces are drawn.
  int count = 0, selected = 0;
  const int faces = FacesToVisit(info);
  for (int j = 0; j < faces; ++j) {
    int* t = FaceTriggers(j);
    for (int i = 0; t && i < masks; ++i) {
      if (t[i] != 1 || !Anchorable(info, j)) continue;
      // The step is fixed at 3, the value FramesPerStep gives for rates from 12.5 up to 17.5.
      Select(info, j, i, 3);
      ++selected;
      ResumeIfRestarting(info, anim);
      // Counts face and mask pairs, so one mask drawn on two faces adds 2.
      if (coverMaskFace(j, W, H, frame, &g_MaskRemainedIndex) == 1) ++count;
    }
  }
  if (selected) endMaskFaceFrame();
  g_MaskCurrentOn = count > 0 ? 1 : 0;
  int rc;
  if (count > 0) {
    g_MaskAnimationPlaying = anim ? 1 : 0;
    rc = count;
  } else if (!g_MaskPreviousOn) {
    rc = 0;
  } else if (!g_MaskAnimationPlaying) {
    rc = -2;
  } else {
    // Follows the single variant: face 0 in view means the animation ran out, so the triggers of
    // all faces are cleared; a lost face keeps them for a later resume.
    if (FaceZeroHasEyes(info)) {
      RestartFaces(info, true);
      for (int j = 0; j < g_nMultiFaces; ++j)
        if (int* t = FaceTriggers(j))
          for (int i = 0; i < masks; ++i) t[i] = 0;
    }
    g_MaskAnimationPlaying = 0;
    rc = -1;
  }
  LOGD("caApp_RunVTAnimationt_Multi : TIMECHECK END");
  return rc;
}

int itf_theme_Init(const char* configPath) {
  LYNFACE_API_LOCK();
  // The callee takes the API lock again while it is held here, so the lock has to allow nesting
  // within one thread.
  return caApp_InitVTAnimation(configPath, 512);
}
int itf_theme_Release(void) {
  LYNFACE_API_LOCK();
  return caApp_ReleaseVTAnimation();
}

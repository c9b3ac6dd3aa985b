// The mouth-corner classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include "detect/feature/ct_table.h"
#include "detect/feature/mpd_corner.h"
#include "engine/log.h"

namespace {

const mpd_CornerClassifier* g_override = nullptr;
int g_builtinOk = 0;

int LoadBuiltin(mpd_CornerClassifier* c) {
  if (mpd_classifierFromBytes(g_mpd_cornerTableData, g_mpd_cornerTableSize, c)) return 1;
  LOGE("mpd_classifier : built-in mouth-corner table is invalid");
  static const int kSizes[kMpdStages] = {22, 40, 70};
  static const int kThresholds[kMpdStages] = {7270, 9318, 15257};
  ct_fillRejectAll<kMpdFeatures, kMpdStages, kMpdCodes>(c, kSizes, kThresholds, 11, 11, 1436);
  return 0;
}

const mpd_CornerClassifier* BuiltinTable() { return ct_builtinOnce(LoadBuiltin, &g_builtinOk); }

}  // namespace

int mpd_classifierFromBytes(const unsigned char* bytes, size_t size, mpd_CornerClassifier* out) {
  if (!bytes || size != kMpdClassifierBytes) return 0;
  ct_decode<kMpdFeatures, kMpdStages, kMpdCodes>(bytes, out);
  if (out->stageSize[0] != 22 || out->stageSize[1] != 40 || out->stageSize[2] != 70) return 0;
  // The scanner reads every feature inside the window without bounds checks.
  if (ct_firstFeatureOutside<kMpdFeatures>(*out, 11, 11) >= 0) return 0;
  return ct_costsInRange<kMpdFeatures, kMpdCodes>(*out) ? 1 : 0;
}

const mpd_CornerClassifier* mpd_getClassifier() { return g_override ? g_override : BuiltinTable(); }

int mpd_classifierBuiltinOk() {
  BuiltinTable();
  return g_builtinOk;
}

void mpd_setClassifier(const mpd_CornerClassifier* c) { g_override = c; }

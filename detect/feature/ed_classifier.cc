// The eye classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include <cstdio>
#include <cstring>

#include "detect/feature/ct_table.h"
#include "detect/feature/ed_eye.h"
#include "engine/log.h"

namespace {

const ed_EyeClassifier* g_override = nullptr;
int g_builtinOk = 0;

const ed_EyeClassifier* Builtin();

}  // namespace

int ed_classifierFromBytes(const unsigned char* bytes, size_t size, ed_EyeClassifier* out,
                           char* why, size_t why_size) {
  if (!bytes) return lf_fail_reason(why, why_size, "no data");
  if (size != kEdClassifierBytes)
    return lf_fail_reason(why, why_size, "%zu bytes, expected %zu", size, kEdClassifierBytes);
  ct_decode<kEdFeatures, kEdStages, kEdCodes>(bytes, out);
  if (out->stageSize[0] != 22 || out->stageSize[1] != 36 || out->stageSize[2] != 100)
    return lf_fail_reason(why, why_size, "stage sizes %d, %d, %d, expected 22, 36, 100",
                          static_cast<int>(out->stageSize[0]), static_cast<int>(out->stageSize[1]),
                          static_cast<int>(out->stageSize[2]));
  // The scanner reads every feature inside the window without bounds checks.
  const int j = ct_firstFeatureOutside<kEdFeatures>(*out, 13, 13);
  if (j >= 0)
    return lf_fail_reason(why, why_size,
                          "feature %d at row %d, column %d lies outside rows and columns 1..13", j,
                          out->row[j], out->col[j]);
  return 1;
}

int ed_classifierLoad(const unsigned char* bytes, size_t size, const char* what,
                      ed_EyeClassifier* out) {
  char why[160] = "";
  if (ed_classifierFromBytes(bytes, size, out, why, sizeof why)) return 1;
  LOGE("ed_classifier : %s eye table is invalid: %s", what, why);
  // Costs high enough that the first stage rejects every window: what the
  // searches use while no trained table is compiled in.
  static const int kSizes[kEdStages] = {22, 36, 100};
  static const int kThresholds[kEdStages] = {7270, 10956, 17510};
  ct_fillRejectAll<kEdFeatures, kEdStages, kEdCodes>(out, kSizes, kThresholds, 13, 13, 980);
  return 0;
}

int ed_classifierBuiltinOk() {
  Builtin();
  return g_builtinOk;
}

const ed_EyeClassifier* ed_getClassifier() { return g_override ? g_override : Builtin(); }

void ed_setClassifier(const ed_EyeClassifier* c) { g_override = c; }

namespace {

int LoadBuiltin(ed_EyeClassifier* c) {
  return ed_classifierLoad(g_ed_eyeTableData, g_ed_eyeTableSize, "built-in", c);
}

const ed_EyeClassifier* Builtin() { return ct_builtinOnce(LoadBuiltin, &g_builtinOk); }

}  // namespace

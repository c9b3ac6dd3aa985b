// The mouth classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include "detect/feature/ct_table.h"
#include "detect/feature/md_mouth.h"
#include "engine/log.h"

namespace {

const md_MouthClassifier* g_override = nullptr;
int g_builtinOk = 0;

int LoadBuiltin(md_MouthClassifier* c) {
  if (md_classifierFromBytes(g_md_mouthTableData, g_md_mouthTableSize, c)) return 1;
  LOGE("md_classifier : built-in mouth table is invalid");
  static const int kSizes[kMdStages] = {10, 20, 30};
  static const int kThresholds[kMdStages] = {5836, 8499, 12390};
  ct_fillRejectAll<kMdFeatures, kMdStages, kMdCodes>(c, kSizes, kThresholds, 7, 13, 1520);
  return 0;
}

const md_MouthClassifier* BuiltinTable() { return ct_builtinOnce(LoadBuiltin, &g_builtinOk); }

}  // namespace

int md_classifierFromBytes(const unsigned char* bytes, size_t size, md_MouthClassifier* out) {
  if (!bytes || size != kMdClassifierBytes) return 0;
  ct_decode<kMdFeatures, kMdStages, kMdCodes>(bytes, out);
  if (out->stageSize[0] != 10 || out->stageSize[1] != 20 || out->stageSize[2] != 30) return 0;
  // The scanner reads every feature inside the window without bounds checks.
  if (ct_firstFeatureOutside<kMdFeatures>(*out, 7, 13) >= 0) return 0;
  return ct_costsInRange<kMdFeatures, kMdCodes>(*out) ? 1 : 0;
}

const md_MouthClassifier* md_getClassifier() { return g_override ? g_override : BuiltinTable(); }

int md_classifierBuiltinOk() {
  BuiltinTable();
  return g_builtinOk;
}

void md_setClassifier(const md_MouthClassifier* c) { g_override = c; }

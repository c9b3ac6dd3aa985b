// The mouth classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include <new>

#include "engine/log.h"

#include "detect/feature/md_mouth.h"

namespace {

const md_MouthClassifier* g_override = nullptr;
int g_builtinOk = 0;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Costs high enough that the first stage rejects every window.
void FillRejectAll(md_MouthClassifier* c) {
  static const int kSizes[kMdStages] = {10, 20, 30};
  static const int kThresholds[kMdStages] = {5836, 8499, 12390};
  for (int j = 0; j < kMdFeatures; ++j) {
    c->row[j] = static_cast<uint16_t>(1 + j % 7);
    c->col[j] = static_cast<uint16_t>(1 + (j / 7) % 13);
  }
  for (int s = 0; s < kMdStages; ++s) {
    c->stageSize[s] = kSizes[s];
    c->threshold[s] = kThresholds[s];
  }
  for (int i = 0; i < kMdFeatures * kMdCodes; ++i) c->lut[i] = 1520;
}

}  // namespace

int md_classifierFromBytes(const unsigned char* bytes, size_t size, md_MouthClassifier* out) {
  if (!bytes || size != kMdClassifierBytes) return 0;
  const unsigned char* p = bytes;
  for (int j = 0; j < kMdFeatures; ++j, p += 2) out->row[j] = Le16(p);
  for (int j = 0; j < kMdFeatures; ++j, p += 2) out->col[j] = Le16(p);
  for (int s = 0; s < kMdStages; ++s, p += 4) out->stageSize[s] = Le32(p);
  for (int i = 0; i < kMdFeatures * kMdCodes; ++i, p += 4) out->lut[i] = Le32(p);
  for (int s = 0; s < kMdStages; ++s, p += 4) out->threshold[s] = Le32(p);
  if (out->stageSize[0] != 10 || out->stageSize[1] != 20 || out->stageSize[2] != 30) return 0;
  // The scanner reads every feature inside the window without bounds checks.
  for (int j = 0; j < kMdFeatures; ++j)
    if (out->row[j] < 1 || out->row[j] > 7 || out->col[j] < 1 || out->col[j] > 13) return 0;
  // Costs stay in 0..65535 so that no stage sum can overflow.
  for (int i = 0; i < kMdFeatures * kMdCodes; ++i)
    if (out->lut[i] < 0 || out->lut[i] > 65535) return 0;
  return 1;
}

namespace {
const md_MouthClassifier* BuiltinTable() {
  static const md_MouthClassifier* builtin = [] {
    md_MouthClassifier* c = new (std::nothrow) md_MouthClassifier;
    if (!c) return static_cast<const md_MouthClassifier*>(nullptr);
    g_builtinOk = md_classifierFromBytes(g_md_mouthTableData, g_md_mouthTableSize, c);
    if (!g_builtinOk) {
      LOGE("md_classifier : built-in mouth table is invalid");
      FillRejectAll(c);
    }
    return static_cast<const md_MouthClassifier*>(c);
  }();
  return builtin;
}
}  // namespace

const md_MouthClassifier* md_getClassifier() { return g_override ? g_override : BuiltinTable(); }

int md_classifierBuiltinOk() {
  BuiltinTable();
  return g_builtinOk;
}

void md_setClassifier(const md_MouthClassifier* c) { g_override = c; }

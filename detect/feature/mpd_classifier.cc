// The mouth-corner classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include <new>

#include "engine/log.h"

#include "detect/feature/mpd_corner.h"

namespace {

const mpd_CornerClassifier* g_override = nullptr;
int g_builtinOk = 0;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Costs high enough that the first stage rejects every window.
void FillRejectAll(mpd_CornerClassifier* c) {
  static const int kSizes[kMpdStages] = {22, 40, 70};
  static const int kThresholds[kMpdStages] = {7270, 9318, 15257};
  for (int j = 0; j < kMpdFeatures; ++j) {
    c->row[j] = static_cast<uint16_t>(1 + j % 11);
    c->col[j] = static_cast<uint16_t>(1 + (j / 11) % 11);
  }
  for (int s = 0; s < kMpdStages; ++s) {
    c->stageSize[s] = kSizes[s];
    c->threshold[s] = kThresholds[s];
  }
  for (int i = 0; i < kMpdFeatures * kMpdCodes; ++i) c->lut[i] = 1436;
}

}  // namespace

int mpd_classifierFromBytes(const unsigned char* bytes, size_t size, mpd_CornerClassifier* out) {
  if (!bytes || size != kMpdClassifierBytes) return 0;
  const unsigned char* p = bytes;
  for (int j = 0; j < kMpdFeatures; ++j, p += 2) out->row[j] = Le16(p);
  for (int j = 0; j < kMpdFeatures; ++j, p += 2) out->col[j] = Le16(p);
  for (int s = 0; s < kMpdStages; ++s, p += 4) out->stageSize[s] = Le32(p);
  for (int i = 0; i < kMpdFeatures * kMpdCodes; ++i, p += 4) out->lut[i] = Le32(p);
  for (int s = 0; s < kMpdStages; ++s, p += 4) out->threshold[s] = Le32(p);
  if (out->stageSize[0] != 22 || out->stageSize[1] != 40 || out->stageSize[2] != 70) return 0;
  // The scanner reads every feature inside the window without bounds checks.
  for (int j = 0; j < kMpdFeatures; ++j)
    if (out->row[j] < 1 || out->row[j] > 11 || out->col[j] < 1 || out->col[j] > 11) return 0;
  // Costs stay in 0..65535 so that no stage sum can overflow.
  for (int i = 0; i < kMpdFeatures * kMpdCodes; ++i)
    if (out->lut[i] < 0 || out->lut[i] > 65535) return 0;
  return 1;
}

namespace {
const mpd_CornerClassifier* BuiltinTable() {
  static const mpd_CornerClassifier* builtin = [] {
    mpd_CornerClassifier* c = new (std::nothrow) mpd_CornerClassifier;
    if (!c) return static_cast<const mpd_CornerClassifier*>(nullptr);
    g_builtinOk = mpd_classifierFromBytes(g_mpd_cornerTableData, g_mpd_cornerTableSize, c);
    if (!g_builtinOk) {
      LOGE("mpd_classifier : built-in mouth-corner table is invalid");
      FillRejectAll(c);
    }
    return static_cast<const mpd_CornerClassifier*>(c);
  }();
  return builtin;
}
}  // namespace

const mpd_CornerClassifier* mpd_getClassifier() { return g_override ? g_override : BuiltinTable(); }

int mpd_classifierBuiltinOk() {
  BuiltinTable();
  return g_builtinOk;
}

void mpd_setClassifier(const mpd_CornerClassifier* c) { g_override = c; }

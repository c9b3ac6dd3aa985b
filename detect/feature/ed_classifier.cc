// The eye classifier: decoding of the compiled-in table and the choice of
// the table the searches use.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "detect/feature/ed_eye.h"
#include "engine/log.h"

namespace {

const ed_EyeClassifier* g_override = nullptr;
int g_builtinOk = 0;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Costs high enough that the first stage rejects every window: what the
// searches use while no trained table is compiled in.
void FillRejectAll(ed_EyeClassifier* c) {
  static const int kSizes[kEdStages] = {22, 36, 100};
  static const int kThresholds[kEdStages] = {7270, 10956, 17510};
  for (int j = 0; j < kEdFeatures; ++j) {
    c->row[j] = static_cast<uint16_t>(1 + j % 13);
    c->col[j] = static_cast<uint16_t>(1 + (j / 13) % 13);
  }
  for (int s = 0; s < kEdStages; ++s) {
    c->stageSize[s] = kSizes[s];
    c->threshold[s] = kThresholds[s];
  }
  for (int i = 0; i < kEdFeatures * kEdCodes; ++i) c->lut[i] = 980;
}

int Fail(char* why, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int Fail(char* why, size_t n, const char* fmt, ...) {
  if (why && n > 0) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, n, fmt, ap);
    va_end(ap);
  }
  return 0;
}

const ed_EyeClassifier* Builtin();

}  // namespace

int ed_classifierFromBytes(const unsigned char* bytes, size_t size, ed_EyeClassifier* out,
                           char* why, size_t why_size) {
  if (!bytes) return Fail(why, why_size, "no data");
  if (size != kEdClassifierBytes)
    return Fail(why, why_size, "%zu bytes, expected %zu", size, kEdClassifierBytes);
  const unsigned char* p = bytes;
  for (int j = 0; j < kEdFeatures; ++j, p += 2) out->row[j] = Le16(p);
  for (int j = 0; j < kEdFeatures; ++j, p += 2) out->col[j] = Le16(p);
  for (int s = 0; s < kEdStages; ++s, p += 4) out->stageSize[s] = Le32(p);
  for (int i = 0; i < kEdFeatures * kEdCodes; ++i, p += 4) out->lut[i] = Le32(p);
  for (int s = 0; s < kEdStages; ++s, p += 4) out->threshold[s] = Le32(p);
  if (out->stageSize[0] != 22 || out->stageSize[1] != 36 || out->stageSize[2] != 100)
    return Fail(why, why_size, "stage sizes %d, %d, %d, expected 22, 36, 100",
                static_cast<int>(out->stageSize[0]), static_cast<int>(out->stageSize[1]),
                static_cast<int>(out->stageSize[2]));
  // The scanner reads every feature inside the window without bounds checks.
  for (int j = 0; j < kEdFeatures; ++j)
    if (out->row[j] < 1 || out->row[j] > 13 || out->col[j] < 1 || out->col[j] > 13)
      return Fail(why, why_size, "feature %d at row %d, column %d lies outside rows and columns 1..13",
                  j, out->row[j], out->col[j]);
  return 1;
}

int ed_classifierLoad(const unsigned char* bytes, size_t size, const char* what,
                      ed_EyeClassifier* out) {
  char why[160] = "";
  if (ed_classifierFromBytes(bytes, size, out, why, sizeof why)) return 1;
  LOGE("ed_classifier : %s eye table is invalid: %s", what, why);
  FillRejectAll(out);
  return 0;
}

int ed_classifierBuiltinOk() {
  Builtin();
  return g_builtinOk;
}

const ed_EyeClassifier* ed_getClassifier() { return g_override ? g_override : Builtin(); }

void ed_setClassifier(const ed_EyeClassifier* c) { g_override = c; }

namespace {

const ed_EyeClassifier* Builtin() {
  static const ed_EyeClassifier* builtin = [] {
    ed_EyeClassifier* c = new (std::nothrow) ed_EyeClassifier;
    if (!c) return static_cast<const ed_EyeClassifier*>(nullptr);
    g_builtinOk = ed_classifierLoad(g_ed_eyeTableData, g_ed_eyeTableSize, "built-in", c);
    return static_cast<const ed_EyeClassifier*>(c);
  }();
  return builtin;
}

}  // namespace

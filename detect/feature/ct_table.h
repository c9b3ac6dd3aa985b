// Shared by the eye, mouth and mouth-corner classifiers: the packed table
// layout they all use (feature rows, feature columns, stage sizes, census-code
// costs, stage thresholds; little-endian), its decoding and checks, and the
// reject-all table the searches fall back on.
#ifndef LYNFACE_DETECT_FEATURE_CT_TABLE_H
#define LYNFACE_DETECT_FEATURE_CT_TABLE_H

#include <cstddef>
#include <cstdint>
#include <new>

inline uint16_t ct_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t ct_le32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Reads every field of a table of `Features` features, `Stages` stages and
// `Codes` census codes from `bytes`, which holds exactly the packed size.
template <int Features, int Stages, int Codes, class Table>
void ct_decode(const unsigned char* bytes, Table* out) {
  const unsigned char* p = bytes;
  for (int j = 0; j < Features; ++j, p += 2) out->row[j] = ct_le16(p);
  for (int j = 0; j < Features; ++j, p += 2) out->col[j] = ct_le16(p);
  for (int s = 0; s < Stages; ++s, p += 4) out->stageSize[s] = ct_le32(p);
  for (int i = 0; i < Features * Codes; ++i, p += 4) out->lut[i] = ct_le32(p);
  for (int s = 0; s < Stages; ++s, p += 4) out->threshold[s] = ct_le32(p);
}

// The first feature outside rows 1..maxRow or columns 1..maxCol, or -1.
template <int Features, class Table>
int ct_firstFeatureOutside(const Table& t, int maxRow, int maxCol) {
  for (int j = 0; j < Features; ++j)
    if (t.row[j] < 1 || t.row[j] > maxRow || t.col[j] < 1 || t.col[j] > maxCol) return j;
  return -1;
}

// Whether every cost lies in 0..65535, so that no stage sum can overflow.
template <int Features, int Codes, class Table>
bool ct_costsInRange(const Table& t) {
  for (int i = 0; i < Features * Codes; ++i)
    if (t.lut[i] < 0 || t.lut[i] > 65535) return false;
  return true;
}

// Costs high enough that the first stage rejects every window; the features
// are spread over rows 1..rows and columns 1..cols.
template <int Features, int Stages, int Codes, class Table>
void ct_fillRejectAll(Table* c, const int (&sizes)[Stages], const int (&thresholds)[Stages],
                      int rows, int cols, int32_t cost) {
  for (int j = 0; j < Features; ++j) {
    c->row[j] = static_cast<uint16_t>(1 + j % rows);
    c->col[j] = static_cast<uint16_t>(1 + (j / rows) % cols);
  }
  for (int s = 0; s < Stages; ++s) {
    c->stageSize[s] = sizes[s];
    c->threshold[s] = thresholds[s];
  }
  for (int i = 0; i < Features * Codes; ++i) c->lut[i] = cost;
}

// The built-in table, decoded on first use through `load`, which reports
// whether the compiled-in bytes were valid (into *ok) and leaves a usable
// table either way; null only when memory ran out.
template <class Table>
const Table* ct_builtinOnce(int (*load)(Table*), int* ok) {
  static const Table* builtin = [&] {
    Table* c = new (std::nothrow) Table;
    if (!c) return static_cast<const Table*>(nullptr);
    *ok = load(c);
    return static_cast<const Table*>(c);
  }();
  return builtin;
}

#endif  // LYNFACE_DETECT_FEATURE_CT_TABLE_H

// Closed-eye classifier internals: the decoded table, its choice, the patch
// sampler the public calls share, the wink rule and the seven-frame vote of
// the application layer.
#ifndef LYNFACE_ANALYSIS_BD_BLINK_H
#define LYNFACE_ANALYSIS_BD_BLINK_H

#include <cstddef>
#include <cstdint>

#include "lynface/analysis.h"

constexpr int kBdPatchW = 13;
constexpr int kBdPatchH = 9;
constexpr int kBdFeatures = 50;
constexpr int kBdCodes = 511;

// Table layout (little-endian): 50 feature rows (uint16, 1..7), 50 feature
// columns (uint16, 1..11), 50 x 511 int32 scores indexed by the clockwise
// census code. One stage, no threshold (g_BDThreshold is fixed outside).
struct bd_ClosedEyeTable {
  uint16_t row[kBdFeatures];
  uint16_t col[kBdFeatures];
  int32_t lut[kBdFeatures * kBdCodes];
};
constexpr size_t kBdTableBytes = 2 * 2 * kBdFeatures + 4 * kBdFeatures * kBdCodes;
static_assert(sizeof(bd_ClosedEyeTable) == kBdTableBytes, "packed table layout");

// Decodes a table file image. 1, or 0 when the size is not exactly the table
// size or a feature lies outside rows 1..7 / columns 1..11 (out then
// unspecified).
int bd_tableFromBytes(const unsigned char* bytes, size_t size, bd_ClosedEyeTable* out);
// The table bed_detection uses: the one installed by bd_setTable, else the
// compiled-in one (decoded once); without a usable compiled-in table, one
// that scores every patch 0 (open).
const bd_ClosedEyeTable* bd_getTable();
// Installs a table (borrowed; null restores the compiled-in one).
void bd_setTable(const bd_ClosedEyeTable* t);

// Score of a 13 x 9 patch under a table (census codes of the zero-border
// transform looked up at the 50 positions).
int bd_score(const bd_ClosedEyeTable* t, const unsigned char* patch);

// affine_trans_left_eye_blink on the plane mirrored left to right, without
// making the mirrored copy: equal to FlipX followed by the plain sampler.
void bd_samplePatchMirrored(const unsigned char* plane, unsigned char* out, int width,
                            int height, int x1, int y1, int x2, int y2);

// The wink decision from the two scores (left, right).
int bd_winkFromScores(int cl, int cr);

// The seven-frame vote on an int[8] result buffer: raw enters element 1
// (older entries move up, element 7 drops out) and element 0 becomes 3 when
// 3 occurs at least 4 times among elements 1..7, else 2, else 1 on the same
// rule, else 0 (negative entries are not counted). Returns element 0.
int bd_voteSeven(int* results, int raw);

// Compiled-in table image (tables/bd_closed_eye.bin, generated source).
extern "C" const unsigned char g_bd_closedEyeData[];
extern "C" const unsigned int g_bd_closedEyeSize;

#endif

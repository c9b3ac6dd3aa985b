// Overlap voting shared by the eye, mouth and mouth-corner detectors: a
// candidate table of fixed capacity with a hit log, filled window by window.
#ifndef LYNFACE_DETECT_FEATURE_CT_VOTE_H
#define LYNFACE_DETECT_FEATURE_CT_VOTE_H

#include <cstdint>

#include "lynface/engine.h"

namespace ct_vote {

// One side's candidate table and hit log, addressed through references so
// that the detectors' process-wide variables are the storage.
struct Side {
  int capacity;
  SMyRect2* rect;
  int32_t* votes;
  int32_t* valid;
  int32_t* conf;
  int32_t& count;
  uint16_t*& hl;
  uint16_t*& ht;
  uint16_t*& hr;
  uint16_t*& hb;
  uint8_t*& cls;
  uint16_t*& hc;
  int32_t& total;
  int32_t& limit;
};

// Count, votes and flags cleared.
void ClearTable(const Side& s);
// Log allocated with 200 entries / freed (count and capacity 0).
void ResetLog(const Side& s);
void FreeLog(const Side& s);
// Overlap test: each rectangle shrunk by its own width / 8 on all sides;
// touching counts.
int Overlap(SMyRect2 a, SMyRect2 b);
// Enrols the hit (x, y, width, height) with its cost.
void Enroll(const Side& s, int x, int y, int width, int height, int cost);
// Most-voted valid candidate; on equal votes the lower cost, the earlier on a
// full tie (the eye searches).
int WinnerByVotes(const Side& s);
// Lowest-cost valid candidate (candidate 0 first; only strictly lower costs
// replace it).
int WinnerByCost(const Side& s);
// Hits of candidate k: their number and the integer mean of their costs.
void HitStats(const Side& s, uint8_t k, uint32_t* n, uint32_t* mean);
// Rounded mean of the hits of candidate k with cost <= limit (strict: <
// limit). Returns the number of hits averaged (out untouched when 0).
uint32_t MeanBox(const Side& s, uint8_t k, uint32_t limit, bool strict, SMyRect2* out);

}  // namespace ct_vote

#endif

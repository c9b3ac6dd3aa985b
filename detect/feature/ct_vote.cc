/*
 * Groups the accepted windows of a search into a small table of candidates, each with a box, its
 * lowest cost and a vote count, and logs the single hits beside it. Enroll adds a window to the
 * first candidate it overlaps or opens a new one, then merges candidates that overlap. Log entries
 * carry their candidate's index, so HitStats and MeanBox can later summarise the hits behind one
 * candidate. ClearTable and ResetLog come before the first Enroll of a search, FreeLog after the
 * last use of the log.
 */
#include "detect/feature/ct_vote.h"

#include <cstdlib>
#include <cstring>

namespace ct_vote {

namespace {

constexpr int kHitLogStart = 200;
constexpr int kHitLogGrow = 100;

// On failure realloc leaves the old block alive and p unchanged, so the log stays readable.
template <typename T>
bool GrowArray(T*& p, int32_t n) {
  T* q = static_cast<T*>(std::realloc(p, sizeof(T) * static_cast<size_t>(n)));
  if (!q) return false;
  p = q;
  return true;
}

// Logs a hit; a log that cannot grow drops the hit (its vote still counts).
void LogHit(const Side& s, const SMyRect2& r, int index, int cost) {
  if (s.total >= s.limit) {
    int32_t n = s.limit + kHitLogGrow;
    // Each array is grown even after a failure. The limit moves, say from 200 to 300, only when
    // all six succeeded; otherwise the next hit tries again.
    bool ok = GrowArray(s.hl, n);
    ok = GrowArray(s.ht, n) && ok;
    ok = GrowArray(s.hr, n) && ok;
    ok = GrowArray(s.hb, n) && ok;
    ok = GrowArray(s.cls, n) && ok;
    ok = GrowArray(s.hc, n) && ok;
    if (!ok) return;
    s.limit = n;
  }
  // ResetLog sets the limit even if an allocation failed, so null arrays have to be caught here.
  if (!s.hl || !s.ht || !s.hr || !s.hb || !s.cls || !s.hc) return;
  int32_t t = s.total++;
  // The log narrows its values: coordinates and cost must fit in 16 bits, the candidate index in
  // 8.
  s.hl[t] = static_cast<uint16_t>(r.left);
  s.ht[t] = static_cast<uint16_t>(r.top);
  s.hr[t] = static_cast<uint16_t>(r.right);
  s.hb[t] = static_cast<uint16_t>(r.bottom);
  s.cls[t] = static_cast<uint8_t>(index);
  s.hc[t] = static_cast<uint16_t>(cost);
}

// The costlier of two overlapping valid candidates joins the cheaper (k joins
// j on a tie); the k loop keeps using j after j was merged away in the pass.
void MergePass(const Side& s) {
  for (int j = 0; j < s.count; ++j) {
    if (!s.valid[j]) continue;
    for (int k = j + 1; k < s.count; ++k) {
      if (!s.valid[k]) continue;
      if (!Overlap(s.rect[j], s.rect[k])) continue;
      int from = k, to = j;
      if (s.conf[j] > s.conf[k]) { from = j; to = k; }
      s.votes[to] += s.votes[from];
      // A merged candidate keeps its slot and count does not shrink, so the indices stored in the
      // log remain stable.
      s.valid[from] = 0;
      // Moves the logged hits to the surviving index, where HitStats and MeanBox will look for
      // them.
      for (int32_t t = 0; t < s.total; ++t)
        if (s.cls[t] == from) s.cls[t] = static_cast<uint8_t>(to);
    }
  }
}

}  // namespace

void ClearTable(const Side& s) {
  s.count = 0;
  std::memset(s.votes, 0, sizeof(int32_t) * s.capacity);
  std::memset(s.valid, 0, sizeof(int32_t) * s.capacity);
}

// Nulling the pointers makes a second call do nothing, and lets a later LogHit start a new log
// through realloc.
void FreeLog(const Side& s) {
  std::free(s.hl); std::free(s.ht); std::free(s.hr); std::free(s.hb);
  std::free(s.cls); std::free(s.hc);
  s.hl = s.ht = s.hr = s.hb = nullptr;
  s.cls = nullptr;
  s.hc = nullptr;
  s.total = 0;
  s.limit = 0;
}

// The six pointers must be null or heap blocks on entry, since FreeLog releases them first.
void ResetLog(const Side& s) {
  FreeLog(s);
  s.hl = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHitLogStart));
  s.ht = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHitLogStart));
  s.hr = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHitLogStart));
  s.hb = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHitLogStart));
  s.cls = static_cast<uint8_t*>(std::malloc(kHitLogStart));
  s.hc = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kHitLogStart));
  s.limit = kHitLogStart;
}

// Each box is inset on all four sides by an eighth of its width. Spans 0..80 and 60..140 shrink to
// 10..70 and 70..130, which touch and count as overlapping; starting at 61 they would not.
int Overlap(SMyRect2 a, SMyRect2 b) {
  int da = (a.right - a.left) >> 3, db = (b.right - b.left) >> 3;
  int al = a.left + da, ar = a.right - da, at = a.top + da, ab = a.bottom - da;
  int bl = b.left + db, br = b.right - db, bt = b.top + db, bb = b.bottom - db;
  int l = al > bl ? al : bl, r = ar < br ? ar : br;
  int t = at > bt ? at : bt, btm = ab < bb ? ab : bb;
  return (l <= r && t <= btm) ? 1 : 0;
}

void Enroll(const Side& s, int x, int y, int width, int height, int cost) {
  SMyRect2 r = {x, y, x + width, y + height};
  int hit = -1;
  for (int i = 0; i < s.count; ++i)
    if (s.valid[i] && Overlap(s.rect[i], r)) { hit = i; break; }
  if (hit >= 0) {
    s.votes[hit] += 1;
    LogHit(s, r, hit, cost);
    // Only a strictly cheaper hit moves the box. The moved box may now reach another candidate,
    // hence the merge pass below.
    if (cost < s.conf[hit]) {
      s.rect[hit] = r;
      s.conf[hit] = cost;
    }
    if (s.count >= s.capacity) return;
  } else {
    if (s.count >= s.capacity) return;  // table full: the hit is dropped
    int i = s.count++;
    s.rect[i] = r;
    s.votes[i] = 1;
    s.valid[i] = 1;
    s.conf[i] = cost;
    LogHit(s, r, i, cost);
  }
  MergePass(s);
}

// Equal costs keep the lower index. An empty table also gives 0, so the caller has to check count.
int WinnerByCost(const Side& s) {
  int w = 0;
  for (int i = 1; i < s.count; ++i)
    if (s.valid[i] && s.conf[i] < s.conf[w]) w = i;
  return w;
}

int WinnerByVotes(const Side& s) {
  int w = 0;
  for (int i = 1; i < s.count; ++i) {
    if (!s.valid[i]) continue;
    // With 5 votes each and costs of 900 and 700, the second candidate wins.
    if (s.votes[i] > s.votes[w] || (s.votes[i] == s.votes[w] && s.conf[i] < s.conf[w])) w = i;
  }
  return w;
}

// Counts logged hits, which can be fewer than the votes if the log could not grow. The mean is
// truncated: costs 10 and 11 give 10.
void HitStats(const Side& s, uint8_t k, uint32_t* n, uint32_t* mean) {
  uint32_t c = 0, sum = 0;
  for (int32_t t = 0; t < s.total; ++t)
    if (s.cls[t] == k) { ++c; sum += s.hc[t]; }
  *n = c;
  *mean = c ? sum / c : 0;
}

// A hit costing exactly limit counts only when strict is false. Averages round half up (lefts 10
// and 11 give 11), and with no matching hit out is left untouched.
uint32_t MeanBox(const Side& s, uint8_t k, uint32_t limit, bool strict, SMyRect2* out) {
  uint32_t m = 0;
  double sl = 0, st = 0, sr = 0, sb = 0;
  for (int32_t t = 0; t < s.total; ++t) {
    if (s.cls[t] != k) continue;
    if (strict ? s.hc[t] >= limit : s.hc[t] > limit) continue;
    ++m;
    sl += s.hl[t]; st += s.ht[t]; sr += s.hr[t]; sb += s.hb[t];
  }
  if (m == 0) return 0;
  out->left = static_cast<int>(0.5 + sl / m);
  out->top = static_cast<int>(0.5 + st / m);
  out->right = static_cast<int>(0.5 + sr / m);
  out->bottom = static_cast<int>(0.5 + sb / m);
  return m;
}

}  // namespace ct_vote

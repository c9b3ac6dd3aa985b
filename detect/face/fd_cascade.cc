// Face cascade storage, table parsing and window evaluation.
#include "detect/face/fd_cascade.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/api_lock.h"
#include "engine/log.h"
#include "lynface/detection.h"

// Checks and unpacks the bytes of a face table, keeps track of the cascade in force and scores
// windows of census codes with it. The compiled-in table is parsed once, on first request, and
// fd_cascade returns the installed cascade if there is one, else that one. For a scan,
// fd_feature_offsets turns feature positions into offsets for a row stride; the evaluators add
// these to a window's top-left code and sum one cost per feature, stage by stage, until a sum
// exceeds its threshold.
uint16_t g_FaceMeanMCT[FD_WIN_W * FD_WIN_H];
uint16_t g_FaceMeanMCT_[FD_WIN_W * FD_WIN_H];

namespace {

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters; FF FF FF FF gives -1.
int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

void WriteI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = u & 255;
  p[1] = (u >> 8) & 255;
  p[2] = (u >> 16) & 255;
  p[3] = u >> 24;
}

FdCascade g_builtin;
// Set by LoadBuiltin, so it means something only after fd_cascade_builtin has run.
int g_builtin_ok = 0;
const FdCascade* g_active = nullptr;
std::once_flag g_builtin_once;

// When the table is rejected, fd_cascade_load leaves g_builtin.mean zeroed, and the copies made
// here are zero too.
void LoadBuiltin() {
  g_builtin_ok = fd_cascade_load(g_fd_face_cascade_data, g_fd_face_cascade_size, "built-in",
                                 &g_builtin);
  std::memcpy(g_FaceMeanMCT, g_builtin.mean, sizeof(g_FaceMeanMCT));
  std::memcpy(g_FaceMeanMCT_, g_builtin.mean, sizeof(g_FaceMeanMCT_));
}

}  // namespace

int fd_cascade_parse(const uint8_t* data, size_t size, FdCascade* out, char* why,
                     size_t why_size) {
  if (!data) return lf_fail_reason(why, why_size, "no data");
  // One exact comparison covers every later read at an FD_FILE_ offset.
  if (size != FD_FILE_SIZE)
    return lf_fail_reason(why, why_size, "%zu bytes, expected %zu", size,
                          static_cast<size_t>(FD_FILE_SIZE));
  long long total = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) {
    int32_t n = ReadI32(data + FD_FILE_STAGES + 4 * s);
    if (n < 0 || n > FD_NFEATURE)
      return lf_fail_reason(why, why_size, "stage %d has %d features (0..%d allowed)", s, n,
                            FD_NFEATURE);
    total += n;
  }
  // Stages take their features from one running index, so the sum matters as well as each count:
  // 400 + 300 passes the check per stage but would run past table 683.
  if (total > FD_NFEATURE)
    return lf_fail_reason(why, why_size, "the stages have %lld features in all, more than %d",
                          total, FD_NFEATURE);
  for (int k = 0; k < FD_NFEATURE; ++k) {
    // Features that no stage uses are checked too, because fd_feature_offsets computes an offset
    // for all 684.
    if (data[FD_FILE_ROWS + k] >= FD_WIN_H || data[FD_FILE_COLS + k] >= FD_WIN_W)
      return lf_fail_reason(why, why_size,
                            "feature %d at row %d, column %d lies outside the %d x %d window", k,
                            data[FD_FILE_ROWS + k], data[FD_FILE_COLS + k], FD_WIN_W, FD_WIN_H);
  }
  // The partial scanner looks the mean-face codes up in the cost tables, so
  // each must be a census code (0..510) like the ones it stands in for.
  for (int i = 0; i < FD_WIN_W * FD_WIN_H; ++i) {
    const uint8_t* p = data + FD_FILE_MEAN + 2 * i;
    if ((p[0] | p[1] << 8) >= FD_NCODE)
      return lf_fail_reason(why, why_size,
                            "mean-face code %d at window position %d is no census code (0..%d)",
                            p[0] | p[1] << 8, i, FD_NCODE - 1);
  }
  // Writing starts only after the last check, which is what keeps out untouched on failure.
  for (int s = 0; s < FD_NSTAGE; ++s) {
    out->stage_size[s] = ReadI32(data + FD_FILE_STAGES + 4 * s);
    out->threshold[s] = ReadI32(data + FD_FILE_THRESHOLDS + 4 * s);
  }
  std::memcpy(out->row, data + FD_FILE_ROWS, FD_NFEATURE);
  std::memcpy(out->col, data + FD_FILE_COLS, FD_NFEATURE);
  for (int k = 0; k < FD_NFEATURE; ++k) {
    std::memcpy(out->cost[k], data + FD_FILE_COSTS + size_t(k) * FD_NCODE, FD_NCODE);
    // The file holds 511 costs per feature; fd_cascade_serialize drops this padding entry and
    // parsing restores it.
    out->cost[k][511] = 255;
  }
  for (int i = 0; i < FD_WIN_W * FD_WIN_H; ++i) {
    const uint8_t* p = data + FD_FILE_MEAN + 2 * i;
    out->mean[i] = static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  return 1;
}

void fd_cascade_serialize(const FdCascade* c, uint8_t* out) {
  std::memcpy(out + FD_FILE_ROWS, c->row, FD_NFEATURE);
  std::memcpy(out + FD_FILE_COLS, c->col, FD_NFEATURE);
  for (int s = 0; s < FD_NSTAGE; ++s) {
    WriteI32(out + FD_FILE_STAGES + 4 * s, c->stage_size[s]);
    WriteI32(out + FD_FILE_THRESHOLDS + 4 * s, c->threshold[s]);
  }
  for (int k = 0; k < FD_NFEATURE; ++k)
    std::memcpy(out + FD_FILE_COSTS + size_t(k) * FD_NCODE, c->cost[k], FD_NCODE);
  for (int i = 0; i < FD_WIN_W * FD_WIN_H; ++i) {
    out[FD_FILE_MEAN + 2 * i] = c->mean[i] & 255;
    out[FD_FILE_MEAN + 2 * i + 1] = c->mean[i] >> 8;
  }
}

int fd_cascade_load(const uint8_t* data, size_t size, const char* what, FdCascade* out) {
  char why[160] = "";
  if (fd_cascade_parse(data, size, out, why, sizeof why)) return 1;
  LOGE("fd_cascade : %s face table is invalid: %s", what, why);
  // Reject everything: one feature whose every cost exceeds a threshold of -1.
  std::memset(out, 0, sizeof(*out));
  // All costs are 0 after the memset, so the first stage sums to 0, and 0 > -1 rejects.
  out->stage_size[0] = 1;
  out->threshold[0] = -1;
  return 0;
}

int fd_cascade_builtin_ok() {
  fd_cascade_builtin();
  return g_builtin_ok;
}

const FdCascade* fd_cascade_builtin() {
  // Threads that arrive during the first load wait here until the table is complete.
  std::call_once(g_builtin_once, LoadBuiltin);
  return &g_builtin;
}

const FdCascade* fd_cascade() { return g_active ? g_active : fd_cascade_builtin(); }

void fd_cascade_use(const FdCascade* c) {
  LYNFACE_API_LOCK();
  fd_cascade_builtin();  // keeps g_FaceMeanMCT filled in every case
  g_active = c;
}

int fd_cascade_features(const FdCascade* c) {
  int n = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) n += c->stage_size[s];
  return n;
}

void fd_feature_offsets(const FdCascade* c, int stride, int* off) {
  // Row 2, column 5 at stride 22 gives offset 49.
  for (int k = 0; k < FD_NFEATURE; ++k) off[k] = c->row[k] * stride + c->col[k];
}

int fd_eval_window_C(const FdCascade* c, const uint16_t* base, const int* off, int* score) {
  int k = 0;
  int sum = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) {
    sum = 0;
    const int end = k + c->stage_size[s];
    // k runs on across the stages while sum restarts in each. Even 684 costs of 255 add up to only
    // 174420, far within an int.
    for (; k < end; ++k) sum += c->cost[k][base[off[k]]];
    // A sum equal to the threshold passes. A stage without features sums to 0 and so passes unless
    // its threshold is negative.
    if (sum > c->threshold[s]) {
      *score = sum;
      return s;
    }
  }
  *score = sum;
  return FD_NSTAGE;
}

void fd_eval_window_pair(const FdCascade* c, const uint16_t* base, const int* off,
                         int stages[2], int score[2]) {
  int k = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) {
    const int end = k + c->stage_size[s];
    int s0 = 0, s1 = 0;
    // Both windows read the same feature offsets one code apart, so the two
    // lookups of one feature share the address computation.
    for (; k < end; ++k) {
      const uint16_t* p = base + off[k];
      const uint8_t* t = c->cost[k];
      s0 += t[p[0]];
      s1 += t[p[1]];
    }
    const bool r0 = s0 > c->threshold[s], r1 = s1 > c->threshold[s];
    if (r0 || r1) {
      // Finish the survivor alone from the next stage on.
      int left_stage = 0, left_score = 0;
      if (r0 && r1) {
        stages[0] = s, score[0] = s0;
        stages[1] = s, score[1] = s1;
        return;
      }
      // If window 0 fails stage 1 and window 1 passes it, stages[0] becomes 1 with s0, and window
      // 1 goes on at stage 2 from the current k, reading one code to the right.
      const int survivor = r0 ? 1 : 0;
      stages[1 - survivor] = s;
      score[1 - survivor] = r0 ? s0 : s1;
      int sum = r0 ? s1 : s0;
      // When the split comes in the last stage the loop below does not run, and these starting
      // values are already the survivor's result.
      left_stage = FD_NSTAGE;
      for (int s2 = s + 1; s2 < FD_NSTAGE; ++s2) {
        sum = 0;
        const int end2 = k + c->stage_size[s2];
        for (; k < end2; ++k) sum += c->cost[k][base[off[k] + survivor]];
        if (sum > c->threshold[s2]) {
          left_stage = s2;
          break;
        }
      }
      left_score = sum;
      stages[survivor] = left_stage;
      score[survivor] = left_score;
      return;
    }
    if (s == FD_NSTAGE - 1) {
      stages[0] = stages[1] = FD_NSTAGE;
      score[0] = s0;
      score[1] = s1;
    }
  }
}

// Scores a packed window of 528 codes in row order. Null or a rejection in the first stage gives
// 0; otherwise the result is the sum of the last stage evaluated, whether that stage failed or
// passed.
extern "C" int fd_clip(const unsigned short* codes) {
  if (!codes) return 0;
  const FdCascade* c = fd_cascade();
  int off[FD_NFEATURE];
  fd_feature_offsets(c, FD_WIN_W, off);
  int k = 0;
  int sum = 0;
  for (int s = 0; s < FD_NSTAGE; ++s) {
    sum = 0;
    const int end = k + c->stage_size[s];
    // The mask keeps any 16-bit value inside the 512 entries of its own table.
    for (; k < end; ++k) sum += c->cost[k][codes[off[k]] & 511];
    if (sum > c->threshold[s]) return s == 0 ? 0 : sum;
  }
  return sum;
}

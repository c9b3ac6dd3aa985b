// The face cascade: a 22 x 24 window of face census codes (raster bit order),
// 684 features in four stages, one 511-entry cost table per feature. A stage
// sums the costs of its features and rejects the window when the sum exceeds
// the stage threshold; lower sums are more face-like.
//
// The built-in cascade is compiled in from tables/fd_face_cascade.bin. Tests
// and the training tools may install another cascade of the same shape
// (fd_cascade_use) and call the window evaluation directly.
#ifndef LYNFACE_DETECT_FACE_FD_CASCADE_H
#define LYNFACE_DETECT_FACE_FD_CASCADE_H

#include <cstddef>
#include <cstdint>

constexpr int FD_WIN_W = 22;
constexpr int FD_WIN_H = 24;
constexpr int FD_NFEATURE = 684;
constexpr int FD_NSTAGE = 4;
constexpr int FD_NCODE = 511;  // codes 0..510; 511 cannot occur

// Byte layout of the table file (little-endian): feature rows, feature
// columns, int32 stage sizes, cost tables, int32 thresholds, uint16 mean-face
// codes.
constexpr size_t FD_FILE_ROWS = 0;
constexpr size_t FD_FILE_COLS = FD_FILE_ROWS + FD_NFEATURE;
constexpr size_t FD_FILE_STAGES = FD_FILE_COLS + FD_NFEATURE;
constexpr size_t FD_FILE_COSTS = FD_FILE_STAGES + 4 * FD_NSTAGE;
constexpr size_t FD_FILE_THRESHOLDS = FD_FILE_COSTS + size_t(FD_NFEATURE) * FD_NCODE;
constexpr size_t FD_FILE_MEAN = FD_FILE_THRESHOLDS + 4 * FD_NSTAGE;
constexpr size_t FD_FILE_SIZE = FD_FILE_MEAN + 2 * FD_WIN_W * FD_WIN_H;  // 351980

struct FdCascade {
  int stage_size[FD_NSTAGE];   // features per stage, in table order
  int threshold[FD_NSTAGE];    // a stage passes when its sum <= threshold
  uint8_t row[FD_NFEATURE];    // feature window row y (0..23)
  uint8_t col[FD_NFEATURE];    // feature window column x (0..21)
  // Costs; entry 511 pads each table to 512 so that any 9-bit code stays
  // inside its own table.
  uint8_t cost[FD_NFEATURE][512];
  // "Mean-face" codes, row-major window: what the partial scanner reads in
  // place of the codes beyond the picture edge (the trainer chooses them;
  // see docs/training.md).
  uint16_t mean[FD_WIN_W * FD_WIN_H];
};

// Parses a table file image. Checks the size, the stage sizes (non-negative,
// at most 684 in total), that every feature lies inside the window and that
// every mean-face code is a census code (0..510).
// Returns 1 on success, 0 (out untouched) otherwise; on failure why (when
// not null, why_size bytes) receives the check that failed, for example
// "stage 2 has -5 features (0..684 allowed)".
int fd_cascade_parse(const uint8_t* data, size_t size, FdCascade* out, char* why = nullptr,
                     size_t why_size = 0);
// Parses a table as the built-in one is loaded: on failure logs
// "fd_cascade : <what> face table is invalid: <check>", installs a cascade
// that rejects every window in out and returns 0; 1 when the table is good.
int fd_cascade_load(const uint8_t* data, size_t size, const char* what, FdCascade* out);
// Whether the built-in table passed its checks (loads it on first use).
int fd_cascade_builtin_ok();
// Writes a cascade in the file layout (FD_FILE_SIZE bytes).
void fd_cascade_serialize(const FdCascade* c, uint8_t* out);

// The cascade the scanners use: the one installed with fd_cascade_use, else
// the built-in one. Never null (a built-in table that fails to parse gives a
// cascade that rejects every window, an error line in the log naming the
// failed check, and fd_cascade_builtin_ok() == 0).
const FdCascade* fd_cascade();
// Installs c (kept by pointer; the caller keeps it alive) or, with null,
// returns to the built-in cascade. Not to be called during a search.
void fd_cascade_use(const FdCascade* c);
// The built-in cascade, whatever is installed.
const FdCascade* fd_cascade_builtin();

// Number of features in use (sum of the stage sizes).
int fd_cascade_features(const FdCascade* c);

// Feature offsets for an MCT image of row stride `stride`:
// off[k] = row[k] * stride + col[k].
void fd_feature_offsets(const FdCascade* c, int stride, int* off);

// Plain evaluation of the window whose top-left code is `base`. Returns the
// number of stages passed (4 = accepted); *score receives the sum of the last
// stage evaluated (the failing one, or the last stage when accepted).
int fd_eval_window_C(const FdCascade* c, const uint16_t* base, const int* off, int* score);

// Two horizontally adjacent windows (base and base + 1) evaluated together,
// stage by stage; gives exactly what fd_eval_window_C gives for each.
void fd_eval_window_pair(const FdCascade* c, const uint16_t* base, const int* off,
                         int stages[2], int score[2]);

// Mean-face codes of the built-in cascade (the partial scanner reads the
// installed cascade's copy); g_FaceMeanMCT_ is a second copy nothing reads.
extern uint16_t g_FaceMeanMCT[FD_WIN_W * FD_WIN_H];
extern uint16_t g_FaceMeanMCT_[FD_WIN_W * FD_WIN_H];

// The compiled-in table file (generated translation unit).
extern "C" const unsigned char g_fd_face_cascade_data[];
extern "C" const unsigned int g_fd_face_cascade_size;

#endif

// Face cascade table parser: arbitrary bytes as a table file, and the same
// bytes laid over the checked parts of a valid table (feature positions,
// stage sizes, then thresholds and mean-face codes), so that the content
// checks are reached too. A table that parses must evaluate any window, and
// scan a small level with the partial scanner, without leaving its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "detect/face/fd_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FdCascade parsed;
  fd_cascade_parse(data, size, &parsed);

  std::vector<uint8_t> file(g_fd_face_cascade_data, g_fd_face_cascade_data + g_fd_face_cascade_size);
  if (file.size() != FD_FILE_SIZE) return 0;
  const size_t head = FD_FILE_COSTS;  // rows, columns, stage sizes
  std::memcpy(file.data(), data, size < head ? size : head);
  if (size > head) {
    // Then the thresholds and the mean-face codes, which follow each other.
    const size_t rest = size - head;
    const size_t tail = FD_FILE_SIZE - FD_FILE_THRESHOLDS;
    std::memcpy(file.data() + FD_FILE_THRESHOLDS, data + head, rest < tail ? rest : tail);
  }
  if (fd_cascade_parse(file.data(), file.size(), &parsed)) {
    uint16_t window[FD_WIN_W * FD_WIN_H];
    for (int i = 0; i < FD_WIN_W * FD_WIN_H; ++i)
      window[i] = static_cast<uint16_t>(size ? data[i % size] * 2 : 0);
    int off[FD_NFEATURE], score = 0;
    fd_feature_offsets(&parsed, FD_WIN_W, off);
    fd_eval_window_C(&parsed, window, off, &score);
    int st[2], sc[2];
    // The pair reads one code further along each row; a 23-wide stride keeps
    // it inside the buffer.
    std::vector<uint16_t> w23(23 * FD_WIN_H, 0);
    fd_feature_offsets(&parsed, 23, off);
    fd_eval_window_pair(&parsed, w23.data(), off, st, sc);
    // The partial scanner reads the mean-face codes and both edge strips on
    // every family of windows of a small level.
    const int w = 26, h = 27;
    std::vector<uint16_t> mct(w * h), strip(FD_WIN_W * h);
    for (size_t i = 0; i < mct.size(); ++i) mct[i] = uint16_t(size ? data[i % size] * 2 : 0);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = uint16_t(size ? data[(i * 7) % size] : 0);
    fd_cascade_use(&parsed);
    fd_reset_thread_slices(0);
    fd_scan_frontal_partial(1, w, h, w, h, mct.data(), strip.data(), strip.data(), 0, 0);
    fd_cascade_use(nullptr);
  }
  return 0;
}

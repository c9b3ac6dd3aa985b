// Shared by the bitmap-loader fuzzers: the loaders take a path, so every
// input goes through one temporary file per process.
//
// Half of the inputs are used as they are; the other half get a plausible
// header built from their first bytes (small width and height, bit count,
// compression, pixel offset) so that the row loop is reached quickly
// without a seed corpus of pictures.
#ifndef LYNFACE_FUZZ_BMP_FUZZ_FILE_H
#define LYNFACE_FUZZ_BMP_FUZZ_FILE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bmpfuzz {

inline const std::string& Path() {
  static const std::string path = [] {
    std::string p = "/tmp/lynface_fuzz_bmp_" + std::to_string(getpid()) + ".bmp";
    std::atexit([] { std::remove(Path().c_str()); });
    return p;
  }();
  return path;
}

inline void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the file for this input; false when it cannot be written.
inline bool WriteInput(const uint8_t* data, size_t size, int defaultBits) {
  std::vector<uint8_t> file;
  if (size >= 8 && (data[0] & 1)) {
    // Synthesised header: width and height -8..119, bits and compression
    // mostly sane, offset near the end of the headers, pixels from the rest.
    const int width = static_cast<int>(data[1] & 0x7F) - 8;
    const int height = static_cast<int>(data[2] & 0x7F) - 8;
    const uint8_t sel = data[3];
    const int bits = (sel & 3) == 0 ? sel : defaultBits;
    const uint32_t compression = (sel & 0x1C) == 0x1C ? 1 : 0;
    const uint32_t offset = (defaultBits == 8 ? 1078u : 54u) + (data[4] & 0x0F) -
                            ((data[4] & 0x10) ? 40u : 0u);
    file.assign(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put(file, 10, offset, 4);
    Put(file, 14, 40, 4);
    Put(file, 18, static_cast<uint32_t>(width), 4);
    Put(file, 22, static_cast<uint32_t>(height), 4);
    Put(file, 26, 1, 2);
    Put(file, 28, static_cast<uint32_t>(bits), 2);
    Put(file, 30, compression, 4);
    if (defaultBits == 8) file.resize(1078, 0x55);
    file.insert(file.end(), data + 5, data + size);
  } else {
    file.assign(data, data + size);
  }
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = file.empty() || std::fwrite(file.data(), 1, file.size(), f) == file.size();
  std::fclose(f);
  return ok;
}

// The loaders report wrongly typed files on standard output; keep the
// fuzzer's own output readable.
inline void SilenceStdout() { std::freopen("/dev/null", "w", stdout); }

}  // namespace bmpfuzz

#endif

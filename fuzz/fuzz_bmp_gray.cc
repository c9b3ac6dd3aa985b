// Fuzzes the 8-bit bitmap loader with arbitrary files.
#include <cstdint>
#include <cstdlib>

#include "fuzz/bmp_fuzz_file.h"
#include "lynface/imaging.h"

// Passes each input through a temporary file to the loader and aborts when the returned record
// contradicts itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bmpfuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!bmpfuzz::WriteInput(data, size, 8)) return 0;
  caByteImage img{0, 0, 0, nullptr};
  LoadBmpFile_gray_1(bmpfuzz::Path().c_str(), &img);
  if (img.data != nullptr) {
    if (img.width <= 0 || img.height <= 0 || img.channels != 1) std::abort();
    const size_t n = static_cast<size_t>(img.width) * img.height;
    // Volatile keeps the reads, so a memory checker can catch a buffer shorter than width *
    // height.
    volatile unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum = sum + img.data[i];
    std::free(img.data);
  } else if (img.width != 0 || img.height != 0) {
    // Without pixels, both dimensions must still be 0.
    std::abort();
  }
  return 0;
}

// Fuzzes the 24-bit bitmap loader with arbitrary files.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/bmp_fuzz_file.h"
#include "lynface/imaging.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bmpfuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!bmpfuzz::WriteInput(data, size, 24)) return 0;
  caByteImage img{0, 0, 0, nullptr};
  if (LoadBmpFile_rgb_1(bmpfuzz::Path().c_str(), &img) == 1) {
    // A success must describe exactly the buffer it returns: touch every byte.
    if (img.width <= 0 || img.height <= 0 || img.channels != 3 || img.data == nullptr) std::abort();
    const size_t n = static_cast<size_t>(img.width) * img.height * 3;
    volatile unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum = sum + img.data[i];
    std::free(img.data);
  } else if (img.data != nullptr) {
    std::abort();  // a failure hands out no pixels
  }
  return 0;
}

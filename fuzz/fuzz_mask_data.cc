// Fuzzes the mask data loader: a fixed package whose one data file is the
// input (short, long or any content), then loading, frames and drawing.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/mask_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = lffuzz::Scratch("data");
  static const std::string conf = [] {
    std::string c = dir + "/p.conf";
    if (FILE* f = std::fopen(c.c_str(), "w")) {
      std::fprintf(f,
                   "%s/m pngFileCount[3] ImageSize[16 16] LeftEye[4 6] RightEye[12 6] Mouth[8 12] "
                   "Animation[Start: AB /Repeat(2): CbD /End: a ] +f0 +f1 +f2\n"
                   "%s/m pngFileCount[3] ImageSize[16 16] LeftEye[0 6] RightEye[12 6] Mouth[8 12] "
                   "Animation[Start: C /Repeat(0): AB /End: - ] +f0 +f1 +f2\n",
                   dir.c_str(), dir.c_str());
      std::fclose(f);
    }
    return c;
  }();
  lffuzz::WriteFile(dir + "/m.yuv420sp", data, size);
  initRenderingMask(conf.c_str(), 512);
  lffuzz::Exercise();
  return 0;
}

// Fuzzes the text mask configuration reader and what it leads to: data file
// checks, loading, frame selection and drawing.
#include <cstdint>
#include <string>

#include "fuzz/mask_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = lffuzz::Scratch("conf");
  const std::string conf = dir + "/p.conf";
  lffuzz::WriteFile(conf, data, size);
  initRenderingMask(conf.c_str(), 512);
  lffuzz::Exercise();
  return 0;
}

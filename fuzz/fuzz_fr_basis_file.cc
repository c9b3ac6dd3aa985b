// Recognition basis file loader: arbitrary bytes, and files of about the
// right length (cut or extended by the input), as basis files. A file that
// loads must project responses onto all six blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recognition/fr_model.h"

namespace {

void Load(std::vector<uint8_t> bytes) {
  FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (!f) return;
  CGLParam* p = fr_cgl_alloc();
  if (p && _CGL_LoadLDABasis(f, p)) {
    std::vector<int32_t> out(FR_CGL_DIM);
    for (int i = 0; i < FR_CGL_BLOCKS * FR_CGL_RESP; ++i) p->pResp[i] = i % 4096 - 2048;
    _CGL_ProjectLDABasis(p, p->pResp, out.data());
    _CGL_MakeUnitVector(out.data(), FR_CGL_DIM);
  }
  fr_cgl_free(p);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Load(std::vector<uint8_t>(data, data + size));
  if (size >= 2) {
    // The full size plus or minus a few values, filled from the input.
    const long delta = static_cast<long>(data[0]) - 128;
    std::vector<uint8_t> file(static_cast<size_t>(FR_BASIS_FILE_SIZE + delta));
    for (size_t i = 0; i < file.size(); ++i) file[i] = data[1 + i % (size - 1)];
    Load(file);
  }
  return 0;
}

// Recognition kernel file loader: arbitrary bytes as a kernel file, and the
// same bytes laid over a valid file's leading words (count, headers, sides)
// so that the per-kernel checks are reached. A file that loads must let the
// Gabor responses run over a crop without leaving its kernels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recognition/fr_model.h"

namespace {

std::vector<uint8_t> ValidFile() {
  std::vector<uint8_t> b;
  auto put = [&](int v) {
    b.push_back(static_cast<uint8_t>(v & 255));
    b.push_back(static_cast<uint8_t>((v >> 8) & 255));
  };
  put(48);
  for (int i = 0; i < 48; ++i) {
    for (int h = 0; h < 5; ++h) put(h);
    const int s = kFrGroupSide[i / 16];
    put(s);
    put(i);
    for (int j = 0; j < s * s; ++j) put((j * 37 + i) % 2001 - 1000);
  }
  return b;
}

void Load(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
  if (!f) return;
  CGLParam* p = fr_cgl_alloc();
  if (p && _CGL_LoadGaborKernel(f, p)) {
    for (int i = 0; i < 4800; ++i) p->pMR[0][i] = static_cast<uint8_t>(i * 13);
    _CGL_MakeMRImages(p->pMR[0], p->pMR[1]);
    _CGL_ProjectGaborKerneln(p, p->pResp);
  }
  fr_cgl_free(p);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Load(data, size);
  static const std::vector<uint8_t> valid = ValidFile();
  std::vector<uint8_t> file = valid;
  // Over the count and the first kernel's header, then the whole file cut
  // at a length taken from the input.
  std::memcpy(file.data(), data, size < 16 ? size : 16);
  if (size >= 2) {
    const size_t keep = (static_cast<size_t>(data[0]) << 8 | data[1]) * 7 % (file.size() + 1);
    if (data[0] & 1) file.resize(keep);
  }
  Load(file.data(), file.size());
  return 0;
}

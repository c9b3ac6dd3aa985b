// Face-state table decoders: arbitrary bytes as a closed-eye table and as
// expression weights, and the same bytes laid over the checked parts of the
// compiled-in ones (feature positions; the sample mask), so that the content
// checks are reached too. A table that decodes must score any patch and
// evaluate any face without leaving its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/bd_blink.h"
#include "analysis/fer_nn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bd_ClosedEyeTable bt;
  static fer_Weights fw;
  static int h1[kFerHidden1 + 1], h2[kFerHidden2 + 1];
  unsigned char patch[kBdPatchW * kBdPatchH];
  for (size_t i = 0; i < sizeof patch; ++i) patch[i] = size ? data[i % size] : 0;
  std::vector<unsigned char> plane(37 * 29);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = size ? data[(i * 7) % size] : 0;

  if (bd_tableFromBytes(data, size, &bt)) bd_score(&bt, patch);
  std::vector<uint8_t> table(g_bd_closedEyeData, g_bd_closedEyeData + g_bd_closedEyeSize);
  std::memcpy(table.data(), data, size < 4 * kBdFeatures ? size : 4 * kBdFeatures);
  if (bd_tableFromBytes(table.data(), table.size(), &bt)) bd_score(&bt, patch);

  std::vector<uint8_t> w(g_fer_nnWeightsData, g_fer_nnWeightsData + g_fer_nnWeightsSize);
  const size_t maskBytes = 4 * kFerGridRows * kFerGridCols;
  std::memcpy(w.data() + w.size() - maskBytes, data, size < maskBytes ? size : maskBytes);
  for (const std::vector<uint8_t>* src : {&w}) {
    if (!fer_weightsFromBytes(src->data(), src->size(), &fw)) continue;
    unsigned char in[kFerInputs];
    int e[4];
    for (int k = 0; k < 4; ++k) e[k] = size > 4u * k + 1 ? (int8_t)data[4 * k] * 37 : 5;
    fer_sample(plane.data(), 37, 29, fw.mask, in, e[0], e[1], e[2], e[3]);
    double out[4];
    fer_forward(&fw, in, h1, h2, out);
  }
  if (fer_weightsFromBytes(data, size, &fw)) {
    unsigned char in[kFerInputs] = {0};
    double out[4];
    fer_forward(&fw, in, h1, h2, out);
  }
  return 0;
}

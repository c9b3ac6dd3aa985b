// Block histograms of uniform local binary patterns.
#include "imaging/enhance_lbp.h"

#include <cstring>

#include "lynface/imaging.h"

namespace {

// Turns a 40 x 50 plane of LBP codes into concatenated 59-bin histograms, one per 10 x 10 block,
// by copying each block out with Region and counting its codes through the bin table.
constexpr int kImgW = 40, kImgH = 50, kBlock = 10, kBins = 59;

}  // namespace

// Codes with at most two 0/1 changes around the eight neighbours, numbered in
// ascending order of code; all others share bin 58.
const unsigned char m_nFRULBPIndex[256] = {
     0,  1,  2,  3,  4, 58,  5,  6,  7, 58, 58, 58,  8, 58,  9, 10,  // 0..15
    11, 58, 58, 58, 58, 58, 58, 58, 12, 58, 58, 58, 13, 58, 14, 15,  // 16..31
    16, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58,  // 32..47
    17, 58, 58, 58, 58, 58, 58, 58, 18, 58, 58, 58, 19, 58, 20, 21,  // 48..63
    22, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58,  // 64..79
    58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58,  // 80..95
    23, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58,  // 96..111
    24, 58, 58, 58, 58, 58, 58, 58, 25, 58, 58, 58, 26, 58, 27, 28,  // 112..127
    29, 30, 58, 31, 58, 58, 58, 32, 58, 58, 58, 58, 58, 58, 58, 33,  // 128..143
    58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 34,  // 144..159
    58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58,  // 160..175
    58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 35,  // 176..191
    36, 37, 58, 38, 58, 58, 58, 39, 58, 58, 58, 58, 58, 58, 58, 40,  // 192..207
    58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 58, 41,  // 208..223
    42, 43, 58, 44, 58, 58, 58, 45, 58, 58, 58, 58, 58, 58, 58, 46,  // 224..239
    47, 48, 58, 49, 58, 58, 58, 50, 51, 52, 58, 53, 54, 55, 56, 57,  // 240..255
};

// The caller must provide 2000 bytes at lbp and room for 5 * 4 * 59 = 1180 bytes at out.
extern "C" int getULBPHistogram(const unsigned char* lbp, unsigned char* out) {
  if (!lbp || !out) return 0;
  unsigned char block[kBlock * kBlock];
  unsigned char* o = out;
  // Blocks run left to right, then down: top 10, left 20 is block 1 * 4 + 2 = 6, whose bins start
  // at 6 * 59 = 354.
  for (int top = 0; top < kImgH; top += kBlock)
    for (int left = 0; left < kImgW; left += kBlock) {
      if (!Region(lbp, kImgW, kImgH, block, left, top, left + kBlock, top + kBlock)) return 0;
      // Bins are incremented in place, so they must start at zero.
      std::memset(o, 0, kBins);
      // The bins of a block sum to 100, so a byte counter cannot wrap; blocks above 255 pixels
      // could break that.
      for (unsigned char code : block) ++o[m_nFRULBPIndex[code]];
      o += kBins;
    }
  return 1;
}

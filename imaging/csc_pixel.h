// Per-pixel YCbCr arithmetic shared by the conversion families (Q10).
//
// Forward: Y = 0.299 R + 0.587 G + 0.114 B with 306, 601, 117 (sum 1024);
// Cb and Cr carry the chroma offset 128 as 131072 = 128 * 1024. For 8-bit
// inputs the forward results stay within 0..255 without clamping.
// Two inverse sets exist: one folds the chroma offset into constants
// (ycc_to_rgb), the other subtracts 128 first (the convert family).
#ifndef LYNFACE_IMAGING_CSC_PIXEL_H
#define LYNFACE_IMAGING_CSC_PIXEL_H

namespace lynface_csc {

constexpr int kChromaOffsetQ10 = 131072;  // 128 << 10

inline int Luma(int r, int g, int b) { return (306 * r + 601 * g + 117 * b) >> 10; }
inline int ChromaB(int r, int g, int b) { return (-173 * r - 339 * g + 512 * b + kChromaOffsetQ10) >> 10; }
inline int ChromaR(int r, int g, int b) { return (512 * r - 429 * g - 83 * b + kChromaOffsetQ10) >> 10; }

inline unsigned char Clamp8(int v) {
  return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Inverse with the offset folded in: 1.402, 0.714/0.344 and 1.772 in Q10
// (1436, 731, 352, 1815), constants -179, +135, -227 from 128 times each.
inline void InverseA(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                     unsigned char* b) {
  *r = Clamp8(y - 179 + ((1436 * cr) >> 10));
  *g = Clamp8(y + 135 + ((-731 * cr - 352 * cb) >> 10));
  *b = Clamp8(y - 227 + ((1815 * cb) >> 10));
}

// Inverse on centred chroma: 1.732, 0.336, 0.698 and 1.370 in Q10
// (1773, 344, 715, 1403).
inline void InverseB(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                     unsigned char* b) {
  const int u = cb - 128, v = cr - 128;
  *b = Clamp8(y + ((1773 * u) >> 10));
  *g = Clamp8(y - ((344 * u) >> 10) - ((715 * v) >> 10));
  *r = Clamp8(y + ((1403 * v) >> 10));
}

}  // namespace lynface_csc

#endif

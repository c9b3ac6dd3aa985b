// Colour-space conversion: per-pixel YCbCr and RGB565 operations and the
// whole-image CSC_ conversions built on them. 3-byte pixels are read as
// blue, green, red (bytes 0, 1, 2).
#include <cstdint>
#include <cstring>

#include "imaging/csc_pixel.h"
#include "lynface/imaging.h"

using namespace lynface_csc;

extern "C" {

// Clamps to 0..255 so that the narrowing casts in pxCSC_rgb_to_ycc cannot wrap: 256 is stored as
// 255, not 0.
int Limit(int v) { return v < 0 ? 0 : (v >= 255 ? 255 : v); }

void pxCSC_rgb_to_ycc(int r, int g, int b, unsigned char* y, unsigned char* cb,
                      unsigned char* cr) {
  *y = static_cast<unsigned char>(Limit(Luma(r, g, b)));
  *cb = static_cast<unsigned char>(Limit(ChromaB(r, g, b)));
  *cr = static_cast<unsigned char>(Limit(ChromaR(r, g, b)));
}

// Uses InverseA, whereas the convert family uses InverseB. Keep the two apart, or the output of
// one family changes.
void pxCSC_ycc_to_rgb(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                      unsigned char* b) {
  InverseA(y, cb, cr, r, g, b);
}

// Red goes to bits 11-15, green to 5-10, blue to 0-4. The fields do not overlap, so adding works
// like OR: 255, 128, 64 gives 0xF800 + 0x400 + 8 = 0xFC08. b must be within 0..255, as it is
// shifted without a mask and would spill into green.
void pxCSC_rgb24_to_rgb16(int r, int g, int b, unsigned short* out) {
  *out = static_cast<unsigned short>(((r & 0xF8) << 8) + ((g & 0xFC) << 3) + (b >> 3));
}

// 0xFC08 unpacks to 248, 128, 64. The blue mask also lets three green bits through, but the shift
// moves them above bit 7 and the cast drops them. White comes back as 248, 252, 248.
void pxCSC_rgb16_to_rgb24(unsigned short v, unsigned char* r, unsigned char* g,
                          unsigned char* b) {
  *r = static_cast<unsigned char>((v & 0xF800) >> 8);
  *g = static_cast<unsigned char>((v & 0x7E0) >> 3);
  *b = static_cast<unsigned char>((v & 0xFF) << 3);  // low bits only, no replication
}

// Works in both directions: mode 1 reads argb and fills bgr, and any other value reads bgr and
// fills argb. Alpha is dropped one way and set to 255 the other, so a round trip loses it.
void CSC_ARGB_to_BGR24(unsigned int* argb, int width, int height, int mode, unsigned char* bgr) {
  if (argb == nullptr || bgr == nullptr || width <= 0 || height <= 0) return;
  const int64_t n = static_cast<int64_t>(width) * height;
  if (mode == 1) {
    for (int64_t i = 0; i < n; ++i) {
      uint32_t w;
      std::memcpy(&w, argb + i, 4);
      bgr[3 * i] = static_cast<unsigned char>(w);
      bgr[3 * i + 1] = static_cast<unsigned char>(w >> 8);
      bgr[3 * i + 2] = static_cast<unsigned char>(w >> 16);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      // The four bytes occupy separate bits, so the sums cannot carry: B = 1, G = 2, R = 3 gives
      // 0xFF030201.
      const uint32_t w = 0xFF000000u + (static_cast<uint32_t>(bgr[3 * i + 2]) << 16) +
                         (static_cast<uint32_t>(bgr[3 * i + 1]) << 8) + bgr[3 * i];
      std::memcpy(argb + i, &w, 4);
    }
  }
}

// Handles pixels one by one without blocks, so odd sizes are converted in full. ConvertRGBtoY
// relies on the checks made here.
void CSC_BGR24_to_Y(const unsigned char* bgr, int width, int height, unsigned char* y) {
  if (bgr == nullptr || y == nullptr || width <= 0 || height <= 0) return;
  const int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i, bgr += 3)
    y[i] = static_cast<unsigned char>(Luma(bgr[2], bgr[1], bgr[0]));
}

void CSC_BGR24_to_RGB24(const unsigned char* bgr, int width, int height, unsigned char* rgb) {
  if (bgr == nullptr || rgb == nullptr || width <= 0 || height <= 0) return;
  const int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) {
    // The three bytes are read before any is written, which lets rgb and bgr be the same buffer.
    const unsigned char b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
    rgb[3 * i] = r;
    rgb[3 * i + 1] = g;
    rgb[3 * i + 2] = b;
  }
}

// Packs the same bits as pxCSC_rgb24_to_rgb16 but inline; a change to one has to be made in the
// other.
void CSC_BGR24_to_RGB16(const unsigned char* bgr, int width, int height, unsigned short* out16) {
  if (bgr == nullptr || out16 == nullptr || width <= 0 || height <= 0) return;
  const int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i, bgr += 3)
    out16[i] = static_cast<unsigned short>((bgr[0] >> 3) + ((bgr[1] & 0xFC) << 3) +
                                           ((bgr[2] & 0xF8) << 8));
}

// Chroma is the mean of the 2x2 block, unlike convertRGBtoYUV420SP, which samples one pixel. The
// byte layout is the same, so either family's reader accepts the result.
void CSC_BGR24_to_YUV420SP(const unsigned char* bgr, int width, int height, unsigned char* yuv,
                           int flag) {
  if (bgr == nullptr || yuv == nullptr || width <= 0 || height <= 0) return;
  const int64_t w = width;
  unsigned char* chroma = yuv + w * height;
  // Two chroma bytes per whole block: width 5 gives rows of 4 bytes. CSC_YUV420SP_to_BGR24 must
  // use the same stride.
  const int64_t cstride = width & ~1;
  for (int bj = 0; bj < height / 2; ++bj) {
    for (int bi = 0; bi < width / 2; ++bi) {
      int sumCb = 0, sumCr = 0;
      for (int k = 0; k < 4; ++k) {
        const int64_t p = (2 * bj + (k >> 1)) * w + 2 * bi + (k & 1);
        const unsigned char* px = bgr + 3 * p;
        unsigned char y, cb, cr;
        pxCSC_rgb_to_ycc(px[2], px[1], px[0], &y, &cb, &cr);
        yuv[p] = y;
        sumCb += cb;
        sumCr += cr;
      }
      // The shift rounds down: 100, 101, 101, 101 sum to 403 and give 100.
      const int cb = sumCb >> 2, cr = sumCr >> 2;
      // The pair as one 16-bit little-endian value: first byte Cr (NV21)
      // when flag is set, else Cb (NV12).
      const uint16_t pair = static_cast<uint16_t>(flag ? (cr | (cb << 8)) : (cb | (cr << 8)));
      unsigned char* out = chroma + bj * cstride + 2 * bi;
      // Splitting by mask and shift fixes the byte order in memory whatever the byte order of the
      // host.
      out[0] = static_cast<unsigned char>(pair & 0xFF);
      out[1] = static_cast<unsigned char>(pair >> 8);
    }
  }
}

// flag must match the one used for writing, or Cb and Cr trade places. The last column or row of
// an odd size is left untouched in bgr.
void CSC_YUV420SP_to_BGR24(const unsigned char* yuv, int width, int height, unsigned char* bgr,
                           int flag) {
  if (yuv == nullptr || bgr == nullptr || width <= 0 || height <= 0) return;
  const int64_t w = width;
  const unsigned char* chroma = yuv + w * height;
  const int64_t cstride = width & ~1;
  for (int bj = 0; bj < height / 2; ++bj) {
    for (int bi = 0; bi < width / 2; ++bi) {
      const unsigned char* pair = chroma + bj * cstride + 2 * bi;
      const int cb = flag ? pair[1] : pair[0];
      const int cr = flag ? pair[0] : pair[1];
      for (int k = 0; k < 4; ++k) {
        const int64_t p = (2 * bj + (k >> 1)) * w + 2 * bi + (k & 1);
        unsigned char* px = bgr + 3 * p;
        // One chroma pair serves the four pixels; red goes to px[2] because the output is B, G, R.
        pxCSC_ycc_to_rgb(yuv[p], cb, cr, &px[2], &px[1], &px[0]);
      }
    }
  }
}

// The YUYV members take the image as width * height pixels in memory order
// and pair consecutive pixels (an odd last pixel is left out).
void CSC_BGR24_to_YUV422(const unsigned char* bgr, int width, int height, unsigned char* yuyv) {
  if (bgr == nullptr || yuyv == nullptr || width <= 0 || height <= 0) return;
  // Rows are ignored, so with an odd width some pairs straddle two of them: a 3x2 image has 3
  // pairs, the second joining the end of row 0 to the start of row 1.
  const int64_t pairs = static_cast<int64_t>(width) * height / 2;
  for (int64_t k = 0; k < pairs; ++k, bgr += 6, yuyv += 4) {
    unsigned char y0, cb0, cr0, y1, cb1, cr1;
    pxCSC_rgb_to_ycc(bgr[2], bgr[1], bgr[0], &y0, &cb0, &cr0);
    pxCSC_rgb_to_ycc(bgr[5], bgr[4], bgr[3], &y1, &cb1, &cr1);
    yuyv[0] = y0;
    // The two pixels share the mean of their chroma, rounded down; each keeps its own luma.
    yuyv[1] = static_cast<unsigned char>((cb0 + cb1) >> 1);
    yuyv[2] = y1;
    yuyv[3] = static_cast<unsigned char>((cr0 + cr1) >> 1);
  }
}

// Both pixels of a pair are rebuilt from the same Cb (byte 1) and Cr (byte 3). Buffers from
// convertRGBtoYUV422 do not fit here, because their chroma rows are packed differently.
void CSC_YUV422_to_BGR24(const unsigned char* yuyv, int width, int height, unsigned char* bgr) {
  if (yuyv == nullptr || bgr == nullptr || width <= 0 || height <= 0) return;
  const int64_t pairs = static_cast<int64_t>(width) * height / 2;
  for (int64_t k = 0; k < pairs; ++k, yuyv += 4, bgr += 6) {
    pxCSC_ycc_to_rgb(yuyv[0], yuyv[1], yuyv[3], &bgr[2], &bgr[1], &bgr[0]);
    pxCSC_ycc_to_rgb(yuyv[2], yuyv[1], yuyv[3], &bgr[5], &bgr[4], &bgr[3]);
  }
}

// Copies bytes 0 and 2 of each group and skips the chroma. With an odd pixel count the last y byte
// is not written: 3x3 fills 8 of 9.
void CSC_YUV422_to_Y(const unsigned char* yuyv, int width, int height, unsigned char* y) {
  if (yuyv == nullptr || y == nullptr || width <= 0 || height <= 0) return;
  const int64_t pairs = static_cast<int64_t>(width) * height / 2;
  for (int64_t k = 0; k < pairs; ++k, yuyv += 4, y += 2) {
    y[0] = yuyv[0];
    y[1] = yuyv[2];
  }
}

}  // extern "C"

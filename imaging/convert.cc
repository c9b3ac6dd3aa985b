// The convert family of colour conversions: chroma is sampled at the even
// column of each even row (no averaging) and converted back with the inverse
// that centres the chroma first. Also ConvertRGBtoY and the caByteImage
// conversions.
//
// Odd sizes: the 4:2:0 members work in 2x2 blocks, so the last column or row
// of an odd width or height is not converted. The packed 4:2:2 members store
// Y (and alpha) of every pixel, but with an odd width the last column has no
// chroma group of its own: its group would reach into the next buffer row
// (past the buffer for a single row), so its chroma is not stored and the
// reader leaves that column unconverted.
#include <cstdint>
#include <cstdlib>

#include "imaging/csc_pixel.h"
#include "lynface/imaging.h"

using namespace lynface_csc;

namespace {

// Byte positions inside one source pixel; alpha < 0 means no alpha plane.
struct PixelLayout {
  // bytes is the step from one pixel to the next and the rest are offsets inside that step, so
  // To420 and To422 serve the three layouts by indexing alone.
  int bytes, b, g, r, alpha;
};
constexpr PixelLayout kBGR24{3, 0, 1, 2, -1};
constexpr PixelLayout kARGB{4, 1, 2, 3, 0};  // alpha first, then B, G, R
constexpr PixelLayout kRGBA{4, 0, 1, 2, 3};  // B, G, R, then alpha

enum class Layout420 { kPlanar, kSemiPlanar };

// Rejects null pointers and empty sizes before anything is written. Buffer lengths are not passed
// in, so the caller has to size both buffers for the layout it asks for.
bool Usable(const void* a, const void* b, int w, int h) {
  return a != nullptr && b != nullptr && w > 0 && h > 0;
}

// Output is an optional alpha plane, then luma, then chroma. A 4x2 BGR image gives 8 luma and 4
// chroma bytes, 12 in total; with alpha it is 20. A nonzero flag puts Cr ahead of Cb, and the
// reader must be given the same flag.
void To420(const PixelLayout& L, Layout420 kind, int width, int height, const unsigned char* src,
           unsigned char* out, int flag) {
  if (!Usable(src, out, width, height)) return;
  // w is 64-bit so that the products and pixel indexes built on it are not computed in int.
  const int64_t w = width, n = w * height;
  unsigned char* alpha = L.alpha >= 0 ? out : nullptr;
  unsigned char* yplane = L.alpha >= 0 ? out + n : out;
  unsigned char* chroma = yplane + n;
  // Both halves round down before multiplying, so this is not n / 4 for odd sizes: 5x4 gives 2 * 2
  // = 4, not 5. The second chroma plane starts right after these bytes, and convertYUV420PtoRGB
  // computes the same offset.
  const int64_t quarter = static_cast<int64_t>(width / 2) * (height / 2);
  for (int bj = 0; bj < height / 2; ++bj) {
    for (int bi = 0; bi < width / 2; ++bi) {
      for (int k = 0; k < 4; ++k) {
        // k walks the 2x2 block: its high bit picks the row, its low bit the column. With w = 4,
        // bj = 1, bi = 1 and k = 3, p is 3 * 4 + 3 = 15, the last pixel of a 4x4 image.
        const int64_t p = (2 * bj + (k >> 1)) * w + 2 * bi + (k & 1);
        const unsigned char* px = src + L.bytes * p;
        yplane[p] = static_cast<unsigned char>(Luma(px[L.r], px[L.g], px[L.b]));
        if (alpha) alpha[p] = px[L.alpha];
      }
      // Back to the top left pixel of the block; the other three contribute luma and alpha but
      // nothing to the chroma.
      const unsigned char* px = src + L.bytes * ((2 * bj) * w + 2 * bi);
      const auto cb = static_cast<unsigned char>(ChromaB(px[L.r], px[L.g], px[L.b]));
      const auto cr = static_cast<unsigned char>(ChromaR(px[L.r], px[L.g], px[L.b]));
      const int64_t ci = static_cast<int64_t>(bj) * (width / 2) + bi;
      if (kind == Layout420::kPlanar) {
        chroma[ci] = flag ? cr : cb;
        chroma[quarter + ci] = flag ? cb : cr;
      } else {
        chroma[2 * ci] = flag ? cr : cb;
        chroma[2 * ci + 1] = flag ? cb : cr;
      }
    }
  }
}

// The packed buffer has 2 bytes per pixel, with luma in the even bytes. Only even pixel rows
// supply chroma, and it is packed into the upper buffer rows: at height 4, rows 0 and 2 fill
// buffer rows 0 and 1, while the odd bytes of buffer rows 2 and 3 keep their old contents. Read
// the result with convertYUV422toRGB; CSC_YUV422_to_BGR24 expects chroma beside its own pixels.
void To422(const PixelLayout& L, int width, int height, const unsigned char* src,
           unsigned char* out, int flag) {
  if (!Usable(src, out, width, height)) return;
  const int64_t w = width, n = w * height;
  unsigned char* alpha = L.alpha >= 0 ? out : nullptr;
  unsigned char* buf = L.alpha >= 0 ? out + n : out;
  // At width 5 a buffer row is 10 bytes, and a group for column 4 would cover bytes 8 to 11, so
  // its second chroma byte would land in the next row.
  const int chromaCols = width & ~1;  // columns whose group fits in the row
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int64_t p = row * w + col;
      const unsigned char* px = src + L.bytes * p;
      buf[2 * p] = static_cast<unsigned char>(Luma(px[L.r], px[L.g], px[L.b]));
      if (alpha) alpha[p] = px[L.alpha];
      if ((row & 1) == 0 && (col & 1) == 0 && col < chromaCols) {
        // Chroma of pixel row 2k goes to buffer row k.
        unsigned char* group = buf + 2 * w * (row >> 1) + 4 * (col >> 1);
        const auto cb = static_cast<unsigned char>(ChromaB(px[L.r], px[L.g], px[L.b]));
        const auto cr = static_cast<unsigned char>(ChromaR(px[L.r], px[L.g], px[L.b]));
        group[1] = flag ? cr : cb;
        group[3] = flag ? cb : cr;
      }
    }
  }
}

}  // namespace

extern "C" {

// Passes the arguments on in another order; the null and size checks are in CSC_BGR24_to_Y. Pixels
// are read as B, G, R, and odd edges are converted too.
void ConvertRGBtoY(const unsigned char* src, unsigned char* dst, int width, int height) {
  CSC_BGR24_to_Y(src, width, height, dst);
}

// Source bytes are B, G, R despite the name. Flag 0 gives Y, Cb, Cr planes; nonzero swaps the last
// two.
void convertRGBtoYUV420P(int width, int height, const unsigned char* bgr, unsigned char* yuv,
                         int flag) {
  To420(kBGR24, Layout420::kPlanar, width, height, bgr, yuv, flag);
}

// Same size as the planar form, with chroma interleaved: flag 0 gives NV12 order, nonzero NV21.
void convertRGBtoYUV420SP(int width, int height, const unsigned char* bgr, unsigned char* yuv,
                          int flag) {
  To420(kBGR24, Layout420::kSemiPlanar, width, height, bgr, yuv, flag);
}

// Needs 2 * width * height bytes of output.
void convertRGBtoYUV422(int width, int height, const unsigned char* bgr, unsigned char* out,
                        int flag) {
  To422(kBGR24, width, height, bgr, out, flag);
}

// The alpha plane comes first, so luma starts at width * height. On odd sizes the last column or
// row of alpha is left unwritten along with its luma.
void convertARGBtoAYUV420P(int width, int height, const unsigned char* src, unsigned char* out,
                           int flag) {
  To420(kARGB, Layout420::kPlanar, width, height, src, out, flag);
}

void convertARGBtoAYUV420SP(int width, int height, const unsigned char* src, unsigned char* out,
                            int flag) {
  To420(kARGB, Layout420::kSemiPlanar, width, height, src, out, flag);
}

void convertARGBtoAYUV422(int width, int height, const unsigned char* src, unsigned char* out,
                          int flag) {
  To422(kARGB, width, height, src, out, flag);
}

void convertRGBAtoAYUV420P(int width, int height, const unsigned char* src, unsigned char* out,
                           int flag) {
  To420(kRGBA, Layout420::kPlanar, width, height, src, out, flag);
}

void convertRGBAtoAYUV420SP(int width, int height, const unsigned char* src, unsigned char* out,
                            int flag) {
  To420(kRGBA, Layout420::kSemiPlanar, width, height, src, out, flag);
}

// Needs 3 * width * height bytes: one per pixel for alpha, then two for the packed buffer.
void convertRGBAtoAYUV422(int width, int height, const unsigned char* src, unsigned char* out,
                          int flag) {
  To422(kRGBA, width, height, src, out, flag);
}

// Undoes convertRGBtoYUV420P when given the same flag, apart from the chroma detail lost to
// sampling. It expects no alpha plane in front of the luma.
void convertYUV420PtoRGB(int width, int height, const unsigned char* yuv, unsigned char* bgr,
                         int flag) {
  if (!Usable(yuv, bgr, width, height)) return;
  const int64_t w = width, n = w * height;
  const int64_t quarter = static_cast<int64_t>(width / 2) * (height / 2);
  const unsigned char* first = yuv + n;
  const unsigned char* second = first + quarter;
  const unsigned char* cbPlane = flag ? second : first;
  const unsigned char* crPlane = flag ? first : second;
  // Rounded down to whole blocks, so the last column or row of an odd size keeps whatever bgr held
  // before.
  const int rows = height & ~1, cols = width & ~1;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int64_t p = row * w + col;
      // Four pixels share one chroma index: at width 6, row 3 and column 5 give 3 * 1 + 2 = 5.
      const int64_t ci = static_cast<int64_t>(width / 2) * (row >> 1) + (col >> 1);
      unsigned char* px = bgr + 3 * p;
      InverseB(yuv[p], cbPlane[ci], crPlane[ci], &px[2], &px[1], &px[0]);
    }
  }
}

void convertYUV420SPtoRGB(int width, int height, const unsigned char* yuv, unsigned char* bgr,
                          int flag) {
  if (!Usable(yuv, bgr, width, height)) return;
  const int64_t w = width, n = w * height;
  const unsigned char* chroma = yuv + n;
  // Chroma rows hold width & ~1 bytes (the same as width when it is even).
  const int64_t cstride = width & ~1;
  const int rows = height & ~1, cols = width & ~1;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int64_t p = row * w + col;
      // Clearing the low bit of col lands on the start of the pair: at width 6, row 3 and column 5
      // give 4 + 6 = 10.
      const unsigned char* pair = chroma + (col & ~1) + (row >> 1) * cstride;
      const int cb = flag ? pair[1] : pair[0];
      const int cr = flag ? pair[0] : pair[1];
      unsigned char* px = bgr + 3 * p;
      InverseB(yuv[p], cb, cr, &px[2], &px[1], &px[0]);
    }
  }
}

void convertYUV422toRGB(int width, int height, const unsigned char* in, unsigned char* bgr,
                        int flag) {
  if (!Usable(in, bgr, width, height)) return;
  const int64_t w = width;
  const int cols = width & ~1;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < cols; ++col) {
      const int64_t p = row * w + col;
      // Pixel rows 2k and 2k + 1 both take chroma from buffer row k, matching To422. An odd height
      // loses no row, since the last row is even and has chroma of its own.
      const unsigned char* group = in + 2 * w * (row >> 1) + 4 * (col >> 1);
      const int cb = flag ? group[3] : group[1];
      const int cr = flag ? group[1] : group[3];
      unsigned char* px = bgr + 3 * p;
      InverseB(in[2 * p], cb, cr, &px[2], &px[1], &px[0]);
    }
  }
}

// out receives a new malloc buffer that the caller must free, and its old data pointer is
// overwritten without being freed. On failure data is null although the sizes are set, so test
// data. in and out must be different objects, because out->data is cleared before in->data is
// read.
void ConvertRGBtoGray_1(const caByteImage* in, caByteImage* out) {
  if (in == nullptr || out == nullptr) return;
  out->width = in->width;
  out->height = in->height;
  out->channels = 1;
  out->data = nullptr;
  if (in->data == nullptr || in->width <= 0 || in->height <= 0 || in->channels < 3) return;
  const int64_t n = static_cast<int64_t>(in->width) * in->height;
  out->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  if (out->data == nullptr) return;
  const unsigned char* s = in->data;
  // A plain mean, not Luma, so channel order does not matter: 255, 0, 0 gives 85. Channels past
  // the third are skipped.
  for (int64_t i = 0; i < n; ++i, s += in->channels)
    out->data[i] = static_cast<unsigned char>((s[0] + s[1] + s[2]) / 3);
}

// Shows what a trip through RGB565 would cost while staying at 8 bits per channel. Ownership and
// failure follow ConvertRGBtoGray_1.
void caConvert888_565_888(const caByteImage* in, caByteImage* out) {
  if (in == nullptr || out == nullptr) return;
  out->width = in->width;
  out->height = in->height;
  out->channels = in->channels;
  out->data = nullptr;
  if (in->data == nullptr || in->width <= 0 || in->height <= 0 || in->channels < 3) return;
  const int ch = in->channels;
  const int64_t n = static_cast<int64_t>(in->width) * in->height;
  out->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n * ch)));
  if (out->data == nullptr) return;
  for (int64_t i = 0; i < n * ch; ++i) {
    const int k = static_cast<int>(i % ch);
    // Channel 1 keeps 6 bits, channels 0 and 2 keep 5, and a fourth passes unchanged. 0x9F becomes
    // 0x9C in channel 1 and 0x98 in channel 0. Red and blue share a mask, so BGR and RGB input
    // both work.
    const unsigned char mask = k == 1 ? 0xFC : (k < 3 ? 0xF8 : 0xFF);
    out->data[i] = in->data[i] & mask;
  }
}

}  // extern "C"

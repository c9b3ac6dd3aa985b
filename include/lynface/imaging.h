/* lynFaceEngine: image utilities.
 *
 * Resizing, region copy and mirroring of 8-bit planes, YUV420SP frames and
 * 32-bit pixels; colour-space conversion; bitmap (BMP) files. All functions
 * are stateless. Planes are row-major, top row first, with a stride of width
 * times bytes per pixel; the caller owns every buffer, and a destination
 * never overlaps its source unless a function says so.
 *
 * Fixed point: the bilinear resize steps in Q10 (1024 = one source pixel),
 * the nearest-neighbour resizes, setResizeFactor and smResize in Q15
 * (32768 = one source pixel); colour conversion uses Q10 coefficients.
 * BGR24 means three bytes per pixel, blue first (also for the members whose
 * names say RGB). */
#ifndef LYNFACE_IMAGING_H
#define LYNFACE_IMAGING_H

#include "lynface/engine.h"
#include "lynface/export.h"

LYNFACE_BEGIN_DECLS

/* --- resize, region copy and flip ---------------------------------------- */

/* Bilinear resize of an 8-bit plane (Q10 positions, truncated). Null
 * pointers or sizes below 1 are logged and leave dst untouched. */
LYNFACE_API void Resize_BI(const unsigned char* src, int srcWidth, int srcHeight,
                           unsigned char* dst, int dstWidth, int dstHeight);
/* Nearest-neighbour resize of an 8-bit plane (Q15 positions, from 0). */
LYNFACE_API void Resize_NN(const unsigned char* src, int srcWidth, int srcHeight,
                           unsigned char* dst, int dstWidth, int dstHeight);
/* Nearest-neighbour resize of a YUV420SP frame: the luminance plane as
 * Resize_NN, the chroma pairs (either order) at half resolution. The source
 * chroma rows hold srcWidth & ~1 bytes, the destination's 2 * (dstWidth / 2). */
LYNFACE_API void Resize_NN_YUV420sp(const unsigned char* src, int srcWidth, int srcHeight,
                                    unsigned char* dst, int dstWidth, int dstHeight);
/* Nearest-neighbour resize of 32-bit pixels, copied whole; no logging. */
LYNFACE_API void Resize_NN_ARGB(const unsigned int* src, int srcWidth, int srcHeight,
                                unsigned int* dst, int dstWidth, int dstHeight);
/* Working size for a frame whose longer side becomes targetLength; odd sides
 * are rounded up to even. Stores and returns the ratio (Q15 source pixels per
 * working pixel); 0 when no working size exists. */
LYNFACE_API int setResizeFactor(int width, int height, int targetLength, int* ratio,
                                int* newWidth, int* newHeight);
/* Copies the region [left, right) x [top, bottom) of an 8-bit plane into dst,
 * packed. 1 on success or an empty region, 0 when the region leaves the
 * plane. */
LYNFACE_API int Region(const unsigned char* src, int srcWidth, int srcHeight,
                       unsigned char* dst, int left, int top, int right, int bottom);
/* As Region for 3-byte pixels (dst stride 3 * (right - left)). */
LYNFACE_API int Region_RGB(const unsigned char* src, int srcWidth, int srcHeight,
                           unsigned char* dst, int left, int top, int right, int bottom);
/* Horizontal mirror of an 8-bit plane; src and dst may be the same buffer. */
LYNFACE_API void FlipX(const unsigned char* src, int width, int height, unsigned char* dst);
/* New image of newWidth x newHeight with the source's bytes per pixel, sampled
 * at pixel centres (Q15): mode 1 bilinear, modes below 1 or above 3 nearest,
 * modes 2 and 3 leave the pixels unwritten. The caller frees data and record;
 * null when the arguments are unusable or allocation fails. */
LYNFACE_API caByteImage* smResize(const caByteImage* src, int newWidth, int newHeight,
                                  int mode);

/* --- colour-space conversion --------------------------------------------- */

/* Clamp to 0..255. */
LYNFACE_API int Limit(int v);
/* Y, Cb, Cr of one pixel (Q10, each clamped). */
LYNFACE_API void pxCSC_rgb_to_ycc(int r, int g, int b, unsigned char* y, unsigned char* cb,
                                  unsigned char* cr);
/* R, G, B of one YCbCr pixel (Q10, each clamped). */
LYNFACE_API void pxCSC_ycc_to_rgb(int y, int cb, int cr, unsigned char* r, unsigned char* g,
                                  unsigned char* b);
/* RGB565 packing of one pixel. */
LYNFACE_API void pxCSC_rgb24_to_rgb16(int r, int g, int b, unsigned short* out);
/* RGB565 unpacking without bit replication (0xFFFF gives 248, 252, 248). */
LYNFACE_API void pxCSC_rgb16_to_rgb24(unsigned short v, unsigned char* r, unsigned char* g,
                                      unsigned char* b);

/* mode 1: 32-bit words (bits 0-7, 8-15, 16-23) to BGR24, top byte dropped;
 * any other mode: BGR24 back into argb as 0xFF000000 | R << 16 | G << 8 | B. */
LYNFACE_API void CSC_ARGB_to_BGR24(unsigned int* argb, int width, int height, int mode,
                                   unsigned char* bgr);
/* Luminance plane of a BGR24 image. */
LYNFACE_API void CSC_BGR24_to_Y(const unsigned char* bgr, int width, int height,
                                unsigned char* y);
/* Same as CSC_BGR24_to_Y; note the argument order. */
LYNFACE_API void ConvertRGBtoY(const unsigned char* src, unsigned char* dst, int width,
                               int height);
/* Swaps bytes 0 and 2 of every 3-byte pixel (in place allowed). */
LYNFACE_API void CSC_BGR24_to_RGB24(const unsigned char* bgr, int width, int height,
                                    unsigned char* rgb);
/* BGR24 to RGB565 words. */
LYNFACE_API void CSC_BGR24_to_RGB16(const unsigned char* bgr, int width, int height,
                                    unsigned short* out16);
/* BGR24 to YUV420SP; chroma is the mean of each 2x2 block. flag non-zero:
 * Cr Cb pairs (NV21), flag 0: Cb Cr (NV12). With an odd width or height the
 * last column or row is not converted. */
LYNFACE_API void CSC_BGR24_to_YUV420SP(const unsigned char* bgr, int width, int height,
                                       unsigned char* yuv, int flag);
LYNFACE_API void CSC_YUV420SP_to_BGR24(const unsigned char* yuv, int width, int height,
                                       unsigned char* bgr, int flag);
/* BGR24 to YUYV (Y0 Cb Y1 Cr per two pixels, chroma averaged). The image is
 * taken as width * height pixels in order; pairs are consecutive pixels. */
LYNFACE_API void CSC_BGR24_to_YUV422(const unsigned char* bgr, int width, int height,
                                     unsigned char* yuyv);
LYNFACE_API void CSC_YUV422_to_BGR24(const unsigned char* yuyv, int width, int height,
                                     unsigned char* bgr);
/* Luminance bytes (0 and 2 of every group) of a YUYV image. */
LYNFACE_API void CSC_YUV422_to_Y(const unsigned char* yuyv, int width, int height,
                                 unsigned char* y);

/* The convert family: chroma sampled (not averaged) at even columns of even
 * rows; 4:2:0 outputs with an odd width or height leave the last column or row
 * unconverted. The packed 4:2:2 members store Y of every pixel; with an odd
 * width the last column's chroma is not stored and convertYUV422toRGB leaves
 * that column unconverted. flag: see
 * each layout (non-zero = Cr first). The packed 4:2:2 layout keeps Y at even
 * bytes and stores the chroma of pixel row 2k in buffer row k (odd bytes). */
LYNFACE_API void convertRGBtoYUV420P(int width, int height, const unsigned char* bgr,
                                     unsigned char* yuv, int flag);
LYNFACE_API void convertYUV420PtoRGB(int width, int height, const unsigned char* yuv,
                                     unsigned char* bgr, int flag);
LYNFACE_API void convertRGBtoYUV420SP(int width, int height, const unsigned char* bgr,
                                      unsigned char* yuv, int flag);
LYNFACE_API void convertYUV420SPtoRGB(int width, int height, const unsigned char* yuv,
                                      unsigned char* bgr, int flag);
LYNFACE_API void convertRGBtoYUV422(int width, int height, const unsigned char* bgr,
                                    unsigned char* out, int flag);
LYNFACE_API void convertYUV422toRGB(int width, int height, const unsigned char* in,
                                    unsigned char* bgr, int flag);
/* Alpha variants: an alpha plane of width * height bytes first, then the
 * named layout. ARGB: alpha, B, G, R bytes; RGBA: B, G, R, alpha bytes. */
LYNFACE_API void convertARGBtoAYUV420P(int width, int height, const unsigned char* src,
                                       unsigned char* out, int flag);
LYNFACE_API void convertARGBtoAYUV420SP(int width, int height, const unsigned char* src,
                                        unsigned char* out, int flag);
LYNFACE_API void convertARGBtoAYUV422(int width, int height, const unsigned char* src,
                                      unsigned char* out, int flag);
LYNFACE_API void convertRGBAtoAYUV420P(int width, int height, const unsigned char* src,
                                       unsigned char* out, int flag);
LYNFACE_API void convertRGBAtoAYUV420SP(int width, int height, const unsigned char* src,
                                        unsigned char* out, int flag);
LYNFACE_API void convertRGBAtoAYUV422(int width, int height, const unsigned char* src,
                                      unsigned char* out, int flag);

/* out becomes a new one-channel image (data malloc'ed, caller frees) whose
 * pixels are the truncated mean of the first three bytes of each input pixel
 * (at least 3 channels). */
LYNFACE_API void ConvertRGBtoGray_1(const caByteImage* in, caByteImage* out);
/* out receives new data (malloc'ed) of the input's size with every 3-byte
 * pixel cut to the bits a 5-6-5 packing keeps. */
LYNFACE_API void caConvert888_565_888(const caByteImage* in, caByteImage* out);

/* --- bitmap files ---------------------------------------------------------- */

/* Largest bitmap the loaders read: no side above LYNFACE_MAX_PICTURE_SIDE
 * pixels and at most LYNFACE_MAX_PICTURE_PIXELS pixels (larger headers are
 * refused before anything is allocated). The lynface tool reads pictures up
 * to the same size. */
#define LYNFACE_MAX_PICTURE_SIDE 16384
#define LYNFACE_MAX_PICTURE_PIXELS 100000000

/* Loads an uncompressed 24-bit BMP; image->data is malloc'ed (caller frees),
 * top row first, bytes in file order (B, G, R). 1 on success; 0 when the file
 * cannot be opened, is compressed, is not 24-bit, is over the size limit
 * above, is shorter than its pixel data or is malformed. */
LYNFACE_API int LoadBmpFile_rgb_1(const char* path, caByteImage* image);
/* Loads an 8-bit BMP (palette skipped). Nothing happens when the file cannot
 * be opened; a malformed, truncated or over-large file (see the limit above)
 * leaves a zero-sized image with null data. */
LYNFACE_API void LoadBmpFile_gray_1(const char* path, caByteImage* image);
/* Writes a 24-bit BMP from 3-byte pixels (channels is ignored). */
LYNFACE_API void SaveBmpFile_rgb_1(int width, int height, int channels,
                                   const unsigned char* pixels, const char* path);
/* Writes an 8-bit BMP with a grey palette (channels is ignored). */
LYNFACE_API void SaveBmpFile_gray_1(int width, int height, int channels,
                                    const unsigned char* pixels, const char* path);
/* Saves 1-channel pixels as an 8-bit BMP, 3-channel as 24-bit; other channel
 * counts do nothing. */
LYNFACE_API void saveBMPimg(const unsigned char* pixels, int width, int height, int channels,
                            const char* path);

/* --- enhancement and alignment utilities --- */

/* Stand-alone helpers that the engine's own operations do not call:
 * histogram equalisation, mean and median filters, eye-based alignment
 * crops, a uniform-LBP block histogram and overlay marks on 24-bit images
 * (three bytes per pixel, blue first, stride 3 * width). No state. */

/* Histogram equalisation of n bytes: dst[i] = 255 * cdf(src[i]) / n. */
LYNFACE_API void __Histo_equalize(const unsigned char* src, unsigned char* dst, int n);
/* Same as __Histo_equalize. */
LYNFACE_API void __Histo_equalizeDark(const unsigned char* src, unsigned char* dst, int n);
/* Equalises only the values below 150, into 0..150; values >= 150 are copied. */
LYNFACE_API void __Histo_equalizeBack(const unsigned char* src, unsigned char* dst, int n);
/* In-place equalisation of a plane of at most 65535 pixels (16-bit counts). */
LYNFACE_API void he_small(unsigned char* plane, int width, int height);
/* k x k box mean through a 32-bit integral image (k odd, >= 3); near the top
 * and left borders row 0 and column 0 do not enter the mean. Planes narrower
 * or lower than 2 pixels, or k < 3, leave dst untouched. */
LYNFACE_API void __Mean_filter(const unsigned char* src, unsigned char* dst, int width,
                               int height, int k);
/* k x k median; pixels within (k - 1) / 2 of the border are not written. */
LYNFACE_API void __Median_filter(const unsigned char* src, unsigned char* dst, int width,
                                 int height, int k);

/* Eye-aligned 40 x 50 crop (floating point, cleared first). Returns
 * width * height; with lx == rx only the cleared crop. */
LYNFACE_API int affine_trans(const unsigned char* src, unsigned char* dst, int width,
                             int height, int lx, int ly, int rx, int ry);
/* As affine_trans, evaluated only where mask (40 x 50 ints) holds 1 and
 * written in mask order into dst after clearing dstBytes bytes; never writes
 * more than dstBytes. Returns width * height. */
LYNFACE_API int affine_trans_fr_with_mask(const unsigned char* src, unsigned char* dst,
                                          int width, int height, int lx, int ly, int rx,
                                          int ry, int dstBytes, const int* mask);
/* Fixed-point eye-aligned crop of ow x oh pixels with 1 or 3 interleaved
 * channels: the eyes land on row ey at columns mx and ow - 1 - mx (the
 * detector's point-pair transform). cornerX/cornerY (4 each, may be null)
 * receive the source column and row midpoints used at the output corners
 * (top-left, top-right, bottom-left, bottom-right). Returns the last vertical
 * fraction (Q10); 0 without writing when channels is not 1 or 3 or
 * ow - 2 mx - 1 is 0. unused1 and unused2 are not read. */
LYNFACE_API int quor_affine_trans(const unsigned char* src, int width, int height, int channels,
                                  unsigned char* dst, int ow, int oh, int lx, int ly, int rx,
                                  int ry, int mx, int ey, int unused1, int unused2,
                                  int* cornerX, int* cornerY);
/* quor_affine_trans with mx = 11 and ey = 15. */
LYNFACE_API int quor_affine_transAge(const unsigned char* src, int width, int height,
                                     int channels, unsigned char* dst, int ow, int oh, int lx,
                                     int ly, int rx, int ry, int unused1, int unused2,
                                     int* cornerX, int* cornerY);

/* 59-bin uniform-LBP histograms of the 20 10 x 10 blocks of a 40 x 50 LBP
 * image (blocks row band by row band), 59 bytes per block into out (1180
 * bytes). Returns 1, or 0 when a block cannot be cut. */
LYNFACE_API int getULBPHistogram(const unsigned char* lbp, unsigned char* out);

/* Three-pixel yellow frames inside each of count rectangles. Marks are
 * clipped to the image. */
LYNFACE_API void DrawRoiForFace(int count, unsigned char* bgr, int width, int height,
                                const SMyRect2* rects);
/* One three-pixel red frame. */
LYNFACE_API void DrawRoiForFaceRed(unsigned char* bgr, int width, int height, SMyRect2 rect);
/* Filled magenta 6 x 6 squares on both eyes (columns x-2..x+3, rows y-2..y+3). */
LYNFACE_API void DrawRoiForEye(unsigned char* bgr, int width, int height, SMyPoint2 leftEye,
                               SMyPoint2 rightEye);
/* Magenta cross on the mouth point: 11 x 3 bar on rows y..y+2, 3 x 11 bar on
 * columns x..x+2. */
LYNFACE_API void DrawRoiForMouth(unsigned char* bgr, int width, int height, SMyPoint2 mouth);

LYNFACE_END_DECLS

#endif /* LYNFACE_IMAGING_H */

// Mouth cropping: an upright YUV 4:2:0 crop of the band below the eyes,
// resampled along the eye line with the point-pair transform.
#include "detect/feature/mouth_crop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detect/face/fd_geometry.h"
#include "engine/api_lock.h"
#include "engine/log.h"

extern "C" {
int g_MouthCropWidth = 0;
int g_MouthCropHeight = 0;
}

namespace {

enum { kPlanar420 = 256, kSemiPlanarUV = 512, kSemiPlanarVU = 768 };

// 0.7 in Q15: 22938 = round(0.7 * 32768). The crop's top row lies 0.7 crop
// heights below the eye line.
constexpr int64_t kBandOffsetQ15 = 22938;

int CropHeight(int cw) { return (3 * cw) / 4; }

// Where the two chroma inputs live: plane bases and steps in bytes.
struct ChromaSource {
  const unsigned char* first;
  const unsigned char* second;
  int pixel_step;  // 1 planar, 2 interleaved pairs
  int row_stride;
};

void Crop(const unsigned char* frame, int W, int H, caEyeROI* eyes, unsigned char* crop, int cw,
          const ChromaSource& cs) {
  if (eyes->rightX == eyes->leftX) eyes->rightX += 1;
  const int ch = CropHeight(cw);
  const int cw2 = cw / 2, ch2 = ch / 2;
  std::memset(crop, 0, static_cast<size_t>(cw) * ch * 3 / 2);
  // The eyes fall on columns cw/7 and cw-1-cw/7; a negative eye row places
  // the top of the crop below the eye line.
  const int band_row = static_cast<int>(-((kBandOffsetQ15 * ch) >> 15));
  lynface::PairTransform t;
  if (!lynface::PairTransformInit(eyes->leftX, eyes->leftY, eyes->rightX, eyes->rightY, cw, ch,
                                  cw / 7, band_row, &t))
    return;
  unsigned char* y_out = crop;
  unsigned char* c1_out = crop + static_cast<size_t>(cw) * ch;
  unsigned char* c2_out = c1_out + static_cast<size_t>(cw2) * ch2;
  const int W2 = W / 2, H2 = H / 2;
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      int64_t X, Y;
      lynface::PairTransformAt(t, r, c, &X, &Y);
      const int64_t ix = X >> 10, iy = Y >> 10;
      const int fx = static_cast<int>(X & 1023), fy = static_cast<int>(Y & 1023);
      int c0, c1, r0, r1;
      lynface::PairClampAxis(ix, W, &c0, &c1);
      lynface::PairClampAxis(iy, H, &r0, &r1);
      const unsigned char* up = frame + static_cast<size_t>(r0) * W;
      const unsigned char* lo = frame + static_cast<size_t>(r1) * W;
      y_out[static_cast<size_t>(r) * cw + c] =
          static_cast<unsigned char>(lynface::PairBilinear(up[c0], up[c1], lo[c0], lo[c1], fx, fy));
      // Chroma at even positions only. With an odd crop height (or width) the
      // last even row (column) has no place in the half-size planes and is
      // left out rather than written into the next plane.
      if ((r & 1) || (c & 1) || r / 2 >= ch2 || c / 2 >= cw2 || W2 < 1 || H2 < 1) continue;
      int64_t cy = iy / 2;
      cy = cy < 0 ? 0 : (cy > H2 - 1 ? H2 - 1 : cy);
      const int64_t cx = ix / 2;
      int k0, k1;
      if (cx < 0) {
        k0 = 0;
        k1 = W2 > 1 ? 1 : 0;
      } else if (cx < W2 - 1) {
        k0 = static_cast<int>(cx);
        k1 = k0 + 1;
      } else {
        k0 = k1 = W2 - 1;
      }
      const size_t row = static_cast<size_t>(cy) * cs.row_stride;
      const size_t o0 = row + static_cast<size_t>(k0) * cs.pixel_step;
      const size_t o1 = row + static_cast<size_t>(k1) * cs.pixel_step;
      const size_t out = static_cast<size_t>(r / 2) * cw2 + c / 2;
      c1_out[out] = static_cast<unsigned char>((fx * cs.first[o1] + (1024 - fx) * cs.first[o0] + 512) >> 10);
      c2_out[out] =
          static_cast<unsigned char>((fx * cs.second[o1] + (1024 - fx) * cs.second[o0] + 512) >> 10);
    }
  }
}

bool ValidArgs(const unsigned char* frame, int W, int H, const caEyeROI* eyes,
               const unsigned char* crop, int cw) {
  return frame && eyes && crop && W >= 1 && H >= 1 && cw >= 2;
}

}  // namespace

extern "C" {

int compen_geometry_420p(const unsigned char* frame, int width, int height, caEyeROI* eyes,
                         unsigned char* crop, int cropWidth) {
  if (!ValidArgs(frame, width, height, eyes, crop, cropWidth)) return 0;
  const size_t luma = static_cast<size_t>(width) * height;
  const ChromaSource cs{frame + luma, frame + luma + luma / 4, 1, width / 2};
  Crop(frame, width, height, eyes, crop, cropWidth, cs);
  return 1;
}

int compen_geometry_420sp(const unsigned char* frame, int width, int height, caEyeROI* eyes,
                          unsigned char* crop, int cropWidth, int swapChroma) {
  if (!ValidArgs(frame, width, height, eyes, crop, cropWidth)) return 0;
  const unsigned char* pairs = frame + static_cast<size_t>(width) * height;
  const int first = swapChroma == 1 ? 1 : 0;
  const ChromaSource cs{pairs + first, pairs + (1 - first), 2, width & ~1};
  Crop(frame, width, height, eyes, crop, cropWidth, cs);
  return 1;
}

int caApp_CroppingMouth(const unsigned char* frame, int width, int height, int leftX, int leftY,
                        int rightX, int rightY, unsigned char** crop, int cropWidth,
                        int* cropHeight, int imageFormat) {
  LYNFACE_API_LOCK();
  LOGD("caApp_CroppingMouth : START ");
  if (leftX == 0 || leftY == 0 || rightX == 0 || rightY == 0) return 0;
  // Below width 2 the eye columns coincide and no scale exists.
  if (cropWidth < 2 || !frame || !crop || !cropHeight || width < 1 || height < 1) return 0;
  if (cropWidth != g_MouthCropWidth) {
    LOGD("caApp_CroppingMouth : BufferChange ");
    g_MouthCropWidth = cropWidth;
    g_MouthCropHeight = CropHeight(cropWidth);
    std::free(*crop);
    *crop = nullptr;
  }
  *cropHeight = g_MouthCropHeight;
  if (imageFormat != kPlanar420 && imageFormat != kSemiPlanarUV && imageFormat != kSemiPlanarVU) {
    LOGE("caApp_CroppingMouth : Invalid imageformat %d ", imageFormat);
    return 0;
  }
  caEyeROI eyes{leftX, leftY, rightX, rightY};
  auto fill = [&](unsigned char* buf) {
    if (imageFormat == kPlanar420)
      compen_geometry_420p(frame, width, height, &eyes, buf, cropWidth);
    else
      compen_geometry_420sp(frame, width, height, &eyes, buf, cropWidth,
                            imageFormat == kSemiPlanarVU ? 1 : 0);
  };
  if (*crop) {
    LOGD("caApp_CroppingMouth : PROCESS START normalize with imageformat %d ", imageFormat);
    fill(*crop);
    LOGD("caApp_CroppingMouth : PROCESS END normalize with imageformat %d ", imageFormat);
    return 1;
  }
  LOGD("caApp_CroppingMouth : PROCESS ALLOC and START normalize with imageformat %d ",
       imageFormat);
  const size_t bytes = static_cast<size_t>(cropWidth) * g_MouthCropHeight * 3 / 2;
  *crop = static_cast<unsigned char*>(std::malloc(bytes));
  if (!*crop) return 0;
  fill(*crop);
  LOGD("caApp_CroppingMouth : PROCESS ALLOC and END normalize with imageformat %d ", imageFormat);
  return 1;
}

}  // extern "C"

// Uncompressed Windows bitmap files: 24-bit colour and 8-bit grey with a grey
// palette. Images are top row first in memory; files store the bottom row
// first, each row padded with zeros to a multiple of 4 bytes.
//
// Files are treated as hostile: every size is checked in 64-bit arithmetic
// against the file's real length before anything is allocated or read, so a
// short or inconsistent file fails instead of reading past its data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lynface/imaging.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;  // 54
constexpr int kPaletteBytes = 256 * 4;
constexpr int kGrayOffset = kHeaderBytes + kPaletteBytes;  // 1078
// Largest pixel buffer a loader hands out: sizes stay expressible as int
// (callers compute width * height * channels in int).
constexpr int64_t kMaxPixelBytes = INT32_MAX;

struct BmpHeader {
  uint32_t offset;
  int32_t width, height;
  uint16_t bits;
  uint32_t compression;
};

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Padded row sizes: 3 * width rounded up to 4 (written as ((w + 1) * 3)
// rounded down, which is the same number), width rounded up to 4.
int64_t RowBytes24(int64_t w) { return ((w + 1) * 3) & ~int64_t{3}; }
int64_t RowBytes8(int64_t w) { return (w + 3) & ~int64_t{3}; }

bool ReadHeader(FILE* f, BmpHeader* h, int64_t* fileBytes) {
  unsigned char b[kHeaderBytes];
  if (std::fread(b, 1, kHeaderBytes, f) != static_cast<size_t>(kHeaderBytes)) return false;
  h->offset = Le32(b + 10);
  h->width = static_cast<int32_t>(Le32(b + 18));
  h->height = static_cast<int32_t>(Le32(b + 22));
  h->bits = Le16(b + 28);
  h->compression = Le32(b + 30);
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f);
  if (end < 0) return false;
  *fileBytes = end;
  return true;
}

// Reads height padded rows of rowBytes, keeping the first dataBytes of each,
// into a new buffer with the rows in reverse order. Null when the sizes are
// unusable or the file ends early. The last row's padding may be missing.
unsigned char* ReadRows(FILE* f, const BmpHeader& h, int64_t fileBytes, int64_t dataBytes,
                        int64_t rowBytes) {
  if (h.width <= 0 || h.height <= 0) return nullptr;
  if (h.width > LYNFACE_MAX_PICTURE_SIDE || h.height > LYNFACE_MAX_PICTURE_SIDE ||
      int64_t{h.width} * h.height > LYNFACE_MAX_PICTURE_PIXELS)
    return nullptr;
  const int64_t total = dataBytes * h.height;
  if (total > kMaxPixelBytes) return nullptr;
  const int64_t need = static_cast<int64_t>(h.offset) + rowBytes * (h.height - 1) + dataBytes;
  if (need > fileBytes) return nullptr;
  if (std::fseek(f, static_cast<long>(h.offset), SEEK_SET) != 0) return nullptr;
  auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
  auto* row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rowBytes)));
  bool ok = pixels != nullptr && row != nullptr;
  for (int r = 0; ok && r < h.height; ++r) {
    const size_t got = std::fread(row, 1, static_cast<size_t>(rowBytes), f);
    if (static_cast<int64_t>(got) < dataBytes) {
      ok = false;
      break;
    }
    std::memcpy(pixels + (h.height - 1 - r) * dataBytes, row, static_cast<size_t>(dataBytes));
  }
  std::free(row);
  if (!ok) {
    std::free(pixels);
    return nullptr;
  }
  return pixels;
}

void WriteHeaders(FILE* f, uint32_t fileSize, uint32_t offset, int width, int height,
                  uint16_t bits, uint32_t imageSize) {
  unsigned char b[kHeaderBytes] = {};
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, fileSize);
  Put32(b + 10, offset);
  Put32(b + 14, kInfoHeaderBytes);
  Put32(b + 18, static_cast<uint32_t>(width));
  Put32(b + 22, static_cast<uint32_t>(height));
  Put16(b + 26, 1);
  Put16(b + 28, bits);
  Put32(b + 34, imageSize);
  std::fwrite(b, 1, sizeof b, f);
}

// Rows from the last to the first, each followed by zero padding.
void WriteRows(FILE* f, const unsigned char* pixels, int height, int64_t dataBytes,
               int64_t rowBytes) {
  static const unsigned char kZeros[4] = {0, 0, 0, 0};
  for (int r = height - 1; r >= 0; --r) {
    std::fwrite(pixels + r * dataBytes, 1, static_cast<size_t>(dataBytes), f);
    std::fwrite(kZeros, 1, static_cast<size_t>(rowBytes - dataBytes), f);
  }
}

}  // namespace

extern "C" {

int LoadBmpFile_rgb_1(const char* path, caByteImage* image) {
  if (path == nullptr || image == nullptr) return 0;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  BmpHeader h;
  int64_t fileBytes = 0;
  if (!ReadHeader(f, &h, &fileBytes)) {
    std::fclose(f);
    return 0;
  }
  image->width = h.width;
  image->height = h.height;
  image->channels = 3;
  if (h.compression != 0) {
    std::printf("Cannot Read Compressed BMP !!\n");
    std::fclose(f);
    return 0;
  }
  if (h.bits != 24) {
    std::printf("It is not True Color BMP !!\n");
    std::fclose(f);
    return 0;
  }
  unsigned char* pixels = nullptr;
  if (h.width > 0) pixels = ReadRows(f, h, fileBytes, int64_t{3} * h.width, RowBytes24(h.width));
  std::fclose(f);
  if (pixels == nullptr) return 0;
  image->data = pixels;
  return 1;
}

void LoadBmpFile_gray_1(const char* path, caByteImage* image) {
  if (path == nullptr || image == nullptr) return;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return;
  BmpHeader h;
  int64_t fileBytes = 0;
  unsigned char* pixels = nullptr;
  if (ReadHeader(f, &h, &fileBytes)) {
    // Both complaints are informational: the rows are read as 8-bit anyway,
    // so the image always holds one byte per pixel.
    if (h.compression != 0) std::printf("Cannot Read Compressed BMP !!\n");
    if (h.bits != 8) std::printf("It is not Gray Scale BMP !!\n");
    if (h.width > 0) pixels = ReadRows(f, h, fileBytes, h.width, RowBytes8(h.width));
  }
  std::fclose(f);
  image->channels = 1;
  image->data = pixels;
  image->width = pixels ? h.width : 0;
  image->height = pixels ? h.height : 0;
}

void SaveBmpFile_rgb_1(int width, int height, int channels, const unsigned char* pixels,
                       const char* path) {
  if (pixels == nullptr || path == nullptr || width <= 0 || height <= 0) return;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  const int64_t rowBytes = RowBytes24(width);
  const int64_t imageBytes = rowBytes * height;
  WriteHeaders(f, static_cast<uint32_t>(imageBytes + kHeaderBytes), kHeaderBytes, width, height,
               24, static_cast<uint32_t>(imageBytes));
  WriteRows(f, pixels, height, int64_t{3} * width, rowBytes);
  std::fclose(f);
}

void SaveBmpFile_gray_1(int width, int height, int channels, const unsigned char* pixels,
                        const char* path) {
  if (pixels == nullptr || path == nullptr || width <= 0 || height <= 0) return;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  // The size fields of grey files count the pixels without row padding.
  const int64_t unpadded = static_cast<int64_t>(width) * height;
  WriteHeaders(f, static_cast<uint32_t>(unpadded + kGrayOffset), kGrayOffset, width, height, 8,
               static_cast<uint32_t>(unpadded));
  unsigned char palette[kPaletteBytes];
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
    palette[4 * i + 3] = 0;
  }
  std::fwrite(palette, 1, sizeof palette, f);
  WriteRows(f, pixels, height, width, RowBytes8(width));
  std::fclose(f);
}

void saveBMPimg(const unsigned char* pixels, int width, int height, int channels,
                const char* path) {
  if (channels == 1)
    SaveBmpFile_gray_1(width, height, channels, pixels, path);
  else if (channels == 3)
    SaveBmpFile_rgb_1(width, height, channels, pixels, path);
}

}  // extern "C"

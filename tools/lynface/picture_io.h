// Picture files for the lynface tool: decoding (JPEG, PNG, BMP, PGM/PPM and
// the rest stb_image reads), PNG output and simple annotation drawing.
#ifndef LYNFACE_TOOLS_PICTURE_IO_H
#define LYNFACE_TOOLS_PICTURE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "lynface/imaging.h"

namespace lynface_cli {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;
};

// Largest picture the tool reads: no side above 16384 pixels and at most
// 100 million pixels (a larger header is refused before anything is
// allocated), from a file of at most 1 GiB.
constexpr int kMaxPictureSide = LYNFACE_MAX_PICTURE_SIDE;
constexpr int64_t kMaxPicturePixels = LYNFACE_MAX_PICTURE_PIXELS;
constexpr int64_t kMaxPictureFileBytes = int64_t{1} << 30;

// Reads a picture (JPEG, PNG, BMP, PGM/PPM) as RGB (or RGBA when keep_alpha
// and the file has alpha). On failure returns false and sets err to a
// message that names the file and says why: not readable, a folder, empty,
// of an unknown type, over the size limit, truncated (a BMP or PGM/PPM
// shorter than its pixel data, a JPEG without its end marker, a PNG without
// its end chunk) or not decodable.
bool LoadPicture(const std::string& path, Picture* pic, std::string* err,
                 bool keep_alpha = false);
// The same on a file's bytes already in memory; name is used in messages.
bool DecodePicture(const std::string& name, const uint8_t* data, size_t size, Picture* pic,
                   std::string* err, bool keep_alpha = false);
bool SavePng(const std::string& path, const Picture& pic, std::string* err);
// Baseline JPEG at quality 1..100 (stb_image_write's encoder).
bool SaveJpeg(const std::string& path, const Picture& pic, int quality, std::string* err);

// Drawing on RGB(A) pictures; coordinates are clipped to the picture.
void DrawRect(Picture* pic, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b,
              int thickness = 2);
void DrawCross(Picture* pic, int x, int y, int size, uint8_t r, uint8_t g, uint8_t b);
// Text in a 5 x 7 pixel font (letters shown upper-case, digits, '-'), each
// pixel scale x scale, top-left corner at (x, y); 6 * scale per character.
void DrawText(Picture* pic, int x, int y, const std::string& text, int scale, uint8_t r,
              uint8_t g, uint8_t b);

// Luminance plane (width x height) through the library's BGR24 conversion,
// so that every command sees the same luminance as the engine's callers.
std::vector<uint8_t> Luminance(const Picture& pic);

// File name without folders, for output names.
std::string BaseName(const std::string& path);

}  // namespace lynface_cli

#endif

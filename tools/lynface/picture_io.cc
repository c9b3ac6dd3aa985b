#include "lynface/picture_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "lynface/imaging.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace lynface_cli {

bool LoadPicture(const std::string& path, Picture* pic, std::string* err, bool keep_alpha) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_file(f, &w, &h, &n)) {
    const char* why = stbi_failure_reason();
    std::fclose(f);
    *err = path + ": not a picture this tool can read (" + (why ? why : "unknown format") + ")";
    return false;
  }
  int want = (keep_alpha && (n == 2 || n == 4)) ? 4 : 3;
  std::fseek(f, 0, SEEK_SET);
  unsigned char* data = stbi_load_from_file(f, &w, &h, &n, want);
  std::fclose(f);
  if (!data) {
    const char* why = stbi_failure_reason();
    *err = path + ": cannot decode (" + (why ? why : "unknown error") + ")";
    return false;
  }
  if (w <= 0 || h <= 0) {
    stbi_image_free(data);
    *err = path + ": empty picture";
    return false;
  }
  pic->width = w;
  pic->height = h;
  pic->channels = want;
  pic->pixels.assign(data, data + static_cast<size_t>(w) * h * want);
  stbi_image_free(data);
  return true;
}

bool SavePng(const std::string& path, const Picture& pic, std::string* err) {
  if (!stbi_write_png(path.c_str(), pic.width, pic.height, pic.channels, pic.pixels.data(),
                      pic.width * pic.channels)) {
    *err = path + ": cannot write PNG";
    return false;
  }
  return true;
}

static void Put(Picture* pic, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= pic->width || y >= pic->height) return;
  uint8_t* p = &pic->pixels[(static_cast<size_t>(y) * pic->width + x) * pic->channels];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

void DrawRect(Picture* pic, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b,
              int thickness) {
  for (int t = 0; t < thickness; ++t) {
    for (int i = x; i < x + w; ++i) {
      Put(pic, i, y + t, r, g, b);
      Put(pic, i, y + h - 1 - t, r, g, b);
    }
    for (int j = y; j < y + h; ++j) {
      Put(pic, x + t, j, r, g, b);
      Put(pic, x + w - 1 - t, j, r, g, b);
    }
  }
}

void DrawCross(Picture* pic, int x, int y, int size, uint8_t r, uint8_t g, uint8_t b) {
  for (int d = -size; d <= size; ++d) {
    Put(pic, x + d, y, r, g, b);
    Put(pic, x, y + d, r, g, b);
  }
}

namespace {
// 5 x 7 glyphs (bit 4 the leftmost column) of "A".."Z", "0".."9" and "-".
const char kGlyphOrder[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
const uint8_t kGlyphs[][7] = {
    {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11},  // A
    {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e},  // B
    {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e},  // C
    {0x1e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1e},  // D
    {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f},  // E
    {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10},  // F
    {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f},  // G
    {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11},  // H
    {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f},  // L
    {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e},  // O
    {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10},  // P
    {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d},  // Q
    {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11},  // R
    {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e},  // S
    {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a},  // W
    {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11},  // X
    {0x11, 0x11, 0x0a, 0x04, 0x04, 0x04, 0x04},  // Y
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f},  // Z
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e},  // 0
    {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},  // 1
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f},  // 2
    {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},  // 3
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02},  // 4
    {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},  // 5
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e},  // 6
    {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e},  // 8
    {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},  // 9
    {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00},  // -
};
}  // namespace

void DrawText(Picture* pic, int x, int y, const std::string& text, int scale, uint8_t r,
              uint8_t g, uint8_t b) {
  if (scale < 1) scale = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const char* at = c ? std::strchr(kGlyphOrder, c) : nullptr;
    if (!at) continue;  // blanks and anything without a glyph leave a gap
    const uint8_t* glyph = kGlyphs[at - kGlyphOrder];
    const int gx = x + static_cast<int>(i) * 6 * scale;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (glyph[row] & (0x10 >> col))
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              Put(pic, gx + col * scale + dx, y + row * scale + dy, r, g, b);
  }
}

std::vector<uint8_t> Luminance(const Picture& pic) {
  const size_t n = static_cast<size_t>(pic.width) * pic.height;
  std::vector<uint8_t> bgr(n * 3), y(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &pic.pixels[i * pic.channels];
    bgr[3 * i] = p[2];
    bgr[3 * i + 1] = p[1];
    bgr[3 * i + 2] = p[0];
  }
  CSC_BGR24_to_Y(bgr.data(), pic.width, pic.height, y.data());
  return y;
}

std::string BaseName(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace lynface_cli

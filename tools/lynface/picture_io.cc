/*
 * Loads picture files into rows of interleaved 8-bit samples, saves them, draws marks and text on
 * them and derives their luminance. LoadPicture reads the bytes under a size limit and hands them
 * to DecodePicture, which recognises the type, checks the header and completeness, and only then
 * lets stb_image decode. Checking first means oversized or cut files are refused with a clear
 * reason before any pixels are allocated. The drawing functions all write through Put, which clips
 * to the picture.
 */
#include "lynface/picture_io.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "lynface/imaging.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace lynface_cli {

namespace {

// These readers work byte by byte, so they need no alignment and give the same value on any host.
// They check no bounds: the caller must have tested the length.
uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

enum class Kind { kJpeg, kPng, kBmp, kPnm, kUnknown };

// The type comes from the leading bytes, not from the file name, and each test checks the length
// before it reads. Of the PNM family only the binary kinds P5 and P6 are recognised.
Kind KindOf(const uint8_t* d, size_t n) {
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Kind::kJpeg;
  static const uint8_t kPngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && std::memcmp(d, kPngSig, 8) == 0) return Kind::kPng;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Kind::kBmp;
  if (n >= 2 && d[0] == 'P' && (d[1] == '5' || d[1] == '6')) return Kind::kPnm;
  return Kind::kUnknown;
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kJpeg: return "JPEG";
    case Kind::kPng: return "PNG";
    case Kind::kBmp: return "BMP";
    case Kind::kPnm: return "PGM/PPM";
    default: return "picture";
  }
}

// Size from the header, and whether the file holds all of its data. Returns
// an empty string when both are known and fine, else the reason.
std::string CheckHeader(Kind kind, const uint8_t* d, size_t n, int64_t* w, int64_t* h) {
  *w = *h = 0;
  if (kind == Kind::kPng) {
    // 33 bytes are the 8-byte signature plus the whole first chunk: length 4, name 4, data 13, CRC
    // 4. That covers the reads at 16 and 20.
    if (n < 33 || std::memcmp(d + 12, "IHDR", 4) != 0) return "PNG header is truncated or malformed";
    *w = Be32(d + 16);
    *h = Be32(d + 20);
    // The last chunk of every PNG is IEND (length 0, name, CRC).
    if (n < 12 + 33 || std::memcmp(d + n - 8, "IEND", 4) != 0) return "truncated PNG (no end chunk)";
    // The end test looks for the name exactly 8 bytes before the end of the file (name 4, CRC 4),
    // so a PNG with bytes appended after its last chunk does not get this far.
    return "";
  }
  if (kind == Kind::kBmp) {
    // 30 bytes cover the fields up to the bit depth at 28. The longer header also has a
    // compression field at 30, hence the second test for 34.
    if (n < 30) return "BMP header is truncated";
    const uint32_t offset = Le32(d + 10), info = Le32(d + 14);
    int64_t bits = 0;
    uint32_t compression = 0;
    if (info == 12) {  // OS/2 core header: 16-bit sizes
      *w = Le16(d + 18);
      *h = Le16(d + 20);
      bits = Le16(d + 24);
    } else {
      if (n < 34) return "BMP header is truncated";
      *w = static_cast<int32_t>(Le32(d + 18));
      *h = static_cast<int32_t>(Le32(d + 22));
      bits = Le16(d + 28);
      compression = Le32(d + 30);
    }
    // The value was widened from int32 to int64 first, so even the smallest 32-bit height can be
    // negated.
    if (*h < 0) *h = -*h;  // top-down rows
    if (*w <= 0 || *h <= 0) return "BMP header gives no pixels";
    // Leaving here also keeps oversized sides out of the products below.
    if (*w > kMaxPictureSide || *h > kMaxPictureSide) return "";  // the size check says why
    // Uncompressed rows (plain or with bit fields) are padded to 4 bytes.
    if (compression == 0 || compression == 3) {
      // A row of 5 pixels at 24 bits has 120 bits, which rounds up to 4 words, or 16 bytes: 15 of
      // data and 1 of padding. Compressed files skip this test, as their length does not follow
      // from the size.
      const int64_t row = ((*w * bits + 31) / 32) * 4;
      const int64_t need = int64_t{offset} + row * *h;
      if (need > static_cast<int64_t>(n))
        return "truncated BMP: its pixel data ends at byte " + std::to_string(need) +
               ", the file after " + std::to_string(n);
    }
    return "";
  }
  if (kind == Kind::kPnm) {
    // P5/P6, width, height, maxval, one white-space byte, then the samples.
    size_t i = 2;
    int64_t v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      // Blanks and comments running to the end of the line may stand before each of the three
      // numbers.
      while (i < n && (std::isspace(d[i]) || d[i] == '#')) {
        if (d[i] == '#')
          while (i < n && d[i] != '\n') ++i;
        else
          ++i;
      }
      // Digits stop being added once the value reaches 2^40, so a long run of them cannot overflow
      // the 64-bit number.
      if (i >= n || !std::isdigit(d[i])) return "PGM/PPM header is truncated or malformed";
      while (i < n && std::isdigit(d[i]) && v[k] < (int64_t{1} << 40)) v[k] = v[k] * 10 + (d[i++] - '0');
    }
    // Steps over the single byte after maxval. Skipping more white space here could swallow the
    // first samples.
    ++i;
    *w = v[0];
    *h = v[1];
    if (*w <= 0 || *h <= 0 || v[2] <= 0 || v[2] > 65535) return "PGM/PPM header is malformed";
    if (*w > kMaxPictureSide || *h > kMaxPictureSide) return "";
    // Samples above 255 take two bytes each: a 4 x 3 P6 picture needs 36 bytes with maxval 255 and
    // 72 with maxval 65535.
    const int64_t need = *w * *h * (d[1] == '6' ? 3 : 1) * (v[2] > 255 ? 2 : 1);
    if (static_cast<int64_t>(n) < static_cast<int64_t>(i) + need)
      return "truncated PGM/PPM: " + std::to_string(need) + " bytes of samples, the file holds " +
             std::to_string(n > i ? n - i : 0);
    return "";
  }
  // JPEG: walk the marker segments to the frame header; the entropy-coded
  // data after the scan header must be followed by the end-of-image marker.
  size_t i = 2;
  bool frame = false;
  // Four bytes hold a marker and its length, so both can be read inside the loop.
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return "JPEG markers are malformed";
    const uint8_t m = d[i + 1];
    // Repeated 0xFF bytes are fill before a marker, so the walk advances by one and looks again.
    if (m == 0xFF) {
      ++i;
      continue;
    }
    // The length counts its own two bytes but not the marker, so the segment ends at i + 2 + len.
    // Refusing values below 2 also guarantees that the walk moves on.
    const size_t len = Be16(d + i + 2);
    if (len < 2 || i + 2 + len > n) return "truncated JPEG (a header segment is cut)";
    // C4, C8 and CC lie in the same range but do not start a frame, so no size can be read from
    // them.
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      // With len at least 7, the segment reaches byte i + 8, the last one read for the width.
      if (len < 7) return "JPEG frame header is malformed";
      *h = Be16(d + i + 5);
      *w = Be16(d + i + 7);
      frame = true;
    }
    if (m == 0xDA) {
      if (!frame) return "JPEG has no frame header before its scan";
      // The search runs back from the end of the file, so bytes after the end marker do no harm,
      // and it stops before the scan's own marker and length.
      for (size_t j = n; j >= i + 4 && j >= 2; --j)
        if (d[j - 2] == 0xFF && d[j - 1] == 0xD9) return "";
      return "truncated JPEG (no end-of-image marker)";
    }
    i += 2 + len;
  }
  return "truncated JPEG (it ends before its scan)";
}

}  // namespace

// Every failure sets err and returns before pic is touched, so the caller's picture is replaced
// only on success.
bool DecodePicture(const std::string& name, const uint8_t* data, size_t size, Picture* pic,
                   std::string* err, bool keep_alpha) {
  if (size == 0) {
    *err = name + ": empty file";
    return false;
  }
  const Kind kind = KindOf(data, size);
  if (kind == Kind::kUnknown) {
    *err = name + ": unknown picture type (the tool reads JPEG, PNG, BMP and PGM/PPM)";
    return false;
  }
  int64_t w = 0, h = 0;
  const std::string why = CheckHeader(kind, data, size, &w, &h);
  // The size is tested before the reason, because CheckHeader returns an empty reason for some
  // oversized pictures and relies on this message. The product is formed only when both sides are
  // within the limit.
  if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels) {
    *err = name + ": " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels is over the tool's limit (largest side " + std::to_string(kMaxPictureSide) +
           ", at most " + std::to_string(kMaxPicturePixels) + " pixels)";
    return false;
  }
  if (!why.empty()) {
    *err = name + ": " + why;
    return false;
  }
  // stb_image takes the length as an int.
  if (size > static_cast<size_t>(INT32_MAX)) {
    *err = name + ": file too large";
    return false;
  }
  int iw = 0, ih = 0, n = 0;
  // If the probe fails, decoding still goes ahead, so that the message can carry the decoder's own
  // reason.
  if (!stbi_info_from_memory(data, static_cast<int>(size), &iw, &ih, &n)) n = 3;
  // Two channels mean grey with alpha and four mean colour with alpha. Either becomes RGBA when
  // alpha is wanted; everything else becomes RGB, so a loaded picture has 3 or 4 channels.
  const int want = (keep_alpha && (n == 2 || n == 4)) ? 4 : 3;
  unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &iw, &ih, &n, want);
  if (!px) {
    const char* r = stbi_failure_reason();
    *err = name + ": cannot decode the " + KindName(kind) + " data (" + (r ? r : "no reason given") +
           ")";
    return false;
  }
  // The decoder reads the size for itself, and its figures determine how many bytes are copied
  // below, so they are held to the same limits as the header's.
  if (iw <= 0 || ih <= 0 || iw > kMaxPictureSide || ih > kMaxPictureSide ||
      int64_t{iw} * ih > kMaxPicturePixels) {
    stbi_image_free(px);
    *err = name + ": decoded to an unusable size " + std::to_string(iw) + " x " + std::to_string(ih);
    return false;
  }
  pic->width = iw;
  pic->height = ih;
  pic->channels = want;
  // The pixels are copied into the vector so that stb's buffer can be freed here and pic owns its
  // own data.
  pic->pixels.assign(px, px + static_cast<size_t>(iw) * ih * want);
  stbi_image_free(px);
  return true;
}

bool LoadPicture(const std::string& path, Picture* pic, std::string* err, bool keep_alpha) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = path + ": is a folder, not a picture";
    return false;
  }
  if (st.st_size > kMaxPictureFileBytes) {
    *err = path + ": " + std::to_string(static_cast<long long>(st.st_size)) +
           " bytes is over the tool's limit of " + std::to_string(kMaxPictureFileBytes) +
           " bytes for a picture file";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + got);
    // The limit is applied again while reading, since the size from stat need not match what a
    // pipe or a growing file delivers. At most one 64 KiB buffer goes past it.
    if (static_cast<int64_t>(bytes.size()) > kMaxPictureFileBytes) break;
  }
  // The error flag belongs to the stream, so it must be read before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *err = path + ": read error";
    return false;
  }
  return DecodePicture(path, bytes.data(), bytes.size(), pic, err, keep_alpha);
}

bool SavePng(const std::string& path, const Picture& pic, std::string* err) {
  if (!stbi_write_png(path.c_str(), pic.width, pic.height, pic.channels, pic.pixels.data(),
                      pic.width * pic.channels)) {
    *err = path + ": cannot write PNG";
    return false;
  }
  return true;
}

bool SaveJpeg(const std::string& path, const Picture& pic, int quality, std::string* err) {
  if (!stbi_write_jpg(path.c_str(), pic.width, pic.height, pic.channels, pic.pixels.data(),
                      quality)) {
    *err = path + ": cannot write JPEG";
    return false;
  }
  return true;
}

// Points outside the picture are dropped, so callers may draw shapes that cross its edge. Alpha,
// if there is any, is kept.
static void Put(Picture* pic, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= pic->width || y >= pic->height) return;
  uint8_t* p = &pic->pixels[(static_cast<size_t>(y) * pic->width + x) * pic->channels];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// Thickness grows inwards: with x = 10, w = 20 and thickness 2, the left side fills columns 10 and
// 11 and the right side 29 and 28. The outer size stays w x h.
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
// DrawText finds a glyph by its position in kGlyphOrder, so a new character needs its entry at the
// same place in both.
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
    // The test for zero is needed because strchr also finds the string's terminator, which would
    // give index 37, one past the last glyph.
    const char* at = c ? std::strchr(kGlyphOrder, c) : nullptr;
    if (!at) continue;  // blanks and anything without a glyph leave a gap
    const uint8_t* glyph = kGlyphs[at - kGlyphOrder];
    // Each character takes 6 columns, 5 for the glyph and 1 for the gap. At scale 2 the third
    // character starts 24 pixels after x.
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
    // The converter wants blue first while Picture holds red first, so the samples are swapped.
    // Alpha is left out, and a picture needs at least 3 channels here.
    bgr[3 * i] = p[2];
    bgr[3 * i + 1] = p[1];
    bgr[3 * i + 2] = p[0];
  }
  CSC_BGR24_to_Y(bgr.data(), pic.width, pic.height, y.data());
  return y;
}

std::string BaseName(const std::string& path) {
  // "a/b.png" gives "b.png", and a path that ends in a slash gives an empty name.
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace lynface_cli

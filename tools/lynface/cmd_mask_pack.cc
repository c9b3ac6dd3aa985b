// lynface mask-pack: builds a mask package (configuration and data files)
// from PNG frames with alpha.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lynface/command.h"
#include "lynface/effects_support.h"
#include "lynface/picture_io.h"

namespace {

// Turns every mask entry into one data file and one configuration record. RunMaskPack gathers the
// entries from the command line and from description files through ParseMaskEntry; then, entry by
// entry, WriteData writes the planes and hands back the mask size that the record needs. The text
// line and the binary record are built side by side, and the ending of CONF decides which form is
// saved. CONF is written last, so a frame that fails to load leaves an earlier configuration as it
// was.
const char kUsage[] =
    "usage: lynface mask-pack CONF --format F (--mask ENTRY | --desc FILE)...\n"
    "Writes the package configuration CONF (text when it ends in 'conf', binary\n"
    "when it ends in 'bnry') and one data file per mask beside it, holding every\n"
    "frame as an alpha plane followed by the picture in layout F.\n"
    "  --format F   16 (packed 4:2:2), 256 (planar 4:2:0), 512 (semi-planar Cb Cr)\n"
    "               or 768 (semi-planar Cr Cb); frames are drawn on frames of F\n"
    "  --mask ENTRY NAME=FRAME.png[+FRAME.png...]@LX,LY,RX,RY,MX,MY[@START/REPEAT/END/N]\n"
    "               eye and mouth anchors in mask pixels (LX 0 or 1: drawn over\n"
    "               the whole frame); frame letters A.. name the frames in order,\n"
    "               '-' is an empty sequence, N the repeat count (0 = endless).\n"
    "               Default sequence: one frame A/A/-/1, several -/AB../-/0.\n"
    "  --desc FILE  one ENTRY per line ('#' starts a comment); frame paths are\n"
    "               relative to FILE's folder\n"
    "Frames of one mask share one even width and height.\n";

// The order of frames gives the letters: 'A' in a sequence is frames[0]. The anchors are kept in
// the order LX, LY, RX, RY, MX, MY.
struct MaskEntry {
  std::string name;
  std::vector<std::string> frames;
  int anchors[6];
  std::string start, repeat, end;
  int count = 0;
};

// Returning false lets a check report and give up in one statement.
bool Fail(const std::string& msg) {
  std::fprintf(stderr, "lynface mask-pack: %s\n", msg.c_str());
  return false;
}

// Keeps empty pieces and returns at least one: "a++b" split at '+' gives "a", "" and "b". Callers
// can therefore count fields and notice an empty one.
std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t k = s.find(c, pos);
    out.push_back(s.substr(pos, k == std::string::npos ? std::string::npos : k - pos));
    if (k == std::string::npos) break;
    pos = k + 1;
  }
  return out;
}

// Checks the form only, in either letter case. Whether a letter names a frame is checked in
// ParseMaskEntry, where the number of frames is known.
bool ValidSequence(const std::string& s) {
  if (s == "-") return true;
  if (s.empty() || s.size() > 256) return false;
  for (char ch : s)
    if (!std::isalpha(static_cast<unsigned char>(ch))) return false;
  return true;
}

// Expects a fresh entry, since frames and the default repeat are appended to. For example
// "hat=a.png+b.png@30,40,70,40,50,80" gives two frames, start "-", repeat "AB", end "-" and count
// 0.
bool ParseMaskEntry(const std::string& text, const std::string& base, MaskEntry* s) {
  const size_t eq = text.find('=');
  // The first '=' ends the name; later ones stay part of the frame paths.
  if (eq == std::string::npos || eq == 0) return Fail("mask '" + text + "': NAME= missing");
  s->name = text.substr(0, eq);
  // The name becomes a file name beside CONF and part of the first field of a text line, so
  // slashes and blanks are refused.
  for (char ch : s->name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-' && ch != '.')
      return Fail("mask name '" + s->name + "': use letters, digits, '_', '-' or '.'");
  // Neither '@' nor '+' can occur in a frame path, as both are separators here.
  const std::vector<std::string> parts = Split(text.substr(eq + 1), '@');
  if (parts.size() < 2 || parts.size() > 3) return Fail("mask '" + s->name + "': FRAMES@ANCHORS[@SEQUENCE] expected");
  for (const std::string& f : Split(parts[0], '+')) {
    if (f.empty()) return Fail("mask '" + s->name + "': empty frame name");
    // With an empty base, as for --mask, a relative path counts from the working directory.
    s->frames.push_back(std::filesystem::path(f).is_absolute() || base.empty() ? f : base + "/" + f);
  }
  if (s->frames.size() > 26) return Fail("mask '" + s->name + "': at most 26 frames (letters A..Z)");
  const std::vector<std::string> a = Split(parts[1], ',');
  if (a.size() != 6) return Fail("mask '" + s->name + "': six anchors LX,LY,RX,RY,MX,MY expected");
  for (int k = 0; k < 6; ++k)
    if (!lynface_cli::ParseIntIn(a[k], -100000, 100000, &s->anchors[k]))
      return Fail("mask '" + s->name + "': bad anchor '" + a[k] + "'");
  if (parts.size() == 3) {
    const std::vector<std::string> q = Split(parts[2], '/');
    if (q.size() != 4 || !ValidSequence(q[0]) || !ValidSequence(q[1]) || !ValidSequence(q[2]) ||
        !lynface_cli::ParseIntIn(q[3], 0, 1000000, &s->count))
      return Fail("mask '" + s->name + "': sequence START/REPEAT/END/N expected");
    s->start = q[0];
    s->repeat = q[1];
    s->end = q[2];
  } else if (s->frames.size() == 1) {
    s->start = "A";
    s->repeat = "A";
    s->end = "-";
    s->count = 1;
  } else {
    s->start = "-";
    // Three frames give "ABC"; the limit of 26 frames keeps this within the capital letters.
    for (size_t k = 0; k < s->frames.size(); ++k) s->repeat += static_cast<char>('A' + k);
    s->end = "-";
    s->count = 0;
  }
  // Case is ignored here: with two frames 'b' passes, while 'C' gives index 2 and is refused.
  for (const std::string* q : {&s->start, &s->repeat, &s->end})
    for (char ch : *q)
      if (ch != '-' && (std::toupper(static_cast<unsigned char>(ch)) - 'A') >= static_cast<int>(s->frames.size()))
        return Fail("mask '" + s->name + "': letter " + std::string(1, ch) + " names no frame");
  // An empty repeat is accepted only with a count above 0.
  if (s->count == 0 && s->repeat == "-") return Fail("mask '" + s->name + "': endless repeat needs letters");
  return true;
}

// The default branch stands for 768, the one other format that RunMaskPack lets through.
const char* Extension(int format) {
  switch (format) {
    case 16: return ".yuv422";
    case 256: return ".yuv420p";
    case 512: return ".yuv420sp";
    default: return ".yvu420sp";
  }
}

// Writes the data file; returns the mask size through w, h.
bool WriteData(const MaskEntry& s, int format, const std::string& path, int* w, int* h) {
  // Frames lie back to back with no header. In a 4:2:0 layout a 4x2 frame takes 8 alpha bytes and
  // 12 picture bytes, 20 in all.
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return Fail("cannot write " + path + ": " + std::strerror(errno));
  bool ok = true;
  for (size_t k = 0; k < s.frames.size() && ok; ++k) {
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(s.frames[k], &pic, &err, true)) {
      ok = Fail(err);
      break;
    }
    if (k == 0) {
      *w = pic.width;
      *h = pic.height;
      // The chroma samples are shared by two columns, and in 4:2:0 by two rows as well, so both
      // sides must be even.
      if ((*w & 1) || (*h & 1) || *w < 2 || *h < 2)
        ok = Fail(s.frames[k] + ": frame size " + std::to_string(*w) + "x" + std::to_string(*h) +
                  " is not even");
    } else if (pic.width != *w || pic.height != *h) {
      ok = Fail(s.frames[k] + ": size differs from the mask's first frame");
    }
    if (!ok) break;
    // A picture without an alpha channel counts as fully opaque.
    std::vector<uint8_t> alpha(static_cast<size_t>(*w) * *h, 255);
    if (pic.channels == 4)
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = pic.pixels[4 * i + 3];
    int W, H;
    const std::vector<uint8_t> frame = lynface_cli::PictureToFrame(pic, format, &W, &H);
    ok = std::fwrite(alpha.data(), 1, alpha.size(), out) == alpha.size() &&
         std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    if (!ok) Fail("cannot write " + path);
  }
  // Closing flushes the last buffered bytes, so a full disk may show only here. The loop leaves by
  // break, never by return, so that this line is reached.
  if (std::fclose(out) != 0 && ok) ok = Fail("cannot write " + path);
  return ok;
}

// Low byte first on any host: 258 is stored as 2, 1, 0, 0. The unsigned cast lets negative anchors
// pass as two's complement.
void Put32(std::vector<uint8_t>* b, int v) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}
// The field has a fixed 256 bytes, and the last one stays zero. RunMaskPack refuses longer texts
// before a binary configuration is written, so nothing is cut there.
void PutText(std::vector<uint8_t>* b, const std::string& s) {
  std::vector<uint8_t> t(256, 0);
  std::memcpy(t.data(), s.data(), std::min<size_t>(s.size(), 255));
  b->insert(b->end(), t.begin(), t.end());
}

int RunMaskPack(const std::vector<std::string>& args) {
  std::string conf;
  // 0 means that no format was given; the option itself refuses 0.
  int format = 0;
  std::vector<MaskEntry> entries;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((a == "--format" || a == "--mask" || a == "--desc") && i + 1 >= args.size()) {
      std::fprintf(stderr, "lynface mask-pack: option %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--format") {
      if (!lynface_cli::ParseIntIn(args[++i], 0, 1024, &format) ||
          (format != 16 && format != 256 && format != 512 && format != 768)) {
        std::fprintf(stderr, "lynface mask-pack: --format wants 16, 256, 512 or 768\n");
        return 2;
      }
    } else if (a == "--mask") {
      MaskEntry s;
      if (!ParseMaskEntry(args[++i], "", &s)) return 2;
      entries.push_back(s);
    } else if (a == "--desc") {
      const std::string path = args[++i];
      std::ifstream in(path);
      if (!in) {
        std::fprintf(stderr, "lynface mask-pack: cannot read %s\n", path.c_str());
        return 1;
      }
      // A bare file name has no parent folder; "." takes its place below.
      const std::string base = std::filesystem::path(path).parent_path().string();
      std::string line;
      int no = 0;
      while (std::getline(in, line)) {
        ++no;
        // The cut is made at the first '#' anywhere in the line, so a frame path in FILE cannot
        // contain one. The trimming that follows also drops the carriage return of Windows line
        // ends.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        size_t b = 0;
        while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
        // Blank lines are skipped after being counted, so the number in a message matches the
        // file.
        if (b == line.size()) continue;
        MaskEntry s;
        if (!ParseMaskEntry(line.substr(b), base.empty() ? "." : base, &s)) {
          std::fprintf(stderr, "lynface mask-pack: %s:%d: bad mask line\n", path.c_str(), no);
          return 1;
        }
        entries.push_back(s);
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lynface mask-pack: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (conf.empty()) {
      conf = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Only the last four characters count; no dot is needed before them.
  const bool text = conf.size() >= 4 && conf.compare(conf.size() - 4, 4, "conf") == 0;
  const bool binary = conf.size() >= 4 && conf.compare(conf.size() - 4, 4, "bnry") == 0;
  if (conf.empty() || !format || entries.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!text && !binary) {
    std::fprintf(stderr, "lynface mask-pack: %s: the name must end in 'conf' or 'bnry'\n", conf.c_str());
    return 2;
  }
  std::error_code ec;
  // The records store absolute data paths, so they do not depend on the folder a later program
  // runs in.
  std::filesystem::path dir = std::filesystem::absolute(conf, ec).parent_path();
  std::filesystem::create_directories(dir, ec);
  std::string body;
  std::vector<uint8_t> bin;
  Put32(&bin, static_cast<int>(entries.size()));
  for (const MaskEntry& s : entries) {
    // Stored in the record without the extension, which is added only for the data file itself.
    const std::string base = (dir / s.name).string();
    // The limit is that of the binary text field, but it holds for text configurations too.
    if (base.size() > 255) {
      std::fprintf(stderr, "lynface mask-pack: %s: data path longer than 255 characters\n", base.c_str());
      return 1;
    }
    // A binary record keeps each sequence as a zero-terminated text of 256
    // bytes: 255 letters at most.
    if (binary && (s.start.size() > 255 || s.repeat.size() > 255 || s.end.size() > 255)) {
      std::fprintf(stderr, "lynface mask-pack: mask '%s': a binary configuration holds sequences of "
                           "at most 255 letters\n", s.name.c_str());
      return 1;
    }
    // Blanks separate the fields of a text line.
    if (text && base.find_first_of(" \t\n") != std::string::npos) {
      std::fprintf(stderr, "lynface mask-pack: %s: a text configuration cannot name paths with blanks\n", base.c_str());
      return 1;
    }
    int w = 0, h = 0;
    // Has to run before the record is built, because w and h come from the first frame.
    if (!WriteData(s, format, base + Extension(format), &w, &h)) return 1;
    const int* a = s.anchors;
    // Large enough: the path has at most 255 characters and the three sequences 256 each, which
    // leaves about 1000 for the labels and numbers.
    char line[2048];
    std::snprintf(line, sizeof line,
                  "%s pngFileCount[%d] ImageSize[%d %d] LeftEye[%d %d] RightEye[%d %d] Mouth[%d %d] "
                  "Animation[Start: %s /Repeat(%d): %s /End: %s ]",
                  base.c_str(), static_cast<int>(s.frames.size()), w, h, a[0], a[1], a[2], a[3], a[4],
                  a[5], s.start.c_str(), s.count, s.repeat.c_str(), s.end.c_str());
    body += line;
    // Appended to the string rather than to the fixed buffer, since the frame names have no length
    // limit.
    for (const std::string& f : s.frames) body += " +" + lynface_cli::BaseName(f);
    body += "\n";
    PutText(&bin, base);
    // One binary record takes 1064 bytes: four texts of 256 and ten numbers of 4. Readers depend
    // on this order.
    for (int v : {static_cast<int>(s.frames.size()), w, h, a[0], a[1], a[2], a[3], a[4], a[5]}) Put32(&bin, v);
    PutText(&bin, s.start);
    Put32(&bin, s.count);
    PutText(&bin, s.repeat);
    PutText(&bin, s.end);
    std::printf("%s%s: %zu frame(s) of %dx%d\n", base.c_str(), Extension(format), s.frames.size(), w, h);
  }
  // Binary mode matters where text mode translates line ends, which would alter the record bytes.
  FILE* f = std::fopen(conf.c_str(), text ? "w" : "wb");
  if (!f) {
    std::fprintf(stderr, "lynface mask-pack: cannot write %s: %s\n", conf.c_str(), std::strerror(errno));
    return 1;
  }
  const bool ok = text ? std::fputs(body.c_str(), f) >= 0
                       : std::fwrite(bin.data(), 1, bin.size(), f) == bin.size();
  // The close comes first in the condition, so the file is closed even after a failed write.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "lynface mask-pack: cannot write %s\n", conf.c_str());
    return 1;
  }
  std::printf("%s: %zu mask(s), format %d\n", conf.c_str(), entries.size(), format);
  return 0;
}

}  // namespace

LYNFACE_COMMAND(mask_pack, "mask-pack", "build a mask package from PNG frames with alpha", RunMaskPack);

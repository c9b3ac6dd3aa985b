// Mask package files. Configurations and data files come from outside the
// library: every count and size is checked (64-bit) before it is used, and a
// mask whose data cannot be used is kept in the table but disabled.
#include "effects/mask/mask_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/log.h"

namespace {

int g_nMaskCount = 0;
MaskInfo* g_pMaskInfo = nullptr;
int g_nMaskFormat = 512;

// Largest image data of one mask that the loader accepts.
constexpr int64_t kMaxMaskData = int64_t{1} << 30;
// Largest mask picture side.
constexpr int kMaxMaskSide = 16384;

bool ValidIndex(int i) { return g_pMaskInfo && i >= 0 && i < g_nMaskCount; }

bool EndsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && std::memcmp(s + n - m, tail, m) == 0;
}

void FinishRecord(MaskInfo* m) {
  const int64_t lx = m->leftEyeX;
  m->overallFrame = lx < 2 ? static_cast<int>(std::min<int64_t>(1 - lx, INT_MAX)) : 0;
  m->startLen = maskSequenceLength(m->startSeq);
  m->repeatLen = maskSequenceLength(m->repeatSeq);
  m->endLen = maskSequenceLength(m->endSeq);
  m->state = 0;
}

// Picture sizes the drawing code can address: positive, even where the
// format subsamples chroma, and a data size the loader accepts.
int64_t MaskDataBytes(const MaskInfo& m) {
  if (m.width < 2 || m.height < 2 || m.width > kMaxMaskSide || m.height > kMaxMaskSide) return -1;
  if ((m.width & 1) || ((g_nMaskFormat != 16) && (m.height & 1))) return -1;
  if (m.frameCount < 1) return -1;
  const int64_t fb = maskFrameBytes(g_nMaskFormat, m.width, m.height);
  if (fb <= 0 || m.frameCount > kMaxMaskData / fb) return -1;
  return fb * m.frameCount;
}

// Data file path of a mask, or false when it does not fit the buffer.
bool DataPath(const MaskInfo& m, char* out, size_t size) {
  const char* fmt = maskFileFormat(g_nMaskFormat);
  if (!fmt) return false;
  int n = std::snprintf(out, size, fmt, m.baseName);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Opens a data file for reading when it is a regular file of at least
// `need` bytes. O_NONBLOCK keeps a FIFO planted under the data file's name
// from blocking the open until some writer appears; the type is checked on
// the open descriptor, so the file read is the file checked.
FILE* OpenDataFile(const char* path, int64_t need) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < need) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

// Whether the data file opens and holds every frame the record declares.
bool DataFileUsable(const MaskInfo& m, const char* path) {
  const int64_t need = MaskDataBytes(m);
  if (need < 0) return false;
  FILE* f = OpenDataFile(path, need);
  if (!f) return false;
  std::fclose(f);
  return true;
}

void Disable(MaskInfo* m) {
  m->hasBaseName = false;
  m->baseName[0] = 0;
}

MaskInfo* NewTable(int n) {
  MaskInfo* t = new (std::nothrow) MaskInfo[n];
  if (!t) return nullptr;
  for (int i = 0; i < n; ++i) {
    MaskInfo& m = t[i];
    m.width = m.height = m.leftEyeX = m.leftEyeY = m.rightEyeX = m.rightEyeY = 0;
    m.mouthX = m.mouthY = m.frameCount = 0;
    m.startSeq[0] = m.repeatSeq[0] = m.endSeq[0] = 0;
    m.startLen = m.repeatLen = m.endLen = m.repeatCount = m.overallFrame = m.state = 0;
    m.hasBaseName = false;
    m.baseName[0] = 0;
    m.imageData = nullptr;
    m.frameNames = nullptr;
    m.frameNameCount = 0;
  }
  return t;
}

// The record line after the base name; every %s is bounded by its buffer
// (a longer sequence leaves the record incomplete).
const char kRecordFormat[] =
    " pngFileCount[%d] ImageSize[%d %d] LeftEye[%d %d] RightEye[%d %d] Mouth[%d %d] "
    "Animation[Start: %256s /Repeat(%d): %256s /End: %256s ]";

struct TextRecord {
  char base[kMaskNameMax + 1];
  int frames, w, h, lx, ly, rx, ry, mx, my, repeat;
  char st[kMaskSequenceMax + 1], rs[kMaskSequenceMax + 1], es[kMaskSequenceMax + 1];
};

// 1 for a complete record, 0 for an incomplete one, -1 at end of file.
int ScanRecord(FILE* f, TextRecord* r) {
  if (std::fscanf(f, "%255s", r->base) != 1) return -1;
  // A base name longer than the buffer is refused, not cut: skip the rest
  // of it and drop the record.
  bool tooLong = false;
  int c = std::fgetc(f);
  while (c != EOF && !std::isspace(c)) {
    tooLong = true;
    c = std::fgetc(f);
  }
  if (c != EOF) std::ungetc(c, f);
  int n = std::fscanf(f, kRecordFormat, &r->frames, &r->w, &r->h, &r->lx, &r->ly, &r->rx, &r->ry,
                      &r->mx, &r->my, r->st, &r->repeat, r->rs, r->es);
  return n == 13 && !tooLong ? 1 : 0;
}

// Frame-name tokens ("+name") after a record, at most `frames` of them;
// kept with their '+' when m is given. Storage grows with the names
// actually present, not with the declared count.
void ScanFrameNames(FILE* f, int frames, MaskInfo* m) {
  char tok[kMaskNameMax + 2];
  int cap = 0;
  for (int k = 0; k < frames; ++k) {
    tok[0] = '+';
    if (std::fscanf(f, " +%255s", tok + 1) != 1) break;
    if (!m) continue;
    if (m->frameNameCount == cap) {
      const int ncap = cap ? 2 * cap : 8;
      char** grown = static_cast<char**>(std::realloc(m->frameNames, ncap * sizeof(char*)));
      if (!grown) continue;
      m->frameNames = grown;
      cap = ncap;
    }
    const size_t n = std::strlen(tok) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy) continue;
    std::memcpy(copy, tok, n);
    m->frameNames[m->frameNameCount++] = copy;
  }
}

}  // namespace

int64_t maskFrameBytes(int format, int w, int h) {
  const int64_t wh = static_cast<int64_t>(w) * h;
  switch (format) {
    case 16: return 3 * wh;
    case 256:
    case 512:
    case 768: return (5 * wh) / 2;
    default: return -1;
  }
}

const char* maskFileFormat(int format) {
  switch (format) {
    case 16: return "%s.yuv422";
    case 256: return "%s.yuv420p";
    case 512: return "%s.yuv420sp";
    case 768: return "%s.yvu420sp";
    default: return nullptr;
  }
}

int maskSequenceLength(const char* s) {
  int n = 0;
  while (n < kMaskSequenceMax && ((s[n] >= 'A' && s[n] <= 'Z') || (s[n] >= 'a' && s[n] <= 'z')))
    ++n;
  return n;
}

int maskChmodRegular(const char* path, unsigned mode) {
#if defined(__linux__) && defined(O_PATH)
  // O_PATH opens the file whatever its permission bits (its owner may make
  // readable a file it cannot open for reading or writing); O_NOFOLLOW
  // refuses a symbolic link instead of following it. fchmod does not take an
  // O_PATH descriptor, but the descriptor's /proc entry names exactly the
  // file whose type was checked.
  {
    const int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char self[64];
    const bool done =
        regular &&
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd) < static_cast<int>(sizeof self) &&
        chmod(self, static_cast<mode_t>(mode)) == 0;
    close(fd);
    if (done) return 0;
    if (!regular) return -1;
    // No /proc: change it through a descriptor that can be opened.
  }
#endif
  // O_NOFOLLOW: a symbolic link is refused, not followed; O_NONBLOCK keeps a
  // FIFO from blocking the open before the type check.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int rc = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, static_cast<mode_t>(mode)) == 0)
    rc = 0;
  close(fd);
  return rc;
}

int loadMaskConfigText(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  TextRecord* r = new (std::nothrow) TextRecord;
  if (!r) {
    std::fclose(f);
    return 0;
  }
  int count = 0, rc;
  while ((rc = ScanRecord(f, r)) >= 0) {
    if (rc == 1) {
      ++count;
      ScanFrameNames(f, r->frames, nullptr);
    }
  }
  if (count == 0) {
    delete r;
    std::fclose(f);
    return 1;
  }
  g_pMaskInfo = NewTable(count);
  if (!g_pMaskInfo) {
    delete r;
    std::fclose(f);
    return 0;
  }
  g_nMaskCount = count;
  std::rewind(f);
  int ok = 1, idx = 0;
  while (idx < count && (rc = ScanRecord(f, r)) >= 0) {
    if (rc != 1) continue;
    MaskInfo& m = g_pMaskInfo[idx];
    m.frameCount = r->frames;
    m.width = r->w;
    m.height = r->h;
    m.leftEyeX = r->lx;
    m.leftEyeY = r->ly;
    m.rightEyeX = r->rx;
    m.rightEyeY = r->ry;
    m.mouthX = r->mx;
    m.mouthY = r->my;
    m.repeatCount = r->repeat;
    std::memcpy(m.startSeq, r->st, sizeof m.startSeq);
    std::memcpy(m.repeatSeq, r->rs, sizeof m.repeatSeq);
    std::memcpy(m.endSeq, r->es, sizeof m.endSeq);
    std::memcpy(m.baseName, r->base, sizeof m.baseName);
    m.hasBaseName = true;
    FinishRecord(&m);
    ScanFrameNames(f, r->frames, &m);
    LOGD("vcMask : %d-th Mask File : %s", idx, m.baseName);
    char data[kMaskNameMax + 1 + 16];
    if (!DataPath(m, data, sizeof data)) {
      LOGD("vcMask : File Loading Fail : %s\n", m.baseName);
      LOGD("vcMask : returnVal : %d", 0);
      Disable(&m);
      ok = 0;
    } else {
      if (maskChmodRegular(data, 0644) != 0) std::printf("Error in chmod(%s, %s)", "0644", data);
      if (DataFileUsable(m, data)) {
        LOGD("vcMask : File Loading Success : %s\n", data);
        LOGD("vcMask : fclose - %s ", data);
      } else {
        LOGD("vcMask : File Loading Fail : %s\n", data);
        LOGD("vcMask : returnVal : %d", 0);
        Disable(&m);
        ok = 0;
      }
    }
    ++idx;
  }
  delete r;
  std::fclose(f);
  if (idx < count) {  // the file changed between the passes
    releaseMasks();
    return 0;
  }
  return ok;
}

namespace {

int32_t ReadLE32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

// Copies a 256-byte text; false when it has no terminator.
bool Text256(const unsigned char* p, char* out, size_t cap) {
  const void* z = std::memchr(p, 0, 256);
  size_t n = z ? static_cast<const unsigned char*>(z) - p : 256;
  if (n >= cap) n = cap - 1;
  std::memcpy(out, p, n);
  out[n] = 0;
  return z != nullptr;
}

}  // namespace

int loadMaskConfigBinary(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  struct stat st;
  unsigned char head[4];
  if (fstat(fileno(f), &st) != 0 || std::fread(head, 1, 4, f) != 4) {
    std::fclose(f);
    return 0;
  }
  const int32_t count = ReadLE32(head);
  if (count < 1) {
    std::fclose(f);
    return 1;
  }
  // Refuse a count the file cannot hold before taking memory for it.
  if (count > (static_cast<int64_t>(st.st_size) - 4) / kMaskBinaryRecord) {
    std::fclose(f);
    return 0;
  }
  g_pMaskInfo = NewTable(count);
  if (!g_pMaskInfo) {
    std::fclose(f);
    return 0;
  }
  g_nMaskCount = count;
  int ok = 1;
  unsigned char rec[kMaskBinaryRecord];
  for (int i = 0; i < count; ++i) {
    if (std::fread(rec, 1, sizeof rec, f) != sizeof rec) {
      std::fclose(f);
      releaseMasks();
      return 0;
    }
    MaskInfo& m = g_pMaskInfo[i];
    const bool named = Text256(rec, m.baseName, sizeof m.baseName);
    const unsigned char* p = rec + 256;
    m.frameCount = ReadLE32(p);
    m.width = ReadLE32(p + 4);
    m.height = ReadLE32(p + 8);
    m.leftEyeX = ReadLE32(p + 12);
    m.leftEyeY = ReadLE32(p + 16);
    m.rightEyeX = ReadLE32(p + 20);
    m.rightEyeY = ReadLE32(p + 24);
    m.mouthX = ReadLE32(p + 28);
    m.mouthY = ReadLE32(p + 32);
    Text256(p + 36, m.startSeq, sizeof m.startSeq);
    m.repeatCount = ReadLE32(p + 292);
    Text256(p + 296, m.repeatSeq, sizeof m.repeatSeq);
    Text256(p + 552, m.endSeq, sizeof m.endSeq);
    m.hasBaseName = named;
    FinishRecord(&m);
    char data[kMaskNameMax + 1 + 16];
    if (!named || !DataPath(m, data, sizeof data) || !DataFileUsable(m, data)) {
      Disable(&m);
      ok = 0;
    }
  }
  std::fclose(f);
  return ok;
}

int initMasks(const char* configPath, int format) {
  LOGD("loadMaskConfig : %s | initMasks : %x", configPath ? configPath : "(null)", format);
  releaseMasks();
  if (!configPath || !maskFileFormat(format)) return 0;
  g_nMaskFormat = format;
  if (EndsWith(configPath, "conf")) return loadMaskConfigText(configPath);
  if (EndsWith(configPath, "bnry")) return loadMaskConfigBinary(configPath);
  return 0;
}

int loadMask(int i) {
  if (!ValidIndex(i)) return 0;
  MaskInfo& m = g_pMaskInfo[i];
  m.state = 2;
  if (m.imageData || !m.hasBaseName) return 0;
  const int64_t need = MaskDataBytes(m);
  char path[kMaskNameMax + 1 + 16];
  if (need < 0 || !DataPath(m, path, sizeof path)) return 0;
  FILE* f = OpenDataFile(path, need);
  if (!f) return 0;
  unsigned char* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(need)));
  // A file that shrank since the package was read gives no image data.
  if (buf && std::fread(buf, 1, static_cast<size_t>(need), f) != static_cast<size_t>(need)) {
    std::free(buf);
    buf = nullptr;
  }
  std::fclose(f);
  m.imageData = buf;
  return buf ? 1 : 0;
}

void releaseMask(int i) {
  if (!ValidIndex(i)) return;
  std::free(g_pMaskInfo[i].imageData);
  g_pMaskInfo[i].imageData = nullptr;
}

void releaseMasks() {
  if (g_pMaskInfo) {
    for (int i = 0; i < g_nMaskCount; ++i) {
      MaskInfo& m = g_pMaskInfo[i];
      std::free(m.imageData);
      for (int k = 0; k < m.frameNameCount; ++k) std::free(m.frameNames[k]);
      std::free(m.frameNames);
    }
    delete[] g_pMaskInfo;
  }
  g_pMaskInfo = nullptr;
  g_nMaskCount = 0;
}

int getMaxMask() { return g_nMaskCount; }
int getMaskFormat() { return g_nMaskFormat; }
MaskInfo* getMaskInfo(int i) { return ValidIndex(i) ? &g_pMaskInfo[i] : nullptr; }
#define MASK_FIELD(fn, field) \
  int fn(int i) { return ValidIndex(i) ? g_pMaskInfo[i].field : 0; }
MASK_FIELD(getMaskWidth, width)
MASK_FIELD(getMaskHeight, height)
MASK_FIELD(getMaskLeftEyeX, leftEyeX)
MASK_FIELD(getMaskLeftEyeY, leftEyeY)
MASK_FIELD(getMaskRightEyeX, rightEyeX)
MASK_FIELD(getMaskRightEyeY, rightEyeY)
MASK_FIELD(getMaskMouthX, mouthX)
MASK_FIELD(getMaskMouthY, mouthY)
MASK_FIELD(getMaskIsOverallFrame, overallFrame)
#undef MASK_FIELD

unsigned char* getMask(int i, int t) {
  if (!ValidIndex(i) || t < 0) return nullptr;
  const MaskInfo& m = g_pMaskInfo[i];
  if (!m.hasBaseName || !m.imageData) return nullptr;
  const int64_t S = m.startLen, R = m.repeatLen, E = m.endLen, N = m.repeatCount;
  char letter;
  if (t < S) {
    letter = m.startSeq[t];
  } else if (N == 0 || t < S + N * R) {
    if (R == 0) return nullptr;  // nothing to repeat
    letter = m.repeatSeq[(t - S) % R];
  } else if (t < S + N * R + E) {
    letter = m.endSeq[t - S - N * R];
  } else {
    return nullptr;
  }
  const int k = letter >= 'a' ? letter - 'a' : letter - 'A';
  if (k < 0 || k >= m.frameCount) return nullptr;
  return m.imageData + k * maskFrameBytes(g_nMaskFormat, m.width, m.height);
}

void getAniTheme(int* flags) {
  if (!flags) return;
  for (int i = 0; i < g_nMaskCount; ++i) flags[i] = g_pMaskInfo[i].frameCount >= 2 ? 1 : 0;
}

int setAniRepeat(const int* flags, int n) {
  if (g_nMaskCount < 1) return -1;
  const int v = std::max(n, 1);
  for (int i = 0; flags && i < g_nMaskCount; ++i)
    if (flags[i]) g_pMaskInfo[i].repeatCount = v;
  return v;
}

int getAniRepeat(const int* flags) {
  if (g_nMaskCount < 1) return -1;
  for (int i = 0; flags && i < g_nMaskCount; ++i)
    if (flags[i]) return g_pMaskInfo[i].repeatCount;
  return 0;
}

// Fixed-device detection: a small shuffled edge picture of each frame is
// compared with the one the previous call (possibly another process) stored.
#include "gaze/gaze_fixed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/api_lock.h"
#include "engine/log.h"
#include "gaze/gaze_buffers.h"
#include "lynface/imaging.h"

extern "C" {
double g_DiffValue = 0.0;
}

namespace lynface {

namespace {

int g_hashing_rows = 0;
bool g_referenceStored = false;

// Fills a permutation of 0..n-1 by drawing slots of a zeroed array until a
// free (0) one turns up for each k; k = 0 leaves its slot at 0, so 0 ends in
// the one slot never drawn free. Same generator, seed and draws in every
// process, hence the same order.
bool BuildRowOrder(int n) {
  int* order = static_cast<int*>(std::calloc(static_cast<size_t>(n), sizeof(int)));
  if (!order) return false;
  srand48(kHashingSeed);
  for (int k = 0; k < n; ++k) {
    for (;;) {
      const long slot = lrand48() % n;
      if (order[slot] == 0) {
        order[slot] = k;
        break;
      }
    }
  }
  g_hashingorder = order;
  g_hashing_rows = n;
  return true;
}

}  // namespace

int GazeHashingRows() { return g_hashingorder ? g_hashing_rows : 0; }

bool GazeReferenceStored() { return g_referenceStored; }

std::string GazeReferenceTempPath(const std::string& path) { return path + ".lynface-tmp"; }

GazeWholeFileWriter::GazeWholeFileWriter(std::string path)
    : path_(std::move(path)), tmp_(GazeReferenceTempPath(path_)) {}

GazeWholeFileWriter::~GazeWholeFileWriter() {
  if (file_) {
    std::fclose(file_);
    std::remove(tmp_.c_str());
  }
}

bool GazeWholeFileWriter::Open() {
  // A temporary file left by a crashed writer (or anything planted at the
  // name, a symbolic link included) is removed, and the new one is created
  // exclusively, so the bytes never go through a link to some other file.
  // A directory at the name is not removed and makes the write fail.
  unlink(tmp_.c_str());
  const int fd = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  file_ = fdopen(fd, "wb");
  if (!file_) {
    close(fd);
    unlink(tmp_.c_str());
    return false;
  }
  return true;
}

bool GazeWholeFileWriter::Commit(const unsigned char* data, size_t n) {
  if (!file_) return false;
  bool ok = std::fwrite(data, 1, n, file_) == n;
  ok = std::fflush(file_) == 0 && ok;
  ok = fsync(fileno(file_)) == 0 && ok;  // on disk before it replaces the old one
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = std::rename(tmp_.c_str(), path_.c_str()) == 0;
  if (!ok) std::remove(tmp_.c_str());
  return ok;
}

}  // namespace lynface

extern "C" {

void image2diffimage(unsigned char* image, int width, int height) {
  if (!image || width < 1 || height < 1) return;
  const size_t w = static_cast<size_t>(width);
  std::vector<unsigned char> tmp(w * height);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const unsigned char* p = image + y * w;
    unsigned char* o = tmp.data() + y * w;
    for (size_t x = 0; x + 1 < w; ++x) o[x] = static_cast<unsigned char>(std::abs(p[x] - p[x + 1]));
    o[w - 1] = 0;
  }
  std::memcpy(image, tmp.data(), tmp.size());
}

void caHashingImage(const unsigned char* source, unsigned char* destination, int width,
                    int height) {
  LYNFACE_API_LOCK();
  if (!source || !destination || width < 1 || height < 1) return;
  if (!g_hashingorder || height != lynface::GazeHashingRows()) return;
  const size_t w = static_cast<size_t>(width);
  for (int j = 0; j < height; ++j)
    std::memcpy(destination + j * w, source + static_cast<size_t>(g_hashingorder[j]) * w, w);
}

double caApp_DetermineFixedDevice(const char* path, const unsigned char* frame, int width,
                                  int height) {
  LYNFACE_API_LOCK();
  const int w = width >> 2, h = height >> 2;
  // The row order needs at least one row, and only covers the first call's
  // rows: another height would leave stored rows without a source row or
  // name rows the small picture lacks.
  lynface::g_referenceStored = false;
  if (!path || !frame || w < 1 || h < 1) return -1.0;
  if (!g_hashingorder && !lynface::BuildRowOrder(h)) return -1.0;
  if (h != lynface::GazeHashingRows()) return -1.0;
  const size_t n = static_cast<size_t>(w) * h;
  unsigned char* reference = static_cast<unsigned char*>(std::calloc(n, 1));
  unsigned char* small = static_cast<unsigned char*>(std::malloc(n));
  unsigned char* shuffled = static_cast<unsigned char*>(std::malloc(n));
  if (!reference || !small || !shuffled) {
    std::free(reference);
    std::free(small);
    std::free(shuffled);
    return -1.0;
  }

  if (FILE* f = std::fopen(path, "rb")) {
    LOGD("caApp_DetermineFixedDevice : TmpFile exists %s ", path);
    // A short file leaves the rest of the reference at 0.
    (void)std::fread(reference, 1, n, f);
    std::fclose(f);
  } else {
    LOGD("caApp_DetermineFixedDevice : TmpFile does not exists %s ", path);
    lynface::GazeWholeFileWriter zeros(path);
    if (zeros.Open()) (void)zeros.Commit(reference, n);
  }

  Resize_NN(frame, width, height, small, w, h);
  image2diffimage(small, w, h);
  caHashingImage(small, shuffled, w, h);

  double sum = -1.0;  // the accumulator starts at -1, not 0
  for (size_t i = 0; i < n; ++i) {
    const int d = reference[i] - shuffled[i];
    sum += static_cast<double>(d * d);
  }
  const double difference = sum / static_cast<double>(n);
  g_DiffValue = difference;
  LOGD("caApp_DetermineFixedDevice : FIXED OR NOT  : difference %lf", difference);

  // Replaced whole or not at all: a crash or a full disk mid-write leaves the
  // previous reference in place.
  lynface::GazeWholeFileWriter out(path);
  if (!out.Open()) {
    LOGD("caApp_DetermineFixedDevice : TmpFile making Fail %s ", path);
  } else {
    LOGD("caApp_DetermineFixedDevice : TmpFile making start %s ", path);
    if (out.Commit(shuffled, n)) {
      LOGD("caApp_DetermineFixedDevice : TmpFile making end %s ", path);
      lynface::g_referenceStored = true;
    } else {
      LOGD("caApp_DetermineFixedDevice : TmpFile making Fail %s ", path);
    }
  }

  std::free(reference);
  std::free(small);
  std::free(shuffled);
  return difference;
}

}  // extern "C"

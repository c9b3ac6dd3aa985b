/*
 * Builds the inputs an eye detector test needs and collects what it reports. Classifiers are made
 * by giving chosen census codes a low cost at chosen positions, and pictures by drawing discs over
 * seeded noise. Results land in arrays wired into an engine record, while log lines arrive through
 * a process callback held for the life of the capture object.
 */
#include "support/eye_support.h"

#include <random>

#include "lynface/log.h"

namespace eyetest {

std::unique_ptr<ed_EyeClassifier> CodeClassifier(const std::vector<std::pair<int, int>>& positions,
                                                 const std::vector<int>& codes, int cost) {
  auto c = std::make_unique<ed_EyeClassifier>();
  const int sizes[3] = {22, 36, 100}, thr[3] = {7270, 10956, 17510};
  for (int s = 0; s < 3; ++s) {
    c->stageSize[s] = sizes[s];
    c->threshold[s] = thr[s];
  }
  // positions must not be empty, as it is the divisor here. The fill with 980 comes first so that
  // the listed codes can overwrite it.
  for (int j = 0; j < kEdFeatures; ++j) {
    const auto& p = positions[j % positions.size()];
    c->row[j] = static_cast<uint16_t>(p.first);
    c->col[j] = static_cast<uint16_t>(p.second);
    for (int k = 0; k < kEdCodes; ++k) c->lut[j * kEdCodes + k] = 980;
    for (int code : codes) c->lut[j * kEdCodes + code] = cost;
  }
  return c;
}

std::unique_ptr<ed_EyeClassifier> FlatCentreClassifier() {
  // Among the first 22 features each position occurs 4 or 5 times, so one non-flat position adds
  // at most 4900, under 7270, while two add at least 7840.
  return CodeClassifier({{7, 7}, {6, 7}, {8, 7}, {7, 6}, {7, 8}}, {0});
}

std::vector<unsigned char> NoisePlane(int w, int h, const std::vector<Disc>& discs,
                                      unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(90, 210);
  std::vector<unsigned char> p(static_cast<size_t>(w) * h);
  for (auto& v : p) v = static_cast<unsigned char>(d(rng));
  // Discs come after the noise and draw no random numbers, so the background stays the same for a
  // given seed; a later disc covers an earlier one.
  for (const Disc& c : discs)
    for (int y = c.cy - c.r; y <= c.cy + c.r; ++y)
      for (int x = c.cx - c.r; x <= c.cx + c.r; ++x)
        if (x >= 0 && y >= 0 && x < w && y < h &&
            (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy) <= c.r * c.r)
          p[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(c.v);
  return p;
}

Record::Record(int slots)
    : conf_(slots), angle_(slots), found_(slots), reserved_(slots), face_(slots), mouth_(slots),
      eye_(slots), corner_(slots), pt_(slots) {
  // info borrows the storage of the vectors, which must therefore keep their size.
  info.nMaxFace = slots;
  info.pnConfidence = conf_.data();
  info.pnAngle = angle_.data();
  info.pnReserved = reserved_.data();
  info.pbEyeFound = found_.data();
  info.prcFace = face_.data();
  info.pEye = eye_.data();
  info.prcMouth = mouth_.data();
  info.pMouthCorner = corner_.data();
  info.pptMouth = pt_.data();
}

namespace {
void Sink(int, const char*, const char* text, void* user) {
  static_cast<LogCapture*>(user)->lines.emplace_back(text);
}
}  // namespace

LogCapture::LogCapture() { lynface_log_set_callback(Sink, this); }
LogCapture::~LogCapture() { lynface_log_set_callback(nullptr, nullptr); }
int LogCapture::Count(const std::string& prefix) const {
  int n = 0;
  for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace eyetest

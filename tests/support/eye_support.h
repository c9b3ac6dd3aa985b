// Helpers for the eye detector tests: small hand-built classifiers, drawn
// pictures and an engine record with a few face slots.
#ifndef LYNFACE_TESTS_SUPPORT_EYE_SUPPORT_H
#define LYNFACE_TESTS_SUPPORT_EYE_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "detect/feature/ed_eye.h"

namespace eyetest {

// Every feature at one of `positions` (cycled); cost `cost` for the listed
// codes, 980 for every other code (so the first stage rejects).
std::unique_ptr<ed_EyeClassifier> CodeClassifier(const std::vector<std::pair<int, int>>& positions,
                                                 const std::vector<int>& codes, int cost = 0);
// Accepts windows whose plus-shaped centre (5 positions around (7, 7)) lies
// in a flat area (census code 0 everywhere): finds flat dark discs drawn on
// a noisy background.
std::unique_ptr<ed_EyeClassifier> FlatCentreClassifier();

// Installs a classifier for the lifetime of the object.
class ScopedClassifier {
 public:
  explicit ScopedClassifier(const ed_EyeClassifier* c) { ed_setClassifier(c); }
  ~ScopedClassifier() { ed_setClassifier(nullptr); }
};

// Noise plane (values 90..210, fixed seed) with flat discs of value `v`.
struct Disc {
  int cx, cy, r, v;
};
std::vector<unsigned char> NoisePlane(int w, int h, const std::vector<Disc>& discs,
                                      unsigned seed = 1);

// A base-form record with `slots` face slots (arrays owned by the object).
class Record {
 public:
  explicit Record(int slots);
  FaceEngineInfo info{};

 private:
  std::vector<int> conf_, angle_, found_, reserved_;
  std::vector<caFaceROI> face_, mouth_;
  std::vector<caEyeROI> eye_, corner_;
  std::vector<SMyPoint2> pt_;
};

// Captures log lines (text only) while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines;
  int Count(const std::string& prefix) const;
};

}  // namespace eyetest

#endif

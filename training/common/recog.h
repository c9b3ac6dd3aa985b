// Recognition training helpers: the analytic Gabor kernels of both feature
// families, LFW with its identities, eyes and the 10-fold pairs, the Gabor
// responses of a face, the discriminant training of the CGL bases and the
// KPL tables, and the three artefacts the library reads (kernel file, basis
// file, compiled KPL table file).
#ifndef LYNFACE_TRAINING_RECOG_H
#define LYNFACE_TRAINING_RECOG_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recognition/fr_model.h"

namespace lynface_train {

constexpr int kCglResp = FR_CGL_BLOCKS * FR_CGL_RESP;  // 5952 responses per face
constexpr int kKplResp = 2 * 544;                       // magnitudes of both scales

// --- kernels ------------------------------------------------------------------
// Kernel file of the CGL family (48 analytic kernels; see the provenance note).
std::vector<uint8_t> MakeCglKernelFile();
// Cosine and sine kernels of a KPL scale (1: 13 x 13, 2: 19 x 19), 8 x S x S.
void MakeKplKernels(int scale, std::vector<int32_t>* cos, std::vector<int32_t>* sin);

// Kernels of both families, ready for the library's response functions.
struct GaborBank {
  CGLParam* cgl = nullptr;  // kernels only (basis unused)
  std::vector<int32_t> cos[2], sin[2];
  CSLKernels kpl[2];
  GaborBank();
  ~GaborBank();
  GaborBank(const GaborBank&) = delete;
  GaborBank& operator=(const GaborBank&) = delete;
};

// --- LFW ------------------------------------------------------------------------
struct LfwPicture {
  std::string path;
  int person = -1;
  bool eyes = false;
  int lx = 0, ly = 0, rx = 0, ry = 0;  // eye centres, left = smaller x
};
struct LfwPair {
  int a, b;  // picture indices
  bool same;
};
struct Lfw {
  std::vector<std::string> persons;
  std::vector<LfwPicture> pictures;
  std::vector<std::vector<LfwPair>> folds;  // 10 x 600 from pairs.txt
  // Development view (pairsDevTest.txt, pairsDevTrain.txt), if present.
  std::vector<LfwPair> dev_test, dev_train;
  int Find(const std::string& person, int number) const;  // picture index or -1
};
// Pictures with identities and dlib's eye centres (from the shared labels
// cache), and the 10 folds of pairs.txt.
// max_pictures > 0 keeps only the first persons' pictures (at least that
// many) and the pairs among them (smoke tests).
bool LoadLfw(const std::string& datasets, const std::string& cache, int threads, Lfw* out,
             std::string* err, int max_pictures = 0);
// LoadLfw for the command-line tools: 0 when loaded, else the exit status
// (77 when LFW is missing and skip_if_missing is set, 1 otherwise), with the
// reason on stderr.
int LoadLfwOrExitCode(const std::string& datasets, const std::string& cache, int threads,
                      int max_pictures, bool skip_if_missing, Lfw* out);
// Persons appearing in a fold's pairs.
std::vector<bool> FoldPersons(const Lfw& lfw, int fold);
std::vector<bool> PairPersons(const Lfw& lfw, const std::vector<LfwPair>& pairs);

// --- responses --------------------------------------------------------------------
// Histogram-equalised 60 x 80 and 40 x 50 crops of a picture for the eyes.
// norm: the library's normalisation choice (0 histogram equalisation, 1 the
// illumination normalisation, 2 both).
void MakeCrops(const uint8_t* gray, int w, int h, int lx, int ly, int rx, int ry, uint8_t* crop60,
               uint8_t* crop40, int norm = 0);
// CGL responses (6 x 992) and KPL magnitudes (2 x 544) of the crops.
void FaceResponses(const GaborBank& bank, const uint8_t* crop60, const uint8_t* crop40,
                   int32_t* cgl, int64_t* kpl);

// Eye centres of one picture (from the labels or from a detector).
struct EyePair {
  bool ok = false;
  int lx = 0, ly = 0, rx = 0, ry = 0;
};
std::vector<EyePair> LabelEyes(const Lfw& lfw);
// Responses of every picture with eyes (zeros for the others), and, when
// asked, its 60 x 80 crop. On `threads` threads.
// With mirror, of the picture flipped left to right (eyes mirrored too).
void AllResponses(const Lfw& lfw, const std::vector<EyePair>& eyes, const GaborBank& bank,
                  int threads, std::vector<int32_t>* cgl, std::vector<int64_t>* kpl,
                  std::vector<uint8_t>* crops60, bool mirror = false, int norm = 0);

// --- training ----------------------------------------------------------------------
struct TrainConfig {
  uint32_t seed = 14;
  int per_person = 40;  // pictures per person at most (seeded choice)
  int cgl_pca = 320;
  int kpl_pca = 200;
  int kpl_std_div = 64;  // deviations stored divided by this: standardised values ~64 per sigma
  // Share of a vector's squared length given to a direction common to all
  // faces, per family: it sets the mean cosine of two different persons
  // (see the provenance note: the fusion's mixtures expect it above 0).
  double cgl_common = 0.05, kpl_common = 0.15;
  double reg = 1e-3;        // within-class scatter + reg * its mean eigenvalue
  double axis_power = 0.5;  // axes weighted by (between/within ratio)^axis_power
  int threads = 4;
  bool verbose = false;
};

// Options of the training tools that set a TrainConfig field (--seed,
// --threads, --per-person, --cgl-common, --kpl-common, --cgl-pca, --kpl-pca,
// --reg, --axis-power); `value` fetches the option's argument. False when
// `name` is not one of them.
bool ParseTrainConfigOption(const std::string& name, const std::function<std::string()>& value,
                            TrainConfig* cfg);

struct KplScale {
  std::vector<int32_t> mask, mean, std, basis;  // 544, 240, 240, 240 x 70
  std::vector<int> selected;                    // indices of the 240 selected magnitudes
};
struct RecogModel {
  std::vector<int16_t> basis;   // 6 x 72 x 992
  std::vector<int16_t> offset;  // 6 x 72
  KplScale kpl[2];
  std::vector<std::string> log;  // figures of the training (scales, overflow margins)
};

// Trains on the pictures flagged in use (persons with at least two of them
// count for the discriminant; all for the principal components). cgl and kpl
// hold the responses of every picture (kCglResp / kKplResp per picture).
// cgl_m / kpl_m (or null): responses of the mirrored pictures, added as
// further samples of the same persons.
RecogModel TrainRecog(const Lfw& lfw, const std::vector<bool>& use,
                      const std::vector<int32_t>& cgl, const std::vector<int64_t>& kpl,
                      const TrainConfig& cfg, const std::vector<int32_t>* cgl_m = nullptr,
                      const std::vector<int64_t>* kpl_m = nullptr);

// The artefacts: the basis file and the compiled KPL table file.
std::vector<uint8_t> BasisFile(const RecogModel& m);
std::vector<uint8_t> KplTableFile(const RecogModel& m, const GaborBank& bank);

// Mode-4 vector (572) of one picture's responses under a model, computed by
// the library's own projection steps.
void ModelVector(const RecogModel& m, const int32_t* cgl, const int64_t* kpl, int32_t* out);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace lynface_train

#endif

// Training windows for census-transform cascades: aligned positives warped
// out of annotated pictures, and negatives bootstrapped by scanning
// face-free pictures at every pyramid level exactly as the face search
// samples them (the library's own nearest-neighbour reduction and census
// transform).
#ifndef LYNFACE_TRAINING_WINDOWS_H
#define LYNFACE_TRAINING_WINDOWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "training/boost/mct_boost.h"
#include "training/common/datasets.h"

namespace lynface_train {

struct Gray {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};
bool LoadGray(const std::string& path, Gray* g);

// Where the two eye centres go in the window (pixel centres at integer
// coordinates), and which census transform the detector uses.
struct Placement {
  int win_w = 22, win_h = 24;
  PointF left{5, 7}, right{16, 7};
  // The transform of the detector: codes of a win_w x win_h plane.
  void (*mct)(const unsigned char*, int, int, unsigned short*) = nullptr;
};

struct Jitter {
  double rot_deg = 0;   // in-plane turn
  double scale = 1;     // > 1: face larger in the window
  double dx = 0, dy = 0;  // window pixels
  bool mirror = false;
};

// Nearest-neighbour warp of the face with eyes l, r into the window
// (pixels outside the picture repeat the edge). Returns the share of window
// pixels that fell inside the picture.
double WarpWindow(const Gray& g, const PointF& l, const PointF& r, const Placement& pl,
                  const Jitter& j, uint8_t* out);

struct PositiveOptions {
  int per_face = 4;          // jittered copies per face and per mirror side
  bool mirror = true;
  double max_rot_deg = 10;
  double max_log_scale = 0.11;  // scale uniform in exp(+-this)
  double max_shift = 1.5;
  double min_inside = 0.9;
  uint64_t seed = 1;
  int threads = 4;
  // Extra copies per side of faces turned away from frontal (yaw, see
  // FaceRecord, at least turned_min_yaw).
  int turned_copies = 0;
  double turned_min_yaw = 0.3;
  // A share of the copies turned in-plane by up to wide_rot_deg instead.
  double wide_rot_share = 0;
  double wide_rot_deg = 0;
  // Extra copies per side cut as a camera preview shows a small face: the
  // face reduced (area) to an eye distance of video_min_eye..video_max_eye
  // pixels, JPEG-compressed at quality video_min_q..video_max_q, then reduced
  // by 3/4 with the library's nearest-neighbour resize (the tracking
  // service's reduction of a 640-pixel frame to 480), then warped.
  int video_copies = 0;
  double video_min_eye = 22.5, video_max_eye = 30;
  int video_min_q = 60, video_max_q = 90;
};

// Jittered census windows of the faces, plus the mean face luminance of the
// unjittered windows (win_w * win_h bytes) when mean is not null.
SampleSet MakePositives(const std::vector<FaceRecord>& faces, const Placement& pl,
                        const PositiveOptions& opt, std::vector<double>* mean_luma,
                        size_t* faces_used);

// Longer-side sizes of the pyramid levels the negatives are scanned at.
std::vector<int> DefaultScanSizes();

// Level size of the face search for a picture W x H and a longer side size.
void LevelSize(int W, int H, int size, int* lw, int* lh);

// Runs the library's nearest-neighbour reduction (the face search's).
void ResizeLevel(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);

// The windows of the face search for faces cut by the picture edge
// (caIF_RunFaceDetection_Partial) that hang over an edge of a level, with the
// codes that search reads for them: the level's codes where the window lies
// inside, mean-face codes on the two rows or columns at the edge and beyond
// the bottom or top edge, and the mirrored edge strips beyond the left and
// right edges. Calls f(x, y, window) for every such window, window being
// 22 x 24 codes row-major, x, y its origin in the level (negative over the
// left or top edge). `left` and `right` are the strips of
// image2MCT_FD_Sweep (22 codes per row), `mean` the cascade's 528 mean-face
// codes. row_step 1 visits every row of each family, 2 every second one (as
// the search does on levels at least three times smaller than the picture).
enum class EdgeSide { kBottom, kTop, kRight, kLeft };
void ForEachEdgeWindow(const uint16_t* mct, int wl, int hl, const uint16_t* left,
                       const uint16_t* right, const uint16_t* mean, int row_step,
                       const std::function<void(int, int, const uint16_t*)>& f);

// What that search reads for a face window (22 x 24 codes, row-major) that
// hangs `amount` rows or columns over one edge: bottom 1..11 rows, top 1..3,
// right and left 1..11 columns (the ranges the search visits).
void EdgeCutWindow(const uint16_t* window, const uint16_t* mean, EdgeSide side, int amount,
                   uint16_t* out);

struct FaceBox {
  double x = 0, y = 0, w = 0, h = 0;  // picture pixels
};

// True when a window of a level whose face box in picture pixels is (x, y,
// w, h) lies less than half a box off `f` in both directions and its width
// is between half and twice the face's.
inline bool NearFace(const FaceBox& f, double x, double y, double w, double h) {
  if (w < 0.5 * f.w || w > 2 * f.w) return false;
  const double dx = (x + w / 2) - (f.x + f.w / 2), dy = (y + h / 2) - (f.y + f.h / 2);
  return (dx < 0 ? -dx : dx) < 0.5 * f.w && (dy < 0 ? -dy : dy) < 0.5 * f.h;
}

struct BootstrapOptions {
  size_t want = 50000;         // negatives to collect
  size_t per_picture = 400;    // at most this many from one picture
  std::vector<int> sizes;      // pyramid sizes (DefaultScanSizes when empty)
  uint64_t seed = 1;
  int threads = 4;
  // Instead of the windows inside each level, the edge windows of the search
  // for cut faces (ForEachEdgeWindow, every row) with these mean-face codes.
  const uint16_t* edge_mean = nullptr;
  // Per picture (same order as the pictures), boxes of the faces it holds:
  // a window is left out when its face box (the eye box of the window's eye
  // positions) lies less than half a box off one of them in both directions
  // at a size between half and twice the face's. Windows shifted further,
  // larger or smaller are kept, so face pictures can serve as negatives.
  const std::vector<std::vector<FaceBox>>* avoid = nullptr;
};

struct BootstrapReport {
  uint64_t windows = 0;   // windows evaluated
  uint64_t accepted = 0;  // windows the cascade accepted
  size_t pictures = 0;    // pictures scanned
  // Edge windows per family (EdgeFamily): evaluated and accepted.
  uint64_t family_windows[5] = {0, 0, 0, 0, 0};
  uint64_t family_accepted[5] = {0, 0, 0, 0, 0};
  uint64_t avoided = 0;   // accepted windows left out near a face
};

// Family of an edge window of a wl x hl level at origin (x, y): 0 bottom,
// 1 top, 2 right, 3 left, 4 the two bottom corners.
int EdgeFamily(int x, int y, int wl, int hl);

// Windows of the pictures that the cascade accepts (every window when it has
// no stage), taken fairly from each picture up to per_picture. Pictures are
// visited in a seeded order until `want` windows are collected.
SampleSet Bootstrap(const std::vector<std::string>& pictures, const Cascade& c,
                    const Placement& pl, const BootstrapOptions& opt, BootstrapReport* rep);

// Flat evaluator of an integer cascade over a code image with a fixed row
// stride: feature offsets y * stride + x and one cost array per stage.
class FlatCascade {
 public:
  FlatCascade(const Cascade& c, int stride);
  // Number of stages passed (== stages() when accepted); *last gets the sum
  // of the last stage evaluated.
  int Eval(const uint16_t* window, int64_t* last) const;
  int stages() const { return (int)st_.size(); }

 private:
  struct St {
    std::vector<int> off;
    std::vector<int32_t> cost;  // [feature * 511 + code]
    int64_t thr;
  };
  std::vector<St> st_;
};

}  // namespace lynface_train

#endif

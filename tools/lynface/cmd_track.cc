// lynface track: runs the tracking service frame by frame over a folder of
// pictures or a raw NV21 file and prints the faces of every frame as JSON
// lines; optionally scores the result against a truth file.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "detect/face/fd_cascade.h"
#include "lynface/analysis.h"
#include "lynface/command.h"
#include "lynface/engine.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"
#include "lynface/tracking.h"
#include "track/itf_trackft.h"
#include "track/track_shared.h"
#include "track/track_partial.h"
#include "track/track_rotate.h"

namespace {

// Feeds frames one at a time to a tracker and turns what it publishes into JSON lines, scores and
// drawn pictures. Run parses the options, opens a Frames source and picks either the tracking
// service or RotationAwareRun; both end in a list of Face that the later steps share. Both
// trackers carry state from one frame to the next, so frames must be fed in order. With --oracle,
// Run sets the g_oracle variables before each tracking call, and the replacement detectors read
// them during it. That replacement is global and is taken back before Run returns.
const char kUsage[] =
    "usage: lynface track [options] INPUT\n"
    "Runs the face tracking service over INPUT, a folder of pictures (frames in\n"
    "file-name order) or, with --nv21, a raw file of NV21 frames. Prints one JSON\n"
    "line per frame:\n"
    "  {\"frame\": n, \"faces\": [{\"x\": .., \"y\": .., \"w\": .., \"h\": .., \"id\": ..,\n"
    "    \"eyes\": {\"left\": [x, y], \"right\": [x, y]}}]}\n"
    "(coordinates of the preview frame after the service's mirror and turn) and\n"
    "the frame rate on stderr.\n"
    "\n"
    "  --nv21 W H          INPUT is raw NV21 frames of W x H\n"
    "  --max-faces N       face limit (default 1)\n"
    "  --interval N        detection interval in frames (default 10)\n"
    "  --coverage N        detection mode of the service's face search: 0, 1\n"
    "                      (default: faces from about 64 px in the reduced 480-pixel\n"
    "                      frame), 2 (from about 35 px) or 3 (see lynface detect)\n"
    "  --camera N          camera code: 1 mirrors every frame (default 0)\n"
    "  --orientation N     orientation code: 1 none, 2 the 90 turn, 3 the 180\n"
    "                      turn, other the 270 turn (default 1)\n"
    "  --orientation-at F:N  from frame F on, use orientation N (repeatable)\n"
    "  --annotate DIR      write DIR/frame_NNNNN.png with the faces drawn\n"
    "  --truth FILE        score against FILE (lines 'frame face_id x y w h [tilt]'):\n"
    "                      per true face, the share of its frames whose box holds\n"
    "                      a tracked box centre, and the identifier switches\n"
    "  --face-table FILE   search with this face cascade file instead of the built-in\n"
    "                      one (to measure a training run's table on a sequence)\n"
    "  --oracle            with --truth: replace the face search by one that reports\n"
    "                      the true boxes (a face tilted by about 45 degrees only in\n"
    "                      the matching turned picture), to measure the tracker\n"
    "                      apart from the face cascade\n"
    "  --rotation-aware    run the rotation-aware tracker (faces in any quarter\n"
    "                      turn) instead of the service, on the same reduced,\n"
    "                      mirrored and turned frames; each face also carries its\n"
    "                      \"angle\" (0, 90, 180, 270)\n"
    "  --last-pos N        with --rotation-aware: last position of the detection\n"
    "                      cycle, 0..3 (default 3: all four turns)\n"
    "  --mouth             with --rotation-aware: mouths too (detail 512); each\n"
    "                      face carries \"mouth\": {\"box\": [x, y, w, h],\n"
    "                      \"corners\": [[x, y], [x, y]]} (zeros when not found)\n"
    "  --expression        with --rotation-aware: each face's expression code\n"
    "                      (0 neutral, 1 surprise, 2 smile, 3 negative),\n"
    "                      smoothed over its last seven frames, as \"expression\"\n";


// Command-line settings with their defaults. A width nv21W of 0 means that the input is a folder
// of pictures.
struct Options {
  int nv21W = 0, nv21H = 0;
  int maxFaces = 1, interval = 10, camera = 0, orientation = 1, coverage = 1;
  // Frame number to orientation code; a code stays in force until a later entry replaces it.
  std::map<int, int> orientationAt;
  std::string annotate, truth, input, faceTable;
  bool oracle = false;
  bool rotationAware = false;
  bool expression = false;
  bool mouth = false;
  int lastPos = 3;
};

// Identifier of published face i (not part of the public getters).
int FinalId(int i) {
  // A missing record or an index beyond the published faces gives identifier 0.
  const FaceEngineInfo* f = final_FaceEngineInfo;
  return f && i >= 0 && i < f->nFaceNum ? f->pnFaceID[i] : 0;
}

// One published face in preview pixels. Both trackers fill the leading members by position, so
// their order must not change. The defaults mean "absent": an expression of -1 and hasMouth false
// keep those keys out of the JSON.
struct Face {
  int x, y, w, h, id;
  caEyeROI eyes;
  int angle = 0;
  int expression = -1;
  bool hasMouth = false;
  caFaceROI mouth{0, 0, 0, 0};
  caEyeROI corners{0, 0, 0, 0};
};

// Turn of the copy the rotation-aware tracker searches next (-1 none) and
// the preview / working ratio (Q15), for its oracle.
int g_oracleTurn = 0;
// 32768 stands for a ratio of 1. A preview twice the working size has 65536, and 100 preview
// pixels then become 100 * 32768 / 65536 = 50.
int g_oracleRatio = 32768;

// The rotation-aware tracker fed like the tracking service feeds its
// tracker: each frame reduced to a longer side of 480, mirrored and turned,
// two alternating working frames, faces published in preview pixels.
class RotationAwareRun {
 public:
  RotationAwareRun(int maxFaces, int interval, int lastPos, bool expression, bool mouth)
      : lastPos_(lastPos), expression_(expression), mouth_(mouth) {
    // The records are plain C structures without constructors, so they are zeroed by hand before
    // the init calls fill them.
    std::memset(&det_, 0, sizeof det_);
    std::memset(&core_, 0, sizeof core_);
    std::memset(&final_, 0, sizeof final_);
    // The service's detection settings: upright search, pyramid list 1.
    caApp_FaceEngineInit(&det_, 1, 1, maxFaces, interval);
    caApp_FaceEngineCoreInit(&core_, maxFaces);
    caApp_FaceEngineCoreInit(&final_, maxFaces);
  }
  // Frees what the constructor set up in the three records.
  ~RotationAwareRun() {
    caApp_FaceEngineCoreRelease(&final_);
    caApp_FaceEngineCoreRelease(&core_);
    caApp_FaceEngineRelease(&det_);
  }
  // Cycle position the next frame runs when it is a detection frame.
  int Position() const { return det_.nDetectInterval > 0 ? frameNo_ % det_.nDetectInterval : 0; }
  // Call once per frame, in order. The input is the untouched preview luminance, w * h bytes; the
  // faces come back in preview pixels of the mirrored and turned picture.
  std::vector<Face> Run(const std::vector<unsigned char>& luma, int w, int h, int camera,
                        int orientation) {
    // A new size, mirror or turn makes the kept frame useless for following faces, so the buffers
    // are rebuilt and tracking starts over. The initial w_ of 0 sends the first call through here
    // as well.
    if (w != w_ || h != h_ || camera != camera_ || orientation != orientation_) {
      w_ = w;
      h_ = h;
      camera_ = camera;
      orientation_ = orientation;
      // A 1280 x 720 preview shrinks to about 480 x 270, with a ratio of about 2.67 in Q15.
      setResizeFactor(w, h, 480, &ratio_, &rw_, &rh_);
      g_oracleRatio = ratio_;
      frame_[0].assign((size_t)rw_ * rh_, 0);
      frame_[1].assign((size_t)rw_ * rh_, 0);
      frameNo_ = 0;
      // Makes the next trace run without a previous frame, since the buffers now hold only zeros.
      first_ = true;
    }
    std::vector<unsigned char> small((size_t)rw_ * rh_);
    Resize_NN(luma.data(), w, h, small.data(), rw_, rh_);
    // The parity of n_ swaps the roles of the two buffers, so the last frame stays available
    // without a copy.
    std::vector<unsigned char>& cur = frame_[n_ % 2];
    std::vector<unsigned char>& prev = frame_[(n_ + 1) % 2];
    HPR_rotate_flip_Y(small.data(), cur.data(), rw_, rh_, orientation, camera);
    ++n_;
    // The turn above takes the sizes before turning, the tracker those after it: a quarter turn
    // makes 480 x 270 into 270 x 480.
    const bool keeps = track_TurnKeepsWidth(orientation);
    const int ww = keeps ? rw_ : rh_, wh = keeps ? rh_ : rw_;
    const int r = caApp_TraceFace(frameNo_, first_ ? nullptr : prev.data(), cur.data(), ww, wh,
                                  &det_, &core_, lastPos_, mouth_ ? 512 : 16);
    first_ = false;
    // Expressions of the held faces, smoothed over their last seven frames.
    if (expression_) caApp_RunFERDetection(cur.data(), ww, wh, &core_, 0);
    // Lost faces, or a cycle without any, search again on the next frame.
    frameNo_ = r == 2 || r == 19 ? 0 : frameNo_ + 1;
    // Scales the faces from working to preview pixels. core_ keeps its own coordinates, because
    // the next trace continues from them.
    caApp_FinalArrageFaceEngineInfo(&core_, ratio_, &final_);
    // The final record holds the confirmed faces of the core in core order.
    std::vector<int> codes;
    // Identifiers above 99 are left out so that codes[i] belongs to final face i. With core
    // identifiers 1, 100 and 2, final face 1 gets the code of core face 2, not of core face 1.
    for (int k = 0; k < core_.nFaceNum; ++k)
      if (core_.pnFaceID[k] <= 99) codes.push_back(core_.ppnExpression[k][0]);
    std::vector<Face> faces;
    for (int i = 0; i < final_.nFaceNum; ++i) {
      const caFaceROI& b = final_.prcFace[i];
      Face f{b.x, b.y, b.width, b.height, final_.pnFaceID[i], final_.pEye[i]};
      f.angle = final_.pnAngle[i];
      if (expression_ && i < (int)codes.size()) f.expression = codes[i];
      if (mouth_) {
        f.hasMouth = true;
        f.mouth = final_.prcMouth[i];
        f.corners = final_.pMouthCorner[i];
      }
      faces.push_back(f);
    }
    return faces;
  }

 private:
  // det_ holds the search settings, core_ the tracked faces in working pixels, final_ the same
  // faces as published in preview pixels.
  FaceEngineInfo det_, core_, final_;
  int lastPos_;
  bool expression_;
  bool mouth_;
  int w_ = 0, h_ = 0, camera_ = -1, orientation_ = -1;
  int ratio_ = 32768, rw_ = 0, rh_ = 0;
  std::vector<unsigned char> frame_[2];
  // Counts all frames and only selects the buffer, so it need not restart with the tracking.
  long n_ = 0;
  // Counts frames since the last search cycle began; Position() derives the cycle position from
  // it.
  int frameNo_ = 0;
  bool first_ = true;
};

// Frame source: pictures of a folder or NV21 frames of a file; yields the
// luminance plane of each frame.
class Frames {
 public:
  // Sets up one of two modes: an open NV21 file with its frame size, or a sorted list of picture
  // paths. Read tells them apart by whether paths_ is empty.
  bool Open(const Options& o, std::string* err) {
    namespace fs = std::filesystem;
    input_ = o.input;
    if (o.nv21W > 0) {
      w_ = o.nv21W;
      h_ = o.nv21H;
      file_.open(o.input, std::ios::binary);
      if (!file_) {
        *err = "cannot open " + o.input;
        return false;
      }
      file_.seekg(0, std::ios::end);
      const long long size = (long long)file_.tellg();
      file_.seekg(0);
      // A full luminance plane plus one pair of chroma bytes for each 2 x 2 block: 640 x 480 takes
      // 307200 + 153600 = 460800 bytes.
      frameBytes_ = (long long)w_ * h_ + 2LL * (w_ / 2) * (h_ / 2);
      // A remainder usually means a wrong W or H; reading on would shift every frame after the
      // first.
      if (size <= 0 || size % frameBytes_ != 0) {
        *err = o.input + ": " + std::to_string(size) + " bytes is not a whole number of " +
               std::to_string(w_) + "x" + std::to_string(h_) + " NV21 frames";
        return false;
      }
      count_ = (size_t)(size / frameBytes_);
      return true;
    }
    std::error_code ec;
    if (!fs::is_directory(o.input, ec)) {
      *err = o.input + " is not a folder (give --nv21 W H for a raw NV21 file)";
      return false;
    }
    // Pictures only: a sequence folder may hold its truth file too.
    const std::set<std::string> kinds = {".png", ".jpg", ".jpeg", ".bmp", ".pgm", ".ppm", ".tga"};
    for (const auto& e : fs::directory_iterator(o.input, ec)) {
      std::string ext = e.path().extension().string();
      // Lower case, so that ".JPG" matches too. The unsigned cast keeps tolower defined for bytes
      // above 127.
      for (char& c : ext) c = (char)std::tolower((unsigned char)c);
      if (e.is_regular_file() && kinds.count(ext)) paths_.push_back(e.path().string());
    }
    // A directory is listed in no fixed order. The sort compares characters, so "f10.png" comes
    // before "f9.png"; numbers need leading zeros to keep their order.
    std::sort(paths_.begin(), paths_.end());
    if (paths_.empty()) {
      *err = o.input + ": no pictures";
      return false;
    }
    count_ = paths_.size();
    return true;
  }
  size_t Count() const { return count_; }
  // Luminance plane of frame n (stride = width).
  bool Read(size_t n, std::vector<unsigned char>* luma, int* w, int* h, std::string* err) {
    if (!paths_.empty()) {
      lynface_cli::Picture pic;
      if (!lynface_cli::LoadPicture(paths_[n], &pic, err)) return false;
      *luma = lynface_cli::Luminance(pic);
      *w = pic.width;
      *h = pic.height;
      return true;
    }
    // Reads the next frame from the file without seeking, so n serves only the error message and
    // callers must ask for frames 0, 1, 2 and so on in turn.
    std::vector<unsigned char> buf((size_t)frameBytes_);
    if (!file_.read((char*)buf.data(), frameBytes_)) {
      *err = input_ + ": read error at frame " + std::to_string(n);
      return false;
    }
    // NV21 stores the luminance plane first, so cutting off the tail leaves just that plane.
    buf.resize((size_t)w_ * h_);
    luma->swap(buf);
    *w = w_;
    *h = h_;
    return true;
  }

 private:
  std::string input_;
  std::vector<std::string> paths_;
  std::ifstream file_;
  int w_ = 0, h_ = 0;
  long long frameBytes_ = 0;
  size_t count_ = 0;
};

// One line of the truth file. Its id numbers the true faces and is independent of the tracker's
// identifiers.
struct TruthBox {
  int id, x, y, w, h;
  double tilt = 0;  // degrees, clockwise as displayed
};

// Oracle face search: the true boxes of the current frame, in preview pixels
// of the turned frame.
std::vector<TruthBox> g_oracleFaces;

// Stands in for the face cascade: it fills the same record from g_oracleFaces, so the tracker code
// around it runs unchanged.
int OracleDetect(const unsigned char* plane, int W, int H, FaceEngineInfo* info, int) {
  info->nFaceNum = 0;
  // Turn of the searched picture: +45 at cycle position 1, -45 at 2; a face
  // leaning by about the opposite angle stands upright in it.
  const int theta = g_FD_RIPAngleMode1 == 1 ? 45 : g_FD_RIPAngleMode1 == 2 ? -45 : 0;
  for (const TruthBox& t : g_oracleFaces) {
    // A face leaning by -45 degrees gives 0 in the picture turned by +45 and is reported; an
    // upright one gives 45 there and is skipped. The second test keeps the writes within the
    // record's nMaxFace entries.
    if (std::abs(t.tilt + theta) >= 22.5 || info->nFaceNum >= info->nMaxFace) continue;
    // Preview pixels to the working frame (the Q15 ratio is preview / working).
    auto work = [](int v) { return (int)((long long)v * 32768 / nRatioSrcPerRsz); };
    int box[4] = {work(t.x), work(t.y), work(t.w), work(t.h)};
    // In a turned search the tracker expects boxes in the coordinates of the turned picture, so
    // the upright box is moved there first.
    if (theta != 0) {
      int out[4];
      RotateFaceBox(box[0], box[1], box[2], box[3], out, src_w, src_h, theta, 1);
      std::copy(out, out + 4, box);
    }
    const int cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
    // Only where the tracker searched (it blanks the picture away from held faces).
    if (cx < 0 || cy < 0 || cx >= W || cy >= H || plane[(size_t)cy * W + cx] == 0) continue;
    const int i = info->nFaceNum++;
    info->prcFace[i] = {box[0], box[1], box[2], box[3]};
    info->pnConfidence[i] = 0;
  }
  return 1;
}

// Oracle of the rotation-aware tracker: a true face is reported in the
// turned copy in which it stands upright (its tilt within 22.5 degrees of the
// copy's turn), at its place in that copy.
int OracleTurnDetect(const unsigned char*, int W, int H, FaceEngineInfo* info, int) {
  // Clears the list first, so that a call without a match reports no faces instead of those of the
  // last search.
  info->nFaceNum = 0;
  // At a cycle position beyond the four turns there is nothing to report, and the search still
  // counts as done.
  if (g_oracleTurn < 0) return 1;
  // Working frame size: the copy is turned for 90 and 270.
  const bool side = g_oracleTurn == 90 || g_oracleTurn == 270;
  // Undoes the swap of sides: a side copy of 270 x 480 comes from a frame of 480 x 270.
  const int fw = side ? H : W, fh = side ? W : H;
  for (const TruthBox& t : g_oracleFaces) {
    // The distance between two angles, folded into 0 to 180. A tilt of -80 against the 270 turn
    // gives 370 modulo 360 = 10, so the face is upright in that copy.
    double d = std::fmod(t.tilt - g_oracleTurn + 720.0, 360.0);
    if (d > 180) d = 360 - d;
    // The turns lie 90 degrees apart, so a face can pass in one copy at most. A tilt near 45
    // passes in none.
    if (d >= 22.5 || info->nFaceNum >= info->nMaxFace) continue;
    auto work = [](int v) { return (int)((long long)v * 32768 / g_oracleRatio); };
    const int x = work(t.x), y = work(t.y), w = work(t.w), h = work(t.h);
    // The unturned copy keeps this box. In the 90 copy the right edge becomes the top and the
    // sides swap: with fw = 480, a box at x 100, y 50 of 60 x 80 moves to x 50, y 480 - 1 - 160 =
    // 319 and measures 80 x 60.
    caFaceROI b{x, y, w, h};
    // Pixel (j, i) of the frame lands at (i, fw-1-j) in the 90 copy, at
    // (fh-1-i, j) in the 270 copy and at (fw-1-j, fh-1-i) in the 180 copy.
    if (g_oracleTurn == 90) b = {y, fw - 1 - (x + w), h, w};
    if (g_oracleTurn == 270) b = {fh - 1 - (y + h), x, h, w};
    if (g_oracleTurn == 180) b = {fw - 1 - (x + w), fh - 1 - (y + h), w, h};
    const int i = info->nFaceNum++;
    info->prcFace[i] = b;
    info->pnConfidence[i] = 0;
  }
  return 1;
}

// Collects the true boxes by frame number; several lines may name the same frame. The first
// malformed line ends the reading with its line number.
bool ReadTruth(const std::string& path, std::map<int, std::vector<TruthBox>>* truth,
               std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot open " + path;
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Comments count only when '#' is the first character of the line.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int f;
    TruthBox b;
    if (!(s >> f >> b.id >> b.x >> b.y >> b.w >> b.h)) {
      *err = path + ":" + std::to_string(lineNo) + ": expected 'frame face_id x y w h [tilt]'";
      return false;
    }
    // The tilt is optional, and a line without one means an upright face.
    if (!(s >> b.tilt)) b.tilt = 0;
    (*truth)[f].push_back(b);
  }
  return true;
}

// Returns 2 for a command line it cannot use and 1 for a failure with files or the engine.
int Run(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Must be asked before num or any args[++i], which do not check the end of the list
    // themselves.
    auto need = [&](int n) {
      if (i + n >= args.size()) {
        std::fprintf(stderr, "lynface track: option %s needs %d value(s)\n", a.c_str(), n);
        return false;
      }
      return true;
    };
    // Steps i to the value and parses it, while a still refers to the option's name for the
    // message.
    auto num = [&](int* v) {
      const std::string& s = args[++i];
      if (!lynface_cli::ParseIntIn(s, -1000000, 1000000, v)) {
        std::fprintf(stderr, "lynface track: bad value '%s' for %s\n", s.c_str(), a.c_str());
        return false;
      }
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--nv21") {
      // The order of the tests matters: the count first, then W and H, as each num call moves on
      // by one argument.
      if (!need(2) || !num(&o.nv21W) || !num(&o.nv21H)) return 2;
      if (o.nv21W < 2 || o.nv21H < 2) {
        std::fprintf(stderr, "lynface track: --nv21 needs a size of at least 2 x 2\n");
        return 2;
      }
    } else if (a == "--max-faces") {
      if (!need(1) || !num(&o.maxFaces)) return 2;
    } else if (a == "--interval") {
      if (!need(1) || !num(&o.interval)) return 2;
    } else if (a == "--face-table") {
      if (!need(1)) return 2;
      o.faceTable = args[++i];
    } else if (a == "--coverage") {
      if (!need(1) || !num(&o.coverage)) return 2;
      if (o.coverage < 0 || o.coverage > 3) {
        std::fprintf(stderr, "lynface track: --coverage is 0, 1, 2 or 3\n");
        return 2;
      }
    } else if (a == "--camera") {
      if (!need(1) || !num(&o.camera)) return 2;
    } else if (a == "--orientation") {
      if (!need(1) || !num(&o.orientation)) return 2;
    } else if (a == "--orientation-at") {
      if (!need(1)) return 2;
      const std::string v = args[++i];
      // "30:2" puts code 2 in force from frame 30 on. If a frame is named twice, the later option
      // wins.
      const size_t colon = v.find(':');
      int f, c;
      if (colon == std::string::npos ||
          !lynface_cli::ParseIntIn(v.substr(0, colon), -1000000, 1000000, &f) ||
          !lynface_cli::ParseIntIn(v.substr(colon + 1), -1000000, 1000000, &c)) {
        std::fprintf(stderr, "lynface track: bad value '%s' for --orientation-at (F:N)\n", v.c_str());
        return 2;
      }
      o.orientationAt[f] = c;
    } else if (a == "--annotate") {
      if (!need(1)) return 2;
      o.annotate = args[++i];
    } else if (a == "--rotation-aware") {
      o.rotationAware = true;
    } else if (a == "--mouth") {
      o.mouth = true;
    } else if (a == "--expression") {
      o.expression = true;
    } else if (a == "--last-pos") {
      if (!need(1) || !num(&o.lastPos)) return 2;
      if (o.lastPos < 0 || o.lastPos > 3) {
        std::fprintf(stderr, "lynface track: --last-pos must be 0..3\n");
        return 2;
      }
    } else if (a == "--oracle") {
      o.oracle = true;
    } else if (a == "--truth") {
      if (!need(1)) return 2;
      o.truth = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lynface track: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else if (o.input.empty()) {
      o.input = a;
    } else {
      std::fprintf(stderr, "lynface track: one INPUT only\n");
      return 2;
    }
  }
  if (o.input.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Options that depend on each other are checked after the loop, so they may be given in any
  // order.
  if ((o.expression || o.mouth) && !o.rotationAware) {
    std::fprintf(stderr, "lynface track: --expression and --mouth need --rotation-aware\n");
    return 2;
  }
  if (o.oracle && o.truth.empty()) {
    std::fprintf(stderr, "lynface track: --oracle needs --truth\n");
    return 2;
  }
  // The interval is the length of the detection cycle, so it cannot be 0.
  if (o.maxFaces < 1 || o.interval < 1) {
    std::fprintf(stderr, "lynface track: --max-faces and --interval must be at least 1\n");
    return 2;
  }
  std::string err;
  Frames frames;
  // Input, truth and output folder are settled before a tracker exists, so these early returns
  // have nothing to release.
  if (!frames.Open(o, &err)) {
    std::fprintf(stderr, "lynface track: %s\n", err.c_str());
    return 1;
  }
  std::map<int, std::vector<TruthBox>> truth;
  if (!o.truth.empty() && !ReadTruth(o.truth, &truth, &err)) {
    std::fprintf(stderr, "lynface track: %s\n", err.c_str());
    return 1;
  }
  if (!o.annotate.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.annotate, ec);
    if (ec) {
      std::fprintf(stderr, "lynface track: cannot create %s\n", o.annotate.c_str());
      return 1;
    }
  }

  // Static because fd_cascade_use receives its address: the table has to outlive the searches that
  // read it.
  static FdCascade table;
  if (!o.faceTable.empty()) {
    std::ifstream f(o.faceTable, std::ios::binary);
    // A file that cannot be opened yields no bytes, so the parser's check covers that case as
    // well.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!fd_cascade_parse(bytes.data(), bytes.size(), &table)) {
      std::fprintf(stderr, "lynface track: %s is not a face cascade table\n", o.faceTable.c_str());
      return 1;
    }
    fd_cascade_use(&table);
  }
  // The oracle replaces the face search; the eye checks still use the table.
  if (!lynface_cli::EngineUsable("track")) return 1;
  // Also serves as the mode flag from here on: when null, the service is running.
  std::unique_ptr<RotationAwareRun> aware;
  if (o.rotationAware) {
    aware.reset(new RotationAwareRun(o.maxFaces, o.interval, o.lastPos, o.expression, o.mouth));
    if (o.oracle) track_SetDetectors(OracleTurnDetect, nullptr);
  } else {
    // The service hands its coverage setting to the detection record it
    // creates in Init.
    itf_coverage = o.coverage;
    itf_trackFT_Init(o.maxFaces, o.interval);
    if (o.oracle) track_SetDetectors(OracleDetect, nullptr);
  }
  // Per true face: frames present, frames covered, last tracked id, switches.
  struct Score { int frames = 0, covered = 0, lastId = -1, switches = 0; };
  // A true face gets its entry at its first appearance, and the map keeps the final report in
  // order of face number.
  std::map<int, Score> scores;
  double seconds = 0;
  int orientation = o.orientation;
  std::vector<unsigned char> luma;
  for (size_t n = 0; n < frames.Count(); ++n) {
    int w = 0, h = 0;
    if (!frames.Read(n, &luma, &w, &h, &err)) {
      std::fprintf(stderr, "lynface track: %s\n", err.c_str());
      // Only the service needs an explicit release; the rotation-aware tracker is freed by its
      // pointer.
      if (!aware) itf_trackFT_Release();
      track_SetDetectors(nullptr, nullptr);
      return 1;
    }
    // Looks for an exact frame number. The variable lives outside the loop, so frames without an
    // entry keep the last code.
    auto at = o.orientationAt.find((int)n);
    if (at != o.orientationAt.end()) orientation = at->second;
    std::vector<unsigned char> frame = luma;  // the service may not keep it
    // Has to precede the tracking call, in which the oracle reads these boxes. A frame without
    // truth clears the list, or the faces of the previous frame would be reported again.
    if (o.oracle) {
      auto tf0 = truth.find((int)n);
      g_oracleFaces = tf0 != truth.end() ? tf0->second : std::vector<TruthBox>{};
    }
    std::vector<Face> faces;
    // The clock covers tracking alone; reading, printing and drawing are left out of the frame
    // rate.
    const auto t0 = std::chrono::steady_clock::now();
    if (aware) {
      // The turns in the order of the detection cycle: position 2 is the 270 copy, position 3 the
      // 180 copy. The position is read before Run is called, because Run moves the count on.
      static const int kTurn[4] = {0, 90, 270, 180};
      const int pos = aware->Position();
      g_oracleTurn = pos <= 3 ? kTurn[pos] : -1;
      faces = aware->Run(frame, w, h, o.camera, orientation);
    }
    // A count of 0 in rotation-aware mode skips the copying loop below, as the faces are already
    // in the list.
    const int count = aware ? 0 : itf_trackFT_Run(frame.data(), w, h, o.camera, orientation);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < count; ++i) {
      caFaceROI b;
      caEyeROI e;
      itf_trackFT_getFaceROI(&b, i);
      itf_trackFT_getEyeROI(&e, i);
      // The members not named here keep their defaults, so service faces print neither expression
      // nor mouth.
      faces.push_back({b.x, b.y, b.width, b.height, FinalId(i), e});
    }
    // Printed even when no face was found, so that a reader gets one line for each frame.
    std::printf("{\"frame\": %zu, \"faces\": [", n);
    for (size_t k = 0; k < faces.size(); ++k) {
      const Face& f = faces[k];
      std::printf("%s{\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, \"id\": %d, \"eyes\": "
                  "{\"left\": [%d, %d], \"right\": [%d, %d]}",
                  k ? ", " : "", f.x, f.y, f.w, f.h, f.id, f.eyes.leftX, f.eyes.leftY,
                  f.eyes.rightX, f.eyes.rightY);
      if (aware) std::printf(", \"angle\": %d", f.angle);
      if (f.expression >= 0) std::printf(", \"expression\": %d", f.expression);
      if (f.hasMouth)
        std::printf(", \"mouth\": {\"box\": [%d, %d, %d, %d], \"corners\": [[%d, %d], [%d, %d]]}",
                    f.mouth.x, f.mouth.y, f.mouth.width, f.mouth.height, f.corners.leftX,
                    f.corners.leftY, f.corners.rightX, f.corners.rightY);
      std::printf("}");
    }
    std::printf("]}\n");

    // Frames missing from the truth file are printed but not scored.
    auto tf = truth.find((int)n);
    if (tf != truth.end()) {
      for (const TruthBox& t : tf->second) {
        Score& s = scores[t.id];
        ++s.frames;
        for (const Face& f : faces) {
          const int cx = f.x + f.w / 2, cy = f.y + f.h / 2;
          // The right and bottom edges are excluded: a box at x 100 with width 50 holds centres
          // from 100 to 149.
          if (cx >= t.x && cx < t.x + t.w && cy >= t.y && cy < t.y + t.h) {
            ++s.covered;
            // Compares with the last identifier that covered this face, however long ago. The
            // sequence 1, 1, lost, 2 counts as one switch.
            if (s.lastId >= 0 && s.lastId != f.id) ++s.switches;
            s.lastId = f.id;
            // The first matching face settles the frame, so a true face is covered at most once
            // per frame.
            break;
          }
        }
      }
    }

    if (!o.annotate.empty()) {
      // Draw on the frame as the service sees it (mirrored and turned).
      const bool keeps = track_TurnKeepsWidth(orientation);
      const int tw = keeps ? w : h, th = keeps ? h : w;
      std::vector<unsigned char> turned((size_t)w * h);
      // Starts from the full-size luminance, not the reduced working frame, because the published
      // boxes are in preview pixels.
      HPR_rotate_flip_Y(luma.data(), turned.data(), w, h, orientation, o.camera);
      lynface_cli::Picture pic;
      pic.width = tw;
      pic.height = th;
      pic.channels = 3;
      pic.pixels.resize((size_t)tw * th * 3);
      // The grey value goes into all three channels, so that the marks can be drawn in colour.
      for (size_t p = 0; p < turned.size(); ++p)
        pic.pixels[3 * p] = pic.pixels[3 * p + 1] = pic.pixels[3 * p + 2] = turned[p];
      for (const Face& f : faces) {
        lynface_cli::DrawRect(&pic, f.x, f.y, f.w, f.h, 0, 255, 0);
        // Eyes without a positive x coordinate get no cross.
        if (f.eyes.leftX > 0) lynface_cli::DrawCross(&pic, f.eyes.leftX, f.eyes.leftY, 4, 255, 0, 0);
        if (f.eyes.rightX > 0) lynface_cli::DrawCross(&pic, f.eyes.rightX, f.eyes.rightY, 4, 255, 0, 0);
        if (f.hasMouth && f.mouth.width > 0)
          lynface_cli::DrawRect(&pic, f.mouth.x, f.mouth.y, f.mouth.width, f.mouth.height, 255, 200, 0, 1);
      }
      if (tf != truth.end())
        for (const TruthBox& t : tf->second) lynface_cli::DrawRect(&pic, t.x, t.y, t.w, t.h, 0, 128, 255, 1);
      char name[64];
      // Uses the same number as the "frame" value in the JSON, so a picture can be matched to its
      // line.
      std::snprintf(name, sizeof name, "/frame_%05zu.png", n);
      if (!lynface_cli::SavePng(o.annotate + name, pic, &err)) {
        std::fprintf(stderr, "lynface track: %s\n", err.c_str());
        if (!aware) itf_trackFT_Release();
        track_SetDetectors(nullptr, nullptr);
        return 1;
      }
    }
  }
  if (!aware) itf_trackFT_Release();
  aware.reset();
  track_SetDetectors(nullptr, nullptr);
  const size_t nFrames = frames.Count();
  // The summary and the scores go to stderr, which leaves only JSON lines on stdout.
  std::fprintf(stderr, "frames %zu, tracking time %.3f s, %.1f frames per second\n", nFrames,
               seconds, seconds > 0 ? nFrames / seconds : 0.0);
  for (const auto& [id, s] : scores)
    std::fprintf(stderr, "truth face %d: covered in %d of %d frames (%.1f%%), id switches %d\n", id,
                 s.covered, s.frames, s.frames ? 100.0 * s.covered / s.frames : 0.0, s.switches);
  return 0;
}

}  // namespace

LYNFACE_COMMAND(track, "track", "track faces through a sequence of frames (JSON lines)", Run);

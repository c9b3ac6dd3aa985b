// The compiled half of the Python package `lynface`: a thin pybind11 layer
// over the C interface. Arrays arrive checked and C-contiguous from the
// Python half (lynface/__init__.py) and are checked again here, so nothing
// reaches the engine unchecked even when this module is called directly.
//
// The engine is process-wide state and not re-entrant: every call copies its
// input while it holds the GIL, then releases the GIL and takes one module
// lock for the engine work, so Python threads never meet inside the engine
// and other Python work goes on meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "detect/face/fd_search.h"
#include "lynface/burst.h"
#include "lynface/detect_run.h"
#include "lynface/detection.h"
#include "lynface/effects.h"
#include "lynface/effects_support.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "lynface/picture_io.h"
#include "lynface/recog_support.h"
#include "lynface/recognition.h"
#include "lynface/tracking.h"
#include "track/itf_trackft.h"
#include "track/track_partial.h"

namespace py = pybind11;

namespace {

// Taken only after the GIL has been released. Because the guard is declared after
// gil_scoped_release, it is destroyed first, so the mutex is free again before the thread waits
// for the GIL. Holding both in the other order could deadlock two Python threads.
std::mutex g_engine;

// Largest side and pixel count accepted: those of the tool's picture loader.
constexpr long long kMaxSide = lynface_cli::kMaxPictureSide;
constexpr long long kMaxPixels = lynface_cli::kMaxPicturePixels;

// A checked copy of an image array: H x W luminance or H x W x 3 RGB/BGR.
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // channels bytes per pixel, row-major
};

// Must run with the GIL held, as it reads the array object. A wrong dtype raises TypeError; a
// wrong shape, size or layout raises ValueError, with what as the prefix that tells the user which
// argument was refused. The result owns its bytes, so later changes to the numpy array do not
// reach the engine.
Image CopyImage(const py::array& a, const char* what, bool colourOnly = false) {
  if (!py::isinstance<py::array_t<uint8_t>>(a) || a.dtype().kind() != 'u' || a.itemsize() != 1)
    throw py::type_error(std::string(what) + ": expected a numpy uint8 array, got dtype " +
                         py::str(a.dtype()).cast<std::string>());
  const int nd = static_cast<int>(a.ndim());
  // Passes (H, W) and (H, W, 3); a four-channel (H, W, 4) array is refused. With colourOnly the
  // two-dimensional form is refused too.
  if (!(nd == 2 || (nd == 3 && a.shape(2) == 3)) || (colourOnly && nd != 3))
    throw py::value_error(std::string(what) + ": expected shape " +
                          (colourOnly ? "(H, W, 3)" : "(H, W) or (H, W, 3)") + ", got ndim " +
                          std::to_string(nd));
  const long long h = a.shape(0), w = a.shape(1);
  if (h < 1 || w < 1) throw py::value_error(std::string(what) + ": empty image");
  // The sides are tested first, so the product is only formed for sides already within kMaxSide.
  if (h > kMaxSide || w > kMaxSide || h * w > kMaxPixels)
    throw py::value_error(std::string(what) + ": expected at most " +
                          std::to_string(kMaxSide) + " pixels a side and " +
                          std::to_string(kMaxPixels) + " pixels in all, got " +
                          std::to_string(w) + "x" + std::to_string(h));
  // The copy below reads one unbroken run of bytes from a.data(). A transposed or column-sliced
  // view has other strides and would come out scrambled.
  if (!(a.flags() & py::array::c_style))
    throw py::value_error(std::string(what) + ": expected a C-contiguous array");
  Image img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = nd == 2 ? 1 : 3;
  const uint8_t* p = static_cast<const uint8_t*>(a.data());
  img.pixels.assign(p, p + static_cast<size_t>(w) * h * img.channels);
  return img;
}

// Luminance through the library's BGR24 conversion (as the tool computes it).
std::vector<uint8_t> Luminance(const Image& img, bool bgr) {
  // A single-channel image already is luminance and is returned as it stands; bgr has no effect on
  // it.
  if (img.channels == 1) return img.pixels;
  const size_t n = static_cast<size_t>(img.width) * img.height;
  std::vector<uint8_t> packed(n * 3), y(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &img.pixels[3 * i];
    // The conversion expects B, G, R. BGR input keeps its order, while RGB input has its first and
    // third bytes exchanged: (10, 20, 30) is packed as (30, 20, 10).
    packed[3 * i] = bgr ? p[0] : p[2];
    packed[3 * i + 1] = p[1];
    packed[3 * i + 2] = bgr ? p[2] : p[0];
  }
  CSC_BGR24_to_Y(packed.data(), img.width, img.height, y.data());
  return y;
}

// RGB picture in the tool's layout (effects work on RGB).
lynface_cli::Picture ToPicture(const Image& img, bool bgr) {
  // Reads three bytes per pixel, so img must have 3 channels. Beautify, Warp and BestPhoto ensure
  // this by calling CopyImage with colourOnly set.
  lynface_cli::Picture pic;
  pic.width = img.width;
  pic.height = img.height;
  pic.channels = 3;
  const size_t n = static_cast<size_t>(img.width) * img.height;
  pic.pixels.resize(n * 3);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      pic.pixels[3 * i + c] = img.pixels[3 * i + (bgr ? 2 - c : c)];
  return pic;
}

// Creates a numpy array, so the GIL must be held. The source index steps by pic.channels while the
// output steps by 3; with bgr set, 2 - c turns the RGB picture back into the caller's order.
py::array_t<uint8_t> FromPicture(const lynface_cli::Picture& pic, bool bgr) {
  py::array_t<uint8_t> out({pic.height, pic.width, 3});
  uint8_t* o = out.mutable_data();
  const size_t n = static_cast<size_t>(pic.width) * pic.height;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      o[3 * i + c] = pic.pixels[i * pic.channels + (bgr ? 2 - c : c)];
  return out;
}

// Faces as `lynface detect --json` prints them (one JSON object each), found
// by the command's own per-picture code; the Python half parses them.
std::vector<std::string> Detect(const py::array& image, bool bgr, int coverage, int mode,
                                bool secondPass, int maxFaces, bool eyes, bool mouth, bool state,
                                bool anyOrientation, int threads) {
  if (maxFaces < 1 || maxFaces > 20)
    throw py::value_error("max_faces: expected 1..20, got " + std::to_string(maxFaces));
  if (threads < 1 || threads > 8)
    throw py::value_error("threads: expected 1..8, got " + std::to_string(threads));
  const Image img = CopyImage(image, "detect");
  lynface_cli::DetectOptions o;
  o.coverage = coverage;
  o.fdmode = mode;
  o.second = secondPass;
  o.max_faces = maxFaces;
  // Mouth and state results imply the eye step: mouth=True with eyes=False still sets o.eyes,
  // which DetectPicture and FaceJson then both see.
  o.eyes = eyes || mouth || state;
  o.mouth = mouth;
  o.state = state;
  o.anyOrientation = anyOrientation;
  std::vector<std::string> out;
  // Declared outside the block so that the result can be tested, and the error raised, after the
  // lock is gone and the GIL is back.
  bool ok;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    const std::vector<uint8_t> y = Luminance(img, bgr);
    // Set under the lock, so no other Detect call can change the count before this search has
    // finished.
    fd_set_num_threads(threads);
    FaceEngineInfo info;
    lynface_cli::DetectInit(o, &info);
    std::vector<lynface_cli::DetectedFace> faces;
    // A null prcFace after DetectInit is treated as a failed set-up: the search is skipped and ok
    // becomes false. The release below is reached on both outcomes.
    ok = info.prcFace && lynface_cli::DetectPicture(y, img.width, img.height, o, &info, &faces,
                                                    nullptr);
    for (const auto& f : faces) out.push_back(lynface_cli::FaceJson(f, o));
    caIF_FaceEngineRelease(&info);
  }
  if (!ok) throw std::runtime_error("detect: face search failed (out of memory)");
  return out;
}

// The tracking service is one per process.
bool g_trackerOpen = false;

// Opens the one tracking session that TrackerRun and TrackerClose work on. Arguments are checked
// first, so a refused call leaves an open session untouched.
void TrackerOpen(int maxFaces, int interval) {
  if (maxFaces < 1 || maxFaces > 20)
    throw py::value_error("max_faces: expected 1..20, got " + std::to_string(maxFaces));
  if (interval < 1) throw py::value_error("interval: expected at least 1");
  py::gil_scoped_release nogil;
  std::lock_guard<std::mutex> lock(g_engine);
  // Tested under the engine lock; otherwise two threads opening at once could both find the flag
  // false.
  if (g_trackerOpen)
    throw std::runtime_error(
        "Tracker: the engine's tracking service is process-wide and already open; "
        "close the other Tracker first");
  // A new Tracker starts as the service does in a fresh process: the
  // service keeps its frame size, orientation, frame buffers and detection
  // cycle position across release, which would make a second Tracker's
  // first frames depend on what an earlier one saw.
  itf_trackFT_ResetForTesting();
  track_ResetPartialTracker();
  itf_trackFT_Init(maxFaces, interval);
  g_trackerOpen = true;
}

// Closing a closed tracker does nothing, so the caller may close more than once.
void TrackerClose() {
  py::gil_scoped_release nogil;
  std::lock_guard<std::mutex> lock(g_engine);
  if (!g_trackerOpen) return;
  itf_trackFT_Release();
  g_trackerOpen = false;
}

py::list TrackerRun(const py::array& frame, bool bgr, int camera, int orientation) {
  const Image img = CopyImage(frame, "Tracker.run");
  if (img.width < 2 || img.height < 2) throw py::value_error("Tracker.run: frame smaller than 2x2");
  // Plain values for one face, gathered while the GIL is released. The Python dicts are built from
  // them afterwards, because creating Python objects needs the GIL.
  struct T {
    caFaceROI b;
    caEyeROI e;
    int id;
  };
  std::vector<T> faces;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    // Tested after the lock is taken, since another thread may have closed the tracker while this
    // one was copying its frame or waiting.
    if (!g_trackerOpen) throw std::runtime_error("Tracker.run: the tracker is closed");
    std::vector<uint8_t> y = Luminance(img, bgr);
    const int n = itf_trackFT_Run(y.data(), img.width, img.height, camera, orientation);
    // Boxes and eyes are fetched under the same lock as the run, so another thread's frame cannot
    // replace them in between. A zero or negative n leaves the list empty.
    for (int i = 0; i < n; ++i) {
      T t{};
      itf_trackFT_getFaceROI(&t.b, i);
      itf_trackFT_getEyeROI(&t.e, i);
      const FaceEngineInfo* f = final_FaceEngineInfo;
      // The id comes from the engine record and not from the service calls. It falls back to 0
      // when there is no record or when the record counts fewer faces than the run returned.
      t.id = f && i < f->nFaceNum ? f->pnFaceID[i] : 0;
      faces.push_back(t);
    }
  }
  py::list out;
  for (const T& t : faces) {
    py::dict d;
    d["x"] = t.b.x;
    d["y"] = t.b.y;
    d["w"] = t.b.width;
    d["h"] = t.b.height;
    d["id"] = t.id;
    d["eyes"] = py::make_tuple(py::make_tuple(t.e.leftX, t.e.leftY),
                               py::make_tuple(t.e.rightX, t.e.rightY));
    out.append(d);
  }
  return out;
}

// Faces for the effects: detected (faces and eyes) unless given.
void EffectFacesFor(const lynface_cli::Picture& pic, const py::object& face,
                    const py::object& eyes, lynface_cli::EffectFaces* out, const char* what) {
  lynface_cli::FaceOptions fo;
  if (!face.is_none()) {
    // Arguments are converted while the GIL is still held; from the release below onwards only the
    // plain values in fo are used.
    const auto v = face.cast<std::vector<int>>();
    if (v.size() != 4 || v[2] <= 0 || v[3] <= 0)
      throw py::value_error(std::string(what) + ": face: expected (x, y, w, h) with w, h > 0");
    fo.face = caFaceROI{v[0], v[1], v[2], v[3]};
    fo.haveFace = true;
  }
  if (!eyes.is_none()) {
    const auto v = eyes.cast<std::vector<int>>();
    if (v.size() != 4) throw py::value_error(std::string(what) + ": eyes: expected (lx, ly, rx, ry)");
    fo.eyes = caEyeROI{v[0], v[1], v[2], v[3]};
    fo.haveEyes = true;
  }
  // Takes the engine lock itself and drops it on return. std::mutex is not recursive, so callers
  // must not hold g_engine here; Beautify and Warp lock again afterwards for their own work.
  py::gil_scoped_release nogil;
  std::lock_guard<std::mutex> lock(g_engine);
  if (!lynface_cli::FindFaces(what, pic, fo, out))
    throw std::runtime_error(std::string(what) + ": no face found");
}

// Runs the effect on a frame made from the picture and then carries the frame's changes back into
// it. The array passed in is not modified; the result is a new one in the same channel order.
py::array_t<uint8_t> Beautify(const py::array& image, bool bgr, int level, const py::object& face,
                              const py::object& eyes) {
  if (level < 1 || level > 5) throw py::value_error("beautify: level: expected 1..5");
  const Image img = CopyImage(image, "beautify", true);
  if (img.width < 2 || img.height < 2) throw py::value_error("beautify: image smaller than 2x2");
  lynface_cli::Picture pic = ToPicture(img, bgr);
  lynface_cli::EffectFaces faces;
  EffectFacesFor(pic, face, eyes, &faces, "beautify");
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    int W, H;
    const std::vector<uint8_t> before = lynface_cli::PictureToFrame(pic, 512, &W, &H);
    // The effect edits frame in place. The untouched before is kept because FrameChangesToPicture
    // takes both.
    std::vector<uint8_t> frame = before;
    // The first W x H bytes of the frame are its luminance plane. They are copied from before, so
    // y does not change while the effect writes to frame: for W = 640 and H = 480 that is 307200
    // bytes.
    const std::vector<uint8_t> y(before.begin(), before.begin() + static_cast<size_t>(W) * H);
    caApp_InitFaceBeautyPlus(&faces.info, 1, level);
    caApp_RunFaceBeautyPlus(frame.data(), y.data(), W, H, &faces.info, 512);
    lynface_cli::FrameChangesToPicture(before, frame, 512, W, H, &pic);
  }
  return FromPicture(pic, bgr);
}

py::array_t<uint8_t> Warp(const py::array& image, bool bgr, const std::string& part, int strength,
                          const py::object& face, const py::object& eyes) {
  // The later branches treat whatever is neither "face" nor "eyes" as the mouth, so an unknown
  // name has to be refused here.
  if (part != "face" && part != "eyes" && part != "mouth")
    throw py::value_error("warp: part: expected 'face', 'eyes' or 'mouth', got '" + part + "'");
  if (strength < -100 || strength > 100) throw py::value_error("warp: strength: expected -100..100");
  const Image img = CopyImage(image, "warp", true);
  lynface_cli::Picture pic = ToPicture(img, bgr);
  lynface_cli::EffectFaces faces;
  EffectFacesFor(pic, face, eyes, &faces, "warp");
  if (part != "face")
    for (int k = 0; k < faces.count; ++k)
      if (!faces.eyeFound[k])
        throw std::runtime_error("warp: face " + std::to_string(k) + ": no eyes found (give eyes=)");
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    // Starts as a full copy of the picture, so dst holds valid pixels before the first warp writes
    // to it.
    std::vector<uint8_t> dst = pic.pixels;
    for (int k = 0; k < faces.count; ++k) {
      // With two faces, k = 0 warps the original and k = 1 warps that result. The copy also keeps
      // input and output in separate buffers, as each warp reads in while writing dst.
      const std::vector<uint8_t> in = dst;  // each face warps the previous result
      if (part == "face")
        RunFaceWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
      else if (part == "eyes")
        RunEyeWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
      else
        RunMouthWarping(in.data(), pic.width, pic.height, faces.info, k, dst.data(), strength, 1);
    }
    pic.pixels.swap(dst);
  }
  return FromPicture(pic, bgr);
}

// Reading a file takes no engine lock, so pictures can load while another thread is using the
// engine. A load failure becomes a ValueError with the loader's own message.
py::array_t<uint8_t> Imread(const std::string& path, bool grey) {
  lynface_cli::Picture pic;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release nogil;
    ok = lynface_cli::LoadPicture(path, &pic, &err);
  }
  if (!ok) throw py::value_error(err);
  if (!grey) return FromPicture(pic, false);
  // Grey output has two dimensions, (H, W), which CopyImage accepts back as a luminance image.
  py::array_t<uint8_t> out({pic.height, pic.width});
  const std::vector<uint8_t> y = lynface_cli::Luminance(pic);
  std::memcpy(out.mutable_data(), y.data(), y.size());
  return out;
}

// A burst ranked as the best-photo binding ranks it: {"order": [...],
// "pictures": [{"sharpness", "face_score", "faces": [...]}]}.
py::dict BestPhoto(const py::list& images, bool bgr) {
  if (images.size() == 0) throw py::value_error("best_photo: expected at least one image");
  std::vector<lynface_cli::Picture> pics;
  for (size_t i = 0; i < images.size(); ++i) {
    // Puts the list position into the message, so a bad third image is reported as "image 2".
    const std::string what = "best_photo: image " + std::to_string(i);
    if (!py::isinstance<py::array>(images[i])) throw py::type_error(what + ": expected a numpy uint8 array");
    // The whole burst is copied before the GIL is released, because the ranking asks for pictures
    // by index while other Python code may be running.
    pics.push_back(ToPicture(CopyImage(images[i].cast<py::array>(), what.c_str(), true), bgr));
  }
  std::vector<lynface_cli::BurstPicture> out;
  std::vector<int> order;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    // The callback hands out pointers into pics, which must not be resized until RankBurst
    // returns. It runs without the GIL and so must not touch Python objects.
    ok = lynface_cli::RankBurst(static_cast<int>(pics.size()),
                                [&](int p) { return &pics[p]; }, &out, &order, &err);
  }
  if (!ok) throw std::runtime_error("best_photo: " + err);
  py::list pictures;
  for (const lynface_cli::BurstPicture& s : out) {
    py::list faces;
    for (const lynface_cli::BurstFace& f : s.faces) {
      py::dict d;
      d["x"] = f.x;
      d["y"] = f.y;
      d["w"] = f.w;
      d["h"] = f.h;
      // A face that was not scored gets None for blink and expression, so it cannot be confused
      // with a real score of 0.
      d["blink"] = f.scored ? py::object(py::int_(f.blink)) : py::object(py::none());
      d["expression"] = f.scored ? py::object(py::int_(f.expression)) : py::object(py::none());
      faces.append(d);
    }
    py::dict d;
    d["sharpness"] = s.sharpness;
    d["face_score"] = s.faceScore;
    d["faces"] = faces;
    // The "error" key exists only on pictures that could not be scored; callers should test for it
    // before trusting the other figures.
    if (!s.scored) d["error"] = s.error;
    pictures.append(d);
  }
  py::dict r;
  r["order"] = order;
  r["pictures"] = pictures;
  return r;
}

// Recognition models stay loaded between calls for the last mode and folder.
int g_ftsMode = 0;
// The folder as RecogModelDir resolved it, not as the caller spelled it. It has meaning only while
// g_ftsMode is not 0.
std::string g_ftsDir;

// Called with the engine lock held.
void UseModels(int mode, const std::string& models) {
  const std::string dir = lynface_cli::RecogModelDir(models);
  if (g_ftsMode == mode && g_ftsDir == dir) return;
  if (g_ftsMode) caIF_ReleaseFtsEx();
  // Cleared before the load, so a failed load leaves 0 behind and the next call tries again.
  // CheckMode refuses 0, so this value can never match a requested mode.
  g_ftsMode = 0;
  if (caIF_InitFtsEx(mode, dir.c_str()) == 0)
    throw std::runtime_error("cannot load the recognition model files from " + dir);
  g_ftsMode = mode;
  g_ftsDir = dir;
}

// Called before images are copied or models touched, so a bad mode leaves the loaded models in
// place.
void CheckMode(int mode, const char* what) {
  if (mode != 1 && mode != 3 && mode != 4)
    throw py::value_error(std::string(what) + ": mode: expected 1, 3 or 4, got " + std::to_string(mode));
}

// Eyes (lx, ly, rx, ry) given by the caller, or none (found on the largest face).
struct Eyes {
  bool given = false;
  int e[4] = {0, 0, 0, 0};
};

// Needs the GIL, so callers run it before releasing. The returned struct holds plain ints and can
// be used inside the engine block.
Eyes ParseEyes(const py::object& eyes, const std::string& what) {
  Eyes r;
  if (eyes.is_none()) return r;
  const auto v = eyes.cast<std::vector<int>>();
  if (v.size() != 4) throw py::value_error(what + ": eyes: expected (lx, ly, rx, ry)");
  std::copy(v.begin(), v.end(), r.e);
  r.given = true;
  return r;
}

// Feature vector of the largest face of img (or of the face with the given
// eyes); called with the engine lock held.
std::vector<int> Extract(const Image& img, bool bgr, Eyes eyes, const std::string& what) {
  // UseModels must have succeeded under the same lock, as the extraction below depends on the
  // models it loaded.
  const std::vector<uint8_t> y = Luminance(img, bgr);
  // eyes was passed by value, so when LargestFaceEyes fills e the caller's Eyes stays as it was.
  int* e = eyes.e;
  if (!eyes.given) {
    // 0 means no face and a negative value means a face without eyes; otherwise e now holds lx,
    // ly, rx, ry in the order the extraction takes them.
    const int rc = lynface_cli::LargestFaceEyes(y, img.width, img.height, e);
    if (rc == 0) throw std::runtime_error(what + ": no face found");
    if (rc < 0) throw std::runtime_error(what + ": no eyes found");
  }
  const int* v = caIF_Extract_FeatureVector(y.data(), img.width, img.height, e[0], e[1], e[2], e[3],
                                            0, 0, nullptr);
  if (!v) throw std::runtime_error(what + ": no feature vector (eyes outside the picture?)");
  // Copied at once, so that in Compare the first vector does not depend on what the second
  // extraction does with the returned storage.
  return std::vector<int>(v, v + REF_FR_FEATURE_DIM);
}

py::array_t<int> Features(const py::array& image, bool bgr, int mode, const py::object& eyes,
                          const std::string& models) {
  CheckMode(mode, "features");
  const Image img = CopyImage(image, "features");
  const Eyes e = ParseEyes(eyes, "features");
  std::vector<int> v;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    // Loading and extraction share one lock. If it were dropped between them, another thread could
    // switch to a different mode or folder first.
    UseModels(mode, models);
    v = Extract(img, bgr, e, "features");
  }
  py::array_t<int> out(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), out.mutable_data());
  return out;
}

// Extracts one vector per image with the same models and scores the pair. Each input has its own
// prefix, "compare: a" or "compare: b", so an error names the image it came from.
py::dict Compare(const py::array& a, const py::array& b, bool bgr, int mode, const py::object& eyesA,
                 const py::object& eyesB, const std::string& models, int threshold) {
  CheckMode(mode, "compare");
  if (threshold < -1 || threshold > 100) throw py::value_error("compare: threshold: expected 0..100 (percent)");
  const Image ia = CopyImage(a, "compare: a"), ib = CopyImage(b, "compare: b");
  const Eyes ea = ParseEyes(eyesA, "compare: a"), eb = ParseEyes(eyesB, "compare: b");
  int score = 0, t = 0;
  {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(g_engine);
    UseModels(mode, models);
    const std::vector<int> va = Extract(ia, bgr, ea, "compare: a");
    const std::vector<int> vb = Extract(ib, bgr, eb, "compare: b");
    score = caIF_CompareFeatureVector(va.data(), vb.data());
    // -1 selects REF_FR_THRESHOLD; 0 is a real threshold and is kept. The value used is returned
    // beside the score, so the caller can see which limit decided "same".
    t = threshold >= 0 ? threshold : REF_FR_THRESHOLD;
  }
  py::dict r;
  r["mode"] = mode;
  r["score"] = score;
  r["threshold"] = t;
  r["same"] = lynface_fr_same_person(score, t) != 0;
  return r;
}

// Takes grey or three-channel arrays. There is no bgr flag, so colour bytes are handed to SavePng
// in the order the array has them.
void Imwrite(const std::string& path, const py::array& image) {
  const Image img = CopyImage(image, "imwrite");
  lynface_cli::Picture pic;
  pic.width = img.width;
  pic.height = img.height;
  pic.channels = img.channels;
  pic.pixels = img.pixels;
  std::string err;
  bool ok;
  {
    py::gil_scoped_release nogil;
    // Works on the copied pixels and takes no engine lock, so saving does not wait for engine work
    // in other threads.
    ok = lynface_cli::SavePng(path, pic, &err);
  }
  if (!ok) throw std::runtime_error(err);
}

}  // namespace

// Apart from imread, the functions are registered without argument names or defaults, so Python
// must pass every argument by position. Adding or reordering a C++ parameter therefore means
// changing the call in the Python half as well.
PYBIND11_MODULE(_lynface, m) {
  m.doc() = "Compiled core of the lynface package (use the lynface module instead).";
  m.def("detect", &Detect);
  m.def("tracker_open", &TrackerOpen);
  m.def("tracker_close", &TrackerClose);
  m.def("tracker_run", &TrackerRun);
  m.def("beautify", &Beautify);
  m.def("warp", &Warp);
  m.def("imread", &Imread, py::arg("path"), py::arg("grey") = false);
  m.def("imwrite", &Imwrite);
  m.def("best_photo", &BestPhoto);
  m.def("features", &Features);
  m.def("compare", &Compare);
  m.def("version", [] { return std::string(caFaceEngine_Version); });
}

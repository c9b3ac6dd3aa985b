// Fuzzes what callers hand the detectors: the detection entry points (plane
// size, search flavour, detection mode and coverage, search mode from the
// input), the tracking service's frame input (size, camera, orientation
// code, limits), and the lynface tool's picture loader (any bytes as a
// picture file). The first byte picks the part.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "detect/face/fd_search.h"
#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/picture_io.h"
#include "lynface/tracking.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int U16() { return Byte() | (Byte() << 8); }
  // The rest of the input, repeated to fill count bytes (zeros when empty).
  std::vector<unsigned char> Fill(size_t count) {
    std::vector<unsigned char> v(count, 0);
    for (size_t i = 0; i < count && n; ++i) v[i] = p[i % n];
    return v;
  }
};

FaceEngineInfo* Record() {
  static FaceEngineInfo info = [] {
    FaceEngineInfo r;
    std::memset(&r, 0, sizeof r);
    caIF_FaceEngineInit(&r, 1, 1, 20, 1);
    fd_set_num_threads(1);
    return r;
  }();
  return &info;
}

void Detect(Reader in) {
  const int W = 1 + in.U16() % 200, H = 1 + in.U16() % 160;
  const int entry = in.Byte() % 9;
  const int coverage = static_cast<int8_t>(in.Byte());  // any mode, invalid ones too
  const int fdmode = in.Byte() % 5;
  const int extra = in.Byte();
  const std::vector<unsigned char> plane = in.Fill(size_t(W) * H);
  FaceEngineInfo* info = Record();
  caIF_FaceEngineReInit(info);
  info->nCoverage = coverage;
  info->nFDMode = fdmode;
  switch (entry) {
    case 0: caIF_RunFaceDetection(plane.data(), W, H, info, extra & 1); break;
    case 1: caIF_RunFaceDetection_Partial(plane.data(), W, H, info); break;
    case 2: caIF_RunFaceDetection_LookholdRotation(plane.data(), W, H, info); break;
    case 3:
      caIF_RunFaceDetection_PartialPelora(plane.data(), W, H, info, extra & 1,
                                          static_cast<int>(extra >> 1) % 6 - 1);
      break;
    case 4: gc_caIF_RunFaceDetection(plane.data(), W, H, info, extra & 1); break;
    case 5: fd_find(plane.data(), W, H, extra & 1, (extra >> 1) & 1, coverage, (extra >> 2) & 1); break;
    case 6: fd_find_div(plane.data(), W, H, extra & 1, 0, coverage, (extra >> 2) & 1); break;
    case 7: fd_find_pyr(plane.data(), W, H, extra & 1, 0, coverage, extra * 3, 0); break;
    default: {
      SMyRect2 prev{extra % W, (extra * 7) % H, extra % W + 40, (extra * 7) % H + 44};
      fd_find_region(plane.data(), W, H, extra & 1, 0, &prev, 1);
      break;
    }
  }
  // Whatever was found lies in the record's slots.
  if (info->nFaceNum < 0 || info->nFaceNum > info->nMaxFace) std::abort();
  SMyRect2 r[20];
  fd_where(r, nullptr, nullptr);
}

void Track(Reader in) {
  const int W = 1 + in.U16() % 320, H = 1 + in.U16() % 240;
  const int camera = in.Byte() % 3;
  const int orientation = static_cast<int8_t>(in.Byte()) % 9;  // 1..4 and others
  const int flags = in.Byte();
  const std::vector<unsigned char> frame = in.Fill(size_t(W) * H * 3 / 2 + 1);
  static bool started = false;
  if (!started || (flags & 1)) {
    itf_trackFT_Init(1 + (flags >> 1) % 4, (flags >> 3) % 4);
    started = true;
  }
  for (int k = 0; k < 1 + ((flags >> 5) & 3); ++k) {
    std::vector<unsigned char> copy = frame;
    const int n = itf_trackFT_Run(copy.data(), W, H, camera, orientation);
    if (n < 0 || n != itf_trackFT_getFaceNum()) std::abort();
    caFaceROI b;
    caEyeROI e;
    for (int i = 0; i < n; ++i) {
      itf_trackFT_getFaceROI(&b, i);
      itf_trackFT_getEyeROI(&e, i);
    }
  }
  if (flags & 128) {
    itf_trackFT_Release();
    started = false;
  }
}

void Picture(Reader in) {
  lynface_cli::Picture pic;
  std::string err;
  const bool alpha = in.Byte() & 1;
  if (lynface_cli::DecodePicture("fuzz", in.p, in.n, &pic, &err, alpha)) {
    if (pic.width < 1 || pic.height < 1 || pic.width > lynface_cli::kMaxPictureSide ||
        pic.pixels.size() != size_t(pic.width) * pic.height * pic.channels)
      std::abort();
    (void)lynface_cli::Luminance(pic);
  } else if (err.compare(0, 6, "fuzz: ") != 0) {
    std::abort();  // every refusal names the file
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Reader in{data + 1, size - 1};
  switch (data[0] % 3) {
    case 0: Detect(in); break;
    case 1: Track(in); break;
    default: Picture(in); break;
  }
  return 0;
}

// lynface bestphoto: ranks a burst of pictures as the best-photo Java binding
// does (each picture as an RGBA_8888 bitmap: reduced to a longer side of 512,
// faces and eyes in any orientation, face score, sharpness).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bestphoto/bp_state.h"
#include "lynface/bestphoto.h"
#include "lynface/command.h"
#include "lynface/engine.h"
#include "lynface/picture_io.h"

namespace {

const char kUsage[] =
    "usage: lynface bestphoto [--json] PICTURE...\n"
    "Ranks the pictures of a burst, best first: the pictures at least 0.7 times\n"
    "as sharp as the sharpest, ordered by face score (open eyes, smiles), then\n"
    "the others by sharpness. One line per picture:\n"
    "  RANK FILE sharpness=S face_score=F faces=N [blink=B expression=E]...\n"
    "for each scored face (faces with both eyes found).\n"
    "  --json   one JSON object for the burst: {\"order\": [...], \"pictures\": [...]}\n"
    "           with each face's box in picture coordinates, blink and expression\n"
    "           (null for a face without both eyes)\n";

struct Face {
  int x, y, w, h;
  bool scored;
  int blink, expression;
};

struct Scored {
  std::string file;
  bool read = false;
  int sharpness = 0;
  int faceScore = 0;
  int scoredFaces = 0;
  std::vector<Face> faces;
};

std::string JsonString(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o + "\"";
}

int RunBestPhoto(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "lynface bestphoto: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int n = static_cast<int>(files.size());
  // The binding's records: face limit 10, search mode 1, coverage 1.
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 10, 0);
  BestPicInfo bp{};
  if (!caApp_InitBestPic(10, n, &bp)) {
    caApp_FaceEngineRelease(&rec);
    std::fprintf(stderr, "lynface bestphoto: out of memory\n");
    return 1;
  }
  std::vector<Scored> out(n);
  int status = 0;
  for (int p = 0; p < n; ++p) {
    Scored& s = out[p];
    s.file = files[p];
    lynface_cli::Picture pic;
    std::string err;
    if (!lynface_cli::LoadPicture(files[p], &pic, &err)) {
      std::fprintf(stderr, "lynface bestphoto: %s\n", err.c_str());
      status = 1;
      continue;
    }
    // The bytes of an RGBA_8888 bitmap: R, G, B, A per pixel.
    const size_t count = static_cast<size_t>(pic.width) * pic.height;
    std::vector<unsigned int> words(count);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(words.data());
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* px = &pic.pixels[i * pic.channels];
      bytes[4 * i] = px[0];
      bytes[4 * i + 1] = px[1];
      bytes[4 * i + 2] = px[2];
      bytes[4 * i + 3] = pic.channels == 4 ? px[3] : 255;
    }
    int rw = 0, rh = 0;
    unsigned int* reduced = nullptr;
    if (bp_ReducedSize(pic.width, pic.height, &rw, &rh, nullptr)) {
      reduced = bp_ReduceBitmap(bytes, pic.width, pic.height, 4 * int64_t{pic.width}, rw, rh,
                                nullptr);
    }
    if (!reduced || !bp_ScoreReduced(reduced, rw, rh, p, &rec, &bp, nullptr)) {
      std::free(reduced);
      std::fprintf(stderr, "lynface bestphoto: %s: not scored\n", files[p].c_str());
      status = 1;
      continue;
    }
    std::free(reduced);
    s.read = true;
    s.sharpness = bp.bp_Blur[p];
    s.scoredFaces = bp.iValidFaceNum[p];
    int sum = 0;
    for (int k = 0; k < s.scoredFaces; ++k) sum += computeFaceScore(bp.bp_Exp[p][k], bp.bp_Blink[p][k]);
    s.faceScore = s.scoredFaces > 0 ? sum / s.scoredFaces : 0;
    // Faces in picture coordinates; the scored ones are, in order, those with
    // both eyes (as many as the record scored).
    int k = 0;
    for (int i = 0; i < rec.nFaceNum && i < rec.nMaxFace; ++i) {
      const caFaceROI& b = rec.prcFace[i];
      auto sx = [&](int v) { return static_cast<int>(int64_t{v} * pic.width / rw); };
      auto sy = [&](int v) { return static_cast<int>(int64_t{v} * pic.height / rh); };
      const bool scored = rec.pbEyeFound[i] != 0 && k < s.scoredFaces;
      s.faces.push_back({sx(b.x), sy(b.y), sx(b.width), sy(b.height), scored,
                         scored ? bp.bp_Blink[p][k] : 0, scored ? bp.bp_Exp[p][k] : 0});
      if (scored) ++k;
    }
  }
  int* order = caApp_OrderPics_BestPic(&bp, 70);
  if (!order) {
    std::fprintf(stderr, "lynface bestphoto: out of memory\n");
    status = 1;
  } else if (json) {
    std::string o = "{\"order\": [";
    for (int i = 0; i < n; ++i) o += (i ? ", " : "") + std::to_string(order[i]);
    o += "], \"pictures\": [";
    for (int p = 0; p < n; ++p) {
      const Scored& s = out[p];
      o += p ? ", " : "";
      o += "{\"file\": " + JsonString(s.file) + ", \"sharpness\": " + std::to_string(s.sharpness) +
           ", \"face_score\": " + std::to_string(s.faceScore) + ", \"faces\": [";
      for (size_t k = 0; k < s.faces.size(); ++k) {
        const Face& f = s.faces[k];
        o += k ? ", " : "";
        o += "{\"x\": " + std::to_string(f.x) + ", \"y\": " + std::to_string(f.y) +
             ", \"w\": " + std::to_string(f.w) + ", \"h\": " + std::to_string(f.h) +
             ", \"blink\": " + (f.scored ? std::to_string(f.blink) : "null") +
             ", \"expression\": " + (f.scored ? std::to_string(f.expression) : "null") + "}";
      }
      o += "]}";
    }
    o += "]}";
    std::puts(o.c_str());
  } else {
    for (int i = 0; i < n; ++i) {
      const Scored& s = out[order[i]];
      std::printf("%d %s sharpness=%d face_score=%d faces=%d", i + 1, s.file.c_str(), s.sharpness,
                  s.faceScore, s.scoredFaces);
      for (const Face& f : s.faces)
        if (f.scored) std::printf(" blink=%d expression=%d", f.blink, f.expression);
      std::printf("\n");
    }
  }
  std::free(order);
  caApp_ReleaseBestPic(&bp);
  caApp_FaceEngineRelease(&rec);
  return status;
}

}  // namespace

LYNFACE_COMMAND(bestphoto, "bestphoto", "rank the pictures of a burst, best first", RunBestPhoto);

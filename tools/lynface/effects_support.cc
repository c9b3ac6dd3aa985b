/*
 * Gives the effect commands their two inputs: faces in an engine record, and pictures as YUV
 * frames. ParseFaceOption collects positions from the command line, and FindFaces uses them or
 * runs the detectors, fills the vectors of EffectFaces and binds the record to them.
 * PictureToFrame builds a frame, and FrameChangesToPicture compares two frames through FramePixel
 * and writes only the differences back. The writer and the reader of frames must agree on each
 * format's byte layout.
 */
#include "lynface/effects_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lynface/detection.h"
#include "lynface/features.h"
#include "lynface/imaging.h"
#include "detect/feature/md_estimate.h"

namespace lynface_cli {

// The record only borrows the vectors' storage. After a vector is resized, or the struct is
// copied, the pointers no longer match and Bind has to run again. Record fields not set here stay
// zero or null.
void EffectFaces::Bind() {
  info = FaceEngineInfo{};
  info.nMaxFace = count;
  info.nFaceNum = count;
  info.prcFace = face.data();
  info.pEye = eye.data();
  info.pbEyeFound = eyeFound.data();
  info.pptMouth = mouth.data();
  info.prcMouth = mouthRect.data();
  exprRows.clear();
  for (auto& e : expr) exprRows.push_back(e.data());
  info.ppnExpression = exprRows.data();
}

// Accepts exactly n integers with n - 1 commas. For n = 4, "10,20,30" fails at the third part
// because no comma follows it; for n = 2, "1,2,3" fails because one does. An empty part is refused
// by ParseIntIn. On failure out may be partly filled.
static bool ParseList(const std::string& s, int n, int* out) {
  size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    const size_t comma = s.find(',', pos);
    const std::string part = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // The limit also keeps the sums and doubled distances that FindFaces forms from these values
    // well inside an int.
    if (!ParseIntIn(part, -1000000, 1000000, &out[k])) return false;
    if (k < n - 1) {
      if (comma == std::string::npos) return false;
      pos = comma + 1;
    } else if (comma != std::string::npos) {
      return false;
    }
  }
  return true;
}

int ParseFaceOption(const char* cmd, const std::vector<std::string>& args, size_t* i,
                    FaceOptions* o) {
  const std::string& a = args[*i];
  int n = a == "--face" ? 4 : a == "--eyes" ? 4 : a == "--mouth" ? 2 : 0;
  if (!n) return 0;
  if (*i + 1 >= args.size()) {
    std::fprintf(stderr, "lynface %s: option %s needs a value\n", cmd, a.c_str());
    return -1;
  }
  int v[4];
  if (!ParseList(args[*i + 1], n, v)) {
    std::fprintf(stderr, "lynface %s: %s wants %d comma-separated integers, got '%s'\n", cmd,
                 a.c_str(), n, args[*i + 1].c_str());
    return -1;
  }
  // Steps onto the value, so that the caller's own loop increment moves past it. The reference a
  // still names the option.
  ++*i;
  if (a == "--face") {
    if (v[2] <= 0 || v[3] <= 0) {
      std::fprintf(stderr, "lynface %s: --face needs a positive width and height\n", cmd);
      return -1;
    }
    o->face = caFaceROI{v[0], v[1], v[2], v[3]};
    o->haveFace = true;
  } else if (a == "--eyes") {
    o->eyes = caEyeROI{v[0], v[1], v[2], v[3]};
    o->haveEyes = true;
  } else {
    o->mouth = SMyPoint2{v[0], v[1]};
    o->haveMouth = true;
  }
  return 1;
}

// Refills each vector with blank entries, so nothing remains from an earlier picture. It may move
// their storage, which is why FindFaces binds only at its end.
static void Resize(EffectFaces* f, int n) {
  f->count = n;
  f->face.assign(n, caFaceROI{});
  f->eye.assign(n, caEyeROI{});
  f->eyeFound.assign(n, 0);
  f->mouth.assign(n, SMyPoint2{});
  f->mouthRect.assign(n, caFaceROI{});
  f->expr.assign(n, std::vector<int>(8, 0));
}

bool FindFaces(const char* cmd, const Picture& pic, const FaceOptions& o, EffectFaces* out) {
  std::vector<char> detectedMouth;  // per detected face: the mouth detector found it
  // Either option replaces detection entirely and gives exactly one face. --mouth alone still runs
  // the detectors and then applies to face 0.
  if (o.haveFace || o.haveEyes) {
    Resize(out, 1);
    if (o.haveEyes) {
      out->eye[0] = o.eyes;
      out->eyeFound[0] = 1;
    }
    if (o.haveFace) {
      out->face[0] = o.face;
    } else {
      // A face box around the eyes: two eye distances wide.
      const int d = std::abs(o.eyes.rightX - o.eyes.leftX);
      // Eyes at (100, 80) and (140, 80) give d = 40 and the box x 80, y 60, 80 x 80.
      out->face[0] = caFaceROI{(o.eyes.leftX + o.eyes.rightX) / 2 - d, (o.eyes.leftY + o.eyes.rightY) / 2 - d / 2,
                               2 * d, 2 * d};
    }
  } else {
    std::vector<unsigned char> y = Luminance(pic);
    FaceEngineInfo info;
    std::memset(&info, 0, sizeof info);
    caIF_FaceEngineInit(&info, 1, 3, 20, 1);
    caIF_FaceEngineReInit(&info);
    if (caIF_RunFaceDetection(y.data(), pic.width, pic.height, &info, 0) < 0) {
      std::fprintf(stderr, "lynface %s: face detection failed (out of memory)\n", cmd);
      caIF_FaceEngineRelease(&info);
      return false;
    }
    Resize(out, info.nFaceNum);
    detectedMouth.assign(info.nFaceNum, 0);
    std::vector<unsigned char> norm(140 * 140);
    for (int k = 0; k < info.nFaceNum; ++k) {
      out->face[k] = info.prcFace[k];
      if (caIF_RunEyeDetection_MCT(y.data(), pic.width, pic.height, k, &info) == 1) {
        out->eye[k] = info.pEye[k];
        out->eyeFound[k] = 1;
        // The mouth detector on the face normalised from its eyes.
        caGetNormalizedBuffer(y.data(), pic.width, pic.height, info.pEye[k], norm.data());
        // The return value is not needed here: a rectangle with positive sides is what counts as a
        // found mouth.
        caIF_RunMouthDetection(pic.width, pic.height, norm.data(), k, &info);
        if (info.prcMouth[k].width > 0 && info.prcMouth[k].height > 0) {
          out->mouth[k] = info.pptMouth[k];
          out->mouthRect[k] = info.prcMouth[k];
          detectedMouth[k] = 1;
        }
      }
    }
    // Everything needed has been copied into out by now, since the record's arrays go with it.
    caIF_FaceEngineRelease(&info);
  }
  // A detected mouth is kept unless the user gave a point for face 0. Next comes the given point,
  // then the estimate from the eyes. A face with none of these keeps a zero mouth.
  for (int k = 0; k < out->count; ++k) {
    if (k < (int)detectedMouth.size() && detectedMouth[k] && !(k == 0 && o.haveMouth)) continue;
    if (k == 0 && o.haveMouth) {
      out->mouth[0] = o.mouth;
      const int d = std::abs(out->eye[0].rightX - out->eye[0].leftX);
      // The rectangle is centred on the given point: with d = 40 and the point (120, 110) it is x
      // 114, y 107, 13 x 6. Without eyes d is 0 and the rectangle is empty.
      out->mouthRect[0] = caFaceROI{o.mouth.x - d / 6, o.mouth.y - d / 12, d / 3, d / 6};
    } else if (out->eyeFound[k]) {
      md_EstimateMouth(out->eye[k], &out->mouth[k], &out->mouthRect[k]);
    }
  }
  out->Bind();
  if (out->count == 0) {
    std::fprintf(stderr, "lynface %s: no face found (give --face or --eyes)\n", cmd);
    return false;
  }
  return true;
}

std::vector<uint8_t> PictureToFrame(const Picture& pic, int format, int* pW, int* pH) {
  const int W = pic.width & ~1, H = pic.height & ~1;
  *pW = W;
  *pH = H;
  const size_t WH = static_cast<size_t>(W) * H;
  // Formats 16 and 32 pack two bytes per pixel; the others add a half-size chroma part after the
  // luminance. A 5 x 3 picture is cut to 4 x 2 and takes 16 or 12 bytes.
  std::vector<uint8_t> f(format == 16 || format == 32 ? 2 * WH : WH + WH / 2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Rows are stepped by the picture's full width, not W, so that a dropped odd column does not
      // shift later rows.
      const uint8_t* p = &pic.pixels[(static_cast<size_t>(y) * pic.width + x) * pic.channels];
      unsigned char Y, cb, cr;
      pxCSC_rgb_to_ycc(p[0], p[1], p[2], &Y, &cb, &cr);
      const size_t i = static_cast<size_t>(y) * W + x;
      if (format == 16 || format == 32) {
        f[2 * i] = Y;
        // The even pixel supplies the chroma for its pair, stored after each of the two luminance
        // bytes. The byte at 2 * i + 3 exists because W is even.
        if ((x & 1) == 0) {
          f[2 * i + 1] = format == 16 ? cb : cr;
          f[2 * i + 3] = format == 16 ? cr : cb;
        }
        continue;
      }
      f[i] = Y;
      // Only the top-left pixel of each 2 x 2 block goes on to write chroma.
      if ((x | y) & 1) continue;
      if (format == 256) {
        const size_t c = static_cast<size_t>(y >> 1) * (W >> 1) + (x >> 1);
        f[WH + c] = cb;
        f[WH + WH / 4 + c] = cr;
      } else {
        const size_t c = WH + static_cast<size_t>(y >> 1) * W + x;
        f[c] = format == 512 ? cb : cr;
        f[c + 1] = format == 512 ? cr : cb;
      }
    }
  return f;
}

void FramePixel(const std::vector<uint8_t>& f, int format, int W, int H, int x, int y, int* Y,
                int* cb, int* cr) {
  const size_t WH = static_cast<size_t>(W) * H, i = static_cast<size_t>(y) * W + x;
  if (format == 16 || format == 32) {
    *Y = f[2 * i];
    // Both pixels of a pair share four bytes: for i = 5 the pair starts at 8, the luminance is at
    // 10 and the chroma at 9 and 11.
    const size_t pair = 4 * (i >> 1);
    *cb = f[pair + (format == 16 ? 1 : 3)];
    *cr = f[pair + (format == 16 ? 3 : 1)];
    return;
  }
  *Y = f[i];
  if (format == 256) {
    const size_t c = static_cast<size_t>(y >> 1) * (W >> 1) + (x >> 1);
    *cb = f[WH + c];
    *cr = f[WH + WH / 4 + c];
  } else {
    const size_t c = WH + static_cast<size_t>(y >> 1) * W + (x & ~1);
    *cb = f[format == 512 ? c : c + 1];
    *cr = f[format == 512 ? c + 1 : c];
  }
}

long FrameChangesToPicture(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           int format, int W, int H, Picture* pic) {
  long changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int y0, b0, r0, y1, b1, r1;
      FramePixel(before, format, W, H, x, y, &y0, &b0, &r0);
      FramePixel(after, format, W, H, x, y, &y1, &b1, &r1);
      // Skipped pixels never go through the colour conversion, so they suffer no rounding.
      if (y0 == y1 && b0 == b1 && r0 == r1) continue;
      uint8_t* p = &pic->pixels[(static_cast<size_t>(y) * pic->width + x) * pic->channels];
      if (b0 == b1 && r0 == r1) {
        // Only the luminance changed: keep the pixel's own chroma rather
        // than the block's shared sample.
        unsigned char yy, cb, cr;
        pxCSC_rgb_to_ycc(p[0], p[1], p[2], &yy, &cb, &cr);
        b1 = cb;
        r1 = cr;
      }
      // Only three bytes are written, so an alpha byte stays as it was.
      pxCSC_ycc_to_rgb(y1, b1, r1, &p[0], &p[1], &p[2]);
      ++changed;
    }
  return changed;
}

}  // namespace lynface_cli

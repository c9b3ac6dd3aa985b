/*
 * Scores decoded pictures one at a time and then ranks the whole set. Each picture is copied to
 * four-byte pixels, reduced, scored, and its results copied into its output entry. One face record
 * serves every picture, so its boxes are read before the next one is scored; the best-photo record
 * is indexed by picture number and is what the final ordering reads.
 */
#include "lynface/burst.h"

#include <cstdint>
#include <cstdlib>

#include "bestphoto/bp_state.h"
#include "lynface/bestphoto.h"
#include "lynface/engine.h"

namespace lynface_cli {

bool RankBurst(int n, const std::function<const Picture*(int)>& picture,
               std::vector<BurstPicture>* out, std::vector<int>* order, std::string* err) {
  out->assign(n, BurstPicture{});
  order->clear();
  // The binding's records: face limit 10, search mode 1, coverage 1.
  FaceEngineInfo rec{};
  caApp_FaceEngineInit(&rec, 1, 1, 10, 0);
  BestPicInfo bp{};
  // Only rec is released when this fails. Afterwards the loop skips bad pictures with continue
  // rather than return, so both records reach the releases at the end.
  if (!caApp_InitBestPic(10, n, &bp)) {
    caApp_FaceEngineRelease(&rec);
    *err = "out of memory";
    return false;
  }
  for (int p = 0; p < n; ++p) {
    BurstPicture& s = (*out)[p];
    const Picture* pic = picture(p);
    if (!pic) {
      s.error = "not read";
      continue;
    }
    // The bytes of an RGBA_8888 bitmap: R, G, B, A per pixel.
    const size_t count = static_cast<size_t>(pic->width) * pic->height;
    std::vector<unsigned int> words(count);
    // Writing single bytes fixes the order as R, G, B, A whatever the machine's byte order. The
    // source needs at least three channels; without a fourth, alpha becomes 255.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(words.data());
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* px = &pic->pixels[i * pic->channels];
      bytes[4 * i] = px[0];
      bytes[4 * i + 1] = px[1];
      bytes[4 * i + 2] = px[2];
      bytes[4 * i + 3] = pic->channels == 4 ? px[3] : 255;
    }
    int rw = 0, rh = 0;
    unsigned int* reduced = nullptr;
    if (bp_ReducedSize(pic->width, pic->height, &rw, &rh, nullptr)) {
      reduced = bp_ReduceBitmap(bytes, pic->width, pic->height, 4 * int64_t{pic->width}, rw, rh,
                                nullptr);
    }
    if (!reduced || !bp_ScoreReduced(reduced, rw, rh, p, &rec, &bp, nullptr)) {
      std::free(reduced);
      s.error = "not scored";
      continue;
    }
    std::free(reduced);
    s.scored = true;
    s.sharpness = bp.bp_Blur[p];
    s.scoredFaces = bp.iValidFaceNum[p];
    int sum = 0;
    for (int k = 0; k < s.scoredFaces; ++k) sum += computeFaceScore(bp.bp_Exp[p][k], bp.bp_Blink[p][k]);
    // Integer mean: scores 80, 70 and 65 give 215 / 3 = 71. No scored face gives 0.
    s.faceScore = s.scoredFaces > 0 ? sum / s.scoredFaces : 0;
    // Faces in picture coordinates; the scored ones are, in order, those with
    // both eyes (as many as the record scored).
    int k = 0;
    for (int i = 0; i < rec.nFaceNum && i < rec.nMaxFace; ++i) {
      const caFaceROI& b = rec.prcFace[i];
      // Scales from reduced to picture size, in 64 bits so the product cannot overflow: with width
      // 2048 reduced to 512, 100 becomes 400.
      auto sx = [&](int v) { return static_cast<int>(int64_t{v} * pic->width / rw); };
      auto sy = [&](int v) { return static_cast<int>(int64_t{v} * pic->height / rh); };
      const bool scored = rec.pbEyeFound[i] != 0 && k < s.scoredFaces;
      s.faces.push_back({sx(b.x), sy(b.y), sx(b.width), sy(b.height), scored,
                         scored ? bp.bp_Blink[p][k] : 0, scored ? bp.bp_Exp[p][k] : 0});
      if (scored) ++k;
    }
  }
  int* ranked = caApp_OrderPics_BestPic(&bp, 70);
  bool ok = ranked != nullptr;
  if (ranked) order->assign(ranked, ranked + n);
  else *err = "out of memory";
  std::free(ranked);
  caApp_ReleaseBestPic(&bp);
  caApp_FaceEngineRelease(&rec);
  return ok;
}

}  // namespace lynface_cli

// Shared parts of the effect subcommands (beautify, warp, mask, mask-pack):
// faces from the detectors or from the command line, conversion of pictures
// to and from the YUV frame layouts, and small option parsing helpers.
#ifndef LYNFACE_TOOLS_EFFECTS_SUPPORT_H
#define LYNFACE_TOOLS_EFFECTS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "lynface/engine.h"
#include "lynface/picture_io.h"

#include "lynface/command.h"

namespace lynface_cli {

// Faces of one picture in an engine record the effects can read.
struct EffectFaces {
  int count = 0;
  std::vector<caFaceROI> face;
  std::vector<caEyeROI> eye;
  std::vector<int> eyeFound;
  std::vector<SMyPoint2> mouth;
  std::vector<caFaceROI> mouthRect;
  std::vector<std::vector<int>> expr;
  std::vector<int*> exprRows;
  FaceEngineInfo info{};
  void Bind();  // points info at the vectors
};

// Options common to the effect commands that need faces.
struct FaceOptions {
  bool haveFace = false, haveEyes = false, haveMouth = false;
  caFaceROI face{};
  caEyeROI eyes{};
  SMyPoint2 mouth{};
};

// Consumes --face X,Y,W,H, --eyes LX,LY,RX,RY and --mouth X,Y at args[*i].
// Returns 1 when consumed, 0 when not such an option, -1 on a bad value
// (message printed with the command name).
int ParseFaceOption(const char* cmd, const std::vector<std::string>& args, size_t* i,
                    FaceOptions* o);
// Faces from the options, or else from face and eye detection on the
// picture's luminance. The mouth point and rectangle: as given; for detected
// faces, the mouth detector's (on the face normalised from its eyes); else
// estimated from the eyes.
// False (message printed) when there is no face.
bool FindFaces(const char* cmd, const Picture& pic, const FaceOptions& o, EffectFaces* out);


// Frame of format 16, 256, 512 or 768 of the even-sized top-left part of
// pic (W = width & ~1, H = height & ~1); chroma taken at the top-left
// pixel of each block.
std::vector<uint8_t> PictureToFrame(const Picture& pic, int format, int* W, int* H);
// Writes back into pic the pixels whose luminance or chroma differ between
// before and after (frames of W x H in format); others keep their bytes.
// Where only the luminance changed, the pixel keeps its own chroma.
// Returns the number of pixels changed.
long FrameChangesToPicture(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           int format, int W, int H, Picture* pic);
// Y, Cb, Cr of pixel (x, y) of a frame.
void FramePixel(const std::vector<uint8_t>& f, int format, int W, int H, int x, int y, int* Y,
                int* cb, int* cr);

}  // namespace lynface_cli

#endif

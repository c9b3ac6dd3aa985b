// lynface bestphoto: ranks a burst of pictures as the best-photo Java binding
// does (each picture as an RGBA_8888 bitmap: reduced to a longer side of 512,
// faces and eyes in any orientation, face score, sharpness).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lynface/burst.h"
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

// Returns 2 for wrong usage and 1 when ranking fails or some picture could not be read or scored.
// In that last case the ranking is still printed.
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
  int status = 0;
  lynface_cli::Picture pic;
  // One Picture is reused for every load, so the returned pointer holds only until the next call
  // and a single decoded picture is kept at a time. A failed load prints its reason, marks the
  // exit status and returns null, which lets the ranking go on.
  auto load = [&](int p) -> const lynface_cli::Picture* {
    std::string err;
    if (lynface_cli::LoadPicture(files[p], &pic, &err)) return &pic;
    std::fprintf(stderr, "lynface bestphoto: %s\n", err.c_str());
    status = 1;
    return nullptr;
  };
  std::vector<lynface_cli::BurstPicture> out;
  std::vector<int> order;
  std::string err;
  if (!lynface_cli::RankBurst(n, load, &out, &order, &err)) {
    std::fprintf(stderr, "lynface bestphoto: %s\n", err.c_str());
    return 1;
  }
  // Unread pictures carry a different error text and were already reported by load, so only the
  // unscored ones are named here.
  for (int p = 0; p < n; ++p)
    if (out[p].error == "not scored") {
      std::fprintf(stderr, "lynface bestphoto: %s: not scored\n", files[p].c_str());
      status = 1;
    }
  if (json) {
    std::string o = "{\"order\": [";
    // Holds indices into pictures, which stays in command-line order: [2, 0, 1] means the third
    // file given is the best.
    for (int i = 0; i < n; ++i) o += (i ? ", " : "") + std::to_string(order[i]);
    o += "], \"pictures\": [";
    for (int p = 0; p < n; ++p) {
      const lynface_cli::BurstPicture& s = out[p];
      o += p ? ", " : "";
      o += "{\"file\": " + lynface_cli::JsonString(files[p]) + ", \"sharpness\": " + std::to_string(s.sharpness) +
           ", \"face_score\": " + std::to_string(s.faceScore) + ", \"faces\": [";
      // Every detected face is listed, also one without both eyes; its blink and expression become
      // null, so that a missing value cannot be taken for a score of 0.
      for (size_t k = 0; k < s.faces.size(); ++k) {
        const lynface_cli::BurstFace& f = s.faces[k];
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
      // order maps a rank to a picture number, so both the scores and the file name go through
      // order[i], while the printed rank is i + 1.
      const lynface_cli::BurstPicture& s = out[order[i]];
      std::printf("%d %s sharpness=%d face_score=%d faces=%d", i + 1, files[order[i]].c_str(), s.sharpness,
                  s.faceScore, s.scoredFaces);
      // The faces= count covers scored faces only. With three detected and two scored, the line
      // says faces=2 and carries two blink and expression pairs.
      for (const lynface_cli::BurstFace& f : s.faces)
        if (f.scored) std::printf(" blink=%d expression=%d", f.blink, f.expression);
      std::printf("\n");
    }
  }
  return status;
}

}  // namespace

LYNFACE_COMMAND(bestphoto, "bestphoto", "rank the pictures of a burst, best first", RunBestPhoto);

/*
 * Finds the folder that holds the recognition model files and supplies the eye positions of a
 * face, either by running the detectors on a luminance plane or by parsing them from text. The
 * folder search tries its candidates in a fixed order and checks only that the files exist. The
 * detector record lives within one call, so nothing is kept between calls.
 */
#include "lynface/recog_support.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "lynface/detection.h"
#include "lynface/engine.h"
#include "lynface/features.h"
#include "lynface/recognition.h"

namespace lynface_cli {

namespace {

// Joins dir and file name directly, so dir must end with its separator.
bool HasModels(const std::string& dir) {
  struct stat st;
  return stat((dir + LYNFACE_FR_KERNEL_FILE).c_str(), &st) == 0 &&
         stat((dir + LYNFACE_FR_BASIS_FILE).c_str(), &st) == 0;
}

// The installed model folder relative to this program's folder, or "" (the
// tool defines the relative path; other users of this file, such as the
// Python module inside an interpreter, have no such place).
std::string BesideTool() {
#if !defined(LYNFACE_MODEL_REL_DIR)
  return "";
#else
  char exe[4096];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1) + LYNFACE_MODEL_REL_DIR;
#endif
}

}  // namespace

std::string RecogModelDir(const std::string& given) {
  if (!given.empty()) return given.back() == '/' ? given : given + "/";
  const std::string beside = BesideTool();
  if (!beside.empty() && HasModels(beside)) return beside;
  if (HasModels(LYNFACE_MODEL_DIR)) return LYNFACE_MODEL_DIR;
  if (HasModels(LYNFACE_MODEL_SOURCE_DIR)) return LYNFACE_MODEL_SOURCE_DIR;
  // Reached when no candidate holds both files; the caller still gets a path to try.
  return LYNFACE_MODEL_DIR;
}

int LargestFaceEyes(const std::vector<unsigned char>& luma, int width, int height, int eyes[4]) {
  FaceEngineInfo info;
  std::memset(&info, 0, sizeof(info));
  caIF_FaceEngineInit(&info, 1, 3, 20, 1);
  int rc = 0;
  if (caIF_RunFaceDetection(luma.data(), width, height, &info, 0) > 0 && info.nFaceNum > 0) {
    int best = 0;
    // The strict comparison keeps the earlier face when areas are equal.
    for (int i = 1; i < info.nFaceNum; ++i)
      if (info.prcFace[i].width * info.prcFace[i].height >
          info.prcFace[best].width * info.prcFace[best].height)
        best = i;
    // Stays -1 unless the eye search below succeeds; eyes is written only then.
    rc = -1;
    if (caIF_RunEyeDetection_MCT(luma.data(), width, height, best, &info) &&
        info.pbEyeFound[best]) {
      const caEyeROI& e = info.pEye[best];
      eyes[0] = e.leftX;
      eyes[1] = e.leftY;
      eyes[2] = e.rightX;
      eyes[3] = e.rightY;
      rc = 1;
    }
  }
  caIF_FaceEngineRelease(&info);
  return rc;
}

bool ParseEyes(const std::string& s, int eyes[4]) {
  int n = 0;
  char tail = 0;
  // %n is not counted in the result and %c matches any leftover character, so "1,2,3,4" gives 4
  // and "1,2,3,4x" gives 5 and is refused.
  if (std::sscanf(s.c_str(), "%d,%d,%d,%d%n%c", &eyes[0], &eyes[1], &eyes[2], &eyes[3], &n, &tail) != 4)
    return false;
  return static_cast<size_t>(n) == s.size();
}

}  // namespace lynface_cli

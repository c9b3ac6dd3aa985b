/*
 * Lets a tool swap the library's detector tables for ones read from disk. Each installer reads the
 * file whole, parses it into an object of static storage and passes that object's address to the
 * library's setter. For the face and eye tables the raw bytes are kept here too, so that the
 * digest functions can describe what was installed.
 */
#include "training/common/table_files.h"

#include <fstream>
#include <functional>
#include <iterator>

#include "detect/face/fd_cascade.h"
#include "detect/feature/ed_eye.h"
#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"
#include "training/common/sha256.h"

namespace lynface_train {

namespace {
// Bytes of the last face and eye files installed; while empty, the digests cover the compiled-in
// tables.
std::vector<unsigned char> g_eyeFile, g_faceFile;
}  // namespace

bool ReadFile(const std::string& path, std::vector<unsigned char>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // An empty file that opens still counts as read and gives an empty vector, which the parser then
  // has to judge.
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

namespace {
// Reads the file and hands its bytes to install (which parses and installs
// them); err "PATH: not WHAT" when either fails.
bool UseFile(const std::string& path, const char* what, std::string* err,
             const std::function<bool(const std::vector<unsigned char>&)>& install) {
  std::vector<unsigned char> b;
  // install runs only after a successful read, and err is written only on failure.
  if (ReadFile(path, &b) && install(b)) return true;
  *err = path + ": not " + what;
  return false;
}
}  // namespace

bool UseFaceTableFile(const std::string& path, std::string* err) {
  // Static because later searches use it through the pointer handed over below; a second file is
  // parsed into the same object.
  static FdCascade c;
  return UseFile(path, "a face cascade table", err, [](const std::vector<unsigned char>& b) {
    if (!fd_cascade_parse(b.data(), b.size(), &c)) return false;
    fd_cascade_use(&c);
    // Stored only after a successful parse, so a rejected file leaves the bytes behind the digest
    // unchanged.
    g_faceFile = b;
    return true;
  });
}

bool UseEyeTableFile(const std::string& path, std::string* err) {
  static ed_EyeClassifier c;
  return UseFile(path, "an eye classifier table", err, [](const std::vector<unsigned char>& b) {
    if (!ed_classifierFromBytes(b.data(), b.size(), &c)) return false;
    ed_setClassifier(&c);
    g_eyeFile = b;
    return true;
  });
}

bool UseMouthTableFile(const std::string& path, std::string* err) {
  static md_MouthClassifier c;
  return UseFile(path, "a mouth classifier table", err, [](const std::vector<unsigned char>& b) {
    if (!md_classifierFromBytes(b.data(), b.size(), &c)) return false;
    md_setClassifier(&c);
    return true;
  });
}

bool UseCornerTableFile(const std::string& path, std::string* err) {
  static mpd_CornerClassifier c;
  return UseFile(path, "a mouth-corner classifier table", err,
                 [](const std::vector<unsigned char>& b) {
                   if (!mpd_classifierFromBytes(b.data(), b.size(), &c)) return false;
                   mpd_setClassifier(&c);
                   return true;
                 });
}

std::string FaceTableSha256() {
  if (!g_faceFile.empty()) return Sha256Hex(g_faceFile.data(), g_faceFile.size());
  return Sha256Hex(g_fd_face_cascade_data, g_fd_face_cascade_size);
}

std::string EyeTableSha256() {
  if (!g_eyeFile.empty()) return Sha256Hex(g_eyeFile.data(), g_eyeFile.size());
  return Sha256Hex(g_ed_eyeTableData, g_ed_eyeTableSize);
}

}  // namespace lynface_train

// Table files the training and evaluation tools read instead of the
// compiled-in tables (the face cascade, the eye, mouth and mouth-corner
// classifiers), installed for the library's searches, and the digests of the
// tables in use for the provenance lines the trainers print.
#ifndef LYNFACE_TRAINING_TABLE_FILES_H
#define LYNFACE_TRAINING_TABLE_FILES_H

#include <string>
#include <vector>

namespace lynface_train {

// The whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<unsigned char>* out);

// Install a table file for every later search; false (err: "PATH: not a
// face cascade table" and the like) when the file is unreadable or invalid.
bool UseFaceTableFile(const std::string& path, std::string* err);
bool UseEyeTableFile(const std::string& path, std::string* err);
bool UseMouthTableFile(const std::string& path, std::string* err);
bool UseCornerTableFile(const std::string& path, std::string* err);

// Digests (SHA-256, lower-case hex) of the face and eye tables the searches
// use now: compiled-in or installed from a file.
std::string FaceTableSha256();
std::string EyeTableSha256();

}  // namespace lynface_train

#endif

// Shared by `lynface compare` and `lynface features`: where the recognition
// model files are found, and the eyes of a picture's largest face.
#ifndef LYNFACE_TOOLS_RECOG_SUPPORT_H
#define LYNFACE_TOOLS_RECOG_SUPPORT_H

#include <string>
#include <vector>

namespace lynface_cli {

// Folder (with its trailing separator) holding the model files: the given
// one, else the installed one, else the source tree's tables folder when the
// tool runs from a build tree.
std::string RecogModelDir(const std::string& given);

// Eye centres (left = smaller x) of the largest face of a luminance plane.
// Returns 1 when found, 0 when no face was found, -1 when the face has no
// eyes.
int LargestFaceEyes(const std::vector<unsigned char>& luma, int width, int height, int eyes[4]);

// "lx,ly,rx,ry" as four integers.
bool ParseEyes(const std::string& s, int eyes[4]);

}  // namespace lynface_cli

#endif

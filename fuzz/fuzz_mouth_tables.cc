// Mouth and mouth-corner table parsers: arbitrary bytes as a table file, and
// the same bytes laid over the checked head of the compiled-in tables
// (feature positions and stage sizes), so that the content checks are
// reached too. A table that parses must scan a small drawn face without
// leaving its arrays.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detect/feature/md_mouth.h"
#include "detect/feature/mpd_corner.h"

namespace {

template <typename C>
bool Overlay(const unsigned char* table, size_t tableSize, size_t head, const uint8_t* data,
             size_t size, int (*parse)(const unsigned char*, size_t, C*), C* out) {
  std::vector<uint8_t> file(table, table + tableSize);
  std::memcpy(file.data(), data, size < head ? size : head);
  return parse(file.data(), file.size(), out) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static md_MouthClassifier mouth;
  static mpd_CornerClassifier corner;
  md_classifierFromBytes(data, size, &mouth);
  mpd_classifierFromBytes(data, size, &corner);

  static std::vector<unsigned char> plane = [] {
    std::vector<unsigned char> p(140 * 140);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 37) ^ (i >> 7));
    return p;
  }();
  if (Overlay(g_md_mouthTableData, g_md_mouthTableSize, 4 * kMdFeatures + 12, data, size,
              md_classifierFromBytes, &mouth)) {
    md_setClassifier(&mouth);
    md_find(plane.data(), 140, 140, 0, 0, 140, 140);
    md_setClassifier(nullptr);
  }
  if (Overlay(g_mpd_cornerTableData, g_mpd_cornerTableSize, 4 * kMpdFeatures + 12, data, size,
              mpd_classifierFromBytes, &corner)) {
    mpd_setClassifier(&corner);
    mpd_find(plane.data(), 140, 140, 30, 70, 109, 110);
    mpd_setClassifier(nullptr);
  }
  return 0;
}

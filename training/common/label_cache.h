// The cache files of labels made per picture (dlib's eyes, mouths and 68
// points): one line per picture of a list, "index fields...", under
// cache_dir/labels/NAME-KEY.tsv with the key on the first line ("# KEY").
//
// The key covers NAME, the labeller (`labeller`: what made the labels, its
// model and version) and, per picture, its path relative to the list's
// common folder, its size and its modification time: the same pictures
// under another data folder find their labels, a changed picture does not.
// Files of the first key (absolute paths, `labeller` alone) are still read
// and copied to the new key. Files are written to a temporary name and
// renamed, so tools that label the same list at once never read a torn file.
#ifndef LYNFACE_TRAINING_LABEL_CACHE_H
#define LYNFACE_TRAINING_LABEL_CACHE_H

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace lynface_train {

struct LabelCache {
  std::vector<std::string> paths;
  std::string cache_dir;  // the labels go to cache_dir/labels
  std::string name;       // file name before the key, e.g. "corners-lfw"
  std::string labeller;

  // Reads a picture's fields (after its index); false when they are malformed.
  using ReadFn = std::function<bool(size_t index, std::istream& fields)>;
  // Writes a picture's fields (after its index and a space).
  using WriteFn = std::function<void(size_t index, std::ostream& fields)>;

  // Calls read for every line of the cached labels (from the file of the
  // current key, else from a file of the first key, copied to the current
  // one). False (read may have been called for some pictures) when no
  // complete, well-formed file with one line per picture exists.
  bool Read(const ReadFn& read) const;
  // Stores the labels of every picture (write) and reads them back (read),
  // so that this run sees the values rounded as every later run sees them,
  // whether the file could be written or not. False when it could not.
  bool Store(const WriteFn& write, const ReadFn& read) const;

  // The file of the current key and of the first key.
  std::string File() const;
  std::string FirstKeyFile() const;
  std::string Key() const;
  std::string FirstKey() const;
};

// Longest folder prefix (ending in '/') that every path shares; "" when
// they share none.
std::string CommonFolder(const std::vector<std::string>& paths);

// Writes bytes to path through a temporary file in the same folder and a
// rename; false (and nothing left behind) when that fails.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace lynface_train

#endif

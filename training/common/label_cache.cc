/*
 * Keeps per-picture labels in text files whose name and first line carry a key derived from the
 * inputs. Read looks under the current key and then under the first key, copying a hit there to
 * the current name. Store writes a new file and parses its own text back. Both hand the values to
 * the caller through the read callback, and Parse accepts a file only when each picture occurs
 * exactly once.
 */
#include "training/common/label_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "training/common/datasets.h"

namespace lynface_train {

namespace {

bool Slurp(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// One line per picture after the key line, each index once.
bool Parse(const std::string& text, const std::string& key, size_t n,
           const LabelCache::ReadFn& read) {
  // read is called while the lines are still being checked, so the caller may have received some
  // values when this returns false. They must not be used then, and a later call must overwrite
  // them.
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "# " + key) return false;
  std::vector<char> seen(n, 0);
  size_t count = 0;
  while (std::getline(in, line)) {
    std::istringstream is(line);
    size_t idx;
    if (!(is >> idx) || idx >= n || seen[idx]) return false;
    // Reading the last number up to the line's end sets only the end-of-file flag, so fail() means
    // a missing or malformed value.
    if (!read(idx, is) || is.fail()) return false;
    seen[idx] = 1;
    ++count;
  }
  return count == n;
}

std::string FileName(const LabelCache& c, const std::string& key) {
  return ExpandHome(c.cache_dir) + "/labels/" + c.name + "-" + key + ".tsv";
}

}  // namespace

// The prefix is cut back to a slash so that it never ends inside a name: "/d/a/x.jpg" and
// "/d/ab/y.jpg" share "/d/a", which becomes "/d/".
std::string CommonFolder(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  std::string common = paths[0].substr(0, paths[0].rfind('/') + 1);
  for (const std::string& p : paths) {
    size_t n = 0;
    while (n < common.size() && n < p.size() && common[n] == p[n]) ++n;
    common.resize(n);
  }
  return common.substr(0, common.rfind('/') + 1);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  // The temporary file lies beside the target, since rename replaces a file atomically only within
  // one file system. Process id and counter keep writers in other processes and threads apart.
  const std::string tmp =
      path + ".tmp." + std::to_string((long long)getpid()) + "." + std::to_string(counter++);
  bool ok;
  {
    std::ofstream f(tmp, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so a full disk may show up only here; the state is tested
    // afterwards.
    f.close();
    ok = !f.fail();
  }
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

std::string LabelCache::Key() const {
  const std::string root = CommonFolder(paths);
  std::string acc = "labels v2\n" + name + "\n" + labeller + "\n";
  for (const std::string& p : paths) {
    struct stat st;
    // Paths enter relative to their common folder, so the key survives moving the whole data set
    // if sizes and modification times are kept.
    acc += p.substr(root.size());
    if (stat(p.c_str(), &st) == 0)
      acc += ":" + std::to_string((long long)st.st_size) + ":" +
             std::to_string((long long)st.st_mtime);
    acc += "\n";
  }
  return HexHash(acc);
}

std::string LabelCache::FirstKey() const { return FilesKey(paths, labeller); }
std::string LabelCache::File() const { return FileName(*this, Key()); }
std::string LabelCache::FirstKeyFile() const { return FileName(*this, FirstKey()); }

bool LabelCache::Read(const ReadFn& read) const {
  const std::string key = Key();
  std::string text;
  if (Slurp(FileName(*this, key), &text) && Parse(text, key, paths.size(), read)) return true;
  const std::string first = FirstKey();
  if (!Slurp(FileName(*this, first), &text) || !Parse(text, first, paths.size(), read))
    return false;
  // Copied line for line, so the values stay exactly those of the first file.
  MakeDirs(ExpandHome(cache_dir) + "/labels");
  const size_t body = text.find('\n');
  // The result is ignored: the labels are already read, and a failed copy is simply tried again
  // next time. The substring starts at the newline, so only the key line is replaced.
  WriteFileAtomically(FileName(*this, key),
                      "# " + key + (body == std::string::npos ? "\n" : text.substr(body)));
  return true;
}

bool LabelCache::Store(const WriteFn& write, const ReadFn& read) const {
  const std::string key = Key();
  std::ostringstream os;
  os.precision(7);
  os << "# " << key << "\n";
  for (size_t i = 0; i < paths.size(); ++i) {
    os << i << " ";
    write(i, os);
    os << "\n";
  }
  const std::string text = os.str();
  MakeDirs(ExpandHome(cache_dir) + "/labels");
  const bool ok = WriteFileAtomically(FileName(*this, key), text);
  // The caller gets the values as rounded in the text, 123.456789 as 123.4568 for instance, so
  // this run works with the same numbers as a later Read. This happens even if writing failed; the
  // return value tells only about the file.
  Parse(text, key, paths.size(), read);
  return ok;
}

}  // namespace lynface_train

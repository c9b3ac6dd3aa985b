// The label caches: found again for the same pictures under another folder,
// not for a changed picture; files of the first (absolute-path) key read and
// copied; torn or malformed files refused; writers at once leave one whole file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "training/common/datasets.h"
#include "training/common/label_cache.h"

namespace lynface_train {
namespace {

// The process id keeps test runs side by side apart, and the counter separates calls within one
// run, so no test finds files left by another.
std::string Fresh(const std::string& what) {
  static int n = 0;
  std::string d = testing::TempDir() + "/label_cache_" + std::to_string(getpid()) + "_" +
                  std::to_string(n++) + "_" + what;
  MakeDirs(d);
  return d;
}

// Three pictures (bytes only) with fixed times, in dir/sub/.
std::vector<std::string> Pictures(const std::string& dir, const char* last = "ccc") {
  MakeDirs(dir + "/sub");
  std::vector<std::string> paths;
  // The pictures differ in size, 1, 2 and 3 bytes by default. Passing another last string changes
  // only the third file.
  const char* bytes[] = {"a", "bb", last};
  for (int i = 0; i < 3; ++i) {
    std::string p = dir + "/sub/p" + std::to_string(i) + ".jpg";
    std::ofstream(p) << bytes[i];
    // Fixed times make copies in different folders agree in modification time. They are set after
    // the temporary stream above has closed, since a later write would replace them.
    utimbuf t{1700000000 + i, 1700000000 + i};
    utime(p.c_str(), &t);
    paths.push_back(p);
  }
  return paths;
}

LabelCache CacheOf(const std::vector<std::string>& paths, const std::string& cache) {
  LabelCache c;
  c.paths = paths;
  c.cache_dir = cache;
  c.name = "test-set";
  c.labeller = "test labeller v1";
  return c;
}

// A label per picture: one double.
struct Values {
  // One slot per picture must exist before reading, because the reader indexes without a check.
  // The reader also holds a pointer to this object, which must outlive it.
  std::vector<double> v;
  LabelCache::ReadFn Reader() {
    return [this](size_t i, std::istream& is) { return bool(is >> v[i]); };
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(LabelCache, FoundUnderAnotherFolderNotForAChangedPicture) {
  const std::string cache = Fresh("cache");
  const std::vector<std::string> a = Pictures(Fresh("a"));
  Values stored{std::vector<double>(3)};
  const double made[3] = {1.0 / 3, 12345.678901, -0.5};
  EXPECT_TRUE(CacheOf(a, cache).Store([&](size_t i, std::ostream& f) { f << made[i]; },
                                      stored.Reader()));
  // The run that labels sees the values as stored (7 significant digits).
  EXPECT_EQ(stored.v, (std::vector<double>{0.3333333, 12345.68, -0.5}));

  Values again{std::vector<double>(3)};
  // Folder b holds the same names, sizes and times as a, so only the leading path differs and the
  // labels must be found.
  ASSERT_TRUE(CacheOf(Pictures(Fresh("b")), cache).Read(again.Reader()));
  EXPECT_EQ(again.v, stored.v);

  Values changed{std::vector<double>(3)};
  // The third picture grows from three bytes to four while its name and time stay the same, so the
  // time alone cannot be what tells them apart.
  EXPECT_FALSE(CacheOf(Pictures(Fresh("c"), "cccc"), cache).Read(changed.Reader()));
  LabelCache other = CacheOf(a, cache);
  other.labeller = "test labeller v2";
  EXPECT_FALSE(other.Read(changed.Reader()));
}

TEST(LabelCache, FirstKeyFilesAreReadAndCopied) {
  const std::string cache = Fresh("cache");
  const LabelCache c = CacheOf(Pictures(Fresh("a")), cache);
  // Nothing has been stored yet, so the folder for the hand-written file has to be made first.
  MakeDirs(cache + "/labels");
  const std::string body = "0 1.5\n1 2.25\n2 -3\n";
  std::ofstream(c.FirstKeyFile()) << "# " << c.FirstKey() << "\n" << body;
  EXPECT_NE(c.File(), c.FirstKeyFile());
  Values got{std::vector<double>(3)};
  ASSERT_TRUE(c.Read(got.Reader()));
  EXPECT_EQ(got.v, (std::vector<double>{1.5, 2.25, -3}));
  // Reading through the first key also leaves a file under the current key: the header is
  // rewritten and the label lines are carried over unchanged.
  EXPECT_EQ(ReadAll(c.File()), "# " + c.Key() + "\n" + body);
}

TEST(LabelCache, TornOrMalformedFilesAreRefused) {
  struct Case {
    const char* what;
    const char* body;
  };
  const Case cases[] = {
      {"a line missing", "0 1\n1 2\n"},
      {"torn last line", "0 1\n1 2\n2"},
      {"an index twice", "0 1\n1 2\n1 2\n"},
      {"an index past the list", "0 1\n1 2\n3 2\n"},
      {"a field no number", "0 1\n1 x\n2 3\n"},
  };
  for (const Case& k : cases) {
    const std::string cache = Fresh("cache");
    const LabelCache c = CacheOf(Pictures(Fresh("a")), cache);
    MakeDirs(cache + "/labels");
    // The header carries the right key, so a refusal can only come from the body. Each case has
    // its own cache folder, so no earlier file can answer for it.
    std::ofstream(c.File()) << "# " << c.Key() << "\n" << k.body;
    Values got{std::vector<double>(3)};
    EXPECT_FALSE(c.Read(got.Reader())) << k.what;
  }
  const std::string cache = Fresh("cache");
  const LabelCache c = CacheOf(Pictures(Fresh("a")), cache);
  MakeDirs(cache + "/labels");
  // The body is complete and the file name is right, but the header holds the first key. The name
  // alone must not be enough to accept a file.
  std::ofstream(c.File()) << "# " << c.FirstKey() << "\n0 1\n1 2\n2 3\n";
  Values got{std::vector<double>(3)};
  EXPECT_FALSE(c.Read(got.Reader())) << "another key";
}

TEST(LabelCache, WritersAtOnceLeaveOneWholeFile) {
  const std::string cache = Fresh("cache");
  const LabelCache c = CacheOf(Pictures(Fresh("a")), cache);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&c, t] {
      // Store also gets a reader, so each thread needs its own values; sharing one vector would be
      // a data race.
      Values mine{std::vector<double>(3)};
      for (int r = 0; r < 20; ++r)
        c.Store([&](size_t i, std::ostream& f) { f << t * 100 + (int)i; }, mine.Reader());
    });
  for (auto& w : writers) w.join();
  Values got{std::vector<double>(3)};
  ASSERT_TRUE(c.Read(got.Reader()));
  // The hundreds name the writer: thread 7 writes 700, 701, 702. A file mixed from two writers,
  // such as 700, 301, 702, would fail the comparison.
  const int t = (int)got.v[0] / 100;
  EXPECT_EQ(got.v, (std::vector<double>{t * 100.0, t * 100.0 + 1, t * 100.0 + 2}));
  // No temporary file is left beside it.
  DIR* d = opendir((cache + "/labels").c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d)) files += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(files, 1);
}

TEST(LabelCache, CommonFolderOfAList) {
  EXPECT_EQ(CommonFolder({}), "");
  EXPECT_EQ(CommonFolder({"d/x/a.jpg"}), "d/x/");
  // The two paths share the characters "d/x", but the result must end at a whole folder, so it
  // falls back to "d/".
  EXPECT_EQ(CommonFolder({"d/x/a.jpg", "d/xy/b.jpg"}), "d/");
  EXPECT_EQ(CommonFolder({"d/x/a.jpg", "d/x/b.jpg"}), "d/x/");
  EXPECT_EQ(CommonFolder({"a.jpg", "b.jpg"}), "");
}

}  // namespace
}  // namespace lynface_train

/*
 * Writes small mask packages into a temporary directory, loads them and checks which masks survive
 * and which frame each step shows. A package is a data file per mask plus a configuration in text
 * or binary form. initMasks reads the configuration and checks the data files, loadMask then
 * brings in one mask's image data, and getMask points into it, so the calls have to come in that
 * order. The loaded package is shared state outside the fixture, which is why tear-down releases
 * it. The last test needs no package and compares two sets of fixed-point conversions.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects/mask/mask_fixed.h"
#include "effects/mask/mask_package.h"
#include "engine/log.h"
#include "support/mask_writer.h"

using lftest::TestMask;

namespace {

// Log sink: the callback's user pointer is the Lines object itself, so the object must outlive the
// registration. Has compares whole messages, including a trailing newline where there is one.
struct Lines {
  std::vector<std::string> text;
  static void Collect(int, const char*, const char* t, void* u) {
    static_cast<Lines*>(u)->text.push_back(t);
  }
  bool Has(const std::string& s) const {
    for (const auto& t : text)
      if (t == s) return true;
    return false;
  }
};

class MaskPackage : public ::testing::Test {
 protected:
  void SetUp() override { dir = lftest::TempDir("maskpkg"); }
  void TearDown() override {
    // Release comes first, so no mask of this test is still loaded when the next one starts.
    releaseMasks();
    std::filesystem::remove_all(dir);
  }
  TestMask Mask(const std::string& name, int frames = 1) {
    TestMask m;
    m.base = dir + "/" + name;
    m.frames = frames;
    return m;
  }
  // Writes the data file for m with luminance 10, 20, 30 and so on per frame. A frames value of 0
  // or more overrides how many frames go into the file while m keeps its declared count; Data(m,
  // 512, 2) with m.frames = 3 gives a file one frame short.
  void Data(const TestMask& m, int format = 512, int frames = -1) {
    std::vector<uint8_t> luma;
    for (int k = 0; k < m.frames; ++k) luma.push_back(static_cast<uint8_t>(10 * k + 10));
    lftest::WriteData(m.base, format, m.w, m.h, frames < 0 ? m.frames : frames, 255, luma, 90, 160);
  }
  // Frame index shown at step t, -1 for none.
  int FrameAt(int i, int t) {
    unsigned char* p = getMask(i, t);
    if (!p) return -1;
    // The pointer's distance from the start of the image data, divided by the size of one frame,
    // is the frame index. The size is computed for format 512, so the helper fits packages loaded
    // in that format.
    return static_cast<int>((p - getMaskInfo(i)->imageData) /
                            maskFrameBytes(512, getMaskWidth(i), getMaskHeight(i)));
  }
  std::string dir;
};

}  // namespace

TEST_F(MaskPackage, FrameSequenceSteps) {
  // Letters name frames, A being 0, and case does not matter. In the first row steps 0 and 1 play
  // AB, steps 2 to 5 play CD twice, step 6 plays E, and later steps show nothing. A sequence ends
  // at its first character that is not a letter, so "A1B" has length 1 and "-" length 0. A letter
  // past the last frame still takes up its step.
  struct Case {
    std::string start, repeat, end;
    int repeatCount;
    std::vector<int> frames;  // steps 0.. ; -1 = nothing
  } cases[] = {
      {"AB", "CD", "E", 2, {0, 1, 2, 3, 2, 3, 4, -1, -1}},
      {"ab", "cd", "e", 2, {0, 1, 2, 3, 2, 3, 4, -1}},
      {"A", "BC", "E", 0, {0, 1, 2, 1, 2, 1, 2, 1, 2, 1}},  // endless, no end
      {"A1B", "C", "-", 1, {0, 2, -1}},                     // lengths 1, 1, 0
      {"AF", "B", "A", 1, {0, -1, 1, 0, -1}},               // F: no such frame
      {"A", "-", "B", 0, {0, -1, -1}},                      // nothing to repeat
  };
  std::vector<TestMask> masks;
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    // Five frames make A to E valid and F the first letter without a frame.
    TestMask m = Mask("m" + std::to_string(k), 5);
    m.start = cases[k].start;
    m.repeat = cases[k].repeat;
    m.end = cases[k].end;
    m.repeatCount = cases[k].repeatCount;
    Data(m);
    masks.push_back(m);
  }
  for (const char* conf : {"/p.conf", "/p.bnry"}) {
    // Character 3 is the first letter of the extension, 'c' for the text form and 'b' for the
    // binary one.
    if (conf[3] == 'c') {
      lftest::WriteTextConf(dir + conf, masks);
    } else {
      lftest::WriteBinaryConf(dir + conf, masks);
    }
    ASSERT_EQ(initMasks((dir + conf).c_str(), 512), 1) << conf;
    ASSERT_EQ(getMaxMask(), static_cast<int>(masks.size()));
    for (size_t k = 0; k < masks.size(); ++k) {
      EXPECT_EQ(getMask(static_cast<int>(k), 0), nullptr);  // not loaded yet
      EXPECT_EQ(loadMask(static_cast<int>(k)), 1);
      EXPECT_EQ(loadMask(static_cast<int>(k)), 0);  // already there
      EXPECT_EQ(getMaskInfo(static_cast<int>(k))->state, 2);
      for (size_t t = 0; t < cases[k].frames.size(); ++t)
        EXPECT_EQ(FrameAt(static_cast<int>(k), static_cast<int>(t)), cases[k].frames[t])
            << conf << " case " << k << " step " << t;
    }
    MaskInfo* m3 = getMaskInfo(3);
    EXPECT_EQ(m3->startLen, 1);
    EXPECT_EQ(m3->endLen, 0);
    // Frame names come from the text form only; the binary form leaves the count at 0.
    EXPECT_EQ(getMaskInfo(0)->frameNameCount, conf[3] == 'c' ? 5 : 0);
    if (conf[3] == 'c') {
      EXPECT_STREQ(getMaskInfo(0)->frameNames[1], "+f1.png");
    }
    // Repeat counts: set on the flagged (animation) masks only.
    int flags[6] = {0};
    getAniTheme(flags);
    EXPECT_EQ(flags[0], 1);
    int some[6] = {0, 1, 0, 0, 0, 0};
    // A repeat count of -3 reads back as 1. Mask 0 is not flagged in some and keeps its 2.
    EXPECT_EQ(setAniRepeat(some, -3), 1);
    EXPECT_EQ(getAniRepeat(some), 1);
    EXPECT_EQ(getMaskInfo(0)->repeatCount, 2);
    int none[6] = {0};
    EXPECT_EQ(getAniRepeat(none), 0);
    // Without this release the second round could not expect empty masks and a first loadMask that
    // returns 1.
    releaseMasks();
  }
  EXPECT_EQ(setAniRepeat(nullptr, 2), -1);
  EXPECT_EQ(getAniRepeat(nullptr), -1);
}

TEST_F(MaskPackage, OverallFrameFlagFromLeftEye) {
  std::vector<TestMask> masks;
  // For a left eye x of 0 or less the flag is 1 - lx, so 0 gives 1 and -4 gives 5; the positive
  // values 1 and 2 give 0. Adding 10 keeps a minus sign out of the file name.
  for (int lx : {0, 1, -4, 2}) {
    TestMask m = Mask("o" + std::to_string(lx + 10));
    m.lx = lx;
    Data(m);
    masks.push_back(m);
  }
  lftest::WriteTextConf(dir + "/o.conf", masks);
  ASSERT_EQ(initMasks((dir + "/o.conf").c_str(), 512), 1);
  EXPECT_EQ(getMaskIsOverallFrame(0), 1);
  EXPECT_EQ(getMaskIsOverallFrame(1), 0);
  EXPECT_EQ(getMaskIsOverallFrame(2), 5);
  EXPECT_EQ(getMaskIsOverallFrame(3), 0);
}

TEST_F(MaskPackage, MissingDataFileDisablesOnlyThatMask) {
  TestMask a = Mask("a"), b = Mask("b");
  Data(a);
  // The configuration names b, but no data was written for it.
  lftest::WriteTextConf(dir + "/x.conf", {a, b});
  Lines lines;
  lynface_log_set_callback(Lines::Collect, &lines);
  const int rc = initMasks((dir + "/x.conf").c_str(), 512);
  // The callback is removed before the first assertion can leave the test, because it points at a
  // local object.
  lynface_log_set_callback(nullptr, nullptr);
  // A result of 0 does not mean that nothing was loaded: both records stay and mask 0 remains
  // usable.
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(lines.Has("vcMask : 1-th Mask File : " + b.base));
  EXPECT_TRUE(lines.Has("vcMask : File Loading Fail : " + b.base + ".yuv420sp\n"));
  EXPECT_TRUE(lines.Has("vcMask : File Loading Success : " + a.base + ".yuv420sp\n"));
  EXPECT_TRUE(lines.Has("loadMaskConfig : " + dir + "/x.conf | initMasks : 200"));
  ASSERT_EQ(getMaxMask(), 2);
  EXPECT_EQ(loadMask(0), 1);
  EXPECT_NE(getMask(0, 0), nullptr);
  EXPECT_EQ(loadMask(1), 0);
  EXPECT_EQ(getMask(1, 0), nullptr);
  EXPECT_FALSE(getMaskInfo(1)->hasBaseName);
}

TEST_F(MaskPackage, DataFilePermissionsWithoutFollowingLinks) {
  TestMask a = Mask("a"), b = Mask("b");
  Data(a);
  Data(b);
  const std::string da = lftest::DataPath(a.base, 512), db = lftest::DataPath(b.base, 512);
  // b's data file is a symbolic link to a file that must keep its mode.
  const std::string target = dir + "/target";
  // The real file moves away and a link takes its name, so a mode change that followed the link
  // would show up on target.
  std::filesystem::rename(db, target);
  ASSERT_EQ(symlink(target.c_str(), db.c_str()), 0);
  chmod(da.c_str(), 0600);
  chmod(target.c_str(), 0600);
  lftest::WriteTextConf(dir + "/x.conf", {a, b});
  testing::internal::CaptureStdout();
  // The refused mode change does not disable b, since its data can still be read through the link.
  EXPECT_EQ(initMasks((dir + "/x.conf").c_str(), 512), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  struct stat st;
  ASSERT_EQ(stat(da.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The exact match also shows that nothing was printed for a.
  EXPECT_EQ(out, "Error in chmod(0644, " + db + ")");
  // Directories and missing files are not changed either.
  EXPECT_EQ(maskChmodRegular(dir.c_str(), 0644), -1);
  EXPECT_EQ(maskChmodRegular((dir + "/none").c_str(), 0644), -1);
}

// The owner of a data file may make it readable even when no permission
// bit lets it open the file (the loader's reason to change the mode).
TEST_F(MaskPackage, OwnerMakesUnopenableDataFileReadable) {
  // Each step has its own failure code, because a child process can hand back little more than its
  // exit status. Mode 0 is set after closing, so at the time of the call no permission bit allows
  // a new open.
  auto attempt = [](const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 10;
    std::fclose(f);
    if (chmod(path.c_str(), 0) != 0) return 11;
    if (maskChmodRegular(path.c_str(), 0644) != 0) return 12;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != 0644) return 13;
    return 0;
  };
  const std::string path = dir + "/locked.yuv420sp";
  if (geteuid() != 0) {
    EXPECT_EQ(attempt(path), 0);
    return;
  }
  // As root every open succeeds; check it as an ordinary user.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group changes first, since setgid would be refused once root is given up. _exit keeps
    // the child from running the fixture's tear-down and from flushing inherited output buffers a
    // second time.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
    _exit(attempt(path));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "cannot switch to an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A FIFO under a data file's name is not a data file: the package loads
// (that mask disabled) instead of waiting for a writer.
TEST_F(MaskPackage, FifoDataFileIsRefusedWithoutBlocking) {
  TestMask a = Mask("a"), b = Mask("b");
  Data(a);
  Data(b);
  const std::string db = lftest::DataPath(b.base, 512);
  lftest::WriteTextConf(dir + "/x.conf", {a, b});
  alarm(20);  // a blocking open ends the test run instead of hanging it
  // Both files are still regular here, so this part tests the check in loadMask; the loop below
  // has the FIFO in place from the start and tests initMasks.
  ASSERT_EQ(initMasks((dir + "/x.conf").c_str(), 512), 1);
  // Replaced by a FIFO after the package was read: no image data.
  std::filesystem::remove(db);
  ASSERT_EQ(mkfifo(db.c_str(), 0644), 0);
  EXPECT_EQ(loadMask(1), 0);
  EXPECT_EQ(getMask(1, 0), nullptr);
  alarm(0);
  for (const char* conf : {"/x.conf", "/x.bnry"}) {
    if (conf[3] == 'c')
      lftest::WriteTextConf(dir + conf, {a, b});
    else
      lftest::WriteBinaryConf(dir + conf, {a, b});
    alarm(20);
    // Captured to keep it out of the test output; the text is not checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(initMasks((dir + conf).c_str(), 512), 0) << conf;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(getMaxMask(), 2);
    EXPECT_EQ(loadMask(0), 1);
    EXPECT_EQ(loadMask(1), 0);
    EXPECT_FALSE(getMaskInfo(1)->hasBaseName);
    alarm(0);
  }
}

TEST_F(MaskPackage, HostileConfigurationsFailAsDocumented) {
  TestMask good = Mask("g", 2);
  Data(good);
  // Stores body unchanged as a text configuration and returns the result of loading it.
  auto text = [&](const std::string& body) {
    FILE* f = std::fopen((dir + "/h.conf").c_str(), "w");
    std::fputs(body.c_str(), f);
    std::fclose(f);
    return initMasks((dir + "/h.conf").c_str(), 512);
  };
  // Returns the text the writer produces for one mask, so that the test can cut it or mix it with
  // other text.
  auto line = [&](const TestMask& m) {
    lftest::WriteTextConf(dir + "/l.conf", {m});
    FILE* f = std::fopen((dir + "/l.conf").c_str(), "r");
    char buf[4096] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
  };
  // Incomplete records are skipped, complete ones kept.
  const std::string ok = line(good);
  // Skipped records do not count as a failure: the result is 1 with one mask left.
  EXPECT_EQ(text("junk line\n" + ok.substr(0, 40) + "\n" + ok), 1);
  EXPECT_EQ(getMaxMask(), 1);
  EXPECT_EQ(text(""), 1);
  EXPECT_EQ(getMaxMask(), 0);
  // A base name longer than 255 characters is refused, not cut.
  TestMask longName = good;
  longName.base = dir + "/" + std::string(300, 'n');
  EXPECT_EQ(text(line(longName)), 1);
  EXPECT_EQ(getMaxMask(), 0);
  // Sizes and counts the data file cannot back disable the mask.
  struct { int w, h, frames; } bad[] = {{-16, 16, 2}, {16, 0, 2}, {15, 16, 2}, {16, 15, 2},
                                      {16, 16, -1}, {16, 16, 0}, {16, 16, 3},
                                      {16, 16, 2147483647}, {1 << 20, 1 << 20, 2}};
  // The data file stays the two-frame one written for good; only the declared values change. The
  // largest cases also probe the size arithmetic, as 2^20 x 2^20 pixels are 2^40, more than 32
  // bits hold.
  for (const auto& c : bad) {
    TestMask m = good;
    m.w = c.w;
    m.h = c.h;
    m.frames = c.frames;
    for (const char* conf : {"/b.conf", "/b.bnry"}) {
      if (conf[3] == 'c') {
        lftest::WriteTextConf(dir + conf, {m});
      } else {
        lftest::WriteBinaryConf(dir + conf, {m});
      }
      EXPECT_EQ(initMasks((dir + conf).c_str(), 512), 0) << conf << " " << c.w << "x" << c.h << " " << c.frames;
      // Unlike the overlong name above, a bad size keeps its record, so the indices of other masks
      // would not shift.
      ASSERT_EQ(getMaxMask(), 1);
      EXPECT_EQ(loadMask(0), 0);
      EXPECT_EQ(getMask(0, 0), nullptr);
    }
  }
  // Binary: truncated records and counts the file cannot hold refuse the
  // package; a count below 1 is an empty package.
  lftest::WriteBinaryConf(dir + "/t.bnry", {good, good});
  // Leaves the 4-byte count, one whole record of 1064 bytes and 500 bytes of the second. The
  // complete first record is not kept, unlike in the text form.
  std::filesystem::resize_file(dir + "/t.bnry", 4 + 1064 + 500);
  EXPECT_EQ(initMasks((dir + "/t.bnry").c_str(), 512), 0);
  EXPECT_EQ(getMaxMask(), 0);
  for (int32_t count : {0, -5, 2147483647}) {
    FILE* f = std::fopen((dir + "/c.bnry").c_str(), "wb");
    std::fwrite(&count, 4, 1, f);
    std::fclose(f);
    EXPECT_EQ(initMasks((dir + "/c.bnry").c_str(), 512), count < 1 ? 1 : 0) << count;
    EXPECT_EQ(getMaxMask(), 0);
  }
  // A 256-byte base name without terminator disables the mask; sequences of
  // 256 letters without terminator are whole.
  lftest::WriteBinaryConf(dir + "/z.bnry", {good});
  {
    // Opened for update, so the rest of the record stays. The base name starts right after the
    // 4-byte count, and the start sequence at 4 + 256 + 36 = 296.
    FILE* f = std::fopen((dir + "/z.bnry").c_str(), "r+b");
    std::vector<char> fill(256, 'A');
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(fill.data(), 1, 256, f);
    std::fseek(f, 4 + 256 + 36, SEEK_SET);
    std::fwrite(fill.data(), 1, 256, f);
    std::fclose(f);
  }
  EXPECT_EQ(initMasks((dir + "/z.bnry").c_str(), 512), 0);
  ASSERT_EQ(getMaxMask(), 1);
  EXPECT_FALSE(getMaskInfo(0)->hasBaseName);
  EXPECT_EQ(getMaskInfo(0)->startLen, 256);
  // Unknown kinds, formats and missing files.
  EXPECT_EQ(initMasks((dir + "/h.txt").c_str(), 512), 0);
  EXPECT_EQ(initMasks((dir + "/missing.conf").c_str(), 512), 0);
  EXPECT_EQ(initMasks((dir + "/h.conf").c_str(), 7), 0);
  EXPECT_EQ(initMasks("nf", 512), 0);
  EXPECT_EQ(getMaxMask(), 0);
}

TEST_F(MaskPackage, ShortDataFileDisablesMask) {
  TestMask m = Mask("s", 3);
  Data(m, 512, 2);  // two frames where three are declared
  lftest::WriteTextConf(dir + "/s.conf", {m});
  EXPECT_EQ(initMasks((dir + "/s.conf").c_str(), 512), 0);
  EXPECT_EQ(loadMask(0), 0);
  // A file that shrinks after the package was read gives no image data.
  Data(m, 512, 3);
  ASSERT_EQ(initMasks((dir + "/s.conf").c_str(), 512), 1);
  // The size was right when initMasks looked, so loadMask has to notice the change itself.
  std::filesystem::resize_file(lftest::DataPath(m.base, 512), 100);
  EXPECT_EQ(loadMask(0), 0);
  EXPECT_EQ(getMask(0, 0), nullptr);
}

TEST(MaskFixed, BuiltInConversionsMatchAllegro) {
  // Values are in 16.16 fixed point, where 1.0 is 65536. The list gathers the edges: the limits
  // near 32767, values far outside them, and 1 / 131072, which is half of the smallest step and
  // tests rounding.
  std::vector<double> xs = {0.0, 0.5, -0.5, 1.5, -1.5, 32767.0, -32767.0, 32767.0000001,
                            -32767.0000001, 32768.0, -40000.0, 1e12, -1e12, 1.0 / 131072,
                            -1.0 / 131072, 3.0 / 131072, 12345.678, -0.999999};
  for (double x = -70000.0; x <= 70000.0; x += 0.37109375) xs.push_back(x);
  for (int k = 0; k < 20000; ++k) xs.push_back((k - 10000) * 3.3 + k / 65536.0);
  xs.push_back(1.0 / 0.0);
  xs.push_back(-1.0 / 0.0);
  for (double x : xs) ASSERT_EQ(mask_ftofix(x), mask_ftofix_builtin(x)) << x;
  // Out-of-range values saturate symmetrically, the lower limit being -0x7FFFFFFF and not
  // INT32_MIN.
  EXPECT_EQ(mask_ftofix_builtin(40000.0), 0x7FFFFFFF);
  EXPECT_EQ(mask_ftofix_builtin(-40000.0), -0x7FFFFFFF);
  EXPECT_EQ(mask_ftofix_builtin(-1.5), -98304);
  // The 64-bit counter can step past INT32_MAX without overflow. A step 15 short of 65536 changes
  // the fraction bits each time as well as the whole part.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 65521)
    ASSERT_EQ(mask_fixtoi(static_cast<int32_t>(v)), mask_fixtoi_builtin(static_cast<int32_t>(v))) << v;
  for (int32_t v : {INT32_MIN, INT32_MAX, 0x8000, -0x8000, 0x7FFF, -0x8001})
    EXPECT_EQ(mask_fixtoi(v), mask_fixtoi_builtin(v)) << v;
  // Halves round upwards: 1.5 becomes 2 and -1.5 becomes -1.
  EXPECT_EQ(mask_fixtoi_builtin(0x18000), 2);
  EXPECT_EQ(mask_fixtoi_builtin(-0x18000), -1);
}

/*
 * Checks the fixed-device measure, which reduces a frame to a quarter-size picture, takes
 * horizontal differences, shuffles the rows and compares them with a reference file that it then
 * rewrites. The expected bytes are built here from a small hand-computed frame and the live row
 * order. That order and the working buffers are global and belong to one frame height, so they
 * must be freed before another height is used. The later tests make the reference write fail in
 * several ways and check that the old file survives.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gaze/gaze_buffers.h"
#include "gaze/gaze_fixed.h"
#include "lynface/gaze.h"
#include "lynface/log.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, so a missing reference shows up as a failed
// comparison.
Bytes ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// 16 x 8 frame: its 4 x 2 nearest-neighbour picture takes columns 0, 4, 8, 12
// of rows 0 and 4, here 10 20 15 15 and 0 100 0 0, whose horizontal
// differences are 10 5 0 0 and 100 100 0 0.
Bytes SmallFrame() {
  Bytes f(16 * 8, 0);
  const int row0[4] = {10, 20, 15, 15}, row4[4] = {0, 100, 0, 0};
  for (int i = 0; i < 4; ++i) {
    f[4 * i] = static_cast<unsigned char>(row0[i]);
    // Picture row 1 is frame row 4, which starts at byte 4 * 16 = 64; its value 100 lands at byte
    // 68.
    f[4 * 16 + 4 * i] = static_cast<unsigned char>(row4[i]);
  }
  return f;
}
const Bytes kDiffRows[2] = {{10, 5, 0, 0}, {100, 100, 0, 0}};

// Row j of the file is picture row g_hashingorder[j], so an order of 1, 0 gives 100 100 0 0 10 5 0
// 0. The order must already exist for two rows: call this only after caApp_DetermineFixedDevice
// has run on the small frame.
Bytes Shuffled() {
  Bytes s;
  for (int j = 0; j < 2; ++j) s.insert(s.end(), kDiffRows[g_hashingorder[j]].begin(),
                                       kDiffRows[g_hashingorder[j]].end());
  return s;
}

class FixedDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    gaze_FreeWorkingBuffers();
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/lynface_fixed_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ref_ = dir_ + "/still.ref";
  }
  void TearDown() override {
    gaze_FreeWorkingBuffers();
    std::remove(ref_.c_str());
    // One test puts a directory at the temporary name; if it stopped early, this removes it. The
    // outer rmdir works only on an empty directory, hence its place at the end.
    rmdir(lynface::GazeReferenceTempPath(ref_).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, ref_;
};

}  // namespace

TEST(FixedDeviceHelpers, DiffImageAndRowOrder) {
  unsigned char row[3] = {10, 20, 15};
  image2diffimage(row, 3, 1);
  EXPECT_EQ(Bytes(row, row + 3), Bytes({10, 5, 0}));

  // The row order is the fixed-seed slot drawing: pinned, because reference
  // files written by one build are read by the next.
  gaze_FreeWorkingBuffers();
  // 480 rows give 120 picture rows. The path cannot be written, but the row order is still built,
  // which is all this test needs.
  const Bytes frame(64 * 480, 0);
  caApp_DetermineFixedDevice("/nonexistent-dir/ref", frame.data(), 64, 480);
  ASSERT_NE(g_hashingorder, nullptr);
  const int n = 120;
  std::vector<int> want(n, 0);
  srand48(lynface::kHashingSeed);
  for (int k = 0; k < n; ++k)
    for (;;) {
      const long s = lrand48() % n;
      // Zero marks a free slot, so storing k = 0 leaves its slot open to a later k. The other 119
      // values still fill 119 of the 120 slots and the last one keeps 0, so the result is a
      // permutation.
      if (want[s] == 0) {
        want[s] = k;
        break;
      }
    }
  EXPECT_EQ(std::vector<int>(g_hashingorder, g_hashingorder + n), want);
  std::vector<bool> seen(n, false);
  for (int j = 0; j < n; ++j) seen[g_hashingorder[j]] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);
  gaze_FreeWorkingBuffers();
}

TEST_F(FixedDevice, FirstCallCreatesReferenceThenSameFrameGivesMinusOneOverN) {
  const Bytes f = SmallFrame();
  // Zero reference: (100 + 25 + 10000 + 10000 - 1) / 8.
  EXPECT_DOUBLE_EQ(caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8), 20124.0 / 8);
  EXPECT_DOUBLE_EQ(g_DiffValue, 20124.0 / 8);
  EXPECT_EQ(ReadFile(ref_), Shuffled());
  // With no difference left the sum is just -1, giving -0.125, which stays distinct from the -1.0
  // of a refused frame.
  EXPECT_DOUBLE_EQ(caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8), -1.0 / 8);
  EXPECT_FALSE(std::ifstream(lynface::GazeReferenceTempPath(ref_)).good());
}

TEST_F(FixedDevice, WidthRoundsDownAndShortReferenceCountsAsZero) {
  Bytes big(642 * 480);
  std::mt19937 rng(5);
  for (auto& v : big) v = static_cast<unsigned char>(rng());
  caApp_DetermineFixedDevice(ref_.c_str(), big.data(), 642, 480);
  // 642 / 4 rounds down to 160 columns, and 480 / 4 gives 120 rows.
  EXPECT_EQ(ReadFile(ref_).size(), 160u * 120u);
  EXPECT_DOUBLE_EQ(caApp_DetermineFixedDevice(ref_.c_str(), big.data(), 642, 480), -1.0 / 19200);

  // The order held is for 120 rows; without this the 8-row frame would be refused.
  gaze_FreeWorkingBuffers();
  const Bytes f = SmallFrame();
  WriteFile(ref_, {1, 2, 3});
  const double got = caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  const Bytes s = Shuffled();
  const Bytes ref = {1, 2, 3, 0, 0, 0, 0, 0};
  double want = -1.0;
  // Both bytes are promoted to int, so a negative difference squares correctly.
  for (int i = 0; i < 8; ++i) want += (ref[i] - s[i]) * (ref[i] - s[i]);
  EXPECT_DOUBLE_EQ(got, want / 8);
}

TEST_F(FixedDevice, OtherHeightsAndTinyFramesAreRefused) {
  const Bytes f = SmallFrame();
  const double first = caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  const Bytes stored = ReadFile(ref_);
  // These give 3, 1 and 0 picture rows, while the order in use has 2.
  const Bytes taller(16 * 12, 7), shorter(16 * 4, 7), tiny(3 * 3, 7);
  EXPECT_EQ(caApp_DetermineFixedDevice(ref_.c_str(), taller.data(), 16, 12), -1.0);
  EXPECT_EQ(caApp_DetermineFixedDevice(ref_.c_str(), shorter.data(), 16, 4), -1.0);
  EXPECT_EQ(caApp_DetermineFixedDevice(ref_.c_str(), tiny.data(), 3, 3), -1.0);
  EXPECT_EQ(g_DiffValue, first);
  EXPECT_EQ(ReadFile(ref_), stored);
  // After the engine release the order is built anew for the next height.
  gaze_FreeWorkingBuffers();
  EXPECT_NE(caApp_DetermineFixedDevice(ref_.c_str(), taller.data(), 16, 12), -1.0);
  EXPECT_EQ(lynface::GazeHashingRows(), 3);
}

TEST_F(FixedDevice, FailedWriteKeepsPreviousReference) {
  const Bytes f = SmallFrame();
  const Bytes old = {9, 9, 9, 9, 9, 9, 9, 9};
  WriteFile(ref_, old);

  // The temporary file cannot be created.
  ASSERT_EQ(mkdir(lynface::GazeReferenceTempPath(ref_).c_str(), 0700), 0);
  std::vector<std::string> lines;
  // A lambda without captures converts to the plain callback pointer, so the list travels through
  // the user argument. The callback is removed before lines goes out of scope.
  lynface_log_set_callback(
      [](int, const char*, const char* t, void* u) {
        static_cast<std::vector<std::string>*>(u)->push_back(t);
      },
      &lines);
  const double d = caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  lynface_log_set_callback(nullptr, nullptr);
  EXPECT_NE(d, -1.0);  // the difference is still returned
  EXPECT_EQ(ReadFile(ref_), old);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "caApp_DetermineFixedDevice : TmpFile making Fail " + ref_ + " "),
            lines.end());
  ASSERT_EQ(rmdir(lynface::GazeReferenceTempPath(ref_).c_str()), 0);

  // The disk fills up mid-write: a file size limit of 4 bytes stops the
  // 8-byte write half-way.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
  // write fail with an error instead.
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = saved;
  // Only the soft limit is lowered, so the saved value can be restored without privileges.
  lim.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(ReadFile(ref_), old);
  EXPECT_FALSE(std::ifstream(lynface::GazeReferenceTempPath(ref_)).good());

  // And with room again the reference is replaced.
  caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  EXPECT_EQ(ReadFile(ref_), Shuffled());
}

TEST_F(FixedDevice, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  const Bytes f = SmallFrame();
  const std::string victim = dir_ + "/victim";
  const Bytes precious = {1, 2, 3};
  WriteFile(victim, precious);
  WriteFile(ref_, Bytes(8, 9));
  ASSERT_EQ(symlink(victim.c_str(), lynface::GazeReferenceTempPath(ref_).c_str()), 0);
  caApp_DetermineFixedDevice(ref_.c_str(), f.data(), 16, 8);
  EXPECT_EQ(ReadFile(victim), precious);
  // The reference is still updated, so a link at the temporary name does not block the write
  // either.
  EXPECT_EQ(ReadFile(ref_), Shuffled());
  // TearDown does not know this file and could not remove the directory while it exists.
  std::remove(victim.c_str());
}

/*
 * Checks that replacing a file is all or nothing: after a write the path holds either the complete
 * new contents or the complete old ones, with no extra file beside it. Each test works in its own
 * scratch folder, reads the result back through ReadWholeFile and counts the folder's entries.
 * Write failures are provoked through FileWriteFault::FailAfterBytes, a setting that outlives a
 * single call and so has to be put back to -1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/FileIO.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  // Runs even when an assertion ends the test early, so a fault set there cannot leak into the
  // next test.
  void TearDown() override { platform::FileWriteFault::FailAfterBytes = -1; }
  std::vector<uint8_t> Contents() {
    std::vector<uint8_t> d;
    EXPECT_TRUE(platform::ReadWholeFile(path, d));
    return d;
  }
  size_t FilesInDir() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
  testsupport::ScratchDir scratch;
  // Members initialise in declaration order, so scratch must stay above dir, and dir before path.
  fs::path dir = scratch.path(), path = dir / "image.kdi";
};

TEST_F(AtomicWrite, ReplacesTheFile) {
  const std::vector<uint8_t> first(100000, 0x11), second = {1, 2, 3};
  ASSERT_TRUE(platform::WriteFileAtomically(path, first));
  EXPECT_EQ(Contents(), first);
  ASSERT_TRUE(platform::WriteFileAtomically(path, second));
  EXPECT_EQ(Contents(), second);
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(AtomicWrite, FailurePartWayKeepsTheOldFileByteForByte) {
  const std::vector<uint8_t> old(200000, 0x5A);
  ASSERT_TRUE(platform::WriteFileAtomically(path, old));
  // The failure points are before the first byte, just after it, at 64 KB and well inside the
  // 200000 bytes.
  for (long long failAt : {0LL, 1LL, 65536LL, 150000LL}) {
    platform::FileWriteFault::FailAfterBytes = failAt;
    EXPECT_FALSE(platform::WriteFileAtomically(path, std::vector<uint8_t>(200000, 0xA5))) << failAt;
    // The fault is switched off before the checks, so that the next round starts from normal
    // writing.
    platform::FileWriteFault::FailAfterBytes = -1;
    EXPECT_EQ(Contents(), old) << failAt;
    EXPECT_EQ(FilesInDir(), 1u) << "temporary file left behind at " << failAt;
  }
}

TEST_F(AtomicWrite, ThroughALinkReplacesTheFileItNames) {
  const std::vector<uint8_t> old = {1, 2, 3}, fresh = {4, 5};
  ASSERT_TRUE(platform::WriteFileAtomically(path, old));
  const fs::path link = dir / "link.kdi";
  fs::create_symlink(path, link);
  ASSERT_TRUE(platform::WriteFileAtomically(link, fresh));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(), fresh);
  // The two entries are the link and its target; a write that replaced the link itself would fail
  // the is_symlink check.
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(AtomicWrite, MissingFolderFails) {
  EXPECT_FALSE(platform::WriteFileAtomically(dir / "no" / "such" / "file", std::vector<uint8_t>{1}));
  // The 9 is there to show that a failed read empties the vector and does not leave old contents
  // in it.
  std::vector<uint8_t> d = {9};
  EXPECT_FALSE(platform::ReadWholeFile(dir / "absent", d));
  EXPECT_TRUE(d.empty());
  d = {9};
  EXPECT_FALSE(platform::ReadWholeFile(dir, d)) << "a folder is no file";
  EXPECT_TRUE(d.empty());
}

}  // namespace

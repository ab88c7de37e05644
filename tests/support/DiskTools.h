#pragma once
// Running the outside disk tools (mkfs.fat, mtools, cpmtools) from tests: a scratch folder,
// a check that a tool is installed (the test skips with the reason otherwise), and commands
// whose arguments are all paths and names the tests choose.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "tests/support/ScratchDir.h"

namespace disktools {

namespace fs = std::filesystem;

inline bool HaveTool(const std::string& Name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / Name;
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command in Dir (cpmtools read their "diskdefs" from the working folder); the
// output, with ok false when the command failed.
struct Result {
  bool ok = false;
  std::string output;
};

inline Result RunCommand(const fs::path& Dir, const std::vector<std::string>& Args, const char* Redirect) {
  std::string cmd = "cd " + Quoted(Dir.string()) + " && PATH=\"$PATH:/usr/sbin:/sbin\"";
  for (const std::string& a : Args) cmd += " " + Quoted(a);
  cmd += Redirect;
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.ok = ::pclose(p) == 0;
  return r;
}

// Messages and output together, for commands whose output is text.
inline Result RunTool(const fs::path& Dir, const std::vector<std::string>& Args) {
  return RunCommand(Dir, Args, " 2>&1");
}

// The output alone (a file's bytes from mtype), messages dropped.
inline Result RunToolOutput(const fs::path& Dir, const std::vector<std::string>& Args) {
  return RunCommand(Dir, Args, " 2>/dev/null");
}

// The cpmtools disk definitions of the disks the tests make and read, put where cpmtools
// look for them.
inline void CopyDiskdefs(const fs::path& Dir) {
  fs::copy_file(fs::path(__FILE__).parent_path() / "data" / "diskdefs", Dir / "diskdefs",
                fs::copy_options::overwrite_existing);
}

// A scratch folder per test, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void TearDown() override { platform::FileWriteFault::FailAfterBytes = -1; }
  testsupport::ScratchDir scratch;
  fs::path dir = scratch.path();
};

inline std::vector<uint8_t> ReadBytes(const fs::path& Path) {
  std::vector<uint8_t> d;
  platform::ReadWholeFile(Path, d);
  return d;
}

inline void WriteBytes(const fs::path& Path, const std::vector<uint8_t>& Data) {
  ASSERT_TRUE(platform::WriteFileAtomically(Path, Data)) << Path;
}

// File contents the tests make up, the same for the same seed.
inline std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed) {
  std::vector<uint8_t> v(N);
  std::mt19937 rng(Seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

}  // namespace disktools

#define QUELMAR_REQUIRE_TOOL(name) \
  do {                             \
    if (!disktools::HaveTool(name)) GTEST_SKIP() << "tool not installed: " << (name); \
  } while (0)

#pragma once
// The Korvet family on the headless runner with the original ROMs, copied into a ROMS folder of
// the test's own, and the shared disks copied beside them (the guest may write them as it
// pleases). Tests skip cleanly without the data.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/Assets.h"
#include "tests/support/ScratchDir.h"
#include "tools/HeadlessRunner.h"

namespace testsupport {

class HeadlessKorvet : public ::testing::Test {
 protected:
  // Copies the named ROM files into the scratch ROMS folder; skips without them (the caller
  // returns when IsSkipped()).
  void CopyRoms(std::initializer_list<const char*> Names) {
    std::filesystem::create_directories(roms);
    for (const char* name : Names) {
      const auto from = AssetPath(std::string("firmware/korvet/") + name);
      if (!std::filesystem::exists(from)) GTEST_SKIP() << "test data absent: " << from;
      std::filesystem::copy_file(from, roms / name, std::filesystem::copy_options::overwrite_existing);
    }
  }
  // A copy of a shared Korvet disk in the scratch folder; empty (and the test skipped) without it.
  std::filesystem::path CopyDisk(const std::string& Name) {
    const auto from = AssetPath("disks/korvet/" + Name);
    if (!std::filesystem::exists(from)) {
      [&from] { GTEST_SKIP() << "test data absent: " << from; }();
      return {};
    }
    const auto to = scratch.path() / Name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  HeadlessOptions Options(uint8_t Kind, int Frames) {
    HeadlessOptions o;
    o.MachineKind = Kind;
    o.RomFolder = roms;
    o.Frames = Frames;
    return o;
  }
  // Line Row of a screen text.
  static std::string Line(const std::string& Text, int Row) {
    size_t at = 0;
    for (int r = 0; r < Row && at != std::string::npos; ++r) at = Text.find('\n', at) + 1;
    return Text.substr(at, Text.find('\n', at) - at);
  }

  ScratchDir scratch;
  std::filesystem::path roms = scratch.path() / "ROMS";
};

}  // namespace testsupport

#pragma once
// The PC machines run on the headless runner for tests: the tools a test needs, a copy of a
// shared FreeDOS floppy the guest may write, shell commands in the test's own folder, and the
// runner's options for a machine kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/Assets.h"
#include "tests/support/DiskTools.h"
#include "tests/support/ScratchDir.h"
#include "tools/HeadlessRunner.h"

class PcRunTest : public ::testing::Test {
 protected:
  void RequireTools(std::initializer_list<const char*> Tools) {
    for (const char* t : Tools)
      if (!disktools::HaveTool(t)) GTEST_SKIP() << t << " is not installed";
  }
  // A copy of a shared FreeDOS floppy, or a skip when it is absent.
  std::filesystem::path FreeDos(const std::string& Name, const std::string& Copy = "") {
    const std::filesystem::path from = testsupport::AssetPath("dos/" + Name);
    if (!std::filesystem::exists(from)) {
      [&from] { GTEST_SKIP() << "test data absent: " << from; }();
      return {};
    }
    const std::filesystem::path to = dir.path() / (Copy.empty() ? Name : Copy);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }
  void Run(const std::string& Command) {
    const disktools::Result r = disktools::RunCommand(dir.path(), {"sh", "-c", Command}, " 2>&1");
    ASSERT_TRUE(r.ok) << Command << "\n" << r.output;
  }
  HeadlessOptions Options(uint8_t Kind, int Frames) {
    HeadlessOptions o;
    o.MachineKind = Kind;
    o.RomFolder = dir.path();
    o.Frames = Frames;
    return o;
  }

  testsupport::ScratchDir dir;
};

#pragma once
// A scratch folder per test and the script files the installer writes into it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Assets.h"
#include "tests/support/ScratchDir.h"

namespace installtest {

namespace fs = std::filesystem;

inline const char* const kScriptNames[] = {"reg_qlm.reg", "del_qlm.reg", "del_qlm.bat"};

class ScratchFolder : public ::testing::Test {
 protected:
  std::size_t FilesInDir(const fs::path& folder) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  testsupport::ScratchDir scratch;
  fs::path dir = scratch.path();
};

// The lines of a written script without their CR LF ends.
inline std::vector<std::string> ScriptLines(const fs::path& file) {
  std::istringstream text(testsupport::ReadFileText(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace installtest

#pragma once
// Paths of the shared test data; a test that needs a missing file skips with the reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline std::filesystem::path AssetPath(const std::string& Relative) {
  return std::filesystem::path(QUELMAR_ASSETS_DIR) / Relative;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string ReadFileText(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport

// Skips the current test when the shared asset is absent.
#define QUELMAR_REQUIRE_ASSET(path)                                                         \
  do {                                                                                      \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "test data absent: " << (path);     \
  } while (0)

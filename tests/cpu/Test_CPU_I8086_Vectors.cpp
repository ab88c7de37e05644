// Every single-step test file present in the 8086 folder, one test per file; files added
// to the folder are picked up without code changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"
#include "tests/support/Assets.h"

namespace {

std::vector<std::string> VectorFiles() {
  std::vector<std::string> files;
  const auto dir = testsupport::AssetPath("cpu/x86/8086_v1");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 8 && name.ends_with(".json.gz")) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");  // reported as a skip
  return files;
}

class Vectors8086 : public testing::TestWithParam<std::string> {};

TEST_P(Vectors8086, FilePassesUnderTheDocumentedRules) {
  const std::string path = GetParam();
  if (path.empty()) GTEST_SKIP() << "test data absent: " << testsupport::AssetPath("cpu/x86/8086_v1");
  SstCounts counts;
  std::string error;
  std::vector<std::string> failures;
  ASSERT_TRUE(RunX86SstFileWithLog(path, counts, error, &failures)) << error;
  std::string listing;
  for (const std::string& f : failures) listing += "\n  " + f;
  EXPECT_EQ(counts.Failed, 0u) << "passed " << counts.Passed << ", excused " << counts.Excused << listing;
  EXPECT_GT(counts.Passed, 0u);
  RecordProperty("passed", std::to_string(counts.Passed));
  RecordProperty("excused", std::to_string(counts.Excused));
}

std::string FileLabel(const testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).filename().string();
  name = name.empty() ? "none" : name.substr(0, name.find(".json"));
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return "op_" + name;
}

INSTANTIATE_TEST_SUITE_P(Files, Vectors8086, testing::ValuesIn(VectorFiles()), FileLabel);

}  // namespace

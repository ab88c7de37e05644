// Every single-step test file present in the 8086 and 80286 folders, one test per file;
// files added to the folders are picked up without code changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"
#include "tests/support/Assets.h"

namespace {

constexpr const char* k8086Folder = "cpu/x86/8086_v1";
constexpr const char* k286Folder = "cpu/x86/80286_v1_real_mode";

std::vector<std::string> VectorFiles(const char* folder, const char* suffix) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(testsupport::AssetPath(folder), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > std::strlen(suffix) && name.ends_with(suffix)) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");  // reported as a skip
  return files;
}

using Runner = bool (*)(const std::string&, SstCounts&, std::string&, std::vector<std::string>*);

void RunVectorFile(const std::string& path, const char* folder, Runner run) {
  if (path.empty()) GTEST_SKIP() << "test data absent: " << testsupport::AssetPath(folder);
  SstCounts counts;
  std::string error;
  std::vector<std::string> failures;
  ASSERT_TRUE(run(path, counts, error, &failures)) << error;
  std::string listing;
  for (const std::string& f : failures) listing += "\n  " + f;
  EXPECT_EQ(counts.Failed, 0u) << "passed " << counts.Passed << ", excused " << counts.Excused << listing;
  EXPECT_GT(counts.Passed, 0u);
  testing::Test::RecordProperty("passed", std::to_string(counts.Passed));
  testing::Test::RecordProperty("excused", std::to_string(counts.Excused));
}

class Vectors8086 : public testing::TestWithParam<std::string> {};
class Vectors286 : public testing::TestWithParam<std::string> {};

TEST_P(Vectors8086, FilePassesUnderTheDocumentedRules) { RunVectorFile(GetParam(), k8086Folder, RunX86SstFileWithLog); }
TEST_P(Vectors286, FilePassesUnderTheDocumentedRules) { RunVectorFile(GetParam(), k286Folder, RunX86SstFile286WithLog); }

std::string FileLabel(const testing::TestParamInfo<std::string>& info) {
  std::string name = std::filesystem::path(info.param).filename().string();
  for (const char* suffix : {".json.gz", ".MOO.gz"})
    if (name.ends_with(suffix)) name.resize(name.size() - std::strlen(suffix));
  if (name.empty()) name = "none";
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return "op_" + name;
}

INSTANTIATE_TEST_SUITE_P(Files, Vectors8086, testing::ValuesIn(VectorFiles(k8086Folder, ".json.gz")), FileLabel);
INSTANTIATE_TEST_SUITE_P(Files, Vectors286, testing::ValuesIn(VectorFiles(k286Folder, ".MOO.gz")), FileLabel);

}  // namespace

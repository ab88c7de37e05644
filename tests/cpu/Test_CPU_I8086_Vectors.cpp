// Every single-step test file present in the 8086 and 80286 folders (each set and its
// "_more" folder), one test per file; files added to the folders are picked up without code
// changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"
#include "tests/support/Assets.h"

namespace {

using Folders = std::array<const char*, 2>;
// RunVectorFile's skip message names exactly two folders by index, so Folders stays a pair: a set
// and its extension.
constexpr Folders k8086Folders = {"cpu/x86/8086_v1", "cpu/x86/8086_v1_more"};
constexpr Folders k286Folders = {"cpu/x86/80286_v1_real_mode", "cpu/x86/80286_v1_real_mode_more"};

// Gathers the full paths of the matching files in both folders. The error_code overload makes an
// absent folder an empty range instead of an exception, so a checkout without the data still
// starts.
std::vector<std::string> VectorFiles(const Folders& folders, const char* suffix) {
  std::vector<std::string> files;
  for (const char* folder : folders) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::AssetPath(folder), ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() > std::strlen(suffix) && name.ends_with(suffix)) files.push_back(e.path().string());
    }
  }
  // Directory iteration has no defined order; sorting keeps the order of the tests stable between
  // runs and machines.
  std::sort(files.begin(), files.end());
  // One empty path keeps the suite instantiated, so absent data shows up as a skipped test and not
  // as a suite without tests.
  if (files.empty()) files.push_back("");  // reported as a skip
  return files;
}

using Runner = bool (*)(const std::string&, SstCounts&, std::string&, std::vector<std::string>*);

void RunVectorFile(const std::string& path, const Folders& folders, Runner run) {
  if (path.empty()) GTEST_SKIP() << "test data absent: " << testsupport::AssetPath(folders[0]) << ", " << testsupport::AssetPath(folders[1]);
  SstCounts counts;
  std::string error;
  std::vector<std::string> failures;
  // A false result means the file could not be run at all and ends the test here; cases that ran
  // and failed are counted and listed below.
  ASSERT_TRUE(run(path, counts, error, &failures)) << error;
  std::string listing;
  for (const std::string& f : failures) listing += "\n  " + f;
  EXPECT_EQ(counts.Failed, 0u) << "passed " << counts.Passed << ", excused " << counts.Excused << listing;
  // Without this check a file that yields no cases would pass, since its failure count is zero
  // too.
  EXPECT_GT(counts.Passed + counts.Excused, 0u) << "no case in the file";  // a file may be excused whole (D6h)
  testing::Test::RecordProperty("passed", std::to_string(counts.Passed));
  testing::Test::RecordProperty("excused", std::to_string(counts.Excused));
}

class Vectors8086 : public testing::TestWithParam<std::string> {};
class Vectors286 : public testing::TestWithParam<std::string> {};

TEST_P(Vectors8086, FilePassesUnderTheDocumentedRules) { RunVectorFile(GetParam(), k8086Folders, RunX86SstFileWithLog); }
TEST_P(Vectors286, FilePassesUnderTheDocumentedRules) { RunVectorFile(GetParam(), k286Folders, RunX86SstFile286WithLog); }

// The folder and the file: "8086_v1_more_D2_6".
std::string FileLabel(const testing::TestParamInfo<std::string>& info) {
  const std::filesystem::path path(info.param);
  // The folder is part of the label because test names must be unique and both folders of a set
  // may hold the same file name.
  std::string name = path.parent_path().filename().string() + "_" + path.filename().string();
  for (const char* suffix : {".json.gz", ".MOO.gz"})
    if (name.ends_with(suffix)) name.resize(name.size() - std::strlen(suffix));
  if (info.param.empty()) name = "none";
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so "D2.6" becomes
  // "D2_6".
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Vectors8086, testing::ValuesIn(VectorFiles(k8086Folders, ".json.gz")), FileLabel);
INSTANTIATE_TEST_SUITE_P(Files, Vectors286, testing::ValuesIn(VectorFiles(k286Folders, ".MOO.gz")), FileLabel);

}  // namespace

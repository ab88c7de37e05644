// The built program: where it finds its folder, where it writes, and how it fails.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/install/InstallTestFiles.h"

namespace {

namespace fs = std::filesystem;
using installtest::kScriptNames;
using installtest::ScriptLines;

// The folder as the registry scripts spell it: every separator as two backslashes.
std::string RegistryFolder(const fs::path& folder) {
  std::string out;
  for (char c : folder.string() + "/") out += c == '/' ? std::string(R"(\\)") : std::string(1, c);
  return out;
}

class InstallProgram : public installtest::ScratchFolder {
 protected:
  // Runs `program` (as typed, relative to `workDir`) in `workDir`; returns its exit code.
  int Run(const fs::path& workDir, const std::string& program) {
    const std::string command =
        "cd '" + workDir.string() + "' && '" + program + "' 2>'" + (dir / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    errors = testsupport::ReadFileText(dir / "stderr");
    return WEXITSTATUS(status);
  }
  std::string errors;
};

TEST_F(InstallProgram, WritesIntoTheCurrentDirectoryForItsOwnFolder) {
  const fs::path work = dir / "work";
  fs::create_directory(work);
  ASSERT_EQ(Run(work, QUELMAR_INSTALL_PROGRAM), 0);
  EXPECT_EQ(errors, "");
  const auto reg = ScriptLines(work / "reg_qlm.reg");
  ASSERT_EQ(reg.size(), 47u);
  const fs::path folder = fs::canonical(QUELMAR_INSTALL_PROGRAM).parent_path();
  EXPECT_EQ(reg[9], R"(@="\")" + RegistryFolder(folder) + R"(Quelmar.exe\" \"%1\"")");
  EXPECT_EQ(reg[45], std::string(R"("Contact"=")") + QUELMAR_INSTALL_CONTACT + '"');
  EXPECT_EQ(reg[46], std::string(R"("URLUpdateInfo"=")") + QUELMAR_INSTALL_UPDATE_URL + '"');
  EXPECT_EQ(ScriptLines(work / "del_qlm.reg").size(), 18u);
  EXPECT_EQ(ScriptLines(work / "del_qlm.bat").size(), 34u);
}

// Started by a relative name under another file name, it still names its full folder.
TEST_F(InstallProgram, RenamedCopyStartedByRelativeNameFindsItsFullFolder) {
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "work");
  fs::copy_file(QUELMAR_INSTALL_PROGRAM, dir / "app" / "setup");
  ASSERT_EQ(Run(dir / "work", "../app/setup"), 0);
  EXPECT_EQ(ScriptLines(dir / "work" / "del_qlm.reg").at(5),
            '"' + RegistryFolder(dir / "app") + R"(Quelmar.exe"=-)");
  EXPECT_EQ(FilesInDir(dir / "app"), 1u);
}

TEST_F(InstallProgram, UnwritableFileGivesTheErrorNumberAndReport) {
  const fs::path work = dir / "work";
  fs::create_directories(work / "del_qlm.reg");
  EXPECT_EQ(Run(work, QUELMAR_INSTALL_PROGRAM), 5);
  EXPECT_TRUE(std::regex_match(errors, std::regex("Runtime error 5 at \\$[0-9A-F]{16}\n"))) << errors;
  EXPECT_EQ(ScriptLines(work / kScriptNames[0]).size(), 47u);
  EXPECT_FALSE(fs::exists(work / kScriptNames[2]));
}

}  // namespace

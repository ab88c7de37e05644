/*
 * Runs the installer's writing code in process and compares the three scripts with golden files,
 * byte differences and all. Each test gets its own fixture with a scratch folder; Run passes an
 * own path and a fixed contact to WriteInstallFiles, returns the exit code and keeps the error
 * text for ExpectReport, which therefore has to follow the Run it judges. One test skips the files
 * and checks FoldersFromOwnPath directly. The failure tests rely on the scripts being written in
 * the order of kScriptNames, so a stop partway leaves a known number of them behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "install/InstallScripts.h"
#include "tests/install/InstallTestFiles.h"

namespace {

namespace fs = std::filesystem;
using installer::FoldersFromOwnPath;
using installer::WriteInstallFiles;
using installtest::kScriptNames;
using installtest::ScriptLines;
using testsupport::ReadFileText;

// These values end up in the expected text, so changing them means changing the golden files too.
const installer::UninstallContact kContact{"quelmar-test@example.org", "https://example.org/quelmar-test/"};

fs::path Golden(const std::string& folderCase, const char* name) {
  return fs::path(QUELMAR_INSTALL_GOLDEN) / folderCase / name;
}

// A 244-character folder: its registry form (249 characters) still fits, but the lines that
// name files in it are cut at 255.
const std::string kLongFolder =
    R"(D:\Programs\Emulators\)" + std::string(213, 'K') + R"(\Quelmar\)";

class InstallScripts : public installtest::ScratchFolder {
 protected:
  // Replaces the report of an earlier call. The output folder is not created here, which lets a
  // test pass one that does not exist.
  int Run(std::string_view ownPath, const fs::path& outDir) {
    std::ostringstream out;
    const int code = WriteInstallFiles(ownPath, kContact, outDir, out);
    report = out.str();
    return code;
  }
  void ExpectGolden(const std::string& folderCase, const char* name, const fs::path& outDir) {
    EXPECT_EQ(ReadFileText(outDir / name), ReadFileText(Golden(folderCase, name)))
        << name << " against golden " << folderCase;
  }
  void ExpectAllGolden(const std::string& folderCase, const fs::path& outDir) {
    for (const char* name : kScriptNames) ExpectGolden(folderCase, name, outDir);
  }
  // The match covers the whole report: one line with the decimal number, a dollar sign, 16
  // upper-case hex digits and a newline. Text before or after it fails the check, while the
  // address itself may vary.
  void ExpectReport(int number) {
    EXPECT_TRUE(std::regex_match(report, std::regex("Runtime error " + std::to_string(number) +
                                                     " at \\$[0-9A-F]{16}\n")))
        << report;
  }
  std::string report;
};

TEST_F(InstallScripts, WritesTheGoldenFilesForEachSpellingOfTheFolder) {
  struct Case {
    std::string ownPath, golden;
  } const cases[] = {
      {R"(C:\EMU\install.exe)", "backslash"},
      {"C:/EMU/install.exe", "backslash"},
      {R"(C:/EMU\install.exe)", "backslash"},
      // The folder ends at the last separator, so a renamed installer finds it too.
      {R"(C:\EMU\setup.exe)", "backslash"},
      {"C:/EMU/install", "backslash"},
      // An own path without a folder leaves only the fixed parts of the lines.
      {"install.exe", "empty"},
      {"", "empty"},
      {kLongFolder + "install.exe", "long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownPath);
    // The loop variable is a reference into the array, so the pointer difference is the case's
    // index. A folder per case keeps the count of three files below free of what earlier cases
    // wrote.
    const fs::path out = dir / std::to_string(&c - cases);
    fs::create_directory(out);
    ASSERT_EQ(Run(c.ownPath, out), 0);
    EXPECT_EQ(report, "");
    ExpectAllGolden(c.golden, out);
    EXPECT_EQ(FilesInDir(out), 3u);
  }
}

TEST_F(InstallScripts, RunningAgainOverwritesWithTheSameContents) {
  // Old contents come first, so a write that left bytes standing past its new end would show up as
  // stray x characters in the golden comparison. The second pass then meets the files of the
  // first.
  for (const char* name : kScriptNames) std::ofstream(dir / name) << std::string(5000, 'x');
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run(R"(C:\EMU\install.exe)", dir), 0);
    ExpectAllGolden("backslash", dir);
  }
}

// DIR keeps the separators as typed, DIR2 turns each into two backslashes for the registry
// scripts, and DIR1 turns each into one backslash.
TEST_F(InstallScripts, FoldersInTheirThreeSpellings) {
  struct Case {
    std::string ownPath, DIR, DIR2, DIR1;
  } const cases[] = {
      {R"(C:\EMU\install.exe)", R"(C:\EMU\)", R"(C:\\EMU\\)", R"(C:\EMU\)"},
      {"/opt/quelmar/install", "/opt/quelmar/", R"(\\opt\\quelmar\\)", R"(\opt\quelmar\)"},
      {"//server/share/install.exe", "//server/share/", R"(\\\\server\\share\\)", R"(\\server\share\)"},
      {"install.exe", "", "", ""},
      // Every separator doubles: 100 of them make 200 characters, cut to 255 in all.
      {std::string(100 * 2, '\\') + "install.exe", std::string(200, '\\'), std::string(255, '\\'),
       std::string(200, '\\')},
      // The own path itself is cut to 255 characters before its folder is taken.
      {"/" + std::string(250, 'a') + "/install", "/" + std::string(250, 'a') + "/",
       R"(\\)" + std::string(250, 'a') + R"(\\)", R"(\)" + std::string(250, 'a') + R"(\)"},
      {"/" + std::string(260, 'a') + "/install", "/", R"(\\)", R"(\)"},
  };
  // The cut at 255 decides the last two rows. The path with 250 letters is 259 long, so the cut
  // falls inside the file name and the 252-character folder survives, 254 when doubled. With 260
  // letters the cut falls among the letters, and the last separator left is the leading slash.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownPath);
    const installer::InstallFolders f = FoldersFromOwnPath(c.ownPath);
    EXPECT_EQ(f.DIR, c.DIR);
    EXPECT_EQ(f.DIR2, c.DIR2.substr(0, 255));
    EXPECT_EQ(f.DIR1, c.DIR1);
  }
}

// A folder name the command interpreter would act on is quoted in the batch (with '%'
// doubled) and stays as it is in the registry scripts.
TEST_F(InstallScripts, BatchQuotesFolderNamesTheCommandInterpreterActsOn) {
  // The first two expectations are batch lines, with plain backslashes inside quotes; the third is
  // a registry line, where backslashes are doubled, inner quotes escaped and a single '%' kept.
  struct Case {
    std::string ownPath, firstDelete, lastRemove, openCommand;
  } const cases[] = {
      {R"(C:\Program Files\Quelmar\install.exe)", R"(del "C:\Program Files\Quelmar\HDD32.IMG")",
       R"(rd "C:\Program Files\Quelmar\")", R"(@="\"C:\\Program Files\\Quelmar\\Quelmar.exe\" \"%1\"")"},
      {R"(C:\Tom&Jerry 100%\install.exe)", R"(del "C:\Tom&Jerry 100%%\HDD32.IMG")",
       R"(rd "C:\Tom&Jerry 100%%\")", R"(@="\"C:\\Tom&Jerry 100%\\Quelmar.exe\" \"%1\"")"},
      {R"(C:\a|b>c\install.exe)", R"(del "C:\a|b>c\HDD32.IMG")", R"(rd "C:\a|b>c\")",
       R"(@="\"C:\\a|b>c\\Quelmar.exe\" \"%1\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownPath);
    ASSERT_EQ(Run(c.ownPath, dir), 0);
    const auto batch = ScriptLines(dir / "del_qlm.bat");
    // Stops the test before the fixed indexes below can run past the end. They count from zero, so
    // 30 is the 31st line.
    ASSERT_EQ(batch.size(), 34u);
    EXPECT_EQ(batch[2], c.firstDelete);
    EXPECT_EQ(batch[30], c.lastRemove);
    EXPECT_EQ(ScriptLines(dir / "reg_qlm.reg").at(9), c.openCommand);
  }
}

TEST_F(InstallScripts, FolderThatNoScriptCanNameWritesNothing) {
  // A quote, a line break and a zero byte. The third string gives its length of 16 because the
  // constructor without one would end at the zero byte.
  const std::string ownPaths[] = {R"(/tmp/a"b/install)", "/tmp/a\r\nb/install", std::string("/tmp/a\0b/install", 16)};
  for (const std::string& ownPath : ownPaths) {
    EXPECT_EQ(Run(ownPath, dir), 123);
    ExpectReport(123);
    // The name has to be refused before the first file is opened, since even an empty script would
    // be counted here.
    EXPECT_EQ(FilesInDir(dir), 0u);
  }
}

// Running as root, permissions do not stop a write; a folder in the file's place, a path
// through a plain file or a full device does.
TEST_F(InstallScripts, UnwritableFileStopsWithTheErrorNumberAndKeepsEarlierFiles) {
  // Here block puts the obstacle into the case's folder, outSub is appended to that folder to form
  // the output path, and filesWritten counts the scripts finished before the stop. The full device
  // can be opened but refuses the data, hence a different number from the files that cannot be
  // opened.
  struct Case {
    const char* what;
    void (*block)(const fs::path& outDir);
    const char* outSub;
    int number;
    int filesWritten;
  } const cases[] = {
      {"folder in place of the first file", [](const fs::path& d) { fs::create_directories(d / "reg_qlm.reg"); }, "", 5, 0},
      {"folder in place of the second file", [](const fs::path& d) { fs::create_directories(d / "del_qlm.reg"); }, "", 5, 1},
      {"folder in place of the batch", [](const fs::path& d) { fs::create_directories(d / "del_qlm.bat"); }, "", 5, 2},
      {"output folder under a plain file", [](const fs::path& d) { std::ofstream(d / "plain") << "x"; }, "plain/out", 3, 0},
      {"missing output folder", [](const fs::path&) {}, "missing/out", 3, 0},
      {"full device behind the batch", [](const fs::path& d) { fs::create_symlink("/dev/full", d / "del_qlm.bat"); }, "", 101, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path caseDir = dir / std::to_string(&c - cases);
    fs::create_directory(caseDir);
    // The obstacle must be in place before the run.
    c.block(caseDir);
    EXPECT_EQ(Run(R"(C:\EMU\install.exe)", caseDir / c.outSub), c.number);
    ExpectReport(c.number);
    // Scripts before the stop must be complete, the rest absent. Absence is tested as not being a
    // regular file because the obstacle itself, a folder or a link to a device, may carry the
    // script's name.
    for (int i = 0; i < 3; ++i) {
      if (i < c.filesWritten)
        ExpectGolden("backslash", kScriptNames[i], caseDir);
      else
        EXPECT_FALSE(fs::is_regular_file(caseDir / kScriptNames[i])) << kScriptNames[i];
    }
  }
}

}  // namespace

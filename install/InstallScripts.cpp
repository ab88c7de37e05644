#include "install/InstallScripts.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace installer {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Error numbers of the run-time library's report.
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskWriteError = 101;
// The system's "invalid name": a folder that no script line can name safely.
constexpr int kInvalidName = 123;

std::string Cut(std::string s) {
  if (s.size() > kMaxStringLength) s.resize(kMaxStringLength);
  return s;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithSeparatorsAs(std::string_view dir, std::string_view separator) {
  std::string out;
  for (char c : dir) {
    if (IsSeparator(c))
      out += separator;
    else
      out += c;
  }
  return Cut(std::move(out));
}

// A quote would end a registry string and a control character would start a new script
// line; neither can stand in a folder name written into the scripts.
bool IsWritableFolder(std::string_view dir) {
  for (unsigned char c : dir) {
    if (c < 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

// The keys the install script creates and the removal script deletes again.
constexpr std::string_view kApplicationKey = R"(HKEY_CURRENT_USER\Applications\Quelmar.exe)";
constexpr std::string_view kMuiCacheKey =
    R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\ShellNoRoam\MUICache)";
constexpr std::string_view kExplorerKey =
    R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer)";
constexpr std::string_view kKdiClassKey = R"(HKEY_CLASSES_ROOT\.kdi)";
constexpr std::string_view kDiskImageKey = R"(HKEY_CLASSES_ROOT\korvet_disk_image)";
constexpr std::string_view kUninstallKey =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quelmar)";

std::string Key(std::string_view key, std::string_view subKey = "") {
  return "[" + std::string(key) + std::string(subKey) + "]";
}

std::string RemovedKey(std::string_view key, std::string_view subKey = "") {
  return "[-" + std::string(key) + std::string(subKey) + "]";
}

Lines RegisterScript(const InstallFolders& f, const UninstallContact& c) {
  const std::string openCommand = R"(@="\")" + f.DIR2 + R"(Quelmar.exe\" \"%1\"")";
  return {
      "Windows Registry Editor Version 5.00",
      "",
      Key(kApplicationKey),
      "",
      Key(kApplicationKey, R"(\shell)"),
      "",
      Key(kApplicationKey, R"(\shell\open)"),
      "",
      Key(kApplicationKey, R"(\shell\open\command)"),
      openCommand,
      "",
      Key(kMuiCacheKey),
      '"' + f.DIR2 + R"(Quelmar.exe"="Quelmar Emulator")",
      "",
      Key(kExplorerKey, R"(\FileExts\.kdi)"),
      "",
      Key(kExplorerKey, R"(\FileExts\.kdi\OpenWithList)"),
      R"("a"="Quelmar.exe")",
      R"("MRUList"="a")",
      "",
      Key(kKdiClassKey),
      R"(@="korvet_disk_image")",
      "",
      Key(kExplorerKey, R"(\FileExts\.kdi\OpenWithProgids)"),
      R"("korvet_disk_image"=hex(0):)",
      "",
      Key(kDiskImageKey),
      R"(@="Korvet disk image")",
      R"("EditFlags"=dword:00000000)",
      R"("BrowserFlags"=dword:00000008)",
      "",
      Key(kDiskImageKey, R"(\DefaultIcon)"),
      R"(@=")" + f.DIR2 + R"(KorvetDisk.ico,0")",
      "",
      Key(kDiskImageKey, R"(\shell)"),
      R"(@="")",
      "",
      Key(kDiskImageKey, R"(\shell\open)"),
      "",
      Key(kDiskImageKey, R"(\shell\open\command)"),
      openCommand,
      "",
      Key(kUninstallKey),
      R"("DisplayName"="Quelmar Emulator")",
      R"("UninstallString"="del_qlm.bat")",
      R"("Contact"=")" + c.Contact + '"',
      R"("URLUpdateInfo"=")" + c.URLUpdateInfo + '"',
  };
}

Lines UninstallScript(const InstallFolders& f) {
  return {
      "Windows Registry Editor Version 5.00",
      "",
      RemovedKey(kApplicationKey),
      "",
      Key(kMuiCacheKey),
      '"' + f.DIR2 + R"(Quelmar.exe"=-)",
      "",
      RemovedKey(kExplorerKey, R"(\FileExts\.kdi)"),
      "",
      // Windows itself records recent documents and an automatic file type for the extension.
      RemovedKey(kExplorerKey, R"(\RecentDocs\.kdi)"),
      "",
      RemovedKey(kKdiClassKey),
      "",
      RemovedKey(R"(HKEY_CLASSES_ROOT\kdi_auto_file)"),
      "",
      RemovedKey(kDiskImageKey),
      "",
      RemovedKey(kUninstallKey),
  };
}

// What an installation folder may hold, deleted in this order. The emulator numbers its
// state files by machine kind, 0 to 8.
constexpr std::string_view kInstalledFiles[] = {
    "HDD32.IMG",    "HDD64.IMG",     "EMPTY.IMG",       "HARDDISK.IMG",   "install.bat",
    "Quelmar.ico",  "KorvetDisk.ico", "reg.reg",        "regdel.reg",     "USERPORT.SYS",
    "Quelmar.exe",  "Quelmar.ini",   "qlm_in.reg",      "qlm_un.bat",     "qlm_un.reg",
    "Quelmar.lnk",  R"(ROMS\poisk1.rom)", R"(ROMS\poisk1.ext)", "Quelmar.sav0", "Quelmar.sav1",
    "Quelmar.sav2", "Quelmar.sav3",  "Quelmar.sav4",    "Quelmar.sav5",   "Quelmar.sav6",
    "Quelmar.sav7", "Quelmar.sav8",
};

// Characters the command interpreter acts on in an unquoted file name.
constexpr std::string_view kBatchSpecial = " &()[]{}^=;!'+,`~%|<>";

// A file of the installation folder as a batch argument. A folder name the command
// interpreter would act on (such as "C:\Tom&Jerry\") is quoted, with its '%' doubled, so it
// names the folder and runs nothing.
std::string BatchPath(const InstallFolders& f, std::string_view name) {
  if (f.DIR1.find_first_of(kBatchSpecial) == std::string::npos) return f.DIR1 + std::string(name);
  std::string quoted = "\"";
  for (char c : f.DIR1) {
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + std::string(name) + '"';
}

Lines UninstallBatch(const InstallFolders& f) {
  Lines lines = {"REGEDIT -s del_qlm.reg", R"(del %SystemRoot%\del_qlm.reg)"};
  for (std::string_view name : kInstalledFiles) lines.push_back("del " + BatchPath(f, name));
  lines.push_back("rd " + BatchPath(f, R"(ROMS\)"));
  lines.push_back("rd " + BatchPath(f, ""));
  lines.push_back(R"(cd %SystemRoot%\)");
  // The current user's desktop shortcut, under the short names of a Russian profile folder:
  // the first six letters of its desktop folder's name in code page 866.
  lines.push_back(R"(del \..\Docume~1\%UserName%\)"
                  "\x90\xA0\xA1\xAE\xE7\xA8"
                  R"(~1\Quelmar.lnk)");
  lines.push_back(R"(del %SystemRoot%\del_qlm.bat)");
  return lines;
}

struct Failure {
  int number;
  const void* address;
};

// The report names the code address of the failing check, as the run-time library does.
[[gnu::noinline]] Failure Fail(int number) { return {number, __builtin_return_address(0)}; }

int CreateErrorNumber(int error) {
  switch (error) {
    // Creating a file in a folder that does not exist is "path not found" on Windows.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EIO:
      return kDiskWriteError;
    default:
      return kAccessDenied;
  }
}

std::optional<Failure> WriteTextFile(const fs::path& file, const Lines& lines) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return Fail(CreateErrorNumber(errno));
  for (const std::string& text : lines) {
    const std::string line = Cut(text) + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
      std::fclose(out);
      return Fail(kDiskWriteError);
    }
  }
  if (std::fclose(out) != 0) return Fail(kDiskWriteError);
  return std::nullopt;
}

int Report(const Failure& failure, std::ostream& report) {
  std::ostringstream text;
  text << "Runtime error " << failure.number << " at $" << std::hex << std::uppercase
       << std::setfill('0') << std::setw(2 * sizeof(void*))
       << reinterpret_cast<std::uintptr_t>(failure.address) << '\n';
  report << text.str() << std::flush;
  return failure.number;
}

}  // namespace

InstallFolders FoldersFromOwnPath(std::string_view ownPath) {
  const std::string_view own = ownPath.substr(0, kMaxStringLength);
  // The folder ends at the last separator, whatever the installer's file is called.
  const std::size_t end = own.find_last_of("/\\");
  const std::string dir(end == std::string_view::npos ? std::string_view() : own.substr(0, end + 1));
  return {dir, WithSeparatorsAs(dir, R"(\\)"), WithSeparatorsAs(dir, R"(\)")};
}

int WriteInstallFiles(std::string_view ownPath, const UninstallContact& contact,
                      const fs::path& outDir, std::ostream& report) {
  const InstallFolders folders = FoldersFromOwnPath(ownPath);
  if (!IsWritableFolder(folders.DIR)) return Report(Fail(kInvalidName), report);
  const std::pair<const char*, Lines> files[] = {
      {"reg_qlm.reg", RegisterScript(folders, contact)},
      {"del_qlm.reg", UninstallScript(folders)},
      {"del_qlm.bat", UninstallBatch(folders)},
  };
  for (const auto& [name, lines] : files) {
    if (const auto failure = WriteTextFile(outDir / name, lines)) return Report(*failure, report);
  }
  return 0;
}

}  // namespace installer

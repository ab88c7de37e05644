#pragma once
// The installer's work: from its own path, the registry script that registers the emulator
// and the ".kdi" disk-image type, the registry script that removes them, and the batch file
// that runs the removal and deletes the installation.

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace installer {

// Every string and every written line is cut to this many characters without notice.
inline constexpr std::size_t kMaxStringLength = 255;

// The installation folder in the three spellings the scripts need.
struct InstallFolders {
  std::string DIR;   // as it stands in the own path, trailing separator kept (or empty)
  std::string DIR2;  // every separator as two backslashes, for quoted registry strings
  std::string DIR1;  // every separator as one backslash, for batch lines
};

// The uninstall entry's values that are settings of the build.
struct UninstallContact {
  std::string Contact;        // the maker's e-mail address
  std::string URLUpdateInfo;  // where updates are published
};

InstallFolders FoldersFromOwnPath(std::string_view ownPath);

// Writes "reg_qlm.reg", "del_qlm.reg" and "del_qlm.bat", in that order, into outDir (an
// empty path is the current directory). Returns 0, or the error number of the first file
// operation that failed after writing the run-time error report to `report`; files written
// before the failure stay as they are.
int WriteInstallFiles(std::string_view ownPath, const UninstallContact& contact,
                      const std::filesystem::path& outDir, std::ostream& report);

}  // namespace installer

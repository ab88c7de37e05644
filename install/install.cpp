// The installer: writes the registry scripts and the uninstall batch for the folder it was
// started from into the current directory. It prints nothing unless a file cannot be written.

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "install/InstallScripts.h"

namespace {

// The program's full path: the kernel's link names it even when argument 0 is a bare or a
// relative name.
std::string OwnPath(int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
  return argc > 0 ? argv[0] : "";
}

}  // namespace

int main(int argc, char** argv) {
  const installer::UninstallContact contact{QUELMAR_INSTALL_CONTACT, QUELMAR_INSTALL_UPDATE_URL};
  return installer::WriteInstallFiles(OwnPath(argc, argv), contact, {}, std::cerr);
}

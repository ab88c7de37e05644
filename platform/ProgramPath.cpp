/*
 * Resolves the kernel's /proc/self/exe link without throwing; a failed lookup gives an empty path.
 */
#include "platform/ProgramPath.h"

#include <system_error>

namespace platform {

std::filesystem::path ProgramPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace platform

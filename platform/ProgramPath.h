#pragma once
// Where the running program file lies: settings, state files and ROMS/ are kept beside it.

#include <filesystem>

namespace platform {

// The full path of the running program file with links resolved; empty when the system
// does not say.
std::filesystem::path ProgramPath();

}  // namespace platform

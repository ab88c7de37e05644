#pragma once
// What the fuzz targets share: a check that ends the run the way a sanitizer does, so
// libFuzzer keeps the input, and a scratch folder for the readers that read files.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#define FUZZ_CHECK(Condition)                                                                  \
  do {                                                                                         \
    if (!(Condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s at %s:%d\n", #Condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace fuzzsupport {

// A folder of the process's own below the temporary folder, removed at exit (the path lives
// until then: it is never destroyed).
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path* folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "quelmar-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    const auto* made = new std::filesystem::path(name);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return made;
  }();
  return *folder;
}

inline void WriteFile(const std::filesystem::path& Path, std::span<const uint8_t> Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

}  // namespace fuzzsupport

#pragma once
// Whole-file reading and the safe replacement of files the program writes over (disk
// images, state files, settings, exported files).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace platform {

// Reads the whole file; false (Data left empty) when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& Path, std::vector<uint8_t>& Data);

// Writes Data to a temporary file beside Path, flushes it to disk and renames it over Path
// (over the file a link names, when Path is a symbolic link).
// On any failure the old file stays as it was, the temporary file is removed and the
// result is false.
bool WriteFileAtomically(const std::filesystem::path& Path, std::span<const uint8_t> Data);

// A file that exists and that nobody may write. Where the program expects a read-only file to
// be undeletable, such a file counts as one (root could otherwise replace it).
bool IsReadOnlyFile(const std::filesystem::path& Path);

// Test seam: while set to N >= 0, every atomic write fails after N bytes of the temporary
// file have been written (tests run as root, where permissions stop nothing).
struct FileWriteFault {
  static inline long long FailAfterBytes = -1;
};

}  // namespace platform

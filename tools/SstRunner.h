#pragma once
// Single-step processor test files: one runner per core, each taking one test file and
// counting its cases. Used by tools/sst_run and the vector tests.

#include <cstdint>
#include <string>

struct SstCounts {
  uint64_t Passed = 0, Failed = 0, Excused = 0;
};

// False (with Error set) when the file cannot be read or parsed.
using SstFileRunner = bool (*)(const std::string& Path, SstCounts& Counts, std::string& Error);

struct SstCpu {
  const char* Name;
  SstFileRunner RunFile;
};

#pragma once
// Single-step processor test files: one runner per core, each taking one test file and
// counting its cases. Used by tools/sst_run and the vector tests.

#include <cstdint>
#include <map>
#include <string>

struct SstCounts {
  uint64_t Passed = 0, Failed = 0, Excused = 0;
  std::map<std::string, uint64_t> ExcusedBy;  // by the rule that excused them, where a runner names its rules
};

// How a runner describes its failing cases in Error: the first few, by the fields that
// differ; or every one, with the expected and the actual value of each differing field.
enum class SstDetail { Summary, Values };

// False (with Error set) when the file cannot be read or parsed.
using SstFileRunner = bool (*)(const std::string& Path, SstCounts& Counts, std::string& Error, SstDetail Detail);

struct SstCpu {
  const char* Name;
  SstFileRunner RunFile;
};

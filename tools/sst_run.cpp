// sst_run [--verbose] --cpu NAME FILE...: runs single-step processor test files through a
// core and prints "FILE: passed N, failed M, excused K" per file; exits non-zero when a case
// fails or a file cannot be read. The first failing cases are listed by the fields that
// differ; --verbose lists every failing case with the expected and the actual value of each
// differing register, flag and memory byte, and counts the excused cases by the rule that
// excused them.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"
#include "tests/cpu/SstZ80.h"
#include "tools/SstRunner.h"

namespace {

const SstCpu kSstCpus[] = {
    {"8086", RunX86SstFile8086},
    {"z80", RunZ80SstFile},
    {"286", RunX86SstFile286},
};

int Usage() {
  std::fprintf(stderr, "usage: sst_run [--verbose] --cpu NAME FILE...\n  cpus:");
  for (const SstCpu& c : kSstCpus) std::fprintf(stderr, " %s", c.Name);
  std::fprintf(stderr, "\n");
  return 2;
}

const SstCpu* FindCpu(const char* name) {
  for (const SstCpu& c : kSstCpus)
    if (std::strcmp(c.Name, name) == 0) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const SstCpu* cpu = nullptr;
  SstDetail detail = SstDetail::Summary;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--verbose") == 0) {
      detail = SstDetail::Values;
    } else if (std::strcmp(argv[i], "--cpu") == 0) {
      if (++i == argc || !(cpu = FindCpu(argv[i]))) return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (!cpu || files.empty()) return Usage();
  int status = 0;
  for (const char* file : files) {
    SstCounts counts;
    std::string error;
    if (!cpu->RunFile(file, counts, error, detail)) {
      std::fprintf(stderr, "%s: %s\n", file, error.c_str());
      status = 1;
      continue;
    }
    if (!error.empty()) std::fprintf(stderr, "%s", error.c_str());  // the failing cases, when described
    std::printf("%s: passed %llu, failed %llu, excused %llu\n", file, static_cast<unsigned long long>(counts.Passed),
                static_cast<unsigned long long>(counts.Failed), static_cast<unsigned long long>(counts.Excused));
    if (detail == SstDetail::Values)
      for (const auto& [rule, n] : counts.ExcusedBy) std::printf("  excused %llu: %s\n", static_cast<unsigned long long>(n), rule.c_str());
    if (counts.Failed) status = 1;
  }
  return status;
}

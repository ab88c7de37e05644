// sst_run --cpu NAME FILE...: runs single-step processor test files through a core and
// prints "FILE: passed N, failed M, excused K" per file; exits non-zero when a case fails
// or a file cannot be read.

#include <cstdio>
#include <cstring>
#include <string>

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
  std::fprintf(stderr, "usage: sst_run --cpu NAME FILE...\n  cpus:");
  for (const SstCpu& c : kSstCpus) std::fprintf(stderr, " %s", c.Name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[1], "--cpu") != 0) return Usage();
  const SstCpu* cpu = nullptr;
  for (const SstCpu& c : kSstCpus)
    if (std::strcmp(c.Name, argv[2]) == 0) cpu = &c;
  if (!cpu) return Usage();
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    SstCounts counts;
    std::string error;
    if (!cpu->RunFile(argv[i], counts, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      status = 1;
      continue;
    }
    if (!error.empty()) std::fprintf(stderr, "%s", error.c_str());  // the first failing cases, when described
    std::printf("%s: passed %llu, failed %llu, excused %llu\n", argv[i], static_cast<unsigned long long>(counts.Passed),
                static_cast<unsigned long long>(counts.Failed), static_cast<unsigned long long>(counts.Excused));
    if (counts.Failed) status = 1;
  }
  return status;
}

// cpm_run --cpu 8080 PROGRAM.COM: runs a CP/M program on a core and prints what it prints.
// Exits 0 when the program returns to 0000h.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/CpmRunner.h"

namespace {

// Returns the exit code 2, so that main can print the usage and leave in one statement.
int Usage() {
  std::string names;
  for (const std::string& n : CpmCpuNames()) names += (names.empty() ? "" : "|") + n;
  std::fprintf(stderr, "usage: cpm_run --cpu %s [--max-instructions N] PROGRAM.COM\n", names.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The processor used when --cpu is not given.
  const CpmCpu* cpu = FindCpmCpu("8080");
  const char* path = nullptr;
  uint64_t maxInstructions = 100'000'000'000ULL;
  for (int i = 1; i < argc; ++i) {
    // An option given last, without its value, matches neither of the first two branches and ends
    // in the usage message, as does a second program path.
    if (std::strcmp(argv[i], "--cpu") == 0 && i + 1 < argc) {
      cpu = FindCpmCpu(argv[++i]);
      if (cpu == nullptr) return Usage();
    } else if (std::strcmp(argv[i], "--max-instructions") == 0 && i + 1 < argc) {
      maxInstructions = std::strtoull(argv[++i], nullptr, 10);
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();

  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cpm_run: cannot open %s\n", path);
    return 2;
  }
  const std::vector<uint8_t> program{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The program is loaded at kCpmLoadAddress and must end before the BDOS stub, which it would
  // otherwise overwrite.
  if (program.size() > kCpmBdosStub - kCpmLoadAddress) {
    std::fprintf(stderr, "cpm_run: %s does not fit below the BDOS stub (%zu bytes)\n", path, program.size());
    return 2;
  }

  const CpmResult result = RunCpm(
      *cpu, program, maxInstructions,
      [](void*, char Ch) {
        // CP/M ends lines with CR LF; dropping the CR leaves the newline alone. Flushing each
        // character shows the output while the program still runs.
        if (Ch != '\r') std::fputc(Ch, stdout);
        std::fflush(stdout);
      },
      nullptr);
  // The counts go to stderr, so stdout holds only what the program printed.
  std::fprintf(stderr, "\ncpm_run: %llu instructions, %llu cycles%s\n",
               static_cast<unsigned long long>(result.Instructions), static_cast<unsigned long long>(result.Cycles),
               result.Returned ? "" : ", did not return to 0000h");
  // 1 means the program ran but did not return; 2 is kept for bad arguments and unusable files.
  return result.Returned ? 0 : 1;
}

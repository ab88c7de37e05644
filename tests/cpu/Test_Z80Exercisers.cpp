// The published CP/M exercisers for the Z80, compared with what they print on a correct
// processor. zexdoc masks the flag bits the chip leaves undocumented.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Assets.h"
#include "tools/CpmRunner.h"

namespace {

// The console would swallow the padding NULs and carriage returns; zexdoc ends its lines
// with the '$' its strings are stored with.
std::string PrintedText(std::string Text) {
  std::erase_if(Text, [](char Ch) { return (static_cast<unsigned char>(Ch) < 0x20 && Ch != '\n') || Ch == '$'; });
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

void ExpectPrintsWhatACorrectProcessorPrints(const char* Program, const char* Expected, uint64_t MaxInstructions) {
  const auto program = testsupport::AssetPath(std::string("cpu/z80/") + Program);
  const auto expected = testsupport::AssetPath(std::string("cpu/expected/") + Expected);
  QUELMAR_REQUIRE_ASSET(program);
  QUELMAR_REQUIRE_ASSET(expected);
  std::string output;
  const CpmResult result = RunCpm(*FindCpmCpu("z80"), testsupport::ReadFileBytes(program), MaxInstructions, output);
  EXPECT_TRUE(result.Returned);
  EXPECT_EQ(PrintedText(output), PrintedText(testsupport::ReadFileText(expected)));
}

// The file builds twice: the long run only where QUELMAR_LONG_EXERCISERS is defined (the
// target labelled slow), the short one everywhere else.
#ifdef QUELMAR_LONG_EXERCISERS
TEST(Z80Exerciser, Zexdoc) {
  ExpectPrintsWhatACorrectProcessorPrints("zexdoc.cim", "zexdoc.expected.txt", 10'000'000'000ULL);
}
#else
TEST(Z80Exerciser, Prelim) { ExpectPrintsWhatACorrectProcessorPrints("prelim.com", "z80-prelim.expected.txt", 100'000); }
#endif

}  // namespace

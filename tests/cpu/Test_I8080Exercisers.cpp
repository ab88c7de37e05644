// The published CP/M exercisers for the 8080, compared with what they print on a correct
// processor.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Assets.h"
#include "tools/CpmRunner.h"

namespace {

// The console would swallow the padding NULs, bells and carriage returns the programs print.
std::string PrintedText(std::string Text) {
  // Without the cast, bytes from 80h up would be negative where char is signed and would be erased
  // as well. Line feeds stay so that line breaks are compared too.
  std::erase_if(Text, [](char Ch) { return static_cast<unsigned char>(Ch) < 0x20 && Ch != '\n'; });
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

struct Exerciser {
  const char* program;
  const char* expected;
  // GoogleTest finds this by argument-dependent lookup and so names the program in a failure
  // instead of dumping the struct's bytes.
  friend void PrintTo(const Exerciser& e, std::ostream* os) { *os << e.program; }
};

class I8080Exerciser : public ::testing::TestWithParam<Exerciser> {};

TEST_P(I8080Exerciser, PrintsWhatACorrectProcessorPrints) {
  const auto program = testsupport::AssetPath(std::string("cpu/i8080/") + GetParam().program);
  const auto expected = testsupport::AssetPath(std::string("cpu/expected/") + GetParam().expected);
  QUELMAR_REQUIRE_ASSET(program);
  QUELMAR_REQUIRE_ASSET(expected);
  std::string output;
  const CpmResult result = RunCpm(*FindCpmCpu("8080"), testsupport::ReadFileBytes(program), 10'000'000'000ULL, output);
  // Not an ASSERT, so the text is still compared when the program did not return, and shows how
  // far it got.
  EXPECT_TRUE(result.Returned);
  EXPECT_EQ(PrintedText(output), PrintedText(testsupport::ReadFileText(expected)));
}

INSTANTIATE_TEST_SUITE_P(Programs, I8080Exerciser,
                         ::testing::Values(Exerciser{"TST8080.COM", "TST8080.expected.txt"},
                                           Exerciser{"8080PRE.COM", "8080PRE.expected.txt"},
                                           Exerciser{"CPUTEST.COM", "CPUTEST.expected.txt"},
                                           Exerciser{"8080EXM.COM", "8080EXM.expected.txt"}),
                         [](const auto& info) {
                           std::string name = info.param.program;
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the dot: TST8080.COM becomes TST8080.
                           return name.substr(0, name.find('.'));
                         });

}  // namespace

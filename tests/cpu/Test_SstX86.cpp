// The x86 vector runner's readers on small hand-made files: a MOO file with an unknown
// chunk, a truncated one, and a JSON case that fails.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"
#include "tests/support/ScratchDir.h"

namespace {

class Bytes {
 public:
  Bytes& u8(uint8_t v) { return b_.push_back(v), *this; }
  Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Bytes& text(const std::string& s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  Bytes& chunk(const std::string& id, const Bytes& body) {
    text(id).u32(static_cast<uint32_t>(body.b_.size()));
    b_.insert(b_.end(), body.b_.begin(), body.b_.end());
    return *this;
  }
  const std::vector<uint8_t>& data() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

std::string WriteGzip(const std::string& path, const std::vector<uint8_t>& data) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
  gzclose(f);
  return path;
}

// One state of a MOO case: registers by their index in the file's order (ax bx cx dx cs ss
// ds es sp bp si di ip flags) and RAM cells.
struct MooState {
  std::vector<std::pair<int, uint16_t>> Regs;
  std::vector<std::pair<uint32_t, uint8_t>> Ram;
};
enum { kAX = 0, kCX = 2, kCS = 4, kSS = 5, kES = 7, kSP = 8, kDI = 11, kIP = 12, kFlags = 13 };

Bytes StateChunks(const MooState& state) {
  uint16_t mask = 0;
  for (const auto& [index, value] : state.Regs) mask |= static_cast<uint16_t>(1 << index);
  Bytes regs, ram, chunks;
  regs.u16(mask);
  for (int i = 0; i < 14; ++i)
    for (const auto& [index, value] : state.Regs)
      if (index == i) regs.u16(value);
  ram.u32(static_cast<uint32_t>(state.Ram.size()));
  for (const auto& [address, value] : state.Ram) ram.u32(address).u8(value);
  return chunks.chunk("REGS", regs).chunk("RAM ", ram);
}

// A case of code at 1000:0100 (ending in HLT) with the stack at 2000:0100; Initial adds to
// or replaces the default registers.
Bytes TestChunk(const std::string& name, const std::vector<uint8_t>& code, MooState initial, const MooState& final) {
  std::vector<std::pair<int, uint16_t>> regs = {{kCS, 0x1000}, {kSS, 0x2000}, {kSP, 0x100}, {kIP, 0x100}, {kFlags, 0x0002}};
  for (int i = 0; i < 14; ++i)
    if (std::none_of(regs.begin(), regs.end(), [&](const auto& r) { return r.first == i; })) regs.emplace_back(i, 0);
  for (const auto& [index, value] : initial.Regs)
    for (auto& r : regs)
      if (r.first == index) r.second = value;
  initial.Regs = regs;
  for (size_t i = 0; i < code.size(); ++i) initial.Ram.emplace_back(0x10100 + static_cast<uint32_t>(i), code[i]);
  Bytes title, bytes, test;
  title.u32(static_cast<uint32_t>(name.size())).text(name);
  bytes.u32(static_cast<uint32_t>(code.size()));
  for (uint8_t b : code) bytes.u8(b);
  return test.u32(0).chunk("NAME", title).chunk("BYTS", bytes).chunk("INIT", StateChunks(initial)).chunk("FINA", StateChunks(final));
}

// INC AX; HLT: AX 0041h -> 0042h, PF set.
Bytes IncCase(uint16_t finalAx, uint16_t finalFlags = 0x0006, const std::vector<std::pair<uint32_t, uint8_t>>& finalRam = {}) {
  return TestChunk("inc ax", {0x40, 0xF4}, {{{kAX, 0x41}}, {}}, {{{kAX, finalAx}, {kIP, 0x102}, {kFlags, finalFlags}}, finalRam});
}

Bytes MooFile(const std::vector<Bytes>& tests) {
  Bytes header, file;
  header.u32(1).u32(static_cast<uint32_t>(tests.size())).text("C286");
  file.chunk("MOO ", header);
  for (const Bytes& t : tests) file.chunk("TEST", t);
  return file;
}

TEST(SstX86, ReadsMooFilesAndSkipsUnknownChunks) {
  testsupport::ScratchDir dir;
  Bytes header, extra, file;
  header.u32(1).u32(2).text("C286");
  extra.text("anything");
  file.chunk("MOO ", header).chunk("XTRA", extra).chunk("TEST", IncCase(0x42)).chunk("TEST", IncCase(0x43));
  SstCounts counts;
  std::string error;
  std::vector<std::string> failures;
  ASSERT_TRUE(RunX86SstFile286WithLog(WriteGzip(dir / "test.MOO.gz", file.data()), counts, error, &failures)) << error;
  EXPECT_EQ(counts.Passed, 1u);
  EXPECT_EQ(counts.Failed, 1u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "inc ax: ax");
}

TEST(SstX86, RefusesTruncatedAndForeignFiles) {
  testsupport::ScratchDir dir;
  Bytes header, file;
  header.u32(1).u32(1).text("C286");
  file.chunk("MOO ", header).chunk("TEST", IncCase(0x42));
  std::vector<uint8_t> cut = file.data();
  cut.resize(cut.size() - 5);
  SstCounts counts;
  std::string error;
  EXPECT_FALSE(RunX86SstFile286(WriteGzip(dir / "cut.MOO.gz", cut), counts, error));
  EXPECT_EQ(error, "truncated or malformed MOO file");
  EXPECT_FALSE(RunX86SstFile8086(WriteGzip(dir / "bad.json.gz", {'{', '}'}), counts, error));
  EXPECT_FALSE(RunX86SstFile8086("/nonexistent/sst.json.gz", counts, error));
}

// A RAM cell shorter than [address, value] is a malformed case, not a read past its end.
TEST(SstX86, RefusesJsonRamCellsWithoutTwoEntries) {
  testsupport::ScratchDir dir;
  const std::string regs =
      R"("regs":{"ax":65,"bx":0,"cx":0,"dx":0,"cs":4096,"ss":8192,"ds":0,"es":0,"sp":256,"bp":0,"si":0,"di":0,"ip":256,"flags":2})";
  for (const char* ram : {"[[65792]]", "[[]]"}) {
    SCOPED_TRACE(ram);
    const std::string text = std::string(R"([{"name":"short cell","bytes":[64,244],"initial":{)") + regs +
                             R"(,"ram":)" + ram + R"(},"final":{"regs":{},"ram":[]}}])";
    SstCounts counts;
    std::string error;
    EXPECT_FALSE(RunX86SstFile8086(WriteGzip(dir / "short.json.gz", std::vector<uint8_t>(text.begin(), text.end())),
                                   counts, error));
    EXPECT_EQ(error.rfind("malformed test case", 0), 0u) << error;
  }
}

// The undefined-flag mask of a group member comes from metadata.json by opcode and reg,
// for MOO files too: "40.1.MOO.gz" is opcode 40h, reg 1.
TEST(SstX86, AppliesTheFlagMaskOfAGroupMember) {
  testsupport::ScratchDir dir;
  std::ofstream(dir / "metadata.json") << R"({"opcodes":{"40":{"reg":{"1":{"flags-mask":65519},"2":{}}}}})";
  const Bytes file = MooFile({IncCase(0x42, 0x0016)});  // AF differs
  for (const auto& [name, passed] : {std::pair{"40.1.MOO.gz", 1u}, std::pair{"40.2.MOO.gz", 0u}}) {
    SCOPED_TRACE(name);
    SstCounts counts;
    std::string error;
    ASSERT_TRUE(RunX86SstFile286(WriteGzip(dir / name, file.data()), counts, error)) << error;
    EXPECT_EQ(counts.Passed, passed);
    EXPECT_EQ(counts.Failed, 1 - passed);
  }
}

// With values, each differing register, flag and RAM byte of a failing case, expected first.
TEST(SstX86, DescribesFailingCasesWithTheirValues) {
  testsupport::ScratchDir dir;
  const std::string path = WriteGzip(dir / "values.MOO.gz", MooFile({IncCase(0x42), IncCase(0x43, 0x0016, {{0x10100, 0x41}})}).data());
  SstCounts counts;
  std::string summary, values;
  ASSERT_TRUE(RunX86SstFile286(path, counts, summary));
  EXPECT_EQ(summary, "  inc ax: ax flags ram 10100\n");
  ASSERT_TRUE(RunX86SstFile286(path, counts, values, SstDetail::Values));
  EXPECT_EQ(values,
            "  #1 inc ax: [40 F4]\n"
            "    ax: expected 0043, actual 0042\n"
            "    AF: expected 1, actual 0\n"
            "    ram 10100: expected 41, actual 40\n");
}

// The 80286 test machine drove A20: ES:DI = FFFF:0010 is linear 100000h, not 000000h.
TEST(SstX86, The80286ReachesPastOneMebibyte) {
  testsupport::ScratchDir dir;
  const Bytes stosb = TestChunk("stosb", {0xAA, 0xF4}, {{{kAX, 0x5A}, {kES, 0xFFFF}, {kDI, 0x0010}}, {{0x000000, 0x11}}},
                                {{{kDI, 0x0011}, {kIP, 0x102}}, {{0x100000, 0x5A}, {0x000000, 0x11}}});
  SstCounts counts;
  std::string error;
  ASSERT_TRUE(RunX86SstFile286(WriteGzip(dir / "AA.MOO.gz", MooFile({stosb}).data()), counts, error)) << error;
  EXPECT_EQ(counts.Passed, 1u) << error;
}

// POPF of 000Ah: the core keeps bit 3, the chip clears it. A rule excuses exactly that
// difference, and counts it by name; the same case with AX differing as well fails.
TEST(SstX86, ExcusesOnlyWhatARuleExplains) {
  testsupport::ScratchDir dir;
  const MooState popped = {{}, {{0x20100, 0x0A}, {0x20101, 0x00}}};
  const Bytes reserved = TestChunk("popf", {0x9D, 0xF4}, popped, {{{kSP, 0x102}, {kIP, 0x102}, {kFlags, 0x0002}}, {}});
  const Bytes more = TestChunk("popf", {0x9D, 0xF4}, popped, {{{kAX, 1}, {kSP, 0x102}, {kIP, 0x102}, {kFlags, 0x0002}}, {}});
  SstCounts counts;
  std::string error;
  ASSERT_TRUE(RunX86SstFile286(WriteGzip(dir / "9D.MOO.gz", MooFile({reserved, more}).data()), counts, error)) << error;
  EXPECT_EQ(counts.Excused, 1u);
  EXPECT_EQ(counts.Failed, 1u);
  ASSERT_EQ(counts.ExcusedBy.size(), 1u);
  EXPECT_TRUE(counts.ExcusedBy.begin()->first.starts_with("POPF, IRET: FLAGS bits 1, 3 and 5")) << counts.ExcusedBy.begin()->first;
}

}  // namespace

// The x86 vector runner's readers on small hand-made files: a MOO file with an unknown
// chunk, a truncated one, and a JSON case that fails.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cpu/SstX86.h"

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

std::string WriteGzip(const std::string& name, const std::vector<uint8_t>& data) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, data.data(), static_cast<unsigned>(data.size()));
  gzclose(f);
  return path;
}

// INC AX; HLT at 1000:0100, AX 0041h -> 0042h.
Bytes IncCase(uint16_t finalAx) {
  Bytes regs;
  regs.u16(0x3FFF);
  const uint16_t initial[14] = {0x41, 0, 0, 0, 0x1000, 0x2000, 0, 0, 0x100, 0, 0, 0, 0x100, 0x0002};
  for (uint16_t v : initial) regs.u16(v);
  Bytes ram;
  ram.u32(2).u32(0x10100).u8(0x40).u32(0x10101).u8(0xF4);
  Bytes init, fina, finalRegs, noRam;
  init.chunk("REGS", regs).chunk("RAM ", ram);
  finalRegs.u16(0x3001).u16(finalAx).u16(0x102).u16(0x0006);
  noRam.u32(0);
  fina.chunk("REGS", finalRegs).chunk("RAM ", noRam);
  Bytes name, code, test;
  name.u32(6).text("inc ax");
  code.u32(2).u8(0x40).u8(0xF4);
  test.u32(0).chunk("NAME", name).chunk("BYTS", code).chunk("INIT", init).chunk("FINA", fina);
  return test;
}

TEST(SstX86, ReadsMooFilesAndSkipsUnknownChunks) {
  Bytes header, extra, file;
  header.u32(1).u32(2).text("C286");
  extra.text("anything");
  file.chunk("MOO ", header).chunk("XTRA", extra).chunk("TEST", IncCase(0x42)).chunk("TEST", IncCase(0x43));
  SstCounts counts;
  std::string error;
  std::vector<std::string> failures;
  ASSERT_TRUE(RunX86SstFile286WithLog(WriteGzip("sst_x86_test.MOO.gz", file.data()), counts, error, &failures)) << error;
  EXPECT_EQ(counts.Passed, 1u);
  EXPECT_EQ(counts.Failed, 1u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "inc ax: ax");
}

TEST(SstX86, RefusesTruncatedAndForeignFiles) {
  Bytes header, file;
  header.u32(1).u32(1).text("C286");
  file.chunk("MOO ", header).chunk("TEST", IncCase(0x42));
  std::vector<uint8_t> cut = file.data();
  cut.resize(cut.size() - 5);
  SstCounts counts;
  std::string error;
  EXPECT_FALSE(RunX86SstFile286(WriteGzip("sst_x86_cut.MOO.gz", cut), counts, error));
  EXPECT_EQ(error, "truncated or malformed MOO file");
  EXPECT_FALSE(RunX86SstFile8086(WriteGzip("sst_x86_bad.json.gz", {'{', '}'}), counts, error));
  EXPECT_FALSE(RunX86SstFile8086("/nonexistent/sst.json.gz", counts, error));
}

// A RAM cell shorter than [address, value] is a malformed case, not a read past its end.
TEST(SstX86, RefusesJsonRamCellsWithoutTwoEntries) {
  const std::string regs =
      R"("regs":{"ax":65,"bx":0,"cx":0,"dx":0,"cs":4096,"ss":8192,"ds":0,"es":0,"sp":256,"bp":0,"si":0,"di":0,"ip":256,"flags":2})";
  for (const char* ram : {"[[65792]]", "[[]]"}) {
    SCOPED_TRACE(ram);
    const std::string text = std::string(R"([{"name":"short cell","bytes":[64,244],"initial":{)") + regs +
                             R"(,"ram":)" + ram + R"(},"final":{"regs":{},"ram":[]}}])";
    SstCounts counts;
    std::string error;
    EXPECT_FALSE(RunX86SstFile8086(WriteGzip("sst_x86_short.json.gz", std::vector<uint8_t>(text.begin(), text.end())),
                                   counts, error));
    EXPECT_EQ(error.rfind("malformed test case", 0), 0u) << error;
  }
}

}  // namespace

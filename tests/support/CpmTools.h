#pragma once
// Korvet disks made, filled and read by cpmtools, with the disk definitions in
// tests/support/data/diskdefs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CpmHeader.h"
#include "tests/support/DiskTools.h"

namespace disktools {

inline uint32_t RoundToRecords(size_t n) { return uint32_t((n + 127) / 128 * 128); }

// CP/M keeps whole 128-byte records: the data read back is the file padded to a record.
inline void ExpectRecordsHold(const std::vector<uint8_t>& records, const std::vector<uint8_t>& file,
                              const std::string& what) {
  ASSERT_EQ(records.size(), RoundToRecords(file.size())) << what;
  EXPECT_TRUE(std::equal(file.begin(), file.end(), records.begin())) << what;
}

class CpmToolsDisk : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* tool : {"mkfs.cpm", "cpmcp", "cpmls", "cpmrm"})
      if (!HaveTool(tool)) GTEST_SKIP() << "tool not installed: " << tool;
    CopyDiskdefs(dir);
  }
  // A formatted image whose boot tracks start with our header.
  void Format(const std::string& Format, const cpmheader::HeaderSpec& h) {
    format = Format;
    WriteBytes(dir / "header.bin", cpmheader::HeaderBytes(h));
    WriteBytes(dir / "disk.img", std::vector<uint8_t>(cpmheader::DiskSize(h), 0xE5));
    const auto r = RunTool(dir, {"mkfs.cpm", "-f", format, "-b", "header.bin", "disk.img"});
    ASSERT_TRUE(r.ok) << r.output;
  }
  void Put(uint8_t User, const std::string& Name, const std::vector<uint8_t>& Data) {
    WriteBytes(dir / "in.bin", Data);
    const auto r = RunTool(dir, {"cpmcp", "-f", format, "disk.img", "in.bin", std::to_string(User) + ":" + Name});
    ASSERT_TRUE(r.ok) << r.output;
  }
  std::vector<uint8_t> Get(uint8_t User, const std::string& Name) {
    fs::remove(dir / "out.bin");
    const auto r = RunTool(dir, {"cpmcp", "-f", format, "disk.img", std::to_string(User) + ":" + Name, "out.bin"});
    EXPECT_TRUE(r.ok) << r.output;
    return ReadBytes(dir / "out.bin");
  }
  // "user:name" for every file cpmls lists (names in lower case, as cpmls prints them).
  std::set<std::string> ToolListing() {
    const auto r = RunTool(dir, {"cpmls", "-f", format, "disk.img"});
    EXPECT_TRUE(r.ok) << r.output;
    std::set<std::string> names;
    std::istringstream lines(r.output);
    std::string line, user;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line.back() == ':')
        user = line.substr(0, line.size() - 1);
      else
        names.insert(user + ":" + line);
    }
    return names;
  }
  std::vector<uint8_t> Image() { return ReadBytes(dir / "disk.img"); }
  std::string format;
};

}  // namespace disktools

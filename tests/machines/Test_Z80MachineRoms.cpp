// Real ROMs on the Spectrum 48K and the MSX 1, which load none themselves: a fresh machine's
// state is saved by qlm_headless, the ROM is written over the RAM row of the file, and the tool
// loads it and runs. The Spectrum's start-up text is read back from the frame cell by cell with
// the ROM's own character set; C-BIOS is followed as far as it gets. Skip without the ROMs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Assets.h"
#include "tests/support/PngRead.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kOutput = QUELMAR_TEST_OUTPUT_DIR;
const std::string kTool = QUELMAR_HEADLESS_TOOL;

// Where a Z80 machine's state file keeps things: the CPU kind, the Z80's 63-byte chunk (its
// PC 21 bytes into the payload), the machine kind, the RAM length and the RAM.
constexpr size_t kPcAt = 1 + 20 + 21, kRamLengthAt = 1 + 63 + 1, kRamAt = kRamLengthAt + 4;
constexpr uint32_t kRamLength = 0x10000 + 8;

class Z80MachineRoms : public testing::Test {
 protected:
  int Tool(const std::string& Arguments) {
    return std::system((kTool + " " + Arguments + " >'" + (scratch / "tool.log") + "' 2>&1").c_str());
  }
  // A fresh machine's state, the ROM images written over its RAM at their addresses.
  bool StateWithRoms(int Kind, const std::vector<std::pair<uint16_t, fs::path>>& Roms, const fs::path& State) {
    const std::string fresh = scratch / "fresh.sav";
    if (Tool("--machine " + std::to_string(Kind) + " --cpu 1 --frames 0 --save-state '" + fresh + "'") != 0) {
      ADD_FAILURE() << testsupport::ReadFileText(scratch / "tool.log");
      return false;
    }
    std::vector<uint8_t> file = testsupport::ReadFileBytes(fresh);
    if (file.size() < kRamAt + kRamLength) return false;
    EXPECT_EQ(file[0], 1) << "the Z80";
    EXPECT_EQ(file[64], Kind);
    EXPECT_EQ(Word32(file, kRamLengthAt), kRamLength);
    EXPECT_EQ(file[kPcAt] | file[kPcAt + 1] << 8, 0) << "no instruction has run";
    EXPECT_TRUE(std::all_of(file.begin() + kRamAt, file.begin() + kRamAt + kRamLength, [](uint8_t b) { return b == 0; }))
        << "a fresh machine's RAM";
    for (const auto& [address, rom] : Roms) {
      const std::vector<uint8_t> image = testsupport::ReadFileBytes(rom);
      std::copy(image.begin(), image.end(), file.begin() + kRamAt + address);
    }
    std::ofstream(State, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return true;
  }
  static uint32_t Word32(const std::vector<uint8_t>& F, size_t At) {
    return F[At] | F[At + 1] << 8 | F[At + 2] << 16 | uint32_t(F[At + 3]) << 24;
  }

  testsupport::ScratchDir scratch;
};

// The Spectrum's colours as the machine shows them, 0xRRGGBB; bit 0 blue, 1 red, 2 green.
uint32_t SpectrumRgb(int Index) {
  const uint32_t level = Index & 8 ? 0xFF : 0xBE;
  return (Index & 1 ? level : 0) | (Index & 2 ? level << 16 : 0) | (Index & 4 ? level << 8 : 0);
}

// Each character cell of the picture as the character whose glyph in the ROM's own set
// (CHARS + 256 is the glyph of the space) has its ink where the cell has; '?' for none.
std::vector<std::string> ReadCells(const testsupport::PngPicture& Frame, const std::vector<uint8_t>& Ram) {
  const uint16_t chars = uint16_t(Ram[0x5C36] | Ram[0x5C37] << 8);
  std::vector<std::string> lines;
  for (int row = 0; row < 24; ++row) {
    std::string line;
    for (int column = 0; column < 32; ++column) {
      const uint8_t attribute = Ram[0x5800 + row * 32 + column];
      const int bright = attribute & 0x40 ? 8 : 0;
      const int ink = attribute & 0x80 ? ((attribute >> 3) & 7) | bright : (attribute & 7) | bright;
      uint8_t cell[8];
      for (int l = 0; l < 8; ++l) {
        cell[l] = 0;
        for (int x = 0; x < 8; ++x)
          if (Frame.At(column * 8 + x, row * 8 + l) == SpectrumRgb(ink)) cell[l] |= 0x80 >> x;
      }
      std::string found = "?";
      for (int code = 32; code < 128 && found == "?"; ++code)
        if (std::equal(cell, cell + 8, Ram.begin() + uint16_t(chars + code * 8)))
          found = code == 0x7F ? "\u00A9" : std::string(1, char(code));  // the Spectrum's set has (c) at 7Fh
      line += found;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST_F(Z80MachineRoms, OpenSeBasicShowsItsStartUpText) {
  const fs::path rom = testsupport::AssetPath("firmware/spectrum/opense.rom");
  QUELMAR_REQUIRE_ASSET(rom);
  const std::string state = scratch / "opense.sav", after = scratch / "after.sav";
  const std::string png = (kOutput / "spectrum_opense.png").string();
  fs::create_directories(kOutput);
  ASSERT_TRUE(StateWithRoms(4, {{0x0000, rom}}, state));
  ASSERT_EQ(Tool("--machine 4 --cpu 1 --load-state '" + state + "' --frames 100 --png '" + png + "' --save-state '" +
                 after + "'"),
            0)
      << testsupport::ReadFileText(scratch / "tool.log");
  testsupport::PngPicture frame;
  ASSERT_TRUE(testsupport::ReadPng(png, frame));
  ASSERT_EQ(frame.Width, 256);
  ASSERT_EQ(frame.Height, 192);
  const std::vector<uint8_t> file = testsupport::ReadFileBytes(after);
  ASSERT_GE(file.size(), kRamAt + kRamLength);
  const std::vector<uint8_t> ram(file.begin() + kRamAt, file.begin() + kRamAt + 0x10000);
  const std::vector<std::string> lines = ReadCells(frame, ram);
  for (int row = 0; row < 23; ++row) EXPECT_EQ(lines[row], "") << "row " << row;
  EXPECT_EQ(lines[23], " \u00A9 1981 Nine Tiles Networks Ltd");
}

// C-BIOS looks for the RAM of each page from FF00h downwards, page by page, writing 0Fh and
// F0h and reading them back, until a page does not take them; here every page does, ROM
// included, so it goes round the 64 KB for ever and the video chip's display stays off.
TEST_F(Z80MachineRoms, CBiosGoesRoundItsRamSearch) {
  const fs::path main = testsupport::AssetPath("firmware/msx/cbios_main_msx1.rom");
  const fs::path logo = testsupport::AssetPath("firmware/msx/cbios_logo_msx1.rom");
  QUELMAR_REQUIRE_ASSET(main);
  QUELMAR_REQUIRE_ASSET(logo);
  const std::string state = scratch / "cbios.sav", after = scratch / "after.sav";
  const std::string png = (kOutput / "msx_cbios.png").string();
  fs::create_directories(kOutput);
  ASSERT_TRUE(StateWithRoms(3, {{0x0000, main}, {0x8000, logo}}, state));
  ASSERT_EQ(Tool("--machine 3 --cpu 1 --load-state '" + state + "' --frames 100 --png '" + png + "' --save-state '" +
                 after + "'"),
            0)
      << testsupport::ReadFileText(scratch / "tool.log");
  const std::vector<uint8_t> file = testsupport::ReadFileBytes(after);
  ASSERT_GE(file.size(), kRamAt + kRamLength);
  const uint16_t pc = uint16_t(file[kPcAt] | file[kPcAt + 1] << 8);
  EXPECT_GE(pc, 0x0D3E);
  EXPECT_LE(pc, 0x0D4E) << "the RAM search loop";
  EXPECT_EQ(file[kRamAt + 0x0000], 0xF0) << "the search wrote over the ROM's first byte";
  EXPECT_EQ(file[kRamAt + 0x0001], 0xC3) << "and left the rest of the page";
  testsupport::PngPicture frame;
  ASSERT_TRUE(testsupport::ReadPng(png, frame));
  for (uint32_t p : frame.Pixels) ASSERT_EQ(p, 0x000000u) << "the display is never turned on";
}

}  // namespace

// The TMS9918 video chip: the port protocol and the table addressing of the TMS9918A data
// manual, and golden frames of the three screen modes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/VID_TMS9918.h"
#include "lumo/LumoBitmap.h"
#include "tests/devices/TMS9918Fixtures.h"
#include "tests/support/FourBitPixels.h"
#include "tests/support/PngRead.h"
#include "tools/PngFile.h"

namespace {

using namespace tms9918fixtures;
using testsupport::PixelIndex;

// Both paths come from build-time macros. Frames made by a run go to kOutput, while kGolden is
// just read, so a run does not replace the pictures it is compared with.
const std::filesystem::path kOutput = QUELMAR_TEST_OUTPUT_DIR;
const std::filesystem::path kGolden = QUELMAR_TMS9918_GOLDEN;

// The chip, whose video memory alone is 16 KB, lives on the heap. The reset is more than zeroing:
// it also sets R1 to 80h and loads the palette, and tests that render depend on both.
std::unique_ptr<tVID_TMS9918> FreshChip() {
  auto chip = std::make_unique<tVID_TMS9918>();
  TMS9918Reset(*chip);
  return chip;
}

// Sends the value first and then 80h plus the register number, so R7 = 0Fh goes out as 0Fh, 87h.
// The latch must be clear on entry, or the value would be taken as a second byte; the pair leaves
// it clear again.
void SetRegister(tVID_TMS9918& chip, uint8_t r, uint8_t value) {
  TMS9918WriteControl(chip, value);
  TMS9918WriteControl(chip, static_cast<uint8_t>(0x80 | r));
}

// Sends the low byte, then the high byte with bit 6 set for a write set-up: 1B00h goes out as 00h,
// 5Bh. The address must be below 4000h, since one of 8000h or more would set bit 7 and turn the
// pair into a register write.
void SetAddress(tVID_TMS9918& chip, uint16_t address) {
  TMS9918WriteControl(chip, static_cast<uint8_t>(address));
  TMS9918WriteControl(chip, static_cast<uint8_t>(address >> 8 | 0x40));
}

// The PNG holds colours, not palette indices, so two entries with the same colour cannot be told
// apart in it.
bool WriteFramePng(const std::filesystem::path& path, tLumoGDI4Bitmap& b) {
  return pngfile::WritePng(path, b.Width, b.Height,
                           [&](int32_t x, int32_t y) { return b.ColorTable[PixelIndex(b, x, y)]; });
}

// ---- ports ----

TEST(TMS9918, ResetLeavesTheDisplayOffAndEverythingElseZero) {
  tVID_TMS9918 chip;
  // The A5h fill makes a field that the reset fails to set show up as a wrong value; memory that
  // happened to be zero would hide it.
  std::memset(&chip, 0xA5, sizeof chip);
  TMS9918Reset(chip);
  // R1 = 80h has bit 6, the display enable, clear.
  const uint8_t registers[8] = {0x00, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(chip.Registers, registers, 8));
  EXPECT_EQ(chip.Status, 0);
  EXPECT_EQ(chip.Address, 0);
  EXPECT_EQ(chip.ControlLatch, 0);
  EXPECT_EQ(chip.LatchedByte, 0);
  // ASSERT stops at the first bad byte, where EXPECT could report up to 16384 of them.
  for (uint8_t v : chip.VRAM) ASSERT_EQ(v, 0);
  EXPECT_EQ(chip.Palette[0], 0x010203u) << "transparent shows as near black";
  EXPECT_EQ(chip.Palette[4], 0x5455EDu);
  EXPECT_EQ(chip.Palette[15], 0xFFFFFFu);
}

// Each step is a port access: W/C writes the data or control port, R/S reads the data or
// status port and expects the value.
struct PortStep {
  char Op;
  uint8_t Value;
};

// One port script: Steps run in order on a chip of its own, then Check looks at the state they
// leave.
struct PortCase {
  const char* Name;
  std::vector<PortStep> Steps;
  std::function<void(const tVID_TMS9918&)> Check;
};

TEST(TMS9918, ControlLatchRegisterWritesAndAddressSetUp) {
  const PortCase cases[] = {
      {"address 0000h, then a data write stores there and steps on",
       {{'C', 0x00}, {'C', 0x40}, {'W', 0x5A}},
       [](const tVID_TMS9918& c) {
         // The 40h of the set-up adds nothing to the address, because bit 6 is just the write
         // flag. The store lands at 0 and moves the address to 1.
         EXPECT_EQ(c.VRAM[0], 0x5A);
         EXPECT_EQ(c.Address, 1);
       }},
      {"read set-up (bit 6 clear) sets the address the same way",
       {{'C', 0x34}, {'C', 0x12}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Address, 0x1234); }},
      {"address bits above 3Fh of the second byte are dropped",
       {{'C', 0xFF}, {'C', 0x7F}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Address, 0x3FFF); }},
      {"0Fh, 87h sets R7",
       {{'C', 0x0F}, {'C', 0x87}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Registers[7], 0x0F); }},
      {"0Fh, 8Fh sets R7 too: bits 3-6 are ignored",
       {{'C', 0x0F}, {'C', 0x8F}},
       [](const tVID_TMS9918& c) {
         // 8Fh and 87h have the same low three bits, 7, and those choose the register.
         EXPECT_EQ(c.Registers[7], 0x0F);
         EXPECT_EQ(c.Address, 0) << "a register write leaves the address";
       }},
      {"F0h, F9h sets R1 (bits 3-6 of the second byte ignored)",
       {{'C', 0xF0}, {'C', 0xF9}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Registers[1], 0xF0); }},
      {"the latch toggles: two pairs in a row",
       {{'C', 0x22}, {'C', 0x82}, {'C', 0x10}, {'C', 0x05}},
       [](const tVID_TMS9918& c) {
         // 82h has bit 7 set and stores 22h in R2. 05h has it clear, so with the held 10h it forms
         // the address 05h x 100h + 10h = 0510h.
         EXPECT_EQ(c.Registers[2], 0x22);
         EXPECT_EQ(c.Address, 0x0510);
         EXPECT_EQ(c.ControlLatch, 0);
       }},
      {"a single control byte then a data write: the latch is cleared",
       {{'C', 0x12}, {'W', 0x77}, {'C', 0x34}, {'C', 0x00}},
       [](const tVID_TMS9918& c) {
         // The write goes to address 0 because 12h was merely held. Had the latch stayed set, 34h
         // would have completed the pair as address 3412h and 00h would be left waiting.
         EXPECT_EQ(c.VRAM[0], 0x77) << "the held byte set no address";
         EXPECT_EQ(c.Address, 0x0034) << "34h was taken as a first byte";
       }},
      {"a single control byte then a data read: the latch is cleared",
       {{'C', 0x12}, {'R', 0x00}, {'C', 0x34}, {'C', 0x00}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Address, 0x0034); }},
      {"a status read reads 00h and keeps the latch",
       {{'C', 0x05}, {'S', 0x00}, {'C', 0x40}},
       [](const tVID_TMS9918& c) {
         // Address 0005h shows that 40h was taken as the second byte after the status read. Had
         // the read cleared the latch, 40h would now be held as a first byte and the address would
         // still be 0.
         EXPECT_EQ(c.Address, 0x0005);
         EXPECT_EQ(c.ControlLatch, 0);
       }},
      {"a data write at 3FFFh wraps the address to 0000h",
       {{'C', 0xFF}, {'C', 0x7F}, {'W', 0xAB}, {'W', 0xCD}},
       [](const tVID_TMS9918& c) {
         // The set-up FFh, 7Fh gives 3FFFh. ABh goes there, the address wraps to 0 for CDh, and
         // one more step leaves 1.
         EXPECT_EQ(c.VRAM[0x3FFF], 0xAB);
         EXPECT_EQ(c.VRAM[0x0000], 0xCD);
         EXPECT_EQ(c.Address, 1);
       }},
      {"reads auto-increment and wrap at 3FFFh",
       {{'C', 0xFE}, {'C', 0x7F}, {'W', 0x11}, {'W', 0x22}, {'W', 0x33},
        {'C', 0xFE}, {'C', 0x3F}, {'R', 0x11}, {'R', 0x22}, {'R', 0x33}},
       [](const tVID_TMS9918& c) { EXPECT_EQ(c.Address, 1); }},
  };
  for (const PortCase& pc : cases) {
    SCOPED_TRACE(pc.Name);
    // Cases must not share a chip: several count on address 0, a clear latch and zeroed video
    // memory at their first step.
    auto chip = FreshChip();
    for (size_t i = 0; i < pc.Steps.size(); ++i) {
      const PortStep& s = pc.Steps[i];
      switch (s.Op) {
        case 'C': TMS9918WriteControl(*chip, s.Value); break;
        case 'W': TMS9918WriteData(*chip, s.Value); break;
        // The read itself steps the address and clears the latch, so it is part of the script as
        // well as a check.
        case 'R': EXPECT_EQ(TMS9918ReadData(*chip), s.Value) << "step " << i; break;
        case 'S': EXPECT_EQ(TMS9918ReadStatus(*chip), s.Value) << "step " << i; break;
      }
    }
    pc.Check(*chip);
  }
}

TEST(TMS9918, StatusAlwaysReadsZero) {
  auto chip = FreshChip();
  SetRegister(*chip, 1, 0xE0);  // display and frame interrupt on: no flag is ever set
  SetAddress(*chip, 0x1B00);
  TMS9918WriteData(*chip, 0x10);  // a sprite on screen
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TMS9918ReadStatus(*chip), 0);
}

// ---- the picture ----

class TMS9918Frame : public testing::Test {
 protected:
  void SetUp() override { chip = FreshChip(); }
  // Stores straight into video memory, leaving the address and the latch alone. There is no wrap
  // here as there is at the data port, so the address must be below 4000h.
  void Poke(uint16_t address, uint8_t value) { chip->VRAM[address] = value; }
  // Draws into the one bitmap of the fixture, so a new frame replaces the last. A failed ASSERT
  // leaves just this helper; the calling test goes on.
  void Render() {
    RenderFrame(*chip, &bitmap);
    ASSERT_EQ(bitmap.Width, 256);
    ASSERT_EQ(bitmap.Height, 192);
  }
  uint8_t At(int32_t x, int32_t y) { return PixelIndex(bitmap, x, y); }
  // The eight pixels of picture row y from x on, as one hexadecimal digit each.
  std::string Eight(int32_t x, int32_t y) {
    // The leftmost pixel comes first, so the digits line up with a pattern byte read from bit 7
    // down. The caller keeps x at 248 or less.
    std::string s;
    for (int i = 0; i < 8; ++i) s += "0123456789ABCDEF"[At(x + i, y)];
    return s;
  }
  bool AllPixels(uint8_t index) {
    for (int32_t y = 0; y < 192; ++y)
      for (int32_t x = 0; x < 256; ++x)
        if (At(x, y) != index) return false;
    return true;
  }

  std::unique_ptr<tVID_TMS9918> chip;
  tLumoGDI4Bitmap bitmap;
};

// There is no expectation to check: the test passes if the call returns.
TEST_F(TMS9918Frame, NoBitmapDrawsNothing) { RenderFrame(*chip, nullptr); }

TEST_F(TMS9918Frame, DisplayOffShowsOnlyTheFillColour) {
  struct Case {
    const char* name;
    // fill is the palette index expected over the whole frame: the low four bits of R7, with 0
    // replaced by 1. F7h gives 7, and 00h gives 1.
    uint8_t r1, r7, fill;
  };
  const Case cases[] = {
      {"after reset: black (entry 1), not the transparent entry", 0x80, 0x00, 1},
      {"backdrop 7 fills", 0x80, 0xF7, 7},
      {"display enable clear in Graphics II", 0x00, 0x0C, 12},
      {"multicolour (M2) draws nothing", 0xC8, 0x05, 5},
      {"M1 and M2 together draw nothing", 0xD8, 0x03, 3},
  };
  // With FFh as name, pattern and colour, a cell drawn by mistake would show entry 15, which is no
  // case's fill.
  for (int i = 0; i < 0x4000; ++i) Poke(static_cast<uint16_t>(i), 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRegister(*chip, 1, c.r1);
    SetRegister(*chip, 7, c.r7);
    Render();
    EXPECT_TRUE(AllPixels(c.fill));
  }
}

TEST_F(TMS9918Frame, TheBitmapTakesThePaletteOfTheChip) {
  // The palette is changed before each of the two renders, so a bitmap that took the colours just
  // once would fail the second check.
  chip->Palette[9] = TMS9918Color(1, 2, 3);
  Render();
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(bitmap.GetPaletteColor(i), chip->Palette[i]) << int(i);
  chip->Palette[9] = TMS9918Color(0xFF, 0x79, 0x78);
  Render();
  EXPECT_EQ(bitmap.GetPaletteColor(9), 0xFF7978u);
}

// Graphics I: the name table at R2 x 400h, patterns at R4 x 800h, colours at R3 x 40h, each
// register's unused bits set to show they are ignored.
TEST_F(TMS9918Frame, GraphicsITableBases) {
  struct Case {
    const char* name;
    uint8_t r2, r3, r4;
    uint16_t names, colours, patterns;
  };
  const Case cases[] = {
      {"all at 0000h (names over patterns)", 0x00, 0x00, 0x00, 0x0000, 0x0000, 0x0000},
      {"the MSX screen 1 layout", 0x06, 0x80, 0x00, 0x1800, 0x2000, 0x0000},
      {"the highest bases", 0x0F, 0xFF, 0x07, 0x3C00, 0x3FC0, 0x3800},
      {"R2 bits 4-7 and R4 bits 3-7 ignored", 0xF6, 0x80, 0xF9, 0x1800, 0x2000, 0x0800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new chip drops the bytes poked for the previous layout, which could otherwise show through
    // in this one.
    chip = FreshChip();
    SetRegister(*chip, 1, 0xC0);
    SetRegister(*chip, 2, c.r2);
    SetRegister(*chip, 3, c.r3);
    SetRegister(*chip, 4, c.r4);
    // Backdrop 14 appears in neither expected row, so a pixel wrongly given the backdrop is seen.
    SetRegister(*chip, 7, 0x0E);
    // Row 5, column 9 shows name 0x4A (colour group 9) with the pattern row 3 = 81h.
    Poke(c.names + 5 * 32 + 9, 0x4A);
    // With all the bases at 0000h the three pokes fall at 00A9h, 0253h and 0009h, so they share
    // one region without overwriting each other.
    Poke(c.patterns + 0x4A * 8 + 3, 0x81);
    // One colour byte serves eight names: 4Ah >> 3 = 9 covers 48h-4Fh. 4Fh means foreground 4 on
    // background 15.
    Poke(c.colours + (0x4A >> 3), 0x4F);
    Render();
    EXPECT_EQ(Eight(9 * 8, 5 * 8 + 3), "4FFFFFF4") << "the leftmost and rightmost pixels dark blue";
    EXPECT_EQ(Eight(9 * 8, 5 * 8 + 2), "FFFFFFFF");
  }
}

// Colour 0 in either half of the colour byte gives way to the low half of R7. With pattern 81h,
// colour 0Bh and backdrop 3, the two set bits show 3 and the six clear ones Bh. Unlike the fill of
// a blank display, a backdrop of 0 stays 0 here.
TEST_F(TMS9918Frame, GraphicsIColourZeroShowsTheBackdrop) {
  struct Case {
    const char* name;
    uint8_t colour, r7;
    const char* row;
  };
  const Case cases[] = {
      {"colour 00h: every pixel the backdrop", 0x00, 0x07, "77777777"},
      {"backdrop 0 stays the transparent entry", 0x00, 0xF0, "00000000"},
      {"foreground 0", 0x0B, 0x03, "3BBBBBB3"},
      {"background 0", 0xD0, 0x03, "D333333D"},
  };
  SetRegister(*chip, 1, 0xC0);
  SetRegister(*chip, 2, 0x06);  // names at 1800h, all name 0
  SetRegister(*chip, 3, 0x80);  // colours at 2000h
  Poke(0x0000, 0x81);           // pattern 0, row 0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Poke(0x2000, c.colour);
    SetRegister(*chip, 7, c.r7);
    Render();
    EXPECT_EQ(Eight(0, 0), c.row);
  }
}

TEST_F(TMS9918Frame, TextModeCellsAndBorders) {
  // D0h is display enable (40h) and M1 (10h), the Text mode bit, besides bit 7.
  SetRegister(*chip, 1, 0xD0);
  SetRegister(*chip, 2, 0x02);  // names at 0800h
  SetRegister(*chip, 4, 0x02);  // patterns at 1000h
  // The high half is the text colour, 15, and the low half the background and border, 4.
  SetRegister(*chip, 7, 0xF4);
  Poke(0x0800 + 2 * 40 + 0, 0x41);
  Poke(0x0800 + 2 * 40 + 39, 0x41);
  Poke(0x1000 + 0x41 * 8 + 1, 0xFF);  // bits 1-0 set too
  // A8h is 10101000: its top six bits give F4F4F4, and the last two digits expected come from the
  // empty neighbouring cell.
  Poke(0x1000 + 0x41 * 8 + 2, 0xA8);
  Render();
  const int32_t y = 2 * 8 + 1;
  EXPECT_EQ(Eight(0, y), "44444444") << "the left border";
  EXPECT_EQ(Eight(8, y), "FFFFFF44") << "six pixels, then the next cell";
  EXPECT_EQ(Eight(8, y + 1), "F4F4F444");
  // The 40 cells of six pixels fill x = 8 to 247. The last starts at 8 + 39 x 6 = 242, so reading
  // from 240 takes two pixels of the cell before it.
  EXPECT_EQ(Eight(8 + 39 * 6 - 2, y), "44FFFFFF") << "the last cell ends at x = 247";
  EXPECT_EQ(Eight(248, y), "44444444") << "the right border";
}

TEST_F(TMS9918Frame, TextModeShowsTextColourZeroAndFillsBackdropZeroWithBlack) {
  SetRegister(*chip, 1, 0xD0);
  SetRegister(*chip, 2, 0x02);
  SetRegister(*chip, 7, 0x00);
  Poke(0x0800, 0x01);
  // R4 is still 0 from the reset, so patterns start at 0000h and pattern 1 at 0008h. Of F0h the
  // cell shows 111100, four text pixels and two background; the last two digits expected belong to
  // the next cell.
  Poke(0x0008, 0xF0);  // pattern 1, row 0
  Render();
  EXPECT_EQ(Eight(8, 0), "00001111") << "text colour 0 drawn as entry 0, background the fill";
  EXPECT_EQ(Eight(0, 0), "11111111");
}

// Graphics II: the name plus 256 x the screen third, masked by R4 for patterns and by R3 for
// colours; pattern base from R4 bit 2, colour base from R3 bit 7.
TEST_F(TMS9918Frame, GraphicsIIThirdsAndMasks) {
  struct Case {
    const char* name;
    uint8_t r3, r4;
    uint16_t patternBase, colourBase;
    // The masks expected from the registers: (R4 & 3) x 100h + FFh for patterns and (R3 & 7Fh) x 8
    // + 7 for colours. R3 = 9Fh gives 1Fh x 8 + 7 = FFh.
    unsigned patternMask, colourMask;
  };
  const Case cases[] = {
      {"full tables at 0000h and 2000h", 0xFF, 0x03, 0x0000, 0x2000, 0x3FF, 0x3FF},
      {"full tables at 2000h and 0000h", 0x7F, 0x07, 0x2000, 0x0000, 0x3FF, 0x3FF},
      {"R4 = 00h: one pattern third for the whole screen", 0xFF, 0x00, 0x0000, 0x2000, 0x0FF, 0x3FF},
      {"R4 = 01h: the middle third has its own patterns", 0xFF, 0x01, 0x0000, 0x2000, 0x1FF, 0x3FF},
      {"R4 = 02h: the bottom third has its own patterns", 0xFF, 0x02, 0x0000, 0x2000, 0x2FF, 0x3FF},
      {"R3 = 80h: eight colour entries for everything", 0x80, 0x03, 0x0000, 0x2000, 0x3FF, 0x007},
      {"R3 = 9Fh: one colour third", 0x9F, 0x03, 0x0000, 0x2000, 0x3FF, 0x0FF},
      {"R3 = BFh: the middle third has its own colours", 0xBF, 0x03, 0x0000, 0x2000, 0x3FF, 0x1FF},
  };
  const uint8_t name = 0xC5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int third = 0; third < 3; ++third) {
      SCOPED_TRACE(third);
      // Where the thirds share a table, their pokes would hit the same bytes. A new chip for each
      // third means that the pixels seen come from this third's own addresses.
      chip = FreshChip();
      SetRegister(*chip, 0, 0x02);
      SetRegister(*chip, 1, 0xC0);
      SetRegister(*chip, 2, 0x06);
      SetRegister(*chip, 3, c.r3);
      SetRegister(*chip, 4, c.r4);
      SetRegister(*chip, 7, 0x01);
      const int row = third * 8 + 4, column = 17;
      // n is C5h, 1C5h or 2C5h. Under mask 1FFh the bottom third's 2C5h becomes C5h, the top
      // third's entry, while the middle keeps 1C5h. The highest byte poked in a table at 0000h is
      // 2C5h x 8 + 6 = 162Eh, below the names at 1800h.
      const unsigned n = name + 256u * third;
      Poke(static_cast<uint16_t>(0x1800 + row * 32 + column), name);
      Poke(static_cast<uint16_t>(c.patternBase + (n & c.patternMask) * 8 + 6), 0xC3);
      Poke(static_cast<uint16_t>(c.colourBase + (n & c.colourMask) * 8 + 6), 0x9A);
      Render();
      // C3h is 11000011 and the colour 9Ah, so set bits show 9 and clear bits Ah.
      EXPECT_EQ(Eight(column * 8, row * 8 + 6), "99AAAA99");
      EXPECT_EQ(Eight(column * 8, row * 8 + 5), "11111111") << "other rows of the cell: colour 00h";
    }
  }
}

TEST_F(TMS9918Frame, SpritesAndTheirRegistersChangeNothing) {
  const VdpSetup s = GraphicsI();
  Apply(*chip, s);
  Render();
  tLumoGDI4Bitmap plain;
  plain.SetSize(256, 192, false, 0);
  // The pixels are copied out because the next Render draws over the same bitmap. The byte count
  // comes from bitmap, so plain must have the same size and stride.
  std::memcpy(plain.Pixels, bitmap.Pixels, static_cast<size_t>(bitmap.Height) * bitmap.Stride);
  // A visible sprite in the attribute table, a solid pattern, other table bases.
  const uint8_t sprite[] = {0x20, 0x40, 0x00, 0x0F, 0xD0};
  for (int i = 0; i < 5; ++i) Poke(static_cast<uint16_t>(0x1B00 + i), sprite[i]);
  for (int i = 0; i < 8; ++i) Poke(static_cast<uint16_t>(0x3800 + i), 0xFF);
  SetRegister(*chip, 1, 0xE3);  // interrupt enable, 16 x 16 sprites, magnified
  // 36h x 80h = 1B00h and 07h x 800h = 3800h, the two places poked above, so the chip's registers
  // really point at this sprite.
  SetRegister(*chip, 5, 0x36);
  SetRegister(*chip, 6, 0x07);
  Render();
  SetRegister(*chip, 5, 0x00);
  SetRegister(*chip, 6, 0x00);
  Render();
  EXPECT_EQ(0, std::memcmp(plain.Pixels, bitmap.Pixels, static_cast<size_t>(bitmap.Height) * bitmap.Stride));
}

// ---- golden frames ----

TEST(TMS9918Golden, ThreeModesFromVramFixtures) {
  for (const VdpSetup& s : AllSetups()) {
    SCOPED_TRACE(s.Name);
    auto chip = FreshChip();
    Apply(*chip, s);
    tLumoGDI4Bitmap frame;
    RenderFrame(*chip, &frame);
    // The frame is saved before the golden one is read, so there is a picture to look at even when
    // the comparison fails.
    const std::filesystem::path out = kOutput / ("tms9918_" + s.Name + ".png");
    ASSERT_TRUE(WriteFramePng(out, frame));
    testsupport::PngPicture golden;
    if (!testsupport::ReadPng(kGolden / ("tms9918_" + s.Name + ".png"), golden)) {
      ADD_FAILURE() << "no golden frame; the frame made now is " << out;
      // A missing golden frame fails the test but does not end it, so the frames of the remaining
      // set-ups are still made.
      continue;
    }
    ASSERT_EQ(golden.Width, 256);
    ASSERT_EQ(golden.Height, 192);
    // Differences are counted and reported once per set-up, as a shifted picture could differ in
    // thousands of its 49152 pixels.
    int differing = 0;
    // The mask drops the top byte of the colour table entry, so red, green and blue alone are
    // compared.
    for (int32_t y = 0; y < 192; ++y)
      for (int32_t x = 0; x < 256; ++x)
        if (golden.At(x, y) != (frame.ColorTable[PixelIndex(frame, x, y)] & 0xFFFFFF)) ++differing;
    EXPECT_EQ(differing, 0) << "compare " << out << " with the golden frame";
  }
}

}  // namespace

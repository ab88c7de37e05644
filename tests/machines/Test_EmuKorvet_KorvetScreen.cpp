// The Korvet's screen: GZU planes through the colour register, the text layer, the palette.

#include <gtest/gtest.h>

#include "lumo/LumoCommon.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"
#include "tests/machines/FakeHost.h"
#include "tests/support/ScratchDir.h"

namespace {

// Map 8: ROM, keyboard, system registers at 3A00h, devices at 3B00h, text at 3C00h, GZU at C000h.
constexpr uint16_t kSysRegs = 0x3A00, kDevices = 0x3B00, kText = 0x3C00, kGZU = 0xC000;

// Tests write through the bus in map 8 and check the pixel pages, where bits 0 to 2 of a pixel are
// its GZU planes and bit 3 is the text layer. Text reaches the pages when RenderScreen runs, while
// GZU writes land at once.
class KorvetScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRomsFolder(roms.path());
    m().SelectMemoryMap(8 << 2);
    // A glyph whose rows are their own number, and a second set that differs.
    for (int r = 0; r < 16; ++r) {
      // Row 0 is 81h, row 5 is A9h and row 15 is F9h. Both outer pixels are set in each row, so a
      // glyph drawn one pixel off shows at the cell's edges.
      m().Charset[0x41 * 16 + r] = uint8_t(0x81 | r << 3);
      // The second set starts after 256 glyphs of 16 rows. F0h has its rightmost pixel clear where
      // the first set has it on, which tells the two apart.
      m().Charset[4096 + 0x41 * 16 + r] = 0xF0;
    }
  }
  tMemory_Korvet64Kb& m() { return *computer.Machine; }
  void Write(uint16_t a, uint8_t v) { m().WriteByte(a, v); }
  uint8_t Read(uint16_t a) { return m().ReadByte(a); }
  // The 4-bit pixel x of row y of a page.
  uint8_t Pixel(int Page, int X, int Y) {
    // Two pixels share a byte, the even one in the high nibble.
    const uint8_t b = m().PageRows[Page][Y][X / 2];
    return (X & 1) ? b & 0x0F : b >> 4;
  }
  // V must be 0 to 15; the neighbour in the other nibble is kept.
  void SetPixel(int Page, int X, int Y, uint8_t V) {
    uint8_t& b = m().PageRows[Page][Y][X / 2];
    b = (X & 1) ? uint8_t((b & 0xF0) | V) : uint8_t((b & 0x0F) | V << 4);
  }
  // Renders first, so pending changes are in the frame. The bitmap's rows are stored bottom up, so
  // screen row 0 is the last one.
  uint32_t FramePixel(int X, int Y) {
    m().RenderScreen();
    const tLumoGDI32Bitmap* f = m().FrameBitmap.get();
    return reinterpret_cast<const uint32_t*>(f->Rows[f->Height - 1 - Y])[X];
  }

  testsupport::ScratchDir roms;
  FakeHost host;
  tComputer_I8080_Korvet computer{host};
};

// With bit 7 of the register clear, bit 0 chooses set or clear and bits 1 to 3 are c, the planes
// to leave alone: 0Dh has c = 6 and sets plane 0. With bit 7 set, c is the new colour: 8Ah has c =
// 5 and turns Eh into Dh, keeping the text bit. Bits that are 0 in the written byte leave their
// pixels as they are.
TEST_F(KorvetScreenTest, ColorRegisterModesOfAGzuWrite) {
  struct Case {
    const char* name;
    uint8_t reg, before, write;
    uint8_t after[8];  // the eight pixels of the byte, left first
  };
  const Case cases[] = {
      {"set all planes", 0x01, 0x8, 0xFF, {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}},
      {"clear all planes", 0x00, 0xF, 0xFF, {0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8}},
      {"set with c = 7 changes nothing", 0x0F, 0x2, 0xFF, {0x2, 0x2, 0x2, 0x2, 0x2, 0x2, 0x2, 0x2}},
      {"clear with c = 7 changes nothing", 0x0E, 0x5, 0xFF, {0x5, 0x5, 0x5, 0x5, 0x5, 0x5, 0x5, 0x5}},
      {"set plane 0 where c lacks it", 0x0D, 0x0, 0xA5, {0x1, 0x0, 0x1, 0x0, 0x0, 0x1, 0x0, 0x1}},
      {"clear plane 2 only", 0x06, 0x7, 0x0F, {0x7, 0x7, 0x7, 0x7, 0x3, 0x3, 0x3, 0x3}},
      {"replace, leftmost pixel, text bit kept", 0x8A, 0xE, 0x80, {0xD, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE}},
      {"replace, rightmost pixel", 0x86, 0x1, 0x01, {0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x1, 0x3}},
      {"replace, both pixels of two bytes", 0x8A, 0xE, 0xC3, {0xD, 0xD, 0xE, 0xE, 0xE, 0xE, 0xD, 0xD}},
      {"set, both pixels of a byte and one of another", 0x05, 0x8, 0x34, {0x8, 0x8, 0xD, 0xD, 0x8, 0xD, 0x8, 0x8}},
      {"clear, the left pixel of each byte", 0x0A, 0xF, 0xAA, {0xD, 0xF, 0xD, 0xF, 0xD, 0xF, 0xD, 0xF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int x = 0; x < 8; ++x) SetPixel(0, 80 + x, 3, c.before);
    Write(kSysRegs + 191, c.reg);
    EXPECT_EQ(Read(kSysRegs + 191), c.reg);
    // 64 bytes make a row of 512 pixels, so byte 10 of the row starts at pixel 80.
    Write(uint16_t(kGZU + 3 * 64 + 10), c.write);  // row 3, pixels 80-87
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(0, 80 + x, 3), c.after[x]) << "pixel " << x;
  }
}

TEST_F(KorvetScreenTest, GzuReadComparesWithTheReferenceColour) {
  const uint8_t planes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Pixel x has colour x, with the text bit set throughout to show that the comparison ignores it.
  for (int x = 0; x < 8; ++x) SetPixel(0, x, 0, uint8_t(planes[x] | 8));
  struct Case {
    uint8_t reg, expected;
  };
  // The reference is in bits 4 to 6. Outside replace mode a pixel reads 1 when it shares a plane
  // with the reference; in replace mode, when it differs from it. D0h has reference 5, so pixel 5
  // alone reads 0, giving FBh.
  const Case cases[] = {
      {0x00, 0x00},  // reference 0: nothing matches
      {0x10, 0x55},  // pixels with plane 0: 1, 3, 5, 7
      {0x40, 0x0F},  // plane 2: pixels 4-7
      {0x70, 0x7F},  // any plane: all but pixel 0
      {0x80, 0x7F},  // replace mode, reference 0: pixels that differ from 0
      {0xD0, 0xFB},  // replace mode, reference 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reg));
    Write(kSysRegs + 191, c.reg);
    EXPECT_EQ(Read(kGZU), c.expected);
  }
}

TEST_F(KorvetScreenTest, GzuWindowReachesTheCpuPageFromDisplayControl) {
  Write(kSysRegs + 191, 0x01);
  // Bits 6 and 7 pick the page the processor writes, bits 0 and 1 the page shown.
  Write(kDevices + 58, 0x80);  // CPU page 2, shown page 0
  Write(kGZU, 0x80);
  EXPECT_EQ(Pixel(2, 0, 0), 7);
  EXPECT_EQ(Pixel(0, 0, 0), 0);
  m().OnePageMode = 1;
  Write(kDevices + 58, 0xC3);  // one-page mode: page 0 whatever the bits say
  Write(kGZU + 1, 0x80);
  EXPECT_EQ(Pixel(0, 8, 0), 7);
  EXPECT_EQ(Pixel(3, 8, 0), 0);
}

TEST_F(KorvetScreenTest, TextLayerIn64Columns) {
  Write(uint16_t(kText + 65), 0x41);  // band 1, column 1
  m().RenderScreen();
  for (int r = 0; r < 16; ++r) {
    const uint8_t row = uint8_t(0x81 | r << 3);
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel(0, 8 + x, 16 + r) & 8, (row & (0x80 >> x)) ? 8 : 0) << "row " << r << " pixel " << x;
  }
  // Pixels 7 and 16 lie just outside the cell, whose own outer pixels are both set.
  EXPECT_EQ(Pixel(0, 7, 16), 0);
  EXPECT_EQ(Pixel(0, 16, 16), 0);
  EXPECT_EQ(Pixel(1, 8, 16), 0) << "only the shown page is drawn";
}

TEST_F(KorvetScreenTest, TextLayerIn32ColumnsDrawsEvenCellsTwiceAsWide) {
  Write(kDevices + 58, 0x08);
  Write(uint16_t(kText + 2), 0x41);  // cell 2: pixels 16-31
  Write(uint16_t(kText + 3), 0x41);  // odd: not drawn
  m().RenderScreen();
  const uint8_t row0 = 0x81;
  // Each glyph pixel covers two screen pixels: 81h lights 16, 17, 30 and 31.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(0, 16 + x, 0) & 8, (row0 & (0x80 >> (x / 2))) ? 8 : 0) << x;
  for (int x = 32; x < 48; ++x) EXPECT_EQ(Pixel(0, x, 0) & 8, 0) << x;
}

TEST_F(KorvetScreenTest, ColumnModeChangeRedrawsAndCharsetChangeAloneDoesNot) {
  Write(kText, 0x41);
  m().RenderScreen();
  EXPECT_EQ(Pixel(0, 0, 0) & 8, 8);
  // Bit 2 selects the second character set. Pixel 7 is on in the first set's 81h and off in the
  // second's F0h, so it shows which one was drawn.
  Write(kDevices + 58, 0x04);  // second set, no redraw
  m().RenderScreen();
  EXPECT_EQ(Pixel(0, 7, 0) & 8, 8) << "still drawn from the first set";
  Write(kDevices + 58, 0x0C);  // 32 columns as well: every band redrawn
  m().RenderScreen();
  // F0h at double width fills pixels 0 to 7 and leaves 8 to 15 dark.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(Pixel(0, x, 0) & 8, x < 8 ? 8 : 0) << x;
}

TEST_F(KorvetScreenTest, AttributeLatchMakesInverseCellsAndReadsBack) {
  Write(kDevices + 58, 0x10);  // latch := 80h
  EXPECT_EQ(m().AttributeLatch, 0x80);
  Write(kText + 5, 0x41);
  // A text cell is a pair: the attribute at index 0, copied from the latch when the character is
  // written, and the character at index 1.
  EXPECT_EQ(m().TextScreen[5][0], 0x80);
  m().RenderScreen();
  EXPECT_EQ(Pixel(0, 5 * 8 + 1, 0) & 8, 8) << "bit 6 of row 0 is clear, so the inverse sets it";
  EXPECT_EQ(Pixel(0, 5 * 8, 0) & 8, 0);
  Write(kDevices + 58, 0x20);  // latch := 0
  Write(kText + 6, 0x41);
  EXPECT_EQ(m().TextScreen[6][0], 0x00);
  Write(kDevices + 58, 0x30);  // attribute-read mode
  // In this mode, reading a cell also loads its attribute into the latch, so each latch check must
  // directly follow its read.
  EXPECT_EQ(Read(kText + 5), 0x41);
  EXPECT_EQ(m().AttributeLatch, 0x80);
  EXPECT_EQ(Read(kDevices + 56) & 0x08, 0x08);
  EXPECT_EQ(Read(kText + 6), 0x41);
  EXPECT_EQ(m().AttributeLatch, 0x00);
}

TEST_F(KorvetScreenTest, PaletteAndHalftone) {
  SetPixel(0, 0, 0, 3);
  SetPixel(0, 1, 0, 8);  // a text pixel
  EXPECT_EQ(FramePixel(0, 0), RGBToQuad(0, 170, 173)) << "after reset GZU colours show as themselves";
  EXPECT_EQ(FramePixel(1, 0), RGBToQuad(255, 255, 255)) << "and text as white";
  // The low nibble names the palette register and the high nibble the colour it gets.
  Write(kSysRegs + 251, 0x93);  // palette register 3 := fixed colour 9
  EXPECT_EQ(FramePixel(0, 0), RGBToQuad(82, 85, 255));
  m().SetHalftone(true);
  EXPECT_EQ(FramePixel(0, 0), RGBToQuad(103, 103, 103));
  m().SetHalftone(false);
  EXPECT_EQ(FramePixel(0, 0), RGBToQuad(82, 85, 255));
}

TEST_F(KorvetScreenTest, ShownPageFollowsDisplayControlUnlessOnePage) {
  SetPixel(2, 10, 10, 4);
  Write(kDevices + 58, 0x02);
  EXPECT_EQ(FramePixel(10, 10), RGBToQuad(173, 0, 0));
  // Set directly, without a new write to display control: the next render must turn to page 0,
  // which is empty and so black.
  m().OnePageMode = 1;
  EXPECT_EQ(FramePixel(10, 10), RGBToQuad(0, 0, 0));
}

TEST_F(KorvetScreenTest, ResetClearsThePagesAndTheTextAndRestoresThePalette) {
  // Page 1 is not the shown page, so the reset must clear more than what is on screen.
  SetPixel(1, 5, 5, 7);
  Write(kText, 0x41);
  // Sets palette register 0 to 3, so the loop below would fail at n = 0 if the reset left the
  // palette alone.
  Write(kSysRegs + 251, 0x30);
  m().Reset(false);
  EXPECT_EQ(Pixel(1, 5, 5), 0);
  EXPECT_EQ(m().TextScreen[0][1], 0);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(m().PaletteRegs[n], n < 8 ? n : 15);
  EXPECT_EQ(m().MapNumber, 0);
}

}  // namespace

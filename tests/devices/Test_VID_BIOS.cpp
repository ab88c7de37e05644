// The INT 10h dispatcher and the CGA video BIOS on the bench: every register it programs goes
// through the bench's port map into the CGA, every byte through its memory map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/devices/VidBench.h"
#include "tests/devices/VidFrame.h"

namespace {

// Segment of the BIOS data area: offset 50h here is linear address 450h, the form in which some
// tests reach it through Memory.
constexpr uint16_t kBda = 0x40;
constexpr uint16_t kVideo = 0xB800;

class VidBios : public testing::Test {
 protected:
  VidBench b;

  // Installing also sets mode 03h, so a test that sets no mode of its own starts in 80-column
  // text. A failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font)); }
  // A failed ASSERT inside a helper leaves only the helper; the calling test goes on.
  void Mode(uint8_t M) { ASSERT_TRUE(b.Int10(M)); }
  // Gives character and attribute as one word, the attribute in the high byte. Columns must be
  // those of the current mode, and Page is a byte offset: row 23, column 79 of 80 lies at (23 x 80
  // + 79) x 2 = 3838.
  uint16_t Cell(uint8_t Row, uint8_t Column, uint8_t Columns = 80, uint16_t Page = 0) {
    return b.Word(kVideo, Page + (Row * Columns + Column) * 2);
  }
  // Moves the cursor of page 0 to the cell and leaves it there, so a test that cares about the
  // cursor has to set it again afterwards.
  void Put(uint8_t Row, uint8_t Column, uint8_t Character, uint8_t Attribute) {
    ASSERT_TRUE(b.Int10(0x0200, 0, 0, uint16_t(Row << 8 | Column)));
    ASSERT_TRUE(b.Int10(0x0900 | Character, Attribute, 1));
  }
  void Teletype(const std::string& Text, uint8_t Colour = 0) {
    // The cast to uint8_t matters: where char is signed, DBh would widen to FFDBh and overwrite
    // the service number 0Eh in the high byte.
    for (char c : Text) ASSERT_TRUE(b.Int10(uint16_t(0x0E00 | uint8_t(c)), Colour));
  }
  // Row and column of the cursor of a page, from service 03h.
  std::pair<int, int> Cursor(uint8_t Page = 0) {
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(b.Int10(0x0300, uint16_t(Page << 8)));
    return {RegHigh(b.State.EDX), RegLow(b.State.EDX)};
  }
  uint8_t Crtc(uint8_t Index) { return b.Cga.Crtc[Index]; }
  uint16_t CursorLocation() { return uint16_t(Crtc(14) << 8 | Crtc(15)); }
  // The byte and the bits of pixel (X, Y) in the documented 2-bit layout of modes 04h and 05h.
  uint8_t DocumentedPixel(int X, int Y) {
    // Works the address out by itself, without asking the adapter. Pixel (5, 3) lies in the odd
    // bank at 2000h + 80 + 1, and its bits are shifted down by 6 - 2 = 4.
    const uint8_t byte = b.Byte(kVideo, 0x2000 * (Y & 1) + 80 * (Y / 2) + X / 4);
    return (byte >> (6 - 2 * (X % 4))) & 3;
  }
};

TEST_F(VidBios, EveryModeSetLeavesTheDataAreaRegistersAndClearedMemoryOfItsRow) {
  struct Case {
    uint8_t mode, modeControl, colorSelect, columns;
    uint16_t pageSize;
    uint8_t fill, crtcRow, plainId, optionsId;
  };
  const Case cases[] = {
      {0x00, 0x0C, 0x00, 40, 2048, 0x07, 0, 0, 0},    {0x01, 0x08, 0x00, 40, 2048, 0x07, 0, 1, 1},
      {0x02, 0x0D, 0x00, 80, 4096, 0x07, 1, 2, 2},    {0x03, 0x09, 0x00, 80, 4096, 0x07, 1, 3, 3},
      {0x04, 0x0A, 0x20, 40, 16384, 0x00, 2, 4, 4},   {0x05, 0x0E, 0x20, 40, 16384, 0x00, 2, 5, 5},
      {0x06, 0x1E, 0x00, 80, 16384, 0x00, 2, 6, 6},   {0x07, 0x1A, 0x00, 20, 16384, 0x00, 2, 6, 7},
      {0x08, 0x9A, 0x80, 20, 16384, 0x00, 2, 6, 8},   {0x09, 0x8E, 0x80, 40, 32768, 0x00, 2, 5, 9},
      {0x0A, 0x9E, 0xA0, 80, 32768, 0x00, 2, 6, 10},
  };
  // The modes run first on a plain CGA and then with both options. The BIOS accepts 07h to 0Ah
  // either way; only what the adapter decodes differs, such as mode 09h, which a plain CGA shows
  // as mode 5.
  for (const bool options : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (options ? " with composite and Tandy" : ""));
      b.Cga.Composite = b.Cga.Tandy = options;
      // The reset gives the memory the size that goes with the Tandy flag, so it has to come after
      // the flag and before the fill.
      b.Cga.Reset();
      // AAh is no value that a clear writes, so cleared and untouched bytes can be told apart.
      std::fill(b.Cga.VideoMemory.begin(), b.Cga.VideoMemory.end(), uint8_t{0xAA});
      // Puts stale values into page 0's cursor and the active page number, so that a mode set
      // which left them alone could be noticed.
      b.Memory[0x450] = b.Memory[0x462] = 0x33;
      b.PortWrites.clear();
      ASSERT_TRUE(b.Int10(c.mode));
      b.ExpectModeDataArea(c.mode, c.columns, c.pageSize, c.modeControl, c.colorSelect);
      // The parameter table holds 16 bytes a row: row 0 for 40-column text, row 1 for 80-column
      // text, row 2 for graphics.
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(Crtc(uint8_t(r)), tVID_BIOS_CGA::kCrtcParameters[c.crtcRow * 16 + r]) << "CRTC " << r;
      EXPECT_EQ(b.Cga.Mode.ModeId, options ? c.optionsId : c.plainId);
      EXPECT_EQ(b.Cga.LightPenClear, 0);
      // Colour select goes out before mode control, so the Tandy modes decode with it.
      const auto at = [&](uint16_t port) {
        return std::find_if(b.PortWrites.begin(), b.PortWrites.end(), [&](auto& w) { return w.Port == port; });
      };
      EXPECT_LT(at(0x3D9), at(0x3D8));
      // 2000h words are 16 KB. A cleared word is character 00h with the fill as attribute, so
      // 0700h in text and 0 in graphics.
      for (uint32_t w = 0; w < 0x2000; ++w)
        ASSERT_EQ(b.Word(kVideo, 2 * w), c.fill << 8) << "word " << w;
      // Only 16 KB are cleared even when a page has 32 KB, so offset 4000h still holds the AAh
      // from before.
      if (options && c.pageSize == 32768) {
        EXPECT_EQ(b.Cga.VideoMemory[0x4000], 0xAA) << "the second half stays";
      }
    }
  }
}

TEST_F(VidBios, ModesPastTheTableChangeNothing) {
  // 0Bh is the first number past the table. 83h is refused too: bit 7 is not stripped off to give
  // mode 03h.
  for (uint8_t m : {0x0B, 0x83, 0xFF}) {
    SCOPED_TRACE(int(m));
    // The first 500h bytes take in the interrupt vectors and the BIOS data area, where a mode set
    // that got halfway would leave traces.
    const std::vector<uint8_t> before(b.Memory.begin(), b.Memory.begin() + 0x500);
    b.PortWrites.clear();
    EXPECT_FALSE(b.Int10(m));
    EXPECT_TRUE(b.PortWrites.empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.Memory.begin()));
  }
}

TEST_F(VidBios, InstallationLeavesTheTablesAndVectorsInGuestMemory) {
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b.Byte(0xF000, 0xF0A4 + i), tVID_BIOS_CGA::kCrtcParameters[i]);
  // Vector 1Dh lies at 4 x 1Dh = 74h, offset first, and points at the table checked above.
  EXPECT_EQ(b.Word(0, 0x74), 0xF0A4);
  EXPECT_EQ(b.Word(0, 0x76), 0xF000);
  EXPECT_EQ(b.Byte(kBda, 0x8A), 2);
  // Vector 1Fh at 7Ch points to C040:0010, which is the same address as C000:0410, where the
  // glyphs are read below.
  EXPECT_EQ(b.Word(0, 0x7C), 0x0010);
  EXPECT_EQ(b.Word(0, 0x7E), 0xC040);
  // The upper glyphs in the guest's format: bit 7 the leftmost pixel.
  for (int i = 0; i < 1024; ++i) {
    // The upper half starts at 128 x 8 = 1024. FontB8x8 has the leftmost pixel in bit 0 and the
    // guest's copy in bit 7, so the bits are compared in mirrored order.
    const uint8_t ours = FontB8x8[1024 + i], guest = b.Byte(0xC000, 0x410 + i);
    for (int x = 0; x < 8; ++x) ASSERT_EQ((ours >> x) & 1, (guest >> (7 - x)) & 1) << "byte " << i;
  }
  EXPECT_EQ(b.Byte(kBda, 0x49), 3);
  EXPECT_EQ(b.Cga.Mode.ModeId, tVID_CGA::kText80);
  std::string text;
  b.Bios.GetDescription(text);
  EXPECT_EQ(text, "Generic CGA Video Card Detected");
  EXPECT_FALSE(b.Bios.InstallVideoBios(b.State, nullptr));
}

TEST_F(VidBios, AGuestCrtcTableBehindVector1DIsUsed) {
  // The values differ at every offset and start at 80h, so the registers tell which row of which
  // table was used.
  for (int i = 0; i < 64; ++i) b.Memory[0x7000 + i] = uint8_t(0x80 + i);
  b.Memory[0x74] = 0x00;
  b.Memory[0x75] = 0x00;
  b.Memory[0x76] = 0x00;
  b.Memory[0x77] = 0x07;  // 0700:0000
  Mode(0x04);
  // Mode 04h takes the third row, which starts at 2 x 16 = 32: the registers get A0h to AFh.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(Crtc(uint8_t(r)), 0x80 + 32 + r);
}

TEST_F(VidBios, CursorShapeDropsTheCursorOffBit) {
  EXPECT_TRUE(b.Int10(0x0100, 0, 0x2607));
  EXPECT_EQ(b.Byte(kBda, 0x61), 6);
  EXPECT_EQ(b.Byte(kBda, 0x60), 7);
  EXPECT_EQ(Crtc(10), 6);
  EXPECT_EQ(Crtc(11), 7);
}

TEST_F(VidBios, PagesKeepTheirCursorsAndPageOneShowsItsCursorInItsCell) {
  Mode(0x03);
  b.PortWrites.clear();
  EXPECT_TRUE(b.Int10(0x0200, 0x0100, 0, 0x0A05));  // page 1, row 10, column 5: not active
  // Page 1 is not shown yet, so its position goes to the data area alone; the CRTC cursor belongs
  // to the active page.
  EXPECT_TRUE(b.PortWrites.empty());
  EXPECT_EQ(b.Word(kBda, 0x52), 0x0A05);
  EXPECT_EQ(Cursor(1), std::make_pair(10, 5));

  EXPECT_TRUE(b.Int10(0x0501));
  EXPECT_EQ(b.Byte(kBda, 0x62), 1);
  EXPECT_EQ(b.Word(kBda, 0x4E), 0x1000);
  EXPECT_EQ(Crtc(12), 0x10);
  EXPECT_EQ(Crtc(13), 0x00);
  // The start address 1000h counts bytes and the cursor location counts characters, hence half the
  // page size: 2048 + 805 = 2853.
  EXPECT_EQ(CursorLocation(), 2048 + 10 * 80 + 5) << "page 1 x page size / 2 + row x columns + column";

  // The first cell of page 1 shows the cursor too, on the adapter's picture.
  EXPECT_TRUE(b.Int10(0x0200, 0x0100, 0, 0x0000));
  EXPECT_EQ(b.Cga.Mode.CursorVisible, 1);
  EXPECT_TRUE(b.Int10(0x0900 | 'P', 0x011E, 1));
  EXPECT_EQ(b.Word(kVideo, 0x1000), 0x1E00 | 'P');
  // The tick at cycle 0 brings the blink phase to on; the cursor is drawn only in that phase.
  b.Cga.Tick(0, 0);
  VidFrame frame(b.Cga);
  ASSERT_TRUE(frame.Render(b.Font));
  EXPECT_TRUE(frame.SavePng("bios_page1_cursor.png"));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(frame.At(x, 7), b.Cga.EffectivePalette[14]) << "cursor line 7";

  // Pages of 4096 bytes: page 3 ends exactly at 16,384, while page 4 would end at 20,480.
  EXPECT_FALSE(b.Int10(0x0504)) << "page 4 would end past 16 KB";
  EXPECT_FALSE(b.Int10(0x0508));
  EXPECT_EQ(b.Byte(kBda, 0x62), 1);
  Mode(0x09);
  EXPECT_FALSE(b.Int10(0x0500)) << "no page of 32 KB fits";
}

TEST_F(VidBios, TeletypeWrapsScrollsAndKeepsAttributes) {
  Mode(0x03);
  Put(24, 0, 'x', 0x1F);  // the last row's attributes before it scrolls
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x184F));  // row 24, column 79
  // The character fills the last cell, the cursor would move to row 25, and so the screen scrolls:
  // Z ends up in row 23 and the cursor at the start of row 24.
  Teletype("Z");
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
  EXPECT_EQ(Cell(23, 79), 0x0700 | 'Z') << "the text moved up a row";
  EXPECT_EQ(Cell(23, 0), 0x1F00 | 'x');
  EXPECT_EQ(Cell(24, 79), 0x0700) << "character 00h, the attribute the row had";

  // The cursor goes to 1, to 2 and back to 1; the row kept attribute 1Fh when it scrolled, and the
  // new characters take it over.
  Teletype("ab\b");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  EXPECT_EQ(Cell(24, 0), 0x1F00 | 'a') << "teletype writes no attribute in text modes";
  // Carriage return goes to column 0 and the bell moves nothing. A backspace in column 0, tried
  // next, stays there and does not climb to the row above.
  Teletype("\r\a");
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
  Teletype("\b");
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
  Teletype("\n");
  EXPECT_EQ(Cursor(), std::make_pair(24, 0));
  EXPECT_EQ(Cell(23, 0), 0x1F00 | 'a');
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x0500));
  Teletype("\n");
  EXPECT_EQ(Cursor(), std::make_pair(6, 0)) << "line feed keeps the column";
}

TEST_F(VidBios, ScrollUpAndDownMoveTheWindowAndFillWithTheGivenAttribute) {
  Mode(0x03);
  // Row r gets the letter 'A' + r and the attribute r, so a cell tells which row it came from.
  for (uint8_t r = 0; r < 25; ++r) Put(r, 3, uint8_t('A' + r), r);
  ASSERT_TRUE(b.Int10(0x0601, 0x4E00, 0x0000, 0x184F));
  EXPECT_EQ(Cell(0, 3), 0x0100 | 'B');
  EXPECT_EQ(Cell(23, 3), 0x1800 | 'Y');
  EXPECT_EQ(Cell(24, 3), 0x4E00);

  // Down by two inside columns 2-4 of rows 5-9, the corners given the wrong way round.
  ASSERT_TRUE(b.Int10(0x0702, 0x1700, 0x0904, 0x0502));
  // After the first scroll row r holds what row r + 1 had. Moved down by two, row 7 shows the old
  // row 5, which is letter G with attribute 6.
  EXPECT_EQ(Cell(7, 3), 0x0600 | 'G');
  EXPECT_EQ(Cell(9, 3), 0x0800 | 'I');
  EXPECT_EQ(Cell(5, 3), 0x1700);
  EXPECT_EQ(Cell(6, 3), 0x1700);
  EXPECT_EQ(Cell(10, 3), 0x0B00 | 'L') << "below the window";

  ASSERT_TRUE(b.Int10(0x0600, 0x7000, 0x0000, 0x184F));  // AL = 0 clears
  for (uint8_t r = 0; r < 25; ++r) EXPECT_EQ(Cell(r, 3), 0x7000);
  // Columns 50h to 60h are 80 to 96, with no column on an 80-column screen.
  EXPECT_FALSE(b.Int10(0x0601, 0, 0x0050, 0x1860)) << "a window right of the screen";
}

TEST_F(VidBios, TextWritesRunOnAndKeepAttributeBit7) {
  Mode(0x01);
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x0026));  // column 38
  // Four characters from column 38 fill (0,38), (0,39), (1,0) and (1,1).
  ASSERT_TRUE(b.Int10(0x0900 | 'q', 0x008F, 4));
  EXPECT_EQ(Cell(0, 39, 40), 0x8F00 | 'q') << "bit 7 stays";
  EXPECT_EQ(Cell(1, 1, 40), 0x8F00 | 'q') << "the count runs into the next row";
  // The cursor is still at column 38, since service 09h does not move it, and the 11h in BL is
  // ignored.
  ASSERT_TRUE(b.Int10(0x0A00 | 'r', 0x0011, 2));
  EXPECT_EQ(Cell(0, 38, 40), 0x8F00 | 'r') << "service 0Ah keeps the attribute";
  EXPECT_TRUE(b.Int10(0x0800));
  EXPECT_EQ(b.AX(), 0x8F00 | 'r');
  EXPECT_FALSE(b.Int10(0x0900 | 's', 0x0807, 1)) << "page 8";
}

TEST_F(VidBios, PixelsFollowTheDocumentedLayoutAndBit7Flips) {
  Mode(0x04);
  EXPECT_TRUE(b.Int10(0x0C02, 0, 5, 3));
  EXPECT_EQ(DocumentedPixel(5, 3), 2);
  // Pixel 5 is the second of its byte, so colour 2 lands in bits 5 and 4: 2 << 4 = 20h.
  EXPECT_EQ(b.Byte(kVideo, 0x2000 + 80 + 1), 0x20);
  // AL = 81h combines colour 1 with the pixel: 2 xor 1 = 3, and the same call again gives 2.
  EXPECT_TRUE(b.Int10(0x0C81, 0, 5, 3));
  EXPECT_EQ(DocumentedPixel(5, 3), 3) << "exclusive or";
  EXPECT_TRUE(b.Int10(0x0C81, 0, 5, 3));
  EXPECT_EQ(DocumentedPixel(5, 3), 2);
  EXPECT_TRUE(b.Int10(0x0D00, 0, 5, 3));
  EXPECT_EQ(RegLow(b.State.EAX), 2);
  EXPECT_FALSE(b.Int10(0x0C01, 0, 320, 0));
  EXPECT_FALSE(b.Int10(0x0C01, 0, 0, 200));

  Mode(0x06);
  EXPECT_TRUE(b.Int10(0x0C01, 0, 9, 2));
  EXPECT_EQ(b.Byte(kVideo, 80 + 1), 0x40);
  EXPECT_TRUE(b.Int10(0x0C81, 0, 9, 2));
  EXPECT_EQ(b.Byte(kVideo, 80 + 1), 0x00);

  Mode(0x07);
  EXPECT_FALSE(b.Int10(0x0C01, 0, 0, 0)) << "no pixel services in the composite and Tandy modes";
  Mode(0x03);
  EXPECT_FALSE(b.Int10(0x0C01, 0, 0, 0));
  EXPECT_FALSE(b.Int10(0x0D00, 0, 0, 0));
}

TEST_F(VidBios, CharactersInGraphicsModesAreDrawnWithTheFont) {
  Mode(0x04);
  // The cell's top-left pixel is (2 x 8, 1 x 8) = (16, 8), the origin of the loops below.
  ASSERT_TRUE(b.Int10(0x0200, 0x0000, 0, 0x0102));  // row 1, column 2
  // Page 5 is named, but graphics modes write at page 0's cursor.
  ASSERT_TRUE(b.Int10(0x0900 | 0xC9, 0x0502, 1));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(DocumentedPixel(16 + x, 8 + y), (FontB8x8[0xC9 * 8 + y] >> x) & 1 ? 2 : 0) << x << "," << y;
  // Bit 7 draws inverse: background the colour, foreground 0.
  ASSERT_TRUE(b.Int10(0x0900 | 'A', 0x0083, 1));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(DocumentedPixel(16 + x, 8 + y), (FontB8x8['A' * 8 + y] >> x) & 1 ? 0 : 3) << x << "," << y;
  EXPECT_FALSE(b.Int10(0x0800)) << "no characters are recognised in graphics";
  // A refused service leaves AX as the caller set it.
  EXPECT_EQ(b.AX(), 0x0800);

  // Three characters from the last column: the second and third open the next row.
  Mode(0x06);
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x004F));
  ASSERT_TRUE(b.Int10(0x0900 | 0xDB, 0x0001, 3));
  EXPECT_EQ(b.Byte(kVideo, 79), 0xFF);
  EXPECT_EQ(b.Byte(kVideo, 320), 0xFF) << "row 1, column 0 (line 8 in the even bank)";
  EXPECT_EQ(b.Byte(kVideo, 321), 0xFF);
  EXPECT_EQ(b.Byte(kVideo, 322), 0x00);
  // From the last cell of the screen only one of the three characters has room; the other two must
  // not be written past the picture.
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x184F));
  EXPECT_TRUE(b.Int10(0x0900 | 0xDB, 0x0001, 3)) << "stops at the bottom and still answers";

  // The teletype draws in the colour of BL and scrolls pixel lines.
  Mode(0x04);
  ASSERT_TRUE(b.Int10(0x0200, 0, 0, 0x1800));
  Teletype("\xDB", 1);
  EXPECT_EQ(DocumentedPixel(0, 199), 1);
  Teletype("\r\n");
  EXPECT_EQ(DocumentedPixel(0, 191), 1) << "moved up eight pixel lines";
  EXPECT_EQ(DocumentedPixel(0, 199), 0);
  VidFrame frame(b.Cga);
  ASSERT_TRUE(frame.Render(b.Font));
  EXPECT_TRUE(frame.SavePng("bios_mode04_text.png"));
}

TEST_F(VidBios, DispatcherAnswersAsTheServicesDo) {
  Mode(0x05);
  EXPECT_TRUE(b.Int10(0x0F00, 0x1234));
  // AH returns the columns, 28h = 40, and AL the mode. BH becomes the active page while BL keeps
  // the caller's 34h.
  EXPECT_EQ(b.AX(), 0x2805);
  EXPECT_EQ(RegHigh(b.State.EBX), 0);
  EXPECT_EQ(RegLow(b.State.EBX), 0x34);

  EXPECT_TRUE(b.Int10(0x0477));
  EXPECT_EQ(b.AX(), 0x0077) << "no light pen";

  // BH = 0 replaces the low five bits and keeps the palette bit that mode 05h set: 20h with 15h
  // gives 35h. BH = 1 with BL = 0 then clears that bit, and any other BH is refused.
  EXPECT_TRUE(b.Int10(0x0B00, 0x0015));
  EXPECT_EQ(b.Byte(kBda, 0x66), 0x35);
  EXPECT_TRUE(b.Int10(0x0B00, 0x0100));
  EXPECT_EQ(b.Byte(kBda, 0x66), 0x15);
  EXPECT_EQ(b.Cga.ColorSelect, 0x15);
  b.PortWrites.clear();
  EXPECT_FALSE(b.Int10(0x0B00, 0x0201));
  EXPECT_TRUE(b.PortWrites.empty());
  EXPECT_EQ(b.Byte(kBda, 0x66), 0x15);

  for (uint16_t ah : {0x10, 0x13, 0x14, 0xFF}) {
    SCOPED_TRACE(ah);
    SetRegWord(b.State.EAX, uint16_t(ah << 8 | 0x12));
    // A copy of the CPU state, to show that an unknown service leaves the eight general registers
    // alone.
    const tCPU_i8086 before = b.State;
    EXPECT_FALSE(b.Bios.Int10Dispatch(b.State, b.Font, nullptr));
    for (int r = 0; r < 8; ++r) EXPECT_EQ(b.State.GeneralRegs[r], before.GeneralRegs[r]) << "register " << r;
  }
}

TEST_F(VidBios, TheCardlessDispatcherServesOnlyTheLightPen) {
  tVID_BIOS_PC none;
  EXPECT_EQ(none.CardKind(), 0);
  EXPECT_FALSE(none.IsPresent());
  EXPECT_FALSE(none.InstallVideoBios(b.State, b.Font));
  const std::vector<uint8_t> before = b.Memory;
  b.PortWrites.clear();
  for (uint16_t ah = 0; ah < 0x20; ++ah) {
    SetRegWord(b.State.EAX, uint16_t(ah << 8 | 0x03));
    // Without a card only AH = 4 is answered; the other services have to fail without touching
    // ports or memory.
    EXPECT_EQ(none.Int10Dispatch(b.State, b.Font, nullptr), ah == 4) << "AH " << ah;
  }
  EXPECT_TRUE(b.PortWrites.empty());
  EXPECT_EQ(b.Memory, before);
}

// A guest program on the core reaches the same services through INT 10h.
TEST_F(VidBios, AProgramOnTheCoreCallsIntTenAndExits) {
  const std::vector<uint8_t> program = {
      0xB8, 0x01, 0x00,  // mov ax,0001h
      0xCD, 0x10,        // int 10h
      0xB8, 0x41, 0x0E,  // mov ax,0E41h
      0xCD, 0x10,        // int 10h
      0xB8, 0x00, 0x4C,  // mov ax,4C00h
      0xCD, 0x21,        // int 21h
  };
  // 1000 bounds the run, and the program ends earlier by itself through service 4Ch of INT 21h.
  ASSERT_TRUE(b.RunCom(program, 1000));
  EXPECT_EQ(b.Byte(kBda, 0x49), 1);
  EXPECT_EQ(Cell(0, 0, 40), 0x0700 | 'A');
  EXPECT_EQ(Cursor(), std::make_pair(0, 1));
}

}  // namespace

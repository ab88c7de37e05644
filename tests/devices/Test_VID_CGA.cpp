// The CGA against the published 6845/CGA register and memory layout: mode decoding, the colour
// map of the graphics modes, the memory window, the status register over a frame, and frames
// rendered from memory filled by the documented layout (saved as PNG in the test output).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "devices/VID_CGA.h"
#include "machines/EmuKorvetData.h"
#include "tests/devices/VidFrame.h"

namespace {

// Eight bytes a glyph, one for each pixel line, with the leftmost pixel in bit 0.
const uint8_t* Font() { return FontB8x8.data(); }

// Leaves the CRTC index on the register it wrote, so a read afterwards needs its own index.
void SetCrtc(tVID_CGA& v, uint8_t Index, uint8_t Value) {
  v.SetCrtcIndex(Index);
  v.SetCrtcData(Value);
}

// The sixteen RGBI colours as the CGA monitor shows them (brown for colour 6).
uint32_t Rgbi(int i) {
  // Bit 3 lifts both levels, and bits 2, 1 and 0 switch red, green and blue. Colour 14 is (252,
  // 252, 84). Colour 6 would be (168, 168, 0), but its green is lowered to 84.
  const uint8_t base = (i & 8) ? 84 : 0, on = (i & 8) ? 252 : 168;
  const uint8_t r = (i & 4) ? on : base, b = (i & 1) ? on : base;
  const uint8_t g = i == 6 ? 84 : (i & 2) ? on : base;
  return RGBToQuad(r, g, b);
}

// The options and the colour select decide together with mode control, and only the mode control
// write decodes, so it has to come last.
TEST(VID_CGA, ModeControlDecodesTheDocumentedModes) {
  struct Case {
    const char* name;
    uint8_t composite, tandy, colorSelect, modeControl;
    uint8_t id;
    uint16_t columns, width;
    uint8_t bits, text;
  };
  // Bit 1 selects graphics, bit 0 80 columns in text and bit 4 640 pixels in graphics. The
  // extended modes need the Tandy flag and bit 7 in both registers; the composite mode needs its
  // flag and bit 2 clear.
  const Case cases[] = {
      {"40x25 colour text", 0, 0, 0, 0x08, 1, 40, 320, 4, 1},
      {"40x25 text, burst off", 0, 0, 0, 0x2C, 0, 40, 320, 4, 1},
      {"80x25 colour text", 0, 0, 0, 0x09, 3, 80, 640, 4, 1},
      {"80x25 text, burst off", 0, 0, 0, 0x2D, 2, 80, 640, 4, 1},
      {"320x200 colour", 0, 0, 0, 0x0A, 4, 40, 320, 2, 0},
      {"320x200 burst off", 0, 0, 0, 0x0E, 5, 40, 320, 2, 0},
      {"640x200", 0, 0, 0, 0x1E, 6, 80, 640, 1, 0},
      {"640x200 with burst: still two colours", 0, 0, 0, 0x1A, 6, 80, 640, 1, 0},
      {"composite 160x200", 1, 0, 0, 0x1A, 7, 20, 160, 4, 0},
      {"composite needs the colour burst", 1, 0, 0, 0x1E, 6, 80, 640, 1, 0},
      {"Tandy 320x200x16", 0, 1, 0x80, 0x8E, 9, 40, 320, 4, 0},
      {"Tandy 160x200x16", 0, 1, 0x80, 0x9A, 8, 20, 160, 4, 0},
      {"Tandy 640x200x4", 0, 1, 0x80, 0x9E, 10, 80, 640, 2, 0},
      {"Tandy flag, colour 320x200 stays", 0, 1, 0x80, 0x8A, 4, 40, 320, 2, 0},
      {"Tandy without colour select bit 7", 0, 1, 0x00, 0x8E, 5, 40, 320, 2, 0},
      {"Tandy without mode control bit 7", 0, 1, 0x80, 0x0E, 5, 40, 320, 2, 0},
      {"mode bit 7 without the option", 0, 0, 0x80, 0x9A, 6, 80, 640, 1, 0},
      {"composite and Tandy: the extension wins", 1, 1, 0x80, 0x9A, 8, 20, 160, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVID_CGA v;
    v.Composite = c.composite;
    v.Tandy = c.tandy;
    v.SetColorSelect(c.colorSelect);
    v.SetModeControl(c.modeControl);
    const tVideoMode& m = v.Mode;
    EXPECT_EQ(m.ModeId, c.id);
    EXPECT_EQ(m.Columns, c.columns);
    EXPECT_EQ(m.Width, c.width);
    EXPECT_EQ(m.Height, 200);
    EXPECT_EQ(m.Rows, 25);
    EXPECT_EQ(m.BitsPerPixel, c.bits);
    EXPECT_EQ(m.TextMode, c.text);
    EXPECT_EQ(m.CursorBlinks, c.text);
    EXPECT_EQ(m.Graphics, 1 - c.text);
    // In graphics a column is 8 pixels wide, so one line of it takes as many bytes as a pixel has
    // bits.
    EXPECT_EQ(m.BytesPerChar, c.text ? 2u : c.bits);
    EXPECT_EQ(m.BytesPerRow, c.text ? 2u * c.columns : uint32_t{c.columns} * c.bits);
    // Mode 4 gives 320 x 2 / 8 = 80 bytes a line. Text modes have no line pitch.
    EXPECT_EQ(m.LinePitch, c.text ? 0u : c.width * c.bits / 8u);
  }
}

// Bit 3 (video enable), bit 5 (blink) and bit 6 (unused) select no mode, with every option.
TEST(VID_CGA, EveryModeControlValueDecodesByItsModeBitsAlone) {
  // Bit 0 of options is composite, bit 1 is Tandy and bit 2 is bit 7 of the colour select.
  for (int options = 0; options < 8; ++options) {
    for (int value = 0; value < 256; ++value) {
      tVID_CGA a, b;
      for (tVID_CGA* v : {&a, &b}) {
        v->Composite = options & 1;
        v->Tandy = (options >> 1) & 1;
        v->SetColorSelect((options & 4) ? 0x80 : 0);
      }
      a.SetModeControl(uint8_t(value));
      // 97h keeps bits 0, 1, 2, 4 and 7 and drops 3, 5 and 6, so both adapters have to decode
      // alike.
      b.SetModeControl(uint8_t(value & 0x97));
      SCOPED_TRACE(testing::Message() << "mode control " << value << ", options " << options);
      ASSERT_EQ(a.Mode.ModeId, b.Mode.ModeId);
      ASSERT_EQ(a.Mode.Width, 8u * a.Mode.Columns);
      ASSERT_LE(a.Mode.ModeId, tVID_CGA::kTandy640);
      ASSERT_EQ(a.Mode.Graphics, (value >> 1) & 1);
      // The graphics modes fit their picture into the memory they have.
      if (a.Mode.Graphics) {
        // A pitch of 80 bytes needs 16,000 bytes for 200 lines, and one of 160 bytes needs 32,000.
        ASSERT_LE(a.Mode.LinePitch * 200u, a.MemorySize());
      }
    }
  }
}

TEST(VID_CGA, ColourSelectChoosesTheGraphicsPalettes) {
  struct Case {
    const char* name;
    uint8_t modeControl, colorSelect, tandy;
    uint8_t map[4];
  };
  // The low four bits of the colour select give the background and bit 5 picks the palette. Bit 2
  // of mode control puts 11, 12, 15 in place of either palette. FFh marks an index that the mode
  // does not use.
  const Case cases[] = {
      {"palette 0: green, red, brown", 0x0A, 0x00, 0, {0, 10, 12, 14}},
      {"palette 1: cyan, magenta, white", 0x0A, 0x20, 0, {0, 11, 13, 15}},
      {"background from colour select", 0x0A, 0x21, 0, {1, 11, 13, 15}},
      {"intense background", 0x0A, 0x3F, 0, {15, 11, 13, 15}},
      {"burst off: cyan, red, white", 0x0E, 0x00, 0, {0, 11, 12, 15}},
      {"burst off ignores the palette bit", 0x0E, 0x24, 0, {4, 11, 12, 15}},
      {"640x200: black and white", 0x1E, 0x2F, 0, {0, 15, 0xFF, 0xFF}},
      {"Tandy 640x200x4 with its burst-off bit", 0x9E, 0xA2, 1, {2, 11, 12, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVID_CGA v;
    v.Tandy = c.tandy;
    v.SetColorSelect(c.colorSelect);
    v.SetModeControl(c.modeControl);
    for (int i = 0; i < 4; ++i)
      if (c.map[i] != 0xFF) {
        EXPECT_EQ(v.ColorMap[i], c.map[i]) << "index " << i;
      }
  }
  // A colour select write remaps the current mode at once but never re-decodes it.
  tVID_CGA v;
  v.Tandy = 1;
  // Bit 7 of the colour select is still 0 here, so 8Eh decodes as plain mode 5.
  v.SetModeControl(0x8E);
  ASSERT_EQ(v.Mode.ModeId, tVID_CGA::kGraphics320Mono);
  // 85h now meets the condition for the Tandy mode, yet the mode stays and only the background
  // becomes 5. This is why the BIOS sends the colour select before mode control.
  v.SetColorSelect(0x85);
  EXPECT_EQ(v.Mode.ModeId, tVID_CGA::kGraphics320Mono);
  EXPECT_EQ(v.ColorMap[0], 5);

  tVID_CGA c;
  c.Composite = 1;
  c.SetModeControl(0x1A);
  // The composite mode has its own sixteen palette entries, 16 to 31; entry 19 is its colour 3.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.ColorMap[i], 16 + i);
  EXPECT_EQ(c.Palette[19], RGBToQuad(22, 152, 252));
}

// The window runs from B8000h to BFFFFh, twice the memory, so an offset wraps at 4000h: BC000h
// reads offset 0 again and BFFFFh is offset 3FFFh.
TEST(VID_CGA, SixteenKilobytesAreSeenTwiceInTheWindow) {
  tVID_CGA v;
  uint8_t b = 0;
  EXPECT_TRUE(v.WriteVMem(0xB8000, 0x5A));
  EXPECT_TRUE(v.ReadVMem(0xBC000, b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_TRUE(v.WriteVMem(0xBFFFF, 0x66));
  EXPECT_EQ(v.VideoMemory[0x3FFF], 0x66);
  EXPECT_FALSE(v.ReadVMem(0xB7FFF, b));
  EXPECT_FALSE(v.ReadVMem(0xC0000, b));
  EXPECT_FALSE(v.WriteVMem(0xA0000, 1));

  // Tandy takes effect on the memory at the next reset; until then the 16 KB wrap as before.
  v.Tandy = 1;
  EXPECT_TRUE(v.ReadVMem(0xBC000, b));
  EXPECT_EQ(b, 0x5A);
  v.Reset();
  ASSERT_EQ(v.VideoMemory.size(), 0x8000u);
  v.WriteVMem(0xB8000, 1);
  // With 32 KB the two addresses are different bytes, so this write must leave the 1 at B8000h
  // alone.
  v.WriteVMem(0xBC000, 2);
  EXPECT_TRUE(v.ReadVMem(0xB8000, b));
  EXPECT_EQ(b, 1);
}

// A frame is 1/50 second. Bit 3 is set in its first half; bit 0 is set up to 1/16 of it, clear up
// to a quarter, and after that follows a count of the reads.
TEST(VID_CGA, StatusShowsRetraceAndDisplayEnableAcrossAFrame) {
  constexpr uint32_t kClock = 1'000'000;  // a frame of 20,000 cycles
  tVID_CGA v;
  v.SetClock(kClock, 0, 0);
  v.SetStatus(0xF0);
  for (int64_t t = 0; t < 20'000; t += 250) {
    SCOPED_TRACE(t);
    // Seven whole frames are added, since only the position within the frame may matter.
    const uint8_t s = v.ReadStatus(t + 20'000 * 7);
    EXPECT_EQ(s & 0xF0, 0xF0) << "the other bits keep their stored values";
    EXPECT_EQ((s >> 3) & 1, t < 10'000 ? 1 : 0) << "vertical retrace";
    // Later in the frame bit 0 depends on how often the status was read, so it cannot be checked
    // against the time here.
    if (t < 5'000) {
      EXPECT_EQ(s & 1, t <= 1'250 ? 1 : 0) << "display enable in the first quarter";
    }
  }
  // At a fixed time in the first 1/16 both bits stay set.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v.ReadStatus(1'000) & 0x09, 0x09);

  // Past the first quarter a polling loop sees bit 0 clear for 51 reads, then set for 49.
  tVID_CGA p;
  p.SetClock(kClock, 0, 0);
  std::string seen;
  // The time stays at 15,000, so what changes bit 0 is the number of reads alone: the pattern
  // repeats after 100.
  for (int i = 0; i < 200; ++i) seen += char('0' + (p.ReadStatus(15'000) & 1));
  const std::string period = std::string(51, '0') + std::string(49, '1');
  EXPECT_EQ(seen, period + period);
  EXPECT_EQ(p.ReadStatus(15'000) & 0x08, 0);
}

TEST(VID_CGA, StatusBelowFiftyHertzIsTheStoredByteAndReadsResetTheFlipFlop) {
  tVID_CGA v;
  v.SetStatus(0x06);
  EXPECT_EQ(v.ReadStatus(12345), 0x06) << "no clock yet";
  // 49 cycles a second leave less than one cycle for a frame of 1/50 second, so there is no
  // position to work out and the stored byte comes back.
  v.SetClock(49, 0, 0);
  EXPECT_EQ(v.ReadStatus(12345), 0x06);
  // The flip-flop has to be reset on this path too, where no retrace bits are worked out.
  v.WriteAttributePort(1);
  v.ReadStatus(0);
  EXPECT_EQ(v.AttributeFlipFlop, 0);
}

TEST(VID_CGA, WriteOnlyRegistersReadAsFF) {
  tVID_CGA v;
  v.SetModeControl(0x09);
  v.SetColorSelect(0x20);
  EXPECT_EQ(v.GetModeControl(), 0xFF);
  EXPECT_EQ(v.GetColorSelect(), 0xFF);
  SetCrtc(v, 17, 0x12);
  SetCrtc(v, 18, 0x34);
  v.SetCrtcIndex(17);
  EXPECT_EQ(v.GetCrtcData(), 0x12);
  v.SetCrtcIndex(18);
  // On the CGA register 17 is the last that can be read. Register 18 reads FFh, but the write has
  // reached it.
  EXPECT_EQ(v.GetCrtcData(), 0xFF);
  EXPECT_EQ(v.Crtc[18], 0x34) << "the register exists all the same";
}

TEST(VID_CGA, CursorIsVisibleOnlyWithSaneLinesInsideThePage) {
  struct Case {
    const char* name;
    uint8_t start, end, hi, lo, pageHi;
    uint8_t visible;
  };
  // A page of 80 x 25 has 2000 cells, so 07CFh = 1999 is the last and 07D0h the first outside. The
  // page start counts bytes: 1000h there begins at cursor location 0800h.
  const Case cases[] = {
      {"lines 6-7 at location 0", 6, 7, 0, 0, 0, 1},
      {"end line 0", 0, 0, 0, 0, 0, 0},
      {"start after end", 7, 6, 0, 0, 0, 0},
      {"end past the cell", 0, 8, 0, 0, 0, 0},
      {"cursor-off bit of the start", 0x26, 7, 0, 0, 0, 1},
      {"last cell of the page", 6, 7, 0x07, 0xCF, 0, 1},
      {"first cell after the page", 6, 7, 0x07, 0xD0, 0, 0},
      {"before a page at 1000h", 6, 7, 0, 0, 0x10, 0},
      {"page 1 start in bytes, location in characters", 6, 7, 0x08, 0x00, 0x10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVID_CGA v;
    // The mode is set first and the CRTC registers follow, so the register writes themselves have
    // to bring CursorVisible up to date.
    v.SetModeControl(0x09);
    SetCrtc(v, 12, c.pageHi);
    SetCrtc(v, 14, c.hi);
    SetCrtc(v, 15, c.lo);
    SetCrtc(v, 10, c.start);
    SetCrtc(v, 11, c.end);
    EXPECT_EQ(v.Mode.CursorVisible, c.visible);
  }
  tVID_CGA g;
  // Good cursor lines do not help in a graphics mode: the cursor belongs to text.
  g.SetModeControl(0x0A);
  SetCrtc(g, 10, 6);
  SetCrtc(g, 11, 7);
  EXPECT_EQ(g.Mode.CursorVisible, 0);
}

// ---- Rendered frames ------------------------------------------------------------------------

class CgaFrame : public testing::Test {
 protected:
  // Has to stay declared before frame, which is built from it. The frame shows this very object,
  // so a test changes v in place or swaps another adapter's contents into it.
  tVID_CGA v;
  VidFrame frame{v};

  // Sets the mode first because the cell address depends on its columns: row 24 starts at byte
  // 1920 with 40 columns and at 3840 with 80. A line longer than the row runs on into the next.
  void Text(uint8_t ModeControl, const std::string& Line, int Row, uint8_t Attribute) {
    v.SetModeControl(ModeControl);
    for (size_t i = 0; i < Line.size(); ++i) {
      const size_t cell = (Row * v.Mode.Columns + i) * 2;
      v.VideoMemory[cell] = uint8_t(Line[i]);
      v.VideoMemory[cell + 1] = Attribute;
    }
  }
  // The cell (Column, Row) shows Character in the two colours, as FontB8x8 draws it.
  void ExpectCell(int Column, int Row, uint8_t Character, uint32_t Fore, uint32_t Back) {
    for (int k = 0; k < 8; ++k)
      for (int b = 0; b < 8; ++b) {
        // The font has its leftmost pixel in bit 0, so b counts pixels from the left.
        const bool set = (FontB8x8[Character * 8 + k] >> b) & 1;
        ASSERT_EQ(frame.At(8 * Column + b, 8 * Row + k), set ? Fore : Back)
            << "cell " << Column << "," << Row << " line " << k << " pixel " << b;
      }
  }
  // Fills a graphics picture by the documented layout: line y lies in bank y mod Banks, 8 KB
  // apart, Pitch bytes a line within its bank, the leftmost pixel in the highest bits.
  void Fill(int Banks, uint32_t Pitch, int Bits, const std::function<int(int, int)>& Colour) {
    const int perByte = 8 / Bits;
    // The width comes from the decoded mode, so the mode has to be set before the call.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < v.Mode.Width; ++x) {
        // With two banks, a pitch of 80 and 2 bits, pixel (5, 3) goes to 2000h + 80 + 1, shifted
        // up by 8 - 2 x 2 = 4.
        const uint32_t at = 0x2000 * (y % Banks) + Pitch * (y / Banks) + x / perByte;
        const int shift = 8 - Bits * (x % perByte + 1);
        // Clears the pixel's bits before it sets them, so a picture can be drawn over another. The
        // colour must fit into Bits bits, or it would spill into the pixel to the left.
        v.VideoMemory[at] = uint8_t((v.VideoMemory[at] & ~(((1 << Bits) - 1) << shift)) | Colour(x, y) << shift);
      }
  }
  // Checks the picture only; the margins of the larger bitmap are not looked at. y counts from the
  // top, unlike the bitmap's rows.
  void ExpectPicture(const std::function<uint32_t(int, int)>& Expected) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < v.Mode.Width; ++x) ASSERT_EQ(frame.At(x, y), Expected(x, y)) << x << "," << y;
  }
};

TEST_F(CgaFrame, FortyColumnTextWithBrightBackgrounds) {
  Text(0x08, "Forty columns \x01\x02\x03 \xB0\xB1\xB2\xDB", 0, 0x1E);
  Text(0x08, "bright background", 24, 0xF4);  // blink bit off: bit 7 is intensity
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_text40.png"));
  ExpectCell(0, 0, 'F', Rgbi(14), Rgbi(1));
  ExpectCell(14, 0, 0x01, Rgbi(14), Rgbi(1));
  ExpectCell(18, 0, 0xB0, Rgbi(14), Rgbi(1));
  ExpectCell(0, 24, 'b', Rgbi(4), Rgbi(15));
  // A cell that was not written: attribute 0 makes both colours black.
  ExpectCell(39, 12, 0x00, Rgbi(0), Rgbi(0));

  // With the blink bit set, attribute bit 7 is no background colour.
  v.SetModeControl(0x28);
  ASSERT_TRUE(frame.Render(Font()));
  // F4h now gives background 7 and not 15, since bit 7 has become the blink bit.
  ExpectCell(0, 24, 'b', Rgbi(4), Rgbi(7));
}

TEST_F(CgaFrame, EightyColumnTextWithTheCursor) {
  Text(0x09, "Eighty columns of FontB8x8, code page 437: \x80\x81\x82 \xC9\xCD\xBB \xE0\xE1\xE2", 0, 0x07);
  Text(0x09, "row 24", 24, 0x2F);
  SetCrtc(v, 10, 6);
  SetCrtc(v, 11, 7);
  v.SetClock(1'000'000, 0, 0);
  // The tick at cycle 0 starts the on phase; without it the cursor would not be drawn.
  v.Tick(0, 0);
  ASSERT_EQ(v.BlinkPhase, 1);
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_text80_cursor.png"));
  // 640 grows to the next power of two.
  EXPECT_EQ(frame.Bitmap().Width, 1024);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(frame.At(x, 6), Rgbi(7)) << "cursor lines 6 and 7 of the top-left cell";
    EXPECT_EQ(frame.At(x, 7), Rgbi(7));
  }
  // Character 44 of the first line is 81h, well away from the cursor in cell 0.
  ExpectCell(44, 0, 0x81, Rgbi(7), Rgbi(0));
  ExpectCell(0, 24, 'r', Rgbi(15), Rgbi(2));

  // The cursor takes the foreground of its cell; off while the phase is 0.
  SetCrtc(v, 14, 0x07);
  SetCrtc(v, 15, 0x80);  // location 1920: row 24, column 0
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_EQ(frame.At(3, 8 * 24 + 7), Rgbi(15));
  v.Tick(0, 250'000);
  ASSERT_EQ(v.BlinkPhase, 0);
  ASSERT_TRUE(frame.Render(Font()));
  ExpectCell(0, 24, 'r', Rgbi(15), Rgbi(2));
}

// A text picture redrawn into the frame it was drawn into last redraws only the cells that
// changed, and looks only at the rows whose bytes changed while the font and colours stay:
// after every change the frame must hold what a fresh frame shows, margins included.
TEST_F(CgaFrame, TextRedrawnIntoItsFrameEqualsAFreshFrame) {
  // An own copy, because later steps change glyphs in place: the pointer handed to Render stays
  // the same while the bytes behind it differ.
  std::vector<uint8_t> font(FontB8x8.begin(), FontB8x8.end());
  Text(0x09, "kept cells", 3, 0x1E);
  Text(0x09, "\xB0\xB1 high glyphs, bright \xDB", 7, 0x9A);
  SetCrtc(v, 10, 6);
  SetCrtc(v, 11, 7);
  // 240 = 3 x 80, the first cell of row 3, where the kept text starts.
  SetCrtc(v, 15, 240);  // the cursor on the row's first cell
  v.SetClock(1'000'000, 0, 0);
  // The steps build on one another: each starts from the adapter and the frame that the one before
  // left, so their order is part of what is checked.
  struct Step {
    const char* Change;
    std::function<void()> Make;
  } steps[] = {
      {"first picture", [] {}},
      {"cursor shown", [&] { v.Tick(0, 0); }},
      {"cursor moved", [&] { SetCrtc(v, 15, 241); }},
      {"cell written under the cursor", [&] { v.VideoMemory[2 * 241] = 'Z'; }},
      {"cursor hidden", [&] { v.Tick(0, 250'000); }},
      {"attribute changed", [&] { v.VideoMemory[3 * 160 + 1] = 0x4F; }},
      {"palette entry changed", [&] { v.SetColorEntry(1, 1, 0x123456); }},
      {"graphics picture drawn between", [&] {
         // The text picture is overwritten in the same bitmap while the text memory stays equal,
         // so unchanged cells alone must not count as still drawn.
         v.SetModeControl(0x1A);  // 640 x 200: the same bitmap
         // Only the odd lines' bank is written, so the text cells stay as they were.
         std::fill_n(&v.VideoMemory[0x2000], 8000, uint8_t{0x5A});
         ASSERT_TRUE(frame.Render(Font()));
         v.SetModeControl(0x09);
       }},
      {"forty columns", [&] { v.SetModeControl(0x08); }},
      {"pointer shown", [&] {
         // In 40 columns the point (20, 25) lies in column 2 of row 3, on the kept text.
         v.ShowMousePointer(true);
         v.SetMousePosition({20, 25});
       }},
      {"start address moved", [&] { SetCrtc(v, 13, 40); }},
      {"eighty columns again", [&] {
         // Start address, pointer and mode change together here, so several reasons for a redraw
         // meet in one picture.
         SetCrtc(v, 13, 0);
         v.ShowMousePointer(false);
         v.SetModeControl(0x09);
       }},
      {"cursor shown again", [&] { v.Tick(0, 500'000); }},
      {"blink with nothing changed", [&] { v.Tick(0, 750'000); }},
      {"and on again", [&] { v.Tick(0, 1'000'000); }},
      {"cursor moved to another row", [&] { SetCrtc(v, 15, 0); }},
      {"a row away from the cursor written", [&] { v.VideoMemory[10 * 160 + 20] = 'Q'; }},
      {"the last cell written", [&] { v.VideoMemory[25 * 160 - 1] = 0x71; }},
      {"a glyph changed in the same font", [&] { font[8 * 'k' + 3] ^= 0xFF; }},
      {"a high glyph changed", [&] { font[8 * 0xB1 + 5] ^= 0x3C; }},
      {"attribute bit 7 a background bit", [&] { v.SetModeControl(0x29); }},
      {"pointer shown in eighty columns", [&] {
         // (100, 56) is column 12 of row 7; the next step moves the pointer to column 17 of the
         // same row.
         v.ShowMousePointer(true);
         v.SetMousePosition({100, 56});
       }},
      {"pointer moved along its row", [&] { v.SetMousePosition({140, 56}); }},
      {"pointer's masks changed", [&] { v.SetCursorMaskWord(16, 0x1200); }},
      {"pointer hidden", [&] { v.ShowMousePointer(false); }},
      {"a page whose rows wrap at the memory's end", [&] {
         // The page starts at byte 3F00h, 256 bytes before the end. Row 0 takes 160 of them, so
         // row 1 wraps after 48 cells: 3FFEh is its cell 47, and 0010h in the step after is its
         // cell 56.
         SetCrtc(v, 12, 0x3F);
         SetCrtc(v, 13, 0x00);
       }},
      {"a cell written past the wrap", [&] { v.VideoMemory[0x0010] = 'W'; }},
      {"a cell written in the wrapping row", [&] { v.VideoMemory[0x3FFE] = 'E'; }},
  };
  for (const Step& step : steps) {
    step.Make();
    ASSERT_TRUE(frame.Render(font.data())) << step.Change;
    // The copy is rendered in place of v, so the comparison leaves the adapter's own state as the
    // next step needs it. A new VidFrame has no earlier picture, so it has to draw everything.
    tVID_CGA copy = v;
    VidFrame fresh{copy};
    ASSERT_TRUE(fresh.Render(font.data())) << step.Change;
    const tLumoGDI32Bitmap &kept = frame.Bitmap(), &made = fresh.Bitmap();
    ASSERT_EQ(kept.Height, made.Height) << step.Change;
    ASSERT_EQ(kept.Stride, made.Stride) << step.Change;
    // Compares whole rows with their stride, so the margins beside and above the picture have to
    // agree as well.
    EXPECT_EQ(0, std::memcmp(kept.Pixels, made.Pixels, size_t(kept.Height) * kept.Stride)) << step.Change;
  }
}

TEST_F(CgaFrame, TextWithoutAFontIsBlackAndAStartNearTheEndWraps) {
  Text(0x09, "x", 0, 0x7F);
  ASSERT_TRUE(frame.Render(nullptr));
  // Attribute 7Fh would give a bright cell on grey; without a font nothing of it is drawn.
  EXPECT_EQ(frame.At(0, 0), 0u);
  // A page starting at the last byte reads its cells from the start of the memory again.
  SetCrtc(v, 12, 0x3F);
  SetCrtc(v, 13, 0xFE);
  v.VideoMemory[0x3FFE] = 'A';
  v.VideoMemory[0x3FFF] = 0x1F;
  v.VideoMemory[0] = 'B';
  v.VideoMemory[1] = 0x2E;
  ASSERT_TRUE(frame.Render(Font()));
  // The first cell lies at 3FFEh and 3FFFh, and the second takes its two bytes from offsets 0 and
  // 1.
  ExpectCell(0, 0, 'A', Rgbi(15), Rgbi(1));
  ExpectCell(1, 0, 'B', Rgbi(14), Rgbi(2));
}

TEST_F(CgaFrame, Mode04hInterleavesEvenAndOddLines) {
  // 21h is background 1 together with the palette bit, so index 0 shows blue and 1 to 3 show
  // colours 11, 13 and 15.
  v.SetColorSelect(0x21);
  v.SetModeControl(0x0A);
  // Tiles of 10 x 10 pixels, moved on by one colour in each band, so that lines taken from the
  // wrong place show at the band edges.
  auto colour = [](int x, int y) { return (x / 10 + y / 10) & 3; };
  Fill(2, 80, 2, colour);
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_mode04.png"));
  const uint32_t shown[4] = {Rgbi(1), Rgbi(11), Rgbi(13), Rgbi(15)};
  ExpectPicture([&](int x, int y) { return shown[colour(x, y)]; });
  // Line 1 starts the second bank at 2000h.
  EXPECT_EQ(v.VideoMemory[0x2000] >> 6, colour(0, 1));
}

TEST_F(CgaFrame, Mode05hUsesTheBurstOffPalette) {
  v.SetColorSelect(0x20);
  v.SetModeControl(0x0E);
  // Four bars of 80 pixels whose colours move on by one every 50 lines.
  auto colour = [](int x, int y) { return (x / 80 + y / 50) & 3; };
  Fill(2, 80, 2, colour);
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_mode05.png"));
  // Index 2 shows 12 and not 13: the burst-off bit puts red where palette 1 has magenta.
  const uint32_t shown[4] = {Rgbi(0), Rgbi(11), Rgbi(12), Rgbi(15)};
  ExpectPicture([&](int x, int y) { return shown[colour(x, y)]; });
}

TEST_F(CgaFrame, Mode06hHasEightPixelsABytePlacedLeftmostInBit7) {
  v.SetModeControl(0x1E);
  // A checkerboard of 4 x 4 pixels, so that both halves of a byte differ and a mirrored bit order
  // would show.
  auto colour = [](int x, int y) { return ((x >> 2) ^ (y >> 2)) & 1; };
  Fill(2, 80, 1, colour);
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_mode06.png"));
  ExpectPicture([&](int x, int y) { return colour(x, y) ? Rgbi(15) : Rgbi(0); });
  EXPECT_EQ(v.VideoMemory[0], 0x0F);  // pixels 0-3 colour 0, 4-7 colour 1
}

TEST_F(CgaFrame, CompositeShowsSixteenArtefactColours) {
  v.Composite = 1;
  v.SetModeControl(0x1A);
  // 160 pixels in bars of 10 show each of the sixteen colours once.
  auto colour = [](int x, int y) { return (x / 10 + (y / 100) * 0) & 15; };
  Fill(2, 80, 4, colour);
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_composite.png"));
  // Colour n is drawn from palette entry 16 + n and not from the sixteen RGBI entries.
  ExpectPicture([&](int x, int y) { return v.Palette[16 + colour(x, y)]; });
  EXPECT_EQ(frame.At(35, 0), RGBToQuad(22, 152, 252));  // colour 3
}

TEST_F(CgaFrame, TandyModesReadFourBanks) {
  struct Case {
    const char* name;
    uint8_t modeControl;
    uint32_t pitch;
    int bits;
  };
  const Case cases[] = {
      {"tandy160", 0x9A, 80, 4},
      {"tandy320", 0x8E, 160, 4},
      {"tandy640", 0x9E, 160, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVID_CGA t;
    t.Tandy = 1;
    // The reset brings the 32 KB that four banks of 8 KB need. It comes before the registers are
    // set, and the fill below relies on it.
    t.Reset();
    t.SetColorSelect(0xA0);
    t.SetModeControl(c.modeControl);
    // The frame is tied to v, so the prepared adapter is swapped into it.
    std::swap(v, t);
    const int colours = 1 << c.bits;
    // One bar for each colour, 10 pixels wide in the 160-pixel mode, and moved on by one colour
    // every 25 lines. The width is read when the function is called, after the swap.
    auto colour = [&](int x, int y) { return (x * colours / v.Mode.Width + y / 25) % colours; };
    Fill(4, c.pitch, c.bits, colour);
    ASSERT_TRUE(frame.Render(Font()));
    EXPECT_TRUE(frame.SavePng(std::string("cga_") + c.name + ".png"));
    ExpectPicture([&](int x, int y) { return v.EffectivePalette[colour(x, y)]; });
  }
  // Guest line 7 comes from bank 3 at 24,576 + the line pitch and lands in row 192.
  ASSERT_EQ(v.Mode.LinePitch, 160u);
  std::fill(v.VideoMemory.begin(), v.VideoMemory.end(), uint8_t{0});
  v.VideoMemory[24576 + 160] = 0xC0;
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(frame.Bitmap().Rows[192])[0], v.EffectivePalette[3]);
}

TEST_F(CgaFrame, TextPointerFlipsTheColoursOfItsCell) {
  Text(0x08, "pointer", 2, 0x1E);
  v.ShowMousePointer(true);
  // The point (43, 17) divided by 8 names column 5 of row 2, wherever it lies within the cell.
  v.SetMousePosition({8 * 5 + 3, 8 * 2 + 1});
  ASSERT_TRUE(frame.Render(Font()));
  EXPECT_TRUE(frame.SavePng("cga_pointer_text.png"));
  // The pointer flips three bits of both halves of the attribute: 1Eh becomes 69h, so 14 turns
  // into 9 and 1 into 6.
  ExpectCell(5, 2, 'e', Rgbi(14 ^ 7), Rgbi(1 ^ 7));
  ExpectCell(4, 2, 't', Rgbi(14), Rgbi(1));
  // A pointer just left of the picture still names column 0 (the division truncates).
  v.SetMousePosition({-7, 8 * 2});
  ASSERT_TRUE(frame.Render(Font()));
  ExpectCell(0, 2, 'p', Rgbi(14 ^ 7), Rgbi(1 ^ 7));
}

TEST_F(CgaFrame, GraphicsPointerIsClippedAtTheEdges) {
  v.SetColorSelect(0x20);
  v.SetModeControl(0x0A);
  // White everywhere, so whatever is not white inside the frame comes from the pointer.
  Fill(2, 80, 2, [](int, int) { return 3; });
  v.ShowMousePointer(true);
  struct Case {
    const char* name;
    TPoint at;
  };
  // Of the 16 x 16 pointer, 11 x 13 pixels are left in the top left corner and 7 x 7 in the bottom
  // right one.
  const Case cases[] = {{"inside", {100, 50}}, {"top left", {-5, -3}}, {"bottom right", {313, 193}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    v.SetMousePosition(c.at);
    ASSERT_TRUE(frame.Render(Font()));
    EXPECT_TRUE(frame.SavePng(std::string("cga_pointer_") + (c.at.X < 0 ? "topleft" : c.at.X > 300 ? "bottomright" : "inside") + ".png"));
    const uint32_t white = Rgbi(15);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // Position within the pointer. The hot spot is still (0, 0), so the pointer's first pixel
        // lies at the position itself.
        const int i = x - c.at.X, j = y - c.at.Y;
        uint32_t want = white;
        if (i >= 0 && i < 16 && j >= 0 && j < 16) {
          // A clear screen mask bit makes the pixel black, and then a set cursor mask bit inverts
          // it. Over white, FCh in each component becomes 03h where only the inversion applies,
          // while black becomes FFh.
          if (!((v.ScreenMask[j] << i) & 0x8000)) want = 0;
          if ((v.CursorMask[j] << i) & 0x8000) want ^= 0x00FFFFFF;
        }
        ASSERT_EQ(frame.At(x, y), want) << x << "," << y;
      }
  }
}

}  // namespace

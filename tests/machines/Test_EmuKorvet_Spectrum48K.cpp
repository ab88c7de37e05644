// The Spectrum 48K: its display file and attributes against the Spectrum's documented screen
// map, its keyboard half-rows against the published keyboard map, odd ports and OUT.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "devices/Keyboard.h"
#include "lumo/LumoCanvas2D.h"
#include "tests/lumo/FakeWindowTarget.h"
#include "tests/machines/Z80MachineRig.h"
#include "tests/support/FourBitPixels.h"

namespace {

using SpectrumRig = Z80MachineRig<tMemory_Spectrum48K, 4>;

class Spectrum48K : public testing::Test, public SpectrumRig {
 protected:
  tLumoGDI4Bitmap& Render() { return static_cast<tLumoGDI4Bitmap&>(*Machine().RenderScreen()); }
};

// The Spectrum manual's screen map: the byte that holds the leftmost eight pixels of a row.
TEST_F(Spectrum48K, DisplayFileFollowsTheDocumentedScreenMap) {
  struct Case {
    int row;
    uint16_t address;
  };
  const Case cases[] = {
      {0, 0x4000}, {1, 0x4100}, {2, 0x4200}, {7, 0x4700}, {8, 0x4020}, {9, 0x4120}, {15, 0x4720},
      {56, 0x40E0}, {63, 0x47E0}, {64, 0x4800}, {65, 0x4900}, {72, 0x4820}, {127, 0x4FE0},
      {128, 0x5000}, {136, 0x5020}, {191, 0x57E0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::memset(&Machine().RAM[0x4000], 0, 0x1800);
    std::memset(&Machine().RAM[0x5800], 0x38, 0x300);  // black ink on white paper
    Machine().RAM[c.address] = 0x80;                     // the row's first pixel
    Machine().RAM[c.address + 31] = 0x01;                // and its last
    tLumoGDI4Bitmap& screen = Render();
    for (int y = 0; y < 192; ++y) {
      EXPECT_EQ(testsupport::PixelIndex(screen, 0, y), y == c.row ? 0 : 7) << "row " << y;
      EXPECT_EQ(testsupport::PixelIndex(screen, 255, y), y == c.row ? 0 : 7) << "row " << y;
    }
    EXPECT_EQ(testsupport::PixelIndex(screen, 1, c.row), 7);
  }
}

TEST_F(Spectrum48K, AttributesGiveInkPaperBrightAndFlash) {
  struct Case {
    uint8_t attribute;
    uint8_t ink, paper;
  };
  const Case cases[] = {
      {0x38, 0, 7},   // black on white
      {0x0A, 2, 1},   // red on blue
      {0x47, 15, 8},  // bright white on bright black
      {0xC7, 8, 15},  // flash swaps ink and paper, in every frame
      {0x87, 0, 7},
      {0x7F, 15, 15},
  };
  // Cell (row 2, column 3): pixel line 0 at 4043h, its attribute at 5843h.
  Machine().RAM[0x4043] = 0xF0;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.attribute));
    Machine().RAM[0x5843] = c.attribute;
    for (int frame = 0; frame < 2; ++frame) {
      tLumoGDI4Bitmap& screen = Render();
      EXPECT_EQ(testsupport::PixelIndex(screen, 24, 16), c.ink);
      EXPECT_EQ(testsupport::PixelIndex(screen, 31, 16), c.paper);
    }
  }
}

TEST_F(Spectrum48K, PaletteIsTheSpectrumsColours) {
  tLumoGDI4Bitmap& screen = Render();
  const uint32_t expected[16] = {0x000000, 0x0000BE, 0xBE0000, 0xBE00BE, 0x00BE00, 0x00BEBE, 0xBEBE00, 0xBEBEBE,
                                 0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF};
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(screen.GetPaletteColor(i), expected[i]) << int(i);
  EXPECT_EQ(screen.Width, 256);
  EXPECT_EQ(screen.Height, 192);
}

// The screen reaches the window through the GDI and off-screen canvases as it is, 4-bit.
TEST_F(Spectrum48K, TheGdiAndOffScreenCanvasesShowTheScreen) {
  Machine().RAM[0x4000] = 0xF0;  // row 0: four pixels of ink, four of paper
  Machine().RAM[0x5800] = 0x0A;  // red ink on blue paper
  Machine().RAM[0x5801] = 0x70;  // bright yellow paper
  tLumoBitmap* screen = Machine().RenderScreen();
  TLumoGDICanvas2D gdi;
  TLumoBMPCanvas2D offScreen;
  for (TLumoCanvas2D* canvas : {static_cast<TLumoCanvas2D*>(&gdi), static_cast<TLumoCanvas2D*>(&offScreen)}) {
    SCOPED_TRACE(canvas == &gdi ? "GDI" : "off-screen");
    FakeWindowTarget window(512, 384);
    ASSERT_TRUE(canvas->Attach(&window, window.ControlCanvas()));
    ASSERT_TRUE(canvas->BeginDraw());
    canvas->DrawBitmapRect(screen, {0, 0, 255, 191}, {0, 0, 511, 383});
    canvas->EndDraw();
    EXPECT_EQ(window.Pixel(0, 0), 0xBE0000u);
    EXPECT_EQ(window.Pixel(7, 1), 0xBE0000u);
    EXPECT_EQ(window.Pixel(8, 0), 0x0000BEu);
    EXPECT_EQ(window.Pixel(0, 2), 0x0000BEu) << "picture row 1";
    EXPECT_EQ(window.Pixel(16, 0), 0xFFFF00u);
    EXPECT_EQ(window.Pixel(511, 383), 0x000000u);
    canvas->Detach();
  }
}

// The published keyboard map: eight half-rows of five keys, each read on the port whose
// address line A8-A15 is low, bit 0 the key at the outer end.
TEST_F(Spectrum48K, HalfRowPortsFollowThePublishedKeyboardMap) {
  struct Case {
    const char* key;
    uint16_t vk;
    uint16_t port;
    int bit;
  };
  const Case cases[] = {
      {"CAPS SHIFT (right Shift)", 161, 0xFEFE, 0}, {"Z", 'Z', 0xFEFE, 1}, {"X", 'X', 0xFEFE, 2},
      {"C", 'C', 0xFEFE, 3}, {"V", 'V', 0xFEFE, 4}, {"A", 'A', 0xFDFE, 0}, {"S", 'S', 0xFDFE, 1},
      {"D", 'D', 0xFDFE, 2}, {"F", 'F', 0xFDFE, 3}, {"G", 'G', 0xFDFE, 4}, {"Q", 'Q', 0xFBFE, 0},
      {"W", 'W', 0xFBFE, 1}, {"E", 'E', 0xFBFE, 2}, {"R", 'R', 0xFBFE, 3}, {"T", 'T', 0xFBFE, 4},
      {"1", '1', 0xF7FE, 0}, {"2", '2', 0xF7FE, 1}, {"3", '3', 0xF7FE, 2}, {"4", '4', 0xF7FE, 3},
      {"5", '5', 0xF7FE, 4}, {"0", '0', 0xEFFE, 0}, {"9", '9', 0xEFFE, 1}, {"8", '8', 0xEFFE, 2},
      {"7", '7', 0xEFFE, 3}, {"6", '6', 0xEFFE, 4}, {"P", 'P', 0xDFFE, 0}, {"O", 'O', 0xDFFE, 1},
      {"I", 'I', 0xDFFE, 2}, {"U", 'U', 0xDFFE, 3}, {"Y", 'Y', 0xDFFE, 4}, {"ENTER", 13, 0xBFFE, 0},
      {"L", 'L', 0xBFFE, 1}, {"K", 'K', 0xBFFE, 2}, {"J", 'J', 0xBFFE, 3}, {"H", 'H', 0xBFFE, 4},
      {"SPACE", 32, 0x7FFE, 0}, {"SYMBOL SHIFT (left Shift)", 160, 0x7FFE, 1}, {"M", 'M', 0x7FFE, 2},
      {"N", 'N', 0x7FFE, 3}, {"B", 'B', 0x7FFE, 4},
  };
  const uint16_t halfRows[] = {0xFEFE, 0xFDFE, 0xFBFE, 0xF7FE, 0xEFFE, 0xDFFE, 0xBFFE, 0x7FFE};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    host.Keyboard.HostKeyDown(c.vk);
    for (uint16_t port : halfRows)
      EXPECT_EQ(Machine().PortIn(port), port == c.port ? uint8_t(0xFF & ~(1 << c.bit)) : 0xFF) << std::hex << port;
    host.Keyboard.HostKeyUp(c.vk);
    EXPECT_EQ(Machine().PortIn(c.port), 0xFF);
  }
}

TEST_F(Spectrum48K, SeveralLowLinesReadTheirHalfRowsTogether) {
  host.Keyboard.HostKeyDown('A');  // FDFEh bit 0
  host.Keyboard.HostKeyDown('P');  // DFFEh bit 0
  host.Keyboard.HostKeyDown('B');  // 7FFEh bit 4
  struct Case {
    uint16_t port;
    uint8_t value;
  };
  const Case cases[] = {
      {0x00FE, 0xEE},  // every half-row: the "any key" test
      {0xDDFE, 0xFE},  // A and P in the same column
      {0x7DFE, 0xEE},
      {0xFBFE, 0xFF},  // none of them
      {0xFFFE, 0xFF},  // no line low
  };
  for (const Case& c : cases) EXPECT_EQ(Machine().PortIn(c.port), c.value) << std::hex << c.port;
}

TEST_F(Spectrum48K, InstructionsPassTheWholePortNumber) {
  host.Keyboard.HostKeyDown('V');
  // LD A,FEh; IN A,(FEh); LD (9000h),A; LD BC,7FFEh; IN D,(C); LD A,D; LD (9001h),A;
  // LD A,00h; IN A,(1Fh); LD (9002h),A
  RunCode({0x3E, 0xFE, 0xDB, 0xFE, 0x32, 0x00, 0x90, 0x01, 0xFE, 0x7F, 0xED, 0x50, 0x7A, 0x32, 0x01, 0x90,
           0x3E, 0x00, 0xDB, 0x1F, 0x32, 0x02, 0x90});
  EXPECT_EQ(Machine().RAM[0x9000], 0xEF) << "port FEFEh: V held";
  EXPECT_EQ(Machine().RAM[0x9001], 0xFF) << "port 7FFEh";
  EXPECT_EQ(Machine().RAM[0x9002], 0x00) << "an odd port";
}

TEST_F(Spectrum48K, OddPortsReadZeroAndOutChangesNothing) {
  host.Keyboard.HostKeyDown('Z');
  for (uint16_t port : {0x001F, 0x00FF, 0xFEFF, 0x7FFD, 0xFFFF}) EXPECT_EQ(Machine().PortIn(port), 0x00) << port;
  std::memset(&Machine().RAM[0x4000], 0xAA, 0x1B00);
  const std::vector<uint8_t> ram = Machine().RAM;
  tLumoGDI4Bitmap& before = Render();
  const std::vector<uint8_t> picture(before.Pixels, before.Pixels + before.Height * before.Stride);
  // OUT (FEh),A with a border colour and the speaker bit; OUT (C),A on other ports.
  RunCode({0x3E, 0x17, 0xD3, 0xFE, 0x01, 0xFD, 0x7F, 0xED, 0x79, 0x01, 0xFE, 0x00, 0xED, 0x79});
  for (uint16_t a = 0x8000; a < 0x8020; ++a) Machine().RAM[a] = ram[a];  // the code itself
  EXPECT_TRUE(Machine().RAM == ram);
  tLumoGDI4Bitmap& after = Render();
  EXPECT_EQ(0, std::memcmp(after.Pixels, picture.data(), picture.size()));
}

}  // namespace

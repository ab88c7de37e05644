// The VGA against its documented registers and memory: mode classification by the graphics,
// sequencer and CRTC registers, write modes 0-3 with rotation, set/reset, bit mask and the
// logical functions, read modes 0 and 1, CRTC write protection, double scanning, 350- and
// 480-line geometry, the line compare, the address modes, the windows, the palettes and the
// DAC, the state chunk, and frames drawn by guest writes in the planar, chained and unchained
// modes (saved as PNG).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/VID_BIOS_VGA.h"
#include "devices/VID_VGA.h"
#include "machines/EmuKorvetData.h"
#include "tests/devices/VidFrame.h"
#include "tests/devices/VidAdapter.h"

namespace {

using namespace vidtest;

// Offsets added to this base count groups of four planes in the planar and unchained modes, and
// single bytes of the picture in mode 13h.
constexpr uint32_t kA0000 = 0xA0000;

// Loads a mode through register writes alone, with no BIOS call. M indexes the table directly and
// the entry is dereferenced, so it must be a mode that has one.
void Mode(tVID_VGA& v, uint8_t M) { Program(v, *tVID_BIOS_VGA::kModeRegisters[M]); }
void SetLineCompare(tVID_VGA& v, uint16_t Line) {
  Crtc(v, 0x18, uint8_t(Line));
  Crtc(v, 7, uint8_t((v.Crtc[7] & ~0x10) | ((Line >> 4) & 0x10)));
  Crtc(v, 9, uint8_t((v.Crtc[9] & ~0x40) | ((Line >> 3) & 0x40)));
}

// Each case writes a few registers into a new adapter and checks what was derived from them. A
// case that leaves out CRTC 1, such as the B0000h window, depends on the 40 columns a new adapter
// starts with.
TEST(VID_VGA, RegistersClassifyTheModeAndItsGeometry) {
  // The derived values a case must end with. Id 147 is the unchained form of 19, and 127 stands
  // for a setting that is not drawn; planeStep is 4 where one address covers a group of planes and
  // 1 elsewhere.
  struct Case {
    const char* name;
    std::function<void(tVID_VGA&)> program;
    uint8_t id;
    uint16_t columns, width, height;
    uint8_t planeStep;
    uint32_t windowSize;
  };
  // Columns are CRTC 1 plus one, at eight pixels each. The height is the display end plus one:
  // CRTC 12h with bit 8 from bit 1 of CRTC 7 and bit 9 from its bit 6. 3Eh with DFh gives 1DFh + 1
  // = 480; 1Fh with 8Fh gives 400, which two scan lines a row halve to 200.
  const auto geometry = [](uint8_t c1, uint8_t c7, uint8_t c9, uint8_t c12) {
    return [=](tVID_VGA& v) {
      Crtc(v, 1, c1);
      Crtc(v, 7, c7);
      Crtc(v, 9, c9);
      Crtc(v, 0x12, c12);
      // Bit 0 asks for graphics and bits 2-3 select the 64 KB at A0000h. Written last, it
      // classifies the mode with the CRTC values already in place.
      Graphics(v, 6, 0x05);
    };
  };
  const auto geometryAt = [](uint8_t c1, uint8_t gr6) {
    return [=](tVID_VGA& v) {
      Crtc(v, 1, c1);
      Graphics(v, 6, gr6);
    };
  };
  const Case cases[] = {
      {"256 colours: graphics 5 = 40h, graphics 6 = 05h, CRTC 1 = 4Fh",
       [](tVID_VGA& v) {
         // 4Fh means 80 character clocks, but a 256-colour pixel takes two, so the case expects 40
         // columns and 320 pixels.
         Crtc(v, 1, 0x4F);
         Graphics(v, 5, 0x40);
         Graphics(v, 6, 0x05);
       },
       19, 40, 320, 200, 1, 0x10000},
      {"chain-4 off takes effect at the next classifying write",
       [](tVID_VGA& v) {
         Crtc(v, 1, 0x4F);
         Graphics(v, 5, 0x40);
         Graphics(v, 6, 0x05);
         Sequencer(v, 4, 0x06);
         // An ASSERT inside the lambda leaves only the lambda. The loop below would still run its
         // checks, against an adapter that had not seen the CRTC 17h write.
         ASSERT_EQ(v.Mode.ModeId, 19) << "the write itself still sees the old value";
         // This write classifies again and picks up the sequencer value: the id goes from 19 to
         // 147 and the plane step from 1 to 4.
         Crtc(v, 0x17, 0xE3);
       },
       147, 40, 320, 200, 4, 0x10000},
      {"sequencer 4 = 10h stays chained",
       [](tVID_VGA& v) {
         Crtc(v, 1, 0x4F);
         Graphics(v, 5, 0x40);
         Sequencer(v, 4, 0x10);
         Graphics(v, 6, 0x01);
       },
       19, 40, 320, 200, 1, 0x10000},
      {"double scanning: CRTC 9 = 41h, 7 = 1Fh, 12h = 8Fh", geometry(0x27, 0x1F, 0x41, 0x8F), 13, 40, 320, 200, 4, 0x10000},
      {"two scan lines a row: CRTC 9 = 01h", geometry(0x27, 0x1F, 0x01, 0x8F), 13, 40, 320, 200, 4, 0x10000},
      {"three scan lines a row: CRTC 9 = 02h", geometry(0x27, 0x1F, 0x02, 0x8F), 13, 40, 320, 400, 4, 0x10000},
      {"480 lines, 640 wide: the planar id 13", geometry(0x4F, 0x3E, 0x40, 0xDF), 13, 80, 640, 480, 4, 0x10000},
      {"350 lines: id 16", geometry(0x4F, 0x1F, 0x00, 0x5D), 16, 80, 640, 350, 4, 0x10000},
      {"640 x 200: id 14", geometry(0x4F, 0x11, 0x00, 0xC7), 14, 80, 640, 200, 4, 0x10000},
      {"bit 9 of the display end (CRTC 7 bit 6)", geometry(0x4F, 0x40, 0x00, 0x1F), 13, 80, 640, 0x220, 4, 0x10000},
      {"width 320 is planar whatever the pixel bits",
       [](tVID_VGA& v) {
         // The CGA mode control asks for graphics first. The CRTC 1 and graphics 6 writes after it
         // must win, giving the planar id 13 and not a CGA mode.
         v.SetModeControl(0x0A);
         Crtc(v, 1, 0x27);
         Graphics(v, 6, 0x05);
       },
       13, 40, 320, 200, 4, 0x10000},
      {"B8000h text", geometryAt(0x4F, 0x0E), 3, 80, 640, 200, 1, 0x8000},
      {"B8000h graphics", geometryAt(0x27, 0x0F), 4, 40, 320, 200, 1, 0x8000},
      {"B0000h: not drawn", [](tVID_VGA& v) { Graphics(v, 6, 0x0B); }, 127, 40, 320, 200, 1, 0x8000},
      {"A0000h text: not drawn", [](tVID_VGA& v) { Graphics(v, 6, 0x00); }, 127, 40, 320, 200, 1, 0x20000},
      {"256 colours keep the 64 KB window",
       [](tVID_VGA& v) {
         Crtc(v, 1, 0x27);
         Graphics(v, 5, 0x40);
         // On its own 01h selects the 128 KB window, as the last window bits are clear. With 256
         // colours set in graphics 5 the window must still be 64 KB.
         Graphics(v, 6, 0x01);
       },
       19, 20, 160, 200, 1, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new adapter for each case, so that no register left by the case before can help the next
    // one pass.
    tVID_VGA v;
    c.program(v);
    EXPECT_EQ(v.Mode.ModeId, c.id);
    EXPECT_EQ(v.Mode.Columns, c.columns);
    EXPECT_EQ(v.Mode.Width, c.width);
    EXPECT_EQ(v.Mode.Height, c.height);
    EXPECT_EQ(v.PlaneStep, c.planeStep);
    EXPECT_EQ(v.WindowSize, c.windowSize);
  }
}

TEST(VID_VGA, TheFourWindowsAndTheAddressModes) {
  struct Window {
    uint8_t gr6;
    uint32_t base, size;
    uint8_t kind;
  };
  // Bits 2-3 of graphics 6 choose the window. The kind tells the two windows at A0000h apart, 1
  // for 128 KB and 2 for 64 KB, while both B windows are kind 0.
  for (const Window& w : {Window{0x00, 0xA0000, 0x20000, 1}, Window{0x04, 0xA0000, 0x10000, 2},
                          Window{0x08, 0xB0000, 0x8000, 0}, Window{0x0C, 0xB8000, 0x8000, 0}}) {
    SCOPED_TRACE(int(w.gr6));
    tVID_VGA v;
    Graphics(v, 6, w.gr6);
    uint32_t size = 0, window = 0, base = 0;
    v.GetVMemInfo(size, window, base);
    // The memory size is the whole 256 KB whichever window the guest sees it through.
    EXPECT_EQ(size, 0x40000u);
    EXPECT_EQ(base, w.base);
    EXPECT_EQ(window, w.size);
    EXPECT_EQ(v.WindowKind, w.kind);
    uint8_t b = 0;
    // The last address of the window answers, and the addresses just past its end and just before
    // its base do not. In the 128 KB window the last address lies beyond the memory behind it and
    // is answered all the same.
    EXPECT_TRUE(v.ReadVMem(w.base + w.size - 1, b));
    EXPECT_FALSE(v.ReadVMem(w.base + w.size, b));
    EXPECT_FALSE(v.ReadVMem(w.base - 1, b));
  }
  // Offset 28h counts bytes twice, words four and double words eight times.
  struct Address {
    uint8_t crtc14, crtc17, mode;
    // The pitch is the offset times two, doubled once for each step of the address mode: 28h is
    // 40, giving 80, 160 and 320 for modes 0, 1 and 2.
    uint32_t pitch;
  };
  for (const Address& a : {Address{0x00, 0xE3, 0, 80}, Address{0x00, 0xA3, 1, 160}, Address{0x20, 0xE3, 2, 320},
                           Address{0x40, 0xA3, 1, 160}}) {
    SCOPED_TRACE(int(a.crtc14));
    tVID_VGA v;
    Crtc(v, 0x13, 0x28);
    Crtc(v, 0x14, a.crtc14);
    Crtc(v, 0x17, a.crtc17);
    EXPECT_EQ(v.AddressMode, a.mode);
    EXPECT_EQ(v.Mode.LinePitch, a.pitch);
    // Writing the offset alone must work out the pitch again with the address mode already set:
    // 14h is half of 28h, so the pitch halves.
    Crtc(v, 0x13, 0x14);
    EXPECT_EQ(v.Mode.LinePitch, a.pitch / 2);
  }
}

TEST(VID_VGA, WriteModesRotateCombineAndMaskAsDocumented) {
  // The last column is the group after the write, plane 0 in its low byte. The answers follow from
  // a latch of C33CF00Fh over stored bytes 88442211h, so a plane masked off shows its stored byte.
  // Rotating 81h right by three gives 30h. In mode 3 with set/reset 0Ch and data F0h, plane 3
  // takes F0h from set/reset and 03h from the latch byte C3h: F3h.
  const PlanarWrite cases[] = {
      {"mode 0 rotates the data right", 0, 0, 0, 0x03, 0xFF, 0x0F, 0x81, 0x30303030},
      {"mode 0 set/reset in planes 1 and 3, rotated data in 0 and 2", 0, 0x0F, 0x0A, 0x03, 0xFF, 0x0F, 0x81, 0xFF30FF30},
      {"mode 0 set/reset without its enable does nothing", 0, 0x0F, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00000000},
      {"mode 0 AND", 0, 0, 0, 0x08, 0xFF, 0x0F, 0x3C, 0x003C300C},
      {"mode 0 OR under bit mask 0Fh", 0, 0, 0, 0x10, 0x0F, 0x0F, 0xFF, 0xCF3FFF0F},
      {"mode 0 XOR", 0, 0, 0, 0x18, 0xFF, 0x0F, 0xFF, 0x3CC30FF0},
      {"mode 0 replace under bit mask and plane mask", 0, 0, 0, 0x00, 0xF0, 0x05, 0x00, 0x880C220F},
      {"mode 1 copies the latch under the plane mask", 1, 0x0F, 0x0F, 0x18, 0x00, 0x0B, 0x00, 0xC344F00F},
      {"mode 2 data 05h under bit mask 3Ch", 2, 0, 0, 0x00, 0x3C, 0x0F, 0x05, 0xC33CC03F},
      {"mode 2 is not rotated", 2, 0, 0, 0x03, 0xFF, 0x0F, 0x05, 0x00FF00FF},
      {"mode 3: set/reset 0Ch through data F0h", 3, 0x0C, 0x00, 0x00, 0xFF, 0x0F, 0xF0, 0xF3FC000F},
      {"mode 3 rotates the data into the mask", 3, 0x0F, 0x00, 0x04, 0xFF, 0x0F, 0x0F, 0xF3FCF0FF},
      {"mode 3 under bit mask and plane mask", 3, 0x0F, 0x00, 0x00, 0x3C, 0x03, 0xFF, 0x8844FC3F},
      {"mode 3 XOR", 3, 0x05, 0x00, 0x18, 0xFF, 0x0F, 0xFF, 0xC3C3F0F0},
  };
  for (const PlanarWrite& c : cases) {
    tVID_VGA v;
    // Mode 0Dh is loaded afresh for each write, which puts the graphics and sequencer registers in
    // a known planar state before the case sets its own.
    Mode(v, 0x0D);
    ExpectPlanarWrite(v, c);
  }
}

TEST(VID_VGA, ReadModesAnswerAPlaneOrWherePixelsMatchTheCompareColour) {
  tVID_VGA v;
  Mode(v, 0x10);
  ASSERT_EQ(v.Mode.ModeId, tVID_VGA::kPlanar350);
  // Planes 0 to 3 hold 11h, 22h, 33h and 44h, so the byte read tells which plane answered.
  PutGroup(v, 5, 0x44332211);
  for (uint8_t map = 0; map < 4; ++map) {
    Graphics(v, 4, map);
    uint8_t b = 0;
    ASSERT_TRUE(v.ReadVMem(kA0000 + 5, b));
    EXPECT_EQ(b, 0x11 * (map + 1)) << int(map);
  }
  // Bit 3 turns on read mode 1, where the answer has a bit for each of the eight pixels and no
  // longer a plane's byte.
  Graphics(v, 5, 0x08);
  struct Case {
    const char* name;
    uint32_t group;
    // A set bit in dontCare makes its plane take part in the comparison; with none taking part
    // every pixel matches. For group 88442211h, compare 0 in planes 0 and 1 matches where neither
    // 11h nor 22h has a bit, which is CCh.
    uint8_t compare, dontCare, answer;
  };
  const Case cases[] = {
      {"all pixels colour 5, compare 5", 0x00FF00FF, 0x05, 0x0F, 0xFF},
      {"all pixels colour 5, compare 4", 0x00FF00FF, 0x04, 0x0F, 0x00},
      {"compare 4 in plane 2 only", 0x00FF00FF, 0x04, 0x04, 0xFF},
      {"one pixel per colour bit", 0x88442211, 0x02, 0x0F, 0x22},
      {"planes 0 and 1 of colour 0", 0x88442211, 0x00, 0x03, 0xCC},
      {"no plane taking part", 0x12345678, 0x0F, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutGroup(v, 6, c.group);
    Graphics(v, 2, c.compare);
    Graphics(v, 7, c.dontCare);
    uint8_t b = 0;
    ASSERT_TRUE(v.ReadVMem(kA0000 + 6, b));
    EXPECT_EQ(b, c.answer);
    // A read in mode 1 still loads the latch with the whole group, not with the comparison's
    // answer.
    EXPECT_EQ(v.Latch, c.group);
  }
  // Groups past the 256 KB (the 128 KB window) read FFh and keep no write.
  Graphics(v, 6, 0x01);
  // Back to read mode 0. Graphics 7 is still 0 from the last case, so read mode 1 would answer FFh
  // here in any event and prove nothing about the range.
  Graphics(v, 5, 0x00);
  uint8_t b = 0;
  EXPECT_TRUE(v.ReadVMem(kA0000 + 0x10000, b));
  EXPECT_EQ(b, 0xFF);
  // The read past the memory leaves the latch as the last compare case loaded it. 10000h groups of
  // four bytes are exactly 256 KB, so this address is the first one outside.
  EXPECT_EQ(v.Latch, 0x12345678u);
  const std::vector<uint8_t> before = v.VideoMemory;
  // The write is accepted, since the address lies in the window, but no byte of memory may change.
  EXPECT_TRUE(v.WriteVMem(kA0000 + 0x10001, 0));
  EXPECT_EQ(v.VideoMemory, before);
}

TEST(VID_VGA, ProtectedCrtcRegistersKeepTheirValuesButTheLineCompareBit) {
  tVID_VGA v;
  Mode(v, 0x13);
  ASSERT_EQ(v.Mode.Columns, 40);
  // Bit 7 of CRTC 11h locks registers 0 to 7. The other bits keep the value 0Eh that is written
  // again below to unlock them.
  Crtc(v, 0x11, 0x8E);
  Crtc(v, 1, 0x27);
  EXPECT_EQ(v.Crtc[1], 0x4F);
  EXPECT_EQ(v.Mode.Columns, 40);
  EXPECT_EQ(v.Mode.Width, 320);
  // CRTC 7 held 1Fh. Only bit 4, which is bit 8 of the line compare, gets through the lock: the
  // register becomes 0Fh and the line compare falls from 3FFh to 2FFh. The display end bits stay,
  // so the height does too.
  Crtc(v, 7, 0x00);
  EXPECT_EQ(v.Crtc[7], 0x0F) << "only bit 4 changes";
  EXPECT_EQ(v.LineCompare, 0x2FF);
  EXPECT_EQ(v.Mode.Height, 200);
  Crtc(v, 0, 0x00);
  EXPECT_EQ(v.Crtc[0], 0x5F);
  Crtc(v, 9, 0x40);
  EXPECT_EQ(v.Crtc[9], 0x40) << "registers from 8 on stay writable";
  Crtc(v, 0x11, 0x0E);
  Crtc(v, 1, 0x27);
  EXPECT_EQ(v.Crtc[1], 0x27);
  // Unlocked, 27h gives 40 character clocks and so 20 columns of 256-colour pixels.
  EXPECT_EQ(v.Mode.Columns, 20);
}

TEST(VID_VGA, PalettesFollowTheModeAndTheDacHoldsTheirQuarters) {
  // The rgbRGB table of 350 lines.
  EXPECT_EQ(Ega350Color(0x14), RGBToQuad(170, 85, 0));
  // Bits 0-2 give blue, green and red 170 each, and bits 3-5 add 85 to the same colours in that
  // order. 38h has just the three weak bits, hence a dark grey; 09h has both blue bits, 170 + 85 =
  // 255.
  EXPECT_EQ(Ega350Color(0x38), RGBToQuad(85, 85, 85));
  EXPECT_EQ(Ega350Color(0x3F), RGBToQuad(255, 255, 255));
  EXPECT_EQ(Ega350Color(0x09), RGBToQuad(0, 0, 255));
  EXPECT_EQ(Ega350Color(0x22), RGBToQuad(85, 170, 0));

  tVID_VGA v;
  Mode(v, 0x10);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(v.Palette[i], Ega350Color(uint8_t(i))) << i;
    const uint32_t c = v.Palette[i];
    // The DAC keeps six bits a colour, so it holds the palette's value divided by four: 170
    // becomes 42 and 255 becomes 63. Index 2 is red and index 0 blue.
    ASSERT_EQ(v.Dac[i][2], ((c >> 16) & 0xFF) >> 2) << i;
    ASSERT_EQ(v.Dac[i][1], ((c >> 8) & 0xFF) >> 2) << i;
    ASSERT_EQ(v.Dac[i][0], (c & 0xFF) >> 2) << i;
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.ColorMap[i], tVID_BIOS_VGA::kModeRegisters[0x10]->Attribute[i]);

  // 256 colours: the default palette and the colour map of every index; unchaining keeps a
  // colour the DAC changed.
  Mode(v, 0x13);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(v.Palette[i], DefaultVgaColor(uint8_t(i))) << i;
    ASSERT_EQ(v.ColorMap[i], i) << i;
  }
  // The three bytes that follow are red, green and blue of register 200. Each is multiplied by
  // four for the palette: 3Fh shows as FCh and 20h as 80h.
  v.SetDacWriteIndex(200);
  for (uint8_t c : {0x3F, 0x00, 0x20}) v.WriteDacData(c);
  Sequencer(v, 4, 0x06);
  // The sequencer write alone does not change the mode; this CRTC write brings about the switch
  // that must not reload the palette.
  Crtc(v, 0x17, 0xE3);
  ASSERT_EQ(v.Mode.ModeId, tVID_VGA::kUnchained256);
  EXPECT_EQ(v.Palette[200], RGBToQuad(0xFC, 0x00, 0x80));
  Sequencer(v, 4, 0x10);
  Crtc(v, 0x17, 0xA3);
  ASSERT_EQ(v.Mode.ModeId, tVID_VGA::kChained256);
  EXPECT_EQ(v.Palette[200], RGBToQuad(0xFC, 0x00, 0x80));

  // Text: the default attribute of colour 6 is 0Eh, brown through the EGA colours.
  Mode(v, 0x03);
  // The CGA mode control write loads the default text attributes, so the checks below see these
  // and not the table's.
  v.SetModeControl(0x09);
  ASSERT_EQ(v.Mode.ModeId, 3);
  EXPECT_EQ(v.Attribute[6], 0x0E);
  EXPECT_EQ(v.Palette[v.ColorMap[6]], RGBToQuad(170, 85, 0));
  const uint8_t defaults[16] = {0, 1, 2, 3, 4, 5, 0x0E, 7, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.ColorMap[i], defaults[i]) << i;
  // Colour 9 goes through attribute 11h, where bit 4 brightens the blue of bit 0.
  EXPECT_EQ(v.Palette[v.ColorMap[9]], RGBToQuad(85, 85, 255));
}

TEST(VID_VGA, TheDefault256ColourPaletteHasItsRings) {
  // The CGA's sixteen, then the grey ramp.
  EXPECT_EQ(DefaultVgaColor(6), RGBToQuad(168, 84, 0));
  EXPECT_EQ(DefaultVgaColor(9), RGBToQuad(84, 84, 252));
  // Entries 16 to 31 have equal red, green and blue, with steps that are not even, so the ramp is
  // listed and not computed.
  const uint8_t grey[16] = {0, 20, 32, 44, 56, 68, 80, 96, 112, 128, 144, 160, 180, 200, 224, 252};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(DefaultVgaColor(uint8_t(16 + i)), RGBToQuad(grey[i], grey[i], grey[i]));
  // The first ring's first colours, from blue through magenta to red.
  const uint8_t first[9][3] = {{1, 0, 246},   {64, 0, 246},  {123, 1, 247}, {186, 1, 247}, {248, 3, 248},
                               {248, 1, 184}, {248, 2, 122}, {248, 1, 63},  {248, 2, 1}};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(DefaultVgaColor(uint8_t(32 + i)), RGBToQuad(first[i][0], first[i][1], first[i][2])) << i;
  // Takes one colour byte out of entry i: k 0 shifts by 16 for red, 1 by 8 for green and 2 by 0
  // for blue.
  auto rgb = [](int i, int k) { return int(DefaultVgaColor(uint8_t(i)) >> (16 - 8 * k)) & 0xFF; };
  // Nine rings of 24: red rises, blue falls, green rises, red falls, blue rises, green falls.
  const int top[3] = {248, 111, 63};
  // The rings form three groups by brightness with three saturations in each. The group sets the
  // highest value and the place within it the lowest.
  for (int ring = 0; ring < 9; ++ring) {
    SCOPED_TRACE(ring);
    const int base = 32 + 24 * ring, group = ring / 3;
    int most = 0, least = 255;
    for (int j = 0; j < 24; ++j)
      for (int k = 0; k < 3; ++k) most = std::max(most, rgb(base + j, k)), least = std::min(least, rgb(base + j, k));
    EXPECT_EQ(most, top[group]);
    // The floor is none, a half or five sevenths of the group's top. For the brightest group that
    // is 0, 124 and about 177; the tolerance of 2 takes up the rounding of the table.
    EXPECT_NEAR(least, top[group] * (ring % 3 == 0 ? 0 : ring % 3 == 1 ? 1.0 / 2 : 5.0 / 7), 2.0);
    const int red = 0, green = 1, blue = 2;
    // A ring is six ramps of four colours. Each check compares the first and last colour of one
    // ramp in the single channel that moves there.
    EXPECT_LT(rgb(base, red), rgb(base + 3, red));
    EXPECT_GT(rgb(base + 4, blue), rgb(base + 7, blue));
    EXPECT_LT(rgb(base + 8, green), rgb(base + 11, green));
    EXPECT_GT(rgb(base + 12, red), rgb(base + 15, red));
    EXPECT_LT(rgb(base + 16, blue), rgb(base + 19, blue));
    EXPECT_GT(rgb(base + 20, green), rgb(base + 23, green));
  }
  // Nine rings of 24 after the first 32 entries end at 248, and the eight entries left are black.
  for (int i = 248; i < 256; ++i) EXPECT_EQ(DefaultVgaColor(uint8_t(i)), 0u) << i;
}

// ---- State chunk ----------------------------------------------------------------------------

constexpr size_t kModeRecord = 33 + 0x40000 + 256 + 1024 + 1024 + 1 + 4;
// Where the VGA's own part of the chunk starts, after the mode record and three further blocks.
constexpr size_t kVgaChunk = kModeRecord + 28 + 26 + 950;
// Sixteen tag bytes and a version byte come before the fields. The 65 field bytes then run to the
// end of the chunk, with the colour compare as the last one.
constexpr size_t kFields = kVgaChunk + 17;

// Builds an unchained 256-colour adapter whose fields mostly differ from one another and from
// zero, so that a field saved in the wrong place or not loaded shows up.
tVID_VGA Busy() {
  tVID_VGA v;
  Mode(v, 0x13);
  Sequencer(v, 4, 0x06);
  Crtc(v, 0x17, 0xE3);
  // Rotate count 3 in bits 0-2 and logical function 2, OR, in bits 3-4.
  Graphics(v, 3, 0x13);
  Graphics(v, 4, 0x02);
  // Keeps the 256-colour bit 6 and adds read mode 1 in bit 3 and write mode 2 in the low bits.
  Graphics(v, 5, 0x4A);
  Graphics(v, 0, 0x09);
  Graphics(v, 2, 0x0C);
  Graphics(v, 7, 0x0E);
  Attribute(v, 0x13, 0x05);
  Crtc(v, 0x0C, 0x12);
  Crtc(v, 0x0D, 0x34);
  // The factor is odd, so 256 bytes in a row all differ and the four planes of a group can be told
  // apart.
  for (size_t i = 0; i < v.VideoMemory.size(); ++i) v.VideoMemory[i] = uint8_t(i * 29);
  uint8_t b = 0;
  // The read is there for its side effect of loading the latch. It has to follow the fill, or the
  // latch would hold the old memory.
  v.ReadVMem(kA0000 + 3, b);
  return v;
}

TEST(VID_VGA, ChunkHoldsTheFieldsInTheirOrderAndReadsBackTheSame) {
  tVID_VGA v = Busy();
  const std::vector<uint8_t> saved = Save(v);
  ASSERT_EQ(saved.size(), 265'572u);
  EXPECT_EQ(saved[kVgaChunk], 0x3B);
  EXPECT_EQ(saved[kVgaChunk + 15], 0x98);
  // Puts four saved bytes together, the lowest first, as the chunk stores its 32-bit fields.
  auto u32 = [&](size_t at) { return uint32_t(saved[at] | saved[at + 1] << 8 | saved[at + 2] << 16 | saved[at + 3] << 24); };
  EXPECT_EQ(u32(kFields), v.Latch);
  EXPECT_EQ(saved[kFields + 4], 0) << "memory enabled by misc bit 1";
  EXPECT_EQ(u32(kFields + 5), 0xFFFFFFFFu) << "plane write mask";
  EXPECT_EQ(saved[kFields + 9], 1);
  EXPECT_EQ(saved[kFields + 10], 1) << "sequencer 4 bit 1";
  EXPECT_EQ(saved[kFields + 11], 0) << "chain-4 off";
  EXPECT_EQ(saved[kFields + 17] | saved[kFields + 18] << 8, 0x1234) << "start copy";
  EXPECT_EQ(u32(kFields + 22), 0xA0000u);
  EXPECT_EQ(u32(kFields + 26), 0x10000u);
  EXPECT_EQ(saved[kFields + 30], 2) << "window kind";
  EXPECT_EQ(saved[kFields + 31], 4) << "plane step";
  EXPECT_EQ(saved[kFields + 34], 0) << "byte address mode";
  EXPECT_EQ(saved[kFields + 43], 5) << "pixel panning";
  EXPECT_EQ(saved[kFields + 46], 3) << "rotate count";
  EXPECT_EQ(saved[kFields + 47], 2) << "logical function OR";
  // Set/reset is saved spread out to a byte a plane: 09h has planes 0 and 3 set, so the first and
  // last bytes are FFh.
  EXPECT_EQ(u32(kFields + 52), 0xFF0000FFu) << "set/reset";
  EXPECT_EQ(saved[kFields + 60], 2) << "write mode";
  EXPECT_EQ(saved[kFields + 61], 1) << "read mode";
  // The read map is saved as the shift that brings its plane to the low byte: map 2 times 8 bits.
  EXPECT_EQ(saved[kFields + 62], 16) << "read map shift";
  EXPECT_EQ(saved[kFields + 63], 0x0E);
  EXPECT_EQ(saved[kFields + 64], 0x0C);

  tVID_VGA loaded;
  ASSERT_TRUE(Load(loaded, saved));
  // Saving the loaded adapter again compares the whole state at once, including fields not checked
  // one by one above.
  EXPECT_EQ(Save(loaded), saved);
  EXPECT_EQ(loaded.Mode.ModeId, tVID_VGA::kUnchained256);
  uint8_t b = 0;
  ASSERT_TRUE(loaded.ReadVMem(kA0000 + 3, b));
  // The loaded adapter must also work from its restored fields: read mode 1 with compare 0Ch and
  // planes 0Eh gives the answer computed apart from it.
  EXPECT_EQ(b, PlanarCompare(Group(loaded, 3), 0x0C, 0x0E));
}

TEST(VID_VGA, ChunksWithValuesNoRegisterCanGiveAreRefused) {
  tVID_VGA busy = Busy();
  // One valid chunk serves as the base for the cases. Each spoils a copy, so the change it names
  // is the reason for the refusal.
  const std::vector<uint8_t> good = Save(busy);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // Some cases change two fields so that a single rule is broken: the 64 KB window at B8000h also
  // gets kind 0, leaving the size as the fault. The read map shift may be 0, 8, 16 or 24, so both
  // 4 and 32 must fail. 1025 lines are stored as 01h, 04h, low byte first.
  const Case cases[] = {
      {"card kind of the EGA", [](auto& b) { b[17] = 2; }},
      {"characters 0 lines high", [](auto& b) { b[kModeRecord + 23] = 0; }},
      {"a picture 1025 lines high", [](auto& b) { b[kModeRecord + 8] = 0x01, b[kModeRecord + 9] = 0x04; }},
      {"VGA tag", [](auto& b) { b[kVgaChunk + 9] ^= 1; }},
      {"VGA version", [](auto& b) { b[kVgaChunk + 16] = 1; }},
      {"window base B4000h", [](auto& b) { PutU32(b, kFields + 22, 0xB4000); }},
      {"window at A0000h of 64 KB called kind 1", [](auto& b) { b[kFields + 30] = 1; }},
      {"window of 128 KB called kind 2", [](auto& b) { PutU32(b, kFields + 26, 0x20000); }},
      {"window at B8000h of 64 KB", [](auto& b) { PutU32(b, kFields + 22, 0xB8000), b[kFields + 30] = 0; }},
      {"plane step 2", [](auto& b) { b[kFields + 31] = 2; }},
      {"address mode 3", [](auto& b) { b[kFields + 34] = 3; }},
      {"rotate count 8", [](auto& b) { b[kFields + 46] = 8; }},
      {"logical function 4", [](auto& b) { b[kFields + 47] = 4; }},
      {"write mode 4", [](auto& b) { b[kFields + 60] = 4; }},
      {"read mode 2", [](auto& b) { b[kFields + 61] = 2; }},
      {"read map shift 4", [](auto& b) { b[kFields + 62] = 4; }},
      {"read map shift 32", [](auto& b) { b[kFields + 62] = 32; }},
      {"colour don't care 10h", [](auto& b) { b[kFields + 63] = 0x10; }},
      {"colour compare 1Fh", [](auto& b) { b[kFields + 64] = 0x1F; }},
      {"truncated", [](auto& b) { b.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    tVID_VGA target;
    Mode(target, 0x0D);
    // The target is in another mode than the chunk and has a marked byte, so that a load which
    // fails halfway would leave a visible change.
    target.VideoMemory[77] = 0x42;
    ExpectRefused(target, bad);
  }
}

// ---- Rendered frames ------------------------------------------------------------------------

class VgaFrame : public testing::Test {
 protected:
  tVID_VGA v;
  // Built from the adapter above, so v has to stay declared before it.
  VidFrame frame{v};

  // A 16-colour pixel as programs set it: set/reset on, the bit mask naming the pixel, a read
  // loading the latch with its neighbours. Groups: the line's groups from the page's start.
  void PlanarPixel(uint32_t Start, uint32_t Groups, int X, int Y, uint8_t Colour) {
    const uint32_t at = kA0000 + Start + Y * Groups + X / 8;
    uint8_t b = 0;
    // Without this read the latch would hold an earlier group, and the seven pixels outside the
    // bit mask would be overwritten with it.
    ASSERT_TRUE(v.ReadVMem(at, b));
    Graphics(v, 0, Colour);
    // Bit 7 is the leftmost pixel: X = 10 lies in group 1 of the line, with mask 80h >> 2 = 20h.
    Graphics(v, 8, uint8_t(0x80 >> (X % 8)));
    // The data byte has no effect as long as set/reset is enabled in all four planes. The caller
    // must have written 0Fh to graphics 1.
    ASSERT_TRUE(v.WriteVMem(at, 0));
  }
  // Unchained: plane x mod 4 of group x / 4 of the line, chosen by the plane mask.
  void UnchainedPixel(uint32_t Start, int X, int Y, uint8_t Colour) {
    // X = 6 goes to plane 2 of group 1. The plane mask stays as the last pixel left it, so later
    // writes need their own.
    Sequencer(v, 2, uint8_t(1 << (X & 3)));
    ASSERT_TRUE(v.WriteVMem(kA0000 + Start + Y * 80 + X / 4, Colour));
  }
  // The colour a pixel value should have on the screen, first through the colour map and then
  // through the palette.
  uint32_t Shown(uint8_t Index) const { return v.Palette[v.ColorMap[Index]]; }
};

TEST_F(VgaFrame, Mode0DhDrawnWithSetResetAndSplitByTheLineCompare) {
  Mode(v, 0x0D);
  Graphics(v, 1, 0x0F);
  auto page0 = [](int x, int y) { return uint8_t((x / 20 + y / 25) & 15); };
  auto page1 = [](int x, int y) { return uint8_t(((x ^ y) >> 3) & 15); };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      PlanarPixel(0, 40, x, y, page0(x, y));
      // Page 1 starts right after the 200 lines of 40 groups of page 0.
      PlanarPixel(8000, 40, x, y, page1(x, y));
    }
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_mode0d.png"));
  frame.ExpectPicture([&](int x, int y) { return Shown(page0(x, y)); });

  // Page 1 shown from its start address, split at line 100 back to the start of the memory.
  Crtc(v, 0x0C, 8000 >> 8);
  Crtc(v, 0x0D, 8000 & 0xFF);
  SetLineCompare(v, 100);
  ASSERT_EQ(v.LineCompare, 100);
  // The split rewrote CRTC 7 and 9, which also carry height bits, so the height is checked to have
  // survived it.
  ASSERT_EQ(v.Mode.Height, 200);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_mode0d_split.png"));
  frame.ExpectPicture([&](int x, int y) { return y < 100 ? Shown(page1(x, y)) : Shown(page0(x, y - 100)); });
}

TEST_F(VgaFrame, Mode10hShows350LinesInTheRgbRGBColours) {
  Mode(v, 0x10);
  Graphics(v, 1, 0x0F);
  ASSERT_EQ(v.Mode.Height, 350);
  auto colour = [](int x, int y) { return uint8_t((x / 40 + (y / 50) * 5) & 15); };
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; x += 8) {
      // Eight pixels of one colour at once: the whole bit mask.
      uint8_t b = 0;
      ASSERT_TRUE(v.ReadVMem(kA0000 + y * 80 + x / 8, b));
      Graphics(v, 0, colour(x, y));
      // With the whole mask set the eight pixels come from set/reset and nothing is kept from the
      // latch.
      Graphics(v, 8, 0xFF);
      ASSERT_TRUE(v.WriteVMem(kA0000 + y * 80 + x / 8, 0));
    }
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_mode10.png"));
  EXPECT_EQ(frame.Bitmap().Height, 512);
  // The expected colours come from the table's attributes and the colour formula, not from the
  // adapter's own palette, which keeps the check independent of it.
  const uint8_t* attributes = tVID_BIOS_VGA::kModeRegisters[0x10]->Attribute;
  frame.ExpectPicture([&](int x, int y) { return Ega350Color(attributes[colour(x, y)]); });
}

TEST_F(VgaFrame, Mode13hHasAByteAPixelAndLinesOf320Bytes) {
  Mode(v, 0x13);
  ASSERT_EQ(v.Mode.LinePitch, 160u) << "the offset in word mode";
  // The cast wraps at 256, so along the lines the pattern runs through the whole palette: (300,
  // 190) is 870, which leaves 102.
  auto colour = [](int x, int y) { return uint8_t(x + y * 3); };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_TRUE(v.WriteVMem(kA0000 + y * 320 + x, colour(x, y)));
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_mode13.png"));
  frame.ExpectPicture([&](int x, int y) { return DefaultVgaColor(colour(x, y)); });

  // Colours set through the DAC show at once; the pointer inverts and blackens over them.
  v.SetDacWriteIndex(0);
  for (uint8_t c : {0x3F, 0x3F, 0x00}) v.WriteDacData(c);
  v.ShowMousePointer(true);
  v.SetMousePosition({300, 190});
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_mode13_pointer.png"));
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 16; ++i) {
      const int x = 300 + i, y = 190 + j;
      if (x >= 320) continue;
      uint32_t want = DefaultVgaColor(colour(x, y));
      if (colour(x, y) == 0) want = RGBToQuad(252, 252, 0);
      // The order matters: a clear screen mask bit blackens the pixel first, and a set cursor mask
      // bit inverts the result. Both together therefore give white, and the cursor bit alone the
      // inverse of the picture.
      if (!((v.ScreenMask[j] << i) & 0x8000)) want = 0;
      if ((v.CursorMask[j] << i) & 0x8000) want ^= 0x00FFFFFF;
      ASSERT_EQ(frame.At(x, y), want) << x << "," << y;
    }
}

TEST_F(VgaFrame, UnchainedModeFlipsPagesAndSplitsTheScreen) {
  Mode(v, 0x13);
  Sequencer(v, 4, 0x06);
  Crtc(v, 0x14, 0x00);
  // Written after the sequencer, as this is the write that makes the adapter unchained. With CRTC
  // 14h cleared it also selects byte addressing, so 28h gives a pitch of 80 groups.
  Crtc(v, 0x17, 0xE3);
  ASSERT_EQ(v.Mode.ModeId, tVID_VGA::kUnchained256);
  ASSERT_EQ(v.Mode.LinePitch, 80u);
  // Page 0 keeps to colours 32-103 and page 1 to 104-247, so a pixel taken from the wrong page
  // cannot match by chance.
  auto page0 = [](int x, int y) { return uint8_t(32 + (x / 10 + y / 10) % 72); };
  auto page1 = [](int x, int y) { return uint8_t(104 + ((x + 2 * y) / 16) % 144); };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      UnchainedPixel(0, x, y, page0(x, y));
      UnchainedPixel(16000, x, y, page1(x, y));
    }
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_unchained_page0.png"));
  frame.ExpectPicture([&](int x, int y) { return DefaultVgaColor(page0(x, y)); });

  // The start address counts groups: page 1 at 16,000.
  Crtc(v, 0x0C, 16000 >> 8);
  Crtc(v, 0x0D, 16000 & 0xFF);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_unchained_page1.png"));
  frame.ExpectPicture([&](int x, int y) { return DefaultVgaColor(page1(x, y)); });

  // Double scanned, line compare 299 splits after 149 lines of the picture.
  SetLineCompare(v, 299);
  // The line compare counts scan lines and the picture shows each line twice, so 299 / 2 gives the
  // split at 149. Clearing the double scan by mistake would move it.
  ASSERT_EQ(v.DoubleScan, 1);
  ASSERT_EQ(v.Mode.Height, 200);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_unchained_split.png"));
  frame.ExpectPicture([&](int x, int y) { return DefaultVgaColor(y < 149 ? page1(x, y) : page0(x, y - 149)); });

  // A line pitch of 0 draws nothing and still ends.
  std::fill(v.VideoMemory.begin(), v.VideoMemory.end(), uint8_t{7});
  Crtc(v, 0x13, 0);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  // The frame still holds the picture of the Render before, whose first pixel came from page 1.
  EXPECT_EQ(frame.At(0, 0), DefaultVgaColor(page1(0, 0)));
}

TEST_F(VgaFrame, TextAfter256ColoursTakesTheEgaColoursAndShowsThePointerInItsCell) {
  Mode(v, 0x13);
  Mode(v, 0x03);
  v.SetModeControl(0x09);
  ASSERT_EQ(v.Mode.ModeId, 3);
  ASSERT_EQ(v.Mode.Height, 200);
  const std::string text = "VGA text after mode 13h";
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_TRUE(v.WriteVMem(0xB8000 + 2 * i, uint8_t(text[i])));
    ASSERT_TRUE(v.WriteVMem(0xB8000 + 2 * i + 1, 0x1E));
  }
  v.ShowMousePointer(true);
  // Pixel 17 across and 3 down falls in character cell 2 of the first row, the A of VGA.
  v.SetMousePosition({8 * 2 + 1, 3});
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("vga_text80.png"));
  const uint32_t yellow = Shown(14), blue = Shown(1);
  EXPECT_EQ(yellow, EgaColor(0x16));
  for (int k = 0; k < 8; ++k)
    for (int b = 0; b < 8; ++b) {
      // The font has its leftmost pixel in bit 0, the reverse of the planar memory, so the bit
      // number is the pixel's column.
      ASSERT_EQ(frame.At(b, k), (FontB8x8['V' * 8 + k] >> b) & 1 ? yellow : blue);
      // The pointer flips the low three bits of both colours in its cell: yellow 14 becomes 9 and
      // blue 1 becomes 6.
      ASSERT_EQ(frame.At(16 + b, k), (FontB8x8['A' * 8 + k] >> b) & 1 ? Shown(14 ^ 7) : Shown(1 ^ 7));
    }
}

}  // namespace

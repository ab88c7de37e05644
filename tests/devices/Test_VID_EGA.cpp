// The EGA against its documented registers and memory: the windows of graphics register 6, the
// planar writes (set/reset, logical functions, bit mask, plane mask, latches), the read modes,
// the geometry of the CRTC, the attribute colours, the status register, the state chunk, and
// frames rendered from memory filled by the documented layouts (saved as PNG).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/VID_EGA.h"
#include "machines/EmuKorvetData.h"
#include "tests/devices/VidFrame.h"
#include "tests/devices/VidAdapter.h"

namespace {

using namespace vidtest;

// In the planar mode address A0000h + n reaches group n, the four bytes that hold one byte per
// plane, so 10000h addresses cover the 40000h bytes of memory.
constexpr uint32_t kA0000 = 0xA0000;

// The adapter in its 320x200 planar mode: 40 columns, graphics, the 64 KB window.
void Planar(tVID_EGA& v) {
  // CRTC register 1 holds the columns less one: 27h gives 40. The planar mode needs this together
  // with the graphics and window bits of register 6, so both are set before the check.
  Crtc(v, 1, 0x27);
  Graphics(v, 6, 0x05);
  // A failed ASSERT returns from this helper only; the calling test goes on with an adapter that
  // is not planar.
  ASSERT_EQ(v.Mode.ModeId, tVID_EGA::kPlanar320);
}


TEST(VID_EGA, GraphicsRegister6SelectsTheWindowAndTheModeFollowsItAndTheColumns) {
  struct Case {
    const char* name;
    uint8_t gr6, crtc1;
    uint32_t base, size;
    uint8_t id;
  };
  const Case cases[] = {
      {"A0000h 128 KB, graphics, 40 columns", 0x01, 0x27, 0xA0000, 0x20000, 13},
      {"A0000h 64 KB, graphics, 40 columns", 0x05, 0x27, 0xA0000, 0x10000, 13},
      {"A0000h 64 KB, graphics, 80 columns: not drawn", 0x05, 0x4F, 0xA0000, 0x10000, 127},
      {"A0000h 64 KB, text", 0x04, 0x27, 0xA0000, 0x10000, 127},
      {"B0000h 32 KB", 0x0A, 0x4F, 0xB0000, 0x8000, 127},
      {"B8000h text, 40 columns", 0x0E, 0x27, 0xB8000, 0x8000, 1},
      {"B8000h text, 80 columns", 0x0E, 0x4F, 0xB8000, 0x8000, 3},
      {"B8000h graphics, 40 columns", 0x0F, 0x27, 0xB8000, 0x8000, 4},
      {"B8000h graphics, 80 columns", 0x0F, 0x4F, 0xB8000, 0x8000, 6},
      {"B8000h graphics, 20 columns", 0x0F, 0x13, 0xB8000, 0x8000, 127},
  };
  for (const Case& c : cases) {
    // Names the table row in any failure message, as the checks below are the same lines for every
    // row.
    SCOPED_TRACE(c.name);
    tVID_EGA v;
    Crtc(v, 1, c.crtc1);
    Graphics(v, 6, c.gr6);
    uint32_t size = 0, window = 0, base = 0;
    v.GetVMemInfo(size, window, base);
    // The memory size is the whole 256 KB in every row; only the window onto it changes with
    // register 6.
    EXPECT_EQ(size, 0x40000u);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(window, c.size);
    EXPECT_EQ(v.Mode.ModeId, c.id);
    EXPECT_EQ(v.Mode.Columns, c.crtc1 + 1);
    // Both follow from CRTC register 1 even where no mode is drawn: 4Fh gives 80 columns and 640
    // pixels, 13h gives 20 and 160.
    EXPECT_EQ(v.Mode.Width, 8 * (c.crtc1 + 1));
    uint8_t b = 0;
    // The window is half open: its last byte answers, the next one and the one below the base do
    // not. True means that the address belongs to the adapter, not that a byte was stored: the
    // last address of the planar 128 KB window has no group behind it.
    EXPECT_TRUE(v.WriteVMem(c.base + c.size - 1, 0x5A));
    EXPECT_FALSE(v.ReadVMem(c.base + c.size, b));
    EXPECT_FALSE(v.WriteVMem(c.base - 1, 0x5A));
  }
  // The reset leaves 40-column text with the window at A0000h, 128 KB.
  tVID_EGA r;
  EXPECT_EQ(r.Mode.ModeId, 1);
  EXPECT_EQ(r.WindowBase, 0xA0000u);
  EXPECT_EQ(r.WindowSize, 0x20000u);
  // The mask has one byte per plane, plane 0 lowest, so after the reset only plane 0 takes planar
  // writes. Tests that draw in all planes must set sequencer register 2 to 0Fh first.
  EXPECT_EQ(r.PlaneWriteMask, 0x000000FFu);
  uint8_t b = 0;
  // B7FFFh lies inside the 128 KB that start at A0000h, while C0000h is the first address after
  // them.
  ASSERT_TRUE(r.ReadVMem(0xB0000 + 0x7FFF, b));
  EXPECT_FALSE(r.ReadVMem(0xC0000, b));
  // Offset 5 lands in byte 5 of the memory. A planar write would go to group 5, bytes 20 to 23,
  // instead.
  r.WriteVMem(0xA0005, 0x77);
  EXPECT_EQ(r.VideoMemory[5], 0x77) << "outside the planar mode the window is plain bytes";
}

TEST(VID_EGA, PlanarWritesCombineDataSetResetLatchAndMasksPerPlane) {
  // Expected groups read plane 3 down to plane 0, for a latch of C33CF00Fh over memory holding
  // 88442211h. Mode 2 with data 05h and mask 3Ch: plane 0 is set, giving 3Ch from the data and 0Fh
  // & C3h = 03h from the latch, so 3Fh; plane 1 is clear and keeps F0h & C3h = C0h. Planes outside
  // the plane mask keep the memory, not the latch: mask 0101b leaves 88h and 22h. The mode 3 row
  // stores all four planes although its plane mask is 01h.
  const PlanarWrite cases[] = {
      {"mode 0 replace, data in every plane", 0, 0, 0, 0x00, 0xFF, 0x0F, 0x0F, 0x0F0F0F0F},
      {"mode 0 bit mask: the latch where it is clear", 0, 0, 0, 0x00, 0xF0, 0x0F, 0x00, 0x030C000F},
      {"mode 0 set/reset in the enabled planes", 0, 0x05, 0x0F, 0x00, 0xFF, 0x0F, 0xAA, 0x00FF00FF},
      {"mode 0 set/reset in planes 0 and 1 only", 0, 0x05, 0x03, 0x00, 0xFF, 0x0F, 0xAA, 0xAAAA00FF},
      {"mode 0 AND with the latch", 0, 0, 0, 0x08, 0xFF, 0x0F, 0x3C, 0x003C300C},
      {"mode 0 OR with the latch", 0, 0, 0, 0x10, 0xFF, 0x0F, 0x3C, 0xFF3CFC3F},
      {"mode 0 XOR with the latch", 0, 0, 0, 0x18, 0xFF, 0x0F, 0x3C, 0xFF00CC33},
      {"mode 0 XOR under a bit mask", 0, 0, 0, 0x18, 0x0F, 0x0F, 0xFF, 0xCC33FF00},
      {"mode 0 plane mask 0101b", 0, 0, 0, 0x00, 0xFF, 0x05, 0xE7, 0x88E722E7},
      {"mode 0 no rotation on the EGA", 0, 0, 0, 0x03, 0xFF, 0x0F, 0x81, 0x81818181},
      {"mode 1 copies the latch under the plane mask", 1, 0x0F, 0x0F, 0x18, 0x00, 0x0B, 0x00, 0xC344F00F},
      {"mode 2 data 05h: planes 0 and 2 set under the bit mask", 2, 0, 0, 0x00, 0x3C, 0x0F, 0x05, 0xC33CC03F},
      {"mode 2 with OR", 2, 0, 0, 0x10, 0xFF, 0x0F, 0x09, 0xFF3CF0FF},
      {"mode 3 stores the latch in every plane", 3, 0x0F, 0x0F, 0x00, 0x00, 0x01, 0x00, kLatchedGroup},
  };
  for (const PlanarWrite& c : cases) {
    // A new adapter for each row keeps the registers and the latch of one row out of the next.
    tVID_EGA v;
    Planar(v);
    ExpectPlanarWrite(v, c);
  }
}

TEST(VID_EGA, ReadsLoadTheLatchAndAnswerAPlaneOrTheColourCompare) {
  tVID_EGA v;
  Planar(v);
  // Sequencer 2 = 0Fh, bit mask FFh, no set/reset: 0Fh goes into all four planes of group 0.
  Sequencer(v, 2, 0x0F);
  Graphics(v, 8, 0xFF);
  ASSERT_TRUE(v.WriteVMem(kA0000, 0x0F));
  EXPECT_EQ(Group(v, 0), 0x0F0F0F0Fu);
  PutGroup(v, 3, 0x44332211);
  // Planes 11h, 22h, 44h, 88h: bits 0 and 4 are colour 1, 1 and 5 colour 2, 2 and 6 colour 4,
  // 3 and 7 colour 8.
  struct Case {
    const char* name;
    uint32_t group;
    // gr5 bit 3 picks the colour compare, otherwise map picks the plane by its low two bits. A set
    // bit in dontCare makes that plane take part, so 0Fh compares all four and 00h none.
    uint8_t gr5, map, compare, dontCare;
    uint8_t answer;
  };
  // Comparing planes 0 and 1 with colour 0 answers the bits clear in both: 11h | 22h = 33h,
  // inverted CCh. With no plane to disagree every pixel matches, hence FFh.
  const Case cases[] = {
      {"read map 0", 0x44332211, 0x00, 0, 0, 0, 0x11},
      {"read map 2", 0x44332211, 0x00, 2, 0, 0, 0x33},
      {"read map 3", 0x44332211, 0x00, 3, 0, 0, 0x44},
      {"read map bits above 1 ignored", 0x44332211, 0x00, 0xFE, 0, 0, 0x33},
      {"colour compare, all planes", 0x88442211, 0x08, 0, 0x01, 0x0F, 0x11},
      {"colour compare of planes 0 and 1 only", 0x88442211, 0x08, 0, 0x00, 0x03, 0xCC},
      {"no plane taking part: every bit", 0x88442211, 0x08, 0, 0x0A, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutGroup(v, 3, c.group);
    Graphics(v, 5, c.gr5);
    Graphics(v, 4, c.map);
    Graphics(v, 2, c.compare);
    Graphics(v, 7, c.dontCare);
    uint8_t b = 0;
    ASSERT_TRUE(v.ReadVMem(kA0000 + 3, b));
    EXPECT_EQ(b, c.answer);
    // A read loads all four planes into the latch whatever the read mode, the plane chosen or the
    // byte returned.
    EXPECT_EQ(v.Latch, Group(v, 3));
  }
  // Read mode 1 over a group whose eight pixels are all colour 5.
  PutGroup(v, 4, 0x00FF00FF);
  // Colour 5 is planes 0 and 2, so 00FF00FFh makes all eight pixels match compare value 05h.
  Graphics(v, 5, 0x08);
  Graphics(v, 2, 0x05);
  Graphics(v, 7, 0x0F);
  uint8_t b = 0;
  ASSERT_TRUE(v.ReadVMem(kA0000 + 4, b));
  EXPECT_EQ(b, 0xFF);
}

TEST(VID_EGA, PlanarAccessesPastTheMemoryReadFFAndAreDropped) {
  tVID_EGA v;
  Crtc(v, 1, 0x27);
  Graphics(v, 6, 0x01);  // the 128 KB window: groups 10000h-1FFFFh lie past 256 KB
  ASSERT_EQ(v.Mode.ModeId, tVID_EGA::kPlanar320);
  Sequencer(v, 2, 0x0F);
  Graphics(v, 8, 0xFF);
  uint8_t b = 0;
  // Group FFFFh is the last one, bytes 3FFFCh to 3FFFFh. Reading it puts a known group in the
  // latch before the read past the end.
  ASSERT_TRUE(v.ReadVMem(kA0000 + 0xFFFF, b));
  const uint32_t latch = v.Latch;
  EXPECT_TRUE(v.ReadVMem(kA0000 + 0x10000, b));
  EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(v.Latch, latch) << "the latch keeps the last group read";
  const std::vector<uint8_t> before = v.VideoMemory;
  // Cleared here so that the dropped write can be seen to leave the flag alone as well as the
  // memory.
  v.Dirty = 0;
  EXPECT_TRUE(v.WriteVMem(kA0000 + 0x1FFFF, 0x55));
  EXPECT_EQ(v.VideoMemory, before);
  EXPECT_EQ(v.Dirty, 0);
  // The last group still takes a write, which pins the limit exactly between FFFFh and 10000h.
  EXPECT_TRUE(v.WriteVMem(kA0000 + 0xFFFF, 0x55));
  EXPECT_EQ(Group(v, 0xFFFF), 0x55555555u);
}

TEST(VID_EGA, GeometryComesFromTheCrtc) {
  tVID_EGA v;
  Crtc(v, 1, 0x4F);
  EXPECT_EQ(v.Mode.Columns, 80);
  EXPECT_EQ(v.Mode.Width, 640);
  // Two bytes per cell, character and attribute: 80 columns make 160.
  EXPECT_EQ(v.Mode.BytesPerRow, 160u);
  // Bit 1 of register 7 is bit 8 of the display end in register 12h: 15Dh + 1 = 350 lines. Whole
  // rows of 8 lines are counted, 350 / 8 = 43, and six lines are left over.
  Crtc(v, 7, 0x1F);
  Crtc(v, 0x12, 0x5D);
  EXPECT_EQ(v.Mode.Height, 350);
  EXPECT_EQ(v.Mode.Rows, 43);
  Crtc(v, 7, 0x11);  // bit 1, the display end's bit 8, clear
  EXPECT_EQ(v.Mode.Height, 0x5D + 1);
  // The offset register counts in units of two: 28h gives a pitch of 80.
  Crtc(v, 0x13, 0x28);
  EXPECT_EQ(v.Mode.LinePitch, 80u);
  // A mode control write decodes the CGA-compatible mode again: 25 rows of 200 lines.
  v.SetModeControl(0x09);
  EXPECT_EQ(v.Mode.Height, 200);
  EXPECT_EQ(v.Mode.Rows, 25);
  EXPECT_EQ(v.Mode.ModeId, 3);
}

TEST(VID_EGA, AttributesGiveTheColoursThroughTheSixtyFourColourTable) {
  // Spot checks of the table: the low colours, the bright ones, the mixed ones.
  struct Colour {
    uint8_t value, r, g, b;
  };
  // From 20h up each gun has two bits, 170 from bits 0 to 2 and 85 from bits 3 to 5: 29h is blue
  // 170 + 85 and red 85. Values 06h, 0Eh and 14h do not follow this: the first two are the same
  // brown and 14h is bright red. Bits 6 and 7 are dropped, so 46h equals 06h.
  const Colour colours[] = {{0, 0, 0, 0},          {6, 170, 85, 0},      {14, 170, 85, 0},    {7, 170, 170, 170},
                            {0x14, 255, 85, 85},   {0x3F, 255, 255, 255}, {0x38, 85, 85, 85},  {0x20, 85, 0, 0},
                            {0x27, 255, 170, 170}, {0x29, 85, 0, 255},    {0x36, 255, 255, 0}, {0x37, 255, 255, 170},
                            {0x40 | 6, 170, 85, 0}};
  for (const Colour& c : colours) EXPECT_EQ(EgaColor(c.value), RGBToQuad(c.r, c.g, c.b)) << int(c.value);

  tVID_EGA v;
  v.SetModeControl(0x09);
  const uint8_t defaults[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(v.Attribute[i], defaults[i]) << i;
    EXPECT_EQ(v.ColorMap[i], defaults[i]) << i;
    // A colour takes two steps: ColorMap gives the six-bit value of the attribute, and Palette
    // turns that value into the pixel.
    EXPECT_EQ(v.Palette[v.ColorMap[i]], EgaColor(defaults[i])) << i;
  }
  // Register 16 (mode control) maps no colour; register 3 re-maps the colours.
  Attribute(v, 0x10, 0x2A);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.ColorMap[i], defaults[i]);
  Attribute(v, 3, 0x7F);
  // The map keeps the low six bits, while the register keeps the byte as written so that it can be
  // saved unchanged.
  EXPECT_EQ(v.ColorMap[3], 0x3F);
  EXPECT_EQ(v.Attribute[3], 0x7F);

  // The 4-colour mode takes the background and palette of the CGA registers.
  v.SetColorSelect(0x21);
  v.SetModeControl(0x0A);
  EXPECT_EQ(v.Mode.ModeId, 4);
  const uint8_t four[4] = {0x01, 0x3B, 0x3D, 0x3F};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.ColorMap[i], four[i]) << i;
  v.SetModeControl(0x1E);
  EXPECT_EQ(v.ColorMap[1], 0x3F);
}

TEST(VID_EGA, StatusShowsRetraceAndTogglesDisplayEnableAfterTheFirstQuarter) {
  tVID_EGA v;
  v.SetClock(1'000'000, 0, 0);  // a frame of 20,000 cycles
  // The stored byte supplies the high bits; retrace (08h) and display enable (01h) are added on
  // reading: F0h becomes F9h in the first quarter, below cycle 5,000.
  v.SetStatus(0xF0);
  EXPECT_EQ(v.ReadStatus(1'000), 0xF9);
  EXPECT_EQ(v.ReadStatus(4'999), 0xF9);
  std::string seen;
  // The cycle stays the same, so the change comes from the reads themselves: each one flips bit 0.
  // The first gives 0 because the reads before it left the bit at 1.
  for (int i = 0; i < 6; ++i) seen += char('0' + (v.ReadStatus(12'000) & 1));
  EXPECT_EQ(seen, "010101");
  EXPECT_EQ(v.ReadStatus(12'000) & 0xF8, 0xF0) << "no retrace in the second half";
  EXPECT_EQ(v.ReadStatus(7'000) & 0x08, 0x08);
  // One write to the attribute port moves the flip-flop from index to data; a status read must
  // bring it back to index, or the next index byte would be taken as data.
  v.WriteAttributePort(3);
  v.ReadStatus(0);
  EXPECT_EQ(v.AttributeFlipFlop, 0);
  tVID_EGA slow;
  // With no SetClock call there is no frame length to place the cycle in, so nothing is added to
  // the stored byte.
  slow.SetStatus(0x06);
  EXPECT_EQ(slow.ReadStatus(777), 0x06) << "below 50 Hz the stored byte";
}

TEST(VID_EGA, OnlyTheCursorAndStartRegistersReadBack) {
  tVID_EGA v;
  // Each register gets a value of its own, so an answer from the wrong register cannot pass.
  for (uint8_t r = 0; r < 25; ++r) Crtc(v, r, uint8_t(0x40 + r));
  for (uint8_t r = 0; r < 25; ++r) {
    v.SetCrtcIndex(r);
    // Registers 12 to 15 return what was written, 16 and 17 return 0, and all others FFh.
    const uint8_t want = r >= 12 && r <= 15 ? 0x40 + r : r == 16 || r == 17 ? 0 : 0xFF;
    EXPECT_EQ(v.GetCrtcData(), want) << int(r);
  }
  EXPECT_EQ(v.GetSequencerData(), 0xFF);
  EXPECT_EQ(v.GetGraphicsData(), 0xFF);
  EXPECT_EQ(v.GetAttributeData(), 0xFF);
  EXPECT_EQ(v.GetMiscOutput(), 0);
  EXPECT_EQ(v.GetModeControl(), 0xFF);
  EXPECT_EQ(v.GetColorSelect(), 0xFF);
}

// ---- State chunk ----------------------------------------------------------------------------

constexpr size_t kMemoryLength = 29, kMemory = 33;
// The four-byte length at 29 comes just before the memory, which fills 256 KB. All later offsets
// build on this one, so a change of the layout before them moves them all.
constexpr size_t kAfterMemory = kMemory + 0x40000;
constexpr size_t kModeRecord = kAfterMemory + 256 + 1024 + 1024 + 1 + 4;
// Comes to 265,490. The 16 tag bytes and one version byte that follow end the chunk at 265,507,
// the size checked below.
constexpr size_t kEgaChunk = kModeRecord + 28 + 26 + 950;

TEST(VID_EGA, ChunkIsItsTagAfterTheRegisterFileAndLoadsDeriveTheRestAgain) {
  tVID_EGA v;
  Planar(v);
  Sequencer(v, 2, 0x06);
  Attribute(v, 5, 0x2C);
  // 13 is odd, so each run of 256 bytes holds 256 different values and a shifted copy would show.
  for (size_t i = 0; i < v.VideoMemory.size(); ++i) v.VideoMemory[i] = uint8_t(i * 13);
  const std::vector<uint8_t> saved = Save(v);
  ASSERT_EQ(saved.size(), 265'507u);
  EXPECT_EQ(saved[kEgaChunk], 0xC6);
  EXPECT_EQ(saved[kEgaChunk + 15], 0xD4);
  EXPECT_EQ(saved[kEgaChunk + 16], 0);

  tVID_EGA loaded;
  ASSERT_TRUE(Load(loaded, saved));
  // Saving the loaded adapter must give the same bytes, which covers the stored state; the checks
  // after it cover values worked out from the registers, such as sequencer 06h giving planes 1 and
  // 2.
  EXPECT_EQ(Save(loaded), saved);
  EXPECT_EQ(loaded.WindowSize, 0x10000u);
  EXPECT_EQ(loaded.PlaneWriteMask, 0x00FFFF00u);
  EXPECT_EQ(loaded.ColorMap[5], 0x2C);
  EXPECT_EQ(loaded.Mode.ModeId, tVID_EGA::kPlanar320);

  // Saved in 80-column text, the window at B8000h again after loading.
  tVID_EGA text;
  text.SetModeControl(0x09);
  Graphics(text, 6, 0x0E);
  tVID_EGA other;
  ASSERT_TRUE(Load(other, Save(text)));
  EXPECT_TRUE(other.WriteVMem(0xB8000 + 160, 'Q'));
  // This check proves the window, not the accepted write: the reset window of a new adapter also
  // covers B8000h, but there the byte would land at 180A0h.
  EXPECT_EQ(other.VideoMemory[160], 'Q');
}

TEST(VID_EGA, ChunksTheEgaCannotHoldAreRefused) {
  tVID_EGA v;
  Planar(v);
  const std::vector<uint8_t> good = Save(v);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const Case cases[] = {
      {"card kind of the VGA", [](auto& b) { b[17] = 3; }},
      {"memory of 16 KB",
       [](auto& b) {
         // The length and the bytes are shortened together, so the parts behind the memory still
         // line up and only the size is wrong.
         PutU32(b, kMemoryLength, 0x4000);
         b.erase(b.begin() + kMemory + 0x4000, b.begin() + kAfterMemory);
       }},
      {"a picture 513 lines high", [](auto& b) { b[kModeRecord + 8] = 0x01, b[kModeRecord + 9] = 0x02; }},
      {"a picture 2056 pixels wide", [](auto& b) { b[kModeRecord + 6] = 0x08, b[kModeRecord + 7] = 0x08; }},
      {"characters 0 lines high", [](auto& b) { b[kModeRecord + 23] = 0; }},
      {"characters 9 pixels wide", [](auto& b) { b[kModeRecord + 22] = 9; }},
      {"EGA tag", [](auto& b) { b[kEgaChunk + 4] ^= 0x10; }},
      {"EGA version", [](auto& b) { b[kEgaChunk + 16] = 1; }},
      {"no EGA chunk", [](auto& b) { b.resize(kEgaChunk); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    tVID_EGA target;
    // The target gets a mode and a marked byte unlike those in the chunk, so that state taken from
    // it would differ from the target's own.
    target.SetModeControl(0x09);
    target.VideoMemory[9] = 0x42;
    ExpectRefused(target, bad);
  }
}

// ---- Rendered frames ------------------------------------------------------------------------

class EgaFrame : public testing::Test {
 protected:
  tVID_EGA v;
  // Members are built in the order of declaration, and the frame is tied to v, so v must stay
  // above it.
  VidFrame frame{v};

  void PutCell(int Column, int Row, uint8_t Character, uint8_t Attribute) {
    // Needs the window at B8000h and the columns already set. In 80 columns cell (79, 42) is (42 *
    // 80 + 79) * 2 = 1ADEh, address B9ADEh.
    const uint32_t at = 0xB8000 + (Row * v.Mode.Columns + Column) * 2;
    ASSERT_TRUE(v.WriteVMem(at, Character));
    ASSERT_TRUE(v.WriteVMem(at + 1, Attribute));
  }
  // Top is the picture line where row 0 begins, not 0 when the rows do not fill the picture. Bit 0
  // of a font byte is the leftmost pixel.
  void ExpectCell(int Column, int Row, int Top, uint8_t Character, uint32_t Fore, uint32_t Back) {
    for (int k = 0; k < 8; ++k)
      for (int b = 0; b < 8; ++b)
        ASSERT_EQ(frame.At(8 * Column + b, Top + 8 * Row + k), (FontB8x8[Character * 8 + k] >> b) & 1 ? Fore : Back)
            << Column << "," << Row << " line " << k;
  }
};

// Pixel (x, y) of the planar mode drawn as a program draws it: write mode 2, the bit mask
// naming the pixel, a read first to load the latch with its neighbours.
TEST_F(EgaFrame, PlanarMode13DrawnThroughWriteMode2) {
  Planar(v);
  const uint8_t attributes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  for (uint8_t i = 0; i < 16; ++i) Attribute(v, i, attributes[i]);
  Sequencer(v, 2, 0x0F);
  // Write mode 2 with read mode 0: the data byte is a colour, its bits 0 to 3 going to planes 0 to
  // 3.
  Graphics(v, 5, 0x02);
  // Blocks of 20 by 25 pixels; each block row starts three colours further on, so (0, 25) has
  // colour 3.
  auto colour = [](int x, int y) { return ((x / 20) + (y / 25) * 3) & 15; };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t at = kA0000 + y * 40 + x / 8;
      uint8_t b = 0;
      // The seven pixels outside the bit mask are written back from the latch. Without this read
      // they would come from whichever group was read last.
      ASSERT_TRUE(v.ReadVMem(at, b));
      Graphics(v, 8, uint8_t(0x80 >> (x % 8)));
      ASSERT_TRUE(v.WriteVMem(at, uint8_t(colour(x, y))));
    }
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("ega_mode0d.png"));
  EXPECT_EQ(frame.Bitmap().Width, 512);
  frame.ExpectPicture([&](int x, int y) { return EgaColor(attributes[colour(x, y)]); });

  // The start address moves the picture by whole groups; lines reading past the memory end it.
  Crtc(v, 12, 0x00);
  Crtc(v, 13, 40);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_EQ(frame.At(0, 0), EgaColor(attributes[colour(0, 1)]));
  std::fill(v.VideoMemory.begin(), v.VideoMemory.end(), uint8_t{0xFF});
  Crtc(v, 12, 0xFF);
  Crtc(v, 13, 0x60);  // FF60h: 160 groups before the end, four lines
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_EQ(frame.At(319, 3), EgaColor(attributes[15]));
  EXPECT_EQ(frame.At(0, 4), EgaColor(attributes[colour(0, 5)])) << "line 4 is left as it was";
}

TEST_F(EgaFrame, TextWithAnEndLinePastTheCellShowsTheCursorToTheCellsEnd) {
  v.SetModeControl(0x09);
  Graphics(v, 6, 0x0E);
  ASSERT_EQ(v.Mode.ModeId, 3);
  const char* text = "EGA text: eighty columns \x10\x11 \xC9\xCD\xBB";
  for (int i = 0; text[i]; ++i) PutCell(i, 0, uint8_t(text[i]), 0x1E);
  PutCell(0, 24, 'z', 0xF4);
  Crtc(v, 10, 6);
  Crtc(v, 11, 13);  // past the 8-line cell: the cursor ends at its last line
  EXPECT_EQ(v.Mode.CursorVisible, 1);
  v.SetClock(1'000'000, 0, 0);
  v.Tick(0, 0);
  // The cursor checks below depend on this blink phase, so the test stops here if it is not set.
  ASSERT_EQ(v.BlinkPhase, 1);
  v.ShowMousePointer(true);  // the EGA draws no pointer
  v.SetMousePosition({4, 4});
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("ega_text80.png"));
  const uint32_t yellow = EgaColor(0x3E), blue = EgaColor(1);
  // Cell 1 is compared whole because the cursor covers the last lines of cell 0.
  ExpectCell(1, 0, 0, 'G', yellow, blue);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(frame.At(x, 6), yellow) << "cursor line 6";
    EXPECT_EQ(frame.At(x, 7), yellow) << "cursor line 7";
    EXPECT_EQ(frame.At(x, 5), (FontB8x8['E' * 8 + 5] >> x) & 1 ? yellow : blue);
  }
  // Attribute bit 7 is background intensity: bright white on red in EGA colours.
  ExpectCell(0, 24, 0, 'z', EgaColor(4), EgaColor(0x3F));
}

TEST_F(EgaFrame, TextOf350LinesPlacesItsCellsByTheTextArea) {
  v.SetModeControl(0x09);
  Graphics(v, 6, 0x0E);
  Crtc(v, 7, 0x1F);
  Crtc(v, 0x12, 0x5D);
  ASSERT_EQ(v.Mode.Height, 350);
  ASSERT_EQ(v.Mode.Rows, 43);
  PutCell(0, 0, 'A', 0x2F);
  PutCell(79, 42, 'B', 0x4E);
  ASSERT_TRUE(frame.Render(FontB8x8.data()));
  EXPECT_TRUE(frame.SavePng("ega_text350.png"));
  // 43 rows fill 344 lines: the picture's first six lines are the frame's clear.
  ExpectCell(0, 0, 6, 'A', EgaColor(0x3F), EgaColor(2));
  ExpectCell(79, 42, 6, 'B', EgaColor(0x3E), EgaColor(4));
  EXPECT_EQ(frame.At(0, 0), 0u);
}

TEST_F(EgaFrame, CgaCompatibleModesReadTheirBanksAtB8000) {
  struct Case {
    const char* name;
    uint8_t modeControl, colorSelect, crtc1;
    int bits;
  };
  const Case cases[] = {{"ega_mode04", 0x0A, 0x20, 0x27, 2}, {"ega_mode06", 0x1E, 0x00, 0x4F, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVID_EGA e;
    Crtc(e, 1, c.crtc1);
    Graphics(e, 6, 0x0F);
    e.SetColorSelect(c.colorSelect);
    e.SetModeControl(c.modeControl);
    // The frame draws v, so a new adapter is set up apart and swapped in; the registers of the
    // first mode do not reach the second.
    std::swap(v, e);
    const int perByte = 8 / c.bits, colours = 1 << c.bits;
    auto colour = [&](int x, int y) { return (x / 16 + y / 20) % colours; };
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < v.Mode.Width; x += perByte) {
        uint8_t byte = 0;
        // The leftmost pixel goes into the highest bits: shifts of 6, 4, 2, 0 with two bits per
        // pixel, 7 down to 0 with one.
        for (int k = 0; k < perByte; ++k) byte = uint8_t(byte | colour(x + k, y) << (8 - c.bits * (k + 1)));
        ASSERT_TRUE(v.WriteVMem(0xB8000 + 0x2000 * (y % 2) + 80 * (y / 2) + x / perByte, byte));
      }
    ASSERT_TRUE(frame.Render(FontB8x8.data()));
    EXPECT_TRUE(frame.SavePng(std::string(c.name) + ".png"));
    frame.ExpectPicture([&](int x, int y) { return EgaColor(v.Attribute[colour(x, y)]); });
  }
}

}  // namespace

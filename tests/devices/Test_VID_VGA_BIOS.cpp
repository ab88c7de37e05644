// The EGA and VGA video BIOS on the bench against the documented INT 10h interface: every mode
// set with its registers, data area and cleared window, the palette, DAC, configuration,
// display-combination and font-information answers, the pages and pixels that differ from the
// CGA's, and the installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/devices/VidBench.h"
#include "tests/devices/VidFrame.h"

namespace {

// The segment of the BIOS data area. The same bytes lie at 400h in the bench's flat memory, so
// offset 49h here is b.Memory[0x449].
constexpr uint16_t kBda = 0x40;
// One bit a card, so that a row of the tables can name either card or both and a run skips the
// rows without its bit.
constexpr uint8_t kEga = 1, kVga = 2, kBoth = kEga | kVga;

// Returns a copy of the 256 bytes, which a test takes before a call and compares afterwards to
// show that nothing was written.
template <class Bench>
std::vector<uint8_t> DataArea(Bench& b) {
  return {b.Memory.begin() + 0x400, b.Memory.begin() + 0x500};
}

// The registers the table of the mode holds, as the adapter stores them; attributes 0-15 of the
// modes that also set the CGA registers are the colours that mode control write reloads.
template <class Bench>
void ExpectRegisters(Bench& b, const tVideoModeRegisters& r, bool Reloaded) {
  // The checks go on after a mismatch, so a wrong table entry is listed together with all others
  // of the mode.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(b.Video.Crtc[i], r.Crtc[i]) << "CRTC " << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Video.Sequencer[i], r.Sequencer[i]) << "sequencer " << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b.Video.Graphics[i], r.Graphics[i]) << "graphics " << i;
  for (int i = Reloaded ? 16 : 0; i < 20; ++i) EXPECT_EQ(b.Video.Attribute[i], r.Attribute[i]) << "attribute " << i;
  // 256 colours map every index to itself.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(b.Video.ColorMap[i], b.Video.Mode.ModeId == 19 ? i : b.Video.Attribute[i] & 0x3F) << "colour " << i;
  EXPECT_EQ(b.Video.MiscOutput, r.MiscOutput);
}

// The members have defaults, so the row of a mode that is not served gives just the cards, the
// number and false.
struct ModeCase {
  uint8_t cards = 0, mode = 0;
  bool served = false;
  uint8_t columns = 0;
  uint16_t pageSize = 0;  // as 0040:004C holds it
  // The values expected in the data area for both kinds of mode, but in the CGA registers
  // themselves just for modes below 0Dh.
  uint8_t modeControl = 0, colorSelect = 0, id = 0;
  uint32_t cleared = 0;  // bytes of video memory cleared from its start
  uint16_t fill = 0;     // the cleared bytes, two at a time
};

// Page sizes of the CGA table; the EGA clears 16 KB of guest addresses in the window its mode
// selects (64 KB of planes in mode 0Dh), the VGA half the page size in words.
const ModeCase kModeCases[] = {
    {kEga, 0x00, true, 40, 2048, 0x0C, 0x00, 0, 0x4000, 0x0700},
    {kVga, 0x00, true, 40, 2048, 0x0C, 0x00, 0, 0x0800, 0x0700},
    {kEga, 0x01, true, 40, 2048, 0x08, 0x00, 1, 0x4000, 0x0700},
    {kVga, 0x01, true, 40, 2048, 0x08, 0x00, 1, 0x0800, 0x0700},
    {kEga, 0x03, true, 80, 4096, 0x09, 0x00, 3, 0x4000, 0x0700},
    {kVga, 0x03, true, 80, 4096, 0x09, 0x00, 3, 0x1000, 0x0700},
    {kBoth, 0x04, true, 40, 16384, 0x0A, 0x20, 4, 0x4000, 0},
    {kBoth, 0x05, true, 40, 16384, 0x0E, 0x20, 5, 0x4000, 0},
    {kBoth, 0x06, true, 80, 16384, 0x1E, 0x00, 6, 0x4000, 0},
    {kBoth, 0x07, true, 20, 16384, 0x1A, 0x00, 6, 0x4000, 0},
    {kEga, 0x09, true, 40, 32768, 0x8E, 0x80, 5, 0x4000, 0},
    {kVga, 0x09, true, 40, 32768, 0x8E, 0x80, 5, 0x8000, 0},
    {kBoth, 0x0B, false},
    {kBoth, 0x0C, false},
    {kEga, 0x0D, true, 40, 32768, 0x0E, 0x00, 13, 0x10000, 0},
    {kVga, 0x0D, true, 40, 8192, 0x0E, 0x00, 13, 0x8000, 0},
    {kBoth, 0x0E, false},
    {kBoth, 0x0F, false},
    {kEga, 0x10, false},
    {kVga, 0x10, true, 80, 0xB800, 0x9E, 0x00, 16, 0x40000, 0},
    {kVga, 0x11, false},
    {kVga, 0x12, false},
    {kVga, 0x13, true, 40, 64512, 0x0E, 0x00, 19, 64512, 0},
};

// Runs the rows of one card on a single bench. Each row first puts the adapter, the mode byte and
// the video memory into a state the mode set has to change, so that a step left out cannot pass.
template <class Bench>
void CheckModeSets(uint8_t Card) {
  Bench b;
  ASSERT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
  for (const ModeCase& c : kModeCases) {
    if (!(c.cards & Card)) continue;
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
    b.Video.Reset();
    ASSERT_TRUE(b.Int10(0x0001));  // a mode whose cells the next one changes
    // 40:49 holds the current mode. 77h is no row of the table, so a mode set that forgets to
    // store its number is seen.
    b.Memory[0x449] = 0x77;
    // Filled after the mode set above, which clears memory itself. The AAh bytes then show how far
    // the next clear goes.
    std::fill(b.Video.VideoMemory.begin(), b.Video.VideoMemory.end(), uint8_t{0xAA});
    const std::vector<uint8_t> before = DataArea(b);
    EXPECT_EQ(b.Int10(c.mode), c.served);
    const tVideoModeRegisters& table = *b.Bios.kModeRegisters[c.mode];
    const bool cgaPorts = c.mode < 0x0D;
    // Checked before the served test on purpose: a listed mode that answers false still has its
    // registers loaded from the table, and just its data area stays as it was. Its attributes are
    // then the table's own, since no mode control write follows.
    ExpectRegisters(b, table, c.served && cgaPorts);
    if (!c.served) {
      EXPECT_EQ(DataArea(b), before) << "the data area is not touched";
      continue;
    }
    b.ExpectModeDataArea(c.mode, c.columns, c.pageSize, c.modeControl, c.colorSelect);
    EXPECT_EQ(b.Byte(kBda, 0x84), 24) << "rows - 1, which programs size the screen by";
    EXPECT_EQ(b.Byte(kBda, 0x8A), Card == kVga ? 8 : 4);
    EXPECT_EQ(b.Video.Mode.ModeId, c.id);
    if (cgaPorts) {
      EXPECT_EQ(b.Video.ModeControl, c.modeControl);
      EXPECT_EQ(b.Video.ColorSelect, c.colorSelect);
    }
    const std::vector<uint8_t>& m = b.Video.VideoMemory;
    // The low byte of the fill goes to even addresses. 0700h therefore leaves character 0 with
    // attribute 7 in each text cell.
    for (uint32_t i = 0; i < c.cleared; ++i) ASSERT_EQ(m[i], uint8_t(c.fill >> (8 * (i & 1)))) << "byte " << i;
    // The VGA's mode 10h clears the whole 256 KB, and there is no byte after it to look at.
    if (c.cleared < m.size()) {
      EXPECT_EQ(m[c.cleared], 0xAA) << "the clear ends there";
    }
  }
  // Modes past the table change nothing.
  for (uint8_t mode : {uint8_t(b.Bios.kModes), uint8_t(0x80), uint8_t(0x83), uint8_t(0xFF)}) {
    SCOPED_TRACE(int(mode));
    const std::vector<uint8_t> before = DataArea(b);
    b.PortWrites.clear();
    EXPECT_FALSE(b.Int10(mode));
    // Unlike the listed modes that answer false, these must not reach a single port, since there
    // is no table entry to load.
    EXPECT_TRUE(b.PortWrites.empty());
    EXPECT_EQ(DataArea(b), before);
  }
}

// The same rows are run on both benches, with the card bit choosing which ones apply.
TEST(VidBiosEgaVga, EveryModeSetProgramsItsTableAndLeavesItsDataArea) {
  {
    SCOPED_TRACE("EGA");
    CheckModeSets<VidBenchEga>(kEga);
  }
  {
    SCOPED_TRACE("VGA");
    CheckModeSets<VidBenchVga>(kVga);
  }
}

// ---- The EGA and VGA services of the documented interface, as one table ---------------------

struct Regs {
  uint16_t ax, bx, cx, dx;
};

// One call with its registers before and after. A row expects the exact value of all four, so a
// service that should leave a register alone is held to it.
struct QueryCase {
  const char* name;
  uint8_t cards;
  Regs in;
  // What the call returns, not whether it did anything: the palette and DAC services change the
  // adapter and still answer false.
  bool served;
  Regs out;
  // What else the call must have done, on the adapter and in memory.
  std::function<void(tVID_PC_STD&, const std::vector<uint8_t>&)> check;
};

constexpr uint16_t kBuffer = 0x2000;  // ES, with the bytes 10h, 11h, ... at ES:0000

const QueryCase kQueries[] = {
    {"10h/00h: one palette register", kBoth, {0x1000, 0x3F01, 0, 0}, false, {0x1000, 0x3F01, 0, 0},
     [](tVID_PC_STD& v, auto&) {
       // BL names the register and BH the value, so 3F01h puts 3Fh in register 1. The colour map
       // must follow at once.
       EXPECT_EQ(v.Attribute[1], 0x3F);
       EXPECT_EQ(v.ColorMap[1], 0x3F);
     }},
    {"10h/00h: the overscan register", kBoth, {0x1000, 0x2A11, 0, 0}, false, {0x1000, 0x2A11, 0, 0},
     [](tVID_PC_STD& v, auto&) { EXPECT_EQ(v.Attribute[0x11], 0x2A); }},
    {"10h/02h: 16 palette registers and the overscan from ES:DX", kBoth, {0x1002, 0, 0, 0x0004}, false,
     {0x1002, 0, 0, 0x0004},
     [](tVID_PC_STD& v, auto&) {
       // DX starts at offset 4, where the buffer holds 14h. The 17th byte, 24h, goes to the
       // overscan register 11h and passes over register 10h.
       for (int i = 0; i < 16; ++i) EXPECT_EQ(v.Attribute[i], 0x14 + i) << i;
       EXPECT_EQ(v.Attribute[0x11], 0x24);
       EXPECT_EQ(v.Attribute[0x10], 0x08) << "the mode control register stays";
     }},
    {"10h/01h: not a service", kBoth, {0x1001, 0x0505, 0, 0}, false, {0x1001, 0x0505, 0, 0},
     [](tVID_PC_STD& v, auto&) { EXPECT_EQ(v.Attribute[0x11], 0x00); }},
    {"12h/10h: colour, 256 KB", kBoth, {0x1200, 0x5510, 0x7777, 0}, true, {0x1200, 0x0003, 0x0010, 0}, nullptr},
    {"12h/20h: not a service", kBoth, {0x1200, 0x5520, 0x7777, 0x1234}, false, {0x1200, 0x5520, 0x7777, 0x1234}, nullptr},
    {"1Ah/00h on the EGA: display code 4", kEga, {0x1A00, 0x7777, 0, 0}, true, {0x1A1A, 0x0004, 0, 0}, nullptr},
    {"1Ah/00h on the VGA: display code 8", kVga, {0x1A00, 0x7777, 0, 0}, true, {0x1A1A, 0x0008, 0, 0}, nullptr},
    {"1Ah/01h: not a service", kBoth, {0x1A01, 0x7777, 0x1111, 0}, false, {0x1A01, 0x7777, 0x1111, 0}, nullptr},
    {"11h/30h on the VGA: 24 rows", kVga, {0x1130, 0x0300, 0x5555, 0x6666}, false, {0x1130, 0x0300, 0x0001, 0x0018},
     nullptr},
    {"11h/30h on the EGA: not a service", kEga, {0x1130, 0x0300, 0x5555, 0x6666}, false,
     {0x1130, 0x0300, 0x5555, 0x6666}, nullptr},
    {"10h/10h: one DAC register", kVga, {0x1010, 0x0005, 0x2010, 0x3F00}, false, {0x1010, 0x0005, 0x2010, 0x3F00},
     [](tVID_PC_STD& v, auto&) {
       // Red comes from DH, green from CH and blue from CL. The palette then shows the six-bit
       // values times four: 3Fh, 20h and 10h become FCh, 80h and 40h.
       EXPECT_EQ(v.Dac[5][2], 0x3F);
       EXPECT_EQ(v.Dac[5][1], 0x20);
       EXPECT_EQ(v.Dac[5][0], 0x10);
       EXPECT_EQ(v.Palette[5], RGBToQuad(0xFC, 0x80, 0x40));
     }},
    {"10h/10h on the EGA: not a service", kEga, {0x1010, 0x0005, 0x2010, 0x3F00}, false,
     {0x1010, 0x0005, 0x2010, 0x3F00}, [](tVID_PC_STD& v, auto&) { EXPECT_EQ(v.Dac[5][2], 0x00); }},
    {"10h/15h: reads one DAC register", kVga, {0x1015, 0x0007, 0, 0}, false, {0x1015, 0x0007, 0x2A2A, 0x2A00},
     nullptr},
    {"10h/12h: registers F0h-FFh only, 48 bytes", kVga, {0x1012, 0x00F0, 0x0020, 0x0000}, false,
     {0x1012, 0x00F0, 0x0020, 0x0000},
     [](tVID_PC_STD& v, auto&) {
       // The call asks for 20h registers from F0h on, but the load stops at FFh and does not wrap
       // to register 0. Register F0h + i takes the three bytes from offset 3 x i, so its red is
       // 10h + 3i and its blue 12h + 3i.
       for (int i = 0; i < 16; ++i) {
         EXPECT_EQ(v.Dac[0xF0 + i][2], 0x10 + 3 * i) << i;
         EXPECT_EQ(v.Dac[0xF0 + i][0], 0x12 + 3 * i) << i;
       }
       // The palette repeats the 64 EGA colours, so register EFh holds colour 2Fh. Shifting by 18
       // takes red from bit 16 up and divides it by four.
       EXPECT_EQ(v.Dac[0xEF][2], 0x3F & (EgaColor(0x2F) >> 18)) << "the register before stays";
     }},
    {"10h/12h: CX 0 from register 0 loads all 256", kVga, {0x1012, 0x0000, 0x0000, 0x0000}, false,
     {0x1012, 0x0000, 0x0000, 0x0000},
     [](tVID_PC_STD& v, auto&) {
       EXPECT_EQ(v.Dac[0][2], 0x10);
       // 256 registers take 768 bytes, and the last blue is byte 767 of the buffer: 10h + 767 is
       // 30Fh, which the byte cuts to 0Fh.
       EXPECT_EQ(v.Dac[255][0], uint8_t(0x10 + 767));
     }},
    {"10h/12h: CX 0 from register 5 loads none", kVga, {0x1012, 0x0005, 0x0000, 0x0000}, false,
     {0x1012, 0x0005, 0x0000, 0x0000}, [](tVID_PC_STD& v, auto&) { EXPECT_EQ(v.Dac[5][2], 0x2A); }},
    {"10h/17h: reads a block to ES:DX", kVga, {0x1017, 0x0006, 0x0002, 0x0100}, false, {0x1017, 0x0006, 0x0002, 0x0100},
     [](tVID_PC_STD&, const std::vector<uint8_t>& m) {
       // Registers 6 and 7 as red, green, blue: brown, with its green at half, and light grey.
       const uint8_t want[6] = {0x2A, 0x15, 0x00, 0x2A, 0x2A, 0x2A};
       for (int i = 0; i < 6; ++i) EXPECT_EQ(m[kBuffer * 16 + 0x100 + i], want[i]) << i;
       // The byte after the block is still the buffer's own pattern, 10h + 106h cut to 16h.
       EXPECT_EQ(m[kBuffer * 16 + 0x106], 0x16) << "six bytes only";
     }},
    {"10h/13h: nothing", kVga, {0x1013, 0x0101, 0, 0}, false, {0x1013, 0x0101, 0, 0}, nullptr},
    {"13h: not a service", kBoth, {0x1300, 0x0007, 0x0001, 0}, false, {0x1300, 0x0007, 0x0001, 0}, nullptr},
};

template <class Bench>
void CheckQueries(uint8_t Card) {
  for (const QueryCase& c : kQueries) {
    if (!(c.cards & Card)) continue;
    SCOPED_TRACE(c.name);
    // Each row gets its own bench, because the DAC and the attributes changed by one call would
    // alter the answers of the next.
    Bench b;
    ASSERT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
    // Filled after the installation, and long enough for the 768 bytes of a full DAC load.
    for (int i = 0; i < 0x400; ++i) b.Memory[kBuffer * 16 + i] = uint8_t(0x10 + i);
    b.State.ES = kBuffer;
    // ES and EBP have to come back unchanged from every row, the font information call included.
    const uint32_t bp = b.State.EBP = 0xBEEF;
    EXPECT_EQ(b.Int10(c.in.ax, c.in.bx, c.in.cx, c.in.dx), c.served);
    EXPECT_EQ(b.AX(), c.out.ax);
    EXPECT_EQ(RegWord(b.State.EBX), c.out.bx);
    EXPECT_EQ(RegWord(b.State.ECX), c.out.cx);
    EXPECT_EQ(RegWord(b.State.EDX), c.out.dx);
    EXPECT_EQ(b.State.ES, kBuffer);
    EXPECT_EQ(b.State.EBP, bp);
    if (c.check) c.check(b.Video, b.Memory);
  }
}

TEST(VidBiosEgaVga, PaletteDacConfigurationAndCombinationAnswers) {
  {
    SCOPED_TRACE("EGA");
    CheckQueries<VidBenchEga>(kEga);
  }
  {
    SCOPED_TRACE("VGA");
    CheckQueries<VidBenchVga>(kVga);
  }
}

// ---- Where the EGA and VGA differ from the CGA ------------------------------------------------

TEST(VidBiosEgaVga, InstallationWritesTheDisplayCodeAndOnTheVgaTheOptionRomHeader) {
  VidBenchEga e;
  ASSERT_TRUE(e.Bios.InstallVideoBios(e.State, e.Font));
  EXPECT_EQ(e.Byte(kBda, 0x8A), 4);
  EXPECT_EQ(e.Byte(kBda, 0x49), 3);
  EXPECT_EQ(e.Byte(kBda, 0x84), 24);
  EXPECT_EQ(e.Video.Mode.ModeId, 3);
  // 0:74h is interrupt vector 1Dh, which points to the video parameters and is no routine.
  EXPECT_EQ(e.Word(0, 0x74), 0xF0A4) << "the CRTC parameter table, as the CGA's";
  // The segment half of vector 1Fh, the pointer to the font for characters 80h and up in the
  // graphics modes.
  EXPECT_EQ(e.Word(0, 0x7E), 0xC040);
  // The EGA leaves the start of segment C000h without the option ROM signature that the VGA writes
  // below.
  EXPECT_EQ(e.Byte(0xC000, 0), 0x00);
  std::string text;
  e.Bios.GetDescription(text);
  EXPECT_EQ(text, "Generic EGA Video Card Detected");
  EXPECT_TRUE(e.Bios.IsPresent());
  EXPECT_EQ(e.Bios.CardKind(), 2);

  VidBenchVga v;
  ASSERT_TRUE(v.Bios.InstallVideoBios(v.State, v.Font));
  EXPECT_EQ(v.Byte(kBda, 0x8A), 8);
  // Bits 5 and 6 of this data area byte state the adapter's memory, and both set mean 256 KB.
  EXPECT_EQ(v.Byte(kBda, 0x87), 0x60);
  EXPECT_EQ(v.Byte(kBda, 0x84), 24);
  // The option ROM signature 55h AAh and the length in 512-byte blocks: 40h of them are 32 KB.
  const uint8_t header[3] = {0x55, 0xAA, 0x40};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v.Byte(0xC000, i), header[i]);
    EXPECT_EQ(v.Byte(0xC000, 0x1E + i), uint8_t("IBM"[i]));
  }
  EXPECT_EQ(v.Video.Mode.ModeId, 3);
  v.Bios.GetDescription(text);
  EXPECT_EQ(text, "Generic EGA/VGA 256kb Video Card Detected");
  EXPECT_EQ(v.Bios.CardKind(), 3);
  // Without a font the installation must refuse, even on a bench where it has worked before.
  EXPECT_FALSE(v.Bios.InstallVideoBios(v.State, nullptr));
}

TEST(VidBiosEgaVga, TheVgaTakesPage13hAndEveryPageStart) {
  VidBenchVga v;
  ASSERT_TRUE(v.Bios.InstallVideoBios(v.State, v.Font));
  // Function 02h takes the page in BH and the cursor in DX, row 10 and column 5 here. Page 13h is
  // the last one accepted, and 14h is refused below.
  EXPECT_TRUE(v.Int10(0x0200, 0x1300, 0, 0x0A05));
  EXPECT_EQ(v.Word(kBda, 0x76), 0x0A05) << "0050h + 2 x 13h";
  EXPECT_TRUE(v.Int10(0x0300, 0x1300));
  EXPECT_EQ(RegWord(v.State.EDX), 0x0A05);
  EXPECT_FALSE(v.Int10(0x0200, 0x1400, 0, 0));
  EXPECT_TRUE(v.Int10(0x0507)) << "page 7 of 80 columns starts at 28 KB, past the CGA's 16 KB";
  EXPECT_EQ(v.Word(kBda, 0x4E), 0x7000);
  // The high byte of the page start 7000h, which is 7 pages of 4096 bytes.
  EXPECT_EQ(v.Video.Crtc[12], 0x70);
  ASSERT_TRUE(v.Int10(0x0009));
  EXPECT_TRUE(v.Int10(0x0500)) << "the 32 KB page of mode 09h fits";

  VidBenchEga e;
  ASSERT_TRUE(e.Bios.InstallVideoBios(e.State, e.Font));
  const std::vector<uint8_t> before = DataArea(e);
  // The EGA refuses the page the VGA accepts, and must do so before it writes a cursor position.
  EXPECT_FALSE(e.Int10(0x0200, 0x1300, 0, 0x0A05));
  EXPECT_EQ(DataArea(e), before);
  // Page 4 of 4096 bytes would start right at 16 KB, while page 3, tried next, ends there and is
  // still allowed.
  EXPECT_FALSE(e.Int10(0x0504)) << "the EGA keeps the CGA's 16 KB";
  EXPECT_TRUE(e.Int10(0x0503));
  ASSERT_TRUE(e.Int10(0x000D));
  EXPECT_FALSE(e.Int10(0x0500)) << "no 32 KB page fits the 16 KB";
}

TEST(VidBiosEgaVga, PixelServicesServeMode13hOnTheVgaAndTheCgaLayoutOnBoth) {
  VidBenchVga v;
  ASSERT_TRUE(v.Bios.InstallVideoBios(v.State, v.Font));
  ASSERT_TRUE(v.Int10(0x0013));
  for (uint32_t i = 0; i < 64512; ++i) ASSERT_EQ(v.Video.VideoMemory[i], 0) << i;
  EXPECT_TRUE(v.Int10(0x0C0F, 0, 319, 199));
  // Pixel (319, 199) is byte 199 x 320 + 319 = 63999 of the page. It is read through the guest
  // window and from the page start in the data area, so those two have to agree as well.
  EXPECT_EQ(v.Byte(0xA000, v.Word(kBda, 0x4E) + 63999), 0x0F);
  EXPECT_TRUE(v.Int10(0x0C85, 0, 10, 1));
  EXPECT_EQ(v.Video.VideoMemory[330], 0x85) << "the whole byte, no exclusive or";
  EXPECT_TRUE(v.Int10(0x0D00, 0, 10, 1));
  EXPECT_EQ(RegLow(v.State.EAX), 0x85);
  // One past the right edge is refused and does not run on into the next line; the row below the
  // picture is refused likewise.
  EXPECT_FALSE(v.Int10(0x0C01, 0, 320, 0));
  EXPECT_FALSE(v.Int10(0x0C01, 0, 0, 200));
  // Characters in mode 13h come from the font in the colour of BL.
  ASSERT_TRUE(v.Int10(0x0200, 0, 0, 0x0101));
  // The cursor is in row 1, column 1, so the character's top left pixel is (8, 8). CX asks for one
  // copy, and the font's clear bits leave colour 0.
  ASSERT_TRUE(v.Int10(0x0900 | 'V', 0x002C, 1));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(v.Video.VideoMemory[(8 + y) * 320 + 8 + x], (FontB8x8['V' * 8 + y] >> x) & 1 ? 0x2C : 0) << x << "," << y;
  VidFrame frame(v.Video);
  ASSERT_TRUE(frame.Render(v.Font));
  EXPECT_TRUE(frame.SavePng("bios_vga_mode13_text.png"));

  // Mode 04h: the VGA flips with colour bit 7, the EGA always replaces.
  ASSERT_TRUE(v.Int10(0x0004));
  ASSERT_TRUE(v.Int10(0x0C02, 0, 5, 3));
  // Colour 1 with bit 7 set is combined with the 2 already there: 2 xor 1 reads back as 3 on the
  // VGA, while the EGA below stores the plain 1.
  ASSERT_TRUE(v.Int10(0x0C81, 0, 5, 3));
  ASSERT_TRUE(v.Int10(0x0D00, 0, 5, 3));
  EXPECT_EQ(RegLow(v.State.EAX), 3);
  VidBenchEga e;
  ASSERT_TRUE(e.Bios.InstallVideoBios(e.State, e.Font));
  ASSERT_TRUE(e.Int10(0x0004));
  ASSERT_TRUE(e.Int10(0x0C02, 0, 5, 3));
  ASSERT_TRUE(e.Int10(0x0C81, 0, 5, 3));
  ASSERT_TRUE(e.Int10(0x0D00, 0, 5, 3));
  EXPECT_EQ(RegLow(e.State.EAX), 1);
  EXPECT_EQ(e.Video.VideoMemory[0x2000 + 80 + 1], 0x10);
  ASSERT_TRUE(e.Int10(0x000D));
  EXPECT_FALSE(e.Int10(0x0C01, 0, 0, 0)) << "no pixel services in the planar modes";
  EXPECT_TRUE(e.Int10(0x0E41, 0x0001)) << "the teletype answers, drawing nothing";
}

// A guest program on the core sets mode 13h and draws through INT 10h and straight into A000h.
TEST(VidBiosEgaVga, AProgramOnTheCoreDrawsInMode13h) {
  VidBenchVga v;
  ASSERT_TRUE(v.Bios.InstallVideoBios(v.State, v.Font));
  // The program draws one pixel by the service and one by a plain store, so the interrupt and the
  // memory window are both tried from guest code.
  const std::vector<uint8_t> program = {
      0xB8, 0x13, 0x00,        // mov ax,0013h
      0xCD, 0x10,              // int 10h
      0xB8, 0x0E, 0x0C,        // mov ax,0C0Eh
      0xB9, 0x05, 0x00,        // mov cx,5
      0xBA, 0x02, 0x00,        // mov dx,2
      0xCD, 0x10,              // int 10h
      0xB8, 0x00, 0xA0,        // mov ax,0A000h
      0x8E, 0xC0,              // mov es,ax
      0x26, 0xC6, 0x06, 0x40, 0x01, 0x09,  // mov byte [es:0140h],9
      0xB8, 0x00, 0x4C,        // mov ax,4C00h
      0xCD, 0x21,              // int 21h
  };
  ASSERT_TRUE(v.RunCom(program, 10'000));
  EXPECT_EQ(v.Video.Mode.ModeId, tVID_VGA::kChained256);
  EXPECT_EQ(v.Video.VideoMemory[2 * 320 + 5], 0x0E);
  EXPECT_EQ(v.Video.VideoMemory[320], 0x09);
}

}  // namespace

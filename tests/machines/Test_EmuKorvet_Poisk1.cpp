// The Poisk-1 around a ROM: its memory with the ROM protected by address, its port map, the
// timer at 1.25 MHz, the ROM files and the interrupts it answers before the ROM would, powered
// on as a run's start does it and called as the core calls the hook.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Poisk1.h"
#include "tests/machines/PcRig.h"
#include "tests/support/ScratchDir.h"

namespace {

// The tests start a Poisk-1 with an empty ROM folder, so what they see comes from the machine's
// own code and from bytes they plant in its memory array. They reach it by memory access, by ports
// and by calling the interrupt hook, whose false result leaves the call to the ROM. The ROM area
// ignores guest writes, so tests place bytes there through RAM directly, while disk transfers go
// through the guarded path. Timer tests set the CPU's cycle count by hand to choose the moment of
// a port access.
constexpr uint8_t kPoisk = 7;

// The rig with a ROM folder of its own, put back afterwards.
class Poisk1 : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the old folder is set again while the scratch one
  // still exists.
  ~Poisk1() override { SetRomsFolder(previous); }

  // The cast is unchecked and rests on the rig's kind being 7; the first test confirms the type.
  tMemory_Poisk1& m() { return static_cast<tMemory_Poisk1&>(*rig.computer.Machine); }
  // A floppy of 40 tracks, 2 sides and 9 sectors in drive A, each byte telling its place.
  std::vector<uint8_t> Floppy() {
    std::vector<uint8_t> image(368'640);
    // The low byte of the offset mixed with the sector number times 29: sector 0 begins with 0 and
    // sector 1 with 29, so a sector taken from a neighbouring place shows.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ (i >> 9) * 29);
    m().FDC->GetDrive(0)->LoadImage(image.data(), uint32_t(image.size()), "");
    rig.computer.SetDriveClosed(0, true);
    return image;
  }
  void SetTime(uint64_t Cycles) { rig.computer.CPUState->Cycles = Cycles; }

  // The order of these three members matters: the folder must exist before it is set, and it must
  // be set before the rig builds the machine, which could otherwise find ROM files in the previous
  // folder.
  testsupport::ScratchDir roms;
  std::optional<std::filesystem::path> previous = SetRomsFolder(roms.path());
  PcRig rig{kPoisk};
};

TEST_F(Poisk1, KindSevenIsThePoiskWithItsOwnClockTimerAndVideoBios) {
  ASSERT_EQ(typeid(*rig.computer.Machine), typeid(tMemory_Poisk1));
  EXPECT_EQ(*rig.computer.CallbacksClass, typeid(tMemory_Poisk1));
  EXPECT_EQ(m().GetCpuClock(), 5'000'000);
  EXPECT_EQ(m().IsAT, 1);
  EXPECT_EQ(m().FrameIrqLine, 0xFF);
  EXPECT_TRUE(m().PageKinds.empty()) << "every address reads the memory array";
  EXPECT_EQ(m().FontLo(), FontB8x8.data()) << "the font is the machine's own, not guest memory";
  const uint8_t lines[] = {0, 6, 0xFF};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(m().Timer->Channel(n)->InputClock, 1'250'000u) << n;
    EXPECT_EQ(m().Timer->Channel(n)->IrqLine, lines[n]) << n;
  }
  ASSERT_NE(m().VideoBios, nullptr) << "INT 10h reaches the video BIOS after every power-on";
  EXPECT_EQ(m().VideoBios->CardKind(), 1);
  EXPECT_EQ(rig.Byte(0x449), 0x00) << "its tables are the ROM's to set up";
  EXPECT_EQ(rig.Dword(0x1D * 4), 0u);
  EXPECT_TRUE(rig.host.Messages.empty());
}

TEST_F(Poisk1, PowerOnClearsTheRamBelowTheScreenAndKeepsTheRest) {
  m().RAM[0x12345] = 0x11;
  m().RAM[0xB8000] = 0x22;
  m().RAM[0xC0000] = 0x33;
  rig.host.Keyboard.HostKeyDown('A');
  // Clears what lies below A0000h and the key queue. Of the planted bytes, 12345h is below that
  // border, B8000h in the screen and C0000h in the ROM area.
  m().PowerOn(rig.computer.CPUState);
  EXPECT_EQ(rig.Byte(0x12345), 0x00);
  EXPECT_EQ(rig.Byte(0xB8000), 0x22);
  EXPECT_EQ(rig.Byte(0xC0000), 0x33);
  EXPECT_FALSE(rig.host.Keyboard.HasKeyEvents());
  EXPECT_EQ(m().PortIn(0x68), 0x80);
  EXPECT_EQ(m().Timer->Channel(2)->Gate, 0);
  EXPECT_EQ(m().Timer->Channel(2)->Enable, 0);
}

TEST_F(Poisk1, TheRomAreaKeepsItsBytesAndTheScreenAreaMarksTheScreenChanged) {
  struct Case {
    const char* name;
    uint32_t address;  // as the core gives it, before the mask
    uint32_t reaches;  // the array byte written; none for the ROM
    bool screen;
  };
  constexpr uint32_t kNone = 0xFFFFFFFF;
  const Case cases[] = {
      {"low RAM", 0x00400, 0x00400, false},       {"last RAM byte", 0x9FFFF, 0x9FFFF, false},
      {"screen start", 0xA0000, 0xA0000, true},   {"B800:0000", 0xB8000, 0xB8000, true},
      {"screen end", 0xBBFFF, 0xBBFFF, true},     {"past the screen", 0xBC000, 0xBC000, false},
      {"below the ROM", 0xBFFFF, 0xBFFFF, false}, {"C000:0000", 0xC0000, kNone, false},
      {"F000:0000", 0xF0000, kNone, false},       {"FFFFEh", 0xFFFFE, kNone, false},
      {"FFFFFh", 0xFFFFF, kNone, false},          {"FFFF:0010 wraps", 0x100010, 0x00010, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the whole array, so that a write that strayed to some other address fails the
    // comparison.
    std::vector<uint8_t> before = m().RAM;
    m().SetScreenChanged(false);
    m().Video->Dirty = 0;
    m().WriteByte(c.address, 0x5A);
    if (c.reaches != kNone) before[c.reaches] = 0x5A;
    EXPECT_TRUE(before == m().RAM);
    EXPECT_EQ(m().IsScreenChanged(), c.screen);
    EXPECT_EQ(m().ReadByte(c.address), c.reaches != kNone ? 0x5A : 0x00);
  }
  m().RAM[0xC0000] = 0xC3;
  EXPECT_EQ(rig.Byte(0xC0000), 0xC3) << "the ROM area reads the array";
}

TEST_F(Poisk1, PortsReadTheirLatchesAndFloatElsewhere) {
  // Bit 7 of port 61h chooses what port 60h gives: set, the switches; clear, the key at the head
  // of the queue.
  m().PortOut(0x61, 0x80);
  EXPECT_EQ(m().PortIn(0x60), 0x6D) << "the switches";
  m().PortOut(0x61, 0x00);
  EXPECT_EQ(m().PortIn(0x60), 0x00) << "no key";
  rig.host.Keyboard.HostKeyDown('A');
  EXPECT_EQ(m().PortIn(0x60), 0x1E);
  EXPECT_EQ(m().PortIn(0x60), 0x1E) << "the key stays queued";
  // Raising bit 7 removes the key that was read; without this step port 60h would give the same
  // code again.
  m().PortOut(0x61, 0x80);
  m().PortOut(0x61, 0x04);
  EXPECT_EQ(m().PortIn(0x60), 0x00) << "bit 7 of port 61h took it";
  EXPECT_EQ(m().PortIn(0x62), 0x02) << "bit 2 of port 61h";
  m().PortOut(0x61, 0x03);
  EXPECT_EQ(m().PortIn(0x61), 0x03) << "the speaker's gate and enable";

  EXPECT_EQ(m().PortIn(0x68), 0x80);
  m().SetScreenChanged(false);
  m().PortOut(0x68, 0x5A);
  EXPECT_EQ(m().PortIn(0x68), 0x5A);
  EXPECT_TRUE(m().IsScreenChanged());
  m().SetScreenChanged(false);
  m().PortOut(0x6A, 0x33);
  EXPECT_EQ(m().PortIn(0x6A), 0x33);
  EXPECT_EQ(m().PortIn(0x68), 0x5A) << "the mode written last is applied again";
  EXPECT_TRUE(m().IsScreenChanged());
  m().PortOut(0x6B, 0x77);
  EXPECT_EQ(m().PortIn(0x6B), 0x00) << "port 6Bh only reads its latch";

  for (uint16_t port : {0x28, 0x29, 0x2A, 0x69, 0x70, 0x71, 0xA0, 0xA1, 0x3D4, 0x3D5, 0x3D8, 0x3DA, 0x3C0})
    EXPECT_EQ(m().PortIn(port), 0xFF) << std::hex << port;
  const uint8_t modeControl = m().Video->GetModeControl();
  // Flipping bit 0 gives a value that differs from the current one, so an accepted write could not
  // go unnoticed.
  m().PortOut(0x3D8, uint8_t(modeControl ^ 0x01));
  EXPECT_EQ(m().Video->GetModeControl(), modeControl) << "the CGA's ports are not the Poisk's";
}

TEST_F(Poisk1, TheTimerCountsAtOnePointTwoFiveMegahertz) {
  m().Timer->SetCpuClock(5'000'000, 0);
  // Power-on leaves channel 2 with gate and enable at 0, and here it has to count like the others.
  for (int n = 0; n < 3; ++n) m().Timer->Channel(n)->SetGate(1, 0), m().Timer->Channel(n)->SetEnable(1, 0);
  // Mode 2, count 1000 on every channel, at cycle 0; 4,000 cycles are 1,000 input clocks.
  for (uint8_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(int(n));
    SetTime(0);
    // The channel goes into bits 6 and 7; the rest asks for mode 2 with the low byte before the
    // high one. For channel 2 this is B4h. The count 1000 is 03E8h, so E8h goes first.
    m().PortOut(0x43, uint8_t(n << 6 | 0x34));
    m().PortOut(0x40 + n, 1000 & 0xFF);
    m().PortOut(0x40 + n, 1000 >> 8);
    m().Timer->Channel(n)->AdvanceTo(0, 0);  // the count is taken at the first step after it
    SetTime(400);  // 100 input clocks
    // With the other bits 0 the control byte latches the count, so its two halves belong to the
    // same moment.
    m().PortOut(0x43, uint8_t(n << 6));
    const uint16_t count = uint16_t(m().PortIn(0x40 + n) | m().PortIn(0x40 + n) << 8);
    // 400 CPU cycles at 5 MHz are 100 input clocks at 1.25 MHz, four cycles each, which leaves
    // 1000 - 100.
    EXPECT_NEAR(count, 900, 1);
  }
  tTimer_i8254_Channel& one = *m().Timer->Channel(1);
  one.EdgeCount = 0;
  SetTime(0);
  m().PortOut(0x43, 0x74);
  m().PortOut(0x41, 100);
  m().PortOut(0x41, 0);
  one.AdvanceTo(0, 0);
  one.AdvanceTo(0, 40'000);  // 10,000 input clocks: 100 periods
  EXPECT_NEAR(double(one.EdgeCount), 100, 1);
  EXPECT_EQ(one.IrqLine, 6);
}

TEST_F(Poisk1, TheHookAnswersMemorySizeAndLeavesTheRestToTheRom) {
  EXPECT_TRUE(rig.Plain(0x12, 0x1234));
  EXPECT_EQ(rig.AX(), 0x0280);
  for (uint8_t vector : {0x08, 0x09, 0x11, 0x15, 0x16, 0x19, 0x1A, 0x21, 0x2F, 0x33, 0x67})
    EXPECT_FALSE(rig.Plain(vector, 0x0000)) << std::hex << int(vector);
  // No service stubs: a trap anywhere serves nothing.
  SetRegWord(rig.Cpu().CS, tMemory_PCXT::kStubSegment);
  // INT 12h is one that the hook answers when called directly, so a false result here comes from
  // the trap path alone.
  SetRegWord(rig.Cpu().EIP, 0x12 * 0x10 + 2);
  uint32_t cycles = 0;
  EXPECT_FALSE(rig.computer.Callbacks.InterruptHook(&rig.Cpu().Head, 3, cycles, nullptr, true));
}

TEST_F(Poisk1, DiskFunctionsServedAndLeftToTheRom) {
  Floppy();
  struct Case {
    uint16_t ax, dx;
    bool served;
    uint8_t ah;
    bool cf;
  };
  // A function left to the ROM keeps AH and the carry as they came in. Function 15h gives 02h for
  // drives 0 and 1, though only the first holds a disk, and 00h for a third floppy and the hard
  // disk.
  const Case cases[] = {
      {0x0000, 0x0000, false, 0x00, true},  // the ROM resets the controller
      {0x0100, 0x0000, true, 0x00, false},   {0x0400, 0x0000, true, 0x00, false},
      {0x0500, 0x0000, true, 0x00, false},   {0x0600, 0x0000, false, 0x06, true},
      {0x0800, 0x0000, false, 0x08, true},   {0x1400, 0x0000, false, 0x14, true},
      {0x1500, 0x0000, true, 0x02, false},   {0x1500, 0x0001, true, 0x02, false},
      {0x1500, 0x0002, true, 0x00, false},   {0x1500, 0x0080, true, 0x00, false},
      {0x1600, 0x0000, false, 0x16, true},   {0xFF00, 0x0000, false, 0xFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ax << " " << c.dx);
    // Set beforehand so that a served call has to clear it, and a call left to the ROM shows that
    // it was not touched.
    rig.Cpu().EFLAGS |= kX86_CF;
    EXPECT_EQ(rig.Plain(0x13, c.ax, 0, 0, c.dx), c.served);
    EXPECT_EQ(rig.AH(), c.ah);
    EXPECT_EQ(rig.CF(), c.cf);
  }
}

TEST_F(Poisk1, TransfersMoveWholeSectorsWithoutCylinderBitsOrWrap) {
  const std::vector<uint8_t> image = Floppy();
  struct Case {
    const char* name;
    uint16_t ax, cx, dx;
    uint32_t lba, sectors;  // the first sector's place; sectors moved
    uint8_t ah;
  };
  // CH is the track, CL the sector counted from 1 and DH the head, so 0103h with head 1 is (1 * 2
  // + 1) * 9 + 2 = 29 in the image. Two sectors from sector 9 move one and then fail, without
  // going on to the next track. CL of 41h is taken as sector 65, which the track does not have.
  const Case cases[] = {
      {"track 1, head 1, sector 3", 0x0201, 0x0103, 0x0100, (1 * 2 + 1) * 9 + 2, 1, 0x00},
      {"a whole track", 0x0209, 0x2701, 0x0000, 39 * 2 * 9, 9, 0x00},
      {"past the track's end", 0x0202, 0x0009, 0x0100, 1 * 9 + 8, 1, 0x01},
      {"CL's top bits are the sector's", 0x0201, 0x0041, 0x0000, 0, 0, 0x01},
      {"sector 0", 0x0201, 0x0000, 0x0000, 0, 0, 0x01},
      {"drive B is empty", 0x0201, 0x0001, 0x0001, 0, 0, 0x01},
      {"no third floppy", 0x0201, 0x0001, 0x0002, 0, 0, 0x01},
      {"no hard disk", 0x0201, 0x0001, 0x0080, 0, 0, 0x01},
      {"no sectors", 0x0200, 0x0001, 0x0000, 0, 0, 0x00},
  };
  constexpr uint32_t kBuffer = 0x30000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill reaches past nine sectors, 4,608 bytes, so the byte after the longest transfer is a
    // guard too.
    std::fill(m().RAM.begin() + kBuffer, m().RAM.begin() + kBuffer + 0x2000, uint8_t{0xEE});
    SetRegWord(rig.Cpu().ES, 0x3000);
    // Failing calls are still answered here and not passed to the ROM; they report through AH and
    // the carry.
    EXPECT_TRUE(rig.Plain(0x13, c.ax, 0x0000, c.cx, c.dx));
    EXPECT_EQ(rig.AH(), c.ah);
    EXPECT_EQ(rig.CF(), c.ah != 0);
    EXPECT_EQ(RegLow(rig.Cpu().EAX), uint8_t(c.ax)) << "AL is left as it was";
    EXPECT_EQ(RegWord(rig.Cpu().ECX), c.cx);
    EXPECT_EQ(RegWord(rig.Cpu().EBX), 0x0000);
    const size_t bytes = c.sectors * 512;
    EXPECT_TRUE(std::equal(image.begin() + c.lba * 512, image.begin() + c.lba * 512 + bytes, m().RAM.begin() + kBuffer));
    EXPECT_EQ(m().RAM[kBuffer + bytes], 0xEE) << "nothing past what was moved";
  }

  // Written from the guest's memory as it reads: a sector into the ROM area keeps the ROM.
  for (uint32_t i = 0; i < 512; ++i) m().RAM[kBuffer + i] = uint8_t(i * 3);
  EXPECT_TRUE(rig.Plain(0x13, 0x0301, 0x0000, 0x0205, 0x0100));
  EXPECT_EQ(rig.AH(), 0x00);
  uint8_t sector[512];
  ASSERT_EQ(m().FDC->ReadSector(0, 1, 2, 5, sector), 512u);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(sector[i], uint8_t(i * 3)) << i;
  SetRegWord(rig.Cpu().ES, 0xF000);
  EXPECT_TRUE(rig.Plain(0x13, 0x0201, 0x0000, 0x0205, 0x0100));
  // The transfer reports success although its bytes were dropped, because the ROM area refuses
  // writes silently.
  EXPECT_EQ(rig.AH(), 0x00);
  EXPECT_EQ(rig.Byte(0xF0000), 0x00) << "the read reached the ROM area only through the machine's writes";
  SetRegWord(rig.Cpu().ES, 0xB800);
  m().SetScreenChanged(false);
  EXPECT_TRUE(rig.Plain(0x13, 0x0201, 0x0000, 0x0205, 0x0100));
  EXPECT_EQ(rig.Byte(0xB8001), 3);
  EXPECT_TRUE(m().IsScreenChanged());
}

TEST_F(Poisk1, VideoGoesToTheVideoBiosAndAxEightMendsTheRomOnce) {
  struct Case {
    const char* name;
    uint8_t first, second;  // at F000:F0CE before the call
    uint8_t after;          // the second byte after it
  };
  // 74h is a short conditional jump and the byte after it the distance, so 0Eh makes it land one
  // byte further. Both bytes must match before the change, which leaves other ROMs and a mended
  // one alone.
  const Case cases[] = {
      {"the branch", 0x74, 0x0D, 0x0E}, {"mended already", 0x74, 0x0E, 0x0E},
      {"another offset", 0x74, 0x0C, 0x0C}, {"another branch", 0x75, 0x0D, 0x0D}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m().RAM[tMemory_Poisk1::kVideoPatchAt] = c.first;
    m().RAM[tMemory_Poisk1::kVideoPatchAt + 1] = c.second;
    EXPECT_TRUE(rig.Plain(0x10, 0x0008));
    EXPECT_EQ(rig.Byte(tMemory_Poisk1::kVideoPatchAt), c.first);
    EXPECT_EQ(rig.Byte(tMemory_Poisk1::kVideoPatchAt + 1), c.after);
    EXPECT_EQ(rig.Byte(0x449), 0x00) << "no video service ran";
  }
  EXPECT_TRUE(rig.Plain(0x10, 0x0003));
  EXPECT_EQ(rig.Byte(0x449), 0x03);
  EXPECT_EQ(rig.Word(0x44A), 80);
  m().SetScreenChanged(false);
  EXPECT_TRUE(rig.Plain(0x10, 0x0E00 | 'P', 0x0007));
  EXPECT_EQ(rig.Byte(0xB8000), 'P');
  EXPECT_TRUE(m().IsScreenChanged());
  EXPECT_EQ(m().ScreenText().substr(0, 2), "P\n");
  for (uint16_t ax : {0x1200, 0x1A00, 0xFE00}) EXPECT_FALSE(rig.Plain(0x10, ax)) << std::hex << ax;
}

// The screen lies in the machine's own memory and nothing sets a mode on the CGA adapter: the
// frame stays blank, and the mouse has no picture to point into.
TEST_F(Poisk1, TheFrameStaysBlank) {
  EXPECT_TRUE(rig.Plain(0x10, 0x0003));
  for (const char c : std::string("Poisk")) EXPECT_TRUE(rig.Plain(0x10, uint16_t(0x0E00 | uint8_t(c)), 0x0007));
  m().PortOut(0x68, 0x0F);
  // Without a change pending, the frame could be blank merely because nothing was drawn.
  ASSERT_TRUE(m().IsScreenChanged());
  const tLumoBitmap& frame = *rig.computer.RenderScreen();
  ASSERT_FALSE(frame.Empty);
  const uint8_t* end = frame.Pixels + size_t(frame.Stride) * size_t(frame.Height);
  EXPECT_TRUE(std::all_of(static_cast<const uint8_t*>(frame.Pixels), end, [](uint8_t b) { return b == 0; }));
  TPoint size, display;
  m().GetScreenSize(&size, display);
  EXPECT_EQ(display.X, 320);
  EXPECT_EQ(display.Y, 200);
  EXPECT_FALSE(rig.computer.MouseMove(100, 100, 640, 400));
}

// The PC's rows with no page kinds: the machine reads its memory array at every address. A
// fresh computer takes the state back whole; a page-kind count other than 0 is refused.
TEST_F(Poisk1, AStateHoldsNoPageKindsAndComesBackWhole) {
  Floppy();
  SetRegWord(rig.Cpu().ES, 0x3000);
  ASSERT_TRUE(rig.Plain(0x13, 0x0201, 0x0000, 0x0001, 0x0000));
  m().PortOut(0x68, 0x5A);
  m().PortOut(0x6A, 0x33);
  // A mended ROM byte lives in the memory array, so the state has to carry the ROM area as it
  // stands.
  m().RAM[tMemory_Poisk1::kVideoPatchAt] = 0x74;
  m().RAM[tMemory_Poisk1::kVideoPatchAt + 1] = 0x0E;
  const std::vector<uint8_t> file = rig.computer.SaveMachineState();
  std::vector<uint8_t> all, base;
  platform::ByteWriter a = platform::ByteWriter::Appending(all), b = platform::ByteWriter::Appending(base);
  ASSERT_TRUE(m().SaveState(a));
  ASSERT_TRUE(m().tMemory_Korvet64Kb::SaveState(b));
  constexpr size_t kTrailer = tComputer_I8080_Korvet::kTrailerSize;
  constexpr size_t kRows = 11'406;           // the PC's rows with EMS, XMS and page kinds empty
  constexpr size_t kKindsAt = 256 + 64 + 3;  // after the ports, the second controller and three bytes
  ASSERT_EQ(all.size() - base.size(), kRows);
  // Counted from the end of the file, as the PC's rows and the trailer come last. The count of 0
  // takes four bytes, and no kind bytes follow it.
  const size_t kinds = file.size() - kTrailer - kRows + kKindsAt;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kinds, file.begin() + kinds + 4), std::vector<uint8_t>(4, 0));

  PcRig fresh{kPoisk};
  ASSERT_TRUE(fresh.computer.LoadMachineState(file));
  auto& poisk = static_cast<tMemory_Poisk1&>(*fresh.computer.Machine);
  EXPECT_TRUE(poisk.PageKinds.empty());
  EXPECT_EQ(poisk.PortIn(0x68), 0x5A);
  EXPECT_EQ(poisk.PortIn(0x6A), 0x33);
  EXPECT_EQ(fresh.Byte(0x30000), m().RAM[0x30000]);
  EXPECT_EQ(fresh.Byte(tMemory_Poisk1::kVideoPatchAt + 1), 0x0E);
  EXPECT_EQ(poisk.FontLo(), FontB8x8.data()) << "the machine's own font, not the array's";
  ASSERT_NE(poisk.VideoBios, nullptr);
  EXPECT_EQ(poisk.VideoBios->CardKind(), 1);
  EXPECT_TRUE(poisk.RAM == m().RAM);
  // Saved again, the PC's rows come out the same. (The adapter's palette map does not: no mode
  // was ever set on it, and loading derives the map from the mode.)
  const std::vector<uint8_t> again = fresh.computer.SaveMachineState();
  ASSERT_EQ(again.size(), file.size());
  EXPECT_TRUE(std::equal(again.end() - kTrailer - kRows, again.end(), file.end() - kTrailer - kRows));

  std::vector<uint8_t> counted = file;
  counted[kinds] = 1;
  PcRig refusing{kPoisk};
  EXPECT_FALSE(refusing.computer.LoadMachineState(counted));
}

TEST_F(Poisk1, RomFilesLieAtTheTopOfTheFirstMegabyte) {
  constexpr size_t kLargest = 0x40000;
  struct Case {
    const char* name;
    size_t ext, rom;  // file sizes; 0: absent
    size_t kept;      // the image's size
    uint32_t at;      // where it lies
    uint8_t first, last;  // C0000h and FFFFFh
    const char* problem;  // the file the start's message names
  };
  // The BIOS ends at 100000h, so 4000h bytes begin at FC000h, while the extension begins at
  // C0000h. At 40000h both cover the same area, and the BIOS, copied last, is what remains. ROM
  // keeps the last image taken, which is the extension if the BIOS is absent or too large. A BIOS
  // of a megabyte placed by the same rule would begin at address 0 and overwrite the RAM.
  const Case cases[] = {
      {"both", 0x2000, 0x4000, 0x4000, 0xFC000, 0xE1, 0xB1, nullptr},
      {"both at the largest", kLargest, kLargest, kLargest, 0xC0000, 0xB1, 0xB1, nullptr},
      {"no BIOS", 0x2000, 0, 0x2000, 0xC0000, 0xE1, 0x00, nullptr},
      {"no extension: nothing is read", 0, 0x2000, 0, 0, 0x00, 0x00, nullptr},
      {"neither", 0, 0, 0, 0, 0x00, 0x00, nullptr},
      {"BIOS too large", 0x2000, kLargest + 1, 0x2000, 0xC0000, 0xE1, 0x00, "poisk1.rom"},
      {"BIOS of a megabyte", 0x2000, 0x100000, 0x2000, 0xC0000, 0xE1, 0x00, "poisk1.rom"},
      {"extension too large", kLargest + 1, 0x2000, 0, 0, 0x00, 0x00, "poisk1.ext"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir folder;
    SetRomsFolder(folder.path());
    auto write = [&folder](const char* Name, size_t Size, char Fill) {
      const std::vector<char> bytes(Size, Fill);
      if (Size > 0) std::ofstream(folder.path() / Name, std::ios::binary).write(bytes.data(), std::streamsize(Size));
    };
    write("poisk1.ext", c.ext, '\xE1');
    write("poisk1.rom", c.rom, '\xB1');
    // Images of the case before would otherwise still lie there, since the cases share one
    // machine.
    std::fill(m().RAM.begin() + 0xC0000, m().RAM.begin() + 0x100000, uint8_t{0});
    m().Reset(false);
    // The kind is selected again although it is the same, so that the files of this case's folder
    // are read.
    rig.computer.SelectMachineKind(kPoisk);
    EXPECT_EQ(m().MachineKind, kPoisk);
    ASSERT_EQ(m().ROM.size(), c.kept);
    EXPECT_TRUE(c.kept == 0 || std::equal(m().ROM.begin(), m().ROM.end(), m().RAM.begin() + c.at));
    EXPECT_EQ(rig.Byte(0xC0000), c.first);
    EXPECT_EQ(rig.Byte(0xFFFFF), c.last);
    EXPECT_EQ(m().RAM.size(), tMemory_PCXT::kBaseMemory) << "nothing copied past the array";
    const std::string& problem = m().StartProblem();
    if (!c.problem) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find((folder.path() / c.problem).string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("largest size accepted in bytes: 262144"), std::string::npos) << problem;
    // The message must name the file at fault alone, so the user does not replace the other one.
    EXPECT_EQ(problem.find(c.problem == std::string("poisk1.rom") ? "poisk1.ext" : "poisk1.rom"), std::string::npos);
  }
  SetRomsFolder(roms.path());
}

}  // namespace

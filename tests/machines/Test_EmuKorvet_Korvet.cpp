// The Korvet machine: memory maps, system registers, the device page and the ROM images.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"
#include "tests/machines/FakeHost.h"
#include "tests/support/Assets.h"
#include "tests/support/ScratchDir.h"

namespace {

// FFFFh can stand for "no such area" because the areas in the table below start on 256-byte
// boundaries.
constexpr uint16_t kNone = 0xFFFF;

// Each test gets its own ROM folder, host and computer and drives the machine through its bus,
// mostly without running guest code. SetUp ends with machine kind 0 selected and map 0 current,
// which is why tests that never choose a map use 3A00h and 3B00h as bases.
class KorvetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRomsFolder(roms.path());
    // A made-up ROM, so reads of ROM pages can be told from RAM.
    std::vector<uint8_t> rom(24578);
    // Neighbouring bytes differ by 7 and the pattern repeats every 256 bytes. An offset ending in
    // FFh holds 255 * 7 + 3 = 1788, which is FCh modulo 256, and one ending in 00h holds 03h.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + 3);
    WriteRom("korvet20.rom", rom);
    // Selecting the kind loads its ROM file, so the folder and the file must be in place first.
    computer.SelectMachineKind(0);
  }
  void WriteRom(const char* Name, const std::vector<uint8_t>& Bytes) {
    std::ofstream(roms.path() / Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  }
  tMemory_Korvet64Kb& m() { return *computer.Machine; }
  uint8_t Read(uint16_t a) { return m().ReadByte(a); }
  void Write(uint16_t a, uint8_t v) { m().WriteByte(a, v); }

  testsupport::ScratchDir roms;
  // The computer keeps working with this host, so the host is declared before it: members are
  // built in this order and destroyed in reverse.
  FakeHost host;
  tComputer_I8080_Korvet computer{host};
};

// One expected row of the map table. romEnd is the last ROM address, not a size; the other fields
// are the base addresses of their areas.
struct MapRow {
  int map;
  uint16_t romEnd, text, gzu, devices, sysRegs, keyboard;
};
// Rows of the map table, among them every map whose areas overlap or differ in kind.
const MapRow kMapRows[] = {
    {0, 0x37FF, 0x3C00, kNone, 0x3B00, 0x3A00, 0x3800},  {1, 0x1FFF, kNone, kNone, kNone, kNone, kNone},
    {3, kNone, kNone, kNone, kNone, kNone, kNone},       {5, 0x1FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {7, kNone, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},   {8, 0x37FF, 0x3C00, 0xC000, 0x3B00, 0x3A00, 0x3800},
    {10, 0x3FFF, kNone, 0xC000, kNone, kNone, kNone},    {12, 0x1FFF, kNone, 0x4000, 0xFE00, 0xFF00, kNone},
    {15, kNone, kNone, 0x4000, 0xFE00, 0xFF00, kNone},   {16, 0x5FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {20, 0x5FFF, kNone, kNone, 0xFE00, 0xFF00, kNone},   {24, 0x5FFF, kNone, 0xC000, kNone, 0xBF00, kNone},
    {27, kNone, kNone, 0xC000, kNone, 0xBF00, kNone},    {28, 0x5FFF, kNone, 0xC000, kNone, kNone, kNone},
    {31, kNone, kNone, 0xC000, kNone, kNone, kNone},
};

TEST_F(KorvetTest, MapTableRowsGiveTheirAreas) {
  for (const MapRow& r : kMapRows) {
    SCOPED_TRACE(r.map);
    // The map number sits in bits 2 to 6 of the register value, so map 31 is selected with 7Ch.
    m().SelectMemoryMap(uint8_t(r.map << 2));
    const tMapDescriptor& d = *m().CurrentMap;
    // An inclusive end of 37FFh gives a size of 3800h bytes; a map without ROM has size 0 and base
    // kNone.
    EXPECT_EQ(d.RomSize, r.romEnd == kNone ? 0 : r.romEnd + 1);
    EXPECT_EQ(d.RomBase, r.romEnd == kNone ? kNone : 0);
    EXPECT_EQ(d.Text, r.text);
    EXPECT_EQ(d.GZU, r.gzu);
    EXPECT_EQ(d.Devices, r.devices);
    EXPECT_EQ(d.SysRegs, r.sysRegs);
    EXPECT_EQ(d.Keyboard, r.keyboard);
  }
}

// Tells whether an address falls in an area of the map, with lengths in 256-byte pages: 64 pages
// make the 16 KB of the GZU window. The sum is 32 bits wide because a window at C000h ends at
// 10000h, which would wrap to 0 in 16 bits.
bool InArea(const tMapDescriptor& d, uint32_t a) {
  auto in = [a](uint16_t base, uint32_t pages) { return base != kNone && a >= base && a < base + pages * 256u; };
  return in(d.SysRegs, 1) || in(d.Devices, 1) || in(d.Keyboard, 2) || in(d.Text, 4) || in(d.GZU, 64) ||
         (d.RomSize > 0 && a < d.RomSize);
}

// What a read at each area's address gives, for all 32 maps: the device page's identity
// byte, the map register, an empty keyboard, ROM bytes up to the ROM's end, and RAM wherever
// no area lies.
TEST_F(KorvetTest, EveryMapAnswersAtItsAreasAndRamElsewhere) {
  for (int map = 0; map < tMemory_Korvet64Kb::kMaps; ++map) {
    SCOPED_TRACE(map);
    m().SelectMemoryMap(uint8_t(map << 2));
    // The fill covers the RAM beneath the areas too. An area that failed to answer would read A5h,
    // which is neither 81h, a map number (at most 1Fh) nor the empty keyboard's 0.
    std::fill(m().RAM.begin(), m().RAM.end(), 0xA5);
    const tMapDescriptor d = *m().CurrentMap;
    if (d.Devices != kNone) {
      EXPECT_EQ(Read(d.Devices + 33), 0x81);
    }
    if (d.SysRegs != kNone) {
      EXPECT_EQ(Read(d.SysRegs + 127), map);
    }
    if (d.Keyboard != kNone) {
      EXPECT_EQ(Read(d.Keyboard + 0x1FF), 0);
    }
    if (d.RomSize > 0) {
      EXPECT_EQ(Read(d.RomSize - 1), m().ROM[d.RomSize - 1]);
    }
    // Two probes for each 256-byte page. The counter needs more than 16 bits, or it would wrap to
    // 0 before reaching 10000h and the loop would not end.
    for (uint32_t a = 0; a < 0x10000; a += 0x80)
      if (!InArea(d, a)) {
        ASSERT_EQ(Read(uint16_t(a)), 0xA5) << "address " << a;
      }
  }
}

// The same address is read in a map with ROM and in one without, which separates the ROM image
// from the RAM cell under it.
TEST_F(KorvetTest, RomPagesReadTheImageAndWritesGoToRamBeneath) {
  EXPECT_EQ(m().ROM.size(), 24578u);
  EXPECT_EQ(Read(0x0100), m().ROM[0x100]);
  Write(0x0100, 0x77);
  EXPECT_EQ(Read(0x0100), m().ROM[0x100]);
  m().SelectMemoryMap(3 << 2);  // no ROM pages
  EXPECT_EQ(Read(0x0100), 0x77);
  // This test never wrote 0200h, so the ROM's value can be in RAM here only through the copy.
  EXPECT_EQ(Read(0x0200), m().ROM[0x200]) << "the run start copies the ROM into RAM";
}

TEST_F(KorvetTest, MapRegisterSelectsOnlyAnotherMap) {
  // Cleared first, so that the flag shows what the two register writes below do and not what the
  // set-up left.
  m().ScreenChanged = 0;
  Write(0x3A00 + 127, 0x03);  // (03h AND 7Ch) SHR 2 = 0: the current map
  EXPECT_EQ(m().ScreenChanged, 0);
  Write(0x3A00 + 127, 0x0C);  // map 3
  EXPECT_EQ(m().MapNumber, 3);
  EXPECT_EQ(m().ScreenChanged, 1);
  m().RAM[0x3A00 + 127] = 0x99;
  EXPECT_EQ(Read(0x3A00 + 127), 0x99) << "map 3 has no system registers: plain RAM";
}

// Of the 256 offsets, 18 belong to devices and are skipped; the other 238 must give back what was
// written. Offsets 32 and 33 follow separately, since each treats reads and writes differently.
TEST_F(KorvetTest, DevicePageOffsetsWithoutADeviceAreRam) {
  const uint16_t base = 0x3B00;
  for (int offset = 0; offset < 256; ++offset) {
    const bool device = offset <= 3 || (offset >= 24 && offset <= 27) || offset == 32 || offset == 33 ||
                        offset == 40 || offset == 41 || offset == 50 || offset == 51 || (offset >= 56 && offset <= 59);
    if (device) continue;
    SCOPED_TRACE(offset);
    Write(uint16_t(base + offset), uint8_t(offset ^ 0x5A));
    EXPECT_EQ(Read(uint16_t(base + offset)), uint8_t(offset ^ 0x5A));
  }
  // Planted straight into the array, because a write over the bus to offset 32 would be dropped.
  m().RAM[base + 32] = 0x11;
  Write(base + 32, 0x99);
  EXPECT_EQ(Read(base + 32), 0x11) << "offset 32 reads RAM but ignores writes";
  Write(base + 33, 0x99);
  EXPECT_EQ(Read(base + 33), 0x81);
}

TEST_F(KorvetTest, TimerChannelsAreAtOffsetsZeroToThree) {
  const uint16_t base = 0x3B00;
  // No guest code runs in this test, so the processor's cycle count stands still and the latched
  // count is still the loaded 1234h.
  computer.CPUState->Cycles = 0;
  Write(base + 3, 0x74);  // channel 1, low then high byte, mode 2
  Write(base + 1, 0x34);
  Write(base + 1, 0x12);
  Write(base + 3, 0x40);  // latch channel 1
  // The latch holds both bytes until they are read, low byte first, so two reads of one port give
  // 34h and then 12h.
  EXPECT_EQ(Read(base + 1), 0x34);
  EXPECT_EQ(Read(base + 1), 0x12);
  EXPECT_EQ(Read(base + 3), 0);
}

TEST_F(KorvetTest, PortCAndItsBitSetResetDriveTheSoundEnable) {
  const uint16_t base = 0x3B00;
  tTimer_i8254_SoundChannel* sound = m().Timer->GetSoundChannel();
  ASSERT_NE(sound, nullptr);
  // With bit 7 clear, bits 3 to 1 of the command name a bit of port C and bit 0 is its new value:
  // 07h is bit 3 := 1, so port C becomes 08h, and 06h clears it again. Bit 3 is the sound enable.
  Write(base + 51, 0x07);  // set bit 3
  EXPECT_EQ(Read(base + 50), 0x08);
  EXPECT_EQ(sound->Enable, 1);
  Write(base + 51, 0x87);  // bit 7 set: ignored
  EXPECT_EQ(Read(base + 50), 0x08);
  Write(base + 51, 0x06);  // clear bit 3
  EXPECT_EQ(Read(base + 50), 0x00);
  EXPECT_EQ(sound->Enable, 0);
  // A direct write to port C has the same effect as the bit command: F9h has bit 3 set, so the
  // sound goes on.
  Write(base + 50, 0xF9);
  EXPECT_EQ(Read(base + 50), 0xF9);
  EXPECT_EQ(sound->Enable, 1);
}

TEST_F(KorvetTest, StatusByteShowsRetraceAndTheAttributeLatch) {
  const uint16_t base = 0x3B00;
  struct Case {
    uint8_t retrace, latch, expected;
  };
  // The fixed part of the status is F4h. Retrace adds its 02h and a latch of 80h adds 08h, so both
  // together give FEh.
  for (const Case& c : {Case{2, 0, 0xF6}, Case{0, 0, 0xF4}, Case{0, 0x80, 0xFC}, Case{2, 0x80, 0xFE}}) {
    m().Retrace = c.retrace;
    m().AttributeLatch = c.latch;
    EXPECT_EQ(Read(base + 56), c.expected);
  }
}

TEST_F(KorvetTest, DisplayControlBitSetResetTouchesOnlyBitsFourAndFive) {
  const uint16_t base = 0x3B00;
  Write(base + 58, 0x0F);
  struct Case {
    uint8_t command, expected;
  };
  // The cases build on each other, starting from 0Fh. Command 9 sets bit 4 (1Fh), 11 sets bit 5
  // (3Fh), 8 clears bit 4 (2Fh) and 10 clears bit 5 (0Fh). 19h acts like 9, so its upper bits do
  // not count.
  for (const Case& c : {Case{9, 0x1F}, Case{11, 0x3F}, Case{8, 0x2F}, Case{10, 0x0F}, Case{0x19, 0x1F}, Case{5, 0x1F}}) {
    SCOPED_TRACE(int(c.command));
    Write(base + 59, c.command);
    EXPECT_EQ(Read(base + 58), c.expected);
  }
}

TEST_F(KorvetTest, FloppyAndInterruptControllerRegisters) {
  const uint16_t base = 0x3B00;
  std::vector<uint8_t> disk(737280, 0xE5);  // 2 x 80 x 9 sectors of 512 bytes
  ASSERT_TRUE(m().FDC->GetDrive(0)->LoadImage(disk.data(), uint32_t(disk.size()), ""));
  m().FDC->GetDrive(0)->SetClosed(true);
  Write(base + 57, 0x01);  // select drive A
  EXPECT_EQ(Read(base + 57), 0x01);
  // The limit of four reads keeps a busy bit that never clears from hanging the test.
  for (int i = 0; i < 4 && (Read(base + 24) & 0x01); ++i) {
  }  // a drive change reads busy until a status read sees it done
  // Offsets 24 to 27 are the controller's command/status, track, sector and data registers.
  Write(base + 25, 5);
  Write(base + 26, 3);
  EXPECT_EQ(Read(base + 25), 5);
  EXPECT_EQ(Read(base + 26), 3);
  // 8080 mode, single, no ICW4; mask every line but 3; OCW3 selects the request register.
  Write(base + 40, 0x16);
  // After a first command byte for single mode without ICW4, the first byte at offset 41 is ICW2
  // and the next one is already the mask.
  Write(base + 41, 0x00);
  Write(base + 41, 0xF7);
  m().PIC->SetLine(3, 1);
  Write(base + 40, 0x0A);
  EXPECT_EQ(Read(base + 41), 0x08);
  uint32_t address = 0;
  uint8_t vector = 0;
  // Asked through the processor's own callback, so the link between processor and interrupt
  // controller is tested as well.
  EXPECT_TRUE(computer.Callbacks.AcknowledgeInterrupt(computer.CPUState, address, vector));
  EXPECT_EQ(vector, 3);
}

// The controller's master reset is tied to the system reset: a reset (every run start) ends a
// transfer and disarms the force-interrupt conditions of the run before, but the disk stays.
TEST_F(KorvetTest, AResetResetsTheFloppyControllerButKeepsItsDisk) {
  const uint16_t base = 0x3B00;
  std::vector<uint8_t> disk(737280, 0xE5);
  ASSERT_TRUE(m().FDC->GetDrive(0)->LoadImage(disk.data(), uint32_t(disk.size()), ""));
  m().FDC->GetDrive(0)->SetClosed(true);
  Write(base + 57, 0x01);
  // Two status reads let the drive change finish, so that the commands below find the drive ready.
  Read(base + 24), Read(base + 24);
  Write(base + 24, 0xD2);  // interrupt when the drive stops being ready
  Write(base + 24, 0x80);
  // Taking one byte of the 512-byte sector leaves the transfer under way, which is the state the
  // reset has to end.
  EXPECT_EQ(Read(base + 27), 0xE5);
  auto& fdc = static_cast<tFDC_WD279X&>(*m().FDC);
  ASSERT_EQ(fdc.Phase, 1);
  m().Reset(false);
  EXPECT_EQ(fdc.Phase, 0);
  EXPECT_EQ(fdc.InterruptConditions, 0);
  EXPECT_EQ(fdc.Drive, 0xFF);
  EXPECT_EQ(m().FDC->GetDrive(0)->ImageSize(), disk.size());
  EXPECT_TRUE(m().FDC->GetDrive(0)->DoorClosed);
  // The reset deselected the drive, so it is selected again before its door opens. Had the armed
  // not-ready condition survived, the opening and the poll would raise a request.
  Write(base + 57, 0x01);
  m().FDC->GetDrive(0)->SetClosed(false);
  m().FDC->Poll(0);
  EXPECT_FALSE(fdc.IrqRequest);
}

TEST_F(KorvetTest, KeyboardAreaReadsTheKeyMatrix) {
  host.Keyboard.HostKeyDown('A');
  uint8_t any = 0;
  // Combining the whole 512-byte area finds the key without the test having to know its place in
  // the matrix.
  for (uint16_t a = 0; a < 512; ++a) any |= Read(uint16_t(0x3800 + a));
  EXPECT_NE(any, 0);
  const uint8_t before = m().RAM[0x3801];
  // The complement differs from the old byte in every bit, so a write that got through would show.
  Write(0x3800 + 1, uint8_t(~before));
  EXPECT_EQ(m().RAM[0x3801], before) << "the keyboard area ignores writes";
  EXPECT_EQ(host.Keyboard.IrqLine, 0xFF) << "the Korvet raises no keyboard interrupt";
}

TEST_F(KorvetTest, RomFilesOfEachKind) {
  // size is the length of the loaded ROM for the kind, written the length of the file on disk.
  // They differ in a usable case only where the last two bytes of the 2.0 dump are absent.
  struct Case {
    const char* name;
    uint8_t kind;
    const char* file;
    size_t size, written;
    bool usable;
  };
  const Case cases[] = {
      {"Korvet 2.0 full dump", 0, "korvet20.rom", 24578, 24578, true},
      {"Korvet 2.0 without its last two bytes", 0, "korvet20.rom", 24578, 24576, true},
      {"Korvet 2.0 cut short", 0, "korvet20.rom", 24578, 20000, false},
      {"Korvet 1.1", 1, "korvet11.rom", 24576, 24576, true},
      {"Korvet 1.1 too long", 1, "korvet11.rom", 24576, 24578, false},
      {"Kontur", 2, "kontur.rom", 8192, 8192, true},
      {"Kontur missing", 2, nullptr, 8192, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir folder;
    SetRomsFolder(folder.path());
    if (c.file) {
      std::vector<uint8_t> bytes(c.written, 0x3C);
      std::ofstream(folder.path() / c.file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    m().Reset(false);  // as at a run start
    computer.SelectMachineKind(c.kind);
    EXPECT_EQ(m().MachineKind, c.kind);
    if (c.usable) {
      EXPECT_EQ(m().StartProblem(), "");
      ASSERT_EQ(m().ROM.size(), c.size);
      // With 24576 bytes written, the last index, 24577, lies past the file and must read FFh, not
      // the 3Ch filler.
      EXPECT_EQ(m().ROM[c.size - 1], c.written == c.size ? 0x3C : 0xFF);
    } else {
      EXPECT_TRUE(m().ROM.empty());
      const std::string& problem = m().StartProblem();
      // The message must name the full path of the expected file and, below, the expected size.
      EXPECT_NE(problem.find((folder.path() / (c.file ? c.file : "kontur.rom")).string()), std::string::npos) << problem;
      EXPECT_NE(problem.find(std::to_string(c.size)), std::string::npos) << problem;
      EXPECT_EQ(Read(0x0000), 0) << "an empty ROM area reads RAM";
    }
  }
}

TEST_F(KorvetTest, KindsAboveEightLoadTheKorvetTwoRom) {
  computer.SelectMachineKind(9);
  EXPECT_EQ(m().MachineKind, 0);
  EXPECT_EQ(m().ROM.size(), 24578u);
}

}  // namespace

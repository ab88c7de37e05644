// The PC BIOS services as their stubs' traps call them, against the documented PC BIOS
// interface: INT 13h over the images' bytes, the keyboard path from host keys to INT 16h's
// words, the tick and the time of day, the system services.

#include <gtest/gtest.h>

#include <vector>

#include "tests/machines/PcRig.h"
#include "tests/support/DiskTools.h"
#include "tests/support/ScratchDir.h"

namespace {

// Every byte tells its own position.
std::vector<uint8_t> Patterned(size_t Size) {
  std::vector<uint8_t> image(Size);
  // A sector is 512 bytes and 512 * 7 is a multiple of 256, so the first term alone would make all
  // sectors alike. The second adds 13 per sector: sector 0 starts with 0, sector 1 with 13. The
  // third moves the sequence on after 256 sectors, where it would otherwise repeat.
  for (size_t i = 0; i < Size; ++i) image[i] = uint8_t(i * 7 + (i >> 9) * 13 + (i >> 17));
  return image;
}

constexpr uint32_t kBuffer = 0x20000;  // ES:BX = 2000:0000

// One read request with its expected outcome. count is what AL asks for; sectors is what really
// arrives, which is smaller when the track ends first.
struct Transfer {
  const char* name;
  uint8_t dl;
  uint32_t cylinder, head, sector, count;
  uint32_t lba;       // of the first sector, by the documented layout
  uint32_t sectors;   // moved before the end
  uint8_t status;
};

TEST(PcBiosDisk, ReadsEqualTheImageBytesAtTheDocumentedOffsets) {
  PcRig rig(6);
  testsupport::ScratchDir dir;
  const std::vector<uint8_t> floppy = Patterned(1'474'560), hard = Patterned(32'117'760);
  disktools::WriteBytes(dir.path() / "a.img", floppy);
  disktools::WriteBytes(dir.path() / "c.img", hard);
  ASSERT_TRUE(rig.computer.LoadDisk(0, dir / "a.img"));
  ASSERT_TRUE(rig.computer.LoadDisk(2, dir / "c.img"));
  // Image slots 0 and 2 are the drives the guest addresses as DL = 00h and 80h.
  for (uint8_t d : {0, 2}) rig.computer.SetDriveClosed(d, true);
  // Floppies: 2 sides, 18 sectors, sides interleaved. Hard disk C: 6 heads, 17 sectors.
  const Transfer cases[] = {
      {"floppy track", 0x00, 0, 0, 1, 18, 0, 18, 0x00},
      {"floppy second side", 0x00, 1, 1, 17, 2, (1 * 2 + 1) * 18 + 16, 2, 0x00},
      {"floppy track end", 0x00, 5, 0, 18, 2, 5 * 2 * 18 + 17, 1, 0x01},
      {"hard disk head wrap", 0x80, 0, 2, 17, 2, 2 * 17 + 16, 2, 0x00},
      {"hard disk cylinder wrap", 0x80, 3, 5, 17, 3, (3 * 6 + 5) * 17 + 16, 3, 0x00},
      {"hard disk high cylinder", 0x80, 600, 4, 9, 1, (600 * 6 + 4) * 17 + 8, 1, 0x00},
  };
  for (const Transfer& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, so data left by the case before cannot satisfy the comparison and a
    // byte written too far shows up.
    std::fill(rig.Pc().RAM.begin() + kBuffer, rig.Pc().RAM.begin() + kBuffer + 0x10000, uint8_t{0xEE});
    SetRegWord(rig.Cpu().ES, 0x2000);
    // CH takes the cylinder's low eight bits, CL its bits 8-9 above the six-bit sector number.
    // Cylinder 600 (258h), sector 9 gives 5889h.
    const uint16_t cx = uint16_t((c.cylinder & 0xFF) << 8 | (c.cylinder & 0x300) >> 2 | c.sector);
    rig.Trap(0x13, uint16_t(0x0200 | c.count), 0x0000, cx, uint16_t(c.head << 8 | c.dl));
    EXPECT_EQ(rig.AH(), c.status);
    EXPECT_EQ(rig.CF(), c.status != 0);
    EXPECT_EQ(RegLow(rig.Cpu().EAX), c.count) << "AL is left as it was";
    const std::vector<uint8_t>& image = c.dl ? hard : floppy;
    const size_t bytes = c.sectors * 512;
    ASSERT_TRUE(std::equal(image.begin() + c.lba * 512, image.begin() + c.lba * 512 + bytes, rig.Pc().RAM.begin() + kBuffer));
    EXPECT_EQ(rig.Pc().RAM[kBuffer + bytes], 0xEE) << "nothing past what was moved";
  }
  // Sector 19 of an 18-sector track fails; function 01h then has to report that failure from the
  // stored status.
  rig.Trap(0x13, 0x0201, 0, 0x0013, 0x0000);
  rig.Trap(0x13, 0x0100, 0, 0, 0x0000);
  EXPECT_EQ(rig.AH(), 0x01) << "the status of the failed read";
  EXPECT_TRUE(rig.CF());
}

// Where the guest's memory is other than plain RAM or the transfer wraps, the sectors go
// through the machine byte by byte, as the guest's own moves would: reads land in the video
// card's memory, the offset wraps inside ES, the address wraps at the first megabyte's end.
TEST(PcBiosDisk, SectorsReachEveryKindOfGuestMemoryAndWrapAsTheGuestWould) {
  PcRig rig(5);
  const std::vector<uint8_t> floppy = Patterned(1'474'560);
  rig.Pc().FDC->GetDrive(0)->LoadImage(floppy.data(), uint32_t(floppy.size()), "");
  rig.computer.SetDriveClosed(0, true);
  struct Place {
    const char* name;
    uint16_t es, bx;
  };
  const Place places[] = {
      {"plain RAM over a page boundary", 0x2000, 0x0F80},
      {"video memory", 0xB800, 0x0100},
      {"the offset wraps inside ES", 0x3000, 0xFF00},
      {"past the first megabyte to its start", 0xFFFF, 0x0010},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // The offset wraps at 64 KB before the segment is added, then the sum is cut to 20 bits:
    // 3000:FF00 plus 100h is 30000h, and FFFF:0010 is address 0.
    auto at = [&](uint32_t i) { return ((uint32_t{p.es} << 4) + ((p.bx + i) & 0xFFFF)) & 0xFFFFF; };
    SetRegWord(rig.Cpu().ES, p.es);
    rig.Trap(0x13, 0x0202, p.bx, 0x0001, 0x0000);
    ASSERT_EQ(rig.AH(), 0x00);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(rig.Byte(at(i)), floppy[i]) << i;
    // A pattern unlike the image's, stored through the same guest path, so the write below has to
    // fetch it from this kind of memory.
    for (uint32_t i = 0; i < 1024; ++i) rig.Pc().WriteByte(at(i), uint8_t(i * 5 + 1));
    // Sectors 3 and 4 are the target because the next place reads sectors 1 and 2 again and
    // expects them unchanged.
    rig.Trap(0x13, 0x0302, p.bx, 0x0003, 0x0000);
    ASSERT_EQ(rig.AH(), 0x00);
    uint8_t sector[512];
    for (uint32_t i = 0; i < 1024; ++i) {
      if (i % 512 == 0) {
        ASSERT_EQ(rig.Pc().FDC->ReadSector(0, 0, 0, 3 + i / 512, sector), 512u);
      }
      ASSERT_EQ(sector[i % 512], uint8_t(i * 5 + 1)) << i;
    }
  }
}

TEST(PcBiosDisk, WritesReachTheSavedImage) {
  PcRig rig(6);
  testsupport::ScratchDir dir;
  disktools::WriteBytes(dir.path() / "c.img", std::vector<uint8_t>(32'117'760));
  ASSERT_TRUE(rig.computer.LoadDisk(2, dir / "c.img"));
  rig.computer.SetDriveClosed(2, true);
  for (uint32_t i = 0; i < 1024; ++i) rig.Pc().RAM[kBuffer + i] = uint8_t(i ^ 0x5A);
  SetRegWord(rig.Cpu().ES, 0x2000);
  // Cylinder 1, head 5, sectors 17 and then 1 of cylinder 2's head 0.
  rig.Trap(0x13, 0x0302, 0x0000, 0x0111, 0x0580);
  ASSERT_EQ(rig.AH(), 0x00);
  ASSERT_TRUE(rig.computer.SaveDisk(2, dir / "saved.img"));
  const std::vector<uint8_t> saved = disktools::ReadBytes(dir.path() / "saved.img");
  // The sectors are neighbours in the image, 203 and 204, though the transfer steps to a new
  // cylinder between them.
  const size_t first = ((1 * 6 + 5) * 17 + 16) * 512, second = (2 * 6 * 17) * 512;
  for (uint32_t i = 0; i < 512; ++i) {
    ASSERT_EQ(saved[first + i], uint8_t(i ^ 0x5A));
    ASSERT_EQ(saved[second + i], uint8_t((i + 512) ^ 0x5A));
  }
}

TEST(PcBiosDisk, ParametersTypesAndBadDrives) {
  PcRig rig(6);
  const std::vector<uint8_t> floppy(1'474'560), hard(32'117'760);
  rig.Pc().FDC->GetDrive(0)->LoadImage(floppy.data(), uint32_t(floppy.size()), "");
  rig.Pc().FDC->GetDrive(2)->LoadImage(hard.data(), uint32_t(hard.size()), "");
  for (uint8_t d : {0, 2}) rig.computer.SetDriveClosed(d, true);

  // BX goes in as FFFFh so that the 0004h expected below also proves BH was cleared.
  rig.Trap(0x13, 0x0800, 0xFFFF, 0, 0x0000);
  EXPECT_EQ(rig.AH(), 0x00);
  // Highest cylinder 79 in CH and 18 sectors in CL; DX then holds the highest head, 1, and two
  // drives.
  EXPECT_EQ(RegWord(rig.Cpu().ECX), 0x4F12);
  EXPECT_EQ(RegWord(rig.Cpu().EDX), 0x0102);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 0x0004) << "an 18-sector drive";
  EXPECT_EQ(RegWord(rig.Cpu().ES), 0xF000);
  EXPECT_EQ(RegWord(rig.Cpu().EDI), 0xEFC7) << "the diskette table";

  rig.Trap(0x13, 0x0800, 0, 0, 0x0080);
  EXPECT_EQ(RegWord(rig.Cpu().ECX), 0x6691) << "cylinder 614 (its bits 8-9 in CL's top), 17 sectors";
  EXPECT_EQ(RegHigh(rig.Cpu().EDX), 5);

  rig.Trap(0x13, 0x1500, 0, 0, 0x0080);
  EXPECT_EQ(rig.AH(), 0x03);
  EXPECT_FALSE(rig.CF());
  // AH = 03h is the drive type here, not an error, so the stored status has to stay zero.
  EXPECT_EQ(rig.Pc().DiskStatus, 0x00);
  // CX:DX is the sector count, 62730, which times 512 is the image's size.
  EXPECT_EQ(uint32_t{RegWord(rig.Cpu().ECX)} << 16 | RegWord(rig.Cpu().EDX), 615u * 6 * 17);

  rig.Trap(0x13, 0x1500, 0, 0, 0x0000);
  EXPECT_EQ(rig.AH(), 0x01);
  EXPECT_TRUE(rig.CF());
  for (uint16_t dx : {0x0081, 0x0002, 0x0001}) {
    rig.Trap(0x13, 0x0201, 0, 0x0001, dx);
    EXPECT_EQ(rig.AH(), 0x01) << dx;
    EXPECT_TRUE(rig.CF());
    // A refused call must hand DX back as it came.
    EXPECT_EQ(RegWord(rig.Cpu().EDX), dx);
  }
  rig.Trap(0x13, 0x0C00, 0, 0x0111, 0x0080);
  EXPECT_EQ(rig.AH(), 0x00) << "seek inside the disk";
  rig.Trap(0x13, 0x0C00, 0, 0x0112, 0x0080);
  EXPECT_EQ(rig.AH(), 0x01) << "sector 18 of 17";
}

// Host keys as the keyboard model queues them, one interrupt each, then INT 16h.
class PcKeys : public ::testing::Test {
 protected:
  // Press and Release only queue host events; the guest sees nothing until Interrupts() runs.
  void Press(uint16_t VK) { rig.host.Keyboard.HostKeyDown(VK); }
  void Release(uint16_t VK) { rig.host.Keyboard.HostKeyUp(VK); }
  // Ends only because each INT 09h takes events off the queue.
  void Interrupts() {
    while (rig.host.Keyboard.HasKeyEvents()) rig.Trap(0x09, 0);
  }
  // The next word of the buffer; 0 when it is empty.
  uint16_t Read() {
    // Peeks first, since function 00h on an empty buffer asks for the stub to be repeated instead
    // of returning a key.
    rig.Trap(0x16, 0x0100);
    if (rig.ZF()) return 0;
    EXPECT_FALSE(rig.Trap(0x16, 0x0000));
    return rig.AX();
  }
  // Everything is queued before the first interrupt, so the modifiers' state has to come from the
  // order of the events, not from what the host holds now.
  void Type(std::initializer_list<uint16_t> Held, uint16_t Key) {
    for (uint16_t h : Held) Press(h);
    Press(Key);
    Release(Key);
    for (uint16_t h : Held) Release(h);
    Interrupts();
  }

  PcRig rig{6};
};

TEST_F(PcKeys, TypedKeysReachIntSixteenAsTheDocumentedWords) {
  constexpr uint16_t kShift = 160, kCtrl = 162, kAlt = 164;
  // word is the scan code in the high byte and the character in the low one, which is 0 for keys
  // such as F1.
  struct Case {
    const char* name;
    std::initializer_list<uint16_t> held;
    uint16_t key, word;
  };
  const Case cases[] = {{"a", {}, 'A', 0x1E61},         {"A", {kShift}, 'A', 0x1E41}, {"Ctrl-C", {kCtrl}, 'C', 0x2E03},
                        {"Alt-X", {kAlt}, 'X', 0x2D00}, {"F1", {}, 112, 0x3B00},      {"Enter", {}, 13, 0x1C0D},
                        {"Esc", {}, 27, 0x011B},        {"Backspace", {}, 8, 0x0E08}};
  for (const Case& c : cases) {
    Type(c.held, c.key);
    EXPECT_EQ(Read(), c.word) << c.name;
    EXPECT_EQ(Read(), 0) << c.name << ": the modifiers store nothing";
    // Bits 0-3 are Shift, Ctrl and Alt; bits 8-9 are the left Ctrl and left Alt in the byte at
    // 418h.
    EXPECT_EQ(rig.Word(0x417) & 0x030F, 0) << c.name << ": nothing held afterwards";
  }
}

TEST_F(PcKeys, CapsLockTogglesAndIsHeldOnlyWhileDown) {
  Press(20);
  Interrupts();
  // Bit 14 is the key being down, bit 6 the lock itself, which shows only after the release.
  EXPECT_EQ(rig.Word(0x417), 0x4000);
  Release(20);
  Interrupts();
  EXPECT_EQ(rig.Word(0x417), 0x0040);
  Type({}, 'A');
  EXPECT_EQ(Read(), 0x1E41);
  Type({160}, 'A');
  EXPECT_EQ(Read(), 0x1E61) << "Shift with Caps Lock gives lower case";
  Type({}, 20);
  EXPECT_EQ(rig.Word(0x417), 0x0000);
  rig.Trap(0x16, 0x0200);
  EXPECT_EQ(RegLow(rig.Cpu().EAX), 0x00);
}

TEST_F(PcKeys, FifteenKeysFitAndReadingWaitsForOne) {
  // The ring has 16 words, but one stays free so that equal head and tail can mean empty.
  for (int i = 0; i < 16; ++i) Type({}, uint16_t('A' + i));
  rig.Trap(0x16, 0x0100);
  EXPECT_EQ(rig.AX(), 0x1E61) << "a peek leaves the key";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Read() & 0xFF, 'a' + i);
  EXPECT_EQ(Read(), 0) << "the 16th was dropped";
  EXPECT_TRUE(rig.Trap(0x16, 0x0000)) << "an empty buffer repeats the stub";
  EXPECT_EQ(rig.Word(0x41A), rig.Word(0x41C));
  // Both pointers must have wrapped within the ring's slots, 1Eh to 3Ch.
  EXPECT_GE(rig.Word(0x41A), 0x1E);
  EXPECT_LE(rig.Word(0x41A), 0x3C);
}

TEST(PcBiosTime, TicksRollOverAtMidnight) {
  PcRig rig(6);
  // 1800AFh is the last tick of a day of 1800B0h (1573040), so one more tick gives zero and sets
  // the midnight flag.
  rig.Trap(0x1A, 0x0100, 0, 0x0018, 0x00AF);
  EXPECT_FALSE(rig.CF());
  rig.Trap(0x08, 0);
  EXPECT_EQ(rig.Dword(0x46C), 0u);
  EXPECT_EQ(rig.Byte(0x470), 1);
  rig.Trap(0x1A, 0x0000);
  EXPECT_EQ(RegLow(rig.Cpu().EAX), 1);
  EXPECT_EQ(rig.Byte(0x470), 0) << "reading the day's end clears it";
  rig.Trap(0x1A, 0x0100, 0, 0x0018, 0x00B0);
  EXPECT_TRUE(rig.CF()) << "a count of a whole day or more";
  EXPECT_EQ(rig.Dword(0x46C), 0u);
}

TEST(PcBiosSystem, UnservedFunctionsSayCarrySet) {
  PcRig rig(6);
  // Cleared beforehand, so the carry seen afterwards is the service's own.
  rig.Cpu().EFLAGS &= ~kX86_CF;
  rig.Trap(0x15, 0x4F00);
  EXPECT_TRUE(rig.CF());
  EXPECT_EQ(rig.AH(), 0x86);
  rig.Cpu().EFLAGS &= ~kX86_CF;
  rig.Trap(0x1A, 0x0200, 0, 0x1234, 0x5678);
  EXPECT_TRUE(rig.CF()) << "no real-time clock";
  rig.Trap(0x15, 0xC000);
  EXPECT_FALSE(rig.CF());
  EXPECT_EQ(RegWord(rig.Cpu().ES), 0xF020);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 0x1400);
  rig.Trap(0x15, 0x8800);
  EXPECT_EQ(rig.AX(), 0x0000);
  rig.Trap(0x11, 0);
  // Bit 0 says diskettes are present, bits 4-5 an 80-column colour screen, bits 6-7 two drives,
  // agreeing with INT 13h function 08h.
  EXPECT_EQ(rig.AX(), 0x0061);
  rig.Trap(0x12, 0);
  // 640 KB of conventional memory.
  EXPECT_EQ(rig.AX(), 0x0280);
}

}  // namespace

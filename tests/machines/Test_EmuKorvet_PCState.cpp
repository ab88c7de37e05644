// The PC machine's rows in a state file: their size by the layout, a machine with EMS pages
// mapped, XMS blocks owned and the mouse driver in use coming back whole in a fresh computer,
// and files whose counts, pages, mappings or owners the machine could never have come to,
// refused without touching the running machine.

#include <gtest/gtest.h>

#include <functional>

#include "tests/machines/PcRig.h"

namespace {

// The tests drive a PC/AT through its own interrupts into a known state, save it, and load the
// file or a spoiled copy of it to compare what came back. The PC's rows lie between the base
// machine's rows and a trailer of 56 bytes, so they are found by counting back from the file's
// end. RowsSize measures them on the live machine, and the offsets used for spoiling hold only for
// the memory sizes and allocations that the refusal test makes first.
constexpr size_t kTrailer = 56;
constexpr uint32_t kFrame = 0xD0000;

// A PC/AT with EMS and XMS, powered on as a run's start does it.
class PcState : public ::testing::Test {
 protected:
  // The options are set before the power-on, because the machine takes its memory sizes from them
  // there. Calling this again on the same rig gives a machine of the new sizes.
  void Equip(uint8_t Ems, uint8_t Xms) {
    rig.host.Options.EMMSize = Ems;
    rig.host.Options.XMMSize = Xms;
    rig.host.Options.HMASupport = true;
    rig.host.Options.MouseSupport = true;
    rig.PowerOn();
  }
  // Returns the driver's status, 0 for success. A new handle comes back in DX, so it must be read
  // before the next trap loads DX again.
  uint8_t Ems(uint16_t AX, uint16_t BX = 0, uint16_t DX = 0) {
    rig.Trap(0x67, AX, BX, 0, DX);
    return rig.AH();
  }
  uint16_t Xms(uint8_t AH, uint16_t DX = 0) {
    rig.Trap(0x7F, uint16_t(AH << 8), 0, 0, DX);
    return rig.AX();
  }
  // The bytes of the rows after the base ones.
  size_t RowsSize() {
    // Takes the difference of two saves of the same machine: the qualified call in the second one
    // stops at the base class, so what the first has more is the PC's own.
    std::vector<uint8_t> all, base;
    platform::ByteWriter a = platform::ByteWriter::Appending(all), b = platform::ByteWriter::Appending(base);
    EXPECT_TRUE(rig.Pc().SaveState(a));
    EXPECT_TRUE(rig.Pc().tMemory_Korvet64Kb::SaveState(b));
    return all.size() - base.size();
  }
  std::vector<uint8_t> Save() { return rig.computer.SaveMachineState(); }
  // Where the rows begin in a whole file.
  size_t RowsAt(const std::vector<uint8_t>& File) { return File.size() - kTrailer - RowsSize(); }

  PcRig rig{6};
};

TEST_F(PcState, TheRowsComeToTheLayoutsSize) {
  struct Case {
    uint8_t ems, xms;
    uint16_t pages;  // allocated
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 5}, Case{2, 3, 64}, Case{7, 7, 448}}) {
    SCOPED_TRACE(std::to_string(c.ems) + " " + std::to_string(c.xms));
    Equip(c.ems, c.xms);
    if (c.pages) {
      ASSERT_EQ(Ems(0x4300, c.pages), 0x00);
    }
    // One byte for each 4 KB of the memory array and one more: without EMS and XMS the array is
    // 110000h bytes, which gives 272 + 1.
    const size_t kinds = (rig.Pc().RAM.size() >> 12) + 1;
    // Beside the fixed bytes, an allocated EMS page costs two and a KB of XMS one. With EMS 2, XMS
    // 3 and 64 pages: 11,406 + 1,553 + 128 + 3,072 = 16,159.
    EXPECT_EQ(RowsSize(), 11'406 + kinds + 2 * c.pages + 1024 * c.xms);
  }
  Equip(0, 0);
  EXPECT_EQ(Save().size(), 1'430'598u) << "a whole PC/AT file with the CGA";
}

TEST_F(PcState, AMachineInUseComesBackWhole) {
  Equip(2, 1);
  const uint16_t a = (Ems(0x4300, 3), RegWord(rig.Cpu().EDX));
  const uint16_t b = (Ems(0x4300, 2), RegWord(rig.Cpu().EDX));
  // AL is the window and BX the page counted within the handle: window 2 shows a's last page,
  // window 0 shows b's second.
  ASSERT_EQ(Ems(0x4402, 2, a), 0x00);
  ASSERT_EQ(Ems(0x4400, 1, b), 0x00);
  ASSERT_EQ(Ems(0x4700), 0x00);
  for (uint32_t i = 0; i < 0x4000; ++i) rig.Pc().WriteByte(kFrame + 0x8000 + i, uint8_t(i * 13));
  rig.Pc().WriteByte(kFrame + 0x3FFF, 0x77);
  ASSERT_EQ(Xms(0x09, 100), 1);
  const uint16_t x = RegWord(rig.Cpu().EDX);
  ASSERT_EQ(Xms(0x01, 0xFFFF), 1);
  rig.Pc().MouseMove(33, 44);
  rig.Pc().MouseButton(1, 50, 60, true);
  // The handler's segment travels in ES, for which Trap has no parameter, so it has to be loaded
  // before the call.
  SetRegWord(rig.Cpu().ES, 0x1234);
  rig.Trap(0x33, 0x000C, 0, 0x001E, 0x5678);
  rig.Trap(0x33, 0x0007, 0, 8, 400);
  const std::vector<uint8_t> file = Save();

  PcRig fresh(6);
  ASSERT_TRUE(fresh.computer.LoadMachineState(file));
  tMemory_PCXT& m = fresh.Pc();
  EXPECT_EQ(m.RAM.size(), tMemory_PCXT::kBaseMemory + 3 * tMemory_PCXT::kMegabyte) << "its sizes, not the fresh one's";
  // Read through the window, so both the restored mapping and the page's contents have to be
  // right.
  for (uint32_t i = 0; i < 0x4000; ++i) ASSERT_EQ(fresh.Byte(kFrame + 0x8000 + i), uint8_t(i * 13)) << i;
  EXPECT_EQ(fresh.Byte(kFrame + 0x3FFF), 0x77);
  EXPECT_EQ(m.EmsHandlePages[a - 1], (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(m.EmsFreePages, 128 - 5);
  EXPECT_EQ(m.EmsSavedMapping[2], (tMemory_PCXT::EmsPageMapping{a - 1, 2}));
  EXPECT_EQ(m.XmsHandleAddress(uint8_t(x)), rig.Pc().XmsHandleAddress(uint8_t(x)));
  EXPECT_EQ(m.XmsFreeKB, 1024 - 100);
  EXPECT_EQ(m.HmaOwner, 0xFFFF);
  EXPECT_EQ(m.MouseEventMask, 0x001E);
  EXPECT_EQ(m.MouseHandlerSegment, 0x1234);
  EXPECT_EQ(m.MouseHandlerOffset, 0x5678);
  EXPECT_EQ(m.MouseButtons, 0x02);
  EXPECT_EQ(m.MousePressPos[1], (TPoint{50, 60}));
  EXPECT_EQ(m.MouseLimits, (TRect{8, 0, 400, 199}));
  EXPECT_EQ(m.MouseAutoLimits, 0);
  EXPECT_EQ(m.Video->PointerPosition, (TPoint{33, 44}));
  EXPECT_EQ(m.VideoBios->CardKind(), 1);
  EXPECT_EQ(fresh.computer.SaveMachineState(), file) << "saved again, the same bytes";
  tFlags back;
  m.WriteBackRunSettings(back);
  EXPECT_EQ(back.EMMSize, 2);
  EXPECT_EQ(back.XMMSize, 1);
  EXPECT_TRUE(back.HMASupport);
  EXPECT_TRUE(back.MouseSupport);
}

// A handle freed while a window shows it and a saved map names it: the state loads.
TEST_F(PcState, AStateSavedAfterAFreeWithoutUnmappingLoads) {
  Equip(1, 0);
  const uint16_t a = (Ems(0x4300, 2), RegWord(rig.Cpu().EDX));
  ASSERT_EQ(Ems(0x4401, 1, a), 0x00);
  ASSERT_EQ(Ems(0x4700), 0x00);
  ASSERT_EQ(Ems(0x4500, 0, a), 0x00);
  PcRig fresh(6);
  EXPECT_TRUE(fresh.computer.LoadMachineState(Save()));
  // With its handle gone the window leads to its own address, D4000h, and to no EMS page.
  EXPECT_EQ(fresh.Pc().EmsFrame[1], kFrame + 0x4000);
}

struct Corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&, size_t Rows)> change;
};

// Offsets within the rows, from the order of their fields (K = 785 with EMS 1 and XMS 1).
constexpr size_t kPic2 = 256, kIsAT = 321, kCard = 322, kKinds = 323, kKindsLength = 0x310000 / 4096 + 1;
// The kinds follow their four-byte count, hence 327 + K. Each of the two mapping tables has four
// entries of eight bytes, the handle index in the first four and the page in the last four.
constexpr size_t kEms = 327 + kKindsLength, kXms = kEms + 1, kMapping = kEms + 2, kSaved = kMapping + 32;
constexpr size_t kMarker = kSaved + 32, kLists = kMarker + 1;
// Handle 1 holds pages 0 and 1, handle 2 page 2; the other 254 lists are empty.
constexpr size_t kListsEnd = kLists + 256 * 2 + 3 * 2, kFreeHandles = kListsEnd, kFreePages = kListsEnd + 2;
// These offsets lie behind the page lists, so they shift by two bytes for each EMS page more or
// fewer that the test allocates.
constexpr size_t kBitmap = kListsEnd + 4, kNames = kBitmap + 8192, kXmsFree = kNames + 2048;
constexpr size_t kInUse = kXmsFree + 4, kOwners = kInUse + 127, kMouse = kOwners + 1024;
constexpr size_t kScale = kMouse + 6 + 6 + 3 + 8;

TEST_F(PcState, FilesTheMachineCouldNeverHaveWrittenAreRefused) {
  Equip(1, 1);
  ASSERT_EQ(Ems(0x4300, 2), 0x00);
  ASSERT_EQ(Ems(0x4300, 1), 0x00);
  ASSERT_EQ(Ems(0x4400, 1, 1), 0x00);
  ASSERT_EQ(Xms(0x09, 3), 1);
  rig.Pc().RAM[0x70000] = 0x99;
  const std::vector<uint8_t> good = Save();
  const size_t rows = RowsAt(good);
  // These bytes have known values, so a layout that moved fails here instead of letting the cases
  // below spoil some other field.
  ASSERT_EQ(good[rows + kMarker], 0x55);
  ASSERT_EQ(good[rows + kLists], 2) << "handle 1's count";
  ASSERT_EQ(good[rows + kOwners], 1) << "block 0's owner";

  auto set8 = [](size_t at, uint8_t v) { return [=](std::vector<uint8_t>& f, size_t r) { f[r + at] = v; }; };
  // Adds modulo 256, so FFh takes one off: K = 785 is 0311h, and its low byte 11h becomes 10h,
  // which makes 784.
  auto add8 = [](size_t at, uint8_t v) { return [=](std::vector<uint8_t>& f, size_t r) { f[r + at] = uint8_t(f[r + at] + v); }; };
  // Pages 0, 1 and 2 are allocated, so the bitmap's first byte is 07h: 03h loses page 2 and 0Fh
  // claims page 3. A 1 in the high byte of handle 1's count makes it 258, more than the 64 pages
  // of 1 MB.
  const Corruption cases[] = {
      {"the second controller's tag", add8(kPic2, 1)},
      {"the AT flag of another kind", set8(kIsAT, 0)},
      {"video BIOS kind 4", set8(kCard, 4)},
      {"K one more", add8(kKinds, 1)},
      {"K one less", add8(kKinds, 0xFF)},
      {"K negative", set8(kKinds + 3, 0x80)},
      {"page kind 4", set8(kKinds + 4 + 0x20, 4)},
      {"EMS 8 MB", set8(kEms, 8)},
      {"EMS size not the array's", set8(kEms, 2)},
      {"XMS size not the array's", set8(kXms, 0)},
      {"a mapping of a handle never allocated", set8(kMapping, 5)},
      {"a mapping past its handle's pages", set8(kMapping + 4, 2)},
      {"a mapping of handle index 300", [](std::vector<uint8_t>& f, size_t r) { f[r + kMapping + 1] = 1; }},
      {"half a mapping", set8(kMapping + 8 + 4, 0)},
      {"a saved mapping of a handle never allocated", set8(kSaved, 7)},
      {"the marker", set8(kMarker, 0x54)},
      {"a page number as large as the EMS", set8(kLists + 2, 64)},
      {"a page in two lists", set8(kLists + 2 + 2 + 2 + 2, 1)},
      {"more pages than the EMS has", set8(kLists + 1, 1)},
      {"a page not marked in the bitmap", set8(kBitmap, 0x03)},
      {"a page marked but in no list", set8(kBitmap, 0x0F)},
      {"the free pages", add8(kFreePages, 1)},
      {"the free handles", add8(kFreeHandles, 1)},
      {"the free XMS handles", add8(kXmsFree, 1)},
      {"the free KB", add8(kXmsFree + 2, 1)},
      {"a handle in use twice over", set8(kInUse + 5, 2)},
      {"a block of a free handle", set8(kOwners + 10, 9)},
      {"a block of handle 200", set8(kOwners + 3, 200)},
      {"a mouse scale of 0", set8(kScale, 0)},
      {"mouse buttons 4", set8(kMouse + 12, 4)},
      {"the mouse switch 2", set8(kMouse + 14, 2)},
      {"a byte more", [](std::vector<uint8_t>& f, size_t) { f.insert(f.end() - kTrailer, 0); }},
      {"cut in the owners", [](std::vector<uint8_t>& f, size_t r) { f.resize(r + kOwners + 100); }},
      {"cut in the lists", [](std::vector<uint8_t>& f, size_t r) { f.resize(r + kLists + 3); }},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    c.change(file, rows);
    tMemory_Korvet64Kb* machine = rig.computer.Machine.get();
    EXPECT_FALSE(rig.computer.LoadMachineState(file));
    EXPECT_EQ(rig.computer.Machine.get(), machine);
    // Compares the full state after each refusal, since a loader that filled the running machine
    // before finding the fault would pass the checks above.
    EXPECT_EQ(Save(), good) << "the running machine changed";
  }
  EXPECT_TRUE(rig.computer.LoadMachineState(good));
  EXPECT_EQ(rig.Pc().RAM[0x70000], 0x99);
}

}  // namespace

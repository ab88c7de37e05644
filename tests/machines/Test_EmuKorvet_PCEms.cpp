// The EMS driver as INT 67h reaches it, against the published EMS 4.0 interface: sizes and
// allocation, the page frame over the pages and over the memory beneath, the error codes, the
// page-map functions, the device EMMXXXX0 before DOS, and the sequences whose mappings once
// named pages that were gone.

#include <gtest/gtest.h>

#include <string>

#include "tests/machines/PcRig.h"

namespace {

constexpr uint32_t kFrame = 0xD0000, kWindow = 0x4000, kPages = tMemory_PCXT::kBaseMemory;
constexpr uint16_t kBuffer = 0x0600;  // 0000:0600, for ES:DI and DS:SI

class PcEms : public ::testing::Test {
 protected:
  explicit PcEms(uint8_t Megabytes = 1) {
    rig.host.Options.EMMSize = Megabytes;
    rig.PowerOn();
  }
  // INT 67h as its plain-mode pre-hook answers it; AH.
  uint8_t Ems(uint16_t AX, uint16_t BX = 0, uint16_t DX = 0) {
    SetRegWord(rig.Cpu().EAX, AX), SetRegWord(rig.Cpu().EBX, BX), SetRegWord(rig.Cpu().EDX, DX);
    EXPECT_TRUE(Plain(0x67));
    return rig.AH();
  }
  bool Plain(uint8_t Vector) {
    uint32_t cycles = 0;
    return rig.computer.Callbacks.InterruptHook(&rig.Cpu().Head, Vector, cycles, nullptr, false);
  }
  uint16_t Allocate(uint16_t Pages) {
    EXPECT_EQ(Ems(0x4300, Pages), 0x00);
    return RegWord(rig.Cpu().EDX);
  }
  void Map(uint16_t Handle, uint16_t Page, uint8_t Window) { ASSERT_EQ(Ems(uint16_t(0x4400 | Window), Page, Handle), 0x00); }
  // Guest words at 0000:0600 onwards.
  void PutWords(std::initializer_list<uint16_t> Words) {
    uint32_t at = kBuffer;
    for (uint16_t w : Words) rig.Pc().RAM[at] = uint8_t(w), rig.Pc().RAM[at + 1] = uint8_t(w >> 8), at += 2;
    SetRegWord(rig.Cpu().DS, 0), SetRegWord(rig.Cpu().ESI, kBuffer);
    SetRegWord(rig.Cpu().ES, 0), SetRegWord(rig.Cpu().EDI, kBuffer);
  }
  // Each window's first byte after a distinct byte was written at the start of every page.
  void StampPages() {
    for (uint32_t p = 0; p < 64; ++p) rig.Pc().RAM[kPages + p * kWindow] = uint8_t(0x40 + p);
    for (uint32_t w = 0; w < 4; ++w) rig.Pc().RAM[kFrame + w * kWindow] = uint8_t(0xC0 + w);
  }
  uint8_t Shown(uint32_t Window) { return rig.Byte(kFrame + Window * kWindow); }
  // Every window's mapping names an allocated handle's page or nothing.
  void ExpectMappingsUsable() {
    const tMemory_PCXT& m = rig.Pc();
    for (const auto* maps : {m.EmsMapping, m.EmsSavedMapping})
      for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(maps[i] == tMemory_PCXT::EmsPageMapping{} || m.EmsNamesPage(maps[i])) << i;
  }

  PcRig rig{6};
};

TEST_F(PcEms, SizesAllocationAndTheLowestFreePages) {
  EXPECT_EQ(Ems(0x4200), 0x00);
  EXPECT_EQ(RegWord(rig.Cpu().EDX), 64);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 64);
  EXPECT_EQ(Ems(0x4300, 0), 0x89) << "no pages";
  EXPECT_EQ(Ems(0x4300, 65), 0x88) << "more than are free";
  const uint16_t a = Allocate(4), b = Allocate(4);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(Ems(0x4500, 0, a), 0x00);
  const uint16_t c = Allocate(2);
  EXPECT_EQ(c, 1) << "the lowest free handle";
  EXPECT_EQ(rig.Pc().EmsHandlePages[0], (std::vector<uint16_t>{0, 1})) << "the lowest free pages";
  EXPECT_EQ(Ems(0x4300, 59), 0x88);
  Allocate(58);
  EXPECT_EQ(Ems(0x4300, 1), 0x88) << "all 64 pages taken";
  EXPECT_EQ(Ems(0x4B00), 0x00);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 3);
  EXPECT_EQ(Ems(0x4C00, 0, b), 0x00);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 4);
  // 4Dh: handle number and page count of each allocated handle, in index order.
  PutWords({});
  EXPECT_EQ(Ems(0x4D00), 0x00);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 3);
  const uint16_t pairs[] = {1, 2, 2, 4, 3, 58};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.Word(kBuffer + 2 * i), pairs[i]) << i;
  EXPECT_EQ(Ems(0x4600), 0x00);
  EXPECT_EQ(RegLow(rig.Cpu().EAX), 0x40) << "version 4.0";
  EXPECT_EQ(Ems(0x4100), 0x00);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 0xD000);
}

TEST_F(PcEms, TheFrameShowsPagesOrTheMemoryBeneath) {
  rig.Pc().WriteByte(kFrame + 5, 0x3C);
  EXPECT_EQ(rig.Pc().RAM[kFrame + 5], 0x3C) << "nothing mapped: the conventional memory";
  const uint16_t a = Allocate(3);
  Map(a, 2, 1);
  rig.Pc().WriteByte(kFrame + kWindow + 7, 0x5A);
  EXPECT_EQ(rig.Pc().RAM[kPages + 2 * kWindow + 7], 0x5A) << "window 1 writes A's third page";
  EXPECT_EQ(rig.Pc().RAM[kFrame + kWindow + 7], 0x00);
  PutWords({});
  EXPECT_EQ(Ems(0x4E00), 0x00);
  const uint16_t map[] = {0, 0xFFFF, a, 2, 0, 0xFFFF, 0, 0xFFFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.Word(kBuffer + 2 * i), map[i]) << i;
}

TEST_F(PcEms, ErrorCodesLeaveTheBookkeepingAsItWas) {
  const uint16_t a = Allocate(2);
  struct Case {
    const char* name;
    uint16_t ax, bx, dx;
    uint8_t status;
  };
  const Case cases[] = {
      {"map with no handle", 0x4400, 0, 0, 0x83},       {"map with a handle never allocated", 0x4400, 0, 9, 0x83},
      {"map past the handle's pages", 0x4400, 2, a, 0x8A}, {"map logical page FFFFh", 0x4400, 0xFFFF, a, 0x8A},
      {"map into a fifth window", 0x4404, 0, a, 0x8B},  {"pages of a handle past 256", 0x4C00, 0, 257, 0x83},
      {"free a handle never allocated", 0x4500, 0, 3, 0x83}, {"4Eh with AL = 03h", 0x4E03, 0, 0, 0x04},
      {"50h with AL = 01h", 0x5001, 0, a, 0x04},        {"53h with AL = 02h", 0x5302, 0, a, 0x04},
      {"a function not served", 0x5800, 0, 0, 0x04},    {"an undefined function", 0x6000, 0, 0, 0x04},
  };
  const std::vector<uint16_t> pages = rig.Pc().EmsHandlePages[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ems(c.ax, c.bx, c.dx), c.status);
    EXPECT_EQ(rig.Pc().EmsFreePages, 62);
    EXPECT_EQ(rig.Pc().EmsFreeHandles, 255);
    EXPECT_EQ(rig.Pc().EmsHandlePages[0], pages);
    EXPECT_EQ(rig.Pc().EmsMapping[0], tMemory_PCXT::EmsPageMapping{});
  }
}

TEST_F(PcEms, MapMultipleKeepsThePairsBeforeABadOne) {
  StampPages();
  const uint16_t a = Allocate(4);
  PutWords({3, 0, 1, 1, 9, 2, 2, 3});
  SetRegWord(rig.Cpu().ECX, 4);
  EXPECT_EQ(Ems(0x5000, 0, a), 0x8A);
  EXPECT_EQ(Shown(0), 0x43);
  EXPECT_EQ(Shown(1), 0x41);
  EXPECT_EQ(Shown(2), 0xC2) << "the pair after the bad one is not mapped";
  PutWords({0, 7});
  SetRegWord(rig.Cpu().ECX, 1);
  EXPECT_EQ(Ems(0x5000, 0, a), 0x8B);
}

TEST_F(PcEms, HandleNamesRoundTrip) {
  const uint16_t a = Allocate(1);
  PutWords({'P' | 'R' << 8, 'O' | 'B' << 8, 'E' | '-' << 8, 'A'});
  EXPECT_EQ(Ems(0x5301, 0, a), 0x00);
  SetRegWord(rig.Cpu().EDI, kBuffer + 0x20);
  EXPECT_EQ(Ems(0x5300, 0, a), 0x00);
  EXPECT_EQ(rig.Text(kBuffer + 0x20, 8), std::string("PROBE-A\0", 8));
  EXPECT_EQ(Ems(0x5300, 0, 2), 0x83);
}

// Freeing a handle while a window shows it, and while a saved map names it: the window shows
// the memory beneath again, and the saved map can no longer bring the handle's page (nor, once
// another handle has the same number, that handle's).
TEST_F(PcEms, SaveFreeRestoreLeavesNoMappingOfAFreedHandle) {
  StampPages();
  const uint16_t a = Allocate(2), b = Allocate(2);
  Map(a, 1, 0);
  Map(b, 0, 3);
  EXPECT_EQ(Shown(0), 0x41);
  EXPECT_EQ(Ems(0x4700, 0, a), 0x00);
  EXPECT_EQ(Ems(0x4500, 0, a), 0x00);
  EXPECT_EQ(Shown(0), 0xC0) << "the window shows the memory beneath";
  EXPECT_EQ(rig.Pc().EmsMapping[0], tMemory_PCXT::EmsPageMapping{});
  ExpectMappingsUsable();
  const uint16_t c = Allocate(2);
  EXPECT_EQ(c, a) << "the freed number again";
  EXPECT_EQ(Ems(0x4800), 0x00);
  EXPECT_EQ(Shown(0), 0xC0) << "the saved map named the freed handle, not this one";
  EXPECT_EQ(Shown(3), 0x42) << "B's page from the saved map";
  ExpectMappingsUsable();
}

// A page map given back with a pair that names no page: that window keeps what it shows and
// says so, so a save and a restore afterwards bring nothing else.
TEST_F(PcEms, ABadPairInAPageMapLeavesItsWindowAsItWas) {
  StampPages();
  const uint16_t a = Allocate(2);
  Map(a, 0, 1);
  PutWords({a, 1, 9, 0, 0, 0xFFFF, a, 5});
  EXPECT_EQ(Ems(0x4E01), 0x00);
  EXPECT_EQ(Shown(0), 0x41) << "a good pair is placed";
  EXPECT_EQ(Shown(1), 0x40) << "a handle never allocated";
  EXPECT_EQ(Shown(2), 0xC2) << "the unmapped pair";
  EXPECT_EQ(Shown(3), 0xC3) << "a page past the handle's";
  ExpectMappingsUsable();
  EXPECT_EQ(Ems(0x4700), 0x00);
  Map(a, 1, 1);
  EXPECT_EQ(Ems(0x4800), 0x00);
  EXPECT_EQ(Shown(0), 0x41);
  EXPECT_EQ(Shown(1), 0x40);
  EXPECT_EQ(Shown(3), 0xC3);
  ExpectMappingsUsable();
  // The map as the driver gives it back restores itself.
  SetRegWord(rig.Cpu().EDI, kBuffer + 0x40);
  EXPECT_EQ(Ems(0x4E00), 0x00);
  Map(a, 0, 2);
  SetRegWord(rig.Cpu().ESI, kBuffer + 0x40);
  EXPECT_EQ(Ems(0x4E01), 0x00);
  EXPECT_EQ(Shown(2), 0x40) << "an unmapped window in a map leaves the window alone";
}

// The device EMMXXXX0 is opened, asked and closed before DOS sees the call.
TEST_F(PcEms, TheDeviceIsAnsweredBeforeDos) {
  auto open = [this](const std::string& Name, uint8_t Function) {
    for (size_t i = 0; i <= Name.size(); ++i) rig.Pc().RAM[kBuffer + i] = i < Name.size() ? uint8_t(Name[i]) : 0;
    SetRegWord(rig.Cpu().DS, 0), SetRegWord(rig.Cpu().EDX, kBuffer), SetRegWord(rig.Cpu().ESI, kBuffer);
    SetRegWord(rig.Cpu().EAX, uint16_t(Function << 8));
    rig.Cpu().EFLAGS |= kX86_CF;
    return Plain(0x21);
  };
  EXPECT_TRUE(open("EMMXXXX0", 0x3D));
  EXPECT_EQ(rig.AX(), 0xFABC);
  EXPECT_FALSE(rig.CF());
  EXPECT_TRUE(open("emmxxxx0", 0x6C)) << "in lower case, by the extended open";
  EXPECT_FALSE(open("A:EMMXXXX0", 0x3D)) << "with a drive it is DOS's";
  EXPECT_FALSE(open("EMMXXXX0.SYS", 0x3D));
  SetRegWord(rig.Cpu().EBX, 0xFABC);
  SetRegWord(rig.Cpu().EAX, 0x4400);
  EXPECT_TRUE(Plain(0x21));
  EXPECT_EQ(RegWord(rig.Cpu().EDX), 0x0080) << "a character device";
  SetRegWord(rig.Cpu().EAX, 0x4407);
  EXPECT_TRUE(Plain(0x21));
  EXPECT_EQ(RegLow(rig.Cpu().EAX), 0xFF) << "ready";
  SetRegWord(rig.Cpu().EAX, 0x4401);
  EXPECT_FALSE(Plain(0x21));
  SetRegWord(rig.Cpu().EAX, 0x3E00);
  EXPECT_TRUE(Plain(0x21));
  SetRegWord(rig.Cpu().EBX, 0x0005);
  EXPECT_FALSE(Plain(0x21)) << "another handle is DOS's";
}

class PcWithoutEms : public PcEms {
 protected:
  PcWithoutEms() : PcEms(0) {}
};

TEST_F(PcWithoutEms, IntSixtySevenReachesItsVectorAndChangesNothing) {
  SetRegWord(rig.Cpu().EAX, 0x4100), SetRegWord(rig.Cpu().EBX, 0x1234);
  EXPECT_FALSE(Plain(0x67));
  EXPECT_EQ(rig.Dword(0x67 * 4), 0xF0200670u);
  rig.Trap(0x67, 0x4300, 4);
  EXPECT_EQ(rig.AX(), 0x4300);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 4);
  const std::string name("EMMXXXX0", 9);
  std::copy(name.begin(), name.end(), rig.Pc().RAM.begin() + kBuffer);
  SetRegWord(rig.Cpu().DS, 0), SetRegWord(rig.Cpu().EDX, kBuffer), SetRegWord(rig.Cpu().EAX, 0x3D00);
  EXPECT_FALSE(Plain(0x21)) << "DOS opens it, or not";
}

}  // namespace

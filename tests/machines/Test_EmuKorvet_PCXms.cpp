// The XMS driver as its entry's trap reaches it, against the published XMS 2.0 interface: the
// presence check before DOS, first-fit allocation, the high memory area and A20, and moves,
// which are checked whole before a byte moves.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/machines/PcRig.h"

namespace {

// Each test builds a machine with chosen memory options, calls the XMS driver through trap 7Fh and
// reads the result from AX, the error from BL and further values from DX. Extended blocks lie in
// the machine's memory array behind the base memory and the EMS pages, so the tests compare the
// driver's answers with that array directly. A move is described by a 16-byte structure that Move
// first writes into low memory, which is why the check for unchanged memory begins above it.
constexpr uint32_t kMove = 0x0700;  // the move structure at 0000:0700

class PcXms : public ::testing::Test {
 protected:
  // Builds a new rig on each call, so one test can go through several machines; references into
  // the earlier one end there.
  void Equip(uint8_t Kind, uint8_t Megabytes, bool Hma, uint8_t Ems = 0) {
    rig = std::make_unique<PcRig>(Kind);
    rig->host.Options.XMMSize = Megabytes;
    rig->host.Options.HMASupport = Hma;
    rig->host.Options.EMMSize = Ems;
    rig->PowerOn();
  }
  // Function AH of the driver; AX, with BL the error.
  uint16_t Xms(uint8_t AH, uint16_t DX = 0) {
    rig->Trap(0x7F, uint16_t(AH << 8), 0, 0, DX);
    return rig->AX();
  }
  uint8_t BL() { return RegLow(rig->Cpu().EBX); }
  uint16_t DX() { return RegWord(rig->Cpu().EDX); }
  uint16_t Allocate(uint16_t KB) {
    EXPECT_EQ(Xms(0x09, KB), 1) << KB << " KB";
    return DX();
  }
  // Turns the handle's place in the array into an offset from the first extended block, so tests
  // can state expected places in KB.
  uint32_t Block(uint8_t Handle) { return uint32_t(rig->Pc().XmsHandleAddress(Handle) - int32_t(Base())); }
  // With 1 MB of EMS this is 110000h + 100000h = 210000h.
  uint32_t Base() { return tMemory_PCXT::kBaseMemory + rig->Pc().EmsMegabytes * tMemory_PCXT::kMegabyte; }
  // A move of Length bytes between two ends, each a handle and an offset.
  uint16_t Move(uint32_t Length, uint16_t From, uint32_t FromOffset, uint16_t To, uint32_t ToOffset) {
    // The structure holds the length, then handle and offset of the source and of the destination,
    // low bytes first. With handle 0 the offset is a segment:offset pair, the segment in the high
    // word.
    std::vector<uint8_t>& ram = rig->Pc().RAM;
    auto put = [&ram](uint32_t At, uint32_t V, int Bytes) {
      for (int i = 0; i < Bytes; ++i) ram[At + i] = uint8_t(V >> (8 * i));
    };
    put(kMove, Length, 4), put(kMove + 4, From, 2), put(kMove + 6, FromOffset, 4);
    put(kMove + 10, To, 2), put(kMove + 12, ToOffset, 4);
    SetRegWord(rig->Cpu().DS, 0), SetRegWord(rig->Cpu().ESI, kMove);
    return Xms(0x0B);
  }

  std::unique_ptr<PcRig> rig;
};

TEST_F(PcXms, TheDriverIsFoundOnlyOnTheAtWithSomethingToOffer) {
  struct Case {
    const char* name;
    uint8_t kind, megabytes;
    bool hma, found;
  };
  const Case cases[] = {{"AT, XMS", 6, 1, false, true},  {"AT, HMA only", 6, 0, true, true},
                        {"386, both", 8, 2, true, true}, {"AT, neither", 6, 0, false, false},
                        {"XT, both", 5, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Equip(c.kind, c.megabytes, c.hma);
    SetRegWord(rig->Cpu().EAX, 0x4300);
    uint32_t cycles = 0;
    EXPECT_EQ(rig->computer.Callbacks.InterruptHook(&rig->Cpu().Head, 0x2F, cycles, nullptr, false), c.found);
    // AL becomes 80h when the driver is there; an unanswered check leaves AX as it was.
    EXPECT_EQ(rig->AX(), c.found ? 0x4380 : 0x4300);
    SetRegWord(rig->Cpu().EAX, 0x4310);
    if (!c.found) continue;
    EXPECT_TRUE(rig->computer.Callbacks.InterruptHook(&rig->Cpu().Head, 0x2F, cycles, nullptr, false));
    EXPECT_EQ(RegWord(rig->Cpu().ES), 0xF09F);
    EXPECT_EQ(RegWord(rig->Cpu().EBX), 0x0000);
    EXPECT_EQ(Xms(0x00), 0x0200);
    EXPECT_EQ(DX(), c.hma ? 1 : 0);
  }
}

TEST_F(PcXms, TheHighMemoryAreaIsHeldByOneAtATime) {
  Equip(6, 1, false);
  EXPECT_EQ(Xms(0x01, 0xFFFF), 0);
  EXPECT_EQ(BL(), 0x90);
  EXPECT_EQ(Xms(0x02), 0);
  EXPECT_EQ(BL(), 0x90);
  Equip(6, 0, true);
  EXPECT_EQ(Xms(0x01, 0), 1) << "a holder of no bytes";
  EXPECT_EQ(Xms(0x01, 0xFFFF), 1) << "leaves it free";
  EXPECT_EQ(Xms(0x01, 0x100), 0);
  EXPECT_EQ(BL(), 0x91);
  EXPECT_EQ(Xms(0x02), 1);
  EXPECT_EQ(Xms(0x02), 0);
  EXPECT_EQ(BL(), 0x93);
}

TEST_F(PcXms, AllocationIsFirstFitAndFreeingGivesItBack) {
  Equip(6, 1, false);
  const uint16_t all = Allocate(1024);
  EXPECT_EQ(Xms(0x09, 1), 0);
  EXPECT_EQ(BL(), 0xA0);
  EXPECT_EQ(Xms(0x0A, all), 1);
  EXPECT_EQ(Xms(0x08), 1024);
  EXPECT_EQ(DX(), 1024);
  // h1 takes blocks 0 to 9 and h2 blocks 10 to 19. With h1 freed, 15 KB does not fit into the gap
  // and goes to block 20, while the later 10 KB fills the gap at 0.
  const uint16_t h1 = Allocate(10), h2 = Allocate(10);
  EXPECT_EQ(Block(uint8_t(h2)), 10u * 1024);
  EXPECT_EQ(Xms(0x0A, h1), 1);
  const uint16_t h3 = Allocate(15);
  EXPECT_EQ(Block(uint8_t(h3)), 20u * 1024) << "the ten free blocks before are too few";
  const uint16_t h4 = Allocate(10);
  EXPECT_EQ(Block(uint8_t(h4)), 0u);
  EXPECT_EQ(Xms(0x08), 1024 - 35);
  EXPECT_EQ(DX(), 1024 - 35);
  // Lock and unlock give the address; a handle of no blocks has none.
  EXPECT_EQ(Xms(0x0C, h3), 1);
  // DX:BX is the address as one 32-bit number: 110000h + 5000h = 115000h, so DX is 0011h and BX
  // 5000h.
  EXPECT_EQ(uint32_t{DX()} << 16 | RegWord(rig->Cpu().EBX), Base() + 20 * 1024);
  EXPECT_EQ(Xms(0x0D, h3), 1);
  const uint16_t empty = Allocate(0);
  EXPECT_EQ(Xms(0x0C, empty), 0);
  EXPECT_EQ(BL(), 0xA2);
  for (uint16_t bad : {0, 128, 99}) {
    EXPECT_EQ(Xms(0x0A, bad), 0) << bad;
    EXPECT_EQ(BL(), 0xA2);
  }
  EXPECT_EQ(Xms(0x10), 0);
  EXPECT_EQ(BL(), 0xB1);
  EXPECT_EQ(Xms(0x0F), 0);
  EXPECT_EQ(BL(), 0x80);
}

TEST_F(PcXms, TheHandlesRunOut) {
  Equip(6, 1, false);
  // One KB each leaves 897 KB free, so the next failure can only be for want of a handle: A1h, not
  // the A0h of full memory.
  for (int i = 0; i < 127; ++i) Allocate(1);
  EXPECT_EQ(Xms(0x09, 1), 0);
  EXPECT_EQ(BL(), 0xA1);
  EXPECT_EQ(rig->Pc().XmsFreeKB, 1024 - 127);
}

TEST_F(PcXms, ATwentyDecidesWhetherFfffTenWraps) {
  Equip(6, 0, true);
  rig->Pc().RAM[0x00000] = 0x11;
  rig->Pc().RAM[0x100000] = 0x22;
  EXPECT_EQ(Xms(0x07), 0);
  // FFFF:0010 is 100000h; with a 20-bit mask bit 20 drops out and leaves 0.
  EXPECT_EQ(rig->Byte(0xFFFF0 + 0x10), 0x11) << "disabled: 0000:0000";
  EXPECT_EQ(Xms(0x03), 1);
  EXPECT_EQ(Xms(0x07), 1);
  EXPECT_EQ(rig->Byte(0xFFFF0 + 0x10), 0x22) << "enabled: the high memory area";
  // The local call 06h undoes the global 03h, and below 04h undoes 05h: both pairs work the same
  // gate.
  EXPECT_EQ(Xms(0x06), 1);
  EXPECT_EQ(Xms(0x07), 0);
  EXPECT_EQ(Xms(0x05), 1);
  EXPECT_EQ(rig->Cpu().AddressMask, 0x1FFFFFu);
  EXPECT_EQ(Xms(0x04), 1);
  EXPECT_EQ(rig->Cpu().AddressMask, 0xFFFFFu);
}

// Moves over the array itself: conventional memory by segment:offset, the handles' blocks by
// offset; a bad handle, offset or length moves nothing at all.
TEST_F(PcXms, MovesAreCheckedWholeBeforeAByteMoves) {
  Equip(6, 1, false, 1);
  // The blocks lie one after another: a at 0 to 2047, b at 2048 to 3071, c at 3072 to 7167, so a
  // length too long for a would run into b.
  const uint16_t a = Allocate(2), b = Allocate(1), c = Allocate(4), none = Allocate(0);
  std::vector<uint8_t>& ram = rig->Pc().RAM;
  std::iota(ram.begin() + Base(), ram.begin() + Base() + 7 * 1024, uint8_t{1});
  for (uint32_t i = 0; i < 0x100; ++i) ram[0xB8000 + i] = uint8_t(0xF0 ^ i);
  EXPECT_EQ(Move(0x100, 0, 0xB8000000, b, 0x10), 1) << "B800:0000, the array beneath the video window";
  EXPECT_TRUE(std::equal(ram.begin() + 0xB8000, ram.begin() + 0xB8100, ram.begin() + Base() + 2048 + 0x10));
  // 2045 + 3 = 2048 is exactly the end of a, and the target 0050:0000 is address 500h, so the last
  // byte lands at 502h.
  EXPECT_EQ(Move(3, a, 2045, 0, 0x00500000), 1) << "an odd length up to the handle's end";
  EXPECT_EQ(ram[0x502], ram[Base() + 2047]);

  const std::vector<uint8_t> before = ram;
  struct Case {
    const char* name;
    uint32_t length;
    uint16_t from;
    uint32_t fromOffset;
    uint16_t to;
    uint32_t toOffset;
    uint8_t error;
  };
  // 600 bytes from 1600 end at 2200, past a's 2048. FFFFFF00h + 256 is 0 in 32 bits, so an end
  // computed that way would seem to fit. FFFF:FFF0 is 10FFE0h, and 21h bytes from there end at
  // 110001h, one past the high memory area.
  const Case cases[] = {
      {"source handle never allocated", 2, 9, 0, b, 0, 0xA3},
      {"source handle of no blocks", 2, none, 0, b, 0, 0xA3},
      {"source handle past 127", 2, 200, 0, b, 0, 0xA3},
      {"source offset past its blocks", 2, a, 2048, b, 0, 0xA4},
      {"source offset that wrapped", 2, b, 0xFFFFFF00, a, 0, 0xA4},
      {"destination handle never allocated", 2, a, 0, 9, 0, 0xA5},
      {"destination offset past its blocks", 2, a, 0, b, 1024, 0xA6},
      {"a length past the source's blocks, into the next handle's", 600, a, 1600, c, 0, 0xA7},
      {"a length past the destination's blocks", 600, a, 0, b, 500, 0xA7},
      {"a length whose end wraps at 4 GB", 0xFFFFFF00, a, 256, c, 0, 0xA7},
      {"conventional memory past the high memory area", 0x21, 0, 0xFFFFFFF0, b, 0, 0xA7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Move(k.length, k.from, k.fromOffset, k.to, k.toOffset), 0);
    EXPECT_EQ(BL(), k.error);
    // Starts at 800h because each attempt writes its own structure at 700h.
    EXPECT_TRUE(std::equal(before.begin() + 0x800, before.end(), ram.begin() + 0x800)) << "nothing moved";
  }
}

// A move within one handle onto itself, forward and back, as the interface allows forward ones.
TEST_F(PcXms, OverlappingMovesCopyAsThroughABuffer) {
  Equip(6, 1, false);
  const uint16_t a = Allocate(2);
  std::vector<uint8_t>& ram = rig->Pc().RAM;
  // Neighbouring bytes differ, so a copy that read bytes it had just written would show.
  std::iota(ram.begin() + Base(), ram.begin() + Base() + 2048, uint8_t{0});
  std::vector<uint8_t> expected(ram.begin() + Base(), ram.begin() + Base() + 2048);
  std::copy(expected.begin(), expected.begin() + 1000, expected.begin() + 1);
  EXPECT_EQ(Move(1000, a, 0, a, 1), 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ram.begin() + Base()));
  std::copy(expected.begin() + 10, expected.begin() + 510, expected.begin());
  EXPECT_EQ(Move(500, a, 10, a, 0), 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ram.begin() + Base()));
}

}  // namespace

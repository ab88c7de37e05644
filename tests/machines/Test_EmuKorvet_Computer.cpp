// The computer object: binding a core, and the glue between the cores and the machine.

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8086.h"
#include "cpu/CPU_Z80.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Glue.h"
#include "tests/machines/FakeHost.h"
#include "tests/support/ScratchDir.h"

namespace {

// A Korvet that records what reaches it through the machine's byte operations.
class RecordingKorvet : public tMemory_Korvet64Kb {
 public:
  using tMemory_Korvet64Kb::tMemory_Korvet64Kb;
  // The address is logged as the caller passed it, before the base class can wrap it, so an access
  // just past 64 KB shows up as 10008h and not as 0008h.
  uint8_t ReadByte(uint32_t Address) override {
    Reads.push_back(Address);
    return tMemory_Korvet64Kb::ReadByte(Address);
  }
  void WriteByte(uint32_t Address, uint8_t Value) override {
    Writes.push_back(Address);
    tMemory_Korvet64Kb::WriteByte(Address, Value);
  }
  // The table has to be filled for this very class. With the inherited one, binding would stop the
  // program, as the Forgetful test below shows.
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override {
    return glue::FillGlue<RecordingKorvet>(Table);
  }

  // Addresses in call order, one entry a byte: a word that goes through the machine adds two, the
  // lower address first.
  std::vector<uint32_t> Reads, Writes;
};

// The host is declared before the computer because the computer is built from it, and members are
// destroyed in reverse order. The computer already holds a machine and a bound core when a test
// begins, so some tests use Callbacks without selecting anything.
class ComputerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRomsFolder(roms.path()); }

  // Puts a fresh recording machine, with empty logs, into the computer and binds the core to it.
  // The reference is taken before the pointer is moved away and holds until computer.Machine is
  // replaced.
  RecordingKorvet& UseRecordingMachine(uint8_t CpuKind) {
    auto m = std::make_unique<RecordingKorvet>(&computer);
    RecordingKorvet& ref = *m;
    computer.Machine = std::move(m);
    // Has to follow the assignment above: binding fills the callback table from the machine in
    // place and points the core's RAM at that machine's array. Without it the core would keep the
    // old machine's table and a pointer into its destroyed array.
    computer.SelectCpuType(CpuKind);
    return ref;
  }

  testsupport::ScratchDir roms;  // empty: no ROM
  FakeHost host;
  tComputer_I8080_Korvet computer{host};
};

// Every machine kind is bound to the glue of its own class, whatever class serves it.
TEST_F(ComputerTest, EveryMachineKindRunsTheMemoryCodeOfItsOwnClass) {
  // The loop goes one past the last kind, so an unknown kind must also end up with a machine and a
  // table that match.
  for (uint8_t kind = 0; kind <= kMachineKindLast + 1; ++kind) {
    SCOPED_TRACE(int(kind));
    computer.SelectMachineKind(kind);
    // Through a reference to the polymorphic base, typeid gives the class of the object itself,
    // which is what the table's recorded class is compared with.
    const tMemory_Korvet64Kb& machine = *computer.Machine;
    ASSERT_NE(computer.CallbacksClass, nullptr);
    EXPECT_EQ(*computer.CallbacksClass, typeid(machine));
  }
  RecordingKorvet& recording = UseRecordingMachine(0);
  EXPECT_EQ(*computer.CallbacksClass, typeid(recording));
  EXPECT_EQ(computer.Callbacks.ReadByte, &glue::CpuReadByte<RecordingKorvet>);
}

// A class that overrides the memory code but forgot its own table would have its parent's run
// for it; binding it stops the program instead.
TEST_F(ComputerTest, AMachineClassWithoutItsOwnTableIsRefusedWhenBound) {
  // It inherits FillMachineCallbacks, so the table names the parent class while the object's
  // typeid is Forgetful; binding detects that mismatch.
  class Forgetful : public tMemory_Korvet64Kb {
   public:
    using tMemory_Korvet64Kb::tMemory_Korvet64Kb;
    uint8_t ReadByte(uint32_t) override { return 0x42; }
  };
  // In this style the child process starts the test program afresh instead of going on from a fork
  // in mid-run. The machine is swapped only in that child, and the text is matched against what it
  // writes to stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        computer.Machine = std::make_unique<Forgetful>(&computer);
        computer.SelectCpuType(0);
      },
      "filled for");
}

// An unknown kind falls back to the 8080. Starting from the 386 makes the fallback change records,
// and the odd PC shows that the 8080's record is reset as well as bound.
TEST_F(ComputerTest, CpuKindAboveFourBindsTheResetEightyEighty) {
  computer.SelectCpuType(ckI386);
  I8080State.PC = 0x1234;
  computer.SelectCpuType(7);
  EXPECT_EQ(computer.CPUKind, ckI8080);
  EXPECT_EQ(computer.CPUState, &I8080State.Head);
  EXPECT_EQ(computer.Callbacks.Execute, &I8080Execute);
  EXPECT_EQ(I8080State.PC, 0);
  EXPECT_EQ(I8080State.Head.Owner, &computer);
  EXPECT_EQ(I8080State.Head.Callbacks, &computer.Callbacks);
}

// The last row returns from the 386 to the 8086. The FlagsMask check after the loop depends on it:
// the shared record must be back at 0FFFh, not left at the 386's FFFFh.
TEST_F(ComputerTest, EachKindBindsItsCoreAndTheX86KindsShareOneRecord) {
  struct Case {
    uint8_t kind;
    tCPU_StateHead* record;
    tCpuEntry reset;
  };
  const Case cases[] = {
      {ckI8080, &I8080State.Head, I8080Reset}, {ckZ80, &Z80State.Head, Z80Reset},
      {ckI8086, &I8086State.Head, Reset8086},  {ckI286, &I8086State.Head, Reset286},
      {ckI386, &I8086State.Head, Reset386},    {ckI8086, &I8086State.Head, Reset8086},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // Dirties the record bound before the switch. From the 286 row on, the old and new records are
    // the same one, so a zero afterwards can only come from the reset.
    computer.CPUState->Cycles = 999;
    computer.SelectCpuType(c.kind);
    EXPECT_EQ(computer.CPUState, c.record);
    EXPECT_EQ(computer.Callbacks.Reset, c.reset);
    EXPECT_EQ(computer.CPUState->Cycles, 0u);
    EXPECT_EQ(computer.CPUState->RAM, computer.Machine->RAM.data());
    EXPECT_EQ(computer.CPUState->RAMSize, tMemory_Korvet64Kb::kRamSize);
  }
  EXPECT_EQ(I8086State.FlagsMask, 0x0FFFu);
  computer.SelectCpuType(ckI386);
  EXPECT_EQ(I8086State.FlagsMask, 0xFFFFu);
}

// The Korvet's map 0 puts the device page at 3B00h, whose offset 33 reads 81h through the
// machine, while the direct path sees the RAM byte beneath: the two paths can be told apart.
TEST_F(ComputerTest, SegmentReadsTakeTheDirectPathOnlyInsideTheRamArray) {
  // The address is segment x 16 + offset, and the array has 10008h bytes, eight more than 64 KB.
  // So 0FFFh:0017h is FFF0h + 17h = 10007h, the last byte, and offset 0018h is the first outside.
  // A word at offset FFFFh goes through the machine although the array holds both its bytes.
  struct Case {
    const char* name;
    int width;
    uint32_t segment, offset;
    std::vector<uint32_t> machineReads;  // empty: read directly
  };
  const Case cases[] = {
      {"byte in RAM", 1, 0x03B2, 0x0001, {}},
      {"byte at the array's last byte", 1, 0x0FFF, 0x0017, {}},
      {"byte just past the array", 1, 0x0FFF, 0x0018, {0x10008}},
      {"byte at segment 9000h, past the Korvet's array", 1, 0x9000, 0x0000, {0x90000}},
      {"byte above segment 9000h", 1, 0x9001, 0x0000, {0x90010}},
      {"word at offset FFFEh", 2, 0x0000, 0xFFFE, {}},
      {"word at offset FFFFh does not wrap", 2, 0x0000, 0xFFFF, {0xFFFF, 0x10000}},
      {"word ending on the array's last byte", 2, 0x0FFF, 0x0016, {}},
      {"word straddling the array's end", 2, 0x0FFF, 0x0017, {0x10007, 0x10008}},
      {"double word never direct", 4, 0x0000, 0x0010, {0x10, 0x11, 0x12, 0x13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, so no addresses are left over from the row before.
    RecordingKorvet& m = UseRecordingMachine(ckI8086);
    tCPU_Callbacks& t = computer.Callbacks;
    tCPU_StateHead* s = computer.CPUState;
    // The values read are dropped here, since only the route counts; the next test checks values.
    switch (c.width) {
      case 1: t.ReadSegByte(s, c.segment, c.offset); break;
      case 2: t.ReadSegWord(s, c.segment, c.offset); break;
      default: t.ReadSegDword(s, c.segment, c.offset); break;
    }
    EXPECT_EQ(m.Reads, c.machineReads);
    m.Reads.clear();
    switch (c.width) {
      case 1: t.WriteSegByte(s, c.segment, c.offset, 0x5A); break;
      case 2: t.WriteSegWord(s, c.segment, c.offset, 0x5AA5); break;
      default: t.WriteSegDword(s, c.segment, c.offset, 0x5AA55AA5); break;
    }
    // Writes must take the same route as reads, so the one list serves for both.
    EXPECT_EQ(m.Writes, c.machineReads);
  }
}

// The same address is read by both routes with different bytes planted behind them, so the value
// returned tells which route was taken. For the first pair, 03B2h:0001h is 3B20h + 1 = 3B21h.
TEST_F(ComputerTest, DirectAndMachinePathsSeeWhatTheyShould) {
  computer.SelectCpuType(ckI8086);
  tCPU_Callbacks& t = computer.Callbacks;
  tCPU_StateHead* s = computer.CPUState;
  computer.Machine->RAM[0x3B21] = 0x42;
  EXPECT_EQ(t.ReadSegByte(s, 0x03B2, 0x0001), 0x42);  // RAM beneath the device page
  EXPECT_EQ(t.ReadByte(s, 0x3B21), 0x81);             // the device page's identity byte
  computer.Machine->RAM[0xFFFF] = 0x34;
  computer.Machine->RAM[0x10000] = 0xEE;  // one of the eight bytes past 64 KB
  computer.Machine->RAM[0x0000] = 0x12;   // where the Korvet's 16-bit address 10000h lands
  // Map 0 has other pages than RAM, so the machine route could miss the bytes planted above; map 3
  // makes it see them.
  computer.Machine->SelectMemoryMap(3 << 2);  // map 3: RAM everywhere
  // Offset FFFFh goes through the machine: low byte 34h from FFFFh, high byte 12h from 10000h
  // wrapped to 0000h. The next line names the same linear address, FFF0h + Fh, but with a small
  // offset, so it reads the array directly and gets EEh from 10000h.
  EXPECT_EQ(t.ReadSegWord(s, 0, 0xFFFF), 0x1234);
  EXPECT_EQ(t.ReadSegWord(s, 0x0FFF, 0x000F), 0xEE34);
}

// A fetch advances EIP by its width in the low 16 bits only and keeps the upper half: 1234FFFFh
// plus 2 gives 12340001h, with no carry into 1234h.
TEST_F(ComputerTest, CodeFetchesMoveIpWithinSixteenBits) {
  computer.SelectCpuType(ckI8086);
  struct Case {
    int width;
    uint32_t eip, expected;
  };
  const Case cases[] = {{1, 0x1234FFFF, 0x12340000}, {2, 0x1234FFFF, 0x12340001}, {4, 0x0000FFFE, 0x00000002},
                        {2, 0x00000010, 0x00000012}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    I8086State.EIP = c.eip;
    tCPU_Callbacks& t = computer.Callbacks;
    if (c.width == 1) t.FetchCodeByte(computer.CPUState, 0, c.eip & 0xFFFF);
    if (c.width == 2) t.FetchCodeWord(computer.CPUState, 0, c.eip & 0xFFFF);
    if (c.width == 4) t.FetchCodeDword(computer.CPUState, 0, c.eip & 0xFFFF);
    EXPECT_EQ(I8086State.EIP, c.expected);
  }
}

// FFFF0h + FFFFh = 10FFEFh needs 21 bits and must come back whole. Any wrapping is left to whoever
// uses the address.
TEST_F(ComputerTest, LinearAddressNeitherWrapsNorMasks) {
  EXPECT_EQ(computer.Callbacks.LinearAddress(0xFFFF, 0xFFFF), 0x10FFEFu);
  EXPECT_EQ(computer.Callbacks.LinearAddress(0x1000, 0x0010), 0x10010u);
}

TEST_F(ComputerTest, PortsAndInterruptsReachTheKorvet) {
  tCPU_Callbacks& t = computer.Callbacks;
  EXPECT_EQ(t.PortIn(computer.CPUState, 0x1234), 0xFF);
  uint32_t cycles = 7;
  EXPECT_FALSE(t.InterruptHook(computer.CPUState, 0x21, cycles, nullptr, true));
  uint32_t address = 0;
  uint8_t vector = 0;
  EXPECT_FALSE(t.AcknowledgeInterrupt(computer.CPUState, address, vector));
  computer.Machine->PIC->SetLine(4, 1);
  computer.Machine->PIC->WriteData(0x00);  // unmask every line
  EXPECT_TRUE(t.AcknowledgeInterrupt(computer.CPUState, address, vector));
  EXPECT_EQ(vector, 4);
}

// Every core on a Korvet executes random code; the sanitizer build sees any access outside
// the machine's arrays.
TEST_F(ComputerTest, EveryCoreRunsRandomCodeOnAKorvetInsideItsArrays) {
  // There are no expectations inside: the test passes when every run ends without a crash or a
  // sanitizer report.
  for (uint8_t kind = ckI8080; kind <= ckI386; ++kind) {
    SCOPED_TRACE(int(kind));
    computer.SelectCpuType(kind);
    // Seeded with the kind, so each core gets its own program and a failing run can be repeated
    // exactly.
    std::mt19937 random(kind);
    for (uint8_t& b : computer.Machine->RAM) b = uint8_t(random());
    for (int step = 0; step < 200000; ++step) {
      computer.Callbacks.Execute(computer.CPUState);
      // Set again at every thousandth step, so that the request recurs in the middle of arbitrary
      // code.
      if (step % 1000 == 0) computer.CPUState->CheckInterrupts = 0xFF;
    }
  }
}

}  // namespace

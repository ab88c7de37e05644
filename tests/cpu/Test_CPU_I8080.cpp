/*
 * Runs short 8080 programs on the core through a bench and checks registers, flags, cycle counts,
 * port traffic and interrupt acceptance. The fixture places code at the current PC and executes a
 * given number of steps with interrupts off; the interrupt tests set up a bench of their own,
 * because they need the enable state the reset leaves. All of them work on the one global core
 * record, so each binds its bench and resets the core before anything else, and the table tests
 * repeat that for every row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cpu/CPU_I8080.h"
#include "tools/CpuTestBench.h"

namespace {

class I8080 : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.Bind(s.Head);
    I8080Reset(&s.Head);
    s.INTE = 0;  // most cases run without the interrupt query
  }
  // Code goes to wherever PC stands, so a second call in one test continues at the place the first
  // one led to. A step is one call of I8080Execute.
  void Run(const std::vector<uint8_t>& code, int steps = 1) {
    bench.Load(s.PC, code);
    for (int i = 0; i < steps; ++i) I8080Execute(&s.Head);
  }
  CpuTestBench bench;
  tCPU_i8080& s = I8080State;
};

// One instruction from a given A, B and F; the flag values are those of the real 8080
// (the exerciser CRCs depend on them).
TEST_F(I8080, FlagResults) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t a, b, f;
    uint8_t wantA, wantB, wantF;
  };
  // F holds S, Z, AC, P and CY in bits 7, 6, 4, 2 and 0, with bit 1 always set. SUB A from 5Ah
  // adds the complement: 5Ah + A5h + 1 = 100h. The low nibbles carry (Ah + 5 + 1 = 10h), so AC is
  // set, while the carry out is inverted into a clear CY; with Z and P for the zero result that
  // makes 56h.
  const Case cases[] = {
      {"ADD B 80h+80h", {0x80}, 0x80, 0x80, 0x02, 0x00, 0x80, 0x47},
      {"ADD B half carry", {0x80}, 0x0F, 0x01, 0x02, 0x10, 0x01, 0x12},
      {"ADC B with carry", {0x88}, 0xFF, 0x00, 0x03, 0x00, 0x00, 0x57},
      {"SUB A sets AC (carry of the complement add)", {0x97}, 0x5A, 0x00, 0x02, 0x00, 0x00, 0x56},
      {"SUI 01h from 10h: no AC", {0xD6, 0x01}, 0x10, 0x00, 0x02, 0x0F, 0x00, 0x06},
      {"SUI 01h from 11h: AC", {0xD6, 0x01}, 0x11, 0x00, 0x02, 0x10, 0x00, 0x12},
      {"SUB B borrow", {0x90}, 0x00, 0x01, 0x02, 0xFF, 0x01, 0x87},
      {"SBB B with borrow", {0x98}, 0x05, 0x04, 0x03, 0x00, 0x04, 0x56},
      {"CMP B keeps A", {0xB8}, 0x05, 0x06, 0x02, 0x05, 0x06, 0x87},
      {"INR B FFh", {0x04}, 0x00, 0xFF, 0x02, 0x00, 0x00, 0x56},
      {"INR B keeps CY", {0x04}, 0x00, 0x41, 0x03, 0x00, 0x42, 0x07},
      {"DCR B 00h: no AC", {0x05}, 0x00, 0x00, 0x02, 0x00, 0xFF, 0x86},
      {"DCR B 10h: AC clear (nibble becomes Fh)", {0x05}, 0x00, 0x10, 0x02, 0x00, 0x0F, 0x06},
      {"DCR B 11h: AC", {0x05}, 0x00, 0x11, 0x02, 0x00, 0x10, 0x12},
      {"ANA B: AC from bit 3 of A or B", {0xA0}, 0x08, 0x01, 0x03, 0x00, 0x01, 0x56},
      {"ANI: AC from bit 3 of A or n", {0xE6, 0x08}, 0xF0, 0x00, 0x03, 0x00, 0x00, 0x56},
      {"ANI: no bit 3, no AC", {0xE6, 0x07}, 0xF1, 0x00, 0x03, 0x01, 0x00, 0x02},
      {"XRA A", {0xAF}, 0x77, 0x00, 0x13, 0x00, 0x00, 0x46},
      {"ORA B", {0xB0}, 0x80, 0x01, 0x13, 0x81, 0x01, 0x86},
      {"DAA 9Ah", {0x27}, 0x9A, 0x00, 0x02, 0x00, 0x00, 0x57},
      {"DAA 15h after AC", {0x27}, 0x15, 0x00, 0x12, 0x1B, 0x00, 0x06},
      {"DAA 0Fh", {0x27}, 0x0F, 0x00, 0x02, 0x15, 0x00, 0x12},
      {"RLC 80h", {0x07}, 0x80, 0x00, 0xD6, 0x01, 0x00, 0xD7},
      {"RAR with CY", {0x1F}, 0x02, 0x00, 0x03, 0x81, 0x00, 0x02},
      {"STC from D6h", {0x37}, 0x00, 0x00, 0xD6, 0x00, 0x00, 0xD7},
      {"CMC from D7h", {0x3F}, 0x00, 0x00, 0xD7, 0x00, 0x00, 0xD6},
      {"CMA keeps F", {0x2F}, 0x0F, 0x00, 0x13, 0xF0, 0x00, 0x13},
  };
  for (const Case& c : cases) {
    // Puts PC back to 0 and drops what the previous row left in the registers.
    SetUp();
    s.A = c.a;
    s.B = c.b;
    s.F = c.f;
    Run(c.code);
    EXPECT_EQ(s.A, c.wantA) << c.what;
    EXPECT_EQ(s.B, c.wantB) << c.what;
    EXPECT_EQ(s.F, c.wantF) << c.what;
  }
}

// Both additions start with every flag set. 8000h + 8000h overflows and leaves CY set; the second
// adds 1 to the HL of 0 left by the first and clears only CY, D7h becoming D6h.
TEST_F(I8080, DadSetsOnlyCarry) {
  s.F = 0xD7;
  s.HL = 0x8000;
  s.BC = 0x8000;
  Run({0x09});
  EXPECT_EQ(s.HL, 0x0000);
  EXPECT_EQ(s.F, 0xD7);
  s.F = 0xD7;
  s.BC = 0x0001;
  Run({0x09});
  EXPECT_EQ(s.HL, 0x0001);
  EXPECT_EQ(s.F, 0xD6);
}

TEST_F(I8080, PopPswKeepsTheFixedBits) {
  s.SP = 0x2000;
  bench.Memory[0x2000] = 0xFF;
  bench.Memory[0x2001] = 0x42;
  Run({0xF1});
  // Bits 5 and 3 of F cannot be set, so a popped FFh becomes D7h.
  EXPECT_EQ(s.F, 0xD7);
  EXPECT_EQ(s.A, 0x42);
}

// PSW goes on the stack with F as the low byte and A as the high one, so POP B finds F in C and A
// in B.
TEST_F(I8080, PushPswThenPopB) {
  s.SP = 0x2000;
  s.A = 0x9C;
  s.F = 0x93;
  Run({0xF5, 0xC1}, 2);
  EXPECT_EQ(s.C, 0x93);
  EXPECT_EQ(s.B, 0x9C);
  EXPECT_EQ(s.SP, 0x2000);
}

TEST_F(I8080, CycleCounts) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t f;
    uint32_t cycles;
  };
  // F=42h has Z set and F=02h has it clear, which decides the NZ rows. A conditional jump costs 10
  // either way, but a return or call costs 6 more when taken.
  const Case cases[] = {
      {"JNZ not taken", {0xC2, 0x00, 0x10}, 0x42, 10}, {"JNZ taken", {0xC2, 0x00, 0x10}, 0x02, 10},
      {"RNZ not taken", {0xC0}, 0x42, 5},              {"RNZ taken", {0xC0}, 0x02, 11},
      {"CNZ not taken", {0xC4, 0, 0x10}, 0x42, 11},    {"CNZ taken", {0xC4, 0, 0x10}, 0x02, 17},
      {"MOV B,M", {0x46}, 0x02, 7},                    {"MOV M,B", {0x70}, 0x02, 7},
      {"INR M", {0x34}, 0x02, 10},                     {"XTHL", {0xE3}, 0x02, 18},
      {"SHLD", {0x22, 0, 0x20}, 0x02, 16},             {"undocumented NOP 08h", {0x08}, 0x02, 4},
      {"undocumented JMP CBh", {0xCB, 0, 0x10}, 0x02, 10}, {"undocumented RET D9h", {0xD9}, 0x02, 10},
      {"undocumented CALL DDh", {0xDD, 0, 0x10}, 0x02, 17}, {"undocumented CALL EDh", {0xED, 0, 0x10}, 0x02, 17},
      {"undocumented CALL FDh", {0xFD, 0, 0x10}, 0x02, 17},
  };
  for (const Case& c : cases) {
    SetUp();
    s.SP = 0x3000;
    s.HL = 0x2000;
    s.F = c.f;
    Run(c.code);
    EXPECT_EQ(s.Head.LastCycles, c.cycles) << c.what;
    // The reset has zeroed the running total, so after one instruction it must equal the cost of
    // that instruction.
    EXPECT_EQ(s.Head.Cycles, c.cycles) << c.what;
  }
}

TEST_F(I8080, UndocumentedCopiesBehaveAsTheirOriginals) {
  s.SP = 0x3000;
  // The three-byte call at 0000h pushes 0003h. The return is then loaded at 1234h, where the call
  // led, and the jump at 0003h, where the return led.
  Run({0xDD, 0x34, 0x12});
  EXPECT_EQ(s.PC, 0x1234);
  EXPECT_EQ(s.SP, 0x2FFE);
  EXPECT_EQ(bench.Memory[0x2FFE], 0x03);
  Run({0xD9});
  EXPECT_EQ(s.PC, 0x0003);
  Run({0xCB, 0x00, 0x40});
  EXPECT_EQ(s.PC, 0x4000);
}

TEST_F(I8080, HaltStaysOnItsOpcode) {
  Run({0x76}, 3);
  EXPECT_EQ(s.PC, 0x0000);
  // Every step on the halted opcode is charged 7 cycles, so time goes on while PC stands still.
  EXPECT_EQ(s.Head.Cycles, 21u);
}

TEST_F(I8080, PortsTakeTheImmediateNumberOnly) {
  s.A = 0x5A;
  bench.PortValue = 0x3C;
  // OUT 7Fh, then IN 80h. The bench must see the bare 8-bit number, with nothing in the upper half
  // of the port address.
  Run({0xD3, 0x7F, 0xDB, 0x80}, 2);
  ASSERT_EQ(bench.PortWrites.size(), 1u);
  EXPECT_EQ(bench.PortWrites[0].Port, 0x7Fu);
  EXPECT_EQ(bench.PortWrites[0].Value, 0x5A);
  ASSERT_EQ(bench.PortReads.size(), 1u);
  EXPECT_EQ(bench.PortReads[0], 0x80u);
  EXPECT_EQ(s.A, 0x3C);
}

TEST_F(I8080, WordsWrapAtFFFF) {
  // The push puts the high byte at 0000h and the low byte at FFFFh. The high byte lands on the
  // PUSH opcode itself, which has already been fetched.
  s.SP = 0x0001;
  s.BC = 0xABCD;
  Run({0xC5});
  EXPECT_EQ(s.SP, 0xFFFF);
  EXPECT_EQ(bench.Memory[0xFFFF], 0xCD);
  EXPECT_EQ(bench.Memory[0x0000], 0xAB);
}

// The reset leaves interrupts enabled and a poll requested, so a request already pending is taken
// by the first step. That step only enters the handler, at 17 cycles.
TEST(I8080Interrupts, ResetAsksTheControllerBeforeTheFirstInstruction) {
  CpuTestBench bench;
  bench.Bind(I8080State.Head);
  I8080Reset(&I8080State.Head);
  EXPECT_EQ(I8080State.INTE, 0xFF);
  EXPECT_EQ(I8080State.F, 0x02);
  EXPECT_EQ(I8080State.Head.CheckInterrupts, 0xFF);
  bench.Interrupts.push_back({0x0038, 7});
  I8080Execute(&I8080State.Head);
  EXPECT_EQ(bench.AcknowledgeCalls, 1);
  EXPECT_EQ(I8080State.PC, 0x0038);
  EXPECT_EQ(I8080State.INTE, 0);
  EXPECT_EQ(I8080State.Head.LastCycles, 17u);
  EXPECT_EQ(I8080State.Head.Cycles, 17u);
}

TEST(I8080Interrupts, EiDelaysAcceptanceByThreeInstructions) {
  CpuTestBench bench;
  bench.Bind(I8080State.Head);
  I8080Reset(&I8080State.Head);
  // Enabling has to come from the EI under test, not from the reset.
  I8080State.INTE = 0;
  I8080State.SP = 0x4000;
  bench.Load(0x0100, {0xFB, 0x00, 0x00, 0x00, 0x00});
  I8080State.PC = 0x0100;
  I8080Execute(&I8080State.Head);  // EI
  bench.Interrupts.push_back({0x0010, 2});
  // The three NOPs at 0101h-0103h run with the request pending and the controller not even asked.
  // The next step accepts and pushes 0104h, the address of the NOP that did not run.
  for (int i = 0; i < 3; ++i) I8080Execute(&I8080State.Head);
  EXPECT_EQ(I8080State.PC, 0x0104);
  EXPECT_EQ(bench.AcknowledgeCalls, 0);
  I8080Execute(&I8080State.Head);
  EXPECT_EQ(I8080State.PC, 0x0010);
  EXPECT_EQ(bench.Memory[0x3FFE], 0x04);
  EXPECT_EQ(bench.Memory[0x3FFF], 0x01);
  // A second request waits for the handler's EI and three more instructions.
  bench.Interrupts.push_back({0x0020, 4});
  bench.Load(0x0010, {0x00, 0xFB, 0x00, 0x00, 0x00, 0x00});
  // NOP, EI and three more NOPs take PC from 0010h to 0015h; the step after them takes the second
  // request.
  for (int i = 0; i < 5; ++i) I8080Execute(&I8080State.Head);
  EXPECT_EQ(I8080State.PC, 0x0015);
  I8080Execute(&I8080State.Head);
  EXPECT_EQ(I8080State.PC, 0x0020);
}

// The request is pending before the first step, so the HLT has never been executed: the opcode at
// PC decides the return address. For 76h it is one further on, or the return would halt again; for
// a NOP it is PC itself.
TEST(I8080Interrupts, AcceptanceAtHaltReturnsBehindIt) {
  struct Case {
    uint8_t opcode;
    uint16_t pushed;
  };
  for (const Case c : {Case{0x76, 0x0201}, Case{0x00, 0x0200}}) {
    CpuTestBench bench;
    bench.Bind(I8080State.Head);
    I8080Reset(&I8080State.Head);
    // From here the pushed word straddles the end of memory, its low byte at FFFFh and its high
    // byte at 0000h.
    I8080State.SP = 0x0001;
    I8080State.PC = 0x0200;
    bench.Memory[0x0200] = c.opcode;
    bench.Interrupts.push_back({0x0038, 7});
    I8080Execute(&I8080State.Head);
    EXPECT_EQ(I8080State.SP, 0xFFFF);
    EXPECT_EQ(bench.Memory[0xFFFF] | bench.Memory[0x0000] << 8, c.pushed) << int(c.opcode);
  }
}

TEST(I8080Interrupts, DisabledCoreNeverAsks) {
  CpuTestBench bench;
  bench.Bind(I8080State.Head);
  I8080Reset(&I8080State.Head);
  bench.Load(0, {0xF3, 0x00, 0x00});
  I8080Execute(&I8080State.Head);  // the DI itself runs after one query
  bench.Interrupts.push_back({0x0038, 7});
  I8080Execute(&I8080State.Head);
  I8080Execute(&I8080State.Head);
  // The single call is the query before the DI, when nothing was pending. The request raised
  // afterwards must not cause another in the next two steps.
  EXPECT_EQ(bench.AcknowledgeCalls, 1);
}

}  // namespace

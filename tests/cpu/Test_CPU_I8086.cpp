// The x86 core's frame: resets, interrupt acceptance and inhibit, HLT, prefixes, REP, the
// BIOS trap pair, the single-step trap, the state chunk.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tests/cpu/X86Fixture.h"

namespace {

using X86 = X86Fixture;

TEST_F(X86, ResetsPutEachModelInItsPowerOnState) {
  struct Case {
    tCpuEntry reset;
    uint32_t flags, mask;
  };
  for (const Case& c : {Case{Reset8086, 0xF000, 0x0FFF}, Case{Reset286, 0, 0x0FFF}, Case{Reset386, 0, 0xFFFF}}) {
    s.EAX = 0x1234;
    c.reset(&s.Head);
    EXPECT_EQ(s.CS, 0xFFFFu);
    EXPECT_EQ(s.EIP, 0u);
    EXPECT_EQ(s.EAX, 0u);
    EXPECT_EQ(s.EFLAGS, c.flags);
    EXPECT_EQ(s.FlagsMask, c.mask);
    EXPECT_EQ(s.AddressMask, 0xFFFFFu);
    EXPECT_EQ(s.InhibitInterrupts, 1);
    EXPECT_EQ(s.Head.CheckInterrupts, 0xFF);
    EXPECT_EQ(s.BaseCycles[0xCD], c.reset == Reset8086 ? 61 : c.reset == Reset286 ? 25 : 37);
  }
}

TEST_F(X86, PopfKeepsTheBitsOutsideTheFlagsMask) {
  Code({0x9D});  // POPF of 0000h
  Run();
  EXPECT_EQ(s.EFLAGS, 0xF000u);
}

TEST_F(X86, AcceptsAPendingInterruptThroughTheVectorTable) {
  SetVector(0x08, 0x3000, 0x0040);
  s.EFLAGS |= kX86_IF | kX86_CF;
  bench.Interrupts.push_back({0, 0x08});
  Code({0x90});
  EXPECT_EQ(Run(), 61u);
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(s.EIP, 0x0040u);
  EXPECT_EQ(s.ESP, 0x0FFAu);
  EXPECT_EQ(StackWord(0), 0x0100);  // IP
  EXPECT_EQ(StackWord(2), 0x1000);  // CS
  EXPECT_EQ(StackWord(4), 0xF000 | kX86_IF | kX86_CF);
  EXPECT_FALSE(s.EFLAGS & kX86_IF);
  EXPECT_EQ(s.Head.Cycles, 61u);
}

TEST_F(X86, NothingPendingClearsThePollRequest) {
  s.EFLAGS |= kX86_IF;
  Code({0x90, 0x90});
  Run();
  EXPECT_EQ(bench.AcknowledgeCalls, 1);
  EXPECT_EQ(s.Head.CheckInterrupts, 0);
  bench.Interrupts.push_back({0, 0x08});
  Run();
  EXPECT_EQ(bench.AcknowledgeCalls, 1) << "not asked again until something sets the poll request";
  EXPECT_EQ(s.EIP, 0x102u);
}

// After each of these the next instruction runs before a pending interrupt is accepted.
TEST_F(X86, WritesOfSsAndSpAndStiBlockOneAcceptance) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    bool blocks;
  };
  const Case cases[] = {
      {"MOV SS,AX", {0x8E, 0xD0}, true},  {"POP SS", {0x17}, true},         {"MOV SP,imm", {0xBC, 0x00, 0x10}, true},
      {"POP SP", {0x5C}, true},           {"XCHG AX,SP", {0x94}, true},     {"ADD SP,4", {0x83, 0xC4, 0x04}, true},
      {"STI", {0xFB}, true},              {"INC SP", {0x44}, false},        {"MOV DS,AX", {0x8E, 0xD8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetVector(0x08, 0x3000, 0);
    s.EFLAGS |= kX86_IF;
    std::vector<uint8_t> code = c.code;
    code.push_back(0x90);
    Code(code);
    Run();
    bench.Interrupts.push_back({0, 0x08});
    s.Head.CheckInterrupts = 0xFF;
    Run();
    EXPECT_EQ(s.CS, c.blocks ? 0x1000u : 0x3000u);
    if (c.blocks) {
      Run();
      EXPECT_EQ(s.CS, 0x3000u);
    }
  }
}

TEST_F(X86, HaltRepeatsUntilAnInterruptStepsOverIt) {
  SetVector(0x08, 0x3000, 0);
  s.EFLAGS |= kX86_IF;
  Code({0xF4});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Run(), 2u);
    EXPECT_EQ(s.EIP, 0x100u);
  }
  bench.Interrupts.push_back({0, 0x08});
  s.Head.CheckInterrupts = 0xFF;
  EXPECT_EQ(Run(), 61u);
  EXPECT_EQ(StackWord(0), 0x101) << "returns behind the HLT";
}

TEST_F(X86, SegmentOverrideAppliesToBpOperandsForOneInstruction) {
  s.ES = 0x5000;
  s.EBP = 0x10;
  bench.Memory[0x50012] = 0x34;
  bench.Memory[0x50013] = 0x12;
  Code({0x26, 0x8B, 0x46, 0x02, 0x8B, 0x46, 0x02});  // MOV AX,ES:[BP+2]; MOV AX,[BP+2]
  Run();
  EXPECT_EQ(s.EAX, 0x1234u);
  EXPECT_EQ(s.DataSegRef, &s.DS);
  EXPECT_EQ(s.StackSegRef, &s.SS);
  EXPECT_EQ(s.ExtraSegRef, &s.ES);
  Run();
  EXPECT_EQ(s.EAX, 0u) << "SS:[BP+2] again";
}

TEST_F(X86, RepMovsbRunsOneIterationPerCall) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.ECX = 3;
  for (int i = 0; i < 3; ++i) bench.Memory[0x40000 + i] = static_cast<uint8_t>(0xA0 + i);
  Code({0xF3, 0xA4});
  const uint32_t expected[] = {20, 20, 20, 2};
  for (uint32_t cost : expected) EXPECT_EQ(Run(), cost);
  EXPECT_EQ(s.ECX, 0u);
  EXPECT_EQ(s.EIP, 0x102u);
  EXPECT_EQ(s.ESI, 3u);
  EXPECT_EQ(s.EDI, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bench.Memory[0x50000 + i], 0xA0 + i);
}

TEST_F(X86, RepKeepsEveryPrefixOnEveryIteration) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.ECX = 2;
  bench.Memory[0x50000] = 0x11;
  bench.Memory[0x50001] = 0x22;
  Code({0x26, 0xF3, 0xA4});  // copies ES:SI to ES:DI every time
  for (int i = 0; i < 3; ++i) Run();
  EXPECT_EQ(s.EIP, 0x103u);
  EXPECT_EQ(bench.Memory[0x50000], 0x11);
  EXPECT_EQ(bench.Memory[0x50001], 0x22);
  EXPECT_EQ(s.ESI, 2u);
}

TEST_F(X86, RepBeforeOtherInstructionsRunsThemOnce) {
  s.ECX = 5;
  s.ESP = 0x0FFE;
  bench.Memory[0x20FFE] = 0x00;
  bench.Memory[0x20FFF] = 0x02;
  Code({0xF3, 0x90, 0xF3, 0xC3});  // REP NOP; REP RET
  EXPECT_EQ(Run(), 5u);
  EXPECT_EQ(s.EIP, 0x102u);
  Run();
  EXPECT_EQ(s.EIP, 0x200u);
  EXPECT_EQ(s.ESP, 0x1000u);
  EXPECT_EQ(s.ECX, 5u);
}

// The trap pair F0h 9Bh asks the machine's hook for a native service.
TEST_F(X86, TrapPairReachesTheHookInTrapMode) {
  struct Case {
    const char* name;
    bool serve, repeat;
    uint32_t hookCycles, cost, ip;
  };
  const Case cases[] = {
      {"declines", false, false, 0, 61, 0x102},
      {"serves", true, false, 0, 100 + 61, 0x102},
      {"serves with cycles", true, false, 37, 37 + 61, 0x102},
      {"asks for a repeat", true, true, 0, 100 + 61, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int calls = 0;
    bench.Hook = [&](tCPU_StateHead*, uint8_t vector, uint32_t& cycles, uint8_t* repeat, bool trap) {
      ++calls;
      EXPECT_EQ(vector, 3);
      EXPECT_TRUE(trap);
      if (!c.serve) return false;
      cycles = c.hookCycles;
      if (c.repeat) *repeat = 1;
      I8086State.EFLAGS |= kX86_CF | 0x1000;  // CF reaches the guest, bit 12 does not
      return true;
    };
    Code({0xF0, 0x9B});
    EXPECT_EQ(Run(), c.cost);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.EIP, c.ip);
    EXPECT_EQ(s.ESP, 0x1000u) << "nothing pushed";
    EXPECT_EQ((s.EFLAGS & kX86_CF) != 0, c.serve);
    EXPECT_EQ(s.EFLAGS & 0xF000, 0xF000u);
    EXPECT_EQ((s.EFLAGS & kX86_IF) != 0, c.repeat);
  }
}

TEST_F(X86, LockAloneIsAnInstructionOfItsOwn) {
  s.EFLAGS |= kX86_IF;
  Code({0xF0, 0x40});
  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(s.EIP, 0x101u);
  EXPECT_EQ(s.EAX, 0u);
  Run();
  EXPECT_EQ(s.EAX, 1u);
}

TEST_F(X86, PoppedTrapFlagTrapsAfterTheNextInstruction) {
  SetVector(0x01, 0x3000, 0x0020);
  s.ESP = 0x0FFE;
  bench.Memory[0x20FFE] = 0x00;
  bench.Memory[0x20FFF] = 0x01;  // TF
  Code({0x9D, 0x40});            // POPF; INC AX
  const uint32_t cost = Run();
  EXPECT_EQ(s.EAX, 1u) << "the instruction after POPF ran in the same call";
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(s.EIP, 0x0020u);
  EXPECT_EQ(StackWord(0), 0x102);
  EXPECT_EQ(StackWord(4), 0xF000) << "TF is not kept";
  EXPECT_FALSE(s.EFLAGS & kX86_TF);
  EXPECT_EQ(cost, 10u + 3u);
  EXPECT_EQ(s.Head.Cycles, cost);
}

TEST_F(X86, SoftwareInterruptServedWithRepeatStaysOnTheInstruction) {
  bench.Hook = [](tCPU_StateHead*, uint8_t vector, uint32_t&, uint8_t* repeat, bool trap) {
    EXPECT_EQ(vector, 0x16);
    EXPECT_FALSE(trap);
    *repeat = 1;
    return true;
  };
  Code({0xCD, 0x16});
  EXPECT_EQ(Run(), 100u + 61u);
  EXPECT_EQ(s.EIP, 0x100u);
  EXPECT_TRUE(s.EFLAGS & kX86_IF);
  EXPECT_EQ(s.ESP, 0x1000u);
}

TEST_F(X86, SoftwareInterruptPushesTheNextInstruction) {
  SetVector(0x21, 0x3000, 0x0010);
  s.EFLAGS |= kX86_IF;
  Code({0xCD, 0x21});
  s.Head.CheckInterrupts = 0;
  EXPECT_EQ(Run(), 61u);
  EXPECT_EQ(StackWord(0), 0x102);
  EXPECT_EQ(StackWord(2), 0x1000);
  EXPECT_FALSE(s.EFLAGS & kX86_IF);
}

TEST_F(X86, NoUnitIsFree) {
  // Memory full of FFh (FF /7, no member) or of prefix bytes must still end a slice.
  for (uint8_t fill : {0xFF, 0x26, 0xF3, 0xD6, 0x0F}) {
    SCOPED_TRACE(fill);
    SetUp();
    std::fill(bench.Memory.begin() + 0x10000, bench.Memory.begin() + 0x20000, fill);
    uint64_t spent = 0;
    for (int i = 0; i < 100000 && spent < 100000; ++i) {
      Run();
      EXPECT_GE(s.Head.LastCycles, 1u);
      spent += s.Head.LastCycles;
    }
    EXPECT_GE(spent, 100000u);
  }
}

// No unit is free under any model: every opcode with every byte after it (a ModRM byte, a
// second opcode byte, the string after REP), alone and after REP, a segment override and, on
// the 80386, the operand-size prefix or a record with the operand-size flag set (100h), from
// registers and flags all clear (zero divisors and counts) and all set. Where the forms
// charge no cycle of their own (an opcode a model lacks, an invalid one, a divide error, a
// missing group member) the unit charges one.
TEST_F(X86, EveryUnitChargesACycleUnderEachModel) {
  constexpr size_t kLongestUnit = 16;
  std::vector<uint8_t> pages(kFetchPageCount, 0);
  pages[0xC0] = 1;  // C000h has a part window up to 1000h
  for (const auto reset : {Reset8086, Reset286, Reset386})
    for (const int prefix : {-1, 0xF3, 0x26, 0x66, 0x100})
      for (const bool set : {false, true}) {
        if (prefix >= 0x66 && reset != Reset386) continue;
        SCOPED_TRACE(testing::Message() << "model " << (reset == Reset8086 ? 0 : reset == Reset286 ? 1 : 2) << " prefix "
                                        << prefix << (set ? " all set" : " all clear"));
        int free = 0;
        for (unsigned op = 0; op < 256; ++op)
          for (unsigned next = 0; next < 256; ++next)
            // The unit as the first under its CS (the window opens in it), behind a NOP (the
            // window open) and in a part window behind a NOP, each from the same state; what
            // earlier units wrote there is cleared.
            for (const int place : {0, 1, 2}) {
              const bool behind = place > 0;
              reset(&s.Head);
              Prepare();
              if (place == 2) s.CS = 0xC000, s.Head.FetchPages = pages.data();
              for (uint32_t* r : {&s.EAX, &s.EBX, &s.ECX, &s.EDX, &s.ESI, &s.EDI, &s.EBP}) *r = set ? 0xFFFFFFFFu : 0;
              s.EFLAGS |= set ? kX86_StatusFlags : 0;
              s.Head.CheckInterrupts = 0;
              std::vector<uint8_t> code(kLongestUnit, 0);
              size_t at = 0;
              if (behind) code[at++] = 0x90;
              if (prefix >= 0 && prefix < 0x100) code[at++] = static_cast<uint8_t>(prefix);
              code[at] = static_cast<uint8_t>(op);
              code[at + 1] = static_cast<uint8_t>(next);
              bench.Load((s.CS & 0xFFFF) * 16 + 0x100, code);
              if (prefix == 0x100) s.OperandSize = 0x100;
              if (behind) RunSteps(&s.Head, UINT64_MAX, 2);  // a run keeps a part window
              else Run();
              if (s.Head.LastCycles == 0 && ++free <= 4)
                ADD_FAILURE() << "no cycle for " << std::hex << op << " " << next << " placed " << place;
              s.Head.FetchPages = nullptr;
            }
        EXPECT_EQ(free, 0);
      }
}

TEST_F(X86, ModelExtensionOpcodesOnThe8086) {
  Code({0x0F, 0x60, 0xC8, 0xD6});
  for (uint32_t ip : {0x101u, 0x102u, 0x103u, 0x104u}) {
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(s.EIP, ip);
  }
  SetUp();
  SetVector(0x07, 0x3000, 0);
  Code({0xD8, 0x46, 0x10});  // ESC with a disp8: no coprocessor
  EXPECT_EQ(Run(), 4u);
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(StackWord(0), 0x103);
}

TEST_F(X86, InvalidOpcodeOnTheLaterModels) {
  Reset286(&s.Head);
  Prepare();
  SetVector(0x06, 0x3000, 0);
  Code({0xFE, 0x10});  // FE /2
  Run();
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(StackWord(0), 0x102) << "past the ModRM byte";
}

// A group form without a member consumes its displacement: no operand byte runs as code.
TEST_F(X86, UnassignedGroupFormsConsumeTheirOperand) {
  Code({0xFE, 0x16, 0x40, 0x40, 0xFF, 0x7E, 0x40});  // FE /2 [4040h]; FF /7 [BP+40h]
  EXPECT_EQ(Run(), s.BaseCycles[0x16]);
  EXPECT_EQ(s.EIP, 0x104u);
  Run();
  EXPECT_EQ(s.EIP, 0x107u);
  EXPECT_EQ(s.EAX, 0u) << "no INC AX ran";
  Reset286(&s.Head);
  Prepare();
  SetVector(0x06, 0x3000, 0);
  Code({0xFE, 0x16, 0x40, 0x40});
  Run();
  EXPECT_EQ(StackWord(0), 0x104) << "behind the whole instruction";
}

TEST_F(X86, ChunkRoundTripsUnderEachModel) {
  for (tCpuEntry reset : {Reset8086, Reset286, Reset386}) {
    reset(&s.Head);
    uint32_t size = 0;
    EXPECT_FALSE(SaveCpuState(nullptr, nullptr, size));
    ASSERT_EQ(size, 304u);
    s.EAX = 0x11223344;
    s.EBP = 0x55667788;
    s.EIP = 0x00010203;
    s.EFLAGS = 0x0ACD;
    s.GS = 0xBEEF;
    s.FPUImage[0] = 0x7F;
    s.FPUImage[133] = 0x80;
    s.SystemRegs[14] = 0xCAFEF00D;
    s.OperandSize = 0x100;
    s.InhibitInterrupts = 0;
    s.Head.Cycles = 0x0102030405060708ull;
    s.Head.CheckInterrupts = 0;
    std::vector<uint8_t> chunk(size);
    ASSERT_TRUE(SaveCpuState(nullptr, chunk.data(), size));
    EXPECT_EQ(chunk[16], 28);  // payload length 284
    EXPECT_EQ(chunk[17], 1);
    EXPECT_EQ(chunk[20 + 147], 0x03);                 // EIP
    EXPECT_EQ(chunk[20 + 163], 0x44);                 // EAX
    EXPECT_EQ(chunk[20 + 195 + 20], 0xEF);            // GS
    EXPECT_EQ(chunk[20 + 279 + 1], 0x01);             // OperandSize
    const tCPU_i8086 saved = s;
    reset(&s.Head);
    s.DataSegRef = &s.ES;
    uint32_t in = size;
    ASSERT_TRUE(LoadCpuState(nullptr, chunk.data(), in));
    EXPECT_EQ(in, 304u);
    EXPECT_EQ(s.EAX, saved.EAX);
    EXPECT_EQ(s.EBP, saved.EBP);
    EXPECT_EQ(s.EIP, saved.EIP);
    EXPECT_EQ(s.EFLAGS, saved.EFLAGS);
    EXPECT_EQ(s.GS, saved.GS);
    EXPECT_EQ(s.FPUImage[133], 0x80);
    EXPECT_EQ(s.SystemRegs[14], saved.SystemRegs[14]);
    EXPECT_EQ(s.OperandSize, 0x100);
    EXPECT_EQ(s.InhibitInterrupts, 0);
    EXPECT_EQ(s.Head.Cycles, saved.Head.Cycles);
    EXPECT_EQ(s.Head.CheckInterrupts, 0xFF);
    EXPECT_EQ(s.DataSegRef, &s.DS);
    chunk[0] ^= 1;
    in = size;
    EXPECT_FALSE(LoadCpuState(nullptr, chunk.data(), in));
    EXPECT_EQ(in, 0u);
  }
}

// The size flags index the dispatch tables: a chunk carrying any other value is refused
// and the running state stays as it was.
TEST_F(X86, ChunkWithAbsurdSizeFlagsIsRefusedAndChangesNothing) {
  for (uint32_t at : {20u + 279, 20u + 281}) {  // OperandSize, AddressSize
    SCOPED_TRACE(at);
    Reset386(&s.Head);
    uint32_t size = 304;
    std::vector<uint8_t> chunk(size);
    ASSERT_TRUE(SaveCpuState(nullptr, chunk.data(), size));
    chunk[at] = 0x34;
    chunk[at + 1] = 0x12;
    s.EAX = 0xABCD;
    s.DataSegRef = &s.ES;
    uint32_t in = size;
    EXPECT_FALSE(LoadCpuState(nullptr, chunk.data(), in));
    EXPECT_EQ(s.EAX, 0xABCDu);
    EXPECT_EQ(s.OperandSize, 0);
    EXPECT_EQ(s.AddressSize, 0);
    EXPECT_EQ(s.DataSegRef, &s.ES);
  }
}

TEST_F(X86, ChunkOf8086LoadsUnderThe386KeepingItsTables) {
  Reset8086(&s.Head);
  uint32_t size = 304;
  std::vector<uint8_t> chunk(size);
  ASSERT_TRUE(SaveCpuState(nullptr, chunk.data(), size));
  Reset386(&s.Head);
  ASSERT_TRUE(LoadCpuState(nullptr, chunk.data(), size));
  EXPECT_EQ(s.FlagsMask, 0x0FFFu);
  EXPECT_EQ(s.BaseCycles[0xCD], 37);
}

// LOOP, LOOPE, LOOPNE and JCXZ: CX counts down first, no flag moves.
TEST_F(X86, LoopFamilyCountsCxWithoutTouchingFlags) {
  struct Case {
    const char* name;
    uint8_t op;
    uint16_t cx;
    uint32_t flags;
    bool taken;
    uint16_t outCx;
  };
  const Case cases[] = {
      {"LOOP CX=2", 0xE2, 2, 0, true, 1},
      {"LOOP CX=1 falls through", 0xE2, 1, 0, false, 0},
      {"LOOP CX=0 runs 65536 times", 0xE2, 0, 0, true, 0xFFFF},
      {"LOOPE with ZF", 0xE1, 5, kX86_ZF, true, 4},
      {"LOOPE without ZF", 0xE1, 5, 0, false, 4},
      {"LOOPNE without ZF", 0xE0, 5, 0, true, 4},
      {"LOOPNE with ZF", 0xE0, 5, kX86_ZF, false, 4},
      {"JCXZ CX=0", 0xE3, 0, 0, true, 0},
      {"JCXZ CX=1 keeps CX", 0xE3, 1, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    s.ECX = 0xABCD0000u | c.cx;
    s.EFLAGS = 0xF000 | c.flags;
    Code({c.op, 0xFC});  // back 4 bytes
    Run();
    EXPECT_EQ(s.ECX, 0xABCD0000u | c.outCx);
    EXPECT_EQ(s.EIP, c.taken ? 0xFEu : 0x102u);
    EXPECT_EQ(s.EFLAGS, 0xF000 | c.flags);
  }
}

// INT clears IF and TF and pushes FLAGS, CS, IP; IRET brings all three back.
TEST_F(X86, InterruptEntryAndIretRoundTripTheFlags) {
  SetVector(0x21, 0x3000, 0x0010);
  bench.Load(0x30010, {0xCF});
  s.EFLAGS = 0xF000 | kX86_IF | kX86_DF | kX86_CF;
  Code({0xCD, 0x21});
  Run();
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(s.EIP, 0x10u);
  EXPECT_EQ(s.EFLAGS & (kX86_IF | kX86_TF), 0u);
  EXPECT_EQ(s.EFLAGS & (kX86_DF | kX86_CF), kX86_DF | kX86_CF);
  EXPECT_EQ(s.ESP, 0x0FFAu);
  EXPECT_EQ(StackWord(0), 0x102);
  EXPECT_EQ(StackWord(2), 0x1000);
  EXPECT_EQ(StackWord(4), 0xF000 | kX86_IF | kX86_DF | kX86_CF);
  Run();
  EXPECT_EQ(s.CS, 0x1000u);
  EXPECT_EQ(s.EIP, 0x102u);
  EXPECT_EQ(s.ESP, 0x1000u);
  EXPECT_EQ(s.EFLAGS, 0xF000 | kX86_IF | kX86_DF | kX86_CF);
}

// CALL far pushes CS then IP; RETF n pops them and releases n bytes of arguments.
TEST_F(X86, FarCallAndReturnWithRelease) {
  bench.Load(0x45670 + 0x0123, {0xCA, 0x04, 0x00});  // RETF 4
  Code({0x9A, 0x23, 0x01, 0x67, 0x45});                // CALL 4567:0123
  Run();
  EXPECT_EQ(s.CS, 0x4567u);
  EXPECT_EQ(s.EIP, 0x0123u);
  EXPECT_EQ(StackWord(0), 0x105);
  EXPECT_EQ(StackWord(2), 0x1000);
  Run();
  EXPECT_EQ(s.CS, 0x1000u);
  EXPECT_EQ(s.EIP, 0x105u);
  EXPECT_EQ(s.ESP, 0x1004u);
}

// XLAT reads DS:[BX+AL] on 16 bits, or the override's segment; LES and LDS load a far pointer.
TEST_F(X86, XlatAndFarPointerLoads) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.EBX = 0xFFFF;
  s.EAX = 0x1202;
  bench.Memory[0x40001] = 0x5A;  // BX+AL wraps to 0001h
  bench.Memory[0x50001] = 0xA5;
  bench.Load(0x40010, {0x34, 0x12, 0x78, 0x56});
  Code({0xD7, 0x26, 0xD7, 0xC4, 0x3E, 0x10, 0x00, 0xC5, 0x36, 0x10, 0x00});
  Run();
  EXPECT_EQ(s.EAX, 0x125Au);
  s.EAX = 0x1202;
  Run();
  EXPECT_EQ(s.EAX, 0x12A5u);
  Run();  // LES DI,[0010]
  EXPECT_EQ(s.EDI & 0xFFFF, 0x1234u);
  EXPECT_EQ(s.ES, 0x5678u);
  Run();  // LDS SI,[0010]
  EXPECT_EQ(s.ESI & 0xFFFF, 0x1234u);
  EXPECT_EQ(s.DS, 0x5678u);
}

// CMPSW with DF=1 and an override: the source follows the override, ES:DI does not.
TEST_F(X86, CmpswDownwardsWithOverride) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.SS = 0x6000;
  s.ESI = 0x10;
  s.EDI = 0x20;
  s.EFLAGS |= kX86_DF;
  bench.Load(0x60010, {0x00, 0x01});  // SS:SI = 0100h
  bench.Load(0x40010, {0x00, 0x02});  // DS:SI, not to be read
  bench.Load(0x50020, {0x01, 0x00});  // ES:DI = 0001h
  Code({0x36, 0xA7});
  Run();
  EXPECT_EQ(s.ESI, 0x0Eu);
  EXPECT_EQ(s.EDI, 0x1Eu);
  EXPECT_EQ(s.EFLAGS & (kX86_ZF | kX86_CF | kX86_SF | kX86_AF), kX86_AF);  // 0100h - 0001h = 00FFh
}

// REP before a string opcode in plain RAM takes a shorter path than code reached through the
// code-fetch slots (segments above 9000h); both must step, count and stop alike.
TEST_F(X86, RepeatedStringsStepAlikeInPlainRamAndThroughTheSlots) {
  struct Result {
    std::vector<uint32_t> Costs;
    uint32_t ECX, ESI, EDI, EIP, Flags;
  };
  auto run = [&](const std::vector<uint8_t>& code, uint16_t cs) {
    SetUp();
    s.DS = 0x4000;
    s.ES = 0x5000;
    s.ECX = 4;
    s.EAX = 0x33;
    bench.Load(0x40000, {0x11, 0x22, 0x33, 0x44});
    bench.Load(0x50000, {0x11, 0x22, 0x30, 0x33});
    s.CS = cs;
    bench.Load(cs * 16u + 0x100, code);
    Result r;
    while (s.EIP == 0x100 && r.Costs.size() < 8) r.Costs.push_back(Run());
    r.ECX = s.ECX, r.ESI = s.ESI, r.EDI = s.EDI, r.EIP = s.EIP, r.Flags = s.EFLAGS;
    return r;
  };
  for (const std::vector<uint8_t>& code : {std::vector<uint8_t>{0xF3, 0xA4}, {0xF3, 0xAB}, {0xF3, 0xA6},
                                           {0xF2, 0xAE}, {0xF2, 0xA7}, {0xF3, 0xAD}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(code[0]) << " " << int(code[1]));
    const Result direct = run(code, 0x1000), slots = run(code, 0xA000);
    EXPECT_EQ(direct.Costs, slots.Costs);
    EXPECT_EQ(direct.ECX, slots.ECX);
    EXPECT_EQ(direct.ESI, slots.ESI);
    EXPECT_EQ(direct.EDI, slots.EDI);
    EXPECT_EQ(direct.EIP, slots.EIP);
    EXPECT_EQ(direct.Flags, slots.Flags);
    EXPECT_EQ(direct.EIP, 0x102u) << "the string ends";
  }
}

// The segment loads and stores, the far-pointer loads, the pushes and pops and the segment
// overrides take a shorter path where their operands lie in plain RAM than through the slots
// (segments above 9000h); both must leave the same registers, memory and cycles, with the
// pointer and the stack at the segment's end, where even the short path goes through the
// slots.
TEST_F(X86, SegmentAndStackFormsStepAlikeInPlainRamAndThroughTheSlots) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Program;
    uint16_t BX = 0x0004, SP = 0x1000;
  };
  const Case cases[] = {
      {"MOV ES,[BX]; MOV AX,ES:[BX]", {0x8E, 0x07, 0x26, 0x8B, 0x07}},
      {"MOV SS,[BX]", {0x8E, 0x17}},
      {"MOV SS,[BX]; MOV [BX+2],SS; MOV [BX],CS", {0x8E, 0x17, 0x8C, 0x57, 0x02, 0x8C, 0x0F}},
      {"LDS SI,[BX]; LES DI,[SI]", {0xC5, 0x37, 0xC4, 0x3C}},
      {"LDS SI,[BX] across the segment's end", {0xC5, 0x37}, 0xFFFE},
      {"LES DI,SS:[BX]", {0x36, 0xC4, 0x3F}},
      {"POP [BX]; POP ES:[BX+2]", {0x8F, 0x07, 0x26, 0x8F, 0x47, 0x02}},
      {"POP [BX] with the word across the segment's end", {0x8F, 0x07}, 0x0004, 0xFFFF},
      {"PUSH DS; PUSH CS; POP ES; POP DS", {0x1E, 0x0E, 0x07, 0x1F}},
      {"PUSH CS at SP 0; POP SS", {0x0E, 0x17}, 0x0004, 0x0000},
      {"PUSH SI; POP DI across the segment's end", {0x56, 0x5F}, 0x0004, 0x0001},
      {"CS: then ES: before MOV AX,[BX]", {0x2E, 0x26, 0x8B, 0x07}},
      {"ES: before MOV [BX],CS", {0x26, 0x8C, 0x0F}},
      // CALL +2 to a RET, which comes back to a JMP +1 to the end.
      {"CALL; RET", {0xE8, 0x02, 0x00, 0xEB, 0x01, 0xC3}},
      {"CALL; RET across the segment's end", {0xE8, 0x02, 0x00, 0xEB, 0x01, 0xC3}, 0x0004, 0x0001},
      // INT 21h to the IRET at 1000:0104, which comes back to a JMP +1 to the end.
      {"INT; IRET", {0xCD, 0x21, 0xEB, 0x01, 0xCF}},
      {"INT; IRET across the segment's end", {0xCD, 0x21, 0xEB, 0x01, 0xCF}, 0x0004, 0x0002},
  };
  struct Result {
    std::vector<uint32_t> Costs;
    uint32_t Regs[8], Segments[3], EIP;
    uint8_t Inhibit;
    std::vector<uint8_t> Data, Extra, Stack;
    int SlotCalls;
    bool operator==(const Result& o) const {
      return Costs == o.Costs && std::equal(Regs, Regs + 8, o.Regs) &&
             std::equal(Segments, Segments + 3, o.Segments) && EIP == o.EIP && Inhibit == o.Inhibit &&
             Data == o.Data && Extra == o.Extra && Stack == o.Stack;
    }
  };
  static int slotCalls;
  static decltype(tCPU_Callbacks::ReadSegWord) benchRead;
  static decltype(tCPU_Callbacks::WriteSegWord) benchWrite;
  auto run = [&](const Case& c, uint16_t ds, uint16_t es, uint16_t ss) {
    SetUp();
    slotCalls = 0;
    benchRead = bench.Callbacks.ReadSegWord;
    benchWrite = bench.Callbacks.WriteSegWord;
    bench.Callbacks.ReadSegWord = [](tCPU_StateHead* state, uint32_t segment, uint32_t offset) {
      ++slotCalls;
      return benchRead(state, segment, offset);
    };
    bench.Callbacks.WriteSegWord = [](tCPU_StateHead* state, uint32_t segment, uint32_t offset, uint16_t value) {
      ++slotCalls;
      benchWrite(state, segment, offset, value);
    };
    s.DS = ds, s.ES = es, s.SS = ss;
    s.EBX = c.BX, s.ESP = c.SP, s.ESI = 0x0008;
    // Segment-valued words, so that a loaded segment is the same number in both runs.
    const std::vector<uint8_t> words = {0x11, 0x22, 0x33, 0x44, 0x08, 0x00, 0x34, 0x12, 0x20, 0x00, 0x56, 0x34};
    auto fill = [&](uint32_t base) {
      bench.Load(base, words);
      bench.Load(base + 0xFFFE, {0x78, 0x56});
      bench.Load(base + 0x10000, {0xCD, 0xAB});
    };
    fill(ds * 16u);
    fill(es * 16u);
    fill(ss * 16u);
    bench.Load(ss * 16u + 0x1000, words);
    bench.Load(ss * 16u, {0x9A, 0x78});  // the word a pop at SP FFFFh takes as its high byte
    SetVector(0x21, 0x1000, 0x0104);
    Code(c.Program);
    Result r{};
    while (s.EIP < 0x100 + c.Program.size() && r.Costs.size() < 8) r.Costs.push_back(Run());
    std::copy(std::begin(s.GeneralRegs), std::end(s.GeneralRegs), r.Regs);
    // A segment register still on its base reads as zero, one loaded as what it holds.
    const uint16_t bases[3] = {ds, es, ss};
    const uint32_t cells[3] = {s.DS, s.ES, s.SS};
    for (int k = 0; k < 3; ++k) r.Segments[k] = cells[k] == bases[k] ? 0 : cells[k];
    r.EIP = s.EIP;
    r.Inhibit = s.InhibitInterrupts;
    auto bytes = [&](uint16_t segment) {
      const auto at = bench.Memory.begin() + segment * 16;
      std::vector<uint8_t> v(at, at + 0x20);
      v.insert(v.end(), at + 0xFFF0, at + 0x10010);
      return v;
    };
    r.Data = bytes(ds), r.Extra = bytes(es), r.Stack = bytes(ss);
    r.SlotCalls = slotCalls;
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result direct = run(c, 0x4000, 0x6000, 0x2000), slots = run(c, 0xA000, 0xC000, 0xE000);
    EXPECT_TRUE(direct == slots);
    EXPECT_GT(slots.SlotCalls, 0) << "the second run went through the slots";
    EXPECT_EQ(direct.EIP, 0x100 + c.Program.size());
  }
}

// What a run of steps leaves, to hold against what as many Step calls leave.
struct Snapshot {
  uint64_t Cycles;
  uint32_t LastCycles, Regs[8], CS, EIP, Flags;
  std::vector<uint8_t> Memory;
  bool operator==(const Snapshot&) const = default;
  static Snapshot Of(const tCPU_i8086& s, const CpuTestBench& bench) {
    Snapshot r{s.Head.Cycles, s.Head.LastCycles, {}, s.CS, s.EIP, s.EFLAGS, bench.Memory};
    std::copy(std::begin(s.GeneralRegs), std::end(s.GeneralRegs), r.Regs);
    return r;
  }
};

// The run of steps the machines call steps exactly as that many Step calls do: prefixes,
// REP, flags, a far jump out of the direct path and an interrupt accepted on the way.
TEST_F(X86, RunStepsStepsAsStepDoes) {
  const std::vector<uint8_t> program = {
      0xB9, 0x03, 0x00,              // MOV CX,3
      0xF3, 0xA4,                    // REP MOVSB
      0x26, 0x01, 0x07,              // ADD ES:[BX],AX
      0x9C, 0x58,                    // PUSHF; POP AX
      0x3D, 0x00, 0x10,              // CMP AX,1000h
      0x75, 0x00,                    // JNZ $+2
      0xFB,                          // STI
      0xEA, 0x00, 0x00, 0x00, 0xA0,  // JMP A000:0000
  };
  auto prepare = [&] {
    SetUp();
    s.DS = 0x4000;
    s.ES = 0x5000;
    s.EAX = 0x0FFF;
    bench.Load(0x40000, {1, 2, 3});
    Code(program);
    bench.Load(0xA0000, {0x40, 0x40, 0xEB, 0xFC});  // INC AX; INC AX; JMP $-2
    SetVector(0x08, 0x3000, 0x0000);
    bench.Load(0x30000, {0x43, 0xCF});  // INC BX; IRET
    bench.Interrupts.push_back({0, 0x08});
  };
  constexpr int kSteps = 30;
  prepare();
  for (int i = 0; i < kSteps; ++i) Step(&s.Head);
  const Snapshot stepped = Snapshot::Of(s, bench);
  prepare();
  EXPECT_EQ(RunSteps(&s.Head, UINT64_MAX, kSteps), uint64_t{kSteps});
  EXPECT_TRUE(Snapshot::Of(s, bench) == stepped);
  EXPECT_EQ(s.EBX, 1u) << "the interrupt was taken";
  // A cycle limit ends the run after the step that reaches it.
  prepare();
  const uint64_t steps = RunSteps(&s.Head, 40, kSteps);
  EXPECT_GE(s.Head.Cycles, 40u);
  prepare();
  for (uint64_t i = 0; i < steps; ++i) Step(&s.Head);
  EXPECT_GE(s.Head.Cycles, 40u);
  EXPECT_LT(s.Head.Cycles - s.Head.LastCycles, 40u);
}

// A run of steps takes the iterations of a string under REP as that many Step calls do, each
// a step of its own: moves, stores and loads either way, an overlapping move, a store across
// the segment's end, stopped by the step count and the cycle limit part way, by an interrupt
// that may come between two iterations, by a string that overwrites its own REP and opcode
// bytes, and by one whose operands leave plain RAM.
TEST_F(X86, RunStepsTakesRepeatedStringsIterationByIteration) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Program;
    uint16_t ES, SI, DI;
    bool Interrupt;
  };
  // MOV CX,6; REP (String); INC AX; INC AX, after STD where Down.
  auto repeat = [](uint8_t rep, uint8_t string, bool down = false) {
    std::vector<uint8_t> p = {0xB9, 0x06, 0x00, rep, string, 0x40, 0x40};
    if (down) p.insert(p.begin(), 0xFD);
    return p;
  };
  const Case cases[] = {
      {"words in plain RAM", repeat(0xF3, 0xA5), 0x5000, 0x0000, 0x0010, false},
      {"words downwards", repeat(0xF3, 0xA5, true), 0x5000, 0x000A, 0x0020, false},
      {"an overlapping byte move", repeat(0xF3, 0xA4), 0x4000, 0x0000, 0x0001, false},
      {"byte loads", repeat(0xF3, 0xAC), 0x5000, 0x0001, 0x0000, false},
      {"word stores downwards", repeat(0xF3, 0xAB, true), 0x5000, 0x0000, 0x0004, false},
      {"word stores across the segment's end", repeat(0xF3, 0xAB), 0x5000, 0x0000, 0xFFFB, false},
      // STI holds the interrupt off until after the first iteration.
      {"an interrupt between iterations", {0xB9, 0x06, 0x00, 0xFB, 0xF3, 0xA5, 0x40}, 0x5000, 0x0000, 0x0010, true},
      {"scan until equal", repeat(0xF2, 0xAE), 0x4000, 0x0000, 0x0000, false},
      // STOSB over its own bytes at 1000:0103, at once or in the fourth iteration: the next
      // step runs the NOP it stored.
      {"a store over the REP bytes", repeat(0xF3, 0xAA), 0x1000, 0x0000, 0x0103, false},
      {"a later store over the REP bytes", repeat(0xF3, 0xAA), 0x1000, 0x0000, 0x0100, false},
      // Words from three bytes below the REP byte, and downwards from four above it.
      {"word stores reaching the REP bytes", repeat(0xF3, 0xAB), 0x1000, 0x0000, 0x0100, false},
      {"word stores down to the REP bytes", repeat(0xF3, 0xAB, true), 0x1000, 0x0000, 0x0108, false},
      {"a destination outside plain RAM", repeat(0xF3, 0xA5), 0xA000, 0x0000, 0x0010, false},
  };
  // The word stores through the slots, which a store across the segment's end takes.
  static int slotStores;
  static decltype(tCPU_Callbacks::WriteSegWord) benchStore;
  auto prepare = [&](const Case& c) {
    SetUp();
    slotStores = 0;
    benchStore = bench.Callbacks.WriteSegWord;
    bench.Callbacks.WriteSegWord = [](tCPU_StateHead* state, uint32_t segment, uint32_t offset, uint16_t value) {
      ++slotStores;
      benchStore(state, segment, offset, value);
    };
    s.DS = 0x4000;
    s.ES = c.ES;
    s.ESI = c.SI;
    s.EDI = c.DI;
    s.EAX = 0x0990;  // AL: NOP, and the byte the scan finds third
    bench.Load(0x40000, {1, 2, 0x90, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Code(c.Program);
    SetVector(0x08, 0x3000, 0x0000);
    bench.Load(0x30000, {0x43, 0xCF});  // INC BX; IRET
    if (c.Interrupt) bench.Interrupts.push_back({0, 0x08});
  };
  // Step limits part way with and without a cycle limit, and every cycle limit over the
  // string in a run with no step limit (the fixed-speed loop's).
  std::vector<std::pair<uint64_t, uint64_t>> limits;
  for (uint64_t steps = 1; steps <= 16; ++steps)
    for (uint64_t cycles : {uint64_t{UINT64_MAX}, uint64_t{60}}) limits.push_back({cycles, steps});
  for (uint64_t cycles = 1; cycles <= 160; ++cycles) limits.push_back({cycles, UINT64_MAX});
  for (const Case& c : cases)
    for (const auto& [limit, steps] : limits) {
      SCOPED_TRACE(testing::Message() << c.Name << ", cycle limit " << limit << ", " << steps << " steps");
      prepare(c);
      const uint64_t run = RunSteps(&s.Head, limit, steps);
      const Snapshot ran = Snapshot::Of(s, bench);
      const int ranStores = slotStores;
      prepare(c);
      uint64_t stepped = 0;
      for (; stepped < steps && s.Head.Cycles < limit; ++stepped) Step(&s.Head);
      EXPECT_EQ(run, stepped);
      EXPECT_TRUE(Snapshot::Of(s, bench) == ran);
      EXPECT_EQ(ranStores, slotStores);
    }
}

// Code is fetched through a window of the current CS: it follows a CS written by a native
// service inside the run and one written between runs, and a record pointed at other RAM
// (bound, or by hand); a single step keeps the window of the step or run before it only
// while it still holds.
TEST_F(X86, RunStepsAndStepFetchThroughTheCurrentCsAndRam) {
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "single steps" : "runs of steps");
    SetUp();
    const auto steps = [&](uint64_t n) {
      if (!single) return RunSteps(&s.Head, UINT64_MAX, n);
      for (uint64_t k = 0; k < n; ++k) Step(&s.Head);
      return n;
    };
    Code({0x40, 0xCD, 0x21, 0x40});  // INC AX; INT 21h; INC AX
    bench.Load(0x20103, {0x4B});  // DEC BX at 2000:0103
    bench.Hook = [&](tCPU_StateHead*, uint8_t vector, uint32_t&, uint8_t*, bool) {
      if (vector != 0x21) return false;
      s.CS = 0x2000;  // the service returns elsewhere, as a machine's BIOS may
      return true;
    };
    EXPECT_EQ(steps(3), 3u);
    EXPECT_EQ(s.EAX, 1u);
    EXPECT_EQ(s.EBX & 0xFFFF, 0xFFFFu) << "the step after the service ran at 2000:0103";
    s.CS = 0x1000;
    s.EIP = 0x103;
    EXPECT_EQ(steps(1), 1u);
    EXPECT_EQ(s.EAX, 2u) << "a CS written between runs";
    CpuTestBench other(0x100000);
    other.Load(0x10104, {0x41});  // INC CX where the old RAM holds nothing
    other.Bind(s.Head);
    EXPECT_EQ(steps(1), 1u);
    EXPECT_EQ(s.ECX, 1u) << "the record pointed at other RAM";
    bench.Load(0x10105, {0x42});  // INC DX
    s.Head.RAM = bench.Memory.data();
    EXPECT_EQ(steps(1), 1u);
    EXPECT_EQ(s.EDX, 1u) << "the record pointed back at the first RAM by hand, not through a binding";
    bench.Load(0x10106, {0x46});  // INC SI, written between the steps
    EXPECT_EQ(steps(1), 1u);
    EXPECT_EQ(s.ESI, 1u) << "code written between steps";
    bench.Bind(s.Head);
  }
}

// Every way CS changes inside a run makes the next opcode come from the new CS, never from
// the window of the old one: the far transfers, INT, the interrupt entry, MOV CS, a native
// service or a model's extension that moves CS, a state loaded between runs. From the direct
// segment 1000h to another (3000h), to one fetched through the machine (B000h) and to one
// with a part window (C000h), and from there back into a window or out of the part window. The
// old segments hold INC CX where the new one holds INC BX.
uint16_t extensionTarget = 0;
void ExtensionToTarget(tCPU_StateHead*, uint8_t) {
  I8086State.CS = extensionTarget;
  I8086State.EIP = 0x200;
  I8086State.Head.LastCycles = 1;
}

TEST_F(X86, EveryWriteOfCsLeavesTheWindowOfTheOldOne) {
  enum class Via { Code, InterruptEntry, StateLoad };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Code;  // at From:0100; a pair of T bytes stands for the target segment
    uint64_t Steps;             // before the target's INC BX at 0200h
    Via How = Via::Code;
  };
  constexpr uint8_t T = 0xEE;
  const Case cases[] = {
      {"JMP FAR", {0xEA, 0x00, 0x02, T, T}, 1},
      {"CALL FAR", {0x9A, 0x00, 0x02, T, T}, 1},
      {"RETF", {0xB8, T, T, 0x50, 0xB8, 0x00, 0x02, 0x50, 0xCB}, 5},
      {"IRET", {0x9C, 0xB8, T, T, 0x50, 0xB8, 0x00, 0x02, 0x50, 0xCF}, 6},
      {"INT 40h through the vector", {0xCD, 0x40}, 1},
      {"JMP FAR [0500h]", {0xFF, 0x2E, 0x00, 0x05}, 1},
      {"CALL FAR [0500h]", {0xFF, 0x1E, 0x00, 0x05}, 1},
      // MOV CS goes on at the next IP under the new CS, where a jump leads to 0200h.
      {"MOV CS,AX", {0xB8, T, T, 0x8E, 0xC8}, 3},
      {"MOV CS,[0502h]", {0x8E, 0x0E, 0x02, 0x05}, 2},
      {"a native service that moves CS", {0xCD, 0x21}, 1},
      {"an extension opcode that moves CS", {0xD6}, 1},
      {"the interrupt entry", {0x90}, 1, Via::InterruptEntry},
      {"a state loaded between runs", {0x90, 0x90}, 0, Via::StateLoad},
  };
  std::vector<uint8_t> pages(kFetchPageCount, 0);
  pages[0xC0] = 1;  // C000h has a part window up to 1000h
  for (const bool single : {false, true})
    for (const auto& [from, to] : {std::pair<uint16_t, uint16_t>{0x1000, 0x3000}, {0x1000, 0xB000}, {0xB000, 0x1000},
                                   {0x1000, 0xC000}, {0xC000, 0xB000}})
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << " from " << std::hex << from << " to " << to
                                        << (single ? ", single steps" : ", a run"));
        SetUp();
        s.Head.FetchPages = pages.data();
        s.CS = from;
        s.DS = 0;
        const auto run = [&](uint64_t n) {
          if (!single) return RunSteps(&s.Head, UINT64_MAX, n);
          for (uint64_t k = 0; k < n; ++k) Step(&s.Head);
          return n;
        };
        std::vector<uint8_t> code = c.Code;
        for (size_t k = 0; k + 1 < code.size(); ++k)
          if (code[k] == T && code[k + 1] == T) code[k] = static_cast<uint8_t>(to), code[k + 1] = to >> 8;
        bench.Load(from * 16u + 0x100, code);
        for (const uint16_t seg : {0x1000, 0x3000, 0xB000, 0xC000}) bench.Load(seg * 16u + 0x200, {0x41});  // INC CX
        bench.Load(to * 16u + 0x200, {0x43});                                                          // INC BX
        const uint16_t next = static_cast<uint16_t>(0x100 + code.size());
        const uint16_t rel = static_cast<uint16_t>(0x200 - (next + 3));
        bench.Load(to * 16u + next, {0xE9, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8)});  // JMP 0200h
        bench.Load(0x500, {0x00, 0x02, static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8)});
        SetVector(0x40, to, 0x200);
        SetVector(0x08, to, 0x200);
        bench.Hook = [&](tCPU_StateHead*, uint8_t vector, uint32_t&, uint8_t*, bool) {
          if (vector != 0x21) return false;
          s.CS = to;
          s.EIP = 0x200;
          return true;
        };
        extensionTarget = to;
        ExtensionSlot(bench.Callbacks, kSlotUnknownOpcode) = ExtensionToTarget;
        if (c.How == Via::InterruptEntry) {
          run(1);  // under From's window; then the controller delivers
          s.EFLAGS |= kX86_IF;
          s.Head.CheckInterrupts = 0xFF;
          bench.Interrupts.push_back({0, 0x08});
        }
        uint8_t chunk[kI8086ChunkSize];
        uint32_t size = sizeof chunk;
        if (c.How == Via::StateLoad) {
          const uint32_t cs = s.CS, ip = s.EIP;
          s.CS = to;
          s.EIP = 0x200;
          ASSERT_TRUE(SaveCpuState(&s.Head, chunk, size));
          s.CS = cs;
          s.EIP = ip;
          run(2);
          ASSERT_TRUE(LoadCpuState(&s.Head, chunk, size));
        }
        EXPECT_EQ(run(c.Steps + 1), c.Steps + 1);
        EXPECT_EQ(s.CS, to);
        EXPECT_EQ(s.EIP & 0xFFFF, 0x201u);
        EXPECT_EQ(s.EBX & 0xFFFF, 1u) << "INC BX of the new CS ran";
        EXPECT_EQ(s.ECX & 0xFFFF, 0u) << "no INC CX of an old window ran";
        s.Head.FetchPages = nullptr;
      }
}

// Code as the machine reads it through the fetch slots, from an image of its own: the RAM
// array past the fetch pages may hold other bytes.
std::vector<uint8_t> machineCode;
decltype(tCPU_Callbacks::FetchCodeByte) benchCodeByte = nullptr;
decltype(tCPU_Callbacks::FetchCodeWord) benchCodeWord = nullptr;
uint8_t MachineCodeByte(tCPU_StateHead* h, uint32_t segment, uint32_t offset) {
  benchCodeByte(h, segment, offset);  // for the advance of IP
  return machineCode[(segment * 16 + offset) & 0xFFFFF];
}
uint16_t MachineCodeWord(tCPU_StateHead* h, uint32_t segment, uint32_t offset) {
  benchCodeWord(h, segment, offset);
  return static_cast<uint16_t>(machineCode[(segment * 16 + offset) & 0xFFFFF] |
                               machineCode[(segment * 16 + ((offset + 1) & 0xFFFF)) & 0xFFFFF] << 8);
}

// The handlers that fetch from the code window have a form for where the window holds the
// whole instruction and one for anywhere: a program must step as it does in the window under a
// CS with no window (after a far jump from a window whose bytes differ) and across the end of
// a part window (whose RAM past the fetch pages differs from what the machine reads there),
// prefixed forms included.
TEST_F(X86, HandlersStepAlikeInTheCodeWindowAndWhereItEnds) {
  const std::vector<uint8_t> program = {
      0xB8, 0x34, 0x12,              // MOV AX,1234h
      0xBB, 0x10, 0x00,              // MOV BX,0010h
      0x89, 0x07,                    // MOV [BX],AX
      0x01, 0x47, 0x02,              // ADD [BX+2],AX
      0x8B, 0x4F, 0x02,              // MOV CX,[BX+2]
      0x05, 0x11, 0x11,              // ADD AX,1111h
      0x83, 0xC1, 0x05,              // ADD CX,5
      0x81, 0x47, 0x04, 0x22, 0x22,  // ADD WORD [BX+4],2222h
      0xF7, 0xD1,                    // NOT CX
      0x8D, 0x70, 0x06,              // LEA SI,[BX+SI+6]
      0xC4, 0x3F,                    // LES DI,[BX]
      0xA1, 0x12, 0x00,              // MOV AX,[0012h]
      0xC6, 0x47, 0x08, 0x77,        // MOV BYTE [BX+8],77h
      0x87, 0x4F, 0x04,              // XCHG CX,[BX+4]
      0x8E, 0xC0,                    // MOV ES,AX
      0x26, 0x8B, 0x17,              // MOV DX,ES:[BX]
      0x2E, 0x26, 0x8B, 0x37,        // CS: ES: MOV SI,[BX]
      0x8F, 0x47, 0x0A,              // POP [BX+10]
      0xFF, 0x77, 0x0A,              // PUSH [BX+10]
      0xD1, 0xE1,                    // SHL CX,1
      0x75, 0x01, 0x90,              // JNZ over a NOP
      0xEB, 0x01, 0x90,              // JMP SHORT over a NOP
      0xE2, 0x01, 0x90,              // LOOP over a NOP
      0xE8, 0x01, 0x00, 0x90,        // CALL over a NOP
  };
  constexpr uint64_t kSteps = 25;  // the far jump and the program's twenty-four
  // C0000h-C0FFFh on the fetch pages: the segment C000h has a part window up to 1000h.
  std::vector<uint8_t> pages(kFetchPageCount, 0);
  pages[0xC0] = 1;
  for (const bool single : {false, true}) {
    auto run = [&](uint16_t cs, uint16_t at) {
      SetUp();
      s.Head.FetchPages = pages.data();
      benchCodeByte = bench.Callbacks.FetchCodeByte;
      benchCodeWord = bench.Callbacks.FetchCodeWord;
      bench.Callbacks.FetchCodeByte = MachineCodeByte;
      bench.Callbacks.FetchCodeWord = MachineCodeWord;
      s.DS = 0x3000;
      s.EIP = 0x00F0;
      const uint32_t start = cs * 16u + at;
      bench.Load(kCode - 0x10, {0xEA, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(cs),
                                static_cast<uint8_t>(cs >> 8)});
      bench.Load(start, program);
      machineCode = bench.Memory;
      if (cs == 0xC000) std::fill(bench.Memory.begin() + 0xC1000, bench.Memory.begin() + start + program.size(), 0);
      if (single)
        for (uint64_t k = 0; k < kSteps; ++k) Step(&s.Head);
      else
        EXPECT_EQ(RunSteps(&s.Head, UINT64_MAX, kSteps), kSteps);
      EXPECT_EQ(s.EIP, at + program.size());  // every jump taken
      EXPECT_EQ(s.CS, cs);
      s.CS = 0;
      s.EIP -= at;
      const uint32_t top = (s.SS & 0xFFFF) * 16 + (s.ESP & 0xFFFF);  // the CALL's return address
      const uint16_t back = static_cast<uint16_t>(Word(top) - at);
      bench.Memory[top] = static_cast<uint8_t>(back);
      bench.Memory[top + 1] = static_cast<uint8_t>(back >> 8);
      s.Head.FetchPages = nullptr;
      std::fill_n(bench.Memory.begin() + kCode - 0x10, 5, 0);
      std::fill_n(bench.Memory.begin() + start, program.size(), 0);
      return Snapshot::Of(s, bench);
    };
    SCOPED_TRACE(single ? "single steps" : "a run of steps");
    const Snapshot inWindow = run(0x1000, 0x100);
    EXPECT_TRUE(run(0xA000, 0x100) == inWindow) << "code fetched through the machine, the window open on 1000h";
    EXPECT_TRUE(run(0xC000, 0x0FCC) == inWindow) << "POP [BX+10] across the end of a part window";
    EXPECT_TRUE(run(0xC000, 0x0FD2) == inWindow) << "ES: MOV DX,[BX] across the end of a part window";
    EXPECT_TRUE(run(0xC000, 0x0FC4) == inWindow) << "JNZ across the end of a part window";
    EXPECT_TRUE(run(0xC000, 0x0FBB) == inWindow) << "CALL across the end of a part window";
  }
}

// The slice-end hook of a run without a step limit: asked at the first boundary at or past
// RunEnd, once per end; the run goes on where it raises RunEnd, and a check it sets makes the
// next boundary ask the controller, as a new run would. After each end it takes the run makes
// one step before it compares with RunEnd again, so where the hook raised the end by less than
// the last instruction (or interrupt) overran it, that one step comes before the next ask, as
// the loop's single step after a slice end that left the budget spent. Its run ends as a run
// that stops at each end and is started again with the hook's changes does, with that first
// step; a run with a step limit and one ended by RunEnd 0 never ask it.
struct SliceEndCall {
  uint64_t Cycles, RunEnd;
  uint32_t LastCycles;
};
std::vector<SliceEndCall> sliceEndCalls;
// The hook's answers: raise by Raise cycles (the end CheckAt also sets the check with an
// interrupt pending), then let the run end at end Ends.
struct SliceEndAnswers {
  uint64_t Raise;
  size_t CheckAt, Ends;
};
SliceEndAnswers sliceEndAnswers;
bool RaisingSliceEnd(tCPU_StateHead* h) {
  sliceEndCalls.push_back({h->Cycles, h->RunEnd, h->LastCycles});
  if (sliceEndCalls.size() == sliceEndAnswers.Ends) return false;
  if (sliceEndCalls.size() == sliceEndAnswers.CheckAt) h->CheckInterrupts = 0xFF;
  h->RunEnd += sliceEndAnswers.Raise;
  return true;
}

TEST_F(X86, RunStepsGoesOnPastEachEndTheSliceEndHookRaises) {
  auto prepare = [&] {
    SetUp();
    Code({0x40, 0x01, 0xC1, 0xEB, 0xFB});  // INC AX; ADD CX,AX; JMP $-5
    SetVector(0x08, 0x3000, 0x0000);
    bench.Load(0x30000, {0x43, 0xCF});  // INC BX; IRET
    bench.Interrupts.push_back({0, 0x08});
    s.EFLAGS |= kX86_IF;
    s.Head.CheckInterrupts = 0;
  };
  // Past the raised end: none but after the interrupt, or every end after the first.
  const SliceEndAnswers answers[] = {{25, 2, 5}, {1, 3, 6}};
  for (const SliceEndAnswers& a : answers) {
    SCOPED_TRACE(testing::Message() << "raised by " << a.Raise);
    sliceEndAnswers = a;
    prepare();
    sliceEndCalls.clear();
    s.Head.SliceEnd = RaisingSliceEnd;
    const uint64_t steps = RunSteps(&s.Head, 30, UINT64_MAX);
    s.Head.SliceEnd = nullptr;
    const Snapshot ran = Snapshot::Of(s, bench);
    ASSERT_EQ(sliceEndCalls.size(), a.Ends);
    size_t pastRaisedEnd = 0;
    for (size_t k = 0; k < a.Ends; ++k) {
      const SliceEndCall& c = sliceEndCalls[k];
      EXPECT_GE(c.Cycles, c.RunEnd);
      if (k > 0 && sliceEndCalls[k - 1].Cycles >= c.RunEnd) {
        ++pastRaisedEnd;
        EXPECT_EQ(c.Cycles - c.LastCycles, sliceEndCalls[k - 1].Cycles) << "one step between ends " << k - 1 << " and " << k;
      } else {
        EXPECT_LT(c.Cycles - c.LastCycles, c.RunEnd) << "asked at the first boundary past end " << k;
      }
    }
    EXPECT_GE(pastRaisedEnd, a.Raise == 1 ? a.Ends - 2 : 1);
    EXPECT_EQ(s.EBX, 1u) << "the check the hook set let the interrupt in";

    // The same ends, each a run of its own that makes its first step.
    prepare();
    uint64_t stepped = RunSteps(&s.Head, 30, UINT64_MAX);
    for (uint64_t end = 30 + a.Raise, k = 1; k < a.Ends; ++k, end += a.Raise) {
      if (k == a.CheckAt) s.Head.CheckInterrupts = 0xFF;
      Step(&s.Head);
      stepped += 1 + RunSteps(&s.Head, end, UINT64_MAX);
    }
    EXPECT_EQ(steps, stepped);
    EXPECT_TRUE(Snapshot::Of(s, bench) == ran);
  }

  // Neither a run with a step limit nor one ended by RunEnd 0 asks.
  prepare();
  sliceEndCalls.clear();
  s.Head.SliceEnd = RaisingSliceEnd;
  RunSteps(&s.Head, 30, 1000);
  bench.Hook = [&](tCPU_StateHead* h, uint8_t vector, uint32_t&, uint8_t*, bool) {
    if (vector == 0x21) h->RunEnd = 0;
    return vector == 0x21;
  };
  Code({0xCD, 0x21, 0x40});  // INT 21h (served, ending the run); INC AX
  s.EIP = 0x100;
  RunSteps(&s.Head, UINT64_MAX, UINT64_MAX);
  s.Head.SliceEnd = nullptr;
  EXPECT_TRUE(sliceEndCalls.empty());
  EXPECT_EQ(s.EIP, 0x102u);
}

// Slice ends that fall inside REP MOVSW, STOSW, LODSW and a downward MOVSB, and after their
// last iterations: the run's strings ask the hook between their iterations in place and go on
// past each end it takes, and stop where it refuses or sets the check with an interrupt pending,
// which must then come in at that boundary. Against the same program stepped one instruction at
// a time with the same ends: the same state at each end and after the last, the same steps.
struct StringSliceEnd {
  uint64_t Cycles;
  uint32_t LastCycles, CX, SI, DI, IP;
  bool operator==(const StringSliceEnd&) const = default;
};
struct StringSlices {
  uint64_t Slice = 0, NextEnd = 0;
  std::vector<StringSliceEnd> Ends;
  size_t Asked = 0;
  CpuTestBench* Bench = nullptr;
  static constexpr size_t kLast = 60;
  // Every fourth end is left to the run's caller, as is one the hook could not end the run
  // before; every seventh sets the check with the timer's interrupt pending.
  bool Refuses(const tCPU_StateHead& h) const {
    return Ends.size() % 4 == 1 || Ends.size() >= kLast || h.Cycles >= NextEnd + Slice;
  }
  void Take(tCPU_StateHead& h) {
    const tCPU_i8086& s = I8086State;
    Ends.push_back({h.Cycles, h.LastCycles, s.ECX & 0xFFFF, s.ESI & 0xFFFF, s.EDI & 0xFFFF, s.EIP & 0xFFFF});
    if (Ends.size() % 7 == 4) {
      h.CheckInterrupts = 0xFF;
      Bench->Interrupts.push_back({0, 0x08});
    }
    NextEnd += Slice;
  }
};
StringSlices stringSlices;
bool StringSliceEndHook(tCPU_StateHead* h) {
  ++stringSlices.Asked;
  if (stringSlices.Refuses(*h)) return false;
  stringSlices.Take(*h);
  h->RunEnd = stringSlices.NextEnd;
  return true;
}

TEST_F(X86, RepeatedStringsInARunGoOnPastTheSliceEndsTheHookTakes) {
  const std::vector<uint8_t> program = {
      0xB9, 0x28, 0x00, 0xF3, 0xA5,        // 0100 MOV CX,40; REP MOVSW
      0xB9, 0x1E, 0x00, 0xF3, 0xAB,        // 0105 MOV CX,30; REP STOSW
      0xB9, 0x19, 0x00, 0xF3, 0xAD,        // 010A MOV CX,25; REP LODSW
      0xFD, 0xB9, 0x21, 0x00, 0xF3, 0xA4,  // 010F STD; MOV CX,33; REP MOVSB
      0xFC, 0x31, 0xF6, 0x31, 0xFF,        // 0115 CLD; XOR SI,SI; XOR DI,DI
      0xEB, 0xE4,                          // 011A JMP 0100h
  };
  const std::vector<uint16_t> repeats = {0x103, 0x108, 0x10D, 0x113};
  auto prepare = [&](uint64_t slice) {
    SetUp();
    Code(program);
    SetVector(0x08, 0x3000, 0x0000);
    bench.Load(0x30000, {0x43, 0xCF});  // INC BX; IRET
    for (uint32_t k = 0; k < 0x100; ++k) bench.Memory[0x40000 + k] = uint8_t(k * 7 + 1);
    s.DS = 0x4000;
    s.ES = 0x5000;
    s.EAX = 0x1234;
    s.EFLAGS |= kX86_IF;
    s.Head.CheckInterrupts = 0;
    stringSlices = StringSlices{slice, slice, {}, 0, &bench};
  };
  int insideStrings = 0, afterLast = 0, checksInside = 0;
  for (uint64_t slice = 9; slice <= 70; ++slice) {
    SCOPED_TRACE(testing::Message() << "slices of " << slice << " cycles");
    prepare(slice);
    s.Head.SliceEnd = StringSliceEndHook;
    uint64_t ran = 0;
    size_t singles = 0;
    // As the fixed loop runs them: a slice whose end is still behind gets a single step.
    while (stringSlices.Ends.size() <= StringSlices::kLast) {
      if (s.Head.Cycles < stringSlices.NextEnd) {
        ran += RunSteps(&s.Head, stringSlices.NextEnd, UINT64_MAX);
      } else {
        Step(&s.Head);
        ++ran;
        ++singles;
      }
      if (s.Head.Cycles >= stringSlices.NextEnd) stringSlices.Take(s.Head);  // the caller's own end
    }
    EXPECT_EQ(stringSlices.Asked, stringSlices.Ends.size() - singles) << "the hook asked once at each end a run reached";
    s.Head.SliceEnd = nullptr;
    const Snapshot inRun = Snapshot::Of(s, bench);
    const std::vector<StringSliceEnd> runEnds = stringSlices.Ends;

    prepare(slice);
    uint64_t stepped = 0;
    while (stringSlices.Ends.size() <= StringSlices::kLast) {
      Step(&s.Head);
      ++stepped;
      if (s.Head.Cycles >= stringSlices.NextEnd) stringSlices.Take(s.Head);
    }
    EXPECT_EQ(ran, stepped);
    EXPECT_TRUE(Snapshot::Of(s, bench) == inRun);
    ASSERT_EQ(runEnds, stringSlices.Ends);
    EXPECT_GT(s.EBX, 3u) << "the interrupts came in";
    for (size_t k = 0; k < runEnds.size(); ++k) {
      const StringSliceEnd& e = runEnds[k];
      if (std::find(repeats.begin(), repeats.end(), e.IP) == repeats.end()) continue;
      ++(e.CX ? insideStrings : afterLast);
      if (e.CX && k % 7 == 3) ++checksInside;
    }
  }
  EXPECT_GT(insideStrings, 1000);
  EXPECT_GT(afterLast, 20);
  EXPECT_GT(checksInside, 50);
}

// The machine's code fetches, counted, as the bench makes them.
int codeFetches = 0;
uint8_t (*benchFetch)(tCPU_StateHead*, uint32_t, uint32_t) = nullptr;
uint8_t CountingFetchCodeByte(tCPU_StateHead* h, uint32_t segment, uint32_t offset) {
  ++codeFetches;
  return benchFetch(h, segment, offset);
}

// A segment above the direct ones of which only the start lies on the fetch pages (a ROM
// shorter than its segment): a run of steps takes the opcodes there from the RAM array, and
// those past the fetch pages through the machine, as single steps do.
TEST_F(X86, RunStepsFetchesThePartOfASegmentOnTheFetchPagesInLine) {
  std::vector<uint8_t> pages(kFetchPageCount, 0);
  pages[0xC0] = 2;  // C0000h-C1FFFh
  pages[0xC1] = 1;
  benchFetch = bench.Callbacks.FetchCodeByte;
  bench.Callbacks.FetchCodeByte = CountingFetchCodeByte;
  auto prepare = [&] {
    Prepare();
    s.Head.FetchPages = pages.data();
    s.CS = 0xC000;
    s.EIP = 0x1FFC;
    s.EAX = s.EBX = 0;
    bench.Load(0xC1FFC, {0x40, 0x40, 0x40, 0x40, 0x43, 0x43});  // INC AX x 4 to C000:1FFF, INC BX x 2 past it
    codeFetches = 0;
  };
  prepare();
  for (int i = 0; i < 6; ++i) Step(&s.Head);
  const uint64_t stepped = s.Head.Cycles;
  EXPECT_EQ(codeFetches, 2);
  s.Head.Cycles = 0;
  prepare();
  EXPECT_EQ(RunSteps(&s.Head, UINT64_MAX, 6), 6u);
  EXPECT_EQ(s.EAX, 4u);
  EXPECT_EQ(s.EBX, 2u);
  EXPECT_EQ(s.EIP, 0x2002u);
  EXPECT_EQ(s.Head.Cycles, stepped);
  EXPECT_EQ(codeFetches, 2) << "only the opcodes past the fetch pages through the machine";
  s.Head.FetchPages = nullptr;
}

}  // namespace

// The 80286 and 80386 models: their one-byte additions, the two-byte opcodes, the 80386
// prefixes and the instruction length limit.

#include <gtest/gtest.h>

#include <vector>

#include "cpu/CPU_I8086.h"
#include "tests/cpu/X86Fixture.h"

namespace {

// Runs short machine-code sequences on the 8086, 80286 and 80386 models and checks registers,
// stack, memory, flags and, in places, cycle counts. A test picks its model with Model(), then
// sets registers, loads bytes with Code() and calls Run() once per instruction, or once per
// iteration under REP. Interrupts 5, 6, 12 and 13 point at separate offsets in segment 3000h, so
// EnteredVector() can tell which one was raised. Tests that loop over cases or change setups call
// SetUp() again, then Model(), so state does not carry over.
class X86Ext : public X86Fixture {
 protected:
  void Model(tCpuEntry reset) {
    reset(&s.Head);
    Prepare();
    s.DS = 0x4000;
    s.ES = 0x5000;
    // Each handler offset is the vector number times 16, so interrupt 13 lands at 3000:00D0 and
    // interrupt 6 at 3000:0060.
    for (uint8_t v : {0x06, 0x0D, 0x05, 0x0C}) SetVector(v, 0x3000, static_cast<uint16_t>(v * 0x10));
  }
  bool EnteredVector(uint8_t v) const { return s.CS == 0x3000 && s.EIP == v * 0x10u; }
};

TEST_F(X86Ext, PushaAndPopa) {
  Model(Reset286);
  s.ESP = 0x0100;
  s.EAX = 1, s.ECX = 2, s.EDX = 3, s.EBX = 4, s.EBP = 6, s.ESI = 7, s.EDI = 8;
  Code({0x60, 0x61});
  EXPECT_EQ(Run(), 19u);
  // Eight words take 16 bytes, 0100h - 10h. DI is pushed last and lies at offset 0, AX at offset
  // 14.
  EXPECT_EQ(s.ESP, 0x00F0u);
  EXPECT_EQ(StackWord(6), 0x0100) << "the SP before the first push";
  EXPECT_EQ(StackWord(14), 1);
  EXPECT_EQ(StackWord(0), 8);
  // Clearing the registers makes the checks below depend on what POPA reads back from the stack.
  s.EAX = s.ECX = s.EDX = s.EBX = s.EBP = s.ESI = s.EDI = 0;
  Run();
  EXPECT_EQ(s.ESP, 0x0100u);
  EXPECT_EQ(s.EAX, 1u);
  EXPECT_EQ(s.EBX, 4u);
  EXPECT_EQ(s.EDI, 8u);
}

TEST_F(X86Ext, PushImmediatesAndImulWithImmediate) {
  Model(Reset286);
  s.EBX = 200;
  Code({0x6A, 0x80, 0x69, 0xC3, 0xC8, 0x00});
  Run();
  // PUSH imm8 sign-extends its byte, so 80h arrives as FF80h.
  EXPECT_EQ(StackWord(0), 0xFF80);
  EXPECT_EQ(Run(), 21u);
  // 200 * 200 = 40000 = 9C40h, which exceeds the signed word maximum of 32767, so CF and OF must
  // both be set.
  EXPECT_EQ(s.EAX, 0x9C40u);
  EXPECT_EQ(s.EFLAGS & (kX86_CF | kX86_OF), kX86_CF | kX86_OF);
}

TEST_F(X86Ext, BoundChecksTheSignedPair) {
  // As signed words the indexes are -5, 5 and 6. Both bounds are inclusive, so only 6 raises
  // interrupt 5.
  for (uint32_t index : {0xFFFBu, 0x0005u, 0x0006u}) {
    SCOPED_TRACE(index);
    SetUp();
    Model(Reset286);
    bench.Load(0x40010, {0xFB, 0xFF, 0x05, 0x00});  // -5, 5
    s.ESI = 0x10;
    s.EAX = index;
    Code({0x62, 0x04});
    Run();
    EXPECT_EQ(EnteredVector(5), index == 6);
    if (index == 6) {
      EXPECT_EQ(StackWord(0), 0x102);
    } else {
      EXPECT_EQ(s.EIP, 0x102u);
    }
  }
}

TEST_F(X86Ext, EnterAndLeave) {
  Model(Reset286);
  s.EBP = 0x0F00;
  Code({0xC8, 0x10, 0x00, 0x00, 0xC9});
  EXPECT_EQ(Run(), 13u);
  EXPECT_EQ(s.EBP, 0x0FFEu);
  // ENTER pushes BP at 0FFEh, makes that the new BP, then reserves 10h bytes: 0FFEh - 10h = 0FEEh.
  EXPECT_EQ(s.ESP, 0x0FEEu);
  EXPECT_EQ(Word(0x20FFE), 0x0F00);
  Run();
  EXPECT_EQ(s.ESP, 0x1000u);
  EXPECT_EQ(s.EBP, 0x0F00u);

  SetUp();
  Model(Reset286);
  s.EBP = 0x0F00;
  bench.Load(0x20EFE, {0x34, 0x12});  // the outer frame's word at [BP-2]
  // Nesting level 2 copies one frame pointer from the outer frame to 0FFCh, then pushes the new
  // frame's own pointer, 0FFEh, at 0FFAh. The 4 local bytes come below that.
  Code({0xC8, 0x04, 0x00, 0x02});
  Run();
  EXPECT_EQ(s.EBP, 0x0FFEu);
  EXPECT_EQ(Word(0x20FFC), 0x1234);
  EXPECT_EQ(Word(0x20FFA), 0x0FFE);
  EXPECT_EQ(s.ESP, 0x0FFA - 4u);
}

TEST_F(X86Ext, RepInsbReadsThePortIntoEsDi) {
  Model(Reset286);
  s.ECX = 3;
  s.EDX = 0x60;
  bench.PortValue = 0x42;
  Code({0xF3, 0x6C});
  // Each Run() does one iteration. The fourth finds the count at zero, costs 2 cycles and reads no
  // port.
  for (uint32_t cost : {7u, 7u, 7u, 2u}) EXPECT_EQ(Run(), cost);
  EXPECT_EQ(bench.PortReads, (std::vector<uint32_t>{0x60, 0x60, 0x60}));
  EXPECT_EQ(bench.Memory[0x50002], 0x42);
  EXPECT_EQ(s.EDI, 3u);
}

TEST_F(X86Ext, TwoByteOpcodesOfThe286) {
  Model(Reset286);
  s.EAX = 0x1234;
  // ZF is set beforehand so that LAR clearing it is visible; AX must stay as it was.
  s.EFLAGS |= kX86_ZF;
  Code({0x0F, 0x02, 0xC0, 0x0F, 0x01, 0xE0, 0x0F, 0x20, 0xC0});
  EXPECT_EQ(Run(), 4u);  // LAR
  EXPECT_FALSE(s.EFLAGS & kX86_ZF);
  EXPECT_EQ(s.EAX, 0x1234u);
  EXPECT_EQ(Run(), 4u);  // SMSW AX
  EXPECT_EQ(s.EAX, 0u);
  Run();  // MOV EAX,CR0 is not an 80286 instruction
  EXPECT_TRUE(EnteredVector(6));
}

TEST_F(X86Ext, ShiftByImmediateOnThe286) {
  Model(Reset286);
  s.EAX = 0x0003;
  Code({0xC1, 0xE0, 0x00, 0xC1, 0xE0, 0x04});
  // A count of zero still takes 4 cycles and leaves AX alone.
  EXPECT_EQ(Run(), 4u);
  EXPECT_EQ(s.EAX, 3u);
  Run();
  EXPECT_EQ(s.EAX, 0x30u);
}

TEST_F(X86Ext, PrefixesOfThe386) {
  Model(Reset386);
  s.FS = 0x6000;
  s.EBP = 0x10;
  s.EBX = 0x20;
  s.EAX = 0x0000FFFF;
  bench.Load(0x60012, {0x78, 0x56});
  bench.Load(0x40020, {0x11, 0x22, 0x33, 0x44});
  Code({0x66, 0x40, 0x64, 0x8B, 0x46, 0x02, 0x67, 0x8B, 0x07, 0x66, 0x8B, 0x07, 0x66, 0xF8});
  Run();
  EXPECT_EQ(s.EAX, 0x00010000u) << "INC EAX";
  // A prefix lasts for one instruction, so the size must be back to 0 before the next one.
  EXPECT_EQ(s.OperandSize, 0);
  Run();
  EXPECT_EQ(s.EAX & 0xFFFF, 0x5678u) << "FS, not SS, for [BP+2]";
  EXPECT_EQ(s.StackSegRef, &s.SS);
  Run();
  EXPECT_EQ(s.EAX & 0xFFFF, 0x2211u);
  EXPECT_EQ(s.AddressSize, 0);
  Run();
  EXPECT_EQ(s.EAX, 0x44332211u);
  s.EFLAGS |= kX86_CF;
  EXPECT_EQ(Run(), 4u) << "CLC without a dword form pays its base twice";
  EXPECT_FALSE(s.EFLAGS & kX86_CF);
}

TEST_F(X86Ext, RepKeepsTheOperandSizeOnEveryIteration) {
  Model(Reset386);
  s.ECX = 2;
  bench.Load(0x40000, {1, 2, 3, 4, 5, 6, 7, 8});
  Code({0x66, 0xF3, 0xA5});
  // Two dword moves plus the step that ends the repeat. If the 66h prefix were lost after the
  // first iteration, the second would move a word and SI would end at 6, not 8.
  for (int i = 0; i < 3; ++i) Run();
  EXPECT_EQ(s.EIP, 0x103u);
  EXPECT_EQ(s.ESI, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bench.Memory[0x50000 + i], i + 1);
}

TEST_F(X86Ext, ThirtyTwoBitCallsAndReturnsAgree) {
  Model(Reset386);
  // 66 E8 rel32 to 0200h; there 66 C3. Then 66 9A far call to 1000:0300; there 66 CB.
  Code({0x66, 0xE8, 0xFA, 0x00, 0x00, 0x00, 0x66, 0x9A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0x90});
  bench.Load(0x10200, {0x66, 0xC3});
  bench.Load(0x10300, {0x66, 0xCB});
  Run();
  // The displacement counts from the next instruction: 106h + FAh = 200h.
  EXPECT_EQ(s.EIP, 0x200u);
  EXPECT_EQ(s.ESP, 0x0FFCu);
  Run();
  EXPECT_EQ(s.EIP, 0x106u);
  EXPECT_EQ(s.ESP, 0x1000u);
  Run();
  EXPECT_EQ(s.EIP, 0x300u) << "six operand bytes";
  // The far call pushes CS and EIP as dwords, so the stack drops by 8.
  EXPECT_EQ(s.ESP, 0x0FF8u);
  Run();
  // The far call starts at 106h and is 8 bytes long with its prefix.
  EXPECT_EQ(s.EIP, 0x10Eu);
  EXPECT_EQ(s.CS, 0x1000u);
  EXPECT_EQ(s.ESP, 0x1000u);
}

TEST_F(X86Ext, TwoByteOpcodesOfThe386) {
  Model(Reset386);
  s.EAX = 0xFFFF1234;
  s.EBX = 0xA080;
  s.EFLAGS |= kX86_ZF;
  bench.Load(0x40000, {0xCD, 0xAB});
  // SHLD AX,BX,4; JZ rel16 -2 (not taken, ZF now clear); MOVZX EAX,BL; MOVSX AX,BL;
  // MOVZX AX,word [SI]; CPUID
  Code({0x0F, 0xA4, 0xD8, 0x04, 0x0F, 0x84, 0xFE, 0xFF, 0x66, 0x0F, 0xB6, 0xC3, 0x0F, 0xBE, 0xC3, 0x0F,
        0xB7, 0x04, 0x0F, 0xA2});
  Run();
  // 1234h shifted left by 4 takes in the top digit of BX, Ah, giving 234Ah. The upper half of EAX
  // stays FFFFh.
  EXPECT_EQ(s.EAX, 0xFFFF234Au);
  EXPECT_EQ(Run(), 3u);
  EXPECT_EQ(s.EIP, 0x108u);
  Run();
  EXPECT_EQ(s.EAX, 0x80u);
  // The upper half is filled with ones so that MOVSX AX can be seen to change the lower word only.
  s.EAX = 0xFFFF0000;
  Run();
  EXPECT_EQ(s.EAX, 0xFFFFFF80u);
  Run();
  EXPECT_EQ(s.EAX, 0x0000ABCDu);
  Run();
  EXPECT_TRUE(EnteredVector(6));
}

// Forms the 80386 model leaves out raise interrupt 6 behind their whole operand.
TEST_F(X86Ext, UnimplementedTwoByteFormsConsumeTheirOperand) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"SETE [BX+SI+1234h]", {0x0F, 0x94, 0x80, 0x34, 0x12}},
      {"BT WORD [BX],5", {0x0F, 0xBA, 0x27, 0x05}},
      {"CPUID", {0x0F, 0xA2}},
      {"Jcc rel32", {0x66, 0x0F, 0x84, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Model(Reset386);
    Code(c.code);
    Run();
    EXPECT_TRUE(EnteredVector(6));
    // The saved IP shows how many bytes were decoded: the five-byte SETE must leave 105h.
    EXPECT_EQ(StackWord(0), 0x100 + c.code.size());
  }
}

TEST_F(X86Ext, JccRel16Taken) {
  Model(Reset386);
  s.EFLAGS |= kX86_ZF;
  Code({0x0F, 0x84, 0xFE, 0xFF});
  EXPECT_EQ(Run(), 9u);
  // The target is 104h - 2 = 102h, and a taken jump costs 9 cycles against 3 when not taken.
  EXPECT_EQ(s.EIP, 0x102u);
}

TEST_F(X86Ext, InstructionLengthLimit) {
  struct Case {
    tCpuEntry reset;
    int prefixes;
    bool raises;
  };
  // With the final NOP, 14 prefixes make 15 bytes, the longest the 80386 accepts; the 80286 stops
  // at 10. The 8086 has no limit, so 41 bytes still run.
  for (const Case& c : {Case{Reset386, 14, false}, Case{Reset386, 15, true}, Case{Reset286, 9, false},
                        Case{Reset286, 10, true}, Case{Reset8086, 40, false}}) {
    SCOPED_TRACE(c.prefixes);
    SetUp();
    Model(c.reset);
    // 26h is the ES override, which has no effect on NOP, so only the length matters.
    std::vector<uint8_t> code(c.prefixes, 0x26);
    code.push_back(0x90);
    Code(code);
    Run();
    EXPECT_EQ(EnteredVector(13), c.raises);
  }
}

TEST_F(X86Ext, FlagsBitsAboveElevenOnThe386) {
  Model(Reset386);
  s.ESP = 0x0FFE;
  bench.Load(0x20FFE, {0x00, 0xF0});
  Code({0x9D});
  Run();
  // POPF must keep bits 12 to 15 on this model, and the exact compare also rejects any flag left
  // over from before.
  EXPECT_EQ(s.EFLAGS, 0xF000u);
}

}  // namespace

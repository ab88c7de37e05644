// The x86 instruction families: the status-flag rule, decimal adjustment, shifts, multiply
// and divide, string instructions under REP, port input and output.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tests/cpu/X86Fixture.h"

namespace {

constexpr uint32_t CF = kX86_CF, PF = kX86_PF, AF = kX86_AF, ZF = kX86_ZF, SF = kX86_SF, OF = kX86_OF;
constexpr uint32_t kStatus = kX86_StatusFlags;

// One instruction on AX, BX, CX, DX with given status flags in; AX and the checked flags out.
struct RegCase {
  const char* name;
  std::vector<uint8_t> code;
  uint32_t ax, bx, cx, dx, flags;
  uint32_t outAx, outFlags;
  uint32_t checked = kStatus;  // flags the case pins (the undefined ones are left out)
  uint32_t outDx = 0xFFFFFFFF;  // not checked unless given
};

class X86Ops : public X86Fixture {
 protected:
  void RunCases(const std::vector<RegCase>& cases) {
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    s.EAX = c.ax;
    s.EBX = c.bx;
    s.ECX = c.cx;
    s.EDX = c.dx;
    s.EFLAGS = 0xF000 | c.flags;
    Code(c.code);
    Run();
    EXPECT_EQ(s.EAX, c.outAx);
    EXPECT_EQ(s.EFLAGS & c.checked, c.outFlags & c.checked);
    EXPECT_EQ(s.EFLAGS & ~kStatus, 0xF000 | (c.flags & ~kStatus)) << "only status bits change";
    if (c.outDx != 0xFFFFFFFF) {
      EXPECT_EQ(s.EDX, c.outDx);
    }
    EXPECT_EQ(s.EIP, 0x100 + c.code.size());
  }
}
};

TEST_F(X86Ops, ArithmeticFollowsTheStatusFlagRule) {
  const uint32_t logic = kStatus & ~AF;  // AF is undefined after AND, OR, XOR, TEST
  RunCases({
      {"ADD AL,BL 80h+80h", {0x00, 0xD8}, 0x80, 0x80, 0, 0, 0, 0x00, CF | PF | ZF | OF},
      {"ADD AL,BL carry out of bit 3", {0x00, 0xD8}, 0x0F, 0x01, 0, 0, 0, 0x10, AF},
      {"ADD AX,BX signed overflow", {0x01, 0xD8}, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, SF | AF | OF | PF},
      {"ADC AL,0 with CF", {0x14, 0x00}, 0xFF, 0, 0, 0, CF, 0x00, CF | PF | AF | ZF},
      {"SUB AL,BL borrow", {0x28, 0xD8}, 0x00, 0x01, 0, 0, 0, 0xFF, CF | PF | AF | SF},
      {"SBB AL,0 with CF", {0x1C, 0x00}, 0x80, 0, 0, 0, CF, 0x7F, AF | OF},
      {"SUB AL,AL", {0x28, 0xC0}, 0x5A, 0, 0, 0, CF | OF | SF, 0x00, PF | ZF},
      {"CMP AX,BX keeps AX", {0x39, 0xD8}, 0x1234, 0x1234, 0, 0, CF, 0x1234, ZF | PF},
      {"CMP AX,-1 (83 /7)", {0x83, 0xF8, 0xFF}, 0xFFFF, 0, 0, 0, 0, 0xFFFF, ZF | PF},
      {"ADD AX,-1 (83 /0)", {0x83, 0xC0, 0xFF}, 0x0001, 0, 0, 0, 0, 0x0000, CF | PF | AF | ZF},
      {"ADD AX,imm16 (81 /0)", {0x81, 0xC0, 0x00, 0x80}, 0x8000, 0, 0, 0, 0, 0x0000, CF | PF | ZF | OF},
      {"AND AX,BX clears CF and OF", {0x21, 0xD8}, 0xF0F0, 0x0FF0, 0, 0, CF | OF, 0x00F0, PF, logic},
      {"OR AL,BL zero", {0x08, 0xD8}, 0x00, 0x00, 0, 0, CF, 0x00, ZF | PF, logic},
      {"XOR AX,AX", {0x31, 0xC0}, 0x1234, 0, 0, 0, SF | CF, 0x0000, ZF | PF, logic},
      {"TEST AL,80h keeps AL", {0xA8, 0x80}, 0x80, 0, 0, 0, 0, 0x80, SF, logic},
      {"TEST r/m8,imm (F6 /0)", {0xF6, 0xC3, 0x01}, 0, 0x01, 0, 0, 0, 0, 0, logic},
      {"INC AX keeps CF", {0x40}, 0xFFFF, 0, 0, 0, CF, 0x0000, CF | ZF | AF | PF},
      {"DEC AL (FE /1) overflow", {0xFE, 0xC8}, 0x80, 0, 0, 0, 0, 0x7F, AF | OF},
      {"NEG AL of 0", {0xF6, 0xD8}, 0x00, 0, 0, 0, CF, 0x00, ZF | PF},
      {"NEG AL of 80h", {0xF6, 0xD8}, 0x80, 0, 0, 0, 0, 0x80, CF | SF | OF},
      {"NOT AL keeps every flag", {0xF6, 0xD0}, 0x0F, 0, 0, 0, kStatus, 0xF0, kStatus},
      {"CBW", {0x98}, 0x0080, 0, 0, 0, 0, 0xFF80, 0},
      {"CWD", {0x99}, 0x8000, 0, 0, 0, 0, 0x8000, 0, kStatus, 0xFFFF},
  });
}

// The value and status flags of ADD OR ADC SBB AND SUB XOR CMP (0-7), INC (8) and DEC (9)
// at Bits, worked out from their definitions: CF the carry or borrow out of the top bit (INC
// and DEC keep it), OF a signed result out of range, AF the carry or borrow out of bit 3 (left
// clear by the logical operations), then ZF, SF and PF (an even count of set low bits).
struct AluResult {
  uint32_t value, flags;
};
AluResult ReferenceAlu(unsigned op, unsigned bits, uint64_t d, uint64_t src, uint32_t carryIn) {
  const uint64_t mask = (uint64_t{1} << bits) - 1, sign = uint64_t{1} << (bits - 1);
  const uint64_t c = (op == 2 || op == 3) ? carryIn : 0;
  if (op >= 8) src = 1;
  uint64_t r = 0;
  uint32_t f = 0;
  const bool adds = op == 0 || op == 2 || op == 8, subtracts = op == 3 || op == 5 || op == 7 || op == 9;
  if (adds) {
    r = d + src + c;
    if (r >> bits & 1) f |= CF;
    if (~(d ^ src) & (d ^ r) & sign) f |= OF;
  } else if (subtracts) {
    r = d - src - c;
    if (d < src + c) f |= CF;
    if ((d ^ src) & (d ^ r) & sign) f |= OF;
  } else {
    r = op == 1 ? d | src : op == 4 ? d & src : d ^ src;
  }
  if (adds || subtracts) f |= (d ^ src ^ r) & AF;
  if (op >= 8) f = (f & ~CF) | carryIn;
  r &= mask;
  if (r == 0) f |= ZF;
  if (r & sign) f |= SF;
  if (__builtin_popcount(static_cast<unsigned>(r & 0xFF)) % 2 == 0) f |= PF;
  return {static_cast<uint32_t>(op == 7 ? d : r), f};
}

class X86AluFlags : public X86Fixture {
 protected:
  void CheckAluOverPairs(unsigned bits, const std::vector<uint32_t>& values);
};

// Op on AL and BL, AX and BX, or EAX and EBX (under the operand-size prefix, 80386 model)
// for every pair of Values, with the status flags all clear and all set going in; the rest of
// EAX above the width stays. Mismatches are counted, the first few shown.
void X86AluFlags::CheckAluOverPairs(unsigned bits, const std::vector<uint32_t>& values) {
  const uint32_t above = bits == 32 ? 0 : 0xA5A5A5A5u & ~((1u << bits) - 1);
  int mismatches = 0;
  for (unsigned op = 0; op < 10; ++op) {
    std::vector<uint8_t> code;
    if (bits == 32) code.push_back(0x66);
    if (op < 8) code.insert(code.end(), {static_cast<uint8_t>(op * 8 + (bits == 8 ? 2 : 3)), 0xC3});
    else code.insert(code.end(), {static_cast<uint8_t>(bits == 8 ? 0xFE : 0xFF), static_cast<uint8_t>(op == 8 ? 0xC0 : 0xC8)});
    Code(code);
    for (const uint32_t in : {0u, kStatus})
      for (const uint32_t d : values)
        for (const uint32_t src : values) {
          s.EIP = 0x100;
          s.EAX = above | d;
          s.EBX = src;
          s.EFLAGS = (s.EFLAGS & ~kStatus) | in;
          Step(&s.Head);
          const AluResult want = ReferenceAlu(op, bits, d, src, in & CF);
          const uint32_t checked = op == 1 || op == 4 || op == 6 ? kStatus & ~AF : kStatus;
          if (s.EAX != (above | want.value) || (s.EFLAGS & checked) != (want.flags & checked))
            if (++mismatches <= 5)
              ADD_FAILURE() << "op " << op << " width " << bits << " d " << std::hex << d << " s " << src << " flags in "
                            << in << ": EAX " << s.EAX << " flags " << (s.EFLAGS & checked) << ", want "
                            << (above | want.value) << " flags " << (want.flags & checked);
          if (op >= 8) break;  // INC and DEC read no second operand
        }
  }
  EXPECT_EQ(mismatches, 0);
}

// The edge values of words and double words: zero, one, the signs, the all-ones, the nibble
// and byte carries.
const std::vector<uint32_t> kEdgeValues = {0,      1,      0x0F,       0x10,       0x7F,       0x80,      0xFF,
                                           0x100,  0x7FFF, 0x8000,     0x8001,     0xFFFE,     0xFFFF,    0x1234,
                                           0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};

TEST_F(X86AluFlags, OverEveryBytePairAndTheEdgeWords) {
  std::vector<uint32_t> bytes(256);
  for (uint32_t v = 0; v < 256; ++v) bytes[v] = v;
  CheckAluOverPairs(8, bytes);
  std::vector<uint32_t> words;
  for (const uint32_t v : kEdgeValues)
    if (v <= 0xFFFF) words.push_back(v);
  CheckAluOverPairs(16, words);
  Reset386(&s.Head);
  Prepare();
  CheckAluOverPairs(32, kEdgeValues);
}

// Each handler of the arithmetic rows and TEST is built for its opcode and charges by it: with
// a timing row of its own for every opcode, each register, memory and accumulator form is
// charged its own opcode's row.
TEST_F(X86Ops, EachArithmeticFormIsChargedByItsOwnOpcode) {
  std::vector<uint8_t> opcodes = {0x84, 0x85, 0xA8, 0xA9};
  for (uint8_t row = 0; row < 8; ++row)
    for (uint8_t low = 0; low < 6; ++low) opcodes.push_back(static_cast<uint8_t>(row * 8 + low));
  for (const uint8_t op : opcodes)
    for (const bool memory : {false, true}) {
      const bool accumulator = (op < 0x40 && (op & 7) >= 4) || op >= 0xA8;
      if (accumulator && memory) continue;
      SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int(op) << (memory ? " on [BX]" : ""));
      SetUp();
      for (int k = 0; k < 256; ++k) {
        s.BaseCycles[k] = static_cast<uint8_t>(k % 200 + 1);
        for (int column = 0; column < 3; ++column) s.OpcodeTiming[k][column] = static_cast<uint8_t>(k % 60 + 1 + 60 * column);
      }
      s.EBX = 0x10;
      Code({op, static_cast<uint8_t>(memory ? 0x07 : 0xC1), 0x00});  // the ModRM byte or the immediate
      const uint32_t toRegister = op < 0x40 && (op & 2);
      const uint32_t expected = accumulator ? s.BaseCycles[op]
                                : memory    ? s.OpcodeTiming[op][toRegister ? 2 : 1] + s.EACycles[7]
                                            : s.OpcodeTiming[op][0];
      EXPECT_EQ(Run(), expected);
    }
}

TEST_F(X86Ops, DecimalAdjustments) {
  const uint32_t daa = kStatus & ~OF;
  const uint32_t ascii = AF | CF;
  RunCases({
      {"DAA 9Ah", {0x27}, 0x9A, 0, 0, 0, 0, 0x00, CF | PF | AF | ZF, daa},
      {"DAA after 19h+28h", {0x27}, 0x41, 0, 0, 0, AF, 0x47, AF | PF, daa},
      {"DAS low digit", {0x2F}, 0x0F, 0, 0, 0, 0, 0x09, AF | PF, daa},
      {"DAS high digit", {0x2F}, 0xA0, 0, 0, 0, 0, 0x40, CF, daa},
      {"AAA adjusts", {0x37}, 0x000B, 0, 0, 0, 0, 0x0101, AF | CF, ascii},
      {"AAA leaves", {0x37}, 0x0005, 0, 0, 0, CF, 0x0005, 0, ascii},
      {"AAS borrows from AH", {0x3F}, 0x0200, 0, 0, 0, AF, 0x000A, AF | CF, ascii},
      {"AAM 10", {0xD4, 0x0A}, 0x0025, 0, 0, 0, CF | OF, 0x0307, CF | OF},
      {"AAM 16", {0xD4, 0x10}, 0x0025, 0, 0, 0, 0, 0x0205, PF},
      {"AAD multiplies by 10 whatever its byte", {0xD5, 0x10}, 0x0102, 0, 0, 0, 0, 0x000C, PF},
  });
}

TEST_F(X86Ops, AamByZeroEntersInterruptZero) {
  SetVector(0, 0x3000, 0x0010);
  s.EAX = 0x1234;
  Code({0xD4, 0x00});
  EXPECT_EQ(Run(), 83u);
  EXPECT_EQ(s.EAX, 0x1234u);
  EXPECT_EQ(s.CS, 0x3000u);
  EXPECT_EQ(StackWord(0), 0x102);
}

TEST_F(X86Ops, ShiftsAndRotates) {
  const uint32_t noOF = kStatus & ~(OF | AF);
  RunCases({
      {"SHL AL,CL 33 shifts by one", {0xD2, 0xE0}, 0x81, 0, 33, 0, 0, 0x02, CF | OF, CF | OF | ZF | SF | PF},
      {"SHL AX,CL 0 changes nothing", {0xD3, 0xE0}, 0x8001, 0, 0, 0, ZF | AF, 0x8001, ZF | AF},
      {"SHL AX,CL 32 changes nothing", {0xD3, 0xE0}, 0x8001, 0, 32, 0, CF | PF, 0x8001, CF | PF},
      {"ROL AL,CL 8", {0xD2, 0xC0}, 0x81, 0, 8, 0, ZF, 0x81, CF | ZF, CF | ZF | SF | PF},
      {"RCL AL,CL 9 keeps AL and CF", {0xD2, 0xD0}, 0x81, 0, 9, 0, CF, 0x81, CF, CF},
      {"RCR AX,1 rotates CF in", {0xD1, 0xD8}, 0x0000, 0, 0, 0, CF, 0x8000, OF},
      {"SHR AX,1", {0xD1, 0xE8}, 0x8001, 0, 0, 0, 0, 0x4000, CF | OF | PF, kStatus & ~AF},
      {"SAR AL,CL 7", {0xD2, 0xF8}, 0x80, 0, 7, 0, 0, 0xFF, SF | PF, noOF},
      {"D0 /6 is SHL", {0xD0, 0xF0}, 0x40, 0, 0, 0, 0, 0x80, SF | OF, kStatus & ~AF},
      {"ROR leaves SF ZF PF AF", {0xD0, 0xC8}, 0x01, 0, 0, 0, ZF | PF | AF, 0x80, CF | OF | ZF | PF | AF},
  });
}

int wordWrites = 0;
void CountingWriteSegWord(tCPU_StateHead* h, uint32_t seg, uint32_t off, uint16_t v) {
  ++wordWrites;
  auto& mem = static_cast<CpuTestBench*>(h->Owner)->Memory;
  mem[(seg * 16 + off) & 0xFFFFF] = static_cast<uint8_t>(v);
  mem[(seg * 16 + off + 1) & 0xFFFFF] = static_cast<uint8_t>(v >> 8);
}

TEST_F(X86Ops, ShiftByZeroStillWritesItsMemoryOperand) {
  wordWrites = 0;
  bench.Callbacks.WriteSegWord = CountingWriteSegWord;
  s.DS = 0x9100;  // above the direct segments: the write goes through the slot
  s.ECX = 0;
  bench.Memory[0x91000] = 0x34;
  Code({0xD3, 0x26, 0x00, 0x00});  // SHL WORD [0000h],CL
  EXPECT_EQ(Run(), 17u + 6u);
  EXPECT_EQ(wordWrites, 1);
  EXPECT_EQ(bench.Memory[0x91000], 0x34);
}

// What a group member leaves: its operand, the accumulator pair, the stack, IP, flags, cycles.
struct GroupOutcome {
  uint32_t Result, EAX, EDX, ESP, EIP, Flags, Stack, Cycles;
  bool operator==(const GroupOutcome&) const = default;
  friend void PrintTo(const GroupOutcome& o, std::ostream* os) {
    *os << std::hex << "result " << o.Result << " EAX " << o.EAX << " EDX " << o.EDX << " ESP " << o.ESP << " EIP "
        << o.EIP << " flags " << o.Flags << " stack " << o.Stack << std::dec << " cycles " << o.Cycles;
  }
};

// Every member of the groups runs on its register, on its operand in plain RAM and on its
// operand through the segment slots (a segment above the direct ones), each its own path:
// the two memory forms leave the same registers, flags, operand, stack and cycles, and the
// register form the same registers, flags and result as they. On the 8086, and on the 80386
// with the operand-size prefix (the dword members) and its C0h/C1h shifts by an immediate.
TEST_F(X86Ops, GroupMembersAgreeOnARegisterPlainRamAndTheSlots) {
  enum class Form { Register, PlainRam, Slots };
  // Prefix bytes, the opcode, the member (reg field) and the immediate bytes after the ModRM.
  auto run = [&](bool is386, const std::vector<uint8_t>& prefix, uint8_t op, unsigned reg,
                 const std::vector<uint8_t>& imm, uint32_t value, Form form) {
    SetUp();
    if (is386) {
      Reset386(&s.Head);
      Prepare();
    }
    const bool dword = !prefix.empty();
    const unsigned width = (op & 1) == 0 ? 1 : dword ? 4 : 2;
    const uint32_t mask = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    SetVector(0, 0x3000, 0x0010);
    s.EAX = 0x00001234;
    s.EDX = 0x00000001;
    s.ECX = 0x00000003;
    s.ESI = 0x0020;
    s.EFLAGS |= kX86_CF | kX86_AF;
    s.DS = form == Form::Slots ? 0xA000 : 0x4000;
    const uint32_t at = s.DS * 16 + 0x20;
    std::vector<uint8_t> code = prefix;
    code.push_back(op);
    // BH (the byte register in the high half), BX or EBX, or [SI].
    const unsigned rm = form != Form::Register ? 0x04 : width == 1 ? 0xC7 : 0xC3;
    code.push_back(static_cast<uint8_t>(rm | reg << 3));
    code.insert(code.end(), imm.begin(), imm.end());
    Code(code);
    const unsigned shift = width == 1 ? 8 : 0;
    if (form == Form::Register) s.EBX = (0x5A5A5A5A & ~(mask << shift)) | (value & mask) << shift;
    else
      for (unsigned k = 0; k < width; ++k) bench.Memory[at + k] = static_cast<uint8_t>(value >> (8 * k));
    const uint32_t cycles = Run();
    uint32_t result = s.EBX >> shift & mask;
    if (form != Form::Register) {
      result = 0;
      for (unsigned k = 0; k < width; ++k) result |= uint32_t{bench.Memory[at + k]} << (8 * k);
    }
    return GroupOutcome{result, s.EAX, s.EDX, s.ESP, s.EIP, s.EFLAGS, StackWord(0), cycles};
  };
  struct Case {
    bool Is386;
    std::vector<uint8_t> Prefix;
    uint8_t Op;
    unsigned Reg;
    std::vector<uint8_t> Imm;
    uint32_t Value;
  };
  std::vector<Case> cases;
  for (bool is386 : {false, true})
    for (const std::vector<uint8_t>& prefix : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x66}}) {
      if (!is386 && !prefix.empty()) continue;
      const uint32_t big = prefix.empty() ? 0x8001 : 0x80000001, top = prefix.empty() ? 0x7FFF : 0x7FFFFFFF;
      // A word or dword immediate, 8001h or 80000001h.
      const std::vector<uint8_t> wide = prefix.empty() ? std::vector<uint8_t>{0x01, 0x80} : std::vector<uint8_t>{0x01, 0, 0, 0x80};
      for (unsigned reg = 0; reg < 8; ++reg) {
        for (uint8_t op : {0xD0, 0xD1, 0xD2, 0xD3}) cases.push_back({is386, prefix, op, reg, {}, op & 1 ? big : 0x81});
        if (is386) {
          cases.push_back({is386, prefix, 0xC0, reg, {0x05}, 0x81});
          cases.push_back({is386, prefix, 0xC1, reg, {0x11}, big});
        }
        if (reg == 1) continue;  // no member in F6h/F7h
        cases.push_back({is386, prefix, 0xF6, reg, reg == 0 ? std::vector<uint8_t>{0x81} : std::vector<uint8_t>{}, 0x81});
        cases.push_back({is386, prefix, 0xF7, reg, reg == 0 ? wide : std::vector<uint8_t>{}, big});
      }
      cases.push_back({is386, prefix, 0xF7, 6, {}, 0});  // the divide error
      for (unsigned reg : {0u, 1u}) cases.push_back({is386, prefix, 0xFE, reg, {}, 0x7F});
      for (unsigned reg : {0u, 1u, 2u, 4u, 6u}) cases.push_back({is386, prefix, 0xFF, reg, {}, top});
      for (uint8_t op : {0x80, 0x81, 0x82, 0x83})
        for (unsigned reg : {0u, 2u, 3u, 7u})
          cases.push_back({is386, prefix, op, reg, op == 0x81 ? wide : std::vector<uint8_t>{0xF0}, op & 1 ? big : 0x81});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Is386 ? "80386 " : "8086 ") << (c.Prefix.empty() ? "" : "66 ") << std::hex
                                    << int(c.Op) << " /" << c.Reg);
    const GroupOutcome reg = run(c.Is386, c.Prefix, c.Op, c.Reg, c.Imm, c.Value, Form::Register);
    const GroupOutcome ram = run(c.Is386, c.Prefix, c.Op, c.Reg, c.Imm, c.Value, Form::PlainRam);
    const GroupOutcome slots = run(c.Is386, c.Prefix, c.Op, c.Reg, c.Imm, c.Value, Form::Slots);
    EXPECT_EQ(ram, slots);
    // The divide error costs what its entry costs, in either form.
    if (c.Value != 0) {
      EXPECT_GT(ram.Cycles, reg.Cycles) << "the memory form costs its address too";
    }
    GroupOutcome asRegister = ram;
    asRegister.Cycles = reg.Cycles;
    EXPECT_EQ(reg, asRegister);
    if (c.Op == 0xFF && c.Reg >= 2) {
      EXPECT_EQ(reg.Result, c.Value) << "a transfer or a push leaves its operand";
    }
  }
}

TEST_F(X86Ops, MultiplyAndDivide) {
  RunCases({
      {"MUL BL", {0xF6, 0xE3}, 0x0080, 0x02, 0, 0, 0, 0x0100, CF | OF, CF | OF},
      {"IMUL BL -1*-1", {0xF6, 0xEB}, 0x00FF, 0xFF, 0, 0, CF | OF, 0x0001, 0, CF | OF},
      {"MUL CX keeps high words", {0xF7, 0xE1}, 0xABCD0002, 0, 0x8000, 0x55550000, 0, 0xABCD0000, CF | OF, CF | OF,
       0x55550001},
      {"IMUL CX", {0xF7, 0xE9}, 0xFFFF, 0, 0x0002, 0, 0, 0xFFFE, 0, CF | OF, 0xFFFF},
      {"IDIV BL -128 fits", {0xF6, 0xFB}, 0xFF80, 0x01, 0, 0, kStatus, 0x0080, kStatus},
      {"IDIV BL -7/2", {0xF6, 0xFB}, 0xFFF9, 0x02, 0, 0, 0, 0xFFFD, 0},
      {"DIV CX", {0xF7, 0xF1}, 0x0007, 0, 0x0002, 0x0001, CF, 0x8003, CF, kStatus, 0x0001},
  });
}

// Each raises the divide error with the next instruction's address pushed.
TEST_F(X86Ops, DivideErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t ax, bx, cx, dx;
    uint32_t outAx, outDx;
  };
  const Case cases[] = {
      {"DIV BL quotient too large", {0xF6, 0xF3}, 0x0100, 0x01, 0, 0, 0x0000, 0},
      {"DIV BL by zero", {0xF6, 0xF3}, 0x1234, 0x00, 0, 0, 0x1234, 0},
      {"IDIV BL 128", {0xF6, 0xFB}, 0x0080, 0x01, 0, 0, 0x0080, 0},
      {"IDIV CX 80000000h/-1", {0xF7, 0xF9}, 0x0000, 0, 0xFFFF, 0x8000, 0x0000, 0x8000},
      {"IDIV CX out of range", {0xF7, 0xF9}, 0x0000, 0, 0x0002, 0x8000, 0x0000, 0x0000},
      {"DIV WORD [BX] by zero", {0xF7, 0x37}, 0x0005, 0x0200, 0, 0, 0x0005, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SetVector(0, 0x3000, 0x0010);
    s.EAX = c.ax;
    s.EBX = c.bx;
    s.ECX = c.cx;
    s.EDX = c.dx;
    s.EFLAGS |= kX86_IF;
    s.Head.CheckInterrupts = 0;
    Code(c.code);
    Run();
    EXPECT_EQ(s.EAX, c.outAx);
    EXPECT_EQ(s.EDX, c.outDx);
    EXPECT_EQ(s.CS, 0x3000u);
    EXPECT_EQ(s.EIP, 0x0010u);
    EXPECT_EQ(StackWord(0), 0x100 + c.code.size());
    EXPECT_FALSE(s.EFLAGS & kX86_IF);
  }
}

// Under the operand-size flag of the 80386 model the dword divisions refuse what does not
// fit, EDX:EAX = 8000000000000000h by -1 included, without a host trap.
TEST_F(X86Ops, DwordDivisionsRefuseQuotientsThatDoNotFit) {
  struct Case {
    const char* name;
    uint8_t modrm;
    uint32_t eax, edx, ecx;
  };
  const Case cases[] = {
      {"IDIV ECX most negative by -1", 0xF9, 0x00000000, 0x80000000, 0xFFFFFFFF},
      {"IDIV ECX too large", 0xF9, 0x00000000, 0x00000001, 0x00000001},
      {"DIV ECX with EDX = ECX", 0xF1, 0x12345678, 0x00000010, 0x00000010},
      {"DIV ECX by zero", 0xF1, 0x12345678, 0x00000000, 0x00000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Reset386(&s.Head);
    Prepare();
    SetVector(0, 0x3000, 0x0010);
    s.EAX = c.eax;
    s.EDX = c.edx;
    s.ECX = c.ecx;
    s.OperandSize = 0x100;
    Code({0xF7, c.modrm});
    Run();
    s.OperandSize = 0;
    EXPECT_EQ(s.EAX, c.eax);
    EXPECT_EQ(s.EDX, c.edx);
    EXPECT_EQ(s.CS, 0x3000u);
  }
  SetUp();
  Reset386(&s.Head);
  Prepare();
  s.EAX = 0xFFFFFFF9;  // -7
  s.EDX = 0xFFFFFFFF;
  s.ECX = 2;
  s.OperandSize = 0x100;
  Code({0xF7, 0xF9});
  Run();
  s.OperandSize = 0;
  EXPECT_EQ(s.EAX, 0xFFFFFFFDu);
  EXPECT_EQ(s.EDX, 0xFFFFFFFFu);
}

// MUL, IMUL, DIV and IDIV of a register at each width over the edge values as accumulator
// halves and as operand, against the arithmetic worked out here in 128 bits: the product or
// the quotient and remainder, CF and OF of a product, and which divisions raise the divide
// error (a zero divisor, a quotient that does not fit, the most negative dividend by -1).
TEST_F(X86AluFlags, MultiplicationsAndDivisionsOverTheEdgeValues) {
  SetVector(0, 0x3000, 0x0010);
  int mismatches = 0;
  auto check = [&](unsigned bits, const std::vector<uint32_t>& values) {
    const uint64_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    auto sign = [&](uint64_t v) { return static_cast<__int128>(v & mask) - ((v >> (bits - 1) & 1) ? mask + 1 : 0); };
    for (const unsigned reg : {4u, 5u, 6u, 7u}) {
      std::vector<uint8_t> code;
      if (bits == 32) code.push_back(0x66);
      code.insert(code.end(), {static_cast<uint8_t>(bits == 8 ? 0xF6 : 0xF7), static_cast<uint8_t>(0xC3 | reg << 3)});
      Code(code);
      for (const uint32_t high : values)
        for (const uint32_t low : values)
          for (const uint32_t v : values) {
            Prepare();
            s.EAX = bits == 8 ? (high & 0xFF) << 8 | (low & 0xFF) : low;
            s.EDX = high;
            s.EBX = v;
            s.EFLAGS &= ~kStatus;
            Step(&s.Head);
            // The accumulator pair and the operand, and what the instruction leaves.
            const uint64_t pair = bits == 8 ? (high & 0xFF) << 8 | (low & 0xFF) : (uint64_t{high & mask} << bits) | (low & mask);
            const uint64_t a = low & mask, b = v & mask;
            bool fault = false;
            uint64_t first = 0, second = 0, status = 0;
            if (reg < 6) {
              const __int128 p = reg == 4 ? static_cast<__int128>(a * b) : sign(a) * sign(b);
              first = static_cast<uint64_t>(p) & mask;
              second = static_cast<uint64_t>(p >> bits) & mask;
              status = (reg == 4 ? second != 0 : p != sign(first)) ? CF | OF : 0;
            } else if (b == 0) {
              fault = true;
            } else {
              const __int128 n = reg == 6 ? static_cast<__int128>(pair) : pair >> (2 * bits - 1) ? static_cast<__int128>(pair) - (static_cast<__int128>(1) << (2 * bits)) : static_cast<__int128>(pair);
              const __int128 d = reg == 6 ? static_cast<__int128>(b) : sign(b);
              const __int128 q = n / d, r = n % d;
              fault = reg == 6 ? q > static_cast<__int128>(mask) : q < -static_cast<__int128>(mask / 2 + 1) || q > static_cast<__int128>(mask / 2);
              first = static_cast<uint64_t>(q) & mask;
              second = static_cast<uint64_t>(r) & mask;
            }
            const bool faulted = (s.CS & 0xFFFF) == 0x3000;
            const uint64_t gotFirst = s.EAX & mask;
            const uint64_t gotSecond = bits == 8 ? s.EAX >> 8 & 0xFF : s.EDX & mask;
            const bool ok = faulted == fault && (fault || (gotFirst == first && gotSecond == second &&
                                                            (reg >= 6 || (s.EFLAGS & (CF | OF)) == status)));
            if (!ok && ++mismatches <= 5)
              ADD_FAILURE() << "member " << reg << " width " << bits << std::hex << " pair " << static_cast<uint64_t>(pair)
                            << " operand " << b << ": fault " << faulted << " results " << gotFirst << " " << gotSecond
                            << " flags " << (s.EFLAGS & (CF | OF)) << ", want fault " << fault << " results " << first
                            << " " << second << " flags " << status;
          }
    }
  };
  std::vector<uint32_t> bytes, words;
  for (const uint32_t v : kEdgeValues) {
    if (v <= 0xFF) bytes.push_back(v);
    if (v <= 0xFFFF) words.push_back(v);
  }
  for (uint32_t v = 0; v < 256; v += 7) bytes.push_back(v);
  check(8, bytes);
  check(16, words);
  Reset386(&s.Head);
  check(32, kEdgeValues);
  EXPECT_EQ(mismatches, 0);
}

// Every memory form of a ModRM byte on the 8086: the offset LEA loads, the word MOV reads (from
// SS for the BP forms, from DS for the rest) and what each costs, 2 and 8 cycles and the
// address's own: 5 to 8 by the base registers, 4 more with a displacement, 6 for the direct
// address.
TEST_F(X86Ops, EveryAddressFormOnThe8086) {
  constexpr uint32_t kBaseCycles[8] = {7, 8, 8, 7, 5, 5, 5, 5};  // BX+SI BX+DI BP+SI BP+DI SI DI BP BX
  constexpr uint16_t bx = 0x1111, si = 0x0222, di = 0x0033, bp = 0xF004;
  const uint16_t bases[8] = {uint16_t(bx + si), uint16_t(bx + di), uint16_t(bp + si), uint16_t(bp + di), si, di, bp, bx};
  for (unsigned mod = 0; mod < 3; ++mod)
    for (unsigned rm = 0; rm < 8; ++rm)
      for (const uint8_t op : {0x8D, 0x8B}) {
        const bool direct = mod == 0 && rm == 6;
        const uint16_t disp = mod == 1 ? 0xFFF0 : mod == 2 ? 0x1234 : 0;
        const uint16_t offset = direct ? 0x2345 : static_cast<uint16_t>(bases[rm] + disp);
        const bool stack = !direct && (rm == 2 || rm == 3 || rm == 6);
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << unsigned(op) << " mod " << mod << " rm " << rm);
        SetUp();
        s.EBX = bx;
        s.ESI = si;
        s.EDI = di;
        s.EBP = bp;
        s.DS = 0x3000;
        s.SS = 0x5000;
        bench.Load(0x30000 + offset, {0xDD, 0xDA});
        bench.Load(0x50000 + offset, {0x55, 0x5A});
        std::vector<uint8_t> code = {op, static_cast<uint8_t>(mod << 6 | 2 << 3 | rm)};  // DX
        if (mod == 1) code.push_back(0xF0);
        if (mod == 2 || direct) code.insert(code.end(), {uint8_t(direct ? 0x45 : 0x34), uint8_t(direct ? 0x23 : 0x12)});
        Code(code);
        const uint32_t cycles = Run();
        const uint32_t address = direct ? 6 : kBaseCycles[rm] + (mod ? 4 : 0);
        EXPECT_EQ(s.EDX, op == 0x8D ? offset : stack ? 0x5A55u : 0xDADDu);
        EXPECT_EQ(cycles, (op == 0x8D ? 2 : 8) + address);
        EXPECT_EQ(s.EIP, 0x100 + code.size());
      }
}

TEST_F(X86Ops, RepWithZeroCountWritesNothing) {
  s.ES = 0x5000;
  s.EDI = 0x10;
  s.EAX = 0xAA;
  Code({0xF3, 0xAA});
  EXPECT_EQ(Run(), 2u);
  EXPECT_EQ(s.EDI, 0x10u);
  EXPECT_EQ(bench.Memory[0x50010], 0);
  EXPECT_EQ(s.EIP, 0x102u);
}

TEST_F(X86Ops, RepeCmpsbStopsAtTheFirstDifference) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.ECX = 5;
  const uint8_t a[] = {1, 2, 3, 4, 5}, b[] = {1, 2, 9, 4, 5};
  for (int i = 0; i < 5; ++i) {
    bench.Memory[0x40000 + i] = a[i];
    bench.Memory[0x50000 + i] = b[i];
  }
  Code({0xF3, 0xA6});
  for (int i = 0; i < 3; ++i) Run();
  EXPECT_EQ(s.EIP, 0x102u);
  EXPECT_EQ(s.ECX, 2u);
  EXPECT_EQ(s.ESI, 3u);
  EXPECT_FALSE(s.EFLAGS & kX86_ZF);
}

TEST_F(X86Ops, RepneScasbFindsTheByte) {
  s.ES = 0x5000;
  s.ECX = 10;
  s.EAX = 0x41;
  bench.Memory[0x50003] = 0x41;
  Code({0xF2, 0xAE});
  for (int i = 0; i < 4; ++i) Run();
  EXPECT_EQ(s.EIP, 0x102u);
  EXPECT_EQ(s.EDI, 4u);
  EXPECT_EQ(s.ECX, 6u);
  EXPECT_TRUE(s.EFLAGS & kX86_ZF);
}

// An interrupt between iterations returns to the first prefix byte, and the string goes on
// with every prefix in force.
TEST_F(X86Ops, InterruptBetweenRepIterations) {
  for (bool overridden : {false, true}) {
    SCOPED_TRACE(overridden ? "26 F3 A4" : "F3 A4");
    SetUp();
    SetVector(0x08, 0x3000, 0x0000);
    bench.Load(0x30000, {0xCF});  // IRET
    s.DS = 0x4000;
    s.ES = 0x5000;
    s.ECX = 3;
    s.EFLAGS |= kX86_IF;
    for (int i = 0; i < 3; ++i) {
      bench.Memory[0x40000 + i] = static_cast<uint8_t>(0x10 + i);
      bench.Memory[0x50000 + i] = static_cast<uint8_t>(0x20 + i);
    }
    Code(overridden ? std::vector<uint8_t>{0x26, 0xF3, 0xA4} : std::vector<uint8_t>{0xF3, 0xA4});
    Run();
    EXPECT_EQ(s.EIP, 0x100u);
    bench.Interrupts.push_back({0, 0x08});
    s.Head.CheckInterrupts = 0xFF;
    EXPECT_EQ(Run(), 61u) << "accepted between iterations";
    EXPECT_EQ(StackWord(0), 0x100);
    Run();  // IRET
    EXPECT_EQ(s.CS, 0x1000u);
    for (int i = 0; i < 3; ++i) Run();
    EXPECT_EQ(s.ECX, 0u);
    EXPECT_EQ(s.EIP, 0x100u + (overridden ? 3 : 2));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(bench.Memory[0x50000 + i], (overridden ? 0x20 : 0x10) + i) << i;
  }
}

TEST_F(X86Ops, StringStepsWrapSiAndDiOnSixteenBits) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  s.ESI = 0xABCD0000;
  s.EDI = 0x00010000;
  s.EFLAGS |= kX86_DF;
  bench.Memory[0x40000] = 0x77;
  Code({0xA4});
  EXPECT_EQ(Run(), 18u);
  EXPECT_EQ(s.ESI, 0xABCDFFFFu);
  EXPECT_EQ(s.EDI, 0x0001FFFFu);
  EXPECT_EQ(bench.Memory[0x50000], 0x77);
}

TEST_F(X86Ops, LodsStosAndScasWords) {
  s.DS = 0x4000;
  s.ES = 0x5000;
  bench.Load(0x40000, {0x34, 0x12});
  Code({0xAD, 0xAB, 0xAF});  // LODSW; STOSW; SCASW (compares AX with the word after)
  Run();
  EXPECT_EQ(s.EAX & 0xFFFF, 0x1234u);
  Run();
  EXPECT_EQ(Word(0x50000), 0x1234);
  bench.Load(0x50002, {0x34, 0x12});
  Run();
  EXPECT_TRUE(s.EFLAGS & kX86_ZF);
  EXPECT_EQ(s.ESI, 2u);
  EXPECT_EQ(s.EDI, 4u);
}

TEST_F(X86Ops, PortsMoveBytesThroughThePortSlots) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t dx;
    std::vector<uint32_t> reads;
    std::vector<CpuTestBench::PortWrite> writes;
    uint32_t ax, cost;
  };
  const Case cases[] = {
      {"IN AL,10h", {0xE4, 0x10}, 0, {0x10}, {}, 0x12345A, 12},
      {"IN AX,FFh crosses to 100h", {0xE5, 0xFF}, 0, {0xFF, 0x100}, {}, 0x125A5A, 12},
      {"IN AX,DX wraps at 16 bits", {0xED}, 0xFFFF, {0xFFFF, 0x0000}, {}, 0x125A5A, 10},
      {"OUT 80h,AL", {0xE6, 0x80}, 0, {}, {{0x80, 0x56}}, 0x123456, 12},
      {"OUT DX,AX", {0xEF}, 0x3F8, {}, {{0x3F8, 0x56}, {0x3F9, 0x34}}, 0x123456, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bench.PortValue = 0x5A;
    s.EAX = 0x123456;
    s.EDX = c.dx;
    Code(c.code);
    EXPECT_EQ(Run(), c.cost);
    EXPECT_EQ(bench.PortReads, c.reads);
    ASSERT_EQ(bench.PortWrites.size(), c.writes.size());
    for (size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_EQ(bench.PortWrites[i].Port, c.writes[i].Port);
      EXPECT_EQ(bench.PortWrites[i].Value, c.writes[i].Value);
    }
    EXPECT_EQ(s.EAX, c.ax);
  }
}

// Multi-bit counts and word widths, by the Intel definitions of each operation. Past a count
// of 1, OF is that of the last one-bit step, as the 8086 and 80286 give it.
TEST_F(X86Ops, ShiftsAndRotatesByCountsAboveOne) {
  const uint32_t defined = CF | SF | ZF | PF | OF;  // AF is undefined after shifts
  const uint32_t carry = CF | OF;
  RunCases({
      {"ROL AX,CL 4", {0xD3, 0xC0}, 0x1234, 0, 4, 0, 0, 0x2341, CF | OF, carry},
      {"ROR AX,CL 4", {0xD3, 0xC8}, 0x1234, 0, 4, 0, 0, 0x4123, OF, carry},
      {"ROR AL,CL 9 turns by one", {0xD2, 0xC8}, 0x01, 0, 9, 0, 0, 0x80, CF | OF, carry},
      {"RCL AL,CL 2 takes CF in", {0xD2, 0xD0}, 0x80, 0, 2, 0, CF, 0x03, 0, carry},
      {"RCR AX,CL 3 takes OF from the last step", {0xD3, 0xD8}, 0x0005, 0, 3, 0, 0, 0x4000, CF | OF, carry},
      {"RCL AX,CL 17 keeps AX and CF, sets OF", {0xD3, 0xD0}, 0x1234, 0, 17, 0, CF, 0x1234, CF | OF, carry},
      {"RCR AL,CL 9 keeps AL and CF, sets OF", {0xD2, 0xD8}, 0x40, 0, 9, 0, 0, 0x40, OF, carry},
      {"RCR AL,CL 8", {0xD2, 0xD8}, 0x01, 0, 8, 0, 0, 0x02, 0, carry},
      {"SHL AL,CL 8 shifts the last bit out", {0xD2, 0xE0}, 0x01, 0, 8, 0, 0, 0x00, CF | ZF | PF | OF, defined},
      {"SHL AX,CL 4", {0xD3, 0xE0}, 0x1234, 0, 4, 0, 0, 0x2340, CF | OF, defined},
      {"SHR AX,CL 15 clears OF", {0xD3, 0xE8}, 0xC000, 0, 15, 0, 0, 0x0001, CF, defined},
      {"SAR AX,CL 4 keeps the sign", {0xD3, 0xF8}, 0x8123, 0, 4, 0, 0, 0xF812, SF | PF, defined},
      {"SAR AX,CL 31 fills with the sign", {0xD3, 0xF8}, 0x8000, 0, 31, 0, 0, 0xFFFF, CF | SF | PF, defined},
      {"SAR AL,1 of 01h", {0xD0, 0xF8}, 0x01, 0, 0, 0, 0, 0x00, CF | ZF | PF, kStatus & ~AF},
      {"ROL AL,1 sets OF from bit 7 and CF", {0xD0, 0xC0}, 0x40, 0, 0, 0, 0, 0x80, OF, CF | OF},
      {"RCL AL,1 OF", {0xD0, 0xD0}, 0xC0, 0, 0, 0, 0, 0x80, CF, CF | OF},
  });
}

TEST_F(X86Ops, IncDecMulAndSignExtension) {
  const uint32_t incdec = kStatus & ~CF;
  RunCases({
      {"INC AL carry into bit 4", {0xFE, 0xC0}, 0x0F, 0, 0, 0, 0, 0x10, AF, kStatus},
      {"INC AX 7FFFh overflows", {0x40}, 0x7FFF, 0, 0, 0, 0, 0x8000, OF | SF | AF | PF, incdec},
      {"DEC AX borrow out of bit 4", {0x48}, 0x0010, 0, 0, 0, CF, 0x000F, AF | PF | CF, kStatus},
      {"DEC AX 0 wraps keeping CF clear", {0x48}, 0x0000, 0, 0, 0, 0, 0xFFFF, SF | AF | PF, kStatus},
      {"INC r/m16 (FF /0)", {0xFF, 0xC0}, 0xFFFF, 0, 0, 0, 0, 0x0000, ZF | AF | PF, incdec},
      {"MUL BL high half set", {0xF6, 0xE3}, 0x0080, 0x02, 0, 0, 0, 0x0100, CF | OF, CF | OF},
      {"MUL BL fits", {0xF6, 0xE3}, 0x0010, 0x02, 0, 0, CF | OF, 0x0020, 0, CF | OF},
      {"IMUL BL negative fits", {0xF6, 0xEB}, 0x00FF, 0x02, 0, 0, CF | OF, 0xFFFE, 0, CF | OF},
      {"IMUL BX overflows into DX", {0xF7, 0xEB}, 0x4000, 0x0004, 0, 0, 0, 0x0000, CF | OF, CF | OF, 0x0001},
      {"CBW positive", {0x98}, 0xAB7F, 0, 0, 0, 0, 0x007F, 0, 0},
      {"CWD positive clears DX", {0x99}, 0x7FFF, 0, 0, 0xFFFF, 0, 0x7FFF, 0, 0, 0x0000},
  });
}

}  // namespace

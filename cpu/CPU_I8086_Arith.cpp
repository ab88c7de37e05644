// Arithmetic and logic: the eight two-operand operations, TEST, INC/DEC of a register,
// the decimal adjustments and the sign extensions (their status-flag rule is inline in the
// shared header).

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

constexpr unsigned kTest = 8;  // TEST computes as AND and stores nothing

template <int W>
inline uint32_t Compute(unsigned op, uint32_t d, uint32_t s, uint32_t& flags) {
  return Alu<W>(op == kTest ? 4 : op, d, s, flags);
}

// 00-3B (and 84, 85) with a memory operand, reached through M.
template <int W, unsigned Op, bool ToReg, class M>
X86_HOT void AluMemoryForm(uint32_t& flags, uint8_t op, uint8_t modrm, uint32_t ea, const M& m) {
  const tOperand reg = RegFieldOperand<W>(modrm);
  const uint32_t memory = m.Read(), value = Get<W>(reg);
  const uint32_t r = ToReg ? Compute<W>(Op, value, memory, flags) : Compute<W>(Op, memory, value, flags);
  if (Op != 7 && Op != kTest) {
    if (ToReg) Set<W>(reg, r);
    else m.Write(r);
  }
  St().Head.LastCycles = St().OpcodeTiming[op][ToReg ? 2 : 1] + ea;
}
template <int W, unsigned Op, bool ToReg>
[[gnu::noinline]] void AluThroughSlots(uint32_t& flags, uint8_t op, uint8_t modrm, uint32_t ea) {
  AluMemoryForm<W, Op, ToReg>(flags, op, modrm, ea, tSlotOperand<W>{});
}

// The opcode each handler is built for (a dword form shares the word form's), so that it
// charges by the opcode it knows and keeps no register for it.
template <int W, unsigned Op, bool ToReg>
constexpr uint8_t kModRMOpcode = (Op == kTest ? 0x84 : Op * 8 + (ToReg ? 2 : 0)) + (W != 1);
template <int W, unsigned Op>
constexpr uint8_t kAccumulatorOpcode = (Op == kTest ? 0xA8 : Op * 8 + 4) + (W != 1);

// 00-3B (and 84, 85): r/m with reg; ToReg (the direction bit) picks the destination. The
// register and memory forms run apart, each with its own operands.
template <int W, unsigned Op, bool ToReg, class F = tInWindow>
[[gnu::noinline]] void AluModRM(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = kModRMOpcode<W, Op, ToReg>;
  if (!F::Holds(3)) [[unlikely]] return AluModRM<W, Op, ToReg, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  if (modrm >= 0xC0) {
    const tOperand reg = RegFieldOperand<W>(modrm), rm = RegOperand<W>(modrm);
    const tOperand& dst = ToReg ? reg : rm;
    const uint32_t s = Get<W>(ToReg ? rm : reg);
    const uint32_t r = Compute<W>(Op, Get<W>(dst), s, flags);
    if (Op != 7 && Op != kTest) Set<W>(dst, r);
    St().Head.LastCycles = St().OpcodeTiming[op][0];
    return;
  }
  const uint32_t ea = DecodeMemory<F>(modrm);
  if (uint8_t* p = OperandRam<W>()) return AluMemoryForm<W, Op, ToReg>(flags, op, modrm, ea, tRamOperand<W>{p});
  return AluThroughSlots<W, Op, ToReg>(flags, op, modrm, ea);
}

// 04, 05 ... 3C, 3D and A8, A9: the accumulator with an immediate.
template <int W, unsigned Op, class F = tInWindow>
[[gnu::noinline]] void AluAccImm(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = kAccumulatorOpcode<W, Op>;
  if (!F::Holds(W)) [[unlikely]] return AluAccImm<W, Op, tChecked>(flags, op);
  const uint32_t imm = FetchImm<W, F>();
  const tOperand acc = RegOperand<W>(0);
  const uint32_t r = Compute<W>(Op, Get<W>(acc), imm, flags);
  if (Op != 7 && Op != kTest) Set<W>(acc, r);
  St().Head.LastCycles = St().BaseCycles[op];
}

// 40-4F: the register field is written directly, so INC SP leaves the inhibit alone.
template <int W>
void IncDecReg(uint32_t& flags, uint8_t op) {
  uint32_t& reg = GeneralReg(op & 7);
  const uint32_t r = IncDec<W>((op & 8) != 0, reg, flags);
  reg = (reg & ~kMask<W>) | r;
  St().Head.LastCycles = St().BaseCycles[op];
}

// Low byte of AX as the flags of AL.
inline void SetAL(uint32_t v) { St().EAX = (St().EAX & ~0xFFu) | (v & 0xFF); }
inline uint8_t AL() { return static_cast<uint8_t>(St().EAX); }
inline uint8_t AH() { return static_cast<uint8_t>(St().EAX >> 8); }
inline void SetAX(uint32_t v) { St().EAX = (St().EAX & ~0xFFFFu) | (v & 0xFFFF); }

void Daa(uint32_t& flags, uint8_t op) {
  const uint8_t al0 = AL();
  const bool cf0 = flags & kX86_CF;
  uint32_t al = al0, af = 0, cf = 0;
  if ((al & 0x0F) > 9 || (flags & kX86_AF)) {
    cf = cf0 || al + 6 > 0xFF;
    al = (al + 6) & 0xFF;
    af = kX86_AF;
  }
  if (al0 > 0x99 || cf0) {
    al = (al + 0x60) & 0xFF;
    cf = 1;
  } else {
    cf = 0;
  }
  SetAL(al);
  SetStatus(flags, SZP<1>(al) | af | (cf ? kX86_CF : 0) | (flags & kX86_OF));
  St().Head.LastCycles = St().BaseCycles[op];
}

void Das(uint32_t& flags, uint8_t op) {
  const uint8_t al0 = AL();
  const bool cf0 = flags & kX86_CF;
  uint32_t al = al0, af = 0, cf = 0;
  if ((al & 0x0F) > 9 || (flags & kX86_AF)) {
    cf = cf0 || al < 6;
    al = (al - 6) & 0xFF;
    af = kX86_AF;
  }
  if (al0 > 0x99 || cf0) {
    al = (al - 0x60) & 0xFF;
    cf = 1;
  }
  SetAL(al);
  SetStatus(flags, SZP<1>(al) | af | (cf ? kX86_CF : 0) | (flags & kX86_OF));
  St().Head.LastCycles = St().BaseCycles[op];
}

// AAA (37) and AAS (3F).
void AsciiAdjust(uint32_t& flags, uint8_t op) {
  uint32_t ax = static_cast<uint16_t>(St().EAX);
  uint32_t adjusted = 0;
  if ((ax & 0x0F) > 9 || (flags & kX86_AF)) {
    ax = op == 0x37 ? ax + 0x106 : (ax - 6 - 0x100) & 0xFFFF;
    adjusted = kX86_AF | kX86_CF;
  }
  ax = (ax & 0xFF00) | (ax & 0x0F);
  SetAX(ax);
  flags = (flags & ~(kX86_AF | kX86_CF)) | adjusted;
  St().Head.LastCycles = St().BaseCycles[op];
}

inline void SetSZPOfAL(uint32_t& flags) {
  flags = (flags & ~(kX86_SF | kX86_ZF | kX86_PF)) | SZP<1>(AL());
}

void Aam(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint8_t divisor = FetchByte();
  if (divisor == 0) {
    InterruptEntry(0, flags, s.Head.LastCycles, nullptr, false);
    s.Head.LastCycles += s.BaseCycles[op];
    return;
  }
  SetAX((AL() / divisor) << 8 | (AL() % divisor));
  SetSZPOfAL(flags);
  s.Head.LastCycles = s.BaseCycles[op];
}

// The multiplier is always 10, whatever the second byte holds.
void Aad(uint32_t& flags, uint8_t op) {
  FetchByte();
  SetAX((AH() * 10 + AL()) & 0xFF);
  SetSZPOfAL(flags);
  St().Head.LastCycles = St().BaseCycles[op];
}

void Cbw(uint32_t&, uint8_t op) {
  SetAX(static_cast<uint16_t>(static_cast<int8_t>(AL())));
  St().Head.LastCycles = St().BaseCycles[op];
}

template <int W>
void Cwd(uint32_t&, uint8_t op) {
  S& s = St();
  const bool negative = s.EAX & kSign<W>;
  s.EDX = (s.EDX & ~kMask<W>) | (negative ? kMask<W> : 0);
  s.Head.LastCycles = s.BaseCycles[op];
}

template <unsigned Op, class F>
void InstallOperation(tHandler* t) {
  const unsigned base = Op * 8;
  t[base + 0] = AluModRM<1, Op, false, F>;
  t[base + 1] = AluModRM<2, Op, false, F>;
  t[0x100 + base + 1] = AluModRM<4, Op, false, F>;
  t[base + 2] = AluModRM<1, Op, true, F>;
  t[base + 3] = AluModRM<2, Op, true, F>;
  t[0x100 + base + 3] = AluModRM<4, Op, true, F>;
  t[base + 4] = AluAccImm<1, Op, F>;
  t[base + 5] = AluAccImm<2, Op, F>;
  t[0x100 + base + 5] = AluAccImm<4, Op, F>;
}

}  // namespace

template <class F>
void InstallArith(tHandler* t) {
  InstallOperation<0, F>(t);
  InstallOperation<1, F>(t);
  InstallOperation<2, F>(t);
  InstallOperation<3, F>(t);
  InstallOperation<4, F>(t);
  InstallOperation<5, F>(t);
  InstallOperation<6, F>(t);
  InstallOperation<7, F>(t);
  t[0x84] = AluModRM<1, kTest, false, F>;
  t[0x85] = AluModRM<2, kTest, false, F>;
  t[0x185] = AluModRM<4, kTest, false, F>;
  t[0xA8] = AluAccImm<1, kTest, F>;
  t[0xA9] = AluAccImm<2, kTest, F>;
  t[0x1A9] = AluAccImm<4, kTest, F>;
  for (unsigned op = 0x40; op <= 0x4F; ++op) {
    t[op] = IncDecReg<2>;
    t[0x100 + op] = IncDecReg<4>;
  }
  t[0x27] = Daa;
  t[0x2F] = Das;
  t[0x37] = AsciiAdjust;
  t[0x3F] = AsciiAdjust;
  t[0xD4] = Aam;
  t[0xD5] = Aad;
  t[0x98] = Cbw;
  t[0x99] = Cwd<2>;
  t[0x199] = Cwd<4>;
}
template void InstallArith<tInWindow>(tHandler* t);
template void InstallArith<tChecked>(tHandler* t);

}  // namespace x86

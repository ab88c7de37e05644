// Control transfer: conditional jumps, LOOP and JCXZ, near and far CALL/JMP, RET/RETF,
// INT3, INT n, INTO, IRET and HLT.

#include <utility>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

inline void Charge(uint8_t op) { St().Head.LastCycles = St().BaseCycles[op]; }
inline void ChargeBranch(uint8_t op, bool taken) {
  St().Head.LastCycles = taken ? St().BaseCycles[op] : St().AltCycles[op];
}

inline void JumpRelative(uint32_t rel) { SetIP(IP() + rel); }

// Condition CC of Jcc on the flags, worked out for its opcode alone.
template <unsigned CC>
constexpr bool Holds(uint32_t f) {
  const bool less = ((f >> 7) ^ (f >> 11)) & 1;  // SF != OF
  bool r;
  switch (CC >> 1) {
    case 0: r = f & kX86_OF; break;
    case 1: r = f & kX86_CF; break;
    case 2: r = f & kX86_ZF; break;
    case 3: r = f & (kX86_CF | kX86_ZF); break;
    case 4: r = f & kX86_SF; break;
    case 5: r = f & kX86_PF; break;
    case 6: r = less; break;
    default: r = (f & kX86_ZF) || less; break;
  }
  return r != bool(CC & 1);
}
// The same truth table as the conditions of the other forms, for every flag key.
template <unsigned... CC>
constexpr bool HoldsAsTable(std::integer_sequence<unsigned, CC...>) {
  for (unsigned k = 0; k < 32; ++k) {
    const uint32_t f = (k & 1 ? kX86_CF : 0) | (k & 2 ? kX86_PF : 0) | (k & 4 ? kX86_ZF : 0) | (k & 8 ? kX86_SF : 0) |
                       (k & 16 ? kX86_OF : 0);
    if (((Holds<CC>(f) != bool(kConditionTable[CC] >> k & 1)) || ...)) return false;
  }
  return true;
}
static_assert(HoldsAsTable(std::make_integer_sequence<unsigned, 16>{}));

// Each handler built for one opcode charges by the opcode it knows.
template <unsigned CC, class F = tInWindow>
void ConditionalJump(uint32_t& flags, uint8_t) {
  if (!F::Holds(1)) [[unlikely]] return ConditionalJump<CC, tChecked>(flags, 0x70 + CC);
  const int8_t rel = static_cast<int8_t>(F::template Fetch<1>());
  const bool taken = Holds<CC>(flags);
  if (taken) JumpRelative(static_cast<uint32_t>(rel));
  ChargeBranch(0x70 + CC, taken);
}
template <class F, unsigned... CC>
void InstallConditionalJumps(tHandler* t, std::integer_sequence<unsigned, CC...>) {
  ((t[0x70 + CC] = ConditionalJump<CC, F>), ...);
}

// E0 LOOPNE, E1 LOOPE, E2 LOOP, E3 JCXZ (JECXZ with the operand-size flag).
template <int W, class F = tInWindow>
void Loop(uint32_t& flags, uint8_t op) {
  if (!F::Holds(1)) [[unlikely]] return Loop<W, tChecked>(flags, op);
  const int8_t rel = static_cast<int8_t>(F::template Fetch<1>());
  bool taken;
  if (op == 0xE3) {
    taken = W == 4 ? St().ECX == 0 : CX() == 0;
  } else {
    SetCX(CX() - 1);
    taken = CX() != 0;
    if (op == 0xE0) taken = taken && !(flags & kX86_ZF);
    if (op == 0xE1) taken = taken && (flags & kX86_ZF);
  }
  if (taken) JumpRelative(static_cast<uint32_t>(rel));
  ChargeBranch(op, taken);
}

template <int W>
[[gnu::noinline]] void CallNearAny() {
  S& s = St();
  if (W == 4) {
    const uint32_t rel = FetchDword();
    PushDword(s.EIP);
    s.EIP += rel;
  } else {
    const uint16_t rel = FetchWord();
    PushWord(IP());
    JumpRelative(rel);
  }
  Charge(0xE8);
}
// The word form with its displacement in the code window and the return address going to
// plain RAM calls nothing, so that it keeps no registers.
template <int W, class F = tInWindow>
void CallNear(uint32_t&, uint8_t) {
  S& s = St();
  const uint16_t sp = static_cast<uint16_t>(SP() - 2);
  uint8_t* p = W == 2 ? DirectRam(s.Head, Seg(s.SS), sp, 2) : nullptr;
  if (!p || !F::WindowHolds(2)) [[unlikely]] return CallNearAny<W>();
  const uint16_t ip = IP(), next = static_cast<uint16_t>(ip + 2);
  StoreRam<2>(p, next);
  SetSPWord(sp);
  SetIP(next + LoadRam<2>(s.Head.CodeWindow + ip));
  Charge(0xE8);
}

template <int W>
void JumpNear(uint32_t&, uint8_t) {
  if (W == 4) St().EIP += FetchDword();
  else JumpRelative(FetchWord());
  Charge(0xE9);
}

template <class F = tInWindow>
void JumpShort(uint32_t&, uint8_t) {
  if (!F::Holds(1)) [[unlikely]] return JumpShort<tChecked>(St().EFLAGS, 0xEB);
  JumpRelative(static_cast<uint32_t>(static_cast<int8_t>(F::template Fetch<1>())));
  Charge(0xEB);
}

// 9A CALL far, EA JMP far. The 32-bit forms take an offset dword and a segment word, and
// the call pushes CS and EIP as dwords, which the 32-bit RETF pops.
template <int W>
void FarTransfer(uint32_t&, uint8_t op) {
  S& s = St();
  const uint32_t offset = FetchImm<W>();
  const uint16_t segment = FetchWord();
  if (op == 0x9A) {
    if (W == 4) {
      PushDword(Seg(s.CS));
      PushDword(s.EIP);
    } else {
      PushWord(Seg(s.CS));
      PushWord(IP());
    }
  }
  if (W == 4) {
    LoadCodeSegment(segment);
    s.EIP = offset;
  } else {
    LoadCodeSegment((s.CS & 0xFFFF0000u) | segment);
    SetIP(offset);
  }
  Charge(op);
}

// C2, C3 RET; CA, CB RETF, each built for its opcode. The 32-bit forms pop what the 32-bit
// calls push.
template <int W, uint8_t Op>
[[gnu::noinline]] void ReturnAny() {
  S& s = St();
  const uint16_t release = (Op & 1) ? 0 : FetchWord();
  if (W == 4) {
    s.EIP = PopDword();
    if (Op & 8) LoadCodeSegment(static_cast<uint16_t>(PopDword()));
  } else {
    SetIP(PopWord());
    if (Op & 8) LoadCodeSegment((s.CS & 0xFFFF0000u) | PopWord());
  }
  SetSPWord(SP() + release);
  Charge(Op);
}
// The near return of a word from plain RAM calls nothing, so that it keeps no registers.
template <int W, uint8_t Op>
void Return(uint32_t&, uint8_t) {
  const uint16_t sp = SP();
  const uint8_t* p = W == 2 && Op == 0xC3 ? DirectRam(St().Head, Seg(St().SS), sp, 2) : nullptr;
  if (!p) return ReturnAny<W, Op>();
  SetSPWord(sp + 2);
  SetIP(LoadRam<2>(p));
  Charge(Op);
}

template <uint8_t... Op>
void InstallReturns(tHandler* t, std::integer_sequence<uint8_t, Op...>) {
  ((t[Op] = Return<2, Op>, t[0x100 + Op] = Return<4, Op>), ...);
}

// CC INT3, CD INT n, CE INTO. A repeat answer of the machine's service puts IP back on the
// instruction and enables interrupts, so the service runs again after any pending one.
void SoftwareInterrupt(uint32_t& flags, uint8_t op) {
  S& s = St();
  uint8_t vector = 3;
  uint16_t length = 1;
  if (op == 0xCD) {
    vector = FetchByte();
    length = 2;
  } else if (op == 0xCE) {
    if (!(flags & kX86_OF)) {
      s.Head.LastCycles = s.AltCycles[op];
      return;
    }
    vector = 4;
  }
  uint8_t repeat = 0;
  InterruptEntry(vector, flags, s.Head.LastCycles, &repeat, false);
  if (repeat) {
    SetIP(IP() - length);
    flags |= kX86_IF;
  }
  s.Head.LastCycles += s.BaseCycles[op];
}

template <int W>
void InterruptReturn(uint32_t& flags, uint8_t op) {
  S& s = St();
  if (W == 4) {
    s.EIP = PopDword();
    LoadCodeSegment(PopDword());
  } else {
    SetIP(PopWord());
    LoadCodeSegment((s.CS & 0xFFFF0000u) | PopWord());
  }
  const uint64_t before = s.Head.Cycles;
  if (W == 4) PopFlags32(flags);
  else PopFlags(flags);
  s.Head.LastCycles = static_cast<uint32_t>(s.Head.Cycles - before) + s.BaseCycles[op];
  s.Head.Cycles = before;
}

// HLT keeps IP on itself; acceptance steps over it.
void Halt(uint32_t&, uint8_t op) {
  SetIP(IP() - 1);
  Charge(op);
}

}  // namespace

template <class F>
void InstallControl(tHandler* t) {
  InstallConditionalJumps<F>(t, std::make_integer_sequence<unsigned, 16>{});
  for (unsigned op = 0xE0; op <= 0xE3; ++op) t[op] = Loop<2, F>;
  t[0x1E3] = Loop<4, F>;
  t[0xE8] = CallNear<2, F>;
  t[0x1E8] = CallNear<4, F>;
  t[0xE9] = JumpNear<2>;
  t[0x1E9] = JumpNear<4>;
  t[0xEB] = JumpShort<F>;
  t[0x9A] = t[0xEA] = FarTransfer<2>;
  t[0x19A] = t[0x1EA] = FarTransfer<4>;
  InstallReturns(t, std::integer_sequence<uint8_t, 0xC2, 0xC3, 0xCA, 0xCB>{});
  for (unsigned op : {0xCCu, 0xCDu, 0xCEu}) t[op] = SoftwareInterrupt;
  t[0xCF] = InterruptReturn<2>;
  t[0x1CF] = InterruptReturn<4>;
  t[0xF4] = Halt;
}
template void InstallControl<tInWindow>(tHandler* t);
template void InstallControl<tChecked>(tHandler* t);

}  // namespace x86

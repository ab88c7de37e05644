// Data movement and the stack: MOV in all its forms, LEA, LES/LDS, XCHG, XLAT, PUSH, POP.

#include <utility>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

inline void Charge(uint8_t op) { St().Head.LastCycles = St().BaseCycles[op]; }

// 88-8B with a memory operand, reached through M.
template <int W, bool ToReg, class M>
X86_HOT void MovMemoryForm(uint8_t op, uint8_t modrm, uint32_t ea, const M& m) {
  const tOperand reg = RegFieldOperand<W>(modrm);
  if (ToReg) Set<W>(reg, m.Read());
  else m.Write(Get<W>(reg));
  St().Head.LastCycles = St().OpcodeTiming[op][ToReg ? 2 : 1] + ea;
}
template <int W, bool ToReg>
[[gnu::noinline]] void MovThroughSlots(uint8_t op, uint8_t modrm, uint32_t ea) {
  MovMemoryForm<W, ToReg>(op, modrm, ea, tSlotOperand<W>{});
}

// 88-8B; ToReg is the direction bit. The handlers built for one opcode charge by the opcode
// they know, so that they keep no register for it.
template <int W, bool ToReg, class F = tInWindow>
[[gnu::noinline]] void MovModRM(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = 0x88 | (W != 1) | (ToReg ? 2 : 0);
  if (!F::Holds(3)) [[unlikely]] return MovModRM<W, ToReg, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  if (modrm >= 0xC0) {
    const tOperand reg = RegFieldOperand<W>(modrm), rm = RegOperand<W>(modrm);
    if (ToReg) Set<W>(reg, Get<W>(rm));
    else Set<W>(rm, Get<W>(reg));
    St().Head.LastCycles = St().OpcodeTiming[op][0];
    return;
  }
  const uint32_t ea = DecodeMemory<F>(modrm);
  if (uint8_t* p = OperandRam<W>()) return MovMemoryForm<W, ToReg>(op, modrm, ea, tRamOperand<W>{p});
  return MovThroughSlots<W, ToReg>(op, modrm, ea);
}

// 8C: a segment register into a word (the low word of a dword, zero above); 8E: a word
// into a segment register, SS blocking the next acceptance. The dword forms.
template <int W, class F = tInWindow>
[[gnu::noinline]] void MovSegment(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return MovSegment<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const tOperand seg = SegOperand(RegField(modrm));
  if (seg.Reg && op == 0x8C) Set<W>(rm, Get<2>(seg));
  else if (seg.Reg) Set<2>(seg, Get<W>(rm));
  if (op == 0x8E && seg.Reg == &St().CS) AlignStepWindow(St().Head);
  St().Head.LastCycles = FormCycles(op, rm, ea, false);
}

// The word forms of 8C and 8E, each built for its opcode: a load is a store of the low word
// of the cell (real mode); an operand outside plain RAM goes through the slots.
template <uint8_t Op>
[[gnu::noinline]] void MovSegmentThroughSlots(uint32_t* cell, bool inhibits, uint32_t cycles) {
  const tSlotOperand<2> m;
  if (Op == 0x8C) m.Write(Seg(*cell));
  else *cell = (*cell & 0xFFFF0000u) | m.Read();
  if (Op == 0x8E && cell == &St().CS) AlignStepWindow(St().Head);
  if (inhibits) St().InhibitInterrupts = 1;
  St().Head.LastCycles = cycles;
}
template <uint8_t Op, class F = tInWindow>
[[gnu::noinline]] void MovSegmentWord(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return MovSegmentWord<Op, tChecked>(flags, op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  // The address is decoded first (its displacement consumed even where no register is
  // named), so that the cell is worked out after it and is not kept across it.
  const bool memory = modrm < 0xC0;
  const uint32_t cycles = memory ? s.OpcodeTiming[Op][1] + DecodeMemory<F>(modrm) : s.OpcodeTiming[Op][0];
  const unsigned code = RegField(modrm);
  s.Head.LastCycles = cycles;
  if (code > 5) return;
  uint32_t* cell = &s.SegmentRegs[kSegmentIndex[code]];
  // SS blocks the next acceptance, and so does SP as 8C's destination.
  const bool inhibits = Op == 0x8E ? code == 2 : modrm == 0xC4 + 8 * code;
  if (!memory) {
    uint32_t& reg = GeneralReg(modrm);
    if (Op == 0x8C) reg = (reg & 0xFFFF0000u) | Seg(*cell);
    else *cell = (*cell & 0xFFFF0000u) | (reg & 0xFFFF);
  } else if (uint8_t* p = OperandRam<2>()) {
    if (Op == 0x8C) StoreRam<2>(p, Seg(*cell));
    else *cell = (*cell & 0xFFFF0000u) | LoadRam<2>(p);
  } else {
    return MovSegmentThroughSlots<Op>(cell, inhibits, cycles);
  }
  if (inhibits) s.InhibitInterrupts = 1;
  if (Op == 0x8E && code == 1) [[unlikely]] AlignStepWindow(s.Head);  // MOV CS
}

// 8D: a register operand computes no offset and leaves the last one in the register. The
// segment of the address is never looked at, so it is not worked out.
template <int W, class F = tInWindow>
[[gnu::noinline]] void Lea(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = 0x8D;
  if (!F::Holds(3)) [[unlikely]] return Lea<W, tChecked>(flags, op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  const uint32_t cycles = modrm >= 0xC0 ? s.OpcodeTiming[op][0] : s.OpcodeTiming[op][1] + DecodeMemory<F, true>(modrm);
  Set<W>(RegFieldOperand<W>(modrm), s.OperandOffset);
  s.Head.LastCycles = cycles;
}

// C4 LES, C5 LDS: the offset into the register, then the segment from the next word; the
// offset advances as a 32-bit number, so a pointer at FFFEh has its segment at 10000h.
template <int W>
[[gnu::noinline]] void LoadFarPointerAny(uint8_t op, uint8_t modrm, uint32_t ea, tOperand rm) {
  S& s = St();
  Set<W>(RegFieldOperand<W>(modrm), Get<W>(rm));
  s.OperandOffset += W;
  uint32_t& cell = op == 0xC4 ? s.ES : s.DS;
  const uint32_t segment = Get<W>(rm);
  cell = W == 4 ? segment : (cell & 0xFFFF0000u) | (segment & 0xFFFF);
  s.Head.LastCycles = FormCycles(op, rm, ea, false);
}
// Both words of a pointer in plain RAM are read at once.
template <int W, uint8_t Op, class F = tInWindow>
[[gnu::noinline]] void LoadFarPointer(uint32_t& flags, uint8_t) {
  if (!F::Holds(3)) [[unlikely]] return LoadFarPointer<W, Op, tChecked>(flags, Op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const uint8_t* p = rm.IsMemory ? OperandRam<2 * W>() : nullptr;
  if (!p) [[unlikely]] return LoadFarPointerAny<W>(Op, modrm, ea, rm);
  Set<W>(RegFieldOperand<W>(modrm), LoadRam<W>(p));
  s.OperandOffset += W;
  uint32_t& cell = Op == 0xC4 ? s.ES : s.DS;
  const uint32_t segment = LoadRam<W>(p + W);
  cell = W == 4 ? segment : (cell & 0xFFFF0000u) | (segment & 0xFFFF);
  s.Head.LastCycles = s.OpcodeTiming[Op][1] + ea;
}

// A0-A3: the accumulator and a direct offset in the data segment, reached through M.
template <int W, class M>
X86_HOT void MovDirectForm(uint8_t op, const M& m) {
  const tOperand acc = RegOperand<W>(0);
  if (op & 2) m.Write(Get<W>(acc));
  else Set<W>(acc, m.Read());
  Charge(op);
}
template <int W>
[[gnu::noinline]] void MovDirectThroughSlots(uint8_t op, uint32_t segment, uint32_t offset) {
  MovDirectForm<W>(op, tSlotOperand<W>{segment, offset});
}
// The offset is no operand of a decoding: LEA of a register still finds the last one.
template <int W, uint8_t Op, class F = tInWindow>
[[gnu::noinline]] void MovDirect(uint32_t& flags, uint8_t) {
  if (!F::Holds(2)) [[unlikely]] return MovDirect<W, Op, tChecked>(flags, Op);
  const uint32_t segment = Seg(*St().DataSegRef), offset = F::template Fetch<2>();
  if (uint8_t* p = DirectRam(St().Head, segment, offset, W)) return MovDirectForm<W>(Op, tRamOperand<W>{p});
  return MovDirectThroughSlots<W>(Op, segment, offset);
}

// B0-BF, each built for its register.
template <int W, unsigned Code, class F = tInWindow>
[[gnu::noinline]] void MovImmediate(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = (W == 1 ? 0xB0 : 0xB8) + Code;
  if (!F::Holds(W)) [[unlikely]] return MovImmediate<W, Code, tChecked>(flags, op);
  Set<W>(RegOperand<W>(Code), FetchImm<W, F>());
  Charge(op);
}

// C6, C7: the reg field is not looked at.
template <int W, class F = tInWindow>
[[gnu::noinline]] void MovRMImmediate(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = W == 1 ? 0xC6 : 0xC7;
  if (!F::Holds(3 + W)) [[unlikely]] return MovRMImmediate<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  Set<W>(rm, FetchImm<W, F>());
  St().Head.LastCycles = ea + St().OpcodeTiming[op][rm.IsMemory];
}

// 86, 87.
template <int W, class F = tInWindow>
[[gnu::noinline]] void XchgModRM(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = W == 1 ? 0x86 : 0x87;
  if (!F::Holds(3)) [[unlikely]] return XchgModRM<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const tOperand reg = RegFieldOperand<W>(modrm);
  const uint32_t a = Get<W>(rm), b = Get<W>(reg);
  Set<W>(rm, b);
  Set<W>(reg, a);
  St().Head.LastCycles = FormCycles(op, rm, ea, true);
}

// 90-97; 90 is NOP.
template <int W>
void XchgAccumulator(uint32_t&, uint8_t op) {
  if (op != 0x90) {
    const tOperand acc = RegOperand<W>(0), reg = RegOperand<W>(op & 7);
    const uint32_t a = Get<W>(acc);
    Set<W>(acc, Get<W>(reg));
    Set<W>(reg, a);
  }
  Charge(op);
}

void Xlat(uint32_t&, uint8_t op) {
  S& s = St();
  const uint16_t offset = static_cast<uint16_t>(s.EBX + (s.EAX & 0xFF));
  s.EAX = (s.EAX & ~0xFFu) | ReadSeg<1>(Seg(*s.DataSegRef), offset);
  Charge(op);
}

// 50-57, each built for its register (and charged by the opcode it knows): the register is
// read before SP moves, so PUSH SP stores the old SP.
template <int W, unsigned Code>
void PushRegister(uint32_t&, uint8_t) {
  Push<W>(GeneralReg(Code));
  Charge(0x50 + Code);
}

// 58-5F: the store comes after the pop's own advance, so POP SP leaves the popped value.
template <int W, unsigned Code>
void PopRegister(uint32_t&, uint8_t) {
  const uint32_t v = Pop<W>();
  Set<W>(RegOperand<W>(Code), v);
  Charge(0x58 + Code);
}

// 06 0E 16 1E push ES CS SS DS; 07 17 1F pop ES SS DS; each built for its register.
template <unsigned Code>
void PushSegment(uint32_t&, uint8_t) {
  PushWord(Seg(St().SegmentRegs[kSegmentIndex[Code]]));
  Charge(0x06 + 8 * Code);
}
template <unsigned Code>
void PopSegment(uint32_t&, uint8_t) {
  Set<2>(SegOperand(Code), PopWord());
  Charge(0x07 + 8 * Code);
}

// 8F: the operand address is fixed before SP moves.
template <int W>
[[gnu::noinline]] void StoreThroughSlots(uint32_t v, uint32_t cycles) {
  tSlotOperand<W>{}.Write(v);
  St().Head.LastCycles = cycles;
}
template <int W, class F = tInWindow>
[[gnu::noinline]] void PopRM(uint32_t& flags, uint8_t) {
  constexpr uint8_t op = 0x8F;
  if (!F::Holds(3)) [[unlikely]] return PopRM<W, tChecked>(flags, op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  if (modrm >= 0xC0) [[unlikely]] {
    Set<W>(RegOperand<W>(modrm), Pop<W>());
    s.Head.LastCycles = s.OpcodeTiming[op][0];
    return;
  }
  const uint32_t cycles = s.OpcodeTiming[op][1] + DecodeMemory<F>(modrm);
  const uint32_t v = Pop<W>();
  uint8_t* p = OperandRam<W>();
  if (!p) return StoreThroughSlots<W>(v, cycles);
  StoreRam<W>(p, v);
  s.Head.LastCycles = cycles;
}

template <class F, unsigned... Code>
void InstallImmediates(tHandler* t, std::integer_sequence<unsigned, Code...>) {
  ((t[0xB0 + Code] = MovImmediate<1, Code, F>), ...);
  ((t[0xB8 + Code] = MovImmediate<2, Code, F>, t[0x1B8 + Code] = MovImmediate<4, Code, F>), ...);
}
template <unsigned... Code>
void InstallRegisterStack(tHandler* t, std::integer_sequence<unsigned, Code...>) {
  ((t[0x50 + Code] = PushRegister<2, Code>, t[0x150 + Code] = PushRegister<4, Code>), ...);
  ((t[0x58 + Code] = PopRegister<2, Code>, t[0x158 + Code] = PopRegister<4, Code>), ...);
}
template <unsigned... Code>
void InstallSegmentStack(tHandler* t, std::integer_sequence<unsigned, Code...>) {
  ((t[0x06 + 8 * Code] = t[0x106 + 8 * Code] = PushSegment<Code>), ...);
  ((Code != 1 ? void(t[0x07 + 8 * Code] = t[0x107 + 8 * Code] = PopSegment<Code>) : void()), ...);
}

}  // namespace

template <class F>
void InstallMove(tHandler* t) {
  t[0x88] = MovModRM<1, false, F>;
  t[0x8A] = MovModRM<1, true, F>;
  t[0x89] = MovModRM<2, false, F>;
  t[0x8B] = MovModRM<2, true, F>;
  t[0x189] = MovModRM<4, false, F>;
  t[0x18B] = MovModRM<4, true, F>;
  t[0x8C] = MovSegmentWord<0x8C, F>;
  t[0x8E] = MovSegmentWord<0x8E, F>;
  t[0x18C] = t[0x18E] = MovSegment<4, F>;
  t[0x8D] = Lea<2, F>;
  t[0x18D] = Lea<4, F>;
  t[0xC4] = LoadFarPointer<2, 0xC4, F>;
  t[0xC5] = LoadFarPointer<2, 0xC5, F>;
  t[0x1C4] = LoadFarPointer<4, 0xC4, F>;
  t[0x1C5] = LoadFarPointer<4, 0xC5, F>;
  t[0xA0] = MovDirect<1, 0xA0, F>;
  t[0xA2] = MovDirect<1, 0xA2, F>;
  t[0xA1] = MovDirect<2, 0xA1, F>;
  t[0xA3] = MovDirect<2, 0xA3, F>;
  t[0x1A1] = MovDirect<4, 0xA1, F>;
  t[0x1A3] = MovDirect<4, 0xA3, F>;
  InstallImmediates<F>(t, std::make_integer_sequence<unsigned, 8>{});
  t[0xC6] = MovRMImmediate<1, F>;
  t[0xC7] = MovRMImmediate<2, F>;
  t[0x1C7] = MovRMImmediate<4, F>;
  t[0x86] = XchgModRM<1, F>;
  t[0x87] = XchgModRM<2, F>;
  t[0x187] = XchgModRM<4, F>;
  t[0x90] = XchgAccumulator<2>;
  for (unsigned op = 0x91; op <= 0x97; ++op) {
    t[op] = XchgAccumulator<2>;
    t[0x100 + op] = XchgAccumulator<4>;
  }
  t[0xD7] = Xlat;
  InstallRegisterStack(t, std::make_integer_sequence<unsigned, 8>{});
  InstallSegmentStack(t, std::make_integer_sequence<unsigned, 4>{});
  t[0x8F] = PopRM<2, F>;
  t[0x18F] = PopRM<4, F>;
}
template void InstallMove<tInWindow>(tHandler* t);
template void InstallMove<tChecked>(tHandler* t);

}  // namespace x86

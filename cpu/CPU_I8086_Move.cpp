// Data movement and the stack: MOV in all its forms, LEA, LES/LDS, XCHG, XLAT, PUSH, POP.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

inline void Charge(uint8_t op) { St().Head.LastCycles = St().BaseCycles[op]; }

// 88-8B with a memory operand, reached through M.
template <int W, bool ToReg, class M>
X86_HOT void MovMemoryForm(uint8_t op, uint8_t modrm, uint32_t ea, const M& m) {
  const tOperand reg = RegOperand<W>(RegField(modrm));
  if (ToReg) Set<W>(reg, m.Read());
  else m.Write(Get<W>(reg));
  St().Head.LastCycles = St().OpcodeTiming[op][ToReg ? 2 : 1] + ea;
}
template <int W, bool ToReg>
[[gnu::noinline]] void MovThroughSlots(uint8_t op, uint8_t modrm, uint32_t ea) {
  MovMemoryForm<W, ToReg>(op, modrm, ea, tSlotOperand<W>{});
}

// 88-8B; ToReg is the direction bit.
template <int W, bool ToReg, class F = tInWindow>
[[gnu::noinline]] void MovModRM(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return MovModRM<W, ToReg, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  if (modrm >= 0xC0) {
    const tOperand reg = RegOperand<W>(RegField(modrm)), rm = RegOperand<W>(modrm);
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
// into a segment register, SS blocking the next acceptance.
template <int W, class F = tInWindow>
[[gnu::noinline]] void MovSegment(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return MovSegment<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const tOperand seg = SegOperand(RegField(modrm));
  if (seg.Reg && op == 0x8C) Set<W>(rm, Get<2>(seg));
  else if (seg.Reg) Set<2>(seg, Get<W>(rm));
  St().Head.LastCycles = FormCycles(op, rm, ea, false);
}

// 8D: a register operand computes no offset and leaves the last one in the register.
template <int W, class F = tInWindow>
[[gnu::noinline]] void Lea(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return Lea<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  Set<W>(RegOperand<W>(RegField(modrm)), St().OperandOffset);
  St().Head.LastCycles = FormCycles(op, rm, ea, false);
}

// C4 LES, C5 LDS: the offset into the register, then the segment from the next word; the
// offset advances as a 32-bit number, so a pointer at FFFEh has its segment at 10000h.
template <int W, class F = tInWindow>
[[gnu::noinline]] void LoadFarPointer(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return LoadFarPointer<W, tChecked>(flags, op);
  S& s = St();
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  Set<W>(RegOperand<W>(RegField(modrm)), Get<W>(rm));
  s.OperandOffset += W;
  uint32_t& cell = op == 0xC4 ? s.ES : s.DS;
  const uint32_t segment = Get<W>(rm);
  cell = W == 4 ? segment : (cell & 0xFFFF0000u) | (segment & 0xFFFF);
  s.Head.LastCycles = FormCycles(op, rm, ea, false);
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
template <int W, class F = tInWindow>
[[gnu::noinline]] void MovDirect(uint32_t& flags, uint8_t op) {
  if (!F::Holds(2)) [[unlikely]] return MovDirect<W, tChecked>(flags, op);
  const uint32_t segment = Seg(*St().DataSegRef), offset = F::template Fetch<2>();
  if (uint8_t* p = DirectRam(St().Head, segment, offset, W)) return MovDirectForm<W>(op, tRamOperand<W>{p});
  return MovDirectThroughSlots<W>(op, segment, offset);
}

template <int W, class F = tInWindow>
[[gnu::noinline]] void MovImmediate(uint32_t& flags, uint8_t op) {
  if (!F::Holds(W)) [[unlikely]] return MovImmediate<W, tChecked>(flags, op);
  const unsigned code = op & 7;
  Set<W>(RegOperand<W>(code), FetchImm<W, F>());
  Charge(op);
}

// C6, C7: the reg field is not looked at.
template <int W, class F = tInWindow>
[[gnu::noinline]] void MovRMImmediate(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3 + W)) [[unlikely]] return MovRMImmediate<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  Set<W>(rm, FetchImm<W, F>());
  St().Head.LastCycles = ea + St().OpcodeTiming[op][rm.IsMemory];
}

// 86, 87.
template <int W, class F = tInWindow>
[[gnu::noinline]] void XchgModRM(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return XchgModRM<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const tOperand reg = RegOperand<W>(RegField(modrm));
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

// 50-57: the register is read before SP moves, so PUSH SP stores the old SP.
template <int W>
[[gnu::noinline]] void PushThroughSlots(uint8_t op) {
  const uint32_t v = GeneralReg(op & 7);
  if (W == 4) PushDword(v);
  else PushWord(static_cast<uint16_t>(v));
  Charge(op);
}
template <int W>
void PushRegister(uint32_t&, uint8_t op) {
  const uint16_t sp = static_cast<uint16_t>(SP() - W);
  uint8_t* p = DirectRam(St().Head, Seg(St().SS), sp, W);
  if (!p) [[unlikely]] return PushThroughSlots<W>(op);
  StoreRam<W>(p, GeneralReg(op & 7));
  SetSPWord(sp);
  Charge(op);
}

// 58-5F: the store comes after the pop's own advance, so POP SP leaves the popped value.
template <int W>
[[gnu::noinline]] void PopThroughSlots(uint8_t op) {
  const uint32_t v = W == 4 ? PopDword() : PopWord();
  Set<W>(RegOperand<W>(op & 7), v);
  Charge(op);
}
template <int W>
void PopRegister(uint32_t&, uint8_t op) {
  const uint16_t sp = SP();
  const uint8_t* p = DirectRam(St().Head, Seg(St().SS), sp, W);
  if (!p) [[unlikely]] return PopThroughSlots<W>(op);
  const uint32_t v = LoadRam<W>(p);
  SetSPWord(sp + W);
  Set<W>(RegOperand<W>(op & 7), v);
  Charge(op);
}

// 06 0E 16 1E push ES CS SS DS; 07 17 1F pop ES SS DS.
void PushSegment(uint32_t&, uint8_t op) {
  PushWord(Get<2>(SegOperand((op >> 3) & 3)));
  Charge(op);
}
void PopSegment(uint32_t&, uint8_t op) {
  Set<2>(SegOperand((op >> 3) & 3), PopWord());
  Charge(op);
}

// 8F: the operand address is fixed before SP moves.
template <int W, class F = tInWindow>
[[gnu::noinline]] void PopRM(uint32_t& flags, uint8_t op) {
  if (!F::Holds(3)) [[unlikely]] return PopRM<W, tChecked>(flags, op);
  const uint8_t modrm = static_cast<uint8_t>(F::template Fetch<1>());
  uint32_t ea;
  const tOperand rm = DecodeRM<W, F>(modrm, ea);
  const uint32_t v = W == 4 ? PopDword() : PopWord();
  Set<W>(rm, v);
  St().Head.LastCycles = FormCycles(op, rm, ea, false);
}

}  // namespace

void InstallMove(tHandler* t) {
  t[0x88] = MovModRM<1, false>;
  t[0x8A] = MovModRM<1, true>;
  t[0x89] = MovModRM<2, false>;
  t[0x8B] = MovModRM<2, true>;
  t[0x189] = MovModRM<4, false>;
  t[0x18B] = MovModRM<4, true>;
  t[0x8C] = t[0x8E] = MovSegment<2>;
  t[0x18C] = t[0x18E] = MovSegment<4>;
  t[0x8D] = Lea<2>;
  t[0x18D] = Lea<4>;
  t[0xC4] = LoadFarPointer<2>;
  t[0xC5] = LoadFarPointer<2>;
  t[0x1C4] = LoadFarPointer<4>;
  t[0x1C5] = LoadFarPointer<4>;
  t[0xA0] = MovDirect<1>;
  t[0xA2] = MovDirect<1>;
  t[0xA1] = MovDirect<2>;
  t[0xA3] = MovDirect<2>;
  t[0x1A1] = MovDirect<4>;
  t[0x1A3] = MovDirect<4>;
  for (unsigned op = 0xB0; op <= 0xB7; ++op) t[op] = MovImmediate<1>;
  for (unsigned op = 0xB8; op <= 0xBF; ++op) {
    t[op] = MovImmediate<2>;
    t[0x100 + op] = MovImmediate<4>;
  }
  t[0xC6] = MovRMImmediate<1>;
  t[0xC7] = MovRMImmediate<2>;
  t[0x1C7] = MovRMImmediate<4>;
  t[0x86] = XchgModRM<1>;
  t[0x87] = XchgModRM<2>;
  t[0x187] = XchgModRM<4>;
  t[0x90] = XchgAccumulator<2>;
  for (unsigned op = 0x91; op <= 0x97; ++op) {
    t[op] = XchgAccumulator<2>;
    t[0x100 + op] = XchgAccumulator<4>;
  }
  t[0xD7] = Xlat;
  for (unsigned op = 0x50; op <= 0x57; ++op) {
    t[op] = PushRegister<2>;
    t[0x100 + op] = PushRegister<4>;
    t[op + 8] = PopRegister<2>;
    t[0x100 + op + 8] = PopRegister<4>;
  }
  for (unsigned op : {0x06u, 0x0Eu, 0x16u, 0x1Eu}) t[op] = t[0x100 + op] = PushSegment;
  for (unsigned op : {0x07u, 0x17u, 0x1Fu}) t[op] = t[0x100 + op] = PopSegment;
  t[0x8F] = PopRM<2>;
  t[0x18F] = PopRM<4>;
}

}  // namespace x86

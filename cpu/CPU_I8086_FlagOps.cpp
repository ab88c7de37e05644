// Flag control: CMC CLC STC CLI STI CLD STD, PUSHF, POPF, SAHF, LAHF.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

inline void Charge(uint8_t op) { St().Head.LastCycles = St().BaseCycles[op]; }

void SingleBit(uint32_t& flags, uint8_t op) {
  switch (op) {
    case 0xF5: flags ^= kX86_CF; break;
    case 0xF8: flags &= ~kX86_CF; break;
    case 0xF9: flags |= kX86_CF; break;
    case 0xFA: flags &= ~kX86_IF; break;
    case 0xFB:
      flags |= kX86_IF;
      St().InhibitInterrupts = 1;  // the next instruction runs before a pending interrupt
      break;
    case 0xFC: flags &= ~kX86_DF; break;
    // InstallFlagOps binds this handler to seven opcodes, so FD is the one left for this case.
    default: flags |= kX86_DF; break;
  }
  Charge(op);
}

template <int W>
void PushFlags(uint32_t& flags, uint8_t op) {
  if (W == 4) PushDword(flags);
  else PushWord(static_cast<uint16_t>(flags));
  Charge(op);
}

template <int W>
void PopFlagsOp(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint64_t before = s.Head.Cycles;
  if (W == 4) PopFlags32(flags);
  else PopFlags(flags);
  // Cycles that the pop itself added to the running total move into LastCycles, and the total is
  // then put back so they are not counted twice: from 100 to 103 gives 3 plus the base cycles.
  s.Head.LastCycles = static_cast<uint32_t>(s.Head.Cycles - before) + s.BaseCycles[op];
  s.Head.Cycles = before;
}

void Sahf(uint32_t& flags, uint8_t op) {
  const uint32_t ah = (St().EAX >> 8) & 0xFF;
  // D5h covers SF, ZF, AF, PF and CF; OF and the other bits keep their value, so flags 0802h with
  // AH = FFh become 08D7h.
  flags = (flags & ~0xD5u) | (ah & 0xD5);
  Charge(op);
}

void Lahf(uint32_t& flags, uint8_t op) {
  St().EAX = (St().EAX & ~0xFF00u) | ((flags & 0xFF) << 8);
  Charge(op);
}

}  // namespace

void InstallFlagOps(tHandler* t) {
  for (unsigned op : {0xF5u, 0xF8u, 0xF9u, 0xFAu, 0xFBu, 0xFCu, 0xFDu}) t[op] = SingleBit;
  t[0x9C] = PushFlags<2>;
  // The entry 100h higher serves the operand-size prefix and pushes a dword.
  t[0x19C] = PushFlags<4>;
  t[0x9D] = PopFlagsOp<2>;
  t[0x19D] = PopFlagsOp<4>;
  t[0x9E] = Sahf;
  t[0x9F] = Lahf;
}

}  // namespace x86

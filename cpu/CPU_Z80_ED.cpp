// The ED instructions: port I/O through C, 16-bit arithmetic with carry, loads through an
// address, NEG, RETN/RETI, IM, the I and R moves, RRD/RLD and the block instructions.
#include <array>
#include <utility>

#include "cpu/CPU_Z80_Ops.h"

namespace z80 {

namespace {

constexpr uint32_t kHoleStepCycles = 4;   // 40h-7Fh without an entry: the ED byte is a step of its own
constexpr uint32_t kHoleCycles = 8;       // elsewhere both bytes are consumed as a no-operation
constexpr uint32_t kBlockCycles = 16;
constexpr uint32_t kBlockRepeatCycles = 21;

constexpr bool IsHole(int op) {
  if (op >= 0x40 && op <= 0x7F) {
    const int z = op & 7, y = (op >> 3) & 7;
    if (z == 4) return op != 0x44;
    if (z == 5) return op != 0x45 && op != 0x4D;
    if (z == 6) return op != 0x46 && op != 0x56 && op != 0x5E;
    if (z == 7) return y >= 6;
    return false;
  }
  const bool block = (op & 0xE4) == 0xA0;  // A0h-A3h, A8h-ABh, B0h-B3h, B8h-BBh
  return !block;
}

uint8_t PortIn(S& s) { return step8::PortIn(s.Head, s.BC); }
void PortOut(S& s, uint8_t v) { step8::PortOut(s.Head, s.BC, v); }

uint16_t AddCarry16(S& s, uint16_t x, uint16_t y) {
  const unsigned c = s.F & kZ80_C;
  const uint32_t r = uint32_t{x} + y + c;
  const uint16_t v = static_cast<uint16_t>(r);
  s.F = static_cast<uint8_t>(((v >> 8) & kZ80_S) | (v == 0 ? kZ80_Z : 0) |
                             (((x & 0x0F) + (y & 0x0F) + c) & kZ80_H) |
                             ((((x ^ r) & (y ^ r)) >> 13) & kZ80_PV) | (r >> 16));
  return v;
}
// H is the borrow from bit 4, not from bit 12.
uint16_t SubCarry16(S& s, uint16_t x, uint16_t y) {
  const unsigned c = s.F & kZ80_C;
  const uint32_t r = uint32_t{x} - y - c;
  const uint16_t v = static_cast<uint16_t>(r);
  s.F = static_cast<uint8_t>(((v >> 8) & kZ80_S) | (v == 0 ? kZ80_Z : 0) |
                             ((x & 0x0F) < (y & 0x0F) + c ? kZ80_H : 0) |
                             ((((x ^ y) & (x ^ r)) >> 13) & kZ80_PV) | kZ80_N | ((r >> 16) & kZ80_C));
  return v;
}

// One pass of a block instruction; Step is +1 (increment forms) or -1 (decrement forms).
// Returns whether the repeating form goes round again.
template <int Kind, int Step, bool D>
bool BlockPass(S& s) {
  if constexpr (Kind == 0) {  // LDI, LDD: transfer rule
    Write<D>(s, s.DE, Read<D>(s, s.HL));
    s.HL += Step;
    s.DE += Step;
    --s.BC;
    s.F = static_cast<uint8_t>((s.F & (kZ80_S | kZ80_Z | kZ80_Bit5 | kZ80_Bit3 | kZ80_C)) | (s.BC ? kZ80_PV : 0));
    return s.BC != 0;
  } else if constexpr (Kind == 1) {  // CPI, CPD: compare rule
    const uint8_t v = Read<D>(s, s.HL);
    const unsigned r = s.A - v;
    s.HL += Step;
    --s.BC;
    s.F = static_cast<uint8_t>((s.F & kZ80_C) | kZ80_N | kSZ[r & 0xFF] | ((s.A ^ v ^ r) & kZ80_H) |
                               (s.BC ? kZ80_PV : 0));
    return s.BC != 0 && (r & 0xFF) != 0;
  } else {
    if constexpr (Kind == 2) {  // INI, IND: the port is addressed with B before the decrement
      const uint8_t v = PortIn(s);
      --s.B;
      Write<D>(s, s.HL, v);
    } else {  // OUTI, OUTD
      const uint8_t v = Read<D>(s, s.HL);
      PortOut(s, v);
      --s.B;
    }
    s.HL += Step;
    s.F = static_cast<uint8_t>((s.F & ~kZ80_Z) | (s.B == 0 ? kZ80_Z : 0) | kZ80_N);
    return s.B != 0;
  }
}

template <int Op, bool D>
uint32_t Execute(S& s) {
  constexpr int y = (Op >> 3) & 7, z = Op & 7, p = (Op >> 4) & 3;
  if constexpr (IsHole(Op)) {
    if constexpr (Op >= 0x40 && Op <= 0x7F) {
      --s.PC;  // back to the byte, which runs as an unprefixed instruction next
      return kHoleStepCycles;
    }
    return kHoleCycles;
  } else if constexpr ((Op & 0xC0) == 0x80) {
    constexpr int kind = Op & 3, step = (Op & 0x08) ? -1 : 1;
    constexpr bool repeat = (Op & 0x10) != 0;
    const bool again = BlockPass<kind, step, D>(s);
    if constexpr (repeat) {
      if constexpr (kind >= 2) s.F |= kZ80_Z;  // INIR, INDR, OTIR, OTDR
      if (again) {
        s.PC -= 2;
        return kBlockRepeatCycles;
      }
    }
    return kBlockCycles;
  } else if constexpr (z == 0) {  // IN r,(C); 70h reads for the flags only
    const uint8_t v = PortIn(s);
    if constexpr (y != 6) Reg<y>(s) = v;
    InputFlags(s, v);
    return 12;
  } else if constexpr (z == 1) {  // OUT (C),r; 71h sends 00h
    if constexpr (y == 6) PortOut(s, 0);
    else PortOut(s, Reg<y>(s));
    return 12;
  } else if constexpr (z == 2) {
    if constexpr (Op & 0x08) s.HL = AddCarry16(s, s.HL, Pair<p>(s));
    else s.HL = SubCarry16(s, s.HL, Pair<p>(s));
    return 15;
  } else if constexpr (z == 3) {
    const uint16_t nn = FetchImmWord<D>(s);
    if constexpr (Op & 0x08) Pair<p>(s) = ReadWord<D>(s, nn);
    else WriteWord<D>(s, nn, Pair<p>(s));
    return 20;
  } else if constexpr (Op == 0x44) {
    s.A = Sub8(s, 0, s.A, 0);
    return 8;
  } else if constexpr (Op == 0x45 || Op == 0x4D) {  // RETN, RETI
    s.PC = Pop<D>(s);
    s.IFF1 = s.IFF2;
    step8::InterruptsEnabled(s.Head);
    return 14;
  } else if constexpr (z == 6) {
    s.IM = Op == 0x46 ? 0 : Op == 0x56 ? 1 : 2;
    return 8;
  } else if constexpr (Op == 0x47) {
    s.I = s.A;
    return 9;
  } else if constexpr (Op == 0x4F) {
    s.R = s.A;
    return 9;
  } else if constexpr (Op == 0x57 || Op == 0x5F) {
    s.A = Op == 0x57 ? s.I : s.R;
    s.F = static_cast<uint8_t>((s.F & kZ80_C) | kSZ[s.A] | (s.IFF2 ? kZ80_PV : 0));
    return 9;
  } else {
    static_assert(Op == 0x67 || Op == 0x6F, "every ED byte is an instruction or a hole");
    const uint8_t m = Read<D>(s, s.HL);
    if constexpr (Op == 0x67) {  // RRD
      Write<D>(s, s.HL, static_cast<uint8_t>(s.A << 4 | m >> 4));
      s.A = static_cast<uint8_t>((s.A & 0xF0) | (m & 0x0F));
    } else {  // RLD
      Write<D>(s, s.HL, static_cast<uint8_t>(m << 4 | (s.A & 0x0F)));
      s.A = static_cast<uint8_t>((s.A & 0xF0) | m >> 4);
    }
    InputFlags(s, s.A);
    return 18;
  }
}

template <bool D, size_t... I>
constexpr std::array<Op, 256> MakeOps(std::index_sequence<I...>) {
  return {&Execute<static_cast<int>(I), D>...};
}
template <bool D>
constexpr std::array<Op, 256> kEdOps = MakeOps<D>(std::make_index_sequence<256>{});

}  // namespace

template <bool D>
uint32_t ExecuteED(S& s) {
  return kEdOps<D>[FetchImm<D>(s)](s);
}
template uint32_t ExecuteED<false>(S& s);
template uint32_t ExecuteED<true>(S& s);

}  // namespace z80

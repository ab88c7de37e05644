#pragma once
// Inside the Z80 core: bus helpers, operand selection and the flag rules shared by the
// unprefixed, CB, index and ED instruction files. Not for use outside cpu/CPU_Z80*.

#include <array>
#include <cstdint>

#include "cpu/CPU_Step8Bit.h"
#include "cpu/CPU_Z80.h"

namespace z80 {

using S = tCPU_Z80;
// One instruction: carries it out and returns its T-states, prefix bytes included.
using Op = uint32_t (*)(S&);

// The bus from step8; the instruction templates pass its Direct on as D.
using namespace step8;

[[gnu::always_inline]] inline uint16_t Displaced(uint16_t base, uint8_t d) { return static_cast<uint16_t>(base + static_cast<int8_t>(d)); }

// Register codes of the opcode fields: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 (HL), 7 A.
template <int Code>
uint8_t& Reg(S& s) {
  static_assert(Code != 6);
  if constexpr (Code == 0) return s.B;
  else if constexpr (Code == 1) return s.C;
  else if constexpr (Code == 2) return s.D;
  else if constexpr (Code == 3) return s.E;
  else if constexpr (Code == 4) return s.H;
  else if constexpr (Code == 5) return s.L;
  else return s.A;
}

// Pair codes: 0 BC, 1 DE, 2 HL, 3 SP.
template <int Code>
uint16_t& Pair(S& s) {
  if constexpr (Code == 0) return s.BC;
  else if constexpr (Code == 1) return s.DE;
  else if constexpr (Code == 2) return s.HL;
  else return s.SP;
}

// S and Z of every byte result, and the same with even parity in P/V.
inline constexpr std::array<uint8_t, 256> kSZ = [] {
  std::array<uint8_t, 256> t{};
  for (int r = 0; r < 256; ++r) t[r] = static_cast<uint8_t>((r & kZ80_S) | (r == 0 ? kZ80_Z : 0));
  return t;
}();
inline constexpr std::array<uint8_t, 256> kSZP = [] {
  std::array<uint8_t, 256> t{};
  for (int r = 0; r < 256; ++r) {
    int bits = 0;
    for (int b = 0; b < 8; ++b) bits += (r >> b) & 1;
    t[r] = static_cast<uint8_t>(kSZ[r] | ((bits & 1) == 0 ? kZ80_PV : 0));
  }
  return t;
}();

// The flag rules. Bits 5 and 3 are 0 after every rule that does not keep them.
[[gnu::always_inline]] inline uint8_t Add8(S& s, uint8_t x, uint8_t y, unsigned c) {
  const unsigned r = x + y + c;
  const uint8_t v = static_cast<uint8_t>(r);
  s.F = static_cast<uint8_t>(kSZ[v] | ((x ^ y ^ r) & kZ80_H) | (((x ^ r) & (y ^ r) & 0x80) >> 5) | (r >> 8));
  return v;
}
[[gnu::always_inline]] inline uint8_t Sub8(S& s, uint8_t x, uint8_t y, unsigned c) {
  const unsigned r = x - y - c;
  const uint8_t v = static_cast<uint8_t>(r);
  s.F = static_cast<uint8_t>(kSZ[v] | ((x ^ y ^ r) & kZ80_H) | (((x ^ y) & (x ^ r) & 0x80) >> 5) | kZ80_N |
                             ((r >> 8) & kZ80_C));
  return v;
}

// Operation codes 0-7 of the 8-bit arithmetic and logic rows: ADD ADC SUB SBC AND XOR OR CP.
template <int Code>
[[gnu::always_inline]] inline void Alu(S& s, uint8_t v) {
  if constexpr (Code == 0) s.A = Add8(s, s.A, v, 0);
  else if constexpr (Code == 1) s.A = Add8(s, s.A, v, s.F & kZ80_C);
  else if constexpr (Code == 2) s.A = Sub8(s, s.A, v, 0);
  else if constexpr (Code == 3) s.A = Sub8(s, s.A, v, s.F & kZ80_C);
  else if constexpr (Code == 4) s.F = kSZP[s.A &= v] | kZ80_H;
  else if constexpr (Code == 5) s.F = kSZP[s.A ^= v];
  else if constexpr (Code == 6) s.F = kSZP[s.A |= v];
  else Sub8(s, s.A, v, 0);
}

[[gnu::always_inline]] inline uint8_t Inc8(S& s, uint8_t v) {
  const uint8_t r = v + 1;
  s.F = static_cast<uint8_t>((s.F & kZ80_C) | kSZ[r] | ((r & 0x0F) == 0 ? kZ80_H : 0) | (v == 0x7F ? kZ80_PV : 0));
  return r;
}
[[gnu::always_inline]] inline uint8_t Dec8(S& s, uint8_t v) {
  const uint8_t r = v - 1;
  s.F = static_cast<uint8_t>((s.F & kZ80_C) | kZ80_N | kSZ[r] | ((v & 0x0F) == 0 ? kZ80_H : 0) |
                             (v == 0x80 ? kZ80_PV : 0));
  return r;
}

// ADD HL/IX/IY,rr: H is the carry out of bit 3 of the sum, not of bit 11.
[[gnu::always_inline]] inline uint16_t Add16(S& s, uint16_t x, uint16_t y) {
  const uint32_t r = uint32_t{x} + y;
  constexpr uint8_t kKept = kZ80_S | kZ80_Z | kZ80_Bit5 | kZ80_Bit3 | kZ80_PV;
  s.F = static_cast<uint8_t>((s.F & kKept) | (((x & 0x0F) + (y & 0x0F)) & kZ80_H) | (r >> 16));
  return static_cast<uint16_t>(r);
}

// The input rule of IN r,(C), RRD and RLD: S, Z and parity from the value, C kept.
[[gnu::always_inline]] inline void InputFlags(S& s, uint8_t v) { s.F = static_cast<uint8_t>(kSZP[v] | (s.F & kZ80_C)); }

// Rotate and shift y (RLC RRC RL RR SLA SRA SLL SRL) of the CB rows: S, Z, parity and the
// bit shifted out; H, N, bits 5 and 3 cleared.
template <int Y>
uint8_t RotateShift(S& s, uint8_t v) {
  unsigned r, c;
  if constexpr (Y == 0) r = (v << 1) | (v >> 7), c = v >> 7;
  else if constexpr (Y == 1) r = (v >> 1) | (v << 7), c = v & 1;
  else if constexpr (Y == 2) r = (v << 1) | (s.F & kZ80_C), c = v >> 7;
  else if constexpr (Y == 3) r = (v >> 1) | ((s.F & kZ80_C) << 7), c = v & 1;
  else if constexpr (Y == 4) r = v << 1, c = v >> 7;
  else if constexpr (Y == 5) r = (v >> 1) | (v & 0x80), c = v & 1;
  else if constexpr (Y == 6) r = (v << 1) | 1, c = v >> 7;
  else r = v >> 1, c = v & 1;
  const uint8_t out = static_cast<uint8_t>(r);
  s.F = static_cast<uint8_t>(kSZP[out] | c);
  return out;
}

// BIT b: Z when the bit is 0, H set, N clear, the rest kept.
template <int B>
void TestBit(S& s, uint8_t v) {
  s.F = static_cast<uint8_t>((s.F & 0xBD) | ((v >> B) & 1 ? 0 : kZ80_Z) | kZ80_H);
}

// Interrupt acceptance in the current mode (CPU_Z80.cpp).
void Accept(S& s, uint32_t Address);

// The prefix handlers, entered with PC past the prefix byte.
template <bool D>
uint32_t ExecuteCB(S& s);
template <bool D>
uint32_t ExecuteED(S& s);
template <int Idx, bool D>
uint32_t ExecuteIndex(S& s);  // Idx 0: IX (DDh), 1: IY (FDh)
template <bool D>
uint32_t ExecuteIndexCB(S& s, uint16_t Index);

}  // namespace z80

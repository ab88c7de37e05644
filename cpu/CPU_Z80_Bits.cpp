// The Z80 bit instructions: CB xx on registers and (HL), and DD/FD CB d xx on (IX+d) and
// (IY+d). The operations are written once and shared by both forms.
#include <array>
#include <utility>

#include "cpu/CPU_Z80_Ops.h"

namespace z80 {

namespace {

// Group 0 rotate and shift y, 1 BIT y, 2 RES y, 3 SET y of one operand value.
template <int Group, int Y>
uint8_t Operate(S& s, uint8_t v) {
  if constexpr (Group == 0) return RotateShift<Y>(s, v);
  else if constexpr (Group == 1) {
    TestBit<Y>(s, v);
    return v;
  } else if constexpr (Group == 2) return static_cast<uint8_t>(v & ~(1u << Y));
  else return static_cast<uint8_t>(v | (1u << Y));
}

// CB op: operand z is a register or (HL).
template <int Op, bool D>
uint32_t ExecuteBit(S& s) {
  constexpr int group = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
  if constexpr (z == 6) {
    const uint8_t r = Operate<group, y>(s, Read<D>(s, s.HL));
    if constexpr (group == 1) return 12;
    Write<D>(s, s.HL, r);
    return 15;
  } else {
    Reg<z>(s) = Operate<group, y>(s, Reg<z>(s));
    return 8;
  }
}

// DD/FD CB d op: the operand is always memory; a register field other than 6 also receives
// the result of the rotates, shifts, RES and SET.
template <int Op, bool D>
uint32_t ExecuteIndexedBit(S& s, uint16_t address) {
  constexpr int group = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
  const uint8_t r = Operate<group, y>(s, Read<D>(s, address));
  if constexpr (group == 1) return 20;
  Write<D>(s, address, r);
  if constexpr (z != 6) Reg<z>(s) = r;
  return 23;
}

using IndexedOp = uint32_t (*)(S&, uint16_t);

template <bool D, size_t... I>
constexpr std::array<Op, 256> MakeBitOps(std::index_sequence<I...>) {
  return {&ExecuteBit<static_cast<int>(I), D>...};
}
template <bool D, size_t... I>
constexpr std::array<IndexedOp, 256> MakeIndexedBitOps(std::index_sequence<I...>) {
  return {&ExecuteIndexedBit<static_cast<int>(I), D>...};
}
template <bool D>
constexpr std::array<Op, 256> kBitOps = MakeBitOps<D>(std::make_index_sequence<256>{});
template <bool D>
constexpr std::array<IndexedOp, 256> kIndexedBitOps = MakeIndexedBitOps<D>(std::make_index_sequence<256>{});

}  // namespace

template <bool D>
uint32_t ExecuteCB(S& s) {
  return kBitOps<D>[FetchImm<D>(s)](s);
}
template uint32_t ExecuteCB<false>(S& s);
template uint32_t ExecuteCB<true>(S& s);

// The displacement comes before the operation byte.
template <bool D>
uint32_t ExecuteIndexCB(S& s, uint16_t Index) {
  const uint16_t address = Displaced(Index, FetchImm<D>(s));
  return kIndexedBitOps<D>[FetchImm<D>(s)](s, address);
}
template uint32_t ExecuteIndexCB<false>(S& s, uint16_t Index);
template uint32_t ExecuteIndexCB<true>(S& s, uint16_t Index);

}  // namespace z80

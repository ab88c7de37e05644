// The DD and FD instructions: one template per opcode serves IX (Idx 0) and IY (Idx 1).
// A byte without an index form leaves the prefix as a 4-T-state step of its own.
#include <array>
#include <utility>

#include "cpu/CPU_Z80_Ops.h"

namespace z80 {

namespace {

// Runs the byte after the prefix through a 256-entry table of functions, with a table for each
// index register and bus mode. ExecuteIndex fetches that byte; the chosen Execute instance fetches
// any displacement and immediate itself and returns the T-states of the whole instruction, prefix
// included. Codes 4 and 5 mean halves of the index register, except beside an (IX+d) operand,
// where they stay H and L.
constexpr uint32_t kLonePrefixCycles = 4;

template <int Idx>
uint16_t& Index(S& s) {
  if constexpr (Idx == 0) return s.IX;
  else return s.IY;
}

// Register codes with H and L standing for the halves of the index register.
template <int Idx, int Code>
uint8_t GetHalf(S& s) {
  if constexpr (Code == 4) return static_cast<uint8_t>(Index<Idx>(s) >> 8);
  else if constexpr (Code == 5) return static_cast<uint8_t>(Index<Idx>(s));
  else return Reg<Code>(s);
}
template <int Idx, int Code>
void SetHalf(S& s, uint8_t v) {
  uint16_t& x = Index<Idx>(s);
  if constexpr (Code == 4) x = static_cast<uint16_t>((x & 0x00FF) | v << 8);
  else if constexpr (Code == 5) x = static_cast<uint16_t>((x & 0xFF00) | v);
  else Reg<Code>(s) = v;
}

template <int Idx, bool D>
uint16_t IndexedAddress(S& s) {
  // Moves PC past the displacement, so an instruction may call this only once; read-modify-write
  // forms keep the address.
  return Displaced(Index<Idx>(s), FetchImm<D>(s));
}

constexpr bool IsHalf(int code) { return code == 4 || code == 5; }

template <int Idx, int Op, bool D>
uint32_t Execute(S& s) {
  constexpr int y = (Op >> 3) & 7, z = Op & 7, p = (Op >> 4) & 3;
  uint16_t& x = Index<Idx>(s);
  if constexpr ((Op & 0xCF) == 0x09) {
    // Pair code 2 is HL in the plain opcode and the index register here, so 29h doubles it.
    x = Add16(s, x, p == 2 ? x : Pair<p>(s));
    return 15;
  } else if constexpr (Op == 0x21) {
    x = FetchImmWord<D>(s);
    return 14;
  } else if constexpr (Op == 0x22) {
    WriteWord<D>(s, FetchImmWord<D>(s), x);
    return 20;
  } else if constexpr (Op == 0x2A) {
    x = ReadWord<D>(s, FetchImmWord<D>(s));
    return 20;
  } else if constexpr (Op == 0x23) {
    ++x;
    return 10;
  } else if constexpr (Op == 0x2B) {
    --x;
    return 10;
  } else if constexpr (Op == 0xE1) {
    x = Pop<D>(s);
    return 14;
  } else if constexpr (Op == 0xE5) {
    Push<D>(s, x);
    return 15;
  } else if constexpr (Op == 0xE3) {
    // x refers to the register in the record, so its old value must be kept before the load
    // overwrites it. SP does not change.
    const uint16_t old = x;
    x = ReadWord<D>(s, s.SP);
    WriteWord<D>(s, s.SP, old);
    return 23;
  } else if constexpr (Op == 0xE9) {
    s.PC = x;
    return 8;
  } else if constexpr (Op == 0xF9) {
    s.SP = x;
    return 10;
  } else if constexpr (Op == 0x24 || Op == 0x2C) {
    SetHalf<Idx, y>(s, Inc8(s, GetHalf<Idx, y>(s)));
    return 9;
  } else if constexpr (Op == 0x25 || Op == 0x2D) {
    SetHalf<Idx, y>(s, Dec8(s, GetHalf<Idx, y>(s)));
    return 9;
  } else if constexpr (Op == 0x26 || Op == 0x2E) {
    SetHalf<Idx, y>(s, FetchImm<D>(s));
    return 9;
  } else if constexpr (Op == 0x34 || Op == 0x35) {
    const uint16_t a = IndexedAddress<Idx, D>(s);
    const uint8_t v = Read<D>(s, a);
    Write<D>(s, a, Op == 0x34 ? Inc8(s, v) : Dec8(s, v));
    return 23;
  } else if constexpr (Op == 0x36) {
    // The displacement precedes the immediate in memory. A statement of its own fixes that fetch
    // order, which the evaluation of call arguments would not.
    const uint16_t a = IndexedAddress<Idx, D>(s);
    Write<D>(s, a, FetchImm<D>(s));
    return 19;
  } else if constexpr ((Op & 0xC0) == 0x40 && Op != 0x76 && z == 6) {  // LD r,(IX+d): H and L proper
    Reg<y>(s) = Read<D>(s, IndexedAddress<Idx, D>(s));
    return 19;
  } else if constexpr ((Op & 0xC0) == 0x40 && Op != 0x76 && y == 6) {  // LD (IX+d),r
    Write<D>(s, IndexedAddress<Idx, D>(s), Reg<z>(s));
    return 19;
  } else if constexpr ((Op & 0xC0) == 0x40 && (IsHalf(y) || IsHalf(z))) {
    // The memory forms are taken above, so neither code is 6 here. 7Ch copies the high half to A;
    // 64h would copy it to itself and only costs the time.
    if constexpr (y != z) SetHalf<Idx, y>(s, GetHalf<Idx, z>(s));
    return 9;
  } else if constexpr ((Op & 0xC0) == 0x80 && z == 6) {
    Alu<y>(s, Read<D>(s, IndexedAddress<Idx, D>(s)));
    return 19;
  } else if constexpr ((Op & 0xC0) == 0x80 && IsHalf(z)) {
    Alu<y>(s, GetHalf<Idx, z>(s));
    return 9;
  } else if constexpr (Op == 0xCB) {
    // PC stands on the displacement, which ExecuteIndexCB fetches before the operation byte.
    return ExecuteIndexCB<D>(s, x);
  } else {
    // ExecuteIndex has already passed the byte. DD 78h thus takes 4 T-states here, then 78h runs
    // as LD A,B.
    --s.PC;  // back to the byte, which runs unprefixed in the next step
    return kLonePrefixCycles;
  }
}

template <int Idx, bool D, size_t... I>
constexpr std::array<Op, 256> MakeOps(std::index_sequence<I...>) {
  return {&Execute<Idx, static_cast<int>(I), D>...};
}
template <int Idx, bool D>
constexpr std::array<Op, 256> kIndexOps = MakeOps<Idx, D>(std::make_index_sequence<256>{});

}  // namespace

template <int Idx, bool D>
uint32_t ExecuteIndex(S& s) {
  return kIndexOps<Idx, D>[FetchImm<D>(s)](s);
}
// The template's body is in this file alone, so callers elsewhere link to these instances.
template uint32_t ExecuteIndex<0, false>(S& s);
template uint32_t ExecuteIndex<0, true>(S& s);
template uint32_t ExecuteIndex<1, false>(S& s);
template uint32_t ExecuteIndex<1, true>(S& s);

}  // namespace z80

// The unprefixed Z80 instructions, one template per opcode decoded at compile time, and the
// step and run loop over them.
#include <array>
#include <utility>

#include "cpu/CPU_Z80_Ops.h"

namespace z80 {

namespace {

// T-states of every opcode; conditional jumps, calls and returns list the taken case.
// The prefix entries count in their own handlers.
constexpr uint8_t kCycles[256] = {
    4,  10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7,  4,   // 0x
    13, 10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7,  4,   // 1x
    12, 10, 16, 6,  4,  4,  7,  4,  12, 11, 16, 6,  4,  4,  7,  4,   // 2x
    12, 10, 13, 6,  11, 11, 10, 4,  12, 11, 13, 6,  4,  4,  7,  4,   // 3x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 4x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 5x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 6x
    7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,   // 7x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 8x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 9x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Ax
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Bx
    11, 10, 10, 10, 17, 11, 7,  11, 11, 10, 10, 0,  17, 17, 7,  11,  // Cx
    11, 10, 10, 11, 17, 11, 7,  11, 11, 4,  10, 11, 17, 0,  7,  11,  // Dx
    11, 10, 10, 19, 17, 11, 7,  11, 11, 4,  10, 4,  17, 0,  7,  11,  // Ex
    11, 10, 10, 4,  17, 11, 7,  11, 11, 6,  10, 4,  17, 0,  7,  11,  // Fx
};
// T-states when the condition fails, since kCycles holds the taken figure: JR cc costs 12 or 7,
// CALL cc 17 or 10. JP cc needs no entry because it costs 10 either way.
constexpr uint32_t kJrNotTaken = 7;
constexpr uint32_t kDjnzNotTaken = 8;
constexpr uint32_t kCallNotTaken = 10;
constexpr uint32_t kReturnNotTaken = 5;

// Code 6 has to branch off to memory at HL, because Reg refuses it at compile time.
template <int Code, bool D>
[[gnu::always_inline]] inline uint8_t Get(S& s) {
  if constexpr (Code == 6) return Read<D>(s, s.HL);
  else return Reg<Code>(s);
}
template <int Code, bool D>
[[gnu::always_inline]] inline void Set(S& s, uint8_t v) {
  if constexpr (Code == 6) Write<D>(s, s.HL, v);
  else Reg<Code>(s) = v;
}

// Condition codes: NZ Z NC C PO PE P M.
template <int Cc>
bool Holds(const S& s) {
  // Cc >> 1 picks the flag and the low bit of Cc the wanted state: PE is 5, so index 2 (P/V), and
  // it holds when the flag is set.
  constexpr uint8_t kBit[4] = {kZ80_Z, kZ80_C, kZ80_PV, kZ80_S};
  const bool set = (s.F & kBit[Cc >> 1]) != 0;
  return (Cc & 1) ? set : !set;
}

// Accumulator rotates keep S, Z and P/V and clear H, N, bits 5 and 3.
[[gnu::always_inline]] inline void RotateA(S& s, unsigned r, unsigned c) {
  // Callers may pass r with bits above 7, which the cast drops; c must be 0 or 1, as it goes
  // straight into the carry bit.
  s.A = static_cast<uint8_t>(r);
  s.F = static_cast<uint8_t>((s.F & (kZ80_S | kZ80_Z | kZ80_PV)) | c);
}

template <bool D>
[[gnu::always_inline]] inline uint32_t JumpRelative(S& s, bool taken, uint32_t takenCycles, uint32_t notTakenCycles) {
  const uint8_t e = FetchImm<D>(s);  // fetched on both paths
  if (!taken) return notTakenCycles;
  // The displacement is signed and counts from the byte after the operand: a JR at 0100h with
  // operand FEh gives 0102h - 2 = 0100h, a jump to itself.
  s.PC = Displaced(s.PC, e);
  return takenCycles;
}

template <bool D>
[[gnu::always_inline]] inline void Call(S& s) {
  // PC is on the low operand byte here, so PC + 2 is the next instruction.
  Push<D>(s, static_cast<uint16_t>(s.PC + 2));  // the return address is written before the target is read
  s.PC = FetchWord<D>(s, s.PC);
}

// The order of the branches matters where masks overlap: 76h also fits the LD r,r' pattern, and
// F5h and F1h fit the pair PUSH and POP, so the exact opcodes are tested first.
template <int Op, bool D>
[[gnu::always_inline]] inline uint32_t Execute(S& s) {
  constexpr int y = (Op >> 3) & 7, z = Op & 7, p = (Op >> 4) & 3;
  constexpr uint32_t t = kCycles[Op];
  if constexpr (Op == 0x76) {  // HALT: stay on the opcode until an interrupt is accepted
    // PC is already past the opcode, so stepping back makes the next step run HALT again, at 4
    // T-states each time.
    --s.PC;
  } else if constexpr ((Op & 0xC0) == 0x40) {
    // Loading a register from itself changes nothing. The (HL),(HL) slot is HALT, taken above, so
    // no bus access is lost here.
    if constexpr (y != z) Set<y, D>(s, Get<z, D>(s));
  } else if constexpr ((Op & 0xC0) == 0x80) {
    Alu<y>(s, Get<z, D>(s));
  } else if constexpr ((Op & 0xC7) == 0xC6) {
    Alu<y>(s, FetchImm<D>(s));
  } else if constexpr ((Op & 0xC7) == 0x06) {
    Set<y, D>(s, FetchImm<D>(s));
  } else if constexpr ((Op & 0xC7) == 0x04) {
    Set<y, D>(s, Inc8(s, Get<y, D>(s)));
  } else if constexpr ((Op & 0xC7) == 0x05) {
    Set<y, D>(s, Dec8(s, Get<y, D>(s)));
  } else if constexpr ((Op & 0xCF) == 0x01) {
    Pair<p>(s) = FetchImmWord<D>(s);
  } else if constexpr ((Op & 0xCF) == 0x03) {
    // The 16-bit INC and DEC wrap around and leave the flags alone, unlike Inc8 and Dec8.
    ++Pair<p>(s);
  } else if constexpr ((Op & 0xCF) == 0x0B) {
    --Pair<p>(s);
  } else if constexpr ((Op & 0xCF) == 0x09) {
    s.HL = Add16(s, s.HL, Pair<p>(s));
  } else if constexpr (Op == 0x02 || Op == 0x12) {
    Write<D>(s, Pair<p>(s), s.A);
  } else if constexpr (Op == 0x0A || Op == 0x1A) {
    s.A = Read<D>(s, Pair<p>(s));
  } else if constexpr (Op == 0x22) {
    WriteWord<D>(s, FetchImmWord<D>(s), s.HL);
  } else if constexpr (Op == 0x2A) {
    s.HL = ReadWord<D>(s, FetchImmWord<D>(s));
  } else if constexpr (Op == 0x32) {
    Write<D>(s, FetchImmWord<D>(s), s.A);
  } else if constexpr (Op == 0x3A) {
    s.A = Read<D>(s, FetchImmWord<D>(s));
  } else if constexpr (Op == 0x07) {
    // With A = 81h, r is 103h, stored as 03h, and the carry is 1.
    RotateA(s, (s.A << 1) | (s.A >> 7), s.A >> 7);
  } else if constexpr (Op == 0x0F) {
    RotateA(s, (s.A >> 1) | (s.A << 7), s.A & 1);
  } else if constexpr (Op == 0x17) {
    // The old carry is read while the arguments are formed, before RotateA replaces F: A = 80h
    // with carry set gives 01h and carry 1.
    RotateA(s, (s.A << 1) | (s.F & kZ80_C), s.A >> 7);
  } else if constexpr (Op == 0x1F) {
    RotateA(s, (s.A >> 1) | ((s.F & kZ80_C) << 7), s.A & 1);
  } else if constexpr (Op == 0x27) {
    Z80Daa(s);
  } else if constexpr (Op == 0x2F) {
    s.A = ~s.A;
    s.F |= kZ80_H | kZ80_N;
  } else if constexpr (Op == 0x37) {
    s.F = static_cast<uint8_t>((s.F & ~(kZ80_H | kZ80_N)) | kZ80_C);
  } else if constexpr (Op == 0x3F) {
    const uint8_t c = s.F & kZ80_C;
    // H takes the old carry and C its inverse: carry 1 ends as H = 1, C = 0.
    s.F = static_cast<uint8_t>((s.F & (kZ80_S | kZ80_Z | kZ80_PV)) | (c << 4) | (c ^ kZ80_C));
  } else if constexpr (Op == 0x08) {
    std::swap(s.A, s.AltA);
    std::swap(s.F, s.AltF);
  } else if constexpr (Op == 0xD9) {
    std::swap(s.BC, s.AltBC);
    std::swap(s.DE, s.AltDE);
    std::swap(s.HL, s.AltHL);
  } else if constexpr (Op == 0x10) {
    // B is decremented directly, so no flag changes, and B = 0 wraps to 255, giving 256 passes.
    return JumpRelative<D>(s, --s.B != 0, t, kDjnzNotTaken);
  } else if constexpr (Op == 0x18) {
    return JumpRelative<D>(s, true, t, t);
  } else if constexpr ((Op & 0xE7) == 0x20) {
    // y is 4 to 7 here, so only NZ, Z, NC and C can be tested.
    return JumpRelative<D>(s, Holds<y - 4>(s), t, kJrNotTaken);
  } else if constexpr (Op == 0xC3) {
    s.PC = FetchWord<D>(s, s.PC);
  } else if constexpr ((Op & 0xC7) == 0xC2) {
    if (Holds<y>(s)) s.PC = FetchWord<D>(s, s.PC);
    else s.PC += 2;
  } else if constexpr (Op == 0xCD) {
    Call<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC4) {
    if (!Holds<y>(s)) {
      // Step over the unread target address; nothing is pushed.
      s.PC += 2;
      return kCallNotTaken;
    }
    Call<D>(s);
  } else if constexpr (Op == 0xC9) {
    s.PC = Pop<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC0) {
    // Leave before the pop, so SP stays as it was.
    if (!Holds<y>(s)) return kReturnNotTaken;
    s.PC = Pop<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC7) {
    Push<D>(s, s.PC);
    // The target is the y field times eight: FFh has y = 7 and goes to 0038h.
    s.PC = y * 8;
  } else if constexpr (Op == 0xF5) {
    // Pair code 3 means SP, so AF is put together by hand, A in the high byte.
    Push<D>(s, static_cast<uint16_t>(s.A << 8 | s.F));
  } else if constexpr (Op == 0xF1) {
    const uint16_t v = Pop<D>(s);
    s.F = static_cast<uint8_t>(v);
    s.A = static_cast<uint8_t>(v >> 8);
  } else if constexpr ((Op & 0xCF) == 0xC5) {
    Push<D>(s, Pair<p>(s));
  } else if constexpr ((Op & 0xCF) == 0xC1) {
    Pair<p>(s) = Pop<D>(s);
  } else if constexpr (Op == 0xE3) {
    // HL is overwritten by the read, so its old value must be saved for the write; SP does not
    // move.
    const uint16_t old = s.HL;
    s.HL = ReadWord<D>(s, s.SP);
    WriteWord<D>(s, s.SP, old);
  } else if constexpr (Op == 0xE9) {
    s.PC = s.HL;
  } else if constexpr (Op == 0xEB) {
    std::swap(s.HL, s.DE);
  } else if constexpr (Op == 0xF9) {
    s.SP = s.HL;
  } else if constexpr (Op == 0xDB) {
    const uint8_t n = FetchImm<D>(s);
    // A forms the upper half of the port address: A = 12h and n = 34h address port 1234h.
    s.A = step8::PortIn(s.Head, uint32_t{s.A} << 8 | n);
  } else if constexpr (Op == 0xD3) {
    const uint8_t n = FetchImm<D>(s);
    step8::PortOut(s.Head, uint32_t{s.A} << 8 | n, s.A);
  } else if constexpr (Op == 0xFB) {
    s.IFF1 = s.IFF2 = 0xFF;
    s.EIDelay = 3;
    step8::InterruptsEnabled(s.Head);
  } else if constexpr (Op == 0xF3) {
    s.IFF1 = s.IFF2 = 0;
  } else if constexpr (Op == 0xCB) {
    // The prefix handlers return their own T-states, bypassing the 0 in kCycles.
    return ExecuteCB<D>(s);
  } else if constexpr (Op == 0xED) {
    return ExecuteED<D>(s);
  } else if constexpr (Op == 0xDD) {
    return ExecuteIndex<0, D>(s);
  } else if constexpr (Op == 0xFD) {
    return ExecuteIndex<1, D>(s);
  } else {
    // NOP alone may get here; an opcode that no branch matches stops the build.
    static_assert(Op == 0x00, "every opcode is defined");
  }
  return t;
}

struct Core {
  static bool Enabled(const S& s) { return s.IFF1 != 0; }
  // The z80:: qualifier is needed: a plain Accept would find this member and call itself.
  static void Accept(S& s, uint32_t address) { z80::Accept(s, address); }
  template <int Op, bool D>
  [[gnu::always_inline]] static uint32_t Instruction(S& s) {
    return Execute<Op, D>(s);
  }
};

}  // namespace

}  // namespace z80

// State must be the head of a tCPU_Z80, as the cast does not check it.
void Z80Execute(tCPU_StateHead* State) { step8::Step<z80::Core>(*reinterpret_cast<tCPU_Z80*>(State)); }

uint64_t Z80Run(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps) {
  return step8::Run<z80::Core>(*reinterpret_cast<tCPU_Z80*>(State), CycleLimit, MaxSteps);
}

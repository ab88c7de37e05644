/*
 * Emulates the 8080 on the register record handed to it. I8080Execute and I8080Run pass that
 * record to the step8 templates with Core as the policy, and Core supplies the interrupt test, the
 * interrupt entry and an instruction body for each opcode. Those bodies are instances of one
 * Execute template that picks its branch at compile time, works on registers and flags in the
 * record, reaches memory and ports through step8, and returns the T-states. The save and load
 * entry points share one field walk, so both sides agree on the chunk layout.
 */
#include "cpu/CPU_I8080.h"

#include <array>
#include <utility>

#include "cpu/CPU_Step8Bit.h"

tCPU_i8080 I8080State;

// LoadCpuChunk compares all 16 bytes and refuses a chunk that differs in one, so changing this tag
// makes existing saved states unloadable.
const tCpuChunkTag kI8080ChunkTag = {0xF1, 0x9B, 0xC0, 0x60, 0x97, 0x76, 0x41, 0x42,
                                     0x87, 0xD0, 0x7A, 0x35, 0x8F, 0xFF, 0x8B, 0xC1};

namespace {

using S = tCPU_i8080;

// T-states of every opcode; conditional returns and calls list the taken case.
constexpr uint8_t kCycles[256] = {
    4,  10, 7,  5,  5,  5,  7,  4,  4,  10, 7,  5,  5,  5,  7,  4,   // 0x
    4,  10, 7,  5,  5,  5,  7,  4,  4,  10, 7,  5,  5,  5,  7,  4,   // 1x
    4,  10, 16, 5,  5,  5,  7,  4,  4,  10, 16, 5,  5,  5,  7,  4,   // 2x
    4,  10, 13, 5,  10, 10, 10, 4,  4,  10, 13, 5,  5,  5,  7,  4,   // 3x
    5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 4x
    5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 5x
    5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5,   // 6x
    7,  7,  7,  7,  7,  7,  7,  7,  5,  5,  5,  5,  5,  5,  7,  5,   // 7x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 8x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // 9x
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Ax
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,   // Bx
    11, 10, 10, 10, 17, 11, 7,  11, 11, 10, 10, 10, 17, 17, 7,  11,  // Cx
    11, 10, 10, 10, 17, 11, 7,  11, 11, 10, 10, 10, 17, 17, 7,  11,  // Dx
    11, 10, 10, 18, 17, 11, 7,  11, 11, 5,  10, 4,  17, 17, 7,  11,  // Ex
    11, 10, 10, 4,  17, 11, 7,  11, 11, 5,  10, 4,  17, 17, 7,  11,  // Fx
};
// Replaces the 11 that kCycles lists for a conditional return when the condition fails.
constexpr uint32_t kReturnNotTaken = 5;
// Replaces the 17 of the table for a conditional call that only skips its operand.
constexpr uint32_t kCallNotTaken = 11;
constexpr uint32_t kAcceptCycles = 17;

constexpr uint8_t kFixedMask = 0xD7;  // bits 5 and 3 always 0

// S, Z and P of every result, with the fixed bit 1 set.
constexpr std::array<uint8_t, 256> kSZP = [] {
  std::array<uint8_t, 256> t{};
  for (int r = 0; r < 256; ++r) {
    int bits = 0;
    for (int b = 0; b < 8; ++b) bits += (r >> b) & 1;
    // P means even parity: 03h has two bits set and gets P, 80h has one and gets S without P, and
    // 00h gets Z and P. AC and CY stay clear here, so each operation must OR in its own.
    t[r] = static_cast<uint8_t>((r & kI8080_S) | (r == 0 ? kI8080_Z : 0) | ((bits & 1) == 0 ? kI8080_P : 0) |
                                kI8080_Fixed1);
  }
  return t;
}();

// The bus from step8; the instruction templates pass its Direct on as D.
using namespace step8;

// Register codes: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 M (memory at HL), 7 A.
template <int Code>
uint8_t& Reg(S& s) {
  // Without this check code 6 would fall through to the last branch and silently name A.
  static_assert(Code != 6);
  if constexpr (Code == 0) return s.B;
  else if constexpr (Code == 1) return s.C;
  else if constexpr (Code == 2) return s.D;
  else if constexpr (Code == 3) return s.E;
  else if constexpr (Code == 4) return s.H;
  else if constexpr (Code == 5) return s.L;
  else return s.A;
}
template <int Code, bool D>
[[gnu::always_inline]] inline uint8_t Get(S& s) {
  // Code 6 is a bus access at HL and may reach the machine's callbacks, so callers read the
  // operand once and keep the value.
  if constexpr (Code == 6) return Read<D>(s, s.HL);
  else return Reg<Code>(s);
}
template <int Code, bool D>
[[gnu::always_inline]] inline void Set(S& s, uint8_t v) {
  if constexpr (Code == 6) Write<D>(s, s.HL, v);
  else Reg<Code>(s) = v;
}

// Pair codes: 0 BC, 1 DE, 2 HL, 3 SP.
template <int Rp>
uint16_t& Pair(S& s) {
  if constexpr (Rp == 0) return s.BC;
  else if constexpr (Rp == 1) return s.DE;
  else if constexpr (Rp == 2) return s.HL;
  else return s.SP;
}

// Condition codes: NZ Z NC C PO PE P M.
template <int Cc>
bool Holds(const S& s) {
  constexpr uint8_t kBit[4] = {kI8080_Z, kI8080_CY, kI8080_P, kI8080_S};
  // The upper two bits of the code choose the flag and the lowest the state wanted: code 3 (C)
  // takes kBit[1], CY, and needs it set, while code 2 (NC) needs it clear.
  const bool set = (s.F & kBit[Cc >> 1]) != 0;
  return (Cc & 1) ? set : !set;
}

[[gnu::always_inline]] inline void Add(S& s, uint8_t v, unsigned k) {
  // The largest sum is FFh + FFh + 1 = 1FFh, so r >> 8 is exactly the carry. Bit 4 of A ^ v ^ r is
  // the carry into bit 4: 0Fh + 01h gives 1Eh there, so AC is set.
  const unsigned r = s.A + v + k;
  s.F = kSZP[r & 0xFF] | ((s.A ^ v ^ r) & kI8080_AC) | (r >> 8);
  s.A = static_cast<uint8_t>(r);
}

// The 8080 subtracts by adding the complement: AC is the carry out of bit 3 of
// a + ~v + (1 - borrow), CY the borrow.
[[gnu::always_inline]] inline uint8_t Subtract(S& s, uint8_t v, unsigned k) {
  // A borrow wraps the unsigned result and sets all the upper bits, hence the mask on CY. For 10h
  // - 01h the XOR is 1Eh, whose bit 4 inverted leaves AC clear. The difference is returned, not
  // stored, so that CMP can use the flags alone.
  const unsigned r = s.A - v - k;
  s.F = kSZP[r & 0xFF] | (~(s.A ^ v ^ r) & kI8080_AC) | ((r >> 8) & kI8080_CY);
  return static_cast<uint8_t>(r);
}

// Op is the ddd field of the opcode: ADD, ADC, SUB, SBB, ANA, XRA, ORA, CMP. XRA and ORA take
// their flags straight from kSZP, which clears AC and CY.
template <int Op>
[[gnu::always_inline]] inline void Alu(S& s, uint8_t v) {
  if constexpr (Op == 0) Add(s, v, 0);
  else if constexpr (Op == 1) Add(s, v, s.F & kI8080_CY);
  else if constexpr (Op == 2) s.A = Subtract(s, v, 0);
  else if constexpr (Op == 3) s.A = Subtract(s, v, s.F & kI8080_CY);
  else if constexpr (Op == 4) {  // ANA: AC from bit 3 of the OR of the operands
    // Taken before A is overwritten, with bit 3 moved up to the AC position: 08h AND 00h gives
    // zero yet sets AC.
    const uint8_t ac = static_cast<uint8_t>(((s.A | v) & 0x08) << 1);
    s.A &= v;
    s.F = kSZP[s.A] | ac;
  } else if constexpr (Op == 5) s.F = kSZP[s.A ^= v];
  else if constexpr (Op == 6) s.F = kSZP[s.A |= v];
  else Subtract(s, v, 0);
}

[[gnu::always_inline]] inline uint8_t Increment(S& s, uint8_t v) {
  const uint8_t r = v + 1;
  // CY survives, as multi-byte loops rely on. A low digit that became 0 has carried: 0Fh to 10h
  // sets AC.
  s.F = (s.F & kI8080_CY) | kSZP[r] | ((r & 0x0F) == 0 ? kI8080_AC : 0);
  return r;
}
[[gnu::always_inline]] inline uint8_t Decrement(S& s, uint8_t v) {
  const uint8_t r = v - 1;
  // AC follows the complement addition of Subtract, so it is clear only when the low digit
  // borrowed: 10h to 0Fh clears it, 05h to 04h sets it.
  s.F = (s.F & kI8080_CY) | kSZP[r] | ((r & 0x0F) != 0x0F ? kI8080_AC : 0);
  return r;
}

// Rotates and CMC keep S, Z, AC and P and write the fixed bits.
[[gnu::always_inline]] inline void SetCarryKeepRest(S& s, uint8_t cy) {
  s.F = static_cast<uint8_t>((s.F & (kI8080_S | kI8080_Z | kI8080_AC | kI8080_P)) | kI8080_Fixed1 | cy);
}

// Both tests look at the original A and the old flags, so F is written last. With A = 9Bh and
// flags clear, the low digit adds 6 (A1h, AC set), then 9Bh > 99h adds 60h, leaving 01h with CY
// set. A CY that was already set stays set.
void Daa(S& s) {
  const uint8_t a0 = s.A;
  uint8_t ac = 0, cy = 0;
  if ((a0 & 0x0F) > 9 || (s.F & kI8080_AC)) {
    ac = ((a0 & 0x0F) + 6) > 0x0F ? kI8080_AC : 0;
    s.A += 6;
  }
  if (a0 > 0x99 || (s.F & kI8080_CY)) {
    s.A += 0x60;
    cy = kI8080_CY;
  }
  s.F = kSZP[s.A] | ac | cy;
}

[[gnu::always_inline]] inline void Dad(S& s, uint16_t v) {
  // The sum is kept in 32 bits so that bit 16 is the carry out: FFFFh + 0001h leaves HL 0 and CY
  // set. The other flags are untouched.
  const uint32_t r = s.HL + v;
  s.HL = static_cast<uint16_t>(r);
  s.F = static_cast<uint8_t>((s.F & ~kI8080_CY) | (r >> 16));
}

template <bool D>
[[gnu::always_inline]] inline void Call(S& s) {
  // PC stands on the two operand bytes here, so PC + 2 is the instruction after the call. The cast
  // wraps it at the top of memory.
  Push<D>(s, static_cast<uint16_t>(s.PC + 2));  // the return address is written before the target is read
  s.PC = FetchWord<D>(s, static_cast<uint16_t>(s.PC));
}

// One opcode, decoded at compile time; returns its T-states.
template <int Op, bool D>
[[gnu::always_inline]] inline uint32_t Execute(S& s) {
  constexpr int ddd = (Op >> 3) & 7, sss = Op & 7, rp = (Op >> 4) & 3;
  constexpr uint32_t t = kCycles[Op];
  // Must come before the MOV group, whose mask also matches 76h.
  if constexpr (Op == 0x76) {  // HLT: stay on the opcode until an interrupt is accepted
    // PC is already past the opcode, so stepping back makes the next step run the HLT again and
    // time goes on counting.
    --s.PC;
  } else if constexpr ((Op & 0xC0) == 0x40) {
    // A move of a register to itself has no effect beyond its T-states.
    if constexpr (ddd != sss) Set<ddd, D>(s, Get<sss, D>(s));
  } else if constexpr ((Op & 0xC0) == 0x80) {
    Alu<ddd>(s, Get<sss, D>(s));
  } else if constexpr ((Op & 0xC7) == 0xC6) {
    Alu<ddd>(s, FetchImm<D>(s));
  } else if constexpr ((Op & 0xC7) == 0x06) {
    Set<ddd, D>(s, FetchImm<D>(s));
  } else if constexpr ((Op & 0xC7) == 0x04) {
    Set<ddd, D>(s, Increment(s, Get<ddd, D>(s)));
  } else if constexpr ((Op & 0xC7) == 0x05) {
    Set<ddd, D>(s, Decrement(s, Get<ddd, D>(s)));
  } else if constexpr ((Op & 0xCF) == 0x01) {
    Pair<rp>(s) = FetchImmWord<D>(s);
  } else if constexpr ((Op & 0xCF) == 0x03) {
    ++Pair<rp>(s);
  } else if constexpr ((Op & 0xCF) == 0x0B) {
    --Pair<rp>(s);
  } else if constexpr ((Op & 0xCF) == 0x09) {
    Dad(s, Pair<rp>(s));
  } else if constexpr (Op == 0x02 || Op == 0x12) {
    Write<D>(s, Pair<rp>(s), s.A);
  } else if constexpr (Op == 0x0A || Op == 0x1A) {
    s.A = Read<D>(s, Pair<rp>(s));
  } else if constexpr (Op == 0x22) {
    WriteWord<D>(s, FetchImmWord<D>(s), s.HL);
  } else if constexpr (Op == 0x2A) {
    s.HL = ReadWord<D>(s, FetchImmWord<D>(s));
  } else if constexpr (Op == 0x32) {
    Write<D>(s, FetchImmWord<D>(s), s.A);
  } else if constexpr (Op == 0x3A) {
    s.A = Read<D>(s, FetchImmWord<D>(s));
  } else if constexpr (Op == 0x07) {
    const uint8_t cy = s.A >> 7;
    s.A = static_cast<uint8_t>((s.A << 1) | cy);
    SetCarryKeepRest(s, cy);
  } else if constexpr (Op == 0x0F) {
    const uint8_t cy = s.A & 1;
    s.A = static_cast<uint8_t>((s.A >> 1) | (cy << 7));
    SetCarryKeepRest(s, cy);
  } else if constexpr (Op == 0x17) {
    const uint8_t cy = s.A >> 7;
    // The old CY enters bit 0, so it must be read before SetCarryKeepRest replaces it.
    s.A = static_cast<uint8_t>((s.A << 1) | (s.F & kI8080_CY));
    SetCarryKeepRest(s, cy);
  } else if constexpr (Op == 0x1F) {
    const uint8_t cy = s.A & 1;
    s.A = static_cast<uint8_t>((s.A >> 1) | ((s.F & kI8080_CY) << 7));
    SetCarryKeepRest(s, cy);
  } else if constexpr (Op == 0x27) {
    Daa(s);
  } else if constexpr (Op == 0x2F) {
    s.A = ~s.A;
  } else if constexpr (Op == 0x37) {
    s.F |= kI8080_CY;
  } else if constexpr (Op == 0x3F) {
    SetCarryKeepRest(s, (s.F & kI8080_CY) ^ kI8080_CY);
  } else if constexpr (Op == 0xC3 || Op == 0xCB) {
    // CBh acts as a second encoding of JMP, as DDh, EDh and FDh do for CALL and D9h for RET.
    s.PC = FetchWord<D>(s, s.PC);
  } else if constexpr ((Op & 0xC7) == 0xC2) {
    // Unlike calls and returns, a jump costs the same 10 T-states whether taken or not.
    if (Holds<ddd>(s)) s.PC = FetchWord<D>(s, s.PC);
    else s.PC += 2;
  } else if constexpr (Op == 0xCD || Op == 0xDD || Op == 0xED || Op == 0xFD) {
    Call<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC4) {
    if (!Holds<ddd>(s)) {
      s.PC += 2;
      return kCallNotTaken;
    }
    Call<D>(s);
  } else if constexpr (Op == 0xC9 || Op == 0xD9) {
    s.PC = Pop<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC0) {
    if (!Holds<ddd>(s)) return kReturnNotTaken;
    s.PC = Pop<D>(s);
  } else if constexpr ((Op & 0xC7) == 0xC7) {
    Push<D>(s, s.PC);
    // The vector is eight times the ddd field: FFh has ddd 7 and goes to 0038h.
    s.PC = ddd * 8;
  } else if constexpr (Op == 0xF5) {
    // The PSW cases stand before the general PUSH and POP, where pair code 3 would select SP.
    Push<D>(s, static_cast<uint16_t>(s.A << 8 | s.F));
  } else if constexpr (Op == 0xF1) {
    const uint16_t v = Pop<D>(s);
    // Whatever was on the stack, F keeps its fixed bits: a popped low byte of FFh becomes D7h and
    // 00h becomes 02h.
    s.F = static_cast<uint8_t>((v & kFixedMask) | kI8080_Fixed1);
    s.A = static_cast<uint8_t>(v >> 8);
  } else if constexpr ((Op & 0xCF) == 0xC5) {
    Push<D>(s, Pair<rp>(s));
  } else if constexpr ((Op & 0xCF) == 0xC1) {
    Pair<rp>(s) = Pop<D>(s);
  } else if constexpr (Op == 0xE3) {
    const uint16_t t0 = s.HL;
    // SP itself does not move; only the word it points at changes places with HL.
    s.HL = ReadWord<D>(s, s.SP);
    WriteWord<D>(s, s.SP, t0);
  } else if constexpr (Op == 0xE9) {
    s.PC = s.HL;
  } else if constexpr (Op == 0xEB) {
    std::swap(s.HL, s.DE);
  } else if constexpr (Op == 0xF9) {
    s.SP = s.HL;
  } else if constexpr (Op == 0xDB) {
    const uint8_t port = FetchImm<D>(s);
    s.A = step8::PortIn(s.Head, port);
  } else if constexpr (Op == 0xD3) {
    const uint8_t port = FetchImm<D>(s);
    step8::PortOut(s.Head, port, s.A);
  } else if constexpr (Op == 0xFB) {
    // INTE and EIDelay are in place before step8 is told, so the record is consistent during that
    // call.
    s.INTE = 0xFF;
    s.EIDelay = 3;
    step8::InterruptsEnabled(s.Head);
  } else if constexpr (Op == 0xF3) {
    s.INTE = 0;
  } else {
    // Reached by 00h, 08h, 10h and so on to 38h. An opcode missed by the branches above stops the
    // build instead of running as a NOP.
    static_assert(Op == 0x00 || (Op & 0xC7) == 0x00, "every opcode is defined");  // NOP and its copies
  }
  return t;
}

struct Core {
  static bool Enabled(const S& s) { return s.INTE != 0; }
  static void Accept(S& s, uint32_t address) {
    // Further interrupts stay disabled until the program executes EI.
    s.INTE = 0;
    // Execute leaves PC on a HLT, so without this step the handler would return into the same
    // halt. A HLT at 0100h pushes 0101h.
    if (Read<true>(s, s.PC) == 0x76) ++s.PC;  // return behind a HLT
    Push<true>(s, s.PC);
    s.PC = static_cast<uint16_t>(address);
    step8::Count(s, kAcceptCycles);
  }
  template <int Op, bool D>
  [[gnu::always_inline]] static uint32_t Instruction(S& s) {
    return Execute<Op, D>(s);
  }
};

// The order of these calls is the chunk format, low register of each pair first. Moving a field
// breaks saved states; adding one also means changing kI8080ChunkSize. Callbacks, memory pointers
// and RunEnd are left out because they belong to the computer.
template <class Io>
void Fields(Io& io, S& s) {
  io(s.Head.Cycles);
  io(s.Head.LastCycles);
  io(s.Head.CheckInterrupts);
  io(s.A);
  io(s.F);
  io(s.C);
  io(s.B);
  io(s.E);
  io(s.D);
  io(s.L);
  io(s.H);
  io(s.PC);
  io(s.SP);
  io(s.INTE);
  io(s.EIDelay);
}

}  // namespace

uint16_t I8080ReadWord(tCPU_i8080& State, uint16_t Address) { return step8::ReadWord(State, Address); }

void I8080WriteWord(tCPU_i8080& State, uint16_t Address, uint16_t Value) {
  step8::WriteWord(State, Address, Value);
}

uint16_t I8080FetchWord(tCPU_i8080& State, uint16_t Address) { return step8::FetchWord(State, Address); }

// Touches only processor state: callbacks, RAM and page map stay as bound, so a record may be
// bound before it is reset. A null State is ignored.
void I8080Reset(tCPU_StateHead* State) {
  if (State == nullptr) return;
  S& s = *reinterpret_cast<S*>(State);
  s.A = 0;
  s.F = kI8080_Fixed1;
  s.BC = s.DE = s.HL = 0;
  s.PC = s.SP = 0;
  s.Head.Cycles = 0;
  s.Head.LastCycles = 0;
  // Makes the next instruction boundary ask the interrupt controller.
  s.Head.CheckInterrupts = 0xFF;
  s.INTE = 0xFF;  // enabled after reset; the Korvet ROMs begin with DI
  s.EIDelay = 0;
}

// State must be the head of a tCPU_i8080 record, since it is cast without a check.
void I8080Execute(tCPU_StateHead* State) { step8::Step<Core>(*reinterpret_cast<S*>(State)); }

// Returns the steps run, which can be fewer than MaxSteps; a caller must then take an opcode
// outside the direct pages with I8080Execute.
uint64_t I8080Run(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps) {
  return step8::Run<Core>(*reinterpret_cast<S*>(State), CycleLimit, MaxSteps);
}

// A null Buffer or too small a Size returns false with the needed size in Size, so a caller can
// ask first and allocate.
bool I8080SaveState(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size) {
  return SaveRecordChunk<S>(State, kI8080ChunkTag, kI8080ChunkSize, Buffer, Size,
                            [](auto& io, S& s) { Fields(io, s); });
}

// A short buffer or a foreign tag is refused before the record changes. On success Size is the
// stored chunk's full length, which may exceed kI8080ChunkSize.
bool I8080LoadState(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size) {
  return LoadRecordChunk<S>(State, kI8080ChunkTag, kI8080ChunkSize, Buffer, Size,
                            [](auto& io, S& s) { Fields(io, s); });
}

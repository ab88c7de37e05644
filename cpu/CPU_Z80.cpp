// The Z80 record, reset, interrupt acceptance, decimal adjust and state chunk.
#include "cpu/CPU_Z80.h"

#include <array>

#include "cpu/CPU_Z80_Ops.h"

// Keeps the one global Z80 record and handles what happens to it outside opcode dispatch. An
// accepted interrupt is a whole step, so Accept counts its own T-states. Decimal adjust is a
// lookup in a table built at compile time, and saving and loading share one field list, which
// keeps their layouts equal.
tCPU_Z80 Z80State;

const tCpuChunkTag kZ80ChunkTag = {0x4A, 0x3B, 0x28, 0x1B, 0xF9, 0x56, 0x43, 0x81,
                                   0xB6, 0x8B, 0x2A, 0x81, 0xBE, 0x1B, 0x6F, 0x86};

namespace {

using namespace z80;

constexpr uint32_t kAcceptMode1Cycles = 13;
constexpr uint32_t kAcceptCycles = 19;  // modes 0 and 2

// Decimal adjust, indexed by A | C << 8 | H << 9 | N << 10; each entry is A' << 8 | F'.
constexpr std::array<uint16_t, 2048> kDaa = [] {
  std::array<uint16_t, 2048> t{};
  for (unsigned i = 0; i < t.size(); ++i) {
    const unsigned a = i & 0xFF, c = (i >> 8) & 1, h = (i >> 9) & 1, n = (i >> 10) & 1;
    const unsigned low = a & 0x0F;
    unsigned correction = 0;
    // A = 9Ah with C, H and N clear gets both corrections: 9Ah + 66h wraps to 00h, and C and H
    // come out set.
    if (h || low > 9) correction |= 0x06;
    if (c || a > 0x99) correction |= 0x60;
    const unsigned r = (n ? a - correction : a + correction) & 0xFF;
    const bool carry = c || a > 0x99;
    const bool half = n ? (h && low < 6) : low > 9;
    const unsigned f = kSZP[r] | (r & (kZ80_Bit5 | kZ80_Bit3)) | (half ? kZ80_H : 0) | (n ? kZ80_N : 0) |
                       (carry ? kZ80_C : 0);
    t[i] = static_cast<uint16_t>(r << 8 | f);
  }
  return t;
}();

// The call order is the order of the fields in the chunk, so moving one breaks chunks already
// saved. Pages, callbacks and the run loop's Called and RunEnd are left out; Run sets the last two
// itself.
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
  io(s.IX);
  io(s.IY);
  io(s.R);
  io(s.I);
  io(s.AltA);
  io(s.AltF);
  io(s.AltBC);
  io(s.AltDE);
  io(s.AltHL);
  io(s.IFF1);
  io(s.IFF2);
  io(s.EIDelay);
  io(s.IM);
}

}  // namespace

void z80::Accept(S& s, uint32_t address) {
  s.IFF1 = s.IFF2 = 0;
  if (Read(s, s.PC) == 0x76) ++s.PC;  // return behind a waiting HALT
  Push(s, s.PC);
  if (s.IM == 1) {
    s.PC = 0x0038;
    step8::Count(s, kAcceptMode1Cycles);
  } else {
    // Mode 2 reads the handler's address from memory: I = 12h and address 34h give the word at
    // 1234h. Mode 0 jumps to the address itself, cut to 16 bits.
    s.PC = s.IM == 2 ? ReadWord(s, static_cast<uint16_t>(s.I << 8 | (address & 0xFF)))
                     : static_cast<uint16_t>(address);
    step8::Count(s, kAcceptCycles);
  }
}

void Z80Daa(tCPU_Z80& State) {
  // The shifts move C from bit 0 to 8, H from bit 4 to 9 and N from bit 1 to 10, where kDaa's
  // index expects them.
  const uint16_t e = kDaa[State.A | (State.F & kZ80_C) << 8 | (State.F & kZ80_H) << 5 | (State.F & kZ80_N) << 9];
  State.A = static_cast<uint8_t>(e >> 8);
  State.F = static_cast<uint8_t>(e);
}

uint16_t Z80ReadWord(tCPU_Z80& State, uint16_t Address) { return ReadWord(State, Address); }

void Z80WriteWord(tCPU_Z80& State, uint16_t Address, uint16_t Value) { WriteWord(State, Address, Value); }

uint16_t Z80FetchWord(tCPU_Z80& State, uint16_t Address) { return FetchWord(State, Address); }

void Z80Reset(tCPU_StateHead* State) {
  if (State == nullptr) return;
  // The cast relies on Head being the record's first member.
  S& s = *reinterpret_cast<S*>(State);
  s.A = s.F = 0;
  s.BC = s.DE = s.HL = 0;
  s.PC = s.SP = s.IX = s.IY = 0;
  s.R = s.I = 0;
  s.AltA = s.AltF = 0;
  s.AltBC = s.AltDE = s.AltHL = 0;
  s.IFF1 = s.IFF2 = s.EIDelay = s.IM = 0;
  s.Head.Cycles = 0;
  s.Head.LastCycles = 0;
  s.Head.CheckInterrupts = 0xFF;
}

bool Z80SaveState(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size) {
  return SaveRecordChunk<S>(State, kZ80ChunkTag, kZ80ChunkSize, Buffer, Size,
                            [](auto& io, S& s) { Fields(io, s); });
}

bool Z80LoadState(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size) {
  return LoadRecordChunk<S>(State, kZ80ChunkTag, kZ80ChunkSize, Buffer, Size,
                            [](auto& io, S& s) { Fields(io, s); });
}

#pragma once
// Shared by the files of the x86 core: register and memory-operand access, ModRM decoding,
// the status-flag helpers, the stack and the handler table of the instruction step.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpu/CPU_I8086.h"

namespace x86 {

// The helpers every handler runs, forced inline so that a handler's register and memory
// forms each fold to their own path.
#define X86_HOT [[gnu::always_inline]] inline

using S = tCPU_i8086;
inline S& St() { return I8086State; }
inline tCPU_Callbacks& Cb() { return *I8086State.Head.Callbacks; }
inline tCPU_StateHead* H() { return &I8086State.Head; }

// ---- widths -------------------------------------------------------------------------
template <int W>
constexpr uint32_t kMask = W == 1 ? 0xFFu : W == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int W>
constexpr uint32_t kSign = W == 1 ? 0x80u : W == 2 ? 0x8000u : 0x80000000u;

// ---- instruction pointer and code fetch ---------------------------------------------
// The low word of EIP, read and written in place (the host is little-endian): a read of the
// whole double word just after a word written there would wait for the write to retire.
inline uint16_t IP() {
  static_assert(std::endian::native == std::endian::little);
  uint16_t ip;
  std::memcpy(&ip, &I8086State.EIP, sizeof ip);
  return ip;
}
inline void SetIP(uint32_t v) {
  static_assert(std::endian::native == std::endian::little);
  const uint16_t ip = static_cast<uint16_t>(v);
  std::memcpy(&I8086State.EIP, &ip, sizeof ip);
}
inline uint16_t Seg(uint32_t cell) { return static_cast<uint16_t>(cell); }

// W bytes of plain RAM at P, little-endian as the host.
template <int W>
using tRamUnit = std::conditional_t<W == 1, uint8_t, std::conditional_t<W == 2, uint16_t, uint32_t>>;
template <int W>
X86_HOT uint32_t LoadRam(const uint8_t* p) {
  tRamUnit<W> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <int W>
X86_HOT void StoreRam(uint8_t* p, uint32_t v) {
  const tRamUnit<W> u = static_cast<tRamUnit<W>>(v);
  std::memcpy(p, &u, sizeof u);
}

// Code is read through the code window of CS (opened at the first fetch under a new CS, so
// that a fetch looks only at CS and IP); the rest through the code-fetch slots, which move
// IP on themselves.
// Opens the window of a CS at or above DirectSegments where its code starts on the fetch
// pages; else marks the CS as one without a window, so that its fetches do not ask again.
void OpenPartWindow(tCPU_StateHead& h);
// The window's bytes at IP onwards (W of them), or null outside it.
template <int W = 1>
inline const uint8_t* CodeWindowAt(uint32_t ip) {
  const tCPU_StateHead& h = I8086State.Head;
  const bool inside = I8086State.CS == h.CodeWindowCS ? ip + W <= 0x10000
                                                      : I8086State.CS == h.PartWindowCS && ip + W <= h.PartWindowEnd;
  return inside ? h.CodeWindow + ip : nullptr;
}
// Closes the code window unless it is a direct segment's whole window into the RAM the record
// points at, which stays right whatever ran since.
void KeepDirectWindow(tCPU_StateHead& h);
// The entries the step dispatches to while the window holds CS: those of Handlers, the ones
// that may charge no cycle made to charge one (see StepHandlers in the step).
extern tX86StepEntry StepHandlers[kX86StepEntries];
// The entries of the step's view of a part window: each runs the instruction through
// StepHandlers where it lies wholly before the part's end, else as the closed view does.
extern const std::array<tX86StepEntry, kX86StepEntries> kPartWindowEntries;
// Puts the step's view in line with the window and CS: after a write of CS that may leave the
// window's (a native service's, MOV CS) and after the window opens under CS. A part window's
// view opens only where the part is seen to hold CS (ViewPartWindow).
inline void AlignStepWindow(tCPU_StateHead& h) {
  const bool open = I8086State.CS == h.CodeWindowCS;
  h.StepWindow = open ? h.CodeWindow : kClosedCodeWindow;
  h.StepEntries = open ? StepHandlers : kClosedWindowEntries.data();
}
// The view of the part window that holds CS, where the whole segment from its start lies in
// the RAM array, so that the step may read its opcode anywhere in it: a byte read past the
// part's end picks no entry of its own, as every entry of the view tests IP first.
inline void ViewPartWindow(tCPU_StateHead& h) {
  if (static_cast<size_t>(h.CodeWindow - h.RAM) + 0x10000 > h.RAMSize) return;
  h.StepWindow = h.CodeWindow;
  h.StepEntries = kPartWindowEntries.data();
}
// The whole-segment window of CS, a cell below DirectSegments.
inline void OpenDirectWindow(tCPU_StateHead& h, uint32_t cell) {
  h.CodeWindow = h.StepWindow = h.RAM + Seg(cell) * 16;
  h.StepEntries = StepHandlers;
  h.CodeWindowCS = cell;
  h.PartWindowCS = UINT64_MAX;
}
// The CS write of a far transfer: a direct segment's window opens at once, so that the first
// fetch under the new CS stays on the fast path.
inline void LoadCodeSegment(uint32_t cell) {
  I8086State.CS = cell;
  if (Seg(cell) < I8086State.Head.DirectSegments) OpenDirectWindow(I8086State.Head, cell);
  else AlignStepWindow(I8086State.Head);
}
template <int W>
[[gnu::noinline]] inline uint32_t FetchOutsideWindow() {
  tCPU_StateHead& h = I8086State.Head;
  const uint32_t cs = Seg(I8086State.CS), ip = IP();
  if (cs < h.DirectSegments) {
    OpenDirectWindow(h, I8086State.CS);
  } else if (I8086State.CS != h.PartWindowCS && I8086State.CS != h.CodeWindowCS) {
    OpenPartWindow(h);
  }
  const uint8_t* p = CodeWindowAt<W>(ip);
  if (!p) p = DirectRam(h, cs, ip, W);
  if (p) {
    SetIP(ip + W);
    return LoadRam<W>(p);
  }
  if constexpr (W == 1) return Cb().FetchCodeByte(H(), cs, ip);
  else if constexpr (W == 2) return Cb().FetchCodeWord(H(), cs, ip);
  else return Cb().FetchCodeDword(H(), cs, ip);
}
// The code window holds the N bytes at IP.
X86_HOT bool WindowHolds(uint32_t n) {
  return I8086State.CS == I8086State.Head.CodeWindowCS && IP() <= 0x10000 - n;
}
template <int W>
X86_HOT uint32_t FetchCode() {
  const uint32_t ip = IP();
  if (WindowHolds(W)) [[likely]] {
    SetIP(ip + W);
    return LoadRam<W>(I8086State.Head.CodeWindow + ip);
  }
  return FetchOutsideWindow<W>();
}
X86_HOT uint8_t FetchByte() { return static_cast<uint8_t>(FetchCode<1>()); }
X86_HOT uint16_t FetchWord() { return static_cast<uint16_t>(FetchCode<2>()); }
inline uint32_t FetchDword() { return FetchCode<4>(); }

// How a handler fetches: each fetch on its own (tChecked), or from the code window with no
// test (tInWindow), once the handler has seen at its entry that the window holds every byte
// it may fetch. A handler of the second kind is reached only where the window holds the rest
// of its instruction (the step or the prefixes saw it; see Handlers), so it looks at IP alone
// for the segment's end; it calls nothing on its common path, so that it saves no registers.
// WindowHolds(N): the N bytes at IP lie in the window, for a handler that reads them there.
struct tChecked {
  static constexpr bool Holds(uint32_t) { return true; }
  X86_HOT static bool WindowHolds(uint32_t n) { return x86::WindowHolds(n); }
  template <int W>
  static uint32_t Fetch() { return FetchCode<W>(); }
};
struct tInWindow {
  // False at a handler's entry where the window does not hold the N bytes it may fetch: the
  // handler then runs in its checked form.
  X86_HOT static bool Holds(uint32_t n) { return IP() <= 0x10000 - n; }
  X86_HOT static bool WindowHolds(uint32_t n) { return Holds(n); }
  template <int W>
  X86_HOT static uint32_t Fetch() {
    const uint32_t ip = IP();
    SetIP(ip + W);
    return LoadRam<W>(I8086State.Head.CodeWindow + ip);
  }
};
template <int W, class F = tChecked>
X86_HOT uint32_t FetchImm() {
  return F::template Fetch<W>();
}

// ---- memory through the segment slots -----------------------------------------------
// Accesses in plain RAM on the direct path, as the slots would take them; the rest through
// the slots.
template <int W>
X86_HOT uint32_t ReadSeg(uint32_t seg, uint32_t off) {
  if (const uint8_t* p = DirectRam(I8086State.Head, seg, off, W)) return LoadRam<W>(p);
  if constexpr (W == 1) return Cb().ReadSegByte(H(), seg, off);
  else if constexpr (W == 2) return Cb().ReadSegWord(H(), seg, off);
  else return Cb().ReadSegDword(H(), seg, off);
}
template <int W>
X86_HOT void WriteSeg(uint32_t seg, uint32_t off, uint32_t v) {
  if (uint8_t* p = DirectRam(I8086State.Head, seg, off, W)) return StoreRam<W>(p, v);
  if constexpr (W == 1) Cb().WriteSegByte(H(), seg, off, static_cast<uint8_t>(v));
  else if constexpr (W == 2) Cb().WriteSegWord(H(), seg, off, static_cast<uint16_t>(v));
  else Cb().WriteSegDword(H(), seg, off, v);
}

// The memory operand of the last decoding, on the direct path where it lies in plain RAM.
template <int W>
X86_HOT uint8_t* OperandRam() {
  const S& s = I8086State;
  return DirectRam(s.Head, s.OperandSegment, s.OperandOffset, W);
}
template <int W>
X86_HOT uint32_t ReadOperand() {
  return ReadSeg<W>(I8086State.OperandSegment, I8086State.OperandOffset);
}
template <int W>
X86_HOT void WriteOperand(uint32_t v) {
  WriteSeg<W>(I8086State.OperandSegment, I8086State.OperandOffset, v);
}
// A memory operand as a handler's body reaches it: in plain RAM at P (the handler calls
// nothing), or through the segment slots (out of line; by default the operand of the last
// decoding).
template <int W>
struct tRamOperand {
  uint8_t* P;
  X86_HOT uint32_t Read() const { return LoadRam<W>(P); }
  X86_HOT void Write(uint32_t v) const { StoreRam<W>(P, v); }
};
template <int W>
struct tSlotOperand {
  uint32_t Segment = I8086State.OperandSegment, Offset = I8086State.OperandOffset;
  X86_HOT uint32_t Read() const { return ReadSeg<W>(Segment, Offset); }
  X86_HOT void Write(uint32_t v) const { WriteSeg<W>(Segment, Offset, v); }
};

// ---- operands -----------------------------------------------------------------------
// One operand of an instruction: a register cell (with the byte position of AH..BH), the
// memory operand of the last decoding, or nothing (an encoding that names no register).
struct tOperand {
  uint32_t* Reg = nullptr;
  uint8_t Shift = 0;
  uint8_t IsMemory = 0;
  uint8_t Inhibit = 0;  // writing it blocks the next interrupt acceptance (SP, ESP, SS)
};
inline constexpr tOperand kMemoryOperand{nullptr, 0, 1, 0};

// Register codes of the ModRM fields to record cells: AX CX DX BX SP BP SI DI.
constexpr uint8_t kGeneralIndex[8] = {0, 2, 3, 1, 6, 7, 4, 5};
// ES CS SS DS FS GS.
constexpr uint8_t kSegmentIndex[6] = {3, 0, 1, 2, 4, 5};

// The record cell by a byte whose low three bits hold a register code (an rm field, an
// opcode's register) and by a ModRM byte's reg field: a handler reaches its register with one
// load, with no shift or mask of the byte first.
inline constexpr std::array<uint8_t, 256> kCellOfLowBits = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) t[n] = kGeneralIndex[n & 7];
  return t;
}();
inline constexpr std::array<uint8_t, 256> kCellOfRegField = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) t[n] = kGeneralIndex[(n >> 3) & 7];
  return t;
}();
X86_HOT uint32_t& GeneralReg(unsigned code) { return I8086State.GeneralRegs[kCellOfLowBits[code & 0xFF]]; }
inline uint16_t Reg16(unsigned code) { return static_cast<uint16_t>(GeneralReg(code)); }
inline void SetReg16(unsigned code, uint32_t v) {
  uint32_t& r = GeneralReg(code);
  r = (r & 0xFFFF0000u) | (v & 0xFFFF);
}
inline uint16_t CX() { return static_cast<uint16_t>(I8086State.ECX); }
// The low word of a register cell, written in place, as IP: a word store, with no read of the
// cell before it.
inline void SetLowWord(uint32_t& cell, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(&cell, &w, sizeof w);
}
inline void SetCX(uint32_t v) { SetLowWord(I8086State.ECX, v); }
inline uint16_t SI() { return static_cast<uint16_t>(I8086State.ESI); }
inline uint16_t DI() { return static_cast<uint16_t>(I8086State.EDI); }
inline uint16_t SP() { return static_cast<uint16_t>(I8086State.ESP); }
inline void SetSPWord(uint32_t v) { SetLowWord(I8086State.ESP, v); }

// W = 1: byte registers AL CL DL BL AH CH DH BH; otherwise the word/dword register.
template <int W>
X86_HOT tOperand RegOperand(unsigned code) {
  if constexpr (W == 1) return {&GeneralReg(code & 3), static_cast<uint8_t>(code & 4 ? 8 : 0), 0, 0};
  else return {&GeneralReg(code), 0, 0, static_cast<uint8_t>((code & 7) == 4)};
}
// The register a ModRM byte's reg field names.
template <int W>
X86_HOT tOperand RegFieldOperand(uint8_t modrm) {
  if constexpr (W == 1) return RegOperand<1>((modrm >> 3) & 7);
  else return {&I8086State.GeneralRegs[kCellOfRegField[modrm]], 0, 0, static_cast<uint8_t>((modrm & 0x38) == 0x20)};
}
inline tOperand SegOperand(unsigned code) {
  code &= 7;
  if (code > 5) return {};
  return {&I8086State.SegmentRegs[kSegmentIndex[code]], 0, 0, static_cast<uint8_t>(code == 2)};
}

// A register operand (Reg set) as a handler's body reaches it.
template <int W>
struct tRegisterOperand {
  tOperand O;
  X86_HOT uint32_t Read() const { return (*O.Reg >> O.Shift) & kMask<W>; }
  X86_HOT void Write(uint32_t v) const {
    *O.Reg = (*O.Reg & ~(kMask<W> << O.Shift)) | ((v & kMask<W>) << O.Shift);
    if (O.Inhibit) I8086State.InhibitInterrupts = 1;
  }
};

template <int W>
X86_HOT uint32_t Get(const tOperand& o) {
  if (o.Reg) return tRegisterOperand<W>{o}.Read();
  if (o.IsMemory) return ReadOperand<W>();
  return 0;
}
template <int W>
X86_HOT void Set(const tOperand& o, uint32_t v) {
  if (o.Reg) tRegisterOperand<W>{o}.Write(v);
  else if (o.IsMemory) WriteOperand<W>(v);
}

// ---- effective-address decoding -----------------------------------------------------
// The sixteen-bit address forms by rm: the base registers (a missing one reads as zero) and
// whether the form addresses the stack segment. A table, so that the decoding takes no
// indirect jump.
struct tAddressForm {
  const uint32_t* First;
  const uint32_t* Second;
  bool Stack;
};
inline constexpr uint32_t kNoBase = 0;
inline constexpr tAddressForm kAddressForms[8] = {
    {&I8086State.EBX, &I8086State.ESI, false}, {&I8086State.EBX, &I8086State.EDI, false},
    {&I8086State.EBP, &I8086State.ESI, true},  {&I8086State.EBP, &I8086State.EDI, true},
    {&I8086State.ESI, &kNoBase, false},        {&I8086State.EDI, &kNoBase, false},
    {&I8086State.EBP, &kNoBase, true},         {&I8086State.EBX, &kNoBase, false},
};

// The memory operand of a ModRM byte below C0h: fetches the displacement and stores the
// operand address, its offset alone where OffsetOnly (LEA, which takes no segment). The mod
// field is tested by its bits, as the byte is below C0h.
template <class F = tChecked, bool OffsetOnly = false>
X86_HOT void DecodeAddress(uint8_t modrm) {
  S& s = I8086State;
  if ((modrm & 0xC7) == 6) {  // the direct address
    if (!OffsetOnly) s.OperandSegment = Seg(*s.DataSegRef);
    s.OperandOffset = static_cast<uint16_t>(F::template Fetch<2>());
    return;
  }
  uint32_t disp = 0;
  if (modrm & 0x40) disp = static_cast<uint32_t>(static_cast<int8_t>(F::template Fetch<1>()));
  else if (modrm & 0x80) disp = F::template Fetch<2>();
  const tAddressForm& form = kAddressForms[modrm & 7];
  if (!OffsetOnly) s.OperandSegment = Seg(*(form.Stack ? s.StackSegRef : s.DataSegRef));
  s.OperandOffset = static_cast<uint16_t>(*form.First + *form.Second + disp);
}
// Fills the model's effective-address cycles by the ModRM byte's mod and rm fields
// (EACycles of the record, at ModRM & C7h).
void LoadEACycles(S& s, bool Is8086);

// The memory operand of a ModRM byte below C0h; returns its effective-address cycles.
template <class F = tChecked, bool OffsetOnly = false>
X86_HOT uint32_t DecodeMemory(uint8_t modrm) {
  DecodeAddress<F, OffsetOnly>(modrm);
  return I8086State.EACycles[modrm & 0xC7];
}

// The r/m operand of a ModRM byte (register or memory); Cycles receives the EA cycles.
template <int W, class F = tChecked>
X86_HOT tOperand DecodeRM(uint8_t modrm, uint32_t& cycles) {
  if (modrm >= 0xC0) {
    cycles = 0;
    return RegOperand<W>(modrm);
  }
  cycles = DecodeMemory<F>(modrm);
  return kMemoryOperand;
}
inline unsigned RegField(uint8_t modrm) { return (modrm >> 3) & 7; }

// The cycles of a two-operand form: register column 0, memory column 1 (r/m destination)
// or 2 (register destination).
inline uint32_t FormCycles(uint8_t op, const tOperand& rm, uint32_t ea, bool toRegister) {
  const S& s = I8086State;
  if (!rm.IsMemory) return s.OpcodeTiming[op][0];
  return s.OpcodeTiming[op][toRegister ? 2 : 1] + ea;
}

// ---- flags --------------------------------------------------------------------------
// Entry n is PF (04h) when n has an even number of set bits.
inline constexpr std::array<uint8_t, 256> ParityTable = [] {
  std::array<uint8_t, 256> t{};
  for (int n = 0; n < 256; ++n) t[n] = (__builtin_popcount(n) & 1) ? 0 : kX86_PF;
  return t;
}();

inline void SetStatus(uint32_t& flags, uint32_t status) {
  flags = (flags & ~kX86_StatusFlags) | (status & kX86_StatusFlags);
}
template <int W>
inline uint32_t SZP(uint32_t r) {
  r &= kMask<W>;
  return ParityTable[r & 0xFF] | (r == 0 ? kX86_ZF : 0) | (r & kSign<W> ? kX86_SF : 0);
}

template <int W>
inline int64_t SignedValue(uint32_t v) {
  v &= kMask<W>;
  return (v & kSign<W>) ? int64_t{v} - (int64_t{1} << (8 * W)) : int64_t{v};
}

// The sixteen conditions of Jcc (low nibble of the opcode): O, B, Z, BE, S, P, L, LE and
// their negations. Entry cc holds bit k where the condition holds for the flag key k.
// Flag key: CF, PF, ZF, SF, OF as bits 0-4.
inline constexpr std::array<uint32_t, 16> kConditionTable = [] {
  std::array<uint32_t, 16> t{};
  for (unsigned k = 0; k < 32; ++k) {
    const bool cf = k & 1, pf = k & 2, zf = k & 4, sf = k & 8, of = k & 16;
    const bool r[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
    for (unsigned cc = 0; cc < 16; ++cc)
      if (r[cc >> 1] != (cc & 1)) t[cc] |= 1u << k;
  }
  return t;
}();
inline bool Condition(unsigned cc, uint32_t f) {
  const unsigned key = (f & kX86_CF) | (f & kX86_PF) >> 1 | (f & (kX86_ZF | kX86_SF)) >> 4 | (f & kX86_OF) >> 7;
  return kConditionTable[cc & 15] >> key & 1;
}

#if defined(__x86_64__)
// On an x86 host the status flags of an operation are the host's own after the same operation
// at the same width, in the same bits: LAHF puts SF ZF AF PF CF in AH, and SETO into AL shifted
// to bit 3 and the word rotated by a byte puts OF at bit 11 beside them (Take is one of the
// two texts below; the logical operations clear OF themselves). Text is the operation, after
// a BT that loads the host carry from bit 0 of Carry where it reads one; D becomes the result,
// Status holds the host's flags (bits above the status ones are not cleared).
#define X86_WITH_OVERFLOW "\n\tlahf\n\tseto %%al\n\tshlb $3, %%al\n\trolw $8, %%ax"
#define X86_WITHOUT_OVERFLOW "\n\tlahf\n\tmovzbl %%ah, %%eax"
#define X86_HOST_OPERATION(W, Text, Take, D, S, Carry, Status)                                          \
  if constexpr (W == 1)                                                                                 \
    asm(Text "b %b[s], %b[d]" Take : [d] "+r"(D), "=a"(Status) : [s] "r"(S), [c] "ri"(Carry) : "cc");   \
  else if constexpr (W == 2)                                                                            \
    asm(Text "w %w[s], %w[d]" Take : [d] "+r"(D), "=a"(Status) : [s] "r"(S), [c] "ri"(Carry) : "cc");   \
  else                                                                                                  \
    asm(Text "l %k[s], %k[d]" Take : [d] "+r"(D), "=a"(Status) : [s] "r"(S), [c] "ri"(Carry) : "cc")

// The host's flags after X86_HOST_OPERATION, those of Kept only, in place of the status flags.
inline void PutHostStatus(uint32_t& flags, uint32_t status, uint32_t kept) {
  flags = (flags & ~kX86_StatusFlags) | (status & kept);
}

// The eight operations of the arithmetic rows and group 0: ADD OR ADC SBB AND SUB XOR CMP.
// Inline, so that a handler of one operation keeps only its own. The logical ones clear AF,
// CF and OF.
template <int W>
inline uint32_t Alu(unsigned op, uint32_t d, uint32_t s, uint32_t& flags) {
  d &= kMask<W>;
  s &= kMask<W>;
  const uint32_t carry = flags & kX86_CF;
  uint32_t status;
  switch (op & 7) {
    case 0: X86_HOST_OPERATION(W, "add", X86_WITH_OVERFLOW, d, s, 0, status); break;
    case 1: X86_HOST_OPERATION(W, "or", X86_WITHOUT_OVERFLOW, d, s, 0, status); break;
    case 2: X86_HOST_OPERATION(W, "bt $0, %k[c]\n\tadc", X86_WITH_OVERFLOW, d, s, carry, status); break;
    case 3: X86_HOST_OPERATION(W, "bt $0, %k[c]\n\tsbb", X86_WITH_OVERFLOW, d, s, carry, status); break;
    case 4: X86_HOST_OPERATION(W, "and", X86_WITHOUT_OVERFLOW, d, s, 0, status); break;
    case 6: X86_HOST_OPERATION(W, "xor", X86_WITHOUT_OVERFLOW, d, s, 0, status); break;
    default: X86_HOST_OPERATION(W, "sub", X86_WITH_OVERFLOW, d, s, 0, status); break;
  }
  const bool logical = (op & 7) == 1 || (op & 7) == 4 || (op & 7) == 6;
  PutHostStatus(flags, status, logical ? kX86_SF | kX86_ZF | kX86_PF : kX86_StatusFlags);
  return d;
}

// CF stays.
template <int W>
inline uint32_t IncDec(bool dec, uint32_t d, uint32_t& flags) {
  d &= kMask<W>;
  const uint32_t one = 1;
  uint32_t status;
  if (dec) {
    X86_HOST_OPERATION(W, "sub", X86_WITH_OVERFLOW, d, one, 0, status);
  } else {
    X86_HOST_OPERATION(W, "add", X86_WITH_OVERFLOW, d, one, 0, status);
  }
  const uint32_t carry = flags & kX86_CF;
  PutHostStatus(flags, status, kX86_StatusFlags & ~kX86_CF);
  flags |= carry;
  return d;
}
#undef X86_WITH_OVERFLOW
#undef X86_WITHOUT_OVERFLOW
#undef X86_HOST_OPERATION
#else
// The status flags of an addition and a subtraction D op S = R, Wide the result with its carry.
template <int W>
inline uint32_t AddFlags(uint32_t d, uint32_t s, uint32_t r, uint64_t wide) {
  uint32_t f = SZP<W>(r) | ((d ^ s ^ r) & kX86_AF);
  if (wide >> (8 * W)) f |= kX86_CF;
  if ((~(d ^ s) & (d ^ r)) & kSign<W>) f |= kX86_OF;
  return f;
}
template <int W>
inline uint32_t SubFlags(uint32_t d, uint32_t s, uint32_t r, uint64_t wide) {
  uint32_t f = SZP<W>(r) | ((d ^ s ^ r) & kX86_AF);
  if (wide >> (8 * W)) f |= kX86_CF;
  if (((d ^ s) & (d ^ r)) & kSign<W>) f |= kX86_OF;
  return f;
}

// The eight operations of the arithmetic rows and group 0: ADD OR ADC SBB AND SUB XOR CMP.
// Inline, so that a handler of one operation keeps only its own.
template <int W>
inline uint32_t Alu(unsigned op, uint32_t d, uint32_t s, uint32_t& flags) {
  d &= kMask<W>;
  s &= kMask<W>;
  uint32_t r;
  uint32_t status;
  switch (op & 7) {
    case 0:
    case 2: {  // ADD, ADC
      const uint64_t wide = uint64_t{d} + s + (op == 2 ? (flags & kX86_CF) : 0);
      r = static_cast<uint32_t>(wide) & kMask<W>;
      status = AddFlags<W>(d, s, r, wide);
      break;
    }
    case 3:
    case 5:
    case 7: {  // SBB, SUB, CMP
      const uint64_t wide = uint64_t{d} - s - (op == 3 ? (flags & kX86_CF) : 0);
      r = static_cast<uint32_t>(wide) & kMask<W>;
      status = SubFlags<W>(d, s, r, wide);
      break;
    }
    case 1: r = d | s; status = SZP<W>(r); break;
    case 4: r = d & s; status = SZP<W>(r); break;
    default: r = d ^ s; status = SZP<W>(r); break;
  }
  SetStatus(flags, status);
  return r;
}

template <int W>
inline uint32_t IncDec(bool dec, uint32_t d, uint32_t& flags) {
  d &= kMask<W>;
  const uint32_t r = (dec ? d - 1 : d + 1) & kMask<W>;
  uint32_t status = dec ? SubFlags<W>(d, 1, r, 0) : AddFlags<W>(d, 1, r, 0);
  SetStatus(flags, status | (flags & kX86_CF));
  return r;
}
#endif
inline bool AluStores(unsigned op) { return op != 7; }

// ---- stack --------------------------------------------------------------------------
// A word or dword straight to or from plain RAM; the rest out of line through the slots, so
// that a handler that pushes or pops keeps no registers for the call. SP moves before the
// store and after the load, as the slots see it.
template <int W>
[[gnu::noinline]] void PushThroughSlots(uint32_t v) {
  SetSPWord(SP() - W);
  WriteSeg<W>(Seg(I8086State.SS), SP(), v);
}
template <int W>
[[gnu::noinline]] uint32_t PopThroughSlots() {
  const uint32_t v = ReadSeg<W>(Seg(I8086State.SS), SP());
  SetSPWord(SP() + W);
  return v;
}
template <int W>
X86_HOT void Push(uint32_t v) {
  const uint16_t sp = static_cast<uint16_t>(SP() - W);
  uint8_t* p = DirectRam(I8086State.Head, Seg(I8086State.SS), sp, W);
  if (!p) [[unlikely]] return PushThroughSlots<W>(v);
  StoreRam<W>(p, v);
  SetSPWord(sp);
}
template <int W>
X86_HOT uint32_t Pop() {
  const uint16_t sp = SP();
  const uint8_t* p = DirectRam(I8086State.Head, Seg(I8086State.SS), sp, W);
  if (!p) [[unlikely]] return PopThroughSlots<W>();
  SetSPWord(sp + W);
  return LoadRam<W>(p);
}
inline void PushWord(uint16_t v) { Push<2>(v); }
inline void PushDword(uint32_t v) { Push<4>(v); }
inline uint16_t PopWord() { return static_cast<uint16_t>(Pop<2>()); }
inline uint32_t PopDword() { return Pop<4>(); }
// POPF/IRET: merges the popped image under FlagsMask and carries out the single-step trap.
void PopFlags(uint32_t& flags);
void PopFlags32(uint32_t& flags);

// ---- the step -----------------------------------------------------------------------
// A handler runs one instruction with its opcode fetched (IP past it) and sets LastCycles.
// The entries of Handlers are reached only while the code window holds the rest of the
// instruction (CS is the window's, or a part window's with the longest instruction before its
// end), those of CheckedHandlers anywhere; the two differ only in the handlers that fetch from
// the window.
using tHandler = tX86StepEntry;
extern tHandler Handlers[kX86StepEntries];
extern tHandler CheckedHandlers[kX86StepEntries];
// No unit is free, so that a fixed-speed slice always ends: a unit that would charge no cycle
// charges one. Only where the unit ends (the step's entries), as a part of an instruction may
// take none (a prefix, an extension's form nested in another).
inline void ChargeAtLeastOne() {
  uint32_t& cycles = I8086State.Head.LastCycles;
  if (cycles == 0) cycles = 1;
}
constexpr uint32_t kLongestInstruction = 15;
// The table for the instruction whose rest starts at IP.
inline tHandler* HandlersHere() {
  const tCPU_StateHead& h = I8086State.Head;
  if (I8086State.CS == h.CodeWindowCS) return Handlers;
  return I8086State.CS == h.PartWindowCS && IP() + kLongestInstruction <= h.PartWindowEnd ? Handlers : CheckedHandlers;
}

// One further instruction inside the current unit; returns the cycles it took.
uint32_t NestedStep();

// An iteration of a memory string opcode (A4-A7, AA-AF, by its low nibble) without the
// operand-size flag, straight after REP (Rep) at Start, with its opcode fetched; the same as
// the step's REP loop running the opcode's handler. Filled by InstallStrings.
using tRepeatHandler = void (*)(uint32_t& Flags, uint8_t Op, uint16_t Start, uint8_t Rep);
extern tRepeatHandler RepeatHandlers[16];

// Each family file fills its rows of the handler table; F is the fetch of the handlers that
// fetch from the window (tInWindow for Handlers, tChecked for CheckedHandlers).
template <class F>
void InstallArith(tHandler* t);
template <class F>
void InstallMove(tHandler* t);
template <class F>
void InstallControl(tHandler* t);
void InstallFlagOps(tHandler* t);
void InstallStrings(tHandler* t);
template <class F>
void InstallGroups(tHandler* t);
// The step's own entries of F6 F7 FE FF (those of Handlers otherwise): a unit that ends in a
// member that may charge no cycle (a divide error, a missing member) charges one.
void InstallChargedGroups(tHandler* t);

// The group executor (80-83, D0-D3, F6, F7, FE, FF; C0, C1 and 0F 00/01 for the later
// models). Code = opcode byte + 256 * ModRM byte; ImmKind 00h none, 08h byte, 09h byte
// sign-extended, 10h word (dword with the operand-size flag, Size).
void ExecuteGroup(unsigned Group, uint16_t Code, uint32_t Count, uint8_t ImmKind, uint32_t& Flags);
template <class F = tChecked>
X86_HOT uint32_t ReadGroupImmediate(uint8_t ImmKind, uint32_t Count, unsigned Size = I8086State.OperandSize) {
  switch (ImmKind | Size) {
    case 0x08: return (Count & ~0xFFu) | F::template Fetch<1>();
    case 0x09: return (Count & ~0xFFFFu) | static_cast<uint16_t>(static_cast<int8_t>(F::template Fetch<1>()));
    case 0x10: return (Count & ~0xFFFFu) | F::template Fetch<2>();
    case 0x108: return F::template Fetch<1>();
    case 0x109: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(F::template Fetch<1>())));
    case 0x110: return F::template Fetch<4>();
    default: return Count;
  }
}
inline bool IsMemoryString(uint8_t op) { return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF); }
inline bool IsStringOpcode(uint8_t op) { return IsMemoryString(op) || (op >= 0x6C && op <= 0x6F); }
// The end of an iteration under REP (Rep F2h or F3h, its first prefix byte at Start) that ran
// the string: CX counts down, and IP goes back to the prefix unless a compare ended it.
X86_HOT void EndRepeatedIteration(bool Compared, uint32_t Flags, uint16_t Start, uint8_t Rep) {
  SetCX(CX() - 1);
  if (!(Compared && ((Flags & kX86_ZF) != 0) == (Rep == 0xF2))) SetIP(Start);
}

// Set while a run of steps goes on with no limit of steps (the fixed-speed loop's): a string
// under REP may then take the iterations after its first itself, where nothing would come
// between them, counting each in StepsInPlace as the run counts a step.
extern bool StepsUnlimited;
extern uint64_t StepsInPlace;

// Asked by a run with no step limit at the first boundary at or past RunEnd: the head's
// slice-end hook, where it takes the slice end and raises RunEnd (the run then takes at least
// one more step before it compares again). A string in place asks it itself at a boundary
// between two of its steps.
bool GoesOnPastEnd(tCPU_StateHead& h);

}  // namespace x86

// The instruction step: interrupt acceptance, prefixes, REP, the BIOS trap pair, dispatch
// and the common tail; the stack helpers, the flag pop and the interrupt entry.

#include <algorithm>
#include <span>
#include <utility>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

tHandler Handlers[kX86StepEntries];
tHandler CheckedHandlers[kX86StepEntries];
tHandler StepHandlers[kX86StepEntries];

namespace {

// A run of prefix bytes longer than any real instruction ends the unit, so memory full of
// prefixes neither recurses nor loops without end.
constexpr int kMaxPrefixBytes = 15;
// Consecutive single-step traps nest one step each; deeper chains drop the trap.
constexpr int kMaxTrapDepth = 8;
int trapDepth = 0;

void RestoreSegmentRefs(S& s) {
  s.DataSegRef = &s.DS;
  s.StackSegRef = &s.SS;
  s.ExtraSegRef = &s.ES;
}

// The byte at CS:IP, read as data (IP stays).
uint8_t PeekCodeByte() {
  const uint8_t* p = CodeWindowAt(IP());
  return p ? *p : Cb().ReadSegByte(H(), Seg(St().CS), IP());
}

// Hands an opcode to the model's handler in an extension slot, which writes EFLAGS itself.
template <int Slot>
void ExtensionOpcode(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint32_t cs = s.CS;
  s.EFLAGS = flags;
  ExtensionSlot(Cb(), Slot)(H(), op);
  flags = s.EFLAGS;
  if (s.CS != cs) [[unlikely]] AlignStepWindow(s.Head);
}

// LOCK does nothing; LOCK followed by WAIT is the trap by which guest code asks the machine
// for a native service.
void LockOrTrap(uint32_t& flags, uint8_t) {
  S& s = St();
  if (PeekCodeByte() != 0x9B) {
    s.Head.LastCycles = s.BaseCycles[0xF0];
    return;
  }
  SetIP(IP() + 1);
  uint8_t repeat = 0;
  InterruptEntry(3, flags, s.Head.LastCycles, &repeat, true);
  if (repeat) {
    SetIP(IP() - 2);
    flags |= kX86_IF;
  }
  s.Head.LastCycles += s.BaseCycles[0xCD];
}

// The 32-bit entries without a form of their own run the 16-bit form and pay its base again.
void SixteenBitForm(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint16_t size = s.OperandSize;
  s.OperandSize = 0;
  HandlersHere()[op](flags, op);
  s.OperandSize = size;
  s.Head.LastCycles += s.BaseCycles[op];
}

// The longest run of prefixes each model takes: past it the 80286 and 80386 raise
// interrupt 13 (their instruction length limit); the 8086 has no limit, so its unit ends
// after the run and the rest runs in the next call.
struct PrefixRule {
  int Limit;
  bool Raises;
};
PrefixRule PrefixRuleOf() {
  if (ExtensionSlot(Cb(), kSlotExt286Opcode) != Execute286Ops) return {kMaxPrefixBytes, false};
  return ExtensionSlot(Cb(), kSlotExt386Prefix) == Execute386Prefix ? PrefixRule{15, true} : PrefixRule{10, true};
}

bool HasPrefixes386() { return ExtensionSlot(Cb(), kSlotExt386Prefix) == Execute386Prefix; }
bool HasPortStrings() { return ExtensionSlot(Cb(), kSlotExt286Opcode) == Execute286Ops; }

void EndPrefixes(S& s, bool overridden) {
  if (overridden) RestoreSegmentRefs(s);
  s.OperandSize = 0;
  s.AddressSize = 0;
}

// The bytes that may be prefixes: the segment overrides, REP and the 80386's 64h-67h (which
// only its model takes as prefixes).
constexpr std::array<bool, 256> kMayBePrefix = [] {
  std::array<bool, 256> t{};
  for (int op : {0x26, 0x2E, 0x36, 0x3E, 0xF2, 0xF3, 0x64, 0x65, 0x66, 0x67}) t[op] = true;
  return t;
}();

// One iteration of a repeated string instruction Op under Rep (F2h or F3h), whose first
// prefix byte is at Start.
[[gnu::always_inline]] inline void RepeatOnce(S& s, uint32_t& flags, uint16_t start, uint8_t rep, uint8_t op) {
  s.CompareDone = 0;
  s.RepSkip = CX() == 0;
  HandlersHere()[op | s.OperandSize](flags, op);
  if (s.RepSkip) s.RepSkip = 0;
  else EndRepeatedIteration(s.CompareDone, flags, start, rep);
}

// The prefixes a unit has taken so far.
struct Prefixes {
  uint8_t Rep = 0;
  bool Overridden = false, Sized = false;
};

// Puts prefix byte Op in force; false where Op is no prefix to the model.
[[gnu::always_inline]] inline bool TakePrefix(S& s, uint8_t op, Prefixes& taken) {
  if ((op & 0xE7) == 0x26) {
    uint32_t* cell = &s.SegmentRegs[kSegmentIndex[(op >> 3) & 3]];
    s.DataSegRef = s.StackSegRef = s.ExtraSegRef = cell;
    taken.Overridden = true;
  } else if (op == 0xF2 || op == 0xF3) {
    taken.Rep = op;
  } else if ((op & 0xFC) == 0x64 && HasPrefixes386()) {
    if (op <= 0x65) {
      s.DataSegRef = s.StackSegRef = s.ExtraSegRef = op == 0x64 ? &s.FS : &s.GS;
      taken.Overridden = true;
    } else if (op == 0x66) {
      s.OperandSize = 0x100;
    } else {
      s.AddressSize = 0x100;
    }
    taken.Sized = true;
  } else {
    return false;
  }
  return true;
}

// An instruction whose first byte Op (fetched from Start) may be a prefix. Segment
// overrides, the 80386 size prefixes and REP stay in force for the whole instruction; REP
// returns IP to the first prefix byte between iterations, so an interrupt taken there
// resumes the string with every prefix intact. Out of line, so that the unprefixed path
// keeps no registers of its own.
[[gnu::noinline]] void ExecutePrefixed(S& s, uint32_t& flags, uint16_t start, uint8_t op) {
  uint32_t prefixCycles = 0;
  Prefixes taken;
  for (int prefixes = 1; TakePrefix(s, op, taken); ++prefixes) {
    prefixCycles += s.BaseCycles[op];
    if (const PrefixRule rule = prefixes >= 10 ? PrefixRuleOf() : PrefixRule{}; prefixes == rule.Limit) {
      EndPrefixes(s, taken.Overridden);
      s.Head.LastCycles = 0;
      if (rule.Raises) InterruptEntry(13, flags, s.Head.LastCycles, nullptr, false);
      s.Head.LastCycles += prefixCycles;
      return;
    }
    op = FetchByte();
  }
  const uint8_t rep = taken.Rep;
  if (rep && IsStringOpcode(op) && (op >= 0xA4 || HasPortStrings())) RepeatOnce(s, flags, start, rep, op);
  else HandlersHere()[op | s.OperandSize](flags, op);
  s.Head.LastCycles += prefixCycles;
  if (taken.Overridden || taken.Sized) EndPrefixes(s, taken.Overridden);
}

// The entry of every byte that may be a prefix, so that an unprefixed instruction costs the
// step no test. One prefix other than REP before an opcode in plain RAM that is no prefix byte
// runs it without the prefix loop; 64h-67h are extension opcodes to a model that takes no
// such prefix. F: reached through Handlers (the window holds the byte after the prefix) or
// through CheckedHandlers (see tChecked).
template <class F>
void PrefixEntry(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint16_t ip = IP(), start = static_cast<uint16_t>(ip - 1);
  if ((op & 0xFC) == 0x64 && !HasPrefixes386()) {
    return ExtensionOpcode<kSlotExt386Prefix>(flags, op);
  } else if (F::WindowHolds(1) && !kMayBePrefix[s.Head.CodeWindow[ip]]) {
    const uint8_t next = s.Head.CodeWindow[ip];
    SetIP(ip + 1);
    Prefixes taken;
    TakePrefix(s, op, taken);
    Handlers[next | s.OperandSize](flags, next);
    s.Head.LastCycles += s.BaseCycles[op];
    return EndPrefixes(s, taken.Overridden);
  }
  ExecutePrefixed(s, flags, start, op);
}

// F2, F3: REP straight before a memory string in plain RAM runs the string's iteration
// without the prefix loop. An entry of its own, so that the iteration is reached with no
// registers saved on the way. Charged: the step's own entry, whose unit charges at least one
// cycle (a count of 0 charges REP's, which may be none).
template <class F, bool Charged = false>
void RepeatEntry(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint16_t ip = IP();
  const uint8_t* next = F::WindowHolds(1) ? s.Head.CodeWindow + ip : CodeWindowAt(ip);
  if (!next) next = DirectRam(s.Head, Seg(s.CS), ip, 1);
  if (next && IsMemoryString(*next) && s.OperandSize == 0) [[likely]] {
    SetIP(ip + 1);
    RepeatHandlers[*next & 15](flags, *next, static_cast<uint16_t>(ip - 1), op);
  } else {
    ExecutePrefixed(s, flags, static_cast<uint16_t>(ip - 1), op);
  }
  if (Charged) ChargeAtLeastOne();
}

// 26 2E 36 3E, each built for its segment: the override before an opcode in the code window
// that is no prefix byte runs it without the prefix loop. Charged: the step's own entry, whose
// unit charges at least one cycle (the opcode after it may charge none). Size: the
// operand-size flag, as the entry below 100h runs only while it is clear and the one above
// only while it is set.
template <unsigned Code, class F, bool Charged, unsigned Size>
void SegmentOverride(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint16_t ip = IP();
  if (!F::WindowHolds(1) || kMayBePrefix[s.Head.CodeWindow[ip]]) [[unlikely]] {
    ExecutePrefixed(s, flags, ip - 1, op);
    if (Charged) ChargeAtLeastOne();
    return;
  }
  const uint8_t next = s.Head.CodeWindow[ip];
  SetIP(ip + 1);
  uint32_t* cell = &s.SegmentRegs[kSegmentIndex[Code]];
  s.DataSegRef = s.StackSegRef = s.ExtraSegRef = cell;
  Handlers[next | Size](flags, next);
  s.Head.LastCycles += s.BaseCycles[0x26 + 8 * Code];
  if (Charged) ChargeAtLeastOne();
  EndPrefixes(s, true);
}
template <class F, bool Charged, unsigned... Code>
void InstallSegmentOverrides(tHandler* t, std::integer_sequence<unsigned, Code...>) {
  ((t[0x26 + 8 * Code] = SegmentOverride<Code, F, Charged, 0>), ...);
  ((t[0x126 + 8 * Code] = SegmentOverride<Code, F, Charged, 0x100>), ...);
}

// IP past the opcode the step read at it: on an x86 host one add in place, where the compiler
// would store the IP it holds plus one (a move more in every step).
[[gnu::always_inline]] inline void MovePastOpcode() {
#if defined(__x86_64__)
  asm volatile("addw $1, %0" : "+m"(I8086State.EIP) : : "cc");  // the low word, IP
#else
  SetIP(IP() + 1);
#endif
}

// One instruction with its prefixes, through the step's view of the window: the opcode at IP
// and its entry while the window holds CS, else the entry that fetches it outside the window.
// Sized: the operand-size flag may be set between units (a record loaded or set so, or a unit
// nested inside a prefix), so it picks the entry.
template <bool Sized>
[[gnu::always_inline]] inline void ExecuteUnit(S& s, uint32_t& flags) {
  const uint32_t ip = IP();
  const uint8_t op = s.Head.StepWindow[ip];
  MovePastOpcode();
  s.Head.StepEntries[Sized ? size_t{op} | s.OperandSize : size_t{op}](flags, op);
}

// The entry of every opcode while the step's view is closed (the step read a zero and moved
// IP past it), and of the instructions the view of a part window leaves. The opcode comes
// from the part of a segment that lies on the fetch pages (a ROM shorter than its segment, a
// segment reaching past the RAM) first, whose view opens again there (closed behind a native
// service or a transfer back into the part); else the view opens where the window holds CS
// after all (a CS written back, or left by a native service), else the opcode comes through
// the machine.
void OutsideWindowEntry(uint32_t& flags, uint8_t) {
  S& s = St();
  tCPU_StateHead& h = s.Head;
  const uint32_t ip = static_cast<uint16_t>(IP() - 1);
  if (s.CS == h.PartWindowCS && ip < h.PartWindowEnd) {
    ViewPartWindow(h);
    const uint8_t op = h.CodeWindow[ip];
    tHandler* table = ip + 1 + kLongestInstruction <= h.PartWindowEnd ? Handlers : CheckedHandlers;
    table[op | s.OperandSize](flags, op);
    return ChargeAtLeastOne();
  }
  AlignStepWindow(h);
  if (s.CS == h.CodeWindowCS) {
    const uint8_t op = h.CodeWindow[ip];
    Handlers[op | s.OperandSize](flags, op);
    return ChargeAtLeastOne();
  }
  SetIP(ip);
  const uint8_t op = static_cast<uint8_t>(FetchOutsideWindow<1>());
  HandlersHere()[op | s.OperandSize](flags, op);
  ChargeAtLeastOne();
}

// The entry of every opcode in the view of a part window (the step moved IP past the opcode):
// an instruction that may reach the part's end, or an opcode read past it, is fetched again
// as the closed view fetches it.
void PartWindowEntry(uint32_t& flags, uint8_t op) {
  S& s = St();
  const uint32_t ip = static_cast<uint16_t>(IP() - 1);
  if (ip + 1 + kLongestInstruction <= s.Head.PartWindowEnd) [[likely]]
    return StepHandlers[op | s.OperandSize](flags, op);
  OutsideWindowEntry(flags, op);
}

[[gnu::noinline]] bool AcceptPendingInterrupt(S& s) {
  if (s.InhibitInterrupts) {
    s.InhibitInterrupts = 0;
    return false;
  }
  uint32_t address = 0;
  uint8_t vector = 0;
  if (!Cb().AcknowledgeInterrupt(H(), address, vector)) {
    s.Head.CheckInterrupts = 0;
    return false;
  }
  if (PeekCodeByte() == 0xF4) SetIP(IP() + 1);
  s.Head.LastCycles = 0;
  InterruptEntry(vector, s.EFLAGS, s.Head.LastCycles, nullptr, false);
  s.Head.LastCycles += s.BaseCycles[0xCD];
  s.Head.Cycles += s.Head.LastCycles;
  return true;
}

// Asked only while CheckInterrupts is set and interrupts are enabled.
[[gnu::always_inline]] inline bool AcceptInterrupt(S& s) {
  return s.Head.CheckInterrupts && (s.EFLAGS & kX86_IF) && AcceptPendingInterrupt(s);
}

// The bytes from linear Base on, up to a segment's length, that a code fetch may take from
// the fetch pages: as far as the pages run, within the array, and below the wrap of the
// address mask (a mask that is not a run of low bits opens nothing).
uint32_t FetchableBytes(const tCPU_StateHead& h, uint32_t base) {
  const uint64_t mask = I8086State.AddressMask;
  if (!h.FetchPages || base >> 12 >= kFetchPageCount || (mask & (mask + 1)) != 0) return 0;
  const uint64_t end = std::min({(base & ~0xFFFu) + uint64_t{h.FetchPages[base >> 12]} * 0x1000, uint64_t{base} + 0x10000,
                                 mask + 1, uint64_t{h.RAMSize}});
  return end > base ? static_cast<uint32_t>(end - base) : 0;
}

template <class F>
void BuildHandlers(tHandler* t) {
  for (int i = 0; i < 256; ++i) t[i] = ExtensionOpcode<kSlotUnknownOpcode>;
  t[0x0F] = ExtensionOpcode<kSlotExt0FOpcode>;
  for (int op = 0x60; op <= 0x6F; ++op) t[op] = ExtensionOpcode<kSlotExt286Opcode>;
  for (int op = 0x64; op <= 0x67; ++op) t[op] = ExtensionOpcode<kSlotExt386Prefix>;
  for (int op : {0xC0, 0xC1, 0xC8, 0xC9}) t[op] = ExtensionOpcode<kSlotExt286Opcode>;
  t[0x9B] = ExtensionOpcode<kSlotEscOpcode>;
  for (int op = 0xD8; op <= 0xDF; ++op) t[op] = ExtensionOpcode<kSlotEscOpcode>;
  t[0xF0] = LockOrTrap;
  for (int i = 256; i < 512; ++i) t[i] = SixteenBitForm;
  // The extension opcodes whose 32-bit forms the model's handler serves itself.
  for (int op : {0x0F, 0x60, 0x61, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6D, 0x6F, 0xC0, 0xC1, 0xC9})
    t[0x100 + op] = t[op];
  InstallArith<F>(t);
  InstallMove<F>(t);
  InstallControl<F>(t);
  InstallFlagOps(t);
  InstallStrings(t);
  InstallGroups<F>(t);
  for (int op = 0; op < 256; ++op)
    if (kMayBePrefix[op]) t[op] = t[0x100 + op] = (op | 1) == 0xF3 ? RepeatEntry<F> : PrefixEntry<F>;
  InstallSegmentOverrides<F, false>(t, std::make_integer_sequence<unsigned, 4>{});
}
// An entry of the step that may end a unit with no cycle charged: the extension slots (an
// opcode a model lacks, an invalid one, BOUND out of range), the 32-bit forms that run the
// 16-bit one and the prefixes before those; REP, the segment overrides and the groups whose
// members may enter an interrupt or be missing (F6, F7 divide errors; FE, FF) charge in
// forms of their own. Every other entry charges its table's cycles, none of which is 0 where
// it is used alone. The entry's body is taken in, so that the charge costs no call of its own.
template <tHandler Entry>
[[gnu::flatten]] void ChargedEntry(uint32_t& flags, uint8_t op) {
  Entry(flags, op);
  ChargeAtLeastOne();
}
// The step's entries: those of the window's table, each of the entries named made to charge,
// and the charged forms of REP, the segment overrides and the groups.
template <tHandler... Entry>
void BuildStepHandlers(tHandler* t) {
  std::copy(Handlers, Handlers + kX86StepEntries, t);
  for (tHandler& e : std::span(t, kX86StepEntries)) ((e == Entry ? void(e = ChargedEntry<Entry>) : void()), ...);
  for (int op : {0xF2, 0xF3, 0x1F2, 0x1F3}) t[op] = RepeatEntry<tInWindow, true>;
  InstallSegmentOverrides<tInWindow, true>(t, std::make_integer_sequence<unsigned, 4>{});
  InstallChargedGroups(t);
}
void BuildTables() {
  BuildHandlers<tInWindow>(Handlers);
  BuildHandlers<tChecked>(CheckedHandlers);
  BuildStepHandlers<ExtensionOpcode<kSlotUnknownOpcode>, ExtensionOpcode<kSlotExt0FOpcode>,
                    ExtensionOpcode<kSlotExt286Opcode>, ExtensionOpcode<kSlotExt386Prefix>,
                    ExtensionOpcode<kSlotEscOpcode>, SixteenBitForm, PrefixEntry<tInWindow>>(StepHandlers);
}
[[maybe_unused]] const bool handlersReady = (BuildTables(), true);

}  // namespace

constinit const std::array<tX86StepEntry, kX86StepEntries> kPartWindowEntries = [] {
  std::array<tX86StepEntry, kX86StepEntries> t{};
  t.fill(PartWindowEntry);
  return t;
}();

void KeepDirectWindow(tCPU_StateHead& h) {
  const uint32_t cs = Seg(static_cast<uint32_t>(h.CodeWindowCS));
  if (cs >= h.DirectSegments || h.CodeWindow != h.RAM + cs * 16) CloseCodeWindow(h);
  AlignStepWindow(h);
}

void OpenPartWindow(tCPU_StateHead& h) {
  const uint32_t cs = Seg(I8086State.CS), bytes = FetchableBytes(h, cs * 16);
  if (bytes) h.CodeWindow = h.RAM + cs * 16;
  h.CodeWindowCS = h.PartWindowCS = UINT64_MAX;
  if (bytes == 0x10000) h.CodeWindowCS = I8086State.CS;
  else h.PartWindowCS = I8086State.CS;
  h.PartWindowEnd = bytes;
  AlignStepWindow(h);
  if (bytes && bytes < 0x10000) ViewPartWindow(h);
}

uint32_t NestedStep() {
  S& s = St();
  const uint64_t before = s.Head.Cycles;
  s.InhibitInterrupts = 1;
  Step(H());
  const uint32_t used = static_cast<uint32_t>(s.Head.Cycles - before);
  s.Head.Cycles = before;
  return used;
}

namespace {

// TF is never kept: the instruction after the pop runs at once, then interrupt 1 is entered.
void SingleStepTrap(uint32_t& flags, uint32_t keptMask) {
  S& s = St();
  s.EFLAGS = (s.EFLAGS & ~keptMask) | (flags & keptMask & ~kX86_TF);
  if (trapDepth >= kMaxTrapDepth) {
    flags &= ~kX86_TF;
    return;
  }
  s.InhibitInterrupts = 1;
  ++trapDepth;
  Step(H());
  --trapDepth;
  InterruptEntry(1, s.EFLAGS, s.Head.LastCycles, nullptr, false);
  flags = (flags & ~keptMask) | (s.EFLAGS & keptMask);
  s.Head.Cycles += s.Head.LastCycles;
}

}  // namespace

void PopFlags(uint32_t& flags) {
  S& s = St();
  const uint32_t popped = PopWord();
  const uint32_t word = (s.EFLAGS & 0xFFFF & ~s.FlagsMask) | (popped & s.FlagsMask);
  flags = (flags & 0xFFFF0000u) | word;
  if (word & kX86_TF) SingleStepTrap(flags, 0xFFFF);
}

void PopFlags32(uint32_t& flags) {
  S& s = St();
  const uint32_t popped = PopDword();
  flags = (s.EFLAGS & ~s.FlagsMask) | (popped & s.FlagsMask);
  if (flags & kX86_TF) SingleStepTrap(flags, 0xFFFFFFFFu);
}

}  // namespace x86

using namespace x86;

const uint8_t kClosedCodeWindow[0x10000] = {};
constinit const std::array<tX86StepEntry, kX86StepEntries> kClosedWindowEntries = [] {
  std::array<tX86StepEntry, kX86StepEntries> t{};
  t.fill(OutsideWindowEntry);
  return t;
}();

namespace {

// FLAGS, CS and IP below SP, SP wrapping inside the stack segment: straight into plain RAM
// where the six bytes lie there unwrapped, else byte by byte through the machine (out of line,
// so that the entry keeps few registers).
[[gnu::noinline]] void PushFrameThroughMachine(const uint16_t (&frame)[3]) {
  S& s = St();
  for (uint16_t word : frame)
    for (int shift : {8, 0}) {
      SetSPWord(SP() - 1);
      Cb().WriteByte(H(), Cb().LinearAddress(Seg(s.SS), SP()), static_cast<uint8_t>(word >> shift));
    }
}
void PushInterruptFrame(uint16_t flags) {
  S& s = St();
  const uint16_t frame[3] = {flags, Seg(s.CS), IP()};
  if (uint8_t* p = SP() >= 6 ? DirectRam(s.Head, Seg(s.SS), SP() - 6u, 6) : nullptr) {
    SetSPWord(SP() - 6);
    for (int k = 0; k < 3; ++k) StoreRam<2>(p + 4 - 2 * k, frame[k]);
    return;
  }
  PushFrameThroughMachine(frame);
}

// The vector's offset in the low word, its segment in the high word.
[[gnu::noinline]] uint32_t ReadVectorThroughMachine(uint8_t n) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < 4; ++k) v |= uint32_t{Cb().ReadByte(H(), Cb().LinearAddress(0, n * 4u + k))} << (8 * k);
  return v;
}
uint32_t ReadVector(uint8_t n) {
  if (const uint8_t* p = DirectRam(St().Head, 0, n * 4u, 4)) return LoadRam<4>(p);
  return ReadVectorThroughMachine(n);
}

}  // namespace

void InterruptEntry(uint8_t Vector, uint32_t& Flags, uint32_t& Cycles, uint8_t* RepeatAnswer, bool Trap) {
  S& s = St();
  if (RepeatAnswer) *RepeatAnswer = 0;
  s.EFLAGS = Flags;
  Cycles = 0;
  const bool served = Cb().InterruptHook(H(), Vector, Cycles, RepeatAnswer, Trap);
  AlignStepWindow(s.Head);  // a service may leave for another CS
  if (served) {
    Flags = (Flags & ~s.FlagsMask) | (s.EFLAGS & s.FlagsMask);
    if (Cycles == 0) Cycles = 100;
    return;
  }
  Cycles = 0;
  if (Trap) return;
  PushInterruptFrame(static_cast<uint16_t>(Flags));
  Flags &= ~kX86_IF;
  const uint32_t vector = ReadVector(Vector);
  SetIP(vector);
  LoadCodeSegment((s.CS & 0xFFFF0000u) | vector >> 16);
}

namespace {

// The handlers work on the record's flags in place: each of their writes keeps within the
// model's flag mask (the flag pops and the interrupt entry merge under it themselves), so no
// working copy has to be merged back after every unit.
// Checked: the boundary asks for a pending interrupt where the check is set.
template <bool Sized, bool Checked = true>
[[gnu::always_inline]] inline void StepOnce(S& s) {
  if (Checked && AcceptInterrupt(s)) return;
  ExecuteUnit<Sized>(s, s.EFLAGS);
  s.Head.Cycles += s.Head.LastCycles;
}

}  // namespace

// The machines set the check only between runs, and inside a run only a boundary that finds
// nothing to take clears it, so once it is clear the rest of the run steps without looking at
// it. Limited: the run ends after MaxSteps too (else it only counts them). A run without a
// limit that reaches its end asks the slice-end hook, which may take the slice end in place,
// set the check and raise the end: then it makes one step (checked if the check is set) before
// it compares with the end again, as the run after a slice end always makes its first step,
// and the single step after one that left the slice's budget spent, with the end still behind
// the cycles, is that step too. Out of line, so that the loops keep comparing with RunEnd in
// memory.
[[gnu::noinline]] bool x86::GoesOnPastEnd(tCPU_StateHead& h) { return h.RunEnd != 0 && h.SliceEnd && h.SliceEnd(&h); }
namespace {
template <bool Sized, bool Limited>
uint64_t RunFrom(S& s, uint64_t maxSteps) {
  uint64_t done = 0;
  for (;;) {
    for (; (!Limited || done != maxSteps) && s.Head.CheckInterrupts && s.Head.Cycles < s.Head.RunEnd; ++done)
      StepOnce<Sized>(s);
    if constexpr (Limited) {
      for (; done != maxSteps && s.Head.Cycles < s.Head.RunEnd; ++done) StepOnce<Sized, false>(s);
      return done;
    }
    // Past a slice end the hook took with the check still clear, the step that always follows
    // is the first of the unchecked loop's, with no compare before it.
    if (s.Head.Cycles < s.Head.RunEnd) {
      do {
        do {
          StepOnce<Sized, false>(s);
          ++done;
        } while (s.Head.Cycles < s.Head.RunEnd);
        if (!GoesOnPastEnd(s.Head)) return done;
      } while (!s.Head.CheckInterrupts);
    } else if (!GoesOnPastEnd(s.Head)) {
      return done;
    }
    StepOnce<Sized>(s);
    ++done;
  }
}

// A run with no step limit lets strings under REP take their iterations in place.
template <bool Sized>
uint64_t RunUnlimited(S& s, uint64_t maxSteps) {
  if (maxSteps != UINT64_MAX) return RunFrom<Sized, true>(s, maxSteps);
  StepsUnlimited = true;
  StepsInPlace = 0;
  const uint64_t done = RunFrom<Sized, false>(s, maxSteps);
  StepsUnlimited = false;
  return done + StepsInPlace;
}

}  // namespace

bool x86::StepsUnlimited = false;
uint64_t x86::StepsInPlace = 0;

// A step keeps the code window of the run or step before it only where it is a direct
// segment's window into the RAM the record points at now (the machines' single steps between
// runs would otherwise each open it again outside the window); the rest opens afresh. A step
// nested in a step of a run is a single step too.
void Step(tCPU_StateHead*) {
  const bool unlimited = StepsUnlimited;
  StepsUnlimited = false;
  KeepDirectWindow(St().Head);
  StepOnce<true>(St());
  StepsUnlimited = unlimited;
}

// Every unit ends with the operand-size flag as it found it or clear, so a run that starts
// with it clear never sees it set between units. The code window of the last run stays open
// while it still lies in the RAM the record points at (binding the RAM closes it).
uint64_t RunSteps(tCPU_StateHead*, uint64_t CycleLimit, uint64_t MaxSteps) {
  S& s = St();
  KeepDirectWindow(s.Head);
  s.Head.RunEnd = CycleLimit;
  return s.OperandSize ? RunUnlimited<true>(s, MaxSteps) : RunUnlimited<false>(s, MaxSteps);
}

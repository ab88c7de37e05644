// String instructions (MOVS CMPS STOS LODS SCAS) and port input and output. REP lives in
// the step; it talks to these through RepSkip and CompareDone, or runs an iteration of a
// memory string straight before REP through RepeatHandlers.

#include <algorithm>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

tRepeatHandler RepeatHandlers[16];

namespace {

// SI and DI step on 16 bits, also in the dword forms.
template <int W>
inline void Advance(uint32_t& reg, uint32_t flags) {
  SetLowWord(reg, flags & kX86_DF ? reg - W : reg + W);
}

enum StringOp { kMovs, kCmps, kStos, kLods, kScas };

// One string operation, its registers stepped, with Memory reaching its source (the data
// segment's SI) and its destination (ES:DI).
template <int W, StringOp Op, class Memory>
X86_HOT void StringBody(S& s, uint32_t& flags, const Memory& m) {
  uint32_t& acc = s.EAX;
  if constexpr (Op == kMovs) {
    m.Store(m.Source());
  } else if constexpr (Op == kCmps) {
    const uint32_t a = m.Source();
    const uint32_t b = m.Destination();
    Alu<W>(7, a, b, flags);
  } else if constexpr (Op == kStos) {
    m.Store(acc);
  } else if constexpr (Op == kLods) {
    acc = (acc & ~kMask<W>) | m.Source();
  } else {
    Alu<W>(7, acc, m.Destination(), flags);
  }
  if constexpr (Op == kMovs || Op == kCmps || Op == kLods) Advance<W>(s.ESI, flags);
  if constexpr (Op != kLods) Advance<W>(s.EDI, flags);
}
template <StringOp Op>
constexpr bool kCompares = Op == kCmps || Op == kScas;

// The operands through the segment slots (on their direct path where they can).
template <int W>
struct SlotOperands {
  uint16_t Data, Extra;
  uint32_t Source() const { return ReadSeg<W>(Data, SI()); }
  uint32_t Destination() const { return ReadSeg<W>(Extra, DI()); }
  void Store(uint32_t v) const { WriteSeg<W>(Extra, DI(), v); }
};
// The operands in plain RAM, bytes and words only, as the direct path.
template <int W>
struct RamOperands {
  const uint8_t* From;
  uint8_t* To;
  static uint32_t Load(const uint8_t* p) { return W == 1 ? p[0] : uint32_t(p[0] | p[1] << 8); }
  uint32_t Source() const { return Load(From); }
  uint32_t Destination() const { return Load(To); }
  void Store(uint32_t v) const {
    To[0] = static_cast<uint8_t>(v);
    if constexpr (W == 2) To[1] = static_cast<uint8_t>(v >> 8);
  }
};

template <int W, StringOp Op>
X86_HOT void StringOperation(S& s, uint32_t& flags) {
  StringBody<W, Op>(s, flags, SlotOperands<W>{Seg(*s.DataSegRef), Seg(s.ES)});
}

// The same operation where the bytes it reaches all lie in plain RAM, with no call on the
// way, so that its callers keep no registers of their own; false, with nothing done, where
// one does not.
template <int W, StringOp Op>
X86_HOT bool DirectStringOperation(S& s, uint32_t& flags) {
  static_assert(W < 4);
  const uint8_t* src = nullptr;
  uint8_t* dst = nullptr;
  if constexpr (Op != kStos && Op != kScas)
    if (src = DirectRam(s.Head, Seg(*s.DataSegRef), SI(), W); !src) return false;
  if constexpr (Op != kLods)
    if (dst = DirectRam(s.Head, Seg(s.ES), DI(), W); !dst) return false;
  StringBody<W, Op>(s, flags, RamOperands<W>{src, dst});
  return true;
}

template <int W, StringOp Op>
X86_HOT void EndString(S& s, uint8_t op) {
  if (kCompares<Op>) s.CompareDone = 1;
  s.Head.LastCycles = s.BaseCycles[op];
}

template <int W, StringOp Op>
[[gnu::noinline]] void StringThroughSlots(uint32_t& flags, uint8_t op) {
  S& s = St();
  StringOperation<W, Op>(s, flags);
  EndString<W, Op>(s, op);
}

template <int W, StringOp Op>
void String(uint32_t& flags, uint8_t op) {
  S& s = St();
  if (s.RepSkip) {
    s.Head.LastCycles = 0;
    return;
  }
  if constexpr (W < 4) {
    if (!DirectStringOperation<W, Op>(s, flags)) return StringThroughSlots<W, Op>(flags, op);
    EndString<W, Op>(s, op);
  } else {
    StringThroughSlots<W, Op>(flags, op);
  }
}

// The end of an iteration under REP (Rep F2h or F3h, the prefix at Start).
template <StringOp Op>
X86_HOT void EndRepeated(S& s, uint32_t flags, uint8_t op, uint16_t start, uint8_t rep) {
  EndRepeatedIteration(kCompares<Op>, flags, start, rep);
  s.Head.LastCycles = s.BaseCycles[op] + s.BaseCycles[rep];
}

template <int W, StringOp Op>
[[gnu::noinline]] void RepeatedThroughSlots(uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep) {
  S& s = St();
  StringOperation<W, Op>(s, flags);
  EndRepeated<Op>(s, flags, op, start, rep);
}

// How many of up to More iterations of MOVS, STOS or LODS may run in place at once: each of
// them in plain RAM and before the first that stores over one of the two code bytes at
// CodeLinear, as many as the iterations one by one would take before the first that leaves
// plain RAM or changes the code.
template <int W, StringOp Op>
X86_HOT uint64_t InPlaceReach(const S& s, uint64_t more, uint32_t codeLinear) {
  static_assert(!kCompares<Op>);
  const tCPU_StateHead& h = s.Head;
  const bool down = s.EFLAGS & kX86_DF;
  // The iterations from Offset on whose operand stays inside the segment.
  auto reach = [&](uint32_t offset) -> uint64_t { return down ? offset / W + 1 : (0x10000 - offset) / W; };
  uint64_t n = more;
  if constexpr (Op != kStos) {
    if (Seg(*s.DataSegRef) >= h.DirectSegments) return 0;
    n = std::min(n, reach(SI()));
  }
  if constexpr (Op != kLods) {
    if (Seg(s.ES) >= h.DirectSegments) return 0;
    n = std::min(n, reach(DI()));
    // The elements before the first that reaches into the code bytes.
    const uint32_t to = Seg(s.ES) * 16 + DI();
    if (!down && to < codeLinear + 2) n = std::min<uint64_t>(n, to + W > codeLinear ? 0 : (codeLinear - to) / W);
    if (down && to + W > codeLinear) n = std::min<uint64_t>(n, to <= codeLinear + 1 ? 0 : (to - codeLinear + W - 2) / W);
  }
  return n;
}

// The iterations of MOVS, STOS or LODS in place from the registers on, their operands in the
// RAM array: From (the data segment's SI), To (ES:DI), the element's index At from them (its
// direction Dir, -1 under DF), with the registers moved on by each batch of iterations that
// has run. One index for both operands, scaled by the element, so that an element costs no
// step of two pointers.
template <int W, StringOp Op>
struct InPlaceMove {
  const int64_t Dir;
  const uint8_t* From;
  uint8_t* To;
  int64_t At = 0;

  explicit InPlaceMove(const S& s)
      : Dir(s.EFLAGS & kX86_DF ? -1 : 1),
        From(s.Head.RAM + Seg(*s.DataSegRef) * 16 + SI()), To(s.Head.RAM + Seg(s.ES) * 16 + DI()) {}
  // One element after the other, as the iterations copy an overlapping move; a load keeps
  // only the last.
  X86_HOT void Next(uint32_t acc) {
    if constexpr (Op == kMovs) StoreRam<W>(To + At * W, LoadRam<W>(From + At * W));
    if constexpr (Op == kStos) StoreRam<W>(To + At * W, acc);
    At += Dir;
  }
  // The registers after the N iterations that ran since the last batch.
  X86_HOT void Settle(S& s, uint32_t n) const {
    const uint32_t moved = n * static_cast<uint32_t>(Dir * W);
    if constexpr (Op == kLods) s.EAX = (s.EAX & ~kMask<W>) | LoadRam<W>(From + (At - Dir) * W);
    if constexpr (Op != kStos) SetLowWord(s.ESI, s.ESI + moved);
    if constexpr (Op != kLods) SetLowWord(s.EDI, s.EDI + moved);
    SetCX(CX() - n);
  }
};

// N iterations of MOVS, STOS or LODS in place at once, all of them within InPlaceReach.
template <int W, StringOp Op>
X86_HOT void MoveInPlace(S& s, uint64_t n, uint32_t cycles) {
  InPlaceMove<W, Op> move(s);
  const uint32_t acc = s.EAX;
  for (uint64_t i = 0; i < n; ++i) move.Next(acc);
  move.Settle(s, n);
  s.Head.Cycles += n * cycles;
}

// Up to More iterations in place one by one, each with its own look at the code bytes and at
// its operands, the Done before them taken; out of line, as the moves rarely need it.
template <int W, StringOp Op>
[[gnu::noinline]] uint64_t IterateOneByOne(S& s, uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep,
                                           uint64_t done, uint64_t more, uint32_t cycles) {
  const uint8_t* code = s.Head.CodeWindow + start;
  while (done < more && IP() == start && code[0] == rep && code[1] == op) {
    SetIP(start + 2);  // as the step's fetch of REP and the opcode leaves it
    if (!DirectStringOperation<W, Op>(s, flags)) {
      SetIP(start);
      break;
    }
    s.Head.Cycles += cycles;
    ++done;
    EndRepeated<Op>(s, flags, op, start, rep);
  }
  return done;
}

// Whether the iterations of a string under REP at Start may run in place: no interrupt would
// be looked at between them, and REP and the opcode lie in the code window.
inline bool MayIterateInPlace(const S& s, uint16_t start) {
  const tCPU_StateHead& h = s.Head;
  return !(h.CheckInterrupts && (s.EFLAGS & kX86_IF)) && s.CS == h.CodeWindowCS && start != 0xFFFF;
}

// After the first iteration of Op under Rep at Start in a run of steps with no step limit:
// the iterations the run would take next, each a step of its own, while nothing would come
// between them: no interrupt is looked at, REP and the opcode stay in the code window as they
// were, the count is not out and the cycles stay below the run's end. A step is counted and
// charged only for an iteration that runs after it.
template <int W, StringOp Op>
[[gnu::noinline]] void IterateInPlace(S& s, uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep) {
  tCPU_StateHead& h = s.Head;
  if (&flags != &s.EFLAGS || !MayIterateInPlace(s, start)) return;
  const uint8_t* code = h.CodeWindow + start;
  const uint32_t cycles = h.LastCycles ? h.LastCycles : 1;
  const uint64_t room = h.RunEnd > h.Cycles ? (h.RunEnd - h.Cycles - 1) / cycles : 0;
  const uint64_t more = std::min<uint64_t>(room, CX());
  if (more == 0) return;  // the run ends after this iteration
  uint64_t done = 0;
  if constexpr (!kCompares<Op>)
    if (code[0] == rep && code[1] == op) {
      done = InPlaceReach<W, Op>(s, more, Seg(s.CS) * 16 + start);
      if (done) MoveInPlace<W, Op>(s, done, cycles);
    }
  if (done < more) done = IterateOneByOne<W, Op>(s, flags, op, start, rep, done, more, cycles);
  StepsInPlace += done;
}

// At the boundary before the next step of a string in place under Rep at Start, where the run
// has reached its end: asks the slice-end hook as the run would there (IP back at the prefix,
// the last iteration's cycles the step's) and whether the next step may still run in place.
// Where the hook refuses, the run ends after this step as it would at the boundary, with the
// hook asked once; where it sets the check with interrupts enabled, the run ends too (as after
// any callback inside a step that sets it), so that the next one asks the controller at the
// boundary.
inline bool GoesOnInPlace(S& s, uint8_t op, uint16_t start, uint8_t rep, uint32_t cycles) {
  tCPU_StateHead& h = s.Head;
  SetIP(start);
  h.LastCycles = cycles;
  if (!GoesOnPastEnd(h)) {
    h.RunEnd = 0;
    return false;
  }
  if (!MayIterateInPlace(s, start)) {
    if (h.CheckInterrupts) h.RunEnd = 0;
    return false;
  }
  return h.CodeWindow[start] == rep && h.CodeWindow[start + 1] == op;
}

// One iteration under REP with the count not out, then, in a run with no step limit, those
// IterateInPlace takes after it.
template <int W, StringOp Op>
[[gnu::noinline]] void RepeatedIteration(uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep) {
  S& s = St();
  if (!DirectStringOperation<W, Op>(s, flags)) return RepeatedThroughSlots<W, Op>(flags, op, start, rep);
  EndRepeated<Op>(s, flags, op, start, rep);
  if (StepsUnlimited && CX() != 0 && IP() == start) IterateInPlace<W, Op>(s, flags, op, start, rep);
}

// In a run of steps with no step limit, the first iteration of MOVS, STOS or LODS under Rep at
// Start together with those IterateInPlace would take after it, in one pass where all of them
// lie in plain RAM: the first is the step's own, the rest each a step in place, and so is the
// step after the last that finds the count out, where the run would take it; the step is
// charged the cycles of the last of them. Where the run reaches its end between two of these
// steps, the slice-end hook is asked there, and the steps go on in place past an end it takes.
// Where the first does not lie so, the iteration runs as RepeatedIteration runs it (and the
// ones after it one by one); REP straight before the opcode is the caller's.
template <int W, StringOp Op>
[[gnu::noinline]] void RunMoveInPlace(uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep) {
  S& s = St();
  tCPU_StateHead& h = s.Head;
  if (!MayIterateInPlace(s, start) || h.RunEnd <= h.Cycles) return RepeatedIteration<W, Op>(flags, op, start, rep);
  const uint32_t cycles = std::max<uint32_t>(s.BaseCycles[op] + s.BaseCycles[rep], 1);
  const uint64_t reach = InPlaceReach<W, Op>(s, CX(), Seg(s.CS) * 16 + start);
  if (reach == 0) return RepeatedIteration<W, Op>(flags, op, start, rep);
  InPlaceMove<W, Op> move(s);
  const uint32_t acc = s.EAX;
  uint64_t left = reach;  // the iterations of the reach not yet run
  bool countOut = false;  // the step after the last iteration runs in place
  // Each iteration but the first counts as a step in place, as it runs.
  StepsInPlace -= 1;
  for (;;) {
    // The first iteration (the step's own, or the one after the hook went on), then each
    // that starts below the run's end.
    const uint64_t end = h.RunEnd;
    uint64_t now = h.Cycles;
    const uint64_t stop = std::min(end, now + left * cycles);  // past the reach too
    uint32_t n = 0;
    do {
      move.Next(acc);
      now += cycles;
      ++n;
    } while (now < stop);
    move.Settle(s, n);
    left -= n;
    StepsInPlace += n;
    h.Cycles = now;
    if (CX() == 0 && now < end) {
      countOut = true;
      break;
    }
    // Past the reach the run's own steps take the rest; else the run has reached its end.
    if ((left == 0 && CX() != 0) || !GoesOnInPlace(s, op, start, rep, cycles)) break;
    if (CX() == 0) {
      countOut = true;
      break;
    }
  }
  if (countOut) {
    ++StepsInPlace;
    h.LastCycles = s.BaseCycles[rep];
    SetIP(start + 2);
    return;
  }
  h.Cycles -= cycles;
  h.LastCycles = cycles;
  SetIP(start);
}

// One iteration under REP: as the step's REP loop runs the string handler, in one call. The
// paths past the count's test are each reached by a jump, so that this entry saves nothing.
template <int W, StringOp Op>
void RepeatedString(uint32_t& flags, uint8_t op, uint16_t start, uint8_t rep) {
  S& s = St();
  if (CX() == 0) {
    s.Head.LastCycles = s.BaseCycles[rep];
    return;
  }
  if constexpr (!kCompares<Op>)
    if (StepsUnlimited && &flags == &s.EFLAGS) return RunMoveInPlace<W, Op>(flags, op, start, rep);
  RepeatedIteration<W, Op>(flags, op, start, rep);
}

// E4/E5/EC/ED IN, E6/E7/EE/EF OUT: a word or dword moves as bytes at consecutive ports. An
// immediate port continues past FFh; a port in DX wraps at 16 bits.
template <int W>
void Port(uint32_t&, uint8_t op) {
  S& s = St();
  const bool viaDX = op & 8;
  const uint32_t port = viaDX ? static_cast<uint16_t>(s.EDX) : FetchByte();
  for (int k = 0; k < W; ++k) {
    const uint32_t p = viaDX ? static_cast<uint16_t>(port + k) : port + k;
    const int shift = 8 * k;
    if (op & 2) Cb().PortOut(H(), p, static_cast<uint8_t>(s.EAX >> shift));
    else s.EAX = (s.EAX & ~(0xFFu << shift)) | uint32_t{Cb().PortIn(H(), p)} << shift;
  }
  s.Head.LastCycles = s.BaseCycles[op];
}

template <StringOp Op>
void InstallString(tHandler* t, unsigned op) {
  t[op] = String<1, Op>;
  t[op + 1] = String<2, Op>;
  t[0x100 + op + 1] = String<4, Op>;
  RepeatHandlers[op & 15] = RepeatedString<1, Op>;
  RepeatHandlers[(op + 1) & 15] = RepeatedString<2, Op>;
}

}  // namespace

void InstallStrings(tHandler* t) {
  InstallString<kMovs>(t, 0xA4);
  InstallString<kCmps>(t, 0xA6);
  InstallString<kStos>(t, 0xAA);
  InstallString<kLods>(t, 0xAC);
  InstallString<kScas>(t, 0xAE);
  for (unsigned op : {0xE4u, 0xE6u, 0xECu, 0xEEu}) {
    t[op] = Port<1>;
    t[op + 1] = Port<2>;
    t[0x100 + op + 1] = Port<4>;
  }
}

}  // namespace x86

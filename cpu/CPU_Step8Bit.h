#pragma once
// Inside the 8080 and Z80 cores: the bus access through the page map or the callbacks, the
// opcode switch, the step and the run loop they share. Not for use outside cpu/.

#include <array>
#include <cstdint>
#include <utility>

#include "cpu/CPU_Common.h"

namespace step8 {

// Every callback the cores make: from then on the controller may answer differently. Mark
// false: only the run loop reads the mark, and it never runs without direct pages.
template <auto Slot, bool Mark = true, class... Args>
[[gnu::always_inline]] inline auto CallMachine(tCPU_StateHead& h, Args... args) {
  if constexpr (Mark) h.Called = 1;
  return (h.Callbacks->*Slot)(&h, args...);
}
// Direct: the page map may hold direct pages. A record whose map is kNoDirectPages steps
// through code compiled without the page lookups, so that it loses nothing to them.
//
// Slot: ReadByte for data, FetchByte for opcodes and immediates; both read the Read pages.
template <auto Slot, bool Direct>
[[gnu::always_inline]] inline uint8_t ByteFrom(tCPU_StateHead& h, uint16_t a) {
  if constexpr (Direct) {
    const uint8_t* page = h.Pages->Read[a >> kPageShift];
    if (page != nullptr) return page[a & 0xFF];
  }
  return CallMachine<Slot, Direct>(h, uint32_t{a});
}
// Words are little-endian; the high byte's address wraps at 64 KiB. The low byte is read,
// fetched or written first.
template <auto Slot, bool Direct>
[[gnu::always_inline]] inline uint16_t WordFrom(tCPU_StateHead& h, uint16_t a) {
  if constexpr (Direct) {
    const uint8_t* page = h.Pages->Read[a >> kPageShift];
    if (page != nullptr && (a & 0xFF) != 0xFF) return static_cast<uint16_t>(page[a & 0xFF] | page[(a & 0xFF) + 1] << 8);
  }
  const uint8_t lo = ByteFrom<Slot, Direct>(h, a);
  return static_cast<uint16_t>(lo | ByteFrom<Slot, Direct>(h, static_cast<uint16_t>(a + 1)) << 8);
}

// The bus of a core's record R.
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint8_t Read(R& s, uint16_t a) {
  return ByteFrom<&tCPU_Callbacks::ReadByte, Direct>(s.Head, a);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint16_t ReadWord(R& s, uint16_t a) {
  return WordFrom<&tCPU_Callbacks::ReadByte, Direct>(s.Head, a);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint16_t FetchWord(R& s, uint16_t a) {
  return WordFrom<&tCPU_Callbacks::FetchByte, Direct>(s.Head, a);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline void Write(R& s, uint16_t a, uint8_t v) {
  if constexpr (Direct) {
    uint8_t* page = s.Head.Pages->Write[a >> kPageShift];
    if (page != nullptr) {
      page[a & 0xFF] = v;
      return;
    }
  }
  CallMachine<&tCPU_Callbacks::WriteByte, Direct>(s.Head, uint32_t{a}, v);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline void WriteWord(R& s, uint16_t a, uint16_t v) {
  if constexpr (Direct) {
    uint8_t* page = s.Head.Pages->Write[a >> kPageShift];
    if (page != nullptr && (a & 0xFF) != 0xFF) {
      page[a & 0xFF] = static_cast<uint8_t>(v);
      page[(a & 0xFF) + 1] = static_cast<uint8_t>(v >> 8);
      return;
    }
  }
  Write<Direct>(s, a, static_cast<uint8_t>(v));
  Write<Direct>(s, static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
}
// Opcodes and immediates at PC, which they pass.
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint8_t FetchImm(R& s) {
  return ByteFrom<&tCPU_Callbacks::FetchByte, Direct>(s.Head, s.PC++);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint16_t FetchImmWord(R& s) {
  const uint16_t v = FetchWord<Direct>(s, s.PC);
  s.PC += 2;
  return v;
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline void Push(R& s, uint16_t v) {
  s.SP -= 2;
  WriteWord<Direct>(s, s.SP, v);
}
template <bool Direct = true, class R>
[[gnu::always_inline]] inline uint16_t Pop(R& s) {
  const uint16_t v = ReadWord<Direct>(s, s.SP);
  s.SP += 2;
  return v;
}

inline uint8_t PortIn(tCPU_StateHead& h, uint32_t port) { return CallMachine<&tCPU_Callbacks::PortIn>(h, port); }
inline void PortOut(tCPU_StateHead& h, uint32_t port, uint8_t v) { CallMachine<&tCPU_Callbacks::PortOut>(h, port, v); }

// Each core gives a Core with Enabled(record) (interrupts enabled), Accept(record, address)
// and Instruction<Op, Direct>(record) returning the T-states; the record has EIDelay.
//
// The run loop looks at interrupts only while Called is set, and clears it once interrupts
// are disabled or the controller has said no after the delay; every callback sets it again,
// and so must every instruction that enables interrupts.
inline void InterruptsEnabled(tCPU_StateHead& h) { h.Called = 1; }

// The interrupt part of a step: true when an interrupt was accepted, which is the whole step.
template <class Core, bool InRun, class R>
[[gnu::always_inline]] inline bool Interrupt(R& s) {
  if (!Core::Enabled(s)) {
    if (InRun) s.Head.Called = 0;
    return false;
  }
  if (s.EIDelay != 0) {
    --s.EIDelay;
    return false;
  }
  uint32_t address = 0;
  uint8_t vector = 0;
  if (!s.Head.Callbacks->AcknowledgeInterrupt(&s.Head, address, vector)) {
    if (InRun) s.Head.Called = 0;
    return false;
  }
  Core::Accept(s, address);
  return true;
}

template <class R>
[[gnu::always_inline]] inline void Count(R& s, uint32_t Cycles) {
  s.Head.LastCycles = Cycles;
  s.Head.Cycles += Cycles;
}

// The single step dispatches through a table, which keeps it small; the run loop through
// the switch with every instruction inlined.
template <class Core, class R, bool Direct, size_t... I>
constexpr std::array<uint32_t (*)(R&), 256> OpcodeTable(std::index_sequence<I...>) {
  return {&Core::template Instruction<static_cast<int>(I), Direct>...};
}
template <class Core, class R, bool Direct>
inline constexpr std::array<uint32_t (*)(R&), 256> kOpcodes =
    OpcodeTable<Core, R, Direct>(std::make_index_sequence<256>{});

// One Execute call: one accepted interrupt or one instruction.
template <class Core, class R>
void Step(R& s) {
  if (Interrupt<Core, false>(s)) return;
  if (s.Head.Pages == &kNoDirectPages) {
    const uint8_t op = FetchImm<false>(s);
    Count(s, kOpcodes<Core, R, false>[op](s));
  } else {
    const uint8_t op = FetchImm<true>(s);
    Count(s, kOpcodes<Core, R, true>[op](s));
  }
}

// Steps as Step does while Cycles is below CycleLimit and RunEnd and fewer than MaxSteps have
// run; stops before a step whose opcode lies on a page outside the page map. The controller is asked
// again only after a callback, since only the machine changes its answer.
//
// Every instruction ends in its own copy of the loop's test and dispatch (a jump through a
// table of labels), so that the host predicts each opcode's successor on its own instead of
// every opcode's through one shared jump.
template <class Core, class R>
uint64_t Run(R& s, uint64_t CycleLimit, uint64_t MaxSteps) {
#define QUELMAR_CELL(h, l) &&op_##h##l,
#define QUELMAR_ROW(h)                                                                                  \
  QUELMAR_CELL(h, 0) QUELMAR_CELL(h, 1) QUELMAR_CELL(h, 2) QUELMAR_CELL(h, 3) QUELMAR_CELL(h, 4)         \
  QUELMAR_CELL(h, 5) QUELMAR_CELL(h, 6) QUELMAR_CELL(h, 7) QUELMAR_CELL(h, 8) QUELMAR_CELL(h, 9)         \
  QUELMAR_CELL(h, A) QUELMAR_CELL(h, B) QUELMAR_CELL(h, C) QUELMAR_CELL(h, D) QUELMAR_CELL(h, E)         \
  QUELMAR_CELL(h, F)
#define QUELMAR_ROWS                                                                                   \
  QUELMAR_ROW(0) QUELMAR_ROW(1) QUELMAR_ROW(2) QUELMAR_ROW(3) QUELMAR_ROW(4) QUELMAR_ROW(5) QUELMAR_ROW(6) \
  QUELMAR_ROW(7) QUELMAR_ROW(8) QUELMAR_ROW(9) QUELMAR_ROW(A) QUELMAR_ROW(B) QUELMAR_ROW(C) QUELMAR_ROW(D) \
  QUELMAR_ROW(E) QUELMAR_ROW(F)
  static const void* const kLabels[256] = {QUELMAR_ROWS};
#undef QUELMAR_CELL
  s.Head.Called = 1;
  s.Head.RunEnd = CycleLimit;
  uint64_t left = MaxSteps;
  const uint8_t* page;
#define QUELMAR_NEXT                                                      \
  for (;;) {                                                              \
    if (left == 0 || s.Head.Cycles >= s.Head.RunEnd) goto done;           \
    page = s.Head.Pages->Read[s.PC >> kPageShift];                        \
    if (page == nullptr) goto done;                                       \
    if (s.Head.Called == 0 || !Interrupt<Core, true>(s)) break;           \
    --left;                                                               \
  }                                                                       \
  --left;                                                                 \
  goto* kLabels[page[s.PC++ & 0xFF]];
  QUELMAR_NEXT
#define QUELMAR_CELL(h, l)                                     \
  op_##h##l:                                                   \
  Count(s, Core::template Instruction<0x##h##l, true>(s));     \
  QUELMAR_NEXT
  QUELMAR_ROWS
#undef QUELMAR_CELL
#undef QUELMAR_ROWS
#undef QUELMAR_ROW
#undef QUELMAR_NEXT
done:
  return MaxSteps - left;
}

}  // namespace step8

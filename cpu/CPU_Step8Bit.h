#pragma once
// Inside the 8080 and Z80 cores: the bus access through the page map or the callbacks, the
// opcode switch, the step and the run loop they share. Not for use outside cpu/.

#include <array>
#include <cstdint>
#include <utility>

#include "cpu/CPU_Common.h"

namespace step8 {

// Every callback the cores make: from then on the controller may answer differently.
template <auto Slot, class... Args>
[[gnu::always_inline]] inline auto CallMachine(tCPU_StateHead& h, Args... args) {
  h.Called = 1;
  return (h.Callbacks->*Slot)(&h, args...);
}
// A byte read or fetched through the machine, kept out of the instruction paths.
template <auto Slot>
[[gnu::always_inline]] inline uint8_t ByteFromMachine(tCPU_StateHead& h, uint16_t a) {
  return CallMachine<Slot>(h, uint32_t{a});
}
[[gnu::always_inline]] inline void ByteToMachine(tCPU_StateHead& h, uint16_t a, uint8_t v) {
  CallMachine<&tCPU_Callbacks::WriteByte>(h, uint32_t{a}, v);
}

// Slot: ReadByte for data, FetchByte for opcodes and immediates; both read the Read pages.
template <auto Slot>
[[gnu::always_inline]] inline uint8_t ByteFrom(tCPU_StateHead& h, uint16_t a) {
  const uint8_t* page = h.Pages->Read[a >> kPageShift];
  return page != nullptr ? page[a & 0xFF] : ByteFromMachine<Slot>(h, a);
}
// Words are little-endian; the high byte's address wraps at 64 KiB. The low byte is read,
// fetched or written first.
template <auto Slot>
[[gnu::always_inline]] inline uint16_t WordFrom(tCPU_StateHead& h, uint16_t a) {
  const uint8_t* page = h.Pages->Read[a >> kPageShift];
  if (page != nullptr && (a & 0xFF) != 0xFF) return static_cast<uint16_t>(page[a & 0xFF] | page[(a & 0xFF) + 1] << 8);
  const uint8_t lo = ByteFrom<Slot>(h, a);
  return static_cast<uint16_t>(lo | ByteFrom<Slot>(h, static_cast<uint16_t>(a + 1)) << 8);
}

[[gnu::always_inline]] inline uint8_t Read(tCPU_StateHead& h, uint16_t a) { return ByteFrom<&tCPU_Callbacks::ReadByte>(h, a); }
[[gnu::always_inline]] inline uint8_t Fetch(tCPU_StateHead& h, uint16_t a) {
  return ByteFrom<&tCPU_Callbacks::FetchByte>(h, a);
}
[[gnu::always_inline]] inline uint16_t ReadWord(tCPU_StateHead& h, uint16_t a) {
  return WordFrom<&tCPU_Callbacks::ReadByte>(h, a);
}
[[gnu::always_inline]] inline uint16_t FetchWord(tCPU_StateHead& h, uint16_t a) {
  return WordFrom<&tCPU_Callbacks::FetchByte>(h, a);
}
[[gnu::always_inline]] inline void Write(tCPU_StateHead& h, uint16_t a, uint8_t v) {
  uint8_t* page = h.Pages->Write[a >> kPageShift];
  if (page != nullptr) page[a & 0xFF] = v;
  else ByteToMachine(h, a, v);
}
[[gnu::always_inline]] inline void WriteWord(tCPU_StateHead& h, uint16_t a, uint16_t v) {
  uint8_t* page = h.Pages->Write[a >> kPageShift];
  if (page != nullptr && (a & 0xFF) != 0xFF) {
    page[a & 0xFF] = static_cast<uint8_t>(v);
    page[(a & 0xFF) + 1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  Write(h, a, static_cast<uint8_t>(v));
  Write(h, static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
}
inline uint8_t PortIn(tCPU_StateHead& h, uint32_t port) { return CallMachine<&tCPU_Callbacks::PortIn>(h, port); }
inline void PortOut(tCPU_StateHead& h, uint32_t port, uint8_t v) { CallMachine<&tCPU_Callbacks::PortOut>(h, port, v); }

// Calls Handler.template operator()<Op>() for the opcode through one switch, which the
// compiler makes one jump table with the handlers inlined.
template <class Handler>
[[gnu::always_inline]] inline uint32_t DispatchOpcode(uint8_t Op, Handler&& H) {
#define QUELMAR_OP(n) \
  case n:             \
    return H.template operator()<n>();
#define QUELMAR_OP4(n) QUELMAR_OP(n) QUELMAR_OP(n + 1) QUELMAR_OP(n + 2) QUELMAR_OP(n + 3)
#define QUELMAR_OP16(n) QUELMAR_OP4(n) QUELMAR_OP4(n + 4) QUELMAR_OP4(n + 8) QUELMAR_OP4(n + 12)
#define QUELMAR_OP64(n) QUELMAR_OP16(n) QUELMAR_OP16(n + 16) QUELMAR_OP16(n + 32) QUELMAR_OP16(n + 48)
  switch (Op) {
    QUELMAR_OP64(0x00)
    QUELMAR_OP64(0x40)
    QUELMAR_OP64(0x80)
    QUELMAR_OP64(0xC0)
  }
#undef QUELMAR_OP64
#undef QUELMAR_OP16
#undef QUELMAR_OP4
#undef QUELMAR_OP
  __builtin_unreachable();
}

// Each core gives a Core with Enabled(record) (interrupts enabled), Accept(record, address)
// and Instruction<Op>(record) returning the T-states; the record has EIDelay.
//
// The run loop looks at interrupts only while Called is set. It is cleared once interrupts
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
    s.Head.Called = 0;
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
template <class Core, class R, size_t... I>
constexpr std::array<uint32_t (*)(R&), 256> OpcodeTable(std::index_sequence<I...>) {
  return {&Core::template Instruction<static_cast<int>(I)>...};
}
template <class Core, class R>
inline constexpr std::array<uint32_t (*)(R&), 256> kOpcodes = OpcodeTable<Core, R>(std::make_index_sequence<256>{});

// One Execute call: one accepted interrupt or one instruction.
template <class Core, class R>
void Step(R& s) {
  if (Interrupt<Core, false>(s)) return;
  const uint8_t op = Fetch(s.Head, s.PC++);
  Count(s, kOpcodes<Core, R>[op](s));
}

// Steps as Step does while Cycles is below CycleLimit and fewer than MaxSteps have run; stops
// before a step whose opcode lies on a page outside the page map. The controller is asked
// again only after a callback, since only the machine changes its answer.
// The record is reached only through s (guest memory never overlaps it), which lets the
// compiler keep its fields in registers between the callbacks.
template <class Core, class R>
uint64_t Run(R& __restrict s, uint64_t CycleLimit, uint64_t MaxSteps) {
  s.Head.Called = 1;
  uint64_t left = MaxSteps;
  for (; left != 0 && s.Head.Cycles < CycleLimit; --left) {
    const uint8_t* page = s.Head.Pages->Read[s.PC >> kPageShift];
    if (page == nullptr) break;
    if (s.Head.Called != 0 && Interrupt<Core, true>(s)) continue;
    const uint8_t op = page[s.PC & 0xFF];
    ++s.PC;
    Count(s, DispatchOpcode(op, [&]<int Op>() __attribute__((always_inline)) { return Core::template Instruction<Op>(s); }));
  }
  return MaxSteps - left;
}

}  // namespace step8

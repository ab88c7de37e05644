#pragma once
// The procedures behind slots 4-20 of the callback table: every byte a guest instruction
// touches passes through them. Each machine class puts the instantiation for its own class
// into the table (FillMachineCallbacks), so they call the machine without a virtual call.
// Segment:offset accesses at segments up to and including 9000h that lie wholly inside the RAM
// array go straight to it, where every machine driven by the x86 core has plain RAM; all else
// goes byte by byte through the machine, which applies its page kinds and address mask.

#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "cpu/CPU_I8086.h"
#include "machines/EmuKorvet_Computer.h"

namespace glue {

inline uint32_t CpuLinearAddress(uint32_t Segment, uint32_t Offset) { return Segment * 16 + Offset; }

inline tComputer_I8080_Korvet& ComputerOf(tCPU_StateHead* State) {
  return *static_cast<tComputer_I8080_Korvet*>(State->Owner);
}

// Whether M's calls end what the slice-end hook noted and tell the repeat skip what they may
// change: the Korvet's own class, whose runs take no slice end in them, spares its 8080's
// many calls that.
template <class M>
constexpr bool kNotesCalls = !std::is_same_v<M, tMemory_Korvet64Kb>;

// Every call into the machine passes here, and ends what the slice-end hook noted. Breaks:
// the call may change what the guest finds next, so a repeat seen across it is none (reads do
// not; a write and the interrupt hook tell themselves).
template <class M, bool Breaks = true>
M& MachineOf(tCPU_StateHead* State) {
  tComputer_I8080_Korvet& computer = ComputerOf(State);
  if constexpr (kNotesCalls<M>) {
    computer.NotedQuietUntil = 0;
    if constexpr (Breaks) computer.RepeatBroken = true;
  }
  return static_cast<M&>(*computer.Machine);
}

template <class M>
uint8_t CpuReadByte(tCPU_StateHead* State, uint32_t Address) {
  return MachineOf<M, false>(State).M::ReadByte(Address);
}
template <class M>
void CpuWriteByte(tCPU_StateHead* State, uint32_t Address, uint8_t Value) {
  M& machine = MachineOf<M, false>(State);
  if constexpr (kNotesCalls<M>) ComputerOf(State).AtGuestWrite(Address);
  machine.M::WriteByte(Address, Value);
}

// Byte-wise through the machine at Offset, Offset + 1, ... (never wrapped), low byte first.
template <class M, int W>
uint32_t ReadBytes(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < W; ++k) v |= uint32_t{CpuReadByte<M>(State, CpuLinearAddress(Segment, Offset + k))} << (8 * k);
  return v;
}
template <class M, int W>
void WriteBytes(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint32_t Value) {
  for (uint32_t k = 0; k < W; ++k) CpuWriteByte<M>(State, CpuLinearAddress(Segment, Offset + k), uint8_t(Value >> (8 * k)));
}

// Double words never take the direct path.
template <class M, int W>
uint32_t ReadSeg(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  if constexpr (W < 4) {
    if (const uint8_t* p = DirectRam(*State, Segment, Offset, W)) return W == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
  }
  return ReadBytes<M, W>(State, Segment, Offset);
}
template <class M, int W>
void WriteSeg(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint32_t Value) {
  if constexpr (W < 4) {
    if (uint8_t* p = DirectRam(*State, Segment, Offset, W)) {
      p[0] = uint8_t(Value);
      if constexpr (W == 2) p[1] = uint8_t(Value >> 8);
      return;
    }
  }
  WriteBytes<M, W>(State, Segment, Offset, Value);
}

// Code fetches move IP (the low word of EIP) on, wrapping within 16 bits.
template <class M, int W>
uint32_t FetchCode(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  const uint32_t v = ReadSeg<M, W>(State, Segment, Offset);
  I8086State.EIP = (I8086State.EIP & 0xFFFF0000u) | ((I8086State.EIP + W) & 0xFFFF);
  return v;
}

template <class M>
uint8_t CpuPortIn(tCPU_StateHead* State, uint32_t Port) {
  return MachineOf<M>(State).M::PortIn(uint16_t(Port));
}
template <class M>
void CpuPortOut(tCPU_StateHead* State, uint32_t Port, uint8_t Value) {
  MachineOf<M>(State).M::PortOut(uint16_t(Port), Value);
}
template <class M>
bool CpuAcknowledgeInterrupt(tCPU_StateHead* State, uint32_t& Address, uint8_t& Vector) {
  // An acknowledge that finds no line changes nothing.
  if (!MachineOf<M, false>(State).PIC->Acknowledge(Address, Vector)) return false;
  ComputerOf(State).RepeatBroken = true;
  return true;
}
template <class M>
bool CpuInterruptHook(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer, bool Trap) {
  return MachineOf<M, false>(State).M::InterruptHook(State, Vector, Cycles, RepeatAnswer, Trap);
}

// Answers the class the procedures were made for.
template <class M>
const std::type_info& FillGlue(tCPU_Callbacks& T) {
  T.ReadByte = CpuReadByte<M>;
  T.WriteByte = CpuWriteByte<M>;
  T.ReadSegByte = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off) { return uint8_t(ReadSeg<M, 1>(S, Seg, Off)); };
  T.ReadSegWord = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off) { return uint16_t(ReadSeg<M, 2>(S, Seg, Off)); };
  T.ReadSegDword = ReadSeg<M, 4>;
  T.WriteSegByte = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off, uint8_t V) { WriteSeg<M, 1>(S, Seg, Off, V); };
  T.WriteSegWord = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off, uint16_t V) { WriteSeg<M, 2>(S, Seg, Off, V); };
  T.WriteSegDword = WriteSeg<M, 4>;
  T.FetchByte = CpuReadByte<M>;
  T.FetchCodeByte = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off) { return uint8_t(FetchCode<M, 1>(S, Seg, Off)); };
  T.FetchCodeWord = [](tCPU_StateHead* S, uint32_t Seg, uint32_t Off) { return uint16_t(FetchCode<M, 2>(S, Seg, Off)); };
  T.FetchCodeDword = FetchCode<M, 4>;
  T.PortIn = CpuPortIn<M>;
  T.PortOut = CpuPortOut<M>;
  T.AcknowledgeInterrupt = CpuAcknowledgeInterrupt<M>;
  T.InterruptHook = CpuInterruptHook<M>;
  T.LinearAddress = CpuLinearAddress;
  return typeid(M);
}

}  // namespace glue

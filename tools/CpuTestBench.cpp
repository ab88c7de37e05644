/*
 * Gives a processor core a machine made of a byte buffer and a few queues. Bind stores the bench
 * in the state's Owner and fills the callback table with the free functions here, which get back
 * to the bench through Owner. Memory is reached either masked to its size, through ReadByte and
 * WriteByte, or straight through the state's RAM pointer for low segments. Port and interrupt
 * calls consume scripted queues and leave records for the caller to inspect.
 */
#include "tools/CpuTestBench.h"

#include "cpu/CPU_I8086.h"

namespace {

// Valid only after Bind has set Owner.
CpuTestBench& BenchOf(tCPU_StateHead* State) { return *static_cast<CpuTestBench*>(State->Owner); }

uint8_t ReadByte(tCPU_StateHead* State, uint32_t Address) {
  CpuTestBench& b = BenchOf(State);
  return b.Memory[Address & b.Mask];
}
void WriteByte(tCPU_StateHead* State, uint32_t Address, uint8_t Value) {
  CpuTestBench& b = BenchOf(State);
  b.Memory[Address & b.Mask] = Value;
}
// Not masked here: FFFFh:FFFFh gives 10FFEFh, which ReadByte and WriteByte wrap to FFEFh in a 1
// MiB memory.
uint32_t LinearAddress(uint32_t Segment, uint32_t Offset) { return Segment * 16 + Offset; }

uint8_t ReadSegByte(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  // This path applies no Mask, so it relies on the buffer covering the highest direct address,
  // whatever memory size was asked for.
  if (Segment <= kDirectSegmentLimit) return State->RAM[Segment * 16 + Offset];
  return ReadByte(State, LinearAddress(Segment, Offset));
}
uint16_t ReadSegWord(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  // Offset FFFFh takes the bytewise path, where the second byte comes from the next linear address
  // and not from the start of the segment: 1000h:FFFFh reads 1FFFFh and 20000h.
  if (Segment <= kDirectSegmentLimit && Offset < 0xFFFF) {
    const uint8_t* p = State->RAM + Segment * 16 + Offset;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  return static_cast<uint16_t>(ReadByte(State, LinearAddress(Segment, Offset)) |
                               ReadByte(State, LinearAddress(Segment, Offset + 1)) << 8);
}
uint32_t ReadSegDword(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  uint32_t v = 0;
  // Low byte first. The widening to uint32_t comes before the shift, since a promoted int could
  // overflow when shifted by 24.
  for (uint32_t k = 0; k < 4; ++k) v |= uint32_t{ReadByte(State, LinearAddress(Segment, Offset + k))} << (8 * k);
  return v;
}
void WriteSegByte(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint8_t Value) {
  if (Segment <= kDirectSegmentLimit) State->RAM[Segment * 16 + Offset] = Value;
  else WriteByte(State, LinearAddress(Segment, Offset), Value);
}
void WriteSegWord(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint16_t Value) {
  if (Segment <= kDirectSegmentLimit && Offset < 0xFFFF) {
    uint8_t* p = State->RAM + Segment * 16 + Offset;
    // Low byte first, as ReadSegWord expects: 1234h is stored as 34h, 12h.
    p[0] = static_cast<uint8_t>(Value);
    p[1] = static_cast<uint8_t>(Value >> 8);
    return;
  }
  WriteByte(State, LinearAddress(Segment, Offset), static_cast<uint8_t>(Value));
  WriteByte(State, LinearAddress(Segment, Offset + 1), static_cast<uint8_t>(Value >> 8));
}
void WriteSegDword(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint32_t Value) {
  for (uint32_t k = 0; k < 4; ++k)
    WriteByte(State, LinearAddress(Segment, Offset + k), static_cast<uint8_t>(Value >> (8 * k)));
}
uint8_t PortIn(tCPU_StateHead* State, uint32_t Port) {
  CpuTestBench& b = BenchOf(State);
  // Logged before a value is chosen, so reads answered by PortValue are recorded too.
  b.PortReads.push_back(Port);
  if (b.PortInputs.empty()) return b.PortValue;
  const uint8_t v = b.PortInputs.front();
  b.PortInputs.pop_front();
  return v;
}
void PortOut(tCPU_StateHead* State, uint32_t Port, uint8_t Value) { BenchOf(State).PortWrites.push_back({Port, Value}); }
bool AcknowledgeInterrupt(tCPU_StateHead* State, uint32_t& Address, uint8_t& Vector) {
  CpuTestBench& b = BenchOf(State);
  // Counts calls that deliver nothing as well; in that case Address and Vector are left untouched.
  ++b.AcknowledgeCalls;
  if (b.Interrupts.empty()) return false;
  Address = b.Interrupts.front().Address;
  Vector = b.Interrupts.front().Vector;
  b.Interrupts.pop_front();
  return true;
}
// The x86 code fetches advance the IP word of the record; the high half of EIP stays.
void AdvanceIP(tCPU_StateHead* State, uint32_t By) {
  tCPU_i8086& x = *reinterpret_cast<tCPU_i8086*>(State);
  // Only the low 16 bits move: EIP 0001FFFFh advanced by 1 becomes 00010000h.
  x.EIP = (x.EIP & 0xFFFF0000u) | ((x.EIP + By) & 0xFFFF);
}
uint8_t FetchCodeByte(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  // The byte is read at the Segment and Offset passed in; the record's EIP is only advanced, not
  // consulted for the address.
  const uint8_t v = ReadSegByte(State, Segment, Offset);
  AdvanceIP(State, 1);
  return v;
}
uint16_t FetchCodeWord(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  const uint16_t v = ReadSegWord(State, Segment, Offset);
  AdvanceIP(State, 2);
  return v;
}
uint32_t FetchCodeDword(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset) {
  const uint32_t v = ReadSegDword(State, Segment, Offset);
  AdvanceIP(State, 4);
  return v;
}
bool InterruptHook(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer, bool Trap) {
  CpuTestBench& b = BenchOf(State);
  // Calling an empty std::function would throw, so an unset Hook answers false.
  return b.Hook ? b.Hook(State, Vector, Cycles, RepeatAnswer, Trap) : false;
}

}  // namespace

// The direct segment paths may reach 9000h:FFFFh past the wrapped memory; the slack keeps
// them inside the buffer.
CpuTestBench::CpuTestBench(uint32_t MemorySize)
    : Memory(MemorySize < 0xA0000 ? 0xA0000 + 0x10 : MemorySize, 0), Mask(MemorySize - 1) {}

// The state keeps raw pointers to the bench, its Callbacks and its Memory, so the bench must stay
// in place and Memory must not be resized while the state is in use. Binding again takes away the
// direct pages until the next MapDirect.
void CpuTestBench::Bind(tCPU_StateHead& State) {
  State.Owner = this;
  State.Callbacks = &Callbacks;
  BindRam(State, Memory.data(), uint32_t(Memory.size()));
  State.Pages = &kNoDirectPages;
  bound_ = &State;
  Callbacks.ReadByte = ReadByte;
  Callbacks.WriteByte = WriteByte;
  Callbacks.ReadSegByte = ReadSegByte;
  Callbacks.ReadSegWord = ReadSegWord;
  Callbacks.ReadSegDword = ReadSegDword;
  Callbacks.WriteSegByte = WriteSegByte;
  Callbacks.WriteSegWord = WriteSegWord;
  Callbacks.WriteSegDword = WriteSegDword;
  // Plain ReadByte: unlike the FetchCode functions, it leaves the instruction pointer alone.
  Callbacks.FetchByte = ReadByte;
  Callbacks.FetchCodeByte = FetchCodeByte;
  Callbacks.FetchCodeWord = FetchCodeWord;
  Callbacks.FetchCodeDword = FetchCodeDword;
  Callbacks.PortIn = PortIn;
  Callbacks.PortOut = PortOut;
  Callbacks.AcknowledgeInterrupt = AcknowledgeInterrupt;
  Callbacks.InterruptHook = InterruptHook;
  Callbacks.LinearAddress = LinearAddress;
}

// Needs an earlier Bind, as it writes through bound_. Calls add up: pages mapped before stay
// mapped, which lets RunCpm map the ranges on either side of the stub separately. Pages past
// kPageCount are ignored, and First above Last maps nothing.
void CpuTestBench::MapDirect(uint32_t First, uint32_t Last) {
  bound_->Pages = &Pages;
  for (uint32_t p = First; p <= Last && p < kPageCount; ++p) {
    uint8_t* bytes = Memory.data() + (p << kPageShift);
    Pages.Read[p] = bytes;
    Pages.Write[p] = bytes;
  }
}

void CpuTestBench::Load(uint32_t Address, const std::vector<uint8_t>& Bytes) {
  // Bytes past the end wrap to the start: two bytes loaded at FFFFh in a 64 KiB memory land at
  // FFFFh and 0000h.
  for (size_t i = 0; i < Bytes.size(); ++i) Memory[(Address + i) & Mask] = Bytes[i];
}

#pragma once
// Declarations shared by every processor core and by the computer that drives them:
// the CPU kinds, the head of every state record, the callback table and the state chunk.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ByteStream.h"

using tCpuKind = uint8_t;
constexpr tCpuKind ckI8080 = 0;
constexpr tCpuKind ckZ80 = 1;
constexpr tCpuKind ckI8086 = 2;
constexpr tCpuKind ckI286 = 3;
constexpr tCpuKind ckI386 = 4;
constexpr tCpuKind kCpuKindLast = ckI386;

struct tCPU_Callbacks;

// The x86 step's entry of an opcode (the handler tables of the x86 core), and its view of a
// closed code window: a segment of zeros and a table whose every entry fetches the opcode as
// the window and the machine give it (see StepWindow).
using tX86StepEntry = void (*)(uint32_t& Flags, uint8_t Op);
constexpr uint32_t kX86StepEntries = 512;
extern const uint8_t kClosedCodeWindow[0x10000];
extern const std::array<tX86StepEntry, kX86StepEntries> kClosedWindowEntries;

// The 64 KiB address space of the 8080 and Z80 in 256-byte pages. Where a page's entry is
// set, the page is plain memory to the core: its reads and opcode fetches (Read) or its
// writes (Write) take and put the bytes there without a callback. A null entry goes through
// the machine (ROM writes, video memory, device pages).
constexpr uint32_t kPageShift = 8;
constexpr uint32_t kPageCount = 0x10000 >> kPageShift;
struct tCPU_PageMap {
  const uint8_t* Read[kPageCount];
  uint8_t* Write[kPageCount];
};
inline constexpr tCPU_PageMap kNoDirectPages{};

// The first fields of every state record. Callbacks, Owner, RAM and Pages belong to the
// computer; the chunk payload of every core starts at Cycles.
struct tCPU_StateHead {
  tCPU_Callbacks* Callbacks;
  void* Owner;  // the computer object that owns the callback table
  uint8_t* RAM;
  // Bytes of the RAM array: the x86 direct path is taken only for accesses wholly inside it.
  uint32_t RAMSize;
  // The segments below this lie wholly inside the RAM array and within the direct path's
  // limit, so that only an access's offset is looked at; 0 when not known (BindRam sets it) or
  // while the direct path is closed.
  uint32_t DirectSegments = 0;
  // The x86 code window: RAM + CS * 16, for the whole segment while CS equals CodeWindowCS
  // (a CS below DirectSegments, or one whose segment lies wholly on the fetch pages), or for
  // the offsets below PartWindowEnd while CS equals PartWindowCS (a segment that leaves the
  // fetch pages; the out-of-line fetch looks at it). No CS value matches a closed window.
  const uint8_t* CodeWindow = nullptr;
  uint64_t CodeWindowCS = UINT64_MAX;
  uint64_t PartWindowCS = UINT64_MAX;
  uint32_t PartWindowEnd = 0;
  // The bytes of the RAM array the direct path reaches at segments from DirectSegments up to
  // its limit: RAMSize, or 0 while the direct path is closed (SetDirectPath).
  uint32_t DirectRamEnd = 0;
  // The step's view of the window, so that it reads its opcode and dispatches with no test:
  // CodeWindow and the window's handler table while CS equals CodeWindowCS, else
  // kClosedCodeWindow and kClosedWindowEntries. Every write of CS or of the window puts it in
  // line (or closes it, which the next step's entry mends).
  const uint8_t* StepWindow = kClosedCodeWindow;
  const tX86StepEntry* StepEntries = kClosedWindowEntries.data();
  // The x86 machine's 4 KB pages of the first kFetchPageCount (the reach of a real-mode
  // address) whose bytes a code fetch takes at RAM + linear address, as plain RAM and ROM give
  // them: entry n counts the pages from n on that are so (up to 17), 0 where page n is not.
  // Null: only the direct segments have a window. A machine that changes the table or the
  // A20 gate inside a run closes the window.
  const uint8_t* FetchPages = nullptr;
  uint64_t Cycles;
  uint32_t LastCycles;
  // Set: the next instruction boundary asks the interrupt controller. The x86 run reads it
  // only until a boundary clears it, so it is set between runs; a callback inside a step that
  // sets it must also end the run (RunEnd).
  uint8_t CheckInterrupts;
  // Set by every callback the 8080 and Z80 make: from then on the interrupt controller may
  // answer differently, so their run loops ask it again. Not part of the state chunk.
  uint8_t Called;
  const tCPU_PageMap* Pages = &kNoDirectPages;  // 8080 and Z80 only; never null
  // A run of steps goes on while Cycles is below this; the computer sets it to 0 to end the
  // run after the step in progress (a request or a stop made from inside the step). Not part
  // of the state chunk.
  uint64_t RunEnd = 0;
  // Asked by the x86 run when Cycles has reached a RunEnd not 0 (a slice's end): true, with
  // RunEnd raised, where the slice end was taken here and the run goes on with one step before
  // it compares with RunEnd again (Cycles may still be at or past it). Null: the run ends
  // there. Only the fixed-speed loop sets it, around its runs. Not part of the state chunk.
  bool (*SliceEnd)(tCPU_StateHead* State) = nullptr;
};

// The direct path into guest RAM that the x86 core and the computer's segment:offset callbacks
// share: at segments up to and including 9000h, inside the 64 KiB segment and wholly inside
// the machine's RAM array the bytes are plain RAM, so the machine's memory map is skipped.
// Null: go through the machine.
constexpr uint32_t kDirectSegmentLimit = 0x9000;
constexpr uint32_t kDirectRamLimit = kDirectSegmentLimit * 16 + 0x10000;  // the end of the bytes it may reach
[[gnu::always_inline]] inline uint8_t* DirectRam(const tCPU_StateHead& State, uint32_t Segment, uint32_t Offset,
                                                 uint32_t Width) {
  const uint32_t linear = Segment * 16 + Offset;
  // A record with RAM bytes has a RAM array, so a caller's test of the pointer folds away.
  if (Segment < State.DirectSegments) [[likely]] {
    if (Offset > 0x10000 - Width) return nullptr;
    if (State.RAM == nullptr) __builtin_unreachable();
    return State.RAM + linear;
  }
  if (Segment <= kDirectSegmentLimit && Offset <= 0x10000 - Width && linear + Width <= State.DirectRamEnd) {
    if (State.RAM == nullptr) __builtin_unreachable();
    return State.RAM + linear;
  }
  return nullptr;
}

constexpr uint32_t kFetchPageCount = 0x110;
constexpr uint8_t kMaxFetchRun = 17;

// Drops the x86 code window, so that the next code fetch works it out afresh.
inline void CloseCodeWindow(tCPU_StateHead& State) {
  State.CodeWindowCS = State.PartWindowCS = UINT64_MAX;
  State.StepWindow = kClosedCodeWindow;
  State.StepEntries = kClosedWindowEntries.data();
}

// Opens the direct path into the whole RAM array, or closes it (Open false): then every data
// access of the x86 core goes through the machine, while code is still read from the array
// where the fetch pages allow.
inline void SetDirectPath(tCPU_StateHead& State, bool Open) {
  const uint32_t size = State.RAMSize;
  State.DirectSegments = !Open || size < 0x10000 ? 0 : std::min((size - 0x10000) / 16 + 1, kDirectSegmentLimit + 1);
  State.DirectRamEnd = Open ? size : 0;
  CloseCodeWindow(State);
}

// Points the record at a RAM array of Size bytes, with the direct path open.
inline void BindRam(tCPU_StateHead& State, uint8_t* Ram, uint32_t Size) {
  State.RAM = Ram;
  State.RAMSize = Size;
  SetDirectPath(State, true);
}

using tCpuEntry = void (*)(tCPU_StateHead* State);
// Steps as Execute does while Cycles is below CycleLimit (and RunEnd, which it starts at
// CycleLimit) and fewer than MaxSteps have run; returns the steps run. The 8080 and Z80 also
// stop before a step whose opcode lies outside Pages, for a single Execute to take; the x86
// run without a step limit goes on past the limit where the head's SliceEnd raises RunEnd.
using tCpuRun = uint64_t (*)(tCPU_StateHead* State, uint64_t CycleLimit, uint64_t MaxSteps);
using tCpuChunkSave = bool (*)(tCPU_StateHead* State, uint8_t* Buffer, uint32_t& Size);
using tCpuChunkLoad = bool (*)(tCPU_StateHead* State, const uint8_t* Buffer, uint32_t& Size);
using tCpuExtension = void (*)(tCPU_StateHead* State, uint8_t Opcode);

// Slot order is fixed: the x86 resets fill the extension slots by number.
struct tCPU_Callbacks {
  tCpuEntry Reset;                                                                     // 0
  tCpuEntry Execute;                                                                   // 1
  tCpuChunkSave SaveState;                                                             // 2
  tCpuChunkLoad LoadState;                                                             // 3
  uint8_t (*ReadByte)(tCPU_StateHead* State, uint32_t Address);                        // 4
  void (*WriteByte)(tCPU_StateHead* State, uint32_t Address, uint8_t Value);           // 5
  uint8_t (*ReadSegByte)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset);    // 6
  uint16_t (*ReadSegWord)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset);   // 7
  uint32_t (*ReadSegDword)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset);  // 8
  void (*WriteSegByte)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint8_t Value);    // 9
  void (*WriteSegWord)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint16_t Value);   // 10
  void (*WriteSegDword)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset, uint32_t Value);  // 11
  uint8_t (*FetchByte)(tCPU_StateHead* State, uint32_t Address);                       // 12
  uint8_t (*FetchCodeByte)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset);  // 13
  uint16_t (*FetchCodeWord)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset); // 14
  uint32_t (*FetchCodeDword)(tCPU_StateHead* State, uint32_t Segment, uint32_t Offset);  // 15
  uint8_t (*PortIn)(tCPU_StateHead* State, uint32_t Port);                             // 16
  void (*PortOut)(tCPU_StateHead* State, uint32_t Port, uint8_t Value);                // 17
  bool (*AcknowledgeInterrupt)(tCPU_StateHead* State, uint32_t& Address, uint8_t& Vector);  // 18
  bool (*InterruptHook)(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer,
                        bool Trap);                                                    // 19
  uint32_t (*LinearAddress)(uint32_t Segment, uint32_t Offset);                        // 20
  void* Reserved[2];                                                                   // 21, 22
  tCpuExtension Extension[32];                                                         // 23-54
};

constexpr int kFirstExtensionSlot = 23;
constexpr int kCallbackSlots = 55;
constexpr int kSlotUnknownOpcode = 23;
constexpr int kSlotExt286Opcode = 25;
constexpr int kSlotExt386Prefix = 26;
constexpr int kSlotEscOpcode = 38;
constexpr int kSlotExt0FOpcode = 41;
constexpr int kSlotExt386_0FOpcode = 42;

static_assert(sizeof(void*) == sizeof(tCpuEntry));
static_assert(offsetof(tCPU_Callbacks, ReadByte) == 4 * sizeof(void*));
static_assert(offsetof(tCPU_Callbacks, FetchByte) == 12 * sizeof(void*));
static_assert(offsetof(tCPU_Callbacks, AcknowledgeInterrupt) == 18 * sizeof(void*));
static_assert(offsetof(tCPU_Callbacks, LinearAddress) == 20 * sizeof(void*));
static_assert(offsetof(tCPU_Callbacks, Extension) == kFirstExtensionSlot * sizeof(void*));
static_assert(sizeof(tCPU_Callbacks) == kCallbackSlots * sizeof(void*));

// The slot by number, for the resets that fill the extension slots.
inline tCpuExtension& ExtensionSlot(tCPU_Callbacks& Table, int Slot) {
  return Table.Extension[Slot - kFirstExtensionSlot];
}

// CPU state chunk: 16-byte tag, u32 payload length, payload (the record from Cycles on).
using tCpuChunkTag = uint8_t[16];
constexpr uint32_t kChunkHeaderSize = 20;

// The save and load protocol shared by every core. Fields(io) walks the payload fields
// of the record with a platform byte stream.
template <class Fields>
bool SaveCpuChunk(const tCpuChunkTag& Tag, uint32_t ChunkSize, uint8_t* Buffer, uint32_t& Size, Fields&& fields) {
  if (Buffer == nullptr || Size < ChunkSize) {
    Size = ChunkSize;
    return false;
  }
  platform::ByteWriter out({Buffer, ChunkSize});
  out.bytes(Tag, sizeof(tCpuChunkTag));
  out(ChunkSize - kChunkHeaderSize);
  fields(out);
  Size = ChunkSize;
  return out.ok();
}

// A stored payload shorter than ours replaces only the bytes it holds; a longer one is cut
// and the reported Size lets the caller skip the rest.
template <class Fields>
bool LoadCpuChunk(const tCpuChunkTag& Tag, uint32_t ChunkSize, const uint8_t* Buffer, uint32_t& Size,
                  Fields&& fields) {
  if (Buffer == nullptr || Size < ChunkSize) {
    Size = ChunkSize;
    return false;
  }
  for (size_t i = 0; i < sizeof(tCpuChunkTag); ++i)
    if (Buffer[i] != Tag[i]) {
      Size = 0;
      return false;
    }
  platform::ByteReader head({Buffer + sizeof(tCpuChunkTag), 4});
  uint32_t stored = 0;
  head(stored);
  // The bytes the stored chunk occupies must be countable in Size, or the caller would skip
  // fewer than the chunk claims.
  if (stored > UINT32_MAX - kChunkHeaderSize) {
    Size = 0;
    return false;
  }
  const uint32_t own = ChunkSize - kChunkHeaderSize;
  // Start from the record's own payload so that fields past a short payload keep their values.
  uint8_t payload[512];
  static_assert(sizeof(payload) >= 400, "payload scratch too small for the x86 chunk");
  if (own > sizeof(payload)) {
    Size = 0;
    return false;
  }
  platform::ByteWriter current({payload, own});
  fields(current);
  const uint32_t copied = stored < own ? stored : own;
  for (uint32_t i = 0; i < copied; ++i) payload[i] = Buffer[kChunkHeaderSize + i];
  platform::ByteReader in({payload, own});
  fields(in);
  Size = stored + kChunkHeaderSize;
  return in.ok();
}

// The chunk entry points of a core whose procedures work on the record they are given
// (the 8080 and Z80): a null State is refused with Size 0. Fields(io, record) walks the payload.
template <class Record, class Fields>
bool SaveRecordChunk(tCPU_StateHead* State, const tCpuChunkTag& Tag, uint32_t ChunkSize, uint8_t* Buffer,
                     uint32_t& Size, Fields&& fields) {
  if (State == nullptr) {
    Size = 0;
    return false;
  }
  Record& r = *reinterpret_cast<Record*>(State);
  return SaveCpuChunk(Tag, ChunkSize, Buffer, Size, [&](auto& io) { fields(io, r); });
}

template <class Record, class Fields>
bool LoadRecordChunk(tCPU_StateHead* State, const tCpuChunkTag& Tag, uint32_t ChunkSize, const uint8_t* Buffer,
                     uint32_t& Size, Fields&& fields) {
  if (State == nullptr) {
    Size = 0;
    return false;
  }
  Record& r = *reinterpret_cast<Record*>(State);
  return LoadCpuChunk(Tag, ChunkSize, Buffer, Size, [&](auto& io) { fields(io, r); });
}

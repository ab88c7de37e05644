// Extended memory on the AT-class machines: a driver after the published XMS 2.0 interface
// over 1 KB blocks behind the EMS memory, the high memory area, and the A20 line as the
// processor's address mask. INT 2Fh AX=4300h finds the driver and AX=4310h gives its entry,
// F09F:0000, whose trap reaches XmsDriver and whose RETF returns to the far caller.

#include <algorithm>
#include <cstring>

#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint32_t kA20Enabled = 0x1FFFFF, kA20Disabled = 0xFFFFF;
constexpr uint32_t kBlockSize = 0x400;
constexpr uint16_t kEntrySegment = 0xF09F;

// The error codes in BL.
enum : uint8_t {
  kOk = 0x00,
  kNotImplemented = 0x80,
  kNoHma = 0x90,
  kHmaInUse = 0x91,
  kHmaNotAllocated = 0x93,
  kNoMemory = 0xA0,
  kNoHandle = 0xA1,
  kBadHandle = 0xA2,
  kBadSourceHandle = 0xA3,
  kBadSourceOffset = 0xA4,
  kBadDestinationHandle = 0xA5,
  kBadDestinationOffset = 0xA6,
  kBadLength = 0xA7,
  kNoUpperMemory = 0xB1,
};

// The blocks a handle owns: the run from its lowest block on (allocation gives one run).
struct Extent {
  uint32_t First = 0, Count = 0;
};
Extent ExtentOf(const tMemory_PCXT& M, uint8_t Handle) {
  const std::vector<uint8_t>& owner = M.XmsBlockOwner;
  Extent e;
  const auto first = std::find(owner.begin(), owner.end(), Handle);
  e.First = uint32_t(first - owner.begin());
  e.Count = uint32_t(std::find_if(first, owner.end(), [Handle](uint8_t o) { return o != Handle; }) - first);
  return e;
}

bool Allocated(const tMemory_PCXT& M, uint16_t Handle) {
  return Handle >= 1 && Handle <= tMemory_PCXT::kXmsHandles && M.XmsHandleInUse[Handle - 1];
}

uint32_t BlockBase(const tMemory_PCXT& M) { return tMemory_PCXT::kBaseMemory + M.EmsMegabytes * tMemory_PCXT::kMegabyte; }

// The longest run of free blocks.
uint16_t LongestFree(const tMemory_PCXT& M) {
  uint32_t longest = 0, run = 0;
  for (uint8_t o : M.XmsBlockOwner) {
    run = o == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return uint16_t(longest);
}

// AX := 1 and BL := 00h, or AX := 0 and BL := the error.
void Answer(tCPU_i8086& State, uint8_t Error) {
  SetRegWord(State.EAX, Error == kOk ? 1 : 0);
  SetRegLow(State.EBX, Error);
}

// The first run of free blocks long enough, for the lowest free handle; a request of 0 KB
// gets a handle where the first free block lies.
uint8_t Allocate(tMemory_PCXT& M, tCPU_i8086& State) {
  const uint16_t size = RegWord(State.EDX);
  if (M.XmsFreeHandles == 0) return kNoHandle;
  if (M.XmsFreeKB < size) return kNoMemory;
  std::vector<uint8_t>& owner = M.XmsBlockOwner;
  uint32_t first = 0, run = 0;
  for (uint32_t b = 0; b < owner.size(); ++b) {
    if (owner[b] != 0) {
      run = 0;
      continue;
    }
    if (run++ == 0) first = b;
    if (run < size) continue;
    uint8_t* free = std::find(std::begin(M.XmsHandleInUse), std::end(M.XmsHandleInUse), uint8_t{0});
    if (free == std::end(M.XmsHandleInUse)) return kNoMemory;
    *free = 1;
    --M.XmsFreeHandles;
    const uint8_t handle = uint8_t(free - std::begin(M.XmsHandleInUse) + 1);
    std::fill_n(owner.begin() + first, size, handle);
    M.XmsFreeKB = uint16_t(M.XmsFreeKB - size);
    SetRegWord(State.EDX, handle);
    return kOk;
  }
  return kNoMemory;
}

uint8_t Free(tMemory_PCXT& M, uint16_t Handle) {
  if (!Allocated(M, Handle)) return kBadHandle;
  for (uint8_t& o : M.XmsBlockOwner) {
    if (o != Handle) continue;
    o = 0;
    ++M.XmsFreeKB;
  }
  M.XmsHandleInUse[Handle - 1] = 0;
  ++M.XmsFreeHandles;
  return kOk;
}

// Lock and unlock answer alike: the block's address in DX:BX.
uint8_t Lock(tMemory_PCXT& M, tCPU_i8086& State) {
  const uint16_t handle = RegWord(State.EDX);
  if (!Allocated(M, handle)) return kBadHandle;
  const int32_t address = M.XmsHandleAddress(uint8_t(handle));
  if (address <= 0) return kBadHandle;
  SetRegWord(State.EBX, uint16_t(address));
  SetRegWord(State.EDX, uint16_t(address >> 16));
  return kOk;
}

// One end of a move: where it starts in the array and how many bytes lie from there within
// the handle's own blocks, or below the high memory area's end for conventional memory
// (handle 0, whose offset is a segment:offset address).
struct MoveEnd {
  uint16_t Handle = 0;
  uint32_t Offset = 0;
  uint64_t Address = 0, Room = 0;
};

uint8_t Locate(const tMemory_PCXT& M, MoveEnd& End, uint8_t BadHandle, uint8_t BadOffset) {
  if (End.Handle == 0) {
    End.Address = (End.Offset >> 16) * 16u + (End.Offset & 0xFFFF);
    End.Room = tMemory_PCXT::kBaseMemory - End.Address;
    return kOk;
  }
  const uint8_t handle = uint8_t(End.Handle);
  if (M.XmsHandleAddress(handle) <= 0) return BadHandle;
  const Extent e = ExtentOf(M, handle);
  const uint64_t size = uint64_t(e.Count) * kBlockSize;
  if (End.Offset >= size) return BadOffset;
  End.Address = BlockBase(M) + uint64_t(e.First) * kBlockSize + End.Offset;
  End.Room = size - End.Offset;
  return kOk;
}

// Everything is checked before a byte moves; the copy works on the array itself, past page
// kinds, ROM, the video window and A20, as if through a buffer where the two ends overlap.
uint8_t Move(tMemory_PCXT& M, tCPU_i8086& State) {
  const GuestBus bus(State);
  const uint16_t ds = RegWord(State.DS), si = RegWord(State.ESI);
  auto dword = [&](uint16_t At) { return bus.Word(ds, uint16_t(si + At)) | uint32_t{bus.Word(ds, uint16_t(si + At + 2))} << 16; };
  const uint32_t length = dword(0);
  MoveEnd from{bus.Word(ds, uint16_t(si + 4)), dword(6)}, to{bus.Word(ds, uint16_t(si + 10)), dword(12)};
  if (const uint8_t e = Locate(M, from, kBadSourceHandle, kBadSourceOffset)) return e;
  if (const uint8_t e = Locate(M, to, kBadDestinationHandle, kBadDestinationOffset)) return e;
  if (length > from.Room || length > to.Room) return kBadLength;
  if (length > 0) std::memmove(M.RAM.data() + to.Address, M.RAM.data() + from.Address, length);
  return kOk;
}

uint8_t RequestHma(tMemory_PCXT& M, uint16_t Size) {
  if (!M.HmaSupport) return kNoHma;
  if (M.HmaOwner != 0) return kHmaInUse;
  M.HmaOwner = Size;
  return kOk;
}

uint8_t ReleaseHma(tMemory_PCXT& M) {
  if (!M.HmaSupport) return kNoHma;
  if (M.HmaOwner == 0) return kHmaNotAllocated;
  M.HmaOwner = 0;
  return kOk;
}

}  // namespace

void tMemory_PCXT::ResetXmsState() {
  XmsBlockOwner.assign(XmsMegabytes * size_t{1024}, 0);
  std::fill(std::begin(XmsHandleInUse), std::end(XmsHandleInUse), uint8_t{0});
  XmsFreeHandles = kXmsHandles;
  XmsFreeKB = uint16_t(XmsMegabytes * 1024);
  HmaOwner = 0;
}

int32_t tMemory_PCXT::XmsHandleAddress(uint8_t Handle) const {
  if (!Allocated(*this, Handle)) return -1;
  const Extent e = ExtentOf(*this, Handle);
  return e.Count == 0 ? -1 : int32_t(BlockBase(*this) + e.First * kBlockSize);
}

bool tMemory_PCXT::XmsMultiplexHook(tCPU_i8086& State, uint8_t*) {
  if (!XmsOffered() || RegHigh(State.EAX) != 0x43) return false;
  switch (RegLow(State.EAX)) {
    case 0x00: SetRegLow(State.EAX, 0x80); return true;
    case 0x10:
      SetRegWord(State.ES, kEntrySegment);
      SetRegWord(State.EBX, 0x0000);
      return true;
    default: return false;
  }
}

bool tMemory_PCXT::XmsDriver(tCPU_i8086& State, uint8_t*) {
  if (!XmsOffered()) return false;
  switch (RegHigh(State.EAX)) {
    case 0x00:
      SetRegWord(State.EAX, 0x0200);
      SetRegWord(State.EBX, 0x0200);
      SetRegWord(State.EDX, HmaSupport ? 1 : 0);
      return true;
    case 0x01: Answer(State, RequestHma(*this, RegWord(State.EDX))); return true;
    case 0x02: Answer(State, ReleaseHma(*this)); return true;
    case 0x03:
    case 0x05:
      State.AddressMask = kA20Enabled;
      CloseCodeWindow(State.Head);
      Answer(State, kOk);
      return true;
    case 0x04:
    case 0x06:
      State.AddressMask = kA20Disabled;
      CloseCodeWindow(State.Head);
      Answer(State, kOk);
      return true;
    case 0x07:
      SetRegWord(State.EAX, State.AddressMask == kA20Disabled ? 0 : 1);
      SetRegLow(State.EBX, kOk);
      return true;
    case 0x08:
      SetRegWord(State.EAX, LongestFree(*this));
      SetRegWord(State.EDX, XmsFreeKB);
      SetRegLow(State.EBX, kOk);
      return true;
    case 0x09: Answer(State, Allocate(*this, State)); return true;
    case 0x0A: Answer(State, Free(*this, RegWord(State.EDX))); return true;
    case 0x0B: Answer(State, Move(*this, State)); return true;
    case 0x0C:
    case 0x0D: Answer(State, Lock(*this, State)); return true;
    case 0x10: Answer(State, kNoUpperMemory); return true;
    default: Answer(State, kNotImplemented); return true;
  }
}

// Expanded memory: INT 67h after the published EMS 4.0 interface over 16 KB pages behind the
// first megabyte, shown through the four windows of the page frame at D000h, and the device
// "EMMXXXX0" that DOS programs open to find the driver. Every window shows either a page of an
// allocated handle or the conventional memory beneath it, and its mapping always says which,
// so a saved state rebuilds the frame from the mappings alone.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint16_t kFrameSegment = 0xD000;
constexpr uint32_t kFrameBase = 0xD0000, kPageSize = 0x4000;
constexpr uint16_t kDeviceHandle = 0xFABC;
constexpr std::string_view kDeviceName = "EMMXXXX0";

// The status codes in AH.
enum : uint8_t {
  kOk = 0x00,
  kNotServed = 0x04,
  kBadHandle = 0x83,
  kNoHandle = 0x85,
  kTooManyPages = 0x88,
  kNoPages = 0x89,
  kBadLogicalPage = 0x8A,
  kBadFramePage = 0x8B,
};

using Mapping = tMemory_PCXT::EmsPageMapping;
constexpr Mapping kUnmapped{};

void SetCarry(tCPU_i8086& State, bool On) { State.EFLAGS = On ? State.EFLAGS | kX86_CF : State.EFLAGS & ~kX86_CF; }

// What a function works on: the machine, the guest's registers and memory.
struct Call {
  tMemory_PCXT& M;
  tCPU_i8086& S;
  GuestBus Bus;

  uint8_t AL() const { return RegLow(S.EAX); }
  uint16_t BX() const { return RegWord(S.EBX); }
  uint16_t DX() const { return RegWord(S.EDX); }
  // The handle index DX names when it is an allocated handle 1-256.
  bool Handle(size_t& Index) const {
    Index = size_t(DX()) - 1;
    return DX() >= 1 && DX() <= tMemory_PCXT::kEmsHandles && !M.EmsHandlePages[Index].empty();
  }
};

// Shows a handle's page in a window when the mapping names one; a window given anything
// else keeps what it shows.
void Place(tMemory_PCXT& M, int Window, const Mapping& Map) {
  if (M.EmsNamesPage(Map)) M.EmsShow(Window, Map);
}

bool PageAllocated(const tMemory_PCXT& M, uint32_t Page) { return M.EmsPageBitmap[Page >> 3] & (1u << (Page & 7)); }
void MarkPage(tMemory_PCXT& M, uint32_t Page, bool On) {
  uint8_t& byte = M.EmsPageBitmap[Page >> 3];
  byte = uint8_t(On ? byte | 1u << (Page & 7) : byte & ~(1u << (Page & 7)));
}

// A new handle with the lowest free pages, in ascending order.
uint8_t Allocate(Call& C) {
  tMemory_PCXT& m = C.M;
  const uint16_t count = C.BX();
  if (m.EmsFreeHandles == 0) return kNoHandle;
  if (count > m.EmsFreePages) return kTooManyPages;
  if (count == 0) return kNoPages;
  const auto free = std::find_if(m.EmsHandlePages.begin(), m.EmsHandlePages.end(), [](auto& l) { return l.empty(); });
  std::vector<uint16_t>& pages = *free;
  --m.EmsFreeHandles;
  for (uint32_t p = 0; pages.size() < count; ++p) {
    if (PageAllocated(m, p)) continue;
    MarkPage(m, p, true);
    pages.push_back(uint16_t(p));
    --m.EmsFreePages;
  }
  SetRegWord(C.S.EDX, uint16_t(free - m.EmsHandlePages.begin() + 1));
  return kOk;
}

uint8_t Map(Call& C) {
  size_t h = 0;
  if (!C.Handle(h)) return kBadHandle;
  if (C.BX() >= C.M.EmsHandlePages[h].size()) return kBadLogicalPage;
  if (C.AL() > 3) return kBadFramePage;
  C.M.EmsShow(C.AL(), {int32_t(h), int32_t(C.BX())});
  return kOk;
}

// The windows that show the freed handle show the memory beneath again, and a saved copy
// naming it is dropped, so no mapping names a handle that is gone.
uint8_t Deallocate(Call& C) {
  size_t h = 0;
  if (!C.Handle(h)) return kBadHandle;
  tMemory_PCXT& m = C.M;
  for (uint16_t p : m.EmsHandlePages[h]) MarkPage(m, p, false);
  m.EmsFreePages = uint16_t(m.EmsFreePages + m.EmsHandlePages[h].size());
  m.EmsHandlePages[h].clear();
  ++m.EmsFreeHandles;
  for (int i = 0; i < 4; ++i) {
    if (m.EmsMapping[i].Handle == int32_t(h)) m.EmsShow(i, kUnmapped);
    if (m.EmsSavedMapping[i].Handle == int32_t(h)) m.EmsSavedMapping[i] = kUnmapped;
  }
  return kOk;
}

uint8_t Restore(Call& C) {
  for (int i = 0; i < 4; ++i) Place(C.M, i, C.M.EmsSavedMapping[i]);
  return kOk;
}

uint8_t HandlePages(Call& C) {
  size_t h = 0;
  if (!C.Handle(h)) return kBadHandle;
  SetRegWord(C.S.EBX, uint16_t(C.M.EmsHandlePages[h].size()));
  return kOk;
}

uint8_t AllHandlePages(Call& C) {
  tMemory_PCXT& m = C.M;
  SetRegWord(C.S.EBX, uint16_t(tMemory_PCXT::kEmsHandles - m.EmsFreeHandles));
  const uint16_t es = RegWord(C.S.ES);
  uint16_t di = RegWord(C.S.EDI);
  for (size_t h = 0; h < m.EmsHandlePages.size(); ++h) {
    if (m.EmsHandlePages[h].empty()) continue;
    C.Bus.SetWord(es, di, uint16_t(h + 1));
    C.Bus.SetWord(es, uint16_t(di + 2), uint16_t(m.EmsHandlePages[h].size()));
    di = uint16_t(di + 4);
  }
  return kOk;
}

// The page map as four pairs of words: handle number (0 unmapped), logical page (FFFFh).
uint8_t PageMap(Call& C) {
  tMemory_PCXT& m = C.M;
  if (C.AL() == 0x00) {
    const uint16_t es = RegWord(C.S.ES), di = RegWord(C.S.EDI);
    for (int i = 0; i < 4; ++i) {
      const Mapping& map = m.EmsMapping[i];
      C.Bus.SetWord(es, uint16_t(di + 4 * i), uint16_t(map.Handle + 1));
      C.Bus.SetWord(es, uint16_t(di + 4 * i + 2), uint16_t(map.Page));
    }
    return kOk;
  }
  if (C.AL() != 0x01) return kNotServed;
  const uint16_t ds = RegWord(C.S.DS), si = RegWord(C.S.ESI);
  Mapping read[4];
  for (int i = 0; i < 4; ++i)
    read[i] = {int32_t(C.Bus.Word(ds, uint16_t(si + 4 * i))) - 1, int32_t(C.Bus.Word(ds, uint16_t(si + 4 * i + 2)))};
  for (int i = 0; i < 4; ++i) Place(m, i, read[i]);
  return kOk;
}

// Pairs of a logical page and a window; the pairs before a bad one stay mapped.
uint8_t MapMultiple(Call& C) {
  if (C.AL() != 0x00) return kNotServed;
  size_t h = 0;
  if (!C.Handle(h)) return kBadHandle;
  const uint16_t ds = RegWord(C.S.DS), si = RegWord(C.S.ESI), pairs = RegWord(C.S.ECX);
  for (uint32_t n = 0; n < pairs; ++n) {
    const uint16_t page = C.Bus.Word(ds, uint16_t(si + 4 * n)), window = C.Bus.Word(ds, uint16_t(si + 4 * n + 2));
    if (page >= C.M.EmsHandlePages[h].size()) return kBadLogicalPage;
    if (window > 3) return kBadFramePage;
    C.M.EmsShow(window, {int32_t(h), int32_t(page)});
  }
  return kOk;
}

uint8_t HandleName(Call& C) {
  if (C.AL() > 0x01) return kNotServed;
  size_t h = 0;
  if (!C.Handle(h)) return kBadHandle;
  uint8_t(&name)[8] = C.M.EmsHandleNames[h];
  for (uint16_t i = 0; i < 8; ++i) {
    if (C.AL() == 0x00)
      C.Bus.SetByte(RegWord(C.S.ES), uint16_t(RegWord(C.S.EDI) + i), name[i]);
    else
      name[i] = C.Bus.Byte(RegWord(C.S.DS), uint16_t(RegWord(C.S.ESI) + i));
  }
  return kOk;
}

uint8_t Function(Call& C) {
  tMemory_PCXT& m = C.M;
  switch (RegHigh(C.S.EAX)) {
    case 0x40: return kOk;
    case 0x41: SetRegWord(C.S.EBX, kFrameSegment); return kOk;
    case 0x42:
      SetRegWord(C.S.EDX, uint16_t(m.EmsMegabytes * 64));
      SetRegWord(C.S.EBX, m.EmsFreePages);
      return kOk;
    case 0x43: return Allocate(C);
    case 0x44: return Map(C);
    case 0x45: return Deallocate(C);
    case 0x46: SetRegLow(C.S.EAX, 0x40); return kOk;
    // One save area, whichever handle DX names.
    case 0x47: std::copy(std::begin(m.EmsMapping), std::end(m.EmsMapping), m.EmsSavedMapping); return kOk;
    case 0x48: return Restore(C);
    case 0x4B: SetRegWord(C.S.EBX, uint16_t(tMemory_PCXT::kEmsHandles - m.EmsFreeHandles)); return kOk;
    case 0x4C: return HandlePages(C);
    case 0x4D: return AllHandlePages(C);
    case 0x4E: return PageMap(C);
    case 0x50: return MapMultiple(C);
    case 0x53: return HandleName(C);
    default: return kNotServed;
  }
}

}  // namespace

bool tMemory_PCXT::EmsNamesPage(const EmsPageMapping& Map) const {
  return Map.Handle >= 0 && Map.Handle < kEmsHandles && Map.Page >= 0 &&
         size_t(Map.Page) < EmsHandlePages[size_t(Map.Handle)].size();
}

void tMemory_PCXT::EmsShow(int Window, const EmsPageMapping& Map) {
  EmsMapping[Window] = Map;
  EmsFrame[Window] = Map == kUnmapped ? kFrameBase + uint32_t(Window) * kPageSize
                                      : kBaseMemory + EmsHandlePages[size_t(Map.Handle)][size_t(Map.Page)] * kPageSize;
}

void tMemory_PCXT::ResetEmsState() {
  for (int i = 0; i < 4; ++i) EmsShow(i, kUnmapped);
  std::fill(std::begin(EmsSavedMapping), std::end(EmsSavedMapping), kUnmapped);
  for (auto& pages : EmsHandlePages) pages.clear();
  EmsFreeHandles = kEmsHandles;
  EmsFreePages = uint16_t(EmsMegabytes * 64);
  std::fill(std::begin(EmsPageBitmap), std::end(EmsPageBitmap), uint8_t{0});
  std::fill(&EmsHandleNames[0][0], &EmsHandleNames[0][0] + sizeof(EmsHandleNames), uint8_t{0});
}

bool tMemory_PCXT::EmsService(tCPU_i8086& State, uint8_t*) {
  if (EmsMegabytes == 0) return false;
  Call call{*this, State, GuestBus(State)};
  SetRegHigh(State.EAX, Function(call));
  return true;
}

// Opening, asking and closing the device "EMMXXXX0" are answered here without DOS: its
// handle FABCh is a character device that is always ready.
bool tMemory_PCXT::EmsDeviceHook(tCPU_i8086& State, uint8_t*) {
  if (EmsMegabytes == 0) return false;
  const GuestBus bus(State);
  const uint16_t bx = RegWord(State.EBX);
  switch (RegHigh(State.EAX)) {
    case 0x3D:
    case 0x6C: {
      const uint16_t name = RegHigh(State.EAX) == 0x3D ? RegWord(State.EDX) : RegWord(State.ESI);
      std::string text;
      for (uint16_t i = 0; i < 12; ++i) {
        const uint8_t c = bus.Byte(RegWord(State.DS), uint16_t(name + i));
        if (c == 0) break;
        text += char(std::toupper(c));
      }
      if (text != kDeviceName) return false;
      SetRegWord(State.EAX, kDeviceHandle);
      break;
    }
    case 0x44:
      if (bx != kDeviceHandle) return false;
      if (RegLow(State.EAX) == 0x00)
        SetRegWord(State.EDX, 0x0080);
      else if (RegLow(State.EAX) == 0x07)
        SetRegLow(State.EAX, 0xFF);
      else
        return false;
      break;
    case 0x3E:
      if (bx != kDeviceHandle) return false;
      break;
    default: return false;
  }
  SetCarry(State, false);
  return true;
}

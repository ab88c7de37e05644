// The PC machine's rows in a state file, after the base rows that carry the memory array, the
// timer, the first interrupt controller and the video adapter: the ports, the second
// controller, the page kinds, the EMS, XMS and high memory bookkeeping and the mouse driver,
// one marker byte among them. A file is taken only when every count, index and owner in it is
// one the machine itself could have come to; the state loader then keeps the machine.

#include <algorithm>
#include <vector>

#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint8_t kMarker = 0x55;
constexpr uint8_t kLastCardKind = 3;
constexpr uint8_t kLastPageKind = tMemory_PCXT::kPageEMS;

template <class Io, class Point>
void PointFields(Io& io, Point& P) {
  io(P.X);
  io(P.Y);
}

template <class Io, class Mappings>
void MappingFields(Io& io, Mappings& Map) {
  for (auto& m : Map) {
    io(m.Handle);
    io(m.Page);
  }
}

// Rows 20 to 27: the high memory area's holder and the mouse driver. The handler's offset is
// stored twice; the second one is the one read.
template <class Io, class Machine>
void MouseFields(Io& io, Machine& m) {
  io(m.HmaOwner);
  io(m.MouseEventMask);
  io(m.MousePending);
  io(m.MouseHandlerSegment);
  io(m.MouseHandlerOffset);
  io(m.MouseHandlerOffset);
  io(m.MouseButtons);
  io(m.HmaSupport);
  io(m.MouseSupport);
  PointFields(io, m.MickeyRatio);
  PointFields(io, m.MouseScale);
  io(m.MouseLimits.Left);
  io(m.MouseLimits.Top);
  io(m.MouseLimits.Right);
  io(m.MouseLimits.Bottom);
  io(m.MouseAutoRatio);
  io(m.MouseAutoLimits);
  for (auto& p : m.MousePressPos) PointFields(io, p);
  io(m.MousePressCount);
  for (auto& p : m.MouseReleasePos) PointFields(io, p);
  io(m.MouseReleaseCount);
  PointFields(io, m.MouseMotionBase);
  PointFields(io, m.MousePosition);
}

bool IsFlag(uint8_t V) { return V <= 1; }

// The scales the driver sets: 1, 2 or 8 from a mickey ratio, 1 or 2 from the mode.
bool ScaleUsable(int32_t S) { return S >= 1 && S <= 8; }

}  // namespace

bool tMemory_PCXT::AcceptsRamSize(uint32_t Size) const {
  return Size >= kBaseMemory && (Size - kBaseMemory) % kMegabyte == 0 &&
         (Size - kBaseMemory) / kMegabyte <= 2u * kMaxExtraMegabytes;
}

bool tMemory_PCXT::SaveState(platform::ByteWriter& Stream) {
  if (!tMemory_Korvet64Kb::SaveState(Stream)) return false;
  Stream(PortLatch);
  if (!PIC2->SaveState(Stream)) return false;
  Stream(DiskStatus);
  Stream(IsAT);
  Stream(uint8_t(VideoBios ? VideoBios->CardKind() : 0));
  Stream(int32_t(PageKinds.size()));
  Stream.bytes(PageKinds.data(), PageKinds.size());
  Stream(EmsMegabytes);
  Stream(XmsMegabytes);
  MappingFields(Stream, EmsMapping);
  MappingFields(Stream, EmsSavedMapping);
  Stream(kMarker);
  for (const std::vector<uint16_t>& pages : EmsHandlePages) {
    Stream(uint16_t(pages.size()));
    for (uint16_t p : pages) Stream(p);
  }
  Stream(EmsFreeHandles);
  Stream(EmsFreePages);
  Stream(EmsPageBitmap);
  Stream.bytes(EmsHandleNames, sizeof(EmsHandleNames));
  Stream(XmsFreeHandles);
  Stream(XmsFreeKB);
  Stream(XmsHandleInUse);
  Stream.bytes(XmsBlockOwner.data(), XmsBlockOwner.size());
  MouseFields(Stream, *this);
  return Stream.ok();
}

// Loads into this machine, fresh from its kind, which the state loader throws away on false.
bool tMemory_PCXT::LoadState(platform::ByteReader& Stream) {
  const uint8_t isAT = IsAT;  // as the machine kind makes it
  if (!tMemory_Korvet64Kb::LoadState(Stream)) return false;
  SetScreenChanged(true);
  Stream(PortLatch);
  if (!PIC2->LoadState(Stream)) return false;
  Stream(DiskStatus);
  Stream(IsAT);
  uint8_t card = 0xFF;
  int32_t kinds = -1;
  Stream(card);
  Stream(kinds);
  if (!Stream.ok() || IsAT != isAT || card > kLastCardKind || kinds < 0 || size_t(kinds) != StatePageKinds() ||
      Stream.remaining() < size_t(kinds))
    return false;
  VideoBios = NewVideoBios(card);
  PageKinds.resize(size_t(kinds));
  Stream.bytes(PageKinds.data(), PageKinds.size());
  UpdateFetchPages();
  if (std::any_of(PageKinds.begin(), PageKinds.end(), [](uint8_t k) { return k > kLastPageKind; })) return false;

  uint8_t ems = 0xFF, xms = 0xFF;
  Stream(ems);
  Stream(xms);
  if (!Stream.ok() || ems > kMaxExtraMegabytes || xms > kMaxExtraMegabytes ||
      RAM.size() != kBaseMemory + (ems + xms) * size_t{kMegabyte})
    return false;
  EmsMegabytes = ems;
  XmsMegabytes = xms;
  return LoadEmsRows(Stream) && LoadXmsRows(Stream);
}

// Rows 10 to 16: every page in one handle's list and marked in the bitmap, the free counts
// what the lists leave, the mappings naming allocated pages or nothing.
bool tMemory_PCXT::LoadEmsRows(platform::ByteReader& Stream) {
  MappingFields(Stream, EmsMapping);
  MappingFields(Stream, EmsSavedMapping);
  uint8_t marker = 0;
  Stream(marker);
  if (!Stream.ok() || marker != kMarker) return false;
  const uint32_t pages = EmsMegabytes * 64u;
  uint8_t marked[sizeof(EmsPageBitmap)] = {};
  uint32_t taken = 0, handles = 0;
  for (std::vector<uint16_t>& list : EmsHandlePages) {
    uint16_t count = 0;
    Stream(count);
    taken += count;
    if (!Stream.ok() || taken > pages) return false;
    list.resize(count);
    for (uint16_t& p : list) {
      Stream(p);
      if (!Stream.ok() || p >= pages || (marked[p >> 3] & (1u << (p & 7)))) return false;
      marked[p >> 3] = uint8_t(marked[p >> 3] | 1u << (p & 7));
    }
    handles += count > 0;
  }
  Stream(EmsFreeHandles);
  Stream(EmsFreePages);
  Stream(EmsPageBitmap);
  Stream.bytes(EmsHandleNames, sizeof(EmsHandleNames));
  if (!Stream.ok() || EmsFreeHandles != kEmsHandles - handles || EmsFreePages != pages - taken ||
      !std::equal(std::begin(marked), std::end(marked), std::begin(EmsPageBitmap)))
    return false;
  const EmsPageMapping unmapped{};
  auto usable = [&](const EmsPageMapping& m) { return m == unmapped || EmsNamesPage(m); };
  if (!std::all_of(std::begin(EmsMapping), std::end(EmsMapping), usable) ||
      !std::all_of(std::begin(EmsSavedMapping), std::end(EmsSavedMapping), usable))
    return false;
  for (int i = 0; i < 4; ++i) EmsShow(i, EmsMapping[i]);
  return true;
}

// Rows 17 to 27: the owners read at the loaded XMS size, each free or an allocated handle,
// the free counts what they leave; the mouse driver's values ones it could have set.
bool tMemory_PCXT::LoadXmsRows(platform::ByteReader& Stream) {
  Stream(XmsFreeHandles);
  Stream(XmsFreeKB);
  Stream(XmsHandleInUse);
  XmsBlockOwner.assign(XmsMegabytes * size_t{1024}, 0);
  Stream.bytes(XmsBlockOwner.data(), XmsBlockOwner.size());
  if (!Stream.ok() || !std::all_of(std::begin(XmsHandleInUse), std::end(XmsHandleInUse), IsFlag)) return false;
  const auto inUse = std::count(std::begin(XmsHandleInUse), std::end(XmsHandleInUse), uint8_t{1});
  const auto free = std::count(XmsBlockOwner.begin(), XmsBlockOwner.end(), uint8_t{0});
  auto owned = [this](uint8_t o) { return o == 0 || (o <= kXmsHandles && XmsHandleInUse[o - 1]); };
  if (XmsFreeHandles != kXmsHandles - inUse || XmsFreeKB != free ||
      !std::all_of(XmsBlockOwner.begin(), XmsBlockOwner.end(), owned))
    return false;
  MouseFields(Stream, *this);
  return Stream.ok() && MouseButtons <= 3 && IsFlag(HmaSupport) && IsFlag(MouseSupport) && IsFlag(MouseAutoRatio) &&
         IsFlag(MouseAutoLimits) && ScaleUsable(MouseScale.X) && ScaleUsable(MouseScale.Y);
}

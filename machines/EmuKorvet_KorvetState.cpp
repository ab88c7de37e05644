// The Korvet's data in a machine-state file: its fields one after another, closed by a marker
// byte. The state loader loads into a fresh machine and keeps it only when every field was
// read and is one this machine can run with.

#include <algorithm>
#include <vector>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"

namespace {

constexpr uint8_t kMarker = 0x55;
constexpr uint8_t kNoLine = 0xFF;

bool LineUsable(uint8_t Line) { return Line < 8 || Line == kNoLine; }

}  // namespace

// The fields that follow the page bitmaps, rows 11 to 15.
template <class Io, class Machine>
static void ScreenRegisterFields(Io& io, Machine& m) {
  io(m.PaletteDirty);
  io(m.BandMasks);
  io(m.ColorTable);
  io.bytes(m.Charset, sizeof(m.Charset));
  io(m.MapNumber);
  io(m.DisplayControl);
  io(m.ColorRegister);
  io(m.PortC);
}

// The fields after the devices, rows 18 to 21.
template <class Io, class Machine>
static void LatchFields(Io& io, Machine& m) {
  io(m.RomBase);
  io(m.SysRegsBase);
  io(m.DevicesBase);
  io(m.KeyboardBase);
  io(m.TextBase);
  io(m.GZUBase);
  io(m.Retrace);
  io(m.AttributeLatch);
  io(m.AttributeReadMode);
  io(m.GZULow);
  io(m.GZUHigh);
  io(m.GZURef);
  io(m.GZURefHigh);
  io(m.GZUReplace);
  io(m.OnePageMode);
  io(m.MachineKind);
  io(m.FrameIrqLine);
}

template <class Io, class Machine>
static void MapFields(Io& io, Machine& m) {
  io.bytes(m.PageKindTables, sizeof(m.PageKindTables));
  for (auto& d : m.Maps) {
    io(d.RomSize);
    io(d.RomBase);
    io(d.SysRegs);
    io(d.Devices);
    io(d.Keyboard);
    io(d.Text);
    io(d.GZU);
  }
}

template <class Io, class Machine>
static void PaletteFields(Io& io, Machine& m) {
  io(m.PaletteRegs);
  io(m.FixedColors);
  io.bytes(m.TextScreen, sizeof(m.TextScreen));
}

bool tMemory_Korvet64Kb::SaveState(platform::ByteWriter& Stream) {
  Stream(int32_t(RAM.size()));
  Stream.bytes(RAM.data(), RAM.size());
  MapFields(Stream, *this);
  Stream(int32_t(ROM.size()));
  Stream.bytes(ROM.data(), ROM.size());
  PaletteFields(Stream, *this);
  for (auto& page : Pages)
    if (!page->SaveToStream(Stream)) return false;
  ScreenRegisterFields(Stream, *this);
  if (!Timer->SaveState(Stream) || !PIC->SaveState(Stream)) return false;
  LatchFields(Stream, *this);
  const uint8_t videoKind = GetVideoKind();
  Stream(videoKind);
  if (videoKind != 0 && !SaveVideoState(Stream)) return false;
  Stream(MouseDriverFlag);
  Stream(kMarker);
  return Stream.ok();
}

bool tMemory_Korvet64Kb::AcceptsRamSize(uint32_t Size) const { return Size == kRamSize; }

bool tMemory_Korvet64Kb::AcceptsRomSize(uint32_t Size) const { return Size == KorvetRomSize(MachineKind); }

// Loads into this machine, which the caller throws away on false. Whatever the file says must
// fit this machine: a value that would lead an access outside its arrays is refused.
bool tMemory_Korvet64Kb::LoadState(platform::ByteReader& Stream) {
  Reset(false);
  int32_t ramSize = -1;
  Stream(ramSize);
  if (!Stream.ok() || ramSize < 0 || !AcceptsRamSize(uint32_t(ramSize)) || Stream.remaining() < size_t(ramSize))
    return false;
  RAM.resize(size_t(ramSize));
  Stream.bytes(RAM.data(), RAM.size());

  // The maps are the machine's own; a file that describes others is not one of ours.
  std::vector<uint8_t> builtKinds(&PageKindTables[0][0], &PageKindTables[0][0] + sizeof(PageKindTables));
  const std::vector<tMapDescriptor> builtMaps(std::begin(Maps), std::end(Maps));
  MapFields(Stream, *this);
  if (!Stream.ok() || !std::equal(builtKinds.begin(), builtKinds.end(), &PageKindTables[0][0]) ||
      !std::equal(builtMaps.begin(), builtMaps.end(), Maps))
    return false;

  // A ROM is one the kind can have; 0 keeps the one the kind loaded.
  int32_t romSize = -1;
  Stream(romSize);
  if (!Stream.ok() || romSize < 0 || (romSize > 0 && !AcceptsRomSize(uint32_t(romSize))) ||
      Stream.remaining() < size_t(romSize))
    return false;
  if (romSize > 0) {
    ROM.resize(size_t(romSize));
    Stream.bytes(ROM.data(), ROM.size());
  }
  PaletteFields(Stream, *this);
  if (!std::all_of(std::begin(PaletteRegs), std::end(PaletteRegs), [](uint8_t r) { return r < 16; })) return false;
  for (int p = 0; p < kPages; ++p) {
    tLumoGDI4Bitmap& page = *Pages[p];
    if (!page.LoadFromStream(Stream) || page.Width != kScreenWidth || page.Height != kScreenHeight) return false;
    for (int y = 0; y < kScreenHeight; ++y) PageRows[p][y] = page.Rows[kScreenHeight - 1 - y];
  }
  ScreenRegisterFields(Stream, *this);
  if (!Stream.ok() || MapNumber >= kMaps || DisplayControl > 0xFF || ColorRegister > 0xFF || PortC > 0xFF) return false;
  CurrentPageKinds = PageKindTables[MapNumber];
  CurrentMap = &Maps[MapNumber];

  if (!Timer->LoadState(Stream) || !PIC->LoadState(Stream)) return false;
  for (int n = 0; n < 3; ++n)
    if (Timer->Channel(n) && !LineUsable(Timer->Channel(n)->IrqLine)) return false;

  const uint8_t kind = MachineKind;
  LatchFields(Stream, *this);
  const tMapDescriptor& d = *CurrentMap;
  if (!Stream.ok() || RomBase != d.RomBase || SysRegsBase != d.SysRegs || DevicesBase != d.Devices ||
      KeyboardBase != d.Keyboard || TextBase != d.Text || GZUBase != d.GZU || MachineKind != kind ||
      !LineUsable(FrameIrqLine) || OnePageMode > 1)
    return false;
  SetCpuPage();

  // A video adapter's chunks follow its kind; a kind the machine cannot take (every kind but 0
  // on the Korvet) or chunks its adapter refuses refuse the file.
  uint8_t videoKind = 0xFF;
  Stream(videoKind);
  if (!Stream.ok()) return false;
  if (videoKind != 0) {
    SetVideoKind(videoKind);
    if (GetVideoKind() != videoKind || !LoadVideoState(Stream)) return false;
  }
  uint8_t marker = 0;
  Stream(MouseDriverFlag);
  Stream(marker);
  if (!Stream.ok() || marker != kMarker) return false;
  ScreenChanged = 1;
  return true;
}

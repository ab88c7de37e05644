// The PC machines' memory, port map, CMOS, screen and the run loop's steps for the adapter.

#include "machines/EmuKorvet_PC.h"

#include <algorithm>
#include <cmath>

#include "devices/FDC_POISK.h"
#include "devices/VID_CGA.h"
#include "devices/VID_EGA.h"
#include "devices/VID_VGA.h"
#include "machines/EmuKorvet_Glue.h"
#include "settings/Common.h"

namespace {

// Marks a source that raises no interrupt line: the frame and timer channels 1 and 2 get it here.
constexpr uint8_t kNoLine = 0xFF;
constexpr uint8_t kKeyboardLine = 1;
constexpr uint8_t kKeyboardInService = 1u << kKeyboardLine;

// The hard-disk images of the fixed-disk parameter table, by CMOS type 1-3.
constexpr uint32_t kHardDiskSizes[] = {32'117'760, 64'339'968, 101'941'248};

// Only an exact image size counts: 64'339'968 bytes is the second entry and gives type 2, while an
// absent drive or an image of another size gives 0.
uint8_t HardDiskType(const tFDC_Drive* Drive) {
  if (!Drive) return 0;
  for (uint8_t n = 0; n < std::size(kHardDiskSizes); ++n)
    if (Drive->ImageSize() == kHardDiskSizes[n]) return uint8_t(n + 1);
  return 0;
}

// The adapter of a video kind; the kinds without an adapter of their own get the CGA.
std::unique_ptr<tVID_PC_STD> NewVideoAdapter(uint8_t Kind) {
  switch (Kind) {
    case 2: return std::make_unique<tVID_EGA>();
    case 3: return std::make_unique<tVID_VGA>();
    default: return std::make_unique<tVID_CGA>();
  }
}

}  // namespace

// The parts have to exist before the two calls at the end: Reset uses Video and PIC2 without a
// null check, and it counts the extra memory from sizes that are still 0 here.
tMemory_PCXT::tMemory_PCXT(tComputer_I8080_Korvet* Owner_) : tMemory_Korvet64Kb(Owner_) {
  PIC2 = std::make_unique<tPIC_i8259A>();
  IsAT = 1;
  Keyboard.IrqLine = kKeyboardLine;
  FrameIrqLine = kNoLine;
  Video = NewVideoAdapter(1);
  FrameBitmap = std::make_unique<tLumoGDI32Bitmap>(this);
  FrameBitmap->SetSize(640, 200, true, 0);
  for (int n = 0; n < 3; ++n) {
    // Speaker() hands out channel 2, so the sounding channel has to sit at that index.
    std::unique_ptr<tTimer_i8254_Channel> channel =
        n == 2 ? std::make_unique<tTimer_i8254_SoundChannel>() : std::make_unique<tTimer_i8254_Channel>();
    channel->IrqLine = n == 0 ? 0 : kNoLine;
    channel->InputClock = kTimerHz;
    Timer->SetChannel(n, std::move(channel));
  }
  FDC = std::make_unique<tFDC_POISK>();
  FDC->IrqLine = -1;
  // Drives 2 and 3 are the hard disks; CMOS register 12h takes its types from these two.
  FDC->GetDrive(2)->HardDisk = FDC->GetDrive(3)->HardDisk = true;
  RAM.assign(kBaseMemory, 0);
  // The class is named in both calls because virtual dispatch does not reach a derived class from
  // a constructor; a derived machine has to run its own versions itself.
  tMemory_PCXT::BuildMemoryMaps();
  tMemory_PCXT::Reset(true);
}

tMemory_PCXT::~tMemory_PCXT() = default;

const std::type_info& tMemory_PCXT::FillMachineCallbacks(tCPU_Callbacks& Table) {
  return glue::FillGlue<tMemory_PCXT>(Table);
}

// Clears HmaSupport and MouseSupport but keeps the EMS and XMS sizes; ApplyRunSettings brings the
// two switches back. With VideoBios gone, ReadKeyboardPort asks the adapter for the card kind.
void tMemory_PCXT::Reset(bool OnePage) {
  tMemory_Korvet64Kb::Reset(OnePage);
  Video->Reset();
  PIC2->Reset();
  VideoBios.reset();
  ResetExtraMemoryState();
  HmaSupport = MouseSupport = 0;
  KeyReadInIrq = LastKeyCode = 0;
  SetScreenChanged(true);
}

// What a reset leaves of the EMS, XMS and mouse state, counted from the sizes the machine has.
void tMemory_PCXT::ResetExtraMemoryState() {
  ResetEmsState();
  ResetXmsState();
  ResetMouseState();
}

// An unknown kind falls back to 0. Kind 5 alone clears IsAT, which closes the CMOS ports, stops
// port 60h from repeating the last code and withdraws the XMS driver.
void tMemory_PCXT::SetKind(uint8_t Kind) {
  if (Kind > kMachineKindLast) Kind = 0;
  MachineKind = Kind;
  IsAT = Kind != 5;
  StartProblem_.clear();
  ScreenChanged = 1;
}

// The Korvet's maps are not used: one empty map.
void tMemory_PCXT::BuildMemoryMaps() {
  for (auto& kinds : PageKindTables) std::fill(std::begin(kinds), std::end(kinds), uint8_t{0});
  for (auto& d : Maps) d = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
}

// The value is ignored because all the maps are the same empty one.
void tMemory_PCXT::SelectMemoryMap(uint8_t) { tMemory_Korvet64Kb::SelectMemoryMap(0); }

// Past the array or the page table the bus floats: reads give FFh, writes are lost.
uint8_t tMemory_PCXT::ReadByte(uint32_t Address) {
  const uint32_t a = Address & I8086State.AddressMask;
  const uint32_t page = a >> 12;
  // Both limits apply to every page kind, so even a video page is reached only below the end of
  // the array.
  if (page >= PageKinds.size() || a >= RAM.size()) return 0xFF;
  switch (PageKinds[page]) {
    case kPageVideo: {
      uint8_t v = 0xFF;
      // The adapter may decline an address inside its pages, and such a read gives FFh like the
      // floating bus.
      return Video->ReadVMem(a, v) ? v : 0xFF;
    }
    // Bits 14-15 choose the window and the low 14 bits the place in it: an address ending in 5234h
    // reads EmsFrame[1] + 1234h. This needs a page frame that starts on a 64 KB boundary.
    case kPageEMS: return RAM[EmsFrame[(a & 0xFFFF) >> 14] + (a & 0x3FFF)];
    default: return RAM[a];
  }
}

void tMemory_PCXT::WriteByte(uint32_t Address, uint8_t Value) {
  const uint32_t a = Address & I8086State.AddressMask;
  const uint32_t page = a >> 12;
  if (page >= PageKinds.size() || a >= RAM.size()) return;
  switch (PageKinds[page]) {
    case kPageRAM: RAM[a] = Value; return;
    case kPageVideo: Video->WriteVMem(a, Value); return;
    case kPageEMS: RAM[EmsFrame[(a & 0xFFFF) >> 14] + (a & 0x3FFF)] = Value; return;
    // Writes to ROM pages end here and change nothing.
    default: return;
  }
}

uint8_t* tMemory_PCXT::PlainRam(uint32_t Linear, uint32_t Size) {
  const uint32_t a = Linear & I8086State.AddressMask;
  const uint32_t last = a + Size - 1;
  // Catches a range that the address mask would fold. With a mask of FFFFFh, 20h bytes from FFFF0h
  // have last = 10000Fh, but the masked end is 0000Fh, so the caller has to go byte by byte.
  if (Size == 0 || ((Linear + Size - 1) & I8086State.AddressMask) != last || last >= RAM.size()) return nullptr;
  // A single ROM, video or EMS page refuses the whole range, since the pointer returned bypasses
  // ReadByte and WriteByte.
  for (uint32_t page = a >> 12; page <= last >> 12; ++page)
    if (page >= PageKinds.size() || PageKinds[page] != kPageRAM) return nullptr;
  return RAM.data() + a;
}

// Code in RAM and ROM pages reads as it stands; pages past the kinds, like the bus past the
// array, are never fetched straight.
void tMemory_PCXT::UpdateFetchPages() {
  uint8_t run = 0;
  // Going from the top page down lets each entry count the plain pages that follow without a
  // break, itself included: RAM, ROM, video gives 2, 1, 0. The count stops at kMaxFetchRun.
  for (uint32_t page = kFetchPageCount; page-- > 0;) {
    const bool plain = page < PageKinds.size() && (PageKinds[page] == kPageRAM || PageKinds[page] == kPageROM);
    run = plain ? uint8_t(std::min<int>(run + 1, kMaxFetchRun)) : 0;
    FetchablePages[page] = run;
  }
  // A code window opened under the former page kinds must not outlive them, so the core has to
  // open a new one.
  CloseCodeWindow(I8086State.Head);
}

// XMS memory starts where the EMS part ends, so a new EMS size moves that start while the bytes
// stay where they are. ApplyRunSettings therefore resets the extra memory state after both sizes
// are set.
void tMemory_PCXT::SetEmsSize(uint8_t Megabytes) {
  if (Megabytes == EmsMegabytes) return;
  EmsMegabytes = std::min(Megabytes, kMaxExtraMegabytes);
  ResizeMemory();
}

void tMemory_PCXT::SetXmsSize(uint8_t Megabytes) {
  if (Megabytes == XmsMegabytes) return;
  XmsMegabytes = std::min(Megabytes, kMaxExtraMegabytes);
  ResizeMemory();
}

// The core's direct path and FontLo follow the array: the run loop rebinds the core after the
// run-start settings, and FontLo is computed from the array.
void tMemory_PCXT::ResizeMemory() { RAM.resize(kBaseMemory + (EmsMegabytes + XmsMegabytes) * size_t{kMegabyte}, 0); }

// The sizes come first because the reset counts free pages and blocks from them. The reset runs
// even when neither size changed, so EMS and XMS allocations do not carry over into a new run.
void tMemory_PCXT::ApplyRunSettings(const tFlags& Settings) {
  SetEmsSize(Settings.EMMSize);
  SetXmsSize(Settings.XMMSize);
  ResetExtraMemoryState();
  HmaSupport = Settings.HMASupport;
  MouseSupport = Settings.MouseSupport;
}

// Returns what the machine really holds: an EMMSize of 9 was cut to kMaxExtraMegabytes and comes
// back as 7.
void tMemory_PCXT::WriteBackRunSettings(tFlags& Settings) const {
  Settings.EMMSize = EmsMegabytes;
  Settings.XMMSize = XmsMegabytes;
  Settings.HMASupport = HmaSupport;
  Settings.MouseSupport = MouseSupport;
}

// The clock follows the processor fitted, not the machine kind.
int64_t tMemory_PCXT::GetCpuClock() {
  switch (Owner->CPUKind) {
    case ckI8080:
    case ckZ80: return 2'500'000;
    case ckI8086: return 4'770'000;
    case ckI286: return 8'000'000;
    case ckI386: return 16'000'000;
    default: return 1'000'000;
  }
}

// ---- Ports ----------------------------------------------------------------------------------

uint8_t tMemory_PCXT::PortIn(uint16_t Port) {
  tVID_PC_STD& v = *Video;
  // The cast is unchecked and relies on the constructor having made FDC a tFDC_POISK; a controller
  // of another type would break both port functions.
  tFDC_POISK& fdc = static_cast<tFDC_POISK&>(*FDC);
  switch (Port) {
    case 0x20: return PIC->ReadPoll();
    case 0x21: return PIC->ReadStatus();
    case 0x40:
    case 0x41:
    case 0x42: return Timer->Channel(Port - 0x40)->ReadCounter(Now());
    case 0x43: return 0x00;
    case 0x60: return ReadKeyboardPort();
    case 0x61: return uint8_t((Speaker().Gate ? (PortLatch[0x61] & 0xFE) | 0x01 : 0x00) | (Speaker().Enable ? 0x02 : 0x00));
    case 0x62: return (PortLatch[0x61] & 0x04) ? 0x02 : 0x01;
    case 0x69: return 0x11;
    // The register is the one last written to port 70h without its top bit, so 92h selects
    // register 12h. Without IsAT the port floats.
    case 0x71: return IsAT ? ReadCmos(PortLatch[0x70] & 0x7F) : 0xFF;
    case 0xA0: return PIC2->ReadPoll();
    case 0xA1: return PIC2->ReadStatus();
    case 0xC0: return fdc.ReadStatus();
    case 0xC1: return fdc.Track;
    case 0xC2: return fdc.Sector;
    case 0xC3: return fdc.ReadData();
    case 0xC4: return fdc.DataRequest();
    case 0xC6: return fdc.ReadDriveFlag();
    // The monochrome and colour addresses lead to the same registers, whichever adapter is fitted.
    case 0x3B4:
    case 0x3D4: return v.GetCrtcIndex();
    case 0x3B5:
    case 0x3D5: return v.GetCrtcData();
    case 0x3BA:
    case 0x3DA: return v.ReadStatus(Now());
    case 0x3C0: return v.GetAttributeIndex();
    case 0x3C1: return v.GetAttributeData();
    case 0x3C2: return v.GetMiscOutput();
    case 0x3C3: return v.GetVideoEnable();
    case 0x3C4: return v.GetSequencerIndex();
    case 0x3C5: return v.GetSequencerData();
    case 0x3C7: return v.GetDacReadIndex();
    case 0x3C8: return v.GetDacWriteIndex();
    case 0x3C9: return v.ReadDacData();
    case 0x3CE: return v.GetGraphicsIndex();
    case 0x3CF: return v.GetGraphicsData();
    case 0x3D8: return v.GetModeControl();
    case 0x3D9: return v.GetColorSelect();
    case 0x3DB: return v.GetLightPenClear();
    case 0x3DC: return v.GetLightPenPreset();
    default: return 0xFF;
  }
}

void tMemory_PCXT::PortOut(uint16_t Port, uint8_t Value) {
  tVID_PC_STD& v = *Video;
  tFDC_POISK& fdc = static_cast<tFDC_POISK&>(*FDC);
  switch (Port) {
    // Goes through EndOfInterrupt rather than straight to the controller, because this command can
    // also take a key from the queue. The second controller's port A0h needs no such step.
    case 0x20: EndOfInterrupt(Value); return;
    case 0x21: PIC->WriteData(Value); return;
    case 0x40:
    case 0x41:
    case 0x42: Timer->Channel(Port - 0x40)->WriteCounter(Value, Now()); return;
    case 0x43: Timer->WriteControl(Value, Now()); return;
    case 0x61: WriteSystemControl(Value); return;
    case 0x70:
      // Only notes the register for the next read of port 71h. Writes to 71h fall through to the
      // default, so a guest cannot change the CMOS.
      if (IsAT) PortLatch[0x70] = Value;
      return;
    case 0xA0: PIC2->WriteCommand(Value); return;
    case 0xA1: PIC2->WriteData(Value); return;
    case 0xC0: fdc.WriteCommand(Value); return;
    case 0xC1: fdc.WriteTrackRegister(Value); return;
    case 0xC2: fdc.WriteSectorRegister(Value); return;
    case 0xC3: fdc.WriteData(Value); return;
    case 0xC4: fdc.WriteControl(Value); return;
    // The write itself is the signal; the value is not used.
    case 0xC6: fdc.SetDriveFlag(); return;
    case 0x3B4:
    case 0x3D4: v.SetCrtcIndex(Value); return;
    case 0x3B5:
    case 0x3D5: v.SetCrtcData(Value); return;
    case 0x3BA:
    case 0x3DA: v.SetStatus(Value); return;
    case 0x3C0: v.WriteAttributePort(Value); return;
    case 0x3C1: v.SetAttributeData(Value); return;
    case 0x3C2: v.SetMiscOutput(Value); return;
    case 0x3C3: v.SetVideoEnable(Value); return;
    case 0x3C4: v.SetSequencerIndex(Value); return;
    case 0x3C5: v.SetSequencerData(Value); return;
    case 0x3C7: v.SetDacReadIndex(Value); return;
    case 0x3C8: v.SetDacWriteIndex(Value); return;
    case 0x3C9: v.WriteDacData(Value); return;
    case 0x3CE: v.SetGraphicsIndex(Value); return;
    case 0x3CF: v.SetGraphicsData(Value); return;
    case 0x3D8: v.SetModeControl(Value); return;
    case 0x3D9: v.SetColorSelect(Value); return;
    case 0x3DB: v.SetLightPenClear(Value); return;
    case 0x3DC: v.SetLightPenPreset(Value); return;
    default: return;
  }
}

// Bit 7 of port 61h shows the switches, so port 60h gives them; otherwise the oldest queued
// key's scan code, which stays queued until it is taken.
uint8_t tMemory_PCXT::ReadKeyboardPort() {
  if (PortLatch[0x61] & 0x80) return (VideoBios ? VideoBios->CardKind() : Video->CardKind()) == 1 ? 0x4D : 0x6D;
  // Remembers that a guest handler has read a key inside the keyboard interrupt, so that
  // EndOfInterrupt can take it. A read outside the interrupt or with an empty queue leaves no such
  // mark.
  if (IsAT && (PIC->ISR & kKeyboardInService) && Keyboard.HasKeyEvents()) KeyReadInIrq = 1;
  uint16_t key = 0;
  // The last argument asks for a look without removal, unlike in TakeKey. The scan code is the
  // high byte: a key of 1E61h gives 1Eh.
  if (Keyboard.ReadPCKey(0, key, true)) return uint8_t(key >> 8);
  return IsAT ? LastKeyCode : 0x00;
}

// The mark is cleared before anything else, even if no key comes, so one read at port 60h cannot
// make a later end of interrupt take a second key. LastKeyCode changes only when a key was taken.
bool tMemory_PCXT::TakeKey(uint8_t ShiftState, uint16_t& Key) {
  KeyReadInIrq = 0;
  if (!Keyboard.ReadPCKey(ShiftState, Key, false)) return false;
  LastKeyCode = uint8_t(Key >> 8);
  return true;
}

// An AT keyboard handler of the guest's own acknowledges the key by ending the interrupt; the
// XT's handler does it by pulsing bit 7 of port 61h.
void tMemory_PCXT::EndOfInterrupt(uint8_t Value) {
  // The command has to reach the controller before its in-service bits are tested. With ISR = 03h,
  // a plain end of interrupt clears the timer's bit 0 and leaves 02h, so the key waits; the next
  // one clears bit 1 and the key is taken.
  PIC->WriteCommand(Value);
  uint16_t key = 0;
  if (KeyReadInIrq && !(PIC->ISR & kKeyboardInService)) TakeKey(0, key);
}

void tMemory_PCXT::WriteSystemControl(uint8_t Value) {
  PortLatch[0x61] = Value;
  uint16_t key = 0;
  // Each write with bit 7 set takes one key. TakeKey also clears KeyReadInIrq, so the end of
  // interrupt that follows does not take another.
  if (Value & 0x80) TakeKey(0, key);
  Speaker().SetEnable((Value >> 1) & 1, Now());
  Speaker().SetGate(Value & 1, Now());
}

// The answers are fixed except for register 12h, which is worked out from the disk images at each
// read and so follows a change of image.
uint8_t tMemory_PCXT::ReadCmos(uint8_t Register) {
  if (Register <= 0x09) return 0x09;
  switch (Register) {
    case 0x0B: return 0x05;
    case 0x0D:
    case 0x15: return 0x80;
    case 0x10: return 0x44;
    case 0x12: return uint8_t(HardDiskType(FDC->GetDrive(2)) | HardDiskType(FDC->GetDrive(3)) << 4);
    case 0x14: return 0x61;
    case 0x16: return 0x02;
    case 0x32: return 0x20;
    default: return 0x00;
  }
}

// ---- Screen and adapter ---------------------------------------------------------------------

bool tMemory_PCXT::IsScreenChanged() { return ScreenChanged || Video->Dirty; }

tLumoBitmap* tMemory_PCXT::RenderScreen() {
  if (!IsScreenChanged()) return FrameBitmap.get();
  // The setting is passed on only here, so a changed Halftone shows only when something else makes
  // the screen count as changed.
  if (Video->Grayscale != Halftone) Video->SetGrayscale(Halftone);
  // The old size is noted now because Render may put a bitmap of another size in its place.
  const int32_t width = FrameBitmap->Width, height = FrameBitmap->Height;
  // The adapter replaces the frame only by another 32-bit one.
  std::unique_ptr<tLumoBitmap> frame = std::move(FrameBitmap);
  Video->Render(frame, FontLo(), nullptr);
  // FrameBitmap is empty from the move until this line, so nothing called by Render may use it.
  // The machine keeps ownership; callers hold a pointer that a later render can make stale.
  FrameBitmap.reset(static_cast<tLumoGDI32Bitmap*>(frame.release()));
  SetScreenChanged(false);
  Video->Dirty = 0;
  // The host is told only after the new frame is in place.
  if (FrameBitmap->Width != width || FrameBitmap->Height != height) Owner->Host.MainCenterPanelResize();
  return FrameBitmap.get();
}

void tMemory_PCXT::GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize) {
  const tVideoMode& m = Video->Mode;
  DisplaySize = {320, 200};
  if (m.Width < m.Height && m.Height != 200) DisplaySize = {int32_t(std::lround(1.2 * m.Height)), m.Height};
  // The caller may pass null when it needs only the display size, which is filled in either way.
  if (FrameSize) *FrameSize = {m.Width, m.Height};
}

uint8_t tMemory_PCXT::GetVideoKind() { return Video->CardKind(); }

void tMemory_PCXT::SetVideoKind(uint8_t Kind) {
  if (GetVideoKind() == Kind) return;
  std::unique_ptr<tVID_PC_STD> fresh = NewVideoAdapter(Kind);
  // Several kinds map to the CGA. If such a kind is asked for while a CGA is fitted, the running
  // adapter keeps its state and the new one is dropped.
  if (fresh->CardKind() == GetVideoKind()) return;
  Video = std::move(fresh);
  SetScreenChanged(true);
}

void tMemory_PCXT::SetVideoOptions(bool Composite, bool Tandy) {
  // The kind check is what makes the cast below valid; the other adapters ignore both options.
  if (Video->CardKind() != 1) return;
  tVID_CGA& cga = static_cast<tVID_CGA&>(*Video);
  cga.Composite = Composite;
  cga.Tandy = Tandy;
}

// Unlike SetVideoClock, which only gives the running adapter a new rate, this starts it from its
// reset state.
void tMemory_PCXT::StartVideo(int32_t Clock, int32_t SliceRate, uint64_t Now) {
  Video->Reset();
  Video->SetClock(uint32_t(Clock), uint32_t(SliceRate), int64_t(Now));
}

void tMemory_PCXT::SetVideoClock(int32_t Clock, int32_t SliceRate, uint64_t Now) {
  Video->SetClock(uint32_t(Clock), uint32_t(SliceRate), int64_t(Now));
}

void tMemory_PCXT::VideoTurn(int32_t SlicesLeft, uint64_t Now) {
  tVID& v = *Video;
  v.Tick(uint32_t(SlicesLeft), int64_t(Now));
  // The request becomes one more count on the adapter's line, added to those already there, and is
  // then cleared so that it is raised once. An adapter with a negative line raises nothing.
  if (v.IrqRequest && v.IrqLine >= 0) {
    PIC->SetLine(uint8_t(v.IrqLine), PIC->GetLine(uint8_t(v.IrqLine)) + 1);
    v.IrqRequest = 0;
  }
}

// The mouse's turn without a pending event (its line is not looked at: that clears a count).
// Events come only from the host, and the adapter raises no request of its own.
int64_t tMemory_PCXT::TurnsQuietUntil() {
  const tVID_PC_STD& v = *Video;
  // The adapter half repeats the test in VideoTurn and has to change with it. INT64_MIN means
  // there is no quiet time at all, so the next turn must not be skipped.
  if ((MouseSupport && MousePending != 0) || (v.IrqRequest && v.IrqLine >= 0)) return INT64_MIN;
  return v.TickQuietUntil();
}

bool tMemory_PCXT::SaveVideoState(platform::ByteWriter& Stream) { return Video->SaveState(Stream); }
// Loads into the adapter fitted at this moment; a later SetVideoKind to another card would discard
// what was read.
bool tMemory_PCXT::LoadVideoState(platform::ByteReader& Stream) { return Video->LoadState(Stream); }

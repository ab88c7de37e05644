// The Korvet's memory maps, system registers and device page.

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "devices/Keyboard.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Glue.h"
#include "settings/Common.h"

namespace {

// One row per map number: ROM end, text area, GZU area, device page, system-register page,
// keyboard area; FFFFh = none.
constexpr uint16_t kNone = 0xFFFF;
// The row number is the map number, and BuildMemoryMaps reads the columns by position, so their
// order matters. Row 4, for example, has ROM at 0000h-1FFFh, the keyboard from F800h, the system
// registers at FA00h, the devices at FB00h and the text area from FC00h; the rest is plain RAM.
constexpr uint16_t KorvetMemoryMaps[tMemory_Korvet64Kb::kMaps][6] = {
    {0x37FF, 0x3C00, kNone, 0x3B00, 0x3A00, 0x3800},  // 0
    {0x1FFF, kNone, kNone, kNone, kNone, kNone},
    {0x3FFF, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone},
    {0x1FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},  // 4
    {0x1FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {0x3FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {kNone, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {0x37FF, 0x3C00, 0xC000, 0x3B00, 0x3A00, 0x3800},  // 8
    {0x1FFF, kNone, 0xC000, kNone, kNone, kNone},
    {0x3FFF, kNone, 0xC000, kNone, kNone, kNone},
    {kNone, kNone, 0xC000, kNone, kNone, kNone},
    {0x1FFF, kNone, 0x4000, 0xFE00, 0xFF00, kNone},  // 12
    {0x1FFF, kNone, 0x4000, 0xFE00, 0xFF00, kNone},
    {0x3FFF, kNone, 0x4000, 0xFE00, 0xFF00, kNone},
    {kNone, kNone, 0x4000, 0xFE00, 0xFF00, kNone},
    {0x5FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},  // 16
    {0x1FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {0x3FFF, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {kNone, 0xFC00, kNone, 0xFB00, 0xFA00, 0xF800},
    {0x5FFF, kNone, kNone, 0xFE00, 0xFF00, kNone},  // 20
    {0x1FFF, kNone, kNone, 0xFE00, 0xFF00, kNone},
    {0x3FFF, kNone, kNone, 0xFE00, 0xFF00, kNone},
    {kNone, kNone, kNone, 0xFE00, 0xFF00, kNone},
    {0x5FFF, kNone, 0xC000, kNone, 0xBF00, kNone},  // 24
    {0x1FFF, kNone, 0xC000, kNone, 0xBF00, kNone},
    {0x3FFF, kNone, 0xC000, kNone, 0xBF00, kNone},
    {kNone, kNone, 0xC000, kNone, 0xBF00, kNone},
    {0x5FFF, kNone, 0xC000, kNone, kNone, kNone},  // 28
    {0x1FFF, kNone, 0xC000, kNone, kNone, kNone},
    {0x3FFF, kNone, 0xC000, kNone, kNone, kNone},
    {kNone, kNone, 0xC000, kNone, kNone, kNone},
};

// Device page offsets.
enum : uint16_t {
  kTimerControl = 3,
  // The unnumbered names count on from here: track 25, sector 26, data 27.
  kFdcCommand = 24, kFdcTrack, kFdcSector, kFdcData,
  // Has no case in ReadDevice, so a read falls through to the RAM at that address, while
  // WriteDevice drops writes to it.
  kReadsRam = 32, kIdentity = 33,
  kPicCommand = 40, kPicData = 41,
  kPortC = 50, kPortCBits = 51,
  kStatus = 56, kFdcControl = 57, kDisplayControl = 58, kDisplayControlBits = 59,
};

// System-register page offsets.
enum : uint16_t { kMapRegister = 127, kColorRegister = 191, kPaletteRegister = 251 };

constexpr uint8_t kSoundEnableBit = 0x08;  // PPI port C bit 3

}  // namespace

// The order matters: the page tables, the interrupt controller and the timer must exist before
// Reset, which selects map 0 and resets both chips. A derived class that wants other maps has to
// lay them out again in its own constructor, since the base's version runs here.
tMemory_Korvet64Kb::tMemory_Korvet64Kb(tComputer_I8080_Korvet* Owner_)
    : RAM(kRamSize, 0), Owner(Owner_), Keyboard(Owner_->Host.KeyboardModel()) {
  ScreenChanged = 1;
  FrameIrqLine = 4;
  Keyboard.IrqLine = 0xFF;  // the Korvet reads the matrix; queued host keys are thrown away
  tMemory_Korvet64Kb::BuildMemoryMaps();
  std::fill(std::begin(Charset), std::end(Charset), uint8_t{0});
  FDC = std::make_unique<tFDC_WD279X>();
  FDC->IrqLine = 7;
  PIC = std::make_unique<tPIC_i8259A>();
  Timer = std::make_unique<tTimer_i8254>(true);
  auto sound = std::make_unique<tTimer_i8254_SoundChannel>();
  sound->SetSpeakerHalveCount(true);
  // The sound channel is put in place before the clocks are set, so that the 2 MHz clock lands on
  // it.
  Timer->SetChannel(0, std::move(sound));
  Timer->Channel(0)->InputClock = 2000000;
  Timer->Channel(1)->InputClock = 2000000;
  Timer->Channel(2)->InputClock = 50;
  Timer->Channel(2)->IrqLine = 5;
  BuildPages();
  tMemory_Korvet64Kb::Reset(false);
}

// After AdoptUnsavedState has swapped controllers, FDC is here the one the new machine was built
// with, so the disks that moved on are not asked about.
tMemory_Korvet64Kb::~tMemory_Korvet64Kb() {
  if (FDC)
    for (uint8_t drive = 0; drive < 4; ++drive) Owner->Host.AskSaveDiskChanges(drive, *FDC);
}

// The CPU's cycle count is the time base handed to the timer and the sound channel.
int64_t tMemory_Korvet64Kb::Now() const { return int64_t(Owner->CPUState->Cycles); }

// The glue calls the methods of the named class without virtual dispatch. A derived class with its
// own ReadByte, WriteByte or port methods must therefore override this as well, or the guest would
// reach the Korvet's.
const std::type_info& tMemory_Korvet64Kb::FillMachineCallbacks(tCPU_Callbacks& Table) {
  return glue::FillGlue<tMemory_Korvet64Kb>(Table);
}

void tMemory_Korvet64Kb::AdoptUnsavedState(tMemory_Korvet64Kb& Old) {
  tTimer_i8254_SoundChannel* oldSound = Old.Timer ? Old.Timer->GetSoundChannel() : nullptr;
  tTimer_i8254_SoundChannel* sound = Timer ? Timer->GetSoundChannel() : nullptr;
  if (oldSound && sound) {
    sound->SelectDevice(oldSound->DeviceKind);
    sound->FrameSlices = oldSound->FrameSlices;  // set at a run's start only
  }
  if (!Old.FDC || !FDC) return;
  // A machine of the same class takes the controller itself, unsaved changes and all. Another
  // class gets copies of the images; the old machine's end asks about its changes.
  if (typeid(Old) == typeid(*this)) {
    // A swap rather than a move, so the old machine still owns a controller when its destructor
    // looks for one.
    std::swap(FDC, Old.FDC);
    return;
  }
  for (uint8_t n = 0; n < 4; ++n) {
    tFDC_Drive& from = *Old.FDC->GetDrive(n);
    // The bytes come from the old drive's image in memory, not from the file, so that changes not
    // yet written come along.
    if (from.ImageSize() > 0) FDC->GetDrive(n)->LoadImage(from.ImageData(), from.ImageSize(), from.FileName);
  }
}

void tMemory_Korvet64Kb::Reset(bool OnePage) {
  ScreenChanged = 1;
  OnePageMode = OnePage;
  MapNumber = DisplayControl = ColorRegister = PortC = 0;
  std::fill(RAM.begin(), RAM.end(), uint8_t{0});
  SelectMemoryMap(0);
  ResetScreen();
  AttributeLatch = 0;
  AttributeReadMode = 0;
  Retrace = 2;
  GZUReplace = 0;
  Timer->Reset();
  PIC->Reset();
  // The controller's master reset is the system reset; the drives keep their disks.
  if (FDC) FDC->MasterReset();
  MouseDriverFlag = 0;
}

// Works out the kind of each 256-byte page for all maps in advance, so that a map switch just
// points at another table. The descriptors in Maps keep the base addresses that turn an address
// into an offset within its area.
void tMemory_Korvet64Kb::BuildMemoryMaps() {
  for (int m = 0; m < kMaps; ++m) {
    const uint16_t* row = KorvetMemoryMaps[m];
    uint8_t* kinds = PageKindTables[m];
    std::fill(kinds, kinds + 256, pkRAM);
    tMapDescriptor& d = Maps[m];
    d = {kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    const uint16_t romEnd = row[0];
    if (romEnd == kNone) {
      d.RomSize = 0;
    } else {
      // A ROM end of 37FFh fills pages 00h to 37h, 56 in all, and gives a RomSize of 3800h on the
      // next line.
      std::fill(kinds, kinds + (romEnd >> 8) + 1, pkROM);
      d.RomSize = uint16_t(romEnd + 1);
      d.RomBase = 0;
    }
    d.Text = row[1];
    d.GZU = row[2];
    d.Devices = row[3];
    d.SysRegs = row[4];
    d.Keyboard = row[5];
    // Later areas override earlier ones.
    auto mark = [kinds](uint16_t base, int pages, uint8_t kind) {
      // The fill is not checked against the table's 256 entries. The highest areas end exactly at
      // its top: text at FC00h with 4 pages and GZU at C000h with 64 both stop after page FFh.
      if (base != kNone) std::fill(kinds + (base >> 8), kinds + (base >> 8) + pages, kind);
    };
    mark(d.SysRegs, 1, pkSysRegs);
    mark(d.Devices, 1, pkDevices);
    mark(d.Keyboard, 2, pkKeyboard);
    mark(d.Text, 4, pkText);
    mark(d.GZU, 64, pkGZU);
  }
}

// Takes the map register's value, not a map number: the number sits in bits 6-2, so 10h selects
// map 4. A caller holding a number must shift it left by 2 first.
void tMemory_Korvet64Kb::SelectMemoryMap(uint8_t Value) {
  ScreenChanged = 1;
  MapNumber = (Value & 0x7C) >> 2;
  CurrentPageKinds = PageKindTables[MapNumber];
  CurrentMap = &Maps[MapNumber];
  RomBase = CurrentMap->RomBase;
  SysRegsBase = CurrentMap->SysRegs;
  DevicesBase = CurrentMap->Devices;
  KeyboardBase = CurrentMap->Keyboard;
  TextBase = CurrentMap->Text;
  GZUBase = CurrentMap->GZU;
  // The direct pointers depend on the page kinds, so they must be renewed with the map, or
  // accesses through them would still follow the previous one.
  DirectPages();
}

// Gives each page a pointer for direct reads and one for direct writes. Null means the access has
// to go through ReadByte or WriteByte, as it must for registers and the text and GZU areas. The
// pointers lead into RAM and ROM, so this has to run again whenever either buffer is replaced.
const tCPU_PageMap* tMemory_Korvet64Kb::DirectPages() {
  for (uint32_t p = 0; p < kPageCount; ++p) {
    const uint32_t base = p << kPageShift;
    uint8_t* ram = RAM.data() + base;
    const uint8_t* read = nullptr;
    uint8_t* write = nullptr;
    switch (CurrentPageKinds[p]) {
      case pkRAM: read = write = ram; break;
      case pkROM:
        // ReadByte takes the ROM's byte where the ROM has one and the RAM's past its end.
        write = ram;
        // A page that the ROM ends inside matches neither test and keeps a null read pointer,
        // because its bytes come from two places. With a ROM of 1F80h bytes, page 1Eh reads ROM,
        // page 1Fh goes through ReadByte and page 20h reads RAM. An empty ROM makes these pages
        // read RAM throughout.
        if (RomBase == 0 && base + 256 <= ROM.size()) read = ROM.data() + base;
        else if (RomBase == 0 && base >= ROM.size()) read = ram;
        break;
      default: break;
    }
    DirectPageMap.Read[p] = read;
    DirectPageMap.Write[p] = write;
  }
  return &DirectPageMap;
}

uint8_t tMemory_Korvet64Kb::ReadByte(uint32_t Address) {
  // Addresses wrap at 64 KB: 10005h is 0005h.
  const uint16_t a = uint16_t(Address);
  switch (CurrentPageKinds[a >> 8]) {
    case pkROM: {
      const uint16_t offset = uint16_t(a - RomBase);
      return offset < ROM.size() ? ROM[offset] : RAM[offset];
    }
    // The handlers get the full address beside the offset, because offsets without a register fall
    // through to the RAM beneath the page.
    case pkSysRegs: return ReadSysReg(uint16_t(a - SysRegsBase), a);
    case pkDevices: return ReadDevice(uint16_t(a - DevicesBase), a);
    case pkKeyboard: return Keyboard.ReadKorvetMatrix(uint16_t(a - KeyboardBase));
    case pkText: return ReadText(uint16_t(a - TextBase));
    case pkGZU: return ReadGZU(uint16_t(a - GZUBase));
    default: return RAM[a];
  }
}

void tMemory_Korvet64Kb::WriteByte(uint32_t Address, uint8_t Value) {
  const uint16_t a = uint16_t(Address);
  switch (CurrentPageKinds[a >> 8]) {
    case pkSysRegs: WriteSysReg(uint16_t(a - SysRegsBase), a, Value); return;
    case pkDevices: WriteDevice(uint16_t(a - DevicesBase), a, Value); return;
    // Writes to the keyboard area are dropped and do not reach the RAM beneath it.
    case pkKeyboard: return;
    case pkText: WriteText(uint16_t(a - TextBase), Value); return;
    case pkGZU: WriteGZU(uint16_t(a - GZUBase), Value); return;
    default: RAM[a] = Value;  // RAM under the ROM takes writes too
  }
}

uint8_t tMemory_Korvet64Kb::ReadSysReg(uint16_t Offset, uint32_t Address) {
  switch (Offset) {
    // Reads back the bare map number, not the value written: after a write of 10h this gives 4.
    case kMapRegister: return uint8_t(MapNumber);
    case kColorRegister: return uint8_t(ColorRegister);
    default: return RAM[Address];
  }
}

void tMemory_Korvet64Kb::WriteSysReg(uint16_t Offset, uint32_t Address, uint8_t Value) {
  switch (Offset) {
    case kMapRegister:
      // Rewriting the current map is skipped, which saves a redraw and the rebuilding of the
      // direct pointers. Bits 7, 1 and 0 take no part in the comparison.
      if (((Value & 0x7C) >> 2) != MapNumber) SelectMemoryMap(Value);
      return;
    case kColorRegister: WriteColorRegister(Value); return;
    case kPaletteRegister: WritePaletteRegister(Value); return;
    default: RAM[Address] = Value;
  }
}

uint8_t tMemory_Korvet64Kb::ReadDevice(uint16_t Offset, uint32_t Address) {
  switch (Offset) {
    case 0:
    case 1:
    case 2: return Timer->Channel(Offset)->ReadCounter(Now());
    case kTimerControl: return 0;
    case kFdcCommand: return Wd().ReadStatus();
    case kFdcTrack: return Wd().Track;
    case kFdcSector: return Wd().Sector;
    case kFdcData: return Wd().ReadData();
    case kIdentity: return 0x81;
    case kPicCommand: return PIC->ReadPoll();
    case kPicData: return PIC->ReadStatus();
    case kPortC: return uint8_t(PortC);
    // Bits 7-4 and 2 set, bit 3 the attribute latch's bit 7, bit 1 during the retrace.
    case kStatus: return uint8_t(((AttributeLatch >> 4) ^ 0xF4) | Retrace);
    case kFdcControl: return Wd().Control;
    case kDisplayControl: return uint8_t(DisplayControl);
    default: return RAM[Address];
  }
}

void tMemory_Korvet64Kb::WriteDevice(uint16_t Offset, uint32_t Address, uint8_t Value) {
  switch (Offset) {
    case 0:
    case 1:
    case 2: Timer->Channel(Offset)->WriteCounter(Value, Now()); return;
    case kTimerControl: Timer->WriteControl(Value, Now()); return;
    case kFdcCommand: Wd().WriteCommand(Value); return;
    case kFdcTrack: Wd().WriteTrackRegister(Value); return;
    case kFdcSector: Wd().WriteSectorRegister(Value); return;
    case kFdcData: Wd().WriteData(Value); return;
    case kReadsRam:
    case kIdentity: return;
    case kPicCommand: PIC->WriteCommand(Value); return;
    case kPicData: PIC->WriteData(Value); return;
    case kPortC: WritePortC(Value); return;
    case kPortCBits: {
      // As on the 8255, a control byte with bit 7 set chooses the port modes instead of changing a
      // bit of port C; it is ignored here.
      if (Value & 0x80) return;
      // Bits 3-1 number the bit and bit 0 is its new value. Writing 07h picks bit 3, mask 08h, and
      // sets it, which turns the sound on through WritePortC.
      const uint8_t bit = uint8_t(1u << ((Value & 0x0E) >> 1));
      WritePortC((Value & 1) ? uint8_t(PortC | bit) : uint8_t(PortC & ~bit));
      return;
    }
    case kFdcControl: Wd().WriteControl(Value); return;
    case kDisplayControl: WriteDisplayControl(Value); return;
    case kDisplayControlBits: {
      const uint8_t v = uint8_t(DisplayControl);
      // The same bit-and-value coding, followed for bits 4 and 5 alone: 9 is bit 4 with value 1,
      // so it sets 10h, and 10 is bit 5 with value 0, so it clears 20h. Other codes change
      // nothing, and the upper half of Value is ignored.
      switch (Value & 0x0F) {
        case 8: WriteDisplayControl(v & ~0x10); break;
        case 9: WriteDisplayControl(v | 0x10); break;
        case 10: WriteDisplayControl(v & ~0x20); break;
        case 11: WriteDisplayControl(v | 0x20); break;
        default: break;
      }
      return;
    }
    default: RAM[Address] = Value;
  }
}

// Both the direct write and the single-bit write end here, so the sound gate follows port C either
// way. The sound channel is told the cycle at which the change happens.
void tMemory_Korvet64Kb::WritePortC(uint8_t Value) {
  if (tTimer_i8254_SoundChannel* sound = Timer->GetSoundChannel())
    sound->SetEnable((Value & kSoundEnableBit) ? 1 : 0, Now());
  PortC = Value;
}

// The devices of this class sit in memory pages, so its ports are empty: reads give FFh and writes
// are lost.
uint8_t tMemory_Korvet64Kb::PortIn(uint16_t) { return 0xFF; }
void tMemory_Korvet64Kb::PortOut(uint16_t, uint8_t) {}

bool tMemory_Korvet64Kb::InterruptHook(tCPU_StateHead*, uint8_t, uint32_t&, uint8_t*, bool) { return false; }

void tMemory_Korvet64Kb::PowerOn(tCPU_StateHead*) {}

void tMemory_Korvet64Kb::SetKind(uint8_t Kind) {
  // A kind beyond the last one falls back to 0.
  if (Kind > kMachineKindLast) Kind = 0;
  MachineKind = Kind;
  tRomImage image = LoadKorvetRom(Kind);
  StartProblem_ = std::move(image.Problem);
  // This replaces the buffer that the direct read pointers lead into, so they must be rebuilt
  // before the guest reads again.
  ROM = std::move(image.Bytes);
  if (!ROM.empty()) {
    // The copy stops at the shorter of the two sizes, so a large ROM cannot run past the end of
    // RAM.
    std::copy_n(ROM.begin(), std::min(ROM.size(), RAM.size()), RAM.begin());
    // The shift undoes the one in SelectMemoryMap, so the current map is selected again: number 4
    // goes in as 10h and comes out as 4.
    SelectMemoryMap(uint8_t(MapNumber << 2));
  }
  // Needed for an empty ROM too: the selection above is skipped then, yet the old ROM's bytes are
  // gone.
  DirectPages();
  ScreenChanged = 1;
}

// The display size is filled in on each call, while the frame size is optional and may be null.
// Here both are the same, so the picture has no border.
void tMemory_Korvet64Kb::GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize) {
  DisplaySize = {kScreenWidth, kScreenHeight};
  if (FrameSize) *FrameSize = DisplaySize;
}

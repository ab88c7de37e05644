// The PC BIOS image the machine lays into guest memory at power-on, and the power-on itself:
// the stubs through which the guest reaches the services, the vector table, the data area,
// the fixed entry points and tables guest software looks for, and the devices programmed as
// a BIOS leaves them.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "devices/VID_BIOS_CGA.h"
#include "devices/VID_BIOS_VGA.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"
#include "machines/EmuKorvet_PC.h"

namespace {

constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint32_t kStubs = 0xF0200;
constexpr uint32_t kDisketteTable = 0xFEFC7;
constexpr uint32_t kFixedDiskTable = 0xFE401;
constexpr uint32_t kConfigurationTable = 0xF1600;
constexpr uint32_t kXmsEntry = 0xF09F0;

uint32_t StubAddress(uint8_t N) { return kStubs + 0x10u * N; }

// The interrupts whose stubs trap to a service, in the order their vectors are set.
constexpr uint8_t kServedVectors[] = {0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x40, 0x15, 0x16, 0x19, 0x1A, 0x1C, 0x67};
constexpr uint8_t kMouseVector = 0x33, kVideoAliasVector = 0x42;

// F000h offsets of the far jumps of the compatibility entry points, and their interrupts.
struct EntryPoint {
  uint16_t Offset;
  uint8_t Vector;
};
constexpr EntryPoint kEntryPoints[] = {
    {0xE6F2, 0x19}, {0xE739, 0x14}, {0xE82E, 0x16}, {0xE987, 0x09}, {0xEC59, 0x13}, {0xEF57, 0x0E}, {0xEFD2, 0x17},
    {0xF065, 0x10}, {0xF841, 0x12}, {0xF84D, 0x11}, {0xF859, 0x15}, {0xFE6E, 0x1A}, {0xFEA5, 0x08}, {0xFF54, 0x05},
};

// The hard-disk geometries the drives know by image size, as fixed-disk table entries.
struct FixedDisk {
  uint16_t Cylinders;
  uint8_t Heads;
};
constexpr FixedDisk kFixedDisks[] = {{615, 6}, {924, 8}, {732, 16}};

constexpr uint8_t kDisketteParameters[] = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0x6C, 0x00, 0xF6, 0x0F, 0x08};
constexpr uint8_t kTimerStub[] = {0xF0, 0x9B, 0xCD, 0x1C, 0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};
constexpr uint8_t kTrapStub[] = {0xF0, 0x9B, 0xFB, 0xCA, 0x02, 0x00};
constexpr uint8_t kReturnStub[] = {0xCF, 0x90, 0x90, 0x90};

// The x87 as FNINIT leaves it: all exceptions masked, extended precision, every register empty.
void InitCoprocessor(tCPU_i8086& State) {
  std::fill(std::begin(State.FPUImage), std::end(State.FPUImage), uint8_t{0});
  State.FPUImage[0] = 0x7F, State.FPUImage[1] = 0x03;  // control word
  State.FPUImage[8] = State.FPUImage[9] = 0xFF;        // tag word
}

}  // namespace

uint8_t tMemory_PCXT::ReverseBits(uint8_t Value) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (Value & (1u << i)) r |= uint8_t(0x80u >> i);
  return r;
}

void tMemory_PCXT::PutBytes(uint32_t Address, std::initializer_list<uint8_t> Bytes) {
  std::copy(Bytes.begin(), Bytes.end(), RAM.begin() + Address);
}

void tMemory_PCXT::PutText(uint32_t Address, std::string_view Text) {
  std::copy(Text.begin(), Text.end(), RAM.begin() + Address);
}

void tMemory_PCXT::PutWord(uint32_t Address, uint16_t Value) {
  RAM[Address] = uint8_t(Value);
  RAM[Address + 1] = uint8_t(Value >> 8);
}

void tMemory_PCXT::PutFarJump(uint32_t Address, uint16_t Segment, uint16_t Offset) {
  RAM[Address] = 0xEA;
  PutWord(Address + 1, Offset);
  PutWord(Address + 3, Segment);
}

void tMemory_PCXT::PutVector(uint8_t N, uint16_t Segment, uint16_t Offset) {
  PutWord(N * 4u, Offset);
  PutWord(N * 4u + 2, Segment);
}

void tMemory_PCXT::PowerOn(tCPU_StateHead* Head) {
  tCPU_i8086& state = *reinterpret_cast<tCPU_i8086*>(Head);
  PageKinds.assign((RAM.size() >> 12) + 1, kPageRAM);
  SetRegWord(state.SS, 0x0000);
  SetRegWord(state.ESP, 0x03FD);
  std::fill(RAM.begin(), RAM.end(), uint8_t{0});
  InitCoprocessor(state);
  BuildBiosImage(state);
  SetRegWord(state.EAX, 0x0003);
  BiosVideoForward(state, nullptr);
  ProgramDevices();
  state.EFLAGS &= ~kX86_IF;
  std::fill(PageKinds.begin() + 0xA0, PageKinds.begin() + 0x100, kPageROM);
  std::fill(PageKinds.begin() + 0xA0, PageKinds.begin() + 0xC0, kPageVideo);
  if (EmsMegabytes > 0) std::fill(PageKinds.begin() + 0xD0, PageKinds.begin() + 0xE0, kPageEMS);
  UpdateFetchPages();
}

// The first controller at vectors 08h-0Fh; the timer's tick, refresh and speaker channels.
void tMemory_PCXT::ProgramDevices() {
  PIC->WriteCommand(0x13);
  PIC->WriteData(0x08);
  PIC->WriteData(0x09);
  Timer->WriteControl(0x36, 0);
  Timer->Channel(0)->WriteCounter(0x00, 0);
  Timer->Channel(0)->WriteCounter(0x00, 0);
  Timer->WriteControl(0x76, 0);
  Timer->Channel(1)->WriteCounter(0x00, 0);
  Timer->Channel(1)->WriteCounter(0x00, 0);
  Timer->WriteControl(0xB6, 0);
  Speaker().WriteCounter(0x33, 0);
  Speaker().WriteCounter(0x01, 0);
  Speaker().SetGate(0, 0);
  Speaker().SetEnable(0, 0);
}

void tMemory_PCXT::BuildBiosImage(tCPU_i8086& State) {
  PutFarJump(0xFFFF0, kBiosSegment, 0xE05B);
  PutText(0xFFFF5, "10/06/07");
  RAM[0xFFFFE] = IsAT ? 0xFC : 0xFF;

  const std::string banner = std::string("QUELMAR/") + (IsAT ? "AT" : "XT") + " BIOS V0.15c 2007 ";
  PutText(0xF0000, banner);  // each copy ends in the 00h of the cleared memory
  PutText(0xFE000, banner);

  PutBytes(0xFE05B, {0xCD, 0x19});
  PutBytes(0xFE2C3, {0xCD, 0x19});
  for (size_t n = 0; n < std::size(kFixedDisks); ++n) {
    const uint32_t entry = kFixedDiskTable + uint32_t(n) * 16;
    PutWord(entry, kFixedDisks[n].Cylinders);
    RAM[entry + 2] = kFixedDisks[n].Heads;
    PutWord(entry + 5, 0x0080);  // write precompensation
    PutWord(entry + 12, kFixedDisks[n].Cylinders);  // landing zone
    RAM[entry + 14] = 17;
  }

  for (const EntryPoint& e : kEntryPoints) PutFarJump(kBiosSegment * 16u + e.Offset, kStubSegment, uint16_t(e.Vector * 0x10));
  std::copy(std::begin(kDisketteParameters), std::end(kDisketteParameters), RAM.begin() + kDisketteTable);
  RAM[0xFFF53] = 0xCF;
  for (uint32_t i = 0; i < 1024; ++i) RAM[0xFFA6E + i] = ReverseBits(FontB8x8[i]);

  BuildStubs();
  BuildVectors();
  std::copy(std::begin(kTimerStub), std::end(kTimerStub), RAM.begin() + StubAddress(0x08));
  if (IsAT && (HmaSupport || XmsMegabytes > 0)) {
    PutBytes(kXmsEntry, {0xF0, 0x9B, 0xCB});
    PutVector(0x7F, kStubSegment, 0x07E0);
  }
  PutBytes(kConfigurationTable, {0x08, 0x00, uint8_t(IsAT ? 0xFC : 0xFF), uint8_t(IsAT ? 0x01 : 0x00)});
  if (EmsMegabytes > 0) {
    PutVector(0x67, 0xF163, 0x0000);
    PutFarJump(0xF1630, kStubSegment, 0x0670);
    PutText(0xF163A, "EMMXXXX0");
  }
  if (MouseSupport) {
    PutVector(0x0F, 0xF170, 0x0000);
    std::fill(RAM.begin() + kMouseRoutine, RAM.begin() + kMouseEoi, uint8_t{0x90});
    PutBytes(kMouseEoi, {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF});
    PutFarJump(kMouseRoutine, kStubSegment, 0x15F0);
  }
  std::copy(FontB8x8.begin(), FontB8x8.end(), RAM.begin() + kFontLoAt);
  BuildDataArea();

  VideoBios = NewVideoBios(GetVideoKind());
  const uint8_t card = VideoBios->CardKind();
  if (card == 2 || card == 3)
    for (uint32_t i = 0; i < FontB8x8.size(); ++i) RAM[0xC1000 + i] = ReverseBits(FontB8x8[i]);
  VideoBios->InstallVideoBios(State, FontLo());
}

// The video BIOS of a card kind; a kind without one of its own gets the dispatcher alone.
std::unique_ptr<tVID_BIOS_PC> tMemory_PCXT::NewVideoBios(uint8_t CardKind) {
  switch (CardKind) {
    case 1: return std::make_unique<tVID_BIOS_CGA>();
    case 2: return std::make_unique<tVID_BIOS_EGA>();
    case 3: return std::make_unique<tVID_BIOS_VGA>();
    default: return std::make_unique<tVID_BIOS_PC>();
  }
}

// Every stub traps; those whose vector is not one of the served ones become return stubs.
void tMemory_PCXT::BuildStubs() {
  for (int n = 0; n < 256; ++n) std::copy(std::begin(kTrapStub), std::end(kTrapStub), RAM.begin() + StubAddress(uint8_t(n)));
  RAM[StubAddress(0x08) + 2] = 0xCF;
}

void tMemory_PCXT::BuildVectors() {
  std::fill(RAM.begin(), RAM.begin() + 1024, uint8_t{0});
  auto serve = [this](uint8_t n) { PutVector(n, kStubSegment, uint16_t(n * 0x10)); };
  for (uint8_t n : kServedVectors) serve(n);
  if (MouseSupport) serve(kMouseVector);
  serve(kVideoAliasVector);
  for (int n = 0; n < 256; ++n) {
    const uint32_t at = uint32_t(n) * 4;
    const uint16_t offset = uint16_t(RAM[at] | RAM[at + 1] << 8), segment = uint16_t(RAM[at + 2] | RAM[at + 3] << 8);
    if (segment == kStubSegment && offset == n * 0x10) continue;
    std::copy(std::begin(kReturnStub), std::end(kReturnStub), RAM.begin() + StubAddress(uint8_t(n)));
    serve(uint8_t(n));
  }
  PutVector(0x1E, kBiosSegment, uint16_t(kDisketteTable - kBiosSegment * 16u));
  PutVector(0x41, kBiosSegment, uint16_t(kFixedDiskTable - kBiosSegment * 16u));
}

// The data area; the keyboard buffer's head and tail are offsets from segment 0040h.
void tMemory_PCXT::BuildDataArea() {
  constexpr uint32_t bda = 0x400;
  const uint16_t ports[] = {0x03F8, 0x02F8, 0x03E8, 0x02E8, 0x03BC, 0x0378, 0x0278, 0x0278};
  for (size_t i = 0; i < std::size(ports); ++i) PutWord(bda + uint32_t(i) * 2, ports[i]);
  PutWord(bda + 0x10, 0x0061);
  PutWord(bda + 0x13, 0x0280);
  PutWord(bda + 0x1A, 0x001E);
  PutWord(bda + 0x1C, 0x001E);
  RAM[bda + 0x49] = 0x03;
  PutWord(bda + 0x4C, 0x4000);
  RAM[bda + 0x60] = 0x06;
  RAM[bda + 0x61] = 0x07;
  PutWord(bda + 0x63, 0x03D4);
  RAM[bda + 0x75] = 0x02;
  PutWord(bda + 0x80, 0x001E);
  PutWord(bda + 0x82, 0x003E);
  if (GetVideoKind() == 3) RAM[bda + 0x89] = 0x81;
}

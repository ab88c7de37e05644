// The Poisk-1's memory, ports and ROM files.

#include "machines/EmuKorvet_Poisk1.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "devices/VID_BIOS_CGA.h"
#include "devices/VID_CGA.h"
#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Glue.h"
#include "platform/FileIO.h"
#include "settings/Common.h"

namespace {

constexpr uint32_t kFirstMegabyte = 0x100000;
// The switches port 60h shows while bit 7 of port 61h is set.
constexpr uint8_t kSwitches = 0x6D;
constexpr uint8_t kDisplayMode = 0x68, kDisplayExtra = 0x6A, kDisplayLatch3 = 0x6B;

// The interrupt controller, the timer, the system ports 61h and 62h and the disk controller
// work as on the PC.
bool SharedWithPc(uint16_t Port) {
  switch (Port) {
    case 0x20:
    case 0x21:
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x61:
    case 0x62:
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC6: return true;
    default: return false;
  }
}

}  // namespace

tMemory_Poisk1::tMemory_Poisk1(tComputer_I8080_Korvet* Owner_) : tMemory_PCXT(Owner_) {
  Video = std::make_unique<tVID_CGA>();
  for (int n = 0; n < 3; ++n) Timer->Channel(n)->InputClock = kTimerHz;
  Timer->Channel(1)->IrqLine = kTimer1Line;
  tMemory_Poisk1::Reset(true);
}

const std::type_info& tMemory_Poisk1::FillMachineCallbacks(tCPU_Callbacks& Table) {
  return glue::FillGlue<tMemory_Poisk1>(Table);
}

const uint8_t* tMemory_Poisk1::FontLo() const { return FontB8x8.data(); }

// Past the array (an address mask a state file set wider) the bus floats.
uint8_t tMemory_Poisk1::ReadByte(uint32_t Address) {
  const uint32_t a = Address & I8086State.AddressMask;
  return a < RAM.size() ? RAM[a] : 0xFF;
}

// By the address before the mask: the ROM area is the top of the first megabyte, while what
// wraps past it reaches RAM.
void tMemory_Poisk1::WriteByte(uint32_t Address, uint8_t Value) {
  if (Address >= kRomArea && Address < kFirstMegabyte) return;
  if (Address >= kScreenArea && Address < kScreenAreaEnd) SetScreenChanged(true);
  const uint32_t a = Address & I8086State.AddressMask;
  if (a < RAM.size()) RAM[a] = Value;
}

uint8_t* tMemory_Poisk1::PlainRam(uint32_t Linear, uint32_t Size) {
  const bool inside = Size > 0 && Linear + Size <= std::min<size_t>(kScreenArea, RAM.size());
  return inside ? RAM.data() + Linear : nullptr;
}

void tMemory_Poisk1::PowerOn(tCPU_StateHead*) {
  std::fill(RAM.begin(), RAM.begin() + kScreenArea, uint8_t{0});
  tTimer_i8254_Channel& speaker = *Timer->Channel(2);
  speaker.SetGate(0, 0);
  speaker.SetEnable(0, 0);
  Keyboard.ClearKeyEvents();
  PortLatch[kDisplayMode] = 0x80;
  // INT 10h reaches the video BIOS; the ROM sets up its own tables, so none are installed.
  VideoBios = std::make_unique<tVID_BIOS_CGA>();
}

// ---- ROM files ------------------------------------------------------------------------------

void tMemory_Poisk1::SetKind(uint8_t Kind) {
  tMemory_PCXT::SetKind(Kind);
  LoadRoms();
}

bool tMemory_Poisk1::ReadRomFile(const char* Name, std::vector<uint8_t>& Bytes) {
  const std::filesystem::path path = RomsFolder() / Name;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  if (size <= kLargestRomFile) {
    if (!platform::ReadWholeFile(path, Bytes)) return false;
    if (Bytes.size() <= kLargestRomFile) return true;  // it may have grown since
    Bytes.clear();
  }
  StartProblem_ = txtRomFileUnusable + path.string() + "\n" + txtRomLargestSize + std::to_string(kLargestRomFile);
  return false;
}

// The extension first, at C0000h; then the BIOS, placed so that it ends with the first
// megabyte. A file that cannot be used ends the loading: what was read before it stays.
void tMemory_Poisk1::LoadRoms() {
  std::vector<uint8_t> image, bios;
  uint32_t at = kRomArea;
  if (ReadRomFile("poisk1.ext", image)) {
    std::copy(image.begin(), image.end(), RAM.begin() + kRomArea);
    if (ReadRomFile("poisk1.rom", bios)) {
      at = kFirstMegabyte - uint32_t(bios.size());
      image = std::move(bios);
    }
  }
  ROM = std::move(image);
  std::copy(ROM.begin(), ROM.end(), RAM.begin() + at);
  if (!StartProblem_.empty()) StartProblem_ += "\n" + txtRomFolderHint;
}

// ---- Ports ----------------------------------------------------------------------------------

uint8_t tMemory_Poisk1::PortIn(uint16_t Port) {
  if (SharedWithPc(Port)) return tMemory_PCXT::PortIn(Port);
  switch (Port) {
    case 0x60: return ReadKeyboardPort();
    case kDisplayMode:
    case kDisplayExtra:
    case kDisplayLatch3: return PortLatch[Port];
    default: return 0xFF;
  }
}

void tMemory_Poisk1::PortOut(uint16_t Port, uint8_t Value) {
  if (SharedWithPc(Port)) return tMemory_PCXT::PortOut(Port, Value);
  switch (Port) {
    case kDisplayMode:
      PortLatch[kDisplayMode] = Value;
      SetScreenChanged(true);
      return;
    // The second display register takes effect with the mode written last.
    case kDisplayExtra:
      PortLatch[kDisplayExtra] = Value;
      SetScreenChanged(true);
      PortOut(kDisplayMode, PortLatch[kDisplayMode]);
      return;
    default: return;
  }
}

// The oldest queued key stays queued until port 61h's bit 7 takes it.
uint8_t tMemory_Poisk1::ReadKeyboardPort() {
  if (PortLatch[0x61] & 0x80) return kSwitches;
  uint16_t key = 0;
  return Keyboard.ReadPCKey(0, key, true) ? uint8_t(key >> 8) : 0x00;
}

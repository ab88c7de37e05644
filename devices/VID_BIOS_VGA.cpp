/*
 * Builds VGA mode sets from the EGA register tables, with adjusted text modes and a 256-colour
 * mode, and adds the DAC palette services. SetMode programs the registers first, then uses the
 * settings from OwnSettings to update the data area and clear the window; installation goes
 * through it too, by way of the shared installer. Int10Dispatch handles DAC and font calls itself
 * and passes the others to the EGA dispatcher.
 */
#include "devices/VID_BIOS_VGA.h"

#include <algorithm>

#include "devices/VID_BIOS_CGA.h"

namespace {

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;

// The VGA's text modes: cursor lines 6-7 and the CGA's sixteen colours as attribute values.
constexpr tVideoModeRegisters VgaText(tVideoModeRegisters R, bool Colours) {
  R.Crtc[0x0A] = 0x06;
  R.Crtc[0x0B] = 0x07;
  if (Colours) {
    R.Attribute[6] = 0x0E;
    // Attribute entries 8-15 become 0x10-0x17. R is a copy, so the EGA's own tables keep their
    // values.
    for (uint8_t i = 8; i < 16; ++i) R.Attribute[i] = uint8_t(0x10 + i - 8);
  }
  return R;
}

// These copies are made during static initialisation and dereference the EGA table, whose entries
// must be ready by then.
const tVideoModeRegisters kText40 = VgaText(*tVID_BIOS_EGA::kModeRegisters[0x00], true);
const tVideoModeRegisters kText80 = VgaText(*tVID_BIOS_EGA::kModeRegisters[0x02], true);
const tVideoModeRegisters kMonoText = VgaText(*tVID_BIOS_EGA::kModeRegisters[0x07], false);
// Fills the slots of modes without a register set, so no entry of the mode table is null and
// SetMode can dereference it directly.
constexpr tVideoModeRegisters kNone = {};
constexpr tVideoModeRegisters k256Colours = {
    0x23, {0x03, 0x0B, 0x0F, 0x00, 0x10},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00}};

// 40 x 25 x 64 / 8, 80 x 25 x 8 x 14 / 2 and 40 x 25 x 64, each rounded up to 1 KB.
constexpr tVideoBiosMode kPlanar320Settings = {0x0E, 0x00, 40, 8192, 0x00};
// 80 x 25 x 8 x 14 / 2 is 112000 bytes, which rounds up to 110 KB, or 112640.
constexpr tVideoBiosMode kPlanar350Settings = {0x9E, 0x00, 80, 112640, 0x00};
constexpr tVideoBiosMode k256ColourSettings = {0x0E, 0x00, 40, 64512, 0x00};

}  // namespace

const tVideoModeRegisters* const tVID_BIOS_VGA::kModeRegisters[kModes] = {
    &kText40, &kText40, &kText80, &kText80, tVID_BIOS_EGA::kModeRegisters[4], tVID_BIOS_EGA::kModeRegisters[5],
    tVID_BIOS_EGA::kModeRegisters[6], &kMonoText, &kNone, &kNone, &kNone, &kNone, &kNone,
    tVID_BIOS_EGA::kModeRegisters[0x0D], tVID_BIOS_EGA::kModeRegisters[0x0E], tVID_BIOS_EGA::kModeRegisters[0x0F],
    tVID_BIOS_EGA::kModeRegisters[0x10], &kNone, &kNone, &k256Colours,
};

void tVID_BIOS_VGA::GetDescription(std::string& Text) const { Text = "Generic EGA/VGA 256kb Video Card Detected"; }

// Modes up to 0Ah share the CGA's settings. A null result makes SetMode stop after the registers
// and report failure, leaving the data area and video memory alone.
const tVideoBiosMode* tVID_BIOS_VGA::OwnSettings(uint8_t Mode) {
  if (Mode < tVID_BIOS_CGA::kModes) return &tVID_BIOS_CGA::kModeTable[Mode];
  switch (Mode) {
    case 0x0D: return &kPlanar320Settings;
    case 0x10: return &kPlanar350Settings;
    case 0x13: return &k256ColourSettings;
    default: return nullptr;
  }
}

bool tVID_BIOS_VGA::InstallVideoBios(tCPU_i8086& State, const uint8_t* Font) {
  if (!CgaCompatibleVideoBios::InstallVideoBios(State, Font)) return false;
  const GuestBus g(State);
  g.SetByte(bda::kSegment, bda::kVideoOptions, 0x60);
  // An option-ROM header: signature, 32 KB, and the maker's name where programs look for it.
  static constexpr uint8_t kHeader[3] = {0x55, 0xAA, 0x40};
  // The header occupies C0000h-C0002h and C001Eh-C0020h, clear of the upper glyphs, which start at
  // C0410h.
  for (uint16_t i = 0; i < 3; ++i) {
    g.SetByte(0xC000, i, kHeader[i]);
    g.SetByte(0xC000, 0x1Eu + i, uint8_t("IBM"[i]));
  }
  return true;
}

// The page size / 2 words of the window the mode selects are cleared, the offset wrapping in
// its segment.
bool tVID_BIOS_VGA::SetMode(tCPU_i8086& State, uint8_t Mode) {
  if (Mode >= kModes) return false;
  const tVideoModeRegisters& registers = *kModeRegisters[Mode];
  WriteModeRegisters(State, registers, true);
  const tVideoBiosMode* own = OwnSettings(Mode);
  if (own == nullptr) return false;
  // Only the CGA-numbered modes have mode-control and colour-select values meant for the CGA
  // ports.
  if (Mode < 0x0D) WriteCgaModePorts(State, *own);
  StoreEgaModeDataArea(State, Mode, *own);
  // PageSize is in bytes and the clear counts words: 64512 becomes 32256 for mode 13h.
  ClearVideoWords(State, WindowSegment(registers), own->PageSize / 2, own->Fill);
  return true;
}

// BL is the first DAC entry, CX the count and ES:DX the guest buffer, three bytes an entry.
void tVID_BIOS_VGA::TransferDacBlock(tCPU_i8086& State, bool Write) {
  const GuestBus g(State);
  const uint8_t first = RegLow(State.EBX);
  // The last entry is clamped to the 256 the DAC has: first 240 with a count of 32 would reach 271
  // and stops at 255.
  const int last = std::min<int>(uint16_t(first + RegWord(State.ECX) - 1), 255);
  const uint16_t es = RegWord(State.ES);
  uint16_t offset = RegWord(State.EDX);
  for (int i = first; i <= last; ++i) {
    if (Write) {
      // The index is set for each entry, then its three components follow through the one data
      // port.
      g.Out(kDacWriteIndexPort, uint8_t(i));
      for (int k = 0; k < 3; ++k) g.Out(kDacDataPort, g.Byte(es, offset++));
    } else {
      g.Out(kDacReadIndexPort, uint8_t(i));
      for (int k = 0; k < 3; ++k) g.SetByte(es, offset++, g.In(kDacDataPort));
    }
  }
}

// The DAC services answer as not served, as the EGA's palette services do.
bool tVID_BIOS_VGA::Int10Dispatch(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi) {
  const GuestBus g(State);
  const uint8_t al = RegLow(State.EAX);
  switch (RegHigh(State.EAX)) {
    case 0x10:
      switch (al) {
        // The DAC takes red, green, blue in that order, so DH, CH, CL must go out in this
        // sequence; the read in case 15h mirrors it.
        case 0x10:
          g.Out(kDacWriteIndexPort, RegLow(State.EBX));
          g.Out(kDacDataPort, RegHigh(State.EDX));
          g.Out(kDacDataPort, RegHigh(State.ECX));
          g.Out(kDacDataPort, RegLow(State.ECX));
          return false;
        case 0x12: TransferDacBlock(State, true); return false;
        // Accepted without effect, and kept from reaching the EGA dispatcher.
        case 0x13: return false;
        case 0x15:
          g.Out(kDacReadIndexPort, RegLow(State.EBX));
          SetRegHigh(State.EDX, g.In(kDacDataPort));
          SetRegHigh(State.ECX, g.In(kDacDataPort));
          SetRegLow(State.ECX, g.In(kDacDataPort));
          return false;
        case 0x17: TransferDacBlock(State, false); return false;
        default: return tVID_BIOS_EGA::Int10Dispatch(State, FontLo, FontHi);
      }
    case 0x11:  // font information: 25 rows, one scan line a character row as counted here
      if (al == 0x30) {
        SetRegWord(State.ECX, 0x0001);
        // DL holds the last row number, 0x18 = 24 for 25 rows.
        SetRegWord(State.EDX, 0x0018);
      }
      return false;
    default: return tVID_BIOS_EGA::Int10Dispatch(State, FontLo, FontHi);
  }
}

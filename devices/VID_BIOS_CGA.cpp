/*
 * Sets a CGA mode by copying sixteen CRTC registers out of guest memory, then programming the mode
 * ports, recording the mode in the data area and clearing the screen. A mode number past the table
 * is refused before any port or memory is touched.
 */
#include "devices/VID_BIOS_CGA.h"

namespace {

constexpr uint16_t kCrtcIndexPort = 0x3D4;
constexpr uint16_t kCrtcDataPort = 0x3D5;
constexpr uint32_t kClearWords = 0x2000;  // the first 16 KB, also in the 32 KB modes

}  // namespace

const tVideoBiosMode tVID_BIOS_CGA::kModeTable[kModes] = {
    {0x0C, 0x00, 40, 2048, 0x07},  {0x08, 0x00, 40, 2048, 0x07},  {0x0D, 0x00, 80, 4096, 0x07},
    {0x09, 0x00, 80, 4096, 0x07},  {0x0A, 0x20, 40, 16384, 0x00}, {0x0E, 0x20, 40, 16384, 0x00},
    {0x1E, 0x00, 80, 16384, 0x00}, {0x1A, 0x00, 20, 16384, 0x00}, {0x9A, 0x80, 20, 16384, 0x00},
    {0x8E, 0x80, 40, 32768, 0x00}, {0x9E, 0xA0, 80, 32768, 0x00},
};

void tVID_BIOS_CGA::GetDescription(std::string& Text) const { Text = "Generic CGA Video Card Detected"; }

bool tVID_BIOS_CGA::SetMode(tCPU_i8086& State, uint8_t Mode) {
  if (Mode >= kModes) return false;
  const tVideoBiosMode& entry = kModeTable[Mode];
  const GuestBus g(State);
  // The parameters are read through vector 1Dh at every mode set.
  const uint16_t tableOffset = g.Word(0, 0x1D * 4), tableSegment = g.Word(0, 0x1D * 4 + 2);
  // A row is sixteen bytes: 40-column text, 80-column text, then graphics. Mode 3 picks row 1, so
  // its register 0 is read from table offset 16.
  const uint32_t row = Mode < 2 ? 0 : Mode < 4 ? 1 : 2;
  for (uint8_t r = 0; r < 16; ++r) {
    const uint8_t value = g.Byte(tableSegment, tableOffset + row * 16 + r);
    g.Out(kCrtcIndexPort, r);
    g.Out(kCrtcDataPort, value);
  }
  WriteCgaModePorts(State, entry);
  StoreModeDataArea(State, Mode, entry);
  ClearVideoWords(State, kVideoSegment, kClearWords, entry.Fill);
  return true;
}

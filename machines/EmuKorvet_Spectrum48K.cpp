// The ZX Spectrum 48K: the attribute screen drawn from RAM, the keyboard's half-rows on the
// even ports, nothing behind OUT.

#include <array>
#include <utility>

#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Glue.h"
#include "machines/EmuKorvet_Z80Machines.h"

namespace {

constexpr uint16_t kDisplayFile = 0x4000, kAttributes = 0x5800;

// Index bit 0 blue, bit 1 red, bit 2 green; entries 8-15 are the bright ones.
constexpr uint32_t SpectrumColour(int Index) {
  const uint32_t level = Index & 8 ? 0xFF : 0xBE;
  return (Index & 1 ? level : 0) | (Index & 4 ? level << 8 : 0) | (Index & 2 ? level << 16 : 0);
}

// Where each picture row's 32 bytes lie: the display file is laid out by thirds of the
// screen, then by pixel line within a character row, then by character row.
constexpr std::array<uint16_t, 192> kRowAddresses = [] {
  std::array<uint16_t, 192> a{};
  for (int y = 0; y < 192; ++y) a[y] = uint16_t(kDisplayFile + (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32);
  return a;
}();

// Ink on set bits, paper on clear ones, both bright with bit 6; flash (bit 7) shows them
// swapped, always, as there is no flash timing.
constexpr std::array<PatternPixels, 256> kAttributePixels = [] {
  std::array<PatternPixels, 256> a{};
  for (int attribute = 0; attribute < 256; ++attribute) {
    const uint8_t bright = attribute & 0x40 ? 8 : 0;
    uint8_t ink = uint8_t((attribute & 7) | bright), paper = uint8_t(((attribute >> 3) & 7) | bright);
    if (attribute & 0x80) std::swap(ink, paper);
    a[attribute] = PatternPixels(ink, paper);
  }
  return a;
}();

}  // namespace

const std::type_info& tMemory_Spectrum48K::FillMachineCallbacks(tCPU_Callbacks& Table) {
  return glue::FillGlue<tMemory_Spectrum48K>(Table);
}

// Odd ports read 00h. An even port reads the keyboard: each of the address lines A8-A15 held
// low selects a half-row, and a key held in any selected half-row clears its bit.
uint8_t tMemory_Spectrum48K::PortIn(uint16_t Port) {
  if (Port & 1) return 0x00;
  uint8_t value = 0xFF;
  for (int line = 0; line < 8; ++line)
    if (!(Port & (0x100u << line)))
      value &= Keyboard.ReadSpectrumPort(uint16_t((~(0x100u << line) & 0xFF00u) | (Port & 0xFF)));
  return value;
}

// No border and no sound.
void tMemory_Spectrum48K::PortOut(uint16_t, uint8_t) {}

tLumoBitmap* tMemory_Spectrum48K::RenderScreen() {
  tLumoGDI4Bitmap& screen = *Screen;
  if (!screen.SetSize(kScreenWidth, kScreenHeight, false, 0)) return &screen;
  for (uint8_t i = 0; i < 16; ++i) screen.SetPaletteColor(i, SpectrumColour(i));
  for (int y = 0; y < kScreenHeight; ++y) {
    uint8_t* out = screen.Rows[kScreenHeight - 1 - y];
    const uint8_t* pixels = &RAM[kRowAddresses[y]];
    const uint8_t* attributes = &RAM[kAttributes + (y / 8) * 32];
    for (int c = 0; c < 32; ++c) kAttributePixels[attributes[c]].Put(out + c * 4, pixels[c]);
  }
  return &screen;
}

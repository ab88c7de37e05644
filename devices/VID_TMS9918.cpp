#include "devices/VID_TMS9918.h"

#include <algorithm>
#include <cstring>

#include "lumo/LumoBitmap.h"

namespace {

constexpr uint32_t kPalette[16] = {
    TMS9918Color(0x01, 0x02, 0x03),  // transparent, shown as near black
    TMS9918Color(0x00, 0x00, 0x00), TMS9918Color(0x21, 0xC8, 0x42), TMS9918Color(0x5E, 0xDC, 0x78),
    TMS9918Color(0x54, 0x55, 0xED), TMS9918Color(0x7D, 0x76, 0xFC), TMS9918Color(0xD4, 0x52, 0x4D),
    TMS9918Color(0x42, 0xEB, 0xF5), TMS9918Color(0xFC, 0x55, 0x54), TMS9918Color(0xFF, 0x79, 0x78),
    TMS9918Color(0xD4, 0xC1, 0x54), TMS9918Color(0xE6, 0xCE, 0x80), TMS9918Color(0x21, 0xB0, 0x3B),
    TMS9918Color(0xC9, 0x5B, 0xBA), TMS9918Color(0xCC, 0xCC, 0xCC), TMS9918Color(0xFF, 0xFF, 0xFF),
};

constexpr uint16_t kAddressMask = 0x3FFF;

enum class Mode { GraphicsI, Text, GraphicsII, None };

Mode ScreenMode(const uint8_t (&R)[8]) {
  const int m1 = (R[1] >> 4) & 1, m3 = (R[0] >> 1) & 1, m2 = (R[1] >> 3) & 1;
  switch (m1 + 2 * m3 + 4 * m2) {
    case 0: return Mode::GraphicsI;
    case 1: return Mode::Text;
    case 2: return Mode::GraphicsII;
    default: return Mode::None;  // multicolour and the undefined combinations
  }
}

uint8_t* PictureRow(tLumoGDI4Bitmap& Bitmap, int32_t Y) { return Bitmap.Rows[Bitmap.Height - 1 - Y]; }

// A cell's colour byte: the high nibble on set bits, the low on clear ones, 0 showing the
// backdrop.
PatternPixels CellColours(uint8_t Colour, uint8_t Backdrop) {
  const uint8_t fore = Colour >> 4, back = Colour & 0x0F;
  return PatternPixels(fore ? fore : Backdrop, back ? back : Backdrop);
}

// Graphics I: one colour byte per group of eight names.
void DrawGraphicsI(const tVID_TMS9918& Chip, tLumoGDI4Bitmap& Bitmap, uint8_t Backdrop) {
  const uint8_t* vram = Chip.VRAM;
  const uint32_t names = (Chip.Registers[2] & 0x0F) * 0x400u;
  const uint32_t patterns = (Chip.Registers[4] & 0x07) * 0x800u;
  const uint32_t colours = Chip.Registers[3] * 0x40u;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 32; ++c) {
      const uint8_t n = vram[names + r * 32 + c];
      const PatternPixels pixels = CellColours(vram[colours + (n >> 3)], Backdrop);
      for (int l = 0; l < 8; ++l) pixels.Put(PictureRow(Bitmap, r * 8 + l) + c * 4, vram[patterns + n * 8 + l]);
    }
}

// Graphics II: every third of the screen has its own 256 names, masked by R4 for the pattern
// table and by R3 for the colour table, and a colour byte per pattern row.
void DrawGraphicsII(const tVID_TMS9918& Chip, tLumoGDI4Bitmap& Bitmap, uint8_t Backdrop) {
  const uint8_t* vram = Chip.VRAM;
  const uint8_t* R = Chip.Registers;
  const uint32_t names = (R[2] & 0x0F) * 0x400u;
  const uint32_t patterns = (R[4] & 0x04) * 0x800u;
  const uint32_t colours = (R[3] & 0x80) * 0x40u;
  const uint32_t patternMask = (R[4] & 0x03) * 256u + 0xFF;
  const uint32_t colourMask = (R[3] & 0x7F) * 8u + 0x07;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 32; ++c) {
      const uint32_t n = vram[names + r * 32 + c] + 256u * (r / 8);
      const uint8_t* pattern = vram + patterns + (n & patternMask) * 8;
      const uint8_t* colour = vram + colours + (n & colourMask) * 8;
      for (int l = 0; l < 8; ++l) CellColours(colour[l], Backdrop).Put(PictureRow(Bitmap, r * 8 + l) + c * 4, pattern[l]);
    }
}

// Text: 40 cells of six pixels (pattern bits 7-2) from x = 8, in the text colour on the fill
// colour; the eight pixels at each side keep the fill colour.
void DrawText(const tVID_TMS9918& Chip, tLumoGDI4Bitmap& Bitmap, uint8_t Fill) {
  const uint8_t* vram = Chip.VRAM;
  const uint32_t names = (Chip.Registers[2] & 0x0F) * 0x400u;
  const uint32_t patterns = (Chip.Registers[4] & 0x07) * 0x800u;
  const PatternPixels pixels(Chip.Registers[7] >> 4, Fill);
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 40; ++c) {
      const uint8_t n = vram[names + r * 40 + c];
      for (int l = 0; l < 8; ++l) {
        uint8_t* out = PictureRow(Bitmap, r * 8 + l) + 4 + c * 3;
        const uint8_t p = vram[patterns + n * 8 + l];
        out[0] = pixels.Byte[p >> 6];
        out[1] = pixels.Byte[(p >> 4) & 3];
        out[2] = pixels.Byte[(p >> 2) & 3];
      }
    }
}

}  // namespace

void TMS9918Reset(tVID_TMS9918& Chip) {
  std::fill(std::begin(Chip.Registers), std::end(Chip.Registers), uint8_t{0});
  Chip.Registers[1] = 0x80;
  std::memset(Chip.VRAM, 0, sizeof Chip.VRAM);
  Chip.Status = 0;
  Chip.Address = 0;
  Chip.ControlLatch = 0;
  Chip.LatchedByte = 0;
  std::copy(std::begin(kPalette), std::end(kPalette), Chip.Palette);
}

uint8_t TMS9918ReadData(tVID_TMS9918& Chip) {
  Chip.ControlLatch = 0;
  const uint8_t value = Chip.VRAM[Chip.Address];
  Chip.Address = (Chip.Address + 1) & kAddressMask;
  return value;
}

void TMS9918WriteData(tVID_TMS9918& Chip, uint8_t Value) {
  Chip.ControlLatch = 0;
  Chip.VRAM[Chip.Address] = Value;
  Chip.Address = (Chip.Address + 1) & kAddressMask;
}

uint8_t TMS9918ReadStatus(const tVID_TMS9918& Chip) { return Chip.Status; }

void TMS9918WriteControl(tVID_TMS9918& Chip, uint8_t Value) {
  if (Chip.ControlLatch == 0)
    Chip.LatchedByte = Value;
  else if (Value & 0x80)
    Chip.Registers[Value & 0x07] = Chip.LatchedByte;  // bits 3-6 are ignored
  else
    // Bit 6 (read or write set-up) changes nothing: there is no read-ahead buffer.
    Chip.Address = static_cast<uint16_t>((Value & 0x3F) * 256 + Chip.LatchedByte);
  Chip.ControlLatch = Chip.ControlLatch == 0 ? 0xFF : 0;
}

void RenderFrame(const tVID_TMS9918& Chip, tLumoGDI4Bitmap* Bitmap) {
  if (Bitmap == nullptr) return;
  const uint8_t backdrop = Chip.Registers[7] & 0x0F;
  const uint8_t fill = backdrop ? backdrop : 1;
  if (!Bitmap->SetSize(tVID_TMS9918::kWidth, tVID_TMS9918::kHeight, true, static_cast<uint8_t>(fill * 0x11))) return;
  for (uint8_t i = 0; i < 16; ++i)
    if (Bitmap->GetPaletteColor(i) != Chip.Palette[i]) Bitmap->SetPaletteColor(i, Chip.Palette[i]);
  if (!(Chip.Registers[1] & 0x40)) return;  // display off
  switch (ScreenMode(Chip.Registers)) {
    case Mode::GraphicsI: DrawGraphicsI(Chip, *Bitmap, backdrop); break;
    case Mode::Text: DrawText(Chip, *Bitmap, fill); break;
    case Mode::GraphicsII: DrawGraphicsII(Chip, *Bitmap, backdrop); break;
    case Mode::None: break;
  }
}

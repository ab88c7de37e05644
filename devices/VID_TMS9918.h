#pragma once
// The TMS9918 video display processor as the MSX 1 drives it: eight write-only registers,
// 16 KB of video RAM behind an auto-incrementing 14-bit address, and a renderer for the
// Graphics I, Text and Graphics II modes. Sprites, the multicolour mode, the status flags and
// the frame interrupt are not modelled: the status always reads 0.

#include <cstddef>
#include <cstdint>

class tLumoGDI4Bitmap;

struct tVID_TMS9918 {
  static constexpr size_t kVramSize = 16384;
  static constexpr int32_t kWidth = 256;
  static constexpr int32_t kHeight = 192;

  uint8_t Registers[8];
  uint8_t Status;
  uint16_t Address;     // 0-3FFFh
  uint8_t ControlLatch;  // 0: no byte held, FFh: the first byte of a control pair is held
  uint8_t LatchedByte;
  uint32_t Palette[16];  // bitmap colour-table order: blue in the low byte, red in bits 16-23
  uint8_t VRAM[kVramSize];
};

// The eight pixels of a pattern byte (bit 7 leftmost) in two colours, as the four bytes of a
// 4-bit bitmap row they make (two pixels a byte, the left one in the high nibble).
struct PatternPixels {
  uint8_t Byte[4] = {};  // by two pattern bits: 00, 01, 10, 11
  constexpr PatternPixels() = default;
  constexpr PatternPixels(uint8_t Fore, uint8_t Back)
      : Byte{uint8_t(Back * 0x11), uint8_t(Back << 4 | Fore), uint8_t(Fore << 4 | Back), uint8_t(Fore * 0x11)} {}
  void Put(uint8_t* Out, uint8_t Pattern) const {
    Out[0] = Byte[Pattern >> 6];
    Out[1] = Byte[(Pattern >> 4) & 3];
    Out[2] = Byte[(Pattern >> 2) & 3];
    Out[3] = Byte[Pattern & 3];
  }
};

constexpr uint32_t TMS9918Color(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return Blue + Green * 256u + Red * 65536u;
}

void TMS9918Reset(tVID_TMS9918& Chip);
uint8_t TMS9918ReadData(tVID_TMS9918& Chip);                  // port 98h read
void TMS9918WriteData(tVID_TMS9918& Chip, uint8_t Value);     // port 98h write
uint8_t TMS9918ReadStatus(const tVID_TMS9918& Chip);          // port 99h read
void TMS9918WriteControl(tVID_TMS9918& Chip, uint8_t Value);  // port 99h write
// Draws the picture into a 256 x 192 4-bit bitmap; nothing at all without a bitmap.
void RenderFrame(const tVID_TMS9918& Chip, tLumoGDI4Bitmap* Bitmap);

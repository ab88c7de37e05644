#pragma once
// The palette index of a pixel of a 4-bit Lumo bitmap, row 0 at the top (two pixels a byte,
// the left one in the high nibble; the bitmap keeps its bottom row first).

#include <cstdint>

#include "lumo/LumoBitmap.h"

namespace testsupport {

inline uint8_t PixelIndex(const tLumoGDI4Bitmap& B, int32_t X, int32_t Y) {
  const uint8_t byte = B.Rows[B.Height - 1 - Y][X / 2];
  return X % 2 ? byte & 0x0F : byte >> 4;
}

}  // namespace testsupport

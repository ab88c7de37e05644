#pragma once
// Data compiled into the program for the machines: the character sets.

#include <array>
#include <cstdint>

// The Korvet's 8 x 16 character generator: two sets of 256 glyphs, glyph g of set s at
// s x 4096 + g x 16, 16 bytes a glyph from the top row down, bit 7 the leftmost pixel. As in the
// machine's own generator, both sets hold ASCII at 00h-7Fh; set 0 has 2 x 3 block-mosaic
// graphics at 80h-BFh and Cyrillic in KOI-8 order at C0h-FFh; set 1 has box drawing at
// 80h-AFh, Cyrillic in alphabetical order (А…Я, а…я) at B0h-EFh and symbols at F0h-FFh.
extern const std::array<uint8_t, 8192> Charset8x16;

// The PC's 8 x 8 character set, code page 437: 256 glyphs of 8 bytes from the top row down,
// bit 0 the leftmost pixel.
extern const std::array<uint8_t, 2048> FontB8x8;

#pragma once
// The built-in data of the machines: the ROM images of the Korvet family and the character
// sets. The ROMs are firmware of the original machines with no free equivalent, so they are
// read from ROMS/ beside the program; the character sets are compiled in, made from free
// console fonts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// 8 x 16 glyphs of the Korvet's text layer: two sets of 256 glyphs, glyph g of set s at
// s x 4096 + g x 16, top row first, bit 7 the leftmost pixel. As in the machine's own
// generator, both sets hold ASCII at 00h-7Fh; set 0 has 2 x 3 block-mosaic graphics at 80h-BFh
// and Cyrillic in KOI-8 order at C0h-FFh; set 1 has box drawing at 80h-AFh, Cyrillic in
// alphabetical order (А…Я, а…я) at B0h-EFh and symbols at F0h-FFh.
extern const std::array<uint8_t, 8192> Charset8x16;
// 8 x 8 glyphs of the PC (code page 437): 256 glyphs of 8 bytes, top row first, bit 0 the
// leftmost pixel.
extern const std::array<uint8_t, 2048> FontB8x8;

// The folder the ROM files are read from: ROMS/ beside the program unless a tool or test
// names another. Naming none goes back to ROMS/; the answer is the folder named before, so a
// tool can put it back when it is done.
std::filesystem::path RomsFolder();
std::optional<std::filesystem::path> SetRomsFolder(std::optional<std::filesystem::path> Folder);

struct tRomImage {
  std::vector<uint8_t> Bytes;  // empty when the file could not be used
  std::string Problem;         // what to tell the user then; empty when the ROM is in place
};

// The ROM of machine kind 0 (Korvet 2.0), 1 (Korvet 1.1) or 2 (Kontur 2.0); other kinds have
// none and no problem.
tRomImage LoadKorvetRom(uint8_t Kind);
// The size of that ROM, which LoadKorvetRom pads a short dump to; 0 for the other kinds.
uint32_t KorvetRomSize(uint8_t Kind);
// The machine's own character generator (korvet2.fnt) when it is in the ROM folder with the
// right size; otherwise the compiled-in set.
std::array<uint8_t, 8192> KorvetCharset();

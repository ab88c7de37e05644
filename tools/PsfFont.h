#pragma once
// Linux console fonts (PSF versions 1 and 2, gzipped or plain): the glyph bitmaps and, where
// the font carries one, its table of the Unicode characters each glyph draws.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

struct PsfFont {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t GlyphCount = 0;
  // Glyph g at g x BytesPerGlyph(): Height rows from the top, each (Width + 7) / 8 bytes,
  // bit 7 of a row's first byte the leftmost pixel.
  std::vector<uint8_t> Bitmaps;
  // Character -> the first glyph that lists it. Empty for a font without a table; sequences
  // of several characters drawn as one glyph are left out.
  std::map<char32_t, int32_t> GlyphOf;

  int32_t BytesPerGlyph() const { return Height * ((Width + 7) / 8); }
  std::span<const uint8_t> Glyph(int32_t Index) const;
};

// Parses a whole PSF file; false, with the reason in Error, for anything else or a file cut
// short.
bool ParsePsf(const std::vector<uint8_t>& Bytes, PsfFont& Font, std::string& Error);

// Reads and parses a font file, gzipped or not.
bool LoadPsf(const std::filesystem::path& Path, PsfFont& Font, std::string& Error);

// make_charsets FONTS_DIR OUTPUT.cpp: converts Linux console fonts (PSF) into the character
// sets compiled into the program, the Korvet's 8 x 16 generator (Charset8x16) and the PC's 8 x 8
// set (FontB8x8), and writes them as C++ source. Characters are found by their Unicode code
// point, through each font's own table or, for a font without one, the code page it is drawn
// in; the first font of a list that has a character gives its glyph.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tools/PsfFont.h"

namespace {

namespace fs = std::filesystem;

using HighHalf = std::array<char32_t, 128>;

// What the PC's character generator shows for the control codes 00h-1Fh.
constexpr std::array<char32_t, 32> kCp437Pictures = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The upper halves (80h-FFh) of the code pages in use.
constexpr HighHalf kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
constexpr HighHalf kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
constexpr HighHalf kKoi8rHigh = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

constexpr HighHalf kCp865High = [] {
  HighHalf t = kCp437High;
  t[0x9B - 0x80] = 0x00F8;  // ø for ¢
  t[0x9D - 0x80] = 0x00D8;  // Ø for ¥
  t[0xAF - 0x80] = 0x00A4;  // ¤ for »
  return t;
}();

constexpr char32_t kEmpty = 0;  // a glyph without ink

// The character at Code of a PC code page whose upper half is High; the lower half of every PC
// code page is ASCII with the pictures at 00h-1Fh and ⌂ at 7Fh.
constexpr char32_t PcChar(const HighHalf& High, int Code) {
  if (Code < 0x20) return kCp437Pictures[Code];
  if (Code == 0x7F) return 0x2302;
  return Code < 0x80 ? char32_t(Code) : High[Code - 0x80];
}

// ---- the fonts ----

struct FontFile {
  const char* Name;
  const HighHalf* CodePage;  // the PC code page a font without a Unicode table is drawn in
};

// Debian console-data fonts (GPL-2). koi8-8x16 keeps the 8th pixel column free, as 64 columns
// of 8-pixel cells with no gap want; default8x16 adds the few symbols that KOI8-R lacks.
constexpr FontFile k8x16Fonts[] = {{"koi8-8x16.psf.gz", &kKoi8rHigh}, {"default8x16.psf.gz", nullptr}};
// The PC's own 8 x 8 glyphs: code page 865 differs from 437 only in ¢ ¥ », which cp850 holds.
constexpr FontFile k8x8Fonts[] = {{"cp865-8x8.psf.gz", &kCp865High}, {"cp850-8x8.psf.gz", &kCp850High}};

class FontStack {
 public:
  bool Load(const fs::path& Folder, std::span<const FontFile> Files, int32_t Height, std::string& Error) {
    height_ = Height;
    for (const FontFile& file : Files) {
      PsfFont& font = fonts_.emplace_back();
      if (!LoadPsf(Folder / file.Name, font, Error)) return false;
      if (font.Width != 8 || font.Height != Height || font.GlyphCount < 256) {
        Error = std::string(file.Name) + ": not a font of 8 x " + std::to_string(Height) + " pixels";
        return false;
      }
      if (file.CodePage != nullptr) {
        for (int code = 0; code < 256; ++code) {
          const char32_t ch = PcChar(*file.CodePage, code);
          if (ch != kEmpty) font.GlyphOf.emplace(ch, code);
        }
      }
    }
    return true;
  }

  // The rows of Ch from the first font that has it; empty when none has.
  std::span<const uint8_t> Find(char32_t Ch) const {
    for (const PsfFont& font : fonts_) {
      const auto it = font.GlyphOf.find(Ch);
      if (it != font.GlyphOf.end()) return font.Glyph(it->second);
    }
    return {};
  }

  int32_t Height() const { return height_; }

 private:
  std::vector<PsfFont> fonts_;
  int32_t height_ = 0;
};

// ---- the layouts ----

// What one code of a set shows.
struct Slot {
  char32_t Char = kEmpty;
  bool Inverse = false;  // ink and paper exchanged
  int Mosaic = -1;       // 0-63: the generated block-mosaic glyph of that number instead
};

// What stands in for a character that no font here draws: $ for ¤, ~ for ‾.
constexpr char32_t StandInFor(char32_t Ch) { return Ch == 0x00A4 ? U'$' : Ch == 0x203E ? U'~' : kEmpty; }

// 00h-7Fh of both Korvet sets: ASCII as the machine's generator has it, with ¤ for $ and ‾ for ~
// as in KOI-7, and the generator's own glyphs in the control codes.
Slot KorvetLowSlot(int Code) {
  switch (Code) {
    case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09:
      return {0x2588};  // solid cells, where the PC has ♥♦♣♠• and ○
    // The keyboard-mode marks, a letter cut out of a solid box (Russian and Latin, capitals and
    // small letters), drawn as the inverse letter.
    case 0x0A: return {0x0420, true};
    case 0x0B: return {0x0440, true};
    case 0x0C: return {U'L', true};
    case 0x0D: return {U'l', true};
    case 0x1C: case 0x1D: case 0x1E: case 0x1F:
      return {kEmpty};
    case 0x24: return {0x00A4};
    case 0x7E: return {0x203E};
    default: return {PcChar(kCp437High, Code)};
  }
}

// Set 0: block mosaic at 80h-BFh, Cyrillic in KOI-8 order at C0h-FFh.
Slot KorvetSet0Slot(int Code) {
  if (Code < 0x80) return KorvetLowSlot(Code);
  if (Code < 0xC0) return {kEmpty, false, Code - 0x80};
  return {kKoi8rHigh[Code - 0x80]};
}

// Set 1: the PC's box-drawing characters (B0h-DFh there) at 80h-AFh, with Ё in place of ╤;
// Cyrillic in alphabetical order at B0h-EFh; the PC's symbols of F0h-FFh, with ё in place of ±.
Slot KorvetSet1Slot(int Code) {
  if (Code < 0x80) return KorvetLowSlot(Code);
  if (Code == 0xA1) return {0x0401};
  if (Code < 0xB0) return {kCp437High[Code + 0x30 - 0x80]};
  if (Code < 0xF0) return {char32_t(0x0410 + Code - 0xB0)};
  if (Code == 0xF1) return {0x0451};
  return {kCp437High[Code - 0x80]};
}

// Mosaic N: 2 x 3 cells, the rows of cells 5, 6 and 5 pixels high; bit 2 x row + column of N
// lights a cell, bit 0 the top left, bit 5 the bottom right.
std::vector<uint8_t> MosaicGlyph(int N) {
  std::vector<uint8_t> rows(16);
  for (int r = 0; r < 16; ++r) {
    const int cells = N >> (r < 5 ? 0 : r < 11 ? 2 : 4);
    rows[r] = static_cast<uint8_t>(((cells & 1) ? 0xF0 : 0) | ((cells & 2) ? 0x0F : 0));
  }
  return rows;
}

// ---- building ----

// The layouts use only the Basic Multilingual Plane.
std::string Utf8(char32_t Ch) {
  std::string s;
  if (Ch < 0x80) {
    s += char(Ch);
  } else if (Ch < 0x800) {
    s += char(0xC0 | Ch >> 6);
    s += char(0x80 | (Ch & 0x3F));
  } else {
    s += char(0xE0 | Ch >> 12);
    s += char(0x80 | (Ch >> 6 & 0x3F));
    s += char(0x80 | (Ch & 0x3F));
  }
  return s;
}

// A character as the source's comments name it; a backslash at a line's end would join the
// next line to the comment.
std::string NoteOf(char32_t Ch) { return Ch == U'\\' ? "backslash" : Utf8(Ch); }

std::string Hex(unsigned Value, int Digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", Digits, Value);
  return text;
}

struct Glyph {
  std::vector<uint8_t> Rows;
  std::string Note;  // what the source's comment says of it
};

class Builder {
 public:
  explicit Builder(const FontStack& Fonts) : fonts_(Fonts) {}

  Glyph Make(const Slot& S, const std::string& Where) {
    if (S.Mosaic >= 0) return {MosaicGlyph(S.Mosaic), "mosaic " + Hex(S.Mosaic, 2) + "h"};
    if (S.Char == kEmpty) return {std::vector<uint8_t>(fonts_.Height()), "empty"};
    std::span<const uint8_t> rows = fonts_.Find(S.Char);
    std::string note = NoteOf(S.Char);
    const char32_t standIn = StandInFor(S.Char);
    if (rows.empty() && standIn != kEmpty) {
      std::fprintf(stderr, "make_charsets: %s: no font has U+%s, drawn as U+%s\n", Where.c_str(),
                   Hex(S.Char, 4).c_str(), Hex(standIn, 4).c_str());
      rows = fonts_.Find(standIn);
      note = NoteOf(standIn) + " for " + note;
    }
    if (rows.empty()) {
      std::fprintf(stderr, "make_charsets: %s: no font has U+%s\n", Where.c_str(), Hex(S.Char, 4).c_str());
      failed_ = true;
      return {std::vector<uint8_t>(fonts_.Height()), "missing"};
    }
    Glyph g{std::vector<uint8_t>(rows.begin(), rows.end()), note};
    if (S.Inverse) {
      for (uint8_t& row : g.Rows) row = static_cast<uint8_t>(~row);
      g.Note += " inverse";
    }
    return g;
  }

  bool Failed() const { return failed_; }

 private:
  const FontStack& fonts_;
  bool failed_ = false;
};

uint8_t Reversed(uint8_t Row) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((Row >> i) & 1) << (7 - i));
  return r;
}

void PutGlyph(std::string& Out, const Glyph& G, unsigned Code) {
  Out += "   ";
  for (uint8_t row : G.Rows) Out += " 0x" + Hex(row, 2) + ",";
  Out += "  // " + Hex(Code, 2) + " " + G.Note + "\n";
}

std::string FontNames(std::span<const FontFile> Files) {
  std::string names;
  for (const FontFile& f : Files) names += (names.empty() ? "" : ", ") + std::string(f.Name);
  return names;
}

bool MakeSource(const fs::path& Folder, std::string& Out) {
  FontStack fonts8x16, fonts8x8;
  std::string error;
  if (!fonts8x16.Load(Folder, k8x16Fonts, 16, error) || !fonts8x8.Load(Folder, k8x8Fonts, 8, error)) {
    std::fprintf(stderr, "make_charsets: %s\n", error.c_str());
    return false;
  }
  Out = "// Generated by tools/make_charsets from Linux console fonts of Debian's console-data package;\n"
        "// do not edit. Charset8x16: " + FontNames(k8x16Fonts) + " (block mosaic generated).\n"
        "// FontB8x8: " + FontNames(k8x8Fonts) + ". The fonts, and so these tables, are under the\n"
        "// GNU General Public License, version 2 (see console-data's copyright file).\n"
        "// Made with: make_charsets FONTS_DIR machines/EmuKorvetData_Fonts.cpp\n"
        "\n#include \"machines/EmuKorvetData.h\"\n"
        "\nconst std::array<uint8_t, 8192> Charset8x16 = {\n";
  Builder korvet(fonts8x16);
  for (int set = 0; set < 2; ++set) {
    Out += set == 0 ? "    // set 0: ASCII, block mosaic, Cyrillic in KOI-8 order\n"
                    : "    // set 1: ASCII, box drawing, Cyrillic in alphabetical order, symbols\n";
    for (int code = 0; code < 256; ++code) {
      const Slot slot = set == 0 ? KorvetSet0Slot(code) : KorvetSet1Slot(code);
      PutGlyph(Out, korvet.Make(slot, "set " + std::to_string(set) + " code " + Hex(code, 2) + "h"), code);
    }
  }
  Out += "};\n\n// Code page 437, bit 0 of each row the leftmost pixel.\n"
         "const std::array<uint8_t, 2048> FontB8x8 = {\n";
  Builder pc(fonts8x8);
  for (int code = 0; code < 256; ++code) {
    Glyph g = pc.Make({PcChar(kCp437High, code)}, "FontB8x8 code " + Hex(code, 2) + "h");
    for (uint8_t& row : g.Rows) row = Reversed(row);
    PutGlyph(Out, g, code);
  }
  Out += "};\n";
  return !korvet.Failed() && !pc.Failed();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_charsets FONTS_DIR OUTPUT.cpp\n");
    return 2;
  }
  std::string source;
  if (!MakeSource(argv[1], source)) return 1;
  std::ofstream out(argv[2], std::ios::binary);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_charsets: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// The Korvet's screen: four 512 x 256 pages of 4-bit pixels whose bits 0-2 are the three GZU
// colour planes (written through the GZU window and the colour register) and bit 3 the text
// plane (drawn lazily from the text area), shown through a 16-entry palette of fixed colours.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_Computer.h"

namespace {

// Red, green and blue of the 16 fixed colours.
constexpr uint8_t kFixedColors[16][3] = {
    {0, 0, 0},      {0, 0, 173},    {0, 170, 0},    {0, 170, 173},  {173, 0, 0},    {173, 0, 173},
    {173, 170, 0},  {173, 170, 173}, {82, 85, 82},  {82, 85, 255},  {82, 255, 82},  {82, 255, 255},
    {255, 85, 82},  {255, 85, 255}, {255, 255, 82}, {255, 255, 255},
};

constexpr uint8_t kTextBit = 0x88;  // bit 3 of both pixels of a page byte
constexpr uint16_t kSecondCharset = 4096;

// The text-plane bits of the four page bytes an 8-pixel glyph row covers, first byte lowest.
struct GlyphRowTable {
  uint32_t Bytes[256];
  constexpr GlyphRowTable() : Bytes() {
    for (int g = 0; g < 256; ++g) {
      uint32_t v = 0;
      for (int i = 0; i < 8; ++i)
        if (g & (0x80 >> i)) v |= uint32_t((i & 1) ? 0x08 : 0x80) << (8 * (i / 2));
      Bytes[g] = v;
    }
  }
};
constexpr GlyphRowTable kGlyphRows;

}  // namespace

void tMemory_Korvet64Kb::BuildPages() {
  for (int n = 0; n < 16; ++n)
    FixedColors[n] = kFixedColors[n][0] | kFixedColors[n][1] << 8 | uint32_t(kFixedColors[n][2]) << 16;
  for (int p = 0; p < kPages; ++p) {
    Pages[p] = std::make_unique<tLumoGDI4Bitmap>(this);
    Pages[p]->SetSize(kScreenWidth, kScreenHeight, false, 0);
    for (int y = 0; y < kScreenHeight; ++y) PageRows[p][y] = Pages[p]->Rows[kScreenHeight - 1 - y];
  }
  CpuPageRows = PageRows[0];
}

void tMemory_Korvet64Kb::ResetScreen() {
  std::fill(&TextScreen[0][0], &TextScreen[0][0] + sizeof(TextScreen), uint8_t{0});
  GZULow = GZUHigh = GZURef = GZURefHigh = 0;
  for (int n = 0; n < 16; ++n) {
    PaletteRegs[n] = uint8_t(n < 8 ? n : 15);
    ColorTable[n] = FixedColors[PaletteRegs[n]];
  }
  for (int p = 0; p < kPages; ++p)
    for (uint8_t* row : PageRows[p]) std::fill(row, row + kScreenWidth / 2, uint8_t{0});
  CpuPageRows = PageRows[0];
  FramePage = -1;
  std::fill(std::begin(PaletteDirty), std::end(PaletteDirty), 1);
  std::fill(std::begin(BandMasks), std::end(BandMasks), uint8_t{0});
}

void tMemory_Korvet64Kb::SetCpuPage() { CpuPageRows = PageRows[OnePageMode ? 0 : DisplayControl >> 6 & 3]; }

void tMemory_Korvet64Kb::WriteColorRegister(uint8_t Value) {
  ScreenChanged = 1;
  ColorRegister = Value;
  GZUReplace = Value >> 7;
  const uint8_t c = (Value & 0x0F) >> 1;
  if (GZUReplace) {
    GZULow = c;
    GZUHigh = uint8_t(c << 4);
  } else if (Value & 1) {  // set the planes whose bit in c is 0
    GZULow = ~c & 7;
    GZUHigh = uint8_t(GZULow << 4);
  } else {  // clear the planes whose bit in c is 0
    GZULow = c | 0xF8;
    GZUHigh = uint8_t(c << 4 | 0x8F);
  }
  GZURefHigh = Value & 0x70;
  GZURef = GZURefHigh >> 4;
}

void tMemory_Korvet64Kb::WritePaletteRegister(uint8_t Value) {
  ScreenChanged = 1;
  PaletteRegs[Value & 0x0F] = Value >> 4;
  ColorTable[Value & 0x0F] = FixedColors[Value >> 4];
  std::fill(std::begin(PaletteDirty), std::end(PaletteDirty), 1);
}

void tMemory_Korvet64Kb::WriteDisplayControl(uint8_t Value) {
  ScreenChanged = 1;
  if ((Value ^ DisplayControl) & 0x08) std::fill(std::begin(BandMasks), std::end(BandMasks), 0x0F);
  DisplayControl = Value;
  switch ((Value >> 4) & 3) {
    case 1: AttributeLatch = 0x80, AttributeReadMode = 0; break;
    case 2: AttributeLatch = 0, AttributeReadMode = 0; break;
    case 3: AttributeReadMode = 1; break;
    default: break;
  }
  SetCpuPage();
}

namespace {

// The four page bytes a GZU byte covers, as a word in memory order, and by each guest byte the
// bytes whose high (left) or low (right) pixel it writes.
constexpr std::array<uint32_t, 256> PixelBytes(int Low) {
  std::array<uint32_t, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int i = 0; i < 4; ++i)
      if (v & (0x80 >> (2 * i + Low))) t[v] |= 0xFFu << (8 * i);
  return t;
}
constexpr std::array<uint32_t, 256> kHighPixelBytes = PixelBytes(0), kLowPixelBytes = PixelBytes(1);
constexpr uint32_t Spread(uint8_t Byte) { return Byte * 0x01010101u; }
static_assert(std::endian::native == std::endian::little, "the page bytes are read as a little-endian word");

}  // namespace

// Guest bit 7 is the leftmost of the eight pixels; bits 7, 5, 3, 1 are the high nibbles of
// the four page bytes, bits 6, 4, 2, 0 their low nibbles. The colour register's operation on a
// nibble is an AND then an OR of its byte, made on the four bytes at once: first on those
// whose high pixel the write selects, then on those whose low one it does.
void tMemory_Korvet64Kb::WriteGZU(uint16_t Offset, uint8_t Value) {
  ScreenChanged = 1;
  const uint8_t row = (Offset >> 6) & 0xFF;
  RowsChanged[(CpuPageRows - PageRows[0]) / kScreenHeight][row] = 1;
  uint8_t* bytes = CpuPageRows[row] + 4 * (Offset & 63);
  const bool set = ColorRegister & 1;
  const uint8_t highAnd = GZUReplace ? 0x8F : set ? 0xFF : GZUHigh, highOr = GZUReplace || set ? GZUHigh : 0;
  const uint8_t lowAnd = GZUReplace ? 0xF8 : set ? 0xFF : GZULow, lowOr = GZUReplace || set ? GZULow : 0;
  const uint32_t high = kHighPixelBytes[Value], low = kLowPixelBytes[Value];
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  w = (w & (Spread(highAnd) | ~high)) | (Spread(highOr) & high);
  w = (w & (Spread(lowAnd) | ~low)) | (Spread(lowOr) & low);
  std::memcpy(bytes, &w, 4);
}

uint8_t tMemory_Korvet64Kb::ReadGZU(uint16_t Offset) const {
  const uint8_t* bytes = CpuPageRows[(Offset >> 6) & 0xFF] + 4 * (Offset & 63);
  auto hit = [this](uint8_t planes) { return GZUReplace ? planes != GZURef : (planes & GZURef) != 0; };
  uint8_t result = 0;
  for (int i = 0; i < 4; ++i) {
    if (hit((bytes[i] >> 4) & 7)) result |= 0x80 >> (2 * i);
    if (hit(bytes[i] & 7)) result |= 0x40 >> (2 * i);
  }
  return result;
}

uint8_t tMemory_Korvet64Kb::ReadText(uint16_t Cell) {
  if (AttributeReadMode) AttributeLatch = TextScreen[Cell][0] & 0x80;
  return TextScreen[Cell][1];
}

void tMemory_Korvet64Kb::WriteText(uint16_t Cell, uint8_t Value) {
  ScreenChanged = 1;
  TextScreen[Cell][0] = (TextScreen[Cell][0] & 0x7F) | AttributeLatch;
  TextScreen[Cell][1] = Value;
  BandMasks[Cell >> 6] = 0x0F;
}

void tMemory_Korvet64Kb::RenderTextBand(uint8_t Page, uint8_t Band) {
  const bool wide = DisplayControl & 0x08;  // 32 columns of 16-pixel cells
  const uint8_t* glyphs = Charset + ((DisplayControl & 0x04) ? kSecondCharset : 0);
  for (int o = Band * 64; o < Band * 64 + 64; o += wide ? 2 : 1) {
    const uint8_t* glyph = glyphs + TextScreen[o][1] * 16;
    const uint8_t invert = (TextScreen[o][0] & 0x80) ? 0xFF : 0;
    for (int r = 0; r < 16; ++r) {
      const uint8_t g = glyph[r] ^ invert;
      const int row = Band * 16 + r;
      uint8_t* bytes = PageRows[Page][row] + 4 * (o & 63);
      auto put = [this, Page, row](uint8_t& b, uint8_t textBits) {
        const uint8_t v = uint8_t((b & ~kTextBit) | textBits);
        if (v != b) b = v, ScreenChanged = 1, RowsChanged[Page][row] = 1;
      };
      if (wide) {
        for (int i = 0; i < 8; ++i) put(bytes[i], (g & (0x80 >> i)) ? kTextBit : 0);
      } else {
        const uint32_t bits = kGlyphRows.Bytes[g];
        for (int i = 0; i < 4; ++i) put(bytes[i], uint8_t(bits >> (8 * i)));
      }
    }
  }
}

void tMemory_Korvet64Kb::UpdatePagePalette(int Page) {
  for (uint8_t n = 0; n < 16; ++n) {
    const uint32_t quad = SwapRedBlue(ColorTable[n]);
    const uint8_t g = Luminance(quad);
    Pages[Page]->SetPaletteColor(n, Halftone ? RGBToQuad(g, g, g) : quad);
  }
  PaletteDirty[Page] = 0;
  std::fill(std::begin(RowsChanged[Page]), std::end(RowsChanged[Page]), 1);
}

tLumoBitmap* tMemory_Korvet64Kb::RenderScreen() {
  const int p = OnePageMode ? 0 : DisplayControl & 3;
  for (uint8_t band = 0; band < kBands; ++band)
    if (BandMasks[band] & (1 << p)) {
      RenderTextBand(uint8_t(p), band);
      BandMasks[band] &= uint8_t(~(1 << p));
    }
  if (PaletteDirty[p]) UpdatePagePalette(p);
  if (!FrameBitmap) FrameBitmap = std::make_unique<tLumoGDI32Bitmap>(this);
  if (FrameBitmap->Width != kScreenWidth || FrameBitmap->Height != kScreenHeight) {
    FrameBitmap->SetSize(kScreenWidth, kScreenHeight, false, 0);
    FramePage = -1;
  }
  const uint32_t* colors = Pages[p]->ColorTable;
  const bool whole = FramePage != p;
  FramePage = int8_t(p);
  for (int y = 0; y < kScreenHeight; ++y) {
    if (!whole && !RowsChanged[p][y]) continue;
    RowsChanged[p][y] = 0;
    const uint8_t* src = PageRows[p][y];
    uint32_t* dst = reinterpret_cast<uint32_t*>(FrameBitmap->Rows[kScreenHeight - 1 - y]);
    for (int x = 0; x < kScreenWidth / 2; ++x) {
      dst[2 * x] = colors[src[x] >> 4];
      dst[2 * x + 1] = colors[src[x] & 0x0F];
    }
  }
  return FrameBitmap.get();
}

void tMemory_Korvet64Kb::SetHalftone(bool Value) {
  Halftone = Value;
  ScreenChanged = 1;
  std::fill(std::begin(PaletteDirty), std::end(PaletteDirty), 1);
}

void tMemory_Korvet64Kb::LoadCharset() {
  const std::array<uint8_t, kCharsetSize> set = KorvetCharset();
  std::copy(set.begin(), set.end(), Charset);
  ScreenChanged = 1;
}

namespace {

// KOI-8 Cyrillic, as set 0 of the character generator has it at C0h-FFh.
constexpr const char* kKoi8Letters[64] = {
    "ю", "а", "б", "ц", "д", "е", "ф", "г", "х", "и", "й", "к", "л", "м", "н", "о",
    "п", "я", "р", "с", "т", "у", "ж", "в", "ь", "ы", "з", "ш", "э", "щ", "ч", "ъ",
    "Ю", "А", "Б", "Ц", "Д", "Е", "Ф", "Г", "Х", "И", "Й", "К", "Л", "М", "Н", "О",
    "П", "Я", "Р", "С", "Т", "У", "Ж", "В", "Ь", "Ы", "З", "Ш", "Э", "Щ", "Ч", "Ъ",
};

}  // namespace

std::string tMemory_Korvet64Kb::ScreenText() {
  const bool wide = DisplayControl & 0x08;
  const bool secondSet = DisplayControl & 0x04;
  std::string text;
  for (int row = 0; row < 16; ++row) {
    std::string line;
    for (int column = 0; column < 64; column += wide ? 2 : 1) {
      const uint8_t c = TextScreen[row * 64 + column][1];
      if (c >= 0x20 && c < 0x7F)
        line += char(c);
      else if (!secondSet && c >= 0xC0)
        line += kKoi8Letters[c - 0xC0];
      else
        line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

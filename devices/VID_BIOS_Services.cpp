// The service bodies the CGA, EGA and VGA video BIOS share.
#include <utility>

#include "devices/VID_BIOS.h"

namespace {

constexpr uint16_t kCrtcTableSegment = 0xF000;
constexpr uint16_t kCrtcTableOffset = 0xF0A4;
constexpr uint16_t kUpperGlyphsSegment = 0xC040;
constexpr uint16_t kUpperGlyphsOffset = 0x0010;
constexpr uint16_t kVector1D = 0x1D * 4;
constexpr uint16_t kVector1F = 0x1F * 4;
constexpr uint16_t kCgaCrtcPort = 0x3D4;
constexpr uint16_t kModeControlPort = 0x3D8;
constexpr uint16_t kColorSelectPort = 0x3D9;
constexpr uint16_t kLightPenClearPort = 0x3DB;

// Bit 0 is shifted in first and ends up as bit 7, so 0x03 becomes 0xC0.
uint8_t Reversed(uint8_t B) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | ((B >> i) & 1));
  return r;
}

// Register Index of the CRTC whose index port the data area names.
void WriteCrtc(const GuestBus& Guest, uint8_t Index, uint8_t Value) {
  // A mode set must have stored the port cell before this runs; StoreModeDataArea puts 0x3D4
  // there, which makes 0x3D5 the data port.
  const uint16_t port = Guest.Word(bda::kSegment, bda::kCrtcPort);
  Guest.Out(port, Index);
  Guest.Out(static_cast<uint16_t>(port + 1), Value);
}

// An interrupt vector holds its offset in the low word and its segment in the word two bytes
// above.
void SetVector(const GuestBus& Guest, uint16_t At, uint16_t Segment, uint16_t Offset) {
  Guest.SetWord(0, At, Offset);
  Guest.SetWord(0, At + 2u, Segment);
}

}  // namespace

// Four rows of sixteen bytes, each indexed by CRTC register number. InstallCrtcTable copies them
// into guest memory, and the CGA mode set reads that copy through the vector, so this array only
// supplies the initial contents.
const uint8_t CgaCompatibleVideoBios::kCrtcParameters[64] = {
    0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x19, 0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00,
    0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00,
};

// The order matters: the CGA mode set fetches its CRTC values through vector 1Dh, so the table and
// vector must be in guest memory before SetMode runs. A null font is refused before anything is
// written.
bool CgaCompatibleVideoBios::InstallVideoBios(tCPU_i8086& State, const uint8_t* Font) {
  if (Font == nullptr) return false;
  InstallCrtcTable(State, kCrtcParameters);
  GuestBus(State).SetByte(bda::kSegment, bda::kDisplayCode, DisplayCode());
  InstallUpperGlyphs(State, Font);
  SetMode(State, 0x03);
  return true;
}

// Colour select goes out before mode control, so the Tandy modes decode with it.
void tVID_BIOS_PC::WriteCgaModePorts(tCPU_i8086& State, const tVideoBiosMode& Entry) {
  const GuestBus g(State);
  g.Out(kColorSelectPort, Entry.ColorSelect);
  g.Out(kModeControlPort, Entry.ModeControl);
  g.Out(kLightPenClearPort, 0);
}

// The cells written here are what the other services work from: column count, page size, CRTC
// port, page start and active page. A mode set that left them stale would make later calls compute
// wrong addresses.
void tVID_BIOS_PC::StoreModeDataArea(tCPU_i8086& State, uint8_t Mode, const tVideoBiosMode& Entry) {
  const GuestBus g(State);
  g.SetByte(bda::kSegment, bda::kModeControl, Entry.ModeControl);
  g.SetByte(bda::kSegment, bda::kColorSelect, Entry.ColorSelect);
  g.SetByte(bda::kSegment, bda::kMode, Mode);
  g.SetWord(bda::kSegment, bda::kColumns, Entry.Columns);
  g.SetWord(bda::kSegment, bda::kPageSize, static_cast<uint16_t>(Entry.PageSize));
  g.SetWord(bda::kSegment, bda::kCrtcPort, kCgaCrtcPort);
  g.SetWord(bda::kSegment, bda::kPageStart, 0);
  g.SetByte(bda::kSegment, bda::kActivePage, 0);
  g.SetWord(bda::kSegment, bda::kCursor, 0);
  g.SetByte(bda::kSegment, bda::kCursorEnd, 0x07);
  g.SetByte(bda::kSegment, bda::kCursorStart, 0x06);
}

// Fill lands in the high byte and the low byte is zero. For text, 0x07 gives the word 0x0700,
// character 0 with attribute 7; for graphics a Fill of 0 clears the pixels.
void tVID_BIOS_PC::ClearVideoWords(tCPU_i8086& State, uint16_t Segment, uint32_t Words, uint8_t Fill) {
  const GuestBus g(State);
  for (uint32_t i = 0; i < Words; ++i) g.SetWord(Segment, 2 * i, static_cast<uint16_t>(Fill << 8));
}

// The vector is set after the copy, so it never points at a half-written table.
void tVID_BIOS_PC::InstallCrtcTable(tCPU_i8086& State, const uint8_t (&Table)[64]) {
  const GuestBus g(State);
  for (uint16_t i = 0; i < 64; ++i) g.SetByte(kCrtcTableSegment, kCrtcTableOffset + i, Table[i]);
  SetVector(g, kVector1D, kCrtcTableSegment, kCrtcTableOffset);
}

// Font holds 256 glyphs of 8 bytes, so characters 128-255 begin at byte 1024. Its glyphs keep the
// leftmost pixel in bit 0, as WriteGraphicsChar draws them, while the table behind vector 1Fh
// wants it in bit 7; hence the reversal.
void tVID_BIOS_PC::InstallUpperGlyphs(tCPU_i8086& State, const uint8_t* Font) {
  const GuestBus g(State);
  for (uint16_t i = 0; i < 1024; ++i) g.SetByte(kUpperGlyphsSegment, kUpperGlyphsOffset + i, Reversed(Font[1024 + i]));
  SetVector(g, kVector1F, kUpperGlyphsSegment, kUpperGlyphsOffset);
}

// Everything but the row count comes from the data area, so a guest that edits those cells changes
// what the services see. The mode number alone decides Graphics.
bool tVID_BIOS_PC::SharedGetVideoState(tCPU_i8086& State, uint8_t& Mode, uint8_t& Rows, uint8_t& Columns,
                                       uint8_t& ActivePage, bool& Graphics) {
  const GuestBus g(State);
  Mode = g.Byte(bda::kSegment, bda::kMode);
  Columns = RegLow(g.Word(bda::kSegment, bda::kColumns));
  Rows = kRows;
  ActivePage = g.Byte(bda::kSegment, bda::kActivePage);
  Graphics = Mode > 3;
  return true;
}

// The shape is stored as well as sent to the CRTC, because SharedGetCursorPos reports it from the
// data area.
bool tVID_BIOS_PC::SharedSetCursorShape(tCPU_i8086& State, uint8_t Start, uint8_t End) {
  const GuestBus g(State);
  g.SetByte(bda::kSegment, bda::kCursorStart, Start);
  g.SetByte(bda::kSegment, bda::kCursorEnd, End);
  WriteCrtc(g, 0x0A, Start);
  WriteCrtc(g, 0x0B, End);
  return true;
}

bool tVID_BIOS_PC::SharedSetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column) {
  if (!PageAccepted(Page)) return false;
  const GuestBus g(State);
  // One word per page, row in the high byte and column in the low one; SharedGetCursorPos unpacks
  // it the same way.
  g.SetWord(bda::kSegment, bda::kCursor + 2u * Page, static_cast<uint16_t>(Row << 8 | Column));
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  if (!GetVideoState(State, mode, rows, columns, active, graphics)) return false;
  // An inactive page only has its position remembered. The hardware cursor belongs to the
  // displayed page and is placed when that page is activated.
  if (Page != active) return true;
  // The location (in characters) of the cell inside the page that SetActivePage started.
  const uint16_t pageSize = g.Word(bda::kSegment, bda::kPageSize);
  // Page size is in bytes and a cell takes two, hence the halving. In mode 3, page 1, row 2,
  // column 5 gives 2048 + 160 + 5 = 2213 (0x08A5), sent as 0x08 to register 0Eh and 0xA5 to 0Fh.
  const auto location = static_cast<uint16_t>(Page * (pageSize / 2u) + Row * columns + Column);
  WriteCrtc(g, 0x0E, static_cast<uint8_t>(location >> 8));
  WriteCrtc(g, 0x0F, static_cast<uint8_t>(location));
  return true;
}

bool tVID_BIOS_PC::SharedGetCursorPos(tCPU_i8086& State, uint8_t Page, uint8_t& Row, uint8_t& Column, uint8_t& Start,
                                      uint8_t& End) {
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  if (!PageAccepted(Page) || !GetVideoState(State, mode, rows, columns, active, graphics)) return false;
  const GuestBus g(State);
  const uint16_t w = g.Word(bda::kSegment, bda::kCursor + 2u * Page);
  Column = RegLow(w);
  Row = RegHigh(w);
  Start = g.Byte(bda::kSegment, bda::kCursorStart);
  End = g.Byte(bda::kSegment, bda::kCursorEnd);
  return true;
}

bool tVID_BIOS_PC::SharedReadCharAttr(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column,
                                      uint8_t& Character, uint8_t* Attribute) {
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  // Graphics modes hold no character cells to read back, so the call fails there.
  if (!PageAccepted(Page) || !GetVideoState(State, mode, rows, columns, active, graphics) || graphics) return false;
  const GuestBus g(State);
  // With 80 columns and 4096-byte pages, row 1, column 2 of page 1 is (80 + 2) * 2 + 4096 = 4260;
  // the character is at that byte and its attribute at the next.
  const auto offset =
      static_cast<uint16_t>((Row * columns + Column) * 2 + Page * g.Word(bda::kSegment, bda::kPageSize));
  Character = g.Byte(kVideoSegment, offset);
  if (Attribute) *Attribute = g.Byte(kVideoSegment, offset + 1u);
  return true;
}

// An empty Attribute keeps the attribute already in each text cell. The fonts matter only in
// graphics modes, so text callers such as the scroll may pass null.
bool tVID_BIOS_PC::SharedWriteChar(tCPU_i8086& State, uint8_t Page, uint8_t Row, uint8_t Column, uint8_t Character,
                                   std::optional<uint8_t> Attribute, uint16_t Count, const uint8_t* FontLo,
                                   const uint8_t* FontHi) {
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  if (!PageAccepted(Page) || !GetVideoState(State, mode, rows, columns, active, graphics)) return false;
  // Page is not handed on: graphics characters are drawn on the active page.
  if (graphics) return WriteGraphicsChar(State, Row, Column, Character, Attribute, Count, FontLo, FontHi);
  const GuestBus g(State);
  // A long count runs on through the following cells and pages, inside the 64 KB segment.
  auto offset = static_cast<uint16_t>((Row * columns + Column) * 2 + Page * g.Word(bda::kSegment, bda::kPageSize));
  for (uint32_t i = 0; i < Count; ++i, offset = static_cast<uint16_t>(offset + 2)) {
    g.SetByte(kVideoSegment, offset, Character);
    if (Attribute) g.SetByte(kVideoSegment, offset + 1u, *Attribute);
  }
  return true;
}

bool tVID_BIOS_PC::WriteGraphicsChar(tCPU_i8086& State, uint8_t Row, uint8_t Column, uint8_t Character,
                                     std::optional<uint8_t> Attribute, uint16_t Count, const uint8_t* FontLo,
                                     const uint8_t* FontHi) {
  if (FontLo == nullptr) return false;
  // The upper 128 glyphs are taken to follow the lower ones directly, 128 * 8 = 1024 bytes on.
  if (FontHi == nullptr) FontHi = FontLo + 1024;
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  GetVideoState(State, mode, rows, columns, active, graphics);
  // Bit 7 of the attribute draws the character inverse.
  uint8_t fore = 0x0F, back = 0;
  if (Attribute) {
    // Attribute 0x03 draws colour 3 on 0, and 0x83 draws 0 on 3. With no attribute the colour is
    // 15, which SharedWritePixel masks to the pixel's width, giving 3 in mode 4.
    fore = (*Attribute & 0x80) ? 0 : *Attribute;
    back = (*Attribute & 0x80) ? *Attribute & 0x7F : 0;
  }
  // Eight bytes a glyph: character 65 starts at byte 520 of FontLo, character 200 at byte (200 -
  // 128) * 8 = 576 of FontHi.
  const uint8_t* glyph = Character < 128 ? FontLo + 8 * Character : FontHi + 8 * (Character - 128);
  int32_t row = Row, column = Column;
  for (uint32_t i = 0; i < Count; ++i, ++column) {
    if (column >= columns) {
      column = 0;
      ++row;
    }
    // A run wraps from the right edge to the next row but stops below the last one; it neither
    // scrolls nor returns to the top.
    if (row >= rows) break;
    for (uint16_t y = 0; y < 8; ++y)
      for (uint16_t b = 0; b < 8; ++b)
        WritePixel(State, active, static_cast<uint16_t>(column * 8 + b), static_cast<uint16_t>(row * 8 + y),
                   (glyph[y] >> b) & 1 ? fore : back);
  }
  return true;
}

// Lines is signed: negative moves the contents up, positive moves them down. Text cells go through
// ReadCharAttr and WriteChar, graphics through ReadPixel and WritePixel, so an adapter's own
// versions of those take effect.
bool tVID_BIOS_PC::SharedScrollWindow(tCPU_i8086& State, uint8_t Page, int32_t Left, int32_t Top, int32_t Right,
                                      int32_t Bottom, int32_t Lines, uint8_t FillCharacter,
                                      std::optional<uint8_t> FillAttribute) {
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  if (!PageAccepted(Page) || !GetVideoState(State, mode, rows, columns, active, graphics)) return false;
  // Corners may come in either order. A window wholly off the screen fails, while one partly off
  // is clipped: columns 70-90 on an 80-column screen become 70-79.
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  if (Right < 0 || Bottom < 0 || Left >= columns || Top >= rows) return false;
  Left = std::max(Left, 0);
  Top = std::max(Top, 0);
  Right = std::min<int32_t>(Right, columns - 1);
  Bottom = std::min<int32_t>(Bottom, rows - 1);
  // Moving by the full screen height puts every target outside the window, so zero blanks the
  // window without copying.
  if (Lines == 0) Lines = rows;
  // Each source line is blanked right after it is copied, so the uncovered lines end up blank.
  auto sweep = [&](int32_t first, int32_t last, auto&& move, auto&& blank) {
    const int32_t step = Lines < 0 ? 1 : -1;
    // The sweep starts at the edge the contents move towards, so no line is overwritten before it
    // has been copied. With Lines = -1 on rows 0-24 it blanks row 0, then copies row 1 to row 0
    // and blanks row 1, and so on down. For positive Lines the ends are swapped and it runs
    // upwards from the bottom.
    if (Lines > 0) std::swap(first, last);
    for (int32_t y = first; y != last + step; y += step) {
      const int32_t t = y + Lines;
      // After the swap, first is the edge the contents move towards in both directions, so this
      // one test drops lines that would leave the window.
      if (Lines < 0 ? t >= first : t <= first) move(y, t);
      blank(y);
    }
  };
  if (!graphics) {
    sweep(
        Top, Bottom,
        [&](int32_t y, int32_t t) {
          for (int32_t x = Left; x <= Right; ++x) {
            uint8_t character = 0, attribute = 0;
            if (ReadCharAttr(State, Page, uint8_t(y), uint8_t(x), character, &attribute))
              WriteChar(State, Page, uint8_t(t), uint8_t(x), character, attribute, 1, nullptr, nullptr);
          }
        },
        [&](int32_t y) {
          for (int32_t x = Left; x <= Right; ++x)
            WriteChar(State, Page, uint8_t(y), uint8_t(x), FillCharacter, FillAttribute, 1, nullptr, nullptr);
        });
    return true;
  }
  // Graphics modes move pixel lines of the active page.
  Lines *= 8;
  const uint8_t fill = FillAttribute.value_or(0);
  // Character columns become inclusive pixel columns: columns 2-3 cover pixels 16-31.
  const int32_t left = Left * 8, right = (Right + 1) * 8 - 1;
  sweep(
      Top * 8, (Bottom + 1) * 8 - 1,
      [&](int32_t y, int32_t t) {
        for (int32_t x = left; x <= right; ++x) {
          uint8_t colour = 0;
          if (ReadPixel(State, active, uint16_t(x), uint16_t(y), colour))
            WritePixel(State, active, uint16_t(x), uint16_t(t), colour);
        }
      },
      [&](int32_t y) {
        for (int32_t x = left; x <= right; ++x) WritePixel(State, active, uint16_t(x), uint16_t(y), fill);
      });
  return true;
}

bool tVID_BIOS_PC::SharedSetActivePage(tCPU_i8086& State, uint8_t Page, int32_t Limit) {
  if (!PageAccepted(Page)) return false;
  const GuestBus g(State);
  const int32_t size = g.Word(bda::kSegment, bda::kPageSize);
  const auto start = static_cast<uint16_t>(Page * size);
  // Limit is the number of bytes the pages may occupy, and the whole page must fit. With 4096-byte
  // pages and a limit of 16384, page 3 starts at 12288 and passes; page 4 starts at 16384 and is
  // refused before any state changes.
  if (start > Limit - size) return false;
  g.SetByte(bda::kSegment, bda::kActivePage, Page);
  g.SetWord(bda::kSegment, bda::kPageStart, start);
  // The start address is a byte offset into video memory, as the adapter reads it.
  WriteCrtc(g, 0x0C, static_cast<uint8_t>(start >> 8));
  WriteCrtc(g, 0x0D, static_cast<uint8_t>(start));
  uint8_t row = 0, column = 0, first = 0, last = 0;
  // Setting the page's remembered position again moves the hardware cursor onto it. The active
  // page cell must already be updated, since SharedSetCursorPos skips the CRTC for any other page.
  return GetCursorPos(State, Page, row, column, first, last) && SetCursorPos(State, Page, row, column);
}

bool tVID_BIOS_PC::SharedSetPalette(tCPU_i8086& State, uint8_t Value) {
  const GuestBus g(State);
  // Only bit 5 changes, taken from bit 0 of Value. The current setting comes from the data area
  // because the port cannot be read back, so both must be written together.
  const auto v = static_cast<uint8_t>((g.Byte(bda::kSegment, bda::kColorSelect) & 0xDF) | (Value & 1) << 5);
  g.Out(kColorSelectPort, v);
  g.SetByte(bda::kSegment, bda::kColorSelect, v);
  return true;
}

bool tVID_BIOS_PC::SharedSetBackground(tCPU_i8086& State, uint8_t Value) {
  const GuestBus g(State);
  // The low five bits are replaced and the palette bit kept: 0x20 with Value 0x11 becomes 0x31.
  const auto v = static_cast<uint8_t>((g.Byte(bda::kSegment, bda::kColorSelect) & 0xE0) | (Value & 0x1F));
  g.Out(kColorSelectPort, v);
  g.SetByte(bda::kSegment, bda::kColorSelect, v);
  return true;
}

// Even lines in the first 8 KB bank, odd lines in the second; the leftmost pixel in the high
// bits. Mode 13h: a byte a pixel, lines of the width, at A000h.
bool tVID_BIOS_PC::LocateCgaPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, PixelPlace& Place) {
  uint8_t mode = 0, rows = 0, columns = 0, active = 0;
  bool graphics = false;
  if (!PageAccepted(Page) || !GetVideoState(State, mode, rows, columns, active, graphics) || !graphics) return false;
  const uint32_t width = columns * 8u, height = rows * 8u;
  const bool byteMode = mode == 0x13 && ServesMode13h();
  // Beyond mode 6 only mode 13h has a layout here, and only on an adapter that serves it; other
  // modes fail, as do coordinates off the screen.
  if (X >= width || Y >= height || (mode > 6 && !byteMode)) return false;
  const GuestBus g(State);
  // The address is built from the displayed page's start; Page is only checked for being
  // acceptable.
  const uint16_t start = g.Word(bda::kSegment, bda::kPageStart);
  if (byteMode) {
    // A whole byte is the pixel, so bit 7 is part of the colour and Flips is false.
    Place = {g.Linear(kGraphicsSegment, start) + Y * width + X, 0, 0xFF, false};
    return true;
  }
  const uint32_t base = g.Linear(kVideoSegment, start);
  const uint32_t bank = (Y & 1) ? 0x2000 : 0;
  if (mode == 6) {
    // Eight pixels a byte: X = 10, Y = 3 is byte 0x2000 + 80 + 1, shift 5, mask 0x20.
    Place = {base + bank + width / 8 * (Y / 2u) + X / 8u, static_cast<uint8_t>(7 - (X & 7)), 0, true};
    Place.Mask = static_cast<uint8_t>(1 << Place.Shift);
  } else {
    // Four pixels a byte: X = 5, Y = 2 at 320 pixels wide is byte 80 + 1, shift 4, mask 0x30.
    Place = {base + bank + width / 4 * (Y / 2u) + X / 4u, static_cast<uint8_t>((3 - (X & 3)) * 2), 0, true};
    Place.Mask = static_cast<uint8_t>(3 << Place.Shift);
  }
  return true;
}

bool tVID_BIOS_PC::SharedWritePixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t Colour,
                                    bool ExclusiveOr) {
  PixelPlace p{};
  if (!LocateCgaPixel(State, Page, X, Y, p)) return false;
  const GuestBus g(State);
  uint8_t b = g.LinearByte(p.Address);
  const auto bits = static_cast<uint8_t>((Colour << p.Shift) & p.Mask);
  // Bit 7 of the colour asks for exclusive-or, where the pixel format allows it. With shift 4 and
  // mask 0x30, colour 0x83 over byte 0x20 gives 0x10: pixel 2 xor 3 is 1, and the neighbouring
  // pixels stay as they were.
  if (ExclusiveOr && p.Flips && (Colour & 0x80))
    b = static_cast<uint8_t>((b & ~p.Mask) | (p.Mask & (b ^ bits)));
  else
    b = static_cast<uint8_t>((b & ~p.Mask) | bits);
  g.SetLinearByte(p.Address, b);
  return true;
}

// The inverse of the write: the same place, masked and shifted down, so Colour holds just the
// pixel's bits. It is left untouched on failure.
bool tVID_BIOS_PC::SharedReadPixel(tCPU_i8086& State, uint8_t Page, uint16_t X, uint16_t Y, uint8_t& Colour) {
  PixelPlace p{};
  if (!LocateCgaPixel(State, Page, X, Y, p)) return false;
  const GuestBus g(State);
  Colour = static_cast<uint8_t>((g.LinearByte(p.Address) & p.Mask) >> p.Shift);
  return true;
}

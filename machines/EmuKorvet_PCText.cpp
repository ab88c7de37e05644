// The PC's active text page as text: the characters of code page 437 in UTF-8.

#include "machines/EmuKorvet_PC.h"

namespace {

// Code page 437: the glyphs of 00h-1Fh, 7Fh and 80h-FFh (00h and FFh shown as blanks).
constexpr const char* kLowGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
constexpr const char* kHighGlyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

void AppendGlyph(std::string& Line, uint8_t C) {
  if (C < 0x20)
    Line += kLowGlyphs[C];
  else if (C == 0x7F)
    Line += "⌂";
  else if (C >= 0x80)
    Line += kHighGlyphs[C - 0x80];
  else
    Line += char(C);
}

}  // namespace

// The page the data area names, read through the guest's memory map as a program would.
std::string tMemory_PCXT::ScreenText() {
  auto cell = [this](uint32_t Offset) { return ReadByte(0x400 + Offset); };
  const uint32_t columns = cell(bda::kColumns) | uint32_t{cell(bda::kColumns + 1)} << 8;
  const uint32_t start = cell(bda::kPageStart) | uint32_t{cell(bda::kPageStart + 1)} << 8;
  std::string text;
  for (uint32_t row = 0; row < tVID_BIOS_PC::kRows; ++row) {
    std::string line;
    for (uint32_t column = 0; column < columns; ++column)
      AppendGlyph(line, ReadByte(tVID_BIOS_PC::kVideoSegment * 16u + ((start + (row * columns + column) * 2) & 0x7FFF)));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// What the Korvet keyboard types, as the ROMs' and the systems' keyboard routines read the key
// matrix: the matrix is laid out in code order, rows 0-3 giving 40h-5Fh and rows 4 and 5
// 30h-3Fh, cell by cell; Shift gives 60h-7Fh on rows 0-3 and 20h-2Bh on the first twelve keys
// of rows 4 and 5 (a blank with Shift and 0, which the space bar types anyway). The last four
// keys of row 5 give , - . / (2Ch-2Fh) without Shift and < = > ? (3Ch-3Fh) with it.

#include "machines/EmuKorvet_Machine.h"

namespace {

std::vector<tCharacterKey> KorvetCharacterKeys() {
  std::vector<tCharacterKey> keys;
  auto add = [&keys](int Code, int Row, int Column, bool Shift) {
    if (Code > 0x20 && Code < 0x7F) keys.push_back({char(Code), {Row, Column}, 0, Shift});
  };
  for (int cell = 0; cell < 32; ++cell) {
    add(0x40 + cell, cell / 8, cell % 8, false);
    add(0x60 + cell, cell / 8, cell % 8, true);
  }
  for (int cell = 0; cell < 16; ++cell) {
    const bool swapped = cell >= 12;
    add(0x30 + cell - (swapped ? 0x10 : 0), 4 + cell / 8, cell % 8, false);
    add(0x20 + cell + (swapped ? 0x10 : 0), 4 + cell / 8, cell % 8, true);
  }
  keys.push_back({' ', {6, 7}, 0, false});
  return keys;
}

}  // namespace

std::span<const tCharacterKey> tMemory_Korvet64Kb::CharacterKeys() const {
  static const std::vector<tCharacterKey> keys = KorvetCharacterKeys();
  return keys;
}

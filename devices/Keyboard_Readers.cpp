// Host-key translation: virtual-key codes onto the Korvet matrix, and the readers through which
// the Korvet, Spectrum, MSX and PC machines see the keyboard.

#include <cstdlib>
#include <iterator>

#include "devices/Keyboard.h"

namespace {

// Ties one host virtual-key code to a Korvet matrix cell. Several codes may share a cell, but a
// code listed twice would keep only its last cell, because the lookup array has one slot per code.
struct VkCell {
  uint8_t VK, Row, Column;
};

// A keypad digit and its navigation key (Num Lock off) share one cell.
constexpr VkCell kVkCells[] = {
    {222, 0, 0}, {65, 0, 1}, {66, 0, 2}, {67, 0, 3}, {68, 0, 4}, {69, 0, 5}, {70, 0, 6}, {71, 0, 7},
    {72, 1, 0}, {73, 1, 1}, {74, 1, 2}, {75, 1, 3}, {76, 1, 4}, {77, 1, 5}, {78, 1, 6}, {79, 1, 7},
    {80, 2, 0}, {81, 2, 1}, {82, 2, 2}, {83, 2, 3}, {84, 2, 4}, {85, 2, 5}, {86, 2, 6}, {87, 2, 7},
    {88, 3, 0}, {89, 3, 1}, {90, 3, 2}, {219, 3, 3}, {220, 3, 4}, {221, 3, 5}, {187, 3, 7},
    {48, 4, 0}, {49, 4, 1}, {50, 4, 2}, {51, 4, 3}, {52, 4, 4}, {53, 4, 5}, {54, 4, 6}, {55, 4, 7},
    {56, 5, 0}, {57, 5, 1}, {186, 5, 2}, {192, 5, 3}, {188, 5, 4}, {189, 5, 5}, {190, 5, 6}, {191, 5, 7},
    {13, 6, 0}, {109, 6, 1}, {106, 6, 3}, {111, 6, 4}, {8, 6, 5}, {9, 6, 6}, {32, 6, 7},
    {160, 7, 0}, {164, 7, 1}, {165, 7, 2}, {27, 7, 3}, {163, 7, 4}, {162, 7, 5}, {20, 7, 6}, {161, 7, 7},
    {45, 8, 0}, {96, 8, 0}, {35, 8, 1}, {97, 8, 1}, {40, 8, 2}, {98, 8, 2}, {34, 8, 3}, {99, 8, 3},
    {37, 8, 4}, {100, 8, 4}, {12, 8, 5}, {101, 8, 5}, {39, 8, 6}, {102, 8, 6}, {36, 8, 7}, {103, 8, 7},
    {38, 9, 0}, {104, 9, 0}, {33, 9, 1}, {105, 9, 1}, {46, 9, 6}, {110, 9, 6},
    {112, 10, 0}, {113, 10, 1}, {114, 10, 2}, {115, 10, 3}, {116, 10, 4},
};
// Pins the table size, so an entry lost or added by accident stops the build; a deliberate change
// has to update this number too.
static_assert(std::size(kVkCells) == 89);

// Cannot collide with a packed cell: the highest cell in the table is row 10, column 4, which
// packs to 84.
constexpr uint8_t kNoCell = 0xFF;

struct CellTable {
  uint8_t Packed[256];  // row * 8 + column, or kNoCell
};

// Turns the list into an array indexed by key code, so a lookup is a single read. Code 13 at row
// 6, column 0 is stored as 6 * 8 + 0 = 48; the packing relies on columns staying within 0 to 7.
constexpr CellTable MakeCellTable() {
  CellTable t{};
  // The fill must come before the entries: a zero left in a slot would read as row 0, column 0,
  // which is a real key.
  for (uint8_t& p : t.Packed) p = kNoCell;
  for (const VkCell& e : kVkCells) t.Packed[e.VK] = static_cast<uint8_t>(e.Row * 8 + e.Column);
  return t;
}

constexpr CellTable kCellTable = MakeCellTable();

// ---- Spectrum ----

struct HalfRowKey {
  // Bit is the bit of the port's byte that the key pulls low; Row and Column are its cell in the
  // Korvet matrix.
  uint8_t Bit, Row, Column;
};

struct HalfRow {
  uint16_t Port;
  HalfRowKey Keys[6];
  // Bounds the reading of Keys. In a row with five keys the sixth entry is all zeros, which would
  // otherwise count as bit 0 driven by cell 0, 0.
  int KeyCount;
};

// The right Shift is the Spectrum's caps shift and the left Shift its symbol shift; Backspace
// is caps shift + 0, as the Spectrum spells DELETE.
constexpr HalfRow kSpectrumRows[] = {
    {0xFEFE, {{0, 7, 7}, {0, 6, 5}, {1, 3, 2}, {2, 3, 0}, {3, 0, 3}, {4, 2, 6}}, 6},
    {0xFDFE, {{0, 0, 1}, {1, 2, 3}, {2, 0, 4}, {3, 0, 6}, {4, 0, 7}}, 5},
    {0xFBFE, {{0, 2, 1}, {1, 2, 7}, {2, 0, 5}, {3, 2, 2}, {4, 2, 4}}, 5},
    {0xF7FE, {{0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 4}, {4, 4, 5}}, 5},
    {0xEFFE, {{0, 4, 0}, {0, 6, 5}, {1, 5, 1}, {2, 5, 0}, {3, 4, 7}, {4, 4, 6}}, 6},
    {0xDFFE, {{0, 2, 0}, {1, 1, 7}, {2, 1, 1}, {3, 2, 5}, {4, 3, 1}}, 5},
    {0xBFFE, {{0, 6, 0}, {1, 1, 4}, {2, 1, 3}, {3, 1, 2}, {4, 1, 0}}, 5},
    {0x7FFE, {{0, 6, 7}, {1, 7, 0}, {2, 1, 5}, {3, 1, 6}, {4, 0, 2}}, 5},
};

// ---- PC ----

struct PcWord {
  uint8_t VK;
  uint16_t Word;
  uint16_t NumLockWord = 0;  // 0: Num Lock changes nothing
};

// BIOS key words (scan code << 8 | character). Two VKs share a word where the keypad key and
// its grey twin are one PC key.
constexpr PcWord kPlainWords[] = {
    {8, 0x0E08}, {9, 0x0F09}, {13, 0x1C0D}, {19, 0x5400}, {20, 0x3A00}, {27, 0x011B}, {32, 0x3920},
    {33, 0x4900, 0x4939}, {105, 0x4900, 0x4939}, {34, 0x5100, 0x5133}, {99, 0x5100, 0x5133},
    {35, 0x4F00, 0x4F31}, {97, 0x4F00, 0x4F31}, {36, 0x4700, 0x4737}, {103, 0x4700, 0x4737},
    {37, 0x4B00, 0x4B34}, {100, 0x4B00, 0x4B34}, {38, 0x4800, 0x4838}, {104, 0x4800, 0x4838},
    {39, 0x4D00, 0x4D36}, {102, 0x4D00, 0x4D36}, {40, 0x5000, 0x5032}, {98, 0x5000, 0x5032},
    {42, 0x372A}, {45, 0x5200, 0x5230}, {96, 0x5200, 0x5230}, {46, 0x5300, 0x532E}, {110, 0x5300, 0x532E},
    {48, 0x0B30}, {49, 0x0231}, {50, 0x0332}, {51, 0x0433}, {52, 0x0534}, {53, 0x0635},
    {54, 0x0736}, {55, 0x0837}, {56, 0x0938}, {57, 0x0A39}, {65, 0x1E61}, {66, 0x3062},
    {67, 0x2E63}, {68, 0x2064}, {69, 0x1265}, {70, 0x2166}, {71, 0x2267}, {72, 0x2368},
    {73, 0x1769}, {74, 0x246A}, {75, 0x256B}, {76, 0x266C}, {77, 0x326D}, {78, 0x316E},
    {79, 0x186F}, {80, 0x1970}, {81, 0x1071}, {82, 0x1372}, {83, 0x1F73}, {84, 0x1474},
    {85, 0x1675}, {86, 0x2F76}, {87, 0x1177}, {88, 0x2D78}, {89, 0x1579}, {90, 0x2C7A},
    {101, 0x4C00, 0x4C35}, {106, 0x372A}, {107, 0x4E2B}, {109, 0x4A2D}, {111, 0x352F},
    {112, 0x3B00}, {113, 0x3C00}, {114, 0x3D00}, {115, 0x3E00}, {116, 0x3F00}, {117, 0x4000},
    {118, 0x4100}, {119, 0x4200}, {120, 0x4300}, {121, 0x4400}, {144, 0x4500}, {145, 0x4600},
    {160, 0x2A00}, {161, 0x3600}, {162, 0x1D00}, {163, 0x1DE0}, {164, 0x3800}, {165, 0x38E0},
    {186, 0x273B}, {187, 0x0D3D}, {188, 0x332C}, {189, 0x0C2D}, {190, 0x342E}, {191, 0x352F},
    {192, 0x2960}, {219, 0x1A5B}, {220, 0x2B5C}, {221, 0x1B5D}, {222, 0x2827},
};

// With Shift the keypad gives its digits whatever Num Lock says.
constexpr PcWord kShiftWords[] = {
    {8, 0x0E08}, {9, 0x0F00}, {13, 0x1C0D}, {27, 0x011B}, {32, 0x3920}, {33, 0x4939}, {105, 0x4939},
    {34, 0x5133}, {99, 0x5133}, {35, 0x4F31}, {97, 0x4F31}, {36, 0x4737}, {103, 0x4737},
    {37, 0x4B34}, {100, 0x4B34}, {38, 0x4838}, {104, 0x4838}, {39, 0x4D36}, {102, 0x4D36},
    {40, 0x5032}, {98, 0x5032}, {45, 0x5230}, {96, 0x5230}, {46, 0x532E}, {110, 0x532E},
    {48, 0x0B29}, {49, 0x0221}, {50, 0x0340}, {51, 0x0423}, {52, 0x0524}, {53, 0x0625},
    {54, 0x075E}, {55, 0x0826}, {56, 0x092A}, {57, 0x0A28}, {65, 0x1E41}, {66, 0x3042},
    {67, 0x2E43}, {68, 0x2044}, {69, 0x1245}, {70, 0x2146}, {71, 0x2247}, {72, 0x2348},
    {73, 0x1749}, {74, 0x244A}, {75, 0x254B}, {76, 0x264C}, {77, 0x324D}, {78, 0x314E},
    {79, 0x184F}, {80, 0x1950}, {81, 0x1051}, {82, 0x1352}, {83, 0x1F53}, {84, 0x1454},
    {85, 0x1655}, {86, 0x2F56}, {87, 0x1157}, {88, 0x2D58}, {89, 0x1559}, {90, 0x2C5A},
    {101, 0x4C35}, {107, 0x4E2B}, {109, 0x4A2D}, {112, 0x5400}, {113, 0x5500}, {114, 0x5600},
    {115, 0x5700}, {116, 0x5800}, {117, 0x5900}, {118, 0x5A00}, {119, 0x5B00}, {120, 0x5C00},
    {121, 0x5D00}, {186, 0x273A}, {187, 0x0D2B}, {188, 0x333C}, {189, 0x0C5F}, {190, 0x343E},
    {191, 0x353F}, {192, 0x297E}, {219, 0x1A7B}, {220, 0x2B7C}, {221, 0x1B7D}, {222, 0x2822},
};

// The grey navigation keys give the same Ctrl words as their keypad twins (Ctrl+Left is word
// left in every editor).
constexpr PcWord kCtrlWords[] = {
    {8, 0x0E7F}, {13, 0x1C0A}, {27, 0x011B}, {32, 0x3920}, {50, 0x0300}, {54, 0x071E}, {65, 0x1E01},
    {66, 0x3002}, {67, 0x2E03}, {68, 0x2004}, {69, 0x1205}, {70, 0x2106}, {71, 0x2207},
    {72, 0x2308}, {73, 0x1709}, {74, 0x240A}, {75, 0x250B}, {76, 0x260C}, {77, 0x320D},
    {78, 0x310E}, {79, 0x180F}, {80, 0x1910}, {81, 0x1011}, {82, 0x1312}, {83, 0x1F13},
    {84, 0x1414}, {85, 0x1615}, {86, 0x2F16}, {87, 0x1117}, {88, 0x2D18}, {89, 0x1519},
    {90, 0x2C1A}, {35, 0x7500, 0x7531}, {97, 0x7500, 0x7531}, {34, 0x7600, 0x7633},
    {99, 0x7600, 0x7633}, {37, 0x7300, 0x7334}, {100, 0x7300, 0x7334}, {39, 0x7400, 0x7436},
    {102, 0x7400, 0x7436}, {36, 0x7700, 0x7737}, {103, 0x7700, 0x7737}, {33, 0x8400, 0x8439},
    {105, 0x8400, 0x8439}, {112, 0x5E00},
    {113, 0x5F00}, {114, 0x6000}, {115, 0x6100}, {116, 0x6200}, {117, 0x6300}, {118, 0x6400},
    {119, 0x6500}, {120, 0x6600}, {121, 0x6700}, {189, 0x0C1F}, {219, 0x1A1B}, {220, 0x2B1C},
    {221, 0x1B1D},
};

// Apart from the space bar, the words here have a zero character byte, so a program tells these
// keys by the scan code in the high byte.
constexpr PcWord kAltWords[] = {
    {32, 0x3920}, {48, 0x8100}, {49, 0x7800}, {50, 0x7900}, {51, 0x7A00}, {52, 0x7B00},
    {53, 0x7C00}, {54, 0x7D00}, {55, 0x7E00}, {56, 0x7F00}, {57, 0x8000}, {65, 0x1E00},
    {66, 0x3000}, {67, 0x2E00}, {68, 0x2000}, {69, 0x1200}, {70, 0x2100}, {71, 0x2200},
    {72, 0x2300}, {73, 0x1700}, {74, 0x2400}, {75, 0x2500}, {76, 0x2600}, {77, 0x3200},
    {78, 0x3100}, {79, 0x1800}, {80, 0x1900}, {81, 0x1000}, {82, 0x1300}, {83, 0x1F00},
    {84, 0x1400}, {85, 0x1600}, {86, 0x2F00}, {87, 0x1100}, {88, 0x2D00}, {89, 0x1500},
    {90, 0x2C00}, {112, 0x6800}, {113, 0x6900}, {114, 0x6A00}, {115, 0x6B00}, {116, 0x6C00},
    {117, 0x6D00}, {118, 0x6E00}, {119, 0x6F00}, {120, 0x7000}, {121, 0x7100}, {187, 0x8300},
    {189, 0x8200},
};

// One table indexed by VK; a word of 0 means "not in that table".
struct PcWordTable {
  uint16_t Word[256];
  // Filled for each key of the list, even where Num Lock changes nothing, so a reader can pick
  // either array without a further test.
  uint16_t NumLockWord[256];
};

// Spreads a word list over arrays indexed by key code. It runs at compile time for the four tables
// below, and a code listed twice would keep its last entry.
template <size_t N>
constexpr PcWordTable MakePcTable(const PcWord (&Words)[N]) {
  // The zeroing matters: ReadPCKey takes a zero word as the sign to fall back to the plain table.
  PcWordTable t{};
  for (const PcWord& w : Words) {
    t.Word[w.VK] = w.Word;
    // Key 36 in the plain list gets 0x4700 and 0x4737, while key 65 has no Num Lock word and gets
    // 0x1E61 in both arrays.
    t.NumLockWord[w.VK] = w.NumLockWord ? w.NumLockWord : w.Word;
  }
  return t;
}

constexpr PcWordTable kPlain = MakePcTable(kPlainWords);
constexpr PcWordTable kShift = MakePcTable(kShiftWords);
constexpr PcWordTable kCtrl = MakePcTable(kCtrlWords);
constexpr PcWordTable kAlt = MakePcTable(kAltWords);

// Virtual-key codes of letters equal their upper-case ASCII codes, so a character range is enough.
bool IsLetter(int VK) { return VK >= 'A' && VK <= 'Z'; }

// The table a key is read through, as the PC BIOS chooses it: Shift first, then Ctrl, then Alt.
// Caps Lock only flips the case of letters, so Shift with Caps Lock gives lower case.
const PcWordTable& ChooseTable(int VK, uint8_t ShiftState) {
  // Stays false for digits and punctuation, so Caps Lock with Shift and key 49 still gives the
  // shifted word 0x0221.
  const bool caps = (ShiftState & tKorvetKeyboard::kPCCapsLock) && IsLetter(VK);
  // With Shift and Caps Lock together, key 65 is read from the plain table and gives 0x1E61, a
  // lower-case a.
  if (ShiftState & tKorvetKeyboard::kPCShift) return caps ? kPlain : kShift;
  if (ShiftState & tKorvetKeyboard::kPCCtrl) return kCtrl;
  if (ShiftState & tKorvetKeyboard::kPCAlt) return kAlt;
  // Caps Lock alone sends a letter to the shift table: key 65 gives 0x1E41, an upper-case A.
  return caps ? kShift : kPlain;
}

}  // namespace

// Looks a host key up in the packed table; a code without a cell gives a default-constructed
// tKeyPosition.
tKeyPosition tKorvetKeyboard::MapHostKey(uint16_t VK) {
  // The range test has to come first, since VK is 16 bits wide and the table ends at 255.
  if (VK > 255 || kCellTable.Packed[VK] == kNoCell) return {};
  // Undoes the packing: 84 gives row 84 >> 3 = 10 and column 84 & 7 = 4.
  return {kCellTable.Packed[VK] >> 3, kCellTable.Packed[VK] & 7};
}

// The address lines act as row selects: the rows whose bits are set are merged with OR, and a set
// bit in the result means a pressed key.
uint8_t tKorvetKeyboard::ReadKorvetMatrix(uint16_t Address) const {
  uint8_t result = 0;
  // Address 0x05 selects rows 0 and 2 and returns both in one byte; address 0 selects none and
  // returns 0.
  if (Address < 256) {
    for (int r = 0; r < 8; ++r)
      if (Address & (1u << r)) result |= RowPressed[r];
  } else if (Address < 512) {
    // Second page: bits 4-7 read rows 0-3 without their column 0, bits 0-2 rows 8-10.
    for (int r = 0; r < 4; ++r)
      if (Address & (0x10u << r)) result |= RowPressed[r] >> 1;
    // Address 0x102 returns row 9 unshifted, whereas 0x110 returns row 0 moved down one bit, so
    // its column 1 appears in bit 0.
    for (int r = 0; r < 3; ++r)
      if (Address & (1u << r)) result |= RowPressed[8 + r];
  }
  // Addresses from 512 up match neither page and read as no key pressed.
  return result;
}

// Works with inverted bits, unlike the Korvet reader: a pressed key clears its bit. The port is
// compared as a whole 16-bit value, and the keys come from RowHostPressed, not RowPressed.
uint8_t tKorvetKeyboard::ReadSpectrumPort(uint16_t Port) const {
  for (const HalfRow& row : kSpectrumRows) {
    if (row.Port != Port) continue;
    uint8_t result = 0xFF;
    for (int i = 0; i < row.KeyCount; ++i) {
      const HalfRowKey& k = row.Keys[i];
      // Bits are only ever cleared, so two cells may share one. Backspace, cell 6, 5, clears bit 0
      // in both 0xFEFE and 0xEFFE, which makes the caps shift + 0 pair from one key.
      if (RowHostPressed[k.Row] & (1u << k.Column)) result &= static_cast<uint8_t>(~(1u << k.Bit));
    }
    return result;
  }
  return 0xFF;
}

uint8_t tKorvetKeyboard::ReadMSXRow(uint16_t Row) const {
  return Row == 0 && (RowHostPressed[4] & 1) ? 1 : 0;
}

// Translates the oldest queued event, a key code that is negative for a release, into a BIOS key
// word. KeyWord is written only when the result is true, and Peek leaves the queue as it is.
bool tKorvetKeyboard::ReadPCKey(uint8_t ShiftState, uint16_t& KeyWord, bool Peek) {
  if (Count == 0) return false;
  const int32_t event = Queue[0];
  if (!Peek) {
    // Moves the remaining events down one place, so the oldest is again at index 0.
    for (int i = 1; i < Count; ++i) Queue[i - 1] = Queue[i];
    --Count;
  }
  const int vk = std::abs(event);
  // Without Peek the event has already left the queue here, so a key that has no plain word is
  // consumed and reported as false. The test also guarantees that the fallback below finds a word.
  if (vk > 255 || kPlain.Word[vk] == 0) return false;
  const bool numLock = ShiftState & kPCNumLock;
  const PcWordTable& table = ChooseTable(vk, ShiftState);
  // Shift with key 106 has no entry in the shift table and so gives the plain word 0x372A.
  const PcWordTable& chosen = table.Word[vk] ? table : kPlain;
  // Num Lock is applied after the table is chosen: Ctrl with key 36 gives 0x7700, or 0x7737 when
  // Num Lock is on.
  uint16_t word = numLock ? chosen.NumLockWord[vk] : chosen.Word[vk];
  // Releasing key 65 turns 0x1E61 into 0x9E61.
  if (event < 0) word |= 0x8000;
  KeyWord = word;
  return true;
}

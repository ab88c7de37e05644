// Host key positions against the X keyboard database's own list of key positions.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/KeyCodes.h"

namespace {

namespace vk = platform::vk;

const std::filesystem::path kXkbKeycodes = "/usr/share/X11/xkb/keycodes/evdev";

// "<NAME> = keycode;" lines of the xkb evdev keycode file (package xkb-data).
std::map<std::string, uint32_t> ReadXkbKeycodes() {
  // Stays empty when the file cannot be opened.
  std::map<std::string, uint32_t> names;
  std::ifstream in(kXkbKeycodes);
  for (std::string s; std::getline(in, s);) {
    char name[16];
    unsigned code = 0;
    // Both the name and the number must match, so comments, aliases and the minimum and maximum
    // lines are passed over. The width of 15 leaves room for the terminating zero in name. emplace
    // keeps the first code if a name occurs twice.
    if (std::sscanf(s.c_str(), " <%15[A-Z0-9]> = %u ;", name, &code) == 2) names.emplace(name, code);
  }
  return names;
}

// Two expected codes per position, because the keypad digits and the decimal key change with Num
// Lock; for the other keys both are the same.
struct PositionCase {
  const char* Name;  // xkb position name
  uint16_t VK;       // Num Lock off
  uint16_t NumLockVK;
};

// KP7, for instance, is Home with Num Lock off and numpad 7 with it on. KPEN gives the same code
// as the main Return key in both states, so the two cannot be told apart by virtual key.
const PositionCase kPositions[] = {
    {"ESC", vk::kEscape, vk::kEscape}, {"TLDE", vk::kOem3, vk::kOem3}, {"AE01", '1', '1'},
    {"AE09", '9', '9'}, {"AE10", '0', '0'}, {"AE11", vk::kOemMinus, vk::kOemMinus},
    {"AE12", vk::kOemPlus, vk::kOemPlus}, {"BKSP", vk::kBackspace, vk::kBackspace},
    {"TAB", vk::kTab, vk::kTab}, {"AD01", 'Q', 'Q'}, {"AD10", 'P', 'P'}, {"AD11", vk::kOem4, vk::kOem4},
    {"AD12", vk::kOem6, vk::kOem6}, {"BKSL", vk::kOem5, vk::kOem5}, {"RTRN", vk::kReturn, vk::kReturn},
    {"CAPS", vk::kCapital, vk::kCapital}, {"AC01", 'A', 'A'}, {"AC09", 'L', 'L'},
    {"AC10", vk::kOem1, vk::kOem1}, {"AC11", vk::kOem7, vk::kOem7}, {"LFSH", vk::kLeftShift, vk::kLeftShift},
    {"LSGT", vk::kOem102, vk::kOem102}, {"AB01", 'Z', 'Z'}, {"AB07", 'M', 'M'},
    {"AB08", vk::kOemComma, vk::kOemComma}, {"AB09", vk::kOemPeriod, vk::kOemPeriod},
    {"AB10", vk::kOem2, vk::kOem2}, {"RTSH", vk::kRightShift, vk::kRightShift},
    {"LCTL", vk::kLeftControl, vk::kLeftControl}, {"RCTL", vk::kRightControl, vk::kRightControl},
    {"LALT", vk::kLeftMenu, vk::kLeftMenu}, {"RALT", vk::kRightMenu, vk::kRightMenu},
    {"LWIN", vk::kLeftWin, vk::kLeftWin}, {"COMP", vk::kApps, vk::kApps}, {"SPCE", vk::kSpace, vk::kSpace},
    {"FK01", vk::kF1, vk::kF1}, {"FK10", vk::kF1 + 9, vk::kF1 + 9}, {"FK12", vk::kF1 + 11, vk::kF1 + 11},
    {"PRSC", vk::kSnapshot, vk::kSnapshot}, {"SCLK", vk::kScroll, vk::kScroll},
    {"PAUS", vk::kPause, vk::kPause}, {"INS", vk::kInsert, vk::kInsert}, {"HOME", vk::kHome, vk::kHome},
    {"PGUP", vk::kPrior, vk::kPrior}, {"DELE", vk::kDelete, vk::kDelete}, {"END", vk::kEnd, vk::kEnd},
    {"PGDN", vk::kNext, vk::kNext}, {"UP", vk::kUp, vk::kUp}, {"LEFT", vk::kLeft, vk::kLeft},
    {"DOWN", vk::kDown, vk::kDown}, {"RGHT", vk::kRight, vk::kRight}, {"NMLK", vk::kNumLock, vk::kNumLock},
    {"KPDV", vk::kDivide, vk::kDivide}, {"KPMU", vk::kMultiply, vk::kMultiply},
    {"KPSU", vk::kSubtract, vk::kSubtract}, {"KPAD", vk::kAdd, vk::kAdd},
    {"KPEN", vk::kReturn, vk::kReturn}, {"KP7", vk::kHome, vk::kNumpad0 + 7},
    {"KP8", vk::kUp, vk::kNumpad0 + 8}, {"KP9", vk::kPrior, vk::kNumpad0 + 9},
    {"KP4", vk::kLeft, vk::kNumpad0 + 4}, {"KP5", vk::kClear, vk::kNumpad0 + 5},
    {"KP6", vk::kRight, vk::kNumpad0 + 6}, {"KP1", vk::kEnd, vk::kNumpad0 + 1},
    {"KP2", vk::kDown, vk::kNumpad0 + 2}, {"KP3", vk::kNext, vk::kNumpad0 + 3},
    {"KP0", vk::kInsert, vk::kNumpad0}, {"KPDL", vk::kDelete, vk::kDecimal},
};

TEST(KeyCodes, PositionsOfTheXkbKeycodeList) {
  if (!std::filesystem::exists(kXkbKeycodes)) GTEST_SKIP() << "xkb-data absent: " << kXkbKeycodes;
  const auto keycodes = ReadXkbKeycodes();
  for (const PositionCase& c : kPositions) {
    SCOPED_TRACE(c.Name);
    const auto it = keycodes.find(c.Name);
    // Ends the test at a name the list does not have, since the iterator is dereferenced next.
    ASSERT_NE(it, keycodes.end());
    // The codes go in just as the list has them, so the function takes X keycodes, which are 8
    // higher than the kernel's evdev codes: Escape is 9 here and 1 there.
    EXPECT_EQ(platform::VirtualKeyFromScanCode(it->second, false), c.VK);
    EXPECT_EQ(platform::VirtualKeyFromScanCode(it->second, true), c.NumLockVK);
  }
}

TEST(KeyCodes, LettersAndDigitsByRow) {
  if (!std::filesystem::exists(kXkbKeycodes)) GTEST_SKIP() << "xkb-data absent: " << kXkbKeycodes;
  const auto keycodes = ReadXkbKeycodes();
  // QWERTY rows; a Cyrillic layout prints other letters on the same keys.
  const struct {
    // Position names are the row followed by a two-digit column counted from 1: the third letter
    // of the AD row is E, at AD03. In the digit row 0 comes last, at AE10.
    const char* Row;
    const char* Keys;
  } kRows[] = {{"AE", "1234567890"}, {"AD", "QWERTYUIOP"}, {"AC", "ASDFGHJKL"}, {"AB", "ZXCVBNM"}};
  for (const auto& row : kRows)
    for (int i = 0; row.Keys[i]; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%02d", row.Row, i + 1);
      ASSERT_TRUE(keycodes.count(name)) << name;
      // Virtual-key codes of letters and digits equal their ASCII codes in upper case, so the
      // character itself is the expected value.
      EXPECT_EQ(platform::VirtualKeyFromScanCode(keycodes.at(name), false), row.Keys[i]) << name;
    }
}

TEST(KeyCodes, UnknownCodesGiveZero) {
  // Zero stands for no key. The list includes values below 8, the lowest X keycode, gaps inside
  // the range, and one beyond 16 bits, which must not run past a lookup table.
  for (uint32_t code : {0u, 7u, 8u, 92u, 136u, 255u, 0x10000u})
    EXPECT_EQ(platform::VirtualKeyFromScanCode(code, false), 0) << code;
}

TEST(KeyStateTable, HeldKeysAndTheGenericModifiers) {
  platform::KeyStateTable keys;
  EXPECT_FALSE(keys.IsHeld(vk::kShift));
  // Only the sided codes are pressed in this test; the generic shift, control and menu codes have
  // to follow from either side being down.
  keys.Press(vk::kRightShift);
  keys.Press('A');
  keys.Press('A');  // auto-repeat
  EXPECT_TRUE(keys.IsHeld(vk::kShift));
  EXPECT_TRUE(keys.IsHeld(vk::kRightShift));
  EXPECT_FALSE(keys.IsHeld(vk::kLeftShift));
  EXPECT_TRUE(keys.IsHeld('A'));
  // One release is enough after two presses: the table keeps a held state, not a count, or
  // auto-repeat would leave keys stuck.
  keys.Release('A');
  EXPECT_FALSE(keys.IsHeld('A'));
  keys.Press(vk::kLeftControl);
  keys.Press(vk::kRightMenu);
  EXPECT_TRUE(keys.IsHeld(vk::kControl));
  EXPECT_TRUE(keys.IsHeld(vk::kMenu));
  keys.Release(vk::kRightShift);
  // The generic code drops as soon as neither side is held.
  EXPECT_FALSE(keys.IsHeld(vk::kShift));
  keys.Press(0x1234);  // not a virtual-key code: ignored
  EXPECT_FALSE(keys.IsHeld(0x1234));
  // Left control and right menu are still down at this point. Their releases may never arrive once
  // the window has lost focus, so all keys are cleared together.
  keys.ReleaseAll();  // focus lost
  EXPECT_FALSE(keys.IsHeld(vk::kControl));
  EXPECT_FALSE(keys.IsHeld(vk::kMenu));
}

}  // namespace

/*
 * Translates hardware key positions into Windows virtual-key codes and keeps track of which codes
 * are held. A list of positions is expanded at compile time into two arrays indexed by evdev code,
 * one for Num Lock off and one for on, so a lookup is a range check and an array read.
 * KeyStateTable works on virtual-key codes and does not itself call the lookup.
 */
#include "platform/KeyCodes.h"

#include <linux/input-event-codes.h>

namespace platform {
namespace {

// X11 keycodes are the kernel's evdev codes plus 8, so Escape, evdev 1, arrives as 9.
constexpr uint32_t kEvdevToX11 = 8;

struct PositionKey {
  uint16_t Evdev;
  uint16_t VK;
  uint16_t NumLockVK = 0;  // keypad keys: the code with Num Lock on
};

// US positions name the punctuation keys, as the VK_OEM codes do.
constexpr PositionKey kPositions[] = {
    {KEY_ESC, vk::kEscape}, {KEY_1, '1'}, {KEY_2, '2'}, {KEY_3, '3'}, {KEY_4, '4'}, {KEY_5, '5'},
    {KEY_6, '6'}, {KEY_7, '7'}, {KEY_8, '8'}, {KEY_9, '9'}, {KEY_0, '0'},
    {KEY_MINUS, vk::kOemMinus}, {KEY_EQUAL, vk::kOemPlus}, {KEY_BACKSPACE, vk::kBackspace},
    {KEY_TAB, vk::kTab}, {KEY_Q, 'Q'}, {KEY_W, 'W'}, {KEY_E, 'E'}, {KEY_R, 'R'}, {KEY_T, 'T'},
    {KEY_Y, 'Y'}, {KEY_U, 'U'}, {KEY_I, 'I'}, {KEY_O, 'O'}, {KEY_P, 'P'},
    {KEY_LEFTBRACE, vk::kOem4}, {KEY_RIGHTBRACE, vk::kOem6}, {KEY_ENTER, vk::kReturn},
    {KEY_LEFTCTRL, vk::kLeftControl}, {KEY_A, 'A'}, {KEY_S, 'S'}, {KEY_D, 'D'}, {KEY_F, 'F'},
    {KEY_G, 'G'}, {KEY_H, 'H'}, {KEY_J, 'J'}, {KEY_K, 'K'}, {KEY_L, 'L'},
    {KEY_SEMICOLON, vk::kOem1}, {KEY_APOSTROPHE, vk::kOem7}, {KEY_GRAVE, vk::kOem3},
    {KEY_LEFTSHIFT, vk::kLeftShift}, {KEY_BACKSLASH, vk::kOem5}, {KEY_Z, 'Z'}, {KEY_X, 'X'},
    {KEY_C, 'C'}, {KEY_V, 'V'}, {KEY_B, 'B'}, {KEY_N, 'N'}, {KEY_M, 'M'},
    {KEY_COMMA, vk::kOemComma}, {KEY_DOT, vk::kOemPeriod}, {KEY_SLASH, vk::kOem2},
    {KEY_RIGHTSHIFT, vk::kRightShift}, {KEY_KPASTERISK, vk::kMultiply}, {KEY_LEFTALT, vk::kLeftMenu},
    {KEY_SPACE, vk::kSpace}, {KEY_CAPSLOCK, vk::kCapital}, {KEY_F1, vk::kF1},
    {KEY_F2, vk::kF1 + 1}, {KEY_F3, vk::kF1 + 2}, {KEY_F4, vk::kF1 + 3}, {KEY_F5, vk::kF1 + 4},
    {KEY_F6, vk::kF1 + 5}, {KEY_F7, vk::kF1 + 6}, {KEY_F8, vk::kF1 + 7}, {KEY_F9, vk::kF1 + 8},
    {KEY_F10, vk::kF1 + 9}, {KEY_NUMLOCK, vk::kNumLock}, {KEY_SCROLLLOCK, vk::kScroll},
    {KEY_KP7, vk::kHome, vk::kNumpad0 + 7}, {KEY_KP8, vk::kUp, vk::kNumpad0 + 8},
    {KEY_KP9, vk::kPrior, vk::kNumpad0 + 9}, {KEY_KPMINUS, vk::kSubtract},
    {KEY_KP4, vk::kLeft, vk::kNumpad0 + 4}, {KEY_KP5, vk::kClear, vk::kNumpad0 + 5},
    {KEY_KP6, vk::kRight, vk::kNumpad0 + 6}, {KEY_KPPLUS, vk::kAdd},
    {KEY_KP1, vk::kEnd, vk::kNumpad0 + 1}, {KEY_KP2, vk::kDown, vk::kNumpad0 + 2},
    {KEY_KP3, vk::kNext, vk::kNumpad0 + 3}, {KEY_KP0, vk::kInsert, vk::kNumpad0},
    {KEY_KPDOT, vk::kDelete, vk::kDecimal}, {KEY_102ND, vk::kOem102}, {KEY_F11, vk::kF1 + 10},
    {KEY_F12, vk::kF1 + 11}, {KEY_KPENTER, vk::kReturn}, {KEY_RIGHTCTRL, vk::kRightControl},
    {KEY_KPSLASH, vk::kDivide}, {KEY_SYSRQ, vk::kSnapshot}, {KEY_RIGHTALT, vk::kRightMenu},
    {KEY_HOME, vk::kHome}, {KEY_UP, vk::kUp}, {KEY_PAGEUP, vk::kPrior}, {KEY_LEFT, vk::kLeft},
    {KEY_RIGHT, vk::kRight}, {KEY_END, vk::kEnd}, {KEY_DOWN, vk::kDown}, {KEY_PAGEDOWN, vk::kNext},
    {KEY_INSERT, vk::kInsert}, {KEY_DELETE, vk::kDelete}, {KEY_PAUSE, vk::kPause},
    {KEY_LEFTMETA, vk::kLeftWin}, {KEY_RIGHTMETA, vk::kRightWin}, {KEY_COMPOSE, vk::kApps},
};

// One more than the highest position listed, KEY_COMPOSE at 127; listing a larger one needs this
// raised.
constexpr uint16_t kEvdevLimit = 128;

struct PositionTable {
  uint16_t VK[kEvdevLimit];
  uint16_t NumLockVK[kEvdevLimit];
};

// Positions not listed stay 0, the value that means no key. Because the table is built in a
// constant expression, a position at or past kEvdevLimit stops the compilation.
constexpr PositionTable MakePositionTable() {
  PositionTable t{};
  for (const PositionKey& k : kPositions) {
    t.VK[k.Evdev] = k.VK;
    // Keys without a Num Lock code use the same one in both states: KEY_HOME gives kHome either
    // way, KEY_KP7 gives kHome or kNumpad0 + 7.
    t.NumLockVK[k.Evdev] = k.NumLockVK ? k.NumLockVK : k.VK;
  }
  return t;
}

constexpr PositionTable kTable = MakePositionTable();

}  // namespace

uint16_t VirtualKeyFromScanCode(uint32_t NativeScanCode, bool NumLock) {
  // Codes 8 to 135 pass: 135 becomes evdev 127, kApps, while 136 becomes 128 and returns 0.
  if (NativeScanCode < kEvdevToX11 || NativeScanCode - kEvdevToX11 >= kEvdevLimit) return 0;
  const uint32_t evdev = NativeScanCode - kEvdevToX11;
  return NumLock ? kTable.NumLockVK[evdev] : kTable.VK[evdev];
}

// One flag per code, not a count: repeated presses of a code need a single release. Codes beyond
// held_ are ignored.
void KeyStateTable::Press(uint16_t VK) {
  if (VK < held_.size()) held_.set(VK);
}

void KeyStateTable::Release(uint16_t VK) {
  if (VK < held_.size()) held_.reset(VK);
}

// The side-neutral codes are held when either side or the neutral code itself is; a question about
// one side, such as kLeftShift, looks at that flag alone.
bool KeyStateTable::IsHeld(uint16_t VK) const {
  switch (VK) {
    case vk::kShift: return held_[vk::kLeftShift] || held_[vk::kRightShift] || held_[vk::kShift];
    case vk::kControl: return held_[vk::kLeftControl] || held_[vk::kRightControl] || held_[vk::kControl];
    case vk::kMenu: return held_[vk::kLeftMenu] || held_[vk::kRightMenu] || held_[vk::kMenu];
    default: return VK < held_.size() && held_[VK];
  }
}

}  // namespace platform

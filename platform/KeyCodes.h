#pragma once
// Host keys by physical position. Key events on Linux carry the native scan code of the key
// (X11/xcb keycode = evdev code + 8), which names the key's place on the keyboard whatever the
// layout: a Russian layout keeps the positions, and left and right Shift, Ctrl and Alt differ.
// Inside the emulator keys travel as Windows virtual-key codes, so this table turns the one into
// the other.

#include <bitset>
#include <cstdint>

namespace platform {

// The virtual-key codes the emulator's keyboard handling names.
namespace vk {
constexpr uint16_t kBackspace = 8, kTab = 9, kClear = 12, kReturn = 13, kShift = 16, kControl = 17,
                   kMenu = 18, kPause = 19, kCapital = 20, kEscape = 27, kSpace = 32, kPrior = 33,
                   kNext = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40,
                   kSnapshot = 44, kInsert = 45, kDelete = 46, kLeftWin = 91, kRightWin = 92, kApps = 93,
                   kNumpad0 = 96, kMultiply = 106, kAdd = 107, kSubtract = 109, kDecimal = 110,
                   kDivide = 111, kF1 = 112, kNumLock = 144, kScroll = 145, kLeftShift = 160,
                   kRightShift = 161, kLeftControl = 162, kRightControl = 163, kLeftMenu = 164,
                   kRightMenu = 165, kOem1 = 186, kOemPlus = 187, kOemComma = 188, kOemMinus = 189,
                   kOemPeriod = 190, kOem2 = 191, kOem3 = 192, kOem4 = 219, kOem5 = 220, kOem6 = 221,
                   kOem7 = 222, kOem102 = 226;
}  // namespace vk

// The virtual-key code of the key at an X11 keycode, 0 for a key the emulator does not know.
// The keypad gives its digit codes with Num Lock on and its navigation codes with it off, as
// Windows reports them.
uint16_t VirtualKeyFromScanCode(uint32_t NativeScanCode, bool NumLock);

// Which host keys are down now, as the window's key events report them: stands in for the
// asynchronous key state the keyboard handling asks ("is this key held right now?"). The
// generic Shift, Ctrl and Alt codes (16-18) count as held while either side is. A window that
// loses the focus no longer hears releases, so it lets go of every key.
class KeyStateTable {
 public:
  void Press(uint16_t VK);
  void Release(uint16_t VK);
  void ReleaseAll() { held_.reset(); }
  bool IsHeld(uint16_t VK) const;

 private:
  std::bitset<256> held_;
};

}  // namespace platform

/*
 * Turns a Qt key event into a virtual-key code in one of two ways. A nonzero native scan code is
 * looked up together with the Num Lock state; otherwise Qt's key code is mapped, by arithmetic for
 * letters, digits and F1 to F12 and by a table search for the rest.
 */
#include "platform/qt/QtKeys.h"

#include <QKeyEvent>

#include "platform/KeyCodes.h"

namespace platform {

namespace {

// The X server's Num Lock modifier (Mod2) in the event's native modifier mask.
constexpr quint32 kX11NumLockMask = 0x10;

struct QtKeyRow {
  int Key;
  uint16_t VK;
};

// Qt reports Shift+Tab as Backtab, so both keys give the Tab code.
constexpr QtKeyRow kQtKeys[] = {
    {Qt::Key_Escape, vk::kEscape},    {Qt::Key_Tab, vk::kTab},          {Qt::Key_Backtab, vk::kTab},
    {Qt::Key_Backspace, vk::kBackspace}, {Qt::Key_Return, vk::kReturn}, {Qt::Key_Enter, vk::kReturn},
    {Qt::Key_Insert, vk::kInsert},    {Qt::Key_Delete, vk::kDelete},    {Qt::Key_Pause, vk::kPause},
    {Qt::Key_Print, vk::kSnapshot},   {Qt::Key_Clear, vk::kClear},      {Qt::Key_Home, vk::kHome},
    {Qt::Key_End, vk::kEnd},          {Qt::Key_Left, vk::kLeft},        {Qt::Key_Up, vk::kUp},
    {Qt::Key_Right, vk::kRight},      {Qt::Key_Down, vk::kDown},        {Qt::Key_PageUp, vk::kPrior},
    {Qt::Key_PageDown, vk::kNext},    {Qt::Key_Shift, vk::kLeftShift},  {Qt::Key_Control, vk::kLeftControl},
    {Qt::Key_Alt, vk::kLeftMenu},     {Qt::Key_AltGr, vk::kRightMenu},  {Qt::Key_CapsLock, vk::kCapital},
    {Qt::Key_NumLock, vk::kNumLock},  {Qt::Key_ScrollLock, vk::kScroll}, {Qt::Key_Space, vk::kSpace},
    {Qt::Key_Minus, vk::kOemMinus},   {Qt::Key_Equal, vk::kOemPlus},    {Qt::Key_Comma, vk::kOemComma},
    {Qt::Key_Period, vk::kOemPeriod}, {Qt::Key_Slash, vk::kOem2},       {Qt::Key_Semicolon, vk::kOem1},
    {Qt::Key_Apostrophe, vk::kOem7},  {Qt::Key_QuoteLeft, vk::kOem3},   {Qt::Key_BracketLeft, vk::kOem4},
    {Qt::Key_BracketRight, vk::kOem6}, {Qt::Key_Backslash, vk::kOem5},  {Qt::Key_Asterisk, vk::kMultiply},
    {Qt::Key_Plus, vk::kAdd},
};

uint16_t FromQtKey(int Key) {
  // Qt's codes for these keys are their ASCII values, as the virtual-key codes are: Key_A gives
  // 65.
  if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9)) return uint16_t(Key);
  // Both runs are consecutive, so Key_F5 gives 112 + 4 = 116.
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12) return uint16_t(vk::kF1 + (Key - Qt::Key_F1));
  for (const QtKeyRow& row : kQtKeys)
    if (row.Key == Key) return row.VK;
  return 0;
}

}  // namespace

uint16_t VirtualKeyOf(const QKeyEvent& Event) {
  // A scan code that yields 0 is not tried again by Qt's key code.
  if (Event.nativeScanCode() != 0)
    return VirtualKeyFromScanCode(Event.nativeScanCode(), (Event.nativeModifiers() & kX11NumLockMask) != 0);
  return FromQtKey(Event.key());
}

}  // namespace platform

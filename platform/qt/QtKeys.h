#pragma once
// The virtual-key code of a Qt key event: by the key's place on the keyboard (the native scan
// code) when the event carries one, so that any layout types the same keys and left and right
// Shift, Ctrl and Alt differ; by Qt's key code otherwise (synthetic events carry no scan code;
// Shift, Ctrl and Alt then count as the left ones).

#include <cstdint>

class QKeyEvent;

namespace platform {

// 0 for a key the emulator does not know.
uint16_t VirtualKeyOf(const QKeyEvent& Event);

}  // namespace platform

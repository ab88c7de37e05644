#pragma once
// Typed text as key presses on a machine's keyboard, the way a user types it: each character
// by the key and Shift the machine's own character table names (the host key the keyboard
// model maps onto that key, or a click on the keyboard picture where no host key reaches it),
// and the keys that are not characters by the host key the window would send.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Machine.h"

struct TypedKey {
  uint16_t HostKey = 0;  // 0: a click on Cell
  tKeyPosition Cell;
  bool Shift = false;
  bool Ctrl = false;
  bool operator==(const TypedKey&) const = default;
};

// Text holds characters and these notations: \n Enter, \e Esc, \t Tab, \b Backspace, \\ a
// backslash, \^ and \{ the characters themselves, ^X Ctrl with the letter X, {NAME} the named
// key NAME (F1 to F10, UP, DOWN, LEFT, RIGHT, HOME, END, INS, DEL, PGUP, PGDN). A newline, tab,
// escape or backspace character stands for its key. False, with Error saying what, for
// anything the keyboard cannot type.
bool ParseTyping(std::string_view Text, std::span<const tCharacterKey> Characters, std::vector<TypedKey>& Keys,
                 std::string& Error);

struct KeyEvent {
  int Frame = 0;
  bool Down = false;
  uint16_t HostKey = 0;  // 0: the keyboard picture's Cell
  tKeyPosition Cell;
};

// The presses and releases that type Keys from frame First on: each key held down Hold frames
// with its Shift or Ctrl, then up as long before the next.
std::vector<KeyEvent> KeyEvents(int First, const std::vector<TypedKey>& Keys, int Hold);

// Plays an event on the keyboard model.
void PlayKeyEvent(tKorvetKeyboard& Keyboard, const KeyEvent& Event);

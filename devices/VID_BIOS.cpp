/*
 * Serves INT 10h for the guest: AH picks the service, the other registers carry its arguments, and
 * results go back into the same register record. The work is done by virtual services that a card
 * class overrides; their false is passed on to the caller, and an unknown AH also gives false.
 * Teletype is built on the same services: it reads the mode and cursor, writes the character,
 * scrolls if needed and stores the cursor last, so a failed step leaves the cursor where it was.
 */
#include "devices/VID_BIOS.h"

bool tVID_BIOS_PC::Int10Dispatch(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi) {
  uint8_t mode = 0, rows = 0, columns = 0, page = 0;
  bool graphics = false;
  // Fills the locals above by reference, so page, columns and graphics hold real values only after
  // a call that returned true.
  auto videoState = [&] { return GetVideoState(State, mode, rows, columns, page, graphics); };
  const uint8_t al = RegLow(State.EAX), bh = RegHigh(State.EBX), bl = RegLow(State.EBX);
  const uint8_t ch = RegHigh(State.ECX), cl = RegLow(State.ECX), dh = RegHigh(State.EDX), dl = RegLow(State.EDX);
  switch (RegHigh(State.EAX)) {
    case 0x00: return SetMode(State, al);
    case 0x01: return SetCursorShape(State, ch & 0x1F, cl & 0x1F);
    case 0x02: return SetCursorPos(State, bh, dh, dl);
    case 0x03: {
      uint8_t row = 0, column = 0, start = 0, end = 0;
      if (!GetCursorPos(State, bh, row, column, start, end)) return false;
      SetRegHigh(State.EDX, row);
      SetRegLow(State.EDX, column);
      SetRegHigh(State.ECX, start);
      SetRegLow(State.ECX, end);
      return true;
    }
    case 0x04:  // no light pen
      SetRegHigh(State.EAX, 0);
      return true;
    case 0x05: return SetActivePage(State, al);
    case 0x06:
    case 0x07: {
      if (!videoState()) return false;
      // The sign carries the direction: AL = 3 gives -3 for AH = 06h (up) and 3 for 07h (down). AL
      // = 0 gives 0 for both, which clears the window.
      const int32_t lines = RegHigh(State.EAX) == 0x06 ? -int32_t{al} : al;
      return ScrollWindow(State, page, cl, ch, dl, dh, lines, 0x00, bh);
    }
    case 0x08: {
      uint8_t row = 0, column = 0, start = 0, end = 0, character = 0, attribute = 0;
      if (!GetCursorPos(State, bh, row, column, start, end) ||
          !ReadCharAttr(State, bh, row, column, character, &attribute))
        return false;
      SetRegLow(State.EAX, character);
      SetRegHigh(State.EAX, attribute);
      return true;
    }
    case 0x09:
    case 0x0A: {
      if (!videoState()) return false;
      // Graphics modes write at page 0's cursor and always with a colour.
      uint8_t row = 0, column = 0, start = 0, end = 0;
      if (!GetCursorPos(State, graphics ? 0 : bh, row, column, start, end)) return false;
      std::optional<uint8_t> attribute;
      // In text modes 0Ah leaves this empty, so the cells keep their colours.
      if (graphics || RegHigh(State.EAX) == 0x09) attribute = bl;
      return WriteChar(State, bh, row, column, al, attribute, RegWord(State.ECX), graphics ? FontLo : nullptr,
                       graphics ? FontHi : nullptr);
    }
    case 0x0B:
      if (bh == 0) return SetBackground(State, bl);
      if (bh == 1) return SetPalette(State, bl);
      return false;
    case 0x0C:
      if (!videoState() || !graphics) return false;
      return WritePixel(State, page, RegWord(State.ECX), RegWord(State.EDX), al);
    case 0x0D: {
      uint8_t colour = 0;
      if (!videoState() || !graphics || !ReadPixel(State, page, RegWord(State.ECX), RegWord(State.EDX), colour))
        return false;
      SetRegLow(State.EAX, colour);
      return true;
    }
    case 0x0E: return Teletype(State, FontLo, FontHi);
    case 0x0F:
      if (!videoState()) return false;
      SetRegLow(State.EAX, mode);
      SetRegHigh(State.EAX, columns);
      SetRegHigh(State.EBX, page);
      return true;
    default: return false;
  }
}

// Works on the active page and ignores BH. BL is used only in graphics modes, as the colour.
bool tVID_BIOS_PC::Teletype(tCPU_i8086& State, const uint8_t* FontLo, const uint8_t* FontHi) {
  uint8_t mode = 0, rows = 0, columns = 0, page = 0, row = 0, column = 0, start = 0, end = 0;
  bool graphics = false;
  if (!GetVideoState(State, mode, rows, columns, page, graphics) ||
      !GetCursorPos(State, page, row, column, start, end))
    return false;
  // Wider than the registers, so that stepping past the last row or column can be tested before
  // narrowing.
  int32_t r = row, k = column;
  const uint8_t c = RegLow(State.EAX);
  switch (c) {
    case 0x07: Beep(); break;
    // Backspace only moves the cursor: it erases nothing and stops at column 0.
    case 0x08:
      if (k > 0) --k;
      break;
    case 0x0A: ++r; break;
    case 0x0D: k = 0; break;
    default: {
      std::optional<uint8_t> attribute;
      if (graphics) attribute = RegLow(State.EBX);
      if (!WriteChar(State, page, static_cast<uint8_t>(r), static_cast<uint8_t>(k), c, attribute, 1, FontLo, FontHi))
        return false;
      // With 80 columns, a character at column 79 moves the cursor to column 0 of the next row.
      if (++k >= columns) {
        k = 0;
        ++r;
      }
    }
  }
  // Line feed and wrap both end here. With 25 rows, r = 25 scrolls rows 0-24 up by one and puts
  // the cursor on row 24.
  if (r >= rows) {
    std::optional<uint8_t> fill;
    if (graphics) fill = 0;
    if (!ScrollWindow(State, page, 0, 0, columns - 1, rows - 1, -1, 0x00, fill)) return false;
    r = rows - 1;
  }
  return SetCursorPos(State, page, static_cast<uint8_t>(r), static_cast<uint8_t>(k));
}

/*
 * Turns typed text into timed key presses in three steps. ParseTyping reads the text left to right
 * into TypedKeys, trying control characters, escapes, Ctrl letters and brace names before it looks
 * a character up in the machine's table. KeyEvents lays those keys out on a timeline of frames,
 * and PlayKeyEvent applies one event to the keyboard model. A host key of 0 runs through all three
 * steps as the sign to click the cell instead.
 */
#include "tools/KeyTyping.h"

#include <cctype>

namespace {

constexpr uint16_t kEnter = 13, kEscape = 27, kTab = 9, kBackspace = 8;
constexpr uint16_t kShift = 160, kCtrl = 162;  // the left ones

struct NamedKey {
  std::string_view Name;
  uint16_t HostKey;
};
constexpr NamedKey kNamedKeys[] = {
    {"F1", 112}, {"F2", 113},   {"F3", 114},   {"F4", 115},   {"F5", 116},  {"F6", 117},   {"F7", 118},
    {"F8", 119}, {"F9", 120},   {"F10", 121},  {"UP", 38},    {"DOWN", 40}, {"LEFT", 37},  {"RIGHT", 39},
    {"HOME", 36}, {"END", 35},  {"INS", 45},   {"DEL", 46},   {"PGUP", 33}, {"PGDN", 34},
};

// The host key the keyboard model maps onto the cell; 0 when none does.
uint16_t HostKeyOf(tKeyPosition Cell) {
  // Code 0 is left out because it is the answer for no key. When several codes map to the cell,
  // the lowest wins.
  for (uint16_t vk = 1; vk < 256; ++vk)
    if (tKorvetKeyboard::MapHostKey(vk) == Cell) return vk;
  return 0;
}

uint16_t ControlKeyOf(char C) {
  switch (C) {
    case '\n': return kEnter;
    case '\x1B': return kEscape;
    case '\t': return kTab;
    case '\b': return kBackspace;
    default: return 0;
  }
}

uint16_t EscapedKeyOf(char C) {
  switch (C) {
    case 'n': return kEnter;
    case 'e': return kEscape;
    case 't': return kTab;
    case 'b': return kBackspace;
    default: return 0;
  }
}

bool CharacterKey(char C, std::span<const tCharacterKey> Characters, TypedKey& Key) {
  for (const tCharacterKey& k : Characters) {
    if (k.Character != C) continue;
    // The table's own host key goes first, then the reverse search. If both give 0, the cell
    // stored beside it is what gets clicked.
    Key = {k.HostKey ? k.HostKey : HostKeyOf(k.Cell), k.Cell, k.Shift, false};
    return true;
  }
  return false;
}

std::string Shown(char C) {
  // Unsigned, so that a byte such as D0h gives table indexes 13 and 0 below, not a negative one.
  const unsigned char u = static_cast<unsigned char>(C);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + C + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte ") + kHex[u >> 4] + kHex[u & 15] + "h";
}

}  // namespace

bool ParseTyping(std::string_view Text, std::span<const tCharacterKey> Characters, std::vector<TypedKey>& Keys,
                 std::string& Error) {
  Keys.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (const uint16_t key = ControlKeyOf(c)) {
      Keys.push_back({key, {}, false, false});
      continue;
    }
    char literal = c;
    if (c == '\\') {
      if (i + 1 >= Text.size()) {
        Error = "a backslash ends the text";
        return false;
      }
      const char next = Text[++i];
      if (const uint16_t key = EscapedKeyOf(next)) {
        Keys.push_back({key, {}, false, false});
        continue;
      }
      if (next != '\\' && next != '^' && next != '{') {
        Error = std::string("unknown escape \\") + next;
        return false;
      }
      literal = next;
    } else if (c == '^' && i + 1 < Text.size() && std::isalpha(static_cast<unsigned char>(Text[i + 1]))) {
      // Both ^c and ^C become host key 67 with Ctrl. A ^ with no letter after it is typed as
      // itself.
      const char letter = char(std::toupper(static_cast<unsigned char>(Text[++i])));
      Keys.push_back({uint16_t(letter), {}, false, true});
      continue;
    } else if (c == '{') {
      const size_t close = Text.find('}', i);
      // Without a closing brace the name is empty and matches no entry. Then, as for an unknown
      // name, the { is typed as a plain character.
      const std::string_view name = close == std::string_view::npos ? std::string_view() : Text.substr(i + 1, close - i - 1);
      bool named = false;
      for (const NamedKey& k : kNamedKeys)
        if (k.Name == name) {
          Keys.push_back({k.HostKey, {}, false, false});
          // Leaves i on the closing brace; the loop's own step moves past it.
          i = close;
          named = true;
          break;
        }
      if (named) continue;
    }
    TypedKey key;
    if (!CharacterKey(literal, Characters, key)) {
      Error = "the machine's keyboard has no key for " + Shown(literal);
      return false;
    }
    Keys.push_back(key);
  }
  return true;
}

std::vector<KeyEvent> KeyEvents(int First, const std::vector<TypedKey>& Keys, int Hold) {
  std::vector<KeyEvent> events;
  int frame = First;
  for (const TypedKey& k : Keys) {
    // With First 10 and Hold 3, the first key is down at 10 and up at 13, and the second goes down
    // at 16.
    const int up = frame + Hold;
    if (k.Shift) events.push_back({frame, true, kShift, {}});
    if (k.Ctrl) events.push_back({frame, true, kCtrl, {}});
    events.push_back({frame, true, k.HostKey, k.Cell});
    // The key comes up before its modifiers, which went down before it, so it is never held
    // without them.
    events.push_back({up, false, k.HostKey, k.Cell});
    if (k.Ctrl) events.push_back({up, false, kCtrl, {}});
    if (k.Shift) events.push_back({up, false, kShift, {}});
    frame = up + Hold;
  }
  return events;
}

void PlayKeyEvent(tKorvetKeyboard& Keyboard, const KeyEvent& Event) {
  if (Event.HostKey != 0) {
    Event.Down ? Keyboard.HostKeyDown(Event.HostKey) : Keyboard.HostKeyUp(Event.HostKey);
    return;
  }
  if (!Event.Down) return Keyboard.MouseKeyUp();
  // A click needs a point on the picture, so the middle of the cell is pressed. The release above
  // needs no position.
  const tKeyCell& cell = Keyboard.Cell(Event.Cell.Row, Event.Cell.Column);
  Keyboard.MouseKeyDown(cell.X + cell.Width / 2, cell.Y + cell.Height / 2);
}

// What the PC keyboard types: each printable character by the host key of the US layout that
// gives it, with Shift where the layout needs it. The keyboard model turns those keys into
// the PC's key words.

#include "machines/EmuKorvet_PC.h"

namespace {

// A host key and the characters it gives without and with Shift.
struct KeyCharacters {
  uint16_t HostKey;
  char Plain, Shifted;
};
constexpr KeyCharacters kSymbolKeys[] = {
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'}, {'5', '5', '%'},
    {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('}, {186, ';', ':'}, {187, '=', '+'},
    {188, ',', '<'}, {189, '-', '_'}, {190, '.', '>'}, {191, '/', '?'}, {192, '`', '~'}, {219, '[', '{'},
    {220, '\\', '|'}, {221, ']', '}'}, {222, '\'', '"'},
};

std::vector<tCharacterKey> PcCharacterKeys() {
  std::vector<tCharacterKey> keys;
  for (char c = 'A'; c <= 'Z'; ++c) {
    keys.push_back({char(c - 'A' + 'a'), {}, uint16_t(c), false});
    keys.push_back({c, {}, uint16_t(c), true});
  }
  for (const KeyCharacters& k : kSymbolKeys) {
    keys.push_back({k.Plain, {}, k.HostKey, false});
    keys.push_back({k.Shifted, {}, k.HostKey, true});
  }
  keys.push_back({' ', {}, 32, false});
  return keys;
}

}  // namespace

std::span<const tCharacterKey> tMemory_PCXT::CharacterKeys() const {
  static const std::vector<tCharacterKey> keys = PcCharacterKeys();
  return keys;
}

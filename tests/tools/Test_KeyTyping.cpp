// Typed text as key presses: the notation, the Korvet's own character table, and the timing.

#include <gtest/gtest.h>

#include <set>

#include "machines/EmuKorvet_Computer.h"
#include "tests/machines/FakeHost.h"
#include "tools/KeyTyping.h"

namespace {

// Text goes through ParseTyping against the character table of a real machine object, so these
// tests exercise the Korvet's own table and not a copy kept here.
class KeyTypingTest : public ::testing::Test {
 protected:
  std::span<const tCharacterKey> Korvet() { return korvet.CharacterKeys(); }
  // EXPECT_TRUE lets the test go on after a refusal, and whatever keys were parsed are returned,
  // so callers check the size before they index where the count matters.
  std::vector<TypedKey> Parse(const std::string& Text) {
    std::vector<TypedKey> keys;
    std::string error;
    EXPECT_TRUE(ParseTyping(Text, Korvet(), keys, error)) << error;
    return keys;
  }

  // The order of these three matters: members are built top down, so the computer needs the host
  // first, and korvet binds to the machine the computer has by then.
  FakeHost host;
  tComputer_I8080_Korvet computer{host};
  tMemory_Korvet64Kb& korvet = *computer.Machine;
};

TEST_F(KeyTypingTest, TheKorvetTypesEveryPrintableCharacterOnceAndItsOwnWay) {
  std::set<char> seen;
  // insert() answers false in second for a character already seen, so a duplicate entry fails
  // here. The count below, 95, is that of the codes 20h to 7Eh.
  for (const tCharacterKey& k : Korvet()) EXPECT_TRUE(seen.insert(k.Character).second) << k.Character;
  EXPECT_EQ(seen.size(), 95u);
  struct Case {
    char c;
    tKeyPosition cell;
    bool shift;
  };
  // The last four keys of row 5 give , - . / without Shift and < = > ? with it; letters are
  // capitals, Shift gives the small ones.
  const Case cases[] = {{',', {5, 4}, false}, {'-', {5, 5}, false}, {'.', {5, 6}, false}, {'/', {5, 7}, false},
                        {'<', {5, 4}, true},  {'?', {5, 7}, true},  {'0', {4, 0}, false}, {'!', {4, 1}, true},
                        {'+', {5, 3}, true},  {'A', {0, 1}, false}, {'a', {0, 1}, true},  {'@', {0, 0}, false},
                        {'`', {0, 0}, true},  {'^', {3, 6}, false}, {'~', {3, 6}, true},  {' ', {6, 7}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    const std::vector<TypedKey> keys = Parse(std::string(1, c.c));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Cell, c.cell);
    EXPECT_EQ(keys[0].Shift, c.shift);
    // A HostKey of 0 means that no host key leads to this cell, so there is nothing to map back.
    if (keys[0].HostKey) {
      EXPECT_EQ(tKorvetKeyboard::MapHostKey(keys[0].HostKey), c.cell) << "the host key of the cell";
    }
  }
  EXPECT_EQ(Parse("^")[0].HostKey, 0) << "no host key reaches ^: the keyboard picture's key is clicked";
}

TEST_F(KeyTypingTest, TheNotationNamesTheKeysThatAreNotCharacters) {
  struct Case {
    const char* text;
    std::vector<std::pair<uint16_t, bool>> keys;  // host key, Ctrl
  };
  // Expected keys are host key codes: a newline, escaped or raw, is 13, and ^c gives a capital C
  // because letter keys have one code for both cases.
  const Case cases[] = {
      {"\\n\\e\\t\\b", {{13, false}, {27, false}, {9, false}, {8, false}}},
      {"\n\t\x1B\b", {{13, false}, {9, false}, {27, false}, {8, false}}},
      {"^X^c", {{'X', true}, {'C', true}}},
      {"{F1}{F10}{UP}{DOWN}{LEFT}{RIGHT}", {{112, false}, {121, false}, {38, false}, {40, false}, {37, false}, {39, false}}},
      {"{HOME}{END}{INS}{DEL}{PGUP}{PGDN}", {{36, false}, {35, false}, {45, false}, {46, false}, {33, false}, {34, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<TypedKey> keys = Parse(c.text);
    ASSERT_EQ(keys.size(), c.keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].HostKey, c.keys[i].first);
      EXPECT_EQ(keys[i].Ctrl, c.keys[i].second);
      EXPECT_FALSE(keys[i].Shift);
    }
  }
  // Literal characters where a notation could start.
  EXPECT_EQ(Parse("\\\\"), Parse("\\\\"));
  EXPECT_EQ(Parse("\\\\")[0].Cell, (tKeyPosition{3, 4}));
  // The backslash takes the Ctrl meaning from ^, leaving two keys, ^ and A, where ^A alone would
  // be one.
  EXPECT_EQ(Parse("\\^A").size(), 2u);
  EXPECT_EQ(Parse("\\^A")[0].Cell, (tKeyPosition{3, 6}));
  EXPECT_EQ(Parse("^1").size(), 2u) << "^ before a non-letter is the character";
  EXPECT_EQ(Parse("{UPX}").size(), 5u) << "an unknown name is typed as it stands";
  // With the brace escaped, the name is not looked up: {, U, P and } make four keys.
  EXPECT_EQ(Parse("\\{UP}").size(), 4u);
}

TEST_F(KeyTypingTest, WhatTheKeyboardCannotTypeIsRefusedWithItsReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The last text is one two-byte UTF-8 letter. Parsing goes byte by byte, so the message names
  // its first byte, D0h.
  const Case cases[] = {
      {"ab\\q", "unknown escape \\q"},
      {"x\\", "a backslash ends the text"},
      {"\x7F", "the machine's keyboard has no key for byte 7Fh"},
      {"\xD0\x96", "the machine's keyboard has no key for byte D0h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<TypedKey> keys;
    std::string error;
    EXPECT_FALSE(ParseTyping(c.text, Korvet(), keys, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(KeyTypingTest, EachKeyIsHeldItsFramesWithItsShiftAndCtrl) {
  const std::vector<TypedKey> keys = Parse("a^Z");
  // With a hold of 5, a key goes down at frame 10 and up at 15, then 5 frames pass before the next
  // at 20. Shift (160) or Ctrl (162) goes down before its key and up after it, within the same
  // frames.
  const std::vector<KeyEvent> events = KeyEvents(10, keys, 5);
  struct Expected {
    int frame;
    bool down;
    uint16_t key;
  };
  const Expected expected[] = {{10, true, 160}, {10, true, 'A'}, {15, false, 'A'}, {15, false, 160},
                               {20, true, 162}, {20, true, 'Z'}, {25, false, 'Z'}, {25, false, 162}};
  // The loop below indexes expected by the event count, so a different size must end the test
  // here.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].Frame, expected[i].frame);
    EXPECT_EQ(events[i].Down, expected[i].down);
    EXPECT_EQ(events[i].HostKey, expected[i].key);
  }
}

TEST_F(KeyTypingTest, AKeyNoHostKeyReachesIsPressedOnTheKeyboardPicture) {
  tKorvetKeyboard& keyboard = host.Keyboard;
  const std::vector<KeyEvent> events = KeyEvents(1, Parse("~"), 3);
  // Shift down, key down, key up, Shift up.
  ASSERT_EQ(events.size(), 4u);
  // Row 3 answers at matrix address 8; its column 6 is bit 6.
  PlayKeyEvent(keyboard, events[0]);
  PlayKeyEvent(keyboard, events[1]);
  // Bit 6 alone is 40h, so a second key pressed in this row would fail the check too.
  EXPECT_EQ(keyboard.ReadKorvetMatrix(0x08), 0x40);
  EXPECT_NE(keyboard.ReadKorvetMatrix(0x80), 0) << "with Shift";
  PlayKeyEvent(keyboard, events[2]);
  PlayKeyEvent(keyboard, events[3]);
  // Both rows must read 0 again, or a key or Shift would stay stuck for the text that follows.
  EXPECT_EQ(keyboard.ReadKorvetMatrix(0x08), 0);
  EXPECT_EQ(keyboard.ReadKorvetMatrix(0x80), 0);
}

}  // namespace

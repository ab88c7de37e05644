// The machines' views of the keyboard: Spectrum half-rows, the MSX row and PC BIOS key words.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "devices/Keyboard.h"

namespace {

// These are Windows virtual-key codes. Letters and digits have codes equal to their upper-case
// ASCII characters, which is why the tests can pass 'A' or '0' directly.
constexpr uint16_t kVkEnter = 13, kVkSpace = 32, kVkBackspace = 8, kVkLeftShift = 160,
                   kVkRightShift = 161;

// The ZX Spectrum keyboard map as published with the machine: port, then the keys on bits 0-4.
struct PublishedHalfRow {
  uint16_t Port;
  // The index of a name is the bit it occupies in the half-row, so the order within a row matters.
  const char* Keys[5];
};
// Each port has FEh as its low byte and a single zero bit in its high byte that picks the
// half-row: FEFEh clears address bit 8, 7FFEh clears bit 15.
const PublishedHalfRow kSpectrumMap[] = {
    {0xFEFE, {"CAPS SHIFT", "Z", "X", "C", "V"}}, {0xFDFE, {"A", "S", "D", "F", "G"}},
    {0xFBFE, {"Q", "W", "E", "R", "T"}},          {0xF7FE, {"1", "2", "3", "4", "5"}},
    {0xEFFE, {"0", "9", "8", "7", "6"}},          {0xDFFE, {"P", "O", "I", "U", "Y"}},
    {0xBFFE, {"ENTER", "L", "K", "J", "H"}},      {0x7FFE, {"SPACE", "SYMBOL SHIFT", "M", "N", "B"}},
};

// The host key that stands for a Spectrum key.
uint16_t HostKeyFor(const std::string& key) {
  // The two Shift keys are told apart: the right one is CAPS SHIFT and the left one SYMBOL SHIFT,
  // so a plain Shift code would not do here.
  if (key == "CAPS SHIFT") return kVkRightShift;
  if (key == "SYMBOL SHIFT") return kVkLeftShift;
  if (key == "ENTER") return kVkEnter;
  if (key == "SPACE") return kVkSpace;
  // The remaining names are one character long, and that character is its own key code. A new
  // longer name needs a line above, or its first letter would be taken.
  return static_cast<uint16_t>(key[0]);
}

TEST(KeyboardReaders, SpectrumHalfRowsFollowThePublishedMap) {
  for (const PublishedHalfRow& half : kSpectrumMap)
    for (int bit = 0; bit < 5; ++bit) {
      SCOPED_TRACE(half.Keys[bit]);
      // A fresh keyboard for each key keeps earlier presses out of the half-rows compared below.
      tKorvetKeyboard kb;
      kb.HostKeyDown(HostKeyFor(half.Keys[bit]));
      for (const PublishedHalfRow& other : kSpectrumMap) {
        // A pressed key reads as 0 and the rest as 1, including the three bits above the five
        // keys. X is on bit 2 of FEFEh, so that port gives FBh while the other seven give FFh.
        const uint8_t expected = other.Port == half.Port ? static_cast<uint8_t>(~(1u << bit)) : 0xFF;
        EXPECT_EQ(kb.ReadSpectrumPort(other.Port), expected) << std::hex << other.Port;
      }
      EXPECT_EQ(kb.ReadSpectrumPort(0xFEFF), 0xFF);  // not a keyboard port
      EXPECT_EQ(kb.ReadSpectrumPort(0x00FE), 0xFF);  // only the eight exact half-row ports answer
    }
}

TEST(KeyboardReaders, SpectrumBackspaceIsCapsShiftAndZero) {
  tKorvetKeyboard kb;
  kb.HostKeyDown(kVkBackspace);
  // One host key pulls down bit 0 in two half-rows, CAPS SHIFT in the first and 0 in the other.
  EXPECT_EQ(kb.ReadSpectrumPort(0xFEFE), 0xFE);
  EXPECT_EQ(kb.ReadSpectrumPort(0xEFFE), 0xFE);
  kb.HostKeyDown('Z');
  kb.HostKeyDown('9');
  // Z and 9 are both on bit 1, so each joins the bit already down: FEh becomes FCh. Keys add up
  // within a half-row and do not replace one another.
  EXPECT_EQ(kb.ReadSpectrumPort(0xFEFE), 0xFC);
  EXPECT_EQ(kb.ReadSpectrumPort(0xEFFE), 0xFC);
}

TEST(KeyboardReaders, MsxRowZeroShowsOnlyTheZeroKey) {
  tKorvetKeyboard kb;
  // Unlike the Spectrum ports, this row is active high: 0 means nothing is pressed and a held key
  // sets its bit.
  EXPECT_EQ(kb.ReadMSXRow(0), 0);
  kb.HostKeyDown('0');
  EXPECT_EQ(kb.ReadMSXRow(0), 1);
  EXPECT_EQ(kb.ReadMSXRow(1), 0);
  kb.HostKeyUp('0');
  kb.MouseKeyDown(kb.Cell(4, 0).X + 5, kb.Cell(4, 0).Y + 5);
  EXPECT_EQ(kb.ReadMSXRow(0), 0);  // mouse clicks do not reach the MSX rows
}

// The modifier state is an argument of ReadPCKey, made of these flags. The tests combine them
// freely without sending Shift or Ctrl key events.
constexpr uint8_t kCtrl = tKorvetKeyboard::kPCCtrl, kAlt = tKorvetKeyboard::kPCAlt,
                  kShift = tKorvetKeyboard::kPCShift, kCaps = tKorvetKeyboard::kPCCapsLock,
                  kNum = tKorvetKeyboard::kPCNumLock;

struct PcCase {
  uint16_t VK;
  uint8_t Shift;
  // The high byte is the scan code and the low byte the character: 1E61h is key 1Eh giving 'a'
  // (61h).
  uint16_t Word;  // from the PC BIOS keyboard scan-code table
  const char* What;
};

// Ctrl with a letter gives the letter less 40h, so Z (5Ah) becomes 1Ah, and Alt with a letter
// leaves the low byte 0. For function keys the modifier changes the high byte instead. Keypad 8
// gives its digit with Shift, with Num Lock and with both, so the two do not cancel out as Shift
// and Caps Lock do for letters.
const PcCase kPcCases[] = {
    {'A', 0, 0x1E61, "a"},
    {'Z', 0, 0x2C7A, "z"},
    {'A', kShift, 0x1E41, "Shift A"},
    {'M', kShift, 0x324D, "Shift M"},
    {'A', kCaps, 0x1E41, "Caps Lock A"},
    {'A', kCaps | kShift, 0x1E61, "Shift with Caps Lock gives lower case"},
    {'1', kCaps, 0x0231, "Caps Lock leaves digits alone"},
    {'1', kShift, 0x0221, "Shift 1"},
    {189, kCaps, 0x0C2D, "Caps Lock leaves punctuation alone"},
    {'A', kCtrl, 0x1E01, "Ctrl A"},
    {'Q', kCtrl, 0x1011, "Ctrl Q"},
    {'C', kCtrl | kCaps, 0x2E03, "Ctrl C with Caps Lock"},
    {'Z', kCtrl, 0x2C1A, "Ctrl Z"},
    {'A', kAlt, 0x1E00, "Alt A"},
    {'X', kAlt, 0x2D00, "Alt X"},
    {'X', kAlt | kCaps, 0x2D00, "Alt X with Caps Lock"},
    {'1', kAlt, 0x7800, "Alt 1"},
    {112, 0, 0x3B00, "F1"},
    {121, 0, 0x4400, "F10"},
    {112, kShift, 0x5400, "Shift F1"},
    {112, kCtrl, 0x5E00, "Ctrl F1"},
    {112, kAlt, 0x6800, "Alt F1"},
    {116, kAlt, 0x6C00, "Alt F5"},
    {13, 0, 0x1C0D, "Enter"},
    {13, kCtrl, 0x1C0A, "Ctrl Enter"},
    {27, 0, 0x011B, "Esc"},
    {8, 0, 0x0E08, "Backspace"},
    {8, kCtrl, 0x0E7F, "Ctrl Backspace"},
    {9, 0, 0x0F09, "Tab"},
    {9, kShift, 0x0F00, "Shift Tab"},
    {32, 0, 0x3920, "Space"},
    {106, 0, 0x372A, "keypad *"},
    {111, 0, 0x352F, "keypad /"},
    {109, 0, 0x4A2D, "keypad -"},
    {109, kShift, 0x4A2D, "Shift keypad -"},
    {107, 0, 0x4E2B, "keypad +"},
    {104, 0, 0x4800, "keypad 8 without Num Lock"},
    {104, kNum, 0x4838, "keypad 8 with Num Lock"},
    {104, kShift, 0x4838, "Shift keypad 8"},
    {104, kShift | kNum, 0x4838, "Shift keypad 8 with Num Lock"},
    {103, kCtrl, 0x7700, "Ctrl keypad Home"},
    {36, kCtrl, 0x7700, "Ctrl Home"},
    {37, kCtrl, 0x7300, "Ctrl Left"},
    {39, kCtrl, 0x7400, "Ctrl Right"},
    {35, kCtrl, 0x7500, "Ctrl End"},
    {34, kCtrl, 0x7600, "Ctrl Page Down"},
    {33, kCtrl, 0x8400, "Ctrl Page Up"},
    {110, kNum, 0x532E, "keypad . with Num Lock"},
    {110, 0, 0x5300, "keypad Delete"},
    {37, 0, 0x4B00, "Left"},
    {46, kShift, 0x532E, "Shift Delete"},
    {186, kShift, 0x273A, "Shift ;"},
    {222, 0, 0x2827, "'"},
    {50, kCtrl, 0x0300, "Ctrl 2"},
    {189, kCtrl, 0x0C1F, "Ctrl -"},
    {187, kAlt, 0x8300, "Alt ="},
    {160, 0, 0x2A00, "left Shift"},
    {163, 0, 0x1DE0, "right Ctrl"},
    {'A', kCtrl | kShift, 0x1E41, "Shift comes before Ctrl"},
};

TEST(KeyboardReaders, PcKeyWordsFollowTheBiosTable) {
  for (const PcCase& c : kPcCases) {
    SCOPED_TRACE(c.What);
    tKorvetKeyboard kb;
    kb.HostKeyDown(c.VK);
    // Press and release are both queued before the first read, so the words below depend on the
    // modifiers passed at reading time.
    kb.HostKeyUp(c.VK);
    uint16_t word = 0;
    ASSERT_TRUE(kb.ReadPCKey(c.Shift, word, false));
    EXPECT_EQ(word, c.Word) << std::hex << word;
    ASSERT_TRUE(kb.ReadPCKey(c.Shift, word, false));
    // A release repeats the press word with bit 15 set: 1E61h is followed by 9E61h. Words such as
    // 8400h for Ctrl Page Up have that bit already, so their press and release are equal.
    EXPECT_EQ(word, c.Word | 0x8000) << "release " << std::hex << word;
    EXPECT_FALSE(kb.ReadPCKey(c.Shift, word, false));
  }
}

// The PC keyboard numbers its keys row by row (scan code set 1): Q-P from 10h, A-L from 1Eh,
// Z-M from 2Ch, 1-0 from 02h, F1-F10 from 3Bh. The BIOS words of these keys follow from that
// numbering and the characters the keys carry, checked here for every key of those rows.
uint16_t PressWord(uint16_t VK, uint8_t Shift) {
  // Uses a new keyboard for each call, so the first queued event is the key asked for. FFFFh
  // stands for no word and matches none of the expected values.
  tKorvetKeyboard kb;
  kb.HostKeyDown(VK);
  uint16_t word = 0;
  return kb.ReadPCKey(Shift, word, false) ? word : 0xFFFF;
}

TEST(KeyboardReaders, PcWordsFollowTheScanCodeRows) {
  const struct {
    const char* Keys;
    uint8_t FirstScanCode;
  } kLetterRows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
  for (const auto& row : kLetterRows)
    for (int i = 0; row.Keys[i]; ++i) {
      const char upper = row.Keys[i], lower = static_cast<char>(upper - 'A' + 'a');
      // The scan code is the first one of the row plus the position in it. E is third after Q, so
      // 10h + 2 = 12h, and the plain word is 1265h.
      const uint16_t scan = static_cast<uint16_t>((row.FirstScanCode + i) << 8);
      SCOPED_TRACE(upper);
      EXPECT_EQ(PressWord(upper, 0), scan | lower);
      EXPECT_EQ(PressWord(upper, kShift), scan | upper);
      EXPECT_EQ(PressWord(upper, kCaps), scan | upper);
      EXPECT_EQ(PressWord(upper, kCaps | kShift), scan | lower);
      // Ctrl gives the letter's place in the alphabet: 5 for E, hence 1205h.
      EXPECT_EQ(PressWord(upper, kCtrl), scan | (upper - 'A' + 1));
      EXPECT_EQ(PressWord(upper, kAlt), scan);
    }
  // The digits are in keyboard order with 0 last, because the scan codes run that way: 0 gets 02h
  // + 9 = 0Bh. Each character in the second string must stay at the position of its digit.
  const char kDigits[] = "1234567890", kShifted[] = "!@#$%^&*()";
  for (int i = 0; kDigits[i]; ++i) {
    SCOPED_TRACE(kDigits[i]);
    const uint16_t scan = static_cast<uint16_t>((0x02 + i) << 8);
    EXPECT_EQ(PressWord(kDigits[i], 0), scan | kDigits[i]);
    EXPECT_EQ(PressWord(kDigits[i], kShift), scan | kShifted[i]);
    // Alt with a digit has its own run of codes from 78h, not the key's scan code: Alt 0 gives 78h
    // + 9 = 81h, so the word is 8100h.
    EXPECT_EQ(PressWord(kDigits[i], kAlt), (0x78 + i) << 8);
  }
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(testing::Message() << "F" << i + 1);
    // F1 is key code 112, so the last pass is F10 with 121 and scan code 3Bh + 9 = 44h.
    const uint16_t vk = static_cast<uint16_t>(112 + i);
    EXPECT_EQ(PressWord(vk, 0), (0x3B + i) << 8);
    EXPECT_EQ(PressWord(vk, kShift), (0x54 + i) << 8);
    EXPECT_EQ(PressWord(vk, kCtrl), (0x5E + i) << 8);
    EXPECT_EQ(PressWord(vk, kAlt), (0x68 + i) << 8);
  }
}

TEST(KeyboardReaders, PcKeysWithoutAWordAreConsumed) {
  tKorvetKeyboard kb;
  kb.HostKeyDown(122);  // F11: in no table
  kb.HostKeyDown('Q');
  uint16_t word = 0xAAAA;
  // The key at the front has no word, so a peek fails although Q is waiting behind it.
  EXPECT_FALSE(kb.ReadPCKey(kCtrl, word, true));
  EXPECT_EQ(kb.KeyEventCount(), 2);  // a peek leaves it queued
  // A real read drops the front key and still returns false; it does not go on to Q. False
  // therefore does not mean an empty queue, and a caller has to ask HasKeyEvents or KeyEventCount
  // for that.
  EXPECT_FALSE(kb.ReadPCKey(kCtrl, word, false));
  // A failed read leaves the caller's variable as it was.
  EXPECT_EQ(word, 0xAAAA);
  ASSERT_TRUE(kb.ReadPCKey(kCtrl, word, true));
  EXPECT_EQ(word, 0x1011);
  // The same queued Q now gives 'q' instead of Ctrl Q, since the word is built anew from the
  // modifiers at each peek.
  ASSERT_TRUE(kb.ReadPCKey(0, word, true));
  EXPECT_EQ(word, 0x1071);
  EXPECT_EQ(kb.KeyEventCount(), 1);
  ASSERT_TRUE(kb.ReadPCKey(0, word, false));
  EXPECT_FALSE(kb.HasKeyEvents());
  EXPECT_FALSE(kb.ReadPCKey(0, word, false));
}

TEST(KeyboardReaders, PcReadsKeepQueueOrder) {
  tKorvetKeyboard kb;
  for (uint16_t vk : {uint16_t{'H'}, uint16_t{'I'}, uint16_t{13}}) {
    kb.HostKeyDown(vk);
    kb.HostKeyUp(vk);
  }
  // Each key gives its press word and then its release word, with 8000h added: 2368h and A368h for
  // H. Key events of different keys must not overtake each other.
  const uint16_t expected[] = {0x2368, 0xA368, 0x1769, 0x9769, 0x1C0D, 0x9C0D};
  for (uint16_t e : expected) {
    uint16_t word = 0;
    ASSERT_TRUE(kb.ReadPCKey(0, word, false));
    EXPECT_EQ(word, e);
  }
}

}  // namespace

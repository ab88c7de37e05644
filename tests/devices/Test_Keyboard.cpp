// The key matrix, the event queue and hit-testing of the keyboard model.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "devices/Keyboard.h"

void PrintTo(const tKeyPosition& k, std::ostream* os) { *os << "(" << k.Row << ", " << k.Column << ")"; }

namespace {

constexpr uint16_t kVkA = 'A', kVkH = 'H', kVkLeftCtrl = 162, kVkRightCtrl = 163;

// The pressed columns of one matrix row, as the Korvet reads them.
uint8_t Row(const tKorvetKeyboard& kb, int row) {
  if (row < 8) return kb.ReadKorvetMatrix(static_cast<uint16_t>(1u << row));
  return kb.ReadKorvetMatrix(static_cast<uint16_t>(0x100 | (1u << (row - 8))));
}

std::vector<int32_t> Events(const tKorvetKeyboard& kb) {
  std::vector<int32_t> out;
  for (int i = 0; i < kb.KeyEventCount(); ++i) out.push_back(kb.KeyEvent(i));
  return out;
}

TEST(KorvetKeyboard, HostKeysPressAndReleaseTheirMatrixCells) {
  struct Case {
    uint16_t VK;
    int Row, Column;
  };
  // One or two keys from every row, keypad twins included.
  const Case kCases[] = {
      {222, 0, 0}, {'A', 0, 1}, {'G', 0, 7},  {'H', 1, 0},  {'O', 1, 7},  {'P', 2, 0},
      {'W', 2, 7}, {'Z', 3, 2}, {220, 3, 4},  {187, 3, 7},  {'0', 4, 0},  {'7', 4, 7},
      {'8', 5, 0}, {192, 5, 3}, {191, 5, 7},  {13, 6, 0},   {106, 6, 3},  {32, 6, 7},
      {160, 7, 0}, {27, 7, 3},  {162, 7, 5},  {161, 7, 7},  {45, 8, 0},   {96, 8, 0},
      {12, 8, 5},  {103, 8, 7}, {38, 9, 0},   {105, 9, 1},  {110, 9, 6},  {112, 10, 0},
      {116, 10, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "VK " << c.VK);
    tKorvetKeyboard kb;
    EXPECT_EQ(tKorvetKeyboard::MapHostKey(c.VK), (tKeyPosition{c.Row, c.Column}));
    kb.HostKeyDown(c.VK);
    for (int r = 0; r < tKorvetKeyboard::kRows; ++r)
      EXPECT_EQ(Row(kb, r), r == c.Row ? (1u << c.Column) : 0u) << "row " << r;
    EXPECT_EQ(kb.Cell(c.Row, c.Column).PressedByHost, 1);
    kb.HostKeyUp(c.VK);
    for (int r = 0; r < tKorvetKeyboard::kRows; ++r) EXPECT_EQ(Row(kb, r), 0u) << "row " << r;
    EXPECT_EQ(Events(kb), (std::vector<int32_t>{c.VK, -c.VK}));
  }
}

TEST(KorvetKeyboard, KeysOutsideTheMatrixAreOnlyQueued) {
  for (uint16_t vk : {uint16_t{121}, uint16_t{144}, uint16_t{300}}) {
    tKorvetKeyboard kb;
    EXPECT_FALSE(tKorvetKeyboard::MapHostKey(vk).IsKey());
    kb.HostKeyDown(vk);
    for (int r = 0; r < tKorvetKeyboard::kRows; ++r) EXPECT_EQ(Row(kb, r), 0u);
    EXPECT_EQ(kb.KeyEventCount(), 1);
  }
}

TEST(KorvetKeyboard, MatrixReadsSelectRowsByAddressBits) {
  tKorvetKeyboard kb;
  kb.HostKeyDown(kVkA);
  kb.HostKeyDown(kVkH);
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0003), 0x03);  // row 0 column 1 | row 1 column 0
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0001), 0x02);
  EXPECT_EQ(kb.ReadKorvetMatrix(0x00FC), 0x00);
  // Second page: rows 0-3 lose column 0, so A (column 1) reads as bit 0 and H not at all.
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0110), 0x01);
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0120), 0x00);
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0108), 0x00);  // bit 3 selects nothing
  EXPECT_EQ(kb.ReadKorvetMatrix(0x0200), 0x00);
  EXPECT_EQ(kb.ReadKorvetMatrix(0xFFFF), 0x00);

  tKorvetKeyboard f1;
  f1.HostKeyDown(112);
  EXPECT_EQ(f1.ReadKorvetMatrix(0x0104), 0x01);
  EXPECT_EQ(f1.ReadKorvetMatrix(0x0110), 0x00);
  EXPECT_EQ(f1.ReadKorvetMatrix(0x01F7), 0x01);
}

TEST(KorvetKeyboard, EveryKeyIsHitAtItsCentreAndMissedOnItsBorder) {
  tKorvetKeyboard kb;
  int keys = 0;
  for (int r = 0; r < tKorvetKeyboard::kRows; ++r)
    for (int c = 0; c < tKorvetKeyboard::kColumns; ++c) {
      const tKeyCell& k = kb.Cell(r, c);
      if (k.Width == 0) continue;
      ++keys;
      EXPECT_EQ(kb.HitTestKey(k.X + k.Width / 2, k.Y + k.Height / 2), (tKeyPosition{r, c})) << r << "," << c;
      EXPECT_NE(kb.HitTestKey(k.X, k.Y + k.Height / 2), (tKeyPosition{r, c})) << r << "," << c;
      EXPECT_NE(kb.HitTestKey(k.X + k.Width, k.Y + k.Height / 2), (tKeyPosition{r, c})) << r << "," << c;
    }
  EXPECT_EQ(keys, 80);
}

TEST(KorvetKeyboard, HitTestPoints) {
  struct Case {
    int32_t X, Y;
    tKeyPosition Key;
  };
  const Case kCases[] = {
      {350, 90, {6, 0}},  // the Return key's lower leg
      {348, 75, {6, 0}},  {374, 99, {6, 0}}, {375, 90, {}}, {360, 100, {}}, {5, 5, {10, 0}},
      {0, 10, {}},        // F1's left border
      {38, 10, {10, 1}},  // F1 and F2 overlap by a pixel; F1's right border belongs to F2
      {380, 10, {}},      {100, 140, {6, 7}}, {-1, -1, {}}, {500, 10, {}},
  };
  tKorvetKeyboard kb;
  for (const Case& c : kCases) EXPECT_EQ(kb.HitTestKey(c.X, c.Y), c.Key) << c.X << "," << c.Y;
}

TEST(KorvetKeyboard, FullQueueDropsPressesButKeepsTheMatrix) {
  tKorvetKeyboard kb;
  for (int i = 0; i < tKorvetKeyboard::kQueueLimit; ++i) kb.HostKeyDown(121);
  ASSERT_EQ(kb.KeyEventCount(), 255);
  kb.HostKeyDown(kVkA);
  EXPECT_EQ(kb.KeyEventCount(), 255);
  EXPECT_EQ(Row(kb, 0), 0x02);  // A shows pressed although its press was not queued
  kb.HostKeyUp(kVkA);           // no press of A is queued: nothing to release
  EXPECT_EQ(kb.KeyEventCount(), 255);
  EXPECT_EQ(Row(kb, 0), 0x00);
  kb.HostKeyUp(121);  // F10's press is queued: its release must follow
  kb.HostKeyUp(121);  // but only once
  EXPECT_EQ(kb.KeyEventCount(), 256);
  EXPECT_EQ(kb.KeyEvent(255), -121);
}

TEST(KorvetKeyboard, FullQueueNeverLosesItsEvents) {
  tKorvetKeyboard kb;
  std::vector<int32_t> expected;
  for (int vk = 1; vk <= tKorvetKeyboard::kQueueLimit; ++vk) {
    kb.HostKeyDown(static_cast<uint16_t>(vk));
    expected.push_back(vk);
  }
  // Every held key is released: each release still finds room, none displaces an event.
  for (int vk = tKorvetKeyboard::kQueueLimit; vk >= 1; --vk) {
    kb.HostKeyUp(static_cast<uint16_t>(vk));
    expected.push_back(-vk);
  }
  kb.HostKeyDown(kVkA);
  EXPECT_EQ(Events(kb), expected);
  uint16_t word = 0;
  EXPECT_FALSE(kb.ReadPCKey(0, word, false));  // VK 1 means nothing to a PC, yet is taken
  EXPECT_EQ(kb.KeyEventCount(), static_cast<int>(expected.size()) - 1);
  EXPECT_EQ(kb.KeyEvent(0), 2);
}

TEST(KorvetKeyboard, CtrlReleasesWithoutASeenPressChangeNothing) {
  tKorvetKeyboard kb;
  kb.HostKeyUp(kVkLeftCtrl);
  kb.HostKeyUp(kVkRightCtrl);
  EXPECT_EQ(kb.KeyEventCount(), 0);

  kb.HostKeyDown(kVkLeftCtrl);
  EXPECT_EQ(Row(kb, 7), 1u << 5);
  kb.HostKeyUp(kVkLeftCtrl);
  kb.HostKeyUp(kVkLeftCtrl);  // the window's timer repeats releases while Ctrl is up
  EXPECT_EQ(Events(kb), (std::vector<int32_t>{162, -162}));
  EXPECT_EQ(Row(kb, 7), 0u);
}

TEST(KorvetKeyboard, CtrlPressedIntoAFullQueueDoesNotStickInTheMatrix) {
  tKorvetKeyboard kb;
  for (int i = 0; i < tKorvetKeyboard::kQueueLimit; ++i) kb.HostKeyDown(121);
  kb.HostKeyDown(kVkRightCtrl);
  EXPECT_EQ(Row(kb, 7), 1u << 4);
  kb.HostKeyUp(kVkRightCtrl);
  EXPECT_EQ(Row(kb, 7), 0u);
  EXPECT_EQ(kb.KeyEventCount(), 255);
}

TEST(KorvetKeyboard, MouseAndHostHoldAKeyIndependently) {
  tKorvetKeyboard kb;
  const tKeyCell& a = kb.Cell(0, 1);
  kb.HostKeyDown(kVkA);
  kb.MouseKeyDown(a.X + 5, a.Y + 5);
  kb.HostKeyUp(kVkA);
  EXPECT_EQ(Row(kb, 0), 0x02);                      // still held by the mouse
  EXPECT_EQ(kb.ReadSpectrumPort(0xFDFE), 0xFF);     // the Spectrum sees host keys only
  EXPECT_EQ(Events(kb), (std::vector<int32_t>{'A', -'A'}));  // clicks are never queued
  kb.MouseKeyUp();
  EXPECT_EQ(Row(kb, 0), 0x00);
  kb.MouseKeyUp();
  kb.MouseKeyDown(-5, -5);  // no key there
  EXPECT_EQ(Row(kb, 0), 0x00);
}

TEST(KorvetKeyboard, ReleaseAllKeysTurnsQueuedPressesIntoReleases) {
  tKorvetKeyboard kb;
  const tKeyCell& space = kb.Cell(6, 7);
  kb.HostKeyDown(kVkA);
  kb.HostKeyDown(kVkLeftCtrl);
  kb.HostKeyUp(kVkA);
  kb.MouseKeyDown(space.X + 10, space.Y + 10);
  kb.ReleaseAllKeys();
  for (int r = 0; r < tKorvetKeyboard::kRows; ++r) EXPECT_EQ(Row(kb, r), 0u);
  EXPECT_EQ(Events(kb), (std::vector<int32_t>{-'A', -162, -'A'}));
  kb.HostKeyUp(kVkLeftCtrl);  // Ctrl is no longer seen
  EXPECT_EQ(kb.KeyEventCount(), 3);
  kb.MouseKeyDown(space.X + 10, space.Y + 10);  // the mouse can press again
  EXPECT_EQ(Row(kb, 6), 0x80);
}

TEST(KorvetKeyboard, QueueNotifiesAndClears) {
  tKorvetKeyboard kb;
  int notified = 0;
  kb.OnKeyEvent = [&](tKorvetKeyboard& sender) {
    EXPECT_EQ(&sender, &kb);
    ++notified;
  };
  EXPECT_FALSE(kb.HasKeyEvents());
  kb.HostKeyDown(kVkA);
  kb.HostKeyUp(kVkA);
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(kb.HasKeyEvents());
  EXPECT_EQ(kb.IrqLine, 0xFF);
  kb.ClearKeyEvents();
  EXPECT_FALSE(kb.HasKeyEvents());
}

}  // namespace

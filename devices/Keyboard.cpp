/*
 * Turns host key and mouse events into two records: a queue of signed key codes, and a matrix of
 * cells held by host, mouse or both. Host events feed both records, mouse clicks on the picture
 * only the matrix. PressCell and ReleaseCell change single cells and keep the column counters, the
 * row masks and the drawn picture in step with them; ReleaseAllKeys resets all of these together.
 */
#include "devices/Keyboard.h"

#include "platform/DibBitmap.h"

#include <cassert>
#include <cstdlib>

namespace {

struct KeyRect {
  int16_t X, Y, Width, Height;
};

// Key rectangles in the keyboard picture, by matrix row and column; {0,0,0,0} = no key.
constexpr KeyRect kLayout[tKorvetKeyboard::kRows][tKorvetKeyboard::kColumns] = {
    {{259, 100, 26, 26}, {122, 75, 26, 26}, {234, 100, 26, 26}, {63, 50, 26, 26},
     {247, 75, 26, 26}, {138, 50, 26, 26}, {47, 75, 26, 26}, {188, 50, 26, 26}},
    {{288, 50, 26, 26}, {159, 100, 26, 26}, {38, 50, 26, 26}, {113, 50, 26, 26},
     {222, 75, 26, 26}, {134, 100, 26, 26}, {163, 50, 26, 26}, {197, 75, 26, 26}},
    {{147, 75, 26, 26}, {59, 100, 26, 26}, {172, 75, 26, 26}, {109, 100, 26, 26},
     {184, 100, 26, 26}, {88, 50, 26, 26}, {272, 75, 26, 26}, {97, 75, 26, 26}},
    {{209, 100, 26, 26}, {72, 75, 26, 26}, {263, 50, 26, 26}, {213, 50, 26, 26},
     {297, 75, 26, 26}, {238, 50, 26, 26}, {84, 100, 26, 26}, {325, 25, 26, 26}},
    {{275, 25, 26, 26}, {50, 25, 26, 26}, {75, 25, 26, 26}, {100, 25, 26, 26},
     {125, 25, 26, 26}, {150, 25, 26, 26}, {175, 25, 26, 26}, {200, 25, 26, 26}},
    {{225, 25, 26, 26}, {250, 25, 26, 26}, {313, 50, 26, 26}, {25, 25, 26, 26},
     {284, 100, 26, 26}, {300, 25, 26, 26}, {322, 75, 26, 26}, {309, 100, 26, 26}},
    {{338, 50, 38, 26}, {441, 0, 26, 26}, {338, 0, 38, 26}, {416, 0, 26, 26},
     {391, 0, 26, 26}, {350, 25, 26, 26}, {0, 50, 39, 26}, {90, 125, 198, 26}},
    {{0, 100, 60, 26}, {65, 125, 26, 26}, {287, 125, 26, 26}, {0, 25, 26, 26},
     {312, 125, 42, 26}, {0, 75, 48, 26}, {22, 125, 44, 26}, {334, 100, 42, 26}},
    {{391, 100, 39, 26}, {391, 75, 26, 26}, {416, 75, 26, 26}, {441, 75, 26, 26},
     {391, 50, 26, 26}, {416, 50, 26, 26}, {441, 50, 26, 26}, {391, 25, 26, 26}},
    {{416, 25, 26, 26}, {441, 25, 26, 26}, {}, {}, {}, {}, {429, 100, 38, 26}, {}},
    {{0, 0, 38, 26}, {37, 0, 38, 26}, {75, 0, 38, 26}, {112, 0, 38, 26},
     {149, 0, 38, 26}, {}, {}, {}},
};

constexpr tKeyPosition kReturnKey{6, 0};
constexpr uint16_t kVkLeftCtrl = 162;
constexpr uint16_t kVkRightCtrl = 163;

}  // namespace

tKorvetKeyboard::tKorvetKeyboard() { BuildKeyLayout(); }

// Defined here because the picture pointers need the complete DibBitmap type, which the header
// only declares.
tKorvetKeyboard::~tKorvetKeyboard() = default;

void tKorvetKeyboard::BuildKeyLayout() {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const KeyRect& k = kLayout[r][c];
      tKeyCell& cell = Cells[r][c];
      cell.X = k.X;
      cell.Y = k.Y;
      cell.Width = static_cast<uint16_t>(k.Width);
      cell.Height = static_cast<uint16_t>(k.Height);
    }
}

// The table is searched first, then the leg. Key (0, 0) starts at 259 and is 26 wide, so X from
// 260 to 284 can hit it. With no hit the default position has row -1, which IsKey rejects.
tKeyPosition tKorvetKeyboard::HitTestKey(int32_t X, int32_t Y) const {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const tKeyCell& k = Cells[r][c];
      // Borders excluded: a click on the line between two keys hits neither.
      if (k.Width > 0 && k.X < X && X < k.X + k.Width && k.Y < Y && Y < k.Y + k.Height) return {r, c};
    }
  if (348 <= X && X < 375 && 75 <= Y && Y < 100) return kReturnKey;  // the Return key's lower leg
  return {};
}

// Counts holds rather than keys: one held by host and mouse adds 2. The position must be a real
// key, as -1 would index outside the array.
uint8_t& tKorvetKeyboard::ColumnCounter(tKeyPosition Key) {
  const int group = Key.Row < 7 ? 0 : (Key.Row == 7 ? 1 : 2);
  return ColumnCounters[group][Key.Column];
}

void tKorvetKeyboard::UpdateRowMasks(int Row) {
  // Rebuilt from the cells instead of flipping one bit, since a key let go by the host may still
  // be held by the mouse: column 3 alone then gives 08h in the first mask and 00h in the second.
  uint8_t any = 0, host = 0;
  for (int c = 0; c < kColumns; ++c) {
    const tKeyCell& k = Cells[Row][c];
    if (k.PressedByHost) host |= 1u << c;
    if (k.PressedByHost || k.PressedByMouse) any |= 1u << c;
  }
  RowPressed[Row] = any;
  RowHostPressed[Row] = host;
}

// A key held by host and mouse at once is drawn pressed by the first and released by the last.
void tKorvetKeyboard::PressCell(tKeyPosition Key, uint8_t tKeyCell::*Source, DrawTarget Target) {
  tKeyCell& k = Cells[Key.Row][Key.Column];
  // Host auto-repeat lands here again; counting it twice would leave the counter above zero after
  // the single release.
  if (k.*Source) return;
  k.*Source = 1;
  ++ColumnCounter(Key);
  UpdateRowMasks(Key.Row);
  if (k.PressedByHost + k.PressedByMouse == 1) DrawKey(Key, true, Target);
}

void tKorvetKeyboard::ReleaseCell(tKeyPosition Key, uint8_t tKeyCell::*Source, DrawTarget Target) {
  tKeyCell& k = Cells[Key.Row][Key.Column];
  if (!(k.*Source)) return;
  k.*Source = 0;
  --ColumnCounter(Key);
  UpdateRowMasks(Key.Row);
  if (k.PressedByHost + k.PressedByMouse == 0) DrawKey(Key, false, Target);
}

void tKorvetKeyboard::AppendEvent(int32_t Event) {
  // Callers keep to the bound, as the assert vanishes under NDEBUG. The event is stored before the
  // callback, which can therefore read it.
  assert(Count < kQueueCapacity);
  Queue[Count++] = Event;
  if (OnKeyEvent) OnKeyEvent(*this);
}

bool tKorvetKeyboard::PressIsPending(uint16_t VK) const {
  // The newest event for the code decides: +65, -65 means nothing is pending, +65, -65, +65 means
  // a press is.
  for (int i = Count - 1; i >= 0; --i)
    if (std::abs(Queue[i]) == VK) return Queue[i] > 0;
  return false;
}

void tKorvetKeyboard::HostKeyDown(uint16_t VK, platform::GdiSurface* Canvas, int32_t XOffset, int32_t YOffset) {
  if (Count < kQueueLimit) {
    // Marked only when the press really enters the queue, so a Ctrl press refused by a full queue
    // gets no release either.
    if (VK == kVkLeftCtrl) LeftCtrlSeen = 1;
    if (VK == kVkRightCtrl) RightCtrlSeen = 1;
    AppendEvent(VK);
  }
  const tKeyPosition key = MapHostKey(VK);
  if (key.IsKey()) PressCell(key, &tKeyCell::PressedByHost, {Canvas, XOffset, YOffset});
}

void tKorvetKeyboard::HostKeyUp(uint16_t VK, platform::GdiSurface* Canvas, int32_t XOffset, int32_t YOffset) {
  // Windows reports Ctrl releases it never pressed (with AltGr, and the window's timer sends one
  // every tick while Ctrl is up): only a Ctrl whose press was queued gets its release queued.
  uint8_t* seen = VK == kVkLeftCtrl ? &LeftCtrlSeen : (VK == kVkRightCtrl ? &RightCtrlSeen : nullptr);
  const bool queue = seen == nullptr || *seen;
  if (seen) *seen = 0;
  // A release whose press is still queued always goes in, so no guest sees a key stuck down.
  if (queue && (Count < kQueueLimit || PressIsPending(VK))) AppendEvent(-static_cast<int32_t>(VK));
  const tKeyPosition key = MapHostKey(VK);
  if (key.IsKey()) ReleaseCell(key, &tKeyCell::PressedByHost, {Canvas, XOffset, YOffset});
}

void tKorvetKeyboard::MouseKeyDown(int32_t X, int32_t Y, platform::GdiSurface* Canvas, int32_t XOffset,
                                   int32_t YOffset) {
  const tKeyPosition key = HitTestKey(X, Y);
  if (!key.IsKey() || Cells[key.Row][key.Column].PressedByMouse) return;
  // Remembered because the release brings no coordinates.
  MouseKey = key;
  PressCell(key, &tKeyCell::PressedByMouse, {Canvas, XOffset, YOffset});
}

void tKorvetKeyboard::MouseKeyUp(platform::GdiSurface* Canvas, int32_t XOffset, int32_t YOffset) {
  if (!MouseKey.IsKey()) return;
  const tKeyPosition key = MouseKey;
  if (!Cells[key.Row][key.Column].PressedByMouse) return;
  MouseKey = {};
  ReleaseCell(key, &tKeyCell::PressedByMouse, {Canvas, XOffset, YOffset});
}

void tKorvetKeyboard::ReleaseAllKeys(platform::GdiSurface* Canvas, int32_t X, int32_t Y) {
  for (auto& row : Cells)
    for (tKeyCell& k : row) k.PressedByHost = k.PressedByMouse = 0;
  for (int r = 0; r < kRows; ++r) RowPressed[r] = RowHostPressed[r] = 0;
  bool anyHeld = false;
  for (auto& group : ColumnCounters)
    for (uint8_t& n : group) {
      anyHeld |= n != 0;
      n = 0;
    }
  // The cells were cleared directly, not through ReleaseCell, so the picture is restored once, and
  // only if some counter showed a hold.
  if (anyHeld) RestoreReleasedPicture(Canvas, X, Y);
  MouseKey = {};
  LeftCtrlSeen = RightCtrlSeen = 0;
  // Queued presses become releases in place, so the guest receives no stale press: +65, -65, +66
  // turns into -65, -65, -66, with the count unchanged.
  for (int i = 0; i < Count; ++i)
    if (Queue[i] > 0) Queue[i] = -Queue[i];
}

#pragma once
// The one keyboard of the emulator, whatever machine runs: the 11 x 8 key matrix of the Korvet
// keyboard (each key held by a host key or by a mouse click on the keyboard picture), the queue
// of host key presses and releases the PC machines read, and the readers that translate both
// for the Korvet, Spectrum, MSX and PC. Host keys arrive as Windows virtual-key codes (VK);
// 160-165 are left/right Shift, Ctrl and Alt.
//
// The model also keeps the keyboard picture: a released-keys and a pressed-keys picture of equal
// size, from which a key's rectangle is copied into the shown (work) picture, and onto the
// window's canvas at an offset, whenever the key changes state. Every canvas argument may be
// null (nothing is drawn there).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {
class DibBitmap;
class GdiSurface;
}  // namespace platform

struct tKeyCell {
  int32_t X = 0;
  int32_t Y = 0;
  uint16_t Width = 0;  // 0: the cell has no key
  uint16_t Height = 0;
  uint8_t PressedByHost = 0;
  uint8_t PressedByMouse = 0;
};

struct tKeyPosition {
  int32_t Row = -1;
  int32_t Column = -1;
  bool IsKey() const { return Row >= 0; }
  bool operator==(const tKeyPosition&) const = default;
};

class tKorvetKeyboard {
 public:
  static constexpr int kRows = 11;
  static constexpr int kColumns = 8;
  // Presses are queued only below this count; the 8-bit count of the original queue.
  static constexpr int kQueueLimit = 255;
  // Releases of keys whose press is still queued go in past the limit; there are at most
  // kQueueLimit such keys, so the queue can never overflow.
  static constexpr int kQueueCapacity = 2 * kQueueLimit;

  // Shift-state bits of ReadPCKey, built by the PC machines from their BIOS keyboard flags.
  static constexpr uint8_t kPCCtrl = 0x01;
  static constexpr uint8_t kPCAlt = 0x02;
  static constexpr uint8_t kPCShift = 0x04;
  static constexpr uint8_t kPCCapsLock = 0x08;
  static constexpr uint8_t kPCNumLock = 0x10;

  tKorvetKeyboard();
  ~tKorvetKeyboard();
  tKorvetKeyboard(const tKorvetKeyboard&) = delete;
  tKorvetKeyboard& operator=(const tKorvetKeyboard&) = delete;

  std::function<void(tKorvetKeyboard& Sender)> OnKeyEvent;  // after each queued event
  uint8_t IrqLine = 0xFF;  // raised by the run loop while events are queued; FFh = none

  // The key rectangles of the keyboard picture; the Return key also covers its lower leg.
  void BuildKeyLayout();
  tKeyPosition HitTestKey(int32_t X, int32_t Y) const;
  const tKeyCell& Cell(int Row, int Column) const { return Cells[Row][Column]; }

  // Takes both pictures when they are given and of equal size (the work picture starts as a
  // copy of the released one); otherwise answers false, takes nothing and has no pictures.
  bool SetPictures(std::unique_ptr<platform::DibBitmap>& Released, std::unique_ptr<platform::DibBitmap>& Pressed);
  void Paint(platform::GdiSurface* Canvas, int32_t X, int32_t Y);
  const platform::DibBitmap* WorkPicture() const { return Work.get(); }

  void HostKeyDown(uint16_t VK, platform::GdiSurface* Canvas = nullptr, int32_t XOffset = 0, int32_t YOffset = 0);
  void HostKeyUp(uint16_t VK, platform::GdiSurface* Canvas = nullptr, int32_t XOffset = 0, int32_t YOffset = 0);
  // (X, Y) is the point inside the picture.
  void MouseKeyDown(int32_t X, int32_t Y, platform::GdiSurface* Canvas = nullptr, int32_t XOffset = 0,
                    int32_t YOffset = 0);
  void MouseKeyUp(platform::GdiSurface* Canvas = nullptr, int32_t XOffset = 0, int32_t YOffset = 0);
  // (X, Y) is where the picture lies on the canvas.
  void ReleaseAllKeys(platform::GdiSurface* Canvas = nullptr, int32_t X = 0, int32_t Y = 0);

  bool HasKeyEvents() const { return Count > 0; }
  void ClearKeyEvents() { Count = 0; }
  int KeyEventCount() const { return Count; }
  int32_t KeyEvent(int Index) const { return Queue[Index]; }  // +VK press, -VK release

  static tKeyPosition MapHostKey(uint16_t VK);
  uint8_t ReadKorvetMatrix(uint16_t Address) const;
  uint8_t ReadSpectrumPort(uint16_t Port) const;
  uint8_t ReadMSXRow(uint16_t Row) const;
  bool ReadPCKey(uint8_t ShiftState, uint16_t& KeyWord, bool Peek);

 private:
  struct DrawTarget {
    platform::GdiSurface* Canvas;
    int32_t XOffset, YOffset;
  };
  void PressCell(tKeyPosition Key, uint8_t tKeyCell::*Source, DrawTarget Target);
  void ReleaseCell(tKeyPosition Key, uint8_t tKeyCell::*Source, DrawTarget Target);
  // Copies the key's area from the pressed or released picture into the work picture and
  // onto the canvas.
  void DrawKey(tKeyPosition Key, bool Pressed, DrawTarget Target);
  void RestoreReleasedPicture(platform::GdiSurface* Canvas, int32_t X, int32_t Y);
  uint8_t& ColumnCounter(tKeyPosition Key);
  void UpdateRowMasks(int Row);
  void AppendEvent(int32_t Event);
  bool PressIsPending(uint16_t VK) const;

  std::unique_ptr<platform::DibBitmap> Released, Pressed, Work;
  tKeyCell Cells[kRows][kColumns];
  // Per column, the pressed cells of rows 0-6, of row 7 and of rows 8-10.
  uint8_t ColumnCounters[3][kColumns] = {};
  tKeyPosition MouseKey;
  std::array<int32_t, kQueueCapacity> Queue{};
  int Count = 0;
  uint8_t LeftCtrlSeen = 0;
  uint8_t RightCtrlSeen = 0;
  // Bit c of row r: cell (r, c) held by host or mouse / by host only. Kept beside the cells
  // so the machines' keyboard reads stay a few table look-ups.
  uint8_t RowPressed[kRows] = {};
  uint8_t RowHostPressed[kRows] = {};
};

// The keyboard picture of the model: the work picture shows every key in its state, built by
// copying key areas from the released-keys and pressed-keys pictures.

#include "devices/Keyboard.h"
#include "platform/DibBitmap.h"
#include "platform/GdiSurface.h"

namespace {

struct Area {
  int32_t X, Y, Width, Height;
};

// The Return key is L-shaped: below its rectangle it has a leg down to the next row.
constexpr Area kReturnLeg{347, 75, 28, 25};

void CopyArea(platform::DibBitmap& From, platform::GdiSurface& To, const Area& a, int32_t Dx, int32_t Dy) {
  platform::StretchBlt(To, a.X + Dx, a.Y + Dy, a.Width, a.Height, From.Canvas(), a.X, a.Y, a.Width, a.Height,
                       platform::SRCCOPY);
}

}  // namespace

bool tKorvetKeyboard::SetPictures(std::unique_ptr<platform::DibBitmap>& ReleasedPicture,
                                  std::unique_ptr<platform::DibBitmap>& PressedPicture) {
  Released.reset();
  Pressed.reset();
  Work.reset();
  if (!ReleasedPicture || !PressedPicture || ReleasedPicture->Width() != PressedPicture->Width() ||
      ReleasedPicture->Height() != PressedPicture->Height())
    return false;
  Released = std::move(ReleasedPicture);
  Pressed = std::move(PressedPicture);
  Work = std::make_unique<platform::DibBitmap>(*Released);
  return true;
}

void tKorvetKeyboard::Paint(platform::GdiSurface* Canvas, int32_t X, int32_t Y) {
  if (!Work || !Canvas) return;
  CopyArea(*Work, *Canvas, {0, 0, Work->Width(), Work->Height()}, X, Y);
}

void tKorvetKeyboard::DrawKey(tKeyPosition Key, bool IsPressed, DrawTarget Target) {
  if (!Work) return;
  platform::DibBitmap& from = IsPressed ? *Pressed : *Released;
  const tKeyCell& k = Cells[Key.Row][Key.Column];
  const Area areas[2] = {{k.X, k.Y, k.Width, k.Height}, kReturnLeg};
  const int count = Key.Row == 6 && Key.Column == 0 ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    CopyArea(from, Work->Canvas(), areas[i], 0, 0);
    if (Target.Canvas) CopyArea(from, *Target.Canvas, areas[i], Target.XOffset, Target.YOffset);
  }
}

void tKorvetKeyboard::RestoreReleasedPicture(platform::GdiSurface* Canvas, int32_t X, int32_t Y) {
  if (!Work) return;
  *Work = *Released;
  Paint(Canvas, X, Y);
}

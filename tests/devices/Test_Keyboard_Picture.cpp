// The keyboard picture: our drawing of every key, and the model copying key areas between the
// released, pressed and shown pictures as keys change state.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "devices/Keyboard.h"
#include "devices/Keyboard_Artwork.h"
#include "platform/DibBitmap.h"
#include "tools/PngFile.h"

namespace {

using platform::DibBitmap;

// Walks the bitmap through the lambda, one PixelQuad call for each coordinate the writer asks for,
// so no pixel buffer is exposed or copied here.
bool WritePng(const std::filesystem::path& path, const DibBitmap& picture) {
  return pngfile::WritePng(path, picture.Width(), picture.Height(),
                               [&](int32_t x, int32_t y) { return picture.PixelQuad(x, y); });
}

// The build must define QUELMAR_TEST_OUTPUT_DIR; without it this file does not compile.
const std::filesystem::path kOutput = QUELMAR_TEST_OUTPUT_DIR;

// ---- helpers ----

struct Area {
  // X and Y are the first column and row inside the area; X + Width and Y + Height are the first
  // ones outside it.
  int32_t X, Y, Width, Height;
};

Area KeyArea(const tKeyCell& k) { return {k.X, k.Y, k.Width, k.Height}; }
// Return is L-shaped, and its cell gives one rectangle. This second one covers columns 347 to 374
// and rows 75 to 99, so a test of the whole key has to check both.
constexpr Area kReturnLeg{347, 75, 28, 25};

bool Inside(const Area& a, int32_t x, int32_t y) {
  return x >= a.X && x < a.X + a.Width && y >= a.Y && y < a.Y + a.Height;
}

// Whether a's pixels in the area equal b's at the area moved by (dx, dy).
bool SameArea(const DibBitmap& a, const DibBitmap& b, const Area& area, int32_t dx = 0, int32_t dy = 0) {
  // The area is in a's coordinates and the offset is added for b alone, so the argument order
  // matters when b is the window. An area of zero width or height compares equal without a pixel
  // being read.
  for (int32_t y = area.Y; y < area.Y + area.Height; ++y)
    for (int32_t x = area.X; x < area.X + area.Width; ++x)
      if (a.PixelQuad(x, y) != b.PixelQuad(x + dx, y + dy)) return false;
  return true;
}

// Pixels of the area whose colour is unlike the face around the area's centre: the legend.
int InkPixels(const DibBitmap& p, const Area& a) {
  int ink = 0;
  // The 3-pixel margin keeps what is drawn along the key's edge out of the count: a 28 by 25 area
  // leaves 22 by 19 pixels to look at. The test is on the low byte of the pixel, with 0x40 as a
  // fixed limit.
  for (int32_t y = a.Y + 3; y < a.Y + a.Height - 3; ++y)
    for (int32_t x = a.X + 3; x < a.X + a.Width - 3; ++x)
      if ((p.PixelQuad(x, y) & 0xFF) < 0x40) ++ink;
  return ink;
}

// Gives each test a model that already holds both pictures, plus untouched copies to compare with.
// The model changes its work picture as keys move, while the copies stay as drawn.
class KeyboardPicture : public testing::Test {
 protected:
  void SetUp() override {
    released = DrawKeyboardPicture(kb, false);
    pressed = DrawKeyboardPicture(kb, true);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the pictures
    // and the work picture without checking them again.
    ASSERT_TRUE(released && pressed);
    // The copies must be made before SetPictures, which takes the bitmaps over and leaves these
    // pointers empty when it succeeds.
    releasedCopy = *released;
    pressedCopy = *pressed;
    // With the picture placed at (21, 13), this size leaves 491 by 161 pixels for it, and SameArea
    // reads the window at that offset.
    ASSERT_TRUE(window.SetSize(512, 174));
    ASSERT_TRUE(kb.SetPictures(released, pressed));
  }
  // Valid only once SetPictures has succeeded; before that WorkPicture returns null.
  const DibBitmap& Work() const { return *kb.WorkPicture(); }
  Area Key(int row, int column) const { return KeyArea(kb.Cell(row, column)); }

  tKorvetKeyboard kb;
  std::unique_ptr<DibBitmap> released, pressed;
  DibBitmap releasedCopy, pressedCopy;
  DibBitmap window;  // the paint box the main window shows the picture in, at (21, 13)
};

TEST_F(KeyboardPicture, EveryKeyIsDrawnUpAndDown) {
  // Column 0 of row 150 is taken as a point no key covers; a layout change that puts a key there
  // would upset the colour checks below.
  const uint32_t background = releasedCopy.PixelQuad(0, 150);
  int keys = 0;
  for (int r = 0; r < tKorvetKeyboard::kRows; ++r)
    for (int c = 0; c < tKorvetKeyboard::kColumns; ++c) {
      const Area a = Key(r, c);
      // A cell of zero width is a matrix position without a key. It has to be skipped, since it
      // has no face to sample.
      if (a.Width == 0) continue;
      ++keys;
      SCOPED_TRACE(testing::Message() << "key " << r << "," << c << " " << KeyLegend(r, c));
      const int32_t cx = a.X + 4, cy = a.Y + a.Height / 2;  // on the face, clear of the legend
      EXPECT_NE(releasedCopy.PixelQuad(cx, cy), background);
      EXPECT_NE(pressedCopy.PixelQuad(cx, cy), background);
      EXPECT_NE(pressedCopy.PixelQuad(cx, cy), releasedCopy.PixelQuad(cx, cy));
      // A key's area starts with a column of background, so the gap at its left is copied together
      // with the key.
      EXPECT_EQ(releasedCopy.PixelQuad(a.X, cy), background) << "gap left of the key";
      if (*KeyLegend(r, c)) {
        EXPECT_GE(InkPixels(releasedCopy, a), 4);  // the full stop, the smallest legend
        EXPECT_GE(InkPixels(pressedCopy, a), 4);
      }
    }
  // Fixes the number of drawn keys, so cells that lose their size cannot slip through the skip
  // above.
  EXPECT_EQ(keys, 80);
  // Copying a key's area must never change a neighbour: outside the key areas the two
  // pictures are the same.
  for (int32_t y = 0; y < kKeyboardPictureHeight; ++y)
    for (int32_t x = 0; x < kKeyboardPictureWidth; ++x) {
      // The leg lies outside the Return key's cell, so it is counted as key area here; otherwise
      // its pressed colours would fail the comparison.
      bool inKey = Inside(kReturnLeg, x, y);
      for (int r = 0; r < tKorvetKeyboard::kRows && !inKey; ++r)
        for (int c = 0; c < tKorvetKeyboard::kColumns && !inKey; ++c) inKey = Inside(Key(r, c), x, y);
      if (!inKey) {
        ASSERT_EQ(releasedCopy.PixelQuad(x, y), pressedCopy.PixelQuad(x, y)) << x << "," << y;
      }
    }
  EXPECT_TRUE(WritePng(kOutput / "keyboard_released.png", releasedCopy));
  EXPECT_TRUE(WritePng(kOutput / "keyboard_pressed.png", pressedCopy));
}

TEST_F(KeyboardPicture, PressedKeysAreCopiedIntoTheWorkPictureAndTheWindow) {
  EXPECT_TRUE(SameArea(Work(), releasedCopy, {0, 0, kKeyboardPictureWidth, kKeyboardPictureHeight}));
  kb.HostKeyDown('A', &window.Canvas(), 21, 13);
  const Area a = Key(0, 1);
  EXPECT_TRUE(SameArea(pressedCopy, Work(), a));
  EXPECT_TRUE(SameArea(pressedCopy, window, a, 21, 13));
  // The neighbouring cell must still show the released picture, which catches a copy that is too
  // wide.
  EXPECT_TRUE(SameArea(releasedCopy, Work(), Key(0, 2)));
  // The point (5, 5) is left of and above the picture's origin at (21, 13), and the window's
  // pixels start at 0.
  EXPECT_EQ(window.PixelQuad(5, 5), 0u) << "only the key's area is drawn on the window";
  EXPECT_TRUE(WritePng(kOutput / "keyboard_with_A.png", Work()));
  kb.HostKeyUp('A', &window.Canvas(), 21, 13);
  EXPECT_TRUE(SameArea(releasedCopy, Work(), a));
  EXPECT_TRUE(SameArea(releasedCopy, window, a, 21, 13));
}

TEST_F(KeyboardPicture, ReturnKeyIsDrawnWithItsLeg) {
  // Called without a canvas: the work picture is updated, and no window is needed.
  kb.HostKeyDown(13);
  EXPECT_TRUE(SameArea(pressedCopy, Work(), Key(6, 0)));
  EXPECT_TRUE(SameArea(pressedCopy, Work(), kReturnLeg));
  kb.HostKeyUp(13);
  EXPECT_TRUE(SameArea(releasedCopy, Work(), kReturnLeg));
  kb.MouseKeyDown(350, 90);  // a click on the leg presses Return
  EXPECT_TRUE(SameArea(pressedCopy, Work(), kReturnLeg));
}

// A key has two independent holders, the host keyboard and the mouse, and the released picture
// returns only after the second one lets go.
TEST_F(KeyboardPicture, KeyHeldByHostAndMouseStaysDownUntilBothLetGo) {
  const Area space = Key(6, 7);
  kb.HostKeyDown(32);
  kb.MouseKeyDown(space.X + 50, space.Y + 10);
  kb.HostKeyUp(32);
  EXPECT_TRUE(SameArea(pressedCopy, Work(), space));
  // MouseKeyUp is given no key position, so the model itself remembers which key the mouse
  // pressed. The earlier calls had no canvas, so what the window shows of the space bar comes from
  // this call.
  kb.MouseKeyUp(&window.Canvas(), 21, 13);
  EXPECT_TRUE(SameArea(releasedCopy, Work(), space));
  EXPECT_TRUE(SameArea(releasedCopy, window, space, 21, 13));
}

TEST_F(KeyboardPicture, ReleaseAllKeysRedrawsTheWholePicture) {
  kb.ReleaseAllKeys(&window.Canvas(), 21, 13);
  EXPECT_EQ(window.PixelQuad(21, 13), 0u) << "nothing held: nothing redrawn";
  kb.HostKeyDown('Q');
  kb.HostKeyDown(116);
  kb.ReleaseAllKeys(&window.Canvas(), 21, 13);
  const Area whole{0, 0, kKeyboardPictureWidth, kKeyboardPictureHeight};
  EXPECT_TRUE(SameArea(releasedCopy, Work(), whole));
  // The window was blank until this call, so equality over the whole picture proves a full redraw
  // and not just copies of the two keys that were held.
  EXPECT_TRUE(SameArea(releasedCopy, window, whole, 21, 13));
}

TEST_F(KeyboardPicture, PaintDrawsTheWorkPicture) {
  kb.HostKeyDown('Z');
  kb.Paint(&window.Canvas(), 21, 13);
  // Compares with the work picture and not with a clean copy, because Z is held and has to appear
  // pressed.
  EXPECT_TRUE(SameArea(Work(), window, {0, 0, kKeyboardPictureWidth, kKeyboardPictureHeight}, 21, 13));
  // A null canvas must be accepted; the test passes if the call returns.
  kb.Paint(nullptr, 0, 0);
}

TEST(KeyboardPictures, PicturesOfDifferentSizesAreRefused) {
  tKorvetKeyboard kb;
  auto up = DrawKeyboardPicture(kb, false);
  auto down = std::make_unique<DibBitmap>(platform::PixelFormat::pf32bit);
  ASSERT_TRUE(down->SetSize(10, 10));
  // SetPictures takes the pointers by reference and moves from them only when it accepts the pair,
  // so a refusal leaves both set.
  EXPECT_FALSE(kb.SetPictures(up, down));
  EXPECT_TRUE(up && down) << "refused pictures stay the caller's";
  EXPECT_EQ(kb.WorkPicture(), nullptr);
  std::unique_ptr<DibBitmap> none;
  EXPECT_FALSE(kb.SetPictures(up, none));
  // Without pictures the model still keeps its matrix and draws nothing.
  DibBitmap window;
  ASSERT_TRUE(window.SetSize(64, 64));
  kb.HostKeyDown('A', &window.Canvas(), 0, 0);
  kb.Paint(&window.Canvas(), 0, 0);
  // Bit 0 of the argument selects row 0, and bit 1 of the answer is column 1: the cell (0, 1) that
  // holds A.
  EXPECT_EQ(kb.ReadKorvetMatrix(1), 0x02);
  EXPECT_EQ(window.PixelQuad(30, 30), 0u);
  // A good pair replaces the model's old pictures.
  auto up2 = DrawKeyboardPicture(kb, false);
  auto down2 = DrawKeyboardPicture(kb, true);
  EXPECT_TRUE(kb.SetPictures(up2, down2));
  // Acceptance is visible in the caller's pointers: both are empty because the model now owns the
  // bitmaps.
  EXPECT_FALSE(up2 || down2);
  ASSERT_NE(kb.WorkPicture(), nullptr);
  EXPECT_EQ(kb.WorkPicture()->Width(), kKeyboardPictureWidth);
}

}  // namespace

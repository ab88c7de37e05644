// The canvases in real windows on an X server: kinds 0 and 1 captured from the screen, kind 2
// read back from its OpenGL frame buffer (Mesa's software renderer).

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QGuiApplication>
#include <QImage>
#include <QCursor>
#include <QOpenGLWidget>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "CanvasKinds.h"
#include "lumo/LumoCanvas2D.h"
#include "lumo/gl/LumoGLCanvas2D.h"
#include "lumo/LumoCommon.h"
#include "platform/qt/QtCursorInfo.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/QtLeakSuppressions.h"
#include "tests/support/XvfbSession.h"

namespace {

// Google Test takes ownership of the environment. Registering it from an initialiser puts it in
// place before main runs the tests, and the constant itself is just a means to get the call made.
const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);

// Swapping red and blue leaves pure green unchanged, so one constant serves for setting the brush
// and for comparing pixels.
constexpr uint32_t kBrushGreen = 0x00FF00;  // TColor order; the same in quad order

template <class T>
std::unique_ptr<T> RandomFrame(int32_t W, int32_t H, uint32_t Seed) {
  auto f = std::make_unique<T>();
  EXPECT_TRUE(f->SetSize(W, H, true, 0));
  std::mt19937 rng(Seed);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t i = 0; i < f->Stride; ++i) f->Rows[y][i] = static_cast<uint8_t>(rng());
  if constexpr (std::is_same_v<T, tLumoGDI32Bitmap>)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) f->Rows[y][4 * x + 3] = 0;
  else
    for (int i = 0; i < T::kColors; ++i) f->ColorTable[i] = rng() & 0xFFFFFF;
  return f;
}

// What a 32-bit frame shows at canvas pixel (X, Y) when drawn at Factor times its size.
uint32_t Doubled(const tLumoGDI32Bitmap& F, int X, int Y, int Factor) {
  uint32_t q;
  // Canvas rows count from the top and bitmap rows from the bottom. For a 64 x 32 frame at factor
  // 2, canvas pixel (5, 7) comes from row 31 - 3 = 28, column 2.
  std::memcpy(&q, F.Rows[F.Height - 1 - Y / Factor] + 4 * (X / Factor), 4);
  return q & 0xFFFFFF;
}

// Draws one frame the way the run loop does.
void DrawFrame(TLumoCanvas2D& C, tLumoBitmap& F) {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on to
  // its pixel checks.
  ASSERT_TRUE(C.BeginDraw());
  C.DrawBitmapRect(&F, {0, 0, F.Width - 1, F.Height - 1}, {0, 0, C.Width - 1, C.Height - 1});
  C.EndDraw();
}

QImage GrabFromScreen(const QWidget& W) {
  const QPoint at = W.mapToGlobal(QPoint(0, 0));
  // Window 0 stands for the whole screen, so the picture shows what was really displayed there and
  // not what the widget would paint on request.
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), W.width(), W.height()).toImage();
}

TEST(LumoCanvasWindow, GdiKindsShowTheDoubledFrameOnScreen) {
  REQUIRE_XVFB();
  const auto frame = RandomFrame<tLumoGDI32Bitmap>(64, 32, 7);
  for (int kind = 0; kind < 2; ++kind) {
    platform::QtWindowTarget window;
    ASSERT_TRUE(XvfbSession::ShowAndWait(window, 128, 64));
    const auto c = MakeCanvas(kind);
    ASSERT_TRUE(c->Attach(&window, window.ControlCanvas()));
    c->SetBrushColor(0);
    DrawFrame(*c, *frame);
    // The event loop must run before the grab so that the presented frame can reach the screen.
    XvfbSession::Process(200);
    const QImage shot = GrabFromScreen(window);
    ASSERT_EQ(shot.width(), 128);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x)
        if ((shot.pixel(x, y) & 0xFFFFFF) != Doubled(*frame, x, y, 2) && ++wrong <= 3)
          ADD_FAILURE() << "kind " << kind << " (" << x << ", " << y << "): " << std::hex << shot.pixel(x, y)
                        << " instead of " << Doubled(*frame, x, y, 2);
    EXPECT_EQ(wrong, 0) << "kind " << kind;
  }
}

// The main window frees its screen canvas when it swaps kinds and at shutdown; the panel may
// go first or last.
TEST(LumoCanvasWindow, WindowAndCanvasGoInEitherOrder) {
  REQUIRE_XVFB();
  const auto frame = RandomFrame<tLumoGDI32Bitmap>(64, 32, 13);
  for (int kind = 0; kind < 3; ++kind)
    for (bool windowFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << (windowFirst ? ", window first" : ", canvas first"));
      auto window = std::make_unique<platform::QtWindowTarget>();
      ASSERT_TRUE(XvfbSession::ShowAndWait(*window, 64, 32));
      auto c = MakeCanvas(kind);
      ASSERT_TRUE(c->Attach(window.get(), window->ControlCanvas()));
      DrawFrame(*c, *frame);
      XvfbSession::Process(20);
      if (windowFirst) {
        // The canvas must notice that its window is gone, so that BeginDraw and its own destructor
        // no longer use it.
        window.reset();
        EXPECT_FALSE(c->Attached);
        EXPECT_EQ(c->Control, nullptr);
        EXPECT_FALSE(c->BeginDraw());
        c.reset();
      } else {
        c.reset();
        // A canvas of kind 2 has to take its OpenGL widget with it, which leaves the window free
        // for a canvas of another kind.
        EXPECT_EQ(window->GLWidget(), nullptr);
        window.reset();
      }
      // Lets events left over from the destruction run now, so that trouble they cause shows up
      // under this trace message.
      XvfbSession::Process(20);
    }
}

TEST(LumoCanvasWindow, CursorInfoFollowsTheCursor) {
  REQUIRE_XVFB();
  platform::InstallQtCursorInfo();
  QCursor::setPos(100, 50);
  XvfbSession::Process(50);
  int32_t x = 0, y = 0;
  bool visible = false;
  ASSERT_TRUE(GetMouseCursorInfo(x, y, visible));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_TRUE(visible);
  QGuiApplication::setOverrideCursor(Qt::BlankCursor);
  // A blank cursor is a valid answer: the query succeeds and reports the cursor as not visible.
  ASSERT_TRUE(GetMouseCursorInfo(x, y, visible));
  EXPECT_FALSE(visible);
  // The override applies to the whole application and would otherwise last into the tests that
  // follow.
  QGuiApplication::restoreOverrideCursor();
}

class GLWindow : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    ASSERT_TRUE(XvfbSession::ShowAndWait(window, 128, 64));
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an
    // attached canvas.
    ASSERT_TRUE(canvas.Attach(&window, window.ControlCanvas())) << "no compatibility-profile OpenGL context";
    canvas.SetBrushColor(kBrushGreen);
  }

  // The frame buffer, top row first, as 0x00RRGGBB.
  std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> bottomUp(static_cast<size_t>(canvas.Width) * canvas.Height);
    EXPECT_TRUE(window.MakeGLCurrent());
    // Pixels are four bytes wide, so with this alignment and no separate row length the rows
    // follow each other without gaps. The buffer of Width x Height values depends on that; a
    // longer row length left set would write past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Blue comes first in memory, so on a little-endian machine each value reads as 0xAARRGGBB.
    // The mask further down removes the alpha.
    glReadPixels(0, 0, canvas.Width, canvas.Height, 0x80E1 /* BGRA */, GL_UNSIGNED_BYTE, bottomUp.data());
    window.DoneGLCurrent();
    std::vector<uint32_t> topDown;
    // OpenGL delivers the bottom row first, so the rows are copied in reverse.
    for (int y = canvas.Height - 1; y >= 0; --y)
      for (int x = 0; x < canvas.Width; ++x) topDown.push_back(bottomUp[static_cast<size_t>(y) * canvas.Width + x] & 0xFFFFFF);
    return topDown;
  }

  void ExpectOnlyBrush() {
    for (uint32_t p : ReadBack()) ASSERT_EQ(p, uint32_t{kBrushGreen});
  }

  // The window must stay declared before the canvas: members are destroyed in reverse order, so
  // the canvas can release its context while the window still exists.
  platform::QtWindowTarget window;
  TLumoGLCanvas2D canvas;
};

TEST_F(GLWindow, ReadBackEqualsTheDoubledFrame) {
  const auto frame = RandomFrame<tLumoGDI32Bitmap>(64, 32, 9);
  DrawFrame(canvas, *frame);
  const std::vector<uint32_t> got = ReadBack();
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      if (got[y * 128 + x] != Doubled(*frame, x, y, 2) && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got[y * 128 + x] << " instead of "
                      << Doubled(*frame, x, y, 2);
  EXPECT_EQ(wrong, 0);
  // And the same picture reaches the screen.
  XvfbSession::Process(200);
  const QImage shot = GrabFromScreen(window);
  EXPECT_EQ(shot.pixel(5, 7) & 0xFFFFFF, Doubled(*frame, 5, 7, 2));
  // The last pixel of the window, taken from the bottom right pixel of the frame. A picture
  // shifted or cut by one pixel would fail here.
  EXPECT_EQ(shot.pixel(127, 63) & 0xFFFFFF, Doubled(*frame, 127, 63, 2));
}

TEST_F(GLWindow, OneToOneIsPixelExact) {
  // Without enlargement, neighbouring pixels all differ in source, so an offset of half a pixel or
  // any smoothing between texels shows up at once.
  const auto frame = RandomFrame<tLumoGDI32Bitmap>(128, 64, 11);
  DrawFrame(canvas, *frame);
  const std::vector<uint32_t> got = ReadBack();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(got[y * 128 + x], Doubled(*frame, x, y, 1)) << x << ", " << y;
}

TEST_F(GLWindow, BitmapsItCannotDrawLeaveTheClearColour) {
  // The three cases up to the 4-bit frame have at least one side that is not a power of two: 40 x
  // 30, then 64 x 24, then 256 x 192.
  const auto notPowerOfTwo = RandomFrame<tLumoGDI32Bitmap>(40, 30, 3);
  DrawFrame(canvas, *notPowerOfTwo);
  // The whole window shows the brush colour, so beginning a frame clears it here, unlike on the
  // kind 1 canvas, where the previous pixels stay.
  ExpectOnlyBrush();
  const auto wide = RandomFrame<tLumoGDI32Bitmap>(64, 24, 4);
  DrawFrame(canvas, *wide);
  ExpectOnlyBrush();
  const auto fourBit = RandomFrame<tLumoGDI4Bitmap>(256, 192, 5);
  DrawFrame(canvas, *fourBit);
  ExpectOnlyBrush();
  // Both sides are powers of two this time, so it is not the size that keeps this 8-bit frame from
  // being drawn.
  const auto eightBitPowerOfTwo = RandomFrame<tLumoGDI8Bitmap>(64, 32, 6);
  DrawFrame(canvas, *eightBitPowerOfTwo);
  ExpectOnlyBrush();
}

TEST_F(GLWindow, ClipRectangleBecomesTheScissorBox) {
  // The height differs from the one at Attach, so a scissor box computed from the old 64 rows
  // would give a wrong lower edge.
  window.resize(128, 200);
  XvfbSession::Process(50);
  ASSERT_TRUE(canvas.BeginDraw());
  canvas.SetClipRect({10, 20, 110, 70});
  // Reading OpenGL state needs a current context, which is why these queries stand between
  // BeginDraw and EndDraw.
  GLint box[4] = {};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 10);
  // The scissor box counts from the bottom: 200 - 70 = 130. Its last two values are sizes, 110 -
  // 10 = 100 and 70 - 20 = 50.
  EXPECT_EQ(box[1], 130);
  EXPECT_EQ(box[2], 100);
  EXPECT_EQ(box[3], 50);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  // An empty rectangle turns the scissor test off, just as it removes the clip area on the GDI
  // canvas.
  canvas.SetClipRect({5, 5, 5, 20});
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  canvas.EndDraw();
}

TEST_F(GLWindow, PolyBezierNeedsOnePlusThreePointsPerSegment) {
  const TPoint five[5] = {{10, 10}, {40, 10}, {60, 30}, {60, 50}, {40, 60}};
  ASSERT_TRUE(canvas.BeginDraw());
  canvas.SetPenColor(0x0000FF);
  // One segment uses four points and the fifth starts an incomplete one, so the call draws nothing
  // and the cleared frame remains.
  canvas.DrawPolyBezier(five, 5);
  canvas.EndDraw();
  ExpectOnlyBrush();
  const TPoint seven[7] = {{10, 10}, {40, 10}, {60, 30}, {60, 50}, {60, 60}, {30, 62}, {10, 62}};
  ASSERT_TRUE(canvas.BeginDraw());
  canvas.DrawPolyBezier(seven, 7);
  canvas.FillRect(80, 10, 100, 30, 0xFF0000);
  canvas.EndDraw();
  const std::vector<uint32_t> got = ReadBack();
  // The threshold is far below the length of the curve, which spans about 50 columns and 50 rows,
  // so the test does not depend on the exact pixels chosen by the renderer.
  EXPECT_GT(std::count(got.begin(), got.end(), 0x00FF0000u), 40);  // the curve in red
  EXPECT_EQ(got[20 * 128 + 90], 0x000000FFu);  // inside the blue rectangle
}

TEST_F(GLWindow, DetachReleasesTheContext) {
  EXPECT_NE(window.GLWidget(), nullptr);
  canvas.Detach();
  // Detaching must remove the widget at once, without waiting for the canvas to be destroyed.
  EXPECT_EQ(window.GLWidget(), nullptr);
  EXPECT_FALSE(canvas.BeginDraw());
  // The window's own device context still serves a GDI canvas.
  TLumoGDICanvas2D gdi;
  EXPECT_TRUE(gdi.Attach(&window, window.ControlCanvas()));
}

}  // namespace

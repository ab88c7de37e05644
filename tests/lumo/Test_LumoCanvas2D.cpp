// The canvases' life cycle and state, and the frames of the two GDI kinds, on a window
// without a window system.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "CanvasKinds.h"
#include "FakeWindowTarget.h"
#include "lumo/LumoCanvas2D.h"
#include "lumo/gl/LumoGLCanvas2D.h"

namespace {

TEST(LumoCanvas2D, InitialValuesAndKinds) {
  for (int kind = 0; kind < 3; ++kind) {
    const auto c = MakeCanvas(kind);
    EXPECT_EQ(c->CanvasKind, kind);
    EXPECT_EQ(c->PenColor, 0u);
    EXPECT_EQ(c->BrushColor, 0xFFFFFFu);
    EXPECT_EQ(c->PenWidth, 1.0f);
    EXPECT_FALSE(c->Attached);
    // Kind 2, the OpenGL canvas, starts at quality 0, while both GDI kinds start at 3.
    EXPECT_EQ(c->Quality, kind == 2 ? 0 : 3);
  }
}

TEST(LumoCanvas2D, PenWidthIsKeptWithinZeroToTen) {
  struct Case {
    float in, stored;
  };
  // NaN compares false with every number, so a clamp made of plain comparisons can let it through.
  // It has to end up as 0.
  const Case cases[] = {{12, 10}, {-1, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {2.5f, 2.5f}};
  for (int kind = 0; kind < 3; ++kind)
    for (const Case& c : cases) {
      const auto canvas = MakeCanvas(kind);
      canvas->SetPenWidth(c.in);
      EXPECT_EQ(canvas->PenWidth, c.stored) << "kind " << kind << " width " << c.in;
    }
}

TEST(LumoCanvas2D, DrawingStatesOfTheGdiKinds) {
  for (int kind = 0; kind < 2; ++kind) {
    FakeWindowTarget window(8, 4);
    const auto c = MakeCanvas(kind);
    // Drawing needs an attached window. The two refused Attach calls that follow must leave the
    // canvas able to accept the proper one.
    EXPECT_FALSE(c->BeginDraw());
    EXPECT_FALSE(c->Attach(nullptr, window.ControlCanvas()));
    EXPECT_FALSE(c->Attach(&window, nullptr));
    ASSERT_TRUE(c->Attach(&window, window.ControlCanvas()));
    EXPECT_EQ(c->Width, 8);
    EXPECT_EQ(c->Height, 4);
    EXPECT_TRUE(c->BeginDraw());
    EXPECT_FALSE(c->BeginDraw()) << "a second BeginDraw without EndDraw";
    c->EndDraw();
    // One finished frame is presented once, by EndDraw. The next EndDraw has no open frame and
    // must not add to the count.
    EXPECT_EQ(window.Presented, 1);
    c->EndDraw();  // not drawing: nothing
    EXPECT_EQ(window.Presented, 1);
    // Refresh presents one frame without a BeginDraw or EndDraw by the caller.
    c->Refresh();
    EXPECT_EQ(window.Presented, 2);
    c->Reset();
    EXPECT_FALSE(c->Attached);
    EXPECT_EQ(c->Width, 0);
    EXPECT_EQ(c->Control, nullptr);
  }
  FakeWindowTarget noDc(8, 4);
  // Without a device context the GDI canvas refuses to attach, even though window and control
  // canvas are both given.
  noDc.HasDC = false;
  TLumoGDICanvas2D gdi;
  EXPECT_FALSE(gdi.Attach(&noDc, noDc.ControlCanvas()));
  EXPECT_FALSE(gdi.Attached);
}

// The main window swaps canvases and frees them at shutdown, in either order with its panel.
TEST(LumoCanvas2D, WindowAndCanvasGoInEitherOrder) {
  enum Order { kCanvasFirst, kWindowFirst, kWindowWhileDrawing };
  for (int kind = 0; kind < 3; ++kind)
    for (Order order : {kCanvasFirst, kWindowFirst, kWindowWhileDrawing}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", order " << order);
      auto window = std::make_unique<FakeWindowTarget>(8, 4);
      // Has to be set for kind 2: without it Attach fails, as the attach failure test near the end
      // shows.
      window->GLWorks = true;
      auto c = MakeCanvas(kind);
      ASSERT_TRUE(c->Attach(window.get(), window->ControlCanvas()));
      c->Refresh();
      if (order == kCanvasFirst) {
        c.reset();
        // What a canvas gives back depends on its kind: kind 0 releases once, kind 2 deletes its
        // OpenGL side once, and kind 1 touches neither counter.
        EXPECT_EQ(window->Released, kind == 0 ? 1 : 0);
        EXPECT_EQ(window->GLDeleted, kind == 2 ? 1 : 0);
        window.reset();  // tells no canvas
        continue;
      }
      if (order == kWindowWhileDrawing) {
        ASSERT_TRUE(c->BeginDraw());
      }
      // The canvas outlives its window here. It has to learn of that and drop its pointer, or the
      // calls below would reach a destroyed object.
      window.reset();
      EXPECT_FALSE(c->Attached);
      // Matters most for the third order, where the window goes between BeginDraw and EndDraw and
      // no EndDraw has closed the frame.
      EXPECT_FALSE(c->Drawing);
      EXPECT_EQ(c->Control, nullptr);
      EXPECT_EQ(c->GetHandle(), nullptr);
      EXPECT_FALSE(c->BeginDraw());
      // Both calls must do nothing on a canvas that has lost its window, and so must the
      // destructor after them.
      c->EndDraw();
      c->Reset();
      c.reset();
    }
}

TEST(LumoCanvas2D, ClipRectangle) {
  FakeWindowTarget window(10, 10);
  TLumoGDICanvas2D c;
  ASSERT_TRUE(c.Attach(&window, window.ControlCanvas()));
  // Left equals right, so the area is empty. That switches clipping off and stores zeros; it does
  // not clip everything away.
  c.SetClipRect({5, 5, 5, 20});
  EXPECT_EQ(c.ClipRect, (TRect{0, 0, 0, 0}));
  EXPECT_FALSE(c.Canvas->ClipRect().has_value());
  // The corners are given the wrong way round and get sorted: left 2, top 1, right 8, bottom 6.
  c.SetClipRect({8, 6, 2, 1});
  ASSERT_TRUE(c.Canvas->ClipRect().has_value());
  EXPECT_EQ(c.Canvas->ClipRect()->Left, 2);
  EXPECT_EQ(c.Canvas->ClipRect()->Bottom, 6);
  ASSERT_TRUE(c.BeginDraw());
  c.FillRect(0, 0, 10, 10, 0x0000FF);  // red in TColor order
  c.EndDraw();
  EXPECT_EQ(window.Pixel(0, 0), 0u);
  EXPECT_EQ(window.Pixel(3, 3), 0x00FF0000u);
  // The right edge does not belong to the clip area, so column 7 is the last one filled.
  EXPECT_EQ(window.Pixel(8, 3), 0u);
}

TEST(LumoCanvas2D, BrushColourFillsOnlyWhileDrawing) {
  FakeWindowTarget window(4, 4);
  TLumoBMPCanvas2D c;
  ASSERT_TRUE(c.Attach(&window, window.ControlCanvas()));
  c.SetBrushColor(0x00FF00);
  ASSERT_TRUE(c.BeginDraw());
  c.EndDraw();
  // The colour set before BeginDraw was merely stored. Setting it between BeginDraw and EndDraw,
  // as below, fills the window at once.
  EXPECT_EQ(window.Pixel(1, 1), 0u) << "BeginDraw does not clear";
  ASSERT_TRUE(c.BeginDraw());
  c.SetBrushColor(0xFF0000);  // blue in TColor order
  c.EndDraw();
  EXPECT_EQ(window.Pixel(1, 1), 0x000000FFu);
}

// A 4 x 2 frame whose pixels name their place (top row first), drawn at twice its size.
std::unique_ptr<tLumoGDI32Bitmap> Frame() {
  auto f = std::make_unique<tLumoGDI32Bitmap>();
  EXPECT_TRUE(f->SetSize(4, 2, true, 0));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The pixel in column 2 of the lower row is 0x200030: row number plus one in the red byte,
      // column plus one in the blue byte.
      const uint32_t q = 0x100000 * (y + 1) + 0x10 * (x + 1);
      // Rows[0] is the bottom row, so the upper row y = 0 goes to Rows[1].
      std::memcpy(f->Rows[1 - y] + 4 * x, &q, 4);
    }
  return f;
}

TEST(LumoCanvas2D, FramesAtTwiceTheSizeAndAfterAResize) {
  const auto frame = Frame();
  for (int kind = 0; kind < 2; ++kind) {
    FakeWindowTarget window(8, 4);
    const auto c = MakeCanvas(kind);
    ASSERT_TRUE(c->Attach(&window, window.ControlCanvas()));
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(c->BeginDraw());
      // Both rectangles name their last pixel, hence {0, 0, 3, 1} for a 4 x 2 frame and the size
      // minus one for the window.
      c->DrawBitmapRect(frame.get(), {0, 0, 3, 1}, {0, 0, c->Width - 1, c->Height - 1});
      c->EndDraw();
      // The factor is 2 in the first pass and 3 in the second. At factor 2, window pixel (5, 3)
      // comes from frame pixel (2, 1) and must be 0x200030.
      const int sx = c->Width / 4, sy = c->Height / 2;
      for (int y = 0; y < c->Height; ++y)
        for (int x = 0; x < c->Width; ++x)
          ASSERT_EQ(window.Pixel(x, y), 0x100000u * (y / sy + 1) + 0x10 * (x / sx + 1))
              << "kind " << kind << " pass " << pass << " (" << x << ", " << y << ")";
      // No new Attach follows, so the canvas has to pick up the new size by itself.
      window.Resize(12, 6);  // the next frame is drawn at the new size
    }
  }
}

TEST(LumoCanvas2D, DetachedCanvasDrawsNothing) {
  const auto frame = Frame();
  TLumoGDICanvas2D c;
  // There is no window to look at, so the test passes if these calls return, the null bitmap
  // included, and leave the canvas detached.
  c.DrawBitmapRect(frame.get(), {0, 0, 3, 1}, {0, 0, 7, 3});
  c.DrawBitmap(frame.get());
  c.DrawBitmap(nullptr);
  EXPECT_FALSE(c.Attached);
}

// The GDI kinds' primitives on a 12 x 12 window cleared to black.
class GdiPrimitives : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.Attach(&window, window.ControlCanvas()));
    canvas.SetPenColor(0x0000FF);  // red in TColor order
    // The frame stays open during the test. The tests read the window's pixels without EndDraw,
    // which works because this canvas kind draws straight into them.
    ASSERT_TRUE(canvas.BeginDraw());
  }
  int Count(uint32_t Quad) const {
    int n = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) n += window.Pixel(x, y) == Quad;
    return n;
  }
  // Declared before the canvas, so the canvas is destroyed first, while its window still exists.
  FakeWindowTarget window{12, 12};
  TLumoGDICanvas2D canvas;
};

constexpr uint32_t kRed = 0x00FF0000, kBlue = 0x000000FF, kWhite = 0x00FFFFFF;

TEST_F(GdiPrimitives, FilledPolygonWithoutOutline) {
  canvas.FillPolygon({{2, 2}, {6, 2}, {6, 5}, {2, 5}}, 0xFF0000, false);  // blue
  // Columns 2 to 5 and rows 2 to 4 are filled, twelve pixels.
  EXPECT_EQ(Count(kBlue), 4 * 3);
  EXPECT_EQ(window.Pixel(2, 2), kBlue);
  EXPECT_EQ(window.Pixel(6, 5), 0u);  // right and bottom edges stay outside
  canvas.FillPolygon({{0, 0}, {1, 1}}, 0xFF0000, true);  // too few points: nothing
  EXPECT_EQ(Count(kBlue), 12);
}

TEST_F(GdiPrimitives, TriangleAndPolygonOutlines) {
  canvas.FillTriangle(1, 1, 10, 1, 1, 10, 0xFF0000);
  EXPECT_EQ(window.Pixel(1, 1), kRed);   // outline in the pen colour
  EXPECT_EQ(window.Pixel(3, 3), kBlue);  // inside in the fill colour
  // The slanted side runs where x + y = 11, so (9, 9) lies outside and (3, 3) inside.
  EXPECT_EQ(window.Pixel(9, 9), 0u);
  canvas.DrawTriangle(0, 11, 11, 11, 11, 0);
  EXPECT_EQ(window.Pixel(5, 11), kRed);
  EXPECT_EQ(window.Pixel(11, 5), kRed);
}

TEST_F(GdiPrimitives, StyledLinesHaveWhiteGaps) {
  canvas.DrawStyledLine(0, 0, 12, 0, 2);  // dots: three on, three off
  // Pixels 0 to 2 are red, 3 to 5 white, 6 to 8 red again. The gaps are painted white over the
  // black window, not left as they were.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(window.Pixel(x, 0), (x % 6) < 3 ? kRed : kWhite) << x;
  canvas.DrawStyledLine(0, 2, 12, 2, 0);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(window.Pixel(x, 2), kRed) << x;
  canvas.DrawLineF(0.4, 4.4, 3.6, 4.4);  // rounded to (0, 4)..(4, 4), end point excluded
  EXPECT_EQ(window.Pixel(3, 4), kRed);
  EXPECT_EQ(window.Pixel(4, 4), 0u);
}

TEST_F(GdiPrimitives, BeziersAndEllipses) {
  // A curve takes one start point plus three for each segment. Five points leave a segment
  // incomplete, and then nothing is drawn, not even the complete first segment; seven make two
  // segments.
  const TPoint five[5] = {{0, 0}, {4, 0}, {8, 4}, {8, 8}, {4, 10}};
  canvas.DrawPolyBezier(five, 5);
  EXPECT_EQ(Count(kRed), 0);
  const TPoint seven[7] = {{0, 0}, {4, 0}, {8, 4}, {8, 8}, {8, 10}, {4, 11}, {0, 11}};
  canvas.DrawPolyBezier(seven, 7);
  EXPECT_GT(Count(kRed), 10);
  canvas.FillEllipse(2, 2, 10, 10, 0xFF0000);
  EXPECT_EQ(window.Pixel(6, 6), kBlue);
  // Tests for "not blue" instead of black, because the curve drawn before shares the window and
  // may have coloured these pixels.
  EXPECT_NE(window.Pixel(2, 2), kBlue);  // the corners of the box lie outside the ellipse
  EXPECT_NE(window.Pixel(9, 9), kBlue);
  // Control points that coincide with end points make both segments straight lines. The shape
  // closes to the triangle (1, 1), (11, 1), (1, 11), which contains (2, 2).
  canvas.FillBezierShape({{1, 1}, {1, 1}, {11, 1}, {11, 1}, {11, 1}, {1, 11}, {1, 11}}, 0x00FF00, false);
  EXPECT_EQ(window.Pixel(2, 2), 0x0000FF00u);
}

TEST(LumoGLCanvas2D, AttachFailureLeavesTheCanvasDetached) {
  FakeWindowTarget window(8, 4);
  TLumoGLCanvas2D c;
  EXPECT_FALSE(c.Attach(&window, window.ControlCanvas()));
  EXPECT_FALSE(c.Attached);
  EXPECT_EQ(c.DC, nullptr);
  EXPECT_FALSE(c.RC);
  // The failed Attach has to clean up after itself: the window's OpenGL side is deleted once, and
  // neither DC nor RC stays set.
  EXPECT_EQ(window.GLDeleted, 1);
  EXPECT_FALSE(c.BeginDraw());
  // The main window then falls back to a GDI canvas on the same window.
  TLumoGDICanvas2D fallback;
  EXPECT_TRUE(fallback.Attach(&window, window.ControlCanvas()));
}

TEST(LumoGLCanvas2D, QualityChoosesTheBezierFlatness) {
  TLumoGLCanvas2D c;
  EXPECT_EQ(c.Flatness, 100.0);
  c.SetQuality(2);
  EXPECT_EQ(c.Flatness, 1.0);
  c.SetQuality(7);
  EXPECT_EQ(c.Flatness, 1.0);
  // A quality of 7 is stored as given, while the flatness still reads 1.0.
  EXPECT_EQ(c.Quality, 7);
  c.SetQuality(3);
  EXPECT_EQ(c.Flatness, 0.5);
}

}  // namespace

/*
 * Draws lines, shapes and pictures for a window, either straight into its device context or into
 * an offscreen picture that is copied over when the frame ends. Canvas is the surface the drawing
 * methods write to, and the two classes differ in what it points at. A caller attaches, puts its
 * drawing between BeginDraw and EndDraw, and detaches; Detach sets Canvas to null, after which the
 * drawing methods do nothing. Curves are flattened to points, outlines go through StrokeLine and
 * polygon fills become one-row rectangles.
 */
#include "lumo/LumoCanvas2D.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

uint32_t Quad(uint32_t Color) { return SwapRedBlue(platform::ColorToRGB(Color)); }

}  // namespace

// ---- TLumoCanvas2D ----

float TLumoCanvas2D::ClampPenWidth(float W) {
  // NaN is tested by name because it would fail the comparison and come out of std::min unchanged.
  // So NaN and -3 give 0, and 25 gives 10.
  if (std::isnan(W) || W < 0) return 0;
  return std::min(W, 10.0f);
}

void TLumoCanvas2D::Reset() {
  // The open frame is finished while the control is still attached; EndDraw does nothing after
  // Detach.
  if (Drawing) EndDraw();
  if (Attached) Detach();
  Control = nullptr;
  Attached = false;
  Drawing = false;
  Width = 0;
  Height = 0;
  ClipRect = {};
}

void TLumoCanvas2D::TakeControl(platform::WindowTarget* NewControl) {
  Control = NewControl;
  // Watching makes the window report its end through WindowTargetGone. ForgetControl has to undo
  // it, or the window would keep a pointer to a canvas that may be gone.
  Control->Watch(this);
}

void TLumoCanvas2D::ForgetControl() {
  if (Control) Control->Unwatch(this);
  Control = nullptr;
}

void TLumoCanvas2D::WindowTargetGone() {
  // The window's parts are gone already: the frame being drawn is dropped, and Detach, with
  // no control known, releases only what the canvas holds itself.
  Control = nullptr;
  // With Drawing still set, Detach would call EndDraw, which uses Control.
  Drawing = false;
  Detach();
}

void TLumoCanvas2D::Refresh() {
  // An empty frame is enough to present the window again. Inside an open frame BeginDraw answers
  // false and nothing happens.
  if (BeginDraw()) EndDraw();
}

void TLumoCanvas2D::DrawLineF(double X1, double Y1, double X2, double Y2) {
  DrawLine(Round(X1), Round(Y1), Round(X2), Round(Y2));
}

void TLumoCanvas2D::DrawStyledLineF(double X1, double Y1, double X2, double Y2, uint8_t Style) {
  DrawStyledLine(Round(X1), Round(Y1), Round(X2), Round(Y2), Style);
}

void TLumoCanvas2D::DrawRectF(double X1, double Y1, double X2, double Y2) {
  DrawRect(Round(X1), Round(Y1), Round(X2), Round(Y2));
}

void TLumoCanvas2D::FillRectF(double X1, double Y1, double X2, double Y2, uint32_t Color) {
  FillRect(Round(X1), Round(Y1), Round(X2), Round(Y2), Color);
}

// ---- TLumoGDICanvas2D ----

TLumoGDICanvas2D::TLumoGDICanvas2D() { CanvasKind = 0; }

// Reset runs in the destructor of the class itself, while virtual calls still reach that class's
// EndDraw and Detach.
TLumoGDICanvas2D::~TLumoGDICanvas2D() { TLumoGDICanvas2D::Reset(); }

// A new colour set during a frame repaints the whole canvas, so it belongs before the shapes.
// Outside a frame, or with the same colour, it is just stored.
void TLumoGDICanvas2D::SetBrushColor(uint32_t Color) {
  const bool changed = Color != BrushColor;
  BrushColor = Color;
  if (Drawing && changed && Canvas) Canvas->FillRect({0, 0, Width, Height}, Quad(Color));
}

void TLumoGDICanvas2D::SetClipRect(const TRect& R) {
  if (Canvas) Canvas->SelectClipRect(std::nullopt);
  ClipRect = R;
  // A rectangle without width or height means no clipping. Otherwise ClipRect keeps the corners as
  // given, while the surface gets them in order.
  if (R.Left != R.Right && R.Top != R.Bottom) {
    TRect r;
    NormalizeRect(R, r);
    if (Canvas) Canvas->SelectClipRect(platform::SurfaceRect{r.Left, r.Top, r.Right, r.Bottom});
  } else {
    ClipRect = {};
  }
}

bool TLumoGDICanvas2D::Attach(platform::WindowTarget* NewControl, platform::GdiSurface* ControlCanvas) {
  if (Attached) Reset();
  if (NewControl == nullptr || ControlCanvas == nullptr) return false;
  Width = NewControl->ClientWidth();
  Height = NewControl->ClientHeight();
  Canvas = NewControl->GetDC();
  if (Canvas == nullptr) return false;
  // The window is watched only once its device context is there, so a failed Attach leaves nothing
  // to undo.
  TakeControl(NewControl);
  Attached = true;
  return true;
}

void TLumoGDICanvas2D::Detach() {
  if (!Attached) return;
  if (Drawing) EndDraw();
  // The clip is removed before the device context goes back, and both steps need Control, which
  // ForgetControl sets to null. After WindowTargetGone it is null already and the release is
  // skipped.
  if (Control && Control->HasParent() && Canvas) {
    Canvas->SelectClipRect(std::nullopt);
    Control->ReleaseDC(Canvas);
  }
  Canvas = nullptr;
  ForgetControl();
  Attached = false;
}

bool TLumoGDICanvas2D::BeginDraw() {
  if (!Attached || Drawing) return false;
  // The size is read again for each frame because the window may have been resized since the last
  // one.
  Width = Control->ClientWidth();
  Height = Control->ClientHeight();
  Drawing = true;
  return true;
}

void TLumoGDICanvas2D::EndDraw() {
  if (!Attached || !Drawing) return;
  Drawing = false;
  Control->Present();  // a window shows its device context from its paint event
}

void TLumoGDICanvas2D::DrawPixel(int32_t X, int32_t Y) {
  if (Canvas) Canvas->SetPixel(X, Y, Quad(PenColor));
}

void TLumoGDICanvas2D::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { StrokeLine(X1, Y1, X2, Y2, 1, 0); }

void TLumoGDICanvas2D::StrokeLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int On, int Off) {
  if (!Canvas) return;
  // Bresenham; like GDI the end point itself is not drawn.
  const uint32_t pen = Quad(PenColor), gap = 0x00FFFFFF;
  const int32_t dx = std::abs(X2 - X1), dy = -std::abs(Y2 - Y1);
  const int32_t sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
  int32_t err = dx + dy;
  for (int step = 0; X1 != X2 || Y1 != Y2; ++step) {
    // Gaps are painted white, not left as they were. With 18 on and 6 off, steps 0 to 17 use the
    // pen and 18 to 23 are white; with 1 and 0 the remainder is 0 and each pixel uses the pen.
    Canvas->SetPixel(X1, Y1, step % (On + Off) < On ? pen : gap);
    // Both tests must see the same error value, so it is saved first. From (0, 0) to (3, 1) the
    // pixels are (0, 0), (1, 0) and (2, 1).
    const int32_t e2 = 2 * err;
    if (e2 >= dy) err += dy, X1 += sx;
    if (e2 <= dx) err += dx, Y1 += sy;
  }
}

void TLumoGDICanvas2D::DrawStyledLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) {
  // The cosmetic pen patterns of GDI: dashes of 18 pixels and gaps of 6, dots of 3 and 3.
  if (Style == 1)
    StrokeLine(X1, Y1, X2, Y2, 18, 6);
  else if (Style == 2)
    StrokeLine(X1, Y1, X2, Y2, 3, 3);
  else
    StrokeLine(X1, Y1, X2, Y2, 1, 0);
}

void TLumoGDICanvas2D::Polyline(const std::vector<TPointF>& Points, bool Closed) {
  const size_t n = Points.size();
  // Closed adds the segment from the last point back to the first: three points give 3 segments
  // closed and 2 open. Each segment leaves out its end, which the next one draws, so an open line
  // lacks its last point. Fewer than two points draw nothing.
  for (size_t i = 0; i + 1 < n + (Closed ? 1 : 0) && n > 1; ++i) {
    const TPointF& a = Points[i];
    const TPointF& b = Points[(i + 1) % n];
    DrawLine(Round(a.X), Round(a.Y), Round(b.X), Round(b.Y));
  }
}

void TLumoGDICanvas2D::FillShape(const std::vector<TPointF>& Points, uint32_t Color, bool Outline) {
  if (!Canvas) return;
  const uint32_t q = Quad(Color);
  PolygonSpans(Points, [&](int32_t y, int32_t x0, int32_t x1) { Canvas->FillRect({x0, y, x1, y + 1}, q); });
  // The outline uses PenColor and comes after the fill, which would otherwise cover it.
  if (Outline) Polyline(Points, true);
}

namespace {

// GDI's own flattening is finer than a pixel.
constexpr double kGdiFlatness = 1.0;

}  // namespace

void TLumoGDICanvas2D::DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  DrawPolygon({{X1, Y1}, {X2, Y2}, {X3, Y3}});
}

void TLumoGDICanvas2D::FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                    uint32_t Color) {
  FillPolygon({{X1, Y1}, {X2, Y2}, {X3, Y3}}, Color, true);
}

void TLumoGDICanvas2D::DrawPolygon(const std::vector<TPoint>& Points) { Polyline(ToPointsF(Points), true); }

void TLumoGDICanvas2D::FillPolygon(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) {
  FillShape(ToPointsF(Points), Color, Outline);
}

void TLumoGDICanvas2D::FillBezierShape(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) {
  FillShape(FlattenPolyBezier(Points.data(), static_cast<int32_t>(Points.size()), kGdiFlatness), Color, Outline);
}

void TLumoGDICanvas2D::DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const auto p = EllipseBezierPoints(X1, Y1, X2, Y2);
  DrawPolyBezier(p.data(), static_cast<int32_t>(p.size()));
}

void TLumoGDICanvas2D::FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  const auto p = EllipseBezierPoints(X1, Y1, X2, Y2);
  FillShape(FlattenPolyBezier(p.data(), static_cast<int32_t>(p.size()), kGdiFlatness), Color, true);
}

void TLumoGDICanvas2D::DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                   double Y4) {
  DrawBezier(Round(X1), Round(Y1), Round(X2), Round(Y2), Round(X3), Round(Y3), Round(X4), Round(Y4));
}

void TLumoGDICanvas2D::DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                  int32_t X4, int32_t Y4) {
  const TPoint p[4] = {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}};
  DrawPolyBezier(p, 4);
}

void TLumoGDICanvas2D::DrawPolyBezier(const TPoint* Points, int32_t Count) {
  Polyline(FlattenPolyBezier(Points, Count, kGdiFlatness), false);
}

void TLumoGDICanvas2D::DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!Canvas) return;
  TRect r;
  NormalizeRect({X1, Y1, X2, Y2}, r);
  // A one-pixel frame; the right and bottom edges are exclusive.
  const uint32_t q = Quad(PenColor);
  // With Left 2 and Right 10 the frame covers columns 2 to 9.
  Canvas->FillRect({r.Left, r.Top, r.Right, r.Top + 1}, q);
  Canvas->FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, q);
  Canvas->FillRect({r.Left, r.Top, r.Left + 1, r.Bottom}, q);
  Canvas->FillRect({r.Right - 1, r.Top, r.Right, r.Bottom}, q);
}

void TLumoGDICanvas2D::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  if (!Canvas) return;
  TRect r;
  NormalizeRect({X1, Y1, X2, Y2}, r);
  Canvas->FillRect({r.Left, r.Top, r.Right, r.Bottom}, Quad(Color));
  // The frame in PenColor is drawn over the edge of the filled area, so the rectangle does not
  // grow.
  DrawRect(r.Left, r.Top, r.Right, r.Bottom);
}

void TLumoGDICanvas2D::CopyGraphic(const platform::DibBitmap* Graphic, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (!Canvas || Graphic == nullptr || Graphic->Width() == 0 || Graphic->Height() == 0) return;
  Canvas->SetStretchBltMode(platform::COLORONCOLOR);
  platform::StretchDIBits(*Canvas, X, Y, W, H, 0, 0, Graphic->Width(), Graphic->Height(), Graphic->Bits(),
                          Graphic->Info(), platform::DIB_RGB_COLORS, platform::SRCCOPY);
}

void TLumoGDICanvas2D::DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) {
  if (Graphic) CopyGraphic(Graphic, X, Y, Graphic->Width(), Graphic->Height());
}

void TLumoGDICanvas2D::StretchGraphic(const platform::DibBitmap* Graphic) { CopyGraphic(Graphic, 0, 0, Width, Height); }

void TLumoGDICanvas2D::DrawBitmap(tLumoBitmap* Bitmap) {
  // StretchToCanvas takes inclusive rectangles, hence the - 1. An empty bitmap gives a right edge
  // of -1, but DrawBitmapRect returns before using it.
  if (Bitmap) DrawBitmapRect(Bitmap, {0, 0, Bitmap->Width - 1, Bitmap->Height - 1}, {0, 0, Width - 1, Height - 1});
}

void TLumoGDICanvas2D::DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) {
  auto* drawable = dynamic_cast<tLumoDrawableBitmap*>(Bitmap);
  if (drawable == nullptr || drawable->Width == 0 || drawable->Height == 0) return;
  drawable->StretchToCanvas(Canvas, Width, Height, SrcRect, DstRect);
}

// ---- TLumoBMPCanvas2D ----

TLumoBMPCanvas2D::TLumoBMPCanvas2D() { CanvasKind = 1; }

TLumoBMPCanvas2D::~TLumoBMPCanvas2D() { TLumoBMPCanvas2D::Reset(); }

bool TLumoBMPCanvas2D::Attach(platform::WindowTarget* NewControl, platform::GdiSurface* NewControlCanvas) {
  if (Attached) Reset();
  if (NewControl == nullptr || NewControlCanvas == nullptr) return false;
  Offscreen = std::make_unique<platform::DibBitmap>(platform::PixelFormat::pf32bit);
  Offscreen->SetSize(NewControl->ClientWidth(), NewControl->ClientHeight());
  // The inherited drawing methods write through Canvas, so pointing it at the offscreen picture
  // redirects them. The window's surface stays the caller's and is not released by Detach.
  Canvas = &Offscreen->Canvas();
  ControlCanvas = NewControlCanvas;
  ControlCanvas->SetStretchBltMode(platform::COLORONCOLOR);
  Width = Offscreen->Width();
  Height = Offscreen->Height();
  TakeControl(NewControl);
  Attached = true;
  return true;
}

void TLumoBMPCanvas2D::Detach() {
  if (!Attached) return;
  // EndDraw still copies from Offscreen to ControlCanvas, so it must run before they are dropped.
  if (Drawing) EndDraw();
  Canvas = nullptr;
  ControlCanvas = nullptr;
  ForgetControl();
  Offscreen.reset();
  Attached = false;
}

bool TLumoBMPCanvas2D::BeginDraw() {
  if (!Attached || Drawing) return false;
  // The offscreen picture follows the window's size. If that has not changed, the last frame's
  // pixels stay as the starting point of the new one.
  if (Control->ClientWidth() != Width || Control->ClientHeight() != Height) {
    Offscreen->SetSize(Control->ClientWidth(), Control->ClientHeight());
    Width = Offscreen->Width();
    Height = Offscreen->Height();
  }
  return TLumoGDICanvas2D::BeginDraw();
}

void TLumoBMPCanvas2D::EndDraw() {
  if (!Attached || !Drawing) return;
  Drawing = false;
  const int32_t w = Offscreen->Width(), h = Offscreen->Height();
  // The frame reaches the window's surface in one unscaled copy, and it has to be there before
  // Present shows it.
  platform::StretchBlt(*ControlCanvas, 0, 0, w, h, Offscreen->Canvas(), 0, 0, w, h, platform::SRCCOPY);
  Control->Present();
}

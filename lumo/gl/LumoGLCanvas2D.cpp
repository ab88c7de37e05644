/*
 * Draws lines, curves, filled shapes and bitmaps into a window with immediate-mode OpenGL. Attach
 * creates the window's context, BeginDraw makes it current and sets up the frame, the drawing
 * methods run until EndDraw shows the frame, and Detach deletes the context. Pen and brush
 * settings made outside a frame are only stored and reach GL at the next BeginDraw. Between calls
 * GL's current colour is the pen's, so a method that changes it puts it back. The polygon mode is
 * not put back: each method that draws polygons sets its own first.
 */
#include "lumo/gl/LumoGLCanvas2D.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#ifndef GL_BGRA_EXT
// OpenGL 1.1 headers need not define this pixel format.
#define GL_BGRA_EXT 0x80E1
#endif

namespace {

// V & (V - 1) clears the lowest set bit, so only a single-bit number gives 0: 64 & 63 is 0, but 96
// & 95 is 64. The first test keeps out zero and negative sizes.
bool IsPowerOfTwo(int32_t V) { return V > 0 && (V & (V - 1)) == 0; }

// The polygon mode set by the caller decides whether this gives a filled area or just its four
// edges.
void Quad(int32_t L, int32_t T, int32_t R, int32_t B) {
  glBegin(GL_QUADS);
  glVertex2i(L, T);
  glVertex2i(R, T);
  glVertex2i(R, B);
  glVertex2i(L, B);
  glEnd();
}

}  // namespace

TLumoGLCanvas2D::TLumoGLCanvas2D() {
  CanvasKind = 2;
  Quality = 0;
}

// Reset runs here while this class's overrides are still in force; in the base destructor a
// virtual call would no longer reach them.
TLumoGLCanvas2D::~TLumoGLCanvas2D() { TLumoGLCanvas2D::Reset(); }

// The lowest byte is red, then green, then blue: 0x0000FF is pure red. The top byte is ignored and
// alpha is always opaque.
void TLumoGLCanvas2D::MakeColorCurrent(uint32_t Color) {
  glColor4ub(static_cast<GLubyte>(Color), static_cast<GLubyte>(Color >> 8), static_cast<GLubyte>(Color >> 16), 255);
}

void TLumoGLCanvas2D::SetPenColor(uint32_t Color) {
  const bool changed = Color != PenColor;
  PenColor = Color;
  if (Drawing && changed) MakeColorCurrent(Color);
}

// During a frame a new brush colour clears the canvas at once, so whatever was drawn before it is
// lost; the same colour again leaves the picture alone.
void TLumoGLCanvas2D::SetBrushColor(uint32_t Color) {
  const bool changed = Color != BrushColor;
  BrushColor = Color;
  if (!Drawing || !changed) return;
  glClearColor((Color & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, ((Color >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void TLumoGLCanvas2D::SetPenWidth(float NewWidth) {
  // The comparison uses the clamped width, so two requests that clamp to the same value cause no
  // GL call.
  const float w = ClampPenWidth(NewWidth);
  const bool changed = w != PenWidth;
  PenWidth = w;
  if (!Drawing || !changed) return;
  glLineWidth(std::nearbyint(w));
  glPointSize(std::nearbyint(w));
}

void TLumoGLCanvas2D::SetClipRect(const TRect& R) {
  ClipRect = R;
  if (R.Left != R.Right && R.Top != R.Bottom) {
    // Canvas rows run downward, window rows upward from the bottom.
    const int32_t left = std::min(R.Left, R.Right), right = std::max(R.Left, R.Right);
    // With Height 480, Top 10 and Bottom 110 this gives 470 and 370, so the scissor box starts at
    // window row 370 and is 100 high: canvas rows 10 to 109. Right and Bottom are exclusive.
    const int32_t a = Height - R.Top, b = Height - R.Bottom;
    const int32_t lower = std::min(a, b), upper = std::max(a, b);
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, lower, right - left, upper - lower);
  } else {
    // A rectangle without area means no clipping, and is stored as all zeros.
    ClipRect = {};
    glDisable(GL_SCISSOR_TEST);
  }
}

void TLumoGLCanvas2D::SetQuality(uint8_t Mode) {
  static constexpr double kFlatness[] = {100.0, 10.0, 1.0, 0.5};
  Quality = Mode;
  // A mode past the table is stored but leaves Flatness as it was. Mode 0 gives 100, the value a
  // new canvas starts with.
  if (Mode < std::size(kFlatness)) Flatness = kFlatness[Mode];
}

bool TLumoGLCanvas2D::Attach(platform::WindowTarget* NewControl, platform::GdiSurface* ControlCanvas) {
  if (Attached) Reset();
  if (NewControl == nullptr || ControlCanvas == nullptr) return false;
  // On failure no field has been set yet, so the canvas stays unattached.
  if (!NewControl->CreateGLContext()) {
    NewControl->DeleteGLContext();
    return false;
  }
  DC = NewControl;
  RC = true;
  Width = NewControl->ClientWidth();
  Height = NewControl->ClientHeight();
  TakeControl(NewControl);
  Canvas = ControlCanvas;
  Attached = true;
  return true;
}

void TLumoGLCanvas2D::Detach() {
  if (!Attached) return;
  // An open frame is ended first, because EndDraw still needs DC and its context.
  if (Drawing) EndDraw();
  // A window that went took its context with it.
  if (RC && DC && Control) DC->DeleteGLContext();
  RC = false;
  DC = nullptr;
  ForgetControl();
  Canvas = nullptr;
  Attached = false;
}

bool TLumoGLCanvas2D::BeginDraw() {
  // DC is set only while attached, so Attached must be tested before DC is used. On false no frame
  // is open.
  if (!Attached || Drawing || !DC->MakeGLCurrent()) return false;
  // The size is read again for each frame, as the window may have been resized since the last one.
  Width = Control->ClientWidth();
  Height = Control->ClientHeight();
  glViewport(0, 0, Width, Height);
  // Canvas y becomes window height Height - 1 - y, so rows run downward and a vertex at y lies on
  // the lower edge of canvas row y: with Height 480, y 0 lands at 479 and y 479 at 0. Loading the
  // identity first keeps the translation from adding up over frames.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, Width, 0, -Height);
  glTranslated(0, 1 - Height, 0);
  glShadeModel(GL_FLAT);
  glDisable(GL_LINE_STIPPLE);
  glLineWidth(std::nearbyint(PenWidth));
  glPointSize(std::nearbyint(PenWidth));
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_BLEND);
  // Frames carry no alpha of their own; written pixels are opaque whatever the fourth byte.
  glPixelTransferf(GL_ALPHA_SCALE, 0.0f);
  glPixelTransferf(GL_ALPHA_BIAS, 1.0f);
  glClearColor((BrushColor & 0xFF) / 255.0f, ((BrushColor >> 8) & 0xFF) / 255.0f,
               ((BrushColor >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  MakeColorCurrent(PenColor);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Drawing = true;
  return true;
}

void TLumoGLCanvas2D::EndDraw() {
  if (!Attached || !Drawing) return;
  // Waits until the drawing is complete before the buffers are swapped; the context is released
  // only after the swap.
  glFinish();
  glFlush();
  DC->SwapGLBuffers();
  DC->DoneGLCurrent();
  Drawing = false;
}

void TLumoGLCanvas2D::DrawPixel(int32_t X, int32_t Y) {
  glBegin(GL_POINTS);
  glVertex2i(X, Y);
  glEnd();
}

void TLumoGLCanvas2D::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  glBegin(GL_LINES);
  glVertex2i(X1, Y1);
  glVertex2i(X2, Y2);
  glEnd();
}

// Draw must issue the same segment each time it is called, as styles 1 and 2 call it twice. Styles
// above 2 draw nothing.
template <class Segment>
void TLumoGLCanvas2D::StyledSegment(uint8_t Style, const Segment& Draw) {
  if (Style == 1 || Style == 2) {
    // The gaps in white first, then the dashes in the pen colour over them.
    const GLushort gaps = Style == 1 ? 0x0FFF : 0x0F0F, dashes = Style == 1 ? 0xFFF0 : 0xF0F0;
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, gaps);
    glColor4ub(255, 255, 255, 255);
    Draw();
    glLineStipple(1, dashes);
    MakeColorCurrent(PenColor);
    Draw();
  }
  if (Style != 0) glDisable(GL_LINE_STIPPLE);
  if (Style == 0) Draw();
}

void TLumoGLCanvas2D::DrawStyledLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) {
  StyledSegment(Style, [&] { DrawLine(X1, Y1, X2, Y2); });
}

void TLumoGLCanvas2D::DrawLineF(double X1, double Y1, double X2, double Y2) {
  glBegin(GL_LINES);
  glVertex2d(X1, Y1);
  glVertex2d(X2, Y2);
  glEnd();
}

void TLumoGLCanvas2D::DrawStyledLineF(double X1, double Y1, double X2, double Y2, uint8_t Style) {
  StyledSegment(Style, [&] { DrawLineF(X1, Y1, X2, Y2); });
}

namespace {

// A triangle's outline as the vertices 1, 2, 3 and then 3, 2, 1.
void TriangleTwice(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  // In line mode each edge is drawn once in each direction.
  glBegin(GL_TRIANGLES);
  glVertex2i(X1, Y1);
  glVertex2i(X2, Y2);
  glVertex2i(X3, Y3);
  glVertex2i(X3, Y3);
  glVertex2i(X2, Y2);
  glVertex2i(X1, Y1);
  glEnd();
}

void LineLoop(const std::vector<TPointF>& Points) {
  glBegin(GL_LINE_LOOP);
  for (const TPointF& p : Points) glVertex2d(p.X, p.Y);
  glEnd();
}

// Only adds vertices, so the caller must have a glBegin open.
void Vertices(const std::vector<TPointF>& Points) {
  for (const TPointF& p : Points) glVertex2d(p.X, p.Y);
}

// DrawBezierF uses this fixed value in place of Flatness, so SetQuality does not affect it.
constexpr double kBezierFThreshold = 10.0;

}  // namespace

void TLumoGLCanvas2D::DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  TriangleTwice(X1, Y1, X2, Y2, X3, Y3);
}

void TLumoGLCanvas2D::FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                   uint32_t Color) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  MakeColorCurrent(Color);
  glBegin(GL_TRIANGLES);
  glVertex2i(X1, Y1);
  glVertex2i(X2, Y2);
  glVertex2i(X3, Y3);
  glEnd();
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  MakeColorCurrent(PenColor);
  TriangleTwice(X1, Y1, X2, Y2, X3, Y3);
}

void TLumoGLCanvas2D::DrawPolygon(const std::vector<TPoint>& Points) { LineLoop(ToPointsF(Points)); }

void TLumoGLCanvas2D::FillShape(const std::vector<TPointF>& Points, uint32_t Color, bool Outline) {
  // Fewer than three points enclose nothing; then even the outline is left out.
  if (Points.size() < 3) return;
  // The even-odd region of the points, row by row, as filled quads.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  MakeColorCurrent(Color);
  PolygonSpans(Points, [](int32_t y, int32_t x0, int32_t x1) { Quad(x0, y, x1, y + 1); });
  MakeColorCurrent(PenColor);
  if (Outline) LineLoop(Points);
}

void TLumoGLCanvas2D::FillPolygon(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) {
  FillShape(ToPointsF(Points), Color, Outline);
}

void TLumoGLCanvas2D::FillBezierShape(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) {
  const auto path = FlattenPolyBezier(Points.data(), static_cast<int32_t>(Points.size()), Flatness);
  // The outline follows the clipped path too, not just the fill.
  FillShape(ClipPolygon(path, Width, Height, 1), Color, Outline);
}

void TLumoGLCanvas2D::DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const auto p = EllipseBezierPoints(X1, Y1, X2, Y2);
  DrawPolyBezier(p.data(), static_cast<int32_t>(p.size()));
}

void TLumoGLCanvas2D::FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  const auto p = EllipseBezierPoints(X1, Y1, X2, Y2);
  const auto outline = FlattenPolyBezier(p.data(), static_cast<int32_t>(p.size()), Flatness);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  MakeColorCurrent(Color);
  // GL_POLYGON is only defined for convex shapes, which an ellipse is; other shapes go through
  // FillShape.
  glBegin(GL_POLYGON);
  Vertices(outline);
  glEnd();
  MakeColorCurrent(PenColor);
  glBegin(GL_LINE_STRIP);
  Vertices(outline);
  glEnd();
}

void TLumoGLCanvas2D::DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                  double Y4) {
  std::vector<TPointF> v;
  BezierVertices({X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}, kBezierFThreshold, v);
  Vertices(v);
}

void TLumoGLCanvas2D::DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                                 int32_t X4, int32_t Y4) {
  std::vector<TPointF> v;
  // The factor 1.0 makes doubles of the integers, which braces would otherwise refuse as
  // narrowing.
  BezierVertices({1.0 * X1, 1.0 * Y1}, {1.0 * X2, 1.0 * Y2}, {1.0 * X3, 1.0 * Y3}, {1.0 * X4, 1.0 * Y4}, Flatness,
                 v);
  Vertices(v);
}

void TLumoGLCanvas2D::DrawPolyBezier(const TPoint* Points, int32_t Count) {
  const auto line = FlattenPolyBezier(Points, Count, Flatness);
  if (line.empty()) return;
  glBegin(GL_LINE_STRIP);
  Vertices(line);
  glEnd();
}

void TLumoGLCanvas2D::DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  int32_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  // Right and bottom are exclusive: a rectangle from 10 to 20 has its edges at 10 and 19. A side
  // of zero length is not shortened, so the edges never cross.
  if (r > l) --r;
  if (b > t) --b;
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  Quad(l, t, r, b);
}

void TLumoGLCanvas2D::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) {
  // A vertex at y lies on the lower edge of row y, so both edges move up by one: from 10 to 20
  // gives 9 and 19, which fills rows 10 to 19.
  const int32_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2) - 1, b = std::max(Y1, Y2) - 1;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  MakeColorCurrent(Color);
  Quad(l, t, r, b);
  if (PenColor != Color) {
    MakeColorCurrent(PenColor);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    Quad(l, t, r, b);
  }
  MakeColorCurrent(PenColor);
}

void TLumoGLCanvas2D::DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) {
  if (Graphic == nullptr || Graphic->GetPixelFormat() != platform::PixelFormat::pf32bit ||
      !IsPowerOfTwo(Graphic->Width()) || !IsPowerOfTwo(Graphic->Height()))
    return;
  const GLubyte zero = 0;
  glRasterPos2i(0, Height - 1);
  // The zero bit draws nothing; the call only moves the raster position, which would become
  // invalid if set directly outside the view. With Height 480, Y 10 and a graphic 64 high it moves
  // up 479 - 73 = 406, to canvas row 73, and the rows go upward from there.
  glBitmap(1, 1, 0, 0, static_cast<GLfloat>(X), static_cast<GLfloat>((Height - 1) - (Y + Graphic->Height() - 1)),
           &zero);
  glPixelZoom(1, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, Graphic->Width());
  glDrawPixels(Graphic->Width(), Graphic->Height(), GL_BGRA_EXT, GL_UNSIGNED_BYTE, Graphic->Bits());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void TLumoGLCanvas2D::DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) {
  auto* frame = dynamic_cast<tLumoGDI32Bitmap*>(Bitmap);
  if (frame == nullptr || frame->Kind != 11 || !IsPowerOfTwo(frame->Width) || !IsPowerOfTwo(frame->Height)) return;
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  if (frame->Width > maxTexture || frame->Height > maxTexture) return;
  TRect s, d;
  NormalizeRect(SrcRect, s);
  NormalizeRect(DstRect, d);
  // The inclusive rectangles map onto each other exactly: target size / bitmap size.
  const double sw = s.Right - s.Left + 1.0, sh = s.Bottom - s.Top + 1.0;
  const double dw = d.Right - d.Left + 1.0, dh = d.Bottom - d.Top + 1.0;
  // The rectangles only set scale and offset; what is drawn is bounded by the canvas and the
  // bitmap, not by SrcRect. Columns 0 to 319 onto 0 to 639 give 640 / 320 = 2.
  const double zoomX = dw / sw, zoomY = dh / sh;
  // The part of the bitmap the canvas can show.
  const double bx0 = (0 - d.Left) / zoomX + s.Left, bx1 = (Width - 1 - d.Left) / zoomX + s.Left;
  const double by0 = (0 - d.Top) / zoomY + s.Top, by1 = (Height - 1 - d.Top) / zoomY + s.Top;
  // Rounding outward keeps bitmap pixels that are only partly visible. With d.Left -100, s.Left 0
  // and zoom 2, x0 is 50, and its canvas column below comes out as 0.
  int32_t x0 = static_cast<int32_t>(std::floor(bx0)), x1 = static_cast<int32_t>(std::ceil(bx1));
  int32_t y0 = static_cast<int32_t>(std::floor(by0)), y1 = static_cast<int32_t>(std::ceil(by1));
  // Must come before the clamping, which would otherwise turn a bitmap wholly off the canvas into
  // a wrong range.
  if (x0 >= frame->Width || y0 >= frame->Height || x1 < 0 || y1 < 0) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, frame->Width - 1);
  y1 = std::min(y1, frame->Height - 1);
  // Canvas column of the first drawn pixel, and the canvas row under the last drawn row: the
  // rows go upward from there, the bitmap's row y0 lowest.
  const auto left = static_cast<int32_t>(std::lround((x0 - s.Left) * zoomX + d.Left));
  const auto bottom = static_cast<int32_t>(std::lround((y1 + 1 - s.Top) * zoomY + d.Top)) - 1;
  const GLubyte zero = 0;
  glRasterPos2i(0, Height - 1);  // the window's bottom-left pixel; moved from there so it stays valid
  glBitmap(1, 1, 0, 0, static_cast<GLfloat>(left), static_cast<GLfloat>((Height - 1) - bottom), &zero);
  glPixelZoom(static_cast<GLfloat>(zoomX), static_cast<GLfloat>(zoomY));
  // GL must step by whole bitmap rows, although only x1 - x0 + 1 pixels of each are drawn.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, frame->Width);
  glDrawPixels(x1 - x0 + 1, y1 - y0 + 1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, frame->Rows[y0] + 4 * x0);
}

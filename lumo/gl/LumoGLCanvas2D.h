#pragma once
// The OpenGL canvas (kind 2): draws into the window through an OpenGL 1.1 context of the
// window's own and shows each frame by swapping buffers. It draws only 32-bit bitmaps whose
// sides are powers of two no larger than the maximum texture size.

#include "lumo/LumoCanvas2D.h"

class TLumoGLCanvas2D : public TLumoCanvas2D {
 public:
  TLumoGLCanvas2D();
  ~TLumoGLCanvas2D() override;

  void SetPenColor(uint32_t Color) override;
  void SetBrushColor(uint32_t Color) override;
  void SetPenWidth(float NewWidth) override;
  void SetClipRect(const TRect& R) override;
  void SetQuality(uint8_t Mode) override;
  void* GetHandle() override { return DC; }
  bool Attach(platform::WindowTarget* NewControl, platform::GdiSurface* ControlCanvas) override;
  void Detach() override;
  bool BeginDraw() override;
  void EndDraw() override;
  void DrawPixel(int32_t X, int32_t Y) override;
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void DrawStyledLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) override;
  void DrawLineF(double X1, double Y1, double X2, double Y2) override;
  void DrawStyledLineF(double X1, double Y1, double X2, double Y2, uint8_t Style) override;
  void DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) override;
  void FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, uint32_t Color) override;
  void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void DrawPolygon(const std::vector<TPoint>& Points) override;
  void FillPolygon(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) override;
  void FillBezierShape(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) override;
  void DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  // The two Bezier calls only add the vertices of one segment (not its first point) to the
  // primitive being built; alone they draw nothing.
  void DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                  int32_t Y4) override;
  void DrawPolyBezier(const TPoint* Points, int32_t Count) override;
  void DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) override;
  // No stretched graphics and no whole-bitmap shortcut on this canvas: both do nothing.
  void StretchGraphic(const platform::DibBitmap*) override {}
  void DrawBitmap(tLumoBitmap*) override {}
  void DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) override;

  // The window holding the context from Attach to Detach (the device context's stand-in).
  platform::WindowTarget* DC = nullptr;
  bool RC = false;  // a rendering context exists
  double Flatness = 100.0;

 private:
  void MakeColorCurrent(uint32_t Color);
  void FillShape(const std::vector<TPointF>& Points, uint32_t Color, bool Outline);
  template <class Segment>
  void StyledSegment(uint8_t Style, const Segment& Draw);
};

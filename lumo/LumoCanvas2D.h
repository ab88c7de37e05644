#pragma once
// The Lumo canvas: the presenter through which the emulated screen reaches a window. Each
// drawn frame is BeginDraw, DrawBitmapRect (the whole bitmap onto the whole canvas), EndDraw.
// Kinds: 0 draws straight on the window's device context, 1 into an off-screen picture of
// the window's size copied onto the window at the end of the frame, 2 with OpenGL
// (LumoGLCanvas2D.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "lumo/LumoBitmap.h"
#include "lumo/LumoCommon.h"
#include "lumo/LumoGeometry.h"
#include "platform/DibBitmap.h"
#include "platform/WindowTarget.h"

// A canvas watches the window it is attached to: a window that goes detaches it, and nothing
// of that window is touched afterwards.
class TLumoCanvas2D : private platform::WindowTargetWatcher {
 public:
  TLumoCanvas2D() = default;
  virtual ~TLumoCanvas2D() = default;
  TLumoCanvas2D(const TLumoCanvas2D&) = delete;
  TLumoCanvas2D& operator=(const TLumoCanvas2D&) = delete;

  virtual void SetPenColor(uint32_t Color) = 0;
  virtual void SetBrushColor(uint32_t Color) = 0;
  virtual void SetPenWidth(float NewWidth) = 0;
  virtual void Reset();
  virtual void SetClipRect(const TRect& R) = 0;
  virtual void SetQuality(uint8_t) {}
  virtual void* GetHandle() = 0;
  virtual bool Attach(platform::WindowTarget* NewControl, platform::GdiSurface* ControlCanvas) = 0;
  virtual void Detach() = 0;
  virtual bool BeginDraw() = 0;
  virtual void EndDraw() = 0;
  virtual void Refresh();
  virtual void DrawPixel(int32_t X, int32_t Y) = 0;
  virtual void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  // Style 0 solid, 1 dash, 2 dot; the gaps are white.
  virtual void DrawStyledLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) = 0;
  virtual void DrawLineF(double X1, double Y1, double X2, double Y2);
  virtual void DrawStyledLineF(double X1, double Y1, double X2, double Y2, uint8_t Style);
  virtual void DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) = 0;
  virtual void FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
                            uint32_t Color) = 0;
  virtual void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) = 0;
  virtual void DrawRectF(double X1, double Y1, double X2, double Y2);
  virtual void FillRectF(double X1, double Y1, double X2, double Y2, uint32_t Color);
  virtual void DrawPolygon(const std::vector<TPoint>& Points) = 0;
  virtual void FillPolygon(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) = 0;
  // Points as for DrawPolyBezier: the first point, then three per segment.
  virtual void FillBezierShape(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) = 0;
  virtual void DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) = 0;
  virtual void DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                           double Y4) = 0;
  virtual void DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                          int32_t Y4) = 0;
  // Draws only when Count >= 4 and Count - 1 is a multiple of 3.
  virtual void DrawPolyBezier(const TPoint* Points, int32_t Count) = 0;
  virtual void DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) = 0;
  virtual void StretchGraphic(const platform::DibBitmap* Graphic) = 0;
  virtual void DrawBitmap(tLumoBitmap* Bitmap) = 0;
  virtual void DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) = 0;

  platform::WindowTarget* Control = nullptr;
  platform::GdiSurface* Canvas = nullptr;
  uint32_t PenColor = 0;           // TColor order
  uint32_t BrushColor = 0xFFFFFF;  // TColor order
  float PenWidth = 1.0f;
  bool Attached = false;
  bool Drawing = false;
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t CanvasKind = 0;
  TRect ClipRect;
  uint8_t Quality = 3;

 protected:
  // NaN or negative -> 0, above 10 -> 10.
  static float ClampPenWidth(float W);
  // Control := the window, watched until ForgetControl.
  void TakeControl(platform::WindowTarget* NewControl);
  void ForgetControl();

 private:
  void WindowTargetGone() override;
};

class TLumoGDICanvas2D : public TLumoCanvas2D {
 public:
  TLumoGDICanvas2D();
  ~TLumoGDICanvas2D() override;

  void SetPenColor(uint32_t Color) override { PenColor = Color; }
  void SetBrushColor(uint32_t Color) override;
  void SetPenWidth(float NewWidth) override { PenWidth = ClampPenWidth(NewWidth); }
  void SetClipRect(const TRect& R) override;
  void* GetHandle() override { return Canvas; }
  bool Attach(platform::WindowTarget* NewControl, platform::GdiSurface* ControlCanvas) override;
  void Detach() override;
  bool BeginDraw() override;
  void EndDraw() override;
  void DrawPixel(int32_t X, int32_t Y) override;
  void DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void DrawStyledLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint8_t Style) override;
  void DrawTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) override;
  void FillTriangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, uint32_t Color) override;
  void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void DrawPolygon(const std::vector<TPoint>& Points) override;
  void FillPolygon(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) override;
  void FillBezierShape(const std::vector<TPoint>& Points, uint32_t Color, bool Outline) override;
  void DrawEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillEllipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void DrawBezierF(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) override;
  void DrawBezier(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                  int32_t Y4) override;
  void DrawPolyBezier(const TPoint* Points, int32_t Count) override;
  void DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) override;
  void StretchGraphic(const platform::DibBitmap* Graphic) override;
  void DrawBitmap(tLumoBitmap* Bitmap) override;
  void DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) override;

 protected:
  void CopyGraphic(const platform::DibBitmap* Graphic, int32_t X, int32_t Y, int32_t W, int32_t H);
  // A line without its end point, with On pixels drawn and Off pixels white in turn (Off 0:
  // solid).
  void StrokeLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int On, int Off);
  void Polyline(const std::vector<TPointF>& Points, bool Closed);
  void FillShape(const std::vector<TPointF>& Points, uint32_t Color, bool Outline);
};

class TLumoBMPCanvas2D : public TLumoGDICanvas2D {
 public:
  TLumoBMPCanvas2D();
  ~TLumoBMPCanvas2D() override;

  bool Attach(platform::WindowTarget* NewControl, platform::GdiSurface* NewControlCanvas) override;
  void Detach() override;
  bool BeginDraw() override;
  void EndDraw() override;

  std::unique_ptr<platform::DibBitmap> Offscreen;
  platform::GdiSurface* ControlCanvas = nullptr;
};

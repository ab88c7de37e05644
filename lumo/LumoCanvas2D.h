#pragma once
// The Lumo canvas: the presenter through which the emulated screen reaches a window. Each
// drawn frame is BeginDraw, DrawBitmapRect (the whole bitmap onto the whole canvas), EndDraw.
// Kinds: 0 draws straight on the window's device context, 1 into an off-screen picture of
// the window's size copied onto the window at the end of the frame, 2 with OpenGL
// (LumoGLCanvas2D.h).

#include <cstdint>
#include <memory>

#include "lumo/LumoBitmap.h"
#include "lumo/LumoCommon.h"
#include "platform/DibBitmap.h"
#include "platform/WindowTarget.h"

class TLumoCanvas2D {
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
  virtual void DrawLineF(double X1, double Y1, double X2, double Y2);
  virtual void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) = 0;
  virtual void DrawRectF(double X1, double Y1, double X2, double Y2);
  virtual void FillRectF(double X1, double Y1, double X2, double Y2, uint32_t Color);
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
  void DrawRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Color) override;
  void DrawGraphic(int32_t X, int32_t Y, const platform::DibBitmap* Graphic) override;
  void StretchGraphic(const platform::DibBitmap* Graphic) override;
  void DrawBitmap(tLumoBitmap* Bitmap) override;
  void DrawBitmapRect(tLumoBitmap* Bitmap, const TRect& SrcRect, const TRect& DstRect) override;

 protected:
  void CopyGraphic(const platform::DibBitmap* Graphic, int32_t X, int32_t Y, int32_t W, int32_t H);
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

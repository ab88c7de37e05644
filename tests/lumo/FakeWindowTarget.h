#pragma once
// A window for the canvases without any window system: a 32-bit picture as its device
// context, counts of what the canvases asked of it, and an OpenGL context that can be refused.

#include <cstdint>

#include "platform/DibBitmap.h"
#include "platform/WindowTarget.h"

class FakeWindowTarget : public platform::WindowTarget {
 public:
  FakeWindowTarget(int32_t W, int32_t H) { Resize(W, H); }

  void Resize(int32_t W, int32_t H) {
    width_ = W;
    height_ = H;
    dc_.SetSize(W, H);
  }
  uint32_t Pixel(int32_t X, int32_t Y) const { return dc_.PixelQuad(X, Y) & 0xFFFFFF; }

  int32_t ClientWidth() const override { return width_; }
  int32_t ClientHeight() const override { return height_; }
  bool HasParent() const override { return true; }
  platform::GdiSurface* ControlCanvas() override { return &dc_.Canvas(); }
  platform::GdiSurface* GetDC() override { return HasDC ? &dc_.Canvas() : nullptr; }
  void ReleaseDC(platform::GdiSurface*) override { ++Released; }
  void Present() override { ++Presented; }
  bool CreateGLContext() override { return GLWorks; }
  void DeleteGLContext() override { ++GLDeleted; }
  bool MakeGLCurrent() override { return GLWorks; }
  void DoneGLCurrent() override {}
  void SwapGLBuffers() override {}

  bool HasDC = true;
  bool GLWorks = false;
  int Released = 0;
  int Presented = 0;
  int GLDeleted = 0;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  platform::DibBitmap dc_{platform::PixelFormat::pf32bit};
};

#pragma once
// The window a Lumo canvas draws on, as the canvases see it: its client size, a device context
// the size of the window whose pixels the window shows when presented, and an OpenGL context
// of its own. The Qt implementation lives in platform/qt; tests use fakes.

#include <cstdint>

#include "platform/GdiSurface.h"

namespace platform {

class WindowTarget {
 public:
  virtual ~WindowTarget() = default;

  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  // False once the window is being torn down; its device context is then left alone.
  virtual bool HasParent() const = 0;

  // The window's own canvas: what is drawn here is shown by Present. Its pixels follow the
  // window's size. GetDC gives nothing when the window has no device context.
  virtual GdiSurface* ControlCanvas() = 0;
  virtual GdiSurface* GetDC() = 0;
  virtual void ReleaseDC(GdiSurface* Dc) = 0;
  virtual void Present() = 0;

  // A compatibility-profile OpenGL context drawing into the window; false when none can be
  // had. Current only between MakeGLCurrent and DoneGLCurrent.
  virtual bool CreateGLContext() = 0;
  virtual void DeleteGLContext() = 0;
  virtual bool MakeGLCurrent() = 0;
  virtual void DoneGLCurrent() = 0;
  virtual void SwapGLBuffers() = 0;
};

}  // namespace platform

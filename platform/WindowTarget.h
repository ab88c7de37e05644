#pragma once
// The window a Lumo canvas draws on, as the canvases see it: its client size, a device context
// the size of the window whose pixels the window shows when presented, and an OpenGL context
// of its own. A window tells the canvases that watch it when it goes. The Qt implementation
// lives in platform/qt; tests use fakes.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/GdiSurface.h"

namespace platform {

// What a window tells the canvases attached to it when it goes: from then on they touch
// nothing of it.
class WindowTargetWatcher {
 public:
  virtual void WindowTargetGone() = 0;

 protected:
  ~WindowTargetWatcher() = default;
};

class WindowTarget {
 public:
  WindowTarget() = default;
  WindowTarget(const WindowTarget&) = delete;
  WindowTarget& operator=(const WindowTarget&) = delete;
  // Tells every watcher, after the window's own parts are gone.
  virtual ~WindowTarget() {
    const std::vector<WindowTargetWatcher*> watchers = std::move(watchers_);
    for (WindowTargetWatcher* w : watchers) w->WindowTargetGone();
  }

  void Watch(WindowTargetWatcher* W) { watchers_.push_back(W); }
  void Unwatch(WindowTargetWatcher* W) { std::erase(watchers_, W); }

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

 private:
  std::vector<WindowTargetWatcher*> watchers_;
};

}  // namespace platform

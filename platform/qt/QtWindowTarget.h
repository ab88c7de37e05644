#pragma once
// A Qt widget the Lumo canvases draw on. Its device context is an image the size of the widget,
// shown from the widget's paint event; its OpenGL context belongs to a child OpenGL widget
// that covers it (compatibility profile, so OpenGL 1.1 drawing works on Mesa) and keeps its
// picture between frames.

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/WindowTarget.h"

class QOpenGLWidget;

namespace platform {

class QtWindowTarget : public QWidget, public WindowTarget {
 public:
  explicit QtWindowTarget(QWidget* Parent = nullptr);
  ~QtWindowTarget() override;

  int32_t ClientWidth() const override { return width(); }
  int32_t ClientHeight() const override { return height(); }
  bool HasParent() const override { return true; }
  GdiSurface* ControlCanvas() override { return &dc_; }
  GdiSurface* GetDC() override { return &dc_; }
  void ReleaseDC(GdiSurface*) override {}
  void Present() override { repaint(); }

  bool CreateGLContext() override;
  void DeleteGLContext() override;
  bool MakeGLCurrent() override;
  void DoneGLCurrent() override;
  void SwapGLBuffers() override;

  QOpenGLWidget* GLWidget() const { return gl_; }
  const QImage& Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void rebind();
  QImage image_;
  GdiSurface dc_;
  QOpenGLWidget* gl_ = nullptr;
  // When the window may show the OpenGL picture again, on clock_ (see SwapGLBuffers).
  QElapsedTimer clock_;
  qint64 composeStart_ = 0, nextPresent_ = 0;
  QTimer presentLater_;
};

}  // namespace platform

#include "platform/qt/QtWindowTarget.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

namespace platform {

namespace {

// Draws nothing itself: the canvas draws between MakeGLCurrent and DoneGLCurrent, and the
// partial-update mode keeps that picture for every repaint.
class CanvasGLWidget : public QOpenGLWidget {
 public:
  explicit CanvasGLWidget(QWidget* Parent) : QOpenGLWidget(Parent) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    setFormat(format);
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // mouse events go to the panel
  }

 protected:
  void paintGL() override {}
};

}  // namespace

QtWindowTarget::QtWindowTarget(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  rebind();
}

QtWindowTarget::~QtWindowTarget() { DeleteGLContext(); }

void QtWindowTarget::rebind() {
  const QSize size = this->size().expandedTo(QSize(1, 1));
  if (image_.size() != size) {
    image_ = QImage(size, QImage::Format_RGB32);
    image_.fill(Qt::black);
  }
  SurfacePixels p;
  p.Top = image_.bits();
  p.Pitch = image_.bytesPerLine();
  p.Width = image_.width();
  p.Height = image_.height();
  dc_.Bind(p);
}

void QtWindowTarget::resizeEvent(QResizeEvent* Event) {
  rebind();
  if (gl_) gl_->resize(Event->size());
  QWidget::resizeEvent(Event);
}

void QtWindowTarget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, image_);
}

bool QtWindowTarget::CreateGLContext() {
  DeleteGLContext();
  gl_ = new CanvasGLWidget(this);
  gl_->setGeometry(rect());
  gl_->show();
  // The child's context is made when it is first shown inside an exposed window.
  if (!gl_->isValid()) gl_->repaint();
  if (!gl_->isValid()) QCoreApplication::processEvents();
  const QOpenGLContext* context = gl_->context();
  const bool ok = gl_->isValid() && context != nullptr && !context->isOpenGLES() &&
                  context->format().profile() != QSurfaceFormat::CoreProfile;
  if (!ok) DeleteGLContext();
  return ok;
}

void QtWindowTarget::DeleteGLContext() {
  delete gl_;
  gl_ = nullptr;
}

bool QtWindowTarget::MakeGLCurrent() {
  if (gl_ == nullptr || !gl_->isValid()) return false;
  gl_->makeCurrent();
  return true;
}

void QtWindowTarget::DoneGLCurrent() {
  if (gl_) gl_->doneCurrent();
}

void QtWindowTarget::SwapGLBuffers() {
  if (gl_) gl_->update();
}

}  // namespace platform

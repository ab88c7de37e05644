#include "platform/qt/QtWindowTarget.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QSurfaceFormat>

namespace platform {

namespace {

// Showing pictures takes at most a third of the host's time: the next one starts no sooner
// than three times as long as the last took, counted from its start.
constexpr qint64 kPresentSpacing = 3;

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
  clock_.start();
  presentLater_.setSingleShot(true);
  connect(&presentLater_, &QTimer::timeout, this, [this] {
    if (gl_) gl_->update();
  });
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
  connect(gl_, &QOpenGLWidget::aboutToCompose, this, [this] { composeStart_ = clock_.elapsed(); });
  connect(gl_, &QOpenGLWidget::frameSwapped, this, [this] {
    const qint64 end = clock_.elapsed();
    nextPresent_ = composeStart_ + kPresentSpacing * (end - composeStart_);
  });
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

// Showing the OpenGL picture composes the whole window and swaps its buffers, which may block
// (Mesa's software swap waits for the X server to take the picture, a driver may wait for the
// vertical blank). A picture that took long to show is followed by the next one only after a
// while: a run loop that never waits keeps most of the host's time for the machine, and the
// window shows the newest picture as often as it can.
void QtWindowTarget::SwapGLBuffers() {
  if (!gl_) return;
  const qint64 wait = nextPresent_ - clock_.elapsed();
  if (wait <= 0) return gl_->update();
  if (!presentLater_.isActive()) presentLater_.start(int(wait));
}

}  // namespace platform

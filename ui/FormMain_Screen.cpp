// The screen panel: fitted to the machine's display size, drawn through the canvas of the kind
// the settings ask for, and the host mouse passed to the emulated one, with or without
// capturing it.

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "lumo/LumoCanvas2D.h"
#include "lumo/gl/LumoGLCanvas2D.h"
#include "platform/CursorInfo.h"
#include "platform/qt/QtWindowTarget.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Internal.h"

using namespace formmain;

namespace {

// Used as the display size while no computer exists, so the panel can still be laid out.
constexpr int32_t kNoComputerWidth = 512, kNoComputerHeight = 256;
// Taken off the width and the height once each; centring leaves half of it, 3 pixels, on either
// side of a screen that fills that direction.
constexpr int kPanelMargin = 6;

// A side of the scaled screen: never below the display's own, and exactly that when the
// scaled side would be within 8 pixels of it.
int32_t ScaledSide(int32_t Side, double Scale) {
  // For a side of 256, a scale of 1.03 rounds to 264 and snaps back to 256, while 1.04 gives 266.
  // A scale below 1 also ends at 256.
  const int32_t scaled = int32_t(std::nearbyint(Side * Scale));
  return scaled <= Side + 8 ? Side : scaled;
}

}  // namespace

// The smaller of the two ratios keeps the proportions. A 512x256 display in a 1030x600 client area
// has ratios 2.0 and about 2.32, so it becomes 1024x512 at (3, 44). In a client area smaller than
// the display the offsets turn negative and the edges are cut off evenly.
QRect FitScreenPanel(int32_t DisplayWidth, int32_t DisplayHeight, int ClientWidth, int ClientHeight) {
  const int aw = ClientWidth - kPanelMargin, ah = ClientHeight - kPanelMargin;
  const double scale = std::min(double(aw) / DisplayWidth, double(ah) / DisplayHeight);
  const int32_t w = ScaledSide(DisplayWidth, scale), h = ScaledSide(DisplayHeight, scale);
  return QRect(ClientWidth / 2 - w / 2, ClientHeight / 2 - h / 2, w, h);
}

void TMainForm::MainCenterPanelResize() {
  TPoint display{kNoComputerWidth, kNoComputerHeight};
  if (Computer) Computer->Machine->GetScreenSize(nullptr, display);
  KorvetScreen->setGeometry(FitScreenPanel(display.X, display.Y, MainCenterPanel->width(), MainCenterPanel->height()));
}

void TMainForm::SetScreenCanvas(uint8_t Kind) {
  if (ScreenCanvas && ScreenCanvas->CanvasKind == Kind) return;
  // The old canvas is destroyed before its successor attaches, so the two never share the widget.
  ScreenCanvas.reset();
  switch (Kind) {
    case 1: ScreenCanvas = std::make_unique<TLumoBMPCanvas2D>(); break;
    case 2: ScreenCanvas = std::make_unique<TLumoGLCanvas2D>(); break;
    default: ScreenCanvas = std::make_unique<TLumoGDICanvas2D>(); break;
  }
  // A canvas that cannot attach is replaced below by the GDI one, so a failed OpenGL start still
  // leaves a canvas object.
  if (ScreenCanvas->Attach(KorvetScreen, KorvetScreen->ControlCanvas())) {
    ScreenCanvas->SetBrushColor(0);
    return;
  }
  ScreenCanvas = std::make_unique<TLumoGDICanvas2D>();
  ScreenCanvas->Attach(KorvetScreen, KorvetScreen->ControlCanvas());
}

// Draws what the machine shows while it runs; a stopped machine leaves the panel black.
void TMainForm::KorvetScreenPaint() {
  // When BeginDraw fails, nothing is drawn and EndDraw is not called.
  if (!ScreenCanvas || !Computer || !ScreenCanvas->BeginDraw()) return;
  TLumoCanvas2D& c = *ScreenCanvas;
  if (MachineRuns()) {
    tLumoBitmap* bitmap = Computer->RenderScreen();
    TPoint frame, display;
    Computer->Machine->GetScreenSize(&frame, display);
    // Both rectangles name their last pixel, hence the -1: a 512x256 frame is 0..511 by 0..255,
    // stretched over the whole canvas.
    c.DrawBitmapRect(bitmap, {0, 0, frame.X - 1, frame.Y - 1}, {0, 0, c.Width - 1, c.Height - 1});
  } else {
    c.FillRect(0, 0, c.Width, c.Height, 0);
  }
  c.EndDraw();
}

void TMainForm::ShowBootText() {
  KorvetScreenPaint();
  ProcessMessages(false);
  // Blocks this thread for half a second, so the picture has to be painted before it.
  QThread::msleep(500);
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  Guarded([this] { FormResize(); });
}

void TMainForm::FormResize() {
  // The work waits for the timer instead of running inside the resize event; nothing is started
  // once the window is being torn down.
  if (!destroyed_) ResizeTimer.start();
}

void TMainForm::ResizeTimerTimer() {
  ResizeTimer.stop();
  if (Flags) UnderKeysPanel->hide();
}

// --- Mouse -------------------------------------------------------------------------------------

void TMainForm::ConnectScreenMouse() {
  // Without tracking, Qt reports moves only while a button is down. The surrounding panel is
  // watched too, so the border around the screen also takes mouse events.
  for (QWidget* w : {MainCenterPanel, static_cast<QWidget*>(KorvetScreen)}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  bool handled = false;
  Guarded([&] {
    if (Watched == MainCenterPanel && Event->type() == QEvent::Resize) MainCenterPanelResize();
    // A new size gives the panel a new, black surface: draw the screen on it again.
    if (Watched == KorvetScreen && Event->type() == QEvent::Resize)
      QMetaObject::invokeMethod(this, [this] { Guarded([this] { KorvetScreenPaint(); }); }, Qt::QueuedConnection);
    // KeyboardImageEvent is asked only about events the screen has not taken.
    handled = ScreenMouseEvent(Watched, Event) || KeyboardImageEvent(Watched, Event);
  });
  return handled || QMainWindow::eventFilter(Watched, Event);
}

bool TMainForm::ScreenMouseEvent(QObject* Watched, QEvent* Event) {
  if (Watched != MainCenterPanel && Watched != KorvetScreen) return false;
  const QEvent::Type type = Event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return false;
  // Mouse events over the panel are swallowed even when there is no machine to receive them.
  if (!Computer || !Flags) return true;
  auto* mouse = static_cast<QMouseEvent*>(Event);
  const QPoint at = ToScreenPanel(Watched, mouse->position().toPoint());
  const bool capture = Flags->MouseCapture;
  switch (type) {
    case QEvent::MouseMove:
      if (!capture || holdsCapture_) PassMouseMove(at);
      break;
    case QEvent::MouseButtonPress:
      if (!capture || CaptureConditions()) {
        // The position goes first, so that the machine has the pointer at the click before the
        // button goes down.
        PassMouseMove(at);
        PassMouseButton(mouse->button(), at, true);
      }
      break;
    case QEvent::MouseButtonRelease:
      if (!capture) {
        PassMouseButton(mouse->button(), at, false);
        break;
      }
      // In capture mode the release takes the grab once the conditions hold, and is then passed
      // on; a release without the grab is dropped.
      if (CaptureConditions() && !holdsCapture_) TakeCapture();
      if (holdsCapture_) PassMouseButton(mouse->button(), at, false);
      if (CaptureConditions()) TakeCapture();
      break;
    default: KorvetScreenDblClick(); break;
  }
  return true;
}

// Over the border the result lies outside the screen: negative, or beyond its width or height.
// mapFrom needs MainCenterPanel to be a parent of KorvetScreen.
QPoint TMainForm::ToScreenPanel(QObject* Source, QPoint At) const {
  return Source == KorvetScreen ? At : KorvetScreen->mapFrom(MainCenterPanel, At);
}

bool TMainForm::MouseReachesMachine() const { return Computer && isActiveWindow() && MachineRuns() && !MachinePaused(); }

void TMainForm::PassMouseMove(QPoint At) {
  if (MouseReachesMachine()) Computer->MouseMove(At.x(), At.y(), KorvetScreen->width(), KorvetScreen->height());
}

void TMainForm::PassMouseButton(Qt::MouseButton Button, QPoint At, bool Pressed) {
  // Only the left and right buttons are passed, as 0 and 1.
  if (!MouseReachesMachine() || (Button != Qt::LeftButton && Button != Qt::RightButton)) return;
  Computer->MouseButton(Button == Qt::LeftButton ? 0 : 1, At.x(), At.y(), KorvetScreen->width(),
                        KorvetScreen->height(), Pressed);
}

bool TMainForm::GuestMouseDriver() const { return Computer && Computer->Machine->MouseDriverFlag != 0; }

// Flags is read without a null test, so callers check it first. A double click arms the capture,
// and MouseUpkeep disarms it when no grab is held.
bool TMainForm::CaptureConditions() const {
  return MouseCaptureArmed && Flags->MouseSupport && MachineRuns() && !MachinePaused() && GuestMouseDriver();
}

void TMainForm::TakeCapture() {
  // Keeps one grab to one release, with holdsCapture_ telling whether it is held.
  if (holdsCapture_) return;
  KorvetScreen->grabMouse();
  holdsCapture_ = true;
}

void TMainForm::ReleaseMouseCapture() {
  if (holdsCapture_) KorvetScreen->releaseMouse();
  holdsCapture_ = false;
  ShowHostCursor(true);
}

void TMainForm::ShowHostCursor(bool Show) {
  // Qt stacks override cursors, so each one set needs exactly one restore; a repeated request must
  // not push a second.
  if (Show == !cursorHidden_) return;
  cursorHidden_ = !Show;
  if (Show)
    QGuiApplication::restoreOverrideCursor();
  else
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

// In capture mode a double click arms and takes the grab. If the conditions fail, or capture is
// off, it switches the window between maximized and normal, but only while the host cursor is
// visible.
void TMainForm::KorvetScreenDblClick() {
  if (Flags->MouseCapture) {
    MouseCaptureArmed = true;
    if (Flags->MouseSupport && MachineRuns() && !MachinePaused() && GuestMouseDriver()) {
      TakeCapture();
      return;
    }
  }
  int32_t x, y;
  bool visible;
  const platform::CursorInfoQuery query = platform::GetCursorInfoQuery();
  if (!query || !query(x, y, visible) || !visible) return;
  isMaximized() ? showNormal() : showMaximized();
}

// Called on each keys timer tick. Without capture it polls the global pointer position, and hides
// the host cursor while the machine accepts the move and the guest's mouse driver flag is set.
void TMainForm::MouseUpkeep() {
  int32_t x, y;
  bool visible;
  const platform::CursorInfoQuery query = platform::GetCursorInfoQuery();
  if (!query || !query(x, y, visible)) return;
  const QPoint at = KorvetScreen->mapFromGlobal(QPoint(x, y));
  if (!Flags->MouseCapture) {
    const bool accepted =
        MouseReachesMachine() && Computer->MouseMove(at.x(), at.y(), KorvetScreen->width(), KorvetScreen->height());
    ShowHostCursor(!(accepted && GuestMouseDriver()));
    return;
  }
  if (!holdsCapture_) {
    // An arming that did not lead to a grab lapses at the next tick.
    MouseCaptureArmed = false;
    ShowHostCursor(true);
    return;
  }
  ShowHostCursor(false);
  // While captured, the pointer is put back at the nearest edge: (-5, 40) becomes (0, 40).
  const QPoint inside(std::clamp(at.x(), 0, KorvetScreen->width()), std::clamp(at.y(), 0, KorvetScreen->height()));
  if (inside != at) QCursor::setPos(KorvetScreen->mapToGlobal(inside));
}

// Host keys into the keyboard model: the application-wide key hook that tells left and right
// Shift, Ctrl and Alt apart, the window's key handlers with the combined Down Arrow, the
// re-synchronisation of keys on the 5 ms timer, and the keyboard picture that can be clicked.

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

#include "devices/Keyboard.h"
#include "platform/KeyCodes.h"
#include "platform/qt/QtKeys.h"
#include "platform/qt/QtWindowTarget.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Internal.h"

using namespace formmain;
namespace vk = platform::vk;

namespace {

// A side's own code stands for its generic key, as the window system names them in its key
// messages (both Shift keys arrive as Shift).
uint16_t GenericKey(uint16_t VK) {
  switch (VK) {
    case vk::kLeftShift: case vk::kRightShift: return vk::kShift;
    case vk::kLeftControl: case vk::kRightControl: return vk::kControl;
    case vk::kLeftMenu: case vk::kRightMenu: return vk::kMenu;
    default: return VK;
  }
}

// The two sides of a generic key, left first; none for any other key.
std::pair<uint16_t, uint16_t> SidesOf(uint16_t Generic) {
  switch (Generic) {
    case vk::kShift: return {vk::kLeftShift, vk::kRightShift};
    case vk::kControl: return {vk::kLeftControl, vk::kRightControl};
    case vk::kMenu: return {vk::kLeftMenu, vk::kRightMenu};
    default: return {0, 0};
  }
}

// The keys the 5 ms tick presses into the model itself, with their bits in KeysTimer's Tag.
struct ResyncKey {
  uint16_t VK;
  int Bit;
};
constexpr ResyncKey kResyncKeys[] = {{vk::kLeftShift, 2}, {vk::kRightShift, 4}, {vk::kSnapshot, 8}};

// Frames a key stays as it was changed before it may change again: the Korvet's ROM misses
// some keys that are down for one frame only.
constexpr uint64_t kKeyHoldFrames = 2;

}  // namespace

void TMainForm::ConnectApplicationHooks() {
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
    if (State != Qt::ApplicationActive) Guarded([this] { AppDeactivate(); });
  });
  qApp->installEventFilter(&appHooks_);
}

void TMainForm::AppDeactivate() {
  HeldKeys.ReleaseAll();
  ReleaseAllKeys();
  ReleaseMouseCapture();
}

void TMainForm::ReleaseAllKeys() {
  keyQueue_.clear();
  if (!FKeyboardModel) return;
  FKeyboardModel->ReleaseAllKeys(KeyboardImage->ControlCanvas(), kKeyboardPictureX, kKeyboardPictureY);
  KeyboardImage->update();
}

// The machine reads its keys once a frame or less often, so while it runs each key keeps a
// change for two whole frames: a key pressed and released within one frame (as remote desktops
// and automation send them) stays down until the machine has had time to see it, and the keys
// typed after it wait their turn.
void TMainForm::ModelKey(uint16_t VK, bool Down) {
  keyQueue_.push_back({VK, Down});
  ApplyKeyEvents();
}

bool TMainForm::KeyChangedThisFrame(uint16_t VK) const {
  const uint64_t changed = keyChangedInFrame_[VK & 0xFF];
  return MachineRuns() && !MachinePaused() && changed != 0 && frameNumber_ + 1 - changed < kKeyHoldFrames;
}

bool TMainForm::KeyWaiting(uint16_t VK) const {
  return KeyChangedThisFrame(VK) ||
         std::any_of(keyQueue_.begin(), keyQueue_.end(), [VK](const QueuedKey& k) { return k.VK == VK; });
}

void TMainForm::ApplyKeyEvents() {
  if (!FKeyboardModel) return keyQueue_.clear();
  platform::GdiSurface* picture = KeyboardImage->ControlCanvas();
  bool changed = false;
  while (!keyQueue_.empty() && !KeyChangedThisFrame(keyQueue_.front().VK)) {
    const QueuedKey k = keyQueue_.front();
    keyQueue_.pop_front();
    keyChangedInFrame_[k.VK & 0xFF] = frameNumber_ + 1;
    k.Down ? FKeyboardModel->HostKeyDown(k.VK, picture, kKeyboardPictureX, kKeyboardPictureY)
           : FKeyboardModel->HostKeyUp(k.VK, picture, kKeyboardPictureX, kKeyboardPictureY);
    changed = true;
  }
  if (changed) KeyboardImage->update();
}

// The widget a key event of the window goes to first: the focus widget, or the window itself.
QWidget* TMainForm::KeyReceiver() {
  QWidget* focus = QApplication::focusWidget();
  return focus && focus->window() == this ? focus : this;
}

bool TMainForm::AppHooks::eventFilter(QObject* Watched, QEvent* Event) {
  return KeyEvent(Watched, Event) || MenuEvent(Watched, Event);
}

// A key the first receiver leaves goes on to its parents: the model hears it once, at the
// first.
bool TMainForm::AppHooks::KeyEvent(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || Watched != form_.KeyReceiver()) return false;
  bool handled = false;
  Guarded([&] { handled = form_.AppMessageHook(*static_cast<QKeyEvent*>(Event)); });
  return handled;
}

// Every key event of the window passes here first; true when it has been dealt with.
bool TMainForm::AppMessageHook(const QKeyEvent& Event) {
  if (destroyed_) return false;
  const bool down = Event.type() == QEvent::KeyPress;
  // X11 repeats a held key as release and press pairs: the releases are dropped.
  if (!down && Event.isAutoRepeat()) return true;
  const uint16_t own = platform::VirtualKeyOf(Event);
  if (own == 0) return false;
  down ? HeldKeys.Press(own) : HeldKeys.Release(own);
  const uint16_t key = GenericKey(own);
  const auto [left, right] = SidesOf(key);
  const bool system = (key == vk::kMenu || HeldKeys.IsHeld(vk::kMenu)) && !HeldKeys.IsHeld(vk::kControl);
  if (system) {
    // Keys with Alt: the Alt keys and the key itself as they are held now.
    for (uint16_t k : {uint16_t(vk::kLeftMenu), uint16_t(vk::kRightMenu), key})
      if (HeldKeys.IsHeld(k) == down) ModelKey(k, down);
    if (down) return true;
    FormKeyUp(key);
    return false;  // the platform sees the release as well
  }
  if (key == vk::kTab) {
    ModelKey(vk::kTab, down);
    return true;
  }
  if (left != 0) {
    for (uint16_t side : {left, right})
      if (HeldKeys.IsHeld(side) == down) ModelKey(side, down);
    return true;
  }
  down ? FormKeyDown(own) : FormKeyUp(own);
  return true;
}

void TMainForm::FormKeyDown(uint16_t Key) {
  ModelKey(Key, true);
  if (Flags->KeyDownEx && Key == vk::kDown) ModelKey(vk::kClear, true);
}

void TMainForm::FormKeyUp(uint16_t Key) {
  if (!(Flags->KeyDownEx && Key == vk::kClear && HeldKeys.IsHeld(vk::kDown))) ModelKey(Key, false);
  if (Key == vk::kDown && !HeldKeys.IsHeld(vk::kClear)) ModelKey(vk::kClear, false);
}

// Keys whose releases the host may not report: the state the host holds wins.
void TMainForm::ResynchronizeKeys() {
  for (const ResyncKey& k : kResyncKeys) {
    const bool held = HeldKeys.IsHeld(k.VK), pressed = KeysTimerTag & k.Bit;
    if (held == pressed) continue;
    KeysTimerTag ^= k.Bit;
    ModelKey(k.VK, held);
  }
  // The model queues a Ctrl release only for a Ctrl it saw pressed; a Ctrl still within its
  // frame is released in its turn.
  for (uint16_t ctrl : {vk::kLeftControl, vk::kRightControl})
    if (!HeldKeys.IsHeld(ctrl) && !KeyWaiting(ctrl) && FKeyboardModel)
      FKeyboardModel->HostKeyUp(ctrl, KeyboardImage->ControlCanvas(), kKeyboardPictureX, kKeyboardPictureY);
}

// --- The keyboard picture -------------------------------------------------------------------

void TMainForm::KeyboardImagePaint() {
  if (!FKeyboardModel) return;
  KeyboardImage->ControlCanvas()->FillRect({0, 0, KeyboardImage->width(), KeyboardImage->height()},
                                           palette().color(QPalette::Window).rgb() & 0xFFFFFF);
  FKeyboardModel->Paint(KeyboardImage->ControlCanvas(), kKeyboardPictureX, kKeyboardPictureY);
  KeyboardImage->update();
}

bool TMainForm::KeyboardImageEvent(QObject* Watched, QEvent* Event) {
  if (Watched == KeysPanel && Event->type() == QEvent::Resize) KeysPanelResize();
  if (Watched != KeyboardImage) return false;
  // A new size gives the paint box a new, blank surface: paint the picture on it again.
  if (Event->type() == QEvent::Resize)
    QMetaObject::invokeMethod(this, [this] { Guarded([this] { KeyboardImagePaint(); }); }, Qt::QueuedConnection);
  const QEvent::Type type = Event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(Event);
  if (mouse->button() != Qt::LeftButton || !FKeyboardModel) return true;
  const QPoint at = mouse->position().toPoint();
  platform::GdiSurface* picture = KeyboardImage->ControlCanvas();
  if (type == QEvent::MouseButtonRelease)
    FKeyboardModel->MouseKeyUp(picture, kKeyboardPictureX, kKeyboardPictureY);
  else
    FKeyboardModel->MouseKeyDown(at.x() - kKeyboardPictureX, at.y() - kKeyboardPictureY, picture, kKeyboardPictureX,
                                 kKeyboardPictureY);
  KeyboardImage->update();
  return true;
}

void TMainForm::KeysPanelResize() {
  KeyboardImage->move(KeysPanel->width() / 2 - KeyboardImage->width() / 2, KeyboardImage->y());
}

void TMainForm::mnuHideKeyboardClick() {
  Flags->ShowFullscreenKeyboard = !Flags->ShowFullscreenKeyboard;
  UnderKeysPanel->setVisible(!isMaximized() || Flags->ShowFullscreenKeyboard);
  mnuHideKeyboard->setChecked(!Flags->ShowFullscreenKeyboard);
}

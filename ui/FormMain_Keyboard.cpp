// The keyboard model as the window feeds it, and the keyboard picture.

#include <QAction>
#include <QApplication>

#include "devices/Keyboard.h"
#include "platform/qt/QtWindowTarget.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Internal.h"

using namespace formmain;

void TMainForm::ConnectApplicationHooks() {
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
    if (State != Qt::ApplicationActive) Guarded([this] { AppDeactivate(); });
  });
}

void TMainForm::AppDeactivate() {
  ReleaseAllKeys();
  ReleaseMouseCapture();
}

void TMainForm::ReleaseAllKeys() {
  if (!FKeyboardModel) return;
  FKeyboardModel->ReleaseAllKeys(KeyboardImage->ControlCanvas(), kKeyboardPictureX, kKeyboardPictureY);
  KeyboardImage->update();
}

void TMainForm::KeyboardImagePaint() {
  FKeyboardModel->Paint(KeyboardImage->ControlCanvas(), kKeyboardPictureX, kKeyboardPictureY);
  KeyboardImage->update();
}

void TMainForm::mnuHideKeyboardClick() {
  Flags->ShowFullscreenKeyboard = !Flags->ShowFullscreenKeyboard;
  UnderKeysPanel->setVisible(!isMaximized() || Flags->ShowFullscreenKeyboard);
  mnuHideKeyboard->setChecked(!Flags->ShowFullscreenKeyboard);
}

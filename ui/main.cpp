// Quelmar: the emulator's program. It reads no arguments; its settings file, state files and
// ROMS folder lie beside it.

#include <QApplication>

#include "platform/qt/QtBell.h"
#include "platform/qt/QtCursorInfo.h"
#include "platform/sdl/SdlWaveOut.h"
#include "ui/Program.h"
#include "ui/QuestionBox.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quelmar");
  // The event loop ends after the shutdown's questions, not when the window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::Beep();
  platform::InstallQtCursorInfo();
  platform::UseSdlWaveOutput();
  QtQuestionBox questions;
  SetYesNoBox(&questions);

  int status = 0;
  {
    TProgramWindows windows;
    windows.Main->OnShutdownDone = [] { QCoreApplication::quit(); };
    windows.Main->showMaximized();
    status = QApplication::exec();
  }
  SetYesNoBox(nullptr);
  return status;
}

/*
 * Rings the bell only while an application object exists; otherwise does nothing.
 */
#include "platform/qt/QtBell.h"

#include <QApplication>

namespace platform {

void Beep() {
  if (qApp != nullptr) QApplication::beep();
}

}  // namespace platform

/*
 * Reads the cursor's position and visibility from Qt and registers that reader as the cursor
 * query. Without an application object the query fails and leaves its outputs untouched.
 */
#include "platform/qt/QtCursorInfo.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/CursorInfo.h"

namespace platform {

namespace {

bool QueryQtCursor(int32_t& X, int32_t& Y, bool& Visible) {
  if (qGuiApp == nullptr) return false;
  const QPoint at = QCursor::pos();
  X = at.x();
  Y = at.y();
  const QCursor* over = QGuiApplication::overrideCursor();
  Visible = over == nullptr || over->shape() != Qt::BlankCursor;
  return true;
}

}  // namespace

void InstallQtCursorInfo() { SetCursorInfoQuery(QueryQtCursor); }

}  // namespace platform

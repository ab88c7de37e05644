/*
 * Shows a modal box that runs its own event loop until it is closed, so other events are still
 * handled meanwhile.
 */
#include "platform/qt/QtMessageBox.h"

#include <QMessageBox>
#include <QString>

namespace platform {

void QtMessageBoxes::Show(const std::string& Text, const std::string& Caption, MessageIcon Icon) {
  // Indexed by the value of MessageIcon, so the order must follow that enum.
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                 QMessageBox::Warning};
  QMessageBox box(kIcons[static_cast<int>(Icon)], QString::fromStdString(Caption), QString::fromStdString(Text),
                  QMessageBox::Ok, parent_);
  box.exec();
}

}  // namespace platform

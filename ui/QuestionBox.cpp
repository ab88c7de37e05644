#include "ui/QuestionBox.h"

#include <QMessageBox>
#include <QString>

bool QtQuestionBox::Ask(const std::string& Text, const std::string& Caption) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(Caption), QString::fromStdString(Text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setTextFormat(Qt::PlainText);  // file names from disk images are shown as they stand
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

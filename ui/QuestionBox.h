#pragma once
// The program's question box: a Qt message box with the question icon and Yes/No buttons.

#include "settings/Common.h"

class QWidget;

class QtQuestionBox : public YesNoBox {
 public:
  explicit QtQuestionBox(QWidget* Parent = nullptr) : parent_(Parent) {}
  bool Ask(const std::string& Text, const std::string& Caption) override;

 private:
  QWidget* parent_;
};

/*
 * Declares a dialog that its one button closes and that can be reached through a global pointer.
 */
#pragma once
// The about window: the program's name and its version.

#include <QDialog>

#include <memory>

#include "settings/Common.h"

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* Parent = nullptr);
  ~TAboutForm() override;

  void butOkClick() { accept(); }

  QLabel* lblAppName = nullptr;
  QLabel* lblVersion = nullptr;
  QPushButton* BitBtn1 = nullptr;

 private:
  // Its callback refers to this dialog, so the dialog owns it.
  std::unique_ptr<WindowTexts> texts_;
};

extern TAboutForm* AboutForm;

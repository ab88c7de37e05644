#pragma once
// The readme window: notes about the emulator in English and in Russian, one tab each.

#include <QDialog>

#include <memory>

#include "settings/Common.h"

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TReadmeForm : public QDialog {
 public:
  explicit TReadmeForm(QWidget* Parent = nullptr);
  ~TReadmeForm() override;

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;  // English
  QWidget* TabSheet2 = nullptr;  // Russian
  QPlainTextEdit* Memo = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* btnOK = nullptr;

 private:
  std::unique_ptr<WindowTexts> texts_;
};

extern TReadmeForm* ReadmeForm;

#pragma once
// The what's-new window: the program's version history in Russian, newest version first.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TWhatsNewForm : public QDialog {
 public:
  explicit TWhatsNewForm(QWidget* Parent = nullptr);
  ~TWhatsNewForm() override;

  void FormShow();

  QPlainTextEdit* Info = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
};

extern TWhatsNewForm* WhatsNewForm;

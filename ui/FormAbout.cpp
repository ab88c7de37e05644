/*
 * Builds the small window at fixed pixel positions and registers it in the global AboutForm, which
 * points to the form created last.
 */
#include "ui/FormAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/FormDialogTexts.h"

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
  AboutForm = this;
  setObjectName("AboutForm");
  setWindowTitle(" ");
  setFixedSize(251, 148);
  lblAppName = new QLabel("Quelmar", this);
  lblAppName->setObjectName("lblAppName");
  lblAppName->setAlignment(Qt::AlignCenter);
  lblAppName->setGeometry(3, 8, 245, 29);
  QFont name("Arial");
  name.setPixelSize(24);
  name.setBold(true);
  lblAppName->setFont(name);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setGeometry(8, 44, 235, 56);
  lblVersion = new QLabel(panel);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setAlignment(Qt::AlignCenter);
  lblVersion->setGeometry(4, 4, 227, 48);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(88, 110, 75, 27);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { butOkClick(); });
  // Comes after the labels exist and have their object names, since captions are matched to them
  // by name.
  texts_ = ApplyDialogTexts(*this, TextWindow::AboutForm);
}

TAboutForm::~TAboutForm() {
  // If a form created later has taken the pointer over, it must not be cleared here.
  if (AboutForm == this) AboutForm = nullptr;
}

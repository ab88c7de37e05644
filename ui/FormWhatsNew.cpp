/*
 * Shows a constant Russian text in a read-only box with an OK button, in a dialog of fixed size.
 * The constructor builds the widgets and records the dialog in a global pointer, which the
 * destructor clears; each time the dialog is shown, the focus goes to the button.
 */
#include "ui/FormWhatsNew.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Does not own the dialog; null while none has been constructed.
TWhatsNewForm* WhatsNewForm = nullptr;

namespace {

// UTF-8 text, decoded by the constructor; new entries go at the top.
constexpr const char* kHistory =
    "Техническая версия 0.16\n"
    "- Главное окно: экран машины масштабируется по размеру окна, рисуется через GDI, "
    "внеэкранный буфер или OpenGL.\n"
    "- Сохранение и загрузка состояния машины (F11, F12).\n"
    "- Картинка клавиатуры Корвета, на клавиши которой можно нажимать мышью.\n"
    "- Левые и правые Shift, Ctrl и Alt различаются; клавиши берутся по их месту на клавиатуре, "
    "так что русская раскладка набирает те же клавиши.\n"
    "- При выгрузке, замене диска и при выходе программа предлагает записать изменённый образ "
    "диска в его файл и сообщает, если записать не удалось.\n"
    "\n"
    "Техническая версия 0.15\n"
    "- Корвет 2.0, Корвет 1.1 и Контур 2.0 с образами ПЗУ из папки ROMS.\n"
    "- Автоматическая и фиксированная скорость эмуляции, синхронизация с реальным временем.\n"
    "- Звук через звуковую карту или системный динамик.\n";

}  // namespace

TWhatsNewForm::TWhatsNewForm(QWidget* Parent) : QDialog(Parent) {
  WhatsNewForm = this;
  setObjectName("WhatsNewForm");
  setWindowTitle(QString::fromUtf8("Что нового в программе"));
  setFixedSize(407, 337);
  auto* column = new QVBoxLayout(this);
  Info = new QPlainTextEdit(QString::fromUtf8(kHistory), this);
  Info->setObjectName("Info");
  Info->setReadOnly(true);
  Info->setFont(QFont("Times New Roman"));
  Info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(Info);
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  column->addWidget(btnOk, 0, Qt::AlignHCenter);
  // Accepting hides the dialog without deleting it, so it can be shown again.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

TWhatsNewForm::~TWhatsNewForm() {
  // Only the dialog last recorded clears the pointer.
  if (WhatsNewForm == this) WhatsNewForm = nullptr;
}

void TWhatsNewForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// The text box was created first and could otherwise take the focus; on the button, the space bar
// closes the window.
void TWhatsNewForm::FormShow() { btnOk->setFocus(); }

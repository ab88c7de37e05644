/*
 * Builds a fixed-size dialog with two read-only text pages, one per language, above an OK button.
 * The constructor makes the tabs through NotesPage from the constant texts below, and applies the
 * dialog's texts once all widgets exist. The widgets belong to their Qt parents and go with the
 * dialog. A global pointer follows the newest dialog, set by the constructor and cleared by the
 * destructor.
 */
#include "ui/FormReadme.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/FormDialogTexts.h"

// Does not own the dialog; null while none has been constructed.
TReadmeForm* ReadmeForm = nullptr;

namespace {

// The compiler joins the pieces into one string, so a line breaks only at \n and the space ending
// a piece separates two words.
constexpr const char* kEnglish =
    "Quelmar emulates the Korvet PK8020 family (Korvet 2.0, Korvet 1.1, Kontur 2.0).\n"
    "\n"
    "ROM files. The machines' ROMs are not part of the program. Put korvet20.rom, korvet11.rom "
    "and kontur.rom into the ROMS folder beside the program; a run without its ROM says which "
    "file is missing.\n"
    "\n"
    "Running. Choose the machine in the Computer menu, then press Start. Start during a run "
    "resets the machine; Pause holds it; Stop ends the run. F11 saves the machine's state, F12 "
    "loads it again.\n"
    "\n"
    "Disks. Double-click a drive indicator (or use the Drives menu) to load a disk image; a "
    "right click opens or closes the drive's latch. A changed image is written back to its file "
    "only when you agree.\n"
    "\n"
    "Keyboard. Keys are taken by their place on the keyboard, so any layout types the same "
    "keys; left and right Shift are different keys of the Korvet.\n";

// Holds the same sections as the English text, so a change to one belongs in the other. The bytes
// must be UTF-8, since NotesPage decodes them so.
constexpr const char* kRussian =
    "Quelmar эмулирует семейство Корвет ПК8020 (Корвет 2.0, Корвет 1.1, Контур 2.0).\n"
    "\n"
    "Файлы ПЗУ. ПЗУ машин в программу не входят. Положите korvet20.rom, korvet11.rom и "
    "kontur.rom в папку ROMS рядом с программой; запуск без ПЗУ сообщит, какого файла нет.\n"
    "\n"
    "Запуск. Выберите машину в меню «Компьютер» и нажмите «Старт». «Старт» во время работы "
    "сбрасывает машину, «Пауза» останавливает её, «Стоп» завершает работу. F11 сохраняет "
    "состояние машины, F12 загружает его.\n"
    "\n"
    "Диски. Двойной щелчок по индикатору дисковода (или меню «Дисководы») загружает образ "
    "диска; правый щелчок открывает и закрывает защёлку. Изменённый образ записывается в файл "
    "только с вашего согласия.\n"
    "\n"
    "Клавиатура. Клавиши берутся по их месту на клавиатуре, так что любая раскладка набирает "
    "те же клавиши; левый и правый Shift — разные клавиши Корвета.\n";

// Returns the text box and hands the page back through Sheet, because the form keeps both. The
// page is a child of Pages and the box a child of the page, so neither is deleted by hand.
QPlainTextEdit* NotesPage(QTabWidget* Pages, const char* SheetName, const char* Name, const char* Tab, const char* Text,
                          QWidget*& Sheet) {
  Sheet = new QWidget(Pages);
  Sheet->setObjectName(SheetName);
  auto* column = new QVBoxLayout(Sheet);
  auto* memo = new QPlainTextEdit(QString::fromUtf8(Text), Sheet);
  memo->setObjectName(Name);
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(memo);
  Pages->addTab(Sheet, QString::fromUtf8(Tab));
  return memo;
}

}  // namespace

TReadmeForm::TReadmeForm(QWidget* Parent) : QDialog(Parent) {
  ReadmeForm = this;
  setObjectName("ReadmeForm");
  setFixedSize(436, 415);
  auto* column = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  Memo = NotesPage(PageControl1, "TabSheet1", "Memo", "English", kEnglish, TabSheet1);
  Memo1 = NotesPage(PageControl1, "TabSheet2", "Memo1", "Русский", kRussian, TabSheet2);
  column->addWidget(PageControl1);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  column->addWidget(btnOK, 0, Qt::AlignHCenter);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last, when every widget has been created and named; the result is kept for the dialog's
  // lifetime.
  texts_ = ApplyDialogTexts(*this, TextWindow::ReadmeForm);
}

TReadmeForm::~TReadmeForm() {
  // Destroying an older dialog leaves the pointer to a newer one alone.
  if (ReadmeForm == this) ReadmeForm = nullptr;
}

// The disk manager dialog: its layout and texts, the list of files, the buttons' states, and
// the hand-over of the edited copy to the caller and to a drive.

#include "ui/FormDisk.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <exception>

#include "machines/EmuKorvet_Computer.h"
#include "settings/Common_WindowTexts.h"

namespace {

constexpr int kClientWidth = 434, kClientHeight = 302;
constexpr int kButtonLeft = 334, kButtonWidth = 95, kButtonHeight = 27;
constexpr int kCaptionPathWidth = 250;
// FillFilesTable stores the deleted flag in each cell under this role; the cell painter reads it
// back to choose the text colour.
constexpr int kDeletedRole = Qt::UserRole;

QString FromUtf8(const std::string& Text) { return QString::fromStdString(Text); }

// The form's default message window. It sits behind the NoticeBox interface so that SetNoticeBox
// can put another in its place.
class QtNoticeBox : public NoticeBox {
 public:
  explicit QtNoticeBox(QWidget* Parent) : parent_(Parent) {}
  void Show(Icon Kind, const std::string& Text, const std::string& Caption) override {
    QMessageBox box(Kind == Icon::Information ? QMessageBox::Information : QMessageBox::Warning, FromUtf8(Caption),
                    FromUtf8(Text), QMessageBox::Ok, parent_);
    // File names from an image are no markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }

 private:
  QWidget* parent_;
};

// The path with folders after the first replaced by an ellipsis, from the left, until it fits
// Width; at last the file name alone, cut at its end.
QString ShortenedPath(const QString& Path, const QFontMetrics& Metrics, int Width) {
  if (Metrics.horizontalAdvance(Path) <= Width) return Path;
  const QStringList parts = Path.split('/');
  // For "/home/a/b/x.kdi" the parts are "", "home", "a", "b" and "x.kdi", so the tries are
  // "/.../a/b/x.kdi", "/.../b/x.kdi" and "/.../x.kdi". A bare file name has one part and skips the
  // loop.
  for (qsizetype dropped = 1; dropped < parts.size() - 1; ++dropped) {
    const QString shorter = (parts.mid(0, 1) + QStringList{"..."} + parts.mid(1 + dropped)).join('/');
    if (Metrics.horizontalAdvance(shorter) <= Width) return shorter;
  }
  const QString last = ".../" + parts.last();
  if (Metrics.horizontalAdvance(last) <= Width) return last;
  return Metrics.elidedText(parts.last(), Qt::ElideRight, Width);
}

// The number column looks like the title row: button face with a raised edge. Data cells are
// white, yellow when selected; the texts of a deleted item are red.
void FilesTableDrawCell(QPainter& Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) {
  const QRect r = Option.rect;
  const bool numberColumn = Index.column() == 0;
  if (numberColumn) {
    Painter.fillRect(r, Option.palette.button());
    Painter.setPen(Qt::white);
    Painter.drawLine(r.topLeft(), r.topRight());
    Painter.drawLine(r.topLeft(), r.bottomLeft());
    Painter.setPen(Qt::black);
    Painter.drawLine(r.bottomLeft(), r.bottomRight());
    Painter.drawLine(r.topRight(), r.bottomRight());
  } else {
    Painter.fillRect(r, Option.state & QStyle::State_Selected ? Qt::yellow : Qt::white);
  }
  const bool deleted = !numberColumn && Index.data(kDeletedRole).toBool();
  Painter.setPen(deleted ? Qt::red : Qt::black);
  Painter.setFont(Option.font);
  const QString text = Index.data(Qt::DisplayRole).toString().trimmed();
  if (Index.column() == 1)
    Painter.drawText(r.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  else
    Painter.drawText(r, Qt::AlignCenter, text);
}

class FilesTableCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Drawing changes the pen and the font, so the painter's state is restored for whatever is
  // painted next.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    Painter->save();
    FilesTableDrawCell(*Painter, Option, Index);
    Painter->restore();
  }
};

// The object name is the key by which ApplyWindowTexts finds the button. Auto-default is off so
// that gaining focus does not make a button the one Enter presses; that role stays with btnOk.
QPushButton* MakeButton(QWidget* Parent, const char* Name, int Top) {
  auto* button = new QPushButton(Parent);
  button->setObjectName(Name);
  button->setGeometry(kButtonLeft, Top, kButtonWidth, kButtonHeight);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QStringList DiskImageFilters() {
  return {FromUtf8(txtDiskImages) + " (*.kdi *.KDI *.ima *.IMA *.img *.IMG)", FromUtf8(txtAllFiles) + " (*)"};
}

TDiskForm::TDiskForm(QWidget* Parent)
    : QDialog(Parent),
      OwnNotices(std::make_unique<QtNoticeBox>(this)),
      Notices(OwnNotices.get()),
      Texts([this](bool) { ApplyWindowTexts(); }) {
  FormCreate();
}

TDiskForm::~TDiskForm() {
  if (FileSystem) FileSystem->Reset();
  WorkingImage.clear();
}

// Called from the constructor. The widgets are created and named first, since ApplyWindowTexts
// looks them up by name and UpdateButtons uses the button pointers without a null check.
void TDiskForm::FormCreate() {
  setObjectName(QString(WindowName(TextWindow::DiskForm).data()));
  setFixedSize(kClientWidth, kClientHeight);
  FilesTable = new QTableWidget(0, 4, this);
  FilesTable->setObjectName("FilesTable");
  FilesTable->setGeometry(6, 6, 321, 289);
  FilesTable->verticalHeader()->hide();
  FilesTable->verticalHeader()->setDefaultSectionSize(18);
  FilesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FilesTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FilesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FilesTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The view does not own its delegate; the table, as its parent, deletes it.
  FilesTable->setItemDelegate(new FilesTableCells(FilesTable));
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  FilesTable->setFont(font);
  // 295 pixels in all, which leaves 26 of the table's 321 for the scroll bar and frame.
  const int widths[] = {25, 100, 100, 70};
  for (int c = 0; c < 4; ++c) FilesTable->setColumnWidth(c, widths[c]);
  SetColumnTitles();

  btnOk = MakeButton(this, "btnOk", 5);
  btnOk->setText("OK");
  btnOk->setDefault(true);
  btnCancel = MakeButton(this, "btnCancel", 32);
  btnLoadDisk = MakeButton(this, "btnLoadDisk", 65);
  btnSaveDisk = MakeButton(this, "btnSaveDisk", 92);
  btnClearDisk = MakeButton(this, "btnClearDisk", 119);
  btnImportFiles = MakeButton(this, "btnImportFiles", 151);
  btnExportFiles = MakeButton(this, "btnExportFiles", 178);
  btnEraseFiles = MakeButton(this, "btnEraseFiles", 210);
  btnRestoreFile = MakeButton(this, "btnRestoreFile", 242);
  btnDiskInfo = MakeButton(this, "btnDiskInfo", 269);
  for (QPushButton* hidden : {btnRestoreFile, btnDiskInfo}) {
    hidden->setEnabled(false);
    hidden->hide();
  }

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  const std::pair<QPushButton*, void (TDiskForm::*)()> commands[] = {
      {btnLoadDisk, &TDiskForm::btnLoadDiskClick},       {btnSaveDisk, &TDiskForm::btnSaveDiskClick},
      {btnClearDisk, &TDiskForm::btnClearDiskClick},     {btnImportFiles, &TDiskForm::btnImportFilesClick},
      {btnExportFiles, &TDiskForm::btnExportFilesClick}, {btnEraseFiles, &TDiskForm::btnEraseFilesClick},
  };
  // An exception must not leave a Qt slot, so each command runs through Guarded and a failure ends
  // as a notice.
  for (const auto& [button, handler] : commands)
    connect(button, &QPushButton::clicked, this, [this, handler = handler] { Guarded([this, handler] { (this->*handler)(); }); });
  connect(FilesTable, &QTableWidget::currentCellChanged, this, [this] { FilesTableSelectCell(); });
  connect(FilesTable, &QTableWidget::cellDoubleClicked, this,
          [this](int Row, int) { Guarded([this, Row] { FilesTableDblClick(Row); }); });
  ApplyWindowTexts();
  UpdateButtons();
}

// Texts are matched by component name: the form's own name sets the title, a button's name sets
// its caption or hint, and names without a button are passed over.
void TDiskForm::ApplyWindowTexts() {
  for (const WindowText& t : WindowTextsOf(TextWindow::DiskForm)) {
    const QString text = FromUtf8(std::get<std::string>(t.Shown()));
    if (t.Component == WindowName(TextWindow::DiskForm)) {
      setWindowTitle(text);
      continue;
    }
    auto* button = findChild<QPushButton*>(FromUtf8(t.Component));
    if (button == nullptr) continue;
    if (t.Property == TextProperty::Hint)
      button->setToolTip(text);
    else
      button->setText(text);
  }
}

void TDiskForm::SetColumnTitles() {
  FilesTable->setHorizontalHeaderLabels({"#", FromUtf8(txtColFileName), FromUtf8(txtColSize), FromUtf8(txtColAttributes)});
}

// Null brings back the form's own box. A box passed in is not owned here and must live as long as
// it is in use.
void TDiskForm::SetNoticeBox(NoticeBox* Box) { Notices = Box != nullptr ? Box : OwnNotices.get(); }

void TDiskForm::Notice(NoticeBox::Icon Kind, const std::string& Text, const std::string& Caption) {
  Notices->Show(Kind, Text, Caption);
}

void TDiskForm::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    Notice(NoticeBox::Icon::Exclamation, e.what(), windowTitle().toStdString());
  }
}

// Expects WorkingImage to be filled. An image whose file system does not open is dropped, and the
// empty WorkingImage then keeps ExecuteDiskForm from returning true.
bool TDiskForm::OpenWorkingImage() {
  FileSystem = DetectFileSystem(WorkingImage);
  if (FileSystem->Opened) return true;
  DropWorkingImage();
  return false;
}

void TDiskForm::DropWorkingImage() {
  // The file system works on the bytes in place: it lets go of them first.
  if (FileSystem) FileSystem->Reset();
  WorkingImage.clear();
}

// Rebuilds the table so that row i is item i of FileSystem; SelectedItem and the double click rely
// on this match.
void TDiskForm::FillFilesTable() {
  // Read before the row count changes, which can move the current row.
  const int previous = FilesTable->currentRow();
  const int32_t count = FileSystem ? FileSystem->Count() : 0;
  FilesTable->setRowCount(count);
  for (int32_t i = 0; i < count; ++i) {
    tFileSystemItemInfo info;
    FileSystem->GetItemInfo(i, info);
    const bool folder = info.Flags & kItemDirectory;
    const std::string name = info.Name + info.Ext;
    const QString texts[] = {QString::number(i + 1), FromUtf8(folder ? "[" + name + "]" : name),
                             folder ? QString("-") : QString::number(info.Size), FromUtf8(info.Attributes)};
    for (int c = 0; c < 4; ++c) {
      auto* cell = new QTableWidgetItem(texts[c]);
      cell->setData(kDeletedRole, bool(info.Flags & kItemDeleted));
      FilesTable->setItem(i, c, cell);
    }
  }
  // Keeps the row, or takes the last one if the list got shorter: row 4 of a list cut to 4 items
  // becomes row 3.
  if (previous >= 0 && count > 0) SelectRow(std::min(previous, count - 1));
  // Built from CaptionBase and not from the present title, so repeated fills do not pile up paths.
  QString caption = CaptionBase;
  if (!ImageFileName.empty())
    caption += "  (" + ShortenedPath(FromUtf8(ImageFileName), fontMetrics(), kCaptionPathWidth) + ")";
  if (caption != windowTitle()) setWindowTitle(caption);
  // The current row may keep its number while its item changes, so the cell signal alone would not
  // do.
  UpdateButtons();
}

// A row outside the table is ignored, so callers may pass 0 for an empty list or -1 for no row.
void TDiskForm::SelectRow(int Row) {
  if (Row >= 0 && Row < FilesTable->rowCount()) FilesTable->setCurrentCell(Row, 1);
}

bool TDiskForm::SelectedItem(int32_t& Index, tFileSystemItemInfo& Info) {
  Index = FilesTable->currentRow();
  return FileSystem && Index >= 0 && FileSystem->GetItemInfo(Index, Info);
}

void TDiskForm::UpdateButtons() {
  const bool image = !WorkingImage.empty();
  const bool opened = image && FileSystem && FileSystem->Opened;
  int32_t index = -1;
  tFileSystemItemInfo item;
  const bool selected = opened && SelectedItem(index, item);
  btnSaveDisk->setEnabled(image);
  btnImportFiles->setEnabled(opened);
  btnExportFiles->setEnabled(selected && !(item.Flags & kItemDirectory));
  // The ".." item is marked not listable, which keeps it from being erased.
  btnEraseFiles->setEnabled(selected && !(item.Flags & kItemNotListable));
  // Clearing wipes a CP/M disk; a FAT disk is not cleared.
  btnClearDisk->setEnabled(opened && FileSystem->Count() > 0 && dynamic_cast<tFileSystem_FAT12*>(FileSystem.get()) == nullptr);
}

void TDiskForm::FilesTableSelectCell() { UpdateButtons(); }

void TDiskForm::FilesTableDblClick(int Row) {
  tFileSystemItemInfo item;
  if (!FileSystem || !FileSystem->GetItemInfo(Row, item)) return;
  // Lets through only folders that are not deleted; a double click on a file or a deleted folder
  // changes nothing.
  if ((item.Flags & (kItemDirectory | kItemDeleted)) != kItemDirectory) return;
  // A folder marked not listable is the ".." item, so this goes up and selects the row that GoUp
  // reports.
  if (item.Flags & kItemNotListable) {
    int32_t left = -1;
    const bool up = FileSystem->GoUp(left);
    FillFilesTable();
    if (up) SelectRow(left);
    return;
  }
  if (FileSystem->Select(Row) != Row) return;
  FileSystem->ChangeDirectory(false);
  FillFilesTable();
  SelectRow(0);
}

// Edits a copy. The caller's image, name and flag are replaced together, and only on OK with an
// image present; on cancel they stay as they were.
bool TDiskForm::ExecuteDiskForm(std::vector<uint8_t>& Image, std::string& FileName, bool& Changed) {
  if (Image.empty()) return false;
  bool result = false;
  // The title the caller has set. Paths are added to it while the dialog runs, and it is put back
  // at the end.
  CaptionBase = windowTitle();
  try {
    // The language may have changed since the last run, and ApplyWindowTexts does not touch the
    // column titles.
    SetColumnTitles();
    Modified = Changed;
    WorkingImage = Image;
    // The result is not needed: with an image that cannot be opened the dialog still appears, with
    // an empty list.
    OpenWorkingImage();
    FilesTable->setRowCount(0);
    ImageFileName = FileName;
    FillFilesTable();
    SelectRow(0);
    result = exec() == QDialog::Accepted && !WorkingImage.empty();
    // The file system still works on WorkingImage, so it is closed before the bytes move out.
    if (FileSystem) FileSystem->Reset();
    if (result) {
      Image = std::move(WorkingImage);
      FileName = ImageFileName;
      Changed = Modified;
    }
  } catch (const std::exception& e) {
    Notice(NoticeBox::Icon::Exclamation, e.what(), CaptionBase.toStdString());
    result = false;
  }
  // Reached after a caught exception too, so no file system or image copy is kept between runs.
  FileSystem.reset();
  WorkingImage = {};
  FilesTable->setRowCount(0);
  setWindowTitle(CaptionBase);
  return result;
}

namespace {

// A drive refuses an image it could never read: one too large to address, or one that yields
// no geometry for a drive of its kind (a hard-disk image in a floppy drive, and the reverse).
bool DriveCanUse(const tFDC_Drive& Drive, const std::vector<uint8_t>& Image) {
  // A larger size would be cut off by the cast to 32 bits below.
  if (Image.empty() || Image.size() > UINT32_MAX) return false;
  // A scratch drive takes the trial load, so the real one keeps its image when the test fails. The
  // drive kind is copied before loading, as the result depends on it.
  tFDC_Drive probe;
  probe.HardDisk = Drive.HardDisk;
  return probe.LoadImage(Image.data(), uint32_t(Image.size()), std::string()) && probe.GeometryValid;
}

tFDC_Drive* DriveOf(tComputer_I8080_Korvet& Computer, uint8_t Drive) {
  return Computer.Machine && Computer.Machine->FDC ? Computer.Machine->FDC->GetDrive(Drive) : nullptr;
}

}  // namespace

// Runs the dialog on copies of the drive's image, name and changed flag until the drive takes the
// result or the user cancels. Returns true only when the drive has loaded the image.
bool RunDiskManager(TDiskForm& Form, tComputer_I8080_Korvet& Computer, uint8_t Drive) {
  const tFDC_Drive* start = DriveOf(Computer, Drive);
  if (start == nullptr) return false;
  const std::string caption = txtDrive + " " + char('A' + Drive);
  try {
    std::vector<uint8_t> image = start->Image;
    std::string name = start->FileName;
    bool changed = start->Modified;
    // The copies live outside the loop, so after a refusal the dialog opens again with the edits
    // intact.
    for (;;) {
      Form.setWindowTitle(FromUtf8(caption));
      if (!Form.ExecuteDiskForm(image, name, changed)) return false;
      // Looked up again because the dialog runs its own event loop, during which the machine may
      // have changed.
      tFDC_Drive* drive = DriveOf(Computer, Drive);
      if (drive == nullptr) return false;
      if (DriveCanUse(*drive, image)) {
        // The image being replaced may hold changes not yet written to its own file.
        // When they cannot be written back, the drive keeps that image and the dialog opens again.
        if (name != drive->FileName && !Computer.Host.AskSaveDiskChanges(Drive, *Computer.Machine->FDC)) continue;
        if (drive->LoadImage(image.data(), uint32_t(image.size()), name)) {
          // Set after loading, so edits not yet saved to a file remain marked as such.
          drive->Modified = changed;
          return true;
        }
      }
      Form.Notice(NoticeBox::Icon::Exclamation, txtDriveRefusesImage, caption);
    }
  } catch (const std::exception& e) {
    Form.Notice(NoticeBox::Icon::Exclamation, e.what(), caption);
  }
  return false;
}

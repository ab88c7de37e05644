#pragma once
// The disk manager: a modal dialog that lists the files of a copy of a drive's image (CP/M or
// FAT), exports, imports and deletes them, clears a CP/M disk, enters FAT subdirectories,
// loads another image file and saves the copy to a file. OK hands the copy back; nothing
// reaches the drive before that.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/Common.h"
#include "ui/FileSystem.h"

class QPushButton;
class QTableWidget;
class tComputer_I8080_Korvet;

// The disk manager's messages that ask nothing; the program shows them in a message box,
// tests record them.
class NoticeBox {
 public:
  enum class Icon { Information, Exclamation };
  virtual ~NoticeBox() = default;
  virtual void Show(Icon Kind, const std::string& Text, const std::string& Caption) = 0;
};

// The file filters of the disk-image dialogs, each pattern in both letter cases (file names
// on Linux are matched case-sensitively), the disk images first.
QStringList DiskImageFilters();
// The question asked before an existing file is replaced.
std::string ReplaceQuestion(const std::string& Path);
// Where a disk-image dialog opens: in the folder of the image it is about, else in the folder
// the disk-image dialogs used last.
std::string DiskDialogFolder(const std::string& ImageFile);

class TDiskForm : public QDialog {
 public:
  explicit TDiskForm(QWidget* Parent = nullptr);
  ~TDiskForm() override;

  // Works on a copy of Image. False, and nothing shown, when Image is empty; otherwise shows
  // the dialog and gives true when it closed with OK holding an image: Image, FileName and
  // Changed then describe the edited copy. On false they are left as they came.
  bool ExecuteDiskForm(std::vector<uint8_t>& Image, std::string& FileName, bool& Changed);

  // Null restores the message box.
  void SetNoticeBox(NoticeBox* Box);
  void Notice(NoticeBox::Icon Kind, const std::string& Text, const std::string& Caption);

  QTableWidget* FilesTable;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnLoadDisk;
  QPushButton* btnSaveDisk;
  QPushButton* btnClearDisk;
  QPushButton* btnImportFiles;
  QPushButton* btnExportFiles;
  QPushButton* btnEraseFiles;
  // Never shown.
  QPushButton* btnRestoreFile;
  QPushButton* btnDiskInfo;

 private:
  void FormCreate();
  void ApplyWindowTexts();
  void SetColumnTitles();
  void FilesTableSelectCell();
  void FilesTableDblClick(int Row);
  void btnLoadDiskClick();
  void btnSaveDiskClick();
  void btnExportFilesClick();
  void btnEraseFilesClick();
  void btnClearDiskClick();
  void btnImportFilesClick();
  // Runs a handler so that nothing it throws reaches Qt's event processing.
  void Guarded(const std::function<void()>& Handler);

  void FillFilesTable();
  void UpdateButtons();
  void SelectRow(int Row);
  // The item of the selected row; false when no item is selected.
  bool SelectedItem(int32_t& Index, tFileSystemItemInfo& Info);
  // Detects the file system of the working image; one that does not open it leaves the
  // working image empty.
  bool OpenWorkingImage();
  void DropWorkingImage();
  // Asks before replacing an existing file and refuses a file that may not be replaced;
  // false when the write is not to go ahead.
  bool MayReplace(const std::string& Path, const std::string& Caption);
  // Writes the file without ever losing the old one; a failure is told, naming the file.
  void WriteFile(const std::string& Path, const std::vector<uint8_t>& Data, const std::string& Caption);

  std::vector<uint8_t> WorkingImage;  // empty when none is usable
  std::string ImageFileName;
  QString CaptionBase;
  bool Modified = false;
  std::unique_ptr<tFileSystem> FileSystem;
  std::unique_ptr<NoticeBox> OwnNotices;
  NoticeBox* Notices;
  WindowTexts Texts;
};

// The disk manager command for one drive of the computer, between the main window's pause
// and resume: the dialog, captioned with the drive's letter, edits a copy of the drive's
// image; on OK the drive takes the result under its file name with its changed flag, after
// the host was asked about unsaved changes of the old image when the file name changed. An
// image the drive cannot use is refused before anything is asked: the user is told and the
// dialog opens again with the edits, to save them to a file or cancel. True when the drive
// took an image.
bool RunDiskManager(TDiskForm& Form, tComputer_I8080_Korvet& Computer, uint8_t Drive);

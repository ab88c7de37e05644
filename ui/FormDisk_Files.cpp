// The disk manager's commands: loading and saving the image, exporting, importing and
// deleting files, clearing the disk. Files are written beside their old version and renamed
// over it, so a failed write leaves the old file whole.

#include <QFileDialog>
#include <QTableWidget>

#include <filesystem>
#include <system_error>

#include "platform/FileIO.h"
#include "ui/FormDisk.h"

namespace {

struct FileDialogSetup {
  std::string Title;
  std::string Folder;
  std::string ProposedName;
  QStringList Filters;
  const char* DefaultSuffix = nullptr;
  bool Save = false;
  bool Multiple = false;
};

// The chosen files, none when the user cancelled. The dialog is Qt's own, not the desktop's,
// so it behaves the same everywhere and tests can drive it.
QStringList ChooseFiles(QWidget* Parent, const FileDialogSetup& Setup) {
  QFileDialog dialog(Parent, QString::fromStdString(Setup.Title), QString::fromStdString(Setup.Folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Setup.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Setup.Save ? QFileDialog::AnyFile : Setup.Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The disk manager asks itself before replacing a file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(Setup.Filters);
  if (Setup.DefaultSuffix != nullptr) dialog.setDefaultSuffix(Setup.DefaultSuffix);
  if (!Setup.ProposedName.empty()) dialog.selectFile(QString::fromStdString(Setup.ProposedName));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QStringList AllFilesFilter() { return {QString::fromStdString(txtAllFiles) + " (*)"}; }

std::string FolderOf(const std::string& Path) { return std::filesystem::path(Path).parent_path().string(); }

std::string FilePart(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

// The name proposed for an exported file: nothing in it may lead out of the folder chosen,
// and Qt's file dialog would turn a leading "~" into a home folder.
std::string ExportName(const std::string& DiskName) {
  std::string name = HostFileName(DiskName);
  if (name.front() == '~') name.front() = '_';
  return name;
}

bool Exists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::exists(Path, ec);
}

}  // namespace

std::string DiskDialogFolder(const std::string& ImageFile) {
  std::error_code ec;
  const std::string folder = FolderOf(ImageFile);
  return !ImageFile.empty() && std::filesystem::is_directory(folder, ec) ? folder : Flags->OpenDiskFolder;
}

std::string ReplaceQuestion(const std::string& Path) {
  return txtFile + " " + Quoted(Path) + " " + txtAlreadyExists + ". " + txtRewrite + "?";
}

bool TDiskForm::MayReplace(const std::string& Path, const std::string& Caption) {
  if (!Exists(Path)) return true;
  if (!AskYesNo(ReplaceQuestion(Path), Caption)) return false;
  if (!platform::IsReadOnlyFile(Path)) return true;
  Notice(NoticeBox::Icon::Exclamation, txtCannotDeleteOldFile + " " + Quoted(Path) + "!", Caption);
  return false;
}

void TDiskForm::WriteFile(const std::string& Path, const std::vector<uint8_t>& Data, const std::string& Caption) {
  const bool existed = Exists(Path);
  if (platform::WriteFileAtomically(Path, Data)) return;
  std::string text = txtCannotWriteFile + " " + Quoted(Path) + "!";
  if (existed) text += " " + txtOldFileKept;
  Notice(NoticeBox::Icon::Exclamation, text, Caption);
}

void TDiskForm::btnLoadDiskClick() {
  const QStringList chosen =
      ChooseFiles(this, {txtLoadDiskFromFile, DiskDialogFolder(ImageFileName), FilePart(ImageFileName), DiskImageFilters(), "kdi"});
  if (chosen.isEmpty()) return;
  const std::string path = chosen.first().toStdString();
  Flags->OpenDiskFolder = FolderOf(path);
  // A file that cannot be read, or that holds no file system the dialog can read, changes
  // nothing: the image shown stays, with its edits.
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    Notice(NoticeBox::Icon::Exclamation, txtCannotReadFile + " " + Quoted(path) + "!", txtLoadDiskFromFile);
    return;
  }
  std::unique_ptr<tFileSystem> found = DetectFileSystem(bytes);
  if (!found->Opened) {
    Notice(NoticeBox::Icon::Exclamation, txtFile + " " + Quoted(path) + " " + txtNoFileSystemInImage, txtLoadDiskFromFile);
    return;
  }
  DropWorkingImage();
  ImageFileName = path;
  // Moving the bytes keeps their buffer, which the file system found works on.
  WorkingImage = std::move(bytes);
  FileSystem = std::move(found);
  Modified = false;
  FillFilesTable();
  SelectRow(0);
}

void TDiskForm::btnSaveDiskClick() {
  const QStringList chosen = ChooseFiles(
      this, {txtSaveDiskToFile, DiskDialogFolder(ImageFileName), FilePart(ImageFileName), DiskImageFilters(), "img", true});
  if (chosen.isEmpty()) return;
  const std::string path = chosen.first().toStdString();
  Flags->OpenDiskFolder = FolderOf(path);
  ImageFileName = path;
  if (MayReplace(path, txtSaveDiskToFileCaption) && !WorkingImage.empty())
    WriteFile(path, WorkingImage, txtSaveDiskToFileCaption);
  FillFilesTable();
}

void TDiskForm::btnExportFilesClick() {
  int32_t index = -1;
  tFileSystemItemInfo item;
  // Directories and empty files are not exported.
  if (!SelectedItem(index, item) || (item.Flags & kItemDirectory) || item.Size <= 0) return;
  const std::string name = item.Name + item.Ext;
  const QStringList chosen =
      ChooseFiles(this, {txtExportFileFromDisk, Flags->OpenFilesFolder, ExportName(name), AllFilesFilter(), nullptr, true});
  if (chosen.isEmpty()) return;
  const std::string path = chosen.first().toStdString();
  Flags->OpenFilesFolder = FolderOf(path);
  if (!MayReplace(path, txtExportFileFromDisk)) return;
  std::vector<uint8_t> data;
  if (!FileSystem->ExportItem(data, index)) {
    Notice(NoticeBox::Icon::Exclamation, txtCannotReadFile + " " + Quoted(name) + " " + txtFromDiskImage + "!",
           txtExportFileFromDisk);
    return;
  }
  WriteFile(path, data, txtExportFileFromDisk);
}

void TDiskForm::btnEraseFilesClick() {
  int32_t index = -1;
  tFileSystemItemInfo item;
  if (!SelectedItem(index, item) || (item.Flags & (kItemDirectory | kItemNotListable))) return;
  const std::string name = item.Name + item.Ext;
  if (!AskYesNo(txtFile + " " + Quoted(name) + " " + txtWillBeErased + ". " + txtAreYouSure, txtDeleteFileFromDisk)) return;
  Modified = true;
  FileSystem->DeleteItem(true, index);
  FillFilesTable();
}

void TDiskForm::btnClearDiskClick() {
  if (!AskYesNo(txtAllDataErased + " " + txtAreYouSure, txtClearDisk)) return;
  Modified = true;
  FileSystem->DeleteAll(false, true);
  FillFilesTable();
}

void TDiskForm::btnImportFilesClick() {
  const QStringList chosen = ChooseFiles(this, {txtImportFilesToDisk, Flags->OpenFilesFolder, "", AllFilesFilter(), nullptr, false, true});
  if (chosen.isEmpty()) return;
  Flags->OpenFilesFolder = FolderOf(chosen.first().toStdString());
  qsizetype imported = 0;
  for (const QString& file : chosen) {
    const std::string path = file.toStdString();
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) continue;
    Modified = true;
    if (FileSystem->ImportFile(HostFileItem(path, int64_t(data.size())), data)) ++imported;
  }
  FillFilesTable();
  // The first file of a disk that was empty is selected, ready to be exported or deleted.
  if (FilesTable->currentRow() < 0) SelectRow(0);
  if (imported < chosen.size())
    Notice(NoticeBox::Icon::Information,
           txtImported + " " + std::to_string(imported) + " " + txtFilesFrom + " " + std::to_string(chosen.size()) + ". " +
               txtRestNotImported,
           txtImportFilesCaption);
}

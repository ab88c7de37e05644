// Drives A to D: the indicators, the drive commands, and the question that offers to write a
// changed image back to its file before the image is dropped. An image that cannot be loaded
// or saved is told in one message naming the file and the reason; the drive and the file then
// stay as they were.

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "devices/FDC.h"
#include "platform/FileIO.h"
#include "platform/qt/QtMessageBox.h"
#include "ui/FormDisk.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Images.h"
#include "ui/FormMain_Internal.h"
#include "ui/FormMain_PaintBox.h"
#include "ui/Program.h"

using namespace formmain;

namespace {

std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

std::string Letter(uint8_t Drive) { return std::string(1, kDriveLetters[Drive]); }

std::string FolderOf(const std::string& File) { return (std::filesystem::path(File).parent_path() / "").string(); }

// Why a file cannot be loaded as a disk image into Drive; empty when it can.
std::string LoadProblem(const std::string& File, const tFDC_Drive& Drive) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(File, ec) || !std::ifstream(File, std::ios::binary)) return txtReasonNotReadable;
  const uintmax_t size = std::filesystem::file_size(File, ec);
  if (ec) return txtReasonNotReadable;
  if (size == 0 || size > UINT32_MAX) return txtReasonNotImage;
  // A drive of the same kind tells whether the file holds at least one sector.
  tFDC_Drive probe;
  probe.HardDisk = Drive.HardDisk;
  if (!probe.LoadImage(nullptr, 0, File)) return txtReasonSmallerThanSector;
  return {};
}

// Writes the drive's image to File (the drive's own file when empty): the reason it could not,
// or empty. The file is replaced whole, so a failed write leaves it as it was; a file without
// write access counts as one that cannot be replaced.
std::string WriteImage(tFDC_Drive& Drive, const std::string& File = {}) {
  if (platform::IsReadOnlyFile(File.empty() ? Drive.FileName : File)) return txtReasonWriteProtected;
  return Drive.SaveImage(File) ? std::string() : txtReasonNotWritten;
}

}  // namespace

void TMainForm::DriveAPaint(TPaintBox& Sender, QPainter& Painter) {
  if (!Computer) return;
  const uint8_t n = uint8_t(Sender.Tag);
  const int picture = (Computer->IsDiskLoaded(n) ? 1 : 3) - (Computer->GetDriveClosed(n) ? 1 : 0);
  Painter.fillRect(Sender.rect(), Sender.palette().color(QPalette::Button));
  Painter.drawPixmap(0, 0, FloppyPicture(picture));
}

void TMainForm::UpdateDriveIndicator(uint8_t Drive) { Drives[Drive]->update(); }

void TMainForm::DriveAMouseDown(TPaintBox& Sender, const QMouseEvent& Event) {
  if (Event.button() != Qt::RightButton || !Computer) return;
  ToggleLatch(uint8_t(Sender.Tag));
}

void TMainForm::ToggleLatch(uint8_t Drive) {
  const bool closed = !Computer->GetDriveClosed(Drive);
  Computer->SetDriveClosed(Drive, closed);
  Flags->DriveClosed[Drive] = closed;
  mnuFloppy[Drive].Close->setChecked(closed);
  UpdateDriveIndicator(Drive);
}

void TMainForm::mnuFloppyACloseClick(QAction* Sender) { ToggleLatch(uint8_t(Sender->data().toInt())); }

void TMainForm::DriveADblClick(TPaintBox& Sender, const QMouseEvent& Event) {
  if (Event.button() != Qt::LeftButton) return;
  if (Event.modifiers() & Qt::ControlModifier) return mnuFloppyAFilesClick(mnuFloppy[Sender.Tag].Files);
  LoadDrive(uint8_t(Sender.Tag));
}

void TMainForm::mnuFloppyALoadClick(QAction* Sender) { LoadDrive(uint8_t(Sender->data().toInt())); }

// The file dialogs of a drive open in the folder of the drive's image, else in the folder last
// used, and propose the image's own name.
std::string TMainForm::PickDiskFile(uint8_t Drive, bool Save, const std::string& Title) {
  const std::string image = Computer->GetDiskFileName(Drive);
  QFileDialog dialog(this, Q(Title), Q(DiskDialogFolder(image)));
  dialog.setObjectName(Save ? "SaveDiskDialog" : "OpenDiskDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(DiskImageFilters());
  // The Korvet family's own disk images are .kdi files, the PC machines' .img files.
  dialog.setDefaultSuffix(Save && Computer->GetMachineKind() > 2 ? "img" : "kdi");
  if (Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Asked below, in the program's own words and question box.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (!image.empty()) dialog.selectFile(Q(std::filesystem::path(image).filename().string()));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

void TMainForm::LoadDrive(uint8_t Drive) {
  DialogPause pause(*this);
  const std::string file = PickDiskFile(Drive, false, txtLoadDiskToDrive + " " + Letter(Drive));
  if (file.empty() || !Computer) return;
  Flags->OpenDiskFolder = FolderOf(file);
  const tFDC_Drive* drive = Computer->Machine->FDC ? Computer->Machine->FDC->GetDrive(Drive) : nullptr;
  if (drive == nullptr) return;
  if (const std::string problem = LoadProblem(file, *drive); !problem.empty())
    return ShowMessage(txtCannotLoadDisk + " \"" + file + "\": " + problem + ".");
  const bool loaded = Computer->LoadDisk(Drive, file);
  mnuFloppy[Drive].Close->setChecked(Computer->GetDriveClosed(Drive));
  if (!loaded) return;  // the user kept the drive as it was, or its changes could not be written back
  Flags->DiskImage[Drive] = Computer->IsDiskLoaded(Drive) ? file : std::string();
  Flags->DriveClosed[Drive] = Computer->GetDriveClosed(Drive);
  UpdateDriveIndicator(Drive);
  UpdateControls();
}

void TMainForm::mnuFloppyASaveClick(QAction* Sender) {
  const uint8_t n = uint8_t(Sender->data().toInt());
  DialogPause pause(*this);
  const std::string title = txtSaveDisk + " " + Letter(n);
  const std::string file = PickDiskFile(n, true, title);
  if (file.empty() || !Computer) return;
  Flags->OpenDiskFolder = FolderOf(file);
  // An existing file is replaced only when the user says so; No leaves it and the drive.
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !AskYesNo(ReplaceQuestion(file), title)) return;
  tFDC_Drive* drive = Computer->Machine->FDC ? Computer->Machine->FDC->GetDrive(n) : nullptr;
  const std::string problem = drive ? WriteImage(*drive, file) : txtReasonNotWritten;
  if (!problem.empty())
    ShowMessage(txtCannotSaveDisk + " " + Letter(n) + " " + txtToFile2 + " \"" + file + "\": " + problem + ".");
  UpdateControls();
}

void TMainForm::mnuFloppyAUnloadClick(QAction* Sender) {
  const uint8_t n = uint8_t(Sender->data().toInt());
  Computer->UnloadDisk(n);
  mnuFloppy[n].Close->setChecked(Computer->GetDriveClosed(n));
  UpdateDriveIndicator(n);
  // An image whose changes could not be written back stays in the drive.
  Flags->DiskImage[n] = Computer->IsDiskLoaded(n) ? Computer->GetDiskFileName(n) : std::string();
  Flags->DriveClosed[n] = Computer->GetDriveClosed(n);
  UpdateControls();
}

void TMainForm::mnuFloppyAInfoClick(QAction* Sender) {
  const uint8_t n = uint8_t(Sender->data().toInt());
  messageBoxes_->Show(Computer->GetDiskInfo(n), txtDiskInformation + " " + Letter(n), platform::MessageIcon::Information);
}

void TMainForm::mnuFloppyAFilesClick(QAction* Sender) {
  const uint8_t n = uint8_t(Sender->data().toInt());
  // Reached from the indicator with Ctrl even when the item is disabled.
  if (!Computer->IsDiskLoaded(n)) return ShowMessage(txtDrive + " " + Letter(n) + " " + txtDriveHoldsNoDisk);
  DialogPause pause(*this);
  if (DiskForm && Computer) RunDiskManager(*DiskForm, *Computer, n);
  UpdateDriveIndicator(n);
  UpdateControls();
}

bool TMainForm::AskSaveDiskChanges(uint8_t Drive, tFDC& Controller) {
  tFDC_Drive* drive = Drive < 4 ? Controller.GetDrive(Drive) : nullptr;
  if (!drive || !drive->Modified || drive->ImageSize() == 0 || Trimmed(drive->FileName).empty()) return true;
  if (!AskYesNo(txtSaveChangesInDisk + " " + Letter(Drive) + " " + txtToFile + " \"" + drive->FileName + "\"?",
                txtSaveChangesCaption))
    return true;
  const std::string problem = WriteImage(*drive);
  if (problem.empty()) return true;
  ShowMessage(txtCannotSaveChanges + " " + Letter(Drive) + " " + txtToFile2 + " \"" + drive->FileName + "\": " + problem +
              ".");
  return false;
}

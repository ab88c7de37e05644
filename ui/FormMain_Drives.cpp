// Drives A to D: the indicators, and the question that offers to write a changed image back to
// its file before the image is dropped.

#include <QPainter>

#include <algorithm>

#include "devices/FDC.h"
#include "platform/FileIO.h"
#include "ui/FormMain.h"
#include "ui/FormMain_Images.h"
#include "ui/FormMain_Internal.h"
#include "ui/FormMain_PaintBox.h"

using namespace formmain;

namespace {

std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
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

void TMainForm::AskSaveDiskChanges(uint8_t Drive, tFDC& Controller) {
  tFDC_Drive* drive = Drive < 4 ? Controller.GetDrive(Drive) : nullptr;
  if (!drive || !drive->Modified || drive->ImageSize() == 0 || Trimmed(drive->FileName).empty()) return;
  const std::string letter(1, kDriveLetters[Drive]);
  if (!AskYesNo(txtSaveChangesInDisk + " " + letter + " " + txtToFile + " \"" + drive->FileName + "\"?",
                txtSaveChangesCaption))
    return;
  // The file is replaced whole, so a failed write leaves it as it was; a file without write
  // access counts as one that cannot be replaced.
  if (platform::IsReadOnlyFile(drive->FileName) || !drive->SaveImage())
    ShowMessage(txtCannotSaveChanges + " " + letter + " " + txtToFile2 + "! " + txtImageInUse);
}

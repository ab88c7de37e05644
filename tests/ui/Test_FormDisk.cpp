// The disk manager dialog, offscreen, driven through its own buttons and Qt's file dialogs,
// on disks made by mkfs.fat and mtools: what the drive holds after OK and after Cancel, an
// image the drive refuses, failed writes, hostile names from an image, the MicroDOS disk.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machines/KorvetRig.h"
#include "tests/support/Assets.h"
#include "tests/support/CpmTools.h"
#include "tests/support/DiskTools.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ScriptedYesNoBox.h"
#include "ui/FormDisk.h"

namespace {

namespace fs = std::filesystem;
using disktools::RandomBytes;
using disktools::ReadBytes;
using disktools::RunTool;
using disktools::WriteBytes;
using Bytes = std::vector<uint8_t>;

// Stands in for the message box. A notice is kept as one string, "i|" or "!|" for its kind, then
// caption and text; no window opens, so the script has none to answer.
class RecordedNotices : public NoticeBox {
 public:
  void Show(Icon Kind, const std::string& Text, const std::string& Caption) override {
    Shown.push_back(std::string(Kind == Icon::Information ? "i|" : "!|") + Caption + "|" + Text);
  }
  std::vector<std::string> Shown;
};

// Steps run in turn by a timer while modal windows are open; each waits until the window it
// acts on is in front. A step that never finds its window fails the test and closes them all.
class ModalScript {
 public:
  using Step = std::function<bool()>;  // true once done

  ModalScript() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Add(Step S) { steps_.push_back(std::move(S)); }
  // Called before the window is shown, because the ticks come from the event loop the modal window
  // runs. gaveUp_ is not reset: once a step was lost, a later script merely closes its windows.
  void Start() {
    waited_ = 0;
    timer_.start(5);
  }
  // Steps left over count as failure too, as when a dialog closes before the script has come to
  // its end.
  bool Finished() const { return steps_.empty() && !gaveUp_; }

 private:
  static constexpr int kPatience = 2000;  // ticks, ten seconds

  void Tick() {
    if (gaveUp_ || steps_.empty()) {
      // After giving up, a tick rejects the dialog in front, so nested ones close from the
      // innermost outwards and the blocked call in the test returns. When all steps are done, the
      // timer stops itself instead.
      auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (gaveUp_ && open != nullptr)
        open->reject();
      else if (steps_.empty())
        timer_.stop();
      return;
    }
    // A step leaves the queue after it has returned. It must therefore not open a modal window
    // directly: it would not return until that window closed, and the steps meant for the window
    // would never get their turn.
    if (steps_.front()()) {
      steps_.pop_front();
      // The patience is counted for one step at a time, not for the whole script.
      waited_ = 0;
    } else if (++waited_ > kPatience) {
      ADD_FAILURE() << "a step never found its window; " << steps_.size() << " left";
      gaveUp_ = true;
    }
  }

  std::deque<Step> steps_;
  QTimer timer_;
  int waited_ = 0;
  bool gaveUp_ = false;
};

std::string Text(QTableWidget& Table, int Row, int Column) {
  // item is null for a cell that was never filled or lies outside the table; the text is then
  // empty.
  QTableWidgetItem* item = Table.item(Row, Column);
  return item ? item->text().toStdString() : std::string();
}

int RowOf(QTableWidget& Table, const std::string& Name) {
  for (int r = 0; r < Table.rowCount(); ++r)
    if (Text(Table, r, 1) == Name) return r;
  return -1;
}

std::vector<std::string> Names(QTableWidget& Table) {
  std::vector<std::string> names;
  for (int r = 0; r < Table.rowCount(); ++r) names.push_back(Text(Table, r, 1));
  return names;
}

bool Has(const std::vector<std::string>& List, const std::string& Name) {
  return std::find(List.begin(), List.end(), Name) != List.end();
}

// Every file and folder under Dir, as paths relative to it.
std::set<std::string> Tree(const fs::path& Dir) {
  std::set<std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(Dir)) tree.insert(fs::relative(e.path(), Dir).string());
  return tree;
}

// A test queues its steps with OnForm, Click, SelectName and InFileDialog, and nothing happens
// until RunScript shows the dialog, which blocks while the timer works through them. The results
// are checked after that, in the drive or in the variables given to the dialog. Order matters: a
// step that opens a file dialog has to be followed by the one that answers it.
class DiskFormTest : public disktools::ScratchDir {
 protected:
  static void SetUpTestSuite() { testsupport::OffscreenApplication::Start(); }
  static void TearDownTestSuite() { testsupport::OffscreenApplication::Stop(); }
  void SetUp() override {
    ScratchDir::SetUp();
    // The yes/no box is set for the whole program, not for this form, so TearDown has to take it
    // back before questions is destroyed with the fixture.
    SetYesNoBox(&questions);
    form.SetNoticeBox(&notices);
    rig.flags.OpenDiskFolder = rig.flags.OpenFilesFolder = dir.string();
    fs::create_directory(dir / "in");
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  }
  void TearDown() override {
    SetYesNoBox(nullptr);
    ScratchDir::TearDown();
  }

  void RequireFatTools() {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype", "mmd"})
      if (!disktools::HaveTool(tool)) GTEST_SKIP() << "tool not installed: " << tool;
  }
  void Run(const std::vector<std::string>& Args) {
    const auto r = RunTool(dir, Args);
    ASSERT_TRUE(r.ok) << Args.front() << ": " << r.output;
  }
  // A FAT volume of Kb kilobytes made by mkfs.fat, with Files copied in by mcopy ("SUB/" names
  // a folder made by mmd).
  fs::path MakeFat(const std::string& Name, const char* Kb, const std::vector<std::pair<std::string, Bytes>>& Files) {
    const fs::path image = dir / Name;
    Run({"mkfs.fat", "-C", Name, Kb});
    // The entries are made in the order given, so "SUB/" has to come before "SUB/B.TXT". A name
    // ending in a slash loses it and becomes a folder; its bytes are ignored.
    for (const auto& [path, data] : Files) {
      if (path.back() == '/') {
        Run({"mmd", "-i", Name, "::" + path.substr(0, path.size() - 1)});
        continue;
      }
      WriteBytes(dir / "put.bin", data);
      Run({"mcopy", "-i", Name, "put.bin", "::" + path});
    }
    fs::remove(dir / "put.bin");
    return image;
  }
  // What mtools sees in an image: every path, recursively.
  std::set<std::string> ToolTree(const Bytes& Image) {
    // mtools reads files, so the image in memory is written to seen.img first. The drive's own
    // image file is not touched.
    WriteBytes(dir / "seen.img", Image);
    const auto r = RunTool(dir, {"mdir", "-b", "-/", "-i", "seen.img", "::"});
    EXPECT_TRUE(r.ok) << r.output;
    std::set<std::string> paths;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) paths.insert(line);
    return paths;
  }
  Bytes ToolBytes(const Bytes& Image, const std::string& Path) {
    WriteBytes(dir / "seen.img", Image);
    const auto r = disktools::RunToolOutput(dir, {"mtype", "-i", "seen.img", "::" + Path});
    EXPECT_TRUE(r.ok) << Path;
    return Bytes(r.output.begin(), r.output.end());
  }
  void ExpectClean(const Bytes& Image) {
    WriteBytes(dir / "seen.img", Image);
    const auto r = RunTool(dir, {"fsck.fat", "-n", "seen.img"});
    EXPECT_TRUE(r.ok) << r.output;
    // Looked for in the output in addition to the exit code. The first line, the tool's banner, is
    // left out.
    const std::regex problem("differ|[Oo]rphan|[Ll]ost|[Ii]nvalid|[Ff]ree cluster|[Rr]eclaim");
    EXPECT_FALSE(std::regex_search(r.output.substr(r.output.find('\n') + 1), problem)) << r.output;
  }
  fs::path HostFile(const std::string& Name, const Bytes& Data) {
    WriteBytes(dir / "in" / Name, Data);
    return dir / "in" / Name;
  }

  // Drive A holds the image file, with nothing asked yet.
  tFDC_Drive& Mount(const fs::path& Image) {
    EXPECT_TRUE(rig.computer.LoadDisk(0, Image.string()));
    // Loading may have asked something already; after this, the questions recorded come from what
    // the test does.
    rig.host.DiskQuestions.clear();
    return *rig.computer.Machine->FDC->GetDrive(0);
  }

  // Runs Action once the disk manager is the window in front.
  void OnForm(std::function<void()> Action) {
    script.Add([this, Action] {
      // While a file dialog lies over the form, this returns false and the step is tried again at
      // the next tick. An ASSERT inside Action leaves Action alone: the step still counts as done
      // and the script goes on.
      if (QApplication::activeModalWidget() != &form) return false;
      Action();
      return true;
    });
  }
  // Queued, so a window the button opens runs in the event loop, not inside the script.
  void Click(QPushButton* TDiskForm::*Button) {
    // click() does nothing on a disabled button. A step waiting for the window it should have
    // opened then runs out of patience and fails the test.
    OnForm([this, Button] { QMetaObject::invokeMethod(form.*Button, &QAbstractButton::click, Qt::QueuedConnection); });
  }
  void SelectName(const std::string& Name) {
    OnForm([this, Name] {
      const int row = RowOf(*form.FilesTable, Name);
      ASSERT_GE(row, 0) << Name;
      form.FilesTable->setCurrentCell(row, 1);
    });
  }
  // Answers the next file dialog, which must carry Title: with Files (all in one folder), or
  // with the name it proposes when Files is empty. Proposed receives what it offered.
  void InFileDialog(const std::string& Title, std::vector<fs::path> Files = {}, QStringList* Proposed = nullptr) {
    // With no file dialog in front the cast gives null and the step waits. accept is called by
    // name further down because QFileDialog keeps it protected.
    script.Add([Title, Files, Proposed] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return false;
      EXPECT_EQ(dialog->windowTitle().toStdString(), Title);
      // Read before any name is typed, so it is what the form put forward.
      if (Proposed != nullptr) *Proposed = dialog->selectedFiles();
      if (!Files.empty()) {
        // As when the user types the names: nothing else stays selected.
        dialog->selectFile(QString::fromStdString(Files.front().string()));
        // Qt's dialog takes several names as quoted words, "a" "b", and a single name without
        // quotes. The folder comes from selectFile, called with the first file, which is why all
        // of them have to lie in one folder.
        QString names;
        for (const fs::path& f : Files)
          names += Files.size() == 1 ? QString::fromStdString(f.filename().string())
                                     : "\"" + QString::fromStdString(f.filename().string()) + "\" ";
        // fileNameEdit is the object name of the line edit in Qt's own file dialog; a native
        // dialog would have no such child.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(names.trimmed());
      }
      // What the dialog's own Open or Save button does.
      QMetaObject::invokeMethod(dialog, "accept");
      return true;
    });
  }
  // The timer has to run before Show, which returns only after the dialog has closed. Finished
  // then tells whether all the steps had their turn.
  void RunScript(const std::function<void()>& Show) {
    script.Start();
    Show();
    EXPECT_TRUE(script.Finished());
  }

  KorvetRig rig;
  TDiskForm form;
  testsupport::ScriptedYesNoBox questions;
  RecordedNotices notices;
  ModalScript script;
};

TEST_F(DiskFormTest, AddDeleteAndOkGiveTheDriveTheChangedImage) {
  RequireFatTools();
  const Bytes b = RandomBytes(3000, 2), added = RandomBytes(5000, 3), small = RandomBytes(100, 4);
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'h', 'i'}}, {"B.TXT", b}, {"EMPTY.TXT", {}}});
  tFDC_Drive& drive = Mount(disk);
  // A copy, since drive is a reference and its Image will have changed by the time of the checks.
  const Bytes original = drive.Image;
  // Two names that end up the same on the disk: the second is refused.
  const std::vector<fs::path> chosen = {HostFile("new file.txt", added), HostFile("NEW FILE.TXT", added),
                                        HostFile("c.bin", small)};

  // The steps run later, inside RunScript, so whatever they capture by reference has to live until
  // it returns.
  OnForm([&] {
    const std::string caption = form.windowTitle().toStdString();
    EXPECT_EQ(caption.rfind("Drive A  (", 0), 0u) << caption;
    EXPECT_TRUE(caption.ends_with("disk.img)")) << caption;
    EXPECT_EQ(Names(*form.FilesTable), (std::vector<std::string>{"A.TXT", "B.TXT", "EMPTY.TXT"}));
    EXPECT_EQ(Text(*form.FilesTable, 1, 2), "3000");
    EXPECT_FALSE(form.btnClearDisk->isEnabled()) << "a FAT disk is not cleared";
  });
  Click(&TDiskForm::btnImportFiles);
  InFileDialog(txtImportFilesToDisk, chosen);
  // An empty file is deleted like any other.
  for (const char* name : {"B.TXT", "EMPTY.TXT"}) {
    SelectName(name);
    Click(&TDiskForm::btnEraseFiles);
  }
  OnForm([&] {
    const auto names = Names(*form.FilesTable);
    EXPECT_TRUE(Has(names, "NEWFILE.TXT") && Has(names, "C.BIN") && !Has(names, "B.TXT") && !Has(names, "EMPTY.TXT"));
  });
  Click(&TDiskForm::btnOk);
  RunScript([&] { EXPECT_TRUE(RunDiskManager(form, rig.computer, 0)); });

  // The dialog's texts are compared letter by letter, spelling included; a change of wording there
  // has to be made here too.
  const std::string erased = "\" will be completly erased without possibility of restorung. Are your sure to do it?";
  EXPECT_EQ(questions.Asked, (std::vector<std::string>{"Delete File From Disk|File \"B.TXT" + erased,
                                                       "Delete File From Disk|File \"EMPTY.TXT" + erased}));
  EXPECT_EQ(notices.Shown, std::vector<std::string>{"i|Import Files To Disk|Imported 2 files from  3. Rest files have "
                                                    "dublicated names or too big for this disk!"});
  EXPECT_EQ(rig.flags.OpenFilesFolder, (dir / "in").string());
  // OK hands the image over as changed and under its old name. The file itself keeps its bytes
  // until the drive's disk is saved.
  EXPECT_TRUE(drive.Modified);
  EXPECT_EQ(drive.FileName, disk.string());
  EXPECT_TRUE(rig.host.DiskQuestions.empty()) << "the same file: nothing to ask";
  EXPECT_EQ(ReadBytes(disk), original) << "nothing is written to the file";
  EXPECT_EQ(ToolTree(drive.Image), (std::set<std::string>{"::/A.TXT", "::/NEWFILE.TXT", "::/C.BIN"}));
  EXPECT_EQ(ToolBytes(drive.Image, "NEWFILE.TXT"), added);
  EXPECT_EQ(ToolBytes(drive.Image, "C.BIN"), small);
  ExpectClean(drive.Image);
}

TEST_F(DiskFormTest, CancelLeavesTheDriveUntouched) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'h', 'i'}}});
  tFDC_Drive& drive = Mount(disk);
  const Bytes original = drive.Image;

  Click(&TDiskForm::btnImportFiles);
  InFileDialog(txtImportFilesToDisk, {HostFile("x.bin", RandomBytes(700, 5))});
  SelectName("A.TXT");
  Click(&TDiskForm::btnEraseFiles);
  // Makes sure the deletion took effect in the dialog; otherwise the unchanged drive after Cancel
  // would prove nothing.
  OnForm([&] { EXPECT_EQ(RowOf(*form.FilesTable, "A.TXT"), -1); });
  Click(&TDiskForm::btnCancel);
  RunScript([&] { EXPECT_FALSE(RunDiskManager(form, rig.computer, 0)); });

  EXPECT_EQ(drive.Image, original);
  EXPECT_FALSE(drive.Modified);
  EXPECT_EQ(drive.FileName, disk.string());
  EXPECT_TRUE(rig.host.DiskQuestions.empty());
  // An empty drive has nothing to hand over: no dialog.
  EXPECT_FALSE(RunDiskManager(form, rig.computer, 1));
}

TEST_F(DiskFormTest, AnImageLoadedInTheDialogGoesToTheDriveUnderItsName) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'h', 'i'}}});
  const fs::path other = MakeFat("other.img", "720", {{"O.TXT", RandomBytes(2000, 6)}});
  tFDC_Drive& drive = Mount(disk);
  // Marks the mounted image as edited, so replacing it has something to ask about.
  drive.Modified = true;
  // A folder other than the image's, to tell the two possible starting places of the file dialog
  // apart.
  rig.flags.OpenDiskFolder = "/";

  Click(&TDiskForm::btnLoadDisk);
  QStringList proposed;
  InFileDialog(txtLoadDiskFromFile, {other}, &proposed);
  OnForm([&] {
    EXPECT_TRUE(form.windowTitle().endsWith("other.img)")) << form.windowTitle().toStdString();
    EXPECT_EQ(Names(*form.FilesTable), std::vector<std::string>{"O.TXT"});
    EXPECT_EQ(form.FilesTable->currentRow(), 0);
  });
  Click(&TDiskForm::btnOk);
  RunScript([&] { EXPECT_TRUE(RunDiskManager(form, rig.computer, 0)); });

  // The dialog opened beside the image shown, not in the folder used last.
  EXPECT_EQ(proposed, QStringList{QString::fromStdString(disk.string())});
  // The old image's changes are offered for saving before it is replaced.
  ASSERT_EQ(rig.host.DiskQuestions.size(), 1u);
  EXPECT_EQ(rig.host.DiskQuestions[0].Drive, 0);
  EXPECT_TRUE(rig.host.DiskQuestions[0].Modified);
  EXPECT_EQ(drive.Image, ReadBytes(other));
  EXPECT_EQ(drive.FileName, other.string());
  EXPECT_FALSE(drive.Modified) << "a recognised image as loaded is unchanged";
  EXPECT_EQ(rig.flags.OpenDiskFolder, dir.string());
}

// Open Disk on a file that holds no disk the dialog can read (a text file, zeros) is refused
// with a message naming it; the image shown and its edits stay and reach the drive on OK.
TEST_F(DiskFormTest, OpenDiskOnAFileOfNoFileSystemKeepsTheImageAndItsEdits) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'h', 'i'}}});
  const fs::path text = HostFile("notes.txt", Bytes(15, 'x')), zeros = HostFile("zeros.img", Bytes(100'000, 0));
  tFDC_Drive& drive = Mount(disk);
  const Bytes x = RandomBytes(1234, 11);

  // The edit comes before the refused files, so that losing it to either of them would show.
  Click(&TDiskForm::btnImportFiles);
  InFileDialog(txtImportFilesToDisk, {HostFile("x.bin", x)});
  for (const fs::path& refused : {text, zeros}) {
    Click(&TDiskForm::btnLoadDisk);
    InFileDialog(txtLoadDiskFromFile, {refused});
  }
  OnForm([&] {
    // Both refusals have been told by now, in the order of the loop: first the text file, then the
    // zeros.
    ASSERT_EQ(notices.Shown.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_EQ(notices.Shown[i], "!|Load Disk From File|File \"" + (i == 0 ? text : zeros).string() + "\" " +
                                      txtNoFileSystemInImage);
    EXPECT_TRUE(form.windowTitle().endsWith("disk.img)")) << form.windowTitle().toStdString();
    EXPECT_EQ(Names(*form.FilesTable), (std::vector<std::string>{"A.TXT", "X.BIN"}));
    EXPECT_TRUE(form.btnImportFiles->isEnabled());
  });
  Click(&TDiskForm::btnOk);
  RunScript([&] { EXPECT_TRUE(RunDiskManager(form, rig.computer, 0)); });

  EXPECT_EQ(drive.FileName, disk.string());
  // Set because of X.BIN; the refused files have no part in it.
  EXPECT_TRUE(drive.Modified);
  EXPECT_EQ(ToolTree(drive.Image), (std::set<std::string>{"::/A.TXT", "::/X.BIN"}));
  EXPECT_EQ(ToolBytes(drive.Image, "X.BIN"), x);
}

TEST_F(DiskFormTest, AnImageTheDriveRefusesKeepsTheEditsInTheDialog) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'h', 'i'}}});
  // Too large for a floppy drive: it would hold the image but never become ready.
  const fs::path big = MakeFat("big.img", "6000", {{"BIG.TXT", RandomBytes(9000, 7)}});
  tFDC_Drive& drive = Mount(disk);
  const Bytes original = drive.Image;
  const Bytes x = RandomBytes(1234, 8);

  Click(&TDiskForm::btnLoadDisk);
  InFileDialog(txtLoadDiskFromFile, {big});
  Click(&TDiskForm::btnImportFiles);
  InFileDialog(txtImportFilesToDisk, {HostFile("x.bin", x)});
  // The drive refuses the image and the dialog comes to the front again, which the next step waits
  // for. The image shown and X.BIN, added to it, have to be there still.
  Click(&TDiskForm::btnOk);
  OnForm([&] {
    ASSERT_EQ(notices.Shown.size(), 1u);
    // Compares the start of the text alone, so what follows the first sentence may vary.
    EXPECT_EQ(notices.Shown[0].rfind("!|Drive A|The drive cannot use this disk image.", 0), 0u) << notices.Shown[0];
    EXPECT_TRUE(form.windowTitle().startsWith("Drive A  (") && form.windowTitle().endsWith("big.img)"));
    EXPECT_EQ(Names(*form.FilesTable), (std::vector<std::string>{"BIG.TXT", "X.BIN"}));
  });
  // Saving to a file is the way to keep the edits when the drive will not take them.
  Click(&TDiskForm::btnSaveDisk);
  InFileDialog(txtSaveDiskToFile, {dir / "kept.img"});
  Click(&TDiskForm::btnCancel);
  RunScript([&] { EXPECT_FALSE(RunDiskManager(form, rig.computer, 0)); });

  EXPECT_EQ(drive.Image, original);
  EXPECT_EQ(drive.FileName, disk.string());
  EXPECT_TRUE(rig.host.DiskQuestions.empty()) << "nothing is asked for an image the drive refuses";
  const Bytes kept = ReadBytes(dir / "kept.img");
  EXPECT_EQ(ToolTree(kept), (std::set<std::string>{"::/BIG.TXT", "::/X.BIN"}));
  EXPECT_EQ(ToolBytes(kept, "X.BIN"), x);
  EXPECT_EQ(notices.Shown.size(), 1u);
}

TEST_F(DiskFormTest, AFailedWriteIsToldAndTheOldFileStaysWhole) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", RandomBytes(800, 9)}});
  const Bytes image = ReadBytes(disk);
  struct Case {
    const char* What;
    QPushButton* TDiskForm::*Button;
    const std::string& Title;
    const std::string& Caption;
    bool ReadOnly;  // else the write fails
    std::string Told;
  };
  const fs::path target = dir / "target.bin";
  const std::string quoted = "\"" + target.string() + "\"!";
  const std::string failed = "Cannot write file " + quoted + " The old file is left as it was.";
  // Both buttons go through both kinds of failure. The fault hits the writing itself, after the
  // old file could have been replaced; the read-only file is refused with a message of its own.
  const Case cases[] = {
      {"saving the image", &TDiskForm::btnSaveDisk, txtSaveDiskToFile, txtSaveDiskToFileCaption, false, failed},
      {"exporting a file", &TDiskForm::btnExportFiles, txtExportFileFromDisk, txtExportFileFromDisk, false, failed},
      {"saving over a read-only file", &TDiskForm::btnSaveDisk, txtSaveDiskToFile, txtSaveDiskToFileCaption, true,
       "Cann't delete old file " + quoted},
      {"exporting over a read-only file", &TDiskForm::btnExportFiles, txtExportFileFromDisk, txtExportFileFromDisk, true,
       "Cann't delete old file " + quoted},
  };
  const Bytes old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(target);
    WriteBytes(target, old);
    if (c.ReadOnly) ::chmod(target.c_str(), 0444);
    // Taken with the old target file in place, so the comparison after the dialog shows any file
    // added or missing.
    const std::set<std::string> before = Tree(dir);
    questions.Asked.clear();
    notices.Shown.clear();
    // 0 makes the write fail at its first byte, and -1 turns the fault off. It is off for
    // read-only targets, so the refusal there comes from the file's permissions.
    platform::FileWriteFault::FailAfterBytes = c.ReadOnly ? -1 : 0;

    SelectName("A.TXT");
    Click(c.Button);
    InFileDialog(c.Title, {target});
    Click(&TDiskForm::btnCancel);
    // A fresh copy for each round, since the dialog is given the image by reference.
    Bytes copy = image;
    std::string name = disk.string();
    bool changed = false;
    RunScript([&] { EXPECT_FALSE(form.ExecuteDiskForm(copy, name, changed)); });
    // The fault is shared by the whole program and would otherwise stay on for later saves.
    platform::FileWriteFault::FailAfterBytes = -1;

    EXPECT_EQ(questions.Asked, std::vector<std::string>{c.Caption + "|File \"" + target.string() +
                                                        "\" already exists. Rewrite?"});
    EXPECT_EQ(notices.Shown, std::vector<std::string>{"!|" + c.Caption + "|" + c.Told});
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(Tree(dir), before) << "no temporary file is left behind";
    ::chmod(target.c_str(), 0644);
  }
}

TEST_F(DiskFormTest, NamesFromTheImageCannotLeaveTheFolderChosenForExport) {
  RequireFatTools();
  struct Hostile {
    // Written over the entry as they are: eight bytes of name, three of extension, no dot between
    // and no terminator. "A/../../TMP" is thus the name A/../../ with the extension TMP.
    const char* Raw;  // the 11 bytes of the directory entry's name
    const char* What;
  };
  const Hostile hostile[] = {
      {"A/../../TMP", "slashes and dots"},
      {"\\..\\..\\\x01SH ", "backslashes and a control character"},
      {"~root      ", "a leading tilde, which the file dialog expands to a home folder"},
  };
  std::vector<std::pair<std::string, Bytes>> files;
  // Sizes of 600, 601 and 602 bytes and separate seeds tell the files apart by content, as their
  // names will not survive.
  for (size_t i = 0; i < std::size(hostile); ++i) files.push_back({"F" + std::to_string(i) + ".BIN", RandomBytes(600 + i, 10 + i)});
  const fs::path disk = MakeFat("disk.img", "1440", files);
  Bytes image = ReadBytes(disk);
  // mkfs.fat's 1.44 MB floppy: the root directory after the boot sector and two 9-sector FATs.
  for (size_t i = 0; i < std::size(hostile); ++i) {
    const std::string entry = "F" + std::to_string(i) + "      BIN";
    // The short name F0.BIN is stored as F0, six blanks and BIN, 11 bytes. The search stays within
    // the root, sectors 19 to 32, so file data cannot match.
    const auto at = std::search(image.begin() + 19 * 512, image.begin() + 33 * 512, entry.begin(), entry.end());
    ASSERT_NE(at, image.begin() + 33 * 512) << entry;
    // Replaces the name alone. First cluster and size stay, so the export can still be checked
    // against the original bytes.
    std::copy(hostile[i].Raw, hostile[i].Raw + 11, at);
  }
  const fs::path out = dir / "out";
  fs::create_directory(out);
  rig.flags.OpenFilesFolder = out.string();
  const std::set<std::string> before = Tree(dir);

  // Sized before the loop because the steps keep pointers to its elements; growing it later would
  // move them.
  std::vector<QStringList> proposed(std::size(hostile));
  for (size_t i = 0; i < std::size(hostile); ++i) {
    // Chosen by row, because the names shown for these entries are not known here. The checks
    // below count on row i being file i.
    OnForm([this, i] { form.FilesTable->setCurrentCell(int(i), 1); });
    Click(&TDiskForm::btnExportFiles);
    // No file is given, so the dialog is accepted with the name it proposes, which is the name
    // under test.
    InFileDialog(txtExportFileFromDisk, {}, &proposed[i]);
  }
  Click(&TDiskForm::btnCancel);
  std::string name = disk.string();
  bool changed = false;
  RunScript([&] { EXPECT_FALSE(form.ExecuteDiskForm(image, name, changed)); });

  std::set<std::string> landed;
  for (size_t i = 0; i < std::size(hostile); ++i) {
    SCOPED_TRACE(hostile[i].What);
    ASSERT_EQ(proposed[i].size(), 1);
    const fs::path file = proposed[i].front().toStdString();
    EXPECT_EQ(file.parent_path(), out) << file;
    EXPECT_EQ(ReadBytes(file), files[i].second) << file;
    landed.insert(fs::relative(file, dir).string());
  }
  // The folder tree may have grown by the exported files and by nothing else.
  std::set<std::string> expected = before;
  expected.insert(landed.begin(), landed.end());
  EXPECT_EQ(Tree(dir), expected) << "nothing is written anywhere else";
  EXPECT_TRUE(notices.Shown.empty());
}

TEST_F(DiskFormTest, TheMicroDosDiskListsAndTakesAProgram) {
  const fs::path path = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(path);
  const Bytes original = testsupport::ReadFileBytes(path);
  const Bytes program = RandomBytes(12'345, 30);

  OnForm([&] {
    // The system lies in the boot tracks: no files, but a disk that takes some.
    EXPECT_EQ(form.FilesTable->rowCount(), 0);
    EXPECT_TRUE(form.btnImportFiles->isEnabled());
    EXPECT_FALSE(form.btnClearDisk->isEnabled() || form.btnExportFiles->isEnabled() || form.btnEraseFiles->isEnabled());
    EXPECT_TRUE(form.windowTitle().endsWith("mdos2_880630.kdi)"));
  });
  Click(&TDiskForm::btnImportFiles);
  InFileDialog(txtImportFilesToDisk, {HostFile("prog.com", program)});
  OnForm([&] {
    ASSERT_EQ(form.FilesTable->rowCount(), 1);
    EXPECT_EQ(Text(*form.FilesTable, 0, 0), "1");
    EXPECT_EQ(Text(*form.FilesTable, 0, 1), "PROG.COM");
    // CP/M counts a file in records of 128 bytes, so 12,345 bytes are shown as 97 records, 12,416.
    EXPECT_EQ(Text(*form.FilesTable, 0, 2), std::to_string(disktools::RoundToRecords(program.size())));
    EXPECT_EQ(Text(*form.FilesTable, 0, 3), "-");
    EXPECT_TRUE(form.btnClearDisk->isEnabled()) << "a CP/M disk with files can be cleared";
    // The new file is selected, ready for export or deletion.
    EXPECT_EQ(form.FilesTable->currentRow(), 0);
    EXPECT_TRUE(form.btnExportFiles->isEnabled());
    EXPECT_TRUE(form.btnEraseFiles->isEnabled());
  });
  Click(&TDiskForm::btnOk);
  Bytes image = original;
  std::string name = path.string();
  bool changed = false;
  RunScript([&] { EXPECT_TRUE(form.ExecuteDiskForm(image, name, changed)); });

  EXPECT_TRUE(changed);
  EXPECT_EQ(name, path.string());
  ASSERT_EQ(image.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 15'360, image.begin())) << "the boot tracks stay";
  // Opens the returned image anew, so the file is found from the bytes of the disk and not from
  // anything the form remembers.
  auto fs = DetectFileSystem(image);
  tFileSystemItemInfo info;
  ASSERT_TRUE(fs->GetItemInfo(0, info));
  EXPECT_EQ(info.Name, "PROG.COM");
  Bytes back;
  ASSERT_TRUE(fs->ExportItem(back, 0));
  // What comes back is whole records and may be longer than the program, so a plain comparison for
  // equality would not do.
  disktools::ExpectRecordsHold(back, program, "PROG.COM");
}

TEST_F(DiskFormTest, FoldersOpenOnDoubleClickAndDotDotLeadsBack) {
  RequireFatTools();
  const fs::path disk = MakeFat("disk.img", "1440", {{"A.TXT", {'a'}}, {"SUB/", {}}, {"SUB/B.TXT", {'b'}}});
  // visualItemRect gives a place in the viewport, so the mouse events go to the viewport and not
  // to the table. The row has to be in view, and the item in it has to exist.
  auto doubleClick = [this](int Row) {
    QTableWidget& t = *form.FilesTable;
    const QPoint at = t.visualItemRect(t.item(Row, 1)).center();
    QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, at);
  };
  // One step does it all: the simulated clicks are handled before the calls return, so the new
  // listing can be checked on the next line.
  OnForm([&] {
    QTableWidget& t = *form.FilesTable;
    const int sub = RowOf(t, "[SUB]");
    ASSERT_EQ(sub, 0) << "folders come first";
    EXPECT_EQ(Text(t, sub, 2), "-");
    t.setCurrentCell(sub, 1);
    EXPECT_FALSE(form.btnExportFiles->isEnabled());
    doubleClick(sub);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"[..]", "B.TXT"}));
    EXPECT_EQ(t.currentRow(), 0);
    EXPECT_FALSE(form.btnEraseFiles->isEnabled()) << "\"..\" is no file";
    doubleClick(0);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"[SUB]", "A.TXT"}));
    EXPECT_EQ(t.currentRow(), sub) << "the folder left is selected again";
  });
  Click(&TDiskForm::btnCancel);
  Bytes image = ReadBytes(disk);
  std::string name = disk.string();
  bool changed = false;
  RunScript([&] { EXPECT_FALSE(form.ExecuteDiskForm(image, name, changed)); });
}

TEST_F(DiskFormTest, AnImageOfNoKnownFileSystemOffersOnlyLoadingAndOkGivesNothing) {
  // Twenty folders and the file name make 180 characters. The path is needed for the caption
  // alone, so no such file has to exist.
  std::string longName;
  for (int i = 0; i < 20; ++i) longName += "/folder" + std::to_string(i);
  longName += "/zeros.img";
  OnForm([&] {
    EXPECT_EQ(form.FilesTable->rowCount(), 0);
    for (QPushButton* b : {form.btnOk, form.btnCancel, form.btnLoadDisk}) EXPECT_TRUE(b->isEnabled());
    for (QPushButton* b : {form.btnSaveDisk, form.btnClearDisk, form.btnImportFiles, form.btnExportFiles, form.btnEraseFiles})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton* b : {form.btnRestoreFile, form.btnDiskInfo}) EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(form.btnLoadDisk->text(), "Open Disk");
    EXPECT_EQ(form.btnLoadDisk->toolTip(), "Open disk from file");
    EXPECT_EQ(form.FilesTable->horizontalHeaderItem(1)->text(), "File Name");
    // A long path loses folders to an ellipsis.
    const QString caption = form.windowTitle();
    // Without a drive the caption begins with "Disk Manager"; opened through RunDiskManager it
    // names the drive. The file name at the end has to survive the shortening.
    EXPECT_TRUE(caption.startsWith("Disk Manager  (/...") && caption.endsWith("/zeros.img)")) << caption.toStdString();
    EXPECT_LT(caption.size(), int(longName.size())) << caption.toStdString();
  });
  Click(&TDiskForm::btnOk);
  const Bytes zeros(100'000, 0);
  Bytes image = zeros;
  std::string name = longName;
  // Starts as true, so that a false written by the dialog would show. OK on an unreadable image
  // must return false and leave all three arguments alone.
  bool changed = true;
  RunScript([&] { EXPECT_FALSE(form.ExecuteDiskForm(image, name, changed)); });
  EXPECT_EQ(image, zeros);
  EXPECT_EQ(name, longName);
  EXPECT_TRUE(changed);
}

}  // namespace

#pragma once
// The program's windows as its main block makes them, in a scratch folder that stands for the
// program's own (settings file, state files, ROMS), with scripted question boxes, recorded
// message boxes and a way to act while the window's run loop is running.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowTarget.h"
#include "cpu/CPU_Common.h"
#include "machines/EmuKorvet_Machine.h"
#include "machines/EmuKorvet_PC.h"
#include "tests/support/Assets.h"
#include "tests/support/ScratchDir.h"
#include "settings/Common.h"
#include "ui/FormMain.h"
#include "ui/Program.h"

namespace formtest {

// Answers each question from a script (No once the script is used up) and records it.
class ScriptedQuestions : public YesNoBox {
 public:
  bool Ask(const std::string& Text, const std::string& Caption) override {
    Asked.push_back(Text);
    Captions.push_back(Caption);
    if (OnAsk) OnAsk(Text);
    if (Answers.empty()) return false;
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::deque<bool> Answers;
  std::vector<std::string> Asked, Captions;
  std::function<void(const std::string&)> OnAsk;
};

class RecordedMessages : public platform::MessageBoxes {
 public:
  void Show(const std::string& Text, const std::string& Caption, platform::MessageIcon) override {
    Texts.push_back(Text);
    Captions.push_back(Caption);
  }
  std::vector<std::string> Texts, Captions;
};

// The Korvet ROM's start-up screen on a picture of the screen panel: the blue it clears the
// screen to in the middle, the white banner in the first row of glyphs.
inline bool ShowsStartUpScreen(const QImage& Panel) {
  constexpr QRgb kKorvetBlue = 0x0000AD, kWhite = 0xFFFFFF;
  if (Panel.width() < 512 || Panel.height() < 256) return false;
  if ((Panel.pixel(Panel.width() / 2, Panel.height() / 2) & 0xFFFFFF) != kKorvetBlue) return false;
  const int w = 80 * Panel.width() / 512, h = 16 * Panel.height() / 256;
  int white = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) white += (Panel.pixel(x, y) & 0xFFFFFF) == kWhite;
  return white * 512 * 256 > 60 * Panel.width() * Panel.height();
}

// Saves a picture into the test output folder, to be looked at.
inline void SavePicture(const QImage& Image, const std::string& Name) {
  const std::filesystem::path folder = QUELMAR_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / Name;
  EXPECT_TRUE(Image.save(QString::fromStdString(file.string())));
  // Named in the test's output, so a reader of a run's log finds the pictures.
  std::printf("picture: %s\n", file.c_str());
}

// Row Row of the Korvet's text layer, its printable ASCII characters only.
inline std::string KorvetTextLine(const tMemory_Korvet64Kb& Machine, int Row) {
  const bool wide = Machine.DisplayControl & 0x08;
  std::string line;
  for (int column = 0; column < 64; column += wide ? 2 : 1) {
    const uint8_t c = Machine.TextScreen[Row * 64 + column][1];
    line += c >= 0x20 && c < 0x7F ? char(c) : ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}
inline bool KorvetShowsLine(const tMemory_Korvet64Kb& Machine, const std::string& Line) {
  for (int row = 0; row < 16; ++row)
    if (KorvetTextLine(Machine, row) == Line) return true;
  return false;
}

// A key event as the window system sends it to the window's focus widget (the window itself
// when none has the focus); NativeScanCode 0 stands for a synthetic one.
inline void SendKey(QWidget& Window, bool Down, int Key, quint32 NativeScanCode = 0, const QString& Text = {}) {
  QWidget* focus = QApplication::focusWidget();
  QWidget& target = focus && focus->window() == &Window ? *focus : Window;
  QKeyEvent event(Down ? QEvent::KeyPress : QEvent::KeyRelease, Key, Qt::NoModifier, NativeScanCode, 0, 0, Text);
  QCoreApplication::sendEvent(&target, &event);
}

// The memory and mouse options a machine holds; all 0 for a machine without them.
struct PcOptions {
  int Ems = 0, Xms = 0, Hma = 0, Mouse = 0;
  bool operator==(const PcOptions&) const = default;
};
inline PcOptions PcOptionsOf(const TMainForm& F) {
  const auto* pc = dynamic_cast<const tMemory_PCXT*>(F.Computer->Machine.get());
  if (pc == nullptr) return {};
  return {pc->EmsMegabytes, pc->XmsMegabytes, pc->HmaSupport, pc->MouseSupport};
}
inline void PrintTo(const PcOptions& O, std::ostream* Out) {
  *Out << "EMS " << O.Ems << " XMS " << O.Xms << " HMA " << O.Hma << " mouse " << O.Mouse;
}

// An X11 key code: the evdev code + 8.
constexpr quint32 kX11 = 8;

// One step of a script: run again every 10 ms until it answers true.
struct Step {
  std::string Name;
  std::function<bool()> Done;
};

class FormMainTest : public ::testing::Test {
 public:
  // Processes events for a while; the run loop may start inside and run steps.
  static void Process(int Milliseconds) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < Milliseconds);
  }

 protected:
  void SetUp() override {
    savedProgramDir_ = ProgramDir;
    ProgramDir = scratch.path().string() + "/";
    SetYesNoBox(&questions);
  }
  void TearDown() override {
    windows.reset();
    ProgramDir = savedProgramDir_;
    SetYesNoBox(nullptr);
  }

  std::filesystem::path SettingsFile() const { return SettingsFileName(); }
  void WriteSettings(const std::string& Text) { std::ofstream(SettingsFile(), std::ios::binary) << Text; }
  // A Korvet 2.0 on its own 8080, in English.
  void WriteKorvetSettings(const std::string& More = "") {
    WriteSettings("[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\n" + More);
  }

  // Copies the Korvet ROMs into the ROMS folder beside the "program"; false (the test skips)
  // without them.
  bool CopyRoms() {
    std::filesystem::create_directories(scratch.path() / "ROMS");
    for (const char* name : {"korvet20.rom", "korvet11.rom", "kontur.rom"}) {
      const auto from = testsupport::AssetPath(std::string("firmware/korvet/") + name);
      if (!std::filesystem::exists(from)) return false;
      std::filesystem::copy_file(from, scratch.path() / "ROMS" / name);
    }
    return true;
  }

  // The windows as the program makes them; the main window shown unless Show is false.
  TMainForm& Open(bool Show = true) {
    windows = std::make_unique<TProgramWindows>();
    TMainForm& f = *windows->Main;
    f.SetMessageBoxes(&messages);
    f.OnShutdownDone = [this] { ended = true; };
    if (Show) {
      f.show();
      f.activateWindow();
      Process(50);
    }
    return f;
  }
  TMainForm& Main() { return *windows->Main; }

  // Runs the steps in order from a timer, inside whatever loop processes the events (the run
  // loop's frames while a machine runs). Past the time limit the machine is stopped and the
  // step that did not finish is reported.
  bool RunSteps(std::vector<Step> Steps, int Seconds = 60) {
    size_t next = 0;
    bool failed = false;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (next < Steps.size() && clock.elapsed() > Seconds * 1000) {
        ADD_FAILURE() << "step not done in time: " << Steps[next].Name;
        failed = true;
        next = Steps.size();
        if (windows && Main().Computer) Main().Computer->Stop();
        // A dialog left open would hold the steps' loop inside its own.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
      }
      while (next < Steps.size() && Steps[next].Done()) ++next;
    });
    timer.start();
    while (next < Steps.size() && !failed) Process(10);
    // The run loop may still be on its way out.
    Process(20);
    return !failed;
  }

  bool Running() { return Main().Computer && Main().Computer->Running; }

  // The item's command, as a click on it runs it (queued behind the menu's end).
  static void Choose(QAction* Item) {
    ASSERT_NE(Item, nullptr);
    Item->trigger();
    Process(30);
  }

  // Picks File in the next file dialog that opens (nothing when File is empty: cancels). The
  // dialog reads its folder in the background, so the choice is repeated until it has closed.
  void AnswerFileDialog(const std::string& File) {
    fileAnswer_ = File;
    answered_ = false;
    fileDialogTimer_.setInterval(10);
    QObject::disconnect(&fileDialogTimer_, nullptr, nullptr, nullptr);
    fileDialogTimer_.callOnTimeout([this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        if (answered_) fileDialogTimer_.stop();
        return;
      }
      if (!answered_) {
        fileDialogTitle = dialog->windowTitle().toStdString();
        fileDialogFolder = dialog->directory().absolutePath().toStdString();
        const QStringList proposed = dialog->selectedFiles();
        fileDialogProposed = proposed.isEmpty() ? std::string() : proposed.front().toStdString();
        fileDialogSuffix = dialog->defaultSuffix().toStdString();
      }
      answered_ = true;
      if (fileAnswer_.empty()) return dialog->reject();
      // The name typed into the dialog's name field, as a user would: nothing proposed stays
      // selected.
      dialog->selectFile(QString::fromStdString(fileAnswer_));
      if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(QString::fromStdString(fileAnswer_));
      static_cast<QDialog*>(dialog)->accept();
    });
    fileDialogTimer_.start();
  }
  // What the last file dialog showed: its title, folder, the file it proposed and its default
  // extension.
  std::string fileDialogTitle, fileDialogFolder, fileDialogProposed, fileDialogSuffix;

  // Types keys into the window from a step, each held for a few frames of the run: Qt key
  // codes, so the events carry no scan codes.
  Step TypeKeys(std::vector<int> Keys) {
    auto state = std::make_shared<std::pair<size_t, uint64_t>>(0, 0);  // key index x2 (+1 when down), cycles mark
    return {"typing", [this, Keys, state] {
              TMainForm& f = Main();
              const uint64_t now = f.Computer->CPUState->Cycles;
              if (state->first > 0 && now < state->second + 150'000) return false;  // three frames
              if (state->first == 2 * Keys.size()) return true;
              const int key = Keys[state->first / 2];
              SendKey(f, state->first % 2 == 0, key);
              ++state->first;
              state->second = now;
              return false;
            }};
  }

  testsupport::ScratchDir scratch;
  ScriptedQuestions questions;
  RecordedMessages messages;
  std::unique_ptr<TProgramWindows> windows;
  bool ended = false;

 private:
  std::string savedProgramDir_;
  std::string fileAnswer_;
  bool answered_ = false;
  QTimer fileDialogTimer_;
};

}  // namespace formtest

#pragma once
// The program's windows as its main block makes them, in a scratch folder that stands for the
// program's own (settings file, state files, ROMS), with scripted question boxes, recorded
// message boxes and a way to act while the window's run loop is running.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtMessageBox.h"
#include "tests/support/Assets.h"
#include "tests/support/ScratchDir.h"
#include "ui/Common.h"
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
  EXPECT_TRUE(Image.save(QString::fromStdString((folder / Name).string())));
}

// One step of a script: run again every 10 ms until it answers true.
struct Step {
  std::string Name;
  std::function<bool()> Done;
};

class FormMainTest : public ::testing::Test {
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

  // Processes events for a while; the run loop may start inside and run steps.
  static void Process(int Milliseconds) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < Milliseconds);
  }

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

  testsupport::ScratchDir scratch;
  ScriptedQuestions questions;
  RecordedMessages messages;
  std::unique_ptr<TProgramWindows> windows;
  bool ended = false;

 private:
  std::string savedProgramDir_;
};

}  // namespace formtest

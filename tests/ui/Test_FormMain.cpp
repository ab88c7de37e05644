// The main window under Qt's offscreen platform: start-up from the settings, the Korvet run
// from the window's own commands, pause, reset, stop, the caption, the state-file commands and
// the shutdown with its questions.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstring>

#include "FormMainFixture.h"
#include "cpu/CPU_I8080.h"
#include "devices/FDC.h"
#include "devices/Keyboard.h"
#include "lumo/LumoCanvas2D.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/QtLeakSuppressions.h"
#include "settings/Common_WindowTexts.h"
#include "ui/QuestionBox.h"

namespace {

using formtest::FormMainTest;
using formtest::ShowsStartUpScreen;
using formtest::Step;
namespace fs = std::filesystem;

// One offscreen application for every suite of this program; the event loop never quits on
// its own, as in the program.
class OffscreenSession : public testing::Environment {
 public:
  // GoogleTest calls this once before the first test and TearDown() after the last one, so the
  // tests share a single QApplication and none may create or destroy its own.
  void SetUp() override {
    testsupport::OffscreenApplication::Start();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { testsupport::OffscreenApplication::Stop(); }
};
// Registration happens while the globals are initialised, before the tests run. GoogleTest owns
// the environment from then on and deletes it, so nothing here may delete it. The pointer itself
// is not read; it exists to give the call a place at namespace scope.
const auto* const kApplication = testing::AddGlobalTestEnvironment(new OffscreenSession);

// "Quelmar (FPS=n, CPU=d.dd Mhz, SOUND=On)" or "... SOUND=Off)".
bool IsRunCaption(const std::string& Caption) {
  int fps = 0, whole = 0, end = 0;
  char hundredths[3] = {}, sound[4] = {};
  // The widths in the format leave room for the terminating zero in hundredths[3] and sound[4]. %n
  // does not count towards the return value and is stored only once the closing bracket has
  // matched. A caption cut off before the bracket therefore still yields 4 but leaves end at 0.
  const int n = std::sscanf(Caption.c_str(), "Quelmar (FPS=%d, CPU=%d.%2[0-9] Mhz, SOUND=%3[Onf])%n", &fps, &whole,
                            hundredths, sound, &end);
  // end must equal the length, which rejects text after the bracket. The two string checks catch
  // what the format lets through: "2.5" has one digit after the point, and the scanset would also
  // take letters such as "nfO". "CPU=2.50" passes with whole = 2 and hundredths = "50".
  return n == 4 && end == int(Caption.size()) && std::strlen(hundredths) == 2 &&
         (std::strcmp(sound, "On") == 0 || std::strcmp(sound, "Off") == 0);
}

// Replaces each occurrence of What in a copy of the text. What must not be empty, because an empty
// string is found at every position and the loop would not end.
std::string Replaced(std::string Text, const std::string& What, const std::string& With) {
  // The search goes on behind the inserted text, so a With that contains What is not replaced
  // again.
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + With.size()))
    Text.replace(at, What.size(), With);
  return Text;
}

// With no settings file present, the window has to come up on its built-in defaults, and closing
// it has to write them in full. The whole file is compared with a stored one, so a new, renamed or
// reordered setting needs a matching change in quelmar_defaults.ini.
TEST_F(FormMainTest, StartsWithTheDefaultsAndWritesThemBackOnClose) {
  ASSERT_FALSE(fs::exists(SettingsFile()));
  TMainForm& f = Open();
  EXPECT_EQ(f.windowTitle(), "Quelmar");
  EXPECT_TRUE(TextsInEnglish());
  EXPECT_TRUE(f.KeysTimer.isActive());
  EXPECT_FALSE(f.ResetTimer.isActive());
  EXPECT_EQ(f.ScreenCanvas, nullptr) << "no canvas before the first start";
  EXPECT_TRUE(f.mnuPC386->isChecked());
  EXPECT_TRUE(f.mnuCPUI386->isChecked());
  EXPECT_TRUE(f.mnuAutoEmu->isChecked());
  EXPECT_FALSE(f.mnuSaveState->isEnabled());
  f.close();
  Process(50);
  EXPECT_TRUE(ended);
  // The program directory differs from run to run, so the stored file holds a placeholder that is
  // filled in before the comparison.
  const std::string golden = testsupport::ReadFileText(fs::path(QUELMAR_TEST_DATA_DIR) / "quelmar_defaults.ini");
  EXPECT_EQ(testsupport::ReadFileText(SettingsFile()), Replaced(golden, "@ProgramDir@", ProgramDir));
}

// Values the menus do not offer must not survive start-up: 125 and 5 both become 0, in the checked
// menu items and in the file left behind by the window. The sought strings end in a newline so
// that the whole value is matched and not just its first digit.
TEST_F(FormMainTest, StartUpCorrectsTheSpeedAndTheSoundQuality) {
  WriteKorvetSettings("[CPU]\nOverclocking=125\n[Computer]\nSoundQuality=5\n");
  TMainForm& f = Open();
  EXPECT_TRUE(f.mnuAutoEmu->isChecked());
  EXPECT_TRUE(f.mnuSoundQ0->isChecked());
  EXPECT_EQ(SlicesPerFrame, 147);
  windows.reset();
  const std::string file = testsupport::ReadFileText(SettingsFile());
  EXPECT_NE(file.find("Overclocking=0\n"), std::string::npos) << file;
  EXPECT_NE(file.find("SoundQuality=0\n"), std::string::npos) << file;
}

// A machine kind the menu does not offer becomes the PC/386, and the processor one it takes.
TEST_F(FormMainTest, StartUpGivesTheMachineAProcessorItTakes) {
  WriteSettings("[Computer]\nROMIndex=3\nCPUKind=1\nEnglishLang=1\n");
  TMainForm& f = Open();
  EXPECT_TRUE(f.mnuPC386->isChecked());
  EXPECT_TRUE(f.mnuCPUI386->isChecked());
  EXPECT_FALSE(f.mnuCPUZ80->isChecked());
  EXPECT_EQ(Flags->CPUKind, 4);
  // The first window must be gone before the next settings are written, since a closing window
  // writes its own settings to the same file and would replace them.
  windows.reset();
  WriteSettings("[Computer]\nROMIndex=1\nCPUKind=1\nEnglishLang=1\n");
  EXPECT_TRUE(Open().mnuCPUZ80->isChecked()) << "a Korvet takes the Z80";
}

// Drives one run through the window's own buttons as a list of named steps. A waiting step returns
// false until its condition holds and is then called again, whereas an action step returns true at
// once and so acts once. Checks in a waiting step belong after its "return false", or they would
// fail on the early calls.
TEST_F(FormMainTest, KorvetRunsFromStartAndResetsPausesResumesAndStops) {
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  WriteKorvetSettings("[CPU]\nOverclocking=100\n");
  TMainForm& f = Open();
  uint64_t cyclesBeforeReset = 0;
  int runStarts = 0;
  bool wasRunning = false;
  // Counts changes from not running to running as seen from one call to the next. The samples
  // true, false, true give two starts. A gap that falls wholly between two calls is not noticed,
  // so the waiting steps call this on every try.
  auto countStarts = [&] {
    if (Running() && !wasRunning) ++runStarts;
    wasRunning = Running();
  };
  QTest::mouseClick(f.btnStart, Qt::LeftButton);
  EXPECT_TRUE(f.ResetTimer.isActive());
  ASSERT_NE(f.ScreenCanvas, nullptr);
  EXPECT_EQ(f.ScreenCanvas->CanvasKind, 1) << "the off-screen canvas without OpenGL";
  const bool ok = RunSteps({
      {"the ROM's start-up screen on the panel",
       [&] {
         countStarts();
         return Running() && ShowsStartUpScreen(f.KorvetScreen->Image());
       }},
      {"the caption of a run",
       [&] {
         if (!IsRunCaption(f.windowTitle().toStdString())) return false;
         formtest::SavePicture(f.KorvetScreen->Image(), "formmain_startup.png");
         EXPECT_EQ(f.mnuStart->text(), "Reset");
         EXPECT_TRUE(f.mnuSaveState->isEnabled());
         EXPECT_TRUE(messages.Texts.empty());
         // The cycle count is taken just before the click on the running machine's start button.
         // The click merely marks the restart as pending, and the next step waits for the new run.
         cyclesBeforeReset = f.Computer->CPUState->Cycles;
         QTest::mouseClick(f.btnStart, Qt::LeftButton);
         EXPECT_EQ(f.btnStopTag, 1) << "a restart is pending";
         return true;
       }},
      {"a new run from reset",
       [&] {
         countStarts();
         // Two conditions prove the reset: the run loop was left and entered again, and the cycle
         // counter is below its old value, which a run that simply went on could not show.
         return runStarts == 2 && f.Computer->CPUState->Cycles < cyclesBeforeReset;
       }},
      {"pause",
       [&] {
         // The pause flag and both pause controls change within the click itself, so they are
         // checked at once. The caption follows later and gets a waiting step of its own.
         QTest::mouseClick(f.btnPause, Qt::LeftButton);
         EXPECT_TRUE(f.Computer->Paused);
         EXPECT_TRUE(f.btnPause->isChecked());
         EXPECT_TRUE(f.mnuPause->isChecked());
         return true;
       }},
      {"the caption while paused", [&] { return f.windowTitle() == "Quelmar (Paused)"; }},
      {"resume",
       [&] {
         QTest::mouseClick(f.btnPause, Qt::LeftButton);
         EXPECT_FALSE(f.Computer->Paused);
         EXPECT_FALSE(f.btnPause->isChecked());
         return true;
       }},
      {"running again", [&] { return IsRunCaption(f.windowTitle().toStdString()); }},
      {"stop",
       [&] {
         QTest::mouseClick(f.btnStop, Qt::LeftButton);
         return true;
       }},
      {"stopped", [&] { return !Running() && f.windowTitle() == "Quelmar"; }},
  });
  // RunSteps() returns whether the list was completed. The checks below look at the idle state:
  // the start command has its first name back, and the commands that need a run are disabled.
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.mnuStart->text(), "Start");
  EXPECT_FALSE(f.btnStop->isEnabled());
  EXPECT_FALSE(f.ResetTimer.isActive());
  EXPECT_FALSE(f.mnuSaveState->isEnabled());
}

// No ROMs are copied here, so the start has to report the missing file and still run the
// processor. The message must give the full path, the number 24578 and a pointer to the README.
TEST_F(FormMainTest, AMissingRomIsToldOnceAndTheMachineStillRuns) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  f.btnStartClick();
  EXPECT_TRUE(RunSteps({
      {"running", [&] { return Running() && f.Computer->CPUState->Cycles > 1'000'000; }},
      {"stop",
       [&] {
         f.btnStopClick();
         return true;
       }},
  }));
  // This is an ASSERT because the lines below index the first message and caption, which must
  // exist.
  ASSERT_EQ(messages.Texts.size(), 1u);
  const std::string& text = messages.Texts[0];
  EXPECT_NE(text.find((scratch.path() / "ROMS" / "korvet20.rom").string()), std::string::npos) << text;
  EXPECT_NE(text.find("24578"), std::string::npos) << text;
  EXPECT_NE(text.find("README"), std::string::npos) << text;
  EXPECT_EQ(messages.Captions[0], "Quelmar");
}

// The state file of the running machine from the window's own commands, and a file the
// machine refuses: the running Korvet stays exactly as it was and goes on.
TEST_F(FormMainTest, SavesAndLoadsTheStateAndARefusedFileLeavesTheMachineAsItWas) {
  // The ROMs are needed although a machine without them runs too: the missing-ROM message would
  // break the check further down that no message has appeared.
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  WriteKorvetSettings("[CPU]\nOverclocking=100\n");
  TMainForm& f = Open();
  const fs::path stateFile = f.Computer->StateFileName(0);
  std::vector<uint8_t> ramAtPause;
  tCPU_i8080 cpuAtPause{};
  size_t messagesBefore = 0;
  uint64_t cyclesAfterRefusal = 0;
  f.btnStartClick();
  const bool ok = RunSteps({
      {"running", [&] { return Running() && f.Computer->CPUState->Cycles > 2'000'000; }},
      {"save",
       [&] {
         // The answer has to be in place before the command is triggered, because the question
         // comes up while the command is being carried out.
         questions.Answers = {true};
         f.mnuSaveState->trigger();
         return true;
       }},
      {"the state file", [&] { return questions.Asked.size() == 1 && fs::exists(stateFile) && !f.Computer->SaveRequest; }},
      {"load",
       [&] {
         EXPECT_EQ(questions.Captions.back(), "SAVE");
         EXPECT_EQ(fs::file_size(stateFile), 374922u);
         questions.Answers = {true};
         f.mnuLoadState->trigger();
         return true;
       }},
      {"loaded", [&] { return questions.Asked.size() == 2 && !f.Computer->LoadRequest && !f.Computer->Paused; }},
      {"pause and spoil the file",
       [&] {
         // GoogleTest evaluates the streamed text only when the check fails, so front() is not
         // called on an empty list.
         EXPECT_TRUE(messages.Texts.empty()) << messages.Texts.front();
         EXPECT_EQ(questions.Captions.back(), "LOAD");
         // The pause comes before the copies are taken. In a running machine, RAM and registers
         // would move on between the copy and the refusal, and the comparison would fail without
         // any fault in loading.
         f.btnPauseClick();
         // The stream is a temporary and closes at the end of the statement, so the 5000 bytes are
         // in the file before the load command reads it.
         std::ofstream(stateFile, std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
         ramAtPause = f.Computer->Machine->RAM;
         cpuAtPause = I8080State;
         messagesBefore = messages.Texts.size();
         questions.Answers = {true};
         f.mnuLoadState->trigger();
         return true;
       }},
      {"the refusal", [&] { return questions.Asked.size() == 3 && messages.Texts.size() > messagesBefore; }},
      {"unchanged and running on",
       [&] {
         // rfind() with position 0 looks at the start of the string alone, which makes this a test
         // for the prefix; the rest of the message may vary.
         EXPECT_EQ(messages.Texts.back().rfind(txtLoadStateError, 0), 0u) << messages.Texts.back();
         EXPECT_TRUE(f.Computer->Paused) << "a command that found the machine paused leaves it paused";
         EXPECT_EQ(f.Computer->Machine->RAM, ramAtPause);
         EXPECT_EQ(I8080State.Head.Cycles, cpuAtPause.Head.Cycles);
         EXPECT_EQ(I8080State.PC, cpuAtPause.PC);
         EXPECT_EQ(I8080State.SP, cpuAtPause.SP);
         cyclesAfterRefusal = f.Computer->CPUState->Cycles;
         f.btnPauseClick();
         return true;
       }},
      {"the run goes on", [&] { return f.Computer->CPUState->Cycles > cyclesAfterRefusal + 1'000'000; }},
      {"stop",
       [&] {
         f.btnStopClick();
         return true;
       }},
  });
  EXPECT_TRUE(ok);
}

// A changed disk image in drive A of a running Korvet when the window closes: the run loop
// returns first, every timer stops, the settings are written, then the write-back question is
// asked, and the answer decides.
TEST_F(FormMainTest, ClosingWhileRunningWritesTheSettingsThenAsksAboutChangedDisks) {
  struct Case {
    const char* name;
    bool answer;
  };
  for (const Case c : {Case{"yes", true}, Case{"no", false}}) {
    SCOPED_TRACE(c.name);
    // The flag stays set from the previous case. Without clearing it, the step that waits for the
    // end would succeed at once in the second case.
    ended = false;
    const fs::path image = scratch.path() / "disk.kdi";
    const std::vector<uint8_t> original(819200, 0xE5);
    { std::ofstream(image, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(original.data()), original.size()); }
    WriteKorvetSettings("[Floppy]\nDiskImage[0]=" + image.string() + "\nDriveClosed[0]=1\n");
    TMainForm& f = Open();
    ASSERT_TRUE(f.Computer->IsDiskLoaded(0));
    bool settingsWrittenFirst = false, timersStopped = false;
    questions.Answers = {c.answer};
    // The order can be seen only from inside the question, so the state is recorded at that
    // moment. Once the window has ended, the file would exist and the timers would be stopped
    // whatever the order had been.
    questions.OnAsk = [&](const std::string&) {
      settingsWrittenFirst = fs::exists(SettingsFile());
      timersStopped = !f.KeysTimer.isActive() && !f.ResetTimer.isActive() && !f.ResizeTimer.isActive();
    };
    f.btnStartClick();
    EXPECT_TRUE(RunSteps({
        {"running", [&] { return Running(); }},
        {"a guest write, then close",
         [&] {
           tFDC_Drive& a = *f.Computer->Machine->FDC->GetDrive(0);
           a.WriteByte(0, 0x12);
           EXPECT_TRUE(a.Modified);
           // The file written for the start is still there. Removing it means that finding it
           // during the question proves a fresh write by the shutdown.
           fs::remove(SettingsFile());
           f.close();
           return true;
         }},
        {"the end", [&] { return ended; }},
    }));
    ASSERT_EQ(questions.Asked.size(), 1u);
    EXPECT_EQ(questions.Asked[0], "Save changes in disk A to file \"" + image.string() + "\"?");
    EXPECT_EQ(questions.Captions[0], "Save Changes");
    EXPECT_TRUE(settingsWrittenFirst);
    EXPECT_TRUE(timersStopped);
    EXPECT_TRUE(f.ShutDown());
    std::vector<uint8_t> expected = original;
    // The guest's write changed byte 0 from 0xE5 to 0x12. With "yes" that one byte differs in the
    // image; with "no" the file has to match the original throughout.
    if (c.answer) expected[0] = 0x12;
    EXPECT_EQ(testsupport::ReadFileBytes(image), expected);
    const std::string settings = testsupport::ReadFileText(SettingsFile());
    EXPECT_NE(settings.find("DiskImage[0]=" + image.string()), std::string::npos) << settings;
    // The window goes while the two flags that OnAsk holds by reference still exist. The recorded
    // questions are cleared after that, so the next case again counts from zero.
    windows.reset();
    questions.Asked.clear();
    questions.Captions.clear();
  }
}

// The question really waits for its answer at the end: a real message box, answered by a
// click a while later, writes the disk.
TEST_F(FormMainTest, TheShutdownQuestionBlocksUntilAnswered) {
  const fs::path image = scratch.path() / "disk.kdi";
  std::ofstream(image, std::ios::binary) << std::string(819200, '\xE5');
  WriteKorvetSettings("[Floppy]\nDiskImage[0]=" + image.string() + "\n");
  TMainForm& f = Open();
  // The disk is changed without starting the machine, so the question depends on the modified
  // image and not on a run.
  f.Computer->Machine->FDC->GetDrive(0)->WriteByte(5, 0x34);
  QtQuestionBox box;
  // From here on questions go to a real message box instead of the prepared answers. The box is a
  // local registered by its address and has to live until the shutdown is over.
  SetYesNoBox(&box);
  QTimer clicker;
  int ticks = 0;
  // The timer fires inside the message box's own event loop. Ticks count only while a message box
  // is the active modal widget, and the click comes on the 20th, about 200 ms after the box
  // appears; later ticks do not click again.
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown && ++ticks == 20) shown->button(QMessageBox::Yes)->click();
  });
  // The clicker must be running before the window closes, because nothing else would answer a
  // question that blocks.
  clicker.start(10);
  f.close();
  Process(1000);
  EXPECT_TRUE(ended);
  EXPECT_GE(ticks, 20);
  EXPECT_EQ(testsupport::ReadFileBytes(image)[5], 0x34);
}

TEST_F(FormMainTest, AMenuPausesTheRunAndItsEndResumesIt) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  f.btnStartClick();
  EXPECT_TRUE(RunSteps({
      {"running", [&] { return Running() && !messages.Texts.empty(); }},
      {"a menu opens",
       [&] {
         // popup() returns at once, unlike exec(), so the step list goes on while the menu is
         // open.
         f.mnuEmulationMenu->popup(QPoint(0, 0));
         return f.mnuEmulationMenu->isVisible();
       }},
      {"paused by it",
       [&] {
         EXPECT_TRUE(f.Computer->Paused);
         EXPECT_TRUE(f.InMenuLoop);
         // KeepPaused records whether the machine was already paused when the menu opened. It is
         // false here, so closing the menu resumes the run; further down it is true and the pause
         // outlasts the menu.
         EXPECT_FALSE(f.KeepPaused);
         f.mnuEmulationMenu->hide();
         return true;
       }},
      {"resumed at its end", [&] { return !f.InMenuLoop && !f.Computer->Paused; }},
      // The Pause item chosen from the menu: the menu's end resumes first, then the command
      // pauses, and the machine stays paused.
      {"the Pause item",
       [&] {
         f.mnuEmulationMenu->popup(QPoint(0, 0));
         f.mnuEmulationMenu->setActiveAction(f.mnuPause);
         QTest::keyClick(f.mnuEmulationMenu, Qt::Key_Return);
         return true;
       }},
      {"paused by the command", [&] { return !f.InMenuLoop && f.Computer->Paused && f.btnPause->isChecked(); }},
      {"a menu opened while paused",
       [&] {
         f.mnuEmulationMenu->popup(QPoint(0, 0));
         EXPECT_TRUE(f.KeepPaused);
         f.mnuEmulationMenu->hide();
         return true;
       }},
      {"still paused", [&] { return !f.InMenuLoop && f.Computer->Paused; }},
      {"stop",
       [&] {
         f.btnStopClick();
         return true;
       }},
  }));
}

// A command chosen from a submenu ends the menu's pause like any other, and the run controls
// show the run's state: after a submenu, after a menu opened beside the window's own (as the
// menu bar's overflow menu is), and after a language switch during the run.
TEST_F(FormMainTest, TheRunControlsShowTheRunsStateAfterSubmenusAndLanguageSwitches) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  // Checks the controls of a run in progress. The start command's text is passed in because it
  // depends on the language.
  auto showsRunning = [&](const char* Start) {
    EXPECT_FALSE(f.Computer->Paused);
    EXPECT_FALSE(f.btnPause->isChecked());
    EXPECT_FALSE(f.mnuPause->isChecked());
    EXPECT_TRUE(f.btnStop->isEnabled());
    EXPECT_TRUE(f.mnuStop->isEnabled());
    EXPECT_TRUE(f.btnStart->isEnabled());
    EXPECT_EQ(f.mnuStart->text().toStdString(), Start);
  };
  // The menu is a local with the window's menu bar as its parent. It has to be destroyed before
  // the window, which would otherwise delete it as a child, so the window must not be closed
  // within this scope.
  QMenu overflow(static_cast<QWidget*>(f.menuBar()));
  QAction* overflowItem = overflow.addMenu(f.mnuSettings);
  // The menu item toggles the latch, so the later step waits for a change from this value and does
  // not assume which state the drive starts in.
  const bool latch = f.Computer->GetDriveClosed(1);
  f.btnStartClick();
  EXPECT_TRUE(RunSteps({
      {"running", [&] { return Running() && !messages.Texts.empty(); }},
      {"Drives > Drive B > Latch",
       [&] {
         f.mnuFloppyMenu->popup(QPoint(0, 0));
         f.mnuFloppyMenu->setActiveAction(f.mnuFloppy[1].Menu->menuAction());
         f.mnuFloppy[1].Menu->popup(QPoint(100, 0));
         EXPECT_TRUE(f.Computer->Paused) << "the menu pauses the run";
         EXPECT_FALSE(f.btnPause->isChecked()) << "the menu's own pause";
         f.mnuFloppy[1].Menu->setActiveAction(f.mnuFloppy[1].Close);
         QTest::keyClick(f.mnuFloppy[1].Menu, Qt::Key_Return);
         return true;
       }},
      {"the command done and the run going on",
       [&] { return f.Computer->GetDriveClosed(1) != latch && !f.InMenuLoop && !f.Computer->Paused; }},
      {"the controls",
       [&] {
         showsRunning("Reset");
         return true;
       }},
      {"the caption of a run", [&] { return IsRunCaption(f.windowTitle().toStdString()); }},
      {"Settings > Russian through another menu of the window",
       [&] {
         overflow.popup(QPoint(0, 0));
         overflow.setActiveAction(overflowItem);
         f.mnuSettings->popup(QPoint(100, 0));
         f.mnuSettings->setActiveAction(f.mnuRussian);
         QTest::keyClick(f.mnuSettings, Qt::Key_Return);
         return true;
       }},
      {"in Russian, running", [&] { return !TextsInEnglish() && !f.InMenuLoop && !f.Computer->Paused; }},
      {"the controls in Russian",
       [&] {
         overflow.hide();
         showsRunning("Сброс");
         // Switching back in mid-run checks the other direction too, and leaves the texts in
         // English for the "Start" expected at the end.
         f.mnuEnglishClick();
         showsRunning("Reset");
         f.btnPauseClick();
         EXPECT_TRUE(f.btnPause->isChecked());
         EXPECT_TRUE(f.mnuPause->isChecked());
         // The stop comes while the run is paused, so the checks after the list show that stopping
         // also releases both pause controls.
         f.btnStopClick();
         return true;
       }},
      {"stopped", [&] { return !Running(); }},
  }));
  EXPECT_FALSE(f.btnPause->isChecked()) << "a stopped run is not paused";
  EXPECT_FALSE(f.mnuPause->isChecked());
  EXPECT_EQ(f.mnuStart->text(), "Start");
}

// A key pressed and released within one frame, as automation sends keys, stays down for two
// whole frames of the run, and the key typed after it goes down only then.
TEST_F(FormMainTest, AKeyPressedAndReleasedWithinAFrameStaysDownForTwoFrames) {
  WriteKorvetSettings("[CPU]\nOverclocking=100\n");
  TMainForm& f = Open();
  // 2,500,000 cycles a second at 50 frames a second make 50,000 cycles a frame, which lets the
  // test measure key times in emulated time, whatever the speed of the host.
  constexpr uint64_t kFrameCycles = 2'500'000 / 50;
  auto down = [&](uint16_t VK) {
    const tKeyPosition k = tKorvetKeyboard::MapHostKey(VK);
    return f.FKeyboardModel->Cell(k.Row, k.Column).PressedByHost;
  };
  auto cycles = [&] { return f.Computer->CPUState->Cycles; };
  uint64_t pressed = 0, next = 0;
  f.btnStartClick();
  EXPECT_TRUE(RunSteps({
      {"running", [&] { return Running() && cycles() > 10 * kFrameCycles; }},
      {"A and B typed within a frame",
       [&] {
         // All four key events are sent within one step. A goes down immediately, while B's press
         // has to wait in line although both releases have already arrived.
         for (const int key : {Qt::Key_A, Qt::Key_B}) {
           formtest::SendKey(f, true, key);
           formtest::SendKey(f, false, key);
         }
         pressed = cycles();
         EXPECT_TRUE(down('A'));
         EXPECT_FALSE(down('B')) << "waits for A";
         return true;
       }},
      {"A released, B down",
       [&] {
         if (down('A')) return false;
         next = cycles();
         EXPECT_TRUE(down('B'));
         // The lower limit is two frames less a tenth of one: 100,000 - 5,000 = 95,000 cycles. B
         // must be down by the first look at which A is up, and its own time is counted from that
         // look.
         EXPECT_GE(next - pressed, 2 * kFrameCycles - kFrameCycles / 10);
         return true;
       }},
      {"B released",
       [&] {
         if (down('B')) return false;
         EXPECT_GE(cycles() - next, 2 * kFrameCycles - kFrameCycles / 10);
         f.btnStopClick();
         return true;
       }},
  }));
}

// Every top menu shows at the window's default width in both languages, also after a switch;
// none hides behind the menu bar's overflow button.
TEST_F(FormMainTest, EveryTopMenuShowsAtTheDefaultWidthInBothLanguages) {
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    WriteSettings(std::string("[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=") + (english ? "1" : "0") + "\n");
    TMainForm& f = Open();
    // The first round looks at the language the window started in, the second at the other one
    // after the switch at the end of the first.
    for (int round = 0; round < 2; ++round) {
      Process(50);
      QMenuBar& bar = *f.menuBar();
      for (QMenu* menu : {f.mnuEmulationMenu, f.mnuComputer, f.mnuFloppyMenu, f.mnuKeyboardMenu, f.mnuVideo,
                          f.mnuSoundMenu, f.mnuSettings, f.mnuHelpMenu}) {
        // An empty rectangle means the item has no place in the bar. QRect::right() is the last
        // column inside the rectangle, so a fully visible item has it below the bar's width.
        const QRect at = bar.actionGeometry(menu->menuAction());
        EXPECT_TRUE(!at.isEmpty() && at.right() < bar.width()) << menu->objectName().toStdString();
      }
      // This is the object name Qt itself gives the overflow button. If no such button is found,
      // the geometry check above stands alone.
      if (auto* overflow = bar.findChild<QToolButton*>("qt_menubar_ext_button")) {
        EXPECT_FALSE(overflow->isVisible());
      }
      english ? f.mnuRussianClick() : f.mnuEnglishClick();
    }
    windows.reset();
  }
  SetEnglishTexts();
}

// Every text of the window's table lands on the component it names, in both languages.
TEST_F(FormMainTest, EveryWindowTextReachesItsComponentInBothLanguages) {
  TMainForm& f = Open();
  // Russian comes first, so the captions have to change from the English the window normally
  // starts with, and the last pass leaves the shared texts in English for the tests that follow.
  for (const bool english : {false, true}) {
    english ? SetEnglishTexts() : SetRussianTexts();
    for (const WindowText& t : WindowTextsOf(TextWindow::MainForm)) {
      SCOPED_TRACE(t.Component);
      // For entries other than captions, only the presence of a tool button with that name is
      // checked; their text is not compared.
      if (t.Property != TextProperty::Caption) {
        EXPECT_NE(f.findChild<QToolButton*>(QString::fromStdString(t.Component)), nullptr);
        continue;
      }
      const QAction* item = f.findChild<QAction*>(QString::fromStdString(t.Component));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->text().toStdString(), std::get<std::string>(t.In(english)));
    }
  }
}

// The first two rows show the precedence: a stopped machine gives the bare name, and a paused one
// hides speed and sound. The clock is rounded, not cut off: 12,345,678 Hz becomes 12.35. Mode
// numbers appear as two hexadecimal digits, and the last field of the mode is bits per pixel, so 4
// gives x16 and 8 gives x256.
TEST(MainCaption, NamesTheRunStateInTheWindowsTitle) {
  SetEnglishTexts();
  struct Case {
    bool running, paused;
    int32_t fps, clock;
    std::optional<CaptionVideoMode> mode;
    bool sound;
    const char* caption;
  } const cases[] = {
      {false, false, 50, 2500000, std::nullopt, true, "Quelmar"},
      {true, true, 50, 2500000, std::nullopt, true, "Quelmar (Paused)"},
      {true, false, 50, 2500000, std::nullopt, false, "Quelmar (FPS=50, CPU=2.50 Mhz, SOUND=Off)"},
      {true, false, 49, 12345678, std::nullopt, true, "Quelmar (FPS=49, CPU=12.35 Mhz, SOUND=On)"},
      {true, false, 50, 4770000, CaptionVideoMode{false, 3, 80, 25, 4}, true,
       "Quelmar (FPS=50, CPU=4.77 Mhz, TEXT 03=80x25x16, SOUND=On)"},
      {true, false, 50, 4770000, CaptionVideoMode{true, 0x13, 320, 200, 8}, false,
       "Quelmar (FPS=50, CPU=4.77 Mhz, GRAPH 13=320x200x256, SOUND=Off)"},
  };
  for (const Case& c : cases) EXPECT_EQ(MainCaption(c.running, c.paused, c.fps, c.clock, c.mode, c.sound), c.caption);
  SetRussianTexts();
  EXPECT_EQ(MainCaption(true, true, 0, 0, std::nullopt, false), "Quelmar (Пауза)");
  SetEnglishTexts();
}

// The expected panels leave 3 pixels on each side. A client area of 528x355 leaves 522x349, where
// 512x256 scales to 522x261. The width is 10 over and stays, the height is 5 over and snaps to
// 256, and centring gives x = 3 and y = 49. In a client area that is too small the display keeps
// its size and the position turns negative: (300 - 512) / 2 = -106.
TEST(FitScreenPanel, ScalesTheDisplayIntoTheCentrePanel) {
  struct Case {
    const char* name;
    int32_t w, h;
    int clientW, clientH;
    QRect panel;
  } const cases[] = {
      {"doubled", 640, 400, 1286, 806, QRect(3, 3, 1280, 800)},
      {"within 8 pixels snaps to 1:1", 512, 256, 524, 306, QRect(6, 25, 512, 256)},
      {"sides snap each on its own", 512, 256, 528, 355, QRect(3, 49, 522, 256)},
      {"never below the display size", 512, 256, 300, 200, QRect(-106, -28, 512, 256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitScreenPanel(c.w, c.h, c.clientW, c.clientH), c.panel);
  }
}

}  // namespace

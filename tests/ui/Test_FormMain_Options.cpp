// The main window's menus, keyboard, drives and help windows under Qt's offscreen platform:
// every option lands in the settings and the check marks and survives a restart, host keys
// and picture clicks reach the Korvet's key matrix, and changed disk images are written back
// only when the user says so, with a message naming the file when they cannot be.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <linux/input-event-codes.h>
#include <sys/stat.h>

#include "FormMainFixture.h"
#include "devices/FDC.h"
#include "devices/Keyboard.h"
#include "platform/FileIO.h"
#include "platform/HostSpeaker.h"
#include "platform/qt/QtWindowTarget.h"
#include "ui/FileSystem.h"
#include "ui/FormAbout.h"
#include "ui/FormDisk.h"
#include "ui/FormMain_PaintBox.h"
#include "ui/FormReadme.h"
#include "ui/FormWhatsNew.h"

namespace {

using formtest::FormMainTest;
using formtest::kX11;
using formtest::PcOptions;
using formtest::PcOptionsOf;
using formtest::SendKey;
using formtest::Step;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Truncates an existing file, and the temporary stream is closed at the end of the statement, so
// the bytes are in the file when the function returns. A file that cannot be opened goes
// unreported, so a write-protected one has to be made writable first. Empty Data gives a file of
// zero bytes.
void WriteBytes(const fs::path& File, const Bytes& Data) {
  std::ofstream(File, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data.data()), Data.size());
}

// Searches the window's children by object name at any depth; the result is null when no action
// carries that name, so the strings in the option cases must match the object names exactly.
QAction* Item(TMainForm& F, const char* Name) { return F.findChild<QAction*>(Name); }

// One way through the menus and what must hold after it. Check runs twice, on the window where the
// items were chosen and on a freshly opened one, so it takes the window as an argument and may
// test only what the settings bring back.
struct OptionCase {
  const char* Name;
  // The order matters: a machine brings its own processor and video adapter, so an adapter has to
  // follow its machine, and the mouse capture has to come before mouse support is switched off.
  std::vector<const char*> Items;  // chosen in this order
  std::function<void(TMainForm&)> Check;
};

// A PC machine chosen, then the video adapter other than its own.
OptionCase OnAdapter(const char* Name, const char* Machine, int Kind, const char* Adapter, int VideoKind) {
  // The lambda copies the two numbers, since it is called long after this function has returned.
  return {Name, {Machine, Adapter}, [=](TMainForm& f) {
            EXPECT_EQ(Flags->ROMIndex, Kind);
            // The setting, the adapter inside the machine and the check marks are compared
            // separately, so a choice that reaches only one of them fails.
            EXPECT_EQ(Flags->VideoKind, VideoKind);
            EXPECT_EQ(f.Computer->Machine->GetVideoKind(), VideoKind);
            EXPECT_EQ(f.mnuCGA->isChecked(), VideoKind == 1);
            EXPECT_EQ(f.mnuVGA->isChecked(), VideoKind == 3);
            EXPECT_EQ(f.mnuVIDTandy->isEnabled(), VideoKind == 1) << "a CGA option";
          }};
}

// Runs each case from fresh settings: choose the items, check, close the window, open another and
// check again without choosing anything.
TEST_F(FormMainTest, EveryChoiceLandsInTheSettingsAndTheCheckMarksAndSurvivesARestart) {
  const OptionCase cases[] = {
      {"Korvet 1.1", {"mnuKorvet11"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->ROMIndex, 1);
         EXPECT_EQ(Flags->CPUKind, 0);
         EXPECT_TRUE(f.mnuKorvet11->isChecked());
         EXPECT_FALSE(f.mnuKorvet20->isChecked());
         EXPECT_TRUE(f.mnuCPUI8080->isChecked());
         EXPECT_TRUE(f.mnuGZUPage4->isVisible());
         // These items belong to the PC machines, so they are hidden on a Korvet. The submenus are
         // tested through their menuAction, which is what carries a submenu's visibility and tick
         // in its parent menu.
         for (QAction* pc : {f.mnuCGA, f.mnuVGA, f.mnuEMM->menuAction(), f.mnuXMM->menuAction(), f.mnuMouseSupport,
                             f.mnuCaptureMouse, f.mnuXTKeyboard})
           EXPECT_FALSE(pc->isVisible()) << pc->objectName().toStdString();
         EXPECT_TRUE(f.mnuKeyDownWithDig5->isVisible());
       }},
      {"PC/XT with its 8086 and CGA", {"mnuPCXT"},
       [](TMainForm& f) {
         // Choosing the machine alone must also set the processor and the adapter: nothing else is
         // clicked in this case, yet CPUKind becomes 2 and VideoKind 1.
         EXPECT_EQ(Flags->ROMIndex, 5);
         EXPECT_EQ(Flags->CPUKind, 2);
         EXPECT_EQ(Flags->VideoKind, 1);
         EXPECT_TRUE(f.mnuPCXT->isChecked());
         EXPECT_TRUE(f.mnuCPUI86->isChecked());
         EXPECT_TRUE(f.mnuCGA->isChecked());
         EXPECT_FALSE(f.mnuVGA->isChecked());
         EXPECT_TRUE(f.mnuEMM->menuAction()->isVisible());
         EXPECT_FALSE(f.mnuXMM->menuAction()->isVisible());
         EXPECT_FALSE(f.mnuGZUPage4->isVisible());
       }},
      {"PC/AT with 5 MB EMS and HMA only", {"mnuPCAT", "mnuEMM5", "mnuHMA"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->CPUKind, 3);
         EXPECT_EQ(Flags->EMMSize, 5);
         // HMA without XMS is a state of its own: the size is 0 while HMASupport is true. With
         // mnuXMM0 the size is 0 as well, but HMASupport is false.
         EXPECT_EQ(Flags->XMMSize, 0);
         EXPECT_TRUE(Flags->HMASupport);
         // The order is EMS, XMS, HMA and mouse. This reads what the machine was built with, which
         // may differ from the settings, as the PC/XT case with 7 MB shows.
         EXPECT_EQ(PcOptionsOf(f), (PcOptions{5, 0, 1, 1}));
         // Only the 5 MB of EMS come on top of the base memory here; with XMS at 0, the HMA adds
         // nothing to the size of RAM.
         EXPECT_EQ(f.Computer->Machine->RAM.size(), tMemory_PCXT::kBaseMemory + 5 * tMemory_PCXT::kMegabyte);
         EXPECT_TRUE(f.mnuEMM->menuAction()->isChecked());
         // The EMS items are indexed by their megabytes, so 5 MB is item 5 and no EMS is item 0.
         EXPECT_TRUE(f.mnuEMMItems[5]->isChecked());
         EXPECT_FALSE(f.mnuEMMItems[3]->isChecked());
         EXPECT_TRUE(f.mnuXMM->menuAction()->isChecked());
         // The XMS items are shifted by one, because item 0 is none and item 1 is HMA only. A size
         // of 3 MB is therefore item 3 + 1 = 4.
         EXPECT_TRUE(f.mnuXMMItems[1]->isChecked());
         EXPECT_FALSE(f.mnuXMMItems[4]->isChecked());
         EXPECT_EQ(Flags->VideoKind, 3);
         EXPECT_EQ(f.Computer->Machine->GetVideoKind(), 3);
         EXPECT_TRUE(f.mnuVGA->isChecked());
         EXPECT_FALSE(f.mnuCGA->isChecked());
         EXPECT_FALSE(f.mnuVIDComposite->isEnabled()) << "a CGA option";
       }},
      {"PC/AT with 3 MB XMS", {"mnuPCAT", "mnuXMM3"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->XMMSize, 3);
         // Choosing an XMS size goes together with HMA support, in the settings and in the
         // machine.
         EXPECT_TRUE(Flags->HMASupport);
         EXPECT_EQ(PcOptionsOf(f).Xms, 3);
         EXPECT_EQ(PcOptionsOf(f).Hma, 1);
         EXPECT_TRUE(f.mnuXMMItems[4]->isChecked());
         EXPECT_FALSE(f.mnuXMMItems[1]->isChecked());
       }},
      {"PC/386 without EMS, XMS, HMA and mouse, the capture ticked", {"mnuPC386", "mnuEMM0", "mnuXMM0",
                                                                       "mnuCaptureMouse", "mnuMouseSupport"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->ROMIndex, 8);
         EXPECT_EQ(Flags->CPUKind, 4);
         EXPECT_EQ(Flags->VideoKind, 3);
         EXPECT_TRUE(f.mnuPC386->isChecked());
         EXPECT_TRUE(f.mnuCPUI386->isChecked());
         EXPECT_EQ(Flags->EMMSize, 0);
         EXPECT_EQ(Flags->XMMSize, 0);
         // mnuXMM0 takes the HMA away together with the XMS, unlike mnuHMA, which leaves the size
         // at 0 but keeps the HMA.
         EXPECT_FALSE(Flags->HMASupport);
         EXPECT_FALSE(Flags->MouseSupport);
         // Switching mouse support off disables the capture item but clears neither its setting
         // nor its tick, so the user's choice is still there when the mouse comes back.
         EXPECT_TRUE(Flags->MouseCapture);
         EXPECT_EQ(PcOptionsOf(f), (PcOptions{0, 0, 0, 0}));
         EXPECT_EQ(f.Computer->Machine->RAM.size(), tMemory_PCXT::kBaseMemory);
         EXPECT_FALSE(f.mnuEMM->menuAction()->isChecked());
         EXPECT_TRUE(f.mnuEMMItems[0]->isChecked());
         EXPECT_FALSE(f.mnuXMM->menuAction()->isChecked());
         EXPECT_TRUE(f.mnuXMMItems[0]->isChecked());
         EXPECT_FALSE(f.mnuMouseSupport->isChecked());
         EXPECT_TRUE(f.mnuCaptureMouse->isChecked());
         EXPECT_FALSE(f.mnuCaptureMouse->isEnabled()) << "capture without the mouse is not offered";
       }},
      {"PC/XT with 7 MB EMS and no high memory", {"mnuPCXT", "mnuEMM7"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->EMMSize, 7);
         EXPECT_TRUE(Flags->HMASupport) << "kept for the AT kinds";
         // The machine gets no HMA although the setting stays true, because the PC/XT has none to
         // offer. The 3 MB of XMS were not chosen in this case; they come from the settings it
         // started with.
         EXPECT_EQ(PcOptionsOf(f), (PcOptions{7, 3, 0, 1}));
         EXPECT_TRUE(f.mnuEMMItems[7]->isChecked());
         EXPECT_FALSE(f.mnuXMM->menuAction()->isVisible());
         EXPECT_TRUE(f.mnuMouseSupport->isVisible());
         EXPECT_TRUE(f.mnuXTKeyboard->isVisible());
         EXPECT_FALSE(f.mnuKeyDownWithDig5->isVisible());
       }},
      {"CGA without the Tandy modes", {"mnuPCXT", "mnuVIDTandy"},
       [](TMainForm& f) {
         // The flags are bits, 1 for composite and 2 for Tandy, and both start set. Clicking Tandy
         // takes 2 from 3 and leaves 1; clicking composite in the next case leaves 2.
         EXPECT_EQ(Flags->VideoKindFlags, 1);
         EXPECT_TRUE(f.mnuVIDComposite->isChecked());
         EXPECT_FALSE(f.mnuVIDTandy->isChecked());
       }},
      {"CGA without the composite mode", {"mnuPCXT", "mnuVIDComposite"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->VideoKindFlags, 2);
         EXPECT_FALSE(f.mnuVIDComposite->isChecked());
         EXPECT_TRUE(f.mnuVIDTandy->isChecked());
         EXPECT_TRUE(f.mnuVIDComposite->isEnabled());
       }},
      OnAdapter("the PC/AT on the CGA", "mnuPCAT", 6, "mnuCGA", 1),
      OnAdapter("the PC/XT on the EGA/VGA", "mnuPCXT", 5, "mnuVGA", 3),
      {"the Z80 on a Korvet", {"mnuCPUZ80"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->CPUKind, 1);
         EXPECT_TRUE(f.mnuCPUZ80->isChecked());
         EXPECT_FALSE(f.mnuCPUI8080->isChecked());
       }},
      {"200 percent", {"mnuSpeed200"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->Overclocking, 200);
         EXPECT_TRUE(Item(f, "mnuSpeed200")->isChecked());
         EXPECT_FALSE(f.mnuAutoEmu->isChecked());
       }},
      {"the automatic speed chosen twice stays ticked", {"mnuAutoEmu", "mnuAutoEmu"},
       [](TMainForm& f) {
         // Triggering a checkable action that is already ticked can untick it, so the second
         // choice is the one that could leave the menu without a ticked speed.
         EXPECT_EQ(Flags->Overclocking, 0);
         EXPECT_TRUE(f.mnuAutoEmu->isChecked());
       }},
      {"one graphics page, halftone, OpenGL", {"mnuGZUPage1", "mnuHalftoneScreen", "mnuOpenGLRender"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->GZUPagesCount, 1);
         EXPECT_TRUE(Flags->HalftoneScreen);
         EXPECT_TRUE(Flags->OpenGLRender);
         EXPECT_TRUE(f.mnuGZUPage1->isChecked());
         EXPECT_FALSE(f.mnuGZUPage4->isChecked());
         EXPECT_TRUE(f.mnuHalftoneScreen->isChecked());
         EXPECT_TRUE(f.mnuOpenGLRender->isChecked());
       }},
      {"no sound, maximal quality", {"mnuSoundNone", "mnuSoundQ2"},
       [](TMainForm& f) {
         EXPECT_EQ(Flags->Device, 0);
         EXPECT_EQ(Flags->SoundQuality, 2);
         // The quality setting must reach the sound code too: 882 slices a frame make 44,100 a
         // second at fifty frames a second.
         EXPECT_EQ(SlicesPerFrame, 882);
         EXPECT_TRUE(f.mnuSoundNone->isChecked());
         EXPECT_TRUE(f.mnuSoundQ2->isChecked());
         EXPECT_FALSE(f.mnuSoundQ0->isChecked());
       }},
      {"Russian", {"mnuRussian"},
       [](TMainForm& f) {
         EXPECT_FALSE(Flags->EnglishLang);
         // The language is program-wide state besides the setting, so both are checked, and after
         // the restart the texts must be switched again from the saved setting.
         EXPECT_FALSE(TextsInEnglish());
         EXPECT_TRUE(f.mnuRussian->isChecked());
         EXPECT_FALSE(f.mnuEnglish->isChecked());
         EXPECT_EQ(f.mnuStart->text(), "Старт");
         EXPECT_EQ(f.mnuEmulationMenu->title(), "Эмуляция");
         EXPECT_TRUE(f.mnuWhatsNew->isVisible());
       }},
      {"the combined Down key", {"mnuKeyDownWithDig5"},
       [](TMainForm& f) {
         EXPECT_TRUE(Flags->KeyDownEx);
         EXPECT_TRUE(f.mnuKeyDownWithDig5->isChecked());
       }},
  };
  // Settings are rewritten for every case, so a choice made in one case cannot make the next one
  // pass.
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteKorvetSettings();
    {
      TMainForm& f = Open();
      for (const char* name : c.Items) Choose(Item(f, name));
      c.Check(f);
      // Destroys the window, after which f must not be used; the inner scope ends right here for
      // that reason. The next window has to get the choices from the saved settings.
      windows.reset();
    }
    TMainForm& again = Open();
    c.Check(again);
    windows.reset();
  }
  // The Russian case leaves the program-wide texts in Russian, and other tests compare English
  // messages.
  SetEnglishTexts();
}

// The host speaker's device missing or not writable: the choice falls back to no sound with
// one message saying which, and nothing is offered for installing.
class StubSpeaker final : public platform::SpeakerDevice {
 public:
  // The flag alone separates the two failures: opening fails in both, so a device that exists must
  // lead to the message about access, and one that does not to the message about the missing
  // device.
  explicit StubSpeaker(bool Exists) : exists_(Exists) {}
  bool Exists() override { return exists_; }
  // A null output means that the device could not be opened.
  std::unique_ptr<platform::ToneOutput> OpenForWriting() override { return nullptr; }

 private:
  bool exists_;
};

TEST_F(FormMainTest, AnUnavailableSpeakerSaysWhyAndFallsBackToNoSound) {
  struct Case {
    const char* name;
    bool exists;
    // A reference to the program's text, not a copy, so the comparison uses the wording in force
    // when the message is shown.
    const std::string& message;
  } const cases[] = {{"no device", false, txtNoSpeakerDevice}, {"no write access", true, txtNoSpeakerAccess}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed before the window opens, so that the window meets the stub from the start.
    // Ownership passes to the platform code, hence a new stub for each case.
    platform::SetHostSpeakerDevice(std::make_unique<StubSpeaker>(c.exists));
    WriteKorvetSettings();
    TMainForm& f = Open();
    EXPECT_FALSE(f.mnuUninstallSpeakerDriver->isVisible());
    EXPECT_EQ(f.mnuSoundSpeaker->text().toStdString(), txtSpeakerInstallItem);
    // Drops whatever opening the window may have reported, so that the comparison below counts
    // only the message caused by the choice.
    messages.Texts.clear();
    Choose(f.mnuSoundSpeaker);
    EXPECT_TRUE(questions.Asked.empty());
    // Comparing whole vectors demands exactly one message as well as the right text.
    EXPECT_EQ(messages.Texts, std::vector<std::string>{c.message});
    EXPECT_EQ(Flags->Device, 0);
    EXPECT_TRUE(f.mnuSoundNone->isChecked());
    EXPECT_FALSE(f.mnuSoundSpeaker->isChecked());
    windows.reset();
  }
  // The device is program-wide and would otherwise stay a stub for the tests that follow. The loop
  // uses only EXPECT checks, so a failed case does not skip this line.
  platform::SetHostSpeakerDevice(platform::MakeInputPcSpeaker());
}

// A host without sound output says so in the Sound menu.
TEST_F(FormMainTest, NoSoundOutputShowsInTheSoundMenu) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  // The test needs a host without sound output; on one that has it there is nothing to see, so it
  // skips.
  if (f.Computer->GetTimer()->GetSoundChannel()->WaveOutAvailable) GTEST_SKIP() << "this host has sound output";
  EXPECT_FALSE(f.mnuSoundWave->isEnabled());
  EXPECT_EQ(f.mnuSoundWave->text().toStdString(), txtNoSoundOutput);
  Choose(f.mnuRussian);
  // The variable changes with the language, so this shows that the menu item followed it. The next
  // line pins the Russian wording, without which an untranslated text would pass on both sides.
  EXPECT_EQ(f.mnuSoundWave->text().toStdString(), txtNoSoundOutput);
  EXPECT_EQ(txtNoSoundOutput, "Wave Out (на этом компьютере нет вывода звука)");
  Choose(f.mnuEnglish);
}

// Keys by their place: left and right Shift are different cells of the Korvet's matrix (row 7,
// columns 0 and 7), and a key of a Russian layout types the Latin key at its place.
TEST_F(FormMainTest, HostKeysReachTheKeyMatrixByTheirPlace) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  tKorvetKeyboard& keys = *f.FKeyboardModel;
  QWidget& target = f;
  struct Case {
    const char* name;
    int qtKey;
    // An X keycode is the kernel's key code plus the offset kX11. Zero stands for an event without
    // a scan code, where only the Qt key is left to tell the place.
    quint32 scan;
    QString text;
    // One bit for each row of the matrix: 0x80 selects row 7 and 0x01 row 0.
    uint16_t address;
    // One bit for each column that is down in the selected row. A is row 0, column 1, so 0x02; D
    // is row 0, column 4, so 0x10.
    uint8_t bits;
  } const cases[] = {
      {"left Shift", Qt::Key_Shift, KEY_LEFTSHIFT + kX11, {}, 0x80, 0x01},
      {"right Shift", Qt::Key_Shift, KEY_RIGHTSHIFT + kX11, {}, 0x80, 0x80},
      {"A", Qt::Key_A, KEY_A + kX11, "a", 0x01, 0x02},
      {"the key at D with a Russian layout", 0x0432 /* в */, KEY_D + kX11, QString::fromUtf8("в"), 0x01, 0x10},
      {"A without a scan code", Qt::Key_A, 0, "a", 0x01, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendKey(target, true, c.qtKey, c.scan, c.text);
    EXPECT_EQ(keys.ReadKorvetMatrix(c.address), c.bits);
    SendKey(target, false, c.qtKey, c.scan, c.text);
    EXPECT_EQ(keys.ReadKorvetMatrix(c.address), 0);
  }
  // Both Shift keys down, one released: the other stays down.
  SendKey(target, true, Qt::Key_Shift, KEY_LEFTSHIFT + kX11);
  // Qt names both keys Key_Shift, so only the scan code tells which of them an event is about.
  SendKey(target, true, Qt::Key_Shift, KEY_RIGHTSHIFT + kX11);
  // Both keys share row 7, so their columns add up: 0x01 for the left and 0x80 for the right give
  // 0x81.
  EXPECT_EQ(keys.ReadKorvetMatrix(0x80), 0x81);
  SendKey(target, false, Qt::Key_Shift, KEY_LEFTSHIFT + kX11);
  EXPECT_EQ(keys.ReadKorvetMatrix(0x80), 0x80);
  SendKey(target, false, Qt::Key_Shift, KEY_RIGHTSHIFT + kX11);
  // A Shift the host holds but whose press the model never heard is pressed by the next tick,
  // and released by the tick after the host lets go of it.
  ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
  // Marks the key as held without sending a key event, so HeldKeys and the matrix disagree until
  // KeysTimerTimer brings the matrix into line.
  f.HeldKeys.Press(platform::vk::kRightShift);
  f.KeysTimerTimer();
  EXPECT_EQ(keys.ReadKorvetMatrix(0x80), 0x80);
  f.HeldKeys.Release(platform::vk::kRightShift);
  f.KeysTimerTimer();
  EXPECT_EQ(keys.ReadKorvetMatrix(0x80), 0);
  // Leaving the application lets go of every key.
  SendKey(target, true, Qt::Key_A, KEY_A + kX11, "a");
  // Both records have to be cleared. If HeldKeys still listed a key, a later timer tick could
  // press it in the matrix again, although its release went to another application.
  f.AppDeactivate();
  EXPECT_EQ(keys.ReadKorvetMatrix(0x01), 0);
  EXPECT_FALSE(f.HeldKeys.IsHeld('A'));
}

TEST_F(FormMainTest, TheCombinedDownKeyAlsoPressesKeypadFive) {
  WriteKorvetSettings("[Keyboard]\nKeyDownEx=1\n");
  TMainForm& f = Open();
  // 40 and 12 are the host key codes whose places on the Korvet keyboard are Down and the keypad's
  // five.
  const tKeyPosition down = tKorvetKeyboard::MapHostKey(40), five = tKorvetKeyboard::MapHostKey(12);
  // A code without a place on the keyboard has no cell to look up, so both are checked before Cell
  // is called.
  ASSERT_TRUE(down.IsKey() && five.IsKey());
  // Looks at the cell of the key itself rather than at a matrix row, so the two keys are told
  // apart wherever they lie.
  auto held = [&](tKeyPosition k) { return f.FKeyboardModel->Cell(k.Row, k.Column).PressedByHost != 0; };
  SendKey(f, true, Qt::Key_Down, KEY_DOWN + kX11);
  EXPECT_TRUE(held(down));
  EXPECT_TRUE(held(five));
  SendKey(f, false, Qt::Key_Down, KEY_DOWN + kX11);
  EXPECT_FALSE(held(down));
  EXPECT_FALSE(held(five));
}

// A click on a key of the keyboard picture holds that key of the matrix until the button is
// released.
TEST_F(FormMainTest, AClickOnThePicturesKeyPressesItInTheMatrix) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  f.mnuHideKeyboardClick();
  f.mnuHideKeyboardClick();
  // Lets pending layout and paint events run before the picture is read and clicked.
  Process(30);
  ASSERT_TRUE(f.UnderKeysPanel->isVisible());
  tKorvetKeyboard& keys = *f.FKeyboardModel;
  const tKeyPosition a = tKorvetKeyboard::MapHostKey('A');
  const tKeyCell& cell = keys.Cell(a.Row, a.Column);
  // The middle of the key: cell positions are relative to the keyboard picture, which itself lies
  // at an offset inside the widget. The same point serves for the click and for the pixel compared
  // before, during and after it.
  const QPoint at(kKeyboardPictureX + cell.X + cell.Width / 2, kKeyboardPictureY + cell.Y + cell.Height / 2);
  const uint32_t before = f.KeyboardImage->Image().pixel(at);
  QTest::mousePress(f.KeyboardImage, Qt::LeftButton, {}, at);
  // The matrix must change at the press itself, not only when the click is complete; A is row 0,
  // column 1.
  EXPECT_EQ(keys.ReadKorvetMatrix(0x01), 0x02);
  EXPECT_NE(f.KeyboardImage->Image().pixel(at), before) << "the key is drawn pressed";
  QTest::mouseRelease(f.KeyboardImage, Qt::LeftButton, {}, at);
  EXPECT_EQ(keys.ReadKorvetMatrix(0x01), 0);
  EXPECT_EQ(f.KeyboardImage->Image().pixel(at), before);
  QTest::mousePress(f.KeyboardImage, Qt::RightButton, {}, at);
  EXPECT_EQ(keys.ReadKorvetMatrix(0x01), 0) << "only the left button presses keys";
}

// A program of ours on the MicroDOS disk writes a file through the system; the changed image
// is offered for writing back when the program ends, and the answer decides.
Bytes WritingProgram() {
  // LXI D,FCB; MVI C,22 (make); CALL 5; the same with 21 (write) and 16 (close); JMP 0.
  Bytes p = {0x11, 0x1B, 0x01, 0x0E, 22, 0xCD, 0x05, 0x00, 0x11, 0x1B, 0x01, 0x0E, 21, 0xCD, 0x05, 0x00,
             0x11, 0x1B, 0x01, 0x0E, 16, 0xCD, 0x05, 0x00, 0xC3, 0x00, 0x00};
  // The file control block starts right behind the code. Three calls of 8 bytes and a 3-byte jump
  // make 27 bytes, 0x1B, and a program loaded at 0x0100 therefore finds it at 0x011B, the address
  // in the three LXI instructions. A change to the code's length must change that address too.
  const char name[] = "OUT     TXT";
  // Drive byte 0 means the current drive.
  p.push_back(0);
  // Eight characters of name and three of extension, padded with spaces; the 11 leaves out the
  // literal's closing zero.
  p.insert(p.end(), name, name + 11);
  // Fills the block up to 1 + 11 + 24 = 36 bytes with zeros, so that the file starts at its first
  // record.
  p.resize(p.size() + 24, 0);
  return p;
}

TEST_F(FormMainTest, ADiskTheGuestChangedIsWrittenBackAtTheEndOnlyOnYes) {
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  const auto system = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(system);
  Bytes original = testsupport::ReadFileBytes(system);
  {
    // The volume works on the bytes of original, so importing the program changes them in place.
    // From here on, original means the system disk with PROG.COM on it, and the block ends the
    // volume before the bytes are used further.
    auto volume = DetectFileSystem(original);
    ASSERT_TRUE(volume && volume->Opened);
    const Bytes program = WritingProgram();
    ASSERT_TRUE(volume->ImportFile(HostFileItem("prog.com", int64_t(program.size())), program));
  }
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "yes" : "no");
    const fs::path disk = scratch.path() / "mdos.kdi";
    // A fresh copy for each answer, since the run with Yes rewrites the file.
    WriteBytes(disk, original);
    WriteKorvetSettings("[CPU]\nOverclocking=100\n[Floppy]\nDiskImage[0]=" + disk.string() + "\nDriveClosed[0]=1\n");
    ended = false;
    questions.Asked.clear();
    // The single answer for the question expected when the program ends.
    questions.Answers = {answer};
    TMainForm& f = Open();
    f.Computer->SyncWithRealTime = false;  // to the prompt at full speed
    Bytes changed;
    f.btnStartClick();
    EXPECT_TRUE(RunSteps({
        {"the prompt",
         [&] {
           if (!Running() || !formtest::KorvetShowsLine(*f.Computer->Machine, "A>")) return false;
           // Typed at the machine's own pace, so that a busy host cannot hold a key long enough
           // for the machine to repeat it.
           f.Computer->SyncWithRealTime = true;
           return true;
         }},
        TypeKeys({Qt::Key_P, Qt::Key_R, Qt::Key_O, Qt::Key_G, Qt::Key_Return}),
        {"the program ran and wrote",
         [&] {
           // Modified shows that the guest wrote to the disk, and the screen line that our command
           // was the one typed; both must hold before the window is closed.
           const tFDC_Drive& a = *f.Computer->Machine->FDC->GetDrive(0);
           if (!a.Modified || !formtest::KorvetShowsLine(*f.Computer->Machine, "A>PROG")) return false;
           // Copied before closing, because the drive is gone once the window has ended, and the
           // file is compared with these bytes.
           changed = a.Image;
           f.close();
           return true;
         }},
        {"the end", [&] { return ended; }},
    }, 120)) << [&] {
      std::string screen;
      // When the run fails late, the window may already be gone, so it is checked before the
      // screen is read.
      if (windows && f.Computer)
        for (int row = 0; row < 16; ++row) screen += formtest::KorvetTextLine(*f.Computer->Machine, row) + "\n";
      return screen;
    }();
    // An ASSERT, because the next line reads the first element. One changed disk must lead to one
    // question.
    ASSERT_EQ(questions.Asked.size(), 1u);
    EXPECT_EQ(questions.Asked[0], "Save changes in disk A to file \"" + disk.string() + "\"?");
    // Without a difference between the two images, the comparison below would pass for either
    // answer.
    ASSERT_NE(changed, original);
    Bytes file = testsupport::ReadFileBytes(disk);
    EXPECT_EQ(file, answer ? changed : original);
    // The guest's file is in the written disk's directory.
    auto volume = DetectFileSystem(file);
    ASSERT_TRUE(volume && volume->Opened);
    std::vector<std::string> names;
    for (int i = 0; i < volume->Count(); ++i) {
      tFileSystemItemInfo info;
      if (volume->GetItemInfo(i, info)) names.push_back(info.Name);
    }
    // The directory's padded name comes back as OUT.TXT. With No it must be missing, which shows
    // that the file itself was left alone.
    EXPECT_EQ(std::count(names.begin(), names.end(), "OUT.TXT"), answer ? 1 : 0);
    windows.reset();
  }
}

// Write-backs into a file that cannot be written: the message names the file and the reason,
// the file keeps its old bytes and the drive keeps the changed image.
TEST_F(FormMainTest, AWriteBackThatFailsIsToldAndKeepsTheFileAndTheImage) {
  struct Case {
    const char* name;
    bool readOnly;
    // Points at the program's text rather than copying it, so the wording is read after
    // SetEnglishTexts has run.
    const std::string* reason;
    bool atTheEnd;
  } const cases[] = {
      {"read-only file, unload", true, &txtReasonWriteProtected, false},
      {"full disk, unload", false, &txtReasonNotWritten, false},
      {"read-only file, replace", true, &txtReasonWriteProtected, false},
      {"read-only file, program end", true, &txtReasonWriteProtected, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnglishTexts();
    const fs::path disk = scratch.path() / "disk.kdi", other = scratch.path() / "other.kdi";
    const Bytes original(819200, 0xE5);
    // WriteBytes does not report a file it cannot open, so the file is made writable first. In the
    // first case it does not exist yet and the call has no effect.
    chmod(disk.c_str(), 0644);
    WriteBytes(disk, original);
    WriteBytes(other, Bytes(819200, 0x11));
    WriteKorvetSettings("[Floppy]\nDiskImage[0]=" + disk.string() + "\n");
    messages.Texts.clear();
    questions.Answers = {true, true};
    ended = false;
    TMainForm& f = Open();
    tFDC_Drive& a = *f.Computer->Machine->FDC->GetDrive(0);
    // Changes one byte through the drive, which marks the image as modified without running a
    // guest. Byte 100 was 0xE5 and is looked up again at the end.
    a.WriteByte(100, 0x42);
    ASSERT_TRUE(a.Modified);
    // Protected only after the image was loaded and changed, so that the write-back is what fails.
    if (c.readOnly) chmod(disk.c_str(), 0444);
    // The write breaks off after 4096 of the 819200 bytes, so a file written over in place would
    // be left half new. The comparison with original rules that out.
    if (!c.readOnly) platform::FileWriteFault::FailAfterBytes = 4096;
    if (c.atTheEnd) {
      f.close();
      Process(50);
      EXPECT_TRUE(ended);
    } else if (std::string(c.name).find("replace") != std::string::npos) {
      // This branch is picked by the word "replace" in the case's name, so renaming a case can
      // change what it does. The write-back of the old disk fails before the new one may take its
      // place.
      AnswerFileDialog(other.string());
      f.mnuFloppyALoadClick(f.mnuFloppy[0].Load);
    } else {
      f.mnuFloppyAUnloadClick(f.mnuFloppy[0].Unload);
    }
    // The fault is static and would hit every later write; -1 switches it off, before the checks
    // below can leave the test.
    platform::FileWriteFault::FailAfterBytes = -1;
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "Cann't save changes of disk A to file \"" + disk.string() + "\": " + *c.reason + ".");
    EXPECT_EQ(testsupport::ReadFileBytes(disk), original);
    if (!c.atTheEnd) {
      // The drive is looked at only while the program goes on. In the replace case, the old file
      // name also shows that other.kdi was not loaded.
      EXPECT_TRUE(f.Computer->IsDiskLoaded(0));
      EXPECT_EQ(f.Computer->GetDiskFileName(0), disk.string());
      EXPECT_TRUE(a.Modified);
      EXPECT_EQ(a.Image[100], 0x42);
      EXPECT_EQ(Flags->DiskImage[0], disk.string());
    }
    windows.reset();
    chmod(disk.c_str(), 0644);
  }
}

TEST_F(FormMainTest, LoadingAndSavingThroughTheDialogsAndTheirFailures) {
  const fs::path disk = scratch.path() / "disk.kdi", empty = scratch.path() / "empty.kdi";
  const fs::path text = scratch.path() / "notes.txt", floppy = scratch.path() / "floppy.img";
  const fs::path copy = scratch.path() / "copy.img", locked = scratch.path() / "locked.img";
  WriteBytes(disk, Bytes(819200, 0xE5));
  WriteBytes(empty, {});
  WriteBytes(text, Bytes{'s', 'h', 'o', 'p', 'p', 'i', 'n', 'g', ' ', 'l', 'i', 's', 't', '\n', '\n'});
  // Differs from the Korvet image in size and filling, so the later comparison tells a kept file
  // from a replaced one.
  WriteBytes(floppy, Bytes(1474560, 0xF6));
  WriteBytes(locked, Bytes(10, 1));
  chmod(locked.c_str(), 0444);
  fs::create_directory(scratch.path() / "elsewhere");
  // The folder is stored with a closing slash, while the dialog is given it without one.
  WriteKorvetSettings("[Settings]\nOpenDiskFolder=" + (scratch.path() / "elsewhere").string() + "/\n");
  TMainForm& f = Open();
  // An empty drive has nothing to save, unload or manage.
  for (QAction* item : {f.mnuFloppy[1].Save, f.mnuFloppy[1].Unload, f.mnuFloppy[1].Files})
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  AnswerFileDialog(disk.string());
  // The handler takes the drive from the menu item it is passed, not from the A in its own name:
  // item 1 loads drive B, as the dialog's title confirms.
  f.mnuFloppyALoadClick(f.mnuFloppy[1].Load);
  EXPECT_EQ(fileDialogTitle, "Load Disk To Drive B");
  EXPECT_EQ(fileDialogFolder, (scratch.path() / "elsewhere").string()) << "the folder last used";
  EXPECT_TRUE(f.Computer->IsDiskLoaded(1));
  EXPECT_EQ(Flags->DiskImage[1], disk.string());
  // A successful load moves the remembered folder to that of the chosen file.
  EXPECT_EQ(Flags->OpenDiskFolder, scratch.path().string() + "/");
  for (QAction* item : {f.mnuFloppy[1].Save, f.mnuFloppy[1].Unload, f.mnuFloppy[1].Files})
    EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
  EXPECT_EQ(f.Drives[1]->toolTip().toStdString(), disk.string());
  // An empty file and a file smaller than one sector are no disk images: the drive keeps what
  // it holds.
  struct Refused {
    fs::path File;
    std::string Reason;
  } const refused[] = {{empty, txtReasonNotImage}, {text, txtReasonSmallerThanSector}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.File.string());
    messages.Texts.clear();
    AnswerFileDialog(r.File.string());
    f.mnuFloppyALoadClick(f.mnuFloppy[1].Load);
    ASSERT_EQ(messages.Texts.size(), 1u);
    EXPECT_EQ(messages.Texts[0], "Cannot load the disk image \"" + r.File.string() + "\": " + r.Reason + ".");
    // The disk loaded before must still be in the drive and in the settings after each refusal.
    EXPECT_EQ(f.Computer->GetDiskFileName(1), disk.string());
    EXPECT_EQ(Flags->DiskImage[1], disk.string());
  }
  messages.Texts.clear();
  // Save To File opens beside the image, proposing its name and the Korvet's extension, and
  // writes a new file without asking.
  AnswerFileDialog(copy.string());
  f.mnuFloppyASaveClick(f.mnuFloppy[1].Save);
  EXPECT_EQ(fileDialogTitle, "Save disk B");
  EXPECT_EQ(fileDialogFolder, scratch.path().string());
  EXPECT_EQ(fileDialogProposed, disk.string());
  EXPECT_EQ(fileDialogSuffix, "kdi");
  EXPECT_TRUE(questions.Asked.empty());
  EXPECT_EQ(testsupport::ReadFileBytes(copy), Bytes(819200, 0xE5));
  // An existing file is replaced only on Yes; No leaves the file and the drive as they were.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    questions.Answers = {yes};
    AnswerFileDialog(floppy.string());
    f.mnuFloppyASaveClick(f.mnuFloppy[1].Save);
    ASSERT_FALSE(questions.Asked.empty());
    EXPECT_EQ(questions.Asked.back(), "File \"" + floppy.string() + "\" already exists. Rewrite?");
    EXPECT_EQ(questions.Captions.back(), "Save disk B");
    // The new image is shorter, 819200 bytes against 1474560, so this also shows that no tail of
    // the old file remains.
    EXPECT_EQ(testsupport::ReadFileBytes(floppy), yes ? Bytes(819200, 0xE5) : Bytes(1474560, 0xF6));
    // Saving makes the target the drive's file. After the first save that is copy.img; No leaves
    // it so, and Yes turns it into floppy.img.
    EXPECT_EQ(f.Computer->GetDiskFileName(1), yes ? floppy.string() : copy.string());
  }
  EXPECT_TRUE(messages.Texts.empty());
  // A write-protected file refuses the image, with a message.
  questions.Answers = {true};
  // The file exists, so the question about rewriting is asked first and answered Yes; only then
  // does the write fail.
  AnswerFileDialog(locked.string());
  f.mnuFloppyASaveClick(f.mnuFloppy[1].Save);
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Texts[0], "Cannot save the disk of drive B to file \"" + locked.string() + "\": " +
                                   txtReasonWriteProtected + ".");
  EXPECT_EQ(testsupport::ReadFileBytes(locked), Bytes(10, 1));
  // A cancelled dialog changes nothing.
  AnswerFileDialog("");
  f.mnuFloppyALoadClick(f.mnuFloppy[1].Load);
  EXPECT_EQ(f.Computer->GetDiskFileName(1), floppy.string()) << "the drive's file is the one it was saved to";
  // Unload, then the latch of the empty drive by a right click on its indicator.
  f.mnuFloppyAUnloadClick(f.mnuFloppy[1].Unload);
  EXPECT_FALSE(f.Computer->IsDiskLoaded(1));
  EXPECT_EQ(Flags->DiskImage[1], "");
  EXPECT_FALSE(f.mnuFloppy[1].Unload->isEnabled());
  // The latch is read first and then compared with its opposite, so the test does not depend on
  // the state it starts in.
  const bool latch = f.Computer->GetDriveClosed(1);
  QTest::mouseClick(f.Drives[1], Qt::RightButton);
  EXPECT_NE(f.Computer->GetDriveClosed(1), latch);
  EXPECT_EQ(f.mnuFloppy[1].Close->isChecked(), !latch);
  EXPECT_EQ(Flags->DriveClosed[1], !latch);
  chmod(locked.c_str(), 0644);
}

// A file smaller than one sector named in the settings leaves its drive empty, and the
// settings forget it.
TEST_F(FormMainTest, ASettingsImageSmallerThanASectorIsNotLoaded) {
  const fs::path text = scratch.path() / "notes.txt";
  WriteBytes(text, Bytes(15, 'x'));
  WriteKorvetSettings("[Floppy]\nDiskImage[1]=" + text.string() + "\n");
  TMainForm& f = Open();
  EXPECT_FALSE(f.Computer->IsDiskLoaded(1));
  // The window is closed before the settings file is read, so that the file holds what the program
  // leaves behind.
  windows.reset();
  const std::string settings = testsupport::ReadFileText(SettingsFile());
  EXPECT_EQ(settings.find("notes.txt"), std::string::npos) << settings;
}

// A double click on an indicator loads a disk into its drive; with Ctrl it opens the disk
// manager on the drive's image instead.
TEST_F(FormMainTest, ADoubleClickOnAnIndicatorLoadsOrWithCtrlOpensTheDiskManager) {
  const fs::path disk = scratch.path() / "disk.kdi";
  WriteBytes(disk, Bytes(819200, 0xE5));
  WriteKorvetSettings("[Floppy]\nDiskImage[1]=" + disk.string() + "\n");
  TMainForm& f = Open();
  std::string managerTitle;
  QTimer closer;
  // The disk manager is modal, so the double click below does not return while it is open. The
  // timer goes on firing in the dialog's own event loop and closes it from there.
  closer.callOnTimeout([&] {
    // The cast gives null for no modal window or for one of another kind, so the timer may fire at
    // any moment.
    if (auto* manager = dynamic_cast<TDiskForm*>(QApplication::activeModalWidget())) {
      managerTitle = manager->windowTitle().toStdString();
      manager->reject();
    }
  });
  closer.start(10);
  QTest::mouseDClick(f.Drives[1], Qt::LeftButton, Qt::ControlModifier);
  // rfind with position 0 looks only at the start of the title, so 0 means that the title begins
  // with "Drive B".
  EXPECT_EQ(managerTitle.rfind("Drive B", 0), 0u) << managerTitle;
  EXPECT_TRUE(fileDialogTitle.empty());
  AnswerFileDialog("");
  QTest::mouseDClick(f.Drives[1], Qt::LeftButton);
  EXPECT_EQ(fileDialogTitle, "Load Disk To Drive B");
  EXPECT_EQ(f.Computer->GetDiskFileName(1), disk.string());
  // On an empty drive the disk manager only says so.
  managerTitle.clear();
  // Index 2 is drive C, for which the settings name no image.
  QTest::mouseDClick(f.Drives[2], Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(managerTitle.empty()) << managerTitle;
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Texts[0], "Drive C holds no disk.");
}

// The help windows pause a running machine while they are open, and resume it only when they
// paused it themselves.
TEST_F(FormMainTest, HelpWindowsPauseTheRunWhileOpen) {
  WriteKorvetSettings();
  TMainForm& f = Open();
  EXPECT_FALSE(f.mnuWhatsNew->isVisible()) << "with English texts";
  bool pausedWhileOpen = false;
  // Has to be called before the dialog opens, because opening it blocks until it is closed. The
  // timer fires inside the dialog's event loop, notes whether the machine is paused and then
  // accepts the dialog.
  auto closeDialogSoon = [&](QDialog* Dialog) {
    // Dialog is copied, since the parameter is gone when the timer fires 50 ms later; the other
    // variables belong to the test and outlive the timer.
    QTimer::singleShot(50, [&, Dialog] {
      pausedWhileOpen = f.Computer->Paused;
      Dialog->accept();
    });
  };
  f.btnStartClick();
  EXPECT_TRUE(RunSteps({
      {"running", [&] { return Running() && !messages.Texts.empty(); }},
      {"about",
       [&] {
         closeDialogSoon(AboutForm);
         f.mnuAboutProgramClick();
         EXPECT_TRUE(pausedWhileOpen);
         EXPECT_FALSE(f.Computer->Paused) << "resumed on OK";
         EXPECT_EQ(AboutForm->lblVersion->text(), "Technical Version 0.16");
         return true;
       }},
      {"readme while paused by the user",
       [&] {
         // Paused by the user before the window opens, so closing the window must not resume the
         // machine. The second btnPauseClick below does that.
         f.btnPauseClick();
         closeDialogSoon(ReadmeForm);
         f.mnuReadmeClick();
         EXPECT_EQ(ReadmeForm->PageControl1->currentWidget(), ReadmeForm->TabSheet1);
         EXPECT_EQ(ReadmeForm->windowTitle(), "README");
         EXPECT_TRUE(f.Computer->Paused) << "left paused";
         f.btnPauseClick();
         return true;
       }},
      {"stop",
       [&] {
         f.btnStopClick();
         return true;
       }},
  }));
  Choose(f.mnuRussian);
  EXPECT_TRUE(f.mnuWhatsNew->isVisible());
  closeDialogSoon(ReadmeForm);
  f.mnuReadmeClick();
  // The same handler opens the other page, since the texts are now Russian; with English texts it
  // was TabSheet1.
  EXPECT_EQ(ReadmeForm->PageControl1->currentWidget(), ReadmeForm->TabSheet2);
  EXPECT_EQ(AboutForm->lblVersion->text(), "Техническая версия 0.16");
  closeDialogSoon(WhatsNewForm);
  f.mnuWhatsNewClick();
  EXPECT_FALSE(WhatsNewForm->Info->toPlainText().isEmpty());
  EXPECT_EQ(WhatsNewForm->windowTitle(), "Что нового в программе");
  // The language is shared by the whole program, so it is put back for the tests that follow.
  SetEnglishTexts();
}

}  // namespace

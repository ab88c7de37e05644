// The running program's window on an X server of its own: the Korvet screen scaled into its
// panel, through the off-screen canvas and through the OpenGL canvas on Mesa.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormMainFixture.h"
#include "FormMainXdotool.h"
#include "devices/Keyboard.h"
#include "devices/Keyboard_Artwork.h"
#include "lumo/LumoCanvas2D.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/QtLeakSuppressions.h"
#include "tests/support/XvfbSession.h"

namespace {

using formtest::FormMainTest;
using formtest::Grab;
using formtest::Step;
using formtest::Xdotool;

const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);

TEST_F(FormMainTest, TheRunningKorvetShowsScaledInItsPanel) {
  REQUIRE_XVFB();
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  struct Case {
    const char* name;
    int openGL;
    uint8_t kind;
  };
  for (const Case c : {Case{"offscreen", 0, 1}, Case{"opengl", 1, 2}}) {
    SCOPED_TRACE(c.name);
    WriteKorvetSettings("[CPU]\nOverclocking=100\n[Video]\nOpenGLRender=" + std::to_string(c.openGL) + "\n");
    TMainForm& f = Open(false);
    ASSERT_TRUE(XvfbSession::ShowAndWait(f, 960, 620));
    f.btnStartClick();
    ASSERT_NE(f.ScreenCanvas, nullptr);
    EXPECT_EQ(f.ScreenCanvas->CanvasKind, c.kind);
    QImage window;
    EXPECT_TRUE(RunSteps({
        {"the start-up screen on the X server", [&] { return Running() && formtest::ShowsStartUpScreen(Grab(*f.KorvetScreen)); }},
        {"a picture of the window",
         [&] {
           window = Grab(f);
           f.btnStopClick();
           return true;
         }},
    }));
    formtest::SavePicture(window, std::string("formmain_window_") + c.name + ".png");
    // Scaled up from 512 x 256 into the centre panel, by the same factor each way.
    EXPECT_GT(f.KorvetScreen->width(), 900);
    EXPECT_GT(f.KorvetScreen->height(), 450);
    windows.reset();
  }
}

// Real keystrokes through the X server into the running Korvet, sent as automation sends them
// (xdotool's own pace: each key down for a few milliseconds, well within one frame): MicroDOS
// reads the typed command and answers it; then a held key shows pressed on the keyboard
// picture.
TEST_F(FormMainTest, KeystrokesTypedOnTheXServerReachTheRunningKorvet) {
  REQUIRE_XVFB();
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  const auto system = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(system);
  const auto disk = scratch.path() / "mdos.kdi";
  std::filesystem::copy_file(system, disk);
  WriteKorvetSettings("[CPU]\nOverclocking=100\n[Floppy]\nDiskImage[0]=" + disk.string() + "\nDriveClosed[0]=1\n");
  TMainForm& f = Open(false);
  ASSERT_TRUE(XvfbSession::ShowAndWait(f, 800, 560));
  const std::string window = std::to_string(f.winId());
  Xdotool typing, shift;
  int commandRow = -1;
  auto row = [&](int r) { return formtest::KorvetTextLine(*f.Computer->Machine, r); };
  f.btnStartClick();
  const bool ok = RunSteps({
      {"the MicroDOS prompt", [&] { return Running() && formtest::KorvetShowsLine(*f.Computer->Machine, "A>"); }},
      {"typing on the X server",
       [&] {
         EXPECT_TRUE(typing.Start({"windowfocus", "--sync", window, "type", "dir"}));
         return true;
       }},
      {"Enter",
       [&] {
         if (!typing.Ended()) return false;
         EXPECT_EQ(typing.Status, 0);
         EXPECT_TRUE(typing.Start({"key", "Return"}));
         return true;
       }},
      {"xdotool done", [&] { return typing.Ended(); }},
      {"the command and its answer",
       [&] {
         for (int r = 0; r + 2 < 16; ++r)
           if (row(r) == "A>DIR" && row(r + 2) == "A>") commandRow = r;
         return commandRow >= 0;
       }},
      {"the keyboard picture with a key held",
       [&] {
         formtest::SavePicture(Grab(f), "formmain_typed.png");
         f.mnuHideKeyboardClick();
         f.mnuHideKeyboardClick();
         EXPECT_TRUE(shift.Start({"keydown", "Shift_L"}));
         return true;
       }},
      {"the left Shift pressed",
       [&] {
         const tKeyPosition k = tKorvetKeyboard::MapHostKey(160);
         return shift.Ended() && f.FKeyboardModel->Cell(k.Row, k.Column).PressedByHost;
       }},
      {"a picture of it",
       [&] {
         XvfbSession::Process(100);
         // The key shows pressed: its place on the picture differs from the released picture's.
         const tKeyPosition k = tKorvetKeyboard::MapHostKey(160);
         const tKeyCell& cell = f.FKeyboardModel->Cell(k.Row, k.Column);
         const QPoint at(cell.X + 4, cell.Y + 4);
         const QRgb shown = Grab(*f.KeyboardImage).pixel(at + QPoint(kKeyboardPictureX, kKeyboardPictureY)) & 0xFFFFFF;
         EXPECT_EQ(shown, DrawKeyboardPicture(*f.FKeyboardModel, true)->PixelQuad(at.x(), at.y()) & 0xFFFFFF);
         EXPECT_NE(shown, DrawKeyboardPicture(*f.FKeyboardModel, false)->PixelQuad(at.x(), at.y()) & 0xFFFFFF);
         formtest::SavePicture(Grab(f), "formmain_keyboard.png");
         EXPECT_TRUE(shift.Start({"keyup", "Shift_L"}));
         return true;
       }},
      {"released", [&] { return shift.Ended(); }},
      {"stop",
       [&] {
         f.btnStopClick();
         return true;
       }},
  }, 120);
  EXPECT_TRUE(ok) << [&] {
    std::string screen;
    for (int r = 0; r < 16; ++r) screen += row(r) + "\n";
    return screen;
  }();
  EXPECT_EQ(typing.Status, 0);
  EXPECT_GE(commandRow, 0);
  if (commandRow >= 0) {
    // MicroDOS's answer to the unknown command, in Cyrillic, between the command and the prompt.
    int glyphs = 0;
    for (int c = 0; c < 64; ++c) glyphs += f.Computer->Machine->TextScreen[(commandRow + 1) * 64 + c][1] > 0x20;
    EXPECT_GT(glyphs, 20);
  }
  EXPECT_TRUE(f.UnderKeysPanel->isVisible());
}

}  // namespace

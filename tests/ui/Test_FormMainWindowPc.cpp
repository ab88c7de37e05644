// A new user's first PC session, on an X server of its own and driven through it with xdotool:
// Computer > PC/AT from the menu, a FreeDOS floppy loaded through drive A's indicator and its
// file dialog, Start, DIR typed at the prompt. Pictures of each stage go into the test output.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <string>
#include <vector>

#include "FormMainFixture.h"
#include "FormMainXdotool.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/DiskTools.h"
#include "tests/support/QtLeakSuppressions.h"
#include "tests/support/XvfbSession.h"
#include "ui/FormMain_PaintBox.h"

namespace {

using formtest::FormMainTest;
using formtest::Grab;
using formtest::Step;
using formtest::Xdotool;
namespace fs = std::filesystem;

const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);

std::string Number(int Value) { return std::to_string(Value); }

// The middle of a widget, or of a rectangle inside it, on the screen.
QPoint OnScreen(const QWidget& W, const QRect& Inside) { return W.mapToGlobal(Inside.center()); }
QPoint OnScreen(const QWidget& W) { return OnScreen(W, W.rect()); }

// xdotool's arguments that click the left button Count times at a point of the screen.
std::vector<std::string> ClickAt(QPoint At, int Count = 1) {
  return {"mousemove", "--sync", Number(At.x()), Number(At.y()), "click", "--repeat", Number(Count), "--delay", "80",
          "1"};
}

class PcWindowWalk : public FormMainTest {
 protected:
  // The FreeDOS floppy with the mouse probe added by mtools; empty (and the test skips) when
  // something it needs is missing.
  fs::path Floppy() {
    for (const char* tool : {"nasm", "mcopy", "xdotool"})
      if (!disktools::HaveTool(tool)) {
        why_ = std::string(tool) + " is not installed";
        return {};
      }
    const fs::path freedos = testsupport::AssetPath("dos/freedos.boot.disk.1.4MB.img");
    if (!fs::exists(freedos)) {
      why_ = "test data absent: dos/freedos.boot.disk.1.4MB.img";
      return {};
    }
    const fs::path floppy = scratch.path() / "freedos.img", probe = scratch.path() / "mprobe.com";
    fs::copy_file(freedos, floppy);
    const disktools::Result made = disktools::RunTool(
        scratch.path(),
        {"nasm", "-f", "bin", "-o", probe.string(), (fs::path(QUELMAR_TEST_DATA_DIR) / "mouse_probe.asm").string()});
    EXPECT_TRUE(made.ok) << made.output;
    const disktools::Result copied =
        disktools::RunTool(scratch.path(), {"mcopy", "-i", floppy.string(), probe.string(), "::MPROBE.COM"});
    EXPECT_TRUE(copied.ok) << copied.output;
    return floppy;
  }
  std::string why_;

  // A step that starts xdotool with Args once and waits for it to end well.
  Step Xdo(const std::string& Name, std::function<std::vector<std::string>()> Args) {
    auto tool = std::make_shared<Xdotool>();
    auto started = std::make_shared<bool>(false);
    return {Name, [tool, started, Args] {
              if (!*started) {
                *started = true;
                EXPECT_TRUE(tool->Start(Args()));
                return false;
              }
              if (!tool->Ended()) return false;
              EXPECT_EQ(tool->Status, 0);
              return true;
            }};
  }
  // A step done once Done holds.
  static Step Until(const std::string& Name, std::function<bool()> Done) { return {Name, std::move(Done)}; }

  std::string ScreenText() { return Main().Computer->Machine->ScreenText(); }
  bool Shows(const std::string& Text) { return ScreenText().find(Text) != std::string::npos; }
  Step Picture(const std::string& Name) {
    return {"a picture: " + Name, [this, Name] {
              formtest::SavePicture(Grab(Main()), "formmain_pc_" + Name + ".png");
              return true;
            }};
  }
};

TEST_F(PcWindowWalk, ANewUserBootsFreeDosOnThePcAtAndListsTheFloppy) {
  REQUIRE_XVFB();
  const fs::path floppy = Floppy();
  if (floppy.empty()) GTEST_SKIP() << why_;
  TMainForm& f = Open(false);  // a first start: no settings file
  ASSERT_TRUE(XvfbSession::ShowAndWait(f, 900, 640));
  const std::string window = Number(int(f.winId()));
  auto dialog = [] { return QApplication::activeModalWidget(); };
  const bool ok = RunSteps(
      {
          Xdo("open the Computer menu",
              [&] { return ClickAt(OnScreen(*f.menuBar(), f.menuBar()->actionGeometry(f.mnuComputer->menuAction()))); }),
          Until("the menu shows", [&] { return f.mnuComputer->isVisible(); }),
          Xdo("choose PC/AT", [&] { return ClickAt(OnScreen(*f.mnuComputer, f.mnuComputer->actionGeometry(f.mnuPCAT))); }),
          Until("the PC/AT chosen", [&] { return f.Computer->GetMachineKind() == 6 && !f.mnuComputer->isVisible(); }),
          Xdo("double-click drive A", [&] { return ClickAt(OnScreen(*f.Drives[0]), 2); }),
          Until("the file dialog", [&] { return dialog() != nullptr && dialog()->isVisible(); }),
          Picture("file_dialog"),
          Xdo("type the floppy's name",
              [&] { return std::vector<std::string>{"type", "--delay", "20", floppy.string()}; }),
          Picture("typed"),
          Xdo("press Enter", [] { return std::vector<std::string>{"key", "Return"}; }),
          Until("the floppy in drive A", [&] { return dialog() == nullptr && f.Computer->IsDiskLoaded(0); }),
          Xdo("press Start", [&] { return ClickAt(OnScreen(*f.btnStart)); }),
          Until("the FreeDOS prompt", [&] { return Running() && Shows("A:\\>"); }),
          Picture("prompt"),
          Xdo("type DIR", [&] { return std::vector<std::string>{"windowfocus", "--sync", window, "type", "dir"}; }),
          Xdo("press Enter", [] { return std::vector<std::string>{"key", "Return"}; }),
          Until("the listing", [&] { return Shows("MPROBE   COM") && Shows(" file(s)"); }),
          Picture("dir"),
          Xdo("press Stop", [&] { return ClickAt(OnScreen(*f.btnStop)); }),
          Until("stopped", [&] { return !Running(); }),
      },
      120);
  EXPECT_TRUE(ok) << ScreenText();
  EXPECT_EQ(Flags->DiskImage[0], floppy.string());
  EXPECT_NE(ScreenText().find("A:\\>dir\n"), std::string::npos) << ScreenText();
}

}  // namespace

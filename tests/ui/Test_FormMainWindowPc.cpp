// A new user's first PC session, on an X server of its own and driven through it with xdotool:
// Computer > PC/AT from the menu, a FreeDOS floppy loaded through drive A's indicator and its
// file dialog, Start, DIR typed at the prompt; then Computer > Mouse Capture, a mouse probe
// started from the floppy, a double click that captures the mouse, and the probe seeing the
// pointer's moves and the clicks. Pictures of each stage go into the test output.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FormMainFixture.h"
#include "FormMainXdotool.h"
#include "platform/CursorInfo.h"
#include "platform/qt/QtCursorInfo.h"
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
  // The cursor as the program reads it, which the mouse upkeep needs.
  void SetUp() override {
    FormMainTest::SetUp();
    platform::InstallQtCursorInfo();
  }
  void TearDown() override {
    FormMainTest::TearDown();
    platform::SetCursorInfoQuery(nullptr);
  }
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

  // What the mouse probe shows on the screen's last row.
  struct ProbeLine {
    std::string Line;
    unsigned Reset = 0, X = 0, Y = 0, Buttons = 0, Left = 0, Right = 0;
  };
  ProbeLine Probe() {
    ProbeLine p;
    const std::string text = ScreenText();
    const size_t at = text.rfind("MOUSE=");
    if (at == std::string::npos) return p;
    p.Line = text.substr(at, text.find('\n', at) - at);
    if (std::sscanf(p.Line.c_str(), "MOUSE=%4X X=%4X Y=%4X B=%4X L=%4X R=%4X", &p.Reset, &p.X, &p.Y, &p.Buttons,
                    &p.Left, &p.Right) != 6)
      p = {p.Line};
    return p;
  }
  // Points of the screen panel as shares of its width and height, and xdotool's move there.
  struct Share {
    double X, Y;
  };
  static constexpr Share kFirstPoint{0.25, 0.5}, kSecondPoint{0.75, 0.2};
  QPoint PanelPoint(Share At) {
    const QWidget& panel = *Main().KorvetScreen;
    return {int(At.X * panel.width()), int(At.Y * panel.height())};
  }
  std::vector<std::string> MoveTo(Share At) {
    const QPoint to = Main().KorvetScreen->mapToGlobal(PanelPoint(At));
    return {"mousemove", "--sync", Number(to.x()), Number(to.y())};
  }
  // In a text mode the probe's position is the frame pixel under the point, one driver unit each.
  bool ProbeAt(Share At) {
    TPoint frame, display;
    Main().Computer->Machine->GetScreenSize(&frame, display);
    const QPoint p = PanelPoint(At);
    const QWidget& panel = *Main().KorvetScreen;
    const int x = int(std::lround(double(p.x()) / panel.width() * frame.X)),
              y = int(std::lround(double(p.y()) / panel.height() * frame.Y));
    const ProbeLine seen = Probe();
    return std::abs(int(seen.X) - x) <= 1 && std::abs(int(seen.Y) - y) <= 1;
  }
  // A prompt after the probe's command line: the probe has ended.
  bool PromptAfterProbe() {
    const std::string text = ScreenText(), command = "A:\\>mprobe\n";
    const size_t at = text.rfind(command);
    return at != std::string::npos && text.find("A:\\>", at + command.size()) != std::string::npos;
  }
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
          // Keys sent before the dialog holds the X focus are lost (under load its first "/" was).
          Until("the file name field has the focus",
                [&] {
                  QWidget* field = QApplication::focusWidget();
                  return dialog() != nullptr && dialog()->isActiveWindow() && qobject_cast<QLineEdit*>(field) &&
                         dialog()->isAncestorOf(field);
                }),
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
          Xdo("open the Computer menu again",
              [&] { return ClickAt(OnScreen(*f.menuBar(), f.menuBar()->actionGeometry(f.mnuComputer->menuAction()))); }),
          Until("the menu shows again", [&] { return f.mnuComputer->isVisible(); }),
          Xdo("choose Mouse Capture",
              [&] { return ClickAt(OnScreen(*f.mnuComputer, f.mnuComputer->actionGeometry(f.mnuCaptureMouse))); }),
          Until("the capture chosen", [&] { return Flags->MouseCapture && !f.mnuComputer->isVisible(); }),
          Xdo("type MPROBE", [&] { return std::vector<std::string>{"windowfocus", "--sync", window, "type", "mprobe"}; }),
          Xdo("press Enter", [] { return std::vector<std::string>{"key", "Return"}; }),
          Until("the probe finds the driver", [&] { return Probe().Reset == 0xFFFF; }),
          Xdo("double-click the screen", [&] { return ClickAt(OnScreen(*f.KorvetScreen), 2); }),
          Until("the mouse captured", [&] { return QWidget::mouseGrabber() == f.KorvetScreen; }),
          Xdo("move the pointer", [&] { return MoveTo(kFirstPoint); }),
          Until("the probe sees it there", [&] { return ProbeAt(kFirstPoint); }),
          Xdo("move it again", [&] { return MoveTo(kSecondPoint); }),
          Until("the probe sees it there too", [&] { return ProbeAt(kSecondPoint); }),
          Xdo("hold the left button", [] { return std::vector<std::string>{"mousedown", "1"}; }),
          Until("the probe sees it held", [&] { return Probe().Buttons == 1; }),
          Picture("mouse"),
          Xdo("let it go and click the right one", [] {
            return std::vector<std::string>{"mouseup", "1", "sleep", "0.1", "click", "3"};
          }),
          Until("the probe counts both", [&] { return Probe().Left == 1 && Probe().Right == 1 && Probe().Buttons == 0; }),
          Until("the cursor hidden while captured", [&] { return QGuiApplication::overrideCursor() != nullptr; }),
          Xdo("leave the probe", [] { return std::vector<std::string>{"key", "Escape"}; }),
          Until("the prompt again", [&] { return PromptAfterProbe(); }),
          // The capture lasts until the window loses the focus, here to the bare X screen.
          Xdo("give the focus away",
              [] { return std::vector<std::string>{"search", "--maxdepth", "0", "--name", "", "windowfocus", "%1"}; }),
          Until("the mouse released and the cursor shown",
                [&] { return QWidget::mouseGrabber() == nullptr && QGuiApplication::overrideCursor() == nullptr; }),
          Picture("released"),
          Xdo("press Stop", [&] { return ClickAt(OnScreen(*f.btnStop)); }),
          Until("stopped", [&] { return !Running(); }),
      },
      120);
  EXPECT_TRUE(ok) << ScreenText();
  EXPECT_EQ(Flags->DiskImage[0], floppy.string());
  EXPECT_NE(ScreenText().find("A:\\>dir\n"), std::string::npos) << ScreenText();
  EXPECT_EQ(Probe().Left, 1) << Probe().Line;
  EXPECT_EQ(Probe().Right, 1) << Probe().Line;
}

}  // namespace

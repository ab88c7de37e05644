// The running program's window on an X server of its own: the Korvet screen scaled into its
// panel, through the off-screen canvas and through the OpenGL canvas on Mesa.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "FormMainFixture.h"
#include "lumo/LumoCanvas2D.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/QtLeakSuppressions.h"
#include "tests/support/XvfbSession.h"

namespace {

using formtest::FormMainTest;
using formtest::Step;

const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);

QImage Grab(const QWidget& W) {
  const QPoint at = W.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), W.width(), W.height()).toImage();
}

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

}  // namespace

// The automatic speed of the running program on an X server of its own, through each canvas:
// long runs, since the rate is measured once an emulated second.

#include <gtest/gtest.h>

#include <QOpenGLWidget>
#include <QThread>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "FormMainFixture.h"
#include "lumo/LumoCanvas2D.h"
#include "platform/qt/QtWindowTarget.h"
#include "tests/support/QtLeakSuppressions.h"
#include "tests/support/XvfbSession.h"

namespace {

using formtest::FormMainTest;

const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);

// The automatic speed runs as fast as the host lets it, at fifty frames a second: through the
// off-screen canvas, and through OpenGL on Mesa at a good share of that clock, also when
// showing each OpenGL picture blocks for 30 ms (as a swap may that waits for the X server or
// the vertical blank). The clocks are compared with each other, not with a figure, so a slow
// build passes as a fast one does; a run that lost its pacing reaches a hundredth. How much
// Mesa's software renderer takes from the machine depends on the host (a sixteenth of the
// off-screen clock has been seen with the blocking swap), so the bound lies between the two.
TEST_F(FormMainTest, TheAutomaticSpeedKeepsItsRateOnEveryCanvas) {
  REQUIRE_XVFB();
  if (!CopyRoms()) GTEST_SKIP() << "test data absent: firmware/korvet";
  struct Case {
    const char* name;
    int openGL;
    int blockMs;
  };
  // MicroDOS at its prompt redraws the screen in every frame.
  const auto system = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(system);
  const auto disk = scratch.path() / "mdos.kdi";
  std::filesystem::copy_file(system, disk);
  constexpr int32_t kKorvetClock = 2'500'000;
  int32_t offscreenClock = 0;
  for (const Case c : {Case{"offscreen", 0, 0}, Case{"opengl", 1, 0}, Case{"opengl, blocking", 1, 30}}) {
    SCOPED_TRACE(c.name);
    WriteKorvetSettings("[CPU]\nOverclocking=0\n[Video]\nOpenGLRender=" + std::to_string(c.openGL) +
                        "\n[Floppy]\nDiskImage[0]=" + disk.string() + "\nDriveClosed[0]=1\n");
    TMainForm& f = Open(false);
    ASSERT_TRUE(XvfbSession::ShowAndWait(f, 960, 620));
    f.btnStartClick();
    ASSERT_EQ(f.ScreenCanvas->CanvasKind, c.openGL ? 2 : 1);
    if (c.blockMs > 0)
      QObject::connect(f.KorvetScreen->GLWidget(), &QOpenGLWidget::aboutToCompose,
                       [ms = c.blockMs] { QThread::msleep(ms); });
    // The rate is measured once an emulated second; the first four seconds settle it.
    std::vector<std::pair<int32_t, int32_t>> measures;
    int32_t lastClock = 0;
    EXPECT_TRUE(RunSteps({
        {"seven measured seconds",
         [&] {
           if (!Running() || f.Computer->Clock == lastClock) return false;
           lastClock = f.Computer->Clock;
           measures.emplace_back(f.Computer->FramesPerSecond, lastClock);
           return measures.size() == 7;
         }},
        {"stop",
         [&] {
           f.btnStopClick();
           return true;
         }},
    }));
    int32_t slowest = INT32_MAX;
    for (size_t i = 4; i < measures.size(); ++i) {
      EXPECT_GE(measures[i].first, 40) << "second " << i;
      slowest = std::min(slowest, measures[i].second);
    }
    if (c.openGL == 0) {
      offscreenClock = slowest;
      EXPECT_GT(offscreenClock, 2 * kKorvetClock);
    } else {
      EXPECT_GT(slowest, offscreenClock / 50) << "the off-screen canvas reached " << offscreenClock;
    }
    windows.reset();
  }
}

}  // namespace

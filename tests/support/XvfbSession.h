#pragma once
// Window tests run on an X server of their own: Xvfb on a display it picks itself
// (-displayfd), 24-bit colour, with Mesa behind its GLX, and one QApplication for the run.
// The libraries the window system loaded stay loaded until the process ends: the OpenGL
// driver is otherwise unloaded when the display closes, and LeakSanitizer, reporting at
// exit, could no longer name the library that keeps its memory for the run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

class XvfbSession : public testing::Environment {
 public:
  static bool Ready() { return app_ != nullptr; }
  static const std::string& Why() { return why_; }

  void SetUp() override {
    if (!StartServer()) return;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "window-test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }

  void TearDown() override {
    if (app_) KeepLoadedLibrariesLoaded();
    delete app_;
    app_ = nullptr;
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  // Shows a frameless top-level widget at a fixed place and waits until the server shows it.
  static bool ShowAndWait(QWidget& W, int Width, int Height) {
    W.setWindowFlags(Qt::FramelessWindowHint);
    W.setGeometry(40, 30, Width, Height);
    W.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !(W.windowHandle() && W.windowHandle()->isExposed())) Process(20);
    Process(100);
    return W.windowHandle() && W.windowHandle()->isExposed();
  }

  static void Process(int Milliseconds) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < Milliseconds);
  }

 private:
  // Every shared object in the process now is marked never to be unloaded (taking a
  // reference with RTLD_NOLOAD | RTLD_NODELETE loads nothing new).
  static void KeepLoadedLibrariesLoaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Names) {
          if (Info->dlpi_name && Info->dlpi_name[0] == '/')
            static_cast<std::vector<std::string>*>(Names)->emplace_back(Info->dlpi_name);
          return 0;
        },
        &names);
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }

  bool StartServer() {
    int fds[2];
    if (pipe(fds) != 0) return Fail("no pipe");
    const std::string fd = std::to_string(fds[1]);
    const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp", "+extension", "GLX", nullptr};
    if (posix_spawnp(&server_, "Xvfb", nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
      close(fds[0]);
      close(fds[1]);
      server_ = 0;
      return Fail("Xvfb is not installed");
    }
    close(fds[1]);
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (display.empty()) return Fail("Xvfb did not start");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    return true;
  }
  bool Fail(const std::string& Why) {
    why_ = Why;
    return false;
  }

  pid_t server_ = 0;
  static inline QApplication* app_ = nullptr;
  static inline std::string why_;
};

#define REQUIRE_XVFB() \
  do {                 \
    if (!XvfbSession::Ready()) GTEST_SKIP() << XvfbSession::Why(); \
  } while (0)

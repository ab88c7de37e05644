#pragma once
// The Qt application of a test suite, on the offscreen platform, so windows open and can be
// driven without a display.

#include <QApplication>

#include <memory>

namespace testsupport {

class OffscreenApplication {
 public:
  static void Start() {
    if (App()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quelmar-test";
    static char* argv[] = {name, nullptr};
    App() = std::make_unique<QApplication>(argc, argv);
  }
  // Before the program exits: by then Qt's own statics are gone, and freeing the input devices
  // that simulated mouse events create needs them.
  static void Stop() { App().reset(); }

 private:
  static std::unique_ptr<QApplication>& App() {
    static std::unique_ptr<QApplication> app;
    return app;
  }
};

}  // namespace testsupport

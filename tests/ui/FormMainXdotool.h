#pragma once
// What the window tests on an X server of their own do there as a user would: xdotool's keys
// and pointer, and pictures of what the server shows.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace formtest {

// xdotool, started without waiting for it, so the window goes on running meanwhile.
class Xdotool {
 public:
  bool Start(const std::vector<std::string>& Args) {
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid_, "xdotool", nullptr, nullptr, argv.data(), environ) == 0;
  }
  // True once it has ended; Status is its exit status then.
  bool Ended() {
    if (pid_ == 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
    return true;
  }
  ~Xdotool() {
    if (pid_ != 0) waitpid(pid_, nullptr, 0);
  }
  int Status = -1;

 private:
  pid_t pid_ = 0;
};

inline QImage Grab(const QWidget& W) {
  const QPoint at = W.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), W.width(), W.height()).toImage();
}

}  // namespace formtest

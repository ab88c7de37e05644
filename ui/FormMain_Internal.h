#pragma once
// What the main window's source files share among themselves.

#include <QString>

#include <string>

namespace formmain {

// Handlers run from Qt's event processing, often nested inside the run loop: nothing they
// throw may unwind through Qt, so each one runs behind this.
template <class F>
void Guarded(F&& Handler) noexcept {
  try {
    Handler();
  } catch (...) {
    // A handler that failed has done nothing more; the window goes on.
  }
}

inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }

constexpr const char* kProgramTitle = "Quelmar";
constexpr const char kDriveLetters[] = "ABCD";

}  // namespace formmain

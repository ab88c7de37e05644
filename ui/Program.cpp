#include "ui/Program.h"

TProgramWindows::TProgramWindows() {
  Main = std::make_unique<TMainForm>();
  // Only now: the texts reach into every window.
  Flags->EnglishLang ? SetEnglishTexts() : SetRussianTexts();
}

TProgramWindows::~TProgramWindows() = default;

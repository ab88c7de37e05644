#include "ui/Program.h"

TDiskForm* DiskForm = nullptr;

TProgramWindows::TProgramWindows() {
  Main = std::make_unique<TMainForm>();
  WhatsNew = std::make_unique<TWhatsNewForm>();
  Readme = std::make_unique<TReadmeForm>();
  About = std::make_unique<TAboutForm>();
  Disk = std::make_unique<TDiskForm>();
  DiskForm = Disk.get();
  // Only now: the texts reach into every window.
  Flags->EnglishLang ? SetEnglishTexts() : SetRussianTexts();
}

// The main window goes first: its shutdown may still show boxes, never the other windows.
TProgramWindows::~TProgramWindows() {
  Main.reset();
  DiskForm = nullptr;
}

#pragma once
// The program's windows as its main block makes them: the main window (which loads the
// settings and builds the computer), then the other windows, then the texts of the chosen
// language over all of them.

#include <memory>

#include "ui/FormMain.h"

class TProgramWindows {
 public:
  TProgramWindows();
  ~TProgramWindows();

  std::unique_ptr<TMainForm> Main;
};

#pragma once
// The program's windows as its main block makes them: the main window (which loads the
// settings and builds the computer), then the what's-new, readme, about and disk manager
// windows, then the texts of the chosen language over all of them.

#include <memory>

#include "ui/FormAbout.h"
#include "ui/FormDisk.h"
#include "ui/FormMain.h"
#include "ui/FormReadme.h"
#include "ui/FormWhatsNew.h"

class TProgramWindows {
 public:
  TProgramWindows();
  ~TProgramWindows();

  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<TWhatsNewForm> WhatsNew;
  std::unique_ptr<TReadmeForm> Readme;
  std::unique_ptr<TAboutForm> About;
  std::unique_ptr<TDiskForm> Disk;
};

// The disk manager window the drive commands open.
extern TDiskForm* DiskForm;

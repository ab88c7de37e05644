#pragma once
// What the computer and the machines need of the main window, and nothing more: the keyboard
// model, the settings a run reads and a state load writes back, the two video check marks a
// run copies into the CGA adapter, the screen panel's resize, the questions, message boxes and
// the message processing of the run loop. The main window implements it; tests and the
// headless runner have their own.

#include <cstdint>
#include <string>

#include "settings/Common.h"

class tKorvetKeyboard;
class tFDC;

class HostServices {
 public:
  virtual ~HostServices() = default;

  virtual tKorvetKeyboard& KeyboardModel() = 0;
  // The settings object: by default the program's one.
  virtual tFlags& Settings() { return *Flags; }
  // The check marks of the video menu's composite and Tandy items.
  virtual bool CompositeChecked() const { return false; }
  virtual bool TandyChecked() const { return false; }
  // The screen panel follows the machine's screen size.
  virtual void MainCenterPanelResize() {}
  // Asks whether a changed image in the drive is to be written back before it is dropped, and
  // writes it when the answer is yes. False when the image could not be written: the caller
  // then keeps the image in the drive instead of dropping it.
  virtual bool AskSaveDiskChanges(uint8_t /*Drive*/, tFDC& /*Controller*/) { return true; }
  virtual void ShowMessage(const std::string& Text) = 0;
  // A question with Yes and No buttons; true for Yes. By default the program's question box.
  virtual bool AskQuestion(const std::string& Text, const std::string& Caption) { return AskYesNo(Text, Caption); }
  // The PC's boot text is seen before the boot goes on: the main window repaints the screen
  // panel, handles the pending messages and waits half a second; other hosts go straight on.
  virtual void ShowBootText() {}
  // Handles the window messages that are pending; with Wait, first waits for one to arrive
  // (a paused run must not spin).
  virtual void ProcessMessages(bool /*Wait*/) {}
};

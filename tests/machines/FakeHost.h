#pragma once
// The main window as the machines see it, for tests: its own keyboard model and settings, the
// messages shown, the questions asked (as "caption|text", answered as set), the drives asked
// about, and scripted message processing.

#include <functional>
#include <string>
#include <vector>

#include "devices/FDC.h"
#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Host.h"

class FakeHost : public HostServices {
 public:
  struct DiskQuestion {
    uint8_t Drive;
    bool Modified;
  };

  tKorvetKeyboard& KeyboardModel() override { return Keyboard; }
  tFlags& Settings() override { return Options; }
  bool AskQuestion(const std::string& Text, const std::string& Caption) override {
    Questions.push_back(Caption + "|" + Text);
    return Answer;
  }
  bool CompositeChecked() const override { return Composite; }
  bool TandyChecked() const override { return Tandy; }
  void MainCenterPanelResize() override { ++Resizes; }
  bool AskSaveDiskChanges(uint8_t Drive, tFDC& Controller) override {
    DiskQuestions.push_back({Drive, Controller.GetDrive(Drive)->Modified});
    return !WriteBackFails;
  }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  void ProcessMessages(bool Wait) override {
    ++MessageCalls;
    if (Wait) ++WaitingCalls;
    if (OnProcessMessages) OnProcessMessages(Wait);
  }

  tKorvetKeyboard Keyboard;
  tFlags Options;
  bool Answer = true;
  std::vector<std::string> Questions;
  bool Composite = false, Tandy = false;
  bool WriteBackFails = false;
  int Resizes = 0;
  int MessageCalls = 0, WaitingCalls = 0;
  std::vector<DiskQuestion> DiskQuestions;
  std::vector<std::string> Messages;
  std::function<void(bool Wait)> OnProcessMessages;
};

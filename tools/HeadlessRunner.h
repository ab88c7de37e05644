#pragma once
// A machine run without any window: the real run loop with pacing off, fed typed text as key
// presses, stopped after a number of frames. qlm_headless, the machine tests and the
// benchmarks run machines through it.

#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Computer.h"
#include "settings/Common.h"

struct HeadlessOptions {
  uint8_t MachineKind = 0;
  std::filesystem::path RomFolder;
  std::vector<std::pair<uint8_t, std::filesystem::path>> Disks;  // drive 0-3, image file
  int Frames = 0;  // after the state load, when there is one
  std::vector<std::pair<int, std::string>> Typing;  // from frame, text ('\n' is Enter)
  std::filesystem::path LoadState, SaveState;
  int32_t Speed = 100;        // percent of the machine's clock; 0 = automatic speed
  bool RealTime = false;      // pace by the host clock
};

class HeadlessHost : public HostServices {
 public:
  tKorvetKeyboard& KeyboardModel() override { return Keyboard; }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  void ProcessMessages(bool Wait) override;

  tKorvetKeyboard Keyboard;
  std::vector<std::string> Messages;
  std::function<void()> OnFrame;
};

class HeadlessRun {
 public:
  explicit HeadlessRun(HeadlessOptions Options);
  ~HeadlessRun();

  // Mounts the disks and runs; false (with Error set) when a disk or the state file cannot be
  // used.
  bool Run();

  // The screen's text: the Korvet's text layer, one line per row, as UTF-8.
  std::string ScreenText();
  // The last frame as a PNG file.
  bool WriteFramePng(const std::filesystem::path& Path);

  tComputer_I8080_Korvet& Computer() { return computer_; }
  HeadlessHost& Host() { return host_; }
  int FramesRun() const { return framesRun_; }
  double HostSeconds() const { return hostSeconds_; }
  std::string Error;

 private:
  void Frame();
  void TypeAt(int Frame);

  HeadlessOptions options_;
  tFlags flags_;
  tFlags* previousFlags_;
  HeadlessHost host_;
  tComputer_I8080_Korvet computer_{host_};
  int frame_ = 0;       // frames since the run started
  int framesRun_ = 0;   // frames since the state was loaded (or the start)
  bool loaded_ = false;
  size_t messagesBeforeLoad_ = 0;
  // Key events by frame: +VK press, -VK release.
  std::vector<std::pair<int, int>> keyEvents_;
  size_t nextKey_ = 0;
  double hostSeconds_ = 0;
};

// The key presses that type Text on the Korvet keyboard from frame First on: each character
// held for a few frames, Shift held with it where the character needs it.
std::vector<std::pair<int, int>> KorvetKeyEvents(int First, const std::string& Text);

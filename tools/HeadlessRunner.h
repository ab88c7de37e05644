#pragma once
// A machine run without any window: the real run loop with pacing off, fed typed text as key
// presses, stopped after a number of frames. qlm_headless, the machine tests and the
// benchmarks run machines through it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Computer.h"
#include "settings/Common.h"
#include "tools/KeyTyping.h"

struct HeadlessOptions {
  uint8_t MachineKind = 0;
  // The processor; none: the machine kind's own (the 8086, 80286 and 80386 for the PC/XT,
  // PC/AT and PC/386, the 8080 for every other).
  std::optional<uint8_t> CpuKind;
  std::filesystem::path RomFolder;
  std::vector<std::pair<uint8_t, std::filesystem::path>> Disks;  // drive 0-3, image file
  // After the state load, when there is one; 0 without one ends the run at its start, before
  // the first instruction, where the state saved is a fresh machine's.
  int Frames = 0;
  // From frame, text in the notation of ParseTyping.
  std::vector<std::pair<int, std::string>> Typing;
  int HoldFrames = 3;  // each key stays down this long, then up as long
  std::filesystem::path LoadState, SaveState;
  // The PC's video adapter (1 CGA, 2 EGA, 3 VGA); none: the machine's own.
  std::optional<uint8_t> VideoKind;
  // Drive 0-3, the file its image is written to after the run.
  std::vector<std::pair<uint8_t, std::filesystem::path>> SavedDisks;
  int32_t Speed = 100;        // percent of the machine's clock; 0 = automatic speed
  bool RealTime = false;      // pace by the host clock
  // What a run's start gives a PC machine: EMS and XMS megabytes, the high memory area, the
  // mouse driver.
  uint8_t EmsMegabytes = 0, XmsMegabytes = 0;
  bool Hma = false, MouseDriver = false;
  // From frame, the host mouse at a pixel of the machine's frame with these buttons down
  // (bit 0 left, 1 right, 2 middle): a move when the pixel changes, a click for each button
  // that changes.
  struct MouseAt {
    int Frame = 0;
    int32_t X = 0, Y = 0;
    uint8_t Buttons = 0;
  };
  std::vector<MouseAt> MouseEvents;
};

class HeadlessHost : public HostServices {
 public:
  tKorvetKeyboard& KeyboardModel() override { return Keyboard; }
  tFlags& Settings() override { return RunSettings; }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  // Answered as Answer says, yes unless told otherwise, as a user who means what he typed.
  bool AskQuestion(const std::string& Text, const std::string&) override {
    Questions.push_back(Text);
    return Answer;
  }
  void ProcessMessages(bool Wait) override;

  tKorvetKeyboard Keyboard;
  tFlags RunSettings;
  std::vector<std::string> Messages, Questions;
  bool Answer = true;
  std::function<void()> OnFrame;
};

class HeadlessRun {
 public:
  explicit HeadlessRun(HeadlessOptions Options);
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Mounts the disks and runs; false (with Error set) when a disk, the typed text or the state
  // file cannot be used.
  bool Run();

  // The screen's text: the Korvet's text layer, one line per row, as UTF-8.
  std::string ScreenText();
  // The last frame as a PNG file, as large as the machine's frame.
  bool WriteFramePng(const std::filesystem::path& Path);

  tComputer_I8080_Korvet& Computer() { return computer_; }
  HeadlessHost& Host() { return host_; }
  int FramesRun() const { return framesRun_; }
  double HostSeconds() const { return hostSeconds_; }
  std::string Error;

 private:
  bool PrepareTyping();
  void Frame();
  void TypeAt(int Frame);
  void MouseAt(int Frame);
  // Saves the state when asked to and stops the run.
  void Finish();

  HeadlessOptions options_;
  std::optional<std::filesystem::path> previousRomFolder_;
  HeadlessHost host_;
  tComputer_I8080_Korvet computer_{host_};
  int frame_ = 0;       // frames since the run started
  int framesRun_ = 0;   // frames since the state was loaded (or the start)
  bool loaded_ = false;
  size_t messagesBeforeLoad_ = 0;
  std::vector<KeyEvent> keyEvents_;
  size_t nextKey_ = 0;
  size_t nextMouse_ = 0;
  std::optional<TPoint> mousePixel_;  // where the last mouse event put the host mouse
  uint8_t mouseButtons_ = 0;
  double hostSeconds_ = 0;
  // Unpaced runs charge the PC's BIOS services by a clock that moves only when asked, so they
  // repeat exactly.
  std::unique_ptr<platform::PerformanceCounter> steppedClock_;
};

// The processor a machine kind comes with.
uint8_t DefaultCpuKind(uint8_t MachineKind);

// Writes a bitmap of any depth as a PNG picture, its top row first; with a size, only a
// picture that large, as the video adapters draw a frame smaller than their bitmap: from
// its left edge and the Size.Y rows that lie first in memory.
bool WriteBitmapPng(const std::filesystem::path& Path, const tLumoBitmap& Bitmap, std::optional<TPoint> Size = {});

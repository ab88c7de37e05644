#include "tools/HeadlessRunner.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "machines/EmuKorvetData.h"
#include "platform/FileIO.h"
#include "tools/PngFile.h"

namespace {

void RemoveFolder(const std::filesystem::path& Folder) {
  std::error_code ec;
  std::filesystem::remove_all(Folder, ec);
}


// A clock of fixed ticks: each query moves it on by a microsecond, a sleep by its length.
class SteppedCounter : public platform::PerformanceCounter {
 public:
  int64_t Query() override { return now_ += 1000; }
  int64_t Frequency() override { return 1'000'000'000; }
  void Sleep(int64_t Ticks) override { now_ += Ticks; }

 private:
  int64_t now_ = 0;
};

}  // namespace

uint8_t DefaultCpuKind(uint8_t MachineKind) {
  switch (MachineKind) {
    case 5:
    case 7: return ckI8086;
    case 6: return ckI286;
    case 8: return ckI386;
    default: return ckI8080;
  }
}

void HeadlessHost::ProcessMessages(bool) {
  if (OnFrame) OnFrame();
}

// Without a ROM folder of its own the run reads the ROMS folder beside the program.
HeadlessRun::HeadlessRun(HeadlessOptions Options)
    : options_(std::move(Options)),
      previousRomFolder_(SetRomsFolder(options_.RomFolder.empty() ? std::nullopt
                                                                  : std::optional<std::filesystem::path>(options_.RomFolder))) {
  host_.RunSettings.Overclocking = options_.Speed;
  host_.RunSettings.EMMSize = options_.EmsMegabytes;
  host_.RunSettings.XMMSize = options_.XmsMegabytes;
  host_.RunSettings.HMASupport = options_.Hma;
  host_.RunSettings.MouseSupport = options_.MouseDriver;
  std::stable_sort(options_.MouseEvents.begin(), options_.MouseEvents.end(),
                   [](const HeadlessOptions::MouseAt& a, const HeadlessOptions::MouseAt& b) { return a.Frame < b.Frame; });
  SetEnglishTexts();
  computer_.SyncWithRealTime = options_.RealTime;
  if (!options_.RealTime && options_.Speed != 0) {
    steppedClock_ = std::make_unique<SteppedCounter>();
    computer_.Counter = steppedClock_.get();
  }
  host_.OnFrame = [this] { Frame(); };
  // The run's start has reset the processor and the machine when the state change is told.
  computer_.OnStateChange = [this](tComputer_I8080_Korvet& C) {
    if (C.Running && options_.Frames == 0 && options_.LoadState.empty() && !C.StopRequest) Finish();
  };
}

// The next run in this process finds the ROM folder as it was.
HeadlessRun::~HeadlessRun() { SetRomsFolder(previousRomFolder_); }

// The typed texts as key events on the keyboard of the machine the run starts with.
bool HeadlessRun::PrepareTyping() {
  const std::span<const tCharacterKey> characters = computer_.Machine->CharacterKeys();
  for (const auto& [first, text] : options_.Typing) {
    std::vector<TypedKey> keys;
    std::string why;
    if (!ParseTyping(text, characters, keys, why)) {
      Error = "cannot type \"" + text + "\": " + why;
      return false;
    }
    const std::vector<KeyEvent> events = KeyEvents(first, keys, options_.HoldFrames);
    keyEvents_.insert(keyEvents_.end(), events.begin(), events.end());
  }
  std::stable_sort(keyEvents_.begin(), keyEvents_.end(), [](const KeyEvent& a, const KeyEvent& b) { return a.Frame < b.Frame; });
  return true;
}

void HeadlessRun::TypeAt(int Frame) {
  for (; nextKey_ < keyEvents_.size() && keyEvents_[nextKey_].Frame <= Frame; ++nextKey_)
    PlayKeyEvent(host_.Keyboard, keyEvents_[nextKey_]);
}

// The host mouse as the main window passes it on, in the machine's own pixels.
void HeadlessRun::MouseAt(int Frame) {
  tMemory_Korvet64Kb& machine = *computer_.Machine;
  for (; nextMouse_ < options_.MouseEvents.size() && options_.MouseEvents[nextMouse_].Frame <= Frame; ++nextMouse_) {
    const HeadlessOptions::MouseAt& e = options_.MouseEvents[nextMouse_];
    const TPoint pixel{e.X, e.Y};
    if (mousePixel_ != pixel) machine.MouseMove(e.X, e.Y);
    mousePixel_ = pixel;
    for (uint8_t b = 0; b < 3; ++b) {
      const uint8_t bit = uint8_t(1u << b);
      if ((mouseButtons_ ^ e.Buttons) & bit) machine.MouseButton(b, e.X, e.Y, e.Buttons & bit);
    }
    mouseButtons_ = e.Buttons;
  }
}

void HeadlessRun::Frame() {
  ++frame_;
  if (!options_.LoadState.empty() && !loaded_) {
    if (frame_ == 1) {
      messagesBeforeLoad_ = host_.Messages.size();
      computer_.SetRequest(tComputer_I8080_Korvet::kLoadRequest, true);
      return;
    }
    // The request was served before this frame; a message says it was refused.
    if (host_.Messages.size() != messagesBeforeLoad_) {
      Error = "the state file was refused: " + options_.LoadState.string();
      return computer_.Stop();
    }
    loaded_ = true;
    framesRun_ = 0;
  }
  ++framesRun_;
  TypeAt(framesRun_);
  MouseAt(framesRun_);
  if (framesRun_ >= options_.Frames) Finish();
}

void HeadlessRun::Finish() {
  for (const auto& [drive, file] : options_.SavedDisks)
    if (!computer_.SaveDisk(drive, file.string())) Error = "cannot save the disk image to " + file.string();
  if (!options_.SaveState.empty()) {
    // Between two instructions, where a save request would be served.
    const std::vector<uint8_t> state = computer_.SaveMachineState();
    if (state.empty() || !platform::WriteFileAtomically(options_.SaveState, state))
      Error = "cannot save the state to " + options_.SaveState.string();
  }
  computer_.Stop();
}

bool HeadlessRun::Run() {
  computer_.SelectCpuType(options_.CpuKind.value_or(DefaultCpuKind(options_.MachineKind)));
  computer_.SelectMachineKind(options_.MachineKind);
  if (options_.VideoKind) computer_.Machine->SetVideoKind(*options_.VideoKind);
  if (!PrepareTyping()) return false;
  for (const auto& [drive, file] : options_.Disks) {
    if (!computer_.LoadDisk(drive, file.string())) {
      Error = "cannot load the disk image " + file.string();
      return false;
    }
    computer_.SetDriveClosed(drive, true);
  }
  // The run loop loads a state from the state file of the machine kind: a folder of our own
  // holds a copy of the given file under that name.
  std::string folder;
  if (!options_.LoadState.empty()) {
    std::vector<uint8_t> state;
    folder = (std::filesystem::temp_directory_path() / "qlm-headless-XXXXXX").string();
    if (!platform::ReadWholeFile(options_.LoadState, state) || ::mkdtemp(folder.data()) == nullptr) {
      Error = "cannot read the state file " + options_.LoadState.string();
      return false;
    }
    computer_.StateFolder = folder;
    if (!platform::WriteFileAtomically(computer_.StateFileName(options_.MachineKind), state)) {
      Error = "cannot copy the state file " + options_.LoadState.string() + " into " + folder;
      RemoveFolder(folder);
      return false;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  computer_.RunLoop(nullptr, options_.MachineKind, false);
  hostSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!folder.empty()) RemoveFolder(folder);
  return Error.empty();
}

std::string HeadlessRun::ScreenText() { return computer_.Machine->ScreenText(); }

bool HeadlessRun::WriteFramePng(const std::filesystem::path& Path) {
  const tLumoBitmap* frame = computer_.RenderScreen();
  TPoint size, display;
  computer_.Machine->GetScreenSize(&size, display);
  return frame && WriteBitmapPng(Path, *frame, size);
}

bool WriteBitmapPng(const std::filesystem::path& Path, const tLumoBitmap& Bitmap, std::optional<TPoint> Size) {
  if (Bitmap.Empty || Bitmap.Pixels == nullptr) return false;
  const int32_t width = Size ? std::min(Size->X, Bitmap.Width) : Bitmap.Width;
  const int32_t height = Size ? std::min(Size->Y, Bitmap.Height) : Bitmap.Height;
  if (width < 1 || height < 1) return false;
  // Row 0 of a Lumo bitmap is the bottom one; 4- and 8-bit pixels index the colour table.
  auto row = [&Bitmap, height](int32_t y) { return Bitmap.Pixels + size_t(height - 1 - y) * size_t(Bitmap.Stride); };
  if (const auto* b4 = dynamic_cast<const tLumoGDI4Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, width, height, [&](int32_t x, int32_t y) {
      const uint8_t pair = row(y)[x / 2];
      return b4->ColorTable[(x & 1) ? pair & 0x0F : pair >> 4];
    });
  if (const auto* b8 = dynamic_cast<const tLumoGDI8Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, width, height, [&](int32_t x, int32_t y) { return b8->ColorTable[row(y)[x]]; });
  if (dynamic_cast<const tLumoGDI32Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, width, height, [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(row(y))[x]; });
  return false;
}

#include "tools/HeadlessRunner.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "machines/EmuKorvetData.h"
#include "platform/FileIO.h"
#include "tools/PngFile.h"

namespace {

constexpr uint16_t kShiftKey = 160;   // left Shift
constexpr uint16_t kEnterKey = 13;
constexpr int kHoldFrames = 3;        // a key stays down this long, then up as long

// The host key that lands on the Korvet matrix cell, or 0.
uint16_t KeyOfCell(int Row, int Column) {
  for (uint16_t vk = 1; vk < 256; ++vk)
    if (tKorvetKeyboard::MapHostKey(vk) == tKeyPosition{Row, Column}) return vk;
  return 0;
}

// The Korvet keyboard is laid out in code order: rows 0-3 are 40h-5Fh, rows 4 and 5 are
// 30h-3Fh, and Shift gives 20h-2Fh on rows 4 and 5.
struct Stroke {
  uint16_t Key = 0;
  bool Shift = false;
};
Stroke StrokeOf(char C) {
  unsigned char c = static_cast<unsigned char>(C);
  if (c == '\n') return {kEnterKey, false};
  if (c == ' ') return {32, false};
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0x40 && c <= 0x5F) return {KeyOfCell((c - 0x40) / 8, (c - 0x40) % 8), false};
  if (c >= 0x30 && c <= 0x3F) return {KeyOfCell(4 + (c - 0x30) / 8, (c - 0x30) % 8), false};
  if (c >= 0x21 && c <= 0x2F) return {KeyOfCell(4 + (c - 0x20) / 8, (c - 0x20) % 8), true};
  return {};
}

// KOI-8 Cyrillic, as set 0 of the character generator has it at C0h-FFh.
constexpr const char* kKoi8Letters[64] = {
    "ю", "а", "б", "ц", "д", "е", "ф", "г", "х", "и", "й", "к", "л", "м", "н", "о",
    "п", "я", "р", "с", "т", "у", "ж", "в", "ь", "ы", "з", "ш", "э", "щ", "ч", "ъ",
    "Ю", "А", "Б", "Ц", "Д", "Е", "Ф", "Г", "Х", "И", "Й", "К", "Л", "М", "Н", "О",
    "П", "Я", "Р", "С", "Т", "У", "Ж", "В", "Ь", "Ы", "З", "Ш", "Э", "Щ", "Ч", "Ъ",
};

}  // namespace

std::vector<std::pair<int, int>> KorvetKeyEvents(int First, const std::string& Text) {
  std::vector<std::pair<int, int>> events;
  int frame = First;
  for (char c : Text) {
    const Stroke s = StrokeOf(c);
    if (s.Key == 0) continue;
    if (s.Shift) events.push_back({frame, kShiftKey});
    events.push_back({frame, s.Key});
    events.push_back({frame + kHoldFrames, -int(s.Key)});
    if (s.Shift) events.push_back({frame + kHoldFrames, -int(kShiftKey)});
    frame += 2 * kHoldFrames;
  }
  return events;
}

void HeadlessHost::ProcessMessages(bool) {
  if (OnFrame) OnFrame();
}

HeadlessRun::HeadlessRun(HeadlessOptions Options) : options_(std::move(Options)), previousFlags_(Flags) {
  Flags = &flags_;
  flags_.Overclocking = options_.Speed;
  SetEnglishTexts();
  SetRomsFolder(options_.RomFolder);
  computer_.SyncWithRealTime = options_.RealTime;
  for (const auto& [first, text] : options_.Typing) {
    const auto events = KorvetKeyEvents(first, text);
    keyEvents_.insert(keyEvents_.end(), events.begin(), events.end());
  }
  std::stable_sort(keyEvents_.begin(), keyEvents_.end(), [](auto& a, auto& b) { return a.first < b.first; });
  host_.OnFrame = [this] { Frame(); };
}

HeadlessRun::~HeadlessRun() { Flags = previousFlags_; }

void HeadlessRun::TypeAt(int Frame) {
  for (; nextKey_ < keyEvents_.size() && keyEvents_[nextKey_].first <= Frame; ++nextKey_) {
    const int e = keyEvents_[nextKey_].second;
    if (e > 0)
      host_.Keyboard.HostKeyDown(uint16_t(e));
    else
      host_.Keyboard.HostKeyUp(uint16_t(-e));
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
  if (framesRun_ < options_.Frames) return;
  if (!options_.SaveState.empty()) {
    // Between two instructions, where a save request would be served.
    const std::vector<uint8_t> state = computer_.SaveMachineState();
    if (state.empty() || !platform::WriteFileAtomically(options_.SaveState, state))
      Error = "cannot save the state to " + options_.SaveState.string();
  }
  computer_.Stop();
}

bool HeadlessRun::Run() {
  computer_.SelectMachineKind(options_.MachineKind);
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
    platform::WriteFileAtomically(computer_.StateFileName(options_.MachineKind), state);
  }
  const auto start = std::chrono::steady_clock::now();
  computer_.RunLoop(nullptr, options_.MachineKind, false);
  hostSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  return Error.empty();
}

std::string HeadlessRun::ScreenText() {
  const tMemory_Korvet64Kb& m = *computer_.Machine;
  const bool wide = m.DisplayControl & 0x08;
  const bool secondSet = m.DisplayControl & 0x04;
  std::string text;
  for (int row = 0; row < 16; ++row) {
    std::string line;
    for (int column = 0; column < 64; column += wide ? 2 : 1) {
      const uint8_t c = m.TextScreen[row * 64 + column][1];
      if (c >= 0x20 && c < 0x7F)
        line += char(c);
      else if (!secondSet && c >= 0xC0)
        line += kKoi8Letters[c - 0xC0];
      else
        line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

bool HeadlessRun::WriteFramePng(const std::filesystem::path& Path) {
  computer_.RenderScreen();
  const tLumoGDI32Bitmap* frame = computer_.Machine->FrameBitmap.get();
  if (!frame || frame->Empty) return false;
  return pngfile::WritePng(Path, frame->Width, frame->Height, [frame](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(frame->Rows[frame->Height - 1 - y])[x];
  });
}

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

// KOI-8 Cyrillic, as set 0 of the character generator has it at C0h-FFh.
constexpr const char* kKoi8Letters[64] = {
    "ю", "а", "б", "ц", "д", "е", "ф", "г", "х", "и", "й", "к", "л", "м", "н", "о",
    "п", "я", "р", "с", "т", "у", "ж", "в", "ь", "ы", "з", "ш", "э", "щ", "ч", "ъ",
    "Ю", "А", "Б", "Ц", "Д", "Е", "Ф", "Г", "Х", "И", "Й", "К", "Л", "М", "Н", "О",
    "П", "Я", "Р", "С", "Т", "У", "Ж", "В", "Ь", "Ы", "З", "Ш", "Э", "Щ", "Ч", "Ъ",
};

}  // namespace

void HeadlessHost::ProcessMessages(bool) {
  if (OnFrame) OnFrame();
}

HeadlessRun::HeadlessRun(HeadlessOptions Options)
    : options_(std::move(Options)), previousRomFolder_(SetRomsFolder(options_.RomFolder)) {
  host_.RunSettings.Overclocking = options_.Speed;
  SetEnglishTexts();
  computer_.SyncWithRealTime = options_.RealTime;
  host_.OnFrame = [this] { Frame(); };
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
  const tLumoBitmap* frame = computer_.RenderScreen();
  return frame && WriteBitmapPng(Path, *frame);
}

bool WriteBitmapPng(const std::filesystem::path& Path, const tLumoBitmap& Bitmap) {
  if (Bitmap.Empty || Bitmap.Pixels == nullptr) return false;
  // Row 0 of a Lumo bitmap is the bottom one; 4- and 8-bit pixels index the colour table.
  auto row = [&Bitmap](int32_t y) { return Bitmap.Pixels + size_t(Bitmap.Height - 1 - y) * size_t(Bitmap.Stride); };
  if (const auto* b4 = dynamic_cast<const tLumoGDI4Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, Bitmap.Width, Bitmap.Height, [&](int32_t x, int32_t y) {
      const uint8_t pair = row(y)[x / 2];
      return b4->ColorTable[(x & 1) ? pair & 0x0F : pair >> 4];
    });
  if (const auto* b8 = dynamic_cast<const tLumoGDI8Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, Bitmap.Width, Bitmap.Height, [&](int32_t x, int32_t y) { return b8->ColorTable[row(y)[x]]; });
  if (dynamic_cast<const tLumoGDI32Bitmap*>(&Bitmap))
    return pngfile::WritePng(Path, Bitmap.Width, Bitmap.Height,
                             [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(row(y))[x]; });
  return false;
}

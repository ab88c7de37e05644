#pragma once
// What every part of the program reaches without any window: the program's folder, the
// settings object and its file, the user-interface texts in English and Russian, and the
// yes/no question box.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>

// The folder of the running program file with a trailing separator; set before any window
// exists. Also the default of both folder settings.
extern std::string ProgramDir;

// ProgramDir followed by the program file's name with its extension replaced by Extension.
std::filesystem::path BesideProgram(const std::string& Extension);
// The settings file: BesideProgram(".ini").
std::filesystem::path SettingsFileName();

// Every persistent option; each field is named after its key in the settings file.
class tFlags {
 public:
  std::string OpenDiskFolder;
  std::string OpenFilesFolder;
  std::array<std::string, 4> DiskImage;  // drives A-D; empty = none
  std::array<bool, 4> DriveClosed{};     // latch of each drive
  bool KeyDownEx = false;
  bool ShowFullscreenKeyboard = false;
  int8_t Device = 0;  // 0 none, 1 host PC speaker, 2 wave output; negative selects nothing
  uint8_t ROMIndex = 0;
  uint8_t GZUPagesCount = 0;
  uint8_t CPUKind = 0;
  bool HalftoneScreen = false;
  bool OpenGLRender = false;
  int32_t Overclocking = 0;  // percent of the machine's clock; 0 = automatic speed
  int32_t VideoKind = 0;
  int32_t VideoKindFlags = 0;
  uint8_t EMMSize = 0;
  uint8_t XMMSize = 0;
  bool HMASupport = false;
  bool MouseSupport = false;
  bool MouseCapture = false;
  bool EnglishLang = false;
  uint8_t SoundQuality = 0;

  // Reads the settings file (a missing file gives all defaults) and applies the checks of
  // each key. Reports nothing.
  void LoadSettings();
  void LoadSettings(const std::filesystem::path& Path);
  // Writes the settings file from scratch, so keys the program does not know are dropped.
  // False when nothing was written: the file is read-only, or the write failed; the old
  // file then stays as it was.
  bool SaveSettings() const;
  bool SaveSettings(const std::filesystem::path& Path) const;

  bool operator==(const tFlags&) const = default;
};

// The one settings object, created, loaded, saved and freed by the main window.
extern tFlags* Flags;

// How the options are stored, in the order they are written.
// The drives' keys are Key + "[" + drive number + "]" for the image and LatchKey + the same
// for the latch; a latch is read and written only for a drive that has an image.
struct DriveKeys {
  std::array<std::string, 4> tFlags::*Images;
  std::array<bool, 4> tFlags::*Latches;
  const char* LatchKey;
};
using FlagsField = std::variant<std::string tFlags::*, DriveKeys, bool tFlags::*, int8_t tFlags::*,
                                uint8_t tFlags::*, int32_t tFlags::*>;
struct FlagsKey {
  const char* Section;
  const char* Key;
  FlagsField Field;
  // Numbers and Booleans only; the folders default to ProgramDir, the images to none.
  int32_t Default = 0;
  // Corrects the value stored in the field after reading (an 8-bit field keeps only the
  // low byte of the number read, and the check sees that byte); null = none.
  int32_t (*Check)(int32_t) = nullptr;
  // A negative value is not written, so the next start finds the default again.
  bool OmitNegative = false;
};
std::span<const FlagsKey> FlagsKeys();

// The message texts that the program builds into messages at run time; empty until
// SetEnglishTexts or SetRussianTexts has run.
#define QUELMAR_MESSAGE_TEXT(Name, English, Russian) extern std::string Name;
#include "settings/Common_TextList.h"
#undef QUELMAR_MESSAGE_TEXT

struct MessageText {
  const char* Name;
  std::string* Text;
  const char* English;
  const char* Russian;
};
std::span<const MessageText> MessageTexts();

// Assign every message text in one language, then let each window with texts of its own
// follow. Neither changes Flags->EnglishLang.
void SetEnglishTexts();
void SetRussianTexts();
// Whether the English texts were assigned last; false before either procedure has run, as the
// windows are designed with their Russian texts.
bool TextsInEnglish();

// A window that shows texts of its own (captions, hints, button pictures) keeps one of these
// while it exists; each language switch calls it after the message texts are assigned.
class WindowTexts {
 public:
  explicit WindowTexts(std::function<void(bool English)> Apply);
  ~WindowTexts();
  WindowTexts(const WindowTexts&) = delete;
  WindowTexts& operator=(const WindowTexts&) = delete;

  void operator()(bool English) const { apply_(English); }

 private:
  std::function<void(bool English)> apply_;
};

// Shows a question with Yes and No buttons; the program installs its message box, tests a
// scripted one.
class YesNoBox {
 public:
  virtual ~YesNoBox() = default;
  // True when Yes was chosen.
  virtual bool Ask(const std::string& Text, const std::string& Caption) = 0;
};
// The box AskYesNo uses; null (the start) answers every question with No.
void SetYesNoBox(YesNoBox* Box);
// Asks with the question icon; an empty caption shows txtQuestion.
bool AskYesNo(const std::string& Text, const std::string& Caption = "");

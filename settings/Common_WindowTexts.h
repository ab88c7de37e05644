#pragma once
// The texts the windows carry themselves, in English and Russian: the about window's version,
// the readme and disk manager captions, the disk manager's button captions and hints, the main
// menu's captions and the pictures of the run-control buttons. Each is keyed by its window,
// the name of its component and the property it sets, so a window applies its part in one
// loop over WindowTextsOf, from its WindowTexts listener (every language switch has already
// chosen the language by the time the listeners run) or when it is created.
//
// Components whose designed text is the same in both languages (the CPU items, the speed
// percentages, most video items, the PC Speaker item whose caption follows the speaker driver)
// are not here: a language switch leaves them alone.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/Common.h"

enum class TextWindow : uint8_t { AboutForm, ReadmeForm, DiskForm, MainForm };

// The window's object name; as a component name it stands for the window itself.
std::string_view WindowName(TextWindow Window);

enum class TextProperty : uint8_t {
  Caption,
  Hint,
  Picture,         // a run-control button's picture (the Start button's while stopped)
  RunningPicture,  // the Start button's picture while a machine runs
};

// The pictures of the image list ImagesStartStop, by their index in it.
enum class StartStopPicture : uint8_t {
  StartRussian,
  StartEnglish,
  StartRunningRussian,
  StartRunningEnglish,
  PauseRussian,
  PauseEnglish,
  StopRussian,
  StopEnglish,
};

// Caption and Hint hold a text, Picture and RunningPicture a picture.
using WindowTextValue = std::variant<std::string, StartStopPicture>;

struct WindowText {
  TextWindow Window;
  std::string Component;
  TextProperty Property;
  WindowTextValue English;
  WindowTextValue Russian;

  const WindowTextValue& In(bool InEnglish) const { return InEnglish ? English : Russian; }
  // In the language chosen last (see TextsInEnglish).
  const WindowTextValue& Shown() const { return In(TextsInEnglish()); }
};

// Every window's texts, grouped by window in the order of TextWindow; drives B, C and D and
// the EMS and XMS sizes 2 to 7 are made from drive A's items and from the 1 megabyte items.
std::span<const WindowText> AllWindowTexts();
std::span<const WindowText> WindowTextsOf(TextWindow Window);
// Null when the window sets no such property of that component.
const WindowText* FindWindowText(TextWindow Window, std::string_view Component, TextProperty Property);

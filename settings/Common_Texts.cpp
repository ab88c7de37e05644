/*
 * Defines the message strings and, by including the same list again under another macro, a table
 * pairing each string with its two translations. SetTexts assigns them all and then calls the
 * WindowTexts objects, which enter and leave a list in their constructor and destructor.
 */
#include <algorithm>
#include <vector>

#include "settings/Common.h"

#define QUELMAR_MESSAGE_TEXT(Name, English, Russian) std::string Name;
#include "settings/Common_TextList.h"
#undef QUELMAR_MESSAGE_TEXT

namespace {

#define QUELMAR_MESSAGE_TEXT(Name, English, Russian) {#Name, &Name, English, Russian},
const MessageText kMessageTexts[] = {
#include "settings/Common_TextList.h"
};
#undef QUELMAR_MESSAGE_TEXT

// The windows alive now, in the order they were created.
std::vector<const WindowTexts*>& LiveWindowTexts() {
  // Created on first use, so even a WindowTexts built during static initialization can register.
  static std::vector<const WindowTexts*> windows;
  return windows;
}

bool EnglishChosen = false;

void SetTexts(bool English) {
  for (const MessageText& t : kMessageTexts) *t.Text = English ? t.English : t.Russian;
  EnglishChosen = English;
  // The strings and EnglishChosen are already switched here, so a callback may read them. It must
  // not create or destroy a WindowTexts, as that would invalidate this loop's iterators.
  for (const WindowTexts* w : LiveWindowTexts()) (*w)(English);
}

YesNoBox* CurrentYesNoBox = nullptr;

}  // namespace

std::span<const MessageText> MessageTexts() { return kMessageTexts; }

void SetEnglishTexts() { SetTexts(true); }
void SetRussianTexts() { SetTexts(false); }
bool TextsInEnglish() { return EnglishChosen; }

WindowTexts::WindowTexts(std::function<void(bool English)> Apply) : apply_(std::move(Apply)) {
  LiveWindowTexts().push_back(this);
}

WindowTexts::~WindowTexts() { std::erase(LiveWindowTexts(), this); }

void SetYesNoBox(YesNoBox* Box) { CurrentYesNoBox = Box; }

bool AskYesNo(const std::string& Text, const std::string& Caption) {
  return CurrentYesNoBox != nullptr && CurrentYesNoBox->Ask(Text, Caption.empty() ? txtQuestion : Caption);
}

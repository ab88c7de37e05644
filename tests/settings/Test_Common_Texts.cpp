/*
 * Checks the table of message texts and the switch between its two languages. An entry ties a
 * global string to its English and Russian wording; switching copies one wording into the strings
 * and then calls the window listeners that exist at that moment. The language is shared by the
 * whole process, so the tests that depend on it set it themselves.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/ScriptedYesNoBox.h"
#include "tests/support/Utf8.h"
#include "settings/Common.h"

namespace {

using testsupport::IsAscii;
using testsupport::IsUtf8WithCyrillic;

TEST(MessageTexts, TableCoversEveryTextOnce) {
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 78u);
  std::set<std::string> names;
  std::set<const std::string*> variables;
  for (const MessageText& t : texts) {
    EXPECT_TRUE(names.insert(t.Name).second) << "name twice: " << t.Name;
    EXPECT_TRUE(variables.insert(t.Text).second) << "variable assigned twice: " << t.Name;
  }
  EXPECT_EQ(texts.front().Text, &txtSaveStateError);
  EXPECT_EQ(std::string(texts[21].Name), "txtCannotDeleteOldFile");
  EXPECT_EQ(texts[58].Text, &txtQuestion);
}

TEST(MessageTexts, SwitchingLanguageChangesEveryText) {
  // The second round switches from Russian back to English, so both directions are covered
  // whatever the language was before.
  for (int round = 0; round < 2; ++round) {
    SetEnglishTexts();
    for (const MessageText& t : MessageTexts()) {
      EXPECT_EQ(*t.Text, t.English) << t.Name;
      EXPECT_FALSE(t.Text->empty()) << t.Name;
      EXPECT_TRUE(IsAscii(*t.Text)) << t.Name;
    }
    SetRussianTexts();
    for (const MessageText& t : MessageTexts()) {
      EXPECT_EQ(*t.Text, t.Russian) << t.Name;
      EXPECT_NE(*t.Text, t.English) << t.Name;
      EXPECT_TRUE(IsUtf8WithCyrillic(*t.Text)) << t.Name;
    }
  }
}

TEST(MessageTexts, ExactTextsCallersBuildOn) {
  struct Case {
    // Compared to the letter, blanks included: the English txtFilesFrom ends in a blank and the
    // Russian one does not.
    const std::string* Text;
    const char *English, *Russian;
  } const kCases[] = {
      {&txtDiskAlreadyInDrive, "This disk image already used in drive ", "Данный диск уже используется в дисководе"},
      {&txtFilesFrom, "files from ", "файлов из"},
      {&txtDriverNoAdminRights, "Cann't install driver!  You havn't rights of system administrator on your computer!",
       "Не удалось установить драйвер! У Вас нет таких прав в системе, обратитесь к администратору."},
      {&txtToFile, "to file", "изменения в файл"},
      {&txtToFile2, "to file", "в файл"},
      {&txtSaveStateCaption, "SAVE", "СОХРАНЕНИЕ"},
      {&txtOpenAgain, "Really need to open it again?", "Загрузить его всё равно?"},
      {&txtPaused, "Paused", "Пауза"},
      {&txtQuestion, "Question", "Вопрос"},
  };
  SetEnglishTexts();
  for (const Case& c : kCases) EXPECT_EQ(*c.Text, c.English);
  SetRussianTexts();
  for (const Case& c : kCases) EXPECT_EQ(*c.Text, c.Russian);
}

TEST(MessageTexts, WindowsFollowTheLanguageWhileTheyExist) {
  std::vector<std::string> seen;
  {
    // Recording txtStart shows that the strings are already switched when a listener runs.
    // Listeners run in the order they were made, and not on being made: two switches give four
    // entries.
    WindowTexts main([&](bool English) { seen.push_back("main " + std::to_string(English) + " " + txtStart); });
    WindowTexts about([&](bool English) { seen.push_back("about " + std::to_string(English)); });
    SetRussianTexts();
    SetEnglishTexts();
  }
  SetRussianTexts();  // both windows are gone
  EXPECT_EQ(seen, (std::vector<std::string>{"main 0 Старт", "about 0", "main 1 Start", "about 1"}));
}

TEST(AskYesNo, ShowsTheQuestionAndReturnsTheAnswer) {
  testsupport::ScriptedYesNoBox box;
  SetYesNoBox(&box);
  SetEnglishTexts();
  box.Answer = true;
  // Without a caption the question shows under txtQuestion in the current language.
  EXPECT_TRUE(AskYesNo(txtAskLoadState));
  box.Answer = false;
  EXPECT_FALSE(AskYesNo(txtAskSaveState, txtSaveStateCaption));
  SetRussianTexts();
  box.Answer = true;
  EXPECT_TRUE(AskYesNo("Точно?"));
  // The box is a local of this test, so it is taken out before it goes out of scope. Without a box
  // the answer is no.
  SetYesNoBox(nullptr);
  EXPECT_FALSE(AskYesNo("Anyone there?"));
  EXPECT_EQ(box.Asked, (std::vector<std::string>{"Question|Load state from file?",
                                                 "SAVE|Save current state and remove previously saved?",
                                                 "Вопрос|Точно?"}));
}

}  // namespace

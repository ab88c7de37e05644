/*
 * Checks the table that gives window components their captions, hints and button pictures in both
 * languages. An entry is found by window, component name and property together, and its value is
 * either a string or a picture index, depending on the property. The tests compare the table with
 * a hand-written list in both directions, check texts that must repeat a pattern across drives and
 * memory sizes, and then switch languages to see what a listener would show.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/Utf8.h"
#include "settings/Common.h"
#include "settings/Common_WindowTexts.h"

namespace {

using testsupport::IsAscii;
using testsupport::IsUtf8;
using testsupport::IsUtf8WithCyrillic;

// A window missing here would leave its entries uncounted, which the total in the coverage test
// below reports.
constexpr TextWindow kWindows[] = {TextWindow::AboutForm, TextWindow::ReadmeForm, TextWindow::DiskForm,
                                   TextWindow::MainForm};

// Decides which alternative of the value variant an entry has to hold: a StartStopPicture for
// these two properties, a string for the others.
bool IsPictureProperty(TextProperty Property) {
  return Property == TextProperty::Picture || Property == TextProperty::RunningPicture;
}

std::string Describe(const WindowText& t) {
  // Indexed by the numeric value of TextProperty, so the order must match the enum, and a new
  // property needs a string here or the index runs off the end.
  static const char* const kProperties[] = {"caption", "hint", "picture", "running picture"};
  return std::string(WindowName(t.Window)) + "." + t.Component + " " + kProperties[static_cast<int>(t.Property)];
}

// The text one property of a component shows in a language; fails the test when it has none.
std::string TextOf(TextWindow Window, const std::string& Component, bool English,
                   TextProperty Property = TextProperty::Caption) {
  // The alternative is checked before std::get, which throws on a wrong one. ADD_FAILURE records
  // the failure and lets the test go on with an empty text.
  const WindowText* t = FindWindowText(Window, Component, Property);
  if (t == nullptr || !std::holds_alternative<std::string>(t->In(English))) {
    ADD_FAILURE() << "no text for " << Component;
    return {};
  }
  return std::get<std::string>(t->In(English));
}

TEST(WindowTexts, EveryEntryHoldsWhatItsPropertyNeedsInBothLanguages) {
  for (const WindowText& t : AllWindowTexts()) {
    SCOPED_TRACE(Describe(t));
    EXPECT_FALSE(t.Component.empty());
    if (IsPictureProperty(t.Property)) {
      EXPECT_TRUE(std::holds_alternative<StartStopPicture>(t.English));
      EXPECT_TRUE(std::holds_alternative<StartStopPicture>(t.Russian));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(t.English));
    ASSERT_TRUE(std::holds_alternative<std::string>(t.Russian));
    const std::string& english = std::get<std::string>(t.English);
    const std::string& russian = std::get<std::string>(t.Russian);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(russian.empty());
    EXPECT_TRUE(IsAscii(english));
    EXPECT_TRUE(IsUtf8(russian));
    // Some entries read alike in both languages, so Cyrillic is required just where the Russian
    // text differs.
    if (russian != english) {
      EXPECT_TRUE(IsUtf8WithCyrillic(russian));
    }
  }
}

TEST(WindowTexts, EachWindowHoldsItsOwnEntriesOncePerComponentAndProperty) {
  size_t covered = 0;
  for (TextWindow w : kWindows) {
    SCOPED_TRACE(WindowName(w));
    std::set<std::pair<std::string, TextProperty>> seen;
    for (const WindowText& t : WindowTextsOf(w)) {
      EXPECT_EQ(t.Window, w);
      EXPECT_TRUE(seen.insert({t.Component, t.Property}).second) << "twice: " << Describe(t);
      // Compares addresses: the lookup has to return this very entry of the table, not an equal
      // one.
      EXPECT_EQ(FindWindowText(w, t.Component, t.Property), &t);
    }
    EXPECT_FALSE(seen.empty());
    covered += seen.size();
  }
  // The entries were counted per window without repeats, so a sum equal to the table size means
  // that no entry is repeated or belongs to an unlisted window.
  EXPECT_EQ(covered, AllWindowTexts().size());
}

// Every component the windows relabel, with the properties they set; the drive and megabyte
// series are spelled out by the loops below.
struct Named {
  TextWindow Window;
  std::vector<std::string> Components;
  std::vector<TextProperty> Properties;
};

std::vector<Named> NamedComponents() {
  using enum TextProperty;
  std::vector<Named> named = {
      {TextWindow::AboutForm, {"lblVersion"}, {Caption}},
      {TextWindow::ReadmeForm, {"ReadmeForm"}, {Caption}},
      {TextWindow::DiskForm, {"DiskForm"}, {Caption}},
      {TextWindow::DiskForm, {"btnOk"}, {Hint}},
      {TextWindow::DiskForm,
       {"btnCancel", "btnLoadDisk", "btnSaveDisk", "btnClearDisk", "btnImportFiles", "btnExportFiles",
        "btnEraseFiles", "btnRestoreFile", "btnDiskInfo"},
       {Caption, Hint}},
      {TextWindow::MainForm,
       {"mnuEmulationMenu", "mnuStart", "mnuStop", "mnuPause", "mnuDebugWindow", "mnuSyncEmu", "mnuSaveState",
        "mnuLoadState", "mnuExit", "mnuComputer", "mnuPCXT", "mnuPCAT", "mnuPC386", "mnuPoisk1", "mnuKorvet20",
        "mnuKorvet11", "mnuKontur20", "mnuSpectrum48K", "mnuMSX1", "mnuHMA", "mnuMouseSupport", "mnuCaptureMouse",
        "mnuCPUOverlocking", "mnuAutoEmu", "mnuFloppyMenu", "mnuKeyboardMenu", "mnuKeyDownWithDig5", "mnuXTKeyboard",
        "mnuHideKeyboard", "mnuVideo", "mnuGZUPage4", "mnuGZUPage1", "mnuVIDTandy", "mnuHalftoneScreen",
        "mnuOpenGLRender", "mnuSoundMenu", "mnuSoundNone", "mnuUninstallSpeakerDriver", "mnuSoundQ0", "mnuSoundQ1",
        "mnuSoundQ2", "mnuSettings", "mnuEnglish", "mnuRussian", "mnuHelpMenu", "mnuWhatsNew", "mnuAboutProgram"},
       {Caption}},
      {TextWindow::MainForm, {"btnStart"}, {Picture, RunningPicture}},
      {TextWindow::MainForm, {"btnPause", "btnStop"}, {Picture}},
  };
  Named series{TextWindow::MainForm, {}, {Caption}};
  // Two names per size, 0 to 7, make 16 entries: mnuEMM0, mnuXMM0 and so on.
  for (char megabytes = '0'; megabytes <= '7'; ++megabytes) {
    series.Components.push_back(std::string("mnuEMM") + megabytes);
    series.Components.push_back(std::string("mnuXMM") + megabytes);
  }
  for (char drive = 'A'; drive <= 'D'; ++drive) {
    // The empty item is the drive's submenu itself, such as mnuFloppyB; four drives with seven
    // names make 28 entries.
    for (const char* item : {"", "Load", "Save", "Unload", "Info", "Files", "Close"}) {
      series.Components.push_back(std::string("mnuFloppy") + drive + item);
    }
  }
  named.push_back(series);
  return named;
}

// Named entries must be found, and entries of the table must be named, so an addition or removal
// on one side alone fails.
TEST(WindowTexts, EveryNamedComponentIsFoundAndNothingElseIsThere) {
  std::set<std::tuple<TextWindow, std::string, TextProperty>> expected;
  for (const Named& n : NamedComponents()) {
    for (const std::string& c : n.Components) {
      for (TextProperty p : n.Properties) {
        EXPECT_NE(FindWindowText(n.Window, c, p), nullptr) << WindowName(n.Window) << "." << c;
        expected.insert({n.Window, c, p});
      }
    }
  }
  for (const WindowText& t : AllWindowTexts()) {
    EXPECT_TRUE(expected.contains({t.Window, t.Component, t.Property})) << "not named: " << Describe(t);
  }
}

TEST(WindowTexts, DesignedTextsAndOtherWindowsComponentsAreLeftAlone) {
  // A lookup needs window, component and property to match: btnOk has a hint but no caption, and
  // btnPause a picture but no running picture. A null result means the table has nothing to put in
  // place of the designed text.
  struct Case {
    TextWindow Window;
    const char* Component;
    TextProperty Property;
  } const kCases[] = {
      // The same in both languages as designed, or managed by the sound menu.
      {TextWindow::MainForm, "mnuCPUZ80", TextProperty::Caption},
      {TextWindow::MainForm, "mnuCPUI386", TextProperty::Caption},
      {TextWindow::MainForm, "mnuEMM", TextProperty::Caption},
      {TextWindow::MainForm, "mnuXMM", TextProperty::Caption},
      {TextWindow::MainForm, "mnuVIDComposite", TextProperty::Caption},
      {TextWindow::MainForm, "mnuVGA", TextProperty::Caption},
      {TextWindow::MainForm, "mnuSoundSpeaker", TextProperty::Caption},
      {TextWindow::MainForm, "mnuSoundWave", TextProperty::Caption},
      {TextWindow::MainForm, "mnuReadme", TextProperty::Caption},
      // The main window's title is built from the run state.
      {TextWindow::MainForm, "MainForm", TextProperty::Caption},
      // The OK kind button keeps its own caption; no drive item has a fifth drive.
      {TextWindow::DiskForm, "btnOk", TextProperty::Caption},
      {TextWindow::MainForm, "mnuFloppyE", TextProperty::Caption},
      {TextWindow::MainForm, "mnuEMM8", TextProperty::Caption},
      // A name of one window is not found in another.
      {TextWindow::MainForm, "btnLoadDisk", TextProperty::Caption},
      {TextWindow::DiskForm, "mnuStart", TextProperty::Caption},
      {TextWindow::AboutForm, "ReadmeForm", TextProperty::Caption},
      {TextWindow::MainForm, "btnPause", TextProperty::RunningPicture},
  };
  for (const Case& c : kCases) EXPECT_EQ(FindWindowText(c.Window, c.Component, c.Property), nullptr) << c.Component;
}

TEST(WindowTexts, DrivesRepeatDriveAUnderTheirOwnLetter) {
  for (const bool english : {true, false}) {
    // txtDrive is a global that follows the current language, so the switch is needed although
    // TextOf takes the language as an argument.
    english ? SetEnglishTexts() : SetRussianTexts();
    for (const char drive : {'A', 'B', 'C', 'D'}) {
      SCOPED_TRACE(std::string(1, drive) + (english ? " English" : " Russian"));
      const std::string submenu = std::string("mnuFloppy") + drive;
      // The same words as the disk manager's caption for that drive.
      EXPECT_EQ(TextOf(TextWindow::MainForm, submenu, english), txtDrive + " " + drive);
      for (const WindowText& t : WindowTextsOf(TextWindow::MainForm)) {
        if (!t.Component.starts_with("mnuFloppyA") || t.Component == "mnuFloppyA") continue;
        // The prefix mnuFloppyA is ten characters long, so mnuFloppyALoad leaves Load and gives
        // mnuFloppyBLoad for drive B. The submenu itself is skipped above because its caption
        // carries the drive letter.
        const std::string item = submenu + t.Component.substr(10);
        EXPECT_EQ(TextOf(TextWindow::MainForm, item, english), std::get<std::string>(t.In(english))) << item;
      }
    }
  }
}

TEST(WindowTexts, MemorySizesRepeatTheOneMegabyteItemWithTheirNumber) {
  for (const bool english : {true, false}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    const std::string model = TextOf(TextWindow::MainForm, "mnuEMM1", english);
    // The expected texts below replace the first character by the number, which is right only if
    // the model starts with the digit 1: for three megabytes, 3 plus the rest.
    ASSERT_TRUE(model.starts_with("1 "));
    for (int megabytes = 1; megabytes <= 7; ++megabytes) {
      const std::string expected = std::to_string(megabytes) + model.substr(1);
      EXPECT_EQ(TextOf(TextWindow::MainForm, "mnuEMM" + std::to_string(megabytes), english), expected);
      EXPECT_EQ(TextOf(TextWindow::MainForm, "mnuXMM" + std::to_string(megabytes), english), expected);
    }
    // The item for size 0 is not built from the model, so it is just compared between the two
    // menus.
    EXPECT_EQ(TextOf(TextWindow::MainForm, "mnuEMM0", english), TextOf(TextWindow::MainForm, "mnuXMM0", english));
  }
}

TEST(WindowTexts, RunControlPicturesIndexTheStartStopImages) {
  struct Case {
    const char* Button;
    TextProperty Property;
    // The images come in pairs, Russian at the even index and English right after it: 0 and 1 for
    // start, 2 and 3 for start while running. The enum value is the index itself, so reordering
    // the enum or the images breaks the match.
    int English, Russian;  // index in ImagesStartStop
  } const kCases[] = {
      {"btnStart", TextProperty::Picture, 1, 0},
      {"btnStart", TextProperty::RunningPicture, 3, 2},
      {"btnPause", TextProperty::Picture, 5, 4},
      {"btnStop", TextProperty::Picture, 7, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Button);
    const WindowText* t = FindWindowText(TextWindow::MainForm, c.Button, c.Property);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<int>(std::get<StartStopPicture>(t->English)), c.English);
    EXPECT_EQ(static_cast<int>(std::get<StartStopPicture>(t->Russian)), c.Russian);
  }
}

// What every window would show, read from inside a language listener.
std::vector<WindowTextValue> ShownTexts() {
  std::vector<WindowTextValue> shown;
  for (const WindowText& t : AllWindowTexts()) shown.push_back(t.Shown());
  return shown;
}

TEST(WindowTexts, ALanguageSwitchRelabelsExactlyTheTextsThatDiffer) {
  std::vector<std::vector<WindowTextValue>> seen;
  // Made after seen, which it refers to, so it is gone before the vector is. A listener has to
  // find the new language in force when it is called.
  WindowTexts listener([&](bool English) {
    EXPECT_EQ(TextsInEnglish(), English);
    for (const WindowText& t : AllWindowTexts()) EXPECT_EQ(t.Shown(), t.In(English)) << Describe(t);
    // Switching while a machine runs shows the plain start text until the run state changes.
    EXPECT_EQ(TextOf(TextWindow::MainForm, "mnuStart", English), txtStart);
    seen.push_back(ShownTexts());
  });
  // Russian, English, English, Russian: setting the language that is already in force still calls
  // the listener, so four lists result. The middle two must match, and the last must equal the
  // first.
  SetRussianTexts();
  SetEnglishTexts();
  SetEnglishTexts();
  SetRussianTexts();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1], seen[2]);
  EXPECT_EQ(seen[0], seen[3]);
  const auto all = AllWindowTexts();
  size_t unchanged = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const bool differ = all[i].English != all[i].Russian;
    // An entry changes between the Russian and the English list exactly when its two values
    // differ.
    EXPECT_EQ(seen[0][i] != seen[1][i], differ) << Describe(all[i]);
    unchanged += !differ;
  }
  EXPECT_GT(unchanged, 0u);  // README and the Z80 machines read alike in both
}

}  // namespace

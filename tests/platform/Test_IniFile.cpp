/*
 * Covers the settings file from text to disk: how lines are parsed, how numbers are read, what the
 * writer refuses, and how saving behaves when it fails. Most tests work in memory, with Parse and
 * Text as the way in and out, and the last group goes through Load and Save in a scratch folder.
 * The main rule is that whatever the writer accepts must read back unchanged. Lookups take a
 * default, which is returned when a key is absent or its number is malformed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileIO.h"
#include "tests/support/ScratchDir.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;
using platform::IniFile;

TEST(IniFileRead, FindsKeysTheWayWindowsDoes) {
  IniFile ini;
  // "[Unclosed" has no closing bracket and so starts no section; the Tail line after it still
  // belongs to [computer], which itself continues [Computer]. ROMIndex occurs three times across
  // these two parts, and the first value, 5, is the one found.
  ini.Parse(
      "\xEF\xBB\xBF"
      "Stray=before any section\r\n"
      "; a comment=not a key\r\n"
      "[Computer]\r\n"
      "  ROMIndex =  5  \r\n"
      "romindex=6\r\n"
      "NoEqualsSign\r\n"
      "=no name\r\n"
      "Empty=\r\n"
      "Quoted=\"  padded  \"\r\n"
      "Single='x'\r\n"
      "Lonely=\"\r\n"
      "Equals=a=b\r\n"
      "\r\n"
      "[ Sound ]\n"
      "Device=1\n"
      "[computer]\n"
      "VideoKind=2\n"
      "ROMIndex=7\n"
      "[Unclosed\n"
      "Tail=last line without a line end");
  struct Case {
    const char *Section, *Key, *Expected;
  } const kCases[] = {
      {"Computer", "ROMIndex", "5"},         // blanks around name and value dropped; first wins
      {"COMPUTER", "romINDEX", "5"},         // names match without regard to case
      {"Computer", "Empty", ""},             // present but empty is not the default
      {"Computer", "Quoted", "  padded  "},  // one pair of quotes protects blanks
      {"Computer", "Single", "x"},           //
      {"Computer", "Lonely", "\""},          // a lone quote is kept
      {"Computer", "Equals", "a=b"},         // only the first equals sign separates
      {"Sound", "Device", "1"},              // section name trimmed, LF line ends
      {"Computer", "VideoKind", "2"},        // a repeated section adds to the first
      {"Computer", "Tail", "last line without a line end"},
      {"Computer", "Stray", "<default>"},
      {"Computer", "; a comment", "<default>"},
      {"Computer", "NoEqualsSign", "<default>"},
      {"Computer", "", "<default>"},
      {"Unclosed", "Tail", "<default>"},
      {"Missing", "Device", "<default>"},
  };
  // The default is a text that no key holds, so a key that is present but empty can be told from
  // one that is missing.
  for (const Case& c : kCases) {
    EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected) << c.Section << "/" << c.Key;
  }
}

TEST(IniFileRead, IntegersAsTheRuntimeLibraryReadsThem) {
  // Decimal values must fit a signed 32-bit integer, so 2147483648 is rejected. Hex values, marked
  // by $ or 0x, may use all 32 bits and are taken as the signed number with those bits: $FFFFFFFF
  // is -1, while $100000000 needs a 33rd bit and fails. A sign may stand before the hex mark, as
  // in -$10 = -16. A sign or mark without digits, or anything after the digits, makes the whole
  // text invalid.
  struct Case {
    const char* Text;
    bool Valid;
    int32_t Value;
  } const kCases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {"-56", true, -56},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"0XFF", true, 255},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"-$10", true, -16},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : kCases) {
    int32_t v = 12345;
    EXPECT_EQ(platform::ParseIniInteger(c.Text, v), c.Valid) << '"' << c.Text << '"';
    // The value is compared only on success; what v holds after a failure is not part of the
    // check.
    if (c.Valid) {
      EXPECT_EQ(v, c.Value) << '"' << c.Text << '"';
    }

    IniFile ini;
    ini.Parse(std::string("[S]\nK=") + c.Text + "\n");
    // The same text through the file: a malformed number gives the caller's default, -99 or true,
    // and does not count as 0. A valid "0" must read as false against the default true, so the
    // default cannot hide it.
    EXPECT_EQ(ini.ReadInteger("S", "K", -99), c.Valid ? c.Value : -99) << '"' << c.Text << '"';
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.Valid ? c.Value != 0 : true) << '"' << c.Text << '"';
  }
}

// Names match without regard to case, but the first spelling stays: writing "romindex" changes the
// value of the existing ROMIndex line and adds no second one, and "computer" adds its key under
// [Computer] although [CPU] was begun in between.
TEST(IniFileWrite, SectionsAndKeysStayInTheOrderFirstWritten) {
  IniFile ini;
  EXPECT_TRUE(ini.WriteString("Settings", "OpenDiskFolder", "/home/user/disks/"));
  EXPECT_TRUE(ini.WriteInteger("Computer", "ROMIndex", 8));
  EXPECT_TRUE(ini.WriteInteger("CPU", "Overclocking", -25));
  EXPECT_TRUE(ini.WriteBool("computer", "HMASupport", true));  // joins the existing section
  EXPECT_TRUE(ini.WriteInteger("Computer", "romindex", 5));    // replaced where it stands
  EXPECT_EQ(ini.Text(),
            "[Settings]\n"
            "OpenDiskFolder=/home/user/disks/\n"
            "\n"
            "[Computer]\n"
            "ROMIndex=5\n"
            "HMASupport=1\n"
            "\n"
            "[CPU]\n"
            "Overclocking=-25\n");
  EXPECT_EQ(IniFile().Text(), "");
}

// Each entry would change meaning when parsed again. The first value, for example, would come back
// as "a" plus a separate key Injected, and a key starting with a semicolon would be lost as a
// comment.
TEST(IniFileWrite, RefusesWhatCouldNotBeReadBackAsWritten) {
  struct Case {
    const char* Why;
    std::string Section, Key, Value;
  } const kCases[] = {
      {"line feed in value", "S", "K", "a\nInjected=1"},
      {"carriage return in value", "S", "K", "a\rb"},
      {"other control character in value", "S", "K", std::string("a\x01", 2)},
      {"NUL in value", "S", "K", std::string("a\0b", 3)},
      {"empty key", "S", "", "v"},
      {"equals sign in key", "S", "K=1", "v"},
      {"key read as a section", "S", "[K]", "v"},
      {"key read as a comment", "S", ";K", "v"},
      {"blank around key", "S", " K", "v"},
      {"line feed in key", "S", "K\nX", "v"},
      {"empty section", "", "K", "v"},
      {"bracket in section", "S]x", "K", "v"},
      {"line feed in section", "S\n[T", "K", "v"},
  };
  for (const Case& c : kCases) {
    IniFile ini;
    // Comparing the whole text with this one entry shows that a refused write leaves nothing
    // behind, not even an empty section header.
    ini.WriteString("Kept", "Key", "1");
    EXPECT_FALSE(ini.WriteString(c.Section, c.Key, c.Value)) << c.Why;
    EXPECT_EQ(ini.Text(), "[Kept]\nKey=1\n") << c.Why;
  }
}

// The reader trims blanks and strips one pair of quotes, so values with outer blanks or quotes of
// their own survive only if the writer protects them. Equals signs, semicolons and brackets need
// no refusal in a value, since the line has already been split at its first equals sign.
TEST(IniFileWrite, AwkwardValuesReadBackUnchanged) {
  const std::string kValues[] = {
      "",
      "/home/пользователь/Диски/игры.kdi",  // UTF-8 kept byte for byte
      "  leading and trailing  ",
      "\"quoted\"",
      "'single'",
      "\"",
      "a=b=c",
      "; not a comment",
      "[not a section]",
      "tab\tinside",
      "\xC0\xFF bytes that are no UTF-8",
  };
  IniFile ini;
  for (size_t i = 0; i < std::size(kValues); ++i) {
    ASSERT_TRUE(ini.WriteString("S", "K" + std::to_string(i), kValues[i])) << i;
  }
  // A second object parses the text, so the values must have survived in written form, not just in
  // the first object's memory.
  IniFile back;
  back.Parse(ini.Text());
  for (size_t i = 0; i < std::size(kValues); ++i) {
    EXPECT_EQ(back.ReadString("S", "K" + std::to_string(i), "<missing>"), kValues[i]) << i;
  }
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  // The write fault is shared with other tests in the program and must be off again however this
  // one ends.
  void TearDown() override { platform::FileWriteFault::FailAfterBytes = -1; }
  testsupport::ScratchDir scratch;
  fs::path dir = scratch.path(), path = dir / "quelmar.ini";
};

TEST_F(IniFileOnDisk, SavesAndLoads) {
  IniFile ini;
  ini.WriteString("Settings", "OpenDiskFolder", "/srv/диски/");
  ini.WriteInteger("Computer", "EMMSize", 3);
  ASSERT_TRUE(ini.Save(path));
  IniFile back;
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.Text(), ini.Text());
}

TEST_F(IniFileOnDisk, MissingOrUnreadableFileGivesNoKeys) {
  IniFile ini;
  // The key set beforehand must vanish: a failed Load clears the object, so old settings are not
  // mistaken for those of the file.
  ini.WriteInteger("S", "K", 1);
  EXPECT_FALSE(ini.Load(dir / "absent.ini"));
  EXPECT_EQ(ini.Text(), "");
  EXPECT_FALSE(ini.Load(dir));  // a folder where the file should be
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
}

TEST_F(IniFileOnDisk, FailedSaveKeepsTheOldFile) {
  { std::ofstream(path, std::ios::binary) << "[Old]\nKey=1\n"; }
  IniFile ini;
  // The long value makes the text far larger than the 100 bytes allowed below, so the save breaks
  // off in the middle of the data.
  ini.WriteString("New", "Key", std::string(5000, 'x'));
  platform::FileWriteFault::FailAfterBytes = 100;
  EXPECT_FALSE(ini.Save(path));
  // Switched off again so that the last Save fails because of the missing folder and not because
  // of the fault.
  platform::FileWriteFault::FailAfterBytes = -1;
  IniFile old;
  ASSERT_TRUE(old.Load(path));
  EXPECT_EQ(old.Text(), "[Old]\nKey=1\n");
  EXPECT_FALSE(ini.Save(dir / "no such folder" / "quelmar.ini"));
}

}  // namespace

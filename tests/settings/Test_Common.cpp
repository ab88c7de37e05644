/*
 * Exercises how tFlags is read from and written to an ini file. A test puts ini text into a
 * scratch folder, loads it into fresh flags and compares fields, or saves flags and compares the
 * file's text. Folder defaults come from the global ProgramDir, so the fixture points it at the
 * scratch folder and puts it back afterwards. Together the cases fix the load rules (a default or
 * a clamp per key), what a save leaves out, and that a failed save leaves the old file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/Assets.h"
#include "settings/Common.h"

namespace {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    savedProgramDir = ProgramDir;
    // Joining with an empty name adds the trailing slash that a program folder ends with: /tmp/x
    // becomes /tmp/x/.
    ProgramDir = (dir / "").string();
  }
  // The write fault is shared by the whole process, so it is cleared here too in case an ASSERT
  // left a test early. Permissions are restored because a test may make the file read-only; the
  // error code absorbs the case where no file exists.
  void TearDown() override {
    platform::FileWriteFault::FailAfterBytes = -1;
    ProgramDir = savedProgramDir;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
  }
  void WriteFile(const std::string& Text) { std::ofstream(path, std::ios::binary) << Text; }
  std::string FileText() { return testsupport::ReadFileText(path); }
  // Drive images have to exist when settings are loaded, or their drive comes back empty. The
  // content does not matter to these tests.
  std::string MakeImage(const std::string& Name) {
    const fs::path p = dir / Name;
    std::ofstream(p, std::ios::binary) << std::string(1024, '\xE5');
    return p.string();
  }
  tFlags Loaded() {
    tFlags f;
    f.LoadSettings(path);
    return f;
  }

  // Declared ahead of dir and path, which are initialised from it in this order; it is also
  // destroyed after them.
  testsupport::ScratchDir scratch;
  fs::path dir = scratch.path(), path = dir / "quelmar.ini";
  std::string savedProgramDir;
};

// The expected defaults, written out by hand so that a changed default fails a test. ProgramDir is
// read at the time of the call, so call this after the last change to ProgramDir.
tFlags Defaults() {
  tFlags f;
  f.OpenDiskFolder = f.OpenFilesFolder = ProgramDir;
  f.Device = 2;
  f.ROMIndex = 8;
  f.GZUPagesCount = 4;
  f.CPUKind = 4;
  f.VideoKind = 3;
  f.VideoKindFlags = 7;
  f.EMMSize = f.XMMSize = 3;
  f.HMASupport = f.MouseSupport = f.EnglishLang = true;
  return f;
}

// A plain TEST, because the Settings fixture replaces the real ProgramDir that is examined here.
TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  ASSERT_FALSE(ProgramDir.empty());
  EXPECT_EQ(ProgramDir.back(), '/');
  EXPECT_TRUE(fs::is_regular_file(ProgramDir + "test_settings"));
}

TEST_F(Settings, FileIsNamedAfterTheProgram) {
  EXPECT_EQ(SettingsFileName(), fs::path(ProgramDir + "test_settings.ini"));
}

TEST_F(Settings, MissingFileGivesAllDefaults) {
  const tFlags f = Loaded();
  EXPECT_EQ(f, Defaults());
  // Starts as a PC/386 with the 80386 core, VGA with both CGA options, 3 MB EMS and XMS.
  EXPECT_EQ(f.ROMIndex, 8);
  EXPECT_EQ(f.CPUKind, 4);
  EXPECT_EQ(f.Overclocking, 0);
  // A folder where the file should be reads the same way.
  fs::create_directories(path);
  EXPECT_EQ(Loaded(), Defaults());
}

TEST_F(Settings, GoldenFileFromDefaults) {
  // A fixed folder keeps the expected text the same on each machine; it need not exist, as folder
  // values are taken as text. No drive has an image, so there is no [Floppy] section.
  ProgramDir = "/opt/quelmar/";
  ASSERT_TRUE(Loaded().SaveSettings(path));
  EXPECT_EQ(FileText(),
            "[Settings]\n"
            "OpenDiskFolder=/opt/quelmar/\n"
            "OpenFilesFolder=/opt/quelmar/\n"
            "\n"
            "[Keyboard]\n"
            "KeyDownEx=0\n"
            "ShowFullscreenKeyboard=0\n"
            "\n"
            "[Video]\n"
            "HalftoneScreen=0\n"
            "OpenGLRender=0\n"
            "\n"
            "[Sound]\n"
            "Device=2\n"
            "\n"
            "[Computer]\n"
            "ROMIndex=8\n"
            "GZUPagesCount=4\n"
            "CPUKind=4\n"
            "VideoKind=3\n"
            "VideoKindFlags=7\n"
            "EMMSize=3\n"
            "XMMSize=3\n"
            "HMASupport=1\n"
            "MouseSupport=1\n"
            "MouseCapture=0\n"
            "EnglishLang=1\n"
            "SoundQuality=0\n"
            "\n"
            "[CPU]\n"
            "Overclocking=0\n");
}

// Numbers for byte-sized fields are first cut to that width and then checked. ROMIndex 261 is 256
// + 5 and reads as 5; EMMSize -1 becomes 255 and is clamped to 7; Device 200 becomes 200 - 256 =
// -56. Overclocking keeps 32 bits, and 3000000000 does not fit, so it gives the default instead of
// a wrapped number.
TEST_F(Settings, BadValuesFallBackPerKey) {
  using Get = int (*)(const tFlags&);
  struct Case {
    const char *Section, *Key, *Text;
    // A captureless lambda converts to this function pointer. Returning int lets one table cover
    // byte, boolean and integer fields, and makes a failure print a number.
    Get Field;
    int Expected;
  } const kCases[] = {
      // Only the machine kinds offered stay; everything else becomes the PC/386.
      {"Computer", "ROMIndex", "7", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "ROMIndex", "3", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "ROMIndex", "4", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "ROMIndex", "12", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "ROMIndex", "5", [](const tFlags& f) { return int(f.ROMIndex); }, 5},
      {"Computer", "ROMIndex", "0", [](const tFlags& f) { return int(f.ROMIndex); }, 0},
      {"Computer", "ROMIndex", "261", [](const tFlags& f) { return int(f.ROMIndex); }, 5},  // low byte
      {"Computer", "ROMIndex", "-1", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "ROMIndex", "PC", [](const tFlags& f) { return int(f.ROMIndex); }, 8},
      {"Computer", "GZUPagesCount", "2", [](const tFlags& f) { return int(f.GZUPagesCount); }, 4},
      {"Computer", "GZUPagesCount", "0", [](const tFlags& f) { return int(f.GZUPagesCount); }, 4},
      {"Computer", "GZUPagesCount", "1", [](const tFlags& f) { return int(f.GZUPagesCount); }, 1},
      {"Computer", "GZUPagesCount", "257", [](const tFlags& f) { return int(f.GZUPagesCount); }, 1},
      // An unknown processor becomes the 8080 (0), not the default 80386 (4).
      {"Computer", "CPUKind", "9", [](const tFlags& f) { return int(f.CPUKind); }, 0},
      {"Computer", "CPUKind", "5", [](const tFlags& f) { return int(f.CPUKind); }, 0},
      {"Computer", "CPUKind", "-1", [](const tFlags& f) { return int(f.CPUKind); }, 0},
      {"Computer", "CPUKind", "260", [](const tFlags& f) { return int(f.CPUKind); }, 4},
      {"Computer", "CPUKind", "2", [](const tFlags& f) { return int(f.CPUKind); }, 2},
      {"Computer", "CPUKind", "z80", [](const tFlags& f) { return int(f.CPUKind); }, 4},
      // Too much memory becomes the most there is (7), not the default (3).
      {"Computer", "EMMSize", "200", [](const tFlags& f) { return int(f.EMMSize); }, 7},
      {"Computer", "EMMSize", "8", [](const tFlags& f) { return int(f.EMMSize); }, 7},
      {"Computer", "EMMSize", "0", [](const tFlags& f) { return int(f.EMMSize); }, 0},
      {"Computer", "EMMSize", "-1", [](const tFlags& f) { return int(f.EMMSize); }, 7},
      {"Computer", "EMMSize", "lots", [](const tFlags& f) { return int(f.EMMSize); }, 3},
      {"Computer", "XMMSize", "200", [](const tFlags& f) { return int(f.XMMSize); }, 7},
      {"Computer", "XMMSize", "262", [](const tFlags& f) { return int(f.XMMSize); }, 6},
      {"Computer", "XMMSize", "lots", [](const tFlags& f) { return int(f.XMMSize); }, 3},
      // Unchecked here; later start-up steps deal with them.
      {"Sound", "Device", "200", [](const tFlags& f) { return int(f.Device); }, -56},
      {"Sound", "Device", "258", [](const tFlags& f) { return int(f.Device); }, 2},
      {"Sound", "Device", "loud", [](const tFlags& f) { return int(f.Device); }, 2},
      {"Computer", "SoundQuality", "5", [](const tFlags& f) { return int(f.SoundQuality); }, 5},
      {"Computer", "SoundQuality", "hi", [](const tFlags& f) { return int(f.SoundQuality); }, 0},
      {"CPU", "Overclocking", "150", [](const tFlags& f) { return int(f.Overclocking); }, 150},
      {"CPU", "Overclocking", "-5", [](const tFlags& f) { return int(f.Overclocking); }, -5},
      {"CPU", "Overclocking", "3000000000", [](const tFlags& f) { return int(f.Overclocking); }, 0},
      {"CPU", "Overclocking", "fast", [](const tFlags& f) { return int(f.Overclocking); }, 0},
      {"Computer", "VideoKind", "9", [](const tFlags& f) { return int(f.VideoKind); }, 9},
      {"Computer", "VideoKind", "VGA", [](const tFlags& f) { return int(f.VideoKind); }, 3},
      {"Computer", "VideoKindFlags", "$FF00", [](const tFlags& f) { return int(f.VideoKindFlags); }, 0xFF00},
      {"Computer", "VideoKindFlags", "none", [](const tFlags& f) { return int(f.VideoKindFlags); }, 7},
      // Booleans: any number but zero is true; text is the default.
      {"Keyboard", "KeyDownEx", "2", [](const tFlags& f) { return int(f.KeyDownEx); }, 1},
      {"Keyboard", "KeyDownEx", "yes", [](const tFlags& f) { return int(f.KeyDownEx); }, 0},
      {"Keyboard", "ShowFullscreenKeyboard", "-1", [](const tFlags& f) { return int(f.ShowFullscreenKeyboard); }, 1},
      {"Keyboard", "ShowFullscreenKeyboard", "on", [](const tFlags& f) { return int(f.ShowFullscreenKeyboard); }, 0},
      {"Video", "HalftoneScreen", "5", [](const tFlags& f) { return int(f.HalftoneScreen); }, 1},
      {"Video", "HalftoneScreen", "true", [](const tFlags& f) { return int(f.HalftoneScreen); }, 0},
      {"Video", "OpenGLRender", "1", [](const tFlags& f) { return int(f.OpenGLRender); }, 1},
      {"Video", "OpenGLRender", "gl", [](const tFlags& f) { return int(f.OpenGLRender); }, 0},
      {"Computer", "HMASupport", "0", [](const tFlags& f) { return int(f.HMASupport); }, 0},
      {"Computer", "HMASupport", "off", [](const tFlags& f) { return int(f.HMASupport); }, 1},
      {"Computer", "MouseSupport", "0", [](const tFlags& f) { return int(f.MouseSupport); }, 0},
      {"Computer", "MouseSupport", "off", [](const tFlags& f) { return int(f.MouseSupport); }, 1},
      {"Computer", "MouseCapture", "3", [](const tFlags& f) { return int(f.MouseCapture); }, 1},
      {"Computer", "MouseCapture", "on", [](const tFlags& f) { return int(f.MouseCapture); }, 0},
      {"Computer", "EnglishLang", "0", [](const tFlags& f) { return int(f.EnglishLang); }, 0},
      {"Computer", "EnglishLang", "ru", [](const tFlags& f) { return int(f.EnglishLang); }, 1},
  };
  for (const Case& c : kCases) {
    WriteFile(std::string("[") + c.Section + "]\n" + c.Key + "=" + c.Text + "\n");
    const tFlags f = Loaded();
    EXPECT_EQ(c.Field(f), c.Expected) << c.Key << "=" << c.Text;
  }
}

TEST_F(Settings, FolderValues) {
  struct Case {
    // A control character, even a tab, makes the folder fall back to ProgramDir, which the
    // bracketed marker in Expected stands for. Length 7 counts the six characters of /tmp/a and
    // the 0x01 byte.
    std::string Text, Expected;
  } const kCases[] = {
      {"/home/user/Диски/", "/home/user/Диски/"},
      {"", ""},  // present but empty is kept, as the ini file gives it
      {std::string("/tmp/a\x01", 7), "<ProgramDir>"},
      {"/tmp/a\tb", "<ProgramDir>"},
  };
  for (const Case& c : kCases) {
    // The same text is given bare and in double quotes; both have to read alike, with the quotes
    // taken off.
    WriteFile("[Settings]\nOpenDiskFolder=" + c.Text + "\nOpenFilesFolder=\"" + c.Text + "\"\n");
    const tFlags f = Loaded();
    const std::string expected = c.Expected == "<ProgramDir>" ? ProgramDir : c.Expected;
    EXPECT_EQ(f.OpenDiskFolder, expected) << c.Text;
    EXPECT_EQ(f.OpenFilesFolder, expected) << c.Text;
  }
}

// A negative device is left out of the saved file, so the next load finds no key and returns to
// the default 2 instead of -56.
TEST_F(Settings, NegativeDeviceIsNotWrittenBack) {
  WriteFile("[Sound]\nDevice=200\n");
  tFlags f = Loaded();
  EXPECT_EQ(f.Device, -56);
  ASSERT_TRUE(f.SaveSettings(path));
  EXPECT_EQ(FileText().find("Device"), std::string::npos);
  EXPECT_EQ(Loaded().Device, 2);
}

TEST_F(Settings, DriveImagesAndLatches) {
  const std::string a = MakeImage("a.kdi"), c = MakeImage("системный диск.img");
  const std::string controlName = MakeImage("d\x02.kdi");  // exists, but a control character is refused
  fs::create_directories(dir / "folder.kdi");
  WriteFile("[Floppy]\n"
            "DiskImage[0]=" + a + "\n"
            "DriveClosed[0]=1\n"
            "DriveClosed[1]=1\n"  // a latch without an image
            "DiskImage[2]=" + c + "\n"
            "DriveClosed[2]=lock\n"
            "DiskImage[3]=" + controlName + "\n"
            "DriveClosed[3]=1\n");
  // Drive 2 shows a latch that is not a number, which reads as open; drives 1 and 3 show latches
  // that are dropped because no image was kept for them.
  tFlags f = Loaded();
  EXPECT_EQ(f.DiskImage, (std::array<std::string, 4>{a, "", c, ""}));
  EXPECT_EQ(f.DriveClosed, (std::array<bool, 4>{true, false, false, false}));

  // Images that are gone, or are folders, leave their drive empty and its latch ignored.
  WriteFile("[Floppy]\n"
            "DiskImage[0]=" + (dir / "gone.kdi").string() + "\n"
            "DriveClosed[0]=1\n"
            "DiskImage[1]=" + (dir / "folder.kdi").string() + "\n"
            "DriveClosed[1]=1\n"
            "DiskImage[2]=" + c + "\n"
            "DriveClosed[2]=7\n");
  f = Loaded();
  EXPECT_EQ(f.DiskImage, (std::array<std::string, 4>{"", "", c, ""}));
  EXPECT_EQ(f.DriveClosed, (std::array<bool, 4>{false, false, true, false}));

  // Only drives with an image are written, a latch only when closed.
  f.DiskImage[0] = a;
  // Drive 0 has an image and an open latch, drive 1 a closed latch without an image, drive 2 both.
  // So the file gets DiskImage[0], DiskImage[2] and DriveClosed[2], and index 1 does not appear.
  f.DriveClosed = {false, true, true, false};
  ASSERT_TRUE(f.SaveSettings(path));
  const std::string text = FileText();
  EXPECT_NE(text.find("[Floppy]\nDiskImage[0]=" + a + "\nDiskImage[2]=" + c + "\nDriveClosed[2]=1\n\n[Keyboard]"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("[1]"), std::string::npos) << text;
}

// Written as they stand, these paths would end their own line and add keys or sections that the
// next load obeys. The save has to leave such values out, so they come back as defaults:
// ProgramDir for the folders and an empty drive.
TEST_F(Settings, PathWithLineBreakCannotInjectKeys) {
  tFlags f = Defaults();
  f.OpenDiskFolder = "/tmp/x\nInjected=1";
  f.OpenFilesFolder = "/tmp/y\r\n[Computer]";
  f.DiskImage[1] = MakeImage("b.kdi") + "\n[Computer]\nROMIndex=3";
  f.DriveClosed[1] = true;
  // Differs from the default 8 that both a missing key and the refused value 3 would give, so
  // reading 5 back proves that the real key won.
  f.ROMIndex = 5;
  ASSERT_TRUE(f.SaveSettings(path));
  const std::string text = FileText();
  EXPECT_EQ(text.find("Injected"), std::string::npos) << text;
  EXPECT_EQ(text.find("[1]"), std::string::npos) << text;
  const tFlags back = Loaded();
  EXPECT_EQ(back.OpenDiskFolder, ProgramDir);
  EXPECT_EQ(back.OpenFilesFolder, ProgramDir);
  EXPECT_EQ(back.ROMIndex, 5);
  EXPECT_EQ(back.DiskImage[1], "");
}

// A value for every key that differs from its default.
tFlags Unusual(const std::string& ImageA, const std::string& ImageD) {
  // ImageA and ImageD must name existing files if the result is to be loaded back equal; empty
  // names will do for a save alone.
  tFlags f;
  f.OpenDiskFolder = "/home/user/Диски/";
  f.OpenFilesFolder = "  /srv/files with blanks  ";
  f.DiskImage = {ImageA, "", "", ImageD};
  // One of the two drives with images is closed and the other open, so both latch states are
  // covered.
  f.DriveClosed = {true, false, false, false};
  f.KeyDownEx = true;
  f.ShowFullscreenKeyboard = true;
  f.Device = 1;
  f.ROMIndex = 2;
  f.GZUPagesCount = 1;
  f.CPUKind = 1;
  f.HalftoneScreen = true;
  f.OpenGLRender = true;
  // The smallest 32-bit number, written as a difference because 2147483648 alone does not fit an
  // int.
  f.Overclocking = -2147483647 - 1;
  f.VideoKind = 1;
  // Close to the largest signed 32-bit value, with the three low bits clear that the default 7
  // sets.
  f.VideoKindFlags = 0x7FFFFFF8;
  f.EMMSize = 7;
  f.XMMSize = 0;
  f.HMASupport = false;
  f.MouseSupport = false;
  f.MouseCapture = true;
  f.EnglishLang = false;
  f.SoundQuality = 2;
  return f;
}

TEST_F(Settings, EveryKeyRoundTrips) {
  const tFlags f = Unusual(MakeImage("a.kdi"), MakeImage("жёсткий диск.img"));
  ASSERT_TRUE(f.SaveSettings(path));
  EXPECT_EQ(Loaded(), f);

  // Every key the table describes is in the file; DiskImage[1..2] are empty and so absent.
  const std::string text = FileText();
  // Driven by the key table, so a new key that is described but not saved fails here. The line
  // break in front ties a match to the start of a line, and the equals sign behind keeps VideoKind
  // from matching VideoKindFlags.
  for (const FlagsKey& k : FlagsKeys()) {
    const bool drives = std::holds_alternative<DriveKeys>(k.Field);
    const std::string key = std::string(k.Key) + (drives ? "[0]=" : "=");
    EXPECT_NE(text.find("\n" + key), std::string::npos) << key;
  }
  EXPECT_NE(text.find("\nDriveClosed[0]=1\n"), std::string::npos);
  EXPECT_NE(text.find("\nDiskImage[3]="), std::string::npos);

  // Saving twice gives the same file; a key added by hand is dropped.
  ASSERT_TRUE(Loaded().SaveSettings(path));
  EXPECT_EQ(FileText(), text);
  std::ofstream(path, std::ios::app) << "[Extra]\nByHand=1\n";
  ASSERT_TRUE(Loaded().SaveSettings(path));
  EXPECT_EQ(FileText(), text);
}

TEST_F(Settings, FailedSaveKeepsTheOldFile) {
  // ByHand is a key that a successful save drops, so even a partial rewrite would show.
  const std::string old = "[Computer]\nROMIndex=0\nByHand=1\n";
  WriteFile(old);
  const tFlags f = Unusual("", "");

  // The save breaks off ten bytes in. The old text has to survive this, so the new text must not
  // be written straight over it.
  platform::FileWriteFault::FailAfterBytes = 10;
  EXPECT_FALSE(f.SaveSettings(path));
  platform::FileWriteFault::FailAfterBytes = -1;
  EXPECT_EQ(FileText(), old);

  // A read-only settings file is left alone, even for root.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(f.SaveSettings(path));
  EXPECT_EQ(FileText(), old);
  // The one entry is the settings file itself; this test makes no images, so the count holds.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary file left

  EXPECT_FALSE(f.SaveSettings(dir / "no such folder" / "quelmar.ini"));
}

}  // namespace

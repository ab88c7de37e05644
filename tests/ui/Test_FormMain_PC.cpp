// The main window's PC side under Qt's offscreen platform: the memory and mouse options given
// to the PC machines at start-up and on a machine choice, the Poisk-1 item's rule, PC keys
// through the keyboard model, the caption and screen panel of a running PC in each video mode,
// and drives C and D with hard-disk images.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <linux/input-event-codes.h>

#include <regex>

#include "FormMainFixture.h"
#include "devices/FDC.h"
#include "devices/Keyboard.h"
#include "platform/qt/QtWindowTarget.h"
#include "ui/FormMain_PaintBox.h"
#include "tests/support/DiskTools.h"

namespace {

using namespace formtest;
namespace fs = std::filesystem;

constexpr uint32_t kFloppySize = 1'474'560;

std::string PcSettings(int Kind, const std::string& More = "") {
  return "[Computer]\nROMIndex=" + std::to_string(Kind) + "\nEnglishLang=1\n" + More;
}

// The start-up gives the stored EMS, XMS and mouse options to the PC/XT, PC/AT and PC/386 and
// the high memory area to the AT kinds; the Poisk-1, which no settings file selects, gets
// none of them from the same step.
TEST_F(FormMainTest, TheStartUpHandsTheMemoryAndMouseOptionsToThePcKindsAlone) {
  const std::string options = "EMMSize=2\nXMMSize=4\nHMASupport=1\nMouseSupport=1\n";
  struct Case {
    const char* name;
    int kind;
    PcOptions machine;
  } const cases[] = {
      {"PC/XT", 5, {2, 4, 0, 1}},
      {"PC/AT", 6, {2, 4, 1, 1}},
      {"PC/386", 8, {2, 4, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(PcSettings(c.kind, options));
    TMainForm& f = Open();
    EXPECT_EQ(f.Computer->GetMachineKind(), c.kind);
    EXPECT_EQ(PcOptionsOf(f), c.machine);
    EXPECT_EQ(f.Computer->Machine->RAM.size(), tMemory_PCXT::kBaseMemory + 6 * tMemory_PCXT::kMegabyte);
    EXPECT_TRUE(f.mnuEMMItems[2]->isChecked());
    EXPECT_EQ(f.mnuXMM->menuAction()->isVisible(), c.kind != 5);
    EXPECT_EQ(f.mnuXMMItems[5]->isChecked(), c.kind != 5);
    EXPECT_TRUE(f.mnuMouseSupport->isChecked());
    windows.reset();
  }
  SCOPED_TRACE("Poisk-1");
  WriteSettings(PcSettings(6, "EMMSize=0\nXMMSize=0\nHMASupport=0\nMouseSupport=0\n"));
  TMainForm& f = Open();
  f.Computer->SelectMachineKind(7);
  Flags->EMMSize = Flags->XMMSize = 5;
  Flags->HMASupport = Flags->MouseSupport = true;
  f.ApplyMachineOptions();
  EXPECT_EQ(PcOptionsOf(f), (PcOptions{0, 0, 0, 0}));
}

// A PC machine made for a machine choice shows, and runs with, the options the settings hold:
// the next run gives the settings to the machine, so the check marks may not say otherwise.
TEST_F(FormMainTest, AMachineChoiceShowsTheOptionsItsRunWillHave) {
  WriteKorvetSettings("EMMSize=4\nXMMSize=2\nHMASupport=1\nMouseSupport=0\n");
  TMainForm& f = Open();
  Choose(f.mnuPCXT);
  EXPECT_EQ(PcOptionsOf(f), (PcOptions{4, 2, 0, 0}));
  EXPECT_TRUE(f.mnuEMMItems[4]->isChecked());
  EXPECT_FALSE(f.mnuMouseSupport->isChecked());
  // The same machine object goes on as the PC/AT, now with the high memory area.
  const tMemory_Korvet64Kb* xt = f.Computer->Machine.get();
  Choose(f.mnuPCAT);
  EXPECT_EQ(f.Computer->Machine.get(), xt);
  EXPECT_EQ(PcOptionsOf(f), (PcOptions{4, 2, 1, 0}));
  EXPECT_TRUE(f.mnuXMMItems[3]->isChecked());
  Choose(f.mnuKorvet20);
  EXPECT_EQ(PcOptionsOf(f), (PcOptions{}));
  EXPECT_EQ(Flags->EMMSize, 4) << "a Korvet keeps the PC options in the settings";
}

// The hidden Poisk-1 item is offered only while a file poisk1.* lies in the ROM folder; without
// one it keeps a negative Tag, and no later update offers it. (A hidden item reads as disabled
// whatever it is given, so the Tag is what tells.)
TEST_F(FormMainTest, ThePoiskItemIsOfferedOnlyWithItsRomFile) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    bool offered;
  } const cases[] = {
      {"no ROM folder", {}, false},
      {"other files only", {"poisk1", "poisk10.rom", "xpoisk1.rom", "Poisk1.rom"}, false},
      {"poisk1.rom", {"poisk1.rom"}, true},
      {"poisk1.ext alone", {"poisk1.ext"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scratch.path() / "ROMS");
    if (!c.files.empty()) fs::create_directories(scratch.path() / "ROMS");
    // A folder of that name is no file either.
    fs::create_directories(scratch.path() / "ROMS" / "poisk1.d");
    for (const char* name : c.files) std::ofstream(scratch.path() / "ROMS" / name) << "x";
    WriteKorvetSettings();
    TMainForm& f = Open();
    EXPECT_FALSE(f.mnuPoisk1->isVisible());
    EXPECT_EQ(f.mnuPoisk1->data().toInt(), c.offered ? 7 : -7);
    Choose(f.mnuKorvet11);
    EXPECT_EQ(f.mnuPoisk1->data().toInt(), c.offered ? 7 : -7);
    windows.reset();
  }
}

// What the window passes to the keyboard model, as the PC machines read it: the PC BIOS key
// word of each press and release (bit 15 set), left and right modifiers apart.
TEST_F(FormMainTest, PcKeysReachTheKeyboardModelAsPcKeyWords) {
  WriteSettings(PcSettings(6));
  TMainForm& f = Open();
  tKorvetKeyboard& keys = *f.FKeyboardModel;
  auto drain = [&] {
    std::vector<uint16_t> words;
    uint16_t word = 0;
    while (keys.HasKeyEvents())
      if (keys.ReadPCKey(0, word, false)) words.push_back(word);
    return words;
  };
  drain();
  struct Key {
    int qt;
    quint32 code;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<Key, bool>> events;  // key, down
    std::vector<uint16_t> words;
  };
  const Key a{Qt::Key_A, KEY_A, "a"}, x{Qt::Key_X, KEY_X, "x"}, alt{Qt::Key_Alt, KEY_LEFTALT, ""};
  const Case cases[] = {
      {"A", {{a, true}, {a, false}}, {0x1E61, 0x9E61}},
      {"Enter", {{{Qt::Key_Return, KEY_ENTER, "\r"}, true}}, {0x1C0D}},
      {"Esc", {{{Qt::Key_Escape, KEY_ESC, "\x1b"}, true}}, {0x011B}},
      {"Backspace", {{{Qt::Key_Backspace, KEY_BACKSPACE, "\b"}, true}}, {0x0E08}},
      {"Tab", {{{Qt::Key_Tab, KEY_TAB, "\t"}, true}}, {0x0F09}},
      {"F1", {{{Qt::Key_F1, KEY_F1, ""}, true}}, {0x3B00}},
      {"F10", {{{Qt::Key_F10, KEY_F10, ""}, true}}, {0x4400}},
      {"Left arrow", {{{Qt::Key_Left, KEY_LEFT, ""}, true}}, {0x4B00}},
      {"Page Down", {{{Qt::Key_PageDown, KEY_PAGEDOWN, ""}, true}}, {0x5100}},
      {"left Shift", {{{Qt::Key_Shift, KEY_LEFTSHIFT, ""}, true}}, {0x2A00}},
      {"right Shift", {{{Qt::Key_Shift, KEY_RIGHTSHIFT, ""}, true}}, {0x3600}},
      {"left Ctrl", {{{Qt::Key_Control, KEY_LEFTCTRL, ""}, true}}, {0x1D00}},
      {"right Ctrl", {{{Qt::Key_Control, KEY_RIGHTCTRL, ""}, true}}, {0x1DE0}},
      // A key with Alt brings the Alt keys as they are held, and its release the release of the
      // Alt not held; the BIOS keeps the two Alt keys apart, so the left one stays down for it.
      {"Alt with X", {{alt, true}, {x, true}, {x, false}, {alt, false}},
       {0x3800, 0x3800, 0x2D78, 0xB8E0, 0xAD78, 0xAD78, 0xB800, 0xB8E0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, down] : c.events) SendKey(f, down, key.qt, key.code + kX11, QString::fromUtf8(key.text));
    const std::vector<uint16_t> words = drain();
    EXPECT_EQ(words, c.words);
    f.AppDeactivate();
    drain();
  }
}

// A boot floppy that sets one video mode through the video BIOS and stays in it.
fs::path ModeFloppy(const fs::path& Dir, int Mode) {
  const fs::path boot = Dir / "boot.bin", image = Dir / ("mode" + std::to_string(Mode) + ".img");
  const disktools::Result made = disktools::RunTool(
      Dir, {"nasm", "-f", "bin", "-DMODE=" + std::to_string(Mode), "-o", boot.string(),
            (fs::path(QUELMAR_TEST_DATA_DIR) / "set_mode.asm").string()});
  EXPECT_TRUE(made.ok) << made.output;
  fs::copy_file(boot, image, fs::copy_options::overwrite_existing);
  fs::resize_file(image, kFloppySize);
  return image;
}

// The caption of a running PC names the adapter's mode as its mode record has it, and the
// screen panel takes the display size the machine gives for the mode, with the mode's frame
// stretched onto it.
TEST_F(FormMainTest, ThePcCaptionNamesTheVideoModeAndThePanelFollowsIt) {
  if (!disktools::HaveTool("nasm")) GTEST_SKIP() << "nasm is not installed";
  struct Case {
    const char* name;
    int videoKind, mode;
    const char* part;  // the caption's mode part
    int32_t frameWidth, frameHeight;
  } const cases[] = {
      {"CGA 03h", 1, 0x03, ", TEXT 03=80x25x16", 640, 200},
      {"CGA 04h", 1, 0x04, ", GRAPH 04=320x200x4", 320, 200},
      // The number is the adapter's own id of the mode: the EGA draws no 640-wide planar mode
      // (127), and the VGA counts 640 x 480 among its planar modes of id 13.
      {"EGA 0Dh", 2, 0x0D, ", GRAPH 0D=320x200x16", 320, 200},
      {"EGA 10h", 2, 0x10, ", GRAPH 7F=640x350x16", 640, 350},
      {"VGA 12h", 3, 0x12, ", GRAPH 0D=640x480x16", 640, 480},
      {"VGA 13h", 3, 0x13, ", GRAPH 13=320x200x256", 320, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path floppy = ModeFloppy(scratch.path(), c.mode);
    WriteSettings(PcSettings(6, "VideoKind=" + std::to_string(c.videoKind) +
                                    "\n[CPU]\nOverclocking=100\n[Floppy]\nDiskImage[0]=" + floppy.string() +
                                    "\nDriveClosed[0]=1\n"));
    TMainForm& f = Open();
    ASSERT_EQ(f.Computer->Machine->GetVideoKind(), c.videoKind);
    const std::regex caption(std::string(R"(Quelmar \(FPS=\d+, CPU=\d+\.\d\d Mhz)") + c.part +
                             R"(, SOUND=O(n|ff)\))");
    const auto& video = static_cast<tMemory_PCXT&>(*f.Computer->Machine).Video;
    std::string title;
    QRect panel, fitted;
    TPoint frame, display;
    f.btnStartClick();
    EXPECT_TRUE(RunSteps({
        {"the mode set and a frame drawn",
         [&] {
           const tVideoMode& m = video->Mode;
           return Running() && m.Width == c.frameWidth && m.Height == c.frameHeight && !f.Computer->IsScreenChanged();
         }},
        {"the caption",
         [&] {
           title = f.windowTitle().toStdString();
           return std::regex_match(title, caption);
         }},
        {"the panel",
         [&] {
           f.Computer->Machine->GetScreenSize(&frame, display);
           panel = f.KorvetScreen->geometry();
           fitted = FitScreenPanel(display.X, display.Y, f.MainCenterPanel->width(), f.MainCenterPanel->height());
           f.btnStopClick();
           return true;
         }},
    })) << title;
    EXPECT_EQ(frame.X, c.frameWidth);
    EXPECT_EQ(frame.Y, c.frameHeight);
    EXPECT_EQ(display.X, 320);
    EXPECT_EQ(display.Y, 200);
    EXPECT_EQ(panel, fitted);
    EXPECT_GT(panel.width(), 320) << "scaled up into the centre panel";
    windows.reset();
  }
}

// On the PC drives C and D hold hard-disk images: one made by mkfs.fat loads into drive C through
// its dialog, is a disk the drive can read, and is there again after a restart; a floppy image
// in drive D stays loaded but the drive cannot read it.
TEST_F(FormMainTest, DrivesCAndDTakeHardDiskImagesOnThePc) {
  if (!disktools::HaveTool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
  const fs::path disk = scratch.path() / "hard.img", floppy = scratch.path() / "floppy.img";
  for (auto [image, kilobytes] : {std::pair{disk, 32'117'760 / 1024}, {floppy, 1440}}) {
    const disktools::Result made =
        disktools::RunTool(scratch.path(), {"mkfs.fat", "-C", image.string(), std::to_string(kilobytes)});
    ASSERT_TRUE(made.ok) << made.output;
  }
  WriteSettings(PcSettings(6));
  {
    TMainForm& f = Open();
    for (auto [drive, image] : {std::pair{2, disk}, {3, floppy}}) {
      AnswerFileDialog(image.string());
      Choose(f.mnuFloppy[drive].Load);
      Process(300);
      EXPECT_TRUE(f.Computer->IsDiskLoaded(drive));
      EXPECT_EQ(Flags->DiskImage[drive], image.string());
      EXPECT_EQ(f.Drives[drive]->toolTip().toStdString(), image.string());
    }
    EXPECT_TRUE(f.Computer->Machine->FDC->GetDrive(2)->GeometryValid);
    EXPECT_FALSE(f.Computer->Machine->FDC->GetDrive(3)->GeometryValid) << "a floppy image in a hard-disk drive";
    windows.reset();
  }
  TMainForm& again = Open();
  EXPECT_EQ(again.Computer->GetDiskFileName(2), disk.string());
  EXPECT_EQ(again.Computer->Machine->FDC->GetDrive(2)->ImageSize(), 32'117'760u);
  EXPECT_TRUE(again.Computer->Machine->FDC->GetDrive(2)->GeometryValid);
  // The Korvet's drive C is a floppy drive again: the hard-disk image gives it no geometry.
  Choose(again.mnuKorvet20);
  EXPECT_FALSE(again.Computer->Machine->FDC->GetDrive(2)->GeometryValid);
}

}  // namespace

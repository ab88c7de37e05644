// The headless runner as the tool every machine is tested through: what it types into real
// software, the pictures and texts it writes, and what it leaves behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "machines/EmuKorvetData.h"
#include "machines/EmuKorvet_PC.h"
#include "platform/FileIO.h"
#include "tests/lumo/ImageTools.h"
#include "tests/support/HeadlessKorvet.h"

namespace {

class HeadlessRunnerTest : public testsupport::HeadlessKorvet {
 protected:
  // Runs the command line in the scratch folder; its exit status, stderr into Errors.
  int Tool(const std::string& Arguments) {
    const std::string err = scratch / "stderr.txt";
    const int status = std::system(("cd '" + scratch.path().string() + "' && " + Arguments + " >/dev/null 2>'" + err + "'").c_str());
    Errors = testsupport::ReadFileText(err);
    return WEXITSTATUS(status);
  }
  std::string tool = QUELMAR_HEADLESS_TOOL;
  std::string Errors;
};

// Every printable character typed at the MicroDOS prompt comes back in the system's own echo.
TEST_F(HeadlessRunnerTest, EveryPrintableCharacterTypedIntoMicroDosIsEchoedAsTyped) {
  CopyRoms({"korvet20.rom"});
  const auto disk = CopyDisk("mdos2_880630.kdi");
  if (IsSkipped()) return;
  std::string printable;
  for (char c = 0x20; c < 0x7F; ++c) printable += c == '\\' ? std::string("\\\\") : std::string(1, c);
  HeadlessOptions o = Options(0, 1300);
  o.Disks = {{0, disk}};
  o.Typing = {{650, printable}};
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  // The prompt line takes 62 characters after "A>", the next line the rest.
  const tMemory_Korvet64Kb& m = *run.Computer().Machine;
  std::string echoed;
  for (int cell = 4 * 64 + 2; cell < 6 * 64; ++cell) echoed += char(m.TextScreen[cell][1]);
  std::string expected;
  for (char c = 0x20; c < 0x7F; ++c) expected += c;
  EXPECT_EQ(echoed.substr(0, expected.size()), expected) << run.ScreenText();
}

// The row of FILLER's menu that its highlight bar lies on, 5 to 7; -1 for none.
int HighlightedRow(tComputer_I8080_Korvet& Computer) {
  constexpr uint32_t kBar = 0x5255FF;
  Computer.RenderScreen();
  const tLumoGDI32Bitmap& f = *Computer.Machine->FrameBitmap;
  for (int row = 5; row <= 7; ++row)
    if ((reinterpret_cast<const uint32_t*>(f.Rows[f.Height - 1 - (16 * row + 8)])[130] & 0xFFFFFF) == kBar) return row;
  return -1;
}

// FILLER's menu is driven with the arrow keys, its game left with Esc, and Exit goes back to
// CP/M. The game looks at the keyboard seldom while it plays: each key is held 8 frames.
TEST_F(HeadlessRunnerTest, FillerIsLeftWithEscapeAndDrivenWithTheArrowKeys) {
  CopyRoms({"korvet20.rom"});
  const auto disk = CopyDisk("disk3.kdi");
  if (IsSkipped()) return;
  HeadlessOptions o = Options(0, 2400);
  o.Disks = {{0, disk}};
  o.Typing = {{650, "FILLER\\n"}, {1400, "\\n"}, {1700, "\\e"}, {2000, "{DOWN}{DOWN}"}, {2100, "{UP}"}, {2200, "{DOWN}\\n"}};
  o.HoldFrames = 8;
  HeadlessRun run(o);
  std::map<int, int> highlight;
  std::map<int, std::string> text;
  auto frame = run.Host().OnFrame;
  int n = 0;
  run.Host().OnFrame = [&] {
    ++n;
    if (n == 1390 || n == 1650 || n == 1950 || n == 2090 || n == 2150) {
      highlight[n] = HighlightedRow(run.Computer());
      text[n] = run.ScreenText();
    }
    frame();
  };
  ASSERT_TRUE(run.Run()) << run.Error;
  EXPECT_EQ(highlight[1390], 5) << "Play game\n" << text[1390];
  EXPECT_NE(text[1650].find("Player 1"), std::string::npos) << text[1650];
  EXPECT_EQ(text[1650].find("Play game"), std::string::npos) << "playing";
  EXPECT_NE(text[1950].find("Play game"), std::string::npos) << "back in the menu\n" << text[1950];
  EXPECT_EQ(highlight[1950], 5);
  EXPECT_EQ(highlight[2090], 7) << "Exit";
  EXPECT_EQ(highlight[2150], 6) << "Redefine keys";
  EXPECT_NE(run.ScreenText().find("A>"), std::string::npos) << run.ScreenText();
}

// One image in two drives: the question the window asks is answered yes, as a user who typed
// both drives means it.
TEST_F(HeadlessRunnerTest, OneImageInTwoDrivesIsAskedAboutAndTaken) {
  const auto image = scratch.path() / "blank.kdi";
  std::ofstream(image, std::ios::binary) << std::string(819200, '\xE5');
  HeadlessOptions o = Options(0, 1);
  o.Disks = {{0, image}, {1, image}};
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  EXPECT_EQ(run.Host().Questions.size(), 1u);
  EXPECT_TRUE(run.Computer().IsDiskLoaded(0));
  EXPECT_TRUE(run.Computer().IsDiskLoaded(1));
}

TEST_F(HeadlessRunnerTest, TheRomFolderIsPutBackForTheNextRun) {
  SetRomsFolder(scratch.path() / "before");
  {
    HeadlessRun run(Options(0, 1));
    EXPECT_EQ(RomsFolder(), roms);
  }
  EXPECT_EQ(RomsFolder(), scratch.path() / "before");
  SetRomsFolder(std::nullopt);
}

// A picture of each depth the machines render, read back by ImageMagick.
TEST_F(HeadlessRunnerTest, FramesOfEveryDepthAreWrittenAsTheyShow) {
  IMAGETOOLS_REQUIRE_TOOL("convert");
  const uint32_t colours[4] = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
  tLumoGDI4Bitmap four;
  four.SetSize(3, 2, true, 0);
  for (uint8_t i = 0; i < 4; ++i) four.SetPaletteColor(i, colours[i]);
  four.Rows[1][0] = 0x12;  // top row: 1, 2, 3
  four.Rows[1][1] = 0x30;
  four.Rows[0][0] = 0x00;  // bottom row: 0, 0, 1
  four.Rows[0][1] = 0x10;
  tLumoGDI8Bitmap eight;
  eight.SetSize(3, 2, true, 0);
  for (uint8_t i = 0; i < 4; ++i) eight.ColorTable[i] = colours[i];
  eight.Rows[1][0] = 1, eight.Rows[1][1] = 2, eight.Rows[1][2] = 3, eight.Rows[0][2] = 1;
  tLumoGDI32Bitmap thirtyTwo;
  thirtyTwo.SetSize(3, 2, true, 0);
  for (int x = 0; x < 3; ++x) reinterpret_cast<uint32_t*>(thirtyTwo.Rows[1])[x] = colours[x + 1];
  reinterpret_cast<uint32_t*>(thirtyTwo.Rows[0])[0] = colours[0];
  reinterpret_cast<uint32_t*>(thirtyTwo.Rows[0])[1] = colours[0];
  reinterpret_cast<uint32_t*>(thirtyTwo.Rows[0])[2] = colours[1];
  const std::vector<uint32_t> expected = {colours[1], colours[2], colours[3], colours[0], colours[0], colours[1]};
  const std::pair<const char*, const tLumoBitmap*> cases[] = {{"4", &four}, {"8", &eight}, {"32", &thirtyTwo}};
  for (const auto& [name, bitmap] : cases) {
    SCOPED_TRACE(name);
    const std::string png = scratch / (std::string(name) + ".png"), ppm = scratch / (std::string(name) + ".ppm");
    ASSERT_TRUE(WriteBitmapPng(png, *bitmap));
    ASSERT_TRUE(imagetools::Run("convert '" + png + "' '" + ppm + "'"));
    imagetools::Picture p;
    ASSERT_TRUE(imagetools::ReadPnm(ppm, p));
    EXPECT_EQ(p.Width, 3);
    EXPECT_EQ(p.Pixels, expected);
  }
}

// The command line: a bare output name lies in the current folder, every output is written
// even when another is not, a state file that cannot be copied is said, --hold is checked.
TEST_F(HeadlessRunnerTest, TheToolWritesBareNamesAndSaysWhatItCannotDo) {
  CopyRoms({"korvet20.rom"});
  if (IsSkipped()) return;
  const std::string base = tool + " --machine 0 --rom-dir '" + roms.string() + "'";
  EXPECT_EQ(Tool(base + " --frames 100 --hold 5 --type '1:DIR\\n' --png out.png --text out.txt"), 0) << Errors;
  EXPECT_GT(testsupport::ReadFileBytes(scratch.path() / "out.png").size(), 8u);
  EXPECT_EQ(Line(testsupport::ReadFileText(scratch.path() / "out.txt"), 0), "ОПТС  2.0");
  EXPECT_EQ(Tool(base + " --frames 1 --png missing/folder/../x.png --text text.txt --png /proc/x.png"), 1);
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "text.txt")) << "the text is written all the same";
  EXPECT_EQ(Tool(base + " --frames 1 --hold 0"), 2);
  EXPECT_EQ(Tool(base + " --frames 1 --type '1:\\q'"), 1);
  EXPECT_NE(Errors.find("unknown escape"), std::string::npos) << Errors;

  ASSERT_EQ(Tool(base + " --frames 10 --save-state k.sav"), 0) << Errors;
  // No file of more than 100 KB may be written: the copy the run loads from cannot be made.
  EXPECT_EQ(Tool("trap '' XFSZ; ulimit -f 100; " + base + " --frames 1 --load-state k.sav"), 1);
  EXPECT_NE(Errors.find("cannot copy the state file"), std::string::npos) << Errors;
}

}  // namespace

namespace {

// The PC machines through the runner: FreeDOS from the shared floppy, copied so it may be written.
class HeadlessPcTest : public HeadlessRunnerTest {
 protected:
  std::filesystem::path FreeDos() {
    const auto from = testsupport::AssetPath("dos/freedos.boot.disk.1.4MB.img");
    if (!std::filesystem::exists(from)) {
      [&from] { GTEST_SKIP() << "test data absent: " << from; }();
      return {};
    }
    const auto to = scratch.path() / "a.img";
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }
};

// FreeCOM echoes the command line: every printable character typed on the PC's keyboard comes
// back as typed, the line wrapping at the 80th column.
TEST_F(HeadlessPcTest, EveryPrintableCharacterTypedAtTheDosPromptIsEchoedAsTyped) {
  const auto disk = FreeDos();
  if (IsSkipped()) return;
  std::string printable, typed;
  for (char c = 0x21; c < 0x7F; ++c) {
    printable += c;
    typed += c == '\\' ? std::string("\\\\") : c == '^' || c == '{' ? std::string("\\") + c : std::string(1, c);
  }
  HeadlessOptions o = Options(6, 2000);
  o.Disks = {{0, disk}};
  o.Typing = {{1300, typed}};
  o.HoldFrames = 1;
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  std::string screen = run.ScreenText();
  const std::string prompt = "A:\\>";
  const size_t at = screen.rfind(prompt);
  ASSERT_NE(at, std::string::npos) << screen;
  const std::string line = (prompt + printable);
  EXPECT_EQ(screen.substr(at, 80) + screen.substr(at + 81, line.size() - 80), line) << screen;
}

// Unpaced runs charge the BIOS services by the runner's own clock, so a run repeats exactly.
TEST_F(HeadlessPcTest, TheToolPicksTheProcessorSavesTheDiskAndRepeats) {
  const auto disk = FreeDos();
  if (IsSkipped()) return;
  const std::string run = tool + " --machine 8 --rom-dir . --disk A=a.img --frames 1300 --cpu 3 --text ";
  ASSERT_EQ(Tool(run + "one.txt --save-disk A=saved.img"), 0) << Errors;
  ASSERT_EQ(Tool(run + "two.txt"), 0) << Errors;
  const std::string one = testsupport::ReadFileText(scratch.path() / "one.txt");
  EXPECT_NE(one.find("A:\\>"), std::string::npos) << one;
  EXPECT_EQ(one, testsupport::ReadFileText(scratch.path() / "two.txt"));
  EXPECT_EQ(testsupport::ReadFileText(scratch.path() / "saved.img"), testsupport::ReadFileText(disk))
      << "FreeDOS wrote nothing to its boot disk";
  ASSERT_EQ(Tool(tool + " --machine 8 --rom-dir . --frames 5 --cpu 2 --text banner.txt"), 0) << Errors;
  EXPECT_NE(testsupport::ReadFileText(scratch.path() / "banner.txt").find("Quelmar/AT BIOS v.0.16 (05/07/2007)\n\nCPU 8086,"),
            std::string::npos);
  EXPECT_EQ(Tool(tool + " --machine 6 --rom-dir . --frames 5 --cpu 5"), 2);
  EXPECT_NE(Errors.find("the CPU kind is a number from 0 to 4"), std::string::npos) << Errors;
  EXPECT_EQ(Tool(tool + " --machine 6 --rom-dir . --frames 5 --save-disk E=x.img"), 2);
}

// The PC's memory and mouse options: the banner names the memories, and the state the run
// saves holds them and what the host mouse did.
TEST_F(HeadlessPcTest, ThePcsMemoryAndMouseOptionsReachTheMachine) {
  const std::string run = tool + " --machine 6 --rom-dir . --frames 20 ";
  ASSERT_EQ(Tool(run + "--ems 1 --xms 2 --hma --mouse --mouse-at 5:100,50 --mouse-at 8:100,50,3 --mouse-at 12:20,30,1"
                       " --text banner.txt --save-state pc.sav"),
            0)
      << Errors;
  EXPECT_NE(testsupport::ReadFileText(scratch.path() / "banner.txt").find("RAM 640Kb, XMS 2Mb, EMS 1Mb, FDD"),
            std::string::npos);
  std::vector<uint8_t> state;
  ASSERT_TRUE(platform::ReadWholeFile(scratch.path() / "pc.sav", state));
  HeadlessHost host;
  tComputer_I8080_Korvet computer(host);
  ASSERT_TRUE(computer.LoadMachineState(state));
  const tMemory_PCXT& m = static_cast<const tMemory_PCXT&>(*computer.Machine);
  EXPECT_EQ(m.EmsMegabytes, 1);
  EXPECT_EQ(m.XmsMegabytes, 2);
  EXPECT_EQ(m.HmaSupport, 1);
  EXPECT_EQ(m.MouseSupport, 1);
  EXPECT_EQ(m.Video->PointerPosition, (TPoint{20, 30})) << "moved at frame 12";
  EXPECT_EQ(m.MouseButtons, 0x01) << "both pressed at frame 8, the right one released at 12";
  EXPECT_EQ(m.MousePressCount[0], 1);
  EXPECT_EQ(m.MousePressPos[1], (TPoint{100, 50}));
  EXPECT_EQ(m.MouseReleasePos[1], (TPoint{20, 30}));
  for (const char* bad : {"--ems 8", "--xms x", "--mouse-at 5:10", "--mouse-at 0:1,2", "--mouse-at 5:1,2,8", "--mouse-at 5:1,,2"})
    EXPECT_EQ(Tool(run + bad), 2) << bad;
  EXPECT_NE(Errors.find("the mouse is given as FRAME:X,Y or FRAME:X,Y,BUTTONS"), std::string::npos) << Errors;
}

}  // namespace

// The Korvet family started from the original ROMs (copied into a ROMS folder of the test's
// own), and MicroDOS booted from its system disk, on the real run loop without a window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/machines/ScriptedCounter.h"
#include "tests/support/Fnv1a.h"
#include "tests/support/HeadlessKorvet.h"

namespace {

const std::filesystem::path kOutput = QUELMAR_TEST_OUTPUT_DIR;

using KorvetBoot = testsupport::HeadlessKorvet;

// Blue the ROM clears the screen to, and the white of its text.
constexpr uint32_t kBlue = 0x0000AD, kWhite = 0xFFFFFF;

TEST_F(KorvetBoot, EachRomReachesItsStartUpScreen) {
  CopyRoms({"korvet20.rom", "korvet11.rom", "kontur.rom"});
  if (IsSkipped()) return;
  struct Case {
    const char* name;
    uint8_t kind;
    const char* banner;
  };
  const Case cases[] = {{"korvet20", 0, "ОПТС  2.0"}, {"korvet11", 1, "ОПТС  1.1"}, {"kontur", 2, "ОПТС ВЕРСИЯ 2.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessRun run(Options(c.kind, 300));
    ASSERT_TRUE(run.Run()) << run.Error;
    EXPECT_TRUE(run.Host().Messages.empty());
    const std::string text = run.ScreenText();
    EXPECT_EQ(Line(text, 0), c.banner) << text;
    EXPECT_TRUE(run.WriteFramePng(kOutput / (std::string("boot_") + c.name + ".png")));
    // The banner is drawn from the compiled-in character set in the text plane: white on the
    // ROM's blue in its first row of glyphs, blue below it.
    run.Computer().RenderScreen();
    const tLumoGDI32Bitmap* frame = run.Computer().Machine->FrameBitmap.get();
    auto pixel = [frame](int x, int y) { return reinterpret_cast<const uint32_t*>(frame->Rows[255 - y])[x] & 0xFFFFFF; };
    int white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8 * 9; ++x) white += pixel(x, y) == kWhite;
    EXPECT_GT(white, 60) << "the banner's glyphs";
    EXPECT_EQ(pixel(256, 128), kBlue);
  }
}

TEST_F(KorvetBoot, MicroDosBootsToItsPromptAndAnswersACommand) {
  CopyRoms({"korvet20.rom"});
  const auto disk = CopyDisk("mdos2_880630.kdi");
  if (IsSkipped()) return;
  HeadlessOptions o = Options(0, 1000);
  o.Disks = {{0, disk}};
  o.Typing = {{600, "DIR\n"}};
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  const std::string text = run.ScreenText();
  run.WriteFramePng(kOutput / "microdos.png");
  EXPECT_EQ(Line(text, 0), "КОРВЕТ ПК8020") << text;
  EXPECT_EQ(Line(text, 2), "48K МикроДОС вер. 2.6") << text;
  EXPECT_EQ(Line(text, 4), "A>DIR") << text;
  // The system disk holds no DIR program: MicroDOS says so and prompts again.
  EXPECT_EQ(Line(text, 5), "НЕВЕРНАЯ КОМАНДА ИЛИ НЕВЕРНОЕ ИМЯ ФАЙЛА") << text;
  EXPECT_EQ(Line(text, 6), "A>") << text;
}

// The Kontur's ROM loads the system with interrupts on and only line 7 unmasked: every request
// there (and on lines 5 and 6) ends in its "hang" message and a halt. Each kind boots the CP/M
// disk to its banner and prompt with no ROM message, and DIR lists the disk.
TEST_F(KorvetBoot, TheCpmDiskBootsOnEachKindWithoutARomMessage) {
  CopyRoms({"korvet20.rom", "korvet11.rom", "kontur.rom"});
  const auto disk = CopyDisk("disk3.kdi");
  if (IsSkipped()) return;
  for (uint8_t kind = 0; kind <= 2; ++kind) {
    SCOPED_TRACE(int(kind));
    HeadlessOptions o = Options(kind, 800);
    o.Disks = {{0, disk}};
    o.Typing = {{620, "DIR\n"}};
    HeadlessRun run(o);
    std::string booted;
    auto frame = run.Host().OnFrame;
    int n = 0;
    run.Host().OnFrame = [&] {
      if (++n == 610) booted = run.ScreenText();
      frame();
    };
    ASSERT_TRUE(run.Run()) << run.Error;
    EXPECT_EQ(Line(booted, 0), "  ПК Контур") << booted;
    EXPECT_EQ(Line(booted, 1), "CP/M-80 v.2.2") << booted;
    EXPECT_EQ(Line(booted, 5), "A>") << booted;
    const std::string text = run.ScreenText();
    EXPECT_NE(text.find("A>DIR\nA: ANTON    COM : APPLE    COM"), std::string::npos) << text;
  }
}

// A force-interrupt condition a program armed is gone after a reset, as the controller's
// master reset is the system's: the next run of the Kontur boots instead of taking the request
// for its hang watchdog and stopping at "Нет Готовности 1".
TEST_F(KorvetBoot, AForceInterruptArmedBeforeAResetLeavesTheKontursBootAlone) {
  CopyRoms({"kontur.rom"});
  const auto disk = CopyDisk("disk3.kdi");
  if (IsSkipped()) return;
  HeadlessOptions o = Options(2, 600);
  o.Disks = {{0, disk}};
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  auto& fdc = static_cast<tFDC_WD279X&>(*run.Computer().Machine->FDC);
  fdc.WriteCommand(0xD1);  // interrupt when the drive becomes ready
  ASSERT_EQ(fdc.InterruptConditions, 0x01);
  int frames = 0;
  run.Host().OnFrame = [&] {
    if (++frames == 600) run.Computer().Stop();
  };
  run.Computer().RunLoop(nullptr, 2, false);
  const std::string text = run.ScreenText();
  EXPECT_EQ(Line(text, 1), "CP/M-80 v.2.2") << text;
  EXPECT_EQ(Line(text, 5), "A>") << text;
}

TEST_F(KorvetBoot, ASavedStateGoesOnAsTheRunWouldHave) {
  CopyRoms({"korvet20.rom"});
  if (IsSkipped()) return;
  const auto state = scratch.path() / "k20.sav";
  HeadlessOptions first = Options(0, 150);
  first.SaveState = state;
  ASSERT_TRUE(HeadlessRun(first).Run());
  HeadlessOptions resumed = Options(0, 150);
  resumed.LoadState = state;
  HeadlessRun fromState(resumed);
  ASSERT_TRUE(fromState.Run()) << fromState.Error;
  HeadlessRun straight(Options(0, 300));
  ASSERT_TRUE(straight.Run());
  EXPECT_EQ(fromState.Computer().CPUState->Cycles, straight.Computer().CPUState->Cycles);
  EXPECT_EQ(fromState.ScreenText(), straight.ScreenText());
  const std::vector<uint8_t> a = testsupport::ReadFileBytes(state);
  EXPECT_EQ(a.size(), 374922u);
}

// The state files of a fixed run on a scripted clock, byte for byte as the program wrote them
// before its state writer grew by itself: the layout, every field and the trailer are kept.
TEST_F(KorvetBoot, StateFilesOfAFixedRunAreTheSameBytesAsBefore) {
  CopyRoms({"korvet20.rom", "korvet11.rom", "kontur.rom"});
  const auto microDos = CopyDisk("mdos2_880630.kdi"), cpm = CopyDisk("disk3.kdi");
  if (IsSkipped()) return;
  struct Case {
    uint8_t kind;
    std::filesystem::path disk;
    size_t size;
    uint64_t hash;
  };
  const Case cases[] = {
      {0, microDos, 374922, 0x6f04f735294468d0ull}, {0, cpm, 374922, 0x08dcd46f6e274e37ull},
      {1, microDos, 374920, 0x3fc14f09125cf7e6ull}, {1, cpm, 374920, 0x769effa97198ce43ull},
      {2, microDos, 358536, 0xd41f42582d1336d9ull}, {2, cpm, 358536, 0xe9b18c95c9debdb4ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.disk.filename().string());
    const auto state = scratch.path() / "fixed.sav";
    HeadlessOptions o = Options(c.kind, 1000);
    o.Disks = {{0, c.disk}};
    o.Typing = {{600, "DIR\n"}};
    o.SaveState = state;
    HeadlessRun run(o);
    ScriptedCounter counter;
    run.Computer().Counter = &counter;
    ASSERT_TRUE(run.Run()) << run.Error;
    const std::vector<uint8_t> file = testsupport::ReadFileBytes(state);
    EXPECT_EQ(file.size(), c.size);
    EXPECT_EQ(testsupport::Fnv1a(file), c.hash);
  }
}

// The command line: its outputs, and refusals of what it cannot use.
TEST_F(KorvetBoot, HeadlessToolWritesItsOutputsAndRefusesBadArguments) {
  CopyRoms({"korvet20.rom"});
  if (IsSkipped()) return;
  const std::string tool = QUELMAR_HEADLESS_TOOL;
  const std::string png = scratch / "out.png", txt = scratch / "out.txt";
  const std::string base = tool + " --machine 0 --rom-dir " + roms.string();
  EXPECT_EQ(std::system((base + " --frames 100 --png " + png + " --text " + txt + " >/dev/null").c_str()), 0);
  EXPECT_EQ(Line(testsupport::ReadFileText(txt), 0), "ОПТС  2.0");
  EXPECT_GT(testsupport::ReadFileBytes(png).size(), 8u);
  struct Case {
    const char* name;
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"no frames", base, 2},
      {"machine 9", tool + " --machine 9 --rom-dir x --frames 1", 2},
      {"cpu 5", base + " --frames 1 --cpu 5", 2},
      {"no frame before a load", base + " --frames 0 --load-state " + txt, 2},
      {"bad drive", base + " --frames 1 --disk E=x", 2},
      {"missing disk", base + " --frames 1 --disk A=" + (scratch / "none.kdi"), 1},
      {"refused state", base + " --frames 1 --load-state " + txt, 1},
      {"bad typing", base + " --frames 1 --type hello", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = std::system((c.args + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

}  // namespace

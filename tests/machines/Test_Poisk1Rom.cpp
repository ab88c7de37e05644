// The Poisk-1 run by qlm_headless on a stand-in for its ROM (no dump of the real one is at
// hand): a nasm program at the top of the first megabyte that sets up the interrupt
// controller, the timer and handlers of its own, asks the machine what a BIOS asks, and leaves
// the answers on an mtools-made 360 KB floppy and the screen. The answers are those of the
// documented BIOS interface; the sectors are the image file's. A state saved midway goes on
// in a fresh run. Tests skip without the tools.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machines/EmuKorvet_Poisk1.h"
#include "tests/support/Assets.h"
#include "tests/support/DiskTools.h"
#include "tests/support/DosTools.h"
#include "tests/support/ScratchDir.h"
#include "tools/HeadlessRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSector = 512;
// Track, head and sector of a 9-sector, 2-sided floppy as an offset in its image.
constexpr size_t At(size_t Track, size_t Head, size_t Sector) { return ((Track * 2 + Head) * 9 + Sector - 1) * kSector; }

class Poisk1Rom : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"nasm", "mformat", "mcopy"})
      if (!disktools::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  fs::path Dir() const { return dir.path(); }
  // Runs the command line in the scratch folder; its exit status, stderr into Errors.
  int Tool(const std::string& Arguments) {
    const std::string err = (Dir() / "stderr.txt").string();
    const int status = std::system(("cd '" + Dir().string() + "' && " + Arguments + " >/dev/null 2>'" + err + "'").c_str());
    Errors = testsupport::ReadFileText(err);
    return WEXITSTATUS(status);
  }
  // The ROM folder roms/ with the assembled BIOS and an extension that starts with "EX".
  void MakeRoms() {
    fs::create_directories(Dir() / "roms");
    const disktools::Result r = dostools::Assemble(fs::path(QUELMAR_TEST_DATA_DIR) / "poisk_rom.asm", Dir() / "roms" / "poisk1.rom");
    ASSERT_TRUE(r.ok) << r.output;
    std::vector<uint8_t> ext(0x800, 0x90);
    ext[0] = 'E', ext[1] = 'X';
    disktools::WriteBytes(Dir() / "roms" / "poisk1.ext", ext);
  }
  // A 360 KB floppy made by mformat, a file of 30 KB on it so that its sectors tell apart.
  std::vector<uint8_t> MakeFloppy() {
    std::vector<uint8_t> data(30 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + (i >> 8));
    disktools::WriteBytes(Dir() / "data.bin", data);
    const disktools::Result r =
        disktools::RunTool(Dir(), {"sh", "-c", "mformat -C -f 360 -i a.img :: && mcopy -i a.img data.bin ::DATA.BIN"});
    EXPECT_TRUE(r.ok) << r.output;
    return disktools::ReadBytes(Dir() / "a.img");
  }
  std::string Run(const std::string& Options) { return std::string(QUELMAR_HEADLESS_TOOL) + " --machine 7 --rom-dir roms " + Options; }

  testsupport::ScratchDir dir;
  std::string Errors;
};

uint16_t Word(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }

TEST_F(Poisk1Rom, TheRomGetsTheDocumentedAnswersAndLeavesThemOnTheFloppy) {
  MakeRoms();
  const std::vector<uint8_t> image = MakeFloppy();
  if (HasFatalFailure()) return;
  ASSERT_EQ(image.size(), 368'640u);
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 100 --save-disk A=saved.img --text screen.txt")), 0) << Errors;
  EXPECT_EQ(Errors.find("message:"), std::string::npos) << Errors;
  const std::vector<uint8_t> saved = disktools::ReadBytes(Dir() / "saved.img");
  ASSERT_EQ(saved.size(), image.size());
  // The answers are 0000:0500-06FF, then the sector read to 0000:0700.
  const uint8_t* a = saved.data() + At(2, 0, 1) - 0x500;
  ASSERT_EQ(Word(a + 0x5FE), 'O' | 'K' << 8) << "the ROM ran to its end";
  EXPECT_EQ(Word(a + 0x500), 0x0280) << "INT 12h: 640 KB";
  EXPECT_EQ(a[0x502], 0) << "the ROM's own INT 12h is not entered";
  // A sector read from track 1, head 1, sector 3: success, and the image's bytes.
  EXPECT_EQ(Word(a + 0x504), 0x0001);
  EXPECT_EQ(Word(a + 0x506) & 1, 0) << "carry clear";
  EXPECT_TRUE(std::equal(image.begin() + At(1, 1, 3), image.begin() + At(1, 1, 3) + kSector, a + 0x700));
  // Two sectors from the last of a track: the first is read, then AH = 01h with carry set.
  EXPECT_EQ(Word(a + 0x508), 0x0102) << "AL stays the count asked for";
  EXPECT_EQ(Word(a + 0x50A) & 1, 1);
  EXPECT_EQ(Word(a + 0x50C), 0x0900) << "BX unchanged";
  EXPECT_TRUE(std::equal(image.begin() + At(0, 1, 9), image.begin() + At(0, 1, 9) + 16, a + 0x550));
  EXPECT_EQ(std::string(a + 0x560, a + 0x570), std::string(16, '\xEE')) << "nothing of a second sector";
  // Function 15h: a diskette drive with change detection for A and B, no drive for 80h; carry clear.
  for (auto [at, ah] : {std::pair{0x510, 0x02}, std::pair{0x514, 0x02}, std::pair{0x518, 0x00}}) {
    EXPECT_EQ(a[at + 1], ah) << std::hex << at;
    EXPECT_EQ(Word(a + at + 2) & 1, 0) << std::hex << at;
  }
  // Functions 08h and 00h reach the ROM's own INT 13h, which answers A55Ah.
  EXPECT_EQ(a[0x51C], 2) << "the ROM's INT 13h ran twice";
  EXPECT_EQ(a[0x522], 0x08);
  EXPECT_EQ(a[0x523], 0x00);
  EXPECT_EQ(Word(a + 0x51E), 0xA55A);
  EXPECT_EQ(Word(a + 0x520), 0xA55A);
  // The ROM area: the extension at C0000h, writes to it and to FFFFFh ignored.
  EXPECT_EQ(Word(a + 0x524), 'E' | 'X' << 8);
  EXPECT_EQ(Word(a + 0x526), 'E' | 'X' << 8);
  EXPECT_EQ(a[0x528], 0xA5);
  // INT 10h: AH = FEh is the ROM's; AX = 0008h mends F000:F0CE once; mode 03h and the teletype
  // are the video BIOS's.
  EXPECT_EQ(a[0x52A], 1) << "only AH = FEh reached the ROM's INT 10h";
  EXPECT_EQ(a[0x52B], 0xFE);
  EXPECT_EQ(a[0x52C], 0x0E);
  EXPECT_EQ(a[0x52D], 0x0E);
  EXPECT_EQ(Word(a + 0x540), 'P' | 0x07 << 8);
  EXPECT_EQ(a[0x542], 0x03);
  // Timer channel 0 on line 0 and channel 1 on line 6, at their programmed counts 65,536 and
  // 12,500 of the same clock: channel 1's interrupts over eight periods of channel 0.
  EXPECT_GT(Word(a + 0x534), 0);
  EXPECT_NEAR(Word(a + 0x536) - Word(a + 0x534), 8 * 65536.0 / 12500, 1.0);
  // The ports: 68h's power-on latch, 28h floating, the switches on 60h, no key.
  EXPECT_EQ(a[0x538], 0x80);
  EXPECT_EQ(a[0x539], 0xFF);
  EXPECT_EQ(a[0x53A], 0x6D);
  EXPECT_EQ(a[0x53B], 0x00);
  // The two-sector write succeeded; its status is in the copy written after it to sector 3.
  const uint8_t* again = saved.data() + At(2, 0, 3) - 0x500;
  EXPECT_EQ(Word(again + 0x53C), 0x0002);
  EXPECT_EQ(Word(again + 0x53E) & 1, 0);
  EXPECT_EQ(Word(a + 0x53C), 0x0000) << "the first copy was written before";
  EXPECT_TRUE(std::equal(a + 0x500, a + 0x53C, again + 0x500));
  // Everything else of the image is as mformat and mcopy left it.
  std::vector<uint8_t> rest = saved;
  std::copy(image.begin() + At(2, 0, 1), image.begin() + At(2, 0, 4), rest.begin() + At(2, 0, 1));
  EXPECT_TRUE(rest == image);

  EXPECT_EQ(testsupport::ReadFileText(Dir() / "screen.txt").substr(0, 47),
            "Poisk-1 synthetic ROM\nINT 13h read and written\n");
}

// Runs repeat exactly: the stepped clock charges nothing by host time.
TEST_F(Poisk1Rom, ARunRepeatsExactly) {
  MakeRoms();
  MakeFloppy();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 60 --save-disk A=one.img --text one.txt")), 0) << Errors;
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 60 --save-disk A=two.img --text two.txt")), 0) << Errors;
  EXPECT_TRUE(disktools::ReadBytes(Dir() / "one.img") == disktools::ReadBytes(Dir() / "two.img"));
  EXPECT_EQ(testsupport::ReadFileText(Dir() / "one.txt"), testsupport::ReadFileText(Dir() / "two.txt"));
}

// Without its ROM, or with one of noise, the processor runs whatever is there; a file too
// large is named once at the start.
TEST_F(Poisk1Rom, WithoutAUsableRomTheMachineRunsOnAndSaysWhy) {
  fs::create_directories(Dir() / "roms");
  EXPECT_EQ(Tool(Run("--frames 20")), 0) << Errors;
  EXPECT_EQ(Errors.find("message:"), std::string::npos) << "missing files are silent: " << Errors;

  std::vector<uint8_t> noise(0x10000);
  uint32_t x = 12345;
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  disktools::WriteBytes(Dir() / "roms" / "poisk1.ext", noise);
  disktools::WriteBytes(Dir() / "roms" / "poisk1.rom", noise);
  EXPECT_EQ(Tool(Run("--frames 50")), 0) << Errors;

  disktools::WriteBytes(Dir() / "roms" / "poisk1.rom", std::vector<uint8_t>(0x40001));
  EXPECT_EQ(Tool(Run("--frames 2")), 0) << Errors;
  EXPECT_EQ(Errors.find("message:"), Errors.rfind("message:")) << "one message: " << Errors;
  EXPECT_NE(Errors.find("poisk1.rom"), std::string::npos) << Errors;
  EXPECT_NE(Errors.find("largest size accepted in bytes: 262144"), std::string::npos) << Errors;
}

// A state saved while the ROM waits for the timer, loaded into a fresh run and continued,
// ends as the run that was never stopped: the processor, the timer, the interrupt controller
// and the memory come back as they were. The Poisk-1 keeps no page kinds.
TEST_F(Poisk1Rom, AStateSavedMidwayContinuesAsTheRunThatWentOn) {
  MakeRoms();
  MakeFloppy();
  if (HasFatalFailure()) return;
  // The ROM writes its answers after some 22 frames: twelve frames after the load finish only
  // what the first sixteen began.
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 28 --save-disk A=straight.img")), 0) << Errors;
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 16 --save-state midway.sav --save-disk A=midway.img")), 0) << Errors;
  ASSERT_EQ(Tool(Run("--disk A=a.img --load-state midway.sav --frames 12 --save-disk A=continued.img")), 0) << Errors;
  ASSERT_EQ(Tool(Run("--disk A=a.img --frames 13 --save-disk A=fresh.img")), 0) << Errors;
  const std::vector<uint8_t> straight = disktools::ReadBytes(Dir() / "straight.img");
  EXPECT_EQ(Word(straight.data() + At(2, 0, 1) + 0xFE), 'O' | 'K' << 8) << "the ROM ran to its end";
  EXPECT_TRUE(disktools::ReadBytes(Dir() / "midway.img") == disktools::ReadBytes(Dir() / "a.img")) << "nothing written yet";
  EXPECT_TRUE(disktools::ReadBytes(Dir() / "fresh.img") == disktools::ReadBytes(Dir() / "a.img")) << "too soon from the start";
  EXPECT_TRUE(straight == disktools::ReadBytes(Dir() / "continued.img"));

  HeadlessOptions o;
  o.MachineKind = 7;
  o.RomFolder = Dir() / "roms";
  o.LoadState = Dir() / "midway.sav";
  o.Frames = 1;
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  const auto& poisk = static_cast<const tMemory_PCXT&>(*run.Computer().Machine);
  EXPECT_EQ(typeid(poisk), typeid(tMemory_Poisk1));
  EXPECT_TRUE(poisk.PageKinds.empty());
  ASSERT_NE(poisk.VideoBios, nullptr);
  EXPECT_EQ(poisk.VideoBios->CardKind(), 1);
}

}  // namespace

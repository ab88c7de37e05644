// The PC machines on the headless runner: a nasm boot-sector probe on a mkfs.fat floppy
// stores what the BIOS answers, checked against the documented PC BIOS interface; FreeDOS
// boots from the shared floppies to its prompt, answers VER, clears the screen at CLS on each
// adapter, runs on from a state saved on the way as one run does, and reads and writes a hard
// disk made by sfdisk, mkfs.fat and mtools. Tests skip without the tools or the data.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpu/CPU_I8086.h"
#include "tests/machines/PcRunTest.h"
#include "tests/machines/ScriptedCounter.h"
#include "tests/support/DosTools.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHardDiskSize = 32'117'760;  // 615 cylinders, 6 heads, 17 sectors
constexpr uint32_t kPartitionStart = 17;        // head 1 of cylinder 0

class PcBoot : public PcRunTest {
 protected:
  // A mkfs.fat floppy a.img whose boot sector runs the nasm program Source over its code area,
  // reached by the sector's jump.
  void ProbeFloppy(const std::string& Source) {
    ASSERT_TRUE(dostools::Assemble(fs::path(QUELMAR_TEST_DATA_DIR) / Source, dir.path() / "probe.bin").ok);
    Run("mkfs.fat -C a.img 1440 >/dev/null && printf '\\353\\074\\220' | dd of=a.img conv=notrunc 2>/dev/null"
        " && dd if=probe.bin of=a.img bs=1 seek=62 conv=notrunc 2>/dev/null");
  }
  static uint16_t Word(const std::vector<uint8_t>& M, uint32_t At) { return uint16_t(M[At] | M[At + 1] << 8); }
};

TEST_F(PcBoot, AProbeBootSectorGetsTheDocumentedAnswers) {
  RequireTools({"nasm", "mkfs.fat"});
  if (IsSkipped()) return;
  ProbeFloppy("bios_probe.asm");
  Run("truncate -s 32117760 c.img");
  struct Case {
    uint8_t kind, model;
  };
  for (const Case c : {Case{6, 0xFC}, Case{5, 0xFF}}) {
    SCOPED_TRACE(int(c.kind));
    HeadlessOptions o = Options(c.kind, 300);
    o.Disks = {{0, dir.path() / "a.img"}, {2, dir.path() / "c.img"}};
    o.Typing = {{50, "aA^C{F1}\n\e\bz"}};
    HeadlessRun run(o);
    ASSERT_TRUE(run.Run()) << run.Error;
    const std::vector<uint8_t>& m = run.Computer().Machine->RAM;
    ASSERT_EQ(Word(m, 0x5C0), 'O' | 'K' << 8) << "the probe ran to its end";
    // The boot: drive 0, 0000:7C00 (the probe starts at 7C3Eh), the INT 19h frame on the stack
    // at 0000:03FDh, the read's status in AH.
    EXPECT_EQ(m[0x500], 0x00);
    EXPECT_EQ(Word(m, 0x502), 0x0000);
    EXPECT_EQ(Word(m, 0x504), 0x7C3E + 3) << "the return address of its first instruction, a call";
    EXPECT_EQ(Word(m, 0x506), 0x0000);
    EXPECT_EQ(Word(m, 0x508), 0x03FD - 6);
    EXPECT_EQ(Word(m, 0x50A), 0x0001);
    EXPECT_EQ(Word(m, 0x50C) & 1, 0) << "no carry after the read";
    EXPECT_EQ(Word(m, 0x510), 0x0061) << "INT 11h";
    EXPECT_EQ(Word(m, 0x512), 0x0280) << "INT 12h";
    // INT 15h C0h: ES:BX at the configuration table, carry clear, AH 0.
    EXPECT_EQ(Word(m, 0x514), 0xF020);
    EXPECT_EQ(Word(m, 0x516), 0x1400);
    EXPECT_EQ(Word(m, 0x518) & 1, 0);
    EXPECT_EQ(m[0x51B], 0x00);
    EXPECT_EQ(Word(m, 0x520), 8) << "the table's length";
    EXPECT_EQ(m[0x522], c.model);
    // The diskette table through vector 1Eh; the model byte; 'A' in the upper glyph font.
    EXPECT_EQ(Word(m, 0x52C) * 16u + Word(m, 0x52A), 0xFEFC7u);
    const uint8_t diskette[] = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0x6C, 0x00, 0xF6, 0x0F, 0x08};
    EXPECT_TRUE(std::equal(std::begin(diskette), std::end(diskette), m.begin() + 0x530));
    EXPECT_EQ(m[0x53F], c.model) << "F000:FFFE";
    const uint8_t glyphA[] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};  // the console font's
    EXPECT_TRUE(std::equal(std::begin(glyphA), std::end(glyphA), m.begin() + 0x540)) << "'A' at F000:FA6E";
    // CMOS: the AT's documented map, hard-disk type 1 for the 32,117,760-byte C; none on the XT.
    const std::pair<uint8_t, uint8_t> cmos[] = {{0x0B, 0x05}, {0x0D, 0x80}, {0x10, 0x44}, {0x12, 0x01},
                                                {0x14, 0x61}, {0x15, 0x80}, {0x16, 0x02}, {0x32, 0x20}};
    for (auto [r, v] : cmos) EXPECT_EQ(m[0x550 + r], c.kind == 5 ? 0xFF : v) << "CMOS " << int(r);
    // A20 off: FFFF:0010 is 0000:0000.
    EXPECT_EQ(Word(m, 0x590), Word(m, 0x592));
    // Port 61h reads back with the speaker gate on, 62h follows bit 2.
    const uint8_t ports[] = {0x00, 0x01, 0x03, 0x01, 0x00, 0x02, 0x00, 0x02};
    EXPECT_TRUE(std::equal(std::begin(ports), std::end(ports), m.begin() + 0x594));
    // INT 13h 08h on A: 80 tracks, 18 sectors, 2 heads, type 4, ES:DI the diskette table.
    EXPECT_EQ(Word(m, 0x5A0) >> 8, 0x00);
    EXPECT_EQ(Word(m, 0x5A2), 0x0004);
    EXPECT_EQ(Word(m, 0x5A4), 0x4F12);
    EXPECT_EQ(Word(m, 0x5A6), 0x0102);
    EXPECT_EQ(Word(m, 0x5A8) * 16u + Word(m, 0x5AA), 0xFEFC7u);
    EXPECT_EQ(Word(m, 0x5AE) & 1, 0);
    // INT 13h 15h on C: a fixed disk of 62,730 sectors, carry clear.
    EXPECT_EQ(Word(m, 0x5B0) >> 8, 0x03);
    EXPECT_EQ(uint32_t{Word(m, 0x5B2)} << 16 | Word(m, 0x5B4), 62'730u);
    EXPECT_EQ(Word(m, 0x5B6) & 1, 0);
    // Functions not served: carry set, INT 15h with AH 86h.
    EXPECT_EQ(Word(m, 0x5BA) & 1, 1);
    EXPECT_EQ(Word(m, 0x5B8) >> 8, 0x86);
    EXPECT_EQ(Word(m, 0x5BE) & 1, 1);
    // The typed keys as INT 16h's words.
    const uint16_t words[] = {0x1E61, 0x1E41, 0x2E03, 0x3B00, 0x1C0D, 0x011B, 0x0E08, 0x2C7A};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Word(m, 0x600 + 2 * i), words[i]) << "key " << i;
    EXPECT_EQ(Word(m, 0x5C2), 'K' | 'Y' << 8);
    // The tick: 1,190,000 / 65,536 a second of emulated time.
    const tComputer_I8080_Korvet& computer = run.Computer();
    const double seconds = double(computer.CPUState->Cycles) / computer.Clock;
    const uint32_t ticks = Word(m, 0x46C) | uint32_t{Word(m, 0x46E)} << 16;
    EXPECT_NEAR(double(ticks), seconds * 1'190'000 / 65'536, 1.0);
  }
}

// Each key reaches a guest keyboard handler once, make and break, as on an AT keyboard.
TEST_F(PcBoot, AnAtStyleKeyboardHandlerGetsEachKeyOnce) {
  RequireTools({"nasm", "mkfs.fat"});
  if (IsSkipped()) return;
  ProbeFloppy("at_keyboard_handler.asm");
  for (uint8_t kind : {6, 8}) {
    SCOPED_TRACE(int(kind));
    HeadlessOptions o = Options(kind, 120);
    o.Disks = {{0, dir.path() / "a.img"}};
    o.Typing = {{20, "abc"}};
    HeadlessRun run(o);
    ASSERT_TRUE(run.Run()) << run.Error;
    const std::vector<uint8_t>& m = run.Computer().Machine->RAM;
    const std::vector<uint8_t> codes(m.begin() + 0x600, m.begin() + Word(m, 0x5FE));
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x9E, 0x30, 0xB0, 0x2E, 0xAE}));
  }
}

TEST_F(PcBoot, WithoutAFloppyTheBannerAsksForOne) {
  HeadlessRun run(Options(8, 20));
  ASSERT_TRUE(run.Run()) << run.Error;
  const std::string text = run.ScreenText();
  EXPECT_EQ(text.substr(0, text.find("\n\nInsert")),
            "Quelmar/AT BIOS v.0.16 (05/07/2007)\n\nCPU 386, FPU 387, RAM 640Kb, FDD, HDD, Speaker\n\n"
            "Generic CGA Video Card Detected")
      << text;
  EXPECT_NE(text.find("\nInsert bootable floppy disk and \"reset\"...\n"), std::string::npos) << text;
  EXPECT_TRUE(run.Host().Messages.empty());
}

TEST_F(PcBoot, FreeDosReachesItsPromptAndAnswersVer) {
  struct Case {
    uint8_t kind;
    const char* floppy;
  };
  for (const Case c : {Case{6, "freedos.boot.disk.1.4MB.img"}, Case{8, "freedos.boot.disk.1.4MB.img"},
                       Case{5, "freedos.boot.disk.1.4MB.img"}, Case{5, "freedos.boot.disk.360K.img"}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.floppy);
    const fs::path floppy = FreeDos(c.floppy);
    if (IsSkipped()) return;
    HeadlessOptions o = Options(c.kind, 2000);
    o.Disks = {{0, floppy}};
    o.Typing = {{1500, "VER\n"}};
    HeadlessRun run(o);
    ASSERT_TRUE(run.Run()) << run.Error;
    const std::string text = run.ScreenText();
    EXPECT_NE(text.find("A:\\>VER\n"), std::string::npos) << text;
    EXPECT_NE(text.find("FreeCom version"), std::string::npos) << text;
  }
}

// FreeCOM's CLS scrolls the rows the data area gives once the EGA query has answered: every
// adapter leaves the prompt alone on a cleared screen.
TEST_F(PcBoot, FreeDosClsClearsTheScreenOnEveryAdapter) {
  for (const uint8_t video : {1, 2, 3}) {
    SCOPED_TRACE("video " + std::to_string(video));
    const fs::path floppy = FreeDos("freedos.boot.disk.1.4MB.img");
    if (IsSkipped()) return;
    HeadlessOptions o = Options(6, 900);
    o.VideoKind = video;
    o.Disks = {{0, floppy}};
    o.Typing = {{500, "VER\n"}, {700, "CLS\n"}};
    HeadlessRun run(o);
    ASSERT_TRUE(run.Run()) << run.Error;
    EXPECT_EQ(run.ScreenText(), "\nA:\\>" + std::string(24, '\n'));
  }
}

// A state saved in the middle of typing VER, loaded and run on with the rest of the keys, ends
// at the frame (cursor included) and text of one run as long as both.
TEST_F(PcBoot, AStateSavedOnTheWayRunsOnToTheFrameOfOneRun) {
  for (const uint8_t video : {2, 3}) {
    SCOPED_TRACE("video " + std::to_string(video));
    auto run = [&](int Frames, std::vector<std::pair<int, std::string>> Typing, const std::string& Floppy,
                   const fs::path& Save, const fs::path& Load, const fs::path& Png) {
      HeadlessOptions o = Options(6, Frames);
      o.VideoKind = video;
      o.Disks = {{0, dir.path() / Floppy}};
      o.Typing = std::move(Typing);
      o.SaveState = Save;
      o.LoadState = Load;
      HeadlessRun r(o);
      EXPECT_TRUE(r.Run()) << r.Error;
      if (!Png.empty()) {
        EXPECT_TRUE(r.WriteFramePng(Png));
      }
      return r.ScreenText();
    };
    FreeDos("freedos.boot.disk.1.4MB.img", "one.img");
    FreeDos("freedos.boot.disk.1.4MB.img", "two.img");
    if (IsSkipped()) return;
    const fs::path state = dir.path() / "pc.state", one = dir.path() / "one.png", two = dir.path() / "two.png";
    const std::string whole = run(900, {{500, "VER\n"}}, "one.img", {}, {}, one);
    run(510, {{500, "VE"}}, "two.img", state, {}, {});
    const std::string resumed = run(390, {{2, "R\n"}}, "two.img", {}, state, two);
    EXPECT_NE(whole.find("FreeCom version"), std::string::npos) << whole;
    EXPECT_EQ(resumed, whole);
    EXPECT_EQ(disktools::ReadBytes(two), disktools::ReadBytes(one));
  }
}

// FreeDOS at its prompt waits for a key in a loop around the BIOS's keyboard check, which the
// fixed loop skips while it repeats exactly. Booted to the prompt with the skip and without, on
// the PC/AT and the PC/XT, VER typed there, states saved on request as they run (a save asked
// inside the check's service, whose clock reading the skip makes too, ends the run there) and
// at every 300th frame: the same states, screen and host clock queries; and the direct path
// into RAM, closed while a repeat is recorded, open at every frame's end.
TEST_F(PcBoot, APromptsRepeatedKeyboardCheckSkippedRunsAsWhenRun) {
  struct Outcome {
    std::vector<std::vector<uint8_t>> States, Saved;
    std::string Text;
    int64_t Queries = 0;
    int ClosedFrames = 0;
  };
  const auto run = [&](uint8_t Kind, bool Skip, int Frames, int TypeAt) {
    Outcome out;
    const fs::path floppy = FreeDos("freedos.boot.disk.1.4MB.img", "run.img");
    if (floppy.empty()) return out;
    HeadlessOptions o = Options(Kind, Frames);
    o.Disks = {{0, floppy}};
    o.Typing = {{TypeAt, "VER\n"}};
    HeadlessRun r(o);
    tComputer_I8080_Korvet& computer = r.Computer();
    ScriptedCounter clock;
    computer.Counter = &clock;
    computer.StateFolder = dir.path();
    computer.RepeatsSkipped = Skip;
    const fs::path saved = computer.StateFileName(Kind);
    fs::remove(saved);  // the run before's last
    clock.OnQuery = [&] {
      if (clock.Queries % 4999) return;
      if (fs::exists(saved)) out.Saved.push_back(testsupport::ReadFileBytes(saved));
      fs::remove(saved);
      computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
    };
    const std::function<void()> frame = r.Host().OnFrame;
    r.Host().OnFrame = [&] {
      frame();
      const tCPU_StateHead& head = I8086State.Head;
      out.ClosedFrames += head.DirectSegments == 0 || head.DirectRamEnd != head.RAMSize;
      if (r.FramesRun() % 300 == 0) out.States.push_back(computer.SaveMachineState());
    };
    EXPECT_TRUE(r.Run()) << r.Error;
    out.States.push_back(computer.SaveMachineState());
    out.Text = r.ScreenText();
    out.Queries = clock.Queries;
    return out;
  };
  struct Case {
    uint8_t kind;
    int frames, typeAt;
  };
  for (const Case c : {Case{6, 900, 600}, Case{5, 1800, 1400}}) {
    SCOPED_TRACE(int(c.kind));
    const Outcome skipped = run(c.kind, true, c.frames, c.typeAt);
    if (IsSkipped()) return;
    const Outcome whole = run(c.kind, false, c.frames, c.typeAt);
    EXPECT_NE(skipped.Text.find("FreeCom version"), std::string::npos) << skipped.Text;
    EXPECT_EQ(skipped.Text, whole.Text);
    EXPECT_EQ(skipped.Queries, whole.Queries);
    EXPECT_EQ(skipped.ClosedFrames, 0);
    EXPECT_GT(skipped.Saved.size(), 3u);
    EXPECT_TRUE(skipped.Saved == whole.Saved) << "the states saved on request differ";
    EXPECT_TRUE(skipped.States == whole.States) << "the states of the frames differ";
  }
}

TEST_F(PcBoot, FreeDosListsAndWritesAHardDiskMadeByTheTools) {
  RequireTools({"sfdisk", "mkfs.fat", "mcopy", "mdir"});
  const fs::path floppy = FreeDos("freedos.boot.disk.1.4MB.img");
  if (IsSkipped()) return;
  const std::string at = "c.img@@" + std::to_string(kPartitionStart * 512);
  Run("truncate -s " + std::to_string(kHardDiskSize) + " c.img && printf 'label: dos\\nstart=" +
      std::to_string(kPartitionStart) + ", type=4\\n' | sfdisk -q c.img && mkfs.fat -F 16 --offset " +
      std::to_string(kPartitionStart) + " -g 6/17 -h " + std::to_string(kPartitionStart) + " c.img " +
      std::to_string((kHardDiskSize / 512 - kPartitionStart) / 2) + " >/dev/null && echo hello >HELLO.TXT && mcopy -i " +
      at + " HELLO.TXT ::HELLO.TXT");
  HeadlessOptions o = Options(6, 2300);
  o.Disks = {{0, floppy}, {2, dir.path() / "c.img"}};
  o.Typing = {{1300, "DIR C:\n"}, {1700, "COPY A:\\\\CONFIG.SYS C:\\\\\n"}};
  o.SavedDisks = {{2, dir.path() / "saved.img"}};
  HeadlessRun run(o);
  ASSERT_TRUE(run.Run()) << run.Error;
  const std::string text = run.ScreenText();
  EXPECT_NE(text.find("HELLO    TXT             6"), std::string::npos) << text;
  EXPECT_NE(text.find("A:\\CONFIG.SYS => C:\\CONFIG.SYS"), std::string::npos) << text;
  const disktools::Result listing = disktools::RunToolOutput(dir.path(), {"mdir", "-b", "-i", "saved.img@@8704", "::"});
  ASSERT_TRUE(listing.ok) << listing.output;
  EXPECT_NE(listing.output.find("CONFIG.SYS"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("HELLO.TXT"), std::string::npos) << listing.output;
}

}  // namespace

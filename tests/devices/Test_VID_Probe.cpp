// A probe program makes a table of INT 10h calls and stores the video memory and the video
// BIOS's data-area cells after each phase. It runs on the bench and, as a .COM program under
// DOSBox with DOSBox's own BIOS on a CGA machine; the two agree except where this system
// differs on purpose, each difference a named case. A second program reads the EGA's rows
// cell and configuration answer after each mode set, on the EGA bench and under DOSBox as an EGA.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/devices/VidBench.h"
#include "tests/support/DosTools.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kVideoBytes = 0x4000;
constexpr size_t kDataBytes = 30;  // 0040:0049-0066
constexpr size_t kPhaseBytes = kVideoBytes + kDataBytes;
constexpr int kPhases = 6;
constexpr size_t kRegisterBytes = 512;
constexpr size_t kOutputBytes = kPhases * kPhaseBytes + kRegisterBytes;

class VidProbe : public testing::Test {
 protected:
  testsupport::ScratchDir dir;
  fs::path com;

  void SetUp() override {
    if (!disktools::HaveTool("nasm")) GTEST_SKIP() << "tool not installed: nasm";
    com = dir.path() / "PROBE.COM";
    const auto r = dostools::Assemble(fs::path(__FILE__).parent_path() / "data" / "vid_probe.asm", com);
    ASSERT_TRUE(r.ok) << r.output;
  }
  std::vector<uint8_t> OnBench() {
    VidBench b;
    EXPECT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
    EXPECT_TRUE(b.RunCom(disktools::ReadBytes(com)));
    return b.FileBytes;
  }
};

TEST_F(VidProbe, RunsOnTheBench) {
  const std::vector<uint8_t> out = OnBench();
  ASSERT_EQ(out.size(), kOutputBytes);
  const std::string text = "Probe";
  for (size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(out[2 * i], uint8_t(text[i]));
    EXPECT_EQ(out[2 * i + 1], 0x07);
  }
  EXPECT_EQ(out[kVideoBytes], 0x01) << "mode 01h in 0040:0049";
  EXPECT_EQ(out[kPhases * kPhaseBytes + 2 * 8], 0x01) << "service 0Fh answers mode 01h";
  fs::create_directories(QUELMAR_TEST_OUTPUT_DIR);  // the first test of a fresh build to write there
  disktools::WriteBytes(fs::path(QUELMAR_TEST_OUTPUT_DIR) / "probe_bench.out", out);
}

// Where in the output a byte lies: a phase's video memory (Offset below 4000h) or data-area
// cell (Cell 49h-66h), or the register table (Phase kPhases, Record and the byte in it).
struct Place {
  int Phase;
  size_t Offset;
  uint16_t Cell;
  size_t Record;
  bool Video() const { return Phase < kPhases && Offset < kVideoBytes; }
  bool Data(uint16_t At) const { return Phase < kPhases && Offset >= kVideoBytes && Cell == At; }
  // Inside text cells Row, First..Last of the 320x200 picture (8 lines a row, 2 bytes a cell).
  bool InGraphicsCells(int Row, int First, int Last) const {
    const size_t inBank = Offset & 0x1FFF, line = inBank / 80 * 2 + (Offset >= 0x2000 ? 1 : 0);
    const size_t column = inBank % 80 / 2;
    return Video() && inBank < 8000 && line / 8 == size_t(Row) && column >= size_t(First) &&
           column <= size_t(Last);
  }
};

struct Difference {
  const char* name;
  bool (*explains)(const Place& p, uint8_t ours, uint8_t theirs);
};

// The phases of the probe: 0 mode 01h, 1 mode 03h, 2 mode 04h, 3 mode 06h, 4 modes 05h and
// 00h, 5 mode 07h.
const Difference kDifferences[] = {
    {"cleared and scrolled-in text cells hold character 00h (DOSBox: a space)",
     [](const Place& p, uint8_t ours, uint8_t theirs) {
       return (p.Phase == 0 || p.Phase == 1 || p.Phase == 4) && p.Video() && p.Offset % 2 == 0 && ours == 0x00 &&
              theirs == 0x20;
     }},
    {"the mode-control copy has the blink bit clear: attribute bit 7 is background intensity",
     [](const Place& p, uint8_t ours, uint8_t theirs) { return p.Data(0x65) && ours == (theirs & ~0x20) && ours != theirs; }},
    {"the colour-select copy is the mode table's (DOSBox: 30h, 3Fh in mode 06h)",
     [](const Place& p, uint8_t ours, uint8_t theirs) {
       return p.Data(0x66) && (ours == 0x00 || ours == 0x20) && (theirs == 0x30 || theirs == 0x3F);
     }},
    {"the page size of the graphics modes is their 16 KB (DOSBox: 2048)",
     [](const Place& p, uint8_t ours, uint8_t theirs) {
       return (p.Phase == 2 || p.Phase == 3) && p.Data(0x4D) && ours == 0x40 && theirs == 0x08;
     }},
    {"a mode set clears only page 0's cursor (DOSBox: all eight)",
     [](const Place& p, uint8_t, uint8_t theirs) {
       return p.Phase < kPhases && p.Offset >= kVideoBytes && p.Cell >= 0x52 && p.Cell <= 0x5F && theirs == 0;
     }},
    {"every mode set makes the cursor lines 6-7 (DOSBox keeps them in graphics modes)",
     [](const Place& p, uint8_t ours, uint8_t) {
       return (p.Phase == 2 || p.Phase == 3) && ((p.Data(0x60) && ours == 7) || (p.Data(0x61) && ours == 6));
     }},
    {"glyphs drawn in graphics come from FontB8x8, not the IBM ROM font",
     [](const Place& p, uint8_t, uint8_t) {
       // "HHH" written on row 1 and "Hi" on row 24, both moved up a row by the teletype.
       return p.Phase == 2 && (p.InGraphicsCells(0, 2, 4) || p.InGraphicsCells(23, 0, 1));
     }},
    {"mode 07h is the composite 160x200 mode (DOSBox's CGA BIOS sets mode 00h instead)",
     [](const Place& p, uint8_t, uint8_t) { return p.Phase == 5 || (p.Phase == kPhases && p.Record == 12); }},
};

Place PlaceOf(size_t At) {
  Place p{int(At / kPhaseBytes), At % kPhaseBytes, 0, 0};
  if (p.Phase >= kPhases) {
    p.Phase = kPhases;
    p.Offset = At - kPhases * kPhaseBytes;
    p.Record = p.Offset / 8;
  } else if (p.Offset >= kVideoBytes) {
    p.Cell = uint16_t(0x49 + p.Offset - kVideoBytes);
  }
  return p;
}

TEST_F(VidProbe, AgreesWithDosBoxExceptWhereItDiffersOnPurpose) {
  if (!disktools::HaveTool("dosbox")) GTEST_SKIP() << "tool not installed: dosbox";
  const std::vector<uint8_t> ours = OnBench();
  const auto run = dostools::RunDosBox(dir.path(), "PROBE.COM", "cga");
  ASSERT_TRUE(run.ok) << run.output;
  const std::vector<uint8_t> theirs = disktools::ReadBytes(dir.path() / "PROBE.OUT");
  ASSERT_EQ(theirs.size(), kOutputBytes) << run.output;
  ASSERT_EQ(ours.size(), kOutputBytes);
  disktools::WriteBytes(fs::path(QUELMAR_TEST_OUTPUT_DIR) / "probe_dosbox.out", theirs);

  size_t explained[std::size(kDifferences)] = {};
  int unexplained = 0;
  for (size_t i = 0; i < kOutputBytes; ++i) {
    if (ours[i] == theirs[i]) continue;
    const Place p = PlaceOf(i);
    bool known = false;
    for (size_t k = 0; k < std::size(kDifferences) && !known; ++k)
      if (kDifferences[k].explains(p, ours[i], theirs[i])) known = ++explained[k] > 0;
    if (!known && ++unexplained <= 20)
      ADD_FAILURE() << "phase " << p.Phase << " offset " << std::hex << p.Offset << ": ours " << int(ours[i])
                    << ", DOSBox " << int(theirs[i]);
  }
  EXPECT_EQ(unexplained, 0);
  // Every case is seen, so the table names only what really differs.
  for (size_t k = 0; k < std::size(kDifferences); ++k) EXPECT_GT(explained[k], 0u) << kDifferences[k].name;
}

// The rows cell and the configuration answer of the EGA after the mode sets both serve, against
// DOSBox as an EGA machine: programs that find an EGA size the screen by that cell.
TEST(VidProbeEga, TheRowsCellAndConfigurationAgreeWithDosBox) {
  for (const char* tool : {"nasm", "dosbox"})
    if (!disktools::HaveTool(tool)) GTEST_SKIP() << "tool not installed: " << tool;
  testsupport::ScratchDir dir;
  const auto made = dostools::Assemble(fs::path(__FILE__).parent_path() / "data" / "ega_rows_probe.asm",
                                       dir.path() / "ROWS.COM");
  ASSERT_TRUE(made.ok) << made.output;
  VidBenchEga b;
  ASSERT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
  ASSERT_TRUE(b.RunCom(disktools::ReadBytes(dir.path() / "ROWS.COM")));
  const auto run = dostools::RunDosBox(dir.path(), "ROWS.COM", "ega");
  ASSERT_TRUE(run.ok) << run.output;
  const std::vector<uint8_t> theirs = disktools::ReadBytes(dir.path() / "ROWS.OUT");
  ASSERT_EQ(theirs.size(), 24u) << run.output;
  EXPECT_EQ(b.FileBytes, theirs);
  EXPECT_EQ(theirs[1], 24) << "rows - 1 of mode 00h";
}

}  // namespace

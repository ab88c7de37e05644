// The PC machine's mouse, EMS and XMS drivers as DOS programs meet them: nasm probes put with
// mcopy on a copy of the FreeDOS floppy, started at the prompt, write what the drivers answer;
// each answer is checked against the published interface, and the same programs under DOSBox,
// with its own drivers, are the second reference. Where this system answers otherwise on
// purpose, the table of a probe names DOSBox's answer and why. FreeDOS loads itself into the
// high memory area only when there is one, and a state with EMS and XMS in use goes on in a
// fresh runner. Tests skip without the tools or the data.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/machines/PcRunTest.h"
#include "tests/support/DosTools.h"
#include "tests/support/PngRead.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPrompt = 1300;  // FreeDOS waits at its prompt by then

// A probe's lines, "KEY hhhh ...": the key and the rest.
using Answers = std::vector<std::pair<std::string, std::string>>;

Answers ParseAnswers(const std::string& Text) {
  Answers lines;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    lines.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  return lines;
}

// A line of a probe: what this system answers by the published interface ("*": not looked at,
// where the answer depends on what else the DOS holds), and DOSBox's answer where it differs,
// with the reason ("-": DOSBox has no such line).
struct Expected {
  const char* key;
  const char* ours;
  const char* dosbox = nullptr;
  const char* why = nullptr;
};

void CheckAnswers(const Answers& Got, std::span<const Expected> Table, bool DosBox) {
  size_t at = 0;
  for (const Expected& e : Table) {
    const char* want = DosBox && e.dosbox ? e.dosbox : e.ours;
    SCOPED_TRACE(std::string(DosBox ? "DOSBox " : "") + e.key + (DosBox && e.why ? std::string(": ") + e.why : ""));
    if (std::string(want) == "-") continue;
    ASSERT_LT(at, Got.size()) << "the probe ended early";
    EXPECT_EQ(Got[at].first, e.key);
    if (std::string(want) != "*") {
      EXPECT_EQ(Got[at].second, want);
    }
    ++at;
  }
  EXPECT_EQ(at, Got.size()) << "lines past the table";
}

class PcDrivers : public PcRunTest {
 protected:
  // Assembles the probe data/Source into Com, beside the floppy.img it is put on: a copy of
  // the FreeDOS floppy, with a CONFIG.SYS of the test's own when given.
  void Probe(const std::string& Source, const std::string& Com, const std::string& Config = "") {
    RequireTools({"nasm", "mcopy", "mtype"});
    if (IsSkipped()) return;
    floppy_ = FreeDos("freedos.boot.disk.1.4MB.img", "floppy.img");
    if (IsSkipped()) return;
    ASSERT_TRUE(dostools::Assemble(fs::path(QUELMAR_TEST_DATA_DIR) / Source, dir.path() / Com).ok);
    std::string put = "mcopy -i floppy.img " + Com + " ::" + Com;
    if (!Config.empty()) {
      std::ofstream(dir.path() / "CONFIG.SYS", std::ios::binary) << Config;
      put += " && mcopy -o -i floppy.img CONFIG.SYS ::CONFIG.SYS";
    }
    Run(put);
  }
  // The run of kind Kind that types Command at the prompt; the floppy as it left it is
  // saved.img.
  HeadlessOptions ProbeRun(uint8_t Kind, int Frames, const std::string& Command) {
    HeadlessOptions o = Options(Kind, Frames);
    o.Disks = {{0, floppy_}};
    o.SavedDisks = {{0, dir.path() / "saved.img"}};
    o.Typing = {{kPrompt, Command + "\n"}};
    return o;
  }
  // Runs it and reads the probe's file from the saved floppy.
  Answers Answer(const HeadlessOptions& O, const std::string& File) {
    HeadlessRun run(O);
    EXPECT_TRUE(run.Run()) << run.Error;
    const disktools::Result r = disktools::RunToolOutput(dir.path(), {"mtype", "-i", "saved.img", "::" + File});
    EXPECT_TRUE(r.ok) << "no " << File << "\n" << r.output << "\n" << run.ScreenText();
    return ParseAnswers(r.ok ? r.output : "");
  }
  // The probe Com under DOSBox, 4 MB with its EMS and XMS, if DOSBox is there.
  std::optional<Answers> DosBox(const std::string& Com, const std::string& File, const std::string& Machine = "svga_s3") {
    if (!disktools::HaveTool("dosbox")) return std::nullopt;
    const disktools::Result r = dostools::RunDosBox(dir.path(), Com, Machine, 4);
    EXPECT_TRUE(r.ok) << r.output;
    return ParseAnswers(testsupport::ReadFileText(dir.path() / File));
  }

  fs::path floppy_;
};

// Data: A has four pages stamped A000h-A003h, B two stamped B000h, B001h.
const Expected kEms[] = {
    {"vector", "0001"},
    {"open", "0000"},
    {"ioctl0", "0000 0080"},
    {"ioctl7", "0000 00FF"},
    {"close", "0000"},
    {"lower", "0000"},
    {"drive", "0001"},
    {"40", "0000"},
    {"41", "0000 D000", "0000 E000", "its page frame lies at E000h"},
    {"42total", "0040", "*", "the pages follow its memory size"},
    {"42", "0000"},
    {"46", "0040"},
    {"43a", "0000"},
    {"43b", "0000"},
    {"43zero", "8900"},
    {"43free", "8800"},
    {"43total", "8800"},
    {"42used", "0006"},
    {"44", "0000"},
    {"frameB", "B000 A002"},
    {"remap", "A003 A000 B001 B000"},
    {"44handle", "8300"},
    {"44page", "8A00"},
    {"44window", "8B04"},
    {"44unmap", "8A00", "0000", "logical page FFFFh unmaps there; here it is a page past the handle's"},
    {"4B", "0000 0002", "0000 0003", "it keeps a handle 0 of its own"},
    {"4C", "0000 0004"},
    {"4Chandle", "8300"},
    {"4D", "0000 0002 0001 0004 0002 0002 0000 0000", "0000 0003 0000 0008 0001 0004 0002 0002",
     "its handle 0 comes first"},
    {"47a", "0000"},
    {"47b", "0000"},
    {"48a", "0000 B000", "0000 A000", "one save area here, whatever handle: B's save is what 48h restores"},
    {"48again", "0000", "8E00", "one save area, never used up"},
    {"47again", "0000", "8D00", "one save area, always free"},
    {"48b", "0000"},
    {"4E00", "0000"},
    {"4E01", "0001 A000 A001 A002 A003"},
    {"4E03", "0403", "0010", "4Eh AL=03h is not served: 04h"},
    {"50", "0000 A000 A001 A002"},
    {"50page", "8A00 A003"},
    {"50window", "8B00"},
    {"5301", "0001"},
    {"5300", "0000 5250 424F 2D45 0041", "*", "its 53h AL=00h gives back other bytes than AL=01h set"},
    {"5300handle", "8300"},
    {"58", "0400", "0000", "58h is not served: 04h"},
    {"60", "0400", "8400", "an unserved function answers 04h, not 84h"},
    {"45b", "0000 0000", "0000 B001",
     "a window that showed a freed handle shows the memory beneath again; there the freed page"},
    {"4Cfreed", "8300"},
    {"45again", "8300"},
    {"45a", "0000"},
    {"42end", "0000"},
};

TEST_F(PcDrivers, EmsAnswersAfterLimFourAndAsDosBoxDoesButWhereNamed) {
  Probe("ems_probe.asm", "EMS.COM");
  if (IsSkipped()) return;
  HeadlessOptions o = ProbeRun(6, 1700, "EMS");
  o.EmsMegabytes = 1;
  CheckAnswers(Answer(o, "EMS.TXT"), kEms, false);
  if (const std::optional<Answers> dosbox = DosBox("EMS.COM", "EMS.TXT")) CheckAnswers(*dosbox, kEms, true);
}

// 12 KB twice, the first freed, then 20 KB and 12 KB: first fit, so the last goes where the
// first was. The moves go here to the 20 KB block, on to the last one and back here.
const Expected kXms[] = {
    {"3306", "0000", "1000", "it says DOS is in the high memory area"},
    {"4300", "0080 0000", "0080 0001", "AX=4300h is answered before the interrupt's handlers, here ours"},
    {"00", "0200 0001", "0300 0000", "XMS 3.0, without a high memory area"},
    {"08", "*"},
    {"09", "0001 0000"},
    {"0C", "0001 0000"},
    {"second", "0000 3000"},
    {"0A", "0001 0000"},
    {"third", "0000 6000"},
    {"fourth", "0000 0000"},
    {"08used", "0000"},
    {"0E", "0000 0080", "*", "0Eh is not served: 80h"},
    {"in", "0001 0000"},
    {"across", "0001 0000"},
    {"out", "0001 0000 0001"},
    {"odd", "0001 0000"},
    {"srchandle", "0000 00A3"},
    {"srcoffset", "0000 00A4"},
    {"dsthandle", "0000 00A5"},
    {"dstoffset", "0000 00A6"},
    {"srclength", "0000 00A7"},
    {"dstlength", "0000 00A7"},
    {"convlength", "0000 00A7", "0001 0000", "conventional memory ends with the high memory area, at 110000h"},
    {"0Aagain", "0000 00A2"},
    {"0Cfreed", "0000 00A2"},
    {"01", "0001 0000", "0000 0090", "it offers no high memory area"},
    {"01again", "0000 0091", "-"},
    {"02", "0001 0000", "-"},
    {"02again", "0000 0093", "-"},
    {"07", "0000"},
    {"03", "0001 0001"},
    {"04", "0001 0000"},
    {"wrap", "0001"},
    {"05", "0001 0001"},
    {"hma", "0001"},
    {"06", "0001 0000"},
    {"10", "0000 00B1", "0000 00B0", "it has upper memory blocks"},
    {"20", "0000 0080"},
    {"int15", "0000"},
};

TEST_F(PcDrivers, XmsAnswersAfterXmsTwoAndAsDosBoxDoesButWhereNamed) {
  // DOS stays low, so the high memory area and A20 are the probe's.
  Probe("xms_probe.asm", "XMS.COM", "SWITCHES=/N\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM /E:512 /P\r\n");
  if (IsSkipped()) return;
  HeadlessOptions o = ProbeRun(6, 1700, "XMS");
  o.XmsMegabytes = 1;
  o.Hma = true;
  CheckAnswers(Answer(o, "XMS.TXT"), kXms, false);
  if (const std::optional<Answers> dosbox = DosBox("XMS.COM", "XMS.TXT")) CheckAnswers(*dosbox, kXms, true);
}

TEST_F(PcDrivers, DosGoesHighOnlyIntoAHighMemoryAreaAndTheXtHasNone) {
  Probe("xms_probe.asm", "XMS.COM");
  if (IsSkipped()) return;
  struct Case {
    const char* name;
    uint8_t kind;
    bool hma;
    std::vector<Expected> lines;
  };
  const std::vector<Case> cases = {
      {"the AT with the high memory area", 6, true,
       {{"3306", "1000"}, {"4300", "0080 0000"}, {"00", "0200 0001"}}},
      {"the AT without it", 6, false, {{"3306", "0000"}, {"4300", "0000 0001"}}},
      {"the XT with it and XMS", 5, true, {{"3306", "0000"}, {"4300", "0000 0001"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessOptions o = ProbeRun(c.kind, 1700, "XMS");
    o.Hma = c.hma;
    o.XmsMegabytes = c.kind == 5 ? 1 : 0;
    const Answers got = Answer(o, "XMS.TXT");
    ASSERT_GE(got.size(), c.lines.size());
    CheckAnswers(Answers(got.begin(), got.begin() + c.lines.size()), c.lines, false);
    if (c.hma && c.kind == 6) {
      EXPECT_NE(std::find(got.begin(), got.end(), std::pair<std::string, std::string>{"01", "0000 0091"}), got.end())
          << "DOS holds the high memory area";
    }
  }
}

// The lines of the mouse probe that need no host mouse: DOSBox answers them too.
const Expected kMouseAlone[] = {
    {"0000", "FFFF 0002", "FFFF 0003", "three buttons"},
    {"0003", "0000 0000 0000", "0000 0140 0064", "a reset puts the pointer in the middle"},
    {"limits", "0000 0000 0000", "0000 0140 0064", "the same middle"},
    {"0004", "0000 0000 0000", "0000 0064 0032", "0004h places the pointer; here it does nothing"},
    {"0005", "0000 0000 0000 0000"},
    {"0005bad", "0000 0000 0000 0000"},
    {"0006", "0000 0000 0000 0000"},
    {"000B", "0000 0000"},
    {"0014", "001F 0000 0000"},
    {"0014back", "0000 1234 5678"},
    {"0021", "FFFF 0002", "FFFF 0003", "three buttons"},
};

// The host mouse in mode 04h: a move to (100, 50), a left click there, a move to (150, 60)
// with the right button pressed there and released; in mode 03h a move past the picture, one
// to (320, 96) and a left click there. A graphics pixel is two units across.
const Expected kMouseHost[] = {
    {"m4status", "0000 012C 003C"},
    {"m4press", "0000 0001 00C8 0032"},
    {"m4release", "0000 0001 012C 003C"},
    {"m4motion", "0258 01E0"},
    {"m4event", "0001 0000 00C8 0032"},
    {"m4event", "0002 0001 00C8 0032"},
    {"m4event", "0004 0000 00C8 0032"},
    {"m4event", "0001 0000 012C 003C"},
    {"m4event", "0008 0002 012C 003C"},
    {"m4event", "0010 0000 012C 003C"},
    {"m3status", "0000 0140 0060"},
    {"m3press", "0000 0001 0140 0060"},
    {"m3release", "0000 0000 0096 003C"},
    {"m3motion", "0550 0120"},
    {"m3event", "0001 0000 027F 00C7"},
    {"m3event", "0001 0000 0140 0060"},
    {"m3event", "0002 0001 0140 0060"},
    {"m3event", "0004 0000 0140 0060"},
};

class PcMouseDriver : public PcDrivers {
 protected:
  // The host mouse of the probe's two phases, in frame pixels, and a key to end each; Frames
  // frames from the prompt on.
  HeadlessOptions MouseRun(int Frames) {
    HeadlessOptions o = ProbeRun(6, kPrompt + Frames, "MOUSE W");
    o.MouseDriver = true;
    const int p = kPrompt;
    o.MouseEvents = {{p + 100, 100, 50, 0}, {p + 110, 100, 50, 1}, {p + 120, 100, 50, 0}, {p + 130, 150, 60, 2},
                     {p + 140, 150, 60, 0}, {p + 200, 700, 300, 0}, {p + 210, 320, 96, 0}, {p + 220, 320, 96, 1},
                     {p + 230, 320, 96, 0}};
    o.Typing.push_back({p + 150, "x"});
    o.Typing.push_back({p + 240, "x"});
    return o;
  }
  testsupport::PngPicture Picture(HeadlessRun& Run) {
    testsupport::PngPicture picture;
    EXPECT_TRUE(Run.WriteFramePng(dir.path() / "frame.png"));
    EXPECT_TRUE(testsupport::ReadPng(dir.path() / "frame.png", picture));
    return picture;
  }
};

TEST_F(PcMouseDriver, TheHandlerGetsTheHostsMovesAndClicksAsDocumented) {
  Probe("mouse_probe.asm", "MOUSE.COM");
  if (IsSkipped()) return;
  std::vector<Expected> all(std::begin(kMouseAlone), std::end(kMouseAlone));
  all.insert(all.end(), std::begin(kMouseHost), std::end(kMouseHost));
  CheckAnswers(Answer(MouseRun(300), "MOUSE.TXT"), all, false);
  if (const std::optional<Answers> dosbox = DosBox("MOUSE.COM", "MOUSE.TXT", "cga")) CheckAnswers(*dosbox, kMouseAlone, true);
}

// The pointer over the picture: the default arrow in mode 04h at (150, 60), 54 pixels of it
// white over the black screen; in mode 03h the cell under (320, 96) in inverted colours.
TEST_F(PcMouseDriver, ThePointerShowsInGraphicsAndTextModes) {
  Probe("mouse_probe.asm", "MOUSE.COM");
  if (IsSkipped()) return;
  {
    HeadlessRun run(MouseRun(145));
    ASSERT_TRUE(run.Run()) << run.Error;
    const testsupport::PngPicture p = Picture(run);
    ASSERT_EQ(p.Width, 320);
    int white = 0;
    for (int32_t y = 0; y < p.Height; ++y)
      for (int32_t x = 0; x < p.Width; ++x) {
        const bool inside = x >= 150 && x < 166 && y >= 60 && y < 76;
        if (p.At(x, y) == 0xFFFFFF && inside) ++white;
        if (!inside) {
          ASSERT_EQ(p.At(x, y), 0u) << x << "," << y;
        }
      }
    EXPECT_EQ(white, 54);
    EXPECT_EQ(p.At(151, 61), 0xFFFFFFu) << "the arrow's tip";
    EXPECT_EQ(p.At(150, 60), 0u) << "its outline";
  }
  HeadlessRun run(MouseRun(300));
  ASSERT_TRUE(run.Run()) << run.Error;
  const testsupport::PngPicture p = Picture(run);
  ASSERT_EQ(p.Width, 640);
  const uint32_t cell = p.At(320, 96);
  EXPECT_NE(cell, 0u);
  for (int32_t y = 96; y < 104; ++y)
    for (int32_t x = 320; x < 328; ++x) EXPECT_EQ(p.At(x, y), cell) << x << "," << y;
  const std::pair<int32_t, int32_t> around[] = {{319, 99}, {328, 99}, {323, 95}, {323, 104}};
  for (const auto& [x, y] : around) EXPECT_EQ(p.At(x, y), 0u) << x << "," << y;
}

// EMS pages in two windows and an XMS block, filled, then the state saved while the probe
// waits for a key; a fresh runner set to neither loads it and the probe finds its data.
TEST_F(PcDrivers, AStateWithExpandedAndExtendedMemoryInUseGoesOnInAFreshRunner) {
  Probe("state_probe.asm", "STATE.COM");
  if (IsSkipped()) return;
  HeadlessOptions first = ProbeRun(6, kPrompt + 100, "STATE");
  first.EmsMegabytes = 1;
  first.XmsMegabytes = 2;
  first.SaveState = dir.path() / "pc.sav";
  first.SavedDisks.clear();
  {
    HeadlessRun run(first);
    ASSERT_TRUE(run.Run()) << run.Error;
  }
  HeadlessOptions second = Options(6, 150);
  second.Disks = {{0, floppy_}};
  second.LoadState = first.SaveState;
  second.Typing = {{10, "x"}};
  second.SavedDisks = {{0, dir.path() / "saved.img"}};
  CheckAnswers(Answer(second, "STATE.TXT"),
               std::vector<Expected>{{"43", "0000"}, {"09", "0001"}, {"in", "0001"}, {"ems", "0001 0001"}, {"xms", "0001 0001"}},
               false);
}

}  // namespace

// Probe programs draw known pictures in the EGA and VGA modes, through INT 10h where the video
// BIOS serves and through the ports and video memory otherwise, and dump the CRTC, graphics and
// attribute registers each mode set leaves. They boot from a floppy in the PC machine run by
// qlm_headless with --video 2 or 3, which saves the last frame as PNG and the floppy the dump
// was written to; the same programs as .COM files run under DOSBox (machine=ega or vgaonly,
// shown under Xvfb and captured with its screenshot key). The screenshots are compared with our
// frames pixel by pixel by colour class (this system's levels differ slightly from DOSBox's),
// the dumps byte by byte. Where this system differs on purpose the difference is a named case,
// and every named case must be seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "lumo/LumoCommon.h"
#include "tests/lumo/ImageTools.h"
#include "tests/support/DosTools.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using imagetools::Picture;

constexpr uint8_t kEga = 2, kVga = 3;

// The same colour class: no component further than this from the other's.
constexpr int kClassWidth = 16;

bool SameClass(uint32_t A, uint32_t B) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(int((A >> (8 * k)) & 255) - int((B >> (8 * k)) & 255)) > kClassWidth) return false;
  return true;
}

const fs::path kSource = fs::path(__FILE__).parent_path() / "data" / "vga_probe.asm";
const std::string kOutput = QUELMAR_TEST_OUTPUT_DIR;

class VgaProbe : public testing::Test {
 protected:
  testsupport::ScratchDir dir;

  void SetUp() override {
    for (const char* tool : {"nasm", "dosbox", "Xvfb", "xdotool", "convert"})
      if (!disktools::HaveTool(tool)) GTEST_SKIP() << "tool not installed: " << tool;
  }
  // The scene as a .COM program, or as a boot sector (Boot) on a 1.44 MB floppy image.
  std::string Assemble(int Scene, bool Boot) {
    const std::string name = Boot ? "probe.img" : "P" + std::to_string(Scene) + ".COM";
    std::vector<std::string> command = {"nasm", "-f", "bin", "-i", kSource.parent_path().string() + "/",
                                        "-DSCENE=" + std::to_string(Scene), "-o", name};
    if (Boot) command.push_back("-DBOOT");
    command.push_back(kSource.string());
    const auto r = disktools::RunTool(dir.path(), command);
    EXPECT_TRUE(r.ok) << r.output;
    if (Boot) fs::resize_file(dir.path() / name, 1'474'560);
    return name;
  }
  // The scene booted in the PC machine with the adapter Card: the PNG of its last frame and
  // the floppy as the run left it.
  void RunInMachine(uint8_t Card, int Scene, const fs::path& Png) {
    const std::string image = Assemble(Scene, true);
    // The EGA in a PC/AT, the VGA in a PC/386.
    const auto r = disktools::RunTool(dir.path(), {QUELMAR_HEADLESS_TOOL, "--machine", Card == kEga ? "6" : "8",
                                                   "--video", std::to_string(Card), "--rom-dir", dir.path().string(),
                                                   "--disk", "A=" + image, "--frames", "400", "--png", Png.string(),
                                                   "--save-disk", "A=saved.img"});
    EXPECT_TRUE(r.ok) << r.output;
  }
  static Picture ReadPicture(const fs::path& Png, const testsupport::ScratchDir& Dir) {
    Picture p;
    EXPECT_TRUE(imagetools::Run("convert " + Png.string() + " -depth 8 " + Dir / "picture.ppm"));
    EXPECT_TRUE(imagetools::ReadPnm(Dir / "picture.ppm", p));
    fs::remove(Dir.path() / "picture.ppm");
    return p;
  }
  // Our frame of the scene, saved as NAME.png.
  Picture Ours(uint8_t Card, int Scene, const std::string& Name) {
    const fs::path png = fs::path(kOutput) / (Name + ".png");
    RunInMachine(Card, Scene, png);
    return ReadPicture(png, dir);
  }
  // DOSBox's screenshot of the scene, saved as NAME_dosbox.png.
  Picture Theirs(const std::string& Machine, int Scene, const std::string& Name) {
    const std::string com = Assemble(Scene, false);
    const auto r = dostools::CaptureDosBox(dir.path(), com, Machine);
    EXPECT_TRUE(r.ok) << r.output;
    // DOSBox names its screenshot after the program, in lower case.
    fs::path png;
    for (const auto& e : fs::directory_iterator(dir.path() / "capture")) png = e.path();
    const fs::path kept = fs::path(kOutput) / (Name + "_dosbox.png");
    std::error_code ec;
    fs::copy_file(png, kept, fs::copy_options::overwrite_existing, ec);
    return ReadPicture(png, dir);
  }
};

// The adapter --video names, with its video BIOS, whose description the start-up banner shows.
TEST(VgaMachine, TheToolGivesThePcTheAdapterItsVideoOptionNames) {
  testsupport::ScratchDir dir;
  const std::string tool = QUELMAR_HEADLESS_TOOL;
  struct Case {
    const char* kind;
    const char* description;
  };
  for (const Case& c : {Case{"1", "Generic CGA Video Card Detected"}, Case{"2", "Generic EGA Video Card Detected"},
                        Case{"3", "Generic EGA/VGA 256kb Video Card Detected"}}) {
    SCOPED_TRACE(c.kind);
    const auto r = disktools::RunTool(dir.path(), {tool, "--machine", "8", "--rom-dir", dir.path().string(), "--frames",
                                                   "5", "--video", c.kind, "--text", "banner.txt"});
    ASSERT_TRUE(r.ok) << r.output;
    const std::vector<uint8_t> banner = disktools::ReadBytes(dir.path() / "banner.txt");
    EXPECT_NE(std::string(banner.begin(), banner.end()).find(c.description), std::string::npos);
  }
  for (const char* bad : {"0", "4", "VGA"}) {
    SCOPED_TRACE(bad);
    const auto r = disktools::RunTool(dir.path(), {tool, "--machine", "8", "--frames", "5", "--video", bad});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("the video kind is 1 (CGA), 2 (EGA) or 3 (VGA)"), std::string::npos) << r.output;
  }
}

// A difference on purpose: it explains the pixel (X, Y) of our picture showing Ours where
// DOSBox shows Theirs.
struct PixelDifference {
  const char* name;
  bool (*explains)(int X, int Y, uint32_t Ours, uint32_t Theirs);
};

struct SceneCase {
  const char* name;
  uint8_t card;
  const char* machine;
  int scene;
  std::vector<PixelDifference> differences;
};

bool Inside(int X, int Y, int Left, int Top, int Right, int Bottom) {
  return X >= Left && X <= Right && Y >= Top && Y <= Bottom;
}

const SceneCase kScenes[] = {
    {"probe_vga_mode04", kVga, "vgaonly", 1, {}},
    {"probe_vga_mode0d", kVga, "vgaonly", 2, {}},
    {"probe_vga_mode10",
     kVga,
     "vgaonly",
     3,
     {{"mode 10h shows colour 6 as rgbRGB 06h, dark yellow (DOSBox: palette register 14h, brown)",
       [](int, int, uint32_t Ours, uint32_t Theirs) {
         return SameClass(Ours, RGBToQuad(170, 170, 0)) && SameClass(Theirs, RGBToQuad(170, 85, 0));
       }}}},
    {"probe_vga_mode13", kVga, "vgaonly", 4, {}},
    {"probe_vga_unchained",
     kVga,
     "vgaonly",
     5,
     {{"the split starts at line ((line compare + 1) / 2) - 1 of a double-scanned picture, one line before "
       "DOSBox's",
       [](int X, int Y, uint32_t, uint32_t) { return Inside(X, Y, 0, 99, 319, 199); }}}},
    {"probe_ega_mode04",
     kEga,
     "ega",
     1,
     {{"the EGA's pixel service replaces the pixel: colour bit 7 flips nothing (DOSBox: exclusive or)",
       [](int X, int Y, uint32_t, uint32_t) { return Inside(X, Y, 112, 120, 143, 151); }}}},
    {"probe_ega_mode0d", kEga, "ega", 2, {}},
};

TEST_F(VgaProbe, PicturesAgreeWithDosBoxByColourClassExceptWhereTheyDifferOnPurpose) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.name);
    const Picture ours = Ours(c.card, c.scene, c.name);
    const Picture theirs = Theirs(c.machine, c.scene, c.name);
    ASSERT_GT(ours.Width, 0);
    // DOSBox doubles the pixels of the 200-line modes in its screenshots.
    const int fx = theirs.Width / ours.Width, fy = theirs.Height / ours.Height;
    ASSERT_TRUE(fx >= 1 && fy >= 1 && theirs.Width == fx * ours.Width && theirs.Height == fy * ours.Height)
        << "ours " << ours.Width << " x " << ours.Height << ", DOSBox's " << theirs.Width << " x " << theirs.Height;
    std::vector<size_t> seen(c.differences.size());
    int unexplained = 0;
    for (int y = 0; y < ours.Height; ++y)
      for (int x = 0; x < ours.Width; ++x) {
        const uint32_t a = ours.At(x, y), t = theirs.At(x * fx, y * fy);
        if (SameClass(a, t)) continue;
        size_t k = 0;
        while (k < c.differences.size() && !c.differences[k].explains(x, y, a, t)) ++k;
        if (k < c.differences.size()) {
          ++seen[k];
        } else if (++unexplained <= 10) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": ours " << std::hex << a << ", DOSBox " << t;
        }
      }
    EXPECT_EQ(unexplained, 0);
    for (size_t k = 0; k < seen.size(); ++k) EXPECT_GT(seen[k], 0u) << c.differences[k].name;
  }
}

// ---- The registers each mode set leaves ------------------------------------------------------

constexpr uint8_t kDumpModes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                  0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
constexpr int kCrtc = 25, kGraphics = 9, kAttributes = 20, kPerMode = kCrtc + kGraphics + kAttributes;

enum Bank { kCrtcBank, kGraphicsBank, kAttributeBank };

struct RegisterPlace {
  uint8_t mode;
  Bank bank;
  int index;
};

RegisterPlace PlaceOf(size_t At) {
  const int i = int(At % kPerMode);
  const uint8_t mode = kDumpModes[At / kPerMode];
  if (i < kCrtc) return {mode, kCrtcBank, i};
  if (i < kCrtc + kGraphics) return {mode, kGraphicsBank, i - kCrtc};
  return {mode, kAttributeBank, i - kCrtc - kGraphics};
}

struct RegisterDifference {
  const char* name;
  bool (*explains)(const RegisterPlace&);
};

bool OneOf(int Value, std::initializer_list<int> Values) {
  for (int v : Values)
    if (v == Value) return true;
  return false;
}

const RegisterDifference kRegisterDifferences[] = {
    {"the timing registers (CRTC 0 and 2-7, 9, 10h-12h, 14h-16h) of modes 00h-06h, 0Dh and 10h are the EGA's "
     "200- and 350-line values (DOSBox: the VGA's 400-line values, double scanned)",
     [](const RegisterPlace& p) {
       return p.bank == kCrtcBank && OneOf(p.mode, {0, 1, 2, 3, 4, 5, 6, 0x0D, 0x10}) &&
              OneOf(p.index, {0, 2, 3, 4, 5, 6, 7, 9, 0x10, 0x11, 0x12, 0x14, 0x15, 0x16});
     }},
    {"the text cursor is lines 6-7 of the 8-line cell (DOSBox: 0Dh-0Eh of its 16-line cell)",
     [](const RegisterPlace& p) { return p.bank == kCrtcBank && p.mode <= 3 && OneOf(p.index, {0x0A, 0x0B}); }},
    {"colour don't care is 00h outside the planar modes (DOSBox: 0Fh)",
     [](const RegisterPlace& p) { return p.bank == kGraphicsBank && p.mode <= 7 && p.index == 7; }},
    {"modes 04h-06h keep the EGA's odd/even bits: graphics 5 = 30h, graphics 6 = 0Dh (DOSBox: 20h, 0Fh)",
     [](const RegisterPlace& p) {
       return p.bank == kGraphicsBank && ((OneOf(p.mode, {4, 5}) && p.index == 5) || (p.mode == 6 && p.index == 6));
     }},
    {"text colours 6 and 8-15 are 0Eh and 10h-17h through the EGA colour table (DOSBox: 14h and 38h-3Fh)",
     [](const RegisterPlace& p) { return p.bank == kAttributeBank && p.mode <= 3 && (p.index == 6 || (p.index >= 8 && p.index <= 15)); }},
    {"text characters are 8 dots wide: attribute mode control 08h, panning 0 (DOSBox: 0Ch and 8, 9-dot characters)",
     [](const RegisterPlace& p) { return p.bank == kAttributeBank && p.mode <= 3 && OneOf(p.index, {0x10, 0x13}); }},
    {"modes 04h-06h take the EGA table's colour plane enable 03h and palette registers 2 = 14h (mode 05h) and "
     "15 = 18h (mode 06h) (DOSBox: 0Fh, 15h, 17h)",
     [](const RegisterPlace& p) {
       return p.bank == kAttributeBank && ((OneOf(p.mode, {4, 5}) && p.index == 0x12) || (p.mode == 5 && p.index == 2) ||
                                           (p.mode == 6 && p.index == 15));
     }},
    {"mode 07h is the CGA table's 640 x 200 on the colour CRTC (DOSBox: monochrome text, its CRTC at 3B4h, so "
     "3D5h reads FFh)",
     [](const RegisterPlace& p) { return p.mode == 7; }},
    {"mode 10h has palette register 6 = 06h (DOSBox: 14h)",
     [](const RegisterPlace& p) { return p.mode == 0x10 && p.bank == kAttributeBank && p.index == 6; }},
    {"mode 13h has palette registers 8-15 = 10h-17h and attribute mode control 01h (DOSBox: 08h-0Fh and 41h)",
     [](const RegisterPlace& p) {
       return p.mode == 0x13 && p.bank == kAttributeBank && p.index >= 8 && p.index <= 0x10;
     }},
    {"modes 0Eh, 0Fh, 11h and 12h stop after programming their registers and answer false: named, not compared",
     [](const RegisterPlace& p) { return OneOf(p.mode, {0x0E, 0x0F, 0x11, 0x12}); }},
};

TEST_F(VgaProbe, RegistersAfterEachModeSetAgreeWithDosBoxExceptWhereTheTablesDifferOnPurpose) {
  // The boot sector writes its dump to the two sectors after it.
  RunInMachine(kVga, 6, dir.path() / "last.png");
  const std::vector<uint8_t> saved = disktools::ReadBytes(dir.path() / "saved.img");
  ASSERT_GE(saved.size(), 512 + std::size(kDumpModes) * kPerMode);
  const std::vector<uint8_t> ours(saved.begin() + 512, saved.begin() + 512 + std::size(kDumpModes) * kPerMode);
  const std::string com = Assemble(6, false);
  const auto r = dostools::RunDosBox(dir.path(), com, "vgaonly");
  ASSERT_TRUE(r.ok) << r.output;
  const std::vector<uint8_t> theirs = disktools::ReadBytes(dir.path() / "PROBE.OUT");
  ASSERT_EQ(theirs.size(), ours.size()) << r.output;
  disktools::WriteBytes(fs::path(kOutput) / "probe_vga_registers.out", ours);
  disktools::WriteBytes(fs::path(kOutput) / "probe_vga_registers_dosbox.out", theirs);
  size_t seen[std::size(kRegisterDifferences)] = {};
  int unexplained = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == theirs[i]) continue;
    const RegisterPlace p = PlaceOf(i);
    size_t k = 0;
    while (k < std::size(kRegisterDifferences) && !kRegisterDifferences[k].explains(p)) ++k;
    if (k < std::size(kRegisterDifferences)) {
      ++seen[k];
    } else {
      ++unexplained;
      static const char* kBanks[] = {"CRTC", "graphics", "attribute"};
      ADD_FAILURE() << "mode " << std::hex << int(p.mode) << ", " << kBanks[p.bank] << " " << p.index << ": ours "
                    << int(ours[i]) << ", DOSBox " << int(theirs[i]);
    }
  }
  EXPECT_EQ(unexplained, 0);
  for (size_t k = 0; k < std::size(kRegisterDifferences); ++k)
    EXPECT_GT(seen[k], 0u) << kRegisterDifferences[k].name;
}

}  // namespace

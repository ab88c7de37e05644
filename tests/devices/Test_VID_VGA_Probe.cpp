// Probe programs draw known pictures in the EGA and VGA modes, through INT 10h where the video
// BIOS serves and through the ports and video memory otherwise, and dump the CRTC, graphics and
// attribute registers each mode set leaves. Here they run on the bench, the same programs as
// .COM files under DOSBox (machine=vgaonly or ega, shown under Xvfb and captured with its
// screenshot key); the screenshots are compared with our frames pixel by pixel by colour class
// (this system's levels differ slightly from DOSBox's), the dumps byte by byte. Where this system
// differs on purpose, the difference is a named case, and every named case must be seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/devices/VidBench.h"
#include "tests/devices/VidFrame.h"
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
  // The scene as a .COM program in the scratch folder.
  std::string Assemble(int Scene) {
    const std::string com = "P" + std::to_string(Scene) + ".COM";
    const auto r = disktools::RunTool(dir.path(), {"nasm", "-f", "bin", "-DSCENE=" + std::to_string(Scene), "-o", com,
                                                   kSource.string()});
    EXPECT_TRUE(r.ok) << r.output;
    return com;
  }
  // Our picture of the scene, saved as NAME.png.
  Picture Ours(uint8_t Card, int Scene, const std::string& Name) {
    return Card == kEga ? OnBench<VidBenchEga>(Scene, Name) : OnBench<VidBenchVga>(Scene, Name);
  }
  template <class Bench>
  Picture OnBench(int Scene, const std::string& Name) {
    Bench b;
    EXPECT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
    // A picture scene waits to be captured: it runs until the step limit.
    b.RunCom(disktools::ReadBytes(dir.path() / Assemble(Scene)), 20'000'000);
    VidFrame frame(b.Video);
    EXPECT_TRUE(frame.Render(b.Font));
    EXPECT_TRUE(frame.SavePng(Name + ".png"));
    Picture p{b.Video.Mode.Width, b.Video.Mode.Height, {}};
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) p.Pixels.push_back(frame.At(x, y) & 0xFFFFFF);
    return p;
  }
  // DOSBox's screenshot of the scene, saved as NAME_dosbox.png.
  Picture Theirs(const std::string& Machine, int Scene, const std::string& Name) {
    const std::string com = Assemble(Scene);
    const auto r = dostools::CaptureDosBox(dir.path(), com, Machine);
    EXPECT_TRUE(r.ok) << r.output;
    // DOSBox names its screenshot after the program, in lower case.
    fs::path png;
    for (const auto& e : fs::directory_iterator(dir.path() / "capture")) png = e.path();
    std::error_code ec;
    fs::copy_file(png, fs::path(kOutput) / (Name + "_dosbox.png"), fs::copy_options::overwrite_existing, ec);
    Picture p;
    EXPECT_TRUE(imagetools::Run("convert " + png.string() + " -depth 8 " + dir / "theirs.ppm")) << r.output;
    EXPECT_TRUE(imagetools::ReadPnm(dir / "theirs.ppm", p));
    fs::remove(dir.path() / "theirs.ppm");
    return p;
  }
};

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
    {"vga_mode04", kVga, "vgaonly", 1, {}},
    {"vga_mode0d", kVga, "vgaonly", 2, {}},
    {"vga_mode10",
     kVga,
     "vgaonly",
     3,
     {{"mode 10h shows colour 6 as rgbRGB 06h, dark yellow (DOSBox: palette register 14h, brown)",
       [](int, int, uint32_t Ours, uint32_t Theirs) {
         return SameClass(Ours, RGBToQuad(170, 170, 0)) && SameClass(Theirs, RGBToQuad(170, 85, 0));
       }}}},
    {"vga_mode13", kVga, "vgaonly", 4, {}},
    {"vga_unchained",
     kVga,
     "vgaonly",
     5,
     {{"the split starts at line ((line compare + 1) / 2) - 1 of a double-scanned picture, one line before "
       "DOSBox's",
       [](int X, int Y, uint32_t, uint32_t) { return Inside(X, Y, 0, 99, 319, 199); }}}},
    {"ega_mode04",
     kEga,
     "ega",
     1,
     {{"the EGA's pixel service replaces the pixel: colour bit 7 flips nothing (DOSBox: exclusive or)",
       [](int X, int Y, uint32_t, uint32_t) { return Inside(X, Y, 112, 120, 143, 151); }}}},
    {"ega_mode0d", kEga, "ega", 2, {}},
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
  const std::string com = Assemble(6);
  VidBenchVga b;
  ASSERT_TRUE(b.Bios.InstallVideoBios(b.State, b.Font));
  ASSERT_TRUE(b.RunCom(disktools::ReadBytes(dir.path() / com), 20'000'000));
  const std::vector<uint8_t> ours = b.FileBytes;
  const auto r = dostools::RunDosBox(dir.path(), com, "vgaonly");
  ASSERT_TRUE(r.ok) << r.output;
  const std::vector<uint8_t> theirs = disktools::ReadBytes(dir.path() / "PROBE.OUT");
  ASSERT_EQ(ours.size(), std::size(kDumpModes) * kPerMode);
  ASSERT_EQ(theirs.size(), ours.size()) << r.output;
  disktools::WriteBytes(fs::path(kOutput) / "vga_registers.out", ours);
  disktools::WriteBytes(fs::path(kOutput) / "vga_registers_dosbox.out", theirs);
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

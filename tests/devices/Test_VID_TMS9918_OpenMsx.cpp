// The golden frames' set-ups against another emulator: each is assembled into an MSX cartridge
// that writes it through the video chip's ports, run under openMSX on its C-BIOS MSX 1, and
// the screenshot is compared with our frame pixel by pixel by colour class (the two palettes
// differ, the picture must not). Skips without openMSX, its C-BIOS machine or z80asm.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "devices/VID_TMS9918.h"
#include "lumo/LumoBitmap.h"
#include "tests/devices/TMS9918Fixtures.h"
#include "tests/support/FourBitPixels.h"
#include "tests/support/PngRead.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/XvfbSession.h"

namespace {

using namespace tms9918fixtures;
using testsupport::PixelIndex;

const auto* const kXvfb = testing::AddGlobalTestEnvironment(new XvfbSession);
const std::filesystem::path kOutput = QUELMAR_TEST_OUTPUT_DIR;
const std::filesystem::path kLoader = QUELMAR_TMS9918_LOADER;

// openMSX's screenshot without scaling holds the 256 x 192 picture inside its border here.
// In the Text mode it draws the picture one pixel further right than our 8-pixel side borders
// place it; that shift is the one difference allowed.
constexpr int32_t kBorderX = 32, kBorderY = 24;
int32_t ShiftX(const VdpSetup& s) { return s.Name == "text" ? 1 : 0; }

bool HaveTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The cartridge for a set-up: the loader's code with the set-up's data behind it, 16 KB.
bool MakeCartridge(const testsupport::ScratchDir& dir, const VdpSetup& s, std::string& why) {
  WriteBytes(dir.path() / "blocks.bin", CartridgeData(s));
  const std::string assemble = "cd '" + dir.path().string() + "' && z80asm -o code.bin '" + kLoader.string() + "' 2>&1";
  if (std::system((assemble + " >/dev/null").c_str()) != 0) return why = "z80asm failed", false;
  std::vector<uint8_t> rom = testsupport::ReadFileBytes(dir.path() / "code.bin");
  if (rom.empty() || rom.size() > 16384) return why = "the cartridge does not fit 16 KB", false;
  rom.resize(16384, 0xFF);
  WriteBytes(dir.path() / "cart.rom", rom);
  return true;
}

// Runs the cartridge for three emulated seconds and takes the screenshot.
bool Screenshot(const testsupport::ScratchDir& dir, std::string& why) {
  const std::string shot = dir / "shot.png";
  {
    std::ofstream script(dir / "shot.tcl");
    script << "after time 3 { screenshot -raw {" << shot << "} ; exit }\n";
  }
  const std::string run = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                          "' SDL_AUDIODRIVER=dummy timeout 120 openmsx -machine C-BIOS_MSX1 -cart cart.rom "
                          "-script shot.tcl >openmsx.log 2>&1";
  if (std::system(run.c_str()) != 0 || !std::filesystem::exists(shot))
    return why = "openMSX gave no screenshot: " + testsupport::ReadFileText(dir.path() / "openmsx.log"), false;
  return true;
}

TEST(TMS9918OpenMsx, GoldenSetUpsLookTheSameUnderOpenMsx) {
  REQUIRE_XVFB();
  if (!HaveTool("openmsx")) GTEST_SKIP() << "openMSX is not installed";
  if (!HaveTool("z80asm")) GTEST_SKIP() << "z80asm is not installed";
  for (const VdpSetup& s : AllSetups()) {
    SCOPED_TRACE(s.Name);
    testsupport::ScratchDir dir;
    std::string why;
    ASSERT_TRUE(MakeCartridge(dir, s, why)) << why;
    if (!Screenshot(dir, why)) GTEST_SKIP() << why;
    testsupport::PngPicture theirs;
    ASSERT_TRUE(testsupport::ReadPng(dir.path() / "shot.png", theirs));
    const int32_t left = kBorderX + ShiftX(s);
    ASSERT_GE(theirs.Width, left + 256);
    ASSERT_GE(theirs.Height, kBorderY + 192);

    auto chip = std::make_unique<tVID_TMS9918>();
    TMS9918Reset(*chip);
    Apply(*chip, s);
    tLumoGDI4Bitmap ours;
    RenderFrame(*chip, &ours);
    const std::filesystem::path kept = kOutput / ("openmsx_" + s.Name + ".png");
    std::filesystem::create_directories(kOutput);
    std::filesystem::copy_file(dir.path() / "shot.png", kept, std::filesystem::copy_options::overwrite_existing);

    // One colour of theirs for each palette entry of ours, and the other way round.
    std::map<uint8_t, uint32_t> toTheirs;
    std::map<uint32_t, uint8_t> toOurs;
    int differing = 0;
    for (int32_t y = 0; y < 192; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        const uint8_t o = PixelIndex(ours, x, y);
        const uint32_t t = theirs.At(left + x, kBorderY + y);
        const bool fits = toTheirs.emplace(o, t).first->second == t && toOurs.emplace(t, o).first->second == o;
        if (!fits && differing++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << "): our entry " << int(o);
      }
    EXPECT_EQ(differing, 0) << "see " << kept;
    EXPECT_GE(toTheirs.size(), 2u);
  }
}

}  // namespace

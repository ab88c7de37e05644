/*
 * Finds and loads the machines' ROM images and the character generator from one folder, which
 * SetRomsFolder can replace for the whole program. A ROM that cannot be used yields a message for
 * the user, while a missing character generator silently gives way to the compiled-in set.
 */
#include <optional>
#include <utility>

#include "machines/EmuKorvetData.h"
#include "platform/FileIO.h"
#include "settings/Common.h"

namespace {

struct RomFile {
  const char* Name;
  uint32_t Size;
  // A shorter dump that is accepted and padded with FFh to Size (the Korvet 2.0 ROM is
  // often found without its last two bytes).
  uint32_t AcceptedShortSize;
};

// Indexed by machine kind, so the order must stay. Equal sizes mean no short dump is accepted.
constexpr RomFile kKorvetRoms[] = {
    {"korvet20.rom", 24578, 24576},
    {"korvet11.rom", 24576, 24576},
    {"kontur.rom", 8192, 8192},
};

std::optional<std::filesystem::path>& RomsFolderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

}  // namespace

std::filesystem::path RomsFolder() {
  if (RomsFolderOverride()) return *RomsFolderOverride();
  return std::filesystem::path(ProgramDir) / "ROMS";
}

std::optional<std::filesystem::path> SetRomsFolder(std::optional<std::filesystem::path> Folder) {
  // After the swap the parameter holds the previous folder, which is the answer.
  std::swap(RomsFolderOverride(), Folder);
  return Folder;
}

uint32_t KorvetRomSize(uint8_t Kind) { return Kind < std::size(kKorvetRoms) ? kKorvetRoms[Kind].Size : 0; }

tRomImage LoadKorvetRom(uint8_t Kind) {
  tRomImage rom;
  if (Kind >= std::size(kKorvetRoms)) return rom;
  const RomFile& f = kKorvetRoms[Kind];
  const std::filesystem::path path = RomsFolder() / f.Name;
  if (platform::ReadWholeFile(path, rom.Bytes) && (rom.Bytes.size() == f.Size || rom.Bytes.size() == f.AcceptedShortSize)) {
    // A dump of 24576 bytes for kind 0 gains two FFh bytes; one of 24577 was refused above.
    rom.Bytes.resize(f.Size, 0xFF);
    return rom;
  }
  // The file may have been read but have the wrong size; its bytes must not pass for a ROM.
  rom.Bytes.clear();
  rom.Problem = txtRomFileUnusable + path.string() + "\n" + txtRomExpectedSize + std::to_string(f.Size) + "\n" +
                txtRomFolderHint;
  return rom;
}

std::array<uint8_t, 8192> KorvetCharset() {
  std::vector<uint8_t> file;
  if (platform::ReadWholeFile(RomsFolder() / "korvet2.fnt", file) && file.size() == Charset8x16.size()) {
    std::array<uint8_t, 8192> set;
    std::copy(file.begin(), file.end(), set.begin());
    return set;
  }
  return Charset8x16;
}

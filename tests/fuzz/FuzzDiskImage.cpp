// A disk image given to a floppy drive, which works out its geometry (from the size, a CP/M
// header or a FAT boot sector) and reads every sector of it; then the disk manager's file
// system on a copy of the drive's image lists it, reads every file, adds one and deletes one,
// and the changed image is listed again from scratch.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devices/FDC_Drive.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/FileSystem.h"

namespace {

constexpr int kMaxDepth = 3;
constexpr int kMaxItems = 64;  // items visited a walk
constexpr int kMaxEntered = 4;  // directories entered a walk: each one's parent is read again on the way up

void ReadEverySector(const tFDC_Drive& Drive) {
  if (!Drive.GeometryValid) return;
  std::vector<uint8_t> sector(Drive.ReadSector(0, 0, 0, nullptr));
  FUZZ_CHECK(!sector.empty());
  for (uint32_t side = 0; side < Drive.Sides; ++side)
    for (uint32_t track = 0; track < Drive.Tracks; ++track) {
      const int64_t at = Drive.TrackOffset(side, track);
      if (at < 0 || at >= int64_t(Drive.Image.size())) continue;
      for (uint32_t s = 0; s < Drive.SectorsPerTrack; ++s) Drive.ReadSector(side, track, s, sector.data());
    }
}

struct WalkBudget {
  int Visited = 0, Entered = 0;
};

// Every item of the current directory and below: its size, its bytes, its subdirectories.
void Walk(tFileSystem& Fs, int Depth, WalkBudget& Budget) {
  for (int32_t i = 0; i < Fs.Count() && Budget.Visited < kMaxItems; ++i, ++Budget.Visited) {
    tFileSystemItemInfo info;
    FUZZ_CHECK(Fs.GetItemInfo(i, info));
    if (info.Flags & kItemDirectory) {
      if (Depth >= kMaxDepth || Budget.Entered >= kMaxEntered || Fs.Select(i) != i) continue;
      ++Budget.Entered;
      if (!Fs.ChangeDirectory(false)) continue;
      Walk(Fs, Depth + 1, Budget);
      int32_t entered = -1;
      if (!Fs.GoUp(entered)) return;
    } else {
      std::vector<uint8_t> data;
      if (Fs.ExportItem(data, i) && !(info.Flags & kItemDeleted)) FUZZ_CHECK(int64_t(data.size()) >= info.Size);
    }
  }
}

int32_t FirstFile(const tFileSystem& Fs) {
  for (int32_t i = 0; i < Fs.Count(); ++i)
    if (!(Fs.Items[i].Flags & (kItemDirectory | kItemDeleted | kItemNotListable))) return i;
  return -1;
}

void WalkFromScratch(std::vector<uint8_t>& Image) {
  std::unique_ptr<tFileSystem> fs = DetectFileSystem(Image);
  WalkBudget budget;
  if (fs->Opened) Walk(*fs, 0, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  tFDC_Drive drive;
  if (!drive.LoadImage(Data, uint32_t(Size), "")) return 0;
  ReadEverySector(drive);

  std::vector<uint8_t> image = drive.Image;
  std::unique_ptr<tFileSystem> fs = DetectFileSystem(image);
  if (!fs->Opened) return 0;
  WalkBudget budget;
  Walk(*fs, 0, budget);
  FUZZ_CHECK(fs->ChangeDirectory(true));

  const std::vector<uint8_t> added(3000, 0x5A);
  const tFileSystemItemInfo item = HostFileItem("fuzz.dat", int64_t(added.size()));
  if (fs->ImportFile(item, added)) {
    const std::string name = fs->DiskFileName("fuzz.dat");
    const auto found = std::find_if(fs->Items.begin(), fs->Items.end(), [&](const tFileSystemItemInfo& i) {
      return !(i.Flags & kItemDeleted) && i.Name + i.Ext == name;
    });
    FUZZ_CHECK(found != fs->Items.end());
    std::vector<uint8_t> back;
    FUZZ_CHECK(fs->ExportItem(back, int32_t(found - fs->Items.begin())));
    FUZZ_CHECK(back.size() >= added.size() && std::equal(added.begin(), added.end(), back.begin()));
  }
  if (const int32_t victim = FirstFile(*fs); victim >= 0) fs->DeleteItem(false, victim);
  fs.reset();
  WalkFromScratch(image);
  return 0;
}

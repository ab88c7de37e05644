#include "devices/FDC_Drive.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "devices/CPM_Disk.h"
#include "platform/ByteStream.h"
#include "platform/FileIO.h"

namespace {

constexpr uint32_t kHardDiskMinSize = 5'000'000;
constexpr uint32_t kTableSectorSize = 512;
constexpr uint64_t kFatDiskSizeCap = 20'971'520;

struct SizeGeometry {
  uint32_t ImageSize, Sides, Tracks, SectorsPerTrack;
  bool Interleaved;
};

// Raw images recognised by their size alone (512-byte sectors).
constexpr SizeGeometry kSizeTable[] = {
    {163'840, 1, 40, 8, false},      {184'320, 1, 40, 9, false},     {204'800, 1, 40, 10, false},
    {327'680, 2, 40, 8, true},       {368'640, 2, 40, 9, true},      {409'600, 2, 40, 10, true},
    {737'280, 2, 80, 9, true},       {1'228'800, 2, 80, 15, true},   {1'474'560, 2, 80, 18, true},
    {32'117'760, 6, 615, 17, true},  {64'339'968, 8, 924, 17, true}, {101'941'248, 16, 732, 17, true},
};

template <class Io, class B>
void Fields(Io& io, B& b) {
  io(b.BytesPerSector); io(b.SectorsPerCluster); io(b.ReservedSectors); io(b.Fats); io(b.RootEntries);
  io(b.TotalSectors); io(b.Media); io(b.SectorsPerFat); io(b.SectorsPerTrack); io(b.Heads);
}
constexpr size_t kBootSectorFieldsAt = 11, kBootSectorFieldsSize = 17;

// Guest writes are kept only for images whose file may be written back; a file without any
// write permission counts as a write-protected disk (even for root, who could write it).
bool IsWritableFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Name, ec) && !platform::IsReadOnlyFile(Name);
}

}  // namespace

bool ReadFatBootSector(std::span<const uint8_t> Sector, FatBootSectorFields& b) {
  if (Sector.size() < kBootSectorFieldsAt + kBootSectorFieldsSize) return false;
  platform::ByteReader r(Sector.subspan(kBootSectorFieldsAt, kBootSectorFieldsSize));
  Fields(r, b);
  return r.ok();
}

uint32_t FatHeadsForMedia(const FatBootSectorFields& b) {
  switch (b.Media) {
    case 0xF9: case 0xFD: case 0xFF: return 2;
    case 0xFC: case 0xFE: return 1;
    case 0xF0: case 0xF8: return b.Heads;
    default: return 0;
  }
}

tFDC_Drive::tFDC_Drive() { Clear(); }

tFDC_Drive::~tFDC_Drive() { Eject(); }

void tFDC_Drive::Clear() { Eject(); }

void tFDC_Drive::Eject() {
  Image.clear();
  Image.shrink_to_fit();
  Modified = false;
  FileName.clear();
  Ready = false;
  GeometryValid = false;
  ImageOffset = 0;
  Sides = Tracks = SectorsPerTrack = SectorSize = 0;
}

bool tFDC_Drive::LoadImage(const uint8_t* Buffer, uint32_t Size, std::string Name) {
  // The bytes and the name may be this drive's own, which ejecting clears: take them first.
  std::vector<uint8_t> bytes;
  if (Buffer != nullptr && Size != 0) bytes.assign(Buffer, Buffer + Size);
  Eject();
  if (bytes.empty()) {
    std::error_code ec;
    // Images are addressed in 32 bits; a larger file is no disk image.
    if (Name.empty() || std::filesystem::file_size(Name, ec) > UINT32_MAX || !platform::ReadWholeFile(Name, bytes) ||
        bytes.empty())
      return false;
  }
  const size_t fileBytes = bytes.size();
  Image = std::move(bytes);
  Modified = false;
  FileName = std::move(Name);
  Ready = false;
  DoorClosed = true;
  WriteEnabled = IsWritableFile(FileName);
  DetectGeometry();
  // Less than one sector (of the geometry found, else of the size table's) is no disk at all:
  // a text file chosen by mistake is refused rather than shown as a disk.
  if (fileBytes < (GeometryValid ? SectorSize : kTableSectorSize)) {
    Eject();
    return false;
  }
  return true;
}

bool tFDC_Drive::SaveImage(const std::string& Name) {
  const std::string target = Name.empty() ? FileName : Name;
  if (target.empty() || Image.empty() || !platform::WriteFileAtomically(target, Image)) return false;
  FileName = target;
  Modified = false;
  WriteEnabled = IsWritableFile(target);
  return true;
}

void tFDC_Drive::WriteByte(uint32_t Index, uint8_t Value) {
  if (Index >= Image.size() || !WriteEnabled) return;
  Image[Index] = Value;
  Modified = true;
}

void tFDC_Drive::SetClosed(bool Value) {
  if (Value == DoorClosed) return;
  DoorClosed = Value;
  Ready = false;
}

void tFDC_Drive::DetectGeometry() {
  if (GeometryValid || Image.empty()) return;
  // Floppy drives take only floppy-sized images, hard-disk drives only larger ones.
  if ((Image.size() >= kHardDiskMinSize) != HardDisk) return;
  ImageOffset = 0;
  // A CP/M header describing exactly this image outranks the size table: a single-sided
  // Korvet disk (80 x 5 x 1024) has the size of a double-sided 40 x 10 x 512 PC disk.
  GeometryFromCpmHeader(true) || GeometryFromSize() || GeometryFromCpmHeader(false) || GeometryFromFatBootSector();
}

bool tFDC_Drive::GeometryFromSize() {
  for (const SizeGeometry& g : kSizeTable) {
    if (g.ImageSize != Image.size()) continue;
    Sides = g.Sides;
    Tracks = g.Tracks;
    SectorsPerTrack = g.SectorsPerTrack;
    SectorSize = g.ImageSize / (g.Sides * g.Tracks * g.SectorsPerTrack);
    SidesInterleaved = g.Interleaved;
    return GeometryValid = true;
  }
  return false;
}

bool tFDC_Drive::GeometryFromCpmHeader(bool ExactSizeOnly) {
  tCPMDiskGeometry g;
  if (!CPM_IsDiskImage(Image) || !CPM_DecodeHeader(Image, g)) return false;
  // A sides byte of FFh counts 0 sides in eight bits: a disk nothing could be read from.
  if (g.Sides == 0 || g.Tracks == 0 || g.SectorsPerTrack == 0 || (ExactSizeOnly && g.DiskSize != Image.size())) return false;
  Sides = g.Sides;
  Tracks = g.Tracks;
  SectorsPerTrack = g.SectorsPerTrack;
  SectorSize = g.SectorSize;
  SidesInterleaved = Sides > 1;
  return GeometryValid = true;
}

bool tFDC_Drive::GeometryFromFatBootSector() {
  FatBootSectorFields b;
  if (!ReadFatBootSector(Image, b)) return false;
  // Only floppy media descriptors give a geometry; F8h (a fixed disk) gives none.
  const uint32_t heads = b.Media == 0xF8 ? 0 : FatHeadsForMedia(b);
  if (b.Fats < 1 || b.Fats > 4 || heads == 0 || b.SectorsPerTrack >= b.TotalSectors) return false;
  // Sector sizes are powers of two; anything else is a boot sector that only looks like one.
  const uint32_t bps = b.BytesPerSector;
  if (b.SectorsPerTrack == 0 || bps < 128 || (bps & (bps - 1)) != 0) return false;
  Sides = heads;
  SidesInterleaved = heads > 1;
  SectorsPerTrack = b.SectorsPerTrack;
  SectorSize = bps;
  Tracks = (uint32_t(b.TotalSectors) / b.SectorsPerTrack) / heads;
  const uint64_t diskSize = uint64_t(Sides) * Tracks * SectorsPerTrack * SectorSize;
  if (diskSize == 0 || diskSize > kFatDiskSizeCap) return false;
  // The file may be shorter than the disk its boot sector describes.
  if (diskSize > Image.size()) Image.resize(ImageOffset + diskSize, 0);
  return GeometryValid = true;
}

int64_t tFDC_Drive::TrackOffset(uint32_t Side, uint32_t Track) const {
  if (!GeometryValid || Side >= Sides || Track >= Tracks) return -1;
  const uint64_t linear = SidesInterleaved ? uint64_t(Track) * Sides + Side : uint64_t(Side) * Tracks + Track;
  return int64_t(linear * SectorsPerTrack * SectorSize + ImageOffset);
}

int64_t tFDC_Drive::SectorOffset(uint32_t Side, uint32_t Track, uint32_t Sector) const {
  const int64_t track = TrackOffset(Side, Track);
  if (track < 0 || Sector >= SectorsPerTrack) return -1;
  const int64_t at = track + int64_t(Sector) * SectorSize;
  return at + SectorSize <= int64_t(Image.size()) ? at : -1;
}

uint32_t tFDC_Drive::ReadSector(uint32_t Side, uint32_t Track, uint32_t Sector, uint8_t* Buffer) const {
  if (!GeometryValid) return 0;
  if (Buffer == nullptr) return SectorSize;
  const int64_t at = SectorOffset(Side, Track, Sector);
  if (at < 0) return 0;
  std::memcpy(Buffer, Image.data() + at, SectorSize);
  return SectorSize;
}

uint32_t tFDC_Drive::WriteSector(uint32_t Side, uint32_t Track, uint32_t Sector, const uint8_t* Buffer) {
  if (!GeometryValid) return 0;
  if (Buffer == nullptr) return SectorSize;
  const int64_t at = SectorOffset(Side, Track, Sector);
  if (at < 0) return 0;
  std::memcpy(Image.data() + at, Buffer, SectorSize);
  Modified = true;
  return SectorSize;
}

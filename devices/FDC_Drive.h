#pragma once
// One drive of a disk controller: a whole disk image held in memory, the file it came from,
// and the geometry worked out from the image size, a CP/M parameter header or a FAT boot
// sector.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The BIOS parameter block of a FAT boot sector, bytes 11 to 27 of the sector.
struct FatBootSectorFields {
  uint16_t BytesPerSector = 0;
  uint8_t SectorsPerCluster = 0;
  uint16_t ReservedSectors = 0;
  uint8_t Fats = 0;
  uint16_t RootEntries = 0;
  uint16_t TotalSectors = 0;
  uint8_t Media = 0;
  uint16_t SectorsPerFat = 0;
  uint16_t SectorsPerTrack = 0;
  uint16_t Heads = 0;
};

// Reads the fields from a boot sector; false when they lie past the end of Sector.
bool ReadFatBootSector(std::span<const uint8_t> Sector, FatBootSectorFields& Fields);
// Heads implied by the media descriptor; F0h and F8h leave it to the boot sector; 0 = a
// descriptor no FAT disk carries.
uint32_t FatHeadsForMedia(const FatBootSectorFields& Fields);

class tFDC_Drive {
 public:
  tFDC_Drive();
  virtual ~tFDC_Drive();
  tFDC_Drive(const tFDC_Drive&) = delete;
  tFDC_Drive& operator=(const tFDC_Drive&) = delete;

  virtual void Clear();  // ejects

  // Takes Size bytes from Buffer, or, without a buffer, reads the file FileName whole; false,
  // with the drive empty, when there is nothing to take or less than one sector.
  bool LoadImage(const uint8_t* Buffer, uint32_t Size, std::string FileName);
  // Replaces the file (empty name: the drive's own) without ever losing the old one.
  bool SaveImage(const std::string& FileName = std::string());
  void Eject();
  uint32_t ImageSize() const { return uint32_t(Image.size()); }
  uint8_t* ImageData() { return Image.empty() ? nullptr : Image.data(); }
  const uint8_t* ImageData() const { return Image.empty() ? nullptr : Image.data(); }
  uint8_t ReadByte(uint32_t Index) const { return Index < Image.size() ? Image[Index] : 0; }
  void WriteByte(uint32_t Index, uint8_t Value);
  void SetClosed(bool Value);
  void SetReady(bool Value) { Ready = Value; }
  bool IsReady() const { return !Image.empty() && DoorClosed && GeometryValid; }
  void DetectGeometry();
  // 0-based side, track and sector; the bytes copied (the sector size), or 0 outside the
  // geometry or the image. A null Buffer only reports the sector size.
  uint32_t ReadSector(uint32_t Side, uint32_t Track, uint32_t Sector, uint8_t* Buffer) const;
  uint32_t WriteSector(uint32_t Side, uint32_t Track, uint32_t Sector, const uint8_t* Buffer);

  // Image position of the first byte of the given side and track, by the drive's real side
  // order; -1 when the side or track lies outside the geometry.
  int64_t TrackOffset(uint32_t Side, uint32_t Track) const;

  std::vector<uint8_t> Image;
  bool DoorClosed = false;
  bool Modified = false;
  std::string FileName;
  // Byte writes through the controllers are stored only while this is set: loading sets it
  // when the image belongs to a file that may be written, so other disks are write-protected.
  bool WriteEnabled = false;
  bool Ready = false;
  bool GeometryValid = false;
  uint32_t ImageOffset = 0;
  uint32_t Sides = 0;
  uint32_t Tracks = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t SectorSize = 0;
  bool SidesInterleaved = false;
  bool HardDisk = false;

 private:
  bool GeometryFromSize();
  bool GeometryFromCpmHeader(bool ExactSizeOnly);
  bool GeometryFromFatBootSector();
  int64_t SectorOffset(uint32_t Side, uint32_t Track, uint32_t Sector) const;
};

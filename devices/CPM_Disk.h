#pragma once
// Korvet CP/M 2.2 disks: the 32-byte disk parameter header at the start of the first sector,
// and stateless routines over an image held in memory that list, read, write, erase and wipe
// the files of its directory.
//
// A file is identified by its user number and its name, as CP/M 2.2 does; erased entries have
// lost their user number (byte 0 holds E5h) and are told apart by name alone.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The geometry and file-system parameters a valid header describes. Counts that CP/M keeps in
// 16 bits but that overflow there (blocks, directory entries and bytes) are kept wider.
struct tCPMDiskGeometry {
  uint16_t ReservedTracks = 0;  // OFF: tracks before the directory
  uint8_t Sides = 0;
  uint32_t DiskSize = 0;  // sides x tracks x track bytes
  uint16_t Tracks = 0;    // tracks per side
  uint32_t TrackBytes = 0;
  uint16_t SectorsPerTrack = 0;
  uint32_t SectorSize = 0;
  uint16_t SPT = 0;  // CP/M records per track
  uint16_t RecordsPerBlock = 0;
  uint32_t RecordSize = 0;
  uint32_t Blocks = 0;  // DSM + 1
  uint32_t BlockSize = 0;
  uint32_t DirectoryEntries = 0;  // DRM + 1
  uint32_t DirectoryBytes = 0;
  uint32_t DirectoryStart = 0;  // offset of block 0 (the directory) in the image
  uint32_t DirectoryBlocks = 0;
  uint8_t ExtentMask = 0;  // EXM
};

// One distinct file of the directory: user number (E5h for an erased file), name as stored
// ("NAME.EXT" or "NAME") and the index of its first directory entry.
struct CpmFileListItem {
  uint8_t User = 0;
  std::string Name;
  uint32_t FirstEntry = 0;
};

struct CpmFileAttributes {
  bool ReadOnly = false;
  bool System = false;
  bool Archive = false;
  bool Erased = false;
  uint8_t User = 0;  // 0-15 for a live file, E5h for an erased one
};

constexpr uint8_t kCpmErased = 0xE5;
constexpr uint32_t kCpmHeaderSize = 32;
constexpr uint32_t kCpmEntrySize = 32;

// Fills Geometry from the header; false for an image shorter than the header or parameters
// that divide by zero or do not fit (the checksum is not looked at).
bool CPM_DecodeHeader(std::span<const uint8_t> Image, tCPMDiskGeometry& Geometry);
// The header decodes and its checksum byte is (66h + bytes 0-30) mod 256.
bool CPM_IsDiskImage(std::span<const uint8_t> Image);
// "NAME.EXT", "NAME", or empty for filler: an entry whose name and type bytes all hold E5h.
std::string CPM_EntryFileName(std::span<const uint8_t, kCpmEntrySize> Entry);

// Distinct files in directory order; erased ones only when LiveOnly is false. The image must
// hold a valid header with its whole directory (else the list is empty).
std::vector<CpmFileListItem> CPM_ListFileNames(std::span<const uint8_t> Image, bool LiveOnly);
// One byte per block, FFh = in use (by a live entry or the directory).
bool CPM_AllocationMap(std::span<const uint8_t> Image, const tCPMDiskGeometry& Geometry,
                       std::vector<uint8_t>& Map);
bool CPM_FileCount(std::span<const uint8_t> Image, uint32_t& Count);
// Every file of the list CPM_ListFileNames gives with LiveOnly false, with its attributes and
// size, in one pass over the directory.
struct CpmFileInfoItem {
  CpmFileListItem File;
  CpmFileAttributes Attributes;
  uint32_t Size = 0;
};
bool CPM_ListFiles(std::span<const uint8_t> Image, std::vector<CpmFileInfoItem>& Files);
// Index into the list CPM_ListFileNames gives with LiveOnly false.
bool CPM_FileInfo(std::span<const uint8_t> Image, uint32_t Index, CpmFileAttributes& Attributes,
                  uint32_t& FileSize, std::string& Name);
// The file's records in extent order (erased mode: the recoverable data of an erased file,
// User ignored). False, with Data empty, when the image is not a CP/M disk.
bool CPM_ReadFile(std::span<const uint8_t> Image, uint8_t User, const std::string& Name, bool Erased,
                  std::vector<uint8_t>& Data);
// Overwrites the file's data and entries with E5h.
bool CPM_WipeFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name, bool Erased);
// Marks the live file's entries erased (byte 0 := E5h), as CP/M does, so its data stays
// recoverable; false when no such file exists.
bool CPM_EraseFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name);
// Writes a new file for User; false (image untouched) when the name exists for that user, the
// data does not fit, or the directory is full.
bool CPM_WriteFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name,
                   std::span<const uint8_t> Data);

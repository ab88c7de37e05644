#pragma once
// The file systems the disk manager lists and edits inside a disk image held in memory: CP/M
// on Korvet disks and FAT12/FAT16 on PC disks. An object works on the caller's bytes in
// place and never copies them; the caller keeps them alive and unchanged in size while the
// object exists. No window code: the disk manager dialog is built on top of this.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One item of a directory listing.
struct tFileSystemItemInfo {
  std::string Name;        // CP/M: "NAME.EXT"; FAT: the trimmed 8-character name (" " when blank)
  std::string Ext;         // FAT: "." and the trimmed extension, or empty; CP/M: empty
  std::string Attributes;  // the attribute letters the list shows
  uint16_t Flags = 0;
  int64_t Size = -1;        // bytes; -1 = not yet determined; 0 for directories
  int32_t EntryIndex = -1;  // FAT: entry number counted through the directory; -1 for ".."
  uint8_t User = 0;         // CP/M: the user number a live file belongs to; E5h for an erased one
};

constexpr uint16_t kItemSystem = 0x01;
constexpr uint16_t kItemHidden = 0x02;
constexpr uint16_t kItemArchive = 0x04;
constexpr uint16_t kItemDeleted = 0x10;
constexpr uint16_t kItemDirectory = 0x20;
constexpr uint16_t kItemReadOnly = 0x80;
constexpr uint16_t kItemNotListable = 0x0100;  // empty entry, "." or "..", volume label, long-name part

// The image's file system; this base class stands for an image in which none was found, and
// every operation of its own fails.
class tFileSystem {
 public:
  struct PathLevel {
    int32_t Index = -1;     // the item selected in this level when the next one was entered
    uint32_t Location = 0;  // image offset of this level's directory (0 for CP/M)
  };

  tFileSystem();
  virtual ~tFileSystem();
  tFileSystem(const tFileSystem&) = delete;
  tFileSystem& operator=(const tFileSystem&) = delete;

  // The file-system operations each kind supplies. Index is an item of Items.
  virtual bool ReadDirectory(bool AtRoot);
  // Index < 0: the root.
  virtual bool GetSubdirectory(int32_t Index, uint32_t& Location);
  // Adds Data (its own length counts, not Info.Size) under DiskFileName(Info.Name + Info.Ext)
  // to the current directory; false, with the image untouched, when that name is taken or the
  // data does not fit.
  virtual bool AddFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data);
  virtual bool EraseFile(int32_t Index, bool Wipe);
  // Size := the bytes the file holds; with a Buffer they are copied into it; FreeSpace releases
  // the file's space, Wipe overwrites its data in the image.
  virtual bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, int64_t& Size, bool FreeSpace, bool Wipe);
  // Forgets the image; the result is whether anything was written since the last reset.
  virtual bool Reset();
  // The name a host file of this name gets on this disk ("NAME.EXT", made valid for the file
  // system); empty when nothing usable is left of it. Adding a file uses it.
  virtual std::string DiskFileName(const std::string& HostName) const;

  bool Open(std::span<uint8_t> Image);
  // Enters the selected directory item, or the root.
  bool ChangeDirectory(bool ToRoot);
  // Back to the parent level; Selected := the item that had been entered.
  bool GoUp(int32_t& Selected);
  int32_t Count() const { return int32_t(Items.size()); }
  // Selects Index when it is an item; returns the selection (Select(-1) only asks).
  int32_t Select(int32_t Index);
  // A copy of the item (Index < 0: the selected one), its size determined on first request;
  // false, with an empty Info, for no such item.
  bool GetItemInfo(int32_t Index, tFileSystemItemInfo& Info);
  bool ExportItem(std::vector<uint8_t>& Buffer, int32_t Index = -1);
  bool ImportFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data);
  // Frees the item's space and erases its entry (Wipe: overwrites data and entry as well); an
  // item already deleted is left as it is, and a directory is not deleted.
  bool DeleteItem(bool Wipe, int32_t Index = -1);
  // Deletes every item of the root (AtRoot false: enters the root first), stopping at the
  // first that cannot be deleted.
  bool DeleteAll(bool AtRoot, bool Wipe);
  // The image and the current directory's offset in it.
  bool GetImage(std::span<uint8_t>& Image, uint32_t& Location) const;
  bool AppendItem(const tFileSystemItemInfo& Info);

  uint16_t Depth = 0;
  std::vector<PathLevel> PathStack;
  int32_t Selected = -1;
  std::vector<tFileSystemItemInfo> Items;
  bool Modified = false;
  std::span<uint8_t> Image;
  bool Opened = false;

 protected:
  bool ValidItem(int32_t Index) const { return Index >= 0 && Index < Count(); }
  // Reads the current level again, keeping the selection on an item.
  bool Reread();
  // Frees and erases one item without reading the list again.
  bool Delete(int32_t Index, bool Wipe);
};

// Korvet CP/M disks, through the CP/M directory routines of the disk devices.
class tFileSystem_CPM : public tFileSystem {
 public:
  bool ReadDirectory(bool AtRoot) override;
  bool GetSubdirectory(int32_t Index, uint32_t& Location) override;
  bool AddFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data) override;
  bool EraseFile(int32_t Index, bool Wipe) override;
  bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, int64_t& Size, bool FreeSpace, bool Wipe) override;
  std::string DiskFileName(const std::string& HostName) const override;
};

// PC disks with a FAT12 or FAT16 file system, the boot sector at the image's start or at
// 8704 (the first partition of a hard disk image).
class tFileSystem_FAT12 : public tFileSystem {
 public:
  bool ReadDirectory(bool AtRoot) override;
  bool GetSubdirectory(int32_t Index, uint32_t& Location) override;
  bool AddFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data) override;
  bool EraseFile(int32_t Index, bool Wipe) override;
  bool ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, int64_t& Size, bool FreeSpace, bool Wipe) override;
  bool Reset() override;
  std::string DiskFileName(const std::string& HostName) const override;

  // Takes the volume whose boot sector lies at Offset; false for fields no FAT volume has.
  bool ParseBootSector(std::span<const uint8_t> Image, uint32_t Offset);
  static void DecodeDirEntry(std::span<const uint8_t, 32> Entry, tFileSystemItemInfo& Info);
  bool GetFATEntry(uint32_t Cluster, uint32_t& Value) const;
  // Writes every copy of the FAT, so the image is whole at any moment.
  bool SetFATEntry(uint32_t Cluster, uint32_t Value);
  bool OffsetToCluster(uint32_t Offset, uint32_t& Cluster) const;
  bool ClusterToOffset(uint32_t Cluster, uint32_t& Offset) const;

  uint32_t BytesPerSector = 0;  // 0 = no boot sector parsed
  uint32_t ClusterBytes = 0;
  uint32_t HighestCluster = 0;  // clusters 2 to this hold data inside the image
  uint32_t FAT1 = 0;            // offset of the first FAT; the copies follow it
  uint32_t FATCount = 0;
  uint32_t FATBytes = 0;
  uint32_t RootOffset = 0;
  uint32_t RootEntries = 0;
  uint32_t EntriesPerCluster = 0;
  uint32_t DataOffset = 0;
  bool FAT16 = false;
  uint16_t EndOfChainBase = 0;  // FF8h or FFF8h: this and above end a chain

 private:
  bool CurrentDirectory(std::vector<uint32_t>& Entries, std::vector<uint32_t>& Clusters) const;
  bool ItemEntry(int32_t Index, uint32_t& Offset) const;
  bool Chain(uint32_t First, uint32_t Limit, std::vector<uint32_t>& Clusters) const;
  bool FreeClusters(uint32_t Count, std::vector<uint32_t>& Clusters) const;
  bool LinkChain(uint32_t Previous, const std::vector<uint32_t>& Clusters);

  std::vector<uint32_t> ListedEntries;  // image offsets of the listed directory's entries
};

// The file system that opens the image: CP/M, else FAT, else the plain object (not opened).
std::unique_ptr<tFileSystem> DetectFileSystem(std::span<uint8_t> Image);

// The item a host file is added as: its name without folder and extension, and the extension
// with its dot.
tFileSystemItemInfo HostFileItem(const std::filesystem::path& File, int64_t Size);

// How a host file name becomes a disk's 8.3 name: the part after the last dot is the
// extension; blanks and leading dots are dropped, letters are upper-cased, letters, digits and
// Punctuation kept, and any other character (one per UTF-8 sequence) becomes Replacement.
struct ShortNameRules {
  const char* Punctuation;
  char Replacement;
};
// "BASE.EXT" or "BASE"; empty when the base comes out empty.
std::string ShortFileName(const std::string& HostName, const ShortNameRules& Rules);

// A name from an image made safe for the host's file system: no path separators, no "..",
// no leading dot, no control or non-ASCII characters, never empty.
std::string HostFileName(const std::string& DiskName);

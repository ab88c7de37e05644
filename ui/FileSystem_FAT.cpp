/*
 * Reads and edits FAT12 and FAT16 volumes in place in a disk image. GetSubdirectory with a
 * negative index parses the boot sector, which sets the layout used to find clusters and entries;
 * while BytesPerSector is 0 the cluster helpers refuse to work. ReadDirectory records the offsets
 * of the directory's entries in ListedEntries, and list items point into it by EntryIndex, so
 * reading and erasing need a current listing. ReadFileData can also free a file's clusters, but
 * not once EraseFile has marked the entry, so freeing has to come first.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "devices/FDC_Drive.h"
#include "platform/ByteStream.h"
#include "ui/FileSystem.h"

namespace {

// The characters DOS takes in a short name besides letters and digits.
constexpr ShortNameRules kFatNames{"!#$%&'()-@^_`{}~", '_'};

constexpr uint32_t kEntrySize = 32;
constexpr uint8_t kDeleted = 0xE5;
// A long-name entry carries the read-only, hidden, system and volume bits together (01h + 02h +
// 04h + 08h = 0Fh), so a test for the volume bit alone catches it too.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20, kAttrLongName = 0x0F;
// A hard disk image whose first partition starts at sector 17.
constexpr uint32_t kSecondBootSector = 8704;
// FAT12 holds fewer than 4085 clusters, FAT16 fewer than 65525 (more is FAT32).
constexpr uint64_t kFat16MinClusters = 4085, kFat32MinClusters = 65525;
constexpr uint32_t kNoLimit = UINT32_MAX;

// Little-endian: bytes 34h 12h give 1234h. The caller must make sure the second byte exists.
uint16_t Word(std::span<const uint8_t> b, size_t At) { return uint16_t(b[At] | (b[At + 1] << 8)); }
uint32_t Dword(std::span<const uint8_t> b, size_t At) { return Word(b, At) | (uint32_t(Word(b, At + 2)) << 16); }
void PutWord(std::span<uint8_t> b, size_t At, uint16_t V) {
  b[At] = uint8_t(V);
  b[At + 1] = uint8_t(V >> 8);
}

// The field without the blanks (and control characters) around it.
std::string Trimmed(const uint8_t* p, size_t n) {
  auto blank = [](uint8_t c) { return c <= 0x20; };
  const uint8_t* first = std::find_if_not(p, p + n, blank);
  const uint8_t* last = std::find_if_not(std::make_reverse_iterator(p + n), std::make_reverse_iterator(first), blank).base();
  return std::string(first, last);
}

// The check byte that ties long-name entries to the short name after them.
uint8_t ShortNameChecksum(const uint8_t* Name11) {
  uint8_t sum = 0;
  // Rotates the sum right by one bit before each addition: 01h becomes 80h. What overflows 8 bits
  // is dropped.
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + Name11[i]);
  return sum;
}

}  // namespace

// Checks the boot sector at Offset and derives the volume's layout from it. BytesPerSector is
// cleared first and set last, so it stays 0 after a failure and tells whether the other fields can
// be used.
bool tFileSystem_FAT12::ParseBootSector(std::span<const uint8_t> Disk, uint32_t Offset) {
  BytesPerSector = 0;
  if (Offset >= Disk.size()) return false;
  const std::span<const uint8_t> boot = Disk.subspan(Offset);
  FatBootSectorFields b;
  if (!ReadFatBootSector(boot, b)) return false;
  const uint32_t bps = b.BytesPerSector;
  if (bps < 128 || bps > 4096 || (bps & (bps - 1)) != 0 || boot.size() < bps) return false;
  if (b.Fats < 1 || b.Fats > 2 || FatHeadsForMedia(b) == 0 || b.SectorsPerTrack == 0 || b.SectorsPerCluster == 0 ||
      b.ReservedSectors == 0 || b.SectorsPerFat == 0)
    return false;
  // A volume of more than 65535 sectors counts them in 32 bits at offset 32.
  uint64_t total = b.TotalSectors != 0 ? b.TotalSectors : Dword(boot, 32);
  if (total == 0) total = boot.size() / bps;
  if (total <= b.SectorsPerTrack) return false;

  // The regions follow each other: reserved sectors, FAT copies, root table rounded up to whole
  // sectors, data. With 512-byte sectors, 1 reserved, 2 FATs of 3 sectors and 112 root entries at
  // Offset 0, fat1 is 512, root 3584 and data 7168.
  const uint64_t fat1 = Offset + uint64_t(b.ReservedSectors) * bps;
  const uint64_t fatBytes = uint64_t(b.SectorsPerFat) * bps;
  const uint64_t root = fat1 + b.Fats * fatBytes;
  const uint64_t data = root + (uint64_t(b.RootEntries) * kEntrySize + bps - 1) / bps * bps;
  const uint64_t volumeEnd = Offset + total * bps;
  if (data >= volumeEnd || data >= Disk.size()) return false;
  const uint64_t clusterBytes = uint64_t(b.SectorsPerCluster) * bps;
  const uint64_t clusters = (volumeEnd - data) / clusterBytes;
  if (clusters >= kFat32MinClusters) return false;
  FAT16 = clusters >= kFat16MinClusters;
  // Clusters whose data lies past the image, or whose entries lie past the FAT, are none.
  const uint64_t inImage = (std::min<uint64_t>(volumeEnd, Disk.size()) - data) / clusterBytes;
  // The last cluster whose whole entry fits in one FAT. In 512 bytes FAT16 ends at 512 / 2 - 1 =
  // 255, and FAT12 at (1024 - 3) / 3 = 340, whose entry lies in bytes 510 and 511.
  const uint64_t lastInFat = FAT16 ? fatBytes / 2 - 1 : (2 * fatBytes - 3) / 3;
  ClusterBytes = uint32_t(clusterBytes);
  // Clusters are numbered from 2, so 713 of them end at number 714. The smallest bound wins, which
  // keeps later FAT and data accesses inside the image.
  HighestCluster = uint32_t(std::min({clusters + 1, inImage + 1, lastInFat}));
  FAT1 = uint32_t(fat1);
  FATCount = b.Fats;
  FATBytes = uint32_t(fatBytes);
  RootOffset = uint32_t(root);
  RootEntries = b.RootEntries;
  EntriesPerCluster = ClusterBytes / kEntrySize;
  DataOffset = uint32_t(data);
  EndOfChainBase = FAT16 ? 0xFFF8 : 0xFF8;
  BytesPerSector = bps;
  return true;
}

// An entry starting with 0 is unused and returns early as not listable. The volume bit is tested
// before directory and archive, so labels and long-name entries stay out of the list whatever
// other bits they carry.
void tFileSystem_FAT12::DecodeDirEntry(std::span<const uint8_t, 32> e, tFileSystemItemInfo& Info) {
  Info = {};
  Info.Name.assign(reinterpret_cast<const char*>(e.data()), 8);
  if (e[0] == 0) {
    Info.Flags = kItemNotListable;
    return;
  }
  uint8_t name[8];
  std::copy_n(e.begin(), 8, name);
  if (name[0] == 0x05) name[0] = kDeleted;  // a name starting with E5h is stored with 05h
  Info.Name = Trimmed(name, 8);
  if (Info.Name.empty()) Info.Name = " ";
  Info.Ext = Trimmed(e.data() + 8, 3);
  if (!Info.Ext.empty()) Info.Ext = "." + Info.Ext;
  if (e[0] == kDeleted) Info.Flags |= kItemDeleted;
  // Names starting with a dot are the directory's links to itself and its parent; ReadDirectory
  // adds its own ".." item instead.
  if (e[0] == '.') Info.Flags |= kItemNotListable;
  const uint8_t attr = e[11];
  if (attr & kAttrReadOnly) Info.Flags |= kItemReadOnly;
  if (attr & kAttrHidden) Info.Flags |= kItemHidden;
  if (attr & kAttrSystem) Info.Flags |= kItemSystem;
  if (attr & kAttrVolume)
    Info.Flags |= kItemNotListable;
  else if (attr & kAttrDirectory)
    Info.Flags |= kItemDirectory;
  else if (attr & kAttrArchive)
    Info.Flags |= kItemArchive;
  if (Info.Flags & kItemDirectory) Info.Size = 0;
  struct Letter {
    uint16_t Flag;
    const char* Text;
  };
  for (const Letter& l : {Letter{kItemReadOnly, "R,"}, Letter{kItemArchive, "A,"}, Letter{kItemHidden, "H,"},
                          Letter{kItemSystem, "S,"}, Letter{kItemDeleted, "D,"}})
    if (Info.Flags & l.Flag) Info.Attributes += l.Text;
  if (!Info.Attributes.empty()) Info.Attributes.pop_back();
}

// FAT12 packs two entries into three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
// of the word there; cluster 5 starts at byte 7 and takes the high 12. A value of 0 means a free
// cluster.
bool tFileSystem_FAT12::GetFATEntry(uint32_t Cluster, uint32_t& Value) const {
  if (BytesPerSector == 0 || Cluster < 2 || Cluster > HighestCluster) return false;
  if (FAT16) {
    Value = Word(Image, FAT1 + Cluster * 2);
  } else {
    const uint16_t w = Word(Image, FAT1 + Cluster * 3 / 2);
    Value = Cluster & 1 ? w >> 4 : w & 0xFFF;
  }
  return true;
}

bool tFileSystem_FAT12::SetFATEntry(uint32_t Cluster, uint32_t Value) {
  if (BytesPerSector == 0 || Cluster < 2 || Cluster > HighestCluster) return false;
  for (uint32_t copy = 0; copy < FATCount; ++copy) {
    const uint32_t fat = FAT1 + copy * FATBytes;
    if (FAT16) {
      PutWord(Image, fat + Cluster * 2, uint16_t(Value));
    } else {
      const uint32_t at = fat + Cluster * 3 / 2;
      const uint16_t w = Word(Image, at);
      // The word also holds four bits of the neighbouring entry, which are kept: the low ones for
      // an odd cluster, the high ones for an even one.
      PutWord(Image, at, Cluster & 1 ? uint16_t((w & 0x000F) | (Value << 4)) : uint16_t((w & 0xF000) | (Value & 0xFFF)));
    }
  }
  return true;
}

bool tFileSystem_FAT12::OffsetToCluster(uint32_t Offset, uint32_t& Cluster) const {
  if (BytesPerSector == 0 || Offset < DataOffset) return false;
  // With data at 7168 and 1024-byte clusters, offset 9216 is (9216 - 7168) / 1024 + 2 = cluster 4.
  const uint64_t c = (Offset - DataOffset) / ClusterBytes + 2;
  if (c > HighestCluster) return false;
  Cluster = uint32_t(c);
  return true;
}

bool tFileSystem_FAT12::ClusterToOffset(uint32_t Cluster, uint32_t& Offset) const {
  if (BytesPerSector == 0 || Cluster < 2 || Cluster > HighestCluster) return false;
  Offset = (Cluster - 2) * ClusterBytes + DataOffset;
  return true;
}

// Up to Limit clusters from First; false when the chain leaves the disk's clusters or comes
// back to one it passed. An end-of-chain mark ends it early.
bool tFileSystem_FAT12::Chain(uint32_t First, uint32_t Limit, std::vector<uint32_t>& Clusters) const {
  Clusters.clear();
  std::vector<bool> visited(HighestCluster + 1);
  uint32_t cluster = First;
  while (Clusters.size() < Limit) {
    // A link of 0 or 1 fails here on the next round, so a chain running into a free cluster is
    // refused. When Limit ends the loop, the last link is not judged.
    if (cluster < 2 || cluster > HighestCluster || visited[cluster]) return false;
    visited[cluster] = true;
    Clusters.push_back(cluster);
    uint32_t next = 0;
    GetFATEntry(cluster, next);
    if (next >= EndOfChainBase) break;
    cluster = next;
  }
  return true;
}

// Lists the image offset of each entry slot, used or not. The root is one fixed table; a
// subdirectory's location is turned back into its first cluster and the chain followed from there.
// Clusters stays empty for the root.
bool tFileSystem_FAT12::CurrentDirectory(std::vector<uint32_t>& Entries, std::vector<uint32_t>& Clusters) const {
  Entries.clear();
  Clusters.clear();
  if (BytesPerSector == 0) return false;
  if (Depth == 0) {
    for (uint32_t i = 0; i < RootEntries; ++i) Entries.push_back(RootOffset + i * kEntrySize);
    return true;
  }
  uint32_t first = 0;
  if (!OffsetToCluster(PathStack[Depth].Location, first) || !Chain(first, kNoLimit, Clusters)) return false;
  for (uint32_t c : Clusters) {
    uint32_t at = 0;
    ClusterToOffset(c, at);
    for (uint32_t i = 0; i < EntriesPerCluster; ++i) Entries.push_back(at + i * kEntrySize);
  }
  return true;
}

// Leads from a row of the list to its entry's offset in the image. The ".." item has EntryIndex
// -1, so it is refused here.
bool tFileSystem_FAT12::ItemEntry(int32_t Index, uint32_t& Offset) const {
  if (!ValidItem(Index) || Items[Index].EntryIndex < 0 || uint32_t(Items[Index].EntryIndex) >= ListedEntries.size())
    return false;
  Offset = ListedEntries[Items[Index].EntryIndex];
  return true;
}

bool tFileSystem_FAT12::ReadDirectory(bool AtRoot) {
  ListedEntries.clear();
  std::vector<uint32_t> entries, clusters;
  if (Image.empty() || PathStack[Depth].Location >= Image.size() || !CurrentDirectory(entries, clusters)) return false;
  ListedEntries = entries;
  if (!AtRoot) {
    tFileSystemItemInfo up;
    up.Name = "..";
    up.Flags = kItemDirectory | kItemNotListable;
    up.Size = 0;
    up.EntryIndex = -1;
    if (!AppendItem(up)) return false;
  }
  // Each piece (the root, or one cluster of a subdirectory) lists its directories, then its
  // files, then its deleted entries.
  const size_t piece = AtRoot ? std::max<size_t>(entries.size(), 1) : EntriesPerCluster;
  auto isDirectory = [](uint16_t f) { return (f & kItemDirectory) && !(f & (kItemDeleted | kItemNotListable)); };
  auto isFile = [](uint16_t f) { return !(f & (kItemDirectory | kItemDeleted | kItemNotListable)); };
  auto isDeleted = [](uint16_t f) { return (f & kItemDeleted) && !(f & kItemNotListable); };
  std::vector<tFileSystemItemInfo> decoded;
  for (size_t start = 0; start < entries.size(); start += piece) {
    decoded.clear();
    for (size_t i = start; i < std::min(entries.size(), start + piece); ++i) {
      // A free entry is never listed: a directory whose chain runs over a volume's unwritten
      // clusters holds tens of thousands of them.
      if (Image[entries[i]] == 0) continue;
      tFileSystemItemInfo item;
      DecodeDirEntry(Image.subspan(entries[i]).first<kEntrySize>(), item);
      item.EntryIndex = int32_t(i);
      decoded.push_back(std::move(item));
    }
    // Three passes over the piece sort its items by kind and keep disk order within a kind;
    // EntryIndex still names the original slot. The plus signs turn the lambdas into function
    // pointers of one type.
    for (bool (*pass)(uint16_t) : {+isDirectory, +isFile, +isDeleted})
      for (const tFileSystemItemInfo& item : decoded)
        if (pass(item.Flags) && !AppendItem(item)) return false;
  }
  return true;
}

// A negative Index asks for the root and parses the boot sector anew, at the image's start or else
// at the partition's. Otherwise the entry's first cluster becomes a byte offset, which
// CurrentDirectory later turns back into a cluster.
bool tFileSystem_FAT12::GetSubdirectory(int32_t Index, uint32_t& Location) {
  Location = 0;
  if (Image.empty()) return false;
  if (Index < 0) {
    if (!ParseBootSector(Image, 0) && !ParseBootSector(Image, kSecondBootSector)) return false;
    Location = RootOffset;
    return true;
  }
  uint32_t at = 0;
  if (!ItemEntry(Index, at) || !(Image[at + 11] & kAttrDirectory)) return false;
  return ClusterToOffset(Word(Image, at + 26), Location);
}

// Copies, wipes or frees a file's data; Buffer may be null when no copy is wanted. Size counts the
// bytes reached, which may be fewer than the entry states. If Chain refuses the links, the image
// is left unchanged.
bool tFileSystem_FAT12::ReadFileData(int32_t Index, std::vector<uint8_t>* Buffer, int64_t& Size, bool FreeSpace,
                                     bool Wipe) {
  Size = 0;
  if (Buffer != nullptr) Buffer->clear();
  uint32_t at = 0;
  if (!ItemEntry(Index, at)) return false;
  const std::span<const uint8_t> e = Image.subspan(at, kEntrySize);
  const bool deleted = e[0] == kDeleted;
  // A directory's clusters hold its files: freeing them would lose those.
  if (FreeSpace && (e[11] & kAttrDirectory)) return false;
  const uint32_t first = Word(e, 26);
  uint64_t left = Dword(e, 28);
  std::vector<uint32_t> clusters;
  if (deleted) {
    // Only the first cluster of a deleted file is known, and only while no file took it.
    uint32_t next = 1;
    if (GetFATEntry(first, next) && next == 0) clusters.push_back(first);
  } else if (first != 0) {
    // Rounded up: 2500 bytes in 1024-byte clusters need 3, the last holding 452. Freeing ignores
    // the size and follows the whole chain, so clusters linked beyond the file's end are released
    // too.
    const uint64_t needed = (left + ClusterBytes - 1) / ClusterBytes;
    if (!Chain(first, FreeSpace ? kNoLimit : uint32_t(std::min<uint64_t>(needed, kNoLimit)), clusters)) return false;
  }
  for (const uint32_t c : clusters) {
    if (left == 0) break;
    uint32_t offset = 0;
    ClusterToOffset(c, offset);
    const uint32_t n = uint32_t(std::min<uint64_t>(ClusterBytes, left));
    if (Buffer != nullptr) Buffer->insert(Buffer->end(), Image.begin() + offset, Image.begin() + offset + n);
    if (Wipe) std::fill_n(Image.begin() + offset, n, 0);
    Size += n;
    left -= n;
  }
  if (FreeSpace && !deleted)
    for (const uint32_t c : clusters) SetFATEntry(c, 0);
  return true;
}

bool tFileSystem_FAT12::EraseFile(int32_t Index, bool Wipe) {
  uint32_t at = 0;
  if (!ItemEntry(Index, at)) return false;
  const uint8_t* e = Image.data() + at;
  if (e[0] == kDeleted) return true;
  if (e[0] == 0 || (e[11] & (kAttrDirectory | kAttrVolume))) return false;
  // Taken before erasing, which overwrites the first of the name bytes that the sum is built from.
  const uint8_t checksum = ShortNameChecksum(e);
  auto erase = [&](uint32_t Offset) {
    Image[Offset] = kDeleted;
    if (Wipe) std::fill_n(Image.begin() + Offset + 1, kEntrySize - 1, 0);
  };
  erase(at);
  // The long name written before the entry goes with it.
  for (uint32_t k = uint32_t(Items[Index].EntryIndex); k-- > 0;) {
    const uint8_t* l = Image.data() + ListedEntries[k];
    // Walking back stops at the first entry that is not a long-name part with this checksum, so
    // the entries of the file before are left alone.
    if ((l[11] & 0x3F) != kAttrLongName || l[0] == kDeleted || l[0] == 0 || l[13] != checksum) break;
    erase(ListedEntries[k]);
  }
  return true;
}

// Only collects them: the clusters stay free until LinkChain writes their entries. The result is
// false when the disk has fewer than Count.
bool tFileSystem_FAT12::FreeClusters(uint32_t Count, std::vector<uint32_t>& Clusters) const {
  Clusters.clear();
  for (uint32_t c = 2; c <= HighestCluster && Clusters.size() < Count; ++c) {
    uint32_t value = 1;
    if (GetFATEntry(c, value) && value == 0) Clusters.push_back(c);
  }
  return Clusters.size() == Count;
}

// Clusters {5, 6, 9} on FAT12 become 5 -> 6, 6 -> 9, 9 -> FFFh. Previous is the cluster to hang
// them on, or 0 for a chain of its own.
bool tFileSystem_FAT12::LinkChain(uint32_t Previous, const std::vector<uint32_t>& Clusters) {
  if (Clusters.empty()) return true;
  if (Previous != 0 && !SetFATEntry(Previous, Clusters.front())) return false;
  for (size_t i = 0; i < Clusters.size(); ++i)
    if (!SetFATEntry(Clusters[i], i + 1 < Clusters.size() ? Clusters[i + 1] : EndOfChainBase | 0x0F)) return false;
  return true;
}

bool tFileSystem_FAT12::AddFile(const tFileSystemItemInfo& Info, std::span<const uint8_t> Data) {
  const std::string name = DiskFileName(Info.Name + Info.Ext);
  std::vector<uint32_t> entries, directoryClusters;
  if (name.empty() || Data.size() > UINT32_MAX || !CurrentDirectory(entries, directoryClusters)) return false;
  int64_t slot = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto e = Image.subspan(entries[i]).first<kEntrySize>();
    // The first unused or deleted entry is remembered, but the scan goes on, as the same name may
    // still turn up in a later one.
    if (slot < 0 && (e[0] == 0 || e[0] == kDeleted)) slot = int64_t(i);
    if (e[0] == 0) continue;
    tFileSystemItemInfo existing;
    DecodeDirEntry(e, existing);
    std::string existingName = existing.Name + existing.Ext;
    std::transform(existingName.begin(), existingName.end(), existingName.begin(),
                   [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    if (existingName == name) return false;
  }
  // The root has a fixed size; a subdirectory grows by a cluster.
  const bool grow = slot < 0;
  if (grow && Depth == 0) return false;
  const uint32_t size = uint32_t(Data.size());
  const uint32_t needed = uint32_t((uint64_t(size) + ClusterBytes - 1) / ClusterBytes);
  std::vector<uint32_t> clusters;
  // All clusters are found before the image is changed, so a full disk leaves it as it was.
  if (!FreeClusters(needed + (grow ? 1 : 0), clusters)) return false;
  uint32_t entryAt = 0;
  if (grow) {
    const uint32_t added = clusters.front();
    clusters.erase(clusters.begin());
    LinkChain(directoryClusters.back(), {added});
    ClusterToOffset(added, entryAt);
    // Zeroed so that the rest of the new cluster reads as unused entries, not as old data.
    std::fill_n(Image.begin() + entryAt, ClusterBytes, 0);
  } else {
    entryAt = entries[slot];
  }
  LinkChain(0, clusters);
  for (size_t i = 0; i < clusters.size(); ++i) {
    uint32_t offset = 0;
    ClusterToOffset(clusters[i], offset);
    const size_t from = i * ClusterBytes;
    std::copy_n(Data.begin() + from, std::min<size_t>(ClusterBytes, size - from), Image.begin() + offset);
  }
  uint8_t entry[kEntrySize] = {};
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // Blanks pad both fields: "A.TXT" is stored as A, seven blanks, TXT. The copies below rely on
  // DiskFileName giving at most 8 and 3 characters.
  std::memset(entry, ' ', 11);
  std::memcpy(entry, base.data(), base.size());
  std::memcpy(entry + 8, ext.data(), ext.size());
  // An empty file owns no cluster.
  PutWord(entry, 26, clusters.empty() ? 0 : uint16_t(clusters.front()));
  PutWord(entry, 28, uint16_t(size));
  PutWord(entry, 30, uint16_t(size >> 16));
  std::copy_n(entry, kEntrySize, Image.begin() + entryAt);
  return true;
}

// Clears the layout along with the base state, so that offsets computed for the old image are not
// used on the next one.
bool tFileSystem_FAT12::Reset() {
  ListedEntries.clear();
  BytesPerSector = ClusterBytes = HighestCluster = FAT1 = FATCount = FATBytes = 0;
  RootOffset = RootEntries = EntriesPerCluster = DataOffset = 0;
  FAT16 = false;
  EndOfChainBase = 0;
  return tFileSystem::Reset();
}

std::string tFileSystem_FAT12::DiskFileName(const std::string& HostName) const {
  return ShortFileName(HostName, kFatNames);
}

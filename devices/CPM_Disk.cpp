#include "devices/CPM_Disk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/ByteStream.h"

namespace {

// The disk parameter header: physical geometry, then a CP/M 2.2 disk parameter block.
struct HeaderFields {
  uint16_t Word0 = 0, Word1 = 0, Word2 = 0;
  uint8_t Unused[4] = {};
  uint8_t N = 0;  // sector size = 128 << N
  uint8_t SidesLess1 = 0;
  uint16_t SectorsPerTrack = 0, Tracks = 0, SPT = 0;
  uint8_t BSH = 0, BLM = 0, EXM = 0;
  uint16_t DSM = 0, DRM = 0;
  uint8_t AL0 = 0, AL1 = 0;
  uint16_t CKS = 0, OFF = 0;
  uint8_t Checksum = 0;
};

template <class Io, class H>
void Fields(Io& io, H& h) {
  io(h.Word0); io(h.Word1); io(h.Word2); io(h.Unused);
  io(h.N); io(h.SidesLess1); io(h.SectorsPerTrack); io(h.Tracks); io(h.SPT);
  io(h.BSH); io(h.BLM); io(h.EXM); io(h.DSM); io(h.DRM);
  io(h.AL0); io(h.AL1); io(h.CKS); io(h.OFF); io(h.Checksum);
}

struct DirEntry {
  uint8_t User = kCpmErased;
  uint8_t Name[8] = {};
  uint8_t Ext[3] = {};
  uint8_t Extent = 0;  // low five bits of the extent number
  uint8_t S1 = 0;
  uint8_t S2 = 0;  // extent number bits 5 and up
  uint8_t RecordCount = 0;
  uint8_t Pointers[16] = {};
};

template <class Io, class E>
void EntryFields(Io& io, E& e) {
  io(e.User); io(e.Name); io(e.Ext); io(e.Extent); io(e.S1); io(e.S2); io(e.RecordCount); io(e.Pointers);
}

constexpr uint32_t kRecordsPerExtent = 128;  // one logical extent: 16 KB of 128-byte records

// An opened disk: a valid header whose whole directory lies inside the image.
struct Disk {
  std::span<const uint8_t> Image;
  tCPMDiskGeometry G;
  bool WidePointers = false;  // two-byte block pointers once there are 256 blocks or more
  uint32_t PointerCount = 16;
  uint32_t ExtentsPerEntry = 1;  // logical extents one entry holds: EXM + 1, limited by its pointers
  uint32_t EntryRecords = 0;     // records one entry holds at most

  uint32_t EntryOffset(uint32_t Index) const { return G.DirectoryStart + Index * kCpmEntrySize; }
  std::span<const uint8_t, kCpmEntrySize> EntryBytes(uint32_t Index) const {
    return Image.subspan(EntryOffset(Index)).first<kCpmEntrySize>();
  }
  DirEntry Entry(uint32_t Index) const {
    DirEntry e;
    platform::ByteReader r(EntryBytes(Index));
    EntryFields(r, e);
    return e;
  }
  uint32_t Pointer(const DirEntry& e, uint32_t I) const {
    return WidePointers ? e.Pointers[2 * I] | (e.Pointers[2 * I + 1] << 8) : e.Pointers[I];
  }
  uint64_t BlockOffset(uint32_t Block) const { return G.DirectoryStart + uint64_t(Block) * G.BlockSize; }
  // Records an entry holds: the full extents below its own within the entry, then its RC.
  uint32_t RecordsOf(const DirEntry& e) const {
    const uint32_t rc = std::min<uint32_t>(e.RecordCount, kRecordsPerExtent);
    return std::min((e.Extent & (ExtentsPerEntry - 1)) * kRecordsPerExtent + rc, EntryRecords);
  }
  static uint32_t LogicalExtent(const DirEntry& e) { return (uint32_t(e.S2 & 0x3F) << 5) | (e.Extent & 0x1F); }
};

bool OpenDisk(std::span<const uint8_t> Image, Disk& d) {
  if (!CPM_IsDiskImage(Image) || !CPM_DecodeHeader(Image, d.G)) return false;
  if (uint64_t(d.G.DirectoryStart) + d.G.DirectoryBytes > Image.size()) return false;
  d.Image = Image;
  d.WidePointers = d.G.Blocks >= 256;
  d.PointerCount = d.WidePointers ? 8 : 16;
  const uint32_t held = d.PointerCount * d.G.RecordsPerBlock;
  if (held < kRecordsPerExtent) {
    d.ExtentsPerEntry = 1;
    d.EntryRecords = held;
  } else {
    // EXM + 1 is a power of two; a header that claims more than the pointers can hold is
    // taken at what they do hold.
    uint32_t e = 1;
    while (e * 2 <= uint32_t(d.G.ExtentMask) + 1 && e * 2 * kRecordsPerExtent <= held) e *= 2;
    d.ExtentsPerEntry = e;
    d.EntryRecords = e * kRecordsPerExtent;
  }
  return true;
}

// The field's characters without attribute bits, trimmed of blanks and control characters.
std::string TrimmedField(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(p[i] & 0x7F);
  size_t first = 0, last = s.size();
  while (first < last && uint8_t(s[first]) <= 0x20) ++first;
  while (last > first && uint8_t(s[last - 1]) <= 0x20) --last;
  return s.substr(first, last - first);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The entries of a file in the order its data is read: directory order for an erased file,
// extent order for a live one.
std::vector<uint32_t> InReadingOrder(const Disk& d, std::vector<uint32_t> found, bool Erased) {
  if (Erased) return found;  // erased entries are recovered in directory order
  // CP/M finds a file's records by extent number, not by directory position. Older writers
  // kept only the low five bits, so with repeated numbers the directory order stands.
  std::vector<std::pair<uint32_t, uint32_t>> keyed;
  for (uint32_t i : found) keyed.emplace_back(Disk::LogicalExtent(d.Entry(i)), i);
  std::sort(keyed.begin(), keyed.end());
  if (std::adjacent_find(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first == b.first; }) !=
      keyed.end())
    return found;
  for (size_t k = 0; k < keyed.size(); ++k) found[k] = keyed[k].second;
  return found;
}

std::vector<uint32_t> FileEntries(const Disk& d, uint8_t User, const std::string& Name, bool Erased) {
  std::vector<uint32_t> found;
  if (!Erased && User >= 16) return found;  // live files belong to users 0-15
  for (uint32_t i = 0; i < d.G.DirectoryEntries; ++i) {
    const uint8_t u = d.Image[d.EntryOffset(i)];
    if ((Erased ? u == kCpmErased : u == User) && CPM_EntryFileName(d.EntryBytes(i)) == Name) found.push_back(i);
  }
  return InReadingOrder(d, std::move(found), Erased);
}

struct FilePiece {
  uint32_t Offset, Length;
};

struct FileWalk {
  std::vector<FilePiece> Pieces;  // the file's data, in order
  std::vector<uint32_t> Entries;
  uint32_t Size() const {
    uint32_t n = 0;
    for (const FilePiece& p : Pieces) n += p.Length;
    return n;
  }
};

// InUse: the allocation map, which an erased file's walk needs.
FileWalk WalkEntries(const Disk& d, std::vector<uint32_t> Entries, bool Erased, const std::vector<uint8_t>& InUse) {
  FileWalk walk;
  walk.Entries = std::move(Entries);
  // Entries that share their blocks (a cross-linked directory) would repeat the same bytes
  // once per entry; no file holds more than the whole image, so the walk ends there.
  uint64_t total = 0;
  for (uint32_t i : walk.Entries) {
    const DirEntry e = d.Entry(i);
    uint32_t left = d.RecordsOf(e);
    for (uint32_t p = 0; p < d.PointerCount && left > 0; ++p) {
      const uint32_t block = d.Pointer(e, p);
      if (block == 0 || block >= d.G.Blocks || (Erased && InUse[block])) break;
      const uint32_t taken = std::min<uint32_t>(left, d.G.RecordsPerBlock);
      const uint32_t bytes = taken * d.G.RecordSize;
      const uint64_t at = d.BlockOffset(block);
      if (at + bytes > d.Image.size()) break;
      if (total + bytes > d.Image.size()) return walk;
      total += bytes;
      walk.Pieces.push_back({uint32_t(at), bytes});
      left -= taken;
    }
  }
  return walk;
}

FileWalk WalkFile(const Disk& d, uint8_t User, const std::string& Name, bool Erased) {
  std::vector<uint8_t> inUse;
  if (Erased) CPM_AllocationMap(d.Image, d.G, inUse);
  return WalkEntries(d, FileEntries(d, User, Name, Erased), Erased, inUse);
}

// The 8.3 directory form of a host file name: upper case, 7-bit, blank-padded.
struct CpmName {
  uint8_t Base[8], Ext[3];
  std::string Display;
};

bool FormName(const std::string& FileName, CpmName& out) {
  std::string name = Upper(FileName.substr(FileName.find_last_of("/\\") + 1));
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  auto fill = [](const std::string& from, uint8_t* to, size_t n) {
    std::string t = TrimmedField(reinterpret_cast<const uint8_t*>(from.data()), from.size()).substr(0, n);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::memset(to, ' ', n);
    std::memcpy(to, t.data(), t.size());
    return t;
  };
  const std::string b = fill(base, out.Base, 8), e = fill(ext, out.Ext, 3);
  out.Display = e.empty() ? b : b + "." + e;
  return !b.empty();
}

}  // namespace

bool CPM_DecodeHeader(std::span<const uint8_t> Image, tCPMDiskGeometry& Geometry) {
  if (Image.size() < kCpmHeaderSize) return false;
  HeaderFields h;
  platform::ByteReader r(Image.first(kCpmHeaderSize));
  Fields(r, h);
  if (!r.ok() || h.SPT == 0 || h.N > 16) return false;
  tCPMDiskGeometry g;
  g.ReservedTracks = h.OFF;
  g.Sides = uint8_t(h.SidesLess1 + 1);
  g.Tracks = h.Tracks;
  g.SectorsPerTrack = h.SectorsPerTrack;
  g.SectorSize = 128u << h.N;
  const uint64_t trackBytes = uint64_t(g.SectorsPerTrack) * g.SectorSize;
  const uint64_t diskSize = uint64_t(g.Sides) * g.Tracks * trackBytes;
  const uint64_t directoryStart = uint64_t(h.OFF) * trackBytes;
  if (diskSize > UINT32_MAX || directoryStart > UINT32_MAX) return false;
  g.TrackBytes = uint32_t(trackBytes);
  g.DiskSize = uint32_t(diskSize);
  g.SPT = h.SPT;
  g.RecordSize = g.TrackBytes / g.SPT;
  g.BlockSize = (uint32_t(h.BLM) + 1) * 128;
  if (g.RecordSize == 0 || g.RecordSize > g.BlockSize) return false;
  g.RecordsPerBlock = uint16_t(g.BlockSize / g.RecordSize);
  g.Blocks = uint32_t(h.DSM) + 1;
  g.DirectoryEntries = uint32_t(h.DRM) + 1;
  g.DirectoryBytes = g.DirectoryEntries * kCpmEntrySize;
  g.DirectoryStart = uint32_t(directoryStart);
  g.DirectoryBlocks = std::min((g.DirectoryBytes + g.BlockSize - 1) / g.BlockSize, g.Blocks);
  g.ExtentMask = h.EXM;
  Geometry = g;
  return true;
}

bool CPM_IsDiskImage(std::span<const uint8_t> Image) {
  tCPMDiskGeometry g;
  if (!CPM_DecodeHeader(Image, g)) return false;
  uint8_t sum = 0x66;
  for (uint32_t i = 0; i < kCpmHeaderSize - 1; ++i) sum = uint8_t(sum + Image[i]);
  return Image[kCpmHeaderSize - 1] == sum;
}

std::string CPM_EntryFileName(std::span<const uint8_t, kCpmEntrySize> Entry) {
  // Filler is E5h in all eleven name and type bytes; EEEEEEEE.COM or X.EEE are files like any
  // other, which CP/M writes and lists.
  if (std::all_of(Entry.begin() + 1, Entry.begin() + 12, [](uint8_t b) { return b == kCpmErased; })) return {};
  const std::string name = TrimmedField(Entry.data() + 1, 8), ext = TrimmedField(Entry.data() + 9, 3);
  return ext.empty() ? name : name + "." + ext;
}

std::vector<CpmFileListItem> CPM_ListFileNames(std::span<const uint8_t> Image, bool LiveOnly) {
  std::vector<CpmFileListItem> list;
  Disk d;
  if (!OpenDisk(Image, d)) return list;
  std::set<std::pair<uint8_t, std::string>> seen;
  for (uint32_t i = 0; i < d.G.DirectoryEntries; ++i) {
    const uint8_t u = Image[d.EntryOffset(i)];
    if (!(u < 16 || (u == kCpmErased && !LiveOnly))) continue;
    std::string name = CPM_EntryFileName(d.EntryBytes(i));
    if (name.empty() || !seen.emplace(u, name).second) continue;
    list.push_back({u, std::move(name), i});
  }
  return list;
}

bool CPM_AllocationMap(std::span<const uint8_t> Image, const tCPMDiskGeometry& Geometry,
                       std::vector<uint8_t>& Map) {
  Disk d;
  if (!OpenDisk(Image, d)) return false;
  Map.assign(Geometry.Blocks, 0);
  for (uint32_t i = 0; i < d.G.DirectoryEntries; ++i) {
    const DirEntry e = d.Entry(i);
    if (e.User == kCpmErased) continue;
    // Random writes leave 0 pointers between used blocks, so every pointer counts.
    for (uint32_t p = 0; p < d.PointerCount; ++p) {
      const uint32_t block = d.Pointer(e, p);
      if (block != 0 && block < Geometry.Blocks) Map[block] = 0xFF;
    }
  }
  std::fill_n(Map.begin(), std::min(Geometry.DirectoryBlocks, Geometry.Blocks), 0xFF);
  return true;
}

bool CPM_FileCount(std::span<const uint8_t> Image, uint32_t& Count) {
  Disk d;
  if (!OpenDisk(Image, d)) return false;
  Count = uint32_t(CPM_ListFileNames(Image, false).size());
  return true;
}

bool CPM_ListFiles(std::span<const uint8_t> Image, std::vector<CpmFileInfoItem>& Files) {
  Files.clear();
  Disk d;
  if (!OpenDisk(Image, d)) return false;
  // One pass gathers every file's entries, so the listing stays linear in the directory.
  std::map<std::pair<uint8_t, std::string>, std::vector<uint32_t>> entries;
  for (uint32_t i = 0; i < d.G.DirectoryEntries; ++i) {
    const uint8_t u = Image[d.EntryOffset(i)];
    if (u >= 16 && u != kCpmErased) continue;
    std::string name = CPM_EntryFileName(d.EntryBytes(i));
    if (!name.empty()) entries[{u, std::move(name)}].push_back(i);
  }
  std::vector<uint8_t> inUse;
  CPM_AllocationMap(Image, d.G, inUse);
  for (CpmFileListItem& item : CPM_ListFileNames(Image, false)) {
    CpmFileInfoItem f;
    const DirEntry e = d.Entry(item.FirstEntry);
    f.Attributes.ReadOnly = e.Ext[0] & 0x80;
    f.Attributes.System = e.Ext[1] & 0x80;
    f.Attributes.Archive = e.Ext[2] & 0x80;
    f.Attributes.Erased = item.User == kCpmErased;
    f.Attributes.User = f.Attributes.Erased ? kCpmErased : uint8_t(item.User & 0x0F);
    auto& mine = entries[{item.User, item.Name}];
    f.Size = WalkEntries(d, InReadingOrder(d, std::move(mine), f.Attributes.Erased), f.Attributes.Erased, inUse).Size();
    f.File = std::move(item);
    Files.push_back(std::move(f));
  }
  return true;
}

bool CPM_FileInfo(std::span<const uint8_t> Image, uint32_t Index, CpmFileAttributes& Attributes,
                  uint32_t& FileSize, std::string& Name) {
  std::vector<CpmFileInfoItem> files;
  if (!CPM_ListFiles(Image, files) || Index >= files.size()) return false;
  Attributes = files[Index].Attributes;
  FileSize = files[Index].Size;
  Name = files[Index].File.Name;
  return true;
}

bool CPM_ReadFile(std::span<const uint8_t> Image, uint8_t User, const std::string& Name, bool Erased,
                  std::vector<uint8_t>& Data) {
  Data.clear();
  Disk d;
  if (!OpenDisk(Image, d)) return false;
  for (const FilePiece& p : WalkFile(d, User, Name, Erased).Pieces)
    Data.insert(Data.end(), Image.begin() + p.Offset, Image.begin() + p.Offset + p.Length);
  return true;
}

bool CPM_WipeFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name, bool Erased) {
  Disk d;
  if (!OpenDisk(Image, d)) return false;
  const FileWalk walk = WalkFile(d, User, Name, Erased);
  for (const FilePiece& p : walk.Pieces) std::fill_n(Image.begin() + p.Offset, p.Length, kCpmErased);
  for (uint32_t i : walk.Entries) std::fill_n(Image.begin() + d.EntryOffset(i), kCpmEntrySize, kCpmErased);
  return true;
}

bool CPM_EraseFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name) {
  Disk d;
  if (!OpenDisk(Image, d) || User >= 16) return false;
  const std::vector<uint32_t> entries = FileEntries(d, User, Name, false);
  for (uint32_t i : entries) Image[d.EntryOffset(i)] = kCpmErased;
  return !entries.empty();
}

bool CPM_WriteFile(std::span<uint8_t> Image, uint8_t User, const std::string& Name,
                   std::span<const uint8_t> Data) {
  Disk d;
  if (!OpenDisk(Image, d) || User >= 16 || Data.empty() || Data.size() > d.G.DiskSize) return false;
  std::vector<uint8_t> inUse;
  CPM_AllocationMap(Image, d.G, inUse);
  if (uint64_t(std::count(inUse.begin(), inUse.end(), 0)) * d.G.BlockSize < Data.size()) return false;
  CpmName name;
  if (!FormName(Name, name)) return false;
  for (const CpmFileListItem& f : CPM_ListFileNames(Image, true))
    if (f.User == User && Upper(f.Name) == name.Display) return false;

  // Plan every entry and block first, so a disk that turns out full is left untouched.
  struct Planned {
    uint32_t Index, Records = 0;
    std::vector<uint32_t> Blocks;
  };
  struct Copy {
    uint32_t To, From, Length;
  };
  std::vector<Planned> entries;
  std::vector<Copy> copies;
  uint32_t nextEntry = 0, nextBlock = 0, done = 0;
  const uint32_t total = uint32_t(Data.size()), blockData = d.G.RecordsPerBlock * d.G.RecordSize;
  while (done < total) {
    while (nextEntry < d.G.DirectoryEntries && Image[d.EntryOffset(nextEntry)] != kCpmErased) ++nextEntry;
    if (nextEntry >= d.G.DirectoryEntries) return false;
    Planned e{nextEntry++, 0, {}};
    while (e.Records < d.EntryRecords && e.Blocks.size() < d.PointerCount && done < total) {
      while (nextBlock < d.G.Blocks && inUse[nextBlock]) ++nextBlock;
      if (nextBlock >= d.G.Blocks || d.BlockOffset(nextBlock) + d.G.BlockSize > Image.size()) return false;
      uint32_t bytes = std::min(blockData, total - done);
      uint32_t records = (bytes + d.G.RecordSize - 1) / d.G.RecordSize;
      if (records > d.EntryRecords - e.Records) {
        records = d.EntryRecords - e.Records;
        bytes = records * d.G.RecordSize;
      }
      copies.push_back({uint32_t(d.BlockOffset(nextBlock)), done, bytes});
      e.Blocks.push_back(nextBlock++);
      e.Records += records;
      done += bytes;
    }
    entries.push_back(std::move(e));
  }

  for (const Copy& c : copies) std::memcpy(Image.data() + c.To, Data.data() + c.From, c.Length);
  for (size_t k = 0; k < entries.size(); ++k) {
    const Planned& p = entries[k];
    // An entry is numbered by the last logical extent it holds.
    const uint32_t inEntry = p.Records > 0 ? (p.Records - 1) / kRecordsPerExtent : 0;
    const uint32_t extent = uint32_t(k) * d.ExtentsPerEntry + inEntry;
    DirEntry e;
    e.User = User;
    std::memcpy(e.Name, name.Base, 8);
    std::memcpy(e.Ext, name.Ext, 3);
    e.Extent = uint8_t(extent & 0x1F);
    e.S2 = uint8_t(extent >> 5);
    e.RecordCount = uint8_t(p.Records - inEntry * kRecordsPerExtent);
    for (size_t b = 0; b < p.Blocks.size(); ++b) {
      if (d.WidePointers) {
        e.Pointers[2 * b] = uint8_t(p.Blocks[b]);
        e.Pointers[2 * b + 1] = uint8_t(p.Blocks[b] >> 8);
      } else {
        e.Pointers[b] = uint8_t(p.Blocks[b]);
      }
    }
    platform::ByteWriter w(Image.subspan(d.EntryOffset(p.Index), kCpmEntrySize));
    EntryFields(w, e);
  }
  return true;
}

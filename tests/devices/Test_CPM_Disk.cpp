// The CP/M parameter header and directory routines, checked against disks made and read by
// cpmtools and against the MicroDOS system disk.

#include "devices/CPM_Disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "devices/FDC_Drive.h"
#include "platform/ByteStream.h"
#include "tests/support/CpmHeader.h"
#include "tests/support/CpmTools.h"
#include "tests/support/DiskTools.h"
#include "tests/support/Assets.h"

namespace {

using cpmheader::DiskSize;
using cpmheader::FormattedImage;
using cpmheader::HeaderBytes;
using cpmheader::HeaderSpec;
using cpmheader::kKorvet;
using cpmheader::kKorvetSingleSided;
using disktools::ExpectRecordsHold;
using disktools::RandomBytes;
using disktools::RoundToRecords;
using disktools::ReadBytes;
using disktools::RunTool;
using disktools::WriteBytes;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;


// Returns the file's bytes and fails the test if CPM_ReadFile reports an error. A file that is not
// there counts as success with no data, which is why callers can test for a missing file with
// Read(...).empty().
std::vector<uint8_t> Read(std::span<const uint8_t> image, uint8_t user, const std::string& name, bool erased = false) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(CPM_ReadFile(image, user, name, erased, data)) << name;
  return data;
}

// Turns our listing into the lower-case "user:name" form that ToolListing() is compared in. The
// true argument leaves erased files out, and the set removes any dependence on directory order.
std::set<std::string> OurListing(std::span<const uint8_t> image) {
  std::set<std::string> names;
  for (const CpmFileListItem& f : CPM_ListFileNames(image, true)) {
    std::string n = f.Name;
    for (char& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    names.insert(std::to_string(f.User) + ":" + n);
  }
  return names;
}

// The fields of a directory entry that the tests look at. In tables of expected values Name stays
// empty, because only Extent and RecordCount are compared.
struct EntryView {
  uint8_t User, Extent, S2, RecordCount;
  std::string Name;
};

// Collects the entries of a name in directory order, whatever user they belong to. A first byte
// below 16 is a user number and marks a live entry; erased ones carry kCpmErased there and are
// passed over.
std::vector<EntryView> LiveEntries(std::span<const uint8_t> image, const std::string& name) {
  tCPMDiskGeometry g;
  EXPECT_TRUE(CPM_DecodeHeader(image, g));
  std::vector<EntryView> v;
  for (uint32_t i = 0; i < g.DirectoryEntries; ++i) {
    auto e = image.subspan(g.DirectoryStart + i * 32).first<32>();
    if (e[0] < 16 && CPM_EntryFileName(e) == name) v.push_back({e[0], e[12], e[14], e[15], name});
  }
  return v;
}

// Writes a raw directory entry with byte pointers.
void PutEntry(std::vector<uint8_t>& image, uint32_t index, uint8_t user, const char* name11, uint8_t extent,
              uint8_t records, std::initializer_list<uint8_t> blocks) {
  // The ASSERT below returns only from this helper, not from the test that called it, so a bad
  // header leaves the image untouched and the test running.
  tCPMDiskGeometry g;
  ASSERT_TRUE(CPM_DecodeHeader(image, g));
  uint8_t* e = image.data() + g.DirectoryStart + index * 32;
  // Clearing all 32 bytes first makes every block pointer that the caller does not list a 0, which
  // means no block.
  std::fill_n(e, 32, 0);
  e[0] = user;
  // Exactly 11 bytes are copied, eight of name and three of type, so callers must pad with spaces
  // and leave out the dot.
  std::copy_n(name11, 11, e + 1);
  e[12] = extent;
  e[15] = records;
  // The pointers go in as single bytes from offset 16 on, so this suits disks with at most 256
  // blocks, and the list may hold no more than 16 of them.
  std::copy(blocks.begin(), blocks.end(), e + 16);
}

// Blocks are counted from the start of the directory, not of the disk: on kKorvet block 2 is at
// 10,240 + 2 * 2048 = 14,336, the first one after the directory. The pointer is good only until
// the vector is resized.
uint8_t* BlockAt(std::vector<uint8_t>& image, uint32_t block) {
  tCPMDiskGeometry g;
  EXPECT_TRUE(CPM_DecodeHeader(image, g));
  return image.data() + g.DirectoryStart + block * g.BlockSize;
}

TEST(CpmHeader, TheChecksumMarksAGenuineHeader) {
  std::vector<uint8_t> image = FormattedImage(kKorvet);
  EXPECT_TRUE(CPM_IsDiskImage(image));
  // One flipped bit in byte 31 is enough to break the match between the header and its checksum,
  // while the fields that describe the geometry stay as they were.
  image[31] ^= 1;
  EXPECT_FALSE(CPM_IsDiskImage(image));
  tCPMDiskGeometry g;
  EXPECT_TRUE(CPM_DecodeHeader(image, g));  // decoding alone does not look at it
  // Nothing works on a disk without a genuine header.
  uint32_t count = 0;
  EXPECT_FALSE(CPM_FileCount(image, count));
  EXPECT_FALSE(CPM_WriteFile(image, 0, "A.TXT", std::vector<uint8_t>(10, 1)));
  EXPECT_TRUE(CPM_ListFileNames(image, false).empty());
  // 31 bytes end just before the byte changed above, so the header is incomplete and must be
  // refused without reading past the span.
  EXPECT_FALSE(CPM_IsDiskImage(std::span<const uint8_t>(image).first(31)));
}

TEST(CpmHeader, DecodesTheGeometryWithoutOverflow) {
  tCPMDiskGeometry g;
  // The values hang together: 2 sides * 80 tracks * 5120 bytes = 819,200; 16 records * 128 = 2048
  // a block; 128 entries * 32 = 4096 directory bytes, or 2 blocks; and (819,200 - 10,240) / 2048 =
  // 395 blocks.
  ASSERT_TRUE(CPM_DecodeHeader(HeaderBytes(kKorvet), g));
  EXPECT_EQ(g.Sides, 2);
  EXPECT_EQ(g.Tracks, 80);
  EXPECT_EQ(g.SectorsPerTrack, 5);
  EXPECT_EQ(g.SectorSize, 1024u);
  EXPECT_EQ(g.TrackBytes, 5120u);
  EXPECT_EQ(g.DiskSize, 819'200u);
  EXPECT_EQ(g.RecordSize, 128u);
  EXPECT_EQ(g.RecordsPerBlock, 16);
  EXPECT_EQ(g.BlockSize, 2048u);
  EXPECT_EQ(g.Blocks, 395u);
  EXPECT_EQ(g.DirectoryEntries, 128u);
  EXPECT_EQ(g.DirectoryBytes, 4096u);
  EXPECT_EQ(g.DirectoryStart, 10'240u);
  EXPECT_EQ(g.DirectoryBlocks, 2u);

  // DRM and DSM hold the highest number, one less than the count, so FFFFh means 65,536 and would
  // wrap to 0 in 16 bits. The directory is then 65,536 * 32 = 2,097,152 bytes, or 1024 blocks of 2
  // KB.
  HeaderSpec huge = kKorvet;
  huge.DRM = 0xFFFF;
  huge.DSM = 0xFFFF;
  ASSERT_TRUE(CPM_DecodeHeader(HeaderBytes(huge), g));
  EXPECT_EQ(g.DirectoryEntries, 65'536u);
  EXPECT_EQ(g.DirectoryBytes, 2'097'152u);
  EXPECT_EQ(g.Blocks, 65'536u);
  EXPECT_EQ(g.DirectoryBlocks, 1024u);

  struct Bad {
    const char* What;
    HeaderSpec H;
  };
  // Each copy spoils a single field, so a refusal can be put down to that field. N is a shift
  // applied to 128 bytes: 3 gives 1024, while 40 gives a size that no 32-bit number holds.
  HeaderSpec noSpt = kKorvet, shortTrack = kKorvet, hugeSector = kKorvet;
  noSpt.SPT = 0;
  shortTrack.SectorsPerTrack = 0;
  hugeSector.N = 40;
  for (const Bad& b : {Bad{"SPT 0", noSpt}, Bad{"a track shorter than SPT bytes", shortTrack},
                       Bad{"a sector size past 32 bits", hugeSector}}) {
    EXPECT_FALSE(CPM_DecodeHeader(HeaderBytes(b.H), g)) << b.What;
    EXPECT_FALSE(CPM_IsDiskImage(HeaderBytes(b.H))) << b.What;
  }
}

// The drive works out its geometry from the same header. Sides are interleaved in the image only
// when there are two of them, so the single-sided disk must report false.
TEST(CpmHeader, TheDriveTakesItsGeometryAndRealSideCount) {
  struct Case {
    HeaderSpec H;
    uint32_t Sides;
    bool Interleaved;
  };
  for (const Case& c : {Case{kKorvet, 2, true}, Case{kKorvetSingleSided, 1, false}}) {
    const std::vector<uint8_t> image = FormattedImage(c.H);
    tFDC_Drive d;
    ASSERT_TRUE(d.LoadImage(image.data(), uint32_t(image.size()), ""));
    ASSERT_TRUE(d.GeometryValid);
    EXPECT_EQ(d.Sides, c.Sides);
    EXPECT_EQ(d.Tracks, 80u);
    EXPECT_EQ(d.SectorsPerTrack, 5u);
    EXPECT_EQ(d.SectorSize, 1024u);
    EXPECT_EQ(d.SidesInterleaved, c.Interleaved);
  }
}

TEST(CpmDirectory, AFileBelongsToItsUserNumber) {
  std::vector<uint8_t> image = FormattedImage(kKorvet);
  // Different seeds and lengths make a mix-up of the two users' files show in the data as well as
  // in the size.
  const auto mine = RandomBytes(3000, 1), theirs = RandomBytes(20'000, 2);
  ASSERT_TRUE(CPM_WriteFile(image, 0, "a.txt", mine));
  ASSERT_TRUE(CPM_WriteFile(image, 3, "A.TXT", theirs));
  EXPECT_FALSE(CPM_WriteFile(image, 3, "dir/A.txt", mine));  // exists for user 3, in any case
  uint32_t count = 0;
  ASSERT_TRUE(CPM_FileCount(image, count));
  EXPECT_EQ(count, 2u);
  ExpectRecordsHold(Read(image, 0, "A.TXT"), mine, "user 0");
  ExpectRecordsHold(Read(image, 3, "A.TXT"), theirs, "user 3");

  CpmFileAttributes a;
  uint32_t size = 0;
  std::string name;
  // Files are numbered from 0 in listing order, so index 1 is user 3's file and index 2 is already
  // past the end.
  ASSERT_TRUE(CPM_FileInfo(image, 1, a, size, name));
  EXPECT_EQ(name, "A.TXT");
  EXPECT_EQ(a.User, 3);
  EXPECT_FALSE(a.Erased);
  // The directory counts records, not bytes: 20,000 bytes take 157 records and are reported as 157
  // * 128 = 20,096.
  EXPECT_EQ(size, RoundToRecords(theirs.size()));
  EXPECT_FALSE(CPM_FileInfo(image, 2, a, size, name));

  // Erasing user 3's file leaves user 0's alone and keeps the erased data recoverable.
  ASSERT_TRUE(CPM_EraseFile(image, 3, "A.TXT"));
  // The first call left no live entry of that name for user 3, so a second erase has nothing to
  // work on and fails.
  EXPECT_FALSE(CPM_EraseFile(image, 3, "A.TXT"));
  ExpectRecordsHold(Read(image, 0, "A.TXT"), mine, "user 0 after the erase");
  EXPECT_TRUE(Read(image, 3, "A.TXT").empty());
  EXPECT_TRUE(Read(image, kCpmErased, "A.TXT").empty());  // erased data only in erased mode
  // Erasing overwrites the user number, so an erased file is found by name alone: user 0 is passed
  // here and user 3's data comes back.
  ExpectRecordsHold(Read(image, 0, "A.TXT", true), theirs, "erased");
  ASSERT_TRUE(CPM_FileInfo(image, 1, a, size, name));
  EXPECT_TRUE(a.Erased);
  EXPECT_EQ(size, RoundToRecords(theirs.size()));

  // Wiping the erased file overwrites its blocks and entries.
  ASSERT_TRUE(CPM_WipeFile(image, 0, "A.TXT", true));
  ASSERT_TRUE(CPM_FileCount(image, count));
  EXPECT_EQ(count, 1u);
  const auto walkMine = Read(image, 0, "A.TXT");
  ExpectRecordsHold(walkMine, mine, "user 0 after the wipe");
  // Counts filler bytes behind the directory. User 0's 3000 bytes occupy two blocks, 4096 bytes,
  // and everything else must be filler. The count may come out higher, since random data can
  // contain that byte too, hence GE.
  const long erasedBytes = std::count(image.begin() + 10'240 + 4096, image.end(), kCpmErased);
  EXPECT_GE(erasedBytes, long(image.size() - 10'240 - 4096 - 4096));
}

// EXM tells how many 16 KB extents share one entry. With 0, the 313 records split into 128 + 128 +
// 57. With 1, the first entry covers extents 0 and 1 and is stored as extent 1 with 128 records,
// meaning 256 in all, and the second holds the other 57.
TEST(CpmDirectory, EntriesHoldWhatTheExtentMaskAllows) {
  struct Case {
    uint8_t Exm;
    std::vector<EntryView> Expected;
  };
  // 40,000 bytes = 313 records, 2 KB blocks and byte pointers.
  const Case cases[] = {
      {0, {{0, 0, 0, 128, ""}, {0, 1, 0, 128, ""}, {0, 2, 0, 57, ""}}},
      {1, {{0, 1, 0, 128, ""}, {0, 2, 0, 57, ""}}},
  };
  for (const Case& c : cases) {
    HeaderSpec h = kKorvetSingleSided;
    h.EXM = c.Exm;
    std::vector<uint8_t> image = FormattedImage(h);
    const auto data = RandomBytes(40'000, c.Exm);
    ASSERT_TRUE(CPM_WriteFile(image, 0, "F.DAT", data));
    const auto entries = LiveEntries(image, "F.DAT");
    // An ASSERT rather than an EXPECT, because the loop below indexes Expected by the number of
    // entries found.
    ASSERT_EQ(entries.size(), c.Expected.size()) << int(c.Exm);
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].Extent, c.Expected[i].Extent) << int(c.Exm) << " entry " << i;
      EXPECT_EQ(entries[i].RecordCount, c.Expected[i].RecordCount) << int(c.Exm) << " entry " << i;
    }
    ExpectRecordsHold(Read(image, 0, "F.DAT"), data, "EXM " + std::to_string(c.Exm));
  }
}

TEST(CpmDirectory, RecordsAreReadInExtentOrder) {
  std::vector<uint8_t> image = FormattedImage(kKorvetSingleSided);
  // Extent 1 (the second 16 KB) listed before extent 0, one block each.
  PutEntry(image, 0, 0, "F       DAT", 2, 16, {5});
  // A full entry numbered 1 stands for extents 0 and 1 together on this disk: 256 records in 16
  // blocks of 2 KB. It skips block 5, which belongs to the entry above.
  PutEntry(image, 1, 0, "F       DAT", 1, 128, {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  // Each block is filled with its own number, so a byte of the file read back tells which block it
  // came from.
  for (uint32_t b = 3; b <= 19; ++b) std::fill_n(BlockAt(image, b), 2048, uint8_t(b));
  const auto data = Read(image, 0, "F.DAT");
  // 256 records from the entry numbered 1, then 16 from the one numbered 2. Offset 256 * 128 =
  // 32,768 is where the data must change from block 19 to block 5, although block 5's entry stands
  // first in the directory.
  ASSERT_EQ(data.size(), (256u + 16) * 128);
  EXPECT_EQ(data[0], 3);
  EXPECT_EQ(data[2048], 4);
  EXPECT_EQ(data[256 * 128 - 1], 19);
  EXPECT_EQ(data[256 * 128], 5);

  // Writers that kept only a counter modulo 32 may repeat extent numbers: then the
  // directory order is all there is.
  std::vector<uint8_t> legacy = FormattedImage(kKorvetSingleSided);
  // Both entries claim extent 0 with 16 records, one block each. The block numbers run downwards,
  // so sorting by block instead of keeping directory order would be noticed.
  PutEntry(legacy, 0, 0, "G       DAT", 0, 16, {7});
  PutEntry(legacy, 1, 0, "G       DAT", 0, 16, {6});
  std::fill_n(BlockAt(legacy, 6), 2048, 6);
  std::fill_n(BlockAt(legacy, 7), 2048, 7);
  const auto g = Read(legacy, 0, "G.DAT");
  ASSERT_EQ(g.size(), 4096u);
  EXPECT_EQ(g[0], 7);
  EXPECT_EQ(g[2048], 6);
}

TEST(CpmDirectory, NamesAttributesAndFillerEntries) {
  std::vector<uint8_t> image = FormattedImage(kKorvet);
  // The literal is split after \xcd because a hex escape takes in every hex digit that follows,
  // and the E would become part of it. CDh is M and D4h is T with bit 7 set; the bit on the first
  // letter of the type means read-only.
  PutEntry(image, 0, 0, "READ\xcd" "E  \xd4XT", 0, 1, {2});  // attribute bits in the name; read-only
  PutEntry(image, 1, 2, "SYS     \x43\xcf\xcd", 0, 1, {3});  // system and archive bits
  // E5h without its top bit is 65h, a lower-case e. A type of three such letters must therefore be
  // told from filler by its raw bytes and not by the decoded name.
  PutEntry(image, 2, 0, "FOO     eee", 0, 1, {4});            // what E5h filler decodes to, but a name
  PutEntry(image, 3, 0, "NOEXT      ", 0, 1, {5});
  PutEntry(image, 4, 0, "\xE5\xE5\xE5\xE5\xE5\xE5\xE5\xE5\xE5\xE5\xE5", 0, 1, {6});  // filler
  const auto list = CPM_ListFileNames(image, false);
  // Five entries were written and four are listed: the all-E5h name is dropped even though its
  // user number is valid.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Name, "README.TXT");
  EXPECT_EQ(list[1].Name, "SYS.COM");
  EXPECT_EQ(list[2].Name, "FOO.eee");
  EXPECT_EQ(list[3].Name, "NOEXT");
  CpmFileAttributes a;
  uint32_t size;
  std::string name;
  ASSERT_TRUE(CPM_FileInfo(image, 0, a, size, name));
  EXPECT_TRUE(a.ReadOnly);
  EXPECT_FALSE(a.System);
  ASSERT_TRUE(CPM_FileInfo(image, 1, a, size, name));
  EXPECT_FALSE(a.ReadOnly);
  EXPECT_TRUE(a.System);
  EXPECT_TRUE(a.Archive);
  EXPECT_EQ(a.User, 2);
  // A single record is the smallest step in which a size can grow.
  EXPECT_EQ(size, 128u);
}

TEST(CpmDirectory, AnErasedFileWhoseBlockWasReusedReadsEmpty) {
  std::vector<uint8_t> image = FormattedImage(kKorvet);
  ASSERT_TRUE(CPM_WriteFile(image, 0, "OLD.DAT", RandomBytes(6000, 3)));  // three blocks
  ASSERT_TRUE(CPM_EraseFile(image, 0, "OLD.DAT"));
  ASSERT_TRUE(CPM_WriteFile(image, 0, "NEW.DAT", RandomBytes(100, 4)));  // reuses the first
  // Reading succeeds but gives nothing: with one of the three blocks now owned by NEW.DAT, handing
  // out the rest would mix another file's data into the old one.
  EXPECT_TRUE(Read(image, 0, "OLD.DAT", true).empty());
}

TEST(CpmDirectory, AFailedWriteLeavesTheImageAsItWas) {
  struct Case {
    const char* What;
    size_t Files, Size;
  };
  // 195 blocks of 2 KB, 64 entries.
  for (const Case& c : {Case{"out of blocks", 1, 396'000}, Case{"out of entries", 64, 100}}) {
    std::vector<uint8_t> image = FormattedImage(kKorvetSingleSided);
    for (size_t i = 0; i + 1 < c.Files; ++i)
      ASSERT_TRUE(CPM_WriteFile(image, 0, "F" + std::to_string(i), Bytes{1, 2, 3})) << i;
    ASSERT_TRUE(CPM_WriteFile(image, 0, "SMALL", RandomBytes(1000, 5)));
    const std::vector<uint8_t> before = image;
    EXPECT_FALSE(CPM_WriteFile(image, 0, "BIG.DAT", RandomBytes(c.Size, 6))) << c.What;
    // Compares the whole image, so blocks filled or entries made before the space ran out would
    // show up here.
    EXPECT_EQ(image, before) << c.What;
  }
  std::vector<uint8_t> image = FormattedImage(kKorvetSingleSided);
  // Three refusals that have nothing to do with space: no data, a name with nothing before the
  // dot, and a user number above 15.
  EXPECT_FALSE(CPM_WriteFile(image, 0, "EMPTY", {}));
  EXPECT_FALSE(CPM_WriteFile(image, 0, ".profile", Bytes{1}));
  EXPECT_FALSE(CPM_WriteFile(image, 16, "USER.16", Bytes{1}));
}

// A file written at random positions leaves its unwritten blocks as 0 pointers between
// used ones; a new file must not take the blocks after such a hole.
TEST(CpmDirectory, ANewFileLeavesTheBlocksOfASparseFileAlone) {
  std::vector<uint8_t> image = FormattedImage(kKorvetSingleSided);  // byte pointers
  // 48 records make three blocks, and the middle pointer is 0: blocks 2 and 4 are in use and block
  // 3 is free.
  PutEntry(image, 0, 0, "SPARSE  DAT", 0, 48, {2, 0, 4});
  std::fill_n(BlockAt(image, 2), 2048, 0x22);
  std::fill_n(BlockAt(image, 4), 2048, 0x44);
  tCPMDiskGeometry g;
  ASSERT_TRUE(CPM_DecodeHeader(image, g));
  std::vector<uint8_t> map;
  ASSERT_TRUE(CPM_AllocationMap(image, g, map));
  // The map has a byte per block, 0 for free and FFh for used. Block 4 must be marked although a 0
  // pointer comes before it, so a scan may not stop at the first 0.
  EXPECT_EQ(map[3], 0);
  EXPECT_EQ(map[4], 0xFF);
  // Three blocks do not fit into the one-block hole, so the allocation has to step over block 4.
  ASSERT_TRUE(CPM_WriteFile(image, 0, "NEW.DAT", RandomBytes(3 * 2048, 8)));
  EXPECT_TRUE(std::all_of(BlockAt(image, 4), BlockAt(image, 4) + 2048, [](uint8_t b) { return b == 0x44; }));
  EXPECT_TRUE(std::all_of(BlockAt(image, 2), BlockAt(image, 2) + 2048, [](uint8_t b) { return b == 0x22; }));
}

TEST(CpmDirectory, ADirectoryOutsideTheImageIsUnusable) {
  std::vector<uint8_t> image = FormattedImage(kKorvet);
  ASSERT_TRUE(CPM_WriteFile(image, 0, "A", Bytes{1}));
  // The directory needs 4096 bytes and only 4000 are left, although the header is still genuine.
  // This is an error, so ReadFile returns false here instead of success with no data.
  image.resize(10'240 + 4000);
  std::vector<uint8_t> data;
  EXPECT_FALSE(CPM_ReadFile(image, 0, "A", false, data));
  EXPECT_TRUE(CPM_ListFileNames(image, false).empty());
}

// Every routine over absurd headers, truncated images and garbage directories: no crash, and
// nothing read beyond what the image holds.
TEST(CpmDirectory, AbsurdHeadersAndGarbageDirectoriesStayWithinTheImage) {
  struct Case {
    const char* What;
    HeaderSpec H;
    uint32_t Size;
  };
  HeaderSpec tiny = kKorvet;  // 128-byte sectors and records, one per track, 32 KB blocks
  tiny.N = 0;
  tiny.SidesLess1 = 0;
  tiny.SectorsPerTrack = 1;
  tiny.SPT = 1;
  tiny.Tracks = 2000;
  tiny.BLM = 255;
  tiny.EXM = 31;
  tiny.DSM = 200;
  tiny.DRM = 255;
  tiny.OFF = 1;
  HeaderSpec wide = tiny;  // two-byte pointers
  // A highest block number above 255 no longer fits a byte, so an entry holds eight 16-bit
  // pointers instead of sixteen single bytes.
  wide.DSM = 4000;
  HeaderSpec noSides = kKorvet, hugeSector = kKorvet, farDirectory = kKorvet, oneRecordBlocks = kKorvet;
  // FFh plus one is 0 in eight bits. The shift of 16 below gives 128 << 16 = 8 MB, which fits 32
  // bits but not the image, and 65,535 reserved tracks of 5120 bytes put the directory some 335 MB
  // in.
  noSides.SidesLess1 = 0xFF;
  hugeSector.N = 16;
  farDirectory.OFF = 0xFFFF;
  oneRecordBlocks.BLM = 0;
  // Korvet's directory runs from 10,240 to 14,336, so 12,000 bytes cut through it and 20,000 leave
  // it whole but lose most of the data blocks.
  const Case cases[] = {
      {"Korvet", kKorvet, DiskSize(kKorvet)},
      {"Korvet cut inside the directory", kKorvet, 12'000},
      {"Korvet cut after the directory", kKorvet, 20'000},
      {"tiny records and big blocks", tiny, 70'000},
      {"tiny records, two-byte pointers", wide, 70'000},
      {"no sides", noSides, 50'000},
      {"8 MB sectors", hugeSector, 50'000},
      {"directory past the image", farDirectory, 50'000},
      {"one record a block", oneRecordBlocks, 50'000},
  };
  // The fixed seed makes a failure repeatable. All cases draw from this one generator, so adding
  // or reordering cases changes the data of those after it.
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      // Round 0: every entry of the directory names the same file and points at block 1, so
      // the entries share their blocks; later rounds: random directories.
      std::vector<uint8_t> image(c.Size);
      for (auto& b : image) b = uint8_t(rng());
      tCPMDiskGeometry g;
      // The header goes over the random bytes last, so that its checksum holds and the routines
      // get as far as the directory.
      const auto header = HeaderBytes(c.H);
      std::copy(header.begin(), header.end(), image.begin());
      const bool decoded = CPM_DecodeHeader(image, g);
      if (decoded) {
        // The position is 64 bits wide so that start plus length cannot wrap for extreme headers,
        // and the first test stops the loop where a cut image ends inside the directory.
        for (uint64_t at = g.DirectoryStart; at + 32 <= image.size() && at < uint64_t(g.DirectoryStart) + g.DirectoryBytes;
             at += 32) {
          if (round == 0) {
            uint8_t* e = image.data() + at;
            // Filling with 1 makes the pointers equal, in either width, across all entries; the
            // name, user, extent and record count are then set over it.
            std::fill_n(e, 32, 1);
            e[0] = 0;
            std::copy_n("X          ", 11, e + 1);
            e[12] = 31;
            e[15] = 128;
          } else if (round == 1) {
            // About a third of the entries are erased; the others get user numbers 0 to 16, where
            // 16 is just past the valid range. Three possible first letters replace the random
            // one.
            image[at] = uint8_t(rng() % 3 == 0 ? kCpmErased : rng() % 17);
            image[at + 1] = uint8_t('A' + rng() % 3);
          }
        }
      }
      const std::string what = std::string(c.What) + ", round " + std::to_string(round);
      uint32_t count = 0;
      // A header or directory that cannot be used ends the round here; having returned without a
      // crash is all that is asked of it.
      if (!CPM_FileCount(image, count)) continue;
      const auto list = CPM_ListFileNames(image, false);
      ASSERT_EQ(list.size(), count) << what;
      // The one-pass listing finds each file's entries as reading the file alone does.
      std::vector<CpmFileInfoItem> files;
      ASSERT_TRUE(CPM_ListFiles(image, files)) << what;
      ASSERT_EQ(files.size(), count) << what;
      for (uint32_t i = 0; i < count; ++i) {
        const CpmFileInfoItem& f = files[i];
        EXPECT_EQ(f.File.Name, list[i].Name) << what;
        EXPECT_EQ(f.File.User, list[i].User) << what;
        EXPECT_EQ(f.Attributes.Erased, list[i].User == kCpmErased) << what;
        // Records claimed by entries may far exceed the disk: in round 0 on Korvet, 128 entries *
        // 128 records * 128 bytes come to 2 MB against 819,200 bytes. Shared or missing blocks
        // must not be added up into such a size.
        EXPECT_LE(f.Size, image.size()) << what << " " << f.File.Name;
        std::vector<uint8_t> data;
        ASSERT_TRUE(CPM_ReadFile(image, list[i].User, f.File.Name, f.Attributes.Erased, data)) << what;
        // The size in the listing and the length actually read must agree, even for files with
        // damaged entries.
        EXPECT_EQ(data.size(), f.Size) << what << " " << f.File.Name;
      }
      if (count > 0) {
        CpmFileAttributes a;
        uint32_t size = 0;
        std::string name;
        ASSERT_TRUE(CPM_FileInfo(image, count - 1, a, size, name)) << what;
        EXPECT_EQ(name, files.back().File.Name) << what;
        EXPECT_EQ(size, files.back().Size) << what;
      }
      // The changes are made to a copy, and their results are ignored, because a random directory
      // may rightly refuse them. What matters is that they return and that the image keeps its
      // length.
      std::vector<uint8_t> copy = image;
      CPM_WriteFile(copy, 0, "NEW.DAT", RandomBytes(5000, round));
      if (!list.empty()) {
        CPM_EraseFile(copy, list[0].User, list[0].Name);
        CPM_WipeFile(copy, list[0].User, list[0].Name, list[0].User == kCpmErased);
      }
      ASSERT_EQ(copy.size(), image.size()) << what;
    }
  }
}

TEST(CpmMicroDos, TheSystemDiskGivesItsGeometryAndDirectory) {
  const fs::path path = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(path);
  const std::vector<uint8_t> image = ReadBytes(path);
  ASSERT_TRUE(CPM_IsDiskImage(image));
  tCPMDiskGeometry g;
  ASSERT_TRUE(CPM_DecodeHeader(image, g));
  EXPECT_EQ(g.Sides, 2);
  EXPECT_EQ(g.Tracks, 80);
  EXPECT_EQ(g.SectorsPerTrack, 5);
  EXPECT_EQ(g.SectorSize, 1024u);
  EXPECT_EQ(g.DiskSize, image.size());
  EXPECT_EQ(g.ReservedTracks, 3);
  // Three reserved tracks of 5120 bytes come first. The 803,840 bytes after them make 392.5
  // blocks, and the half block at the end is not counted.
  EXPECT_EQ(g.DirectoryStart, 15'360u);
  EXPECT_EQ(g.Blocks, 392u);
  EXPECT_EQ(g.BlockSize, 2048u);
  EXPECT_EQ(g.DirectoryEntries, 128u);
  EXPECT_EQ(g.DirectoryBlocks, 2u);
  std::vector<uint8_t> map;
  ASSERT_TRUE(CPM_AllocationMap(image, g, map));
  // The two blocks in use are the directory's own, which agrees with the file count of 0 below.
  EXPECT_EQ(std::count(map.begin(), map.end(), 0xFF), 2);  // the system lies in the boot tracks

  tFDC_Drive d;
  // This time the drive opens the file itself by path, so it can also see that the file may not be
  // written.
  ASSERT_TRUE(d.LoadImage(nullptr, 0, path.string()));
  ASSERT_TRUE(d.GeometryValid);
  EXPECT_EQ(d.Sides, 2u);
  EXPECT_TRUE(d.SidesInterleaved);
  EXPECT_FALSE(d.WriteEnabled);  // a read-only file

  // Starts at a wrong value so that the 0 expected below has to come from the routine.
  uint32_t count = 99;
  ASSERT_TRUE(CPM_FileCount(image, count));
  EXPECT_EQ(count, 0u);
  // The skip comes this late on purpose of order: the checks above need no tool and have already
  // run by now.
  if (!disktools::HaveTool("cpmls")) GTEST_SKIP() << "tool not installed: cpmls";
  const testsupport::ScratchDir work;
  disktools::CopyDiskdefs(work.path());
  const auto listing = RunTool(work.path(), {"cpmls", "-f", "microdos", path.string()});
  ASSERT_TRUE(listing.ok) << listing.output;
  EXPECT_EQ(listing.output, "");
}

// Gives the shared fixture a suite name of its own here. Format, Put, Get, Image, ToolListing and
// dir come from the base, and they work on disk.img in dir.
class CpmTools : public disktools::CpmToolsDisk {};

TEST_F(CpmTools, KorvetDiskListsAndReadsAsTheToolsDo) {
  Format("korvet", kKorvet);
  ASSERT_EQ(Image().size(), 819'200u);
  struct File {
    uint8_t User;
    std::string Name;
    std::vector<uint8_t> Data;
  };
  // The sizes sit on boundaries: 600,000 bytes take 37 extents of 16 KB, more than a 5-bit extent
  // number counts; 16,384 bytes fill exactly one; one byte still takes a record. A.TXT exists for
  // two users, and 15 is the highest user number.
  const File files[] = {
      {0, "BIG.BIN", RandomBytes(600'000, 10)},  // more than 32 extents
      {0, "A.TXT", RandomBytes(3000, 11)},
      {3, "A.TXT", RandomBytes(100, 12)},
      {0, "EXACT.DAT", RandomBytes(16'384, 13)},
      {15, "ONE", RandomBytes(1, 14)},
  };
  for (const File& f : files) Put(f.User, f.Name, f.Data);
  std::vector<uint8_t> image = Image();
  ASSERT_TRUE(CPM_IsDiskImage(image));
  EXPECT_EQ(OurListing(image), ToolListing());
  for (const File& f : files) {
    // The tool's copy must match byte for byte, while our reader returns whole records and is
    // compared on that basis.
    EXPECT_EQ(Get(f.User, f.Name), f.Data) << "cpmcp " << f.Name;
    ExpectRecordsHold(Read(image, f.User, f.Name), f.Data, f.Name);
  }
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, (dir / "disk.img").string()));
  EXPECT_TRUE(d.GeometryValid);
  EXPECT_EQ(d.Sides, 2u);
}

TEST_F(CpmTools, WhatWeWriteAndEraseTheToolsReadBack) {
  Format("korvet", kKorvet);
  const auto big = RandomBytes(600'000, 20);
  Put(0, "BIG.BIN", big);
  // This is a copy in memory. The changes below reach the tools only when WriteBytes stores it
  // back.
  std::vector<uint8_t> image = Image();
  const auto mine = RandomBytes(50'000, 21), other = RandomBytes(5'000, 22), odd = RandomBytes(1, 23);
  // The path is stripped and the name stored in capitals, so it is found as MINE.BIN further down.
  ASSERT_TRUE(CPM_WriteFile(image, 0, "/home/user/mine.bin", mine));
  ASSERT_TRUE(CPM_WriteFile(image, 5, "U5.TXT", other));
  ASSERT_TRUE(CPM_WriteFile(image, 0, "NOEXT", odd));
  ASSERT_TRUE(CPM_EraseFile(image, 0, "BIG.BIN"));
  // The space of the erased file takes a file larger than 32 extents again.
  const auto refill = RandomBytes(700'000, 24);
  // 700,000 bytes need 342 blocks. Of the 393 behind the directory, the three small files hold 29
  // and BIG.BIN held 293, which would leave 71, so this succeeds only if erased blocks count as
  // free.
  ASSERT_TRUE(CPM_WriteFile(image, 7, "REFILL.DAT", refill));
  WriteBytes(dir / "disk.img", image);

  EXPECT_EQ(ToolListing(), (std::set<std::string>{"0:mine.bin", "5:u5.txt", "0:noext", "7:refill.dat"}));
  EXPECT_EQ(OurListing(image), ToolListing());
  ExpectRecordsHold(Get(0, "MINE.BIN"), mine, "mine");
  ExpectRecordsHold(Get(5, "U5.TXT"), other, "u5");
  ExpectRecordsHold(Get(0, "NOEXT"), odd, "noext");
  ExpectRecordsHold(Get(7, "REFILL.DAT"), refill, "refill");
  // cpmtools removes what we wrote, and we see it gone.
  ASSERT_TRUE(RunTool(dir, {"cpmrm", "-f", "korvet", "disk.img", "5:U5.TXT"}).ok);
  // Image() is read again because cpmrm changed the file on disk and the copy in memory knows
  // nothing of it.
  EXPECT_EQ(OurListing(Image()), (std::set<std::string>{"0:mine.bin", "0:noext", "7:refill.dat"}));
}

// Names whose letters are E, the letter E5h filler decodes to, are files like any other: they
// list, read and delete, and adding one again is refused rather than made a second extent 0.
TEST_F(CpmTools, FilesNamedLikeTheFillerAreFilesLikeAnyOther) {
  Format("korvet", kKorvet);
  std::vector<uint8_t> image = Image();
  const auto e8 = RandomBytes(5000, 40), eee = RandomBytes(300, 41), both = RandomBytes(20, 42);
  ASSERT_TRUE(CPM_WriteFile(image, 0, "EEEEEEEE.COM", e8));
  ASSERT_TRUE(CPM_WriteFile(image, 0, "X.EEE", eee));
  // Name and type both consist of the filler's letter here, and under user 1, so that neither part
  // can serve to tell it from a real name.
  ASSERT_TRUE(CPM_WriteFile(image, 1, "eeeeeeee.eee", both));
  EXPECT_FALSE(CPM_WriteFile(image, 0, "eeeeeeee.com", e8)) << "it exists";
  ExpectRecordsHold(Read(image, 0, "EEEEEEEE.COM"), e8, "EEEEEEEE.COM");
  ExpectRecordsHold(Read(image, 0, "X.EEE"), eee, "X.EEE");
  ExpectRecordsHold(Read(image, 1, "EEEEEEEE.EEE"), both, "EEEEEEEE.EEE");
  WriteBytes(dir / "disk.img", image);
  const std::set<std::string> listed = {"0:eeeeeeee.com", "0:x.eee", "1:eeeeeeee.eee"};
  EXPECT_EQ(ToolListing(), listed);
  EXPECT_EQ(OurListing(image), listed);
  ExpectRecordsHold(Get(0, "EEEEEEEE.COM"), e8, "cpmcp EEEEEEEE.COM");
  // The -n option makes fsck.cpm report without repairing, so the image is still as we wrote it
  // afterwards.
  const auto fsck = RunTool(dir, {"fsck.cpm", "-f", "korvet", "-n", "disk.img"});
  EXPECT_TRUE(fsck.ok) << fsck.output;

  // One file is wiped and the other merely erased, since both ways must make a file with such a
  // name vanish from the listings.
  ASSERT_TRUE(CPM_WipeFile(image, 0, "EEEEEEEE.COM", false));
  ASSERT_TRUE(CPM_EraseFile(image, 0, "X.EEE"));
  WriteBytes(dir / "disk.img", image);
  EXPECT_EQ(ToolListing(), std::set<std::string>{"1:eeeeeeee.eee"});
  EXPECT_EQ(OurListing(image), std::set<std::string>{"1:eeeeeeee.eee"});
}

TEST_F(CpmTools, ExtentMaskOneDisk) {
  Format("korvet-ss", kKorvetSingleSided);
  const auto hundred = RandomBytes(100'000, 30), small = RandomBytes(40'000, 31);
  Put(0, "HUNDRED.BIN", hundred);
  Put(2, "SMALL.TXT", small);
  std::vector<uint8_t> image = Image();
  // cpmtools fills two logical extents per entry on this disk.
  const auto entries = LiveEntries(image, "HUNDRED.BIN");
  // 100,000 bytes are 782 records: three entries of 256 and one of 14. The first is numbered 1
  // since it ends with extent 1.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Extent, 1);
  EXPECT_EQ(OurListing(image), ToolListing());
  ExpectRecordsHold(Read(image, 0, "HUNDRED.BIN"), hundred, "hundred");
  ExpectRecordsHold(Read(image, 2, "SMALL.TXT"), small, "small");

  const auto ours = RandomBytes(70'000, 32);
  ASSERT_TRUE(CPM_WriteFile(image, 0, "OURS.BIN", ours));
  EXPECT_EQ(LiveEntries(image, "OURS.BIN").size(), 3u);  // 547 records: 256, 256, 35
  WriteBytes(dir / "disk.img", image);
  ExpectRecordsHold(Get(0, "OURS.BIN"), ours, "ours");
  EXPECT_EQ(ToolListing(), (std::set<std::string>{"0:hundred.bin", "2:small.txt", "0:ours.bin"}));

  // The drive must recognise the single side from the file too, after both cpmtools and our own
  // routines have written to it.
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, (dir / "disk.img").string()));
  ASSERT_TRUE(d.GeometryValid);
  EXPECT_EQ(d.Sides, 1u);
  EXPECT_FALSE(d.SidesInterleaved);
}

}  // namespace

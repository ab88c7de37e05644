// The file-system objects as the disk manager uses them: which kind an image gets, the names
// files get on the way in and out, and every operation over truncated and absurd images.

#include "ui/FileSystem.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "devices/CPM_Disk.h"
#include "tests/support/CpmHeader.h"
#include "tests/support/DiskTools.h"
#include "tests/ui/FatTestImage.h"

namespace {

using disktools::RandomBytes;
using Bytes = std::vector<uint8_t>;


TEST(FileSystemNames, HostNamesBecomeValidShortNames) {
  struct Case {
    const char* Host;
    const char* Fat;
    const char* Cpm;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", "README.TXT"},
      {"my file.txt", "MYFILE.TXT", "MYFILE.TXT"},
      {"verylongname.text", "VERYLONG.TEX", "VERYLONG.TEX"},
      {"archive.tar.gz", "ARCHIVE_.GZ", "ARCHIVE-.GZ"},
      {".profile", "PROFILE", "PROFILE"},
      {"a+b=c,d.t[x]", "A_B_C_D.T_X", "A-B-C-D.T-X"},
      {"snake_case.c", "SNAKE_CA.C", "SNAKE-CA.C"},
      {"{ok}~1!.$$$", "{OK}~1!.$$$", "{OK}~1!.$$$"},
      {"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt", "____.TXT", "----.TXT"},  // four Cyrillic letters
      {"tab\there.c", "TAB_HERE.C", "TAB-HERE.C"},
      {"/home/user/noext", "NOEXT", "NOEXT"},
      {"trailing.", "TRAILING", "TRAILING"},
      {"...", "", ""},
      {"  ", "", ""},
      {"", "", ""},
  };
  tFileSystem_FAT12 fat;
  tFileSystem_CPM cpm;
  tFileSystem plain;
  for (const Case& c : cases) {
    EXPECT_EQ(fat.DiskFileName(c.Host), c.Fat) << c.Host;
    EXPECT_EQ(cpm.DiskFileName(c.Host), c.Cpm) << c.Host;
    // The base class has no naming rules of its own, so even a good host name gives an empty one.
    EXPECT_EQ(plain.DiskFileName(c.Host), "") << c.Host;
  }
}

// The extension keeps its dot, so Name and Ext joined give the file name back without its folder.
// A dot that starts the file name, or one in a folder's name, does not begin an extension.
TEST(FileSystemNames, AHostFileIsHandedOverAsNameAndExtension) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Ext;
  };
  for (const Case& c : {Case{"/home/user/archive.tar.gz", "archive.tar", ".gz"}, Case{"README", "README", ""},
                        Case{"dir.d/.profile", ".profile", ""}, Case{"name.", "name", "."}}) {
    const tFileSystemItemInfo i = HostFileItem(c.Path, 1234);
    EXPECT_EQ(i.Name, c.Name) << c.Path;
    EXPECT_EQ(i.Ext, c.Ext) << c.Path;
    EXPECT_EQ(i.Size, 1234) << c.Path;
    EXPECT_EQ(i.Flags, 0) << c.Path;
    EXPECT_EQ(i.Attributes, "") << c.Path;
  }
}

// A dot survives only if it is neither the first character nor right after a dot that was kept.
// Slashes, backslashes, control bytes and the E5h byte turn into underscores, and an empty name
// becomes a single one, so there is always something to create.
TEST(FileSystemNames, NamesFromAnImageCannotLeaveTheChosenFolder) {
  struct Case {
    const char* Disk;
    const char* Host;
  };
  // "../../etc/passwd" in steps: the leading dot becomes "_", the second stays, the slash becomes
  // "_", the next dot stays, the one after it becomes "_", and so do the remaining slashes.
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"..", "_."},
      {".", "_"},
      {"", "_"},
      {"../../etc/passwd", "_._.__etc_passwd"},
      {"A..B", "A._B"},
      {"C:\\DOS\\X.COM", "C:_DOS_X.COM"},
      {"BELL\a\x1b[2J", "BELL__[2J"},
      {"\xe5OLD.TXT", "_OLD.TXT"},
      {".HIDDEN", "_HIDDEN"},
  };
  for (const Case& c : cases) {
    const std::string host = HostFileName(c.Disk);
    EXPECT_EQ(host, c.Host) << c.Disk;
    EXPECT_EQ(host.find('/'), std::string::npos) << c.Disk;
    EXPECT_EQ(host.find(".."), std::string::npos) << c.Disk;
  }
}

TEST(FileSystemDetection, EachImageGetsTheKindThatOpensIt) {
  Bytes cpm = cpmheader::FormattedImage(cpmheader::kKorvet);
  ASSERT_TRUE(CPM_WriteFile(cpm, 0, "A.TXT", RandomBytes(100, 1)));
  Bytes fat = fatimage::Image(fatimage::kFloppy);
  fatimage::Spec partition = fatimage::kFloppy;
  partition.Offset = 8704;
  Bytes hardDisk = fatimage::Image(partition);
  std::fill_n(hardDisk.begin(), 512, 0);  // a partition table's sector: no boot-sector fields
  struct Case {
    const char* What;
    Bytes* Image;
    const char* Kind;
    int32_t Items;
  };
  const Case cases[] = {
      {"CP/M", &cpm, "CP/M", 1},
      {"FAT floppy", &fat, "FAT", 0},
      {"FAT partition at 8704", &hardDisk, "FAT", 0},
  };
  for (const Case& c : cases) {
    auto fs = DetectFileSystem(*c.Image);
    ASSERT_TRUE(fs->Opened) << c.What;
    const bool isCpm = dynamic_cast<tFileSystem_CPM*>(fs.get()) != nullptr;
    const bool isFat = dynamic_cast<tFileSystem_FAT12*>(fs.get()) != nullptr;
    EXPECT_EQ(isCpm ? "CP/M" : isFat ? "FAT" : "none", std::string(c.Kind)) << c.What;
    EXPECT_EQ(fs->Count(), c.Items) << c.What;
    // Selecting -1 falls back to the first item, or gives -1 when the list is empty.
    EXPECT_EQ(fs->Select(-1), c.Items ? 0 : -1) << c.What;
    std::span<uint8_t> image;
    // No case expects 99, so a GetImage that left the location unset would fail below.
    uint32_t location = 99;
    ASSERT_TRUE(fs->GetImage(image, location)) << c.What;
    // The object works on the caller's bytes and not on a copy, so the vector must outlive it and
    // must not be reallocated meanwhile.
    EXPECT_EQ(image.data(), c.Image->data()) << c.What;
    // For FAT the location counts from the start of the whole image: 19 * 512 = 9728 on the
    // floppy, and 8704 + 9728 = 18432 in the partition.
    EXPECT_EQ(location, isCpm ? 0u : c.Image == &fat ? 19u * 512 : 8704u + 19 * 512) << c.What;
  }
}

// Nothing recognised: every operation fails, and nothing is written.
TEST(FileSystemDetection, AnUnrecognisedImageGivesThePlainObject) {
  Bytes zeros(1'474'560, 0), garbage = RandomBytes(737'280, 5), tiny{1, 2, 3};
  Bytes badChecksum = cpmheader::FormattedImage(cpmheader::kKorvet);
  // Byte 31 holds the header's checksum. One flipped bit there is enough for an otherwise good
  // CP/M disk to be turned down.
  badChecksum[31] ^= 1;
  for (Bytes* image : {&zeros, &garbage, &tiny, &badChecksum}) {
    const Bytes before = *image;
    auto fs = DetectFileSystem(*image);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(dynamic_cast<tFileSystem_CPM*>(fs.get()), nullptr);
    EXPECT_EQ(dynamic_cast<tFileSystem_FAT12*>(fs.get()), nullptr);
    EXPECT_FALSE(fs->Opened);
    EXPECT_FALSE(fs->Open(*image));
    EXPECT_EQ(fs->Count(), 0);
    EXPECT_EQ(fs->Select(0), -1);
    tFileSystemItemInfo info;
    EXPECT_FALSE(fs->GetItemInfo(0, info));
    EXPECT_EQ(info.Size, -1);
    EXPECT_EQ(info.Flags, 0);
    Bytes data;
    EXPECT_FALSE(fs->ExportItem(data, 0));
    EXPECT_FALSE(fs->ImportFile(HostFileItem("a.txt", 0), Bytes{1}));
    EXPECT_FALSE(fs->DeleteItem(true, 0));
    EXPECT_FALSE(fs->ChangeDirectory(false));
    // Starts at 5 to show that GoUp writes -1 itself when it fails.
    int32_t up = 5;
    EXPECT_FALSE(fs->GoUp(up));
    EXPECT_EQ(up, -1);
    EXPECT_FALSE(fs->Reset());
    EXPECT_TRUE(fs->DeleteAll(false, true));  // no image: nothing to delete
    EXPECT_EQ(*image, before);
  }
}

// Walks everything an image offers the way the dialog would, a few levels down.
void Explore(tFileSystem& fs, size_t ImageSize, int Levels) {
  for (int32_t i = 0; i < fs.Count(); ++i) {
    tFileSystemItemInfo info;
    ASSERT_TRUE(fs.GetItemInfo(i, info));
    // A damaged entry can claim far more bytes than the image has, so both the listed size and the
    // exported data are held to the image's size.
    EXPECT_LE(info.Size, int64_t(ImageSize)) << info.Name;
    Bytes data;
    if (fs.ExportItem(data, i)) {
      EXPECT_LE(data.size(), ImageSize) << info.Name;
    }
    // Select must come before ChangeDirectory, which enters the selected item. Levels bounds the
    // recursion, as a damaged directory may lead back to itself or to a parent.
    if ((info.Flags & kItemDirectory) && !(info.Flags & kItemNotListable) && Levels > 0 && fs.Select(i) == i &&
        fs.ChangeDirectory(false)) {
      Explore(fs, ImageSize, Levels - 1);
      int32_t up = -1;
      // Back to the parent, so that i and Count() refer to the list this loop began with.
      fs.GoUp(up);
    }
  }
}

// The image is taken by value, so each run damages its own copy. The operations' results are
// ignored, since refusing is as good an answer as succeeding; what counts is that each one returns
// and the image keeps its size.
void EveryOperation(Bytes Image, const std::string& What) {
  SCOPED_TRACE(What);
  const size_t size = Image.size();
  auto fs = DetectFileSystem(Image);
  Explore(*fs, size, 3);
  fs->ImportFile(HostFileItem("fuzz.bin", 0), RandomBytes(3000, 1));
  fs->ImportFile(HostFileItem("empty", 0), {});
  fs->DeleteItem(true, 0);
  // With an empty list this asks for item -1, so an index out of range is tried as well.
  fs->DeleteItem(false, fs->Count() - 1);
  Explore(*fs, size, 1);
  fs->DeleteAll(false, true);
  std::span<uint8_t> image;
  uint32_t location = 0;
  fs->GetImage(image, location);
  fs->Reset();
  EXPECT_EQ(Image.size(), size);
}

// A volume with files, a subdirectory of several clusters and a deleted entry, written by us.
Bytes FilledVolume(const fatimage::Spec& Spec) {
  Bytes image = fatimage::Image(Spec);
  tFileSystem_FAT12 fs;
  EXPECT_TRUE(fs.Open(image));
  // The sizes are 0, 900, 1800, 2700 and 3600 bytes, so F0.DAT is an empty file.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs.ImportFile(HostFileItem("f" + std::to_string(i) + ".dat", 0), RandomBytes(i * 900, i)));
  // Deleted after all the imports, so that no later file takes the entry and F4.DAT stays the
  // fifth one.
  EXPECT_TRUE(fs.DeleteItem(false, 1));
  // Make F4.DAT a directory whose first cluster holds entries pointing anywhere.
  uint8_t* entry = image.data() + fs.RootOffset + 4 * 32;
  entry[11] = 0x10;
  uint32_t at = 0;
  // Bytes 26 and 27 of a FAT entry hold its first cluster, low byte first.
  EXPECT_TRUE(fs.ClusterToOffset(uint16_t(entry[26] | entry[27] << 8), at));
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < fs.ClusterBytes; ++i) image[at + i] = uint8_t(rng());
  return image;
}

TEST(FileSystemFuzz, TruncatedAndAbsurdImagesGoThroughEveryOperation) {
  std::vector<std::pair<std::string, Bytes>> bases;
  Bytes cpm = cpmheader::FormattedImage(cpmheader::kKorvet);
  // The users run 0, 1, 2, 0, 1, 2, so F3 belongs to user 0, as the erase below expects.
  for (int i = 0; i < 6; ++i) CPM_WriteFile(cpm, uint8_t(i % 3), "F" + std::to_string(i), RandomBytes(i * 7000 + 1, i));
  CPM_EraseFile(cpm, 0, "F3");
  bases.emplace_back("CP/M", cpm);
  fatimage::Spec fat16 = fatimage::kFloppy, partition = fatimage::kFloppy;
  // The cluster count decides between FAT12 and FAT16, which starts at 4085 clusters. The 80
  // sectors hold 80 * 512 / 2 = 20,480 two-byte FAT entries, enough for 20,000 sectors.
  fat16.Bpb.TotalSectors = 20'000;
  fat16.Bpb.SectorsPerFat = 80;
  partition.Offset = 8704;
  bases.emplace_back("FAT12", FilledVolume(fatimage::kFloppy));
  bases.emplace_back("FAT16", FilledVolume(fat16));
  bases.emplace_back("FAT at 8704", FilledVolume(partition));

  // The fixed seed repeats the same images on every run. All rounds draw from this one generator,
  // so a round can be repeated only with those before it.
  std::mt19937 rng(42);
  for (const auto& [kind, base] : bases) {
    EveryOperation(base, kind + " whole");
    // Cut anywhere in the system area and the first files.
    for (size_t cut : {0, 1, 11, 27, 31, 32, 36, 511, 512, 513, 4607, 8704, 9728, 10'300, 15'000, 17'000, 20'000, 40'000,
                       100'000, 120'000})
      EveryOperation(Bytes(base.begin(), base.begin() + std::min(cut, base.size())), kind + " cut at " + std::to_string(cut));
    // Random bytes over the header or boot sector, FATs, directory and first data.
    for (int round = 0; round < 60; ++round) {
      Bytes image = base;
      const int flips = 1 + int(rng() % 40);
      // The index is not checked against the size, so every base must be at least 120,000 bytes
      // long.
      for (int f = 0; f < flips; ++f) image[rng() % 120'000] = uint8_t(rng());
      if (kind == "CP/M") {  // a header that still counts as genuine
        // The checksum is 0x66 plus the first 31 bytes, modulo 256. Without renewing it, a change
        // to the header would have the image rejected at detection, and the code behind that would
        // never see it.
        uint8_t sum = 0x66;
        for (int i = 0; i < 31; ++i) sum = uint8_t(sum + image[i]);
        image[31] = sum;
      }
      EveryOperation(image, kind + " round " + std::to_string(round));
    }
  }

  // Every boot-sector field at its extremes.
  struct Field {
    const char* Name;
    uint32_t At, Width;
  };
  const Field fields[] = {{"bytes per sector", 11, 2}, {"sectors per cluster", 13, 1}, {"reserved", 14, 2},
                          {"FATs", 16, 1},             {"root entries", 17, 2},        {"total", 19, 2},
                          {"media", 21, 1},            {"sectors per FAT", 22, 2},     {"sectors per track", 24, 2},
                          {"heads", 26, 2},            {"total in 32 bits", 32, 4}};
  const Bytes floppy = FilledVolume(fatimage::kFloppy);
  for (const Field& f : fields)
    for (uint32_t value : {0u, 1u, 2u, 3u, 0x80u, 0xFFu, 0x1000u, 0xFFFFu, 0xFFFFFFFFu}) {
      Bytes image = floppy;
      // Written low byte first and cut to the field's width: 0x1000 goes into a two-byte field as
      // 00h, 10h, but into a one-byte field as 0.
      for (uint32_t b = 0; b < f.Width; ++b) image[f.At + b] = uint8_t(value >> (8 * b));
      EveryOperation(image, std::string(f.Name) + " = " + std::to_string(value));
    }

  // CP/M headers that decode to extreme geometries: the largest directory CP/M 2.2 holds
  // (16 blocks of 16 KB) full of distinct names, and one-record blocks.
  struct Header {
    const char* What;
    cpmheader::HeaderSpec H;
    uint32_t Size;
  };
  cpmheader::HeaderSpec huge = cpmheader::kKorvet, tiny = cpmheader::kKorvet;
  // 128 records of 128 bytes make a 16 KB block, and 8,192 entries of 32 bytes take 262,144 bytes,
  // or 16 such blocks. DSM is the last block's number: 61 blocks are 999,424 bytes, which fit in
  // the 1,000,000.
  huge.BLM = 127;
  huge.DRM = 8191;
  huge.DSM = 60;
  huge.OFF = 0;
  tiny.N = 0;
  tiny.SPT = 1;
  tiny.SectorsPerTrack = 1;
  tiny.BLM = 0;
  for (const Header& h : {Header{"a directory of 8,192 entries", huge, 1'000'000}, Header{"one-record blocks", tiny, 60'000}}) {
    Bytes image(h.Size, kCpmErased);
    const Bytes header = cpmheader::HeaderBytes(h.H);
    std::copy(header.begin(), header.end(), image.begin());
    // With no boot tracks the header lies in the directory's first entry, so filling starts at the
    // second. The huge image stops at the directory's end, the small one at its own.
    for (size_t at = 32; at + 32 <= image.size() && at < 262'144; at += 32) {
      image[at] = uint8_t(rng() % 16);
      for (int i = 1; i < 12; ++i) image[at + i] = uint8_t('A' + rng() % 26);
      image[at + 15] = uint8_t(rng());
      // The first block number runs from 0 to 69, so on the huge disk, whose last block is 60,
      // some entries point past the end.
      image[at + 16] = uint8_t(rng() % 70);
    }
    EveryOperation(image, h.What);
  }
}

// A header may claim 65,536 directory entries, more than CP/M itself could reserve. The list
// is read on opening and after every change, so it must not take time growing with the
// square of the entries; single files are found and changed as anywhere else.
TEST(FileSystemFuzz, AHugeCpmDirectoryListsAndChangesOneFileAtATime) {
  cpmheader::HeaderSpec h = cpmheader::kKorvet;
  // 65,536 entries of 32 bytes take 2,097,152 bytes, where the loop below stops; the remaining
  // 102,848 bytes of the image are left for data.
  h.DRM = 0xFFFF;
  h.DSM = 0xFFFF;
  h.OFF = 0;
  Bytes image(2'200'000, kCpmErased);
  const Bytes header = cpmheader::HeaderBytes(h);
  std::copy(header.begin(), header.end(), image.begin());
  std::mt19937 rng(1);
  for (size_t at = 32; at < 2'097'152; at += 32) {
    image[at] = uint8_t(rng() % 16);
    for (int i = 1; i < 12; ++i) image[at + i] = uint8_t('A' + rng() % 26);
  }
  uint32_t count = 0;
  ASSERT_TRUE(CPM_FileCount(image, count));
  auto fs = DetectFileSystem(image);
  ASSERT_TRUE(fs->Opened);
  ASSERT_EQ(fs->Count(), int32_t(count));
  // A copy, because the list is read anew after the delete. The next file then moves up to index
  // 7, which the comparison of names relies on.
  const tFileSystemItemInfo seventh = fs->Items[7];
  Bytes data;
  EXPECT_TRUE(fs->ExportItem(data, 5));
  ASSERT_TRUE(fs->DeleteItem(true, 7));
  EXPECT_EQ(fs->Count(), int32_t(count) - 1);
  EXPECT_NE(fs->Items[7].Name, seventh.Name);
  // The loop filled every entry after the first, so the import relies on the one just wiped. 5,000
  // bytes need a single entry, which brings the count back to where it began.
  EXPECT_TRUE(fs->ImportFile(HostFileItem("new.dat", 0), RandomBytes(5000, 2)));
  EXPECT_EQ(fs->Count(), int32_t(count));
}

}  // namespace

// The CP/M file system: attributes, deleting and importing over the CP/M directory
// routines, and disks made and read by cpmtools, including the MicroDOS system disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "devices/CPM_Disk.h"
#include "tests/support/Assets.h"
#include "tests/support/CpmHeader.h"
#include "tests/support/CpmTools.h"
#include "ui/FileSystem.h"

namespace {

using disktools::ExpectRecordsHold;
using disktools::RandomBytes;
using disktools::RoundToRecords;
using Bytes = std::vector<uint8_t>;

int32_t Find(const tFileSystem& fs, const std::string& Name, bool Deleted = false) {
  for (int32_t i = 0; i < fs.Count(); ++i)
    if (fs.Items[i].Name == Name && bool(fs.Items[i].Flags & kItemDeleted) == Deleted) return i;
  return -1;
}

// A Korvet disk with files of every kind of attribute, written through the directory
// routines and marked in their entries.
class CpmItems : public ::testing::Test {
 protected:
  struct File {
    const char* Name;
    uint8_t User;
    uint8_t Bits;  // bit 7 into extension bytes 1, 2, 3: read-only, system, archive
    bool Erase;
    const char* Attributes;
    uint16_t Flags;
  };
  static constexpr File kFiles[] = {
      {"PLAIN.TXT", 0, 0, false, "-", 0},
      {"RO.TXT", 0, 1, false, "R", kItemReadOnly},
      {"SYS.COM", 0, 6, false, "S,A", kItemSystem | kItemArchive},
      {"U3.TXT", 3, 0, false, "U3", 0},
      {"RU.TXT", 5, 1, false, "R,U5", kItemReadOnly},
      {"GONE.TXT", 0, 4, true, "A,D", kItemArchive | kItemDeleted},
      {"DEL.TXT", 2, 0, true, "D", kItemDeleted},
  };

  void SetUp() override {
    tCPMDiskGeometry g;
    ASSERT_TRUE(CPM_DecodeHeader(image, g));
    for (size_t f = 0; f < std::size(kFiles); ++f) {
      const File& file = kFiles[f];
      data.push_back(RandomBytes(1000 + f * 3000, uint32_t(f)));
      ASSERT_TRUE(CPM_WriteFile(image, file.User, file.Name, data.back())) << file.Name;
      for (uint32_t i = 0; i < g.DirectoryEntries; ++i) {
        uint8_t* e = image.data() + g.DirectoryStart + i * 32;
        if (e[0] != file.User || CPM_EntryFileName(std::span<const uint8_t, 32>(e, 32)) != file.Name) continue;
        for (int b = 0; b < 3; ++b)
          if (file.Bits & (1 << b)) e[9 + b] |= 0x80;
      }
    }
    // Erased last, so no later file takes their entries and blocks.
    for (const File& file : kFiles)
      if (file.Erase) {
        ASSERT_TRUE(CPM_EraseFile(image, file.User, file.Name)) << file.Name;
      }
    ASSERT_TRUE(fs.Open(image));
  }

  Bytes image = cpmheader::FormattedImage(cpmheader::kKorvet);
  std::vector<Bytes> data;
  tFileSystem_CPM fs;
};

TEST_F(CpmItems, ListsAttributesSizesAndRecoverableData) {
  ASSERT_EQ(fs.Count(), int32_t(std::size(kFiles)));
  for (size_t f = 0; f < std::size(kFiles); ++f) {
    const File& file = kFiles[f];
    tFileSystemItemInfo info;
    ASSERT_TRUE(fs.GetItemInfo(int32_t(f), info)) << file.Name;
    EXPECT_EQ(info.Name, file.Name);
    EXPECT_EQ(info.Ext, "");
    EXPECT_EQ(info.Attributes, file.Attributes) << file.Name;
    EXPECT_EQ(info.Flags, file.Flags) << file.Name;
    EXPECT_EQ(info.Size, RoundToRecords(data[f].size())) << file.Name;
    Bytes out;
    ASSERT_TRUE(fs.ExportItem(out, int32_t(f))) << file.Name;
    ExpectRecordsHold(out, data[f], file.Name);
  }
}

TEST_F(CpmItems, DeletingWipesOrErasesAndAnErasedFileStaysAsItIs) {
  tCPMDiskGeometry g;
  ASSERT_TRUE(CPM_DecodeHeader(image, g));
  // Wiped: its blocks and entries hold E5h, and it is gone from the list.
  const int32_t plain = Find(fs, "PLAIN.TXT");
  ASSERT_TRUE(fs.DeleteItem(true, plain));
  EXPECT_TRUE(fs.Modified);
  EXPECT_EQ(Find(fs, "PLAIN.TXT"), -1);
  EXPECT_EQ(Find(fs, "PLAIN.TXT", true), -1);
  const size_t blockStart = g.DirectoryStart + g.DirectoryBlocks * g.BlockSize;
  EXPECT_TRUE(std::all_of(image.begin() + blockStart, image.begin() + blockStart + g.BlockSize,
                          [](uint8_t b) { return b == kCpmErased; }));
  // Erased without wiping: listed as deleted, its data still there.
  ASSERT_TRUE(fs.DeleteItem(false, Find(fs, "U3.TXT")));
  const int32_t u3 = Find(fs, "U3.TXT", true);
  ASSERT_GE(u3, 0);
  EXPECT_EQ(fs.Items[u3].Attributes, "D");
  Bytes out;
  ASSERT_TRUE(fs.ExportItem(out, u3));
  ExpectRecordsHold(out, data[3], "erased U3.TXT");
  // Deleting what is already deleted does nothing.
  const Bytes before = image;
  const auto items = fs.Count();
  for (const char* name : {"U3.TXT", "GONE.TXT", "DEL.TXT"}) {
    EXPECT_TRUE(fs.DeleteItem(true, Find(fs, name, true))) << name;
    EXPECT_EQ(image, before) << name;
  }
  EXPECT_EQ(fs.Count(), items);
  // Clearing the disk wipes every live file; what was erased before stays erased.
  ASSERT_TRUE(fs.DeleteAll(false, true));
  for (const tFileSystemItemInfo& i : fs.Items) EXPECT_TRUE(i.Flags & kItemDeleted) << i.Name;
  EXPECT_EQ(fs.Count(), 3);
  EXPECT_TRUE(CPM_ListFileNames(image, true).empty());
  EXPECT_TRUE(fs.Reset());
  EXPECT_FALSE(fs.Reset());
}

TEST_F(CpmItems, ImportedNamesAreMadeValidAndADuplicateIsRefusedAfterThat) {
  const Bytes file = RandomBytes(5000, 50);
  ASSERT_TRUE(fs.ImportFile(HostFileItem("/home/user/my_file.txt", 5000), file));
  const int32_t mine = Find(fs, "MY-FILE.TXT");
  ASSERT_GE(mine, 0);
  Bytes out;
  ASSERT_TRUE(fs.ExportItem(out, mine));
  ExpectRecordsHold(out, file, "MY-FILE.TXT");
  const Bytes before = image;
  for (const char* host : {"my-file.txt", "MY+FILE.TXT", "plain.txt", "sys.com"})
    EXPECT_FALSE(fs.ImportFile(HostFileItem(host, 10), Bytes(10, 1))) << host;
  EXPECT_FALSE(fs.ImportFile(HostFileItem("...", 10), Bytes(10, 1)));
  EXPECT_FALSE(fs.ImportFile(HostFileItem("EMPTY", 0), {}));  // CP/M keeps no empty files here
  EXPECT_EQ(image, before);
  // Another user's file of the same name is another file.
  EXPECT_TRUE(fs.ImportFile(HostFileItem("u3.txt", 10), Bytes(10, 1)));
}

// A file named with the letter the E5h filler decodes to is listed, exported and deleted like
// any other; importing it again is refused instead of making a second copy.
TEST_F(CpmItems, FilesNamedWithTheFillersLetterListExportAndDelete) {
  for (const char* host : {"EEEEEEEE.COM", "x.eee"}) {
    SCOPED_TRACE(host);
    const Bytes file = RandomBytes(3000, 60);
    ASSERT_TRUE(fs.ImportFile(HostFileItem(host, 3000), file));
    EXPECT_FALSE(fs.ImportFile(HostFileItem(host, 3000), file));
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const int32_t at = Find(fs, name);
    ASSERT_GE(at, 0);
    Bytes out;
    ASSERT_TRUE(fs.ExportItem(out, at));
    ExpectRecordsHold(out, file, name);
    ASSERT_TRUE(fs.DeleteItem(true, at));
    EXPECT_EQ(Find(fs, name), -1);
  }
}

TEST_F(CpmItems, TheOneDirectoryIsTheRoot) {
  std::span<uint8_t> out;
  uint32_t location = 9;
  ASSERT_TRUE(fs.GetImage(out, location));
  EXPECT_EQ(location, 0u);
  EXPECT_EQ(out.data(), image.data());
  ASSERT_EQ(fs.Select(1), 1);
  EXPECT_FALSE(fs.ChangeDirectory(false));
  int32_t up = -1;
  EXPECT_FALSE(fs.GoUp(up));
  EXPECT_EQ(up, 1);
  EXPECT_TRUE(fs.ChangeDirectory(true));
  EXPECT_EQ(fs.Select(-1), 0);
}

// Disks made and filled by cpmtools: our listing is cpmls's, our bytes cpmcp's, and what we
// write cpmtools reads back whole.
class CpmToolsFs : public disktools::CpmToolsDisk {
 protected:
  // "user:name" of every live file, as cpmls lists them.
  static std::set<std::string> OurListing(const tFileSystem& fs) {
    std::set<std::string> names;
    for (const tFileSystemItemInfo& i : fs.Items) {
      if (i.Flags & kItemDeleted) continue;
      std::string n = i.Name;
      std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      names.insert(std::to_string(i.User) + ":" + n);
    }
    return names;
  }
};

TEST_F(CpmToolsFs, ListingsBytesAndWhatWeWriteAgreeWithCpmtools) {
  struct Disk {
    const char* Format;
    cpmheader::HeaderSpec H;
  };
  struct File {
    uint8_t User;
    std::string Name;
    Bytes Data;
  };
  for (const Disk& disk : {Disk{"korvet", cpmheader::kKorvet}, Disk{"korvet-ss", cpmheader::kKorvetSingleSided}}) {
    SCOPED_TRACE(disk.Format);
    Format(disk.Format, disk.H);
    const File files[] = {
        {0, "BIG.BIN", RandomBytes(100'000, 10)}, {0, "A.TXT", RandomBytes(3000, 11)},
        {3, "A.TXT", RandomBytes(100, 12)},       {0, "EXACT.DAT", RandomBytes(16'384, 13)},
        {15, "ONE", RandomBytes(1, 14)},          {0, "GONE.TXT", RandomBytes(5000, 15)},
    };
    for (const File& f : files) Put(f.User, f.Name, f.Data);
    ASSERT_TRUE(disktools::RunTool(dir, {"cpmrm", "-f", format, "disk.img", "0:GONE.TXT"}).ok);
    Bytes image = Image();
    auto fs = DetectFileSystem(image);
    ASSERT_NE(dynamic_cast<tFileSystem_CPM*>(fs.get()), nullptr);
    EXPECT_EQ(OurListing(*fs), ToolListing());
    for (const File& f : files) {
      const auto it = std::find_if(fs->Items.begin(), fs->Items.end(), [&](const tFileSystemItemInfo& i) {
        return i.Name == f.Name && i.User == (f.Name == "GONE.TXT" ? kCpmErased : f.User);
      });
      ASSERT_NE(it, fs->Items.end()) << f.Name;
      const int32_t index = int32_t(it - fs->Items.begin());
      EXPECT_EQ(it->Size, RoundToRecords(f.Data.size())) << f.Name;
      Bytes out;
      ASSERT_TRUE(fs->ExportItem(out, index)) << f.Name;
      ExpectRecordsHold(out, f.Data, f.Name);
      if (f.Name != "GONE.TXT") ExpectRecordsHold(out, Get(f.User, f.Name), "cpmcp " + f.Name);
    }

    // Ours: files of one record, of exactly one extent and of several, and a delete.
    const Bytes tiny = RandomBytes(1, 20), extent = RandomBytes(16'384, 21), several = RandomBytes(70'000, 22);
    ASSERT_TRUE(fs->ImportFile(HostFileItem("tiny", 1), tiny));
    ASSERT_TRUE(fs->ImportFile(HostFileItem("extent.bin", 16'384), extent));
    ASSERT_TRUE(fs->ImportFile(HostFileItem("several.dat", 70'000), several));
    ASSERT_TRUE(fs->DeleteItem(true, Find(*fs, "BIG.BIN")));
    disktools::WriteBytes(dir / "disk.img", image);
    EXPECT_EQ(ToolListing(), (std::set<std::string>{"0:a.txt", "3:a.txt", "0:exact.dat", "15:one", "0:tiny",
                                                    "0:extent.bin", "0:several.dat"}));
    EXPECT_EQ(OurListing(*fs), ToolListing());
    ExpectRecordsHold(Get(0, "TINY"), tiny, "tiny");
    ExpectRecordsHold(Get(0, "EXTENT.BIN"), extent, "extent");
    ExpectRecordsHold(Get(0, "SEVERAL.DAT"), several, "several");
    EXPECT_EQ(Get(3, "A.TXT"), files[2].Data);  // untouched
  }
}

// The MicroDOS system disk, listed (its system lies in the boot tracks: no files), then
// with a program of ours added and read back; the boot tracks stay as they were.
void MicroDosTakesAProgram(Bytes& Image, const Bytes& Program) {
  const auto path = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  Image = testsupport::ReadFileBytes(path);
  const Bytes original = Image;
  auto fs = DetectFileSystem(Image);
  ASSERT_NE(dynamic_cast<tFileSystem_CPM*>(fs.get()), nullptr);
  ASSERT_TRUE(fs->Opened);
  EXPECT_EQ(fs->Count(), 0);
  ASSERT_TRUE(fs->ImportFile(HostFileItem("prog.com", int64_t(Program.size())), Program));
  ASSERT_EQ(fs->Count(), 1);
  tFileSystemItemInfo info;
  ASSERT_TRUE(fs->GetItemInfo(0, info));
  EXPECT_EQ(info.Name, "PROG.COM");
  EXPECT_EQ(info.Attributes, "-");
  Bytes out;
  ASSERT_TRUE(fs->ExportItem(out, 0));
  ExpectRecordsHold(out, Program, "ours");
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 15'360, Image.begin()));
}

TEST(CpmMicroDos, TheSystemDiskListsAndTakesAFile) {
  QUELMAR_REQUIRE_ASSET(testsupport::AssetPath("disks/korvet/mdos2_880630.kdi"));
  Bytes image;
  MicroDosTakesAProgram(image, RandomBytes(12'345, 30));
}

TEST_F(CpmToolsFs, TheMicroDosDiskAsCpmtoolsSeesIt) {
  const auto path = testsupport::AssetPath("disks/korvet/mdos2_880630.kdi");
  QUELMAR_REQUIRE_ASSET(path);
  format = "microdos";
  disktools::WriteBytes(dir / "disk.img", testsupport::ReadFileBytes(path));
  EXPECT_EQ(ToolListing(), std::set<std::string>{});
  Bytes image;
  const Bytes program = RandomBytes(12'345, 30);
  ASSERT_NO_FATAL_FAILURE(MicroDosTakesAProgram(image, program));
  disktools::WriteBytes(dir / "disk.img", image);
  EXPECT_EQ(ToolListing(), (std::set<std::string>{"0:prog.com"}));
  ExpectRecordsHold(Get(0, "PROG.COM"), program, "cpmcp");
}

}  // namespace

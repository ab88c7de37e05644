// The FAT file system against volumes made by mkfs.fat and filled by mtools: what we list and
// extract is what mdir and mtype show, what we add and delete mtools sees the same way, and
// fsck.fat finds the volume clean afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DiskTools.h"
#include "tests/ui/FatTestImage.h"
#include "ui/FileSystem.h"

namespace {

using disktools::RandomBytes;
using disktools::ReadBytes;
using disktools::RunTool;
using disktools::RunToolOutput;
using disktools::WriteBytes;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The boot sector and two FATs of 9 sectors put the root at sector 19. The root takes 14 sectors,
// so the data area, whose first cluster has number 2, begins at sector 33.
constexpr uint32_t kRoot = 19 * 512, kData = 33 * 512;  // of the 1.44 MB floppy

TEST(FatBootSector, FieldsNoVolumeHasAreRefusedAndTheClusterCountGivesTheType) {
  struct Case {
    const char* What;
    fatimage::Spec S;
    bool Opens;
    bool Fat16;
    uint32_t Highest, Root;
  };
  // Changes a copy of kFloppy, so no case sees another's change and the result can be traced to
  // the fields the case names.
  auto with = [](auto change) {
    fatimage::Spec s = fatimage::kFloppy;
    change(s);
    return s;
  };
  // Clusters are numbered from 2, so the highest is the count plus 1: the floppy has 2880 - 33 =
  // 2847 clusters, hence 2848. Total sectors, image size and FAT length each limit the count. Cut
  // after 100,000 bytes, 195 whole sectors remain, 162 of them data, hence 163. A 12-bit entry
  // takes a byte and a half, so a FAT of one 512-byte sector holds 341 entries, 0 to 340.
  const Case cases[] = {
      {"1.44 MB floppy", fatimage::kFloppy, true, false, 2848, kRoot},
      {"256-byte sectors: the FAT holds 1535 clusters", with([](auto& s) { s.Bpb.BytesPerSector = 256; }), true, false, 1535, 19 * 256},
      {"one FAT: the root right after it", with([](auto& s) { s.Bpb.Fats = 1; }), true, false, 2857, 10 * 512},
      {"media F9h: heads from the descriptor", with([](auto& s) { s.Bpb.Media = 0xF9; s.Bpb.Heads = 0; }), true, false, 2848, kRoot},
      {"total in 32 bits", with([](auto& s) { s.Bpb.TotalSectors = 0; s.TotalSectors32 = 2880; }), true, false, 2848, kRoot},
      {"no total: the image size", with([](auto& s) { s.Bpb.TotalSectors = 0; s.ImageSize = 1'474'560; }), true, false, 2848, kRoot},
      {"image cut after 100,000 bytes", with([](auto& s) { s.ImageSize = 100'000; }), true, false, 163, kRoot},
      {"a FAT of one sector holds 340 clusters", with([](auto& s) { s.Bpb.SectorsPerFat = 1; }), true, false, 340, 3 * 512},
      // Sector counts at the old 20,740-sector rule, the other side of the cluster count.
      {"FAT16 on 20,000 sectors", with([](auto& s) { s.Bpb.TotalSectors = 20'000; s.Bpb.SectorsPerFat = 80; }), true, true, 19'826, 161 * 512},
      {"FAT12 on 40,000 sectors", with([](auto& s) { s.Bpb.TotalSectors = 40'000; s.Bpb.SectorsPerCluster = 16; s.Bpb.SectorsPerFat = 8; }),
       true, false, 2499, 17 * 512},
      {"FAT32-sized", with([](auto& s) { s.Bpb.TotalSectors = 0; s.TotalSectors32 = 2'000'000; s.Bpb.SectorsPerFat = 256; s.ImageSize = 1'474'560; }),
       false, false, 0, 0},
      {"0 bytes per sector", with([](auto& s) { s.Bpb.BytesPerSector = 0; s.ImageSize = 1'474'560; }), false, false, 0, 0},
      {"100 bytes per sector", with([](auto& s) { s.Bpb.BytesPerSector = 100; s.ImageSize = 1'474'560; }), false, false, 0, 0},
      {"8192 bytes per sector", with([](auto& s) { s.Bpb.BytesPerSector = 8192; }), false, false, 0, 0},
      {"0 sectors per cluster", with([](auto& s) { s.Bpb.SectorsPerCluster = 0; }), false, false, 0, 0},
      {"0 sectors per track", with([](auto& s) { s.Bpb.SectorsPerTrack = 0; }), false, false, 0, 0},
      {"0 heads", with([](auto& s) { s.Bpb.Heads = 0; }), false, false, 0, 0},
      {"no FAT", with([](auto& s) { s.Bpb.Fats = 0; }), false, false, 0, 0},
      {"three FATs", with([](auto& s) { s.Bpb.Fats = 3; }), false, false, 0, 0},
      {"media 12h", with([](auto& s) { s.Bpb.Media = 0x12; }), false, false, 0, 0},
      {"no reserved sector: the FAT over the boot sector", with([](auto& s) { s.Bpb.ReservedSectors = 0; }), false, false, 0, 0},
      {"0 sectors per FAT", with([](auto& s) { s.Bpb.SectorsPerFat = 0; }), false, false, 0, 0},
      {"fewer sectors than a track", with([](auto& s) { s.Bpb.TotalSectors = 18; s.ImageSize = 1'474'560; }), false, false, 0, 0},
      {"image ending in the root", with([](auto& s) { s.ImageSize = kRoot + 1000; }), false, false, 0, 0},
      {"image shorter than the boot sector", with([](auto& s) { s.ImageSize = 300; }), false, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes image = fatimage::Image(c.S);
    tFileSystem_FAT12 fs;
    ASSERT_EQ(fs.Open(image), c.Opens) << c.What;
    if (!c.Opens) continue;
    // FAT16 starts at 4085 clusters: 20,000 sectors, one per cluster, give 19,825 clusters and
    // FAT16, while 40,000 sectors, 16 per cluster, give 2498 and FAT12.
    EXPECT_EQ(fs.FAT16, c.Fat16) << c.What;
    EXPECT_EQ(fs.EndOfChainBase, c.Fat16 ? 0xFFF8 : 0xFF8) << c.What;
    EXPECT_EQ(fs.HighestCluster, c.Highest) << c.What;
    EXPECT_EQ(fs.RootOffset, c.Root) << c.What;
  }
}

// The floppy with three files written by us: 0 (empty), 1 (three clusters) and 2 (one).
class FatChains : public ::testing::Test {
 protected:
  // The order of the imports fixes what the tests rely on: root entries 0, 1 and 2, no cluster for
  // EMPTY, clusters 2 to 4 for THREE.BIN and 5 for ONE.BIN.
  void SetUp() override {
    ASSERT_TRUE(fs.Open(image));
    for (const auto& [name, data] : {std::pair{"EMPTY", Bytes{}}, {"THREE.BIN", three}, {"ONE.BIN", one}})
      ASSERT_TRUE(fs.ImportFile(HostFileItem(name, 0), data)) << name;
  }
  // Read from the image itself, not through the class under test. Entry counts 32-byte root
  // entries from 0; bytes 26 and 27 hold the cluster, low byte first.
  uint16_t FirstCluster(uint32_t Entry) const { return uint16_t(image[kRoot + Entry * 32 + 26] | image[kRoot + Entry * 32 + 27] << 8); }
  uint32_t Fat(uint32_t Cluster) {
    uint32_t v = 0;
    EXPECT_TRUE(fs.GetFATEntry(Cluster, v));
    return v;
  }
  bool FatsAlike() const { return std::equal(image.begin() + 512, image.begin() + 10 * 512, image.begin() + 10 * 512); }
  // A cluster is one sector here and the first is number 2, so cluster 5 starts at kData + 3 *
  // 512.
  Bytes Cluster(uint32_t C) const { return Bytes(image.begin() + kData + (C - 2) * 512, image.begin() + kData + (C - 1) * 512); }

  // The file system works on this buffer in place: the tests find its writes here, and can damage
  // or restore bytes while fs stays open.
  Bytes image = fatimage::Image(fatimage::kFloppy);
  tFileSystem_FAT12 fs;
  const Bytes three = RandomBytes(1300, 1), one = RandomBytes(20, 2);
};

TEST_F(FatChains, FilesTakeClustersInOrderAndEveryFatCopyFollows) {
  EXPECT_EQ(FirstCluster(0), 0);  // an empty file owns no cluster
  EXPECT_EQ(FirstCluster(1), 2);
  EXPECT_EQ(Fat(2), 3u);
  EXPECT_EQ(Fat(3), 4u);
  EXPECT_EQ(Fat(4), 0xFFFu);
  EXPECT_EQ(FirstCluster(2), 5);
  EXPECT_EQ(Fat(5), 0xFFFu);
  EXPECT_TRUE(FatsAlike());
  Bytes data;
  ASSERT_TRUE(fs.ExportItem(data, 1));
  // The size in the directory entry cuts the last cluster: 1300 bytes come back, not the 1536 of
  // three clusters.
  EXPECT_EQ(data, three);
  tFileSystemItemInfo info;
  ASSERT_TRUE(fs.GetItemInfo(0, info));
  EXPECT_EQ(info.Size, 0);
  EXPECT_EQ(info.Attributes, "");
}

TEST_F(FatChains, ChainsThatLoopOrLeaveTheDiskAreErrors) {
  struct Case {
    const char* What;
    uint32_t Cluster, Value;
  };
  // All of them damage THREE.BIN's chain 2, 3, 4. With 3 pointing to 2 it runs 2, 3, 2 and so on
  // without an end. 0xF00 is 3840, above the highest cluster 2848 yet below the end marks, which
  // start at 0xFF8.
  const Case cases[] = {{"loop back to the first cluster", 3, 2}, {"loop onto itself", 2, 2},
                        {"past the highest cluster", 3, 0xF00}, {"into a free cluster", 3, 0},
                        {"into cluster 1", 2, 1},             {"into a bad cluster", 3, 0xFF7}};
  const Bytes good = image;
  for (const Case& c : cases) {
    image = good;
    ASSERT_TRUE(fs.SetFATEntry(c.Cluster, c.Value)) << c.What;
    // Taken after the damage, so the comparison below shows what DeleteItem wrote and nothing
    // else. For it to hold, the chain has to be checked to its end before the first cluster is
    // freed.
    const Bytes broken = image;
    Bytes data;
    EXPECT_FALSE(fs.ExportItem(data, 1)) << c.What;
    EXPECT_FALSE(fs.DeleteItem(true, 1)) << c.What;
    EXPECT_EQ(image, broken) << c.What << ": a failed delete changed the image";
    ASSERT_TRUE(fs.ExportItem(data, 2)) << c.What;
    EXPECT_EQ(data, one) << c.What;
  }
  // A chain that ends before the size does: what it holds.
  image = good;
  // 0xFF8 is the lowest end mark, so the chain is cluster 2 alone. The export succeeds with 512
  // bytes although the entry says 1300.
  ASSERT_TRUE(fs.SetFATEntry(2, 0xFF8));
  Bytes data;
  ASSERT_TRUE(fs.ExportItem(data, 1));
  EXPECT_EQ(data, Bytes(three.begin(), three.begin() + 512));
}

TEST_F(FatChains, ADirectoryWhoseChainLoopsIsNotEntered) {
  // Byte 11 of an entry holds the attributes, and 0x10 is the directory bit. The entry keeps its
  // first cluster 5, which the next line links to itself.
  image[kRoot + 2 * 32 + 11] = 0x10;  // ONE.BIN becomes a directory of cluster 5
  ASSERT_TRUE(fs.SetFATEntry(5, 5));
  // Reads the root again, since the entry was changed in the image without the file system
  // knowing.
  ASSERT_TRUE(fs.ChangeDirectory(true));
  const auto listed = fs.Items;
  const int32_t folder = fs.Select(0);
  ASSERT_EQ(fs.Items[folder].Name, "ONE");
  // A refused folder must leave the state alone: the depth, the number of items and the selection
  // are the same afterwards. Select(-1) asks for the selection without moving it.
  EXPECT_FALSE(fs.ChangeDirectory(false));
  EXPECT_EQ(fs.Depth, 0);
  EXPECT_EQ(fs.Count(), int32_t(listed.size()));
  EXPECT_EQ(fs.Select(-1), folder);
  // Nor can it be deleted: its clusters would go, and the files in them.
  EXPECT_FALSE(fs.DeleteItem(true, folder));
}

TEST_F(FatChains, DeletingFreesTheClustersAndWipingZeroesEntryAndData) {
  ASSERT_TRUE(fs.DeleteItem(false, 2));  // ONE.BIN: entry kept but for its first byte
  EXPECT_EQ(image[kRoot + 64], 0xE5);
  EXPECT_EQ(image[kRoot + 64 + 1], 'N');
  EXPECT_EQ(Fat(5), 0u);
  // With false, DeleteItem frees the cluster but leaves its bytes; with true, as for THREE.BIN
  // below, it zeroes them as well.
  EXPECT_TRUE(std::equal(one.begin(), one.end(), Cluster(5).begin()));
  // Listed last, as deleted, and its data recoverable while nobody took the cluster.
  ASSERT_EQ(fs.Count(), 3);
  tFileSystemItemInfo info;
  ASSERT_TRUE(fs.GetItemInfo(2, info));
  EXPECT_EQ(info.Flags & kItemDeleted, kItemDeleted);
  EXPECT_EQ(info.Attributes, "D");
  EXPECT_EQ(info.Name, "\xe5NE");
  Bytes data;
  ASSERT_TRUE(fs.ExportItem(data, 2));
  EXPECT_EQ(data, one);

  ASSERT_TRUE(fs.DeleteItem(true, 1));  // THREE.BIN, wiped
  EXPECT_EQ(image[kRoot + 32], 0xE5);
  // Bytes 1 to 31 of the entry. Byte 0 has to keep the mark 0xE5, since a 0 there means the end of
  // the directory and would hide the entries behind it.
  EXPECT_TRUE(std::all_of(image.begin() + kRoot + 33, image.begin() + kRoot + 64, [](uint8_t b) { return b == 0; }));
  for (uint32_t c = 2; c <= 4; ++c) {
    EXPECT_EQ(Fat(c), 0u) << c;
    EXPECT_EQ(Cluster(c), Bytes(512, 0)) << c;
  }
  EXPECT_TRUE(FatsAlike());

  // A new file takes the first free clusters: the deleted ONE.BIN's data is gone with them.
  ASSERT_TRUE(fs.ImportFile(HostFileItem("NEW.BIN", 0), RandomBytes(2000, 3)));
  // 2000 bytes need four clusters, 2 to 5, so cluster 5 is overwritten. The item is looked up by
  // name because the import changes the list.
  const auto gone = std::find_if(fs.Items.begin(), fs.Items.end(), [](const auto& i) { return i.Name == "\xe5NE"; });
  ASSERT_NE(gone, fs.Items.end());
  ASSERT_TRUE(fs.GetItemInfo(int32_t(gone - fs.Items.begin()), info));
  EXPECT_EQ(info.Size, 0);
}

TEST_F(FatChains, AFullRootOrDiskLeavesTheImageAsItWas) {
  const Bytes before = image;
  // Four of the 2847 clusters are in use, so 2843 are free: a file of 2845 is refused, and one of
  // 2843 takes the last free cluster.
  EXPECT_FALSE(fs.ImportFile(HostFileItem("HUGE.BIN", 0), Bytes(2845 * 512, 7)));
  EXPECT_EQ(image, before);
  ASSERT_TRUE(fs.ImportFile(HostFileItem("FITS.BIN", 0), Bytes(2843 * 512, 7)));
  EXPECT_TRUE(FatsAlike());

  fatimage::Spec small = fatimage::kFloppy;
  small.Bpb.RootEntries = 16;
  image = fatimage::Image(small);
  // The image now has another layout, so what fs worked out from the old boot sector no longer
  // holds until Open reads the new one.
  ASSERT_TRUE(fs.Open(image));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(fs.ImportFile(HostFileItem("F" + std::to_string(i), 0), Bytes{1})) << i;
  const Bytes full = image;
  EXPECT_FALSE(fs.ImportFile(HostFileItem("ONEMORE", 0), Bytes{1}));
  EXPECT_EQ(image, full);
  // A deleted entry is free again.
  ASSERT_TRUE(fs.DeleteItem(false, 3));
  EXPECT_TRUE(fs.ImportFile(HostFileItem("ONEMORE", 0), Bytes{1}));
}

struct Volume {
  const char* What;
  // The label has to stay the last argument: a test takes Mkfs.back() as the name that must not be
  // listed.
  std::vector<std::string> Mkfs;  // mkfs.fat's arguments before the image name and size
  const char* Kb;
  // Has to agree with --offset, which counts 512-byte sectors: 17 * 512 = 8704.
  uint32_t Offset;  // of the boot sector in the image
  bool Fat16;
};

// FAT16 or not is decided by the cluster count, not by the sector count (more than 20,740
// sectors): the two volumes at the boundary have the type the sector count does not give.
const Volume kVolumes[] = {
    {"1.44 MB floppy", {"-n", "FLOPPY"}, "1440", 0, false},
    {"360 KB floppy", {"-g", "2/9", "-M", "0xFD", "-n", "SMALL"}, "360", 0, false},
    {"40 MB FAT16, sectors counted in 32 bits", {"-F", "16", "-n", "BIGDISK"}, "40960", 0, true},
    {"FAT12 of 4084 clusters on 32,744 sectors", {"-F", "12", "-s", "8", "-g", "1/8", "-n", "EDGE12"}, "16372", 0, false},
    {"FAT16 of 4087 clusters on 16,416 sectors", {"-F", "16", "-s", "4", "-g", "1/8", "-n", "EDGE16"}, "8208", 0, true},
    {"partition at 8704", {"--offset", "17", "-n", "PART"}, "4000", 8704, false},
};

struct HostFile {
  std::string DiskPath;  // as mcopy is given it
  Bytes Data;
};

// A volume exists twice here: as disk.img in the scratch folder, which the tools work on, and as
// image in memory, which the file system under test changes. Open reads the first into the second;
// before the tools can see a test's changes, the test has to write image back to disk.img.
class FatVolume : public disktools::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype", "mmd", "mattrib"})
      if (!disktools::HaveTool(tool)) GTEST_SKIP() << "tool not installed: " << tool;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  }

  void Run(const std::vector<std::string>& Args) {
    // A failed assertion ends this method, not its callers. Tests that go on to use the volume
    // call Open inside ASSERT_NO_FATAL_FAILURE.
    const auto r = RunTool(dir, Args);
    ASSERT_TRUE(r.ok) << Args.front() << ": " << r.output;
  }

  // mtools' name for the volume inside disk.img.
  std::string Target() const { return "disk.img" + (volume->Offset ? "@@" + std::to_string(volume->Offset) : ""); }

  void Make(const Volume& v) {
    volume = &v;
    // mkfs.fat -C refuses a file that exists, and a test makes one volume after another in the
    // same folder.
    fs::remove(dir / "disk.img");
    std::vector<std::string> args{"mkfs.fat", "-C"};
    args.insert(args.end(), v.Mkfs.begin(), v.Mkfs.end());
    args.push_back("disk.img");
    args.push_back(v.Kb);
    Run(args);
  }

  void Put(const std::string& DiskPath, const Bytes& Data) {
    WriteBytes(dir / "in.bin", Data);
    Run({"mcopy", "-i", Target(), "in.bin", "::" + DiskPath});
  }

  // Root files (a long name, an empty file, one of many clusters, hidden and read-only ones)
  // and two levels of subdirectories, the first longer than one cluster.
  void Fill() {
    Run({"mmd", "-i", Target(), "::SUB", "::SUB/DEEP"});
    const HostFile files[] = {
        {"A.TXT", {'h', 'e', 'l', 'l', 'o', '\n'}}, {"A long file name.bin", RandomBytes(5000, 1)},
        {"EMPTY", {}},                              {"BIG.BIN", RandomBytes(100'000, 2)},
        {"HID.SYS", RandomBytes(700, 3)},           {"RO.TXT", RandomBytes(1500, 4)},
        {"SUB/B.BIN", RandomBytes(5000, 5)},        {"SUB/DEEP/X", {42}},
    };
    for (const HostFile& f : files) Put(f.DiskPath, f.Data);
    for (int i = 0; i < 40; ++i) Put("SUB/F" + std::to_string(i) + ".DAT", RandomBytes(i * 37, 100 + i));
    Run({"mattrib", "-i", Target(), "+h", "+s", "::HID.SYS"});
    Run({"mattrib", "-i", Target(), "+r", "::RO.TXT"});
  }

  // "NAME.EXT size" or "NAME <DIR>" for every entry mdir lists in the folder, "." and ".."
  // left out.
  std::multiset<std::string> ToolListing(const std::string& Path) {
    const auto r = RunTool(dir, {"mdir", "-a", "-i", Target(), "::" + Path});
    EXPECT_TRUE(r.ok) << r.output;
    std::multiset<std::string> names;
    // Eight characters of name, a space, three of extension, then <DIR> or the size: HID.SYS of
    // 700 bytes becomes "HID.SYS 700". Lines of another shape, such as mdir's header, are passed
    // over.
    static const std::regex line(R"(^([^ ].{7}) (.{3}) +(<DIR>|\d+) )");
    std::istringstream lines(r.output);
    std::string text;
    while (std::getline(lines, text)) {
      std::smatch m;
      if (!std::regex_search(text, m, line)) continue;
      // For a blank extension find_last_not_of gives npos, and npos + 1 is 0, so the whole string
      // is erased.
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      const std::string name = trim(m[1]), ext = trim(m[2]);
      if (name == "." || name == "..") continue;
      names.insert(name + (ext.empty() ? "" : "." + ext) + " " + m[3].str());
    }
    return names;
  }

  Bytes ToolBytes(const std::string& Path) {
    const auto r = RunToolOutput(dir, {"mtype", "-i", Target(), "::" + Path});
    EXPECT_TRUE(r.ok) << Path;
    return Bytes(r.output.begin(), r.output.end());
  }

  static std::string ItemName(const tFileSystemItemInfo& i) { return i.Name + i.Ext; }

  // Our listing of the current folder against mdir's, every file's bytes against mtype's,
  // and so on down every subdirectory.
  void CompareTree(tFileSystem& fs, const std::string& Path) {
    SCOPED_TRACE(std::string(volume->What) + " " + Path);
    std::multiset<std::string> ours;
    for (int32_t i = 0; i < fs.Count(); ++i) {
      tFileSystemItemInfo info;
      ASSERT_TRUE(fs.GetItemInfo(i, info));
      if (info.Flags & (kItemDeleted | kItemNotListable)) continue;
      const bool folder = info.Flags & kItemDirectory;
      ours.insert(ItemName(info) + " " + (folder ? "<DIR>" : std::to_string(info.Size)));
      if (folder) continue;
      Bytes data;
      ASSERT_TRUE(fs.ExportItem(data, i)) << ItemName(info);
      EXPECT_EQ(data, ToolBytes(Path + "/" + ItemName(info))) << ItemName(info);
    }
    EXPECT_EQ(ours, ToolListing(Path.empty() ? "/" : Path));
    // Done in a second loop because entering a folder replaces fs.Items. GoUp has to bring back
    // the same list, with the folder just left at index i, for the loop to go on correctly.
    for (int32_t i = 0; i < fs.Count(); ++i) {
      const tFileSystemItemInfo item = fs.Items[i];
      // Of these three flags the directory flag alone may be set. That passes over "..", which
      // would lead back up instead of down.
      if ((item.Flags & (kItemDirectory | kItemDeleted | kItemNotListable)) != kItemDirectory) continue;
      ASSERT_EQ(fs.Select(i), i);
      ASSERT_TRUE(fs.ChangeDirectory(false)) << ItemName(item);
      CompareTree(fs, Path + "/" + ItemName(item));
      int32_t back = -1;
      ASSERT_TRUE(fs.GoUp(back));
      EXPECT_EQ(back, i);
    }
  }

  // fsck.fat reads a volume from the start of a file.
  void ExpectClean() {
    // Reads disk.img, not the member image, so changes have to be written back first. Cutting off
    // Offset bytes puts the boot sector at the start.
    Bytes image = ReadBytes(dir / "disk.img");
    image.erase(image.begin(), image.begin() + volume->Offset);
    WriteBytes(dir / "volume.img", image);
    const auto r = RunTool(dir, {"fsck.fat", "-n", "volume.img"});
    EXPECT_TRUE(r.ok) << volume->What << ": " << r.output;
    const std::regex problem("differ|[Oo]rphan|[Ll]ost|[Bb]ad|[Ii]nvalid|[Ff]ree cluster|size|[Rr]eclaim");
    // Drops the first line, the tool's banner, before looking for words of trouble. Without a line
    // break npos + 1 gives 0 and all the output is searched.
    EXPECT_FALSE(std::regex_search(r.output.substr(r.output.find('\n') + 1), problem)) << volume->What << ": " << r.output;
  }

  int32_t Find(tFileSystem& fs, const std::string& Name) {
    for (int32_t i = 0; i < fs.Count(); ++i)
      if (ItemName(fs.Items[i]) == Name && !(fs.Items[i].Flags & kItemDeleted)) return i;
    return -1;
  }

  bool Enter(tFileSystem& fs, const std::string& Name) {
    const int32_t i = Find(fs, Name);
    return i >= 0 && fs.Select(i) == i && fs.ChangeDirectory(false);
  }

  // The volume made, filled and opened.
  void Open(const Volume& v) {
    Make(v);
    Fill();
    image = ReadBytes(dir / "disk.img");
    fs = DetectFileSystem(image);
    fat = dynamic_cast<tFileSystem_FAT12*>(fs.get());
    ASSERT_NE(fat, nullptr) << v.What;
    ASSERT_TRUE(fs->Opened) << v.What;
  }

  const Volume* volume = nullptr;
  Bytes image;
  // The member does not get in the way of fs::remove: a name in front of :: is looked up without
  // regard to variables.
  std::unique_ptr<tFileSystem> fs;
  // Borrowed from fs, so it is good until the next Open replaces that object. It stays null in a
  // test that calls Make without Open.
  tFileSystem_FAT12* fat = nullptr;
};

TEST_F(FatVolume, ListsAndExtractsWhatMtoolsShows) {
  for (const Volume& v : kVolumes) {
    ASSERT_NO_FATAL_FAILURE(Open(v));
    EXPECT_EQ(fat->FAT16, v.Fat16) << v.What;
    CompareTree(*fs, "");
    // Attribute letters, and the volume label and long-name parts never listed.
    std::map<std::string, std::string> attributes;
    // Asking the map for a missing name with [] adds it with an empty string, so the check on SUB
    // would pass without SUB. The item count and the first item's name below settle that it is
    // there.
    for (const tFileSystemItemInfo& i : fs->Items) attributes[ItemName(i)] = i.Attributes;
    EXPECT_EQ(attributes["HID.SYS"], "A,H,S") << v.What;
    EXPECT_EQ(attributes["RO.TXT"], "R,A") << v.What;
    EXPECT_EQ(attributes["SUB"], "") << v.What;
    EXPECT_EQ(attributes.count(v.Mkfs.back()), 0u) << v.What;
    EXPECT_EQ(fs->Items.size(), 7u) << v.What;  // SUB, then the six files
    EXPECT_EQ(ItemName(fs->Items[0]), "SUB") << v.What;
    fs->Reset();
    // Compared after Reset, so a write made while closing would show as well as one made while
    // reading.
    EXPECT_EQ(image, ReadBytes(dir / "disk.img")) << v.What << ": reading changed the image";
  }
}

TEST_F(FatVolume, WhatWeAddAndDeleteMtoolsSeesAndFsckFindsClean) {
  for (const Volume& v : kVolumes) {
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const Bytes text = RandomBytes(3000, 10), big = RandomBytes(70'000, 11);
    ASSERT_TRUE(fs->ImportFile(HostFileItem("new file.txt", 0), text)) << v.What;  // becomes NEWFILE.TXT
    ASSERT_TRUE(fs->ImportFile(HostFileItem("nothing", 0), {})) << v.What;
    // The last dot parts name and extension: archive.tar becomes ARCHIVE_, with _ for the inner
    // dot and cut to eight characters, and gz becomes GZ.
    ASSERT_TRUE(fs->ImportFile(HostFileItem("archive.tar.gz", 0), big)) << v.What;
    EXPECT_FALSE(fs->ImportFile(HostFileItem("a.txt", 0), text)) << v.What << ": A.TXT is there already";
    EXPECT_FALSE(fs->ImportFile(HostFileItem("New File.TXT", 0), text)) << v.What;
    EXPECT_GE(Find(*fs, "NEWFILE.TXT"), 0) << v.What;
    EXPECT_GE(Find(*fs, "ARCHIVE_.GZ"), 0) << v.What;
    // An empty file owns no cluster.
    const std::string entryName = "NOTHING    ";
    // The name field is 8 + 3 bytes padded with blanks. The whole image is searched because the
    // root lies elsewhere on each volume. Bytes 26 and 27 are the first cluster, 28 the low byte
    // of the size.
    const auto entry = std::search(image.begin(), image.end(), entryName.begin(), entryName.end());
    ASSERT_NE(entry, image.end()) << v.What;
    EXPECT_EQ(entry[26] | entry[27] | entry[28], 0) << v.What;
    ASSERT_TRUE(fs->DeleteItem(true, Find(*fs, "ALONGF~1.BIN"))) << v.What;
    ASSERT_TRUE(fs->DeleteItem(false, Find(*fs, "A.TXT"))) << v.What;
    // Already deleted: nothing more happens.
    const Bytes before = image;
    for (int32_t i = 0; i < fs->Count(); ++i)
      if (fs->Items[i].Flags & kItemDeleted) {
        // Even when told to wipe, a second deletion reports success and writes nothing.
        EXPECT_TRUE(fs->DeleteItem(true, i)) << v.What;
      }
    EXPECT_EQ(image, before) << v.What;

    // SUB/DEEP holds ".", ".." and X in one cluster: one more file than a cluster holds makes
    // it grow.
    ASSERT_TRUE(Enter(*fs, "SUB")) << v.What;
    ASSERT_TRUE(fs->DeleteItem(true, Find(*fs, "B.BIN"))) << v.What;
    ASSERT_TRUE(Enter(*fs, "DEEP")) << v.What;
    // EntriesPerCluster - 2 files join the three entries, one more than fits: with 16 per cluster,
    // 14 + 3 = 17. Their sizes go round 0, 1 and 2 bytes, so files with and without a cluster are
    // mixed.
    for (uint32_t i = 0; i + 2 < fat->EntriesPerCluster; ++i)
      ASSERT_TRUE(fs->ImportFile(HostFileItem("n" + std::to_string(i) + ".dat", 0), RandomBytes(i % 3, i))) << v.What << " " << i;
    int32_t up = -1;
    ASSERT_TRUE(fs->GoUp(up));
    ASSERT_TRUE(fs->GoUp(up));
    EXPECT_TRUE(fs->Modified);
    // The tools see disk.img alone, so the changed image goes there before CompareTree,
    // ExpectClean and ToolBytes run.
    WriteBytes(dir / "disk.img", image);
    ASSERT_TRUE(fs->ChangeDirectory(true));
    CompareTree(*fs, "");
    ExpectClean();
    EXPECT_EQ(ToolBytes("/NEWFILE.TXT"), text) << v.What;
    EXPECT_EQ(ToolBytes("/ARCHIVE_.GZ"), big) << v.What;
    EXPECT_TRUE(fs->Reset());
  }
}

TEST_F(FatVolume, TenNestedDirectoriesAreEnteredAndLeftLevelByLevel) {
  Make(kVolumes[0]);
  // Every level holds A and D, and D goes one level deeper.
  std::vector<std::string> mmd{"mmd", "-i", Target()};
  std::string path = "::";
  for (int level = 0; level < 10; ++level) {
    // The paths come out as ::A, ::D, ::D/A, ::D/D and so on, so that a parent is made before what
    // goes into it.
    mmd.push_back(path + "A");
    mmd.push_back(path + "D");
    path += "D/";
  }
  Run(mmd);
  Put("D/D/D/D/D/D/D/D/D/D/DEEPEST.TXT", {'x'});
  image = ReadBytes(dir / "disk.img");
  fs = DetectFileSystem(image);
  ASSERT_TRUE(fs->Opened);
  for (int level = 1; level <= 10; ++level) {
    ASSERT_TRUE(Enter(*fs, "D")) << level;
    EXPECT_EQ(fs->Depth, level);
    ASSERT_GE(fs->Count(), 2);
    EXPECT_EQ(fs->Items[0].Name, "..");
    EXPECT_EQ(fs->Items[0].Flags, kItemDirectory | kItemNotListable);
    EXPECT_EQ(fs->Select(-1), 0);
  }
  ASSERT_EQ(fs->Count(), 2);
  EXPECT_EQ(ItemName(fs->Items[1]), "DEEPEST.TXT");
  EXPECT_FALSE(fs->ChangeDirectory(false));  // ".." is left with GoUp
  EXPECT_EQ(fs->Depth, 10);
  for (int level = 9; level >= 0; --level) {
    int32_t entered = -1;
    // GoUp also tells where the folder just left stands in the parent's list. At the root A is 0
    // and D is 1; further down ".." moves D to 2.
    ASSERT_TRUE(fs->GoUp(entered)) << level;
    EXPECT_EQ(fs->Depth, level);
    EXPECT_EQ(entered, level == 0 ? 1 : 2);  // after A (and "..")
    EXPECT_EQ(ItemName(fs->Items[entered]), "D");
  }
  int32_t entered = 7;
  // At the root the call fails, yet it still replaces the 7 with the current selection, D at index
  // 1.
  EXPECT_FALSE(fs->GoUp(entered));
  EXPECT_EQ(entered, 1);
}

}  // namespace

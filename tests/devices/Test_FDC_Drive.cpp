// The drive: geometry from the size table and from FAT boot sectors made by mkfs.fat, sector
// addressing, loading and saving.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "devices/FDC.h"
#include "devices/FDC_Drive.h"
#include "devices/FDC_POISK.h"
#include "devices/FDC_WD279X.h"
#include "platform/ByteStream.h"
#include "platform/FileIO.h"
#include "tests/support/CpmHeader.h"
#include "tests/support/DiskTools.h"
#include "tests/support/Assets.h"

namespace {

using disktools::ReadBytes;
using disktools::RunTool;
using disktools::WriteBytes;
namespace fs = std::filesystem;

// The geometry a case expects; cases that expect none leave it empty. Interleaved means that both
// sides of a cylinder lie together in the image, and it is false in the one-sided cases.
struct Geometry {
  uint32_t Sides, Tracks, SectorsPerTrack, SectorSize;
  bool Interleaved;
};

// A failed ASSERT returns from this helper alone, so the caller goes on to its next check; the
// text tells which case failed.
void ExpectGeometry(const tFDC_Drive& d, const Geometry& g, const std::string& what) {
  ASSERT_TRUE(d.GeometryValid) << what;
  EXPECT_EQ(d.Sides, g.Sides) << what;
  EXPECT_EQ(d.Tracks, g.Tracks) << what;
  EXPECT_EQ(d.SectorsPerTrack, g.SectorsPerTrack) << what;
  EXPECT_EQ(d.SectorSize, g.SectorSize) << what;
  EXPECT_EQ(d.SidesInterleaved, g.Interleaved) << what;
}

// Loads from memory. Without a name the drive has no file behind the bytes, which leaves
// WriteEnabled false.
bool Load(tFDC_Drive& d, const std::vector<uint8_t>& bytes, const std::string& name = "") {
  return d.LoadImage(bytes.data(), uint32_t(bytes.size()), name);
}

// A FAT boot sector with the fields the geometry detection reads.
std::vector<uint8_t> BootSector(uint32_t ImageSize, uint16_t BytesPerSector, uint8_t Fats, uint16_t Total,
                                uint8_t Media, uint16_t SectorsPerTrack, uint16_t Heads) {
  std::vector<uint8_t> image(ImageSize, 0);
  // The ten fields fill bytes 11 to 27 without a gap: the total lands at 19, the media byte at 21,
  // sectors per track at 24 and heads at 26. Their order is their address, so it must not change.
  // ImageSize has to be at least 28.
  platform::ByteWriter w(std::span<uint8_t>(image).subspan(11, 17));
  const uint8_t perCluster = 1, rootEntries[2] = {0xE0, 0}, reserved[2] = {1, 0}, fatSectors[2] = {9, 0};
  w(BytesPerSector); w(perCluster); w(reserved); w(Fats); w(rootEntries); w(Total); w(Media); w(fatSectors);
  w(SectorsPerTrack); w(Heads);
  return image;
}

TEST(DriveGeometry, SizeTableGivesEveryRowInTheRightKindOfDrive) {
  struct Case {
    uint32_t Size;
    bool HardDisk;
    Geometry G;
  };
  const Case cases[] = {
      {163'840, false, {1, 40, 8, 512, false}},   {184'320, false, {1, 40, 9, 512, false}},
      {204'800, false, {1, 40, 10, 512, false}},  {327'680, false, {2, 40, 8, 512, true}},
      {368'640, false, {2, 40, 9, 512, true}},    {409'600, false, {2, 40, 10, 512, true}},
      {737'280, false, {2, 80, 9, 512, true}},    {1'228'800, false, {2, 80, 15, 512, true}},
      {1'474'560, false, {2, 80, 18, 512, true}}, {32'117'760, true, {6, 615, 17, 512, true}},
      {64'339'968, true, {8, 924, 17, 512, true}}, {101'941'248, true, {16, 732, 17, 512, true}},
  };
  for (const Case& c : cases) {
    // All zeros, so there is no boot sector to read and the size alone decides: 737,280 is 2 * 80
    // * 9 * 512.
    const std::vector<uint8_t> image(c.Size, 0);
    tFDC_Drive right, wrong;
    // The kind of drive must be set before loading, since the geometry is worked out during the
    // load.
    right.HardDisk = c.HardDisk;
    wrong.HardDisk = !c.HardDisk;
    ASSERT_TRUE(Load(right, image));
    ExpectGeometry(right, c.G, std::to_string(c.Size));
    EXPECT_EQ(right.ImageOffset, 0u);
    // The image stays loaded in the wrong kind of drive, which never becomes ready.
    ASSERT_TRUE(Load(wrong, image));
    EXPECT_FALSE(wrong.GeometryValid) << c.Size;
    EXPECT_EQ(wrong.ImageSize(), c.Size);
    EXPECT_FALSE(wrong.IsReady());
  }
}

TEST(DriveGeometry, SectorAddressingFollowsTheSideOrder) {
  struct Case {
    uint32_t Size, Side, Track, Sector, Offset;
  };
  // Sectors count from 0 here, and the offset is ((track * sides + side) * sectors + sector) *
  // 512. The last sector of the 720 KB disk is (79 * 2 + 1) * 9 + 8 = 1439, which starts at
  // 736,768.
  const Case cases[] = {
      {737'280, 1, 0, 0, 4'608},         // both sides of a cylinder lie together
      {737'280, 0, 1, 0, 9'216},         //
      {737'280, 1, 79, 8, 737'280 - 512},  // the last sector
      {184'320, 0, 1, 0, 4'608},         // one side
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(c.Size);
    // i * 7 alone repeats every 256 bytes and would make all sectors alike; adding i / 512 makes a
    // sector differ from its neighbours, so a read from the wrong one is noticed.
    for (uint32_t i = 0; i < c.Size; ++i) image[i] = uint8_t(i * 7 + i / 512);
    tFDC_Drive d;
    ASSERT_TRUE(Load(d, image));
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(d.ReadSector(c.Side, c.Track, c.Sector, sector.data()), 512u) << c.Size;
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), image.begin() + c.Offset)) << c.Size << " " << c.Offset;
    std::vector<uint8_t> stamp(512, 0xC3);
    // Checked between the read and the write: reading must leave the flag alone, and the write
    // must set it.
    EXPECT_FALSE(d.Modified);
    ASSERT_EQ(d.WriteSector(c.Side, c.Track, c.Sector, stamp.data()), 512u);
    EXPECT_TRUE(d.Modified);
    EXPECT_TRUE(std::equal(stamp.begin(), stamp.end(), d.Image.begin() + c.Offset));
  }
}

TEST(DriveGeometry, SectorAccessOutsideTheGeometryOrWithoutOneCopiesNothing) {
  tFDC_Drive d;
  // This size gives one side, 40 tracks and 9 sectors, so side 1, track 40 and sector 9 are each
  // the first value out of range.
  ASSERT_TRUE(Load(d, std::vector<uint8_t>(184'320, 0x11)));
  std::vector<uint8_t> buf(512, 0);
  EXPECT_EQ(d.ReadSector(1, 0, 0, buf.data()), 0u);  // no second side
  EXPECT_EQ(d.ReadSector(0, 40, 0, buf.data()), 0u);
  EXPECT_EQ(d.ReadSector(0, 0, 9, buf.data()), 0u);
  EXPECT_EQ(d.WriteSector(0, 40, 0, buf.data()), 0u);
  EXPECT_FALSE(d.Modified);
  EXPECT_EQ(d.ReadSector(0, 0, 0, nullptr), 512u);  // a null buffer asks only the size
  EXPECT_EQ(d.ReadByte(184'319), 0x11);
  // The first offset past the image reads as 0, where the last one inside gives 0x11.
  EXPECT_EQ(d.ReadByte(184'320), 0);
  tFDC_Drive none;
  // 1000 bytes are more than a sector, so the image is taken, but neither the table nor a boot
  // sector gives it a geometry.
  ASSERT_TRUE(Load(none, std::vector<uint8_t>(1000, 0)));
  EXPECT_FALSE(none.GeometryValid);
  EXPECT_EQ(none.ReadSector(0, 0, 0, nullptr), 0u);
  EXPECT_EQ(none.ReadSector(0, 0, 0, buf.data()), 0u);
}

TEST(DriveGeometry, FatBootSectorsBeyondTheTable) {
  struct Case {
    const char* What;
    uint32_t Size;
    bool HardDisk;
    uint16_t BytesPerSector;
    uint8_t Fats;
    uint16_t Total;
    uint8_t Media;
    uint16_t SectorsPerTrack, Heads;
    bool Valid;
    Geometry G;
  };
  // The tracks follow from the total: 1600 / (2 * 10) = 80, and 320 / 8 = 40 for the one-sided
  // medium, whose heads field of 7 is ignored. None of the sizes is in the table, so the boot
  // sector has to decide.
  const Case cases[] = {
      {"media F0h takes the heads field", 900'000, false, 512, 2, 1600, 0xF0, 10, 2, true, {2, 80, 10, 512, true}},
      {"media FEh is one-sided", 900'000, false, 512, 2, 320, 0xFE, 8, 7, true, {1, 40, 8, 512, false}},
      {"a 4,999,999-byte image in a floppy drive", 4'999'999, false, 512, 2, 2880, 0xF0, 18, 2, true,
       {2, 80, 18, 512, true}},
      {"the same in a hard-disk drive", 4'999'999, true, 512, 2, 2880, 0xF0, 18, 2, false, {}},
      {"media F0h with no heads", 900'000, false, 512, 2, 1600, 0xF0, 10, 0, false, {}},
      {"no sectors per track", 900'000, false, 512, 2, 1600, 0xF9, 0, 2, false, {}},
      {"zero sector size", 900'000, false, 0, 2, 1600, 0xF9, 10, 2, false, {}},
      {"a sector size that is no power of two", 900'000, false, 500, 2, 1600, 0xF9, 10, 2, false, {}},
      {"five FATs", 900'000, false, 512, 5, 1600, 0xF9, 10, 2, false, {}},
      {"unknown media", 900'000, false, 512, 2, 1600, 0xF8, 10, 2, false, {}},
      {"sectors per track not below the total", 900'000, false, 512, 2, 10, 0xF9, 10, 2, false, {}},
      {"more than 20 MB even in a hard-disk drive", 5'000'000, true, 512, 2, 65535, 0xF0, 63, 16, false, {}},
  };
  for (const Case& c : cases) {
    tFDC_Drive d;
    d.HardDisk = c.HardDisk;
    ASSERT_TRUE(Load(d, BootSector(c.Size, c.BytesPerSector, c.Fats, c.Total, c.Media, c.SectorsPerTrack, c.Heads)));
    if (c.Valid)
      ExpectGeometry(d, c.G, c.What);
    else
      EXPECT_FALSE(d.GeometryValid) << c.What;
    // Holds with and without a geometry: the valid cases describe disks smaller than their images,
    // so nothing is added to or cut from the bytes.
    EXPECT_EQ(d.ImageSize(), c.Size) << c.What;
  }
}

// Headers and boot sectors that pass the checks but describe nonsense, and random ones: the
// drive either has no geometry or one every caller can count with, and both controllers
// read through it without stepping outside the image.
TEST(DriveGeometry, AbsurdHeadersAndBootSectorsGiveNoGeometryOrAUsableOne) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Image;
  };
  // Lays the header over the start of an image filled with 0xE5. The size must not be below the
  // header's length, which the smallest one used here, 33 bytes, respects.
  auto withHeader = [](cpmheader::HeaderSpec h, uint32_t size) {
    std::vector<uint8_t> image(size, 0xE5);
    const auto header = cpmheader::HeaderBytes(h);
    std::copy(header.begin(), header.end(), image.begin());
    return image;
  };
  cpmheader::HeaderSpec noSides = cpmheader::kKorvet, hugeSector = cpmheader::kKorvet;
  noSides.SidesLess1 = 0xFF;  // 255 + 1 in eight bits
  // Sector sizes are coded as 128 << N, so 16 stands for 8,388,608 bytes, far more than the whole
  // image.
  hugeSector.N = 16;
  std::vector<Case> cases = {
      {"a CP/M header with no sides", withHeader(noSides, 50'000)},
      {"a CP/M header with 8 MB sectors", withHeader(hugeSector, 50'000)},
      {"a CP/M header on a cut image", withHeader(cpmheader::kKorvet, 33)},
      {"a boot sector with 65535 heads", BootSector(900'000, 512, 2, 65535, 0xF0, 1, 65535)},
      {"a boot sector with 32 KB sectors", BootSector(900'000, 32768, 1, 600, 0xF0, 10, 2)},
  };
  // The fixed seed gives the same images on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> image(rng() % 4096 + 1);
    for (auto& b : image) b = uint8_t(rng());
    if (i % 2 == 0 && image.size() >= 32) {
      // Makes the checksum right, so that random bytes get past the header check and reach the
      // geometry code: byte 31 is 0x66 plus the first 31 bytes, kept to eight bits.
      uint8_t sum = 0x66;
      for (int k = 0; k < 31; ++k) sum = uint8_t(sum + image[k]);
      image[31] = sum;
    } else if (image.size() >= 28) {
      // Even images of 28 to 31 bytes are too short for the checksum and come here too. One to
      // four FATs and a known media byte let the random fields after them be looked at.
      image[16] = uint8_t(1 + rng() % 4);
      image[21] = 0xF0;
    }
    cases.push_back({"random", std::move(image)});
  }
  for (const Case& c : cases) {
    tFDC_WD279X wd;
    tFDC_POISK poisk;
    // The casts give both list elements the same pointer type, which the braced list needs.
    for (tFDC* fdc : {static_cast<tFDC*>(&wd), static_cast<tFDC*>(&poisk)}) {
      tFDC_Drive& d = *fdc->GetDrive(0);
      // An image smaller than one sector is refused.
      if (!d.LoadImage(c.Image.data(), uint32_t(c.Image.size()), "") || !d.GeometryValid) continue;
      ASSERT_GT(d.Sides, 0u) << c.What;
      ASSERT_GT(d.Tracks, 0u) << c.What;
      ASSERT_GT(d.SectorsPerTrack, 0u) << c.What;
      ASSERT_GT(d.SectorSize, 0u) << c.What;
      std::vector<uint8_t> sector(d.SectorSize);
      // Asks for the far corner of the geometry. Side and track count from 0 but the controller's
      // sector counts from 1, so SectorsPerTrack is the last one. The result is not checked, since
      // the image may end before it.
      fdc->ReadSector(0, d.Sides - 1, d.Tracks - 1, d.SectorsPerTrack, sector.data());
    }
    // Also runs when the image was refused or has no geometry, so the commands meet an empty or
    // unready drive as well. The drive has to be selected through the control register before a
    // command is given.
    wd.WriteControl(0x01);
    wd.ReadStatus();
    wd.ReadStatus();
    wd.WriteCommand(0x90);
    for (int k = 0; k < 2000; ++k) wd.ReadData();
    poisk.WriteControl(0x01);
    poisk.WriteCommand(0x80);
    // Stops when the controller asks for no more data; the limit of 2000 bounds the loop for huge
    // sectors.
    for (int k = 0; k < 2000 && poisk.DataRequest(); ++k) poisk.ReadData();
  }
}

class FatImages : public disktools::ScratchDir {};

// Reads logical sector Lba through the drive's own geometry.
std::vector<uint8_t> ReadLba(const tFDC_Drive& d, uint32_t Lba) {
  std::vector<uint8_t> s(d.SectorSize);
  // Splits the number into side, track and sector. With 9 sectors and 2 sides, sector 19 is on
  // cylinder 19 / 18 = 1, side (19 / 9) % 2 = 0, sector 1.
  const uint32_t perCylinder = d.SectorsPerTrack * d.Sides;
  EXPECT_EQ(d.ReadSector((Lba / d.SectorsPerTrack) % d.Sides, Lba / perCylinder, Lba % d.SectorsPerTrack, s.data()),
            d.SectorSize)
      << Lba;
  return s;
}

// The data of the root-directory file Name83 (11 characters), found through the drive.
std::vector<uint8_t> FatFileThroughDrive(const tFDC_Drive& d, const std::string& Name83) {
  const std::vector<uint8_t> boot = ReadLba(d, 0);
  auto u16 = [&](const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | (b[at + 1] << 8)); };
  // Everything is taken from the boot sector as read through the drive, not from the expected
  // values, so a wrong geometry leads to the wrong place and the file is not found or differs.
  const uint32_t bps = u16(boot, 11), perCluster = boot[13], reserved = u16(boot, 14), fats = boot[16];
  const uint32_t rootEntries = u16(boot, 17), fatSectors = u16(boot, 22);
  // The root directory follows the reserved sectors and the FATs. Its length is rounded up to
  // whole sectors: 64 entries of 32 bytes take 2048 bytes, or 4 sectors of 512.
  const uint32_t root = reserved + fats * fatSectors, data = root + (rootEntries * 32 + bps - 1) / bps;
  for (uint32_t e = 0; e < rootEntries; ++e) {
    // Entry 17 starts at byte 544, so it is in the second sector of the directory at offset 32. An
    // entry never crosses a sector's end, because 32 divides the sector size.
    const std::vector<uint8_t> s = ReadLba(d, root + e * 32 / bps);
    const size_t at = (e * 32) % bps;
    if (std::string(s.begin() + at, s.begin() + at + 11) != Name83) continue;
    // Data clusters are numbered from 2, hence the subtraction where the first sector is worked
    // out.
    const uint32_t cluster = u16(s, at + 26);
    const uint32_t size = u16(s, at + 28) | (u16(s, at + 30) << 16);
    std::vector<uint8_t> out;
    // A file written to a fresh disk lies in consecutive clusters.
    for (uint32_t lba = data + (cluster - 2) * perCluster; out.size() < size; ++lba) {
      const std::vector<uint8_t> sector = ReadLba(d, lba);
      out.insert(out.end(), sector.begin(), sector.end());
    }
    // Whole sectors were appended, so the rest of the last one is cut off: 30,000 bytes take 59
    // sectors, which hold 30,208.
    out.resize(size);
    return out;
  }
  // Records the failure without stopping the test; the empty result then fails the caller's
  // comparison too.
  ADD_FAILURE() << "not in the root directory: " << Name83;
  return {};
}

TEST_F(FatImages, MkfsFatFloppiesOfEverySizeReadThroughTheDrive) {
  QUELMAR_REQUIRE_TOOL("mkfs.fat");
  QUELMAR_REQUIRE_TOOL("mcopy");
  struct Case {
    uint32_t Kb;
    const char* HeadsSectors;
    const char* Media;
    Geometry G;
  };
  const Case cases[] = {
      {160, "1/8", "0xFE", {1, 40, 8, 512, false}},   {180, "1/9", "0xFC", {1, 40, 9, 512, false}},
      {200, "1/10", "0xFE", {1, 40, 10, 512, false}}, {320, "2/8", "0xFF", {2, 40, 8, 512, true}},
      {360, "2/9", "0xFD", {2, 40, 9, 512, true}},    {400, "2/10", "0xFD", {2, 40, 10, 512, true}},
      {720, "2/9", "0xF9", {2, 80, 9, 512, true}},    {1200, "2/15", "0xF9", {2, 80, 15, 512, true}},
      {1440, "2/18", "0xF0", {2, 80, 18, 512, true}},
      {800, "2/10", "0xF9", {2, 80, 10, 512, true}},  // outside the table: from the boot sector
  };
  // 30,000 bytes span several tracks on every format listed, so a wrong side order or track length
  // mixes up the content even if the directory was found.
  std::vector<uint8_t> content(30'000);
  std::mt19937 rng(7);
  for (auto& b : content) b = uint8_t(rng());
  WriteBytes(dir / "payload.bin", content);
  for (const Case& c : cases) {
    const std::string image = "f" + std::to_string(c.Kb) + ".img";
    // One FAT, one sector per cluster and 64 root entries are asked for. The lookup does not rely
    // on these numbers, as it reads them back from the boot sector.
    ASSERT_TRUE(RunTool(dir, {"mkfs.fat", "-C", "-g", c.HeadsSectors, "-M", c.Media, "-f", "1", "-s", "1", "-r", "64",
                          image, std::to_string(c.Kb)})
                    .ok)
        << image;
    ASSERT_TRUE(RunTool(dir, {"mcopy", "-i", image, "payload.bin", "::PAYLOAD.BIN"}).ok) << image;
    tFDC_Drive d;
    // Without a buffer the bytes come from the named file.
    ASSERT_TRUE(d.LoadImage(nullptr, 0, (dir / image).string()));
    ExpectGeometry(d, c.G, image);
    EXPECT_EQ(FatFileThroughDrive(d, "PAYLOAD BIN"), content) << image;
  }
}

TEST_F(FatImages, ABootSectorDescribingMoreThanTheFileExtendsTheImageWithZeros) {
  QUELMAR_REQUIRE_TOOL("mkfs.fat");
  ASSERT_TRUE(RunTool(dir, {"mkfs.fat", "-C", "-g", "2/18", "-M", "0xF0", "f.img", "1440"}).ok);
  // The cut keeps the boot sector at the front, which still describes 2880 sectors of 512, or
  // 1,474,560 bytes. The new length is not in the size table, so the boot sector decides.
  ASSERT_TRUE(RunTool(dir, {"truncate", "-s", "1000000", "f.img"}).ok);
  const std::vector<uint8_t> file = ReadBytes(dir / "f.img");
  ASSERT_EQ(file.size(), 1'000'000u);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, (dir / "f.img").string()));
  ExpectGeometry(d, {2, 80, 18, 512, true}, "truncated 1.44 MB");
  ASSERT_EQ(d.ImageSize(), 1'474'560u);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), d.Image.begin()));
  EXPECT_TRUE(std::all_of(d.Image.begin() + 1'000'000, d.Image.end(), [](uint8_t b) { return b == 0; }));
}

class DriveFiles : public disktools::ScratchDir {};

TEST_F(DriveFiles, LoadingRefusesMissingEmptyUnnamedOrSmallerThanASectorImages) {
  tFDC_Drive d;
  EXPECT_FALSE(d.LoadImage(nullptr, 0, ""));
  EXPECT_FALSE(d.LoadImage(nullptr, 0, (dir / "missing.kdi").string()));
  WriteBytes(dir / "empty.kdi", {});
  EXPECT_FALSE(d.LoadImage(nullptr, 0, (dir / "empty.kdi").string()));
  // The three refused loads must leave the drive as an empty one, with no name kept from the
  // attempts.
  EXPECT_EQ(d.ImageSize(), 0u);
  EXPECT_EQ(d.ImageData(), nullptr);
  EXPECT_TRUE(d.FileName.empty());
  // Less than one sector: of the size table's 512 bytes without a geometry, of the header's
  // 1024 bytes behind a Korvet CP/M header.
  std::vector<uint8_t> header(100, 0xE5);
  const auto korvet = cpmheader::HeaderBytes(cpmheader::kKorvet);
  std::copy(korvet.begin(), korvet.end(), header.begin());
  struct Case {
    const char* What;
    std::vector<uint8_t> Image;
    bool Taken;
  } const cases[] = {
      {"a 15-byte text file", std::vector<uint8_t>(15, 'x'), false},
      {"27 bytes, too short for a FAT boot sector", std::vector<uint8_t>(27, 0xF9), false},
      {"511 bytes", std::vector<uint8_t>(511, 0), false},
      {"a CP/M header on 100 bytes", header, false},
      {"512 bytes", std::vector<uint8_t>(512, 0), true},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / "small.kdi", c.Image);
    // Each image is tried from a file and then from memory; both ways must apply the same lower
    // limit.
    EXPECT_EQ(d.LoadImage(nullptr, 0, (dir / "small.kdi").string()), c.Taken) << c.What;
    EXPECT_EQ(Load(d, c.Image), c.Taken) << c.What;
    EXPECT_EQ(d.ImageSize(), c.Taken ? c.Image.size() : 0u) << c.What;
  }
}

TEST_F(DriveFiles, SavingWritesTheOwnFileOrTheNamedOne) {
  const fs::path own = dir / "own.img", other = dir / "other.img";
  std::vector<uint8_t> image(737'280, 0x42);
  tFDC_Drive d;
  // Bytes from a buffer keep the name they came with.
  ASSERT_TRUE(Load(d, image, own.string()));
  EXPECT_TRUE(d.DoorClosed);
  d.Image[5] = 9;
  // Changing Image directly passes by the drive's own writing methods, so the flag is set by hand
  // to see that the save clears it.
  d.Modified = true;
  ASSERT_TRUE(d.SaveImage());
  EXPECT_FALSE(d.Modified);
  image[5] = 9;
  EXPECT_EQ(ReadBytes(own), image);
  ASSERT_TRUE(d.SaveImage(other.string()));
  // Saving under another name makes that the drive's own file from then on.
  EXPECT_EQ(d.FileName, other.string());
  EXPECT_EQ(ReadBytes(other), image);
  tFDC_Drive empty;
  EXPECT_FALSE(empty.SaveImage(other.string()));
  // A drive without an image must refuse before it touches the target, or the good file would be
  // lost.
  EXPECT_EQ(ReadBytes(other), image);
}

TEST_F(DriveFiles, ASaveFailingPartWayKeepsTheOldFileByteForByte) {
  const fs::path path = dir / "disk.img";
  std::vector<uint8_t> old(737'280);
  std::iota(old.begin(), old.end(), 0);
  WriteBytes(path, old);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, path.string()));
  // Differs from the old pattern nearly everywhere, so even a partly overwritten file would not
  // compare equal.
  std::fill(d.Image.begin(), d.Image.end(), 0xEE);
  d.Modified = true;
  // The points are before the first byte, after one byte, further in and near the end, all below
  // the 737,280 bytes to be written.
  for (long long failAt : {0LL, 1LL, 65'536LL, 700'000LL}) {
    platform::FileWriteFault::FailAfterBytes = failAt;
    EXPECT_FALSE(d.SaveImage()) << failAt;
    // The fault is a global setting, so it is switched off at once; otherwise it would reach later
    // saves and other tests.
    platform::FileWriteFault::FailAfterBytes = -1;
    EXPECT_EQ(ReadBytes(path), old) << failAt;
    // The changes are still not on disk, so the flag has to stay set for a later save.
    EXPECT_TRUE(d.Modified) << failAt;
  }
  // One directory entry means that the failed saves left no partial file next to the disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  ASSERT_TRUE(d.SaveImage());
  EXPECT_EQ(ReadBytes(path), d.Image);
}

TEST_F(DriveFiles, GuestWritesNeedAWritableFile) {
  const fs::path path = dir / "disk.img";
  WriteBytes(path, std::vector<uint8_t>(737'280, 0));
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, path.string()));
  EXPECT_TRUE(d.WriteEnabled);
  d.WriteByte(10, 0x77);
  EXPECT_EQ(d.ReadByte(10), 0x77);
  EXPECT_TRUE(d.Modified);
  d.WriteByte(737'280, 1);  // past the end: nothing

  ::chmod(path.c_str(), 0444);
  // The permission is looked at when the image is loaded. The reload also drops the unsaved 0x77,
  // so byte 10 is 0 again before the refused write.
  ASSERT_TRUE(d.LoadImage(nullptr, 0, path.string()));
  EXPECT_FALSE(d.WriteEnabled);
  d.WriteByte(10, 0x77);
  EXPECT_EQ(d.ReadByte(10), 0);
  EXPECT_FALSE(d.Modified);

  // Bytes without a file behind them are write-protected as well.
  ASSERT_TRUE(Load(d, std::vector<uint8_t>(737'280, 0)));
  EXPECT_FALSE(d.WriteEnabled);
  // Saving them to a file of their own lets the guest write.
  ASSERT_TRUE(d.SaveImage((dir / "new.img").string()));
  EXPECT_TRUE(d.WriteEnabled);
}

TEST(DriveState, EjectAndDoorKeepWhatTheyShould) {
  tFDC_Drive d;
  d.HardDisk = false;
  ASSERT_TRUE(Load(d, std::vector<uint8_t>(737'280, 0), "x.img"));
  EXPECT_TRUE(d.IsReady());
  // Set by hand to see which door calls clear it: closing a closed door must not, opening it must.
  // IsReady is a separate answer that also depends on the door.
  d.Ready = true;
  d.SetClosed(true);  // no change
  EXPECT_TRUE(d.Ready);
  d.SetClosed(false);
  EXPECT_FALSE(d.Ready);
  EXPECT_FALSE(d.IsReady());
  d.Eject();
  EXPECT_EQ(d.ImageSize(), 0u);
  EXPECT_FALSE(d.GeometryValid);
  EXPECT_EQ(d.Sides + d.Tracks + d.SectorsPerTrack + d.SectorSize + d.ImageOffset, 0u);
  EXPECT_TRUE(d.FileName.empty());
  EXPECT_FALSE(d.DoorClosed);  // left as it was
  EXPECT_TRUE(d.SidesInterleaved);
}

// Loading ejects first; the bytes and the name a caller passes may be the drive's own.
TEST_F(DriveFiles, ReloadingTheDriveFromItsOwnImageOrFileKeepsTheBytes) {
  std::vector<uint8_t> image(184'320);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
  const std::string path = (dir / "disk.img").string();
  WriteBytes(path, image);
  tFDC_Drive d;
  ASSERT_TRUE(d.LoadImage(nullptr, 0, path));
  ASSERT_TRUE(d.LoadImage(nullptr, 0, d.FileName));
  EXPECT_EQ(d.FileName, path);
  EXPECT_EQ(d.Image, image);
  // The pointer leads into the very vector that the eject empties, so the load has to secure the
  // bytes before it ejects.
  ASSERT_TRUE(d.LoadImage(d.ImageData(), d.ImageSize(), d.FileName));
  EXPECT_EQ(d.Image, image);
  EXPECT_EQ(d.FileName, path);
  EXPECT_TRUE(d.GeometryValid);
}

TEST(Controller, FindDriveComparesNamesUpperCased) {
  tFDC fdc;
  const std::vector<uint8_t> image(737'280, 0);
  ASSERT_TRUE(fdc.GetDrive(2)->LoadImage(image.data(), uint32_t(image.size()), "/disks/Game.kdi"));
  EXPECT_EQ(fdc.FindDrive("/DISKS/GAME.KDI"), 2);
  EXPECT_EQ(fdc.FindDrive("/disks/Game.kdi "), -1);  // no trimming
  // The other drives are empty and have empty names, so a plain comparison would match one of
  // them; an empty or blank name must find nothing.
  EXPECT_EQ(fdc.FindDrive(""), -1);
  EXPECT_EQ(fdc.FindDrive(" \t"), -1);
  EXPECT_EQ(fdc.GetDrive(4), nullptr);
}

TEST(Controller, BiosSectorAccessIsOneBasedAndNeedsAReadyDrive) {
  tFDC fdc;
  std::vector<uint8_t> image(737'280);
  // Each byte holds the number of its sector, modulo 256, so the first byte read tells which
  // sector was delivered.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / 512);
  ASSERT_TRUE(fdc.GetDrive(0)->LoadImage(image.data(), uint32_t(image.size()), ""));
  std::vector<uint8_t> s(512);
  // The arguments are drive, side, track and sector. Sector 0 must be refused; taking 1 from it
  // would wrap around.
  EXPECT_EQ(fdc.ReadSector(0, 1, 0, 0, s.data()), 0u);
  ASSERT_EQ(fdc.ReadSector(0, 1, 0, 1, s.data()), 512u);
  EXPECT_EQ(s[0], 9);  // side 1 follows the 9 sectors of side 0
  EXPECT_EQ(fdc.ReadSector(1, 0, 0, 1, s.data()), 0u);  // empty drive
  EXPECT_EQ(fdc.ReadSector(7, 0, 0, 1, s.data()), 0u);
  EXPECT_FALSE(fdc.CheckReady(4));
  fdc.GetDrive(0)->SetClosed(false);
  EXPECT_EQ(fdc.WriteSector(0, 0, 0, 1, s.data()), 0u);
  EXPECT_FALSE(fdc.GetDrive(0)->Modified);
  // Opening the door kept the image, so closing it is enough to make the same write succeed.
  fdc.GetDrive(0)->SetClosed(true);
  EXPECT_EQ(fdc.WriteSector(0, 0, 0, 1, s.data()), 512u);
  EXPECT_TRUE(fdc.GetDrive(0)->Modified);
}

}  // namespace

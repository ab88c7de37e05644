// The Poisk/PC floppy controller at ports C0h-C6h driven over stamped images.

#include "devices/FDC_POISK.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DiskTools.h"
#include "tests/devices/Test_FDC_Stamps.h"

namespace {

const stamps::Layout k720{2, 80, 9, 512, true};
const stamps::Layout k180{1, 40, 9, 512, false};

class POISK : public disktools::ScratchDir {
 protected:
  void Mount(const stamps::Layout& L) { stamps::MountWritable(*fdc.GetDrive(0), dir / "disk.img", stamps::Image(L)); }
  // Type I commands leave Phase 3, in which the data register takes writes.
  void SeekTo(uint8_t track) {
    fdc.WriteCommand(0x00);
    fdc.WriteData(track);
    fdc.WriteCommand(0x10);
    ASSERT_EQ(fdc.Track, track);
  }
  std::vector<uint8_t> ReadSector(uint32_t size) {
    std::vector<uint8_t> v;
    while (fdc.DataRequest() && v.size() <= size) v.push_back(fdc.ReadData());
    return v;
  }
  tFDC_POISK fdc;
};

TEST_F(POISK, ReadAndWriteSectorScripts) {
  Mount(k720);
  fdc.WriteControl(0x11);  // drive 0, side 1
  SeekTo(5);
  fdc.WriteSectorRegister(4);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.DataRequest(), 1);
  EXPECT_EQ(fdc.ReadStatus(), 0x02);
  EXPECT_EQ(ReadSector(512), stamps::Sector(5, 1, 4, 512));
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
  EXPECT_EQ(fdc.ReadData(), 0);

  const std::vector<uint8_t> before = fdc.GetDrive(0)->Image;
  fdc.WriteCommand(0xA0);
  EXPECT_EQ(fdc.ReadStatus(), 0x02);
  for (uint32_t i = 0; fdc.DataRequest(); ++i) fdc.WriteData(uint8_t(~i));
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
  const tFDC_Drive& d = *fdc.GetDrive(0);
  EXPECT_TRUE(d.Modified);
  const uint32_t at = k720.Offset(5, 1, 4);
  EXPECT_EQ(at, ((5u * 2 + 1) * 9 + 3) * 512);
  for (uint32_t i = 0; i < d.ImageSize(); ++i)
    if (i < at || i >= at + 512) ASSERT_EQ(d.Image[i], before[i]) << i;
    else ASSERT_EQ(d.Image[i], uint8_t(~(i - at))) << i;
}

TEST_F(POISK, RegisterQuirks) {
  Mount(k720);
  // No drive selected yet: commands and register writes report 10h.
  fdc.WriteCommand(0x00);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);
  fdc.WriteTrackRegister(3);
  EXPECT_EQ(fdc.Track, 0);

  fdc.WriteControl(0x01);
  SeekTo(7);
  // A data write while idle is lost, so the seek uses the register's older value.
  fdc.WriteControl(0x01);
  fdc.WriteData(3);
  fdc.WriteCommand(0x10);
  EXPECT_EQ(fdc.Track, 7);
  // Step out at track 0 is no error on this chip.
  fdc.WriteCommand(0x00);
  fdc.WriteCommand(0x60);
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
  EXPECT_EQ(fdc.Track, 0);
  // Control bit 6 gives track 0 without a command.
  SeekTo(9);
  fdc.WriteSectorRegister(5);
  fdc.WriteControl(0x41);
  EXPECT_EQ(fdc.ReadStatus(), 0x04);
  EXPECT_EQ(fdc.Track, 0);
  EXPECT_EQ(fdc.Sector, 1);
  // Out-of-range registers.
  fdc.WriteSectorRegister(10);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);
  EXPECT_EQ(fdc.Sector, 1);
  fdc.WriteTrackRegister(80);
  EXPECT_EQ(fdc.Track, 0);
  fdc.WriteTrackRegister(79);
  EXPECT_EQ(fdc.Track, 79);
}

TEST_F(POISK, DriveFlags) {
  Mount(k720);
  fdc.WriteControl(0x05);  // drive 0 with bit 2
  EXPECT_EQ(fdc.ReadDriveFlag(), 0);
  fdc.WriteControl(0x01);
  EXPECT_EQ(fdc.ReadDriveFlag(), 1);
  fdc.SetDriveFlag();
  EXPECT_EQ(fdc.ReadDriveFlag(), 0);
  fdc.WriteControl(0x02);  // drive 1
  EXPECT_EQ(fdc.Drive, 1);
  EXPECT_EQ(fdc.ReadDriveFlag(), 1);
  fdc.WriteControl(0x0A);
  EXPECT_EQ(fdc.ReadDriveFlag(), 0);
}

TEST_F(POISK, CommandsNeedAReadyDrive) {
  fdc.WriteControl(0x01);  // empty
  fdc.WriteData(0x33);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.Phase, 0);
  EXPECT_EQ(fdc.DataRequest(), 0);
  EXPECT_EQ(fdc.ReadStatus(), 0x00);
}

// The run loop's poll finds the selected drive ready again after its door was shut, and only
// that drive: another is looked at when it is selected.
TEST_F(POISK, ThePollLooksAtTheSelectedDriveOnly) {
  Mount(k720);
  stamps::MountWritable(*fdc.GetDrive(1), dir / "other.img", stamps::Image(k720));
  fdc.Poll(0);
  EXPECT_FALSE(fdc.GetDrive(0)->Ready) << "no drive selected";
  fdc.WriteControl(0x01);  // drive 0
  for (uint8_t n = 0; n < 2; ++n) {
    fdc.GetDrive(n)->SetClosed(false);
    fdc.GetDrive(n)->SetClosed(true);
  }
  ASSERT_FALSE(fdc.GetDrive(0)->Ready);
  fdc.Poll(0);
  EXPECT_TRUE(fdc.GetDrive(0)->Ready);
  EXPECT_FALSE(fdc.GetDrive(1)->Ready);
}

TEST_F(POISK, ASingleSidedDiskIsAddressedByItsRealGeometry) {
  Mount(k180);
  fdc.WriteControl(0x01);
  SeekTo(1);
  fdc.WriteSectorRegister(1);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(ReadSector(512), stamps::Sector(1, 0, 1, 512));
  EXPECT_EQ(k180.Offset(1, 0, 1), 4'608u);
  fdc.WriteControl(0x11);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.ReadStatus(), 0x10);
  EXPECT_EQ(fdc.DataRequest(), 0);
}

TEST_F(POISK, AnImageWithoutAWritableFileIsWriteProtected) {
  const std::vector<uint8_t> image = stamps::Image(k720);
  ASSERT_TRUE(fdc.GetDrive(0)->LoadImage(image.data(), uint32_t(image.size()), ""));
  fdc.WriteControl(0x01);
  fdc.WriteCommand(0x00);
  EXPECT_EQ(fdc.ReadStatus(), 0x40);
  fdc.WriteCommand(0xA0);
  EXPECT_EQ(fdc.ReadStatus(), 0x40);
  EXPECT_EQ(fdc.DataRequest(), 0);
  fdc.WriteData(0x12);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(ReadSector(512), stamps::Sector(0, 0, 1, 512));
  EXPECT_EQ(fdc.GetDrive(0)->Image, image);
  EXPECT_FALSE(fdc.GetDrive(0)->Modified);
}

}  // namespace

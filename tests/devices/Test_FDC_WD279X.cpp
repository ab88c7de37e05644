// The Korvet's WD279x-style controller driven by register scripts over stamped images.

#include "devices/FDC_WD279X.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CpmHeader.h"
#include "tests/support/DiskTools.h"
#include "tests/devices/Test_FDC_Stamps.h"

namespace {

enum class Reg { Status, Track, Sector, Data, Control };
struct Step {
  char Op;  // 'W' writes the register, 'R' reads it and expects the value
  Reg R;
  uint8_t V;
};

void RunScript(tFDC_WD279X& fdc, std::initializer_list<Step> script, const std::string& what) {
  int n = 0;
  for (const Step& s : script) {
    ++n;
    if (s.Op == 'W') {
      switch (s.R) {
        case Reg::Status: fdc.WriteCommand(s.V); break;
        case Reg::Track: fdc.WriteTrackRegister(s.V); break;
        case Reg::Sector: fdc.WriteSectorRegister(s.V); break;
        case Reg::Data: fdc.WriteData(s.V); break;
        case Reg::Control: fdc.WriteControl(s.V); break;
      }
      continue;
    }
    uint8_t got = 0;
    switch (s.R) {
      case Reg::Status: got = fdc.ReadStatus(); break;
      case Reg::Track: got = fdc.Track; break;
      case Reg::Sector: got = fdc.Sector; break;
      case Reg::Data: got = fdc.ReadData(); break;
      case Reg::Control: got = fdc.Control; break;
    }
    EXPECT_EQ(int(got), int(s.V)) << what << ", step " << n;
  }
}

std::vector<uint8_t> ReadBytesFromData(tFDC_WD279X& fdc, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = fdc.ReadData();
  return v;
}

// The Korvet disk: 2 sides of 80 tracks, 5 sectors of 1024 bytes, header in front.
const stamps::Layout kKorvet{2, 80, 5, 1024, true};
const stamps::Layout kKorvetSingleSided{1, 80, 5, 1024, false};

std::vector<uint8_t> KorvetImage(const stamps::Layout& L, const cpmheader::HeaderSpec& H) {
  std::vector<uint8_t> image = stamps::Image(L);
  const auto header = cpmheader::HeaderBytes(H);
  std::copy(header.begin(), header.end(), image.begin());
  return image;
}

class WD279X : public disktools::ScratchDir {
 protected:
  void MountKorvet() { stamps::MountWritable(*fdc.GetDrive(0), dir / "korvet.kdi", KorvetImage(kKorvet, cpmheader::kKorvet)); }
  // Selects drive 0 (and the side) and lets the drive change be seen complete.
  void Select(uint8_t control) {
    fdc.WriteControl(control);
    fdc.ReadStatus();
    fdc.ReadStatus();
  }
  void SeekTo(uint8_t track) {
    fdc.WriteData(track);
    fdc.WriteCommand(0x10);
    fdc.ReadStatus();
    fdc.ReadStatus();
    ASSERT_EQ(fdc.Track, track);
  }
  tFDC_WD279X fdc;
};

TEST_F(WD279X, ControlWritesSelectDrivesAndSide) {
  fdc.WriteControl(0x02);
  EXPECT_EQ(fdc.Drive, 0);  // the first write after a reset always selects drive 0
  fdc.WriteControl(0x02);
  EXPECT_EQ(fdc.Drive, 1);
  EXPECT_EQ(fdc.Phase, 3);
  fdc.WriteControl(0x18);
  EXPECT_EQ(fdc.Drive, 3);
  fdc.WriteControl(0x10);
  EXPECT_EQ(fdc.Drive, 3);
  EXPECT_EQ(fdc.Side, 1);
  EXPECT_EQ(fdc.Control, 0x10);
}

TEST_F(WD279X, HeadPositioningScript) {
  MountKorvet();
  RunScript(fdc,
            {
                {'W', Reg::Control, 0x01},
                // A drive change reads busy once, then done (04h at track 0, 02h at sector 1).
                {'R', Reg::Status, 0x07}, {'R', Reg::Status, 0x26}, {'R', Reg::Status, 0x20},
                // Seek to track 80 of an 80-track disk: seek error, track register kept.
                {'W', Reg::Data, 80}, {'W', Reg::Status, 0x10},
                {'R', Reg::Status, 0x17}, {'R', Reg::Status, 0x36}, {'R', Reg::Status, 0x20},
                {'R', Reg::Track, 0},
                {'W', Reg::Data, 12}, {'W', Reg::Status, 0x10},
                {'R', Reg::Status, 0x03}, {'R', Reg::Status, 0x22}, {'R', Reg::Track, 12},
                {'W', Reg::Status, 0x48}, {'R', Reg::Status, 0x03}, {'R', Reg::Status, 0x22},  // step in
                {'R', Reg::Track, 13},
                {'W', Reg::Status, 0x68}, {'R', Reg::Status, 0x03}, {'R', Reg::Status, 0x22},  // step out
                {'W', Reg::Status, 0x28}, {'R', Reg::Status, 0x03}, {'R', Reg::Status, 0x22},  // step on out
                {'R', Reg::Track, 11},
                {'W', Reg::Status, 0x08}, {'R', Reg::Status, 0x07}, {'R', Reg::Status, 0x26},  // restore
                {'R', Reg::Track, 0},
                {'W', Reg::Status, 0x68}, {'R', Reg::Status, 0x17}, {'R', Reg::Status, 0x36},  // out at 0
                {'R', Reg::Status, 0x20},
                // Register writes out of range: 10h, register kept.
                {'W', Reg::Track, 80}, {'R', Reg::Track, 0},
                {'W', Reg::Sector, 6}, {'W', Reg::Sector, 0}, {'R', Reg::Sector, 1},
                {'W', Reg::Sector, 5}, {'R', Reg::Sector, 5},
                {'W', Reg::Track, 79}, {'R', Reg::Track, 79},
            },
            "positioning");
}

TEST_F(WD279X, ReadSectorScripts) {
  MountKorvet();
  Select(0x11);  // drive 0, side 1
  SeekTo(2);
  fdc.WriteSectorRegister(1);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.ReadStatus(), 0x03);
  const auto sector = ReadBytesFromData(fdc, 1024);
  EXPECT_EQ(sector, stamps::Sector(2, 1, 1, 1024));
  EXPECT_EQ(kKorvet.Offset(2, 1, 1), 25'600u);
  EXPECT_EQ(fdc.ReadStatus(), 0x20);
  EXPECT_EQ(fdc.ReadData(), 0);  // nothing more to take

  // Multi-sector read from sector 3 of a 5-sector track.
  fdc.WriteSectorRegister(3);
  fdc.WriteCommand(0x90);
  for (uint8_t s = 3; s <= 5; ++s) {
    EXPECT_EQ(fdc.ReadStatus(), 0x03) << int(s);
    EXPECT_EQ(ReadBytesFromData(fdc, 1024), stamps::Sector(2, 1, s, 1024)) << int(s);
  }
  EXPECT_EQ(fdc.Sector, 5);
  EXPECT_EQ(fdc.ReadStatus(), 0x20);
  // A transfer in progress ignores commands and register writes.
  fdc.WriteSectorRegister(1);
  fdc.WriteCommand(0x80);
  fdc.ReadData();
  fdc.WriteCommand(0xD8);
  fdc.WriteSectorRegister(4);
  EXPECT_FALSE(fdc.IrqRequest);
  EXPECT_EQ(fdc.Sector, 1);
  // A control write ends it.
  fdc.WriteControl(0x01);
  EXPECT_EQ(fdc.Phase, 0);
}

TEST_F(WD279X, WriteSectorStoresIntoTheImageOfAWritableFile) {
  MountKorvet();
  const std::vector<uint8_t> before = fdc.GetDrive(0)->Image;
  Select(0x01);
  SeekTo(7);
  fdc.WriteSectorRegister(4);
  fdc.WriteCommand(0xA0);
  EXPECT_EQ(fdc.ReadStatus(), 0x03);
  for (uint32_t i = 0; i < 1024; ++i) fdc.WriteData(uint8_t(i ^ 0x5A));
  EXPECT_EQ(fdc.ReadStatus(), 0x20);
  tFDC_Drive& d = *fdc.GetDrive(0);
  EXPECT_TRUE(d.Modified);
  const uint32_t at = kKorvet.Offset(7, 0, 4);
  for (uint32_t i = 0; i < d.ImageSize(); ++i)
    if (i < at || i >= at + 1024) ASSERT_EQ(d.Image[i], before[i]) << i;
    else ASSERT_EQ(d.Image[i], uint8_t((i - at) ^ 0x5A)) << i;
  // Saved and mounted again, the controller reads it back.
  ASSERT_TRUE(d.SaveImage());
  ASSERT_TRUE(d.LoadImage(nullptr, 0, (dir / "korvet.kdi").string()));
  Select(0x01);
  SeekTo(7);
  fdc.WriteSectorRegister(4);
  fdc.WriteCommand(0x80);
  const auto back = ReadBytesFromData(fdc, 1024);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(back[i], uint8_t(i ^ 0x5A)) << i;
}

TEST_F(WD279X, AnImageWithoutAWritableFileIsWriteProtected) {
  const auto image = KorvetImage(kKorvet, cpmheader::kKorvet);
  ASSERT_TRUE(fdc.GetDrive(0)->LoadImage(image.data(), uint32_t(image.size()), ""));
  RunScript(fdc,
            {
                {'W', Reg::Control, 0x01}, {'R', Reg::Status, 0x47}, {'R', Reg::Status, 0x66},
                {'R', Reg::Status, 0x60},  // write-protect shows with type I commands
                {'W', Reg::Status, 0xA0},  // refused: no transfer starts
                {'R', Reg::Status, 0x60}, {'W', Reg::Data, 0x99},
                {'W', Reg::Status, 0x80}, {'R', Reg::Status, 0x03},  // reading works
            },
            "write-protected");
  EXPECT_EQ(fdc.GetDrive(0)->Image, image);
  EXPECT_FALSE(fdc.GetDrive(0)->Modified);
}

TEST_F(WD279X, ASingleSidedDiskIsAddressedByItsRealGeometry) {
  stamps::MountWritable(*fdc.GetDrive(0), dir / "ss.kdi",
                        KorvetImage(kKorvetSingleSided, cpmheader::kKorvetSingleSided));
  ASSERT_EQ(fdc.GetDrive(0)->Sides, 1u);
  Select(0x01);
  SeekTo(3);
  fdc.WriteSectorRegister(2);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(ReadBytesFromData(fdc, 1024), stamps::Sector(3, 0, 2, 1024));
  EXPECT_EQ(kKorvetSingleSided.Offset(3, 0, 2), 3u * 5120 + 1024);
  // Side 1 does not exist: record not found until the next command, and nothing to read.
  fdc.WriteControl(0x11);
  fdc.ReadStatus();
  fdc.WriteCommand(0x80);
  EXPECT_EQ(fdc.Phase, 0);
  EXPECT_EQ(fdc.ReadStatus(), 0x30);
  EXPECT_EQ(fdc.ReadStatus(), 0x30);
  EXPECT_EQ(fdc.ReadData(), 0);
}

TEST_F(WD279X, NoReadyDriveFlickersTheBusyBitAndIgnoresCommands) {
  // Injected source: busy on digits below 5.
  const std::vector<uint32_t> digits = {0, 9, 4, 5, 12, 7};
  size_t next = 0;
  fdc.SetRandomSource([&] { return digits[next++ % digits.size()]; });
  fdc.WriteControl(0x01);  // drive 0 is empty
  std::vector<uint8_t> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(fdc.ReadStatus() & 0x09);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x09, 0x08, 0x09, 0x08, 0x09, 0x08}));
  fdc.WriteData(5);
  fdc.WriteCommand(0x10);
  fdc.WriteTrackRegister(5);
  fdc.WriteSectorRegister(3);
  EXPECT_EQ(fdc.Track, 0);
  EXPECT_EQ(fdc.Sector, 1);
  EXPECT_EQ(fdc.Command, 0);
  EXPECT_EQ(fdc.ReadData(), 0);

  // The default source is seeded, so two controllers flicker alike.
  tFDC_WD279X a, b;
  a.WriteControl(0x01);
  b.WriteControl(0x01);
  int busy = 0;
  for (int i = 0; i < 200; ++i) {
    const uint8_t s = a.ReadStatus();
    ASSERT_EQ(s, b.ReadStatus()) << i;
    busy += s & 1;
  }
  EXPECT_GT(busy, 50);
  EXPECT_LT(busy, 150);
}

TEST_F(WD279X, ForceInterruptAtOnce) {
  MountKorvet();
  Select(0x01);
  fdc.WriteCommand(0xD8);
  EXPECT_TRUE(fdc.IrqRequest);
  EXPECT_EQ(fdc.InterruptConditions, 0);
}

// The ready conditions wait for a change of the ready line, as the chip's do: a drive that is
// already ready when they are armed gives no interrupt for being ready.
TEST_F(WD279X, ReadyConditionsFireOnTheTransitionOnce) {
  struct Case {
    const char* name;
    uint8_t command;
    const char* doors;  // the door before each poll: 'o' opened, 'c' closed, '-' as it is
    const char* fires;  // whether that poll requests an interrupt
  };
  const Case cases[] = {
      {"not ready to ready", 0xD1, "-oco", "0010"},
      {"ready to not ready", 0xD2, "-oco", "0100"},
      {"both", 0xD3, "-ococ", "01100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MountKorvet();
    Select(0x01);
    fdc.WriteCommand(c.command);
    EXPECT_EQ(fdc.InterruptConditions, c.command & 0x0F);
    for (size_t i = 0; c.doors[i] != 0; ++i) {
      if (c.doors[i] != '-') fdc.GetDrive(0)->SetClosed(c.doors[i] == 'c');
      fdc.Poll(0);
      EXPECT_EQ(fdc.IrqRequest, c.fires[i] == '1') << "poll " << i;
      fdc.IrqRequest = false;
    }
    fdc.MasterReset();
  }
}

// The ready line is the selected drive's: selecting an empty drive drops it.
TEST_F(WD279X, SelectingAnEmptyDriveIsAReadyToNotReadyChange) {
  MountKorvet();
  Select(0x01);
  fdc.WriteCommand(0xD2);
  fdc.WriteControl(0x02);
  EXPECT_TRUE(fdc.IrqRequest);
}

// The system reset reaches the controller's master reset: the transfer and the armed conditions
// end and the registers are as after construction, while the drive keeps its disk.
TEST_F(WD279X, MasterResetClearsTheControllerAndKeepsTheDisk) {
  MountKorvet();
  Select(0x01);
  fdc.WriteCommand(0xD1);
  SeekTo(7);
  fdc.WriteSectorRegister(3);
  fdc.WriteCommand(0x90);
  ReadBytesFromData(fdc, 100);
  fdc.IrqRequest = true;
  fdc.MasterReset();
  EXPECT_EQ(fdc.Phase, 0);
  EXPECT_FALSE(fdc.IrqRequest);
  EXPECT_EQ(fdc.InterruptConditions, 0);
  EXPECT_EQ(fdc.Drive, 0xFF);
  EXPECT_EQ(fdc.Track, 0);
  EXPECT_EQ(fdc.Sector, 1);
  EXPECT_EQ(fdc.Control, 0);
  ASSERT_GT(fdc.GetDrive(0)->ImageSize(), 0u);
  // The disk answers as before: the first control write selects drive 0 again.
  Select(0x02);
  EXPECT_EQ(fdc.Drive, 0);
  fdc.WriteSectorRegister(2);
  fdc.WriteCommand(0x80);
  EXPECT_EQ(ReadBytesFromData(fdc, 1024), stamps::Sector(0, 0, 2, 1024));
  // The condition armed before the reset is gone: the door's change requests nothing.
  fdc.GetDrive(0)->SetClosed(false);
  fdc.Poll(0);
  fdc.GetDrive(0)->SetClosed(true);
  fdc.Poll(0);
  EXPECT_FALSE(fdc.IrqRequest);
}

}  // namespace

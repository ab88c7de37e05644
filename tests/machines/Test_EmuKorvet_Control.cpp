// The computer's control operations: requests, the machine kind, disks and the mouse mapping.

#include <gtest/gtest.h>

#include <fstream>

#include "machines/EmuKorvet_Glue.h"
#include "tests/machines/KorvetRig.h"

namespace {

// A machine of another class than the Korvet's, as the PC machines will be.
class OtherMachine : public tMemory_Korvet64Kb {
 public:
  using tMemory_Korvet64Kb::tMemory_Korvet64Kb;
  // The class changes no behaviour; its own table and typeid are enough for the computer to treat
  // it as a different machine.
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override {
    return glue::FillGlue<OtherMachine>(Table);
  }
};

class ControlTest : public ::testing::Test {
 protected:
  // The host refuses by default, so a test that needs consent has to set Answer itself. The image
  // is 720 x 1024 bytes, all E5h, so a changed byte stands out.
  void SetUp() override {
    rig.host.Answer = false;
    disk = rig.roms / "disk.kdi";
    std::vector<uint8_t> image(737280, 0xE5);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a test loads it.
    std::ofstream(disk, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  tComputer_I8080_Korvet& c() { return rig.computer; }

  KorvetRig rig;
  std::string disk;
};

// Outside a run, Pause and Resume neither set Paused nor raise an event.
TEST_F(ControlTest, PauseAndResumeActOnlyDuringARun) {
  int events = 0;
  c().OnStateChange = [&](tComputer_I8080_Korvet&) { ++events; };
  c().Pause();
  c().Resume();
  EXPECT_FALSE(c().Paused);
  EXPECT_EQ(events, 0);
  // Cleared by hand, so that the next check sees the effect of SetRequest alone. Even storing
  // false marks a request as pending, while the request itself still reads back as false.
  c().RequestPending = false;
  c().SetRequest(tComputer_I8080_Korvet::kResumeRequest, false);
  EXPECT_TRUE(c().RequestPending) << "any value marks a request as pending";
  EXPECT_FALSE(c().GetRequest(tComputer_I8080_Korvet::kResumeRequest));
}

// Drives are numbered from 0 and named from A, so the image in drive 1 is reported as being in B.
// A refusal leaves drive 0 empty; after consent both drives hold the same file.
TEST_F(ControlTest, LoadingAnImageAnotherDriveHoldsAsks) {
  ASSERT_TRUE(c().LoadDisk(1, disk));
  EXPECT_TRUE(c().LoadDisk(1, disk)) << "the same drive again asks nothing";
  EXPECT_TRUE(rig.host.Questions.empty());
  EXPECT_FALSE(c().LoadDisk(0, disk));
  ASSERT_EQ(rig.host.Questions.size(), 1u);
  EXPECT_EQ(rig.host.Questions[0], "Load Disk to Drive A|This disk image already used in drive  B! Really need to open it again?");
  EXPECT_FALSE(c().IsDiskLoaded(0));
  rig.host.Answer = true;
  EXPECT_TRUE(c().LoadDisk(0, disk));
  EXPECT_EQ(c().GetDiskFileName(0), disk);
  EXPECT_EQ(rig.host.Questions.size(), 2u);
}

TEST_F(ControlTest, UnloadingAsksAboutChangesFirst) {
  ASSERT_TRUE(c().LoadDisk(2, disk));
  // Set directly, in place of a disk write by the machine. The flag must still be set when the
  // host is asked, so the question has to come before the image is dropped.
  c().Machine->FDC->GetDrive(2)->Modified = true;
  c().UnloadDisk(2);
  ASSERT_FALSE(rig.host.DiskQuestions.empty());
  EXPECT_EQ(rig.host.DiskQuestions.back().Drive, 2);
  EXPECT_TRUE(rig.host.DiskQuestions.back().Modified);
  EXPECT_FALSE(c().IsDiskLoaded(2));
  // Drive 3 never had a disk here: the door's state is kept apart from whether an image is loaded.
  c().SetDriveClosed(3, true);
  EXPECT_TRUE(c().GetDriveClosed(3));
  EXPECT_EQ(c().GetDiskInfo(0), "");
}

// A changed image whose write-back failed stays in its drive, on unloading and on replacing.
TEST_F(ControlTest, AFailedWriteBackKeepsTheImageInItsDrive) {
  ASSERT_TRUE(c().LoadDisk(2, disk));
  tFDC_Drive& drive = *c().Machine->FDC->GetDrive(2);
  drive.Modified = true;
  rig.host.WriteBackFails = true;
  c().UnloadDisk(2);
  EXPECT_TRUE(c().IsDiskLoaded(2));
  // Loading even the same file has to be refused, because it would replace the changed bytes in
  // memory with the old ones on disk.
  EXPECT_FALSE(c().LoadDisk(2, disk));
  EXPECT_TRUE(drive.Modified) << "not reloaded from the file";
  rig.host.WriteBackFails = false;
  // The failure is not final: once writing works again, the same call empties the drive.
  c().UnloadDisk(2);
  EXPECT_FALSE(c().IsDiskLoaded(2));
}

// When the new kind is served by the class already in place, the object is kept. The same pointer,
// the marker byte in RAM and the loaded disk all show that nothing was rebuilt.
TEST_F(ControlTest, AnotherKindOfTheSameClassKeepsTheMachine) {
  ASSERT_TRUE(c().LoadDisk(0, disk));
  tMemory_Korvet64Kb* machine = c().Machine.get();
  machine->RAM[0x8000] = 0x77;
  c().SelectMachineKind(1);
  EXPECT_EQ(c().Machine.get(), machine);
  EXPECT_EQ(c().GetMachineKind(), 1);
  EXPECT_EQ(c().Machine->RAM[0x8000], 0x77);
  EXPECT_TRUE(c().IsDiskLoaded(0));
}

// The other class is installed by hand and bound before use. Selecting kind 0 then calls for
// tMemory_Korvet64Kb, so the computer has to build a new object and move the disks and sound
// device across.
TEST_F(ControlTest, ANewMachineObjectTakesOverTheDisksAndTheSoundDevice) {
  c().Machine = std::make_unique<OtherMachine>(&c());
  c().SelectCpuType(0);
  ASSERT_TRUE(c().LoadDisk(0, disk));
  c().Machine->FDC->GetDrive(0)->Modified = true;
  c().Machine->FDC->GetDrive(0)->Image[100] = 0x42;
  c().Machine->Timer->GetSoundChannel()->SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  // Read back instead of assuming kDeviceWaveOut, so the test checks that the choice carries over,
  // whichever device SelectDevice settled on.
  const uint8_t device = c().Machine->Timer->GetSoundChannel()->DeviceKind;
  // Emptied here, so that the four questions counted below come from the change of machine alone.
  rig.host.DiskQuestions.clear();
  c().SelectMachineKind(0);
  EXPECT_EQ(typeid(*c().Machine), typeid(tMemory_Korvet64Kb));
  tFDC_Drive& a = *c().Machine->FDC->GetDrive(0);
  EXPECT_EQ(a.FileName, disk);
  EXPECT_EQ(a.Image[100], 0x42) << "the changed bytes go with the image";
  EXPECT_FALSE(a.Modified);
  EXPECT_TRUE(a.DoorClosed);
  EXPECT_FALSE(c().IsDiskLoaded(1));
  EXPECT_EQ(c().Machine->Timer->GetSoundChannel()->DeviceKind, device);
  // The old machine asked about its changed image before it went.
  ASSERT_EQ(rig.host.DiskQuestions.size(), 4u);
  EXPECT_TRUE(rig.host.DiskQuestions[0].Modified);
  EXPECT_EQ(c().Callbacks.ReadByte, &glue::CpuReadByte<tMemory_Korvet64Kb>) << "the glue follows the new class";
}

// A point scales by 512 / w and 256 / h and is rounded, not cut: 1023 x 512 / 1024 = 511.5 gives
// 512. ScreenToMachine returns the point unclamped, so it may lie past the frame or be negative.
TEST_F(ControlTest, CanvasPointsMapOntoTheFrameWithAMargin) {
  // Here maps is the result expected from ScreenToMachine and inside the one from MouseMove. They
  // differ for -16, which maps to -8 but lies beyond the margin, while -5 is still within it.
  struct Case {
    int32_t x, y, w, h;
    bool maps;
    TPoint point;
    bool inside;
  };
  const Case cases[] = {
      {1023, 511, 1024, 512, true, {512, 256}, true},  // clamps to (511, 255)
      {-10, 0, 1024, 512, true, {-5, 0}, true},        // inside the margin: (0, 0)
      {-16, 0, 1024, 512, true, {-8, 0}, false},       // outside it
      {511, 255, 512, 256, true, {511, 255}, true},
      {100, 100, 0, 512, false, {}, false},  // a minimised panel maps nothing
      {100, 100, 1024, 0, false, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y) + " on " + std::to_string(k.w) + "x" + std::to_string(k.h));
    TPoint p{1234, 1234};
    EXPECT_EQ(c().ScreenToMachine(k.x, k.y, k.w, k.h, p), k.maps);
    if (k.maps) {
      EXPECT_EQ(p, k.point);
    }
    EXPECT_EQ(c().MouseMove(k.x, k.y, k.w, k.h), k.inside);
    // No outcome is checked. The call must merely cope with the same points, including a width or
    // height of zero, by which the scaling would otherwise divide.
    c().MouseButton(1, k.x, k.y, k.w, k.h, true);
  }
}

}  // namespace

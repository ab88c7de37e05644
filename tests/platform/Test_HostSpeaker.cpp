/*
 * Drives the speaker ports as a PC program would and checks the Linux sound events that come out.
 * The fixture builds a fake device tree in a scratch folder, from which MakeInputPcSpeaker picks a
 * device by its capability text; port writes then reach that device's event node, here a plain
 * file. Activate has to succeed before any sound is written, while the port values can be read
 * back without a device.
 */
#include <gtest/gtest.h>

#include <linux/input.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/HostSpeaker.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for /sys/class/input and /dev/input: the event node is a plain file, so the
// events written to it can be read back.
class FakeInputTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "dev");
    AddDevice("event0", "0");      // a keyboard: no sound
    AddDevice("event4", "6");      // SND_BELL and SND_TONE: the pcspkr node
    AddDevice("mouse0", "6");      // not an event node
  }

  // The capability text is a bit mask with one bit per sound code: bell is bit 1 and tone bit 2,
  // so both give 6. The empty file under dev is the node that gets opened for writing.
  void AddDevice(const std::string& name, const std::string& snd) {
    fs::create_directories(root / "sys" / name / "device" / "capabilities");
    std::ofstream(root / "sys" / name / "device" / "capabilities" / "snd") << snd << "\n";
    std::ofstream(root / "dev" / name);
  }

  // Reads whole records only; a cut-off last record would end the loop without being counted.
  std::vector<input_event> Events(const std::string& name) {
    std::ifstream in(root / "dev" / name, std::ios::binary);
    std::vector<input_event> events;
    input_event ev{};
    while (in.read(reinterpret_cast<char*>(&ev), sizeof(ev))) events.push_back(ev);
    return events;
  }

  testsupport::ScratchDir scratch;
  fs::path root = scratch.path();
};

TEST_F(FakeInputTree, FindsTheToneDeviceAndWritesSndToneEvents) {
  {
    // The inner block destroys host before the file is read, because closing the device writes the
    // last of the three events.
    platform::HostSpeakerPorts host(platform::MakeInputPcSpeaker(root / "sys", root / "dev"));
    ASSERT_TRUE(host.DeviceExists());
    ASSERT_TRUE(host.Activate());
    // 0xB6 sets timer channel 2 to a square wave with the divisor sent low byte first. The divisor
    // is 0x0533 = 1331, and 1193182 Hz / 1331 gives the 896 Hz expected below. Bits 0 and 1 of
    // port 0x61 then open the timer gate and the speaker, and clearing them ends the tone.
    host.Out(0x43, 0xB6);
    host.Out(0x42, 0x33);
    host.Out(0x42, 0x05);
    host.Out(0x61, 0x03);
    host.Out(0x61, 0x00);
  }
  const std::vector<input_event> events = Events("event4");
  ASSERT_EQ(events.size(), 3u) << "the tone, its end, and silence when the device is closed";
  for (const input_event& ev : events) {
    EXPECT_EQ(ev.type, EV_SND);
    EXPECT_EQ(ev.code, SND_TONE);
  }
  EXPECT_EQ(events[0].value, 896);
  EXPECT_EQ(events[1].value, 0);
  EXPECT_TRUE(Events("event0").empty());
}

TEST_F(FakeInputTree, NoToneDeviceMeansNoSpeaker) {
  // event0 and mouse0 remain: one has no sound bits, the other has them but is not named as an
  // event node.
  fs::remove_all(root / "sys" / "event4");
  platform::HostSpeakerPorts host(platform::MakeInputPcSpeaker(root / "sys", root / "dev"));
  EXPECT_FALSE(host.DeviceExists());
  EXPECT_FALSE(host.Activate());
  platform::HostSpeakerPorts none(platform::MakeInputPcSpeaker(root / "missing", root / "dev"));
  EXPECT_FALSE(none.DeviceExists());
}

TEST_F(FakeInputTree, ANodeThatCannotBeOpenedIsNotActivated) {
  // The capability entry stays, so the device is still found; only opening its node fails.
  fs::remove(root / "dev" / "event4");
  platform::HostSpeakerPorts host(platform::MakeInputPcSpeaker(root / "sys", root / "dev"));
  EXPECT_TRUE(host.DeviceExists());
  EXPECT_FALSE(host.Activate());
  host.Out(0x61, 0x03);  // nothing to sound on, nothing fails
  EXPECT_EQ(host.In(0x61), 0x03);
}

}  // namespace

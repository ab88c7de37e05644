/*
 * Puts a recording fake in place of the host's speaker and checks what reaches it from the driver
 * functions, from the guest timer's sound channel and from direct port writes. The fixture
 * installs a FakeSpeakerDevice before each test and removes it afterwards. The device and the tone
 * outputs it opens share the fixture's FakeSpeaker by reference, so a test sets what the device
 * can do there and reads the recorded tones back from it. The host speaker is global state, which
 * is why tests clear the tones after their preparations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/EmuDevice.h"
#include "devices/PortIO.h"
#include "devices/TIMER_I8253.h"
#include "platform/HostSpeaker.h"

namespace {

// A host speaker device that records the tones it is asked to sound.
struct FakeSpeaker {
  bool exists = true;
  bool writable = true;
  // Frequencies in Hz in the order they were asked for; 0 stands for silence.
  std::vector<uint32_t> tones;
};

class FakeTones final : public platform::ToneOutput {
 public:
  explicit FakeTones(FakeSpeaker& s) : s_(s) {}
  void Tone(uint32_t Hz) override { s_.tones.push_back(Hz); }

 private:
  // Held by reference, so the FakeSpeaker must outlive any output opened on it.
  FakeSpeaker& s_;
};

class FakeSpeakerDevice final : public platform::SpeakerDevice {
 public:
  explicit FakeSpeakerDevice(FakeSpeaker& s) : s_(s) {}
  bool Exists() override { return s_.exists; }
  std::unique_ptr<platform::ToneOutput> OpenForWriting() override {
    // A null result is how a device that is missing or cannot be written is reported; Exists tells
    // the two cases apart.
    if (!s_.exists || !s_.writable) return nullptr;
    return std::make_unique<FakeTones>(s_);
  }

 private:
  FakeSpeaker& s_;
};

class HostSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetHostSpeakerDevice(std::make_unique<FakeSpeakerDevice>(speaker)); }
  // Must run before the speaker member is destroyed, since the installed device still refers to
  // it.
  void TearDown() override { platform::SetHostSpeakerDevice(nullptr); }
  FakeSpeaker speaker;
};

TEST_F(HostSpeakerTest, DriverControlReportsTheSpeakerDevice) {
  struct Case {
    const char* name;
    bool exists, writable;
    bool installed, activated, fileMissing, accessDenied;
  };
  const Case cases[] = {
      {"usable device", true, true, true, true, false, false},
      {"no device", false, false, false, false, true, false},
      {"device not writable", true, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    speaker.exists = c.exists;
    speaker.writable = c.writable;
    // Installs the device afresh, so that no output opened in the previous case is carried into
    // this one.
    platform::SetHostSpeakerDevice(std::make_unique<FakeSpeakerDevice>(speaker));
    EXPECT_EQ(IsSpeakerDriverInstalled(), c.installed);
    EXPECT_EQ(UninstallSpeakerDriver(), c.installed);
    // Both flags start as true, so the call has to clear them and cannot pass by leaving them
    // alone.
    bool fileMissing = true, accessDenied = true;
    EXPECT_EQ(InstallSpeakerDriver("/opt/quelmar/", fileMissing, accessDenied), c.activated);
    EXPECT_EQ(fileMissing, c.fileMissing);
    EXPECT_EQ(accessDenied, c.accessDenied);
    EXPECT_EQ(CheckPortMap(), c.activated);
    EXPECT_EQ(ActivateSpeakerDriver(), c.activated);
    EXPECT_EQ(tSoundOutputDevice_Speaker().Available, c.activated);
  }
  EXPECT_TRUE(IsWinNT());
  EXPECT_FALSE(IsWin9x());
}

TEST_F(HostSpeakerTest, NoSpeakerDeviceLeavesTheSilentDevice) {
  speaker.exists = false;
  tTimer_i8254_SoundChannel sc;
  EXPECT_EQ(sc.SpeakerAvailable, 0);
  sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceSpeaker);
  // The choice of the speaker is not refused with an error: the channel falls back to its silent
  // device, and callers have to look at DeviceKind to find out.
  EXPECT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSilent);
  EXPECT_TRUE(speaker.tones.empty());
}

// The PC BIOS beep as a guest program writes it, through the PC's channel 2.
TEST_F(HostSpeakerTest, PcBiosBeepSoundsOneToneAndStopsIt) {
  tTimer_i8254 timer(true);
  timer.SetChannel(2, std::make_unique<tTimer_i8254_SoundChannel>());
  auto& sc = *timer.GetSoundChannel();
  sc.InputClock = 1190000;
  sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceSpeaker);
  ASSERT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSpeaker);
  // Drops whatever selecting the device sounded, so the exact lists below hold only what the beep
  // causes.
  speaker.tones.clear();

  int64_t now = 100;
  // B6h selects channel 2, low byte then high byte, and mode 3, the square wave. The two counter
  // writes must follow in that order.
  timer.WriteControl(0xB6, now);  // OUT 43h, B6h
  sc.WriteCounter(0x33, now);     // OUT 42h: count 0533h
  sc.WriteCounter(0x05, now);
  EXPECT_TRUE(speaker.tones.empty()) << "nothing sounds before port 61h";
  // IN 61h; OR 3; OUT 61h, as the PC machine passes it on: enable, then gate.
  sc.SetEnable(1, now);
  sc.SetGate(1, now);
  // The list is compared whole, so enable and gate together may give only one tone. 1,190,000 /
  // 1331 is 894.06, sounded as 894.
  EXPECT_EQ(speaker.tones, (std::vector<uint32_t>{894})) << "1,190,000 Hz / 1331";
  now += 2000000;
  sc.SetEnable(0, now);  // AND FCh; OUT 61h
  sc.SetGate(0, now);
  // Closing enable and gate adds a single 0, although both calls could have stopped the tone.
  EXPECT_EQ(speaker.tones, (std::vector<uint32_t>{894, 0}));
  EXPECT_EQ(platform::HostSpeaker().Control(), 0xB6);
  EXPECT_EQ(platform::HostSpeaker().Reload(), 0x0533);
}

TEST_F(HostSpeakerTest, SpeakerPassesModeAndCountToTheHostTimer) {
  tSoundOutputDevice_Speaker d;
  ASSERT_EQ(d.Available, 1);
  const platform::HostSpeakerPorts& host = platform::HostSpeaker();
  // 36h addresses channel 0. The speaker hangs on channel 2 of the host, so the channel bits are
  // replaced: 36h becomes B6h and the mode is kept.
  d.SetMode(0x36);
  EXPECT_EQ(host.Control(), 0xB6) << "channel 2, low then high byte";
  // Both top bits set make this a read-back command, which programs no channel. The device records
  // it as its mode but leaves the host's control word alone.
  d.SetMode(0xC6);
  EXPECT_EQ(d.Mode, 0xC6);
  EXPECT_EQ(host.Control(), 0xB6) << "a read-back command is not passed on";

  // The count goes as it stands, with the clock it counts.
  EXPECT_EQ(d.InputClock, platform::HostSpeakerPorts::kHostTimerHz) << "a device of its own counts as the host";
  struct Case {
    uint32_t clock;
    uint16_t count;
  };
  const Case cases[] = {{2000000, 1}, {2000000, 4535}, {1190000, 1331}, {1193182, 2}};
  for (const Case& c : cases) {
    d.InputClock = c.clock;
    // InputClock has to be set before SetCount, which passes the clock on together with the count.
    d.SetCount(c.count);
    EXPECT_EQ(host.Reload(), c.count) << c.count;
    EXPECT_EQ(host.InputClock(), c.clock) << c.count;
    EXPECT_EQ(d.Count, c.count);
  }
  d.InputClock = 0;
  d.SetCount(1193);
  EXPECT_EQ(host.InputClock(), platform::HostSpeakerPorts::kHostTimerHz) << "no clock is the host's own";
}

// The Korvet's sound channel runs at 2 MHz, the PC's at the host timer's rate; either way the
// host speaker sounds the guest timer's clock over the count, whether the count comes before
// or after the speaker is chosen.
TEST_F(HostSpeakerTest, SoundChannelGivesTheHostTheGuestsTone) {
  struct Case {
    const char* name;
    uint32_t clock;
    bool halve;  // the Korvet sets its sound channel's halve flag
    uint16_t count;
    double hz;
  };
  const Case cases[] = {
      {"Korvet, 2 MHz", 2000000, true, 4535, 441.0},
      {"PC timer rate", 1193182, false, 1193, 1000.0},
      {"PC machines, 1.19 MHz", 1190000, false, 1331, 894.1},
  };
  for (const Case& c : cases)
    for (bool countFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (countFirst ? ", count before the speaker" : ""));
      tTimer_i8254_SoundChannel sc;
      sc.InputClock = c.clock;
      // The halve flag must not change the tone on the host speaker: 2,000,000 / 4535 is 441 Hz
      // with the flag set.
      sc.SetSpeakerHalveCount(c.halve);
      // Writes the low byte first, as control word 36h demands: 4535 is 11B7h, so B7h and then
      // 11h.
      const auto program = [&] {
        sc.WriteControl(0x36, 0);  // mode 3, low then high byte
        sc.WriteCounter(static_cast<uint8_t>(c.count), 0);
        sc.WriteCounter(static_cast<uint8_t>(c.count >> 8), 0);
      };
      // A count written earlier must be handed over when the speaker is selected; otherwise this
      // order would leave the host without a tone.
      if (countFirst) program();
      sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceSpeaker);
      ASSERT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSpeaker);
      if (!countFirst) program();
      sc.SetEnable(1, 0);
      sc.SetGate(1, 0);
      ASSERT_FALSE(speaker.tones.empty());
      // Tones are whole numbers of Hz, hence the tolerance of 1.
      EXPECT_NEAR(speaker.tones.back(), c.hz, 1.0);
      EXPECT_EQ(platform::HostSpeaker().ToneHz(), speaker.tones.back());
    }
}

TEST_F(HostSpeakerTest, ResetReadsPort61AndSwitchesTheSpeakerOff) {
  WritePort(0x43, 0xB6);
  WritePort(0x42, 0x00);
  // Completes the count 1000h, which is 4096.
  WritePort(0x42, 0x10);
  WritePort(0x61, 0x4B);
  speaker.tones.clear();
  ASSERT_TRUE(ActivateSpeakerDriver());
  WritePort(0x61, 0x4B);
  // The count written before activation is still in force: 1,193,182 / 4096 gives 291 Hz as soon
  // as port 61h opens gate and data.
  EXPECT_EQ(speaker.tones, (std::vector<uint32_t>{291}));
  tSoundOutputDevice_Speaker d;
  // Creating the device clears the two low bits of port 61h, gate and data, and keeps the others:
  // 4Bh becomes 48h.
  EXPECT_EQ(ReadPort(0x61), 0x48) << "the other bits of port 61h are kept";
  EXPECT_EQ(speaker.tones.back(), 0u);
}

TEST_F(HostSpeakerTest, HostModelSoundsOnlyPeriodicModesWithGateAndData) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint32_t hz;
  };
  // 04A9h is 1193, and 1,193,182 / 1193 gives 1000 Hz. A count of 0 counts as 65536, hence 18 Hz.
  // C8h alone is 200, and 5965.9 is rounded to 5966. A tone needs a periodic mode, a complete
  // count and both low bits of port 61h; if one is lacking the result is 0.
  const Case cases[] = {
      {"square wave", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}}, 1000},
      {"rate generator", {{0x43, 0xB4}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}}, 1000},
      {"count 0 is 65536", {{0x43, 0xB6}, {0x42, 0x00}, {0x42, 0x00}, {0x61, 0x03}}, 18},
      {"low byte only", {{0x43, 0x96}, {0x42, 0xC8}, {0x61, 0x03}}, 5966},
      {"one-shot mode", {{0x43, 0xB0}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}}, 0},
      {"gate only", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x01}}, 0},
      {"data only", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x02}}, 0},
      {"half a count", {{0x43, 0xB6}, {0x42, 0xA9}, {0x61, 0x03}}, 0},
      {"other channels are ignored", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x43, 0x36}, {0x61, 0x03}}, 1000},
      {"a new control word stops the tone", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x43, 0xB6}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own port model, apart from the global one, so control words and
    // half-written counts cannot leak into the next case.
    platform::HostSpeakerPorts host(std::make_unique<FakeSpeakerDevice>(speaker));
    ASSERT_TRUE(host.Activate());
    for (auto [port, value] : c.writes) host.Out(port, value);
    EXPECT_EQ(host.ToneHz(), c.hz);
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/EmuDevice.h"
#include "devices/TIMER_I8253.h"
#include "platform/WaveOut.h"

namespace {

using Block = std::vector<uint8_t>;

// A host output that records every block it is given; it plays a block at once unless held.
struct FakeWave {
  bool suitable = true;
  bool opens = true;
  bool hold = false;
  int opened = 0;
  std::vector<Block> played;
  platform::WaveRing* ring = nullptr;
};

class FakeWaveOutput final : public platform::WaveOutput {
 public:
  explicit FakeWaveOutput(FakeWave& f) : f_(f) {}
  bool HasSuitableDevice() override { return f_.suitable; }
  bool Open(platform::WaveRing& Ring) override {
    if (!f_.opens) return false;
    ++f_.opened;
    f_.ring = &Ring;
    Ring.Open.store(1);
    return true;
  }
  void Write(uint8_t Index) override {
    const auto& samples = f_.ring->Blocks[Index].Samples;
    f_.played.emplace_back(samples, samples + platform::kWaveBlockBytes);
    if (!f_.hold) f_.ring->Blocks[Index].Busy.store(0);
  }
  void Close() override {}

 private:
  FakeWave& f_;
};

class WithFakeWave : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWaveOutputFactory([this] { return std::make_unique<FakeWaveOutput>(wave); });
  }
  void TearDown() override {
    platform::SetWaveOutputFactory(nullptr);
  }
  FakeWave wave;
};

uint8_t Source[tSoundOutputDevice::kBlockSamples];

const uint8_t (&Pattern(uint8_t seed))[tSoundOutputDevice::kBlockSamples] {
  for (size_t i = 0; i < sizeof(Source); ++i) Source[i] = static_cast<uint8_t>((i + seed) % 3 == 0 ? 0 : seed);
  return Source;
}

TEST(EmuDevice, SilentDeviceKeepsItsValuesAndTakesBuffers) {
  tSoundOutputDevice d;
  EXPECT_EQ(d.Available, 1);
  EXPECT_TRUE(d.UsesSampleBuffers());
  d.SetCount(1234);
  d.SetGate(1);
  d.SetMode(0x36);
  EXPECT_EQ(d.Count, 1234);
  EXPECT_EQ(d.Mode, 0) << "only the speaker keeps the mode";
  d.Reset();
  EXPECT_EQ(d.Count, 0);
  EXPECT_EQ(d.Gate, 0);
}

TEST_F(WithFakeWave, WaveOutPlaysNonZeroAs127AndZeroAsLevel0) {
  tSoundOutputDevice_WaveOut d;
  ASSERT_EQ(d.Available, 1);
  d.WriteSamples(Pattern(5));
  ASSERT_EQ(wave.played.size(), 1u);
  for (size_t i = 0; i < tSoundOutputDevice::kBlockSamples; ++i)
    ASSERT_EQ(wave.played[0][i], Source[i] ? 127 : 0) << i;
  d.WriteSamples(Pattern(0));
  EXPECT_EQ(wave.played[1], Block(882, 0)) << "silence at level 0, not at the midpoint";
  EXPECT_EQ(wave.opened, 1) << "opened once, on the first block";
}

TEST_F(WithFakeWave, SixthBlockWhileFiveStillPlayIsDropped) {
  wave.hold = true;
  tSoundOutputDevice_WaveOut d;
  for (uint8_t i = 1; i <= 5; ++i) d.WriteSamples(Pattern(i));
  EXPECT_EQ(d.CurrentBuffer, 0);
  d.WriteSamples(Pattern(6));
  ASSERT_EQ(wave.played.size(), 5u);
  EXPECT_EQ(wave.ring->Blocks[0].Samples[1], 127) << "the playing block is not written over";
  EXPECT_EQ(d.CurrentBuffer, 0);
  wave.ring->Blocks[2].Busy.store(0);  // the device finished one
  d.WriteSamples(Pattern(7));
  ASSERT_EQ(wave.played.size(), 6u);
  EXPECT_EQ(d.CurrentBuffer, 3) << "the free block was used and the index moved past it";
}

TEST_F(WithFakeWave, FailedOpenDropsTheBlockAndTheNextTriesAgain) {
  wave.opens = false;
  tSoundOutputDevice_WaveOut d;
  d.WriteSamples(Pattern(1));
  EXPECT_TRUE(wave.played.empty());
  wave.opens = true;
  d.WriteSamples(Pattern(2));
  EXPECT_EQ(wave.played.size(), 1u);
}

TEST_F(WithFakeWave, NoSuitableDeviceFallsBackToSilence) {
  wave.suitable = false;
  tTimer_i8254_SoundChannel sc;
  EXPECT_EQ(sc.WaveOutAvailable, 0);
  sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  EXPECT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSilent);
  EXPECT_EQ(sc.WaveOutAvailable, 0);
  EXPECT_EQ(sc.Device().Available, 1);
}

// A sound channel on the waveOut device, stepped slice by slice as the run loop does.
struct SoundRig {
  tTimer_i8254_SoundChannel sc;
  double cpu;
  double now = 0;
  SoundRig(uint32_t inputHz, uint32_t cpuHz) : cpu(cpuHz) {
    sc.InputClock = inputHz;
    sc.SetCpuClock(cpuHz, 0);
    sc.SetGate(1, 0);
    sc.SetEnable(1, 0);
    sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  }
  void Square(uint16_t count) {
    sc.WriteControl(0x36, Now());
    sc.WriteCounter(count & 0xFF, Now());
    sc.WriteCounter(count >> 8, Now());
  }
  int64_t Now() const { return static_cast<int64_t>(now); }
  // One frame; Each is called before every slice with the slice number.
  template <class F>
  void Frame(F&& each) {
    for (int32_t slice = sc.FrameSlices - 1; slice >= 0; --slice) {
      each(slice);
      now += cpu / (50.0 * sc.FrameSlices);
      sc.AdvanceTo(slice, Now());
    }
  }
  void Frame() {
    Frame([](int32_t) {});
  }
};

std::vector<int> Runs(const Block& b) {
  std::vector<int> runs{1};
  for (size_t i = 1; i < b.size(); ++i) {
    if (b[i] == b[i - 1])
      ++runs.back();
    else
      runs.push_back(1);
  }
  return runs;
}

TEST_F(WithFakeWave, KorvetSquareWaveOfCount4535Gives50HighAnd50Low) {
  SoundRig rig(2000000, 2500000);
  ASSERT_EQ(rig.sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceWaveOut);
  rig.Square(4535);
  rig.Frame();
  EXPECT_TRUE(wave.played.empty()) << "a frame's block is made at the next frame's start";
  rig.Frame();
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 2u);
  for (const Block& b : wave.played) {
    const std::vector<int> runs = Runs(b);
    ASSERT_GE(runs.size(), 8u);
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 50) << i;
  }
  EXPECT_EQ(wave.played[0][0], 127) << "the wave starts high";
  EXPECT_EQ(Runs(wave.played[0])[0], 50);
  EXPECT_EQ(rig.sc.FrameCounter, 2u);
}

TEST_F(WithFakeWave, CountOneIsSilenceAtTheStartLevel) {
  SoundRig rig(2000000, 2500000);
  rig.Square(1);
  rig.Frame();
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 1u);
  EXPECT_EQ(Runs(wave.played[0]).size(), 1u) << "the level never changes";
}

TEST_F(WithFakeWave, DisabledSlicesAndSoundOffGiveZeros) {
  SoundRig rig(2000000, 2500000);
  rig.Square(1);  // a steady high level
  rig.Frame([&](int32_t slice) { rig.sc.SetEnable(slice >= 400 && slice < 500 ? 0 : 1, rig.Now()); });
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 1u);
  const Block& b = wave.played[0];
  // Slice s is sample 881 - s with one sample per slice.
  for (int s = 0; s < 882; ++s) EXPECT_EQ(b[881 - s], s >= 400 && s < 500 ? 0 : 127) << s;
  rig.sc.SetSoundOn(false);
  rig.Frame();
  EXPECT_EQ(wave.played[1], Block(882, 0));
}

TEST_F(WithFakeWave, FewerSlicesSpreadTheSamplesEvenly) {
  SoundRig rig(2000000, 2500000);
  rig.sc.FrameSlices = 147;
  rig.Square(4535);
  rig.Frame();
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 1u);
  const std::vector<int> runs = Runs(wave.played[0]);
  for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 50) << i;
}

TEST_F(WithFakeWave, StateSavedMidFrameKeepsTheFirst100SliceRecords) {
  SoundRig rig(2000000, 2500000);
  rig.Square(4535);
  rig.Frame();
  rig.Frame([&](int32_t) {});
  std::vector<uint8_t> bytes(tTimer_i8254_SoundChannel::kStateSize);
  platform::ByteWriter w(bytes);
  ASSERT_TRUE(rig.sc.SaveState(w));
  ASSERT_EQ(w.position(), bytes.size());
  const auto i64At = [&](size_t at) {
    int64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
  };
  // After the channel's 92 bytes: two flags, three runs, two bytes, the frame counter.
  EXPECT_EQ(i64At(92 + 2), rig.sc.HighRun);
  EXPECT_EQ(i64At(92 + 18), rig.sc.RunningCount);
  EXPECT_EQ(bytes[92 + 26], rig.sc.RecordsPresent);
  EXPECT_EQ(bytes[92 + 28], rig.sc.FrameCounter);
  EXPECT_EQ(i64At(92 + 32 + 27 * 7 + 3), rig.sc.SliceRecords[7].HighRun) << "records of 27 bytes";
  EXPECT_EQ(bytes[92 + 2732], rig.sc.HalveFlag);
  EXPECT_EQ(bytes[92 + 2733], rig.sc.SoundOn);

  tTimer_i8254_SoundChannel loaded;
  platform::ByteReader r(bytes);
  ASSERT_TRUE(loaded.LoadState(r));
  for (size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(loaded.SliceRecords[i].HighRun, rig.sc.SliceRecords[i].HighRun) << i;
    EXPECT_EQ(loaded.SliceRecords[i].Enable, rig.sc.SliceRecords[i].Enable) << i;
  }
  EXPECT_EQ(loaded.SliceRecords[500].HighRun, 0) << "past the first 100 the records are not stored";
  EXPECT_EQ(loaded.Reload, 4535);
  EXPECT_EQ(loaded.SoundOn, 1);
  std::vector<uint8_t> again(bytes.size());
  platform::ByteWriter w2(again);
  ASSERT_TRUE(loaded.SaveState(w2));
  EXPECT_EQ(again, bytes);
}

}  // namespace

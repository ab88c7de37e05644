/*
 * Checks the sound devices and the timer's sound channel by what reaches a fake wave output, which
 * collects the played blocks of 882 samples in the fixture's wave. Device tests hand blocks
 * straight to WriteSamples. Channel tests use a rig that keeps the clock and counts the slices of
 * a 50 Hz frame down to 0; the channel turns the recorded slices into a block when the following
 * frame starts, so one extra frame has to run first. The longer tests run channels side by side on
 * the same wave, in a fixed order, and compare their interleaved blocks, slice records and saved
 * states.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/EmuDevice.h"
#include "devices/TIMER_I8253.h"
#include "platform/WaveOut.h"
#include "tests/support/FakeWaveOutput.h"

namespace {

using Block = std::vector<uint8_t>;

using testsupport::FakeWave;
using testsupport::FakeWaveOutput;

class WithFakeWave : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every output made here writes to the one wave, so the blocks of several channels land in
    // wave.played in the order they were written.
    platform::SetWaveOutputFactory([this] { return std::make_unique<FakeWaveOutput>(wave); });
  }
  void TearDown() override {
    // The lambda holds this fixture's address, so it is taken out before the fixture is destroyed;
    // left in place, it would lead the next user to a dead wave.
    platform::SetWaveOutputFactory(nullptr);
  }
  // The repeated records against a channel that steps at every slice end, with frameSlices
  // slices a frame.
  void RepeatedRecordsOver(uint16_t frameSlices);
  // A test sets hold, opens or suitable before the call they should affect and reads played,
  // opened and ring afterwards.
  FakeWave wave;
};

// One buffer for all the device tests. A new call of Pattern overwrites it, so a comparison with
// Source must come before the next call.
uint8_t Source[tSoundOutputDevice::kBlockSamples];

// Puts a zero at every third sample and the seed elsewhere: seed 5 gives 5, 0, 5, 5, 0 and so on,
// because (1 + 5) % 3 is 0. Seed 0 gives a block of zeros. The returned reference keeps the array
// length in its type.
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
  // Source still holds the pattern of seed 5 here; the next Pattern call replaces it.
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
  // Five blocks fill the ring, so the index has wrapped from 4 back to 0, where the oldest block
  // is still playing.
  EXPECT_EQ(d.CurrentBuffer, 0);
  d.WriteSamples(Pattern(6));
  ASSERT_EQ(wave.played.size(), 5u);
  EXPECT_EQ(wave.ring->Blocks[0].Samples[1], 127) << "the playing block is not written over";
  EXPECT_EQ(d.CurrentBuffer, 0);
  // Block 2 is freed while the index stands at 0, so the next write has to pass the busy blocks 0
  // and 1 to find it, and then leaves the index at 3.
  wave.ring->Blocks[2].Busy.store(0);  // the device finished one
  d.WriteSamples(Pattern(7));
  ASSERT_EQ(wave.played.size(), 6u);
  EXPECT_EQ(d.CurrentBuffer, 3) << "the free block was used and the index moved past it";
}

TEST_F(WithFakeWave, FailedOpenDropsTheBlockAndTheNextTriesAgain) {
  wave.opens = false;
  tSoundOutputDevice_WaveOut d;
  // The output is opened by the first write, so a failed open shows up here and costs this one
  // block. The device must not remember the failure, or the second write would be lost too.
  d.WriteSamples(Pattern(1));
  EXPECT_TRUE(wave.played.empty());
  wave.opens = true;
  d.WriteSamples(Pattern(2));
  EXPECT_EQ(wave.played.size(), 1u);
}

TEST_F(WithFakeWave, NoSuitableDeviceFallsBackToSilence) {
  // Must be set before the channel is built, since WaveOutAvailable is already read right after
  // construction.
  wave.suitable = false;
  tTimer_i8254_SoundChannel sc;
  EXPECT_EQ(sc.WaveOutAvailable, 0);
  sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  EXPECT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSilent);
  EXPECT_EQ(sc.WaveOutAvailable, 0);
  EXPECT_EQ(sc.Device().Available, 1);
}

// A sound channel on the waveOut device, stepped slice by slice as the run loop does.
template <class Channel = tTimer_i8254_SoundChannel>
struct SoundRigOf {
  Channel sc;
  double cpu;
  // Kept as a double because a slice is not a whole number of cycles: 2,500,000 / (50 * 882) is
  // about 56.69. Adding truncated values would make the frames drift; Now() drops the fraction
  // only for the call.
  double now = 0;
  SoundRigOf(uint32_t inputHz, uint32_t cpuHz) : cpu(cpuHz) {
    sc.InputClock = inputHz;
    sc.SetCpuClock(cpuHz, 0);
    // Gate and enable are both raised at time 0, so that a count written later runs and is heard
    // without further setup.
    sc.SetGate(1, 0);
    sc.SetEnable(1, 0);
    sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  }
  // The count follows the control byte, low byte first: 4535 is 0x11B7 and goes out as 0xB7, then
  // 0x11. The wave is not complete until the second byte is in.
  void Square(uint16_t count) {
    sc.WriteControl(0x36, Now());
    sc.WriteCounter(count & 0xFF, Now());
    sc.WriteCounter(count >> 8, Now());
  }
  int64_t Now() const { return static_cast<int64_t>(now); }
  // One frame; Each is called before every slice with the slice number.
  template <class F>
  void Frame(F&& each) {
    // Slices run from FrameSlices - 1 down to 0. The callback comes before the clock moves, so a
    // change it makes at rig.Now() carries the time at which the slice begins.
    for (int32_t slice = sc.FrameSlices - 1; slice >= 0; --slice) {
      each(slice);
      now += cpu / (50.0 * sc.FrameSlices);
      sc.SliceEnd(slice, Now());
    }
  }
  void Frame() {
    Frame([](int32_t) {});
  }
};
using SoundRig = SoundRigOf<>;

// Lengths of the stretches of equal samples: 127, 127, 0 gives {2, 1}. The block must not be
// empty, as the result starts with one run of one sample.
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
  // Three frames give two blocks: the second and third frames each play the one before, and the
  // third frame's own block is still to come.
  rig.Frame();
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 2u);
  for (const Block& b : wave.played) {
    const std::vector<int> runs = Runs(b);
    ASSERT_GE(runs.size(), 8u);
    // 2,000,000 / 4535 is about 441 Hz, and 882 samples at 50 frames a second are 44,100 a second,
    // so a period is 100 samples. The first and last runs may be cut by the block's edges and are
    // left out.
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
  // The callback sets the enable state before each slice, so slices 499 down to 400 are off and
  // samples 382 to 481 must be 0, although the level of the wave stays high throughout.
  rig.Frame([&](int32_t slice) { rig.sc.SetEnable(slice >= 400 && slice < 500 ? 0 : 1, rig.Now()); });
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 1u);
  const Block& b = wave.played[0];
  // Slice s is sample 881 - s with one sample per slice.
  for (int s = 0; s < 882; ++s) EXPECT_EQ(b[881 - s], s >= 400 && s < 500 ? 0 : 127) << s;
  // The block checked next comes from the second frame, whose slices were recorded with the sound
  // still on. It is silent all the same, so the switch acts when the block is made.
  rig.sc.SetSoundOn(false);
  rig.Frame();
  EXPECT_EQ(wave.played[1], Block(882, 0));
}

TEST_F(WithFakeWave, FewerSlicesSpreadTheSamplesEvenly) {
  SoundRig rig(2000000, 2500000);
  // 882 / 147 is 6 samples a slice. A half wave of 50 samples then ends inside a slice, so the
  // runs come out right only if the change is placed within the slice.
  rig.sc.FrameSlices = 147;
  rig.Square(4535);
  rig.Frame();
  rig.Frame();
  ASSERT_EQ(wave.played.size(), 1u);
  const std::vector<int> runs = Runs(wave.played[0]);
  for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 50) << i;
}

// The buffer is given its full size first, since the writer fills existing bytes. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> SoundStateOf(tTimer_i8254_SoundChannel& sc) {
  std::vector<uint8_t> bytes(tTimer_i8254_SoundChannel::kStateSize);
  platform::ByteWriter w(bytes);
  EXPECT_TRUE(sc.SaveState(w));
  return bytes;
}

// A sound channel that steps at every slice end.
struct AlwaysStepping : tTimer_i8254_SoundChannel {
  void AdvanceTo(int32_t Slice, int64_t Time) override {
    // Clearing the flag before the base call keeps the base from copying the last record, so this
    // channel is the reference for the ones that may copy.
    RepeatsRecord = false;
    tTimer_i8254_SoundChannel::AdvanceTo(Slice, Time);
  }
};

// A slice end whose step would only repeat the last one (a low gate, a count being written,
// a count run out) records without stepping, through AdvanceTo and through the run loop's
// SliceEnd alike, and a block spreads the samples of such copies at once. Against a channel
// that steps at every slice end, the blocks played, every slice record and the state saved
// stay the same across gate, enable, sound and mode changes and a load, with one sample a
// slice, two, six, and one or none.
TEST_F(WithFakeWave, RepeatedSliceRecordsAreThoseOfAStepAtEverySliceEnd) {
  for (const uint16_t frameSlices : {882, 441, 147, 1000}) {
    SCOPED_TRACE(frameSlices);
    // All passes share the fixture's wave; blocks left from the previous slice count would upset
    // the grouping by three.
    wave.played.clear();
    RepeatedRecordsOver(frameSlices);
  }
}

void WithFakeWave::RepeatedRecordsOver(uint16_t frameSlices) {
  SoundRigOf<AlwaysStepping> every(2000000, 2500000);
  // All three rigs get the same input. One steps at every slice end, one may copy records through
  // AdvanceTo, and one may copy them through SliceEnd.
  SoundRig slices(2000000, 2500000), ends(2000000, 2500000);
  every.sc.FrameSlices = slices.sc.FrameSlices = ends.sc.FrameSlices = frameSlices;
  // Applies an action to all three channels, each with its own rig's clock. Every change must go
  // through here or be repeated by hand for each rig, or the channels part for reasons unrelated
  // to copying.
  const auto both = [&](auto&& action) {
    action(every.sc, every.Now());
    action(slices.sc, slices.Now());
    action(ends.sc, ends.Now());
  };
  every.Square(4535);
  slices.Square(4535);
  ends.Square(4535);
  enum Op { kWrite, kControl, kGate, kEnable, kSound };
  struct Event {
    int slice;
    const char* name;
    Op op;
    uint8_t value;
  };
  // Slices are counted upwards over the whole run of 12 * 882 = 10,584, not within a frame, so the
  // same event falls at another place in the frame when frameSlices changes.
  const Event events[] = {
      {1000, "gate low", kGate, 0},
      {1500, "enable off under a low gate", kEnable, 0},
      {1700, "enable on", kEnable, 1},
      {2500, "gate high", kGate, 1},
      {3000, "new mode, count pending", kControl, 0x36},
      {3900, "low byte", kWrite, 0x10},
      {4400, "high byte", kWrite, 0x02},
      {5000, "gate low again", kGate, 0},
      {5300, "sound off", kSound, 0},
      {5800, "sound on", kSound, 1},
      {6200, "one-shot, count written", kControl, 0x12},
      {6201, "its count", kWrite, 0x40},
      {6300, "gate high triggers it", kGate, 1},
      {7000, "a count that runs out", kControl, 0x10},
      {7001, "its count", kWrite, 0x20},
      {8000, "square again", kControl, 0x36},
      {8001, "low byte", kWrite, 0x00},
      {8002, "high byte", kWrite, 0x01},
      {8100, "gate low until the load", kGate, 0},
  };
  const auto apply = [](const Event& e, tTimer_i8254_SoundChannel& sc, int64_t t) {
    switch (e.op) {
      case kWrite: sc.WriteCounter(e.value, t); break;
      case kControl: sc.WriteControl(e.value, t); break;
      case kGate: sc.SetGate(e.value, t); break;
      case kEnable: sc.SetEnable(e.value, t); break;
      case kSound: sc.SetSoundOn(e.value != 0); break;
    }
  };
  const auto sameRecords = [&](const tTimer_i8254_SoundChannel& other, const std::string& where) {
    for (size_t i = 0; i < tTimer_i8254_SoundChannel::kSliceRecords; ++i) {
      // The fields are compared one by one. A failed ASSERT leaves just this lambda, and the run
      // goes on.
      const auto &a = every.sc.SliceRecords[i], &b = other.SliceRecords[i];
      ASSERT_TRUE(a.WaveformChanged == b.WaveformChanged && a.StartLevel == b.StartLevel && a.Enable == b.Enable &&
                  a.HighRun == b.HighRun && a.LowRun == b.LowRun && a.RunningCount == b.RunningCount)
          << where << ", record " << i;
    }
  };
  std::vector<uint8_t> saved;
  for (int s = 0; s < 12 * 882; ++s) {
    for (const Event& e : events)
      if (e.slice == s) both([&](tTimer_i8254_SoundChannel& sc, int64_t t) { apply(e, sc, t); });
    if (s == 4600) saved = SoundStateOf(slices.sc);  // a square wave, loaded under a low gate
    if (s == 9000)
      both([&](tTimer_i8254_SoundChannel& sc, int64_t) {
        // Each channel needs a reader of its own, because reading moves the position. The bytes
        // come from a running wave under a high gate, so the load also has to end the copying that
        // the low gate allowed.
        platform::ByteReader r(saved);
        ASSERT_TRUE(sc.LoadState(r));
      });
    // Turns the running number into the channel's countdown: with 882 slices, s = 0 gives 881, s =
    // 881 gives 0 and s = 882 starts again at 881.
    const int32_t slice = frameSlices - 1 - s % frameSlices;
    // One clock is advanced and copied to the others, so rounding cannot set them apart.
    every.now = ends.now = slices.now += slices.cpu / (50.0 * frameSlices);
    every.sc.AdvanceTo(slice, every.Now());
    slices.sc.AdvanceTo(slice, slices.Now());
    ends.sc.SliceEnd(slice, ends.Now());
    const std::string where = "slice " + std::to_string(s);
    // Slice 0 closes a frame, so by now the records of the whole frame are written.
    if (slice == 0) sameRecords(slices.sc, where), sameRecords(ends.sc, where + " (SliceEnd)");
    // 331 shares no factor with the slice counts used, so the states are compared at shifting
    // places within the frame.
    if (s % 331 == 0) {
      ASSERT_EQ(SoundStateOf(slices.sc), SoundStateOf(every.sc)) << where;
      ASSERT_EQ(SoundStateOf(ends.sc), SoundStateOf(every.sc)) << where << " (SliceEnd)";
    }
  }
  // Each step calls the rigs in the order every, slices, ends, so the blocks come in threes and i,
  // i + 1 and i + 2 belong to the same frame.
  ASSERT_EQ(wave.played.size() % 3, 0u);
  // A floor against a run that played too little to prove anything: 24 blocks with 882 slices, 144
  // with 147, and 21 with 1000.
  ASSERT_GE(wave.played.size(), 24u * 882 / frameSlices);
  for (size_t i = 0; i < wave.played.size(); i += 3) {
    EXPECT_EQ(wave.played[i + 1], wave.played[i]) << "block " << i / 3;
    EXPECT_EQ(wave.played[i + 2], wave.played[i]) << "block " << i / 3 << " (SliceEnd)";
  }
}

// Frames made of copies of one repeated record, against a channel that steps at every slice
// end: the blocks, the state saved at each frame's end and the records read stay the same when
// the copies go on for frames, give way to a change and to copies of a new record (high, then
// low), sound on and off and disabled under the same record, with a run started again part
// way through a frame after a change (the next slice end is the next frame's first), with the
// slices a frame changed by a run started again, and with a state saved mid-frame and loaded
// into fresh channels.
TEST_F(WithFakeWave, FramesOfCopiesGiveTheBlocksOfAStepAtEverySliceEnd) {
  enum Op { kGate, kEnable, kSound, kControl, kSquare, kRestart, kReload, kSlices };
  struct Event {
    int frame, slice;
    Op op;
    uint16_t value;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
  };
  // Here slices are those of the countdown, so 881 is the first of a full frame. Events take
  // effect just before the slice end they name.
  const Case cases[] = {
      {"gate low for frames, then high", {{1, 600, kGate, 0}, {5, 300, kGate, 1}}},
      {"a copy, a change, copies of a new record",
       {{1, 600, kGate, 0}, {3, 700, kEnable, 0}, {3, 400, kGate, 1}, {3, 200, kGate, 0}, {5, 881, kEnable, 1}}},
      {"sound off and on under one record", {{1, 500, kGate, 0}, {3, 881, kSound, 0}, {4, 881, kSound, 1}}},
      {"disabled under one record", {{1, 500, kGate, 0}, {2, 100, kEnable, 0}, {5, 100, kEnable, 1}}},
      {"a new count under a low gate", {{1, 500, kGate, 0}, {3, 450, kSquare, 1000}, {5, 450, kGate, 1}}},
      {"high copies, then low ones", {{1, 500, kGate, 0}, {3, 450, kControl, 0x30}, {5, 450, kControl, 0x36}}},
      {"a run started again after the tone came back",
       {{1, 600, kGate, 0}, {3, 700, kGate, 1}, {3, 300, kRestart, 0}, {5, 600, kGate, 0}, {6, 200, kRestart, 0}}},
      {"fewer slices a frame under one record", {{1, 600, kGate, 0}, {3, 881, kSlices, 441}, {5, 440, kSlices, 147}}},
      {"saved mid-frame among copies, loaded into fresh channels",
       {{1, 600, kGate, 0}, {3, 400, kReload, 0}, {4, 500, kGate, 1}, {4, 300, kGate, 0}, {6, 450, kReload, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wave.played.clear();
    auto every = std::make_unique<SoundRigOf<AlwaysStepping>>(2000000, 2500000);
    auto ends = std::make_unique<SoundRig>(2000000, 2500000);
    every->Square(4535);
    ends->Square(4535);
    // Captures the pointers by reference, so after a reload it acts on the fresh rigs and not on
    // the destroyed ones.
    const auto both = [&](auto&& action) {
      action(every->sc, every->Now());
      action(ends->sc, ends->Now());
    };
    int32_t slice = 881;
    for (int frame = 0; frame < 8; ++frame) {
      // The slice number lives outside this loop, so it can be set from FrameSlices once a frame
      // is over. A restart leaves before the slice is stepped, and the rest of the frame is
      // dropped.
      for (bool restarted = false; slice >= 0 && !restarted; --slice) {
        for (const Event& e : c.events) {
          if (e.frame != frame || e.slice != slice) continue;
          switch (e.op) {
            case kGate: both([&](tTimer_i8254_SoundChannel& sc, int64_t t) { sc.SetGate(uint8_t(e.value), t); }); break;
            case kEnable: both([&](tTimer_i8254_SoundChannel& sc, int64_t t) { sc.SetEnable(uint8_t(e.value), t); }); break;
            case kSound: both([&](tTimer_i8254_SoundChannel& sc, int64_t) { sc.SetSoundOn(e.value != 0); }); break;
            case kControl: both([&](tTimer_i8254_SoundChannel& sc, int64_t t) { sc.WriteControl(uint8_t(e.value), t); }); break;
            case kSquare: every->Square(e.value), ends->Square(e.value); break;
            case kRestart: restarted = true; break;
            case kSlices:
              both([&](tTimer_i8254_SoundChannel& sc, int64_t) { sc.FrameSlices = e.value; });
              restarted = true;
              break;
            // Both states must agree before either is loaded, or the fresh rigs would hide a
            // difference. The clock is carried over, since a new rig starts at 0.
            case kReload: {
              const std::vector<uint8_t> state = SoundStateOf(ends->sc);
              ASSERT_EQ(state, SoundStateOf(every->sc));
              const double now = ends->now;
              every = std::make_unique<SoundRigOf<AlwaysStepping>>(2000000, 2500000);
              ends = std::make_unique<SoundRig>(2000000, 2500000);
              both([&](tTimer_i8254_SoundChannel& sc, int64_t) {
                platform::ByteReader r(state);
                ASSERT_TRUE(sc.LoadState(r));
              });
              every->now = ends->now = now;
              break;
            }
          }
        }
        if (restarted) break;
        every->now = ends->now += ends->cpu / (50.0 * ends->sc.FrameSlices);
        every->sc.AdvanceTo(slice, every->Now());
        ends->sc.SliceEnd(slice, ends->Now());
      }
      slice = ends->sc.FrameSlices - 1;
      const std::string where = "frame " + std::to_string(frame);
      ASSERT_EQ(SoundStateOf(ends->sc), SoundStateOf(every->sc)) << where;
      for (size_t i = 0; i < tTimer_i8254_SoundChannel::kSliceRecords; ++i)
        ASSERT_EQ(ends->sc.SliceRecords[i].HighRun, every->sc.SliceRecords[i].HighRun) << where << ", record " << i;
    }
    ASSERT_EQ(wave.played.size() % 2, 0u);
    // The case with fewer slices restarts at the very first slice of frames 3 and 5, which leaves
    // six of the eight frames with slices: five blocks for each of the two channels.
    ASSERT_GE(wave.played.size(), 10u);
    for (size_t i = 0; i < wave.played.size(); i += 2)
      EXPECT_EQ(wave.played[i + 1], wave.played[i]) << "block " << i / 2;
  }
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
  // Puts eight bytes together with the lowest first: 01 02 followed by zeros gives 0x0201 = 513.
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
  // The 100 records start at 32 and take 2700 bytes, so the next field is at 2732. A record is
  // three single bytes and three runs of eight, which is why HighRun is read at + 3 above.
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
  // Saving the loaded channel must give the same bytes, which also covers the fields not compared
  // one by one.
  std::vector<uint8_t> again(bytes.size());
  platform::ByteWriter w2(again);
  ASSERT_TRUE(loaded.SaveState(w2));
  EXPECT_EQ(again, bytes);
}

}  // namespace

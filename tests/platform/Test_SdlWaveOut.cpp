/*
 * Plays sound through the SDL wave output with SDL's file-writing and dummy drivers in place of
 * real hardware, then checks what came out. A test names the driver in the environment before it
 * makes an output, because SDL looks there when audio starts. Samples travel through a WaveRing:
 * the test fills a block, marks it busy and hands over its index, and the player clears the mark
 * when the block is done. Recordings are read back once the output is gone.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "devices/TIMER_I8253.h"
#include "platform/WaveOut.h"
#include "platform/sdl/SdlWaveOut.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Picks SDL's audio driver for one test; SDL reads it when its audio subsystem starts.
class SdlAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    file = fs::temp_directory_path() / ("quelmar-audio-" + std::to_string(::getpid()) + ".raw");
    fs::remove(file);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }
  // The driver choice and the factory are process-wide, so they would leak into the next test. The
  // factory of the sox test also refers to a local of that test, which is gone by now.
  void TearDown() override {
    ::unsetenv("SDL_AUDIODRIVER");
    platform::SetWaveOutputFactory(nullptr);
    fs::remove(file);
  }
  static void Driver(const char* name) { ::setenv("SDL_AUDIODRIVER", name, 1); }

  std::vector<uint8_t> Written() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path file;
};

// Polls until the player has cleared the Busy marks. The ring is looked at before the clock, so an
// idle ring gives true even when the limit has run out.
bool AllPlayed(const platform::WaveRing& ring, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool busy = false;
    for (const auto& b : ring.Blocks) busy |= b.Busy.load() != 0;
    if (!busy) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
}

TEST_F(SdlAudio, DiskDriverFileHoldsExactlyTheBlocksFedIn) {
  Driver("disk");
  auto out = platform::MakeSdlWaveOutput();
  ASSERT_TRUE(out->HasSuitableDevice());
  platform::WaveRing ring;
  ring.Clear();
  ASSERT_TRUE(out->Open(ring));
  EXPECT_EQ(ring.Open.load(), 1);
  std::vector<uint8_t> fed;
  for (uint8_t i = 0; i < platform::kWaveBlocks; ++i) {
    auto& block = ring.Blocks[i];
    // Block i is a square wave that flips after i + 2 samples: block 0 runs 0, 0, 127, 127 and
    // block 1 runs 0, 0, 0, 127. Swapped or repeated blocks thus show up in the comparison, and
    // neither level equals the 128 of silence.
    for (size_t k = 0; k < platform::kWaveBlockBytes; ++k) block.Samples[k] = (k / (i + 2)) % 2 ? 127 : 0;
    fed.insert(fed.end(), block.Samples, block.Samples + platform::kWaveBlockBytes);
    // Marked before Write, since the player may clear it from its own thread at once; marking
    // afterwards could undo that and leave AllPlayed waiting.
    block.Busy.store(1);
    out->Write(i);
  }
  ASSERT_TRUE(AllPlayed(ring, 5s));
  out->Close();
  out.reset();

  const std::vector<uint8_t> bytes = Written();
  // Before the first block the paused device recorded SDL's silence (128), never a sample of ours.
  size_t lead = 0;
  while (lead < bytes.size() && bytes[lead] == 128) ++lead;
  EXPECT_EQ(lead % platform::kWaveBlockBytes, 0u);
  // Stops the test when the recording is short, because the comparison below would run past its
  // end.
  ASSERT_GE(bytes.size(), lead + fed.size());
  EXPECT_TRUE(std::equal(fed.begin(), fed.end(), bytes.begin() + lead));
  for (size_t i = lead + fed.size(); i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], fed.back()) << "after the blocks the last level is held, at " << i;
}

// The frequency sox measures in a raw recording, from the peak of its power spectrum.
double PeakFrequency(const fs::path& raw) {
  // Raw data has no header, so rate and sample format are spelled out. The high-pass removes a
  // constant offset, which would otherwise show as a peak near 0 Hz, and stat reports on stderr,
  // hence the redirection.
  const std::string cmd = "sox -t raw -r 44100 -e unsigned-integer -b 8 -c 1 '" + raw.string() +
                          "' -n highpass 20 stat -freq 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  double best = -1, bestPower = -1;
  char line[256];
  while (std::fgets(line, sizeof(line), pipe)) {
    double f = 0, p = 0;
    if (std::sscanf(line, "%lf %lf", &f, &p) == 2 && p > bestPower) {
      best = f;
      bestPower = p;
    }
  }
  ::pclose(pipe);
  return best;
}

// Captures the ring the device plays from, so the test can keep pace with the player.
class Watched final : public platform::WaveOutput {
 public:
  explicit Watched(platform::WaveRing** seen) : inner_(platform::MakeSdlWaveOutput()), seen_(seen) {}
  bool HasSuitableDevice() override { return inner_->HasSuitableDevice(); }
  bool Open(platform::WaveRing& Ring) override {
    *seen_ = &Ring;
    return inner_->Open(Ring);
  }
  void Write(uint8_t Index) override { inner_->Write(Index); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<platform::WaveOutput> inner_;
  platform::WaveRing** seen_;
};

TEST_F(SdlAudio, SoxMeasuresTheFrequencyOfAProgrammedChannel) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  Driver("disk");
  // Stays null until the channel opens its device, and the pacing loop below does not wait until
  // then.
  platform::WaveRing* ring = nullptr;
  platform::SetWaveOutputFactory([&ring] { return std::make_unique<Watched>(&ring); });
  {
    constexpr double kCpu = 4770000;
    tTimer_i8254_SoundChannel sc;
    sc.InputClock = 1190000;
    sc.SetCpuClock(static_cast<uint32_t>(kCpu), 0);
    sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
    ASSERT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceWaveOut);
    sc.SetGate(1, 0);
    sc.SetEnable(1, 0);
    // For an 8254, 0xB6 means counter 2, low byte then high byte, mode 3 (square wave), binary.
    // The divisor 1193 is 0x4A9, so 0xA9 has to go first and 0x04 second.
    sc.WriteControl(0xB6, 0);
    sc.WriteCounter(1193 & 0xFF, 0);  // 1,190,000 / 1193 = 997.5 Hz
    sc.WriteCounter(1193 >> 8, 0);
    double now = 0;
    for (int frame = 0; frame < 60; ++frame) {
      // Keep pace with the player so no block is dropped.
      while (ring) {
        bool free = false;
        for (const auto& b : ring->Blocks) free |= b.Busy.load() == 0;
        if (free) break;
        std::this_thread::sleep_for(1ms);
      }
      for (int32_t slice = sc.FrameSlices - 1; slice >= 0; --slice) {
        // One frame is a fiftieth of a second, 95,400 cycles here. The running time stays a double
        // so that the fractions of a slice do not add up to a drift.
        now += kCpu / (50.0 * sc.FrameSlices);
        sc.AdvanceTo(slice, static_cast<int64_t>(now));
      }
    }
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(AllPlayed(*ring, 5s));
  }
  // At 44,100 one-byte samples a second, 50 x 882 bytes are one second; the 60 frames played come
  // to 1.2 seconds, which leaves room at the start and the end.
  ASSERT_GE(fs::file_size(file), 50u * 882u);
  EXPECT_NEAR(PeakFrequency(file), 997.5, 15.0);
}

TEST_F(SdlAudio, DummyDriverPlaysTheBlocksIntoNothing) {
  Driver("dummy");
  auto out = platform::MakeSdlWaveOutput();
  ASSERT_TRUE(out->HasSuitableDevice());
  platform::WaveRing ring;
  ring.Clear();
  ASSERT_TRUE(out->Open(ring));
  for (int round = 0; round < 3; ++round) {
    for (uint8_t i = 0; i < platform::kWaveBlocks; ++i) {
      ring.Blocks[i].Busy.store(1);
      out->Write(i);
    }
    ASSERT_TRUE(AllPlayed(ring, 5s)) << round;
  }
  out->Close();
}

TEST_F(SdlAudio, WithoutADeviceTheSoundChannelStaysSilent) {
  Driver("no-such-driver");
  auto out = platform::MakeSdlWaveOutput();
  EXPECT_FALSE(out->HasSuitableDevice());
  platform::WaveRing ring;
  EXPECT_FALSE(out->Open(ring));
  out.reset();

  // Installed before the channel is made, as availability is read right after its construction.
  platform::UseSdlWaveOutput();
  tTimer_i8254_SoundChannel sc;
  EXPECT_EQ(sc.WaveOutAvailable, 0);
  sc.SelectDevice(tTimer_i8254_SoundChannel::kDeviceWaveOut);
  EXPECT_EQ(sc.DeviceKind, tTimer_i8254_SoundChannel::kDeviceSilent);
}

// The subsystem outlives its outputs (stopping it can wait a tenth of a second on SDL's ALSA
// thread); a driver chosen afresh still takes effect for the outputs made after it.
TEST_F(SdlAudio, TheSubsystemStaysUpAndFollowsTheChosenDriver) {
  const struct {
    const char* driver;
    bool device;
  } choices[] = {{"dummy", true}, {"no-such-driver", false}, {"dummy", true}, {"disk", true}};
  for (const auto& c : choices) {
    Driver(c.driver);
    auto out = platform::MakeSdlWaveOutput();
    EXPECT_EQ(out->HasSuitableDevice(), c.device) << c.driver;
    out.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, c.device) << c.driver;
  }
}

// A running subsystem leaves SIGINT and SIGTERM to the program, so a kill still stops it.
TEST_F(SdlAudio, TheSubsystemLeavesTheStopSignalsAlone) {
  Driver("dummy");
  auto out = platform::MakeSdlWaveOutput();
  ASSERT_TRUE(out->HasSuitableDevice());
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    // A null new action makes sigaction report without changing anything. SDL installs quit
    // handlers of its own for these signals unless told not to.
    ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
  }
}

}  // namespace

// The run loops on a scripted clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machines/EmuKorvet_Glue.h"
#include "tests/machines/KorvetRig.h"

namespace {

// A controller that counts its polls: one per device turn.
class CountingFdc : public tFDC_WD279X {
 public:
  void Poll(uint64_t Time) override {
    ++Polls;
    tFDC_WD279X::Poll(Time);
  }
  int Polls = 0;
};

using Log = std::vector<std::string>;

// A machine that notes what the run loops ask of machines with a video adapter, a guest mouse
// driver and memory settings, and its controller's polls, in one log that outlives it.
class RecordingMachine : public tMemory_Korvet64Kb {
 public:
  class LoggingFdc : public tFDC_WD279X {
   public:
    explicit LoggingFdc(Log& L) : log(L) {}
    void Poll(uint64_t Time) override {
      log.push_back("disk");
      tFDC_WD279X::Poll(Time);
    }
    Log& log;
  };
  RecordingMachine(tComputer_I8080_Korvet* Owner, Log& L) : tMemory_Korvet64Kb(Owner), log(L) {
    FDC = std::make_unique<LoggingFdc>(L);
  }
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override {
    return glue::FillGlue<RecordingMachine>(Table);
  }
  void ApplyRunSettings(const tFlags& S) override { log.push_back("settings " + std::to_string(S.EMMSize)); }
  void SetVideoOptions(bool Composite, bool Tandy) override {
    log.push_back("options " + std::to_string(Composite) + std::to_string(Tandy));
  }
  void StartVideo(int32_t Clock, int32_t SliceRate, uint64_t) override {
    log.push_back("start video " + std::to_string(Clock) + " " + std::to_string(SliceRate));
  }
  void SetVideoClock(int32_t, int32_t SliceRate, uint64_t) override { log.push_back("video clock " + std::to_string(SliceRate)); }
  void MouseTurn() override { log.push_back("mouse"); }
  void VideoTurn(int32_t, uint64_t) override { log.push_back("video"); }
  void PowerOn(tCPU_StateHead*) override { log.push_back("power on"); }
  void WriteBackRunSettings(tFlags& S) const override {
    S.XMMSize = 5;
    log.push_back("write back");
  }
  Log& log;
};

// A computer whose every machine kind is served by the recording machine.
class RecordingComputer : public tComputer_I8080_Korvet {
 public:
  using tComputer_I8080_Korvet::tComputer_I8080_Korvet;
  Log Calls;

 protected:
  std::unique_ptr<tMemory_Korvet64Kb> NewMachine(uint8_t) override {
    return std::make_unique<RecordingMachine>(this, Calls);
  }
  bool ServesKind(const tMemory_Korvet64Kb& M, uint8_t) const override { return typeid(M) == typeid(RecordingMachine); }
};

// The entries of the log from the first one that starts with First.
Log From(const Log& L, const std::string& First, size_t Count) {
  auto at = std::find_if(L.begin(), L.end(), [&](const std::string& e) { return e.rfind(First, 0) == 0; });
  Log out;
  for (; at != L.end() && out.size() < Count; ++at) out.push_back(*at);
  return out;
}

class RunLoopTest : public ::testing::Test {
 protected:
  void TearDown() override { SlicesPerFrame = 882; }
  KorvetRig rig;
};

TEST_F(RunLoopTest, CyclesAfterFramesAreSlicesTimesSliceCyclesPlusTheLastOvershoot) {
  struct Case {
    uint16_t slices;
    int32_t sliceCycles, turnsPerFrame;
  };
  // 2.5 MHz at 100 %: 2,500,000 div (50 x N) cycles a slice; the device turn at every slice
  // for N up to 200, at every fourth above 400.
  const Case cases[] = {{147, 340, 147}, {441, 113, 111}, {882, 56, 221}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slices);
    SlicesPerFrame = c.slices;
    auto fdc = std::make_unique<CountingFdc>();
    CountingFdc& counting = *fdc;
    rig.computer.Machine->FDC = std::move(fdc);
    constexpr int kFrames = 7;
    const int calls = rig.host.MessageCalls;
    rig.Run(kFrames);
    const auto& t = rig.computer.Timing;
    EXPECT_EQ(t.SliceCycles, c.sliceCycles);
    const uint64_t overshoot = uint64_t(t.SliceCycles - t.Budget);
    EXPECT_EQ(rig.computer.CPUState->Cycles, uint64_t(kFrames) * c.slices * c.sliceCycles + overshoot);
    EXPECT_EQ(counting.Polls, kFrames * c.turnsPerFrame);
    EXPECT_EQ(rig.host.MessageCalls - calls, kFrames) << "one message processing per frame";
    EXPECT_EQ(rig.computer.Clock, 2500000);
  }
}

TEST_F(RunLoopTest, SpeedSettingScalesTheClockAndARunStartsAndEndsWithItsEvent) {
  rig.flags.Overclocking = 25;
  std::vector<bool> running;
  rig.computer.OnStateChange = [&](tComputer_I8080_Korvet& c) { running.push_back(c.Running); };
  rig.Run(2);
  EXPECT_EQ(rig.computer.Clock, 625000);
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  EXPECT_FALSE(rig.computer.Running);
}

// With N = 147 the controller is polled at every slice end, before the timers and the
// retrace flag move on: it sees the flag of each slice.
TEST_F(RunLoopTest, RetraceLastsTheFirstTwentyThreeOfHundredFortySevenSlices) {
  SlicesPerFrame = 147;
  class RetraceProbe : public tFDC_WD279X {
   public:
    explicit RetraceProbe(tMemory_Korvet64Kb& M) : m(M) {}
    void Poll(uint64_t Time) override {
      seen += m.Retrace == 2;
      tFDC_WD279X::Poll(Time);
    }
    tMemory_Korvet64Kb& m;
    int seen = 0;
  };
  auto probe = std::make_unique<RetraceProbe>(*rig.computer.Machine);
  RetraceProbe& p = *probe;
  rig.computer.Machine->FDC = std::move(probe);
  rig.Run(4);
  EXPECT_EQ(p.seen, 4 * 23);
  EXPECT_EQ(rig.computer.Timing.RetraceSlices, 23);
}

TEST_F(RunLoopTest, PauseExecutesNothingAndResumeRebasesTheDeadlines) {
  uint64_t cyclesAtPause = 0;
  int waits = 0;
  int64_t resumedAt = 0;
  rig.OnFrame = [&](int frame) {
    if (frame == 2) {
      rig.computer.Pause();
      cyclesAtPause = rig.computer.CPUState->Cycles;
    }
  };
  rig.OnPaused = [&] {
    EXPECT_EQ(rig.computer.CPUState->Cycles, cyclesAtPause);
    rig.counter.Now += rig.counter.Hz;  // a second passes while paused
    if (++waits == 5) {
      resumedAt = rig.counter.Now;
      rig.computer.Resume();
    }
  };
  bool paused = false;
  rig.computer.OnStateChange = [&](tComputer_I8080_Korvet& c) { paused = c.Paused; };
  rig.Run(4);
  EXPECT_EQ(waits, 5) << "the paused loop waits for messages instead of spinning";
  EXPECT_FALSE(paused);
  EXPECT_GT(rig.computer.CPUState->Cycles, cyclesAtPause);
  // The frames after the resume count from it: the time paused is not made up.
  EXPECT_GE(rig.computer.Timing.RateMark, resumedAt);
}

TEST_F(RunLoopTest, StopWhilePausedEndsTheRun) {
  rig.OnFrame = [&](int frame) {
    if (frame == 1) rig.computer.Pause();
  };
  rig.OnPaused = [&] { rig.computer.Stop(); };
  rig.Run(100);
  EXPECT_FALSE(rig.computer.Running);
  EXPECT_FALSE(rig.computer.Paused);
  EXPECT_EQ(rig.frames, 1);
}

TEST_F(RunLoopTest, SynchronisedFramesSleepThenSpinToTheirDeadlines) {
  rig.computer.SyncWithRealTime = true;
  rig.counter.Step = 1;
  std::vector<int64_t> lateness;
  int64_t deadline = 0;
  rig.OnFrame = [&](int) {
    // The loop waits after the messages; the deadline it waits for is this frame's.
    deadline = rig.computer.Timing.FrameDeadline;
  };
  rig.Run(10);
  const auto& t = rig.computer.Timing;
  EXPECT_EQ(t.FrameTicks, 200000);
  // Each frame's wait slept for most of its 20 ms and spun only the last part.
  EXPECT_GE(rig.counter.Sleeps, 9);
  EXPECT_GT(rig.counter.Slept, 9 * 150000);
  EXPECT_GE(rig.counter.Now, deadline - t.FrameTicks / 1000);
  EXPECT_LT(rig.counter.Queries, 10 * 50000) << "no long spin";
}

TEST(WaitUntil, SleepsWhileMuchIsLeftAndSpinsTheRest) {
  ScriptedCounter counter;
  counter.Now = 0;
  struct Case {
    int64_t deadline;
    bool sleeps;
  };
  // 20 microseconds are 200 ticks of the 10 MHz clock.
  for (const Case& c : {Case{10000000, true}, Case{2000, true}, Case{400, true}, Case{150, false}, Case{0, false}}) {
    SCOPED_TRACE(c.deadline);
    counter.Now = 0;
    counter.Sleeps = 0;
    const int64_t reached = platform::WaitUntil(counter, c.deadline);
    EXPECT_GE(reached, c.deadline);
    EXPECT_LE(reached, c.deadline + counter.Step);
    EXPECT_EQ(counter.Sleeps > 0, c.sleeps);
  }
}

TEST_F(RunLoopTest, AutomaticSpeedCountsInstructionsAndMeasuresTheClock) {
  rig.flags.Overclocking = 0;
  // A host that runs 20 million Korvet cycles a second (half a 10 MHz tick a cycle).
  rig.counter.Cycles = &rig.computer.CPUState->Cycles;
  rig.counter.TicksPerCycle = 0.5;
  rig.Run(120);
  const auto& t = rig.computer.Timing;
  EXPECT_TRUE(t.Auto);
  EXPECT_GE(t.PacingFactor, 0.01);
  EXPECT_LE(t.PacingFactor, 0.9);
  // Re-measured after 50 frames: the instructions that fitted into a second of slices.
  EXPECT_GT(rig.computer.Clock, 5000000);
  EXPECT_LT(rig.computer.Clock, 20000000);
  EXPECT_NE(rig.computer.Clock, 15000000);
}

TEST_F(RunLoopTest, AutomaticSpeedStartsAtFifteenMegahertz) {
  rig.flags.Overclocking = 0;
  rig.counter.Cycles = &rig.computer.CPUState->Cycles;
  rig.counter.TicksPerCycle = 0.5;
  rig.Run(1);
  EXPECT_EQ(rig.computer.Clock, 15000000);
}

// Below 50 x N Hz a slice would have no cycle, and the budget would run down by every
// instruction for ever; a slice shorter than an instruction still ends at every one.
TEST_F(RunLoopTest, ASlowClockStillGivesEverySliceACycleAndABoundedBudget) {
  rig.flags.Overclocking = 1;  // 25,000 Hz, below 44,100
  rig.Run(30);
  const auto& t = rig.computer.Timing;
  EXPECT_EQ(rig.computer.Clock, 25000);
  EXPECT_EQ(t.SliceCycles, 1);
  EXPECT_GE(t.Budget, -t.SliceCycles * t.Slices);
  EXPECT_GT(rig.computer.CPUState->Cycles, 30u * 882u) << "every slice ran an instruction";
}

// The steps the PC machines take at a run's start, in the device turn and at a load, in the
// order both loops give them; the Korvet answers each with nothing.
TEST(RunLoopMachineSteps, RunStartDeviceTurnsAndLoadReachTheMachineInTheirOrder) {
  struct Case {
    int32_t speed;
    const char* turn[3];
  };
  const Case cases[] = {{100, {"mouse", "video", "disk"}}, {0, {"video", "disk", "mouse"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    SlicesPerFrame = 147;
    KorvetRigOf<RecordingComputer> rig;
    rig.flags.Overclocking = c.speed;
    rig.flags.EMMSize = 3;
    rig.host.Composite = true;
    rig.counter.Cycles = &rig.computer.CPUState->Cycles;  // the automatic loop runs by the clock
    rig.counter.TicksPerCycle = 0.5;
    rig.OnFrame = [&](int frame) {
      if (frame == 2) rig.computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
      if (frame == 3) rig.computer.SetRequest(tComputer_I8080_Korvet::kLoadRequest, true);
    };
    rig.Run(5);
    ASSERT_TRUE(rig.host.Messages.empty()) << rig.host.Messages[0];
    const Log& calls = rig.computer.Calls;
    const std::string clock = c.speed ? "2500000" : "15000000";
    EXPECT_EQ(From(calls, "options", 4), (Log{"options 10", "start video " + clock + " 7350", "settings 3", "power on"}));
    EXPECT_EQ(From(calls, c.turn[0], 6), (Log{c.turn[0], c.turn[1], c.turn[2], c.turn[0], c.turn[1], c.turn[2]}));
    EXPECT_EQ(From(calls, "write back", 2), (Log{"write back", "video clock 0"}));
    EXPECT_EQ(rig.flags.XMMSize, 5) << "the settings follow the loaded machine";
  }
  SlicesPerFrame = 882;
}

// Once a second the automatic loop measures the clock; the adapter hears of it only when it has
// fallen by more than 1 MHz or risen by more than 400 kHz.
TEST_F(RunLoopTest, TheAutomaticLoopTellsTheAdapterOfALargeClockDrift) {
  KorvetRigOf<RecordingComputer> recording;
  recording.flags.Overclocking = 0;
  recording.counter.Cycles = &recording.computer.CPUState->Cycles;
  recording.counter.TicksPerCycle = 0.5;  // some 20 MHz against the start's 15
  recording.Run(60);
  EXPECT_EQ(From(recording.computer.Calls, "video clock", 1), Log{"video clock 44100"});
}

TEST_F(RunLoopTest, AnExceptionInsideTheRunEndsItQuietly) {
  rig.OnFrame = [](int frame) {
    if (frame == 2) throw std::runtime_error("device failure");
  };
  rig.Run(10);
  EXPECT_FALSE(rig.computer.Running);
  EXPECT_TRUE(rig.host.Messages.empty());
}

TEST_F(RunLoopTest, MissingRomIsToldOnceAtTheRunStart) {
  std::filesystem::remove(rig.roms.path() / "korvet20.rom");
  rig.Run(3);
  ASSERT_EQ(rig.host.Messages.size(), 1u);
  EXPECT_NE(rig.host.Messages[0].find("korvet20.rom"), std::string::npos);
  EXPECT_NE(rig.host.Messages[0].find("24578"), std::string::npos);
  EXPECT_EQ(rig.frames, 3) << "the machine runs without its ROM";
}

}  // namespace

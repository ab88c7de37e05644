#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/TIMER_I8253.h"

namespace {

constexpr uint32_t kPcTimerHz = 1190000;
constexpr uint32_t kPcCpuHz = 4770000;

// A channel with its clocks, gate and output enable on. By default the processor runs at
// four times the timer's input clock, so a step lands exactly where a test puts it.
struct Chan {
  tTimer_i8254_Channel ch;
  uint32_t input, cpu;
  int64_t now = 0;
  explicit Chan(uint32_t inputHz = 1000000, uint32_t cpuHz = 4000000) : input(inputHz), cpu(cpuHz) {
    ch.InputClock = input;
    ch.SetCpuClock(cpu, 0);
    ch.SetGate(1, 0);
    ch.SetEnable(1, 0);
  }
  // Writes a control word and count bytes; the count starts at once.
  void Program(uint8_t control, std::initializer_list<uint8_t> bytes) {
    ch.WriteControl(control, now);
    for (uint8_t b : bytes) ch.WriteCounter(b, now);
    ch.AdvanceTo(-1, now);
    ch.EdgeCount = 0;  // programming raised OUT from its reset level
  }
  // Moves time on by a number of the timer's input clocks.
  void Clocks(double n) { now += static_cast<int64_t>(std::llround(n * cpu / input)); }
  uint16_t ReadWord() {
    const uint8_t lo = ch.ReadCounter(now);
    return static_cast<uint16_t>(lo | ch.ReadCounter(now) << 8);
  }
  uint16_t CountNow() {
    ch.AdvanceTo(-1, now);
    return ch.Count;
  }
  uint8_t OutNow() {
    ch.AdvanceTo(-1, now);
    return ch.OUT;
  }
};

struct PcChannel : Chan {
  PcChannel() : Chan(kPcTimerHz, kPcCpuHz) {}
};

// Advances as the run loop does, once per slice of 1/(50 x 882) s, and counts the edges.
uint64_t EdgesOver(Chan& p, double seconds, int slicesPerFrame = 882) {
  const double sliceCycles = static_cast<double>(p.cpu) / (50.0 * slicesPerFrame);
  const int64_t slices = static_cast<int64_t>(seconds * 50 * slicesPerFrame);
  const double start = static_cast<double>(p.now);
  uint64_t edges = 0;
  for (int64_t s = 1; s <= slices; ++s) {
    p.now = static_cast<int64_t>(start + s * sliceCycles);
    p.ch.AdvanceTo(-1, p.now);
    edges += p.ch.EdgeCount;
    p.ch.EdgeCount = 0;
  }
  return edges;
}

TEST(TIMER_I8253, PcTickIs18Point2PerEmulatedSecond) {
  PcChannel p;
  p.Program(0x36, {0x00, 0x00});  // what the PC BIOS writes to channel 0: mode 3, count 0
  EXPECT_EQ(p.ch.Reload, 65535);
  const uint64_t edges = EdgesOver(p, 10.0);
  EXPECT_NEAR(static_cast<double>(edges) / 10.0, 18.2, 0.1);
}

TEST(TIMER_I8253, Count1193IsOneKilohertz) {
  for (uint8_t control : {0x34, 0x36}) {  // rate generator and square wave
    PcChannel p;
    p.Program(control, {1193 & 0xFF, 1193 >> 8});
    const uint64_t edges = EdgesOver(p, 1.0);
    EXPECT_NEAR(static_cast<double>(edges), 1000.0, 3.0) << int(control);
  }
}

TEST(TIMER_I8253, EveryEdgeCountsWhenManyPeriodsPassInOneAdvance) {
  PcChannel p;
  p.Program(0x34, {2, 0});
  p.ch.AdvanceTo(-1, 0);
  p.now = kPcCpuHz;  // one emulated second in one step
  p.ch.AdvanceTo(-1, p.now);
  EXPECT_NEAR(p.ch.EdgeCount, kPcTimerHz / 2, 1.0);
  p.ch.EdgeCount = 0;
  p.ch.SetEnable(0, p.now);
  p.now += kPcCpuHz / 100;
  p.ch.AdvanceTo(-1, p.now);
  EXPECT_EQ(p.ch.EdgeCount, 0u) << "no edges counted while the output is not enabled";
}

TEST(TIMER_I8253, Mode3PeriodAtThePcClocks) {
  PcChannel p;
  p.Program(0x16, {2});  // channel 0, low byte only, mode 3
  p.ch.AdvanceTo(-1, 0);
  EXPECT_NEAR(p.ch.Period, 8.0168, 0.0001);
  EXPECT_EQ(p.ch.ExactHalves, 1);
  p.now = 3;
  EXPECT_EQ(p.OutNow(), 1) << "high in the first half";
  p.now = 5;
  EXPECT_EQ(p.OutNow(), 0) << "low in the second half";
  p.now = 9;
  EXPECT_EQ(p.OutNow(), 1);
}

TEST(TIMER_I8253, Mode0InterruptOnTerminalCount) {
  Chan p;
  p.Program(0x30, {100, 0});
  EXPECT_EQ(p.OutNow(), 0);
  EXPECT_EQ(p.CountNow(), 100);
  p.Clocks(40.5);
  EXPECT_EQ(p.CountNow(), 60);
  EXPECT_EQ(p.ch.OUT, 0);
  p.ch.SetGate(0, p.now);  // counting suspended
  p.Clocks(1000);
  EXPECT_EQ(p.CountNow(), 60);
  p.ch.SetGate(1, p.now);
  p.Clocks(30);
  EXPECT_NEAR(p.CountNow(), 30, 1) << "goes on from where the gate stopped it";
  p.Clocks(31);
  EXPECT_EQ(p.OutNow(), 1);
  EXPECT_EQ(p.ch.Count, 0);
  EXPECT_EQ(p.ch.EdgeCount, 1u) << "the terminal count raises the interrupt once";
}

TEST(TIMER_I8253, Mode0FirstByteOfANewCountStopsCounting) {
  Chan p;
  p.Program(0x30, {100, 0});
  p.Clocks(10.5);
  p.ch.WriteCounter(50, p.now);
  const uint16_t frozen = p.CountNow();
  p.Clocks(20);
  EXPECT_EQ(p.CountNow(), frozen);
  p.ch.WriteCounter(0, p.now);  // the second byte starts count 50 at the next step
  EXPECT_EQ(p.CountNow(), 50);
  p.Clocks(10.5);
  EXPECT_EQ(p.CountNow(), 40);
}

TEST(TIMER_I8253, Mode1StartsOnAGateRiseAndRetriggers) {
  Chan p;
  p.Program(0x32, {50, 0});
  EXPECT_EQ(p.OutNow(), 1);
  p.Clocks(10);
  EXPECT_EQ(p.OutNow(), 1) << "the gate was already high: no trigger";
  p.ch.SetGate(0, p.now);
  p.ch.SetGate(1, p.now);
  p.Clocks(0.5);
  EXPECT_EQ(p.OutNow(), 0);
  p.Clocks(30);
  EXPECT_EQ(p.CountNow(), 20);
  p.ch.SetGate(0, p.now);
  p.ch.SetGate(1, p.now);
  p.Clocks(30.5);
  EXPECT_EQ(p.CountNow(), 20) << "a retrigger restarts the full count";
  p.Clocks(25);
  EXPECT_EQ(p.OutNow(), 1);
}

TEST(TIMER_I8253, Mode2OutputLowForTheLastCountAndGateReloads) {
  Chan p;
  p.Program(0x34, {10, 0});
  p.Clocks(0.5);
  EXPECT_EQ(p.OutNow(), 1);
  p.Clocks(8.75);
  EXPECT_EQ(p.CountNow(), 1);
  EXPECT_EQ(p.ch.OUT, 0);
  p.Clocks(1.0);
  EXPECT_EQ(p.OutNow(), 1);
  EXPECT_EQ(p.ch.EdgeCount, 1u);
  p.ch.SetGate(0, p.now);
  EXPECT_EQ(p.ch.OUT, 1) << "a low gate forces the output high";
  p.Clocks(1000);
  EXPECT_EQ(p.ch.EdgeCount, 1u);
  p.ch.SetGate(1, p.now);
  p.Clocks(3.5);
  EXPECT_EQ(p.CountNow(), 7) << "a gate rise reloads the count";
  EXPECT_EQ(p.ch.EdgeCount, 1u) << "the gated time gives no edges";
}

TEST(TIMER_I8253, Mode3NewCountTakesEffectAtTheEndOfThePeriod) {
  Chan p;
  p.Program(0x36, {100, 0});
  p.Clocks(20);
  p.ch.WriteCounter(10, p.now);
  p.ch.WriteCounter(0, p.now);
  p.ch.WriteControl(0xE2, p.now);  // a read-back status latch must not drop the new count
  p.Clocks(10.5);
  EXPECT_EQ(p.CountNow(), 70) << "the running period goes on";
  p.Clocks(72);
  EXPECT_EQ(p.CountNow(), 8) << "the new count started at the period boundary, 2.5 clocks ago";
  EXPECT_EQ(p.ch.CountInEffect, 10);
  EXPECT_EQ(p.ch.EdgeCount, 1u);

  // Later periods alike: a count written at clock 47 of a period waits for its end.
  p.Program(0x36, {100, 0});
  p.Clocks(347);
  p.CountNow();
  p.ch.WriteCounter(20, p.now);
  p.ch.WriteCounter(0, p.now);
  p.Clocks(40.5);
  EXPECT_EQ(p.CountNow(), 13) << "still the old count";
  p.Clocks(20);
  EXPECT_EQ(p.CountNow(), 13) << "7.5 clocks into the new count of 20";
  EXPECT_EQ(p.ch.CountInEffect, 20);
}

TEST(TIMER_I8253, Mode4StrobeBetweenTwoStepsStillCountsItsEdge) {
  Chan p;
  p.Program(0x38, {20, 0});
  EXPECT_EQ(p.OutNow(), 1);
  p.Clocks(10.5);
  EXPECT_EQ(p.CountNow(), 10);
  EXPECT_EQ(p.ch.OUT, 1);
  p.Clocks(100);
  EXPECT_EQ(p.OutNow(), 1);
  EXPECT_EQ(p.ch.EdgeCount, 1u);
  p.Clocks(100);
  p.OutNow();
  EXPECT_EQ(p.ch.EdgeCount, 1u) << "one strobe per count";
}

TEST(TIMER_I8253, Mode5StrobeStartsOnAGateRise) {
  Chan p;
  p.Program(0x3A, {20, 0});
  p.Clocks(100);
  EXPECT_EQ(p.OutNow(), 1);
  EXPECT_EQ(p.ch.EdgeCount, 0u) << "nothing runs before the trigger";
  p.ch.SetGate(0, p.now);
  p.ch.SetGate(1, p.now);
  p.Clocks(5.25);
  EXPECT_EQ(p.CountNow(), 15);
  p.Clocks(100);
  p.OutNow();
  EXPECT_EQ(p.ch.EdgeCount, 1u);
}

TEST(TIMER_I8253, CounterLatchHoldsTheCountAndIgnoresASecondLatch) {
  Chan p;
  p.Program(0x34, {0x00, 0x10});  // 4096
  p.Clocks(96.5);
  p.ch.WriteControl(0x00, p.now);
  p.Clocks(1000);
  p.ch.WriteControl(0x00, p.now);  // ignored: the first is still unread
  EXPECT_EQ(p.ReadWord(), 4000);
  EXPECT_EQ(p.ReadWord(), 3000) << "the latch is gone after both bytes";
}

TEST(TIMER_I8253, ReadSequenceReturnsToTheLowByteAfterTheHighByte) {
  Chan p;
  p.Program(0x34, {0x34, 0x12});
  p.ch.SetGate(0, p.now);  // hold the count still
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.ReadWord(), 0x1234) << i;
  Chan high;
  high.Program(0x24, {0x12});  // high byte only
  high.ch.SetGate(0, 0);
  EXPECT_EQ(high.ch.ReadCounter(0), 0x12);
  EXPECT_EQ(high.ch.ReadCounter(0), 0x12);
}

TEST(TIMER_I8253, ReadBackLatchesStatusBeforeCount) {
  tTimer_i8254 timer(true);
  tTimer_i8254_Channel& ch = *timer.Channel(2);
  timer.WriteControl(0xB6, 0);  // channel 2, lo/hi, mode 3, binary
  ch.WriteCounter(0x00, 0);
  ch.WriteCounter(0x01, 0);
  ch.AdvanceTo(-1, 1);
  timer.WriteControl(0xC8, 1);  // read-back count and status of channel 2
  const uint8_t status = ch.ReadCounter(1);
  EXPECT_EQ(status, 0x80 | 0x36) << "OUT high, bit 6 clear, the control word's bits 5-0";
  EXPECT_EQ(ch.ReadCounter(1), 0x00);
  EXPECT_EQ(ch.ReadCounter(1), 0x01);
  timer.WriteControl(0xE8, 1);  // status only
  EXPECT_EQ(ch.ReadCounter(1), 0xB6);
  EXPECT_EQ(ch.Latched, 0);
  timer.WriteControl(0xC2, 1);  // channel 0 only: channel 2 is left alone
  EXPECT_EQ(ch.Latched, 0);
  EXPECT_EQ(timer.Channel(0)->Latched, 1);
}

TEST(TIMER_I8253, BcdCounts) {
  Chan p;
  p.Program(0x35, {0x99, 0x00});  // mode 2, BCD, count 99
  EXPECT_EQ(p.ch.Reload, 99);
  p.ch.AdvanceTo(-1, p.now);
  EXPECT_EQ(p.ReadWord(), 0x0099);
  p.Clocks(40.5);
  EXPECT_EQ(p.ReadWord(), 0x0059);
  struct Case {
    uint8_t lo, hi;
    uint16_t reload;
  };
  const Case cases[] = {{0x34, 0x12, 1234}, {0x00, 0x00, 5555}, {0x0A, 0x00, 0}, {0x0F, 0x00, 5}};
  for (const Case& c : cases) {
    p.Program(0x35, {c.lo, c.hi});
    EXPECT_EQ(p.ch.Reload, c.reload) << std::hex << int(c.hi) << int(c.lo);
  }
  EXPECT_EQ(tTimer_i8254_Channel::EncodeCount(65535), 0x5535);
}

TEST(TIMER_I8253, ZeroCountLoads65535InEveryAccessMode) {
  for (uint8_t control : {0x14, 0x24, 0x34}) {
    PcChannel p;
    p.ch.WriteControl(control, 0);
    p.ch.WriteCounter(0, 0);
    if (control == 0x34) p.ch.WriteCounter(0, 0);
    EXPECT_EQ(p.ch.Reload, 65535) << int(control);
    EXPECT_EQ(p.ch.CountPending, 0);
  }
}

TEST(TIMER_I8253, NewCpuClockKeepsARunningCountsPhase) {
  Chan p;
  p.Program(0x30, {0x10, 0x27});  // 10000
  p.Clocks(2500.5);
  const uint16_t before = p.CountNow();
  EXPECT_EQ(before, 7500);
  p.ch.SetCpuClock(8000000, p.now);
  EXPECT_EQ(p.CountNow(), before) << "the count is not restarted";
  p.now += 8 * 1000;
  EXPECT_NEAR(p.CountNow(), before - 1000, 2) << "it counts on at the new clock";
}

TEST(TIMER_I8253, ReSettingTheCpuClockEverySecondKeepsThePcTickRate) {
  // The automatic speed loop sets the clock every emulated second, often to the same value.
  PcChannel p;
  p.Program(0x36, {0x00, 0x00});
  uint64_t edges = EdgesOver(p, 2.0);
  for (uint32_t hz : {kPcCpuHz, kPcCpuHz * 2, kPcCpuHz * 2, kPcCpuHz / 2, kPcCpuHz, kPcCpuHz}) {
    p.ch.SetCpuClock(hz, p.now);
    p.cpu = hz;
    edges += EdgesOver(p, 1.0);
  }
  EXPECT_NEAR(static_cast<double>(edges) / 8.0, 18.2, 0.1);
}

TEST(TIMER_I8253, ChannelStateIs92BytesAndRoundTrips) {
  PcChannel p;
  p.Program(0x36, {0xA9, 0x04});
  p.Clocks(123);
  p.ch.AdvanceTo(-1, p.now);
  p.ch.IrqLine = 0;
  std::vector<uint8_t> bytes(200);
  platform::ByteWriter w(bytes);
  ASSERT_TRUE(p.ch.SaveState(w));
  ASSERT_EQ(w.position(), 92u);
  bytes.resize(92);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x04A9) << "reload first";
  EXPECT_EQ(bytes[8], 0x36) << "control word after three counts and two status bytes";
  EXPECT_EQ(bytes[15] | bytes[16] << 8 | bytes[17] << 16, int(kPcTimerHz)) << "input clock";
  EXPECT_EQ(bytes[83], 0) << "interrupt line";

  struct Bad {
    const char* name;
    size_t offset;
    uint64_t value;
    int size;
  };
  const Bad bads[] = {
      {"input clock 0", 15, 0, 4},
      {"period not a number", 33, 0x7FF8000000000000ull, 8},
      {"negative period", 33, 0xBFF0000000000000ull, 8},
      {"period beyond any count", 33, 0x4341C37937E08000ull, 8},  // 1e16
      {"share above 1", 41, 0x4000000000000000ull, 8},
      {"whole periods negative", 84, 0x8000000000000000ull, 8},
      {"origin beyond any cycle count", 23, 0x7E37E43C8800759Cull, 8},  // 1e300
  };
  for (const Bad& b : bads) {
    std::vector<uint8_t> bad = bytes;
    for (int i = 0; i < b.size; ++i) bad[b.offset + i] = static_cast<uint8_t>(b.value >> (8 * i));
    tTimer_i8254_Channel target;
    platform::ByteReader rb(bad);
    EXPECT_FALSE(target.LoadState(rb)) << b.name;
    EXPECT_EQ(target.ControlWord, 0) << b.name << ": left reset";
  }

  tTimer_i8254_Channel loaded;
  platform::ByteReader r(bytes);
  ASSERT_TRUE(loaded.LoadState(r));
  p.Clocks(500);
  loaded.AdvanceTo(-1, p.now);
  EXPECT_EQ(loaded.Count, p.CountNow()) << "the loaded channel runs on in the same mode";
  EXPECT_EQ(loaded.OUT, p.ch.OUT);
}

std::vector<uint8_t> StateOf(tTimer_i8254_Channel& ch) {
  std::vector<uint8_t> bytes(tTimer_i8254_Channel::kStateSize);
  platform::ByteWriter w(bytes);
  EXPECT_TRUE(ch.SaveState(w));
  return bytes;
}

// A slice end that the channel leaves out must change nothing anyone sees: the edges the run
// loop raises after each slice end that stepped, the count read, and the state saved are those
// of a channel stepped at every slice end, with an interrupt line and without, with periods
// shorter and longer than a slice, across a new count, a low gate and a count still being
// written.
TEST(TIMER_I8253, SliceEndsLeftOutChangeNothingSeen) {
  enum Event { kNewCount, kGateLow, kCountPending };
  struct Case {
    const char* name;
    uint8_t control;
    uint16_t count, newCount;
    uint8_t irqLine;
    Event event;
  };
  constexpr uint8_t kNone = tTimer_i8254_Channel::kNoIrqLine;
  const Case cases[] = {
      {"mode 3, slow, interrupt line", 0x36, 0, 0x1234, 0, kNewCount},
      {"mode 3, slow, no line", 0x36, 0, 0x1234, kNone, kNewCount},
      {"mode 2, shorter than a slice, no line", 0x34, 18, 7, kNone, kNewCount},
      {"mode 2, shorter than a slice, interrupt line", 0x34, 18, 7, 0, kNewCount},
      {"mode 3, odd, a few slices, no line", 0x36, 333, 1001, kNone, kNewCount},
      {"mode 3, gate low for a while, interrupt line", 0x36, 1000, 0, 0, kGateLow},
      {"mode 2, gate low for a while, no line", 0x34, 18, 0, kNone, kGateLow},
      {"mode 0 rewritten, count pending, interrupt line", 0x30, 5000, 3000, 0, kCountPending},
      {"mode 3 rewritten, count pending, no line", 0x36, 77, 500, kNone, kCountPending},
  };
  for (const Case& c : cases) {
    PcChannel every, slices;
    for (PcChannel* p : {&every, &slices}) {
      p->ch.IrqLine = c.irqLine;
      p->Program(c.control, {uint8_t(c.count), uint8_t(c.count >> 8)});
    }
    const auto both = [&](auto&& action) {
      for (PcChannel* p : {&every, &slices}) action(p->ch, p->now);
    };
    constexpr double kSliceCycles = kPcCpuHz / (50.0 * 882);
    for (int s = 1; s <= 40000; ++s) {
      const int64_t now = static_cast<int64_t>(s * kSliceCycles);
      every.now = slices.now = now;
      every.ch.AdvanceTo(-1, now);
      const bool stepped = slices.ch.SliceEnd(881 - s % 882, now);
      if (c.irqLine != kNone) {
        ASSERT_EQ(slices.ch.EdgeCount, every.ch.EdgeCount) << c.name << ", slice " << s;
        // The run loop raises the edges only after a slice end that stepped.
        if (!stepped) {
          ASSERT_EQ(slices.ch.EdgeCount, 0u) << c.name << ", slice " << s;
        }
        every.ch.EdgeCount = slices.ch.EdgeCount = 0;
      }
      if (s % 7919 == 0) {
        ASSERT_EQ(slices.ReadWord(), every.ReadWord()) << c.name << ", slice " << s;
      }
      if (s == 15000) {
        if (c.event == kGateLow) both([](tTimer_i8254_Channel& ch, int64_t t) { ch.SetGate(0, t); });
        if (c.event == kCountPending) both([&](tTimer_i8254_Channel& ch, int64_t t) { ch.WriteControl(c.control, t); });
        if (c.event == kNewCount)
          both([&](tTimer_i8254_Channel& ch, int64_t t) {
            ch.WriteCounter(uint8_t(c.newCount), t);
            ch.WriteCounter(uint8_t(c.newCount >> 8), t);
          });
      }
      if (s == 25000) {
        if (c.event == kGateLow) both([](tTimer_i8254_Channel& ch, int64_t t) { ch.SetGate(1, t); });
        if (c.event == kCountPending)
          both([&](tTimer_i8254_Channel& ch, int64_t t) {
            ch.WriteCounter(uint8_t(c.newCount), t);
            ch.WriteCounter(uint8_t(c.newCount >> 8), t);
          });
      }
      if (s % 10007 == 0 || s == 20000) {
        ASSERT_EQ(StateOf(slices.ch), StateOf(every.ch)) << c.name << ", slice " << s;
      }
    }
    EXPECT_EQ(StateOf(slices.ch), StateOf(every.ch)) << c.name;
  }
}

TEST(TIMER_I8253, APeriodFarShorterThanAnyCountSaturatesTheEdgeCount) {
  PcChannel p;
  p.Program(0x34, {2, 0});
  p.Clocks(10);
  p.CountNow();
  ASSERT_GT(p.ch.WholePeriods, 0);
  p.ch.Period = 1e-300;  // what clocks of absurd rates stored in a state give
  p.Clocks(10);
  p.ch.AdvanceTo(-1, p.now);
  EXPECT_EQ(p.ch.EdgeCount, UINT32_MAX);
}

TEST(TIMER_I8253, GateInModes3And4) {
  // Square wave: a low gate holds OUT high; its rise reloads the count.
  Chan sq;
  sq.Program(0x36, {20, 0});
  sq.Clocks(14.5);
  EXPECT_EQ(sq.OutNow(), 0) << "second half of the period";
  sq.ch.SetGate(0, sq.now);
  EXPECT_EQ(sq.OutNow(), 1) << "a low gate forces OUT high";
  const uint16_t held = sq.ch.Count;
  sq.Clocks(1000);
  EXPECT_EQ(sq.CountNow(), held);
  EXPECT_EQ(sq.ch.OUT, 1);
  sq.ch.SetGate(1, sq.now);
  sq.Clocks(4.5);
  EXPECT_EQ(sq.CountNow(), 16) << "the rise started the full count again";
  EXPECT_EQ(sq.ch.OUT, 1);

  // Software strobe: a low gate suspends the count, OUT stays high, and no strobe comes.
  Chan st;
  st.Program(0x38, {20, 0});
  st.Clocks(5.5);
  EXPECT_EQ(st.CountNow(), 15);
  st.ch.SetGate(0, st.now);
  st.Clocks(1000);
  EXPECT_EQ(st.CountNow(), 15);
  EXPECT_EQ(st.ch.OUT, 1);
  EXPECT_EQ(st.ch.EdgeCount, 0u);
  st.ch.SetGate(1, st.now);
  st.Clocks(10);
  EXPECT_NEAR(st.CountNow(), 5, 1) << "goes on from where the gate stopped it";
  st.Clocks(10);
  EXPECT_EQ(st.OutNow(), 1);
  EXPECT_EQ(st.ch.EdgeCount, 1u);
}

TEST(TIMER_I8253, ACountThatDecodesToZeroRunsNothing) {
  // BCD digits above 9 wrap, so 000Ah is a count of 0: nothing runs and OUT stays high.
  for (uint8_t control : {0x31, 0x39}) {  // mode 0 and mode 4, BCD
    Chan p;
    p.Program(control, {0x0A, 0x00});
    ASSERT_EQ(p.ch.Reload, 0);
    p.Clocks(10);
    EXPECT_EQ(p.OutNow(), 1) << int(control);
    EXPECT_EQ(p.ch.Period, 0.0) << int(control);
    EXPECT_EQ(p.ch.StartLevel, 1) << int(control);
  }
}

TEST(TIMER_I8253, TimerStateSizesAndUnknownKindRefused) {
  tTimer_i8254 timer(true);
  timer.SetChannel(2, std::make_unique<tTimer_i8254_SoundChannel>());
  timer.SetChannel(1, nullptr);
  EXPECT_EQ(tTimer_i8254_SoundChannel::kStateSize, 92u + 2734u);
  EXPECT_EQ(timer.StateSize(), 3u + 92u + 2826u);
  std::vector<uint8_t> bytes(timer.StateSize());
  platform::ByteWriter w(bytes);
  ASSERT_TRUE(timer.SaveState(w));
  EXPECT_EQ(w.position(), bytes.size());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[93], 0xFF);
  EXPECT_EQ(bytes[94], 1);

  tTimer_i8254 loaded(true);
  {
    platform::ByteReader r(bytes);
    ASSERT_TRUE(loaded.LoadState(r));
  }
  EXPECT_EQ(loaded.Channel(1), nullptr);
  EXPECT_NE(loaded.GetSoundChannel(), nullptr);
  EXPECT_EQ(loaded.GetSoundChannel(), loaded.Channel(2));

  std::vector<uint8_t> bad = bytes;
  bad[94] = 7;
  platform::ByteReader r(bad);
  EXPECT_FALSE(loaded.LoadState(r));
  std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + 50);
  platform::ByteReader rs(shorter);
  EXPECT_FALSE(loaded.LoadState(rs));
}

// The run loop's slice end steps channel SoundAt() as the sound channel and the others as
// plain ones without asking them, so the layout must follow every change of the channels,
// a load that replaces them (refused or not) included.
TEST(TIMER_I8253, TheSoundChannelsPlaceFollowsTheChannels) {
  const auto timerWithSoundAt = [](int At) {
    auto timer = std::make_unique<tTimer_i8254>(true);
    if (At >= 0) timer->SetChannel(At, std::make_unique<tTimer_i8254_SoundChannel>());
    return timer;
  };
  const auto stateOf = [](tTimer_i8254& Timer) {
    std::vector<uint8_t> bytes(Timer.StateSize());
    platform::ByteWriter w(bytes);
    EXPECT_TRUE(Timer.SaveState(w));
    return bytes;
  };
  EXPECT_EQ(timerWithSoundAt(-1)->SoundAt(), -1) << "all plain";
  EXPECT_EQ(timerWithSoundAt(0)->SoundAt(), 0);
  EXPECT_EQ(timerWithSoundAt(2)->SoundAt(), 2);
  auto two = timerWithSoundAt(0);
  two->SetChannel(1, std::make_unique<tTimer_i8254_SoundChannel>());
  EXPECT_EQ(two->SoundAt(), -1) << "two sound channels";
  auto missing = timerWithSoundAt(2);
  missing->SetChannel(0, nullptr);
  EXPECT_EQ(missing->SoundAt(), -1) << "a channel missing";

  auto korvet = timerWithSoundAt(0), pc = timerWithSoundAt(2);
  const std::vector<uint8_t> pcState = stateOf(*pc);
  {
    platform::ByteReader r(pcState);
    ASSERT_TRUE(korvet->LoadState(r));
  }
  EXPECT_EQ(korvet->SoundAt(), 2) << "a load that moved the sound channel";
  const std::vector<uint8_t> korvetState = stateOf(*timerWithSoundAt(0));
  // Cut inside channel 1: channel 0 is replaced by a sound channel before the load fails.
  std::vector<uint8_t> cut(korvetState.begin(), korvetState.begin() + 1 + tTimer_i8254_SoundChannel::kStateSize + 10);
  platform::ByteReader r(cut);
  EXPECT_FALSE(korvet->LoadState(r));
  EXPECT_EQ(korvet->SoundAt(), -1) << "a refused load that left two sound channels";
}

}  // namespace

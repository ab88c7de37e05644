#pragma once
// A host clock for tests, so runs repeat exactly.

#include <cstdint>
#include <functional>

#include "platform/PerformanceCounter.h"

// Ticks that pass only when asked: every query moves the clock on by Step, a sleep by what it
// was asked to sleep; with Cycles set, every emulated cycle also costs TicksPerCycle, as if
// the host ran the machine at that pace.
class ScriptedCounter : public platform::PerformanceCounter {
 public:
  int64_t Query() override {
    ++Queries;
    if (OnQuery) OnQuery();
    Now += Step;
    return Cycles ? Now + int64_t(double(*Cycles) * TicksPerCycle) : Now;
  }
  int64_t Frequency() override { return Hz; }
  void Sleep(int64_t Ticks) override {
    ++Sleeps;
    Slept += Ticks;
    Now += Ticks;
  }

  int64_t Now = 1000;
  int64_t Step = 1;
  int64_t Hz = 10000000;
  int64_t Queries = 0, Sleeps = 0, Slept = 0;
  const uint64_t* Cycles = nullptr;
  double TicksPerCycle = 0;
  std::function<void()> OnQuery;  // called at every query, before it
};

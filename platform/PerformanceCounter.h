#pragma once
// The host's high-resolution clock, as the run loops pace themselves by it: a monotonic tick
// count, its ticks per second and a way to sleep. Injected, so tests run the loops on a
// scripted clock.

#include <cstdint>

namespace platform {

class PerformanceCounter {
 public:
  virtual ~PerformanceCounter() = default;
  virtual int64_t Query() = 0;
  virtual int64_t Frequency() = 0;
  // Stands for Count queries whose answers nobody reads: a clock that its queries move on (a
  // scripted one) moves on as they would.
  virtual void Pass(int64_t Count) {
    for (int64_t i = 0; i < Count; ++i) Query();
  }
  // Gives the processor away for about Ticks ticks (never much longer).
  virtual void Sleep(int64_t Ticks) = 0;
};

// The system's monotonic clock in nanoseconds.
PerformanceCounter& SystemPerformanceCounter();

// Waits until the counter reaches Deadline and returns the value that ended the wait. It
// sleeps until shortly before the deadline, by as much as the last sleeps overran, and spins
// on the counter for the last few tens of microseconds at most, so a waiting run loop does
// not hold a host core and still meets its deadline closely.
int64_t WaitUntil(PerformanceCounter& Counter, int64_t Deadline);

}  // namespace platform
